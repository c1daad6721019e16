#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sqlpane::db {

// Where a server is, as the host field gives it: a host (the library's
// default port; "localhost" is its default socket), `host:port`,
// `[IPv6]:port`, or an absolute path to a unix socket.
struct Endpoint {
    std::string host;
    unsigned port = 0;  // 0: the library's default
    std::string socket; // empty: the library's default
};

// nullopt, with `error` saying why, when the text names no place a
// connection can go (a port that is not a number from 1 to 65535).
std::optional<Endpoint> parse_endpoint(std::string_view text, std::string& error);

} // namespace sqlpane::db
