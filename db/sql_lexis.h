#pragma once

#include <cstddef>
#include <string_view>

namespace sqlpane::db {

// How a session reads quoted text, as its sql_mode says.
struct SqlMode {
    bool backslash_escapes = true; // off under NO_BACKSLASH_ESCAPES
    bool ansi_quotes = false;      // under ANSI_QUOTES "…" is a name, not a string

    // From the text of @@sql_mode, e.g. "ANSI_QUOTES,NO_BACKSLASH_ESCAPES".
    static SqlMode of(std::string_view sql_mode);
    bool operator==(const SqlMode&) const = default;
};

// Where the server's kinds of text begin and end. Offsets are bytes.

// A comment to the end of the line at `at`: "#", or "--" followed by a
// blank, a control character or the end of the text. The opener's length;
// 0 when there is none.
std::size_t line_comment_at(std::string_view s, std::size_t at);

// "/*!" or "/*M!" at `at`: a comment whose contents the server runs as
// code (after an optional version number). The opener's length; 0 when
// there is none.
std::size_t code_comment_at(std::string_view s, std::size_t at);

// Whether a backslash escapes the next character inside text opened by
// `quote`: in '…' and "…" strings, unless the mode turns escapes off or
// makes "…" a name; never in `…`.
inline bool escapes_in(char quote, SqlMode mode) {
    return mode.backslash_escapes && quote != '`' && !(quote == '"' && mode.ansi_quotes);
}

// Just past the quote that closes text opened by `quote`, reading from
// `from` (inside it); a doubled quote stays inside. npos when the text is
// not closed.
std::size_t quoted_end(std::string_view s, std::size_t from, char quote, SqlMode mode);

} // namespace sqlpane::db
