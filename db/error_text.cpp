/*
 * Formats a connection's current error from the library's number, SQLSTATE and message; when the
 * number is 0 the message stands alone, or "unknown error" if empty.
 */
#include "db/error_text.h"

namespace sqlpane::db {

std::string error_text(MYSQL* connection) {
    const unsigned number = mysql_errno(connection);
    const char* message = mysql_error(connection);
    if (number == 0)
        return message && *message ? message : "unknown error";
    std::string text = "ERROR " + std::to_string(number);
    const char* state = mysql_sqlstate(connection);
    if (state && *state)
        text += std::string(" (") + state + ")";
    text += ": ";
    text += message ? message : "";
    return text;
}

} // namespace sqlpane::db
