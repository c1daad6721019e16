/*
 * Splits a host field's text into host and port, once local_endpoint() has had the first chance to
 * claim it as a socket or pipe. The shape of the text alone picks the branch, and no name is
 * looked up; a port found in either form goes through parse_port() at the end.
 */
#include "db/endpoint.h"

#include <algorithm>

namespace sqlpane::db {
namespace {

std::optional<unsigned> parse_port(std::string_view text) {
    // At most five digits, so the sum below cannot pass 99999 or overflow; signs and spaces are
    // refused too.
    if (text.empty() || text.size() > 5 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    unsigned port = 0;
    for (char c : text)
        port = port * 10 + static_cast<unsigned>(c - '0');
    if (port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

} // namespace

std::optional<Endpoint> parse_endpoint(std::string_view text, std::string& error) {
    if (std::optional<Endpoint> local = local_endpoint(text))
        return local;
    Endpoint at;
    std::string_view port;
    // Kept apart from the port's text: "db:" has a port that is empty, which must fail, not fall
    // back to the default.
    bool has_port = false;
    if (!text.empty() && text.front() == '[') { // [IPv6] or [IPv6]:port
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos) {
            error = "the host " + std::string(text) + " opens a [ it never closes";
            return std::nullopt;
        }
        at.host = text.substr(1, close - 1);
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') {
                error = "after ] the host may only have :port, not " + std::string(rest);
                return std::nullopt;
            }
            port = rest.substr(1);
            has_port = true;
        }
    } else if (std::count(text.begin(), text.end(), ':') == 1) { // host:port
        // "db:3307" gives host "db" and port 3307; "::1" has two colons, so it stays whole as a
        // host.
        const std::size_t colon = text.find(':');
        at.host = text.substr(0, colon);
        port = text.substr(colon + 1);
        has_port = true;
    } else { // a plain name, or an IPv6 address without a port
        at.host = text;
    }
    if (has_port) {
        const std::optional<unsigned> number = parse_port(port);
        if (!number) {
            error = "the port \"" + std::string(port) + "\" is not a number from 1 to 65535";
            return std::nullopt;
        }
        at.port = *number;
    }
    return at;
}

} // namespace sqlpane::db
