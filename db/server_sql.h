#pragma once

#include <string>
#include <string_view>

namespace sqlpane::db {

// The server constructs that applying edits builds its statements from, in
// one place: each one is documented alike by MariaDB and MySQL (no
// collation one of them lacks, no text of a message), and a test runs
// every one of them against the server.

// `expression`'s value in `charset`, as bytes, is `bytes`: exact, whatever
// the column's collation, padding or case.
std::string bytes_equal(std::string_view expression, std::string_view charset,
                        std::string_view bytes);

// The server's own text of a value (a FLOAT's digits, a TIMESTAMP in the
// session's time zone), to compare with the text it sent.
std::string text_of(std::string_view expression);

// A BIT value's bytes, as the unsigned number they hold (a BIT column
// does not compare with a byte string).
std::string bit_literal(std::string_view bytes);

// What an apply's session is set to: the sql_mode and time_zone the rows
// were read in, notes recorded and warnings kept, autocommit on (the
// transaction is explicit). EMPTY_STRING_IS_NULL is left out, so an empty
// text stays empty.
std::string apply_session_setup(std::string_view sql_mode, std::string_view time_zone);

// The statement whose answer says whether `qualified` (a quoted name) is,
// in the session that runs it, a temporary table.
std::string show_create_table(std::string_view qualified);
// Whether show_create_table()'s statement text says so.
bool creates_temporary(std::string_view create_statement);

} // namespace sqlpane::db
