// Saved connections in the window: kept across a start, their passwords in a
// real keyring (a throwaway gnome-keyring-daemon on a private session bus),
// and asked each time where no keyring answers.
#include "tests/support/keyring.h"
#include "tests/support/window.h"
#include "ui/connection/connection_bar.h"
#include "ui/connection/keyring.h"
#include "ui/connection/saved_picker.h"

#include "sqlpane/build_settings.h"

#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

using namespace sqlpane;
using test::PrivateKeyring;

namespace {

const QString password = QString::fromUtf8(default_password); // the sandbox's root

// Gives -1 for a name that is not listed. Tests use that to check that an entry is gone, so it is
// no failure here.
int index_of(ui::CaptionCombo* combo, const QString& name) {
    return static_cast<int>(combo->choices().indexOf(name));
}

void pick(test::Window& w, const QString& name) {
    ui::CaptionCombo* saved = w.combo("saved_connections");
    const int at = index_of(saved, name);
    // A failed ASSERT leaves only this helper; the calling test runs on with nothing picked.
    ASSERT_GE(at, 0) << name.toStdString();
    saved->pick(at);
}

// Waits for the keyring's answer to reach the password field.
bool password_becomes(test::Window& w, const QString& expected) {
    // The event loop runs while waiting, which the keyring's answer needs to arrive. The wait ends
    // at once if the field already holds the expected text, so tests clear or change the field
    // before a pick.
    return QTest::qWaitFor([&] { return w.edit("password_db")->text() == expected; }, 20000);
}

// Saves what the bar holds under `name` and waits until the keyring has it.
void save_as(test::Window& w, const QString& name) {
    // The name has to be queued before the click, because the click opens the question that takes
    // it.
    w.dialogs.texts.push_back(name);
    QTest::mouseClick(w.button("save_connection"), Qt::LeftButton);
    // This looks at the drop-down only. A test that needs the password to be stored waits for it
    // with secret_of.
    ASSERT_NE(index_of(w.combo("saved_connections"), name), -1);
}

// Triggers "rename" or "delete" › `name` in the drop-down's menu.
void menu(test::Window& w, const QString& verb, const QString& name) {
    ui::CaptionCombo* saved = w.combo("saved_connections");
    // The menu is put together in answer to this signal, so it can be searched only afterwards.
    emit saved->customContextMenuRequested(QPoint(5, 5));
    // Menus from earlier requests may still be children of the drop-down; the last one is the menu
    // just made.
    QMenu* top = saved->findChildren<QMenu*>(Qt::FindDirectChildrenOnly).last();
    for (QAction* a : top->actions())
        if (a->menu() && a->text() == verb)
            for (QAction* entry : a->menu()->actions())
                if (entry->text() == name) {
                    entry->trigger();
                    // Closed by hand, since trigger() runs the action without the click that would
                    // normally close a popup.
                    top->close();
                    return;
                }
    ADD_FAILURE() << "no " << verb.toStdString() << " " << name.toStdString();
}

QString secret_of(const QString& id) {
    std::optional<ui::KeyringRead> got;
    // Declared after `got`, and so destroyed before the variable that its callback writes to.
    ui::Keyring keyring;
    keyring.read(id, [&](ui::KeyringRead read) { got = read; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 20000));
    return got && got->password ? *got->password : QStringLiteral("<none>");
}

// Loads the list from disk on every call, so it can be polled while the window is still changing
// the file. An empty id means that no entry has the name.
QString id_of(const QString& name) {
    for (const ui::SavedConnection& c : ui::SavedConnections().load())
        if (c.name == name)
            return c.id;
    return {};
}

} // namespace

