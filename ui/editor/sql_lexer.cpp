#include "ui/editor/sql_lexer.h"

#include "ui/editor/sql_words.h"

namespace sqlpane::ui {
namespace {

struct StyleColour {
    int style;
    QColor colour;
};

// Each at a contrast of at least 4.5:1 against the background.
const StyleColour style_colours[] = {
    {QsciLexerSQL::Default, QColor(0xdc, 0xdf, 0xe4)},
    {QsciLexerSQL::Identifier, QColor(0xdc, 0xdf, 0xe4)},
    {QsciLexerSQL::Keyword, QColor(0x7a, 0xa2, 0xf7)},
    {QsciLexerSQL::KeywordSet5, QColor(0xbb, 0x9a, 0xf7)}, // functions
    {QsciLexerSQL::SingleQuotedString, QColor(0x9e, 0xce, 0x6a)},
    {QsciLexerSQL::DoubleQuotedString, QColor(0x9e, 0xce, 0x6a)},
    {QsciLexerSQL::QuotedIdentifier, QColor(0xe0, 0xaf, 0x68)},
    {QsciLexerSQL::Number, QColor(0xff, 0x9e, 0x64)},
    {QsciLexerSQL::Comment, QColor(0x8b, 0x93, 0xa7)},
    {QsciLexerSQL::CommentLine, QColor(0x8b, 0x93, 0xa7)},
    {QsciLexerSQL::CommentLineHash, QColor(0x8b, 0x93, 0xa7)},
    {QsciLexerSQL::CommentDoc, QColor(0x8b, 0x93, 0xa7)},
    {QsciLexerSQL::Operator, QColor(0x89, 0xdd, 0xff)},
    {QsciLexerSQL::QuotedOperator, QColor(0x89, 0xdd, 0xff)},
};

} // namespace

const QColor SqlLexer::background(0x1e, 0x22, 0x2a);

SqlLexer::SqlLexer(QObject* parent)
    : QsciLexerSQL(parent), keywords_(builtin_keywords()), functions_(builtin_functions()) {
    setHashComments(true);
    setBackslashEscapes(true);
    setQuotedIdentifiers(true);
    setDefaultPaper(background);
    setPaper(background);
    for (const StyleColour& s : style_colours)
        setColor(s.colour, s.style);
}

const char* SqlLexer::keywords(int set) const {
    if (set == 1)
        return keywords_.constData();
    if (set == 5)
        return functions_.constData();
    return nullptr;
}

void SqlLexer::set_words(QByteArray keywords, QByteArray functions) {
    keywords_ = std::move(keywords);
    functions_ = std::move(functions);
}

std::vector<int> SqlLexer::text_styles() {
    std::vector<int> styles;
    for (const StyleColour& s : style_colours)
        styles.push_back(s.style);
    return styles;
}

} // namespace sqlpane::ui
