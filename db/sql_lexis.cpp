/*
 * Finds where comments and quoted text begin and end in SQL. The comment tests look at a single
 * position and ignore the mode, while quoted_end scans forward and lets the mode decide whether a
 * backslash escapes. No state is kept between calls.
 */
#include "db/sql_lexis.h"

#include <cstring>

namespace sqlpane::db {

SqlMode SqlMode::of(std::string_view sql_mode) {
    SqlMode mode;
    while (!sql_mode.empty()) {
        const std::size_t comma = sql_mode.find(',');
        const std::string_view word = sql_mode.substr(0, comma);
        if (word == "NO_BACKSLASH_ESCAPES")
            mode.backslash_escapes = false;
        else if (word == "ANSI_QUOTES")
            mode.ansi_quotes = true;
        // npos + 1 wraps to 0 and would read the same word forever, so the last word empties the
        // view instead.
        sql_mode =
            comma == std::string_view::npos ? std::string_view() : sql_mode.substr(comma + 1);
    }
    return mode;
}

std::size_t line_comment_at(std::string_view s, std::size_t at) {
    if (at >= s.size())
        return 0;
    if (s[at] == '#')
        return 1;
    if (s[at] != '-' || at + 1 >= s.size() || s[at + 1] != '-')
        return 0;
    if (at + 2 >= s.size())
        return 2;
    // A blank or any control character, as the server's lexer takes them.
    const auto next = static_cast<unsigned char>(s[at + 2]);
    // "-- 1" gives 2, but "--1" gives 0, as it is two minus signs.
    return next <= ' ' || next == 0x7f ? 2 : 0;
}

std::size_t code_comment_at(std::string_view s, std::size_t at) {
    if (s.compare(at, 3, "/*!") == 0)
        return 3;
    if (s.compare(at, 4, "/*M!") == 0)
        return 4;
    return 0;
}

std::size_t quoted_end(std::string_view s, std::size_t from, char quote, SqlMode mode) {
    const bool escapes = escapes_in(quote, mode);
    const std::size_t n = s.size();
    std::size_t i = from;
    while (i < n) {
        const char c = s[i];
        if (c == quote) {
            if (i + 1 < n && s[i + 1] == quote) {
                i += 2; // doubled: part of the text
                continue;
            }
            return i + 1;
        }
        // A backslash at the very end moves i past n, and the text counts as not closed.
        i += escapes && c == '\\' ? 2 : 1;
    }
    return std::string_view::npos;
}

} // namespace sqlpane::db
