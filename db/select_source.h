#pragma once

#include "db/sql_lexis.h"

#include <string>
#include <string_view>

namespace sqlpane::db {

// The one table a statement reads its rows from, as the statement names
// it: a SELECT whose FROM holds a single table (and perhaps an alias),
// without a join, a comma, a derived table, a UNION or another statement
// after it. `database` is empty when the statement does not name one.
// Names are as written, unquoted, in the statement's bytes.
struct SelectSource {
    std::string database, table, alias;
    std::string why_not; // empty when the statement is such a SELECT
    bool one_table() const { return why_not.empty(); }
    bool operator==(const SelectSource&) const = default;
};

// Reads `statement` as the server would in `mode`.
SelectSource select_source(std::string_view statement, SqlMode mode);

} // namespace sqlpane::db
