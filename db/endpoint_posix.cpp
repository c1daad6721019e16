// Local endpoints on unix systems: an absolute path is a socket.
#include "db/endpoint.h"

namespace sqlpane::db {

std::optional<Endpoint> local_endpoint(std::string_view text) {
    if (text.empty() || text.front() != '/')
        return std::nullopt;
    Endpoint at;
    at.host = "localhost";
    at.socket = text;
    return at;
}

} // namespace sqlpane::db