TEST(SavedConnectionsInTheWindow, SavedThenPickedAfterAStartConnectsWithoutTyping) {
    // Declared ahead of the windows, so that the daemon outlives them and both talk to the same
    // one.
    PrivateKeyring keyring(PrivateKeyring::Kind::Served);
    ASSERT_TRUE(keyring.failure().isEmpty()) << keyring.failure().toStdString();
    {
        test::Window w;
        w.edit("username_db")->setText("root");
        w.edit("charset_db")->setText("latin1");
        ASSERT_NO_FATAL_FAILURE(w.connect_to("mysql"));
        save_as(w, "prod");
        // The password is stored some time after the click. The window must not close before that,
        // or the second one might find nothing.
        EXPECT_TRUE(QTest::qWaitFor([&] { return secret_of(id_of("prod")) == password; }, 20000));
    }
    test::Window again; // the program started anew
    // All three fields get values other than the saved ones, so the checks below pass only if the
    // pick overwrites them.
    again.edit("username_db")->setText("somebody");
    again.edit("charset_db")->setText("utf8");
    again.edit("password_db")->setText("typed before");
    pick(again, "prod");
    // User, charset and database come from the list and are there as soon as the pick returns.
    // Only the password has to be waited for.
    EXPECT_EQ(again.edit("username_db")->text(), "root");
    EXPECT_EQ(again.edit("charset_db")->text(), "latin1");
    EXPECT_EQ(again.app().connection_bar()->choose_db()->caption(), "mysql");
    ASSERT_TRUE(password_becomes(again, password));
    again.click("connect");
    EXPECT_TRUE(again.state().user_db_check);
    ASSERT_FALSE(again.dialogs.shown.empty());
    EXPECT_EQ(again.dialogs.shown.back().message, "connected to mysql");
    // The secret sits in the keyring, not in the list's file.
    QFile list(qEnvironmentVariable("SQLPANE_CONNECTIONS"));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    // Looks for the password with a closing quote behind it, the way a JSON string ending in it
    // would be written.
    EXPECT_FALSE(list.readAll().contains(password.toUtf8() + '"'));
}

TEST(SavedConnectionsInTheWindow, RenameAndAHostChangeKeepThePasswordAndDeleteTakesIt) {
    PrivateKeyring keyring(PrivateKeyring::Kind::Served);
    ASSERT_TRUE(keyring.failure().isEmpty()) << keyring.failure().toStdString();
    test::Window w;
    w.edit("password_db")->setText("p\u00e4ss \"w'rd\"");
    save_as(w, "prod");
    const QString id = id_of("prod");
    // Waits until the first password is stored, so that the rename and the second save below work
    // on an entry whose password is in the keyring.
    ASSERT_TRUE(QTest::qWaitFor([&] { return secret_of(id) == "p\u00e4ss \"w'rd\""; }, 20000));

    w.dialogs.texts.push_back("production");
    menu(w, "rename", "prod");
    // The keyring files the password under the id, not the name, so an unchanged id is what keeps
    // it within reach after a rename.
    EXPECT_EQ(id_of("production"), id);
    EXPECT_EQ(index_of(w.combo("saved_connections"), "prod"), -1);
    w.edit("host_db")->setText("db.example.com:3307");
    w.edit("password_db")->clear();          // as before the keyring answered a pick
    w.dialogs.texts.push_back("production"); // saved again under its own name: no question
    // The password field is empty at this save. That must not wipe the stored password, which the
    // pick further down brings back.
    QTest::mouseClick(w.button("save_connection"), Qt::LeftButton);
    EXPECT_EQ(id_of("production"), id);

    // Emptied so that the values checked next can only have come from the pick.
    w.edit("password_db")->clear();
    w.edit("host_db")->clear();
    pick(w, "production");
    EXPECT_EQ(w.edit("host_db")->text(), "db.example.com:3307");
    EXPECT_TRUE(password_becomes(w, "p\u00e4ss \"w'rd\""));

    menu(w, "delete", "production"); // answered yes
    // The entry goes only after the keyring has answered, hence the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return id_of("production").isEmpty(); }, 20000));
    EXPECT_EQ(index_of(w.combo("saved_connections"), "production"), -1);
    // Uses the id noted at the start, since id_of no longer finds one for the deleted name.
    EXPECT_TRUE(QTest::qWaitFor([&] { return secret_of(id) == "<none>"; }, 20000));
}

