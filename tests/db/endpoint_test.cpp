/*
 * Splits the text of a host field into host, port and socket with parse_endpoint() and compares
 * the parts, then checks the texts it must refuse. Accepted forms sit in two tables, one of them
 * chosen by platform; a refusal needs both an empty result and an error text.
 */
#include "db/endpoint.h"

#include <gtest/gtest.h>

using sqlpane::db::parse_endpoint;

TEST(Endpoint, HostFieldForms) {
    struct Case {
        const char* text;
        const char* host;
        unsigned port;
        const char* socket;
    };
    // Port 0 stands for none given. With several colons and no brackets nothing is split off as a
    // port: "fe80::1:2" stays whole, while "[::1]:3307" gives 3307.
    const Case good[] = {
        {"localhost", "localhost", 0, ""},
        {"db.example.com", "db.example.com", 0, ""},
        {"db.example.com:3307", "db.example.com", 3307, ""},
        {"127.0.0.1:3307", "127.0.0.1", 3307, ""},
        {"[::1]:3307", "::1", 3307, ""},
        {"[::1]", "::1", 0, ""},
        {"::1", "::1", 0, ""}, // an IPv6 address without a port needs no brackets
        {"fe80::1:2", "fe80::1:2", 0, ""},
        {"127.0.0.1:65535", "127.0.0.1", 65535, ""},
    };
    // A local endpoint: a socket's path on unix systems, a named pipe on Windows.
#ifdef _WIN32
    const Case local[] = {
        {R"(\\.\pipe\MariaDB)", ".", 0, "MariaDB"},
        {R"(//db-host/PIPE/mysql)", "db-host", 0, "mysql"},
        {"/run/mysqld/mysqld.sock", "/run/mysqld/mysqld.sock", 0, ""}, // not a pipe: a name
    };
    const bool pipes = true;
#else
    const Case local[] = {
        {"/run/mysqld/mysqld.sock", "localhost", 0, "/run/mysqld/mysqld.sock"},
        {R"(\\.\pipe\MariaDB)", R"(\\.\pipe\MariaDB)", 0, ""}, // a (bad) host name
    };
    const bool pipes = false;
#endif
    for (const Case& c : local) {
        SCOPED_TRACE(c.text);
        std::string error;
        const auto at = parse_endpoint(c.text, error);
        ASSERT_TRUE(at.has_value()) << error;
        EXPECT_EQ(at->host, c.host);
        EXPECT_EQ(at->socket, c.socket);
        // On Windows a socket text that is not empty names a pipe; elsewhere it is a path, so
        // `pipe` must stay false.
        EXPECT_EQ(at->pipe, pipes && !at->socket.empty());
    }
    for (const Case& c : good) {
        SCOPED_TRACE(c.text);
        std::string error;
        const auto at = parse_endpoint(c.text, error);
        ASSERT_TRUE(at.has_value()) << error;
        EXPECT_EQ(at->host, c.host);
        EXPECT_EQ(at->port, c.port);
        EXPECT_EQ(at->socket, c.socket);
    }
    // Both sides of the range 1 to 65535 are here, along with ports that are empty, signed, spaced
    // or not numeric, and brackets left open or followed by no colon.
    for (const char* bad :
         {"localhost:0", "localhost:65536", "localhost:70000", "localhost:abc",
          "localhost:", "localhost:-1", "[::1]:x", "[::1", "[::1]3307", "host: 3306"}) {
        SCOPED_TRACE(bad);
        std::string error;
        EXPECT_FALSE(parse_endpoint(bad, error).has_value());
        EXPECT_FALSE(error.empty());
    }
}
