/*
 * Gives tests blocking IPv4 TCP over Winsock, translating between SOCKET and the portable Socket
 * at each call. listen_on() and connect_to() get their handle from new_socket(), which starts
 * Winsock first. take() and open_and_silent() both ask wait_readable() with a zero timeout, so
 * neither waits for the peer.
 */
#include "tests/support/tcp.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace sqlpane::test::tcp {
namespace {

SOCKET sock(Socket socket) {
    return static_cast<SOCKET>(socket);
}

Socket value(SOCKET socket) {
    // INVALID_SOCKET becomes none, so a failed accept in take() looks to the caller like no
    // connection waiting.
    return socket == INVALID_SOCKET ? none : static_cast<Socket>(socket);
}

SOCKET new_socket() {
    // A static initialiser runs once even with several threads, so WSAStartup is called on the
    // first socket and its result is kept for later ones.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started ? ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP) : INVALID_SOCKET;
}

sockaddr_in address_of(const char* address, int port) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<u_short>(port));
    inet_pton(AF_INET, address, &at.sin_addr);
    return at;
}

} // namespace

Socket listen_on(const char* address, int port) {
    const SOCKET s = new_socket();
    const sockaddr_in at = address_of(address, port);
    // A failed new_socket() needs no check of its own: bind refuses INVALID_SOCKET and the same
    // branch returns none.
    if (::bind(s, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 || ::listen(s, 8) != 0) {
        ::closesocket(s);
        return none;
    }
    return value(s);
}

int port_of(Socket listener) {
    sockaddr_in at{};
    int size = sizeof at;
    ::getsockname(sock(listener), reinterpret_cast<sockaddr*>(&at), &size);
    return ntohs(at.sin_port);
}

Socket take(Socket listener) {
    const Socket waiting[] = {listener};
    bool ready = false;
    if (!wait_readable(waiting, &ready, 1, 0))
        return none;
    return value(::accept(sock(listener), nullptr, nullptr));
}

Socket connect_to(const char* address, int port) {
    const SOCKET s = new_socket();
    const sockaddr_in at = address_of(address, port);
    if (::connect(s, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
        ::closesocket(s);
        return none;
    }
    return value(s);
}

// A timeout and a failed WSAPoll both clear the ready flags and return false. count may be at most
// 8, the size of polled.
bool wait_readable(const Socket* sockets, bool* ready, int count, int ms) {
    WSAPOLLFD polled[8]{};
    for (int i = 0; i < count; ++i)
        polled[i] = {sock(sockets[i]), POLLRDNORM, 0};
    const int n = ::WSAPoll(polled, static_cast<ULONG>(count), ms);
    for (int i = 0; i < count; ++i)
        ready[i] = n > 0 && (polled[i].revents & (POLLRDNORM | POLLHUP | POLLERR));
    return n > 0;
}

long receive(Socket socket, char* buffer, std::size_t size) {
    return ::recv(sock(socket), buffer, static_cast<int>(size), 0);
}

bool send_all(Socket socket, const char* data, std::size_t size) {
    while (size > 0) {
        const int n = ::send(sock(socket), data, static_cast<int>(size), 0);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool open_and_silent(Socket socket) {
    const Socket waiting[] = {socket};
    bool ready = false;
    // Data, a hang-up and an error all count as readable, so each of them makes this false.
    // Polling leaves waiting data in place for receive().
    return !wait_readable(waiting, &ready, 1, 0);
}

void close(Socket socket) {
    if (socket != none)
        ::closesocket(sock(socket));
}

} // namespace sqlpane::test::tcp
