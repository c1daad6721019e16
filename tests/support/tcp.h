#pragma once

#include <cstddef>
#include <cstdint>

// Just enough TCP for the tests' stand-in servers, over the system's own
// sockets: one implementation per platform.
namespace sqlpane::test::tcp {

using Socket = std::intptr_t;
constexpr Socket none = -1;

// Listens on an IPv4 address; port 0 takes any free port.
Socket listen_on(const char* address, int port);
int port_of(Socket listener);
// A connection waiting on `listener`, or none (never waits).
Socket take(Socket listener);
Socket connect_to(const char* address, int port);
// Waits up to `ms` for any of `count` sockets to have something to read
// (or to close); `ready[i]` says which.
bool wait_readable(const Socket* sockets, bool* ready, int count, int ms);
// Bytes read: 0 at the end, negative on an error.
long receive(Socket socket, char* buffer, std::size_t size);
bool send_all(Socket socket, const char* data, std::size_t size);
// Open, with nothing to read right now.
bool open_and_silent(Socket socket);
void close(Socket socket);

} // namespace sqlpane::test::tcp
