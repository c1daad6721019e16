#pragma once

#include <string>

namespace sqlpane::db {

inline constexpr unsigned binary_charset = 63;

// The encoding name (as iconv and ICU know it) of a character set, by the
// number the server gives a column or by the name a connection is opened
// with; empty when the client library does not know it.
std::string encoding_of_charset(unsigned number);
std::string encoding_of_charset(const std::string& name);

} // namespace sqlpane::db
