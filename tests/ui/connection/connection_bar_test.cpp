/*
 * Drives the connection fields and buttons of a real window against a live MySQL server and checks
 * what the user and the log get to see. A test fills in fields, clicks find_dbs, create_new or
 * connect, then drains the recorded log lines and dialogs with take_lines and take_dialogs, so
 * each check sees just what happened since the last drain. Helpers with a login of their own ask
 * the server directly, so that what the window claims is compared with what exists. Tests that
 * need the server begin with REQUIRE_SERVER.
 */
#include "db/endpoint.h"
#include "tests/support/window.h"
#include "ui/grid/result_grid.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using namespace sqlpane;
using test::Window;
using Shown = test::RecordingDialogs::Shown;

namespace {

// Asks the server over a login separate from the window's, so the answer does not depend on what
// the window's fields hold at that moment. A failed lookup is recorded as a test failure and the
// function still goes on to look through the rows.
bool database_exists(const std::string& name) {
    const test::Login l;
    db::Outcome found = db::User::find_dbs(l);
    EXPECT_TRUE(found.status);
    for (std::size_t r = 0; r < found.rows().row_count(); ++r)
        if (found.rows().cell(r, 0) == name)
            return true;
    return false;
}

// Runs the query through the window's own connection, which shows both that the connection is
// alive and which database it is in. The first row of a result sits at table row 1, not 0.
std::string current_database(Window& w) {
    w.run("select database()");
    return w.table()->cell_text(1, 0).toStdString();
}

} // namespace

