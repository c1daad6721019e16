/*
 * Colours SQL in one pass over whole lines, working out a style byte for each byte of text and
 * handing them to the editor in one go. styleText() picks up from the state stored for the line
 * before and stores a new one at each line break, so a string or comment spanning lines is
 * coloured without reading the script from the top. The word sets and the SQL mode decide what a
 * run of text means, so a change of either goes through restyle(), which makes the colouring start
 * over. A single table supplies the style numbers, colours and names.
 */
#include "ui/editor/sql_lexer.h"

#include "ui/editor/sql_words.h"

#include <Qsci/qsciscintilla.h>

#include <cstdint>
#include <cstring>

namespace sqlpane::ui {
namespace {

// The constructor, description() and text_styles() walk the table of these rows, so a new style
// needs a row to be coloured, named and checked.
struct StyleColour {
    int style;
    QColor colour;
    const char* name;
};

// Each at a contrast of at least 4.5:1 against the background.
const StyleColour style_colours[] = {
    {SqlLexer::Default, QColor(0xdc, 0xdf, 0xe4), "Default"},
    {SqlLexer::Identifier, QColor(0xdc, 0xdf, 0xe4), "Identifier"},
    {SqlLexer::Keyword, QColor(0x7a, 0xa2, 0xf7), "Keyword"},
    {SqlLexer::KeywordSet5, QColor(0xbb, 0x9a, 0xf7), "Function"},
    {SqlLexer::SingleQuotedString, QColor(0x9e, 0xce, 0x6a), "Single-quoted string"},
    {SqlLexer::DoubleQuotedString, QColor(0x9e, 0xce, 0x6a), "Double-quoted string"},
    {SqlLexer::QuotedIdentifier, QColor(0xe0, 0xaf, 0x68), "Quoted identifier"},
    {SqlLexer::Number, QColor(0xff, 0x9e, 0x64), "Number"},
    {SqlLexer::Comment, QColor(0x8b, 0x93, 0xa7), "Comment"},
    {SqlLexer::CommentLine, QColor(0x8b, 0x93, 0xa7), "Line comment"},
    {SqlLexer::CommentLineHash, QColor(0x8b, 0x93, 0xa7), "# comment"},
    {SqlLexer::Operator, QColor(0x89, 0xdd, 0xff), "Operator"},
    {SqlLexer::CodeComment, QColor(0x89, 0xdd, 0xff), "Code in a comment"},
};

// What a line ends inside, kept as the line's state so that colouring can
// start again at any line.
enum Inside : int {
    // Must stay 0: a scan that begins at the first line has no earlier state to read and starts
    // from 0.
    code = 0,
    block_comment = 1,
    single_quote = 2,
    double_quote = 3,
    backquote = 4
};
constexpr int in_code_comment = 8;

// Meant for the three quote states only; other values come out as a backquote.
char quote_of(int inside) {
    return inside == single_quote ? '\'' : inside == double_quote ? '"' : '`';
}

// Bytes from 0x80 up belong to words, so that a name in UTF-8 stays one run: é is 0xC3 0xA9, and
// both bytes pass.
bool is_word_byte(unsigned char c) {
    return c == '_' || c == '$' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
           (c >= 'A' && c <= 'Z') || c >= 0x80;
}

// Lower-cases the words because word_style() looks them up in lower case. Two blanks in a row give
// an empty part, which is dropped.
std::unordered_set<std::string> word_set(const QByteArray& words) {
    std::unordered_set<std::string> set;
    for (const QByteArray& w : words.split(' '))
        if (!w.isEmpty())
            set.insert(w.toLower().toStdString());
    return set;
}

} // namespace

// The contrast promised for style_colours is measured against this colour, so changing it means
// checking those rows again.
const QColor SqlLexer::background(0x1e, 0x22, 0x2a);

SqlLexer::SqlLexer(QObject* parent) : QsciLexerCustom(parent) {
    // No editor is attached yet, so the restyle() that ends set_words() returns at once.
    set_words(builtin_keywords(), builtin_functions());
    setDefaultPaper(background);
    // Relies on Default being the first row of the table.
    setDefaultColor(style_colours[0].colour);
    setPaper(background);
    for (const StyleColour& s : style_colours)
        setColor(s.colour, s.style);
}

QString SqlLexer::description(int style) const {
    for (const StyleColour& s : style_colours)
        if (s.style == style)
            return QString::fromLatin1(s.name);
    // An empty name tells the library that this number is not a style of the lexer.
    return {};
}

// The pointers lead into keywords_ and functions_, so they hold only until set_words() replaces
// those arrays.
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
    // Built from the members, since the arguments have been moved from by now.
    keyword_set_ = word_set(keywords_);
    function_set_ = word_set(functions_);
    restyle();
}

