#pragma once

#include "db/sql_lexis.h"
#include "ui/editor/completion.h"

#include <Qsci/qsciscintilla.h>

#include <QAccessible>

#include <QString>

#include <cstddef>
#include <string>

namespace sqlpane::ui {

class SqlLexer;

// The SQL editor: MariaDB's SQL in colour, line numbers, the current line
// marked, matching brackets shown, auto-indent, Tab and Shift+Tab indenting
// the selected lines, Control+/ commenting them in or out. Offsets are
// bytes of the text's UTF-8, as the editor counts them.
class SqlEditor : public QsciScintilla, private QAccessible::ActivationObserver {
    Q_OBJECT
  public:
    explicit SqlEditor(QWidget* parent = nullptr);
    ~SqlEditor() override;

    // The whole text exactly as typed, and a replacement of all of it that
    // Control+Z can undo.
    QString toPlainText() const { return text(); }
    void setPlainText(const QString& text);
    void move_to_end();

    // The text as the editor holds it (UTF-8), the cursor's offset into it,
    // and the selection's (false, leaving them alone, when there is none).
    std::string utf8_text() const;
    std::string utf8_between(std::size_t from, std::size_t to) const;
    std::size_t cursor_offset() const;
    bool selection_offsets(std::size_t& from, std::size_t& to) const;
    // The line (from 0) of an offset.
    int line_of(std::size_t offset) const;

    // Comments the selected lines (or the cursor's) in with "-- ", or out
    // when every one of them already is.
    void toggle_comment();
    // A statement that ran, highlighted for a moment.
    void flash(std::size_t from, std::size_t to);
    // An error's place: a marker in the margin, a wavy line from `column`
    // (bytes into the line) to the line's end, the cursor there and in view.
    // It goes at the next edit or clear_error().
    void mark_error(int line, int column);
    void clear_error();
    bool has_error_mark() const { return error_line_ >= 0; }
    int error_line() const { return error_line_; }

    SqlLexer* lexer_of_sql() const { return lexer_; }
    // How the session reads quotes: the text is coloured again when it changes.
    void set_sql_mode(db::SqlMode mode);

    // Offers what fits the word before the cursor: asked (Control+Space)
    // with any prefix, inserting a lone candidate at once; else from the
    // third character typed. Never inside a string or a comment.
    void complete(bool asked);
    Completion& completion() { return completion_; }
    // The server's own words, coloured and offered in place of the built-in
    // copy (lower case, one word each).
    void set_server_words(const QStringList& keywords, const QStringList& functions);

  signals:
    // Control+F, Control+H, Control+G: the find bar's three modes.
    void find_requested();
    void replace_requested();
    void go_to_line_requested();
    // Escape with no completion list open.
    void escape_pressed();

  protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    // Which edits the library hears of. Its handler of an insertion or a
    // deletion counts every character before it for assistive technology,
    // so that typing at the end of a long script costs time in proportion
    // to the script: while no screen reader listens it hears only that an
    // edit is about to happen, which is all this editor needs, and of an
    // insertion only when it is long enough to make a long line.
    void accessibilityActiveChanged(bool active) override;
    // Puts a completed name in place of [start, cursor), as it must be written.
    void insert_name(long start, const QString& name);

    SqlLexer* lexer_;
    Completion completion_;
    int error_marker_ = 0, error_indicator_ = 0, flash_indicator_ = 0;
    // Colours the line that ends at `end` if it is long.
    void colour_long_line(long end);

    static constexpr int long_line = 4096; // bytes
    unsigned long mod_events_ = 0;         // the edits the library hears of
    int error_line_ = -1;
    bool text_removed_ = false; // since the scrolled width was last worked out
};

} // namespace sqlpane::ui
