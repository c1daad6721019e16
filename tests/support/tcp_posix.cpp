/*
 * Gives tests blocking IPv4 TCP over the POSIX socket calls, with failures turned into none or
 * false. A listener from listen_on() goes to port_of() for its port and to take() for a waiting
 * connection, while connect_to() makes the other end. take() relies on wait_readable(), and the
 * caller closes the sockets it is given.
 */
#include "tests/support/tcp.h"

#include <cerrno>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sqlpane::test::tcp {
namespace {

int fd(Socket socket) {
    return static_cast<int>(socket);
}

sockaddr_in address_of(const char* address, int port) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, address, &at.sin_addr);
    return at;
}

} // namespace

Socket listen_on(const char* address, int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in at = address_of(address, port);
    const int one = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(s, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 || ::listen(s, 8) != 0) {
        ::close(s);
        return none;
    }
    return s;
}

// Asks the system for the bound port, so a caller that passed 0 to listen_on() learns which one
// was picked.
int port_of(Socket listener) {
    sockaddr_in at{};
    socklen_t size = sizeof at;
    ::getsockname(fd(listener), reinterpret_cast<sockaddr*>(&at), &size);
    return ntohs(at.sin_port);
}

Socket take(Socket listener) {
    bool ready = false;
    if (!wait_readable(&listener, &ready, 1, 0))
        return none;
    const int c = ::accept4(fd(listener), nullptr, nullptr, SOCK_NONBLOCK);
    if (c < 0)
        return none;
    ::fcntl(c, F_SETFL, ::fcntl(c, F_GETFL) & ~O_NONBLOCK);
    return c;
}

Socket connect_to(const char* address, int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in at = address_of(address, port);
    if (::connect(s, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
        ::close(s);
        return none;
    }
    return s;
}

// A timeout (0) and a failed poll (-1) both clear the ready flags and return false. count may be
// at most 8, the size of polled.
bool wait_readable(const Socket* sockets, bool* ready, int count, int ms) {
    pollfd polled[8]{};
    for (int i = 0; i < count; ++i)
        polled[i] = {fd(sockets[i]), POLLIN, 0};
    const int n = ::poll(polled, static_cast<nfds_t>(count), ms);
    for (int i = 0; i < count; ++i)
        ready[i] = n > 0 && (polled[i].revents & (POLLIN | POLLHUP | POLLERR));
    return n > 0;
}

long receive(Socket socket, char* buffer, std::size_t size) {
    return ::recv(fd(socket), buffer, size, 0);
}

bool send_all(Socket socket, const char* data, std::size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE. If send takes 4
        // bytes of 10, the loop goes on with the other 6.
        const ssize_t n = ::send(fd(socket), data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool open_and_silent(Socket socket) {
    char byte;
    // An open, idle peer gives EAGAIN and a closed one gives 0. If data is waiting, this takes one
    // byte of it away from receive().
    return ::recv(fd(socket), &byte, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN;
}

void close(Socket socket) {
    if (socket != none)
        ::close(fd(socket));
}

} // namespace sqlpane::test::tcp