TEST(ConnectionBar, StartsWithTheDefaults) {
    Window w;
    EXPECT_EQ(w.edit("username_db")->text(), "root");
    EXPECT_EQ(w.edit("password_db")->text(), sqlpane::default_password);
    EXPECT_EQ(w.edit("password_db")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(w.edit("charset_db")->text(), "utf8");
    EXPECT_EQ(w.edit("host_db")->text(), "localhost");
    EXPECT_EQ(w.edit("name_of_database")->text(), "");
    EXPECT_EQ(w.edit("name_of_database")->placeholderText(), "enter database name");
    EXPECT_EQ(w.combo("choose_db")->caption(), "select db");
    EXPECT_EQ(w.combo("choose_db")->count(), 0);
}

TEST(ConnectionBar, FindDbsListsNamesAndLogsNoPassword) {
    REQUIRE_SERVER();
    test::ScratchDatabase scratch("bar");
    Window w;
    w.click("find_dbs");
    // The line is built from user, host and charset. Comparing the whole list also fails if a
    // second line, or a password at the end of this one, is written.
    EXPECT_EQ(w.take_lines(), std::vector<std::string>{"root localhost utf8"});
    EXPECT_EQ(w.take_dialogs(), (std::vector<Shown>{{"info", "success",
                                                     "found dbs click on select db option to "
                                                     "proceed"}}));
    const QStringList choices = w.combo("choose_db")->choices();
    EXPECT_TRUE(choices.contains(QString::fromStdString(scratch.name())));
    EXPECT_EQ(w.state().dbs_list, choices);
    EXPECT_EQ(w.combo("choose_db")->caption(), "select db");
    // Looking up names is not connecting: the flag stays false and no connection object is kept
    // until connect succeeds.
    EXPECT_FALSE(w.state().user_db_check);
    EXPECT_EQ(w.state().user_db, nullptr);
}

TEST(ConnectionBar, ThePasswordNeverShowsInALineOrADialog) {
    REQUIRE_SERVER();
    test::ScratchDatabase scratch("secret");
    const test::Login login = test::distinctive_login();
    Window w;
    w.edit("username_db")->setText(QString::fromStdString(login.user));
    w.edit("password_db")->setText(QString::fromStdString(login.password));
    w.edit("name_of_database")->setText(QString::fromStdString(scratch.name())); // exists
    std::vector<std::string> said;
    auto collect = [&] {
        for (auto& line : w.take_lines())
            said.push_back(line);
        for (const auto& d : w.take_dialogs())
            said.push_back(d.title + ": " + d.message);
    };
    // The name exists already, so this leaves two dialogs, the question and the server's refusal.
    // The failed connect after it adds a third.
    w.click("create_new");
    w.click("connect"); // to "select db": fails
    // Collected before connect_to, which leaves no lines or dialogs behind when it returns; text
    // still waiting here would miss the check.
    collect();
    ASSERT_NO_FATAL_FAILURE(w.connect_to(scratch.name()));
    w.run("selec broken");
    w.run("select user(), 'fine'");
    // A second password, this time a wrong one, makes the lookup fail, so the error path is
    // searched for a password too.
    w.edit("password_db")->setText("Kv5-another-Unmistakable-Secret-Jp2");
    w.click("find_dbs");
    collect();
    // Three dialogs come from create_new and connect, one line and one error dialog from the last
    // lookup, and the two runs account for the other two. Without the count, the loop below would
    // pass on an empty list.
    EXPECT_EQ(said.size(), 7u);
    for (const std::string& text : said) {
        EXPECT_EQ(text.find(login.password), std::string::npos) << text;
        EXPECT_EQ(text.find("Kv5-another"), std::string::npos) << text;
    }
}

// Breaks one login field at a time on a window that is already connected, and puts each of the
// three buttons through the failure. The earlier connection, the list of choices and the server
// must all come out unchanged.
TEST(ConnectionBar, BadLoginFieldsAreReportedAndChangeNothing) {
    REQUIRE_SERVER();
    test::ScratchDatabase scratch("badlogin");
    struct Case {
        const char* field;
        const char* value;
        const char* expected; // part of the library's text
    };
    const Case cases[] = {
        {"password_db", "wrong-secret", "Access denied"},
        {"charset_db", "utf9", "utf9"},
        {"host_db", "127.0.0.2", "Can't connect"},
        {"username_db", "nobody_here", "Access denied"},
    };
    Window w;
    ASSERT_NO_FATAL_FAILURE(w.connect_to(scratch.name()));
    // Kept as a bare address for comparison only: the same address after a failed connect means
    // the connection was not replaced.
    db::User* connection = w.state().user_db.get();
    const QStringList choices = w.combo("choose_db")->choices();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        QLineEdit* edit = w.edit(c.field);
        // The working value is put back at the end of the round, so every case has exactly one bad
        // field and its error can only come from that one.
        const QString good = edit->text();
        edit->setText(c.value);

        w.click("find_dbs");
        const auto lines = w.take_lines();
        ASSERT_EQ(lines.size(), 1u); // written even though the lookup fails
        EXPECT_EQ(lines[0].find("wrong-secret"), std::string::npos);
        auto dialogs = w.take_dialogs();
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].title, "Error");
        EXPECT_NE(dialogs[0].message.find(c.expected), std::string::npos) << dialogs[0].message;
        EXPECT_EQ(w.combo("choose_db")->choices(), choices);
        EXPECT_EQ(w.state().dbs_list, choices);

        w.edit("name_of_database")->setText("never_made");
        w.click("create_new");
        dialogs = w.take_dialogs();
        // No answer is queued here, yet create_new goes past its question: the first dialog is the
        // question, the second the error from the login.
        ASSERT_EQ(dialogs.size(), 2u);
        EXPECT_EQ(dialogs[1].title, "Error");
        EXPECT_NE(dialogs[1].message.find(c.expected), std::string::npos) << dialogs[1].message;

        w.click("connect");
        dialogs = w.take_dialogs();
        ASSERT_EQ(dialogs.size(), 1u);
        // Connect titles its dialog "error" in lower case, while the lookup and create_new use
        // "Error". The comparison is exact, so the two must not be merged.
        EXPECT_EQ(dialogs[0].title, "error");
        EXPECT_TRUE(dialogs[0].message.starts_with("check everything properly\n\n"));
        EXPECT_NE(dialogs[0].message.find(c.expected), std::string::npos) << dialogs[0].message;
        EXPECT_EQ(w.state().user_db.get(), connection);
        edit->setText(good);
    }
    // Checked once after the loop, when create_new has been tried with each of the four bad
    // fields.
    EXPECT_FALSE(database_exists("never_made"));
}