// A delete the keyring cannot carry out (it is locked) says so, and keeps
// the entry unless the user deletes it knowing that its password stays.
TEST(SavedConnectionsInTheWindow, ADeleteTheLockedKeyringRefusesIsSaidAndKeepsTheEntry) {
    PrivateKeyring keyring(PrivateKeyring::Kind::Locked);
    ASSERT_TRUE(keyring.failure().isEmpty()) << keyring.failure().toStdString();
    test::Window w;
    save_as(w, "prod");
    const QString id = id_of("prod");
    ASSERT_FALSE(id.isEmpty());
    // Clears what the save showed, so that the count of two below covers the delete alone.
    w.take_dialogs();
    w.dialogs.answers = {true, false}; // delete it; then, told why, keep it
    menu(w, "delete", "prod");
    // The first dialog is the usual question. The second comes only once the keyring has refused,
    // so the test waits for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.dialogs.shown.size() == 2; }, 20000));
    EXPECT_EQ(w.dialogs.shown[1].kind, "ask");
    EXPECT_EQ(w.dialogs.shown[1].message,
              "the keyring did not delete the password of 'prod' (the keyring is locked): if it "
              "holds one, it stays there, and nothing in the program reaches it once the "
              "connection is gone. Delete the connection anyway?");
    // An entry that stays cannot be waited for. The pause lets a wrongly started delete finish, so
    // that the checks after it would notice.
    QTest::qWait(100);
    EXPECT_EQ(id_of("prod"), id);
    EXPECT_NE(index_of(w.combo("saved_connections"), "prod"), -1);
    w.dialogs.answers = {true, true}; // and deleted, knowing
    menu(w, "delete", "prod");
    EXPECT_TRUE(QTest::qWaitFor([&] { return id_of("prod").isEmpty(); }, 20000));
    EXPECT_EQ(index_of(w.combo("saved_connections"), "prod"), -1);
}

TEST(SavedConnectionsInTheWindow, WithoutAKeyringThePasswordIsAskedAndWrittenNowhere) {
    PrivateKeyring keyring(PrivateKeyring::Kind::Absent);
    ASSERT_TRUE(keyring.failure().isEmpty()) << keyring.failure().toStdString();
    // A text that occurs nowhere else, so any hit in the search through the files must be this
    // password.
    const QString typed = QStringLiteral("only-ever-typed-7781");
    {
        test::Window w;
        w.edit("password_db")->setText(typed);
        // Set directly, without a lookup, so that the saved entry names a database that the second
        // window can connect to.
        w.app().connection_bar()->choose_db()->set_caption("mysql");
        save_as(w, "prod");
        auto* notice = w.app().findChild<QLabel*>("connection_notice");
        ASSERT_NE(notice, nullptr);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return notice->text() == "no keyring: the password of 'prod' is asked each time";
            },
            20000))
            << notice->text().toStdString();
    }
    test::Window w;
    // Queued as the answer to the password question that the pick leads to when no keyring
    // answers.
    w.dialogs.texts.push_back(password);
    pick(w, "prod");
    ASSERT_TRUE(password_becomes(w, password));
    ASSERT_FALSE(w.dialogs.shown.empty());
    EXPECT_EQ(w.dialogs.shown.back().kind, "secret");
    // The question names the entry and its user, here the "root" that the bar started with.
    EXPECT_EQ(w.dialogs.shown.back().message, "password of 'prod' for root");
    w.click("connect");
    EXPECT_TRUE(w.state().user_db_check);
    // A cancelled question leaves the field empty, and the program goes on.
    w.edit("password_db")->setText("stale");
    // The queued text was used by the first pick, so this question gets none and counts as
    // cancelled. The old text has to go, or the next connect would use a password that belongs to
    // something else.
    pick(w, "prod");
    EXPECT_TRUE(password_becomes(w, QString()));
    // Searches the user's folders and also the folder of the list, which may lie outside them.
    for (const QString& folder :
         keyring.user_folders() +
             QStringList{QFileInfo(qEnvironmentVariable("SQLPANE_CONNECTIONS")).absolutePath()}) {
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly)) {
                EXPECT_FALSE(file.readAll().contains(typed.toUtf8()))
                    << file.fileName().toStdString();
            }
        }
    }
}

