// Local endpoints on Windows: a named pipe, \\host\pipe\name (either slash),
// where host "." is this machine.
#include "db/endpoint.h"

namespace sqlpane::db {

std::optional<Endpoint> local_endpoint(std::string_view text) {
    const auto slash = [](char c) { return c == '\\' || c == '/'; };
    if (text.size() < 2 || !slash(text[0]) || !slash(text[1]))
        return std::nullopt;
    text.remove_prefix(2);
    const std::size_t host_end = text.find_first_of("\\/");
    if (host_end == std::string_view::npos || host_end == 0)
        return std::nullopt;
    const std::string_view rest = text.substr(host_end + 1);
    constexpr std::string_view pipe = "pipe";
    // Needs a slash after the four letters and at least one character of name after that, so rest
    // is six characters or more.
    if (rest.size() <= pipe.size() + 1 || !slash(rest[pipe.size()]))
        return std::nullopt;
    // Setting bit 0x20 lowers an ASCII capital, so "PIPE" matches as well.
    for (std::size_t i = 0; i < pipe.size(); ++i)
        if ((rest[i] | 0x20) != pipe[i])
            return std::nullopt;
    Endpoint at;
    at.host = text.substr(0, host_end);
    // For \\.\pipe\mysql the host is "." and the socket "mysql", without the pipe prefix.
    at.socket = rest.substr(pipe.size() + 1);
    at.pipe = true;
    return at;
}

} // namespace sqlpane::db