TEST(ConnectionBar, NameTheCharacterSetCannotCarryIsRefused) {
    REQUIRE_SERVER();
    Window w;
    w.edit("charset_db")->setText("latin1");
    // U+2603 has no place in latin1, so the name cannot be sent in the connection's character set.
    // The unique start keeps the name apart from databases of other tests.
    const QString name = QString::fromStdString(test::unique_name("snow")) + QChar(0x2603);
    w.edit("name_of_database")->setText(name);
    w.click("create_new");
    const auto dialogs = w.take_dialogs();
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[1].title, "Error");
    EXPECT_NE(dialogs[1].message.find("latin1"), std::string::npos) << dialogs[1].message;
    EXPECT_FALSE(database_exists(name.toStdString()));
    // A lossy conversion would turn the last character into a question mark and create a database
    // of that other name. The character is a single QChar, so cutting one off the end leaves the
    // plain start of the name.
    EXPECT_FALSE(database_exists(name.left(name.size() - 1).toStdString() + "?"));
}

TEST(ConnectionBar, CreateNewAsksThenCreatesOrReportsWhatTheServerSaid) {
    REQUIRE_SERVER();
    Window w;
    const std::string name = test::unique_name("made");
    struct Step {
        const char* what;
        std::string entry;
        std::vector<bool> answers;
        std::vector<Shown> dialogs;
        bool exists_after;
    };
    const std::string question = "new db called " + name + " will be created";
    // The steps build on each other in one window and must stay in this order: the first two leave
    // the server without the database, and the third creates it for the checks after the loop.
    const Step steps[] = {
        {"empty name: nothing at all", "", {}, {}, false},
        {"answered no: nothing sent", name, {false}, {{"ask", "u sure", question}}, false},
        {"answered yes",
         name,
         {true},
         {{"ask", "u sure", question},
          {"info", "success", "successfully created new dbs . select db option to proceed"}},
         true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        w.edit("name_of_database")->setText(QString::fromStdString(s.entry));
        // Assigning replaces whatever an earlier step left, so each step answers with its own list
        // only.
        w.dialogs.answers.assign(s.answers.begin(), s.answers.end());
        w.click("create_new");
        EXPECT_EQ(w.take_dialogs(), s.dialogs);
        // The same name is looked for after every step, also after the one with the empty entry,
        // so a database made too early is caught.
        EXPECT_EQ(database_exists(name), s.exists_after);
    }
    // The name stays, the choices are not refreshed.
    EXPECT_EQ(w.edit("name_of_database")->text().toStdString(), name);
    EXPECT_EQ(w.combo("choose_db")->count(), 0);
    EXPECT_TRUE(w.take_lines().empty());

    w.click("create_new"); // it exists now
    const auto dialogs = w.take_dialogs();
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[1].kind, "error");
    EXPECT_EQ(dialogs[1].title, "Error");
    EXPECT_NE(dialogs[1].message.find("database exists"), std::string::npos);

    // Blanks are not taken as an empty name: the question still comes. Its text has five spaces in
    // a row, one before the name, three of the name and one after it.
    w.edit("name_of_database")->setText("   ");
    w.dialogs.answers = {false};
    w.click("create_new");
    EXPECT_EQ(w.take_dialogs(),
              (std::vector<Shown>{{"ask", "u sure", "new db called     will be created"}}));
    // unique_name only makes up a name, so unlike a ScratchDatabase this one has to be dropped by
    // hand.
    test::admin("drop database " + db::quote_identifier(name));
}

TEST(ConnectionBar, ConnectWithoutFindDbsTriesTheCaptionAndFails) {
    REQUIRE_SERVER();
    Window w;
    // With nothing picked, the drop-down still shows its starting caption, and connect takes the
    // caption as the database name. The server then answers that no database 'select db' exists.
    w.click("connect");
    EXPECT_EQ(
        w.take_dialogs(),
        (std::vector<Shown>{
            {"error", "error",
             "check everything properly\n\nERROR 1049 (42000): Unknown database 'select db'"}}));
    EXPECT_FALSE(w.state().user_db_check);
    EXPECT_EQ(w.state().user_db, nullptr);
}