void SqlLexer::set_mode(db::SqlMode mode) {
    if (mode == mode_)
        return;
    mode_ = mode;
    restyle();
}

// Goes back to offset 0 rather than to the visible lines: a line's colours depend on the state of
// the line before, and the stored states may come from the old mode.
void SqlLexer::restyle() {
    QsciScintilla* editor = this->editor();
    if (!editor)
        return;
    // Everything is coloured again as it comes into view.
    editor->SendScintilla(QsciScintillaBase::SCI_STARTSTYLING, 0UL, 0L);
    editor->viewport()->update();
}

// Keywords are looked up first, so a word in both lists is coloured as a keyword. Only ASCII
// letters are folded; other bytes are compared as they are.
int SqlLexer::word_style(std::string_view word) const {
    std::string lower(word);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (keyword_set_.count(lower))
        return Keyword;
    if (function_set_.count(lower))
        return KeywordSet5;
    return Identifier;
}

// Widens the range to whole lines, because states are stored per line and a scan can only resume
// at a line's start. The loop then takes one token or one stretch of a string or comment at a
// time.
void SqlLexer::styleText(int start, int end) {
    QsciScintilla* editor = this->editor();
    if (!editor || end <= start)
        return;
    using Base = QsciScintillaBase;
    // Whole lines, from the state the line before ended in.
    const long first_line = editor->SendScintilla(Base::SCI_LINEFROMPOSITION, start);
    const long from = editor->SendScintilla(Base::SCI_POSITIONFROMLINE, first_line);
    const long last_line = editor->SendScintilla(Base::SCI_LINEFROMPOSITION, end);
    const long to = last_line + 1 < editor->lines() // with its line break
                        ? editor->SendScintilla(Base::SCI_POSITIONFROMLINE, last_line + 1)
                        : editor->SendScintilla(Base::SCI_GETLENGTH);
    if (to <= from)
        return;
    // One byte more for the NUL that SCI_GETTEXTRANGE writes after the text; it is taken off again
    // below.
    std::string text(static_cast<std::size_t>(to - from) + 1, '\0');
    editor->SendScintilla(Base::SCI_GETTEXTRANGE, from, to, text.data());
    text.pop_back();
    const std::string_view s = text;
    const std::size_t n = s.size();
    // Blanks and line breaks are never painted in plain code, so they keep this style.
    std::string styles(n, static_cast<char>(Default));
    int state = first_line > 0
                    ? static_cast<int>(editor->SendScintilla(
                          Base::SCI_GETLINESTATE, static_cast<unsigned long>(first_line - 1)))
                    : 0;
    // Moves on with each line break passed, here or in lines_end_inside(). A break passed without
    // counting would store the later states on the wrong lines.
    long line = first_line;
    // Every line break in [a, b) ends a line inside `inside`.
    auto lines_end_inside = [&](std::size_t a, std::size_t b, int inside) {
        for (const char* p = s.data() + a;
             (p = static_cast<const char*>(std::memchr(p, '\n', b - std::size_t(p - s.data())))) &&
             std::size_t(p - s.data()) < b;
             ++p)
            editor->SendScintilla(Base::SCI_SETLINESTATE, static_cast<unsigned long>(line++),
                                  inside);
    };
    auto paint = [&](std::size_t a, std::size_t b, int style) {
        std::memset(styles.data() + a, style, b - a);
    };
    std::size_t i = 0;
    while (i < n) {
        const int inside = state & ~in_code_comment;
        const int code_flag = state & in_code_comment;
        if (inside == block_comment) {
            const std::size_t close = s.find("*/", i);
            const std::size_t after = close == std::string_view::npos ? n : close + 2;
            paint(i, after, Comment);
            if (close != std::string_view::npos)
                state = code | code_flag;
            lines_end_inside(i, after, block_comment | code_flag);
            i = after;
            continue;
        }
        if (inside != code) {
            const char quote = quote_of(inside);
            // i is just past the opening quote, or at the start of a line that continues the
            // string; either way the search is for the closing quote.
            const std::size_t close = db::quoted_end(s, i, quote, mode_);
            const std::size_t after = close == std::string_view::npos ? n : close;
            const int style = quote == '\''                        ? SingleQuotedString
                              : quote == '"' && !mode_.ansi_quotes ? DoubleQuotedString
                                                                   : QuotedIdentifier;
            paint(i, after, style);
            lines_end_inside(i, after, inside | code_flag);
            if (close != std::string_view::npos)
                state = code | code_flag;
            i = after;
            continue;
        }
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '\n') {
            editor->SendScintilla(Base::SCI_SETLINESTATE, static_cast<unsigned long>(line++),
                                  state);
            ++i;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
            continue;
        }
        if (code_flag && c == '*' && i + 1 < n && s[i + 1] == '/') {
            paint(i, i + 2, CodeComment);
            state = code;
            i += 2;
            continue;
        }
        if (const std::size_t opener = db::line_comment_at(s, i)) {
            std::size_t eol = s.find('\n', i);
            if (eol == std::string_view::npos)
                eol = n;
            paint(i, eol, opener == 1 ? CommentLineHash : CommentLine);
            // Stops at the line break without passing it, so that the next turn stores the line's
            // state.
            i = eol;
            continue;
        }
        if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            if (const std::size_t opener = db::code_comment_at(s, i); opener && !code_flag) {
                std::size_t after = i + opener;
                while (after < n && s[after] >= '0' && s[after] <= '9')
                    ++after; // the version
                paint(i, after, CodeComment);
                state = code | in_code_comment;
                i = after;
                continue;
            }
            paint(i, i + 2, Comment);
            state = block_comment | code_flag;
            i += 2;
            continue;
        }
        if (c == '\'' || c == '"' || c == '`') {
            // Paints only the opening quote and sets the state; the next turn colours the rest, by
            // the same path as a string carried over from an earlier line.
            paint(i, i + 1,
                  c == '\''                        ? SingleQuotedString
                  : c == '"' && !mode_.ansi_quotes ? DoubleQuotedString
                                                   : QuotedIdentifier);
            state = (c == '\'' ? single_quote : c == '"' ? double_quote : backquote) | code_flag;
            ++i;
            continue;
        }
        if ((c >= '0' && c <= '9') ||
            (c == '.' && i + 1 < n && s[i + 1] >= '0' && s[i + 1] <= '9')) {
            // Takes letters and dots along, so 0x1F and 1.5e3 are one run each.
            std::size_t j = i + 1;
            while (j < n && (is_word_byte(static_cast<unsigned char>(s[j])) || s[j] == '.'))
                ++j;
            paint(i, j, Number);
            i = j;
            continue;
        }
        if (is_word_byte(c) || c == '@') {
            std::size_t j = i;
            while (j < n && s[j] == '@')
                ++j;
            const std::size_t word = j;
            while (j < n && is_word_byte(static_cast<unsigned char>(s[j])))
                ++j;
            // Only a word without a leading @ is looked up: in @@sql_mode the name starts two
            // bytes after i, so it is an identifier whatever the lists say.
            paint(i, j, word == i ? word_style(s.substr(i, j - i)) : Identifier);
            i = j;
            continue;
        }
        paint(i, i + 1, Operator);
        ++i;
    }
    // Starts at `from`, not `start`: the styles cover the widened range, one byte of style per
    // byte of text.
    startStyling(static_cast<int>(from));
    editor->SendScintilla(Base::SCI_SETSTYLINGEX, static_cast<std::uintptr_t>(n),
                          static_cast<const char*>(styles.data()));
}

std::vector<int> SqlLexer::text_styles() {
    std::vector<int> styles;
    for (const StyleColour& s : style_colours)
        styles.push_back(s.style);
    return styles;
}

} // namespace sqlpane::ui
