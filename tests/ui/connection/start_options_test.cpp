/*
 * Checks how the command line becomes the starting state of the window. parse_start_options turns
 * the arguments into a ParsedOptions, which carries the options for the window or, when the
 * program is to end, a text and an exit code. The last test skips the parser, hands a StartOptions
 * to ui::App and reads the fields back. Options that name a file are tried with files in a
 * temporary folder, since the parser refuses one it cannot read.
 */
#include "tests/support/window.h"
#include "ui/connection/connection_bar.h"
#include "ui/connection/start_options.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sqlpane;

TEST(StartOptions, FillTheBarOrEndWithUsage) {
    // A null pointer means that the option must stay unset, which is not the same as an empty
    // text.
    struct Case {
        QStringList args;
        int exit_code; // -1: the window starts
        const char* user;
        const char* host;
        const char* charset;
        const char* database;
    };
    const Case cases[] = {
        {{}, -1, nullptr, nullptr, nullptr, nullptr},
        {{"-u", "ann", "-h", "db.example.com", "-D", "shop"},
         -1,
         "ann",
         "db.example.com",
         nullptr,
         "shop"},
        {{"--user=bob", "--host", "127.0.0.1", "-P", "3307", "--default-character-set", "latin1"},
         -1,
         "bob",
         "127.0.0.1:3307",
         "latin1",
         nullptr},
        {{"-P", "3307"}, -1, nullptr, "127.0.0.1:3307", nullptr, nullptr},
        {{"-h", "::1", "-P", "3307"}, -1, nullptr, "[::1]:3307", nullptr, nullptr},
        {{"-S", test::local_endpoint}, -1, nullptr, test::local_endpoint, nullptr, nullptr},
        {{"--help"}, 0, nullptr, nullptr, nullptr, nullptr},
        {{"--version"}, 0, nullptr, nullptr, nullptr, nullptr},
        {{"--password", "x"}, 2, nullptr, nullptr, nullptr, nullptr}, // there is no such option
        {{"-p"}, 2, nullptr, nullptr, nullptr, nullptr},
        {{"--bogus"}, 2, nullptr, nullptr, nullptr, nullptr},
        {{"-P", "70000"}, 2, nullptr, nullptr, nullptr, nullptr},
        {{"-h", "localhost:abc"}, 2, nullptr, nullptr, nullptr, nullptr},
        {{"-S", "relative.sock"}, 2, nullptr, nullptr, nullptr, nullptr},
        {{"stray"}, 2, nullptr, nullptr, nullptr, nullptr},
        {{"-u"}, 2, nullptr, nullptr, nullptr, nullptr}, // a value is missing
    };
    auto same = [](const std::optional<QString>& got, const char* want) {
        return want ? got && *got == QString::fromUtf8(want) : !got;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const ui::ParsedOptions p = ui::parse_start_options(QStringList{"sqlpane"} + c.args);
        // exit_code counts only when there is an exit_text; without one the window starts, which
        // the table writes as -1.
        EXPECT_EQ(p.exit_text ? p.exit_code : -1, c.exit_code);
        if (c.exit_code == 2) {
            EXPECT_TRUE(p.exit_text->contains("Usage:"));
        }
        // These run for refused lines too, so a bad port must leave the host unset rather than
        // half filled.
        EXPECT_TRUE(same(p.options.user, c.user));
        EXPECT_TRUE(same(p.options.host, c.host));
        EXPECT_TRUE(same(p.options.charset, c.charset));
        EXPECT_TRUE(same(p.options.database, c.database));
    }
    const ui::ParsedOptions help = ui::parse_start_options({"sqlpane", "--help"});
    EXPECT_TRUE(help.exit_text->contains("--ssl-ca <file>"));
    EXPECT_TRUE(help.exit_text->contains("no option takes a password"));
}

TEST(StartOptions, TlsOptionsAndAnUnreadableAuthority) {
    QTemporaryDir dir;
    const QString ca = dir.filePath("ca.pem");
    QFile file(ca);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Opening and closing leaves an empty file, which is enough: the parser accepts it without a
    // certificate inside.
    file.close();

    ui::ParsedOptions p = ui::parse_start_options({"sqlpane"});
    EXPECT_EQ(p.options.tls.ca, "");
    EXPECT_FALSE(p.options.tls.verify);
    EXPECT_FALSE(p.options.tls.required);

    p = ui::parse_start_options({"sqlpane", "--ssl", "--ssl-verify-server-cert", "--ssl-ca", ca});
    EXPECT_FALSE(p.exit_text);
    EXPECT_EQ(p.options.tls.ca, ca.toStdString());
    EXPECT_TRUE(p.options.tls.verify);
    EXPECT_TRUE(p.options.tls.required);

    // The second path is a folder: it exists, but it is refused like the missing file.
    for (const QString& bad : {dir.filePath("missing.pem"), dir.path()}) {
        p = ui::parse_start_options({"sqlpane", "--ssl-ca", bad});
        EXPECT_EQ(p.exit_code, 2);
        ASSERT_TRUE(p.exit_text);
        EXPECT_TRUE(p.exit_text->startsWith("--ssl-ca names no readable file: " + bad));
    }
}

TEST(StartOptions, SshAndASavedConnection) {
    QTemporaryDir dir;
    const QString key = dir.filePath("id_ed25519");
    QFile file(key);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The parser takes the connection's name as it stands, though no list here holds it; the key
    // file, in contrast, has to exist.
    ui::ParsedOptions p = ui::parse_start_options(
        {"sqlpane", "--ssh", "me@bastion:2222", "--ssh-key", key, "--connection", "prod"});
    ASSERT_FALSE(p.exit_text);
    EXPECT_EQ(p.options.ssh, "me@bastion:2222");
    EXPECT_EQ(p.options.ssh_key, key);
    EXPECT_EQ(p.options.connection, "prod");
    // The key is checked even though no --ssh is given.
    p = ui::parse_start_options({"sqlpane", "--ssh-key", dir.filePath("missing")});
    EXPECT_EQ(p.exit_code, 2);
    ASSERT_TRUE(p.exit_text);
    EXPECT_TRUE(p.exit_text->startsWith("--ssh-key names no readable file: "));
}

TEST(StartOptions, FieldsAndTheDatabaseCaptionComeFromThem) {
    test::RecordingDialogs dialogs;
    ui::StartOptions options;
    options.user = "ann";
    options.host = "127.0.0.1:3307";
    options.charset = "latin1";
    options.database = "shop";
    ui::App app(
        &dialogs, [](const std::string&) {}, options);
    EXPECT_EQ(app.findChild<QLineEdit*>("username_db")->text(), "ann");
    EXPECT_EQ(app.findChild<QLineEdit*>("host_db")->text(), "127.0.0.1:3307");
    EXPECT_EQ(app.findChild<QLineEdit*>("charset_db")->text(), "latin1");
    EXPECT_EQ(app.connection_bar()->choose_db()->caption(), "shop");
    // No option sets a password, so the field keeps its default.
    EXPECT_EQ(app.findChild<QLineEdit*>("password_db")->text(),
              QString::fromUtf8(sqlpane::default_password));
}