TEST(ConnectionBar, ConnectReplacesTheConnectionOnlyWhenTheNewOneOpens) {
    REQUIRE_SERVER();
    test::ScratchDatabase first("first"), second("second");
    Window w;
    ASSERT_NO_FATAL_FAILURE(w.connect_to(first.name()));
    db::User* original = w.state().user_db.get();

    // A failed connect keeps the earlier connection in use.
    w.edit("password_db")->setText("wrong");
    w.click("connect");
    const auto refused = w.take_dialogs();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NE(
        refused[0].message.find("check everything properly\n\nERROR 1045 (28000): Access denied"),
        std::string::npos)
        << refused[0].message;
    EXPECT_EQ(w.state().user_db.get(), original);
    EXPECT_TRUE(w.state().user_db_check);
    // The address alone would not show that the connection still works, so a query is sent through
    // it as well.
    EXPECT_EQ(current_database(w), first.name());

    // A good one replaces it; the next run goes to the new database.
    w.edit("password_db")->setText(sqlpane::default_password);
    ASSERT_NO_FATAL_FAILURE(w.connect_to(second.name()));
    EXPECT_EQ(current_database(w), second.name());

    // A later lookup replaces the choices; the caption keeps the picked name
    // and connect still uses it.
    test::admin("drop database " + db::quote_identifier(second.name()));
    // Made again under the same name, so the lookup lists it and the name held by the caption can
    // be connected to.
    test::admin("create database " + db::quote_identifier(second.name()));
    w.click("find_dbs");
    EXPECT_EQ(w.combo("choose_db")->caption().toStdString(), second.name());
    // Drops the lookup's dialog, so that the comparison below sees only the one from connect.
    w.take_dialogs();
    w.click("connect");
    EXPECT_EQ(w.take_dialogs(),
              (std::vector<Shown>{{"info", "success", "connected to " + second.name()}}));
}

TEST(ConnectionBar, HostFieldTakesHostPortAndSocketPathsAndRefusesBadPorts) {
    REQUIRE_SERVER();
    test::ScratchDatabase scratch("hostforms");
    Window w;
    std::vector<std::string> hosts{"127.0.0.1:" + std::string(std::getenv("MYSQL_TCP_PORT"))};
    // The server's socket, where this system's programs reach one by its path.
    if (const char* socket = std::getenv("MYSQL_UNIX_PORT"); socket && db::local_endpoint(socket))
        hosts.emplace_back(socket);
    for (const std::string& host : hosts) {
        SCOPED_TRACE(host);
        w.edit("host_db")->setText(QString::fromStdString(host));
        ASSERT_NO_FATAL_FAILURE(w.connect_to(scratch.name()));
        w.run("select 'there' as t");
        EXPECT_EQ(w.table()->cell_text(1, 0), "there");
    }
    // The loop above ends with an open connection. It is dropped here, since otherwise a null
    // pointer after each bad host could not show that none was made.
    w.state().user_db.reset();
    // A port above 65535, a port that is no number, and an IPv6 bracket that is never closed.
    for (const char* bad : {"127.0.0.1:70000", "localhost:abc", "[::1"}) {
        SCOPED_TRACE(bad);
        w.edit("host_db")->setText(bad);
        w.click("find_dbs");
        w.click("connect");
        const auto dialogs = w.take_dialogs();
        // One dialog from the lookup and one from connect, in the order of the clicks, which is
        // why their titles differ in case.
        ASSERT_EQ(dialogs.size(), 2u);
        EXPECT_EQ(dialogs[0].title, "Error");
        EXPECT_EQ(dialogs[1].title, "error");
        for (const auto& d : dialogs)
            EXPECT_NE(d.message.find("nothing was sent"), std::string::npos) << d.message;
        EXPECT_EQ(w.state().user_db, nullptr); // no connection was made
    }
}

// A local endpoint that is not there (a socket path, or on Windows a pipe)
// ends in the library's own error for it, not in a host name look-up.
TEST(ConnectionBar, ALocalEndpointThatIsNotThereSaysSo) {
    REQUIRE_SERVER();
    Window w;
    QTemporaryDir dir;
    // The form follows the test server's own endpoint: a pipe name if that one is a pipe, else a
    // socket path. The path lies in a folder made just now, so nothing can be listening there.
    const std::string absent = db::local_endpoint(test::local_endpoint)->pipe
                                   ? R"(\\.\pipe\sqlpane-absent)"
                                   : dir.filePath("absent.sock").toStdString();
    w.edit("host_db")->setText(QString::fromStdString(absent));
    w.click("find_dbs");
    const auto dialogs = w.take_dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, "Error");
    // 2002: no socket there; 2017: no pipe (never 2005, an unknown host).
    const bool said = dialogs[0].message.find("2002") != std::string::npos ||
                      dialogs[0].message.find("2017") != std::string::npos;
    EXPECT_TRUE(said) << dialogs[0].message;
}
