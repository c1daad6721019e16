/*
 * Decides whether a statement's rows come from one named table, and under which database and
 * alias. The text is first cut into tokens, which drops blanks and comments and keeps quoted names
 * apart from bare words; the rest works on tokens alone. One scan looks for what rules the
 * statement out at the outermost level, and only after it are the names behind FROM read, so that
 * reading may stop at the first clause word. A refusal carries a reason and no names.
 */
#include "db/select_source.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace sqlpane::db {
namespace {

// A quoted name has a kind of its own, so a column called where in backticks is not taken for the
// keyword. A text token keeps an empty value: only its presence matters.
struct Token {
    enum Kind { word, name, text, other } kind;
    std::string value; // a word's or name's text (a quoted name unquoted); a mark itself
};

// char may be signed, so the high bytes are compared as unsigned. The bytes of a multibyte UTF-8
// character thus stay together in one word.
bool word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

std::string upper(std::string_view s) {
    std::string out(s);
    // Only ASCII letters change (97 for 'a' becomes 65 for 'A'), whatever the locale; other bytes
    // pass as they are.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; });
    return out;
}

// The statement's tokens, the first `most` of them; nullopt when it cannot
// be read plainly (an unclosed quote or comment, or a comment the server
// runs as code).
std::optional<std::vector<Token>> tokens_of(std::string_view s, SqlMode mode,
                                            std::size_t most = SIZE_MAX) {
    std::vector<Token> out;
    // The loop head has no step: each branch must move i past what it consumed, or return.
    // Reaching `most` stops before the rest is looked at, so an unclosed quote further on does not
    // fail that call.
    for (std::size_t i = 0; i < s.size() && out.size() < most;) {
        const char c = s[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
        } else if (code_comment_at(s, i)) {
            return std::nullopt;
        } else if (const std::size_t opener = line_comment_at(s, i)) {
            // opener is the length of the comment's mark, zero when none starts here. A last line
            // without a newline runs to the end.
            const std::size_t eol = s.find('\n', i + opener);
            i = eol == std::string_view::npos ? s.size() : eol + 1;
        } else if (s.compare(i, 2, "/*") == 0) {
            const std::size_t close = s.find("*/", i + 2);
            if (close == std::string_view::npos)
                return std::nullopt;
            i = close + 2;
        } else if (c == '\'' || c == '"' || c == '`') {
            // end is just past the closing quote: for a two-letter name quoted at i = 0 it is 4,
            // and the text inside is 4 - 0 - 2 = 2 bytes long.
            const std::size_t end = quoted_end(s, i + 1, c, mode);
            if (end == std::string_view::npos)
                return std::nullopt;
            const bool is_name = c == '`' || (c == '"' && mode.ansi_quotes);
            std::string value;
            if (is_name) {
                const std::string_view inside = s.substr(i + 1, end - i - 2);
                for (std::size_t k = 0; k < inside.size(); ++k) {
                    value += inside[k];
                    if (inside[k] == c)
                        ++k; // a doubled quote is one
                }
            }
            out.push_back({is_name ? Token::name : Token::text, std::move(value)});
            i = end;
        } else if (word_char(c)) {
            std::size_t end = i;
            while (end < s.size() && word_char(s[end]))
                ++end;
            out.push_back({Token::word, std::string(s.substr(i, end - i))});
            i = end;
        } else {
            out.push_back({Token::other, std::string(1, c)});
            ++i;
        }
    }
    return out;
}

// The keyword must be given in capitals, as only the token's side is folded.
bool is(const Token& t, std::string_view keyword) {
    return t.kind == Token::word && upper(t.value) == keyword;
}

bool is_mark(const Token& t, char mark) {
    return t.kind == Token::other && t.value.size() == 1 && t.value[0] == mark;
}

// Words that end a FROM clause of one table.
bool ends_from(const Token& t) {
    static constexpr std::array<std::string_view, 11> words = {
        "WHERE", "GROUP", "HAVING", "ORDER",     "LIMIT", "WINDOW",
        "FOR",   "LOCK",  "INTO",   "PROCEDURE", "OFFSET"};
    if (t.kind != Token::word)
        return false;
    const std::string u = upper(t.value);
    return std::find(words.begin(), words.end(), u) != words.end();
}

// Words that cannot be a table's alias without AS.
bool reserved_after_table(const Token& t) {
    static constexpr std::array<std::string_view, 16> words = {
        "JOIN",  "INNER", "CROSS",  "LEFT",  "RIGHT", "NATURAL",   "STRAIGHT_JOIN", "FULL",
        "OUTER", "USE",   "IGNORE", "FORCE", "UNION", "PARTITION", "EXCEPT",        "INTERSECT"};
    // The words of ends_from() count too: in FROM t WHERE, the WHERE must not become the alias of
    // t.
    const std::string u = upper(t.value);
    return t.kind == Token::word &&
           (std::find(words.begin(), words.end(), u) != words.end() || ends_from(t));
}

bool name_like(const Token& t) {
    return t.kind == Token::name || t.kind == Token::word;
}

} // namespace

