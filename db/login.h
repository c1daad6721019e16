#pragma once

#include <string>

namespace sqlpane::db {

// How a connection is encrypted. Every connection asks for TLS and goes on
// without it only when the server offers none, unless `required`; `ca` or
// `verify` also check the server's certificate and name, and refuse to go
// on when that fails or the server offers no TLS.
struct Tls {
    std::string ca;        // trust this authority (a PEM file); implies verify
    bool verify = false;   // check against the system's authorities
    bool required = false; // never go on unencrypted
    bool operator==(const Tls&) const = default;
};

// What opens a connection: the fields of the connection bar, passed to the
// client library as they are.
struct Login {
    std::string user;
    std::string password;
    std::string host;
    std::string charset;
    unsigned port = 0;  // 0: the library's default
    std::string socket; // empty: the library's default
    Tls tls;
    bool pipe = false; // socket names a Windows named pipe
    bool operator==(const Login&) const = default;
};

} // namespace sqlpane::db
