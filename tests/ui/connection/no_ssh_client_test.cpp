// Where the system has no OpenSSH client (Wine has no ssh.exe), the bar says
// so in ssh's own words and connects nothing; the passwords' store on
// Windows is the Credential Manager.
#include "tests/support/window.h"
#include "ui/connection/keyring.h"
#include "ui/database_calls.h"

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace sqlpane;

TEST(NoSshClient, TheBarSaysNoOpenSshClientWasFoundAndConnectsNothing) {
    test::Window w;
    // Saved so that it can be put back right after the click, ahead of the assertions: a failed
    // ASSERT leaves the test at once and would hand the empty PATH to later tests.
    const QByteArray path = qgetenv("PATH");
    QTemporaryDir empty;
    qputenv("PATH", QFile::encodeName(QDir::toNativeSeparators(empty.path())));
#ifdef _WIN32
    // Windows' own OpenSSH is looked for under SystemRoot first.
    const QByteArray root = qgetenv("SystemRoot");
    qputenv("SystemRoot", QFile::encodeName(QDir::toNativeSeparators(empty.path())));
#endif
    w.edit("ssh_db")->setText("me@bastion.example.com");
    w.click("find_dbs");
    qputenv("PATH", path);
#ifdef _WIN32
    qputenv("SystemRoot", root);
#endif
    const auto shown = w.take_dialogs();
    // Exactly one dialog: the missing client ends the lookup, with no second error from the
    // database library.
    ASSERT_EQ(shown.size(), 1u) << ::testing::PrintToString(shown);
    EXPECT_EQ(shown[0].kind, "error");
    EXPECT_EQ(shown[0].message, "ssh: no OpenSSH client was found");
    EXPECT_TRUE(w.combo("choose_db")->choices().isEmpty());
    // The refused lookup must not leave a call pending.
    EXPECT_FALSE(w.state().calls->busy());
}

#ifdef _WIN32
TEST(CredentialManager, APasswordIsKeptReadBackWholeAndRemoved) {
    ui::Keyring keyring;
    // The time in the id keeps an entry left by another run from being read as this one's.
    const QString id =
        QStringLiteral("sqlpane-test-") + QString::number(QDateTime::currentMSecsSinceEpoch());
    const QString password = QStringLiteral("p\u00e4ss \"w'rd\" \u2603");
    std::optional<bool> wrote;
    keyring.write(id, password, [&](bool ok, QString) { wrote = ok; });
    // The answer comes through the event loop, so the test lets it run for up to 20 seconds. The
    // ASSERT stops the test before an empty optional is dereferenced.
    ASSERT_TRUE(QTest::qWaitFor([&] { return wrote.has_value(); }, 20000));
    ASSERT_TRUE(*wrote);
    std::optional<ui::KeyringRead> read;
    keyring.read(id, [&](ui::KeyringRead r) { read = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return read.has_value(); }, 20000));
    EXPECT_TRUE(read->keyring);
    EXPECT_EQ(read->password, password);
    std::optional<bool> removed;
    keyring.remove(id, [&](bool ok, QString) { removed = ok; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return removed.has_value(); }, 20000));
    EXPECT_TRUE(*removed);
    // Without this the wait below would end at once on the first read's answer, and the old
    // password would be checked.
    read.reset();
    keyring.read(id, [&](ui::KeyringRead r) { read = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return read.has_value(); }, 20000));
    EXPECT_FALSE(read->password);
}
#endif
