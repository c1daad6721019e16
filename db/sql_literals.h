#pragma once

#include "db/sql_lexis.h"

#include <optional>
#include <string>
#include <string_view>

namespace sqlpane::db {

// Text that becomes SQL is written by characters of the character set its
// bytes are in, never byte by byte: in big5, gbk, sjis, cp932 and gb18030 a
// quote, a backslash or a backquote byte can be the second byte of a
// character. These are the one place names and literals are written.

// A name between backquotes, each backquote character doubled; nullopt
// when its bytes are not whole characters of `charset` (a byte the server
// would read together with the closing backquote), hold a NUL, or hold a
// character with a backquote byte inside it (gbk 乣 is 81 60), which the
// server does not read back as the same name.
std::optional<std::string> quote_name(std::string_view name, std::string_view charset);

// The same for a name in UTF-8, whose bytes beyond ASCII are never a quote.
std::string quote_identifier(std::string_view name);

// Text as a literal no byte of it can end or escape: the character set's
// introducer and its bytes in hex, _gbk X'…'. Coercible as any literal is,
// so it can be compared with a column of another character set, and never
// the empty string that EMPTY_STRING_IS_NULL turns into NULL.
std::string hex_text_literal(std::string_view bytes, std::string_view charset);

// Bytes as a hex literal, X'…'.
std::string hex_literal(std::string_view bytes);

// Whether every character of `charset` beyond ASCII is made of bytes
// beyond ASCII, so that a quote or a backslash byte is always that
// character: true for UTF-8 and the single-byte sets, false for big5,
// gbk, sjis, cp932 and gb18030, and for the UTF-16 and UTF-32 sets.
bool ascii_safe(std::string_view charset);

// Text as a quoted literal, '…', escaped as `mode` reads it: quotes
// doubled, and with backslash escapes on, backslashes, NUL, line breaks
// and Control+Z escaped too. Only for bytes in an ascii_safe() set.
std::string quoted_literal(std::string_view bytes, SqlMode mode);

// Text in `charset`, read on a connection that speaks `charset`: quoted
// where no byte can be part of another character (an ascii_safe() set, or
// ASCII text), else as hex_text_literal(); empty text always as the latter.
std::string text_literal(std::string_view bytes, std::string_view charset, SqlMode mode);

// Whether every character a column of `column_charset` can hold reaches
// a connection that speaks `connection_charset` unchanged (not as '?').
bool carries(std::string_view connection_charset, std::string_view column_charset);

} // namespace sqlpane::db