SelectSource select_source(std::string_view statement, SqlMode mode) {
    SelectSource out;
    // Clears names already stored, since a refusal can come after the table or database was set.
    const auto fail = [&](std::string why) {
        out = {};
        out.why_not = std::move(why);
        return out;
    };
    // Most statements are not a SELECT: their first word says so, and a
    // long one (a bulk INSERT) is not read further.
    const std::optional<std::vector<Token>> first = tokens_of(statement, mode, 1);
    if (!first || first->empty() || !is(first->front(), "SELECT"))
        return fail("the rows do not come from a SELECT of one table");
    const std::optional<std::vector<Token>> read = tokens_of(statement, mode);
    if (!read)
        return fail("the statement could not be read");
    std::vector<Token> t = *read;
    // A closing semicolon does not make a second statement; one left in the middle does, and the
    // scan below refuses it.
    while (!t.empty() && is_mark(t.back(), ';'))
        t.pop_back();
    if (t.empty() || !is(t.front(), "SELECT"))
        return fail("the rows do not come from a SELECT of one table");
    // Only depth 0 counts: in SELECT (SELECT 1 FROM a) FROM b the inner FROM sits at depth 1 and
    // is passed over.
    int depth = 0;
    std::optional<std::size_t> from;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (is_mark(t[i], '('))
            ++depth;
        else if (is_mark(t[i], ')'))
            --depth;
        if (depth != 0)
            continue;
        if (is_mark(t[i], ';'))
            return fail("the statement is more than one statement");
        if (is(t[i], "UNION") || is(t[i], "EXCEPT") || is(t[i], "INTERSECT"))
            return fail("the rows come from more than one SELECT");
        if (is(t[i], "FROM")) {
            if (from)
                return fail("the rows do not come from a SELECT of one table");
            from = i;
        }
    }
    if (!from)
        return fail("the rows do not come from a table");
    std::size_t i = *from + 1;
    // Null past the end, so a look ahead is tested before t is indexed.
    const auto at = [&](std::size_t k) -> const Token* { return k < t.size() ? &t[k] : nullptr; };
    // A derived table stops here, its bracket being a mark. A quoted name may spell a reserved
    // word, so only a bare one is checked.
    if (!at(i) || !name_like(*at(i)) || (t[i].kind == Token::word && reserved_after_table(t[i])))
        return fail("the rows do not come from one table");
    out.table = t[i].value;
    ++i;
    if (at(i) && is_mark(t[i], '.')) {
        if (!at(i + 1) || !name_like(t[i + 1]))
            return fail("the rows do not come from one table");
        // The first name proves to be the database, so it moves over before the table is set
        // again.
        out.database = std::move(out.table);
        out.table = t[i + 1].value;
        i += 2;
    }
    if (at(i) && is(t[i], "AS")) {
        if (!at(i + 1) || !name_like(t[i + 1]))
            return fail("the rows do not come from one table");
        // After AS a name must follow, so reserved words are not ruled out as they are for the
        // bare alias below.
        out.alias = t[i + 1].value;
        i += 2;
    } else if (at(i) && name_like(t[i]) && !reserved_after_table(t[i])) {
        out.alias = t[i].value;
        ++i;
    }
    // What follows a clause word needs no reading: the scan above has ruled out a second FROM, a
    // set operation and a second statement at this level.
    if (!at(i) || ends_from(t[i]))
        return out;
    static constexpr std::array<std::string_view, 8> joins = {
        "JOIN", "INNER", "CROSS", "LEFT", "RIGHT", "NATURAL", "STRAIGHT_JOIN", "FULL"};
    // Both ways out are refusals and differ only in the reason: something like USE INDEX gets the
    // general one below.
    if (is_mark(t[i], ',') ||
        (t[i].kind == Token::word &&
         std::find(joins.begin(), joins.end(), upper(t[i].value)) != joins.end()))
        return fail("the rows come from more than one table");
    return fail("the rows do not come from one table");
}

} // namespace sqlpane::db
