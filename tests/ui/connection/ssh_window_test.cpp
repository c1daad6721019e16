// The window reaching its server through a throwaway sshd: ssh's questions
// in the window's own dialogs, a tunnel that dies between two statements,
// Escape on a tunnel that never comes up, and no ssh left behind.
#include "tests/support/sshd.h"
#include "tests/support/tcp.h"
#include "tests/support/window.h"
#include "ui/connection/connection_bar.h"
#include "ui/database_calls.h"

#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace sqlpane;
using Shown = test::RecordingDialogs::Shown;

namespace {

// The window's ssh reads this client's configuration (its own known_hosts).
struct SshWindow {
    test::Sshd server;
    test::SshClient client;
    SshWindow() { qputenv("SQLPANE_SSH_CONFIG", QByteArray::fromStdString(client.config_file())); }
    ~SshWindow() { qunsetenv("SQLPANE_SSH_CONFIG"); }
};

// The sandbox server as the SSH host sees it.
QString server_behind() {
    return QStringLiteral("127.0.0.1:") + qEnvironmentVariable("MYSQL_TCP_PORT");
}

void aim(test::Window& w, const std::string& destination, const std::string& key) {
    w.edit("ssh_db")->setText(QString::fromStdString(destination));
    w.edit("ssh_key_db")->setText(QString::fromStdString(key));
    w.edit("host_db")->setText(server_behind());
}

void pick_and_connect(test::Window& w, const char* database) {
    w.app().connection_bar()->choose_db()->set_caption(database);
    w.click("connect");
}

std::string whole_file(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The key's base64, as a known_hosts line holds it.
std::string key_text(const std::string& public_key_file) {
    const std::string line = whole_file(public_key_file);
    const std::size_t space = line.find(' ');
    return line.substr(space + 1, line.find(' ', space + 1) - space - 1);
}

} // namespace

TEST(SshWindow, AnUnknownHostTrustedInTheWindowThenEveryCallGoesThroughOneTunnel) {
    REQUIRE_SERVER();
    SshWindow ssh;
    ASSERT_TRUE(ssh.server.running()) << ssh.server.failure();
    long group = 0;
    {
        test::Window w;
        aim(w, ssh.server.destination(), ssh.server.client_key());
        w.dialogs.choices_made = {0}; // "trust"
        w.click("find_dbs");
        const std::vector<Shown> shown = w.take_dialogs();
        ASSERT_GE(shown.size(), 2u);
        EXPECT_EQ(shown[0].kind, "choose");
        EXPECT_EQ(shown[0].title, "ssh");
        EXPECT_NE(shown[0].message.find(test::fingerprint_of(ssh.server.host_public_key_file())),
                  std::string::npos)
            << shown[0].message;
        EXPECT_TRUE(shown[0].message.ends_with(
            "Trust this key? ssh records it in your known hosts. [trust/cancel]"))
            << shown[0].message;
        EXPECT_EQ(shown.back().message, "found dbs click on select db option to proceed");
        EXPECT_NE(whole_file(ssh.client.known_hosts_file())
                      .find(key_text(ssh.server.host_public_key_file())),
                  std::string::npos);

        pick_and_connect(w, "mysql"); // through the same tunnel, asking nothing more
        ASSERT_TRUE(w.state().user_db_check) << ::testing::PrintToString(w.take_dialogs());
        EXPECT_EQ(w.take_dialogs().size(), 1u);
        ASSERT_TRUE(w.state().tunnel);
        EXPECT_EQ(w.state().user_db->login().host, "127.0.0.1");
        EXPECT_EQ(w.state().user_db->login().port, w.state().tunnel->local_port());
        w.run("select @@port, 6 * 7");
        EXPECT_EQ(test::table_text(w.table()).at(1),
                  qEnvironmentVariable("MYSQL_TCP_PORT").toStdString() + "|42");
        // Escape's KILL QUERY goes through the tunnel too.
        w.start("select sleep(30)");
        QTest::qWait(300);
        QTest::keyClick(w.editor(), Qt::Key_Escape);
        w.wait_idle(20000);
        const std::vector<Shown> stopped = w.take_dialogs();
        ASSERT_EQ(stopped.size(), 1u) << ::testing::PrintToString(stopped);
        EXPECT_NE(stopped[0].message.find("Query execution was interrupted"), std::string::npos)
            << stopped[0].message;
        group = w.state().tunnel->process_id();
        EXPECT_FALSE(test::living_in_group(group).empty());
    }
    // The window closed and its connection with it: no ssh is left.
    EXPECT_TRUE(QTest::qWaitFor([&] { return test::living_in_group(group).empty(); }, 10000));
}

TEST(SshWindow, HostKeysRefusedOrChangedConnectNothingAndSaySsh) {
    REQUIRE_SERVER();
    SshWindow ssh;
    ASSERT_TRUE(ssh.server.running()) << ssh.server.failure();
    test::Window w;
    aim(w, ssh.server.destination(), ssh.server.client_key());
    w.click("find_dbs"); // the question cancelled: the attempt is given up, as by Escape
    std::vector<Shown> shown = w.take_dialogs();
    ASSERT_EQ(shown.size(), 1u) << ::testing::PrintToString(shown);
    EXPECT_EQ(shown[0].kind, "choose");
    EXPECT_FALSE(w.state().calls->busy());
    EXPECT_EQ(
        whole_file(ssh.client.known_hosts_file()).find(key_text(ssh.server.host_public_key_file())),
        std::string::npos);
    EXPECT_TRUE(w.combo("choose_db")->choices().isEmpty());

    // Another key recorded for the host: refused with both, nothing asked.
    const std::string other = ssh.client.folder() + "/other_host_key";
    test::make_key(other);
    ssh.client.add_known_hosts_line("[127.0.0.1]:" + std::to_string(ssh.server.port()) + " " +
                                    whole_file(other + ".pub"));
    pick_and_connect(w, "mysql");
    shown = w.take_dialogs();
    ASSERT_EQ(shown.size(), 1u) << ::testing::PrintToString(shown);
    EXPECT_EQ(shown[0].kind, "error");
    EXPECT_NE(shown[0].message.find(test::fingerprint_of(other + ".pub")), std::string::npos)
        << shown[0].message;
    EXPECT_NE(shown[0].message.find(test::fingerprint_of(ssh.server.host_public_key_file())),
              std::string::npos)
        << shown[0].message;
    EXPECT_FALSE(w.state().user_db_check);
}

TEST(SshWindow, AKeysPassphraseIsAskedInTheWindowsOwnDialog) {
    REQUIRE_SERVER();
    SshWindow ssh;
    ASSERT_TRUE(ssh.server.running()) << ssh.server.failure();
    ssh.client.trust(ssh.server);
    const std::string key = ssh.client.folder() + "/locked_key";
    test::make_key(key, "correct horse");
    ssh.server.authorize(key + ".pub");
    test::Window w;
    aim(w, ssh.server.destination(), key);
    w.dialogs.texts = {QStringLiteral("correct horse")};
    // Asked once: "connect" goes through the tunnel "find dbs" opened.
    w.click("find_dbs");
    pick_and_connect(w, "mysql");
    const std::vector<Shown> shown = w.take_dialogs();
    ASSERT_EQ(shown.size(), 3u) << ::testing::PrintToString(shown);
    EXPECT_EQ(shown[0].kind, "secret");
    EXPECT_EQ(shown[0].title, "ssh");
    EXPECT_NE(shown[0].message.find("passphrase"), std::string::npos) << shown[0].message;
    EXPECT_EQ(shown[1].message, "found dbs click on select db option to proceed");
    EXPECT_EQ(shown[2].message, "connected to mysql");
    EXPECT_TRUE(w.state().user_db_check);
    // A wrong passphrase: ssh asks again, then gives up with its own words.
    w.edit("host_db")->setText("localhost:" +
                               qEnvironmentVariable("MYSQL_TCP_PORT")); // a new tunnel
    w.dialogs.texts = {QStringLiteral("wrong"), QStringLiteral("wrong"), QStringLiteral("wrong")};
    w.click("find_dbs");
    const std::vector<Shown> refused = w.take_dialogs();
    ASSERT_FALSE(refused.empty());
    EXPECT_EQ(refused.back().kind, "error");
    EXPECT_TRUE(refused.back().message.starts_with("ssh: ")) << refused.back().message;
    EXPECT_TRUE(w.state().user_db_check); // the connection made before is still in use

    // The question cancelled: nothing more is asked, and nothing is tried
    // on the SSH host (no password after the passphrase).
    w.edit("host_db")->setText("[::1]:" + qEnvironmentVariable("MYSQL_TCP_PORT"));
    w.dialogs.texts.clear();
    w.click("find_dbs");
    const std::vector<Shown> cancelled = w.take_dialogs();
    ASSERT_EQ(cancelled.size(), 1u) << ::testing::PrintToString(cancelled);
    EXPECT_EQ(cancelled[0].kind, "secret");
    EXPECT_EQ(ssh.server.log().find("Failed password"), std::string::npos) << ssh.server.log();

    // A key that is not there is said before anything is tried.
    w.edit("ssh_key_db")->setText(QString::fromStdString(key + ".missing"));
    w.click("find_dbs");
    const std::vector<Shown> missing = w.take_dialogs();
    ASSERT_EQ(missing.size(), 1u) << ::testing::PrintToString(missing);
    EXPECT_EQ(missing[0].message,
              "ssh: the key " + key + ".missing does not exist; nothing was sent");
}

TEST(SshWindow, ATunnelThatDiedIsStartedAgainOnceAndNothingIsSentMeanwhile) {
    REQUIRE_SERVER();
    SshWindow ssh;
    ASSERT_TRUE(ssh.server.running()) << ssh.server.failure();
    ssh.client.trust(ssh.server);
    test::Window w;
    aim(w, ssh.server.destination(), ssh.server.client_key());
    pick_and_connect(w, "mysql");
    ASSERT_TRUE(w.state().user_db_check) << ::testing::PrintToString(w.take_dialogs());
    w.take_dialogs();
    w.run("create temporary table kept_for_the_session (a int)");
    const unsigned port = w.state().tunnel->local_port();

    ssh.server.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.state().tunnel->alive(); }, 20000));
    w.run("select 'first try'"); // the sshd is down: the one new start fails
    std::vector<Shown> shown = w.take_dialogs();
    ASSERT_EQ(shown.size(), 1u) << ::testing::PrintToString(shown);
    EXPECT_EQ(shown[0].kind, "error");
    EXPECT_NE(shown[0].message.find("ssh: "), std::string::npos) << shown[0].message;
    EXPECT_TRUE(shown[0].message.ends_with("The statement was not sent.")) << shown[0].message;

    ASSERT_TRUE(ssh.server.restart());
    w.run("insert into nowhere values ('never sent')");
    shown = w.take_dialogs();
    ASSERT_EQ(shown.size(), 1u) << ::testing::PrintToString(shown);
    EXPECT_EQ(shown[0].kind, "info");
    EXPECT_EQ(shown[0].title, "reconnected");
    EXPECT_NE(shown[0].message.find("temporary tables"), std::string::npos);
    EXPECT_EQ(w.state().tunnel->local_port(), port); // free again, so kept
    EXPECT_TRUE(w.state().history.prev_commands_list().filter("never sent").isEmpty());

    w.run("select * from kept_for_the_session"); // the old session's table is gone
    shown = w.take_dialogs();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].message.find("doesn't exist"), std::string::npos) << shown[0].message;
    w.run("select 'after'");
    EXPECT_EQ(test::table_text(w.table()).at(1), "after");
}

TEST(SshWindow, EscapeGivesUpOnAnSshHostThatNeverAnswers) {
    REQUIRE_SERVER();
    SshWindow ssh;
    ASSERT_TRUE(ssh.server.running()) << ssh.server.failure();
    ssh.client.trust(ssh.server);
    const test::tcp::Socket silent = test::tcp::listen_on("127.0.0.1", 0);
    test::Window w;
    aim(w, "me@127.0.0.1:" + std::to_string(test::tcp::port_of(silent)), ssh.server.client_key());
    QTest::mouseClick(w.button("connect"), Qt::LeftButton);
    EXPECT_TRUE(w.state().calls->busy());
    QTest::qWait(300);
    QTest::keyClick(w.editor(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.state().calls->busy(); }, 2000));
    EXPECT_FALSE(w.state().user_db_check);
    // The window goes on: the right host connects.
    aim(w, ssh.server.destination(), ssh.server.client_key());
    pick_and_connect(w, "mysql");
    EXPECT_TRUE(w.state().user_db_check) << ::testing::PrintToString(w.take_dialogs());
    test::tcp::close(silent);
}
