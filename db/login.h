#pragma once

#include <string>

namespace sqlpane::db {

// What opens a connection: the fields of the connection bar, passed to the
// client library as they are.
struct Login {
    std::string user;
    std::string password;
    std::string host;
    std::string charset;
    unsigned port = 0;  // 0: the library's default
    std::string socket; // empty: the library's default
};

} // namespace sqlpane::db
