#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sqlpane::db {

// Where a server is, as the host field gives it: a host (the library's
// default port; "localhost" is its default socket on unix systems),
// `host:port`, `[IPv6]:port`, or a local endpoint: an absolute path to a
// unix socket, or on Windows a named pipe, `\\host\pipe\name`.
struct Endpoint {
    std::string host;
    unsigned port = 0;  // 0: the library's default
    std::string socket; // empty: the library's default; a pipe's name for a pipe
    bool pipe = false;
};

// nullopt, with `error` saying why, when the text names no place a
// connection can go (a port that is not a number from 1 to 65535).
std::optional<Endpoint> parse_endpoint(std::string_view text, std::string& error);

// The host field as this system's local endpoint (a socket path, a pipe),
// or nullopt when it is not one; one implementation per platform.
std::optional<Endpoint> local_endpoint(std::string_view text);

} // namespace sqlpane::db
