#pragma once

#include "db/rows.h"

#include <optional>
#include <string>
#include <string_view>

namespace sqlpane::db {

// A date or time typed to compare a column's values with, read as the
// server reads such a literal, and written as the server sends that
// column's values, so that the two compare in time order.

// For a DATE (`with_time` false), DATETIME or TIMESTAMP column:
// "2024-1-5", "2024/01/05", "20240105", "240105", "2024-01-05T10:00",
// "2024-01-05 10:00:00.5", "20240105100000". A two-digit year is 2000 to
// 2069 for 00 to 69, else 19xx. A DATETIME without a time is midnight; a
// DATE compared with a time other than midnight keeps it, as the server
// then compares as DATETIME. Nullopt when it is not such a literal.
std::optional<std::string> date_value(std::string_view typed, bool with_time);

// For a TIME column: "10:00" (10:00:00), "-1:2:3", "10:00:00.25",
// "100000" (10:00:00), "1000" (00:10:00), "5" (00:00:05).
std::optional<std::string> time_value(std::string_view typed);

// For a YEAR column: "69" is 2069, "70" 1970, four digits as they are.
std::optional<std::string> year_value(std::string_view typed);

// What `typed` is for comparing with `column`'s values: for a date, time
// or YEAR column, the value as the server sends that column's (nullopt when
// the server would not read it as one); for others, `typed` as it is.
std::optional<std::string> comparable_operand(const Column& column, std::string_view typed);

// Orders two DATE, DATETIME or TIMESTAMP texts: a missing fraction of a
// second is zero, so "…00:00" and "…00:00.000000" are the same instant.
int compare_date_texts(std::string_view a, std::string_view b);

} // namespace sqlpane::db
