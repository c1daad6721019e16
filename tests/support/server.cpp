/*
 * Sets up logins and databases on the test server and takes them away again. The SQL goes through
 * admin, which opens a new root connection for one statement and drops it on return, so session
 * state such as a chosen database doesn't carry over between calls. ScratchUser and
 * ScratchDatabase take their names from unique_name, create in the constructor and drop in the
 * destructor, so the object has to outlive whatever uses its name.
 */
#include "tests/support/server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <unistd.h>

namespace sqlpane::test {

bool server_configured() {
    return std::getenv("MYSQL_UNIX_PORT") != nullptr;
}

std::string unique_name(const std::string& stem) {
    // The process id alone repeats across test processes under Wine, whose
    // prefixes (one per display the tests run on) count processes apart.
    static const std::string process = [] {
        std::random_device random;
        return std::to_string(getpid()) + "_" + std::to_string(random() % 1000000);
    }();
    static std::atomic<int> counter{0};
    // For stem "calls", process id 412, random number 73 and a first call, the name is
    // "t_calls_412_73_1". The atomic increment gives threads of one process different numbers.
    return "t_" + stem + "_" + process + "_" + std::to_string(++counter);
}

std::unique_ptr<db::User> connect(const std::string& database, Login login) {
    return std::make_unique<db::User>(login, database);
}

db::Outcome admin(const std::string& sql) {
    auto user = connect();
    db::Outcome outcome = user->execute(sql);
    // error() is read only on failure. The check is non-fatal, so callers go on after a failed
    // statement and get its outcome back.
    EXPECT_TRUE(outcome.status) << sql << ": " << (outcome.status ? "" : outcome.error());
    return outcome;
}

Login distinctive_login() {
    Login login;
    login.user = "sqlpane_secret_check";
    login.password = "Zq8-unmistakable-Secret-Wx3";
    for (const char* host : {"localhost", "127.0.0.1"}) {
        const std::string account = "'" + login.user + "'@'" + host + "'";
        admin("create user if not exists " + account + " identified by '" + login.password + "'");
        admin("grant all privileges on *.* to " + account);
    }
    return login;
}

ScratchUser::ScratchUser(const std::string& stem, const std::string& password) {
    login_.user = unique_name(stem);
    login_.password = password;
    for (const std::string& account : accounts())
        admin("create user " + account + " identified by '" + password + "'");
}

ScratchUser::~ScratchUser() {
    // "if exists" keeps a failed create from being reported a second time here.
    for (const std::string& account : accounts())
        admin("drop user if exists " + account);
}

void ScratchUser::grant(const std::string& rights) const {
    for (const std::string& account : accounts())
        admin("grant " + rights + " to " + account);
}

std::vector<std::string> ScratchUser::accounts() const {
    std::vector<std::string> out;
    for (const char* host : {"localhost", "127.0.0.1"})
        out.push_back("'" + login_.user + "'@'" + host + "'");
    return out;
}

ScratchDatabase::ScratchDatabase(const std::string& stem) : name_(unique_name(stem)) {
    admin("create database " + db::quote_identifier(name_));
}

ScratchDatabase::~ScratchDatabase() {
    admin("drop database if exists " + db::quote_identifier(name_));
}

} // namespace sqlpane::test