TEST(SavedConnectionsInTheWindow, TheOptionFileAndAStartWithAName) {
    PrivateKeyring keyring(PrivateKeyring::Kind::Absent); // its HOME is a folder of its own
    ASSERT_TRUE(keyring.failure().isEmpty()) << keyring.failure().toStdString();
    QFile cnf(QDir::home().filePath(".my.cnf"));
    ASSERT_TRUE(cnf.open(QIODevice::WriteOnly));
    // User and password stand in one group and the database in another, so the entry has to be
    // gathered from both. There is no host or charset, which the checks below rely on.
    cnf.write("[client]\nuser=root\npassword=" + password.toUtf8() + "\n[mysql]\ndatabase=mysql\n");
    cnf.close();
    {
        test::Window w;
        w.edit("password_db")->setText("wrong");
        pick(w, "~/.my.cnf");
        // Checked without waiting: this password is read from the file during the pick, not
        // fetched from the keyring.
        EXPECT_EQ(w.edit("password_db")->text(), password);
        EXPECT_EQ(w.app().connection_bar()->choose_db()->caption(), "mysql");
        // What the file does not say stays as the bar had it.
        EXPECT_EQ(w.edit("charset_db")->text(), "utf8");
        EXPECT_EQ(w.edit("host_db")->text(), "localhost");
        w.click("connect");
        EXPECT_TRUE(w.state().user_db_check) << ::testing::PrintToString(w.take_dialogs());
        // The name of the file's entry is offered for a save. Queued by hand, because what should
        // follow is an error and not a new entry.
        w.dialogs.texts.push_back("~/.my.cnf");
        QTest::mouseClick(w.button("save_connection"), Qt::LeftButton);
        ASSERT_FALSE(w.dialogs.shown.empty());
        EXPECT_EQ(w.dialogs.shown.back().kind, "error"); // the file's entry is never replaced
        w.edit("charset_db")->setText("koi8r");
        save_as(w, "cyrillic");
    }
    // The saved entry fills in the fields first and the user given beside it goes on top: the
    // charset "koi8r" comes from the entry, while "ann" replaces its "root".
    ui::StartOptions options;
    options.connection = "cyrillic";
    options.user = "ann"; // given with it: over the saved value
    test::Window w(options);
    EXPECT_EQ(w.edit("charset_db")->text(), "koi8r");
    EXPECT_EQ(w.edit("username_db")->text(), "ann");
    // An unknown name does not stop the start. The window opens and says so in its notice.
    options.connection = "nothing of that name";
    test::Window none(options);
    EXPECT_EQ(none.app().findChild<QLabel*>("connection_notice")->text(),
              "no saved connection is named 'nothing of that name'");
}

TEST(SavedConnectionsInTheWindow, AListThatCannotBeReadIsSaidAtStartAndLeftAsItIs) {
    PrivateKeyring keyring(PrivateKeyring::Kind::Absent);
    ASSERT_TRUE(keyring.failure().isEmpty()) << keyring.failure().toStdString();
    const QString path = qEnvironmentVariable("SQLPANE_CONNECTIONS");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Cut off inside an entry, so it cannot be parsed. It is written before the window exists
    // because the message is expected at the start.
    file.write("{\"connections\": [{\"id\": \"a\", \"na");
    file.close();
    test::Window w;
    EXPECT_EQ(w.app().findChild<QLabel*>("connection_notice")->text(),
              path + ": not a list of saved connections; it is left as it is");
    EXPECT_TRUE(w.combo("saved_connections")->choices().isEmpty());
    // Saving would be the moment to replace the damaged file with a fresh list. It must end in an
    // error dialog instead.
    w.dialogs.texts.push_back("prod");
    QTest::mouseClick(w.button("save_connection"), Qt::LeftButton);
    ASSERT_FALSE(w.dialogs.shown.empty());
    EXPECT_EQ(w.dialogs.shown.back().kind, "error");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Compares every byte, so even a rewrite with the same meaning would fail.
    EXPECT_EQ(file.readAll(), QByteArray("{\"connections\": [{\"id\": \"a\", \"na"));
}
