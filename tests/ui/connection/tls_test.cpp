// Encrypted connections against a second server that speaks TLS and refuses
// plain TCP (tests/tls/tls_server), and against the plain test server.
#include "tests/support/window.h"
#include "tests/support/wine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

namespace sqlpane::test {
namespace {

// Connects the window to each server under a table of TLS options and checks that looking for
// databases and connecting reach the same verdict. The port and authority settings of the TLS
// server come from key=value lines in an env file; an unreadable file gives an empty map, and the
// test then stops before its first case. Each case builds a fresh window, clicks the two buttons
// in turn and reads the recorded dialogs and log lines. Where the connection is made, the
// session's own cipher is compared with what the window logged.
std::map<std::string, std::string> tls_server() {
    std::map<std::string, std::string> values;
    std::ifstream env(SQLPANE_TLS_DIR "/env");
    // The split is at the first '=', so a value may itself contain one. A line without '=' is
    // dropped, and a key given twice keeps its last value.
    for (std::string line; std::getline(env, line);)
        if (const auto eq = line.find('='); eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    return values;
}

enum class Server { tls, plain };
enum class Ca { none, own, other };

TEST(Tls, PreferredByDefaultVerifiedOnRequestRefusedWhenItCannotBeHad) {
    REQUIRE_SERVER();
    const auto tls = tls_server();
    // This has to stop the test here, because tls.at("port") in the loop throws when the key is
    // absent.
    ASSERT_TRUE(tls.count("port")) << "no TLS server: run the tests through scripts/test";
    struct Case {
        const char* name;
        Server server;
        Ca ca;
        bool verify, required;
        const char* expected; // the connection's line, or part of the refusal
    };
    const Case cases[] = {
        {"no option, TLS server", Server::tls, Ca::none, false, false, "connection: TLS, "},
        {"--ssl-ca of its authority", Server::tls, Ca::own, false, false, "connection: TLS, "},
        {"--ssl and --ssl-ca", Server::tls, Ca::own, false, true, "connection: TLS, "},
        {"--ssl-ca of another authority", Server::tls, Ca::other, false, false, "TLS/SSL error"},
        {"--ssl-verify-server-cert, self-made authority", Server::tls, Ca::none, true, false,
         "TLS/SSL error"},
        {"no option, plain server", Server::plain, Ca::none, false, false,
         "connection: not encrypted"},
        {"--ssl, plain server", Server::plain, Ca::none, false, true, "TLS is required (--ssl)"},
        {"--ssl-ca, plain server", Server::plain, Ca::own, false, false, "TLS/SSL error"},
    };
    const std::string plain_port = std::getenv("MYSQL_TCP_PORT");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Connector/C's SCHANNEL checks against a named authority with a
        // chain engine of that authority alone, which Wine 8 cannot make.
        if (c.ca != Ca::none && under_wine()) {
            std::printf("skipped under Wine: %s\n", c.name);
            continue;
        }
        ui::StartOptions options;
        options.host = QString::fromStdString(
            "127.0.0.1:" + (c.server == Server::tls ? tls.at("port") : plain_port));
        options.database = QStringLiteral("mysql");
        options.tls.ca = c.ca == Ca::own ? tls.at("ca") : c.ca == Ca::other ? tls.at("other") : "";
        options.tls.verify = c.verify;
        options.tls.required = c.required;
        Window w(options);
        // The expected text also carries the verdict: a row that begins with "connection:" must
        // succeed, and any other text, such as "TLS is required (--ssl)", is looked for inside an
        // error dialog.
        const bool refused = std::string(c.expected).find("connection:") != 0;

        w.click("find_dbs");
        auto dialogs = w.take_dialogs();
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].kind, refused ? "error" : "info");
        if (refused) {
            EXPECT_NE(dialogs[0].message.find(c.expected), std::string::npos) << dialogs[0].message;
        }
        // Drops what was logged so far, so that the two lines counted below come from the connect
        // click.
        w.take_lines();
        w.click("connect");
        dialogs = w.take_dialogs();
        ASSERT_EQ(dialogs.size(), 1u);
        if (refused) {
            EXPECT_EQ(dialogs[0].kind, "error");
            EXPECT_NE(dialogs[0].message.find(c.expected), std::string::npos) << dialogs[0].message;
            // A refusal must not leave a half-made connection behind in the window's state.
            EXPECT_EQ(w.state().user_db, nullptr);
            continue;
        }
        EXPECT_EQ(dialogs[0], (RecordingDialogs::Shown{"info", "success", "connected to mysql"}));
        const auto lines = w.take_lines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_TRUE(lines[0].starts_with(c.expected)) << lines[0];
        EXPECT_EQ(lines[1], "charset: utf8mb4 (for utf8)");

        // The server agrees on what the connection is.
        w.run("show session status like 'Ssl_cipher'");
        // Row 0 holds the column titles, so one status variable makes two rows, and its value is
        // in row 1, column 1.
        ASSERT_EQ(w.table()->row_count(), 2u);
        const QString cipher = w.table()->cell_text(1, 1);
        if (c.server == Server::tls && under_wine()) // SCHANNEL there names no cipher
            EXPECT_FALSE(cipher.isEmpty());
        else if (c.server == Server::tls)
            EXPECT_EQ("connection: TLS, " + cipher.toStdString(), lines[0]);
        else
            EXPECT_TRUE(cipher.isEmpty()) << cipher.toStdString();
    }
}

} // namespace
} // namespace sqlpane::test
