// Saved connections' passwords in a real keyring daemon on a private bus, and
// what the program is told when no keyring answers.
#include "tests/support/keyring.h"
#include "ui/connection/keyring.h"

#include <QDirIterator>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace sqlpane;
using test::PrivateKeyring;
using ui::Keyring;
using ui::KeyringRead;

namespace {

// Long enough for any answer here, shorter than D-Bus's own 25 s time-out:
// a call that waits for that time-out fails instead of passing late.
constexpr int answer_ms = 20000;

struct Outcome {
    bool ok = false;
    QString error;
};

// Waits on the event loop, as the window would, for an answer that `got`
// holds once it comes; `none` when it never does.
template <class T> T answer(const std::optional<T>& got, T none) {
    const bool answered = QTest::qWaitFor([&] { return got.has_value(); }, answer_ms);
    EXPECT_TRUE(answered) << "no answer";
    return got.value_or(std::move(none));
}

KeyringRead read(Keyring& keyring, const QString& id) {
    std::optional<KeyringRead> got;
    keyring.read(id, [&](KeyringRead r) { got = std::move(r); });
    return answer(got, KeyringRead{std::nullopt, false, QStringLiteral("no answer")});
}

Outcome write(Keyring& keyring, const QString& id, const QString& password) {
    std::optional<Outcome> got;
    keyring.write(id, password, [&](bool ok, QString error) { got = Outcome{ok, error}; });
    return answer(got, Outcome{false, QStringLiteral("no answer")});
}

Outcome remove(Keyring& keyring, const QString& id) {
    std::optional<Outcome> got;
    keyring.remove(id, [&](bool ok, QString error) { got = Outcome{ok, error}; });
    return answer(got, Outcome{false, QStringLiteral("no answer")});
}

// How another client of the daemon finds the entry of connection `id`.
QStringList entry(const QString& id) {
    return {QStringLiteral("server"), QStringLiteral("sqlpane"), QStringLiteral("user"), id};
}

class KeyringServed : public ::testing::Test {
  protected:
    void SetUp() override {
        daemon = std::make_unique<PrivateKeyring>(PrivateKeyring::Kind::Served);
        ASSERT_EQ(daemon->failure().toStdString(), "");
    }
    std::unique_ptr<PrivateKeyring> daemon;
};

TEST_F(KeyringServed, APasswordIsKeptByTheDaemonAndReadBackWhole) {
    const QString passwords[] = {
        QStringLiteral("hunter2"),
        QStringLiteral("pässwörd ☃ 密码 🔑"),
        QStringLiteral("it's \"quoted\" \\ and ` and ;"),
        QStringLiteral(" leading and trailing spaces "),
    };
    Keyring keyring;
    int n = 0;
    for (const QString& password : passwords) {
        SCOPED_TRACE(password.toStdString());
        const QString id = QStringLiteral("connection-%1").arg(++n);
        const Outcome written = write(keyring, id, password);
        EXPECT_TRUE(written.ok) << written.error.toStdString();
        // Another client of the daemon finds it, so it is not kept in-process.
        EXPECT_EQ(daemon->lookup(entry(id)), std::optional<QString>(password));
        Keyring other;
        const KeyringRead r = read(other, id);
        EXPECT_TRUE(r.keyring) << r.error.toStdString();
        EXPECT_EQ(r.password, std::optional<QString>(password));
    }
}

TEST_F(KeyringServed, OverwritingKeepsOnlyTheNewPasswordAndOtherIdsAreUntouched) {
    Keyring keyring;
    ASSERT_TRUE(write(keyring, QStringLiteral("a"), QStringLiteral("first")).ok);
    ASSERT_TRUE(write(keyring, QStringLiteral("b"), QStringLiteral("other")).ok);
    ASSERT_TRUE(write(keyring, QStringLiteral("a"), QStringLiteral("second")).ok);
    EXPECT_EQ(read(keyring, QStringLiteral("a")).password,
              std::optional<QString>(QStringLiteral("second")));
    EXPECT_EQ(daemon->lookup(entry(QStringLiteral("a"))),
              std::optional<QString>(QStringLiteral("second")));
    EXPECT_EQ(read(keyring, QStringLiteral("b")).password,
              std::optional<QString>(QStringLiteral("other")));
}

TEST_F(KeyringServed, ARemovedPasswordIsGoneFromTheDaemonAndRemovingItAgainIsNoFailure) {
    Keyring keyring;
    ASSERT_TRUE(write(keyring, QStringLiteral("a"), QStringLiteral("secret")).ok);
    ASSERT_TRUE(write(keyring, QStringLiteral("b"), QStringLiteral("kept")).ok);
    const Outcome removed = remove(keyring, QStringLiteral("a"));
    EXPECT_TRUE(removed.ok) << removed.error.toStdString();
    EXPECT_EQ(daemon->lookup(entry(QStringLiteral("a"))), std::nullopt);
    const KeyringRead r = read(keyring, QStringLiteral("a"));
    EXPECT_TRUE(r.keyring) << r.error.toStdString();
    EXPECT_EQ(r.password, std::nullopt);
    const Outcome again = remove(keyring, QStringLiteral("a"));
    EXPECT_TRUE(again.ok) << again.error.toStdString();
    EXPECT_EQ(read(keyring, QStringLiteral("b")).password,
              std::optional<QString>(QStringLiteral("kept")));
}

TEST_F(KeyringServed, AnIdNeverSavedReadsAsNoPasswordFromAKeyringThatAnswered) {
    Keyring keyring;
    const KeyringRead r = read(keyring, QStringLiteral("never-saved"));
    EXPECT_TRUE(r.keyring);
    EXPECT_EQ(r.password, std::nullopt);
    EXPECT_EQ(r.error.toStdString(), "");
}

TEST_F(KeyringServed, AKeyringDestroyedBeforeItsAnswerStillWritesButCallsNothing) {
    bool called = false;
    {
        Keyring gone;
        gone.write(QStringLiteral("late"), QStringLiteral("landed"),
                   [&](bool, QString) { called = true; });
    }
    // The write reaches the daemon: another keyring reads it once it has.
    Keyring other;
    std::optional<QString> seen;
    const bool landed = QTest::qWaitFor(
        [&] { return (seen = read(other, QStringLiteral("late")).password).has_value(); },
        answer_ms);
    EXPECT_TRUE(landed);
    EXPECT_EQ(seen, std::optional<QString>(QStringLiteral("landed")));
    // Whatever the finished write had queued runs now, and reaches nobody.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(called);
}

// No keyring, or one that stays locked: every call says so with a reason,
// soon, and no password lands in a file instead (QtKeychain can fall back to
// a plain settings file). A locked keyring holds an entry for the id.
class KeyringUnavailable : public ::testing::TestWithParam<PrivateKeyring::Kind> {
  protected:
    void SetUp() override {
        daemon = std::make_unique<PrivateKeyring>(GetParam());
        ASSERT_EQ(daemon->failure().toStdString(), "");
    }
    std::unique_ptr<PrivateKeyring> daemon;
};

TEST_P(KeyringUnavailable, EveryCallSaysNoKeyringAnsweredAndNoFileIsWritten) {
    // The settings file such a fallback would use is inside the scanned folders.
    const QString settings = QSettings(QStringLiteral("sqlpane")).fileName();
    EXPECT_TRUE(settings.startsWith(daemon->user_folders().at(1))) << settings.toStdString();

    const QString id = QString::fromLatin1(PrivateKeyring::seeded_id);
    Keyring keyring;
    const Outcome written = write(keyring, id, QStringLiteral("secret"));
    EXPECT_FALSE(written.ok);
    EXPECT_NE(written.error.toStdString(), "");
    const KeyringRead r = read(keyring, id);
    EXPECT_FALSE(r.keyring);
    EXPECT_EQ(r.password, std::nullopt);
    EXPECT_NE(r.error.toStdString(), "");
    const Outcome removed = remove(keyring, id);
    EXPECT_FALSE(removed.ok);
    EXPECT_NE(removed.error.toStdString(), "");

    QStringList files;
    for (const QString& folder : daemon->user_folders()) {
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
    }
    EXPECT_EQ(files.join(QLatin1Char('\n')).toStdString(), "");
}

INSTANTIATE_TEST_SUITE_P(Kinds, KeyringUnavailable,
                         ::testing::Values(PrivateKeyring::Kind::Absent,
                                           PrivateKeyring::Kind::FailingToStart,
                                           PrivateKeyring::Kind::Locked),
                         [](const auto& kind) {
                             switch (kind.param) {
                             case PrivateKeyring::Kind::Absent:
                                 return std::string("NoSecretService");
                             case PrivateKeyring::Kind::FailingToStart:
                                 return std::string("SecretServiceFailsToStart");
                             default:
                                 return std::string("LockedWithoutAPrompt");
                             }
                         });

} // namespace
