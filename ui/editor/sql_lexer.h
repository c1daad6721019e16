#pragma once

#include <Qsci/qscilexersql.h>

#include <QByteArray>
#include <QColor>

#include <vector>

namespace sqlpane::ui {

// SQL as MariaDB speaks it: # comments, backslash escapes in strings,
// backquoted identifiers, its own keywords and functions (case-insensitive),
// in colours chosen for the editor's dark background.
class SqlLexer : public QsciLexerSQL {
    Q_OBJECT
  public:
    static const QColor background;

    explicit SqlLexer(QObject* parent = nullptr);
    const char* keywords(int set) const override;
    // The server's own words, once a connection has said them; the editor
    // takes them when the lexer is set again.
    void set_words(QByteArray keywords, QByteArray functions);

    // Every style the editor shows text in, for checking their contrast.
    static std::vector<int> text_styles();

  private:
    QByteArray keywords_, functions_;
};

} // namespace sqlpane::ui
