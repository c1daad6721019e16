#pragma once

#include <mysql.h>

#include <string>

namespace sqlpane::db {

// "ERROR <number> (<sqlstate>): <message>", the form the command-line client
// uses; the message is the library's text unchanged.
std::string error_text(MYSQL* connection);

} // namespace sqlpane::db
