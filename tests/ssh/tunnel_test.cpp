/*
 * Drives Tunnel against real sshd processes, with a client that has its own config, keys and known
 * hosts. The usual path is to build a TunnelRoute from a client and a server, call Tunnel::start,
 * then block in wait_ready, which returns an empty string once the tunnel is ready and the failure
 * text otherwise. A query sent to the local port then shows whether data really passes. The rest
 * covers how a tunnel ends: a dead server, a cancel, destruction, or the death of the program that
 * owns it. Process ids are noted before a tunnel is destroyed, so its processes can still be
 * looked up afterwards.
 */
#include "ssh/tunnel.h"
#include "tests/support/server.h"
#include "tests/support/sshd.h"
#include "tests/support/tcp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace sqlpane::ssh {
namespace {

using namespace std::chrono_literals;

// Becomes the last part of the test's name, as in
// Targets/Forwarding.CarriesQueriesToTheDatabase/HostAndPort. GoogleTest wants such names unique
// within a suite and made of letters, digits and underscores, so the `name` fields must keep to
// that.
template <typename T> std::string name_of(const testing::TestParamInfo<T>& param) {
    return param.param.name;
}

// Cases print by name.
template <typename T>
requires requires(T t) {
    t.name;
}
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// parameter structs; without it a failing case would be shown as raw bytes.
void PrintTo(const T& value, std::ostream* out) {
    *out << value.name;
}

// Long enough for any machine; a test that needs it has failed anyway.
constexpr auto patience = 120s;

// A file that cannot be opened reads as an empty string, so a search in it finds nothing instead
// of failing the test.
std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives 0 when the variable is unset or does not start with a number.
unsigned tcp_port() {
    const char* port = std::getenv("MYSQL_TCP_PORT");
    return port ? unsigned(std::atoi(port)) : 0;
}

// `select 1` through the tunnel's port.
std::string query_through(const Tunnel& tunnel) {
    // The numeric address matters: MySQL clients take "localhost" to mean the Unix socket, which
    // would go round the tunnel.
    test::Login login;
    login.host = "127.0.0.1";
    login.port = tunnel.local_port();
    try {
        db::User user(login, "");
        const db::Outcome outcome = user.execute("select 1");
        // Failures come back as text with their own prefix, so a caller compares one string: "1"
        // is success, "error: " a failed statement, "cannot connect: " a port that gave no
        // session.
        if (!outcome.status)
            return "error: " + outcome.error();
        return std::string(outcome.rows().cell(1, 0));
    } catch (const db::ConnectError& error) {
        return std::string("cannot connect: ") + error.what();
    }
}

// Polls until `done` holds or patience runs out (the caller asserts what it sees).
template <typename Condition> bool eventually(Condition done) {
    // The steady clock keeps the deadline right when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!done()) {
        // Checked only after `done` has failed, so the condition runs at least once. It may run
        // thousands of times (120 s in steps of 20 ms), so a condition with side effects must bear
        // repetition.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Gives each test a server of its own and a client that already trusts it, so a host key question
// can only come from a test that sets up another client or server.
class TunnelTest : public testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure here makes GoogleTest skip the test body, so the tests may rely on a
        // running server.
        ASSERT_TRUE(server_.running()) << server_.failure();
        client_.trust(server_);
    }

    // Uses EXPECT because the ASSERT macros return void and cannot stand in a function with a
    // result. The pointer may therefore be null, and callers assert it before use.
    std::unique_ptr<Tunnel> start(const TunnelRoute& route, unsigned preferred_port = 0) {
        std::string error;
        auto tunnel = Tunnel::start(route, client_.askpass(), error, preferred_port);
        EXPECT_TRUE(tunnel) << error;
        EXPECT_EQ(error, "");
        return tunnel;
    }

    // The route leads to the database's TCP port; tests change single fields of this copy, such as
    // the key file or the destination.
    TunnelRoute to_database() const {
        TunnelRoute route = client_.route_for(server_);
        route.db_port = tcp_port();
        return route;
    }

    test::Sshd server_;
    test::SshClient client_;
};

struct Target {
    const char* name;
    bool socket;
};

// Takes WithParamInterface rather than TestWithParam, which would bring in testing::Test a second
// time beside the fixture.
class Forwarding : public TunnelTest, public testing::WithParamInterface<Target> {};

