#pragma once

#include "db/user.h"
#include "sqlpane/build_settings.h"

#include <memory>
#include <string>
#include <vector>

namespace sqlpane::test {

// How the tests reach the throwaway server that scripts/test starts: host
// "localhost" goes through MYSQL_UNIX_PORT, "127.0.0.1" through MYSQL_TCP_PORT.
struct Login : db::Login {
    Login() : db::Login{"root", default_password, "localhost", "utf8mb4", 0, {}, {}} {}
};

// A local endpoint as this system writes one: a socket's path, or on
// Windows a named pipe.
#ifdef _WIN32
inline constexpr const char* local_endpoint = R"(\\.\pipe\MariaDB)";
#else
inline constexpr const char* local_endpoint = "/run/mysqld/mysqld.sock";
#endif

// A login of its own with a long password that no message would hold by
// chance, for checking that the password never shows (made once per server).
Login distinctive_login();

// A login made for one test and dropped after it. It exists for both ways
// the tests reach the server, the socket ("localhost") and TCP
// ("127.0.0.1", where "localhost" goes on Windows), so it logs in on both.
class ScratchUser {
  public:
    ScratchUser(const std::string& stem, const std::string& password);
    ~ScratchUser();
    ScratchUser(const ScratchUser&) = delete;
    ScratchUser& operator=(const ScratchUser&) = delete;
    const Login& login() const { return login_; }
    // Grants `rights` ("select on `db`.`t`") to each of its accounts.
    void grant(const std::string& rights) const;

  private:
    std::vector<std::string> accounts() const;
    Login login_;
};

// True when the environment names a server to test against.
bool server_configured();

// A database name no other test (or parallel test process) uses.
std::string unique_name(const std::string& stem);

// A root connection to `database` (none when empty).
std::unique_ptr<db::User> connect(const std::string& database = "", Login login = {});

// Runs sql on a fresh root connection, failing the test on an error.
db::Outcome admin(const std::string& sql);

// A database made for one test and dropped after it.
class ScratchDatabase {
  public:
    explicit ScratchDatabase(const std::string& stem);
    ~ScratchDatabase();
    const std::string& name() const { return name_; }

  private:
    std::string name_;
};

} // namespace sqlpane::test

// Ends the calling test (or fixture set-up) when no test server is configured.
#define REQUIRE_SERVER()                                                                           \
    ASSERT_TRUE(::sqlpane::test::server_configured())                                              \
        << "no test server: run the tests through scripts/test, or export the lines that "         \
           "scripts/sandbox start prints"
