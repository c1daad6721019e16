/*
 * Checks how a destination typed by the user and a route to the database become the argument list
 * for ssh, or are refused with an error text. Two tables drive most of it: each row carries the
 * input and what is expected, and an empty expectation means refusal. The last test looks at the
 * options for a key file and a configuration file. Both functions under test return an optional
 * list and take the error string by reference, so each check looks at the two together.
 */
#include "ssh/tunnel.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace sqlpane::ssh {
namespace {

struct Destination {
    const char* text;
    std::vector<std::string> arguments; // empty: refused
};

// GoogleTest prints a failing parameter through this. PrintToString quotes and escapes the text,
// so a row such as "host\n" shows its line break as \n.
void PrintTo(const Destination& destination, std::ostream* out) {
    *out << testing::PrintToString(std::string(destination.text));
}

class Destinations : public testing::TestWithParam<Destination> {};

TEST_P(Destinations, BecomeSshArgumentsOrAreRefused) {
    std::string error;
    const auto arguments = destination_arguments(GetParam().text, error);
    if (GetParam().arguments.empty()) {
        // The streamed argument is evaluated only when the check fails, that is, when a list was
        // returned.
        EXPECT_FALSE(arguments) << (*arguments)[0];
        EXPECT_FALSE(error.empty());
    } else {
        ASSERT_TRUE(arguments) << error;
        EXPECT_EQ(*arguments, GetParam().arguments);
    }
}

// A single colon separates host and port, and the port moves to -p. An address with several
// colons, like fe80::1, is taken whole unless brackets mark where it ends. Ports 0 and 65536 lie
// just outside the accepted range, and a host starting with '-' is refused with or without a user
// before it, since ssh could take it for an option.
INSTANTIATE_TEST_SUITE_P(
    Table, Destinations,
    testing::Values(
        Destination{"alice@db.example.com", {"alice@db.example.com"}},
        Destination{"alice@db.example.com:2222", {"-p", "2222", "alice@db.example.com"}},
        Destination{"db.example.com:22", {"-p", "22", "db.example.com"}},
        Destination{"prod-bastion", {"prod-bastion"}}, // an alias of ~/.ssh/config
        Destination{"[::1]:2200", {"-p", "2200", "::1"}},
        Destination{"bob@[fe80::1]", {"bob@fe80::1"}}, Destination{"fe80::1", {"fe80::1"}},
        Destination{"a@b@host:7", {"-p", "7", "a@b@host"}}, // ssh too splits at the last '@'
        Destination{"", {}}, Destination{"host:0", {}}, Destination{"host:65536", {}},
        Destination{"host:22x", {}}, Destination{"host:", {}}, Destination{"[::1]:", {}},
        Destination{"-oProxyCommand=touch /tmp/x", {}}, Destination{"alice@-oProxyCommand=x", {}},
        Destination{"@host", {}}, Destination{"alice@", {}}, Destination{"two words", {}},
        Destination{"host\n", {}}, Destination{"[::1", {}}, Destination{"[::1]22", {}}));

// Returns the argument after the first -L, or an empty string when there is none or nothing
// follows it. The end is tested first because at + 1 must not be formed from it.
std::string forward_of(const std::vector<std::string>& arguments) {
    const auto at = std::find(arguments.begin(), arguments.end(), "-L");
    return at != arguments.end() && at + 1 != arguments.end() ? *(at + 1) : "";
}

// Matches a whole argument, never a part of one.
bool has(const std::vector<std::string>& arguments, const std::string& argument) {
    return std::find(arguments.begin(), arguments.end(), argument) != arguments.end();
}

struct Forward {
    TunnelRoute route;
    std::string forward; // empty: refused
};

void PrintTo(const Forward& forward, std::ostream* out) {
    *out << testing::PrintToString(forward.forward);
}

class Forwards : public testing::TestWithParam<Forward> {};

TEST_P(Forwards, ListenOnLoopbackAndReachTheDatabase) {
    std::string error;
    const auto arguments = ssh_arguments(GetParam().route, 40000, error);
    if (GetParam().forward.empty()) {
        EXPECT_FALSE(arguments);
        EXPECT_FALSE(error.empty());
        return;
    }
    ASSERT_TRUE(arguments) << error;
    EXPECT_EQ(forward_of(*arguments), GetParam().forward);
    // The destination comes last, after "--", so it can never be read as an option.
    ASSERT_GE(arguments->size(), 2u);
    EXPECT_EQ((*arguments)[arguments->size() - 2], "--");
}

// Builds a route with a fixed destination, so that the rows differ only in the database side. The
// port is a plain unsigned so that 70000 can be passed in and refused.
TunnelRoute with(std::string db_host, unsigned db_port, std::string db_socket = "") {
    TunnelRoute route;
    route.destination = "alice@bastion";
    route.db_host = std::move(db_host);
    route.db_port = db_port;
    route.db_socket = std::move(db_socket);
    return route;
}

// ssh separates the parts of -L by colons. ::1 is therefore put in brackets, and a socket path
// containing a colon is refused. A socket path replaces both host and port, as the "ignored" row
// shows.
INSTANTIATE_TEST_SUITE_P(
    Table, Forwards,
    testing::Values(Forward{with("127.0.0.1", 3306), "127.0.0.1:40000:127.0.0.1:3306"},
                    Forward{with("db.internal", 3307), "127.0.0.1:40000:db.internal:3307"},
                    Forward{with("::1", 3306), "127.0.0.1:40000:[::1]:3306"},
                    Forward{with("ignored", 3306, "/run/mysqld/mysqld.sock"),
                            "127.0.0.1:40000:/run/mysqld/mysqld.sock"},
                    Forward{with("", 3306), ""}, Forward{with("db", 0), ""},
                    Forward{with("db", 70000), ""}, Forward{with("db", 3306, "/tmp/a:b"), ""},
                    Forward{with("db host", 3306), ""}));

TEST(SshArguments, NarrowTheKeysOnlyWhenAKeyIsGiven) {
    TunnelRoute route = with("127.0.0.1", 3306);
    std::string error;
    const auto without = ssh_arguments(route, 40000, error);
    ASSERT_TRUE(without) << error;
    EXPECT_FALSE(has(*without, "-i"));
    // By default ssh also offers the keys of a running agent; this option limits it to the
    // configured ones, so it belongs with -i and must be absent when no key is chosen.
    EXPECT_FALSE(has(*without, "IdentitiesOnly=yes"));
    EXPECT_FALSE(has(*without, "-F"));

    route.key_file = "/home/alice/.ssh/db_key";
    route.config_file = "/tmp/ssh_config";
    const auto with_key = ssh_arguments(route, 40000, error);
    ASSERT_TRUE(with_key) << error;
    const auto key = std::find(with_key->begin(), with_key->end(), "-i");
    ASSERT_NE(key, with_key->end());
    // The option's value has to be the very next argument, so finding both somewhere in the list
    // would not be enough.
    EXPECT_EQ(*(key + 1), route.key_file);
    EXPECT_TRUE(has(*with_key, "IdentitiesOnly=yes"));
    const auto config = std::find(with_key->begin(), with_key->end(), "-F");
    ASSERT_NE(config, with_key->end());
    EXPECT_EQ(*(config + 1), route.config_file);
}

} // namespace
} // namespace sqlpane::ssh
