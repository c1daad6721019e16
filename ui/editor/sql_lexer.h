#pragma once

#include "db/sql_lexis.h"

#include <Qsci/qscilexercustom.h>

#include <QByteArray>
#include <QColor>

#include <string>
#include <unordered_set>
#include <vector>

namespace sqlpane::ui {

// SQL as the server reads it, coloured for the editor's dark background:
// # and -- comments (-- before any blank or control character), strings and
// names quoted as the session's sql_mode says, /*! */ and /*M! */ comments
// coloured as the code they hold, its own keywords and functions
// (case-insensitive). The text is read with the same rules that split it
// into statements.
class SqlLexer : public QsciLexerCustom {
    Q_OBJECT
  public:
    // The numbers of the library's own SQL lexer, so that styles read the same.
    enum Style {
        Default = 0,
        Comment = 1,
        CommentLine = 2,
        Number = 4,
        Keyword = 5,
        DoubleQuotedString = 6,
        SingleQuotedString = 7,
        Operator = 10,
        Identifier = 11,
        CommentLineHash = 15,
        KeywordSet5 = 19, // functions
        QuotedIdentifier = 23,
        CodeComment = 24, // the /*! and */ around code in a comment
    };
    static const QColor background;

    explicit SqlLexer(QObject* parent = nullptr);
    const char* language() const override { return "SQL"; }
    QString description(int style) const override;
    int braceStyle() const override { return Operator; }
    const char* keywords(int set) const override;
    void styleText(int start, int end) override;

    // The server's own words, once a connection has said them.
    void set_words(QByteArray keywords, QByteArray functions);
    // How the session reads quotes; the whole text is coloured again when it
    // changes.
    void set_mode(db::SqlMode mode);
    db::SqlMode mode() const { return mode_; }

    // Every style the editor shows text in, for checking their contrast.
    static std::vector<int> text_styles();

  private:
    void restyle();
    int word_style(std::string_view word) const;

    QByteArray keywords_, functions_;
    std::unordered_set<std::string> keyword_set_, function_set_;
    db::SqlMode mode_;
};

} // namespace sqlpane::ui
