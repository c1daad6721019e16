#pragma once

#include "db/sql_lexis.h"

#include <string>
#include <string_view>

namespace sqlpane::db {

// Text as a literal no byte of it can end or escape: its bytes in hex,
// read in `charset` (the character set the bytes are in).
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

} // namespace sqlpane::db