TEST_P(Forwarding, CarriesQueriesToTheDatabase) {
    REQUIRE_SERVER();
    TunnelRoute route = to_database();
    if (GetParam().socket) {
        route.db_socket = std::getenv("MYSQL_UNIX_PORT");
        route.db_port = 1; // nothing listens there: only the socket can answer
    }
    auto tunnel = start(route);
    ASSERT_TRUE(tunnel);
    ASSERT_EQ(tunnel->wait_ready(patience), "");
    EXPECT_TRUE(tunnel->alive());
    EXPECT_NE(tunnel->local_port(), 0u);
    // The route reads back as it was asked for.
    EXPECT_EQ(tunnel->route(), route);
    EXPECT_EQ(query_through(*tunnel), "1");
    EXPECT_TRUE(client_.prompts().empty()); // a known host and a key without passphrase
}

INSTANTIATE_TEST_SUITE_P(Targets, Forwarding,
                         testing::Values(Target{"HostAndPort", false}, Target{"UnixSocket", true}),
                         name_of<Target>);

// `answer` is what askpass replies to the host key question, `connects` the outcome expected from
// it.
struct Answer {
    const char* name;
    const char* answer;
    bool connects;
};

class UnknownHost : public testing::TestWithParam<Answer> {};

TEST_P(UnknownHost, IsAskedAboutThroughAskpass) {
    REQUIRE_SERVER();
    test::Sshd server;
    ASSERT_TRUE(server.running()) << server.failure();
    test::SshClient client; // knows no host
    client.answer_host_key(GetParam().answer);
    TunnelRoute route = client.route_for(server);
    route.db_port = tcp_port();
    std::string error;
    auto tunnel = Tunnel::start(route, client.askpass(), error);
    ASSERT_TRUE(tunnel) << error;
    const std::string ready = tunnel->wait_ready(patience);

    const auto prompts = client.prompts();
    // Fatal, since prompts[0] is read next. The count is exact: the key has no passphrase, so the
    // host key is the only thing to ask about.
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_NE(prompts[0].find("The authenticity of host"), std::string::npos) << prompts[0];
    EXPECT_NE(prompts[0].find(test::fingerprint_of(server.host_public_key_file())),
              std::string::npos)
        << prompts[0];
    const std::string known = read_file(client.known_hosts_file());
    const std::string host_key = read_file(server.host_public_key_file());
    // A public key file holds type, key and comment. Cutting at the last space turns "ssh-ed25519
    // AAAA me" into "ssh-ed25519 AAAA", the part that known_hosts repeats after the host name.
    const std::string key_blob = host_key.substr(0, host_key.rfind(' '));
    if (GetParam().connects) {
        EXPECT_EQ(ready, "");
        EXPECT_EQ(query_through(*tunnel), "1");
        EXPECT_NE(known.find(key_blob), std::string::npos) << known;
    } else {
        EXPECT_TRUE(ready.starts_with("ssh: ")) << ready;
        EXPECT_NE(ready.find("Host key verification failed"), std::string::npos) << ready;
        EXPECT_FALSE(tunnel->alive());
        // A refused key must not be remembered, or the next connect would accept it without
        // asking.
        EXPECT_EQ(known.find(key_blob), std::string::npos) << known;
        EXPECT_TRUE(query_through(*tunnel).starts_with("cannot connect"));
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, UnknownHost,
                         testing::Values(Answer{"Yes", "yes", true}, Answer{"No", "no", false}),
                         name_of<Answer>);

// What the tunnel relies on holds whatever the user's ssh_config says.
TEST(TunnelConfig, OutranksTheUsersSettings) {
    REQUIRE_SERVER();
    test::Sshd server;
    ASSERT_TRUE(server.running()) << server.failure();
    test::SshClient client; // does not know the host yet
    // Each of these could upset the tunnel if it won: StrictHostKeyChecking no accepts an unknown
    // host unasked, BatchMode yes turns prompts off, ForkAfterAuthentication moves ssh to another
    // process, and ExitOnForwardFailure no keeps ssh running without its port.
    client.add_config("Host *\n"
                      "    StrictHostKeyChecking no\n"
                      "    BatchMode yes\n"
                      "    ControlMaster auto\n"
                      "    ControlPath " +
                      client.folder() +
                      "/master-%C\n"
                      "    ForkAfterAuthentication yes\n"
                      "    RemoteCommand sleep 1000\n"
                      "    RequestTTY force\n"
                      "    PermitLocalCommand no\n"
                      "    ExitOnForwardFailure no\n");
    client.answer_host_key("yes");
    TunnelRoute route = client.route_for(server);
    route.db_port = tcp_port();
    std::string error;
    auto tunnel = Tunnel::start(route, client.askpass(), error);
    ASSERT_TRUE(tunnel) << error;
    ASSERT_EQ(tunnel->wait_ready(patience), "");
    EXPECT_EQ(client.prompts().size(), 1u); // the host key was asked about
    EXPECT_TRUE(tunnel->alive());           // not forked away
    EXPECT_TRUE(test::process_living(tunnel->process_id()));
    EXPECT_EQ(query_through(*tunnel), "1");
}

TEST_F(TunnelTest, RefusesAChangedHostKeyNamingBothFingerprints) {
    test::SshClient client; // trusts another key for the server's name and port
    const std::string impostor = client.folder() + "/impostor";
    test::make_key(impostor);
    // Known hosts on a port other than 22 are written as [host]:port, followed by the key type and
    // key that the .pub file supplies.
    client.add_known_hosts_line("[127.0.0.1]:" + std::to_string(server_.port()) + " " +
                                read_file(impostor + ".pub"));
    client.answer_host_key("yes"); // would be wrong to ask at all
    TunnelRoute route = client.route_for(server_);
    std::string error;
    auto tunnel = Tunnel::start(route, client.askpass(), error);
    ASSERT_TRUE(tunnel) << error;
    const std::string message = tunnel->wait_ready(patience);
    EXPECT_EQ(message, "ssh: the host key of [127.0.0.1]:" + std::to_string(server_.port()) +
                           " has changed: known " + test::fingerprint_of(impostor + ".pub") +
                           ", offered " + test::fingerprint_of(server_.host_public_key_file()) +
                           "; nothing was connected");
    EXPECT_TRUE(client.prompts().empty());
    // Polled, since the message may be returned before the process has ended; failure() must still
    // give the same text afterwards.
    EXPECT_TRUE(eventually([&] { return !tunnel->alive(); }));
    EXPECT_EQ(tunnel->failure(), message);
}

TEST_F(TunnelTest, AWrongKeyGivesOpenSshsOwnWords) {
    // This key is never passed to authorize(), so the host is accepted and only the login fails.
    const std::string stranger = client_.folder() + "/stranger";
    test::make_key(stranger);
    TunnelRoute route = to_database();
    route.key_file = stranger;
    auto tunnel = start(route);
    ASSERT_TRUE(tunnel);
    const std::string message = tunnel->wait_ready(patience);
    EXPECT_TRUE(message.starts_with("ssh: ")) << message;
    EXPECT_NE(message.find("Permission denied"), std::string::npos) << message;
    EXPECT_FALSE(tunnel->alive());
}

struct Passphrase {
    const char* name;
    const char* answer;
    bool connects;
};

class KeyWithPassphrase : public TunnelTest, public testing::WithParamInterface<Passphrase> {};

TEST_P(KeyWithPassphrase, IsUnlockedThroughAskpass) {
    REQUIRE_SERVER();
    const std::string locked = client_.folder() + "/locked";
    test::make_key(locked, "open sesame");
    // The key is authorized in both cases, so the passphrase alone decides the outcome.
    server_.authorize(locked + ".pub");
    client_.answer_passphrase(GetParam().answer);
    TunnelRoute route = to_database();
    route.key_file = locked;
    auto tunnel = start(route);
    ASSERT_TRUE(tunnel);
    const std::string message = tunnel->wait_ready(patience);
    const auto prompts = client_.prompts();
    // No exact count here, because ssh asks again after a wrong passphrase.
    ASSERT_FALSE(prompts.empty());
    EXPECT_NE(prompts[0].find("passphrase"), std::string::npos) << prompts[0];
    if (GetParam().connects) {
        EXPECT_EQ(message, "");
        EXPECT_EQ(query_through(*tunnel), "1");
    } else {
        EXPECT_TRUE(message.starts_with("ssh: ")) << message;
        EXPECT_NE(message.find("Permission denied"), std::string::npos) << message;
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, KeyWithPassphrase,
                         testing::Values(Passphrase{"Right", "open sesame", true},
                                         Passphrase{"Wrong", "open barley", false}),
                         name_of<Passphrase>);

TEST_F(TunnelTest, GoesThroughAJumpHostNamedInTheConfig) {
    REQUIRE_SERVER();
    test::Sshd jump;
    ASSERT_TRUE(jump.running()) << jump.failure();
    // Both hops check a host key, so the client has to trust the jump host as well as the target.
    client_.trust(jump);
    const std::string user = server_.destination().substr(0, server_.destination().find('@'));
    // The jump needs an IdentityFile of its own: ssh does not hand the target's command line key
    // on to the ProxyJump connection.
    client_.add_config(
        "Host jump\n    HostName 127.0.0.1\n    Port " + std::to_string(jump.port()) +
        "\n    User " + user + "\n    IdentityFile " + jump.client_key() +
        "\n    IdentitiesOnly yes\n"
        "Host target\n    HostName 127.0.0.1\n    Port " +
        std::to_string(server_.port()) + "\n    User " + user + "\n    ProxyJump jump\n");
    TunnelRoute route = to_database();
    route.destination = "target";
    auto tunnel = start(route);
    ASSERT_TRUE(tunnel);
    ASSERT_EQ(tunnel->wait_ready(patience), "");
    EXPECT_EQ(query_through(*tunnel), "1");
    // The query alone would also succeed on a direct connection; the jump's log proves that the
    // hop was used.
    EXPECT_NE(jump.log().find("Accepted publickey"), std::string::npos) << jump.log();
    // The jump's own ssh runs in the tunnel's group and ends with it.
    const long group = tunnel->process_id();
    // The process id serves as the group id, so the tunnel's ssh must lead its group. Two is the
    // least: that ssh and the one for the jump.
    EXPECT_GE(test::living_in_group(group).size(), 2u);
    tunnel.reset();
    EXPECT_TRUE(eventually([&] { return test::living_in_group(group).empty(); }));
}

TEST_F(TunnelTest, DiesWithItsServerAndARestartKeepsThePort) {
    REQUIRE_SERVER();
    auto tunnel = start(to_database());
    ASSERT_TRUE(tunnel);
    ASSERT_EQ(tunnel->wait_ready(patience), "");
    const unsigned port = tunnel->local_port();
    server_.stop();
    ASSERT_TRUE(eventually([&] { return !tunnel->alive(); }));
    EXPECT_TRUE(tunnel->failure().starts_with("ssh: ")) << tunnel->failure();

    ASSERT_TRUE(server_.restart()) << server_.failure();
    // The dead tunnel object still exists at this point, so it must not keep hold of its port.
    auto again = start(to_database(), port);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->local_port(), port);
    ASSERT_EQ(again->wait_ready(patience), "");
    EXPECT_EQ(query_through(*again), "1");
}

TEST_F(TunnelTest, TakesAnotherPortWhenAProgramTookItsOwnFirst) {
    REQUIRE_SERVER();
    // Askpass holds ssh before it binds the port, while another program takes it.
    const std::string locked = client_.folder() + "/locked";
    test::make_key(locked, "pass");
    server_.authorize(locked + ".pub");
    client_.answer_passphrase("pass");
    // Must come before start(), or askpass could answer before the port is taken.
    client_.hold_passphrase();
    TunnelRoute route = to_database();
    route.key_file = locked;
    auto tunnel = start(route);
    ASSERT_TRUE(tunnel);
    // The port is already chosen though ssh has not bound it yet, which is the gap this test
    // fills.
    const unsigned first = tunnel->local_port();
    const test::tcp::Socket squatter = test::tcp::listen_on("127.0.0.1", int(first));
    ASSERT_NE(squatter, test::tcp::none);
    client_.release();
    EXPECT_EQ(tunnel->wait_ready(patience), "");
    // The port can change until wait_ready returns, so users of the tunnel have to read it after
    // that.
    EXPECT_NE(tunnel->local_port(), first);
    EXPECT_EQ(query_through(*tunnel), "1");
    test::tcp::close(squatter);
}

// A server that accepts the connection and never says a word.
TEST(TunnelCancel, EndsAHangingConnectAtOnce) {
    const test::tcp::Socket silent = test::tcp::listen_on("127.0.0.1", 0);
    ASSERT_NE(silent, test::tcp::none);
    test::SshClient client;
    TunnelRoute route;
    route.destination = "nobody@127.0.0.1:" + std::to_string(test::tcp::port_of(silent));
    route.config_file = client.config_file();
    std::string error;
    auto tunnel = Tunnel::start(route, client.askpass(), error);
    ASSERT_TRUE(tunnel) << error;
    // wait_ready blocks this thread, so the cancel has to come from another one.
    std::thread canceller([&] {
        // Only once ssh is connected and waiting for the banner.
        test::tcp::Socket taken = test::tcp::none;
        eventually([&] { return (taken = test::tcp::take(silent)) != test::tcp::none; });
        tunnel->cancel();
        // At once, before ssh is reaped: a connect that follows starts its own.
        EXPECT_FALSE(tunnel->alive());
        test::tcp::close(taken);
    });
    // Not fatal on purpose: returning before join() would destroy a running std::thread and
    // terminate the whole test program.
    EXPECT_EQ(tunnel->wait_ready(patience), "ssh: cancelled");
    canceller.join();
    EXPECT_TRUE(eventually([&] { return !tunnel->alive(); }));
    test::tcp::close(silent);
}

struct Ending {
    const char* name;
    bool ready;
};

class Destroying : public TunnelTest, public testing::WithParamInterface<Ending> {};

TEST_P(Destroying, LeavesNoProcessBehind) {
    const test::tcp::Socket silent = test::tcp::listen_on("127.0.0.1", 0);
    TunnelRoute route = to_database();
    if (!GetParam().ready) // still connecting
        route.destination = "nobody@127.0.0.1:" + std::to_string(test::tcp::port_of(silent));
    auto tunnel = start(route);
    ASSERT_TRUE(tunnel);
    if (GetParam().ready) {
        ASSERT_EQ(tunnel->wait_ready(patience), "");
    }
    const long pid = tunnel->process_id();
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(test::process_living(pid));
    tunnel.reset();
    // Not polled: the destructor itself has to see the process ended before it returns.
    EXPECT_FALSE(test::process_living(pid));
    EXPECT_TRUE(test::living_in_group(pid).empty());
    test::tcp::close(silent);
}

INSTANTIATE_TEST_SUITE_P(States, Destroying,
                         testing::Values(Ending{"Ready", true}, Ending{"Connecting", false}),
                         name_of<Ending>);

// The program killed outright takes its ssh along (Linux: the death signal).
TEST_F(TunnelTest, EndsWhenTheProgramIsKilled) {
    // Carries the ssh process id from the forked program to the test.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        ::close(report[0]);
        std::string error;
        auto tunnel = Tunnel::start(client_.route_for(server_), client_.askpass(), error);
        // Reports 0 when the tunnel did not become ready, which the parent's check for a positive
        // id catches.
        long pid = tunnel && tunnel->wait_ready(patience).empty() ? tunnel->process_id() : 0;
        [[maybe_unused]] auto written = ::write(report[1], &pid, sizeof pid);
        // The child must not leave this block: returning would destroy the tunnel in the ordinary
        // way and carry on running tests in a second process.
        for (;;)
            ::pause();
    }
    ::close(report[1]);
    long pid = 0;
    ASSERT_EQ(::read(report[0], &pid, sizeof pid), ssize_t(sizeof pid));
    ::close(report[0]);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(test::process_living(pid));
    ::kill(program, SIGKILL);
    ::waitpid(program, nullptr, 0);
    // SIGKILL runs no destructors, so ssh has to end by other means. It is not a child of this
    // process and cannot be waited for, hence the poll.
    EXPECT_TRUE(eventually([&] { return !test::process_living(pid); }));
}

TEST(TunnelStart, SaysWhenThereIsNoOpenSshClient) {
    const std::string empty = test::make_folder("no-ssh");
    // Copied into a string because setenv may invalidate the pointer getenv gave. PATH is put back
    // before the checks, so later tests find their programs whatever the result.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", empty.c_str(), 1);
    std::string error;
    TunnelRoute route;
    route.destination = "alice@db.example.com";
    auto tunnel = Tunnel::start(route, {}, error);
    ::setenv("PATH", path.c_str(), 1);
    ::rmdir(empty.c_str());
    EXPECT_FALSE(tunnel);
    EXPECT_EQ(error, "ssh: no OpenSSH client was found");
}

TEST(TunnelStart, RefusesAMalformedDestinationBeforeRunningAnything) {
    std::string error;
    TunnelRoute route;
    // ssh would read a leading dash as an option, and ProxyCommand makes it run the given command,
    // so the destination has to be rejected before it reaches a command line.
    route.destination = "-oProxyCommand=touch /tmp/owned";
    EXPECT_FALSE(Tunnel::start(route, {}, error));
    EXPECT_TRUE(error.starts_with("ssh: ")) << error;
}

} // namespace
} // namespace sqlpane::ssh
