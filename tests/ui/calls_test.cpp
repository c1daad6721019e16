// The window stays alive while the server works, a call can be stopped, and
// nothing the user does twice by accident runs a statement twice.
#include "tests/support/window.h"
#include "ui/call_feedback.h"
#include "ui/database_calls.h"
#include "ui/grid/result_grid.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLocale>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

using namespace sqlpane;
using test::Window;

namespace {

// Gives each test a database with an empty table t and a window connected to it. SetUp also runs
// one statement, so tests start from a known state: the grid shows 'old' and the history holds one
// entry. A fatal failure in SetUp makes gtest skip the test body, so tests use w and scratch
// without checking them.
class Calls : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_SERVER();
        scratch = std::make_unique<test::ScratchDatabase>("calls");
        test::admin("create table " + scratch->name() + ".t (id int, name text)");
        w = std::make_unique<Window>();
        ASSERT_NO_FATAL_FAILURE(w->connect_to(scratch->name()));
        w->run("select 'old' as kept");
        // Drops the lines captured during set-up, so a later take_lines() returns only what the
        // test itself caused.
        w->take_lines();
    }
    // Starts a statement without waiting for it.
    void start(const QString& sql) {
        w->start(sql);
        ASSERT_TRUE(w->app().calls().busy());
    }
    // Asks over a second connection, so it works while the window's own connection is busy. Row 0
    // holds the column names, which makes cell(1, 0) the first value.
    std::string count(const std::string& sql) {
        auto other = test::connect(scratch->name());
        db::Outcome outcome = other->execute(sql);
        EXPECT_TRUE(outcome.status) << outcome.error();
        return outcome.status ? std::string(outcome.rows().cell(1, 0)) : "";
    }
    // Whether the program's connection still runs a query, seen by the server.
    bool query_running(unsigned long id) {
        // An idle connection stays in the process list with another command, so the id alone
        // wouldn't tell whether a statement is running.
        return count("select count(*) from information_schema.processlist where id = " +
                     std::to_string(id) + " and command = 'Query'") != "0";
    }
    // Checks the state after a stopped statement: one dialog with server error 1317, the old
    // result still in the grid, and a history that still has only the entry from SetUp. It then
    // runs another statement to show that the connection survived. Callers must not have run
    // another statement to its end before, and must have taken any lines they caused.
    void expect_interrupted_and_ready() {
        const auto dialogs = w->take_dialogs();
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].title, "error");
        EXPECT_NE(dialogs[0].message.find("1317"), std::string::npos) << dialogs[0].message;
        EXPECT_NE(dialogs[0].message.find("Query execution was interrupted"), std::string::npos);
        EXPECT_EQ(w->table()->cell_text(1, 0), "old");
        EXPECT_EQ(w->state().history.prev_commands_list().size(), 1);
        EXPECT_TRUE(w->take_lines().empty());
        w->run("select 'next' as n");
        EXPECT_TRUE(w->take_dialogs().empty());
        EXPECT_EQ(w->table()->cell_text(1, 0), "next");
    }
    std::unique_ptr<test::ScratchDatabase> scratch;
    // Declared after scratch and so destroyed before it: the window goes before its database is
    // dropped.
    std::unique_ptr<Window> w;
};

} // namespace

TEST(CallFeedback, ProgressLineSaysWhatIsKnown) {
    db::Progress p;
    p.start();
    EXPECT_EQ(ui::progress_text(p, 3.42, false), QString::fromUtf8("running\u2026 3.4 s"));
    EXPECT_EQ(ui::progress_text(p, 0.5, true), QString::fromUtf8("stopping\u2026 0.5 s"));
    p.phase = db::Progress::receiving;
    p.rows = 1234567;
    // 98 MiB and 1000 bytes: the text shows "98 MiB", without the small remainder.
    p.bytes = 98ull * 1048576 + 1000;
    EXPECT_EQ(ui::progress_text(p, 2.1, false),
              QString::fromUtf8("1,234,567 rows \u00b7 98 MiB \u00b7 2.1 s"));
    p.rows = 1;
    // 1572864 is 1.5 times 1048576, so this size gets a decimal, and a single row is written "1
    // row".
    p.bytes = 1572864;
    EXPECT_EQ(ui::progress_text(p, 0.2, false),
              QString::fromUtf8("1 row \u00b7 1.5 MiB \u00b7 0.2 s"));
}

TEST_F(Calls, WindowLivesDuringALongStatementAndEscapeStopsIt) {
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);
    const unsigned long id = w->state().user_db->connection_id();
    start("select sleep(30)");
    QTest::qWait(600);
    // A 10 ms timer could fire about 60 times in 600 ms. Asking for more than 20 leaves room for a
    // slow machine, while a blocked event loop would give almost none.
    EXPECT_GT(ticks, 20); // the event loop ran while the server worked
    EXPECT_TRUE(query_running(id));
    auto* line = w->app().findChild<QLabel*>("progress");
    EXPECT_TRUE(line->isVisible());
    EXPECT_TRUE(line->text().startsWith(QString::fromUtf8("running\u2026 ")))
        << line->text().toStdString();
    EXPECT_EQ(w->button("run")->text(), "STOP\n(or press Esc)");
    EXPECT_FALSE(w->button("find_dbs")->isEnabled());
    EXPECT_FALSE(w->button("connect")->isEnabled());

    // The editor, the recall keys and the templates keep working meanwhile.
    QTest::keyClick(w->editor(), Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(w->editor()->toPlainText(), "select 'old' as kept");
    w->combo("popular")->pick(16);
    EXPECT_EQ(w->editor()->toPlainText(), "select * from tb_name");
    // Taking this line here also leaves none for expect_interrupted_and_ready, which expects an
    // empty list.
    EXPECT_EQ(w->take_lines(), std::vector<std::string>{"-1"});

    QTest::keyClick(w->editor(), Qt::Key_Escape);
    w->wait_idle(10000);
    QElapsedTimer gone;
    gone.start();
    // The server may list the query a moment longer than the window is busy, so this polls for up
    // to two seconds before the check.
    while (query_running(id) && gone.elapsed() < 2000)
        QTest::qWait(20);
    EXPECT_FALSE(query_running(id));
    EXPECT_FALSE(line->isVisible());
    EXPECT_EQ(w->button("run")->text(), "RUN\n(or press ctrl+Q)");
    EXPECT_TRUE(w->button("find_dbs")->isEnabled());
    expect_interrupted_and_ready();
}

TEST_F(Calls, AStopWhileRowsStreamKeepsThemMarkedIncomplete) {
    // Enough rows that the stop lands while they are still arriving; the checks below need a count
    // above 0 and below 3000000.
    start("select seq, repeat('x', 100) as x from seq_1_to_3000000");
    ui::ResultGrid* grid = w->table();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return grid->streaming() && grid->note().contains(QStringLiteral(" rows ")); },
        20000))
        << grid->note().toStdString();
    EXPECT_TRUE(grid->isVisible()); // the rows so far, with the progress over them
    // The header is row 0, so more than one row means that data has arrived.
    EXPECT_GT(grid->row_count(), 1u);
    EXPECT_EQ(grid->cell_text(0, 1), "x");
    EXPECT_EQ(grid->cell_text(1, 0), "1");
    // What has arrived can be selected and copied meanwhile.
    grid->select(1, 0);
    // Extends the selection from row 1 to row 3, so the copy holds three lines.
    grid->select(3, 0, true);
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().trimmed(), QStringLiteral("1\n2\n3"));
    QTest::qWait(QApplication::doubleClickInterval()); // not the second click of a double click
    w->click("run");                                   // reads STOP
    w->wait_idle();
    const auto dialogs = w->take_dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_NE(dialogs[0].message.find("Query execution was interrupted"), std::string::npos)
        << dialogs[0].message;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !grid->streaming(); }));
    // Leaves out the header row. With 1001 grid rows, kept is 1000 and the note reads "stopped
    // after 1,000 rows".
    const std::size_t kept = grid->row_count() - 1;
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, 3000000u);
    EXPECT_EQ(grid->note(), QStringLiteral("stopped after ") +
                                QLocale(QLocale::English).toString(qulonglong(kept)) +
                                QStringLiteral(" rows"));
    // The sequence starts at 1, so data row n holds the number n. A lost or repeated row would
    // shift the last value away from its row number.
    EXPECT_EQ(grid->cell_text(kept, 0), QString::number(kept)); // the last row, whole
    EXPECT_EQ(grid->cell_text(kept, 1), QString(100, QLatin1Char('x')));
    EXPECT_EQ(w->state().history.prev_commands_list().size(), 1);
    EXPECT_TRUE(w->take_lines().empty());
    w->run("select 'next' as n");
    EXPECT_TRUE(w->take_dialogs().empty());
    EXPECT_EQ(w->table()->cell_text(1, 0), "next");
    EXPECT_TRUE(grid->note().isEmpty());
}

TEST_F(Calls, RepeatedPressesDuringARunStartNothing) {
    // The sleep keeps the insert running while the further presses arrive. Each extra run would
    // add a row, so the count from t shows how many times it ran.
    w->editor()->setPlainText("insert into t values (1, sleep(0.7))");
    w->editor()->setFocus();
    QPushButton* run = w->button("run");
    QTest::mouseClick(run, Qt::LeftButton);
    QTest::mouseClick(run, Qt::LeftButton); // the second click of a double click
    QTest::mouseDClick(run, Qt::LeftButton);
    QTest::keyClick(w->editor(), Qt::Key_Q, Qt::ControlModifier);
    w->wait_idle();
    QTest::qWait(300); // nothing was queued behind it
    EXPECT_FALSE(w->app().calls().busy());
    EXPECT_TRUE(w->take_dialogs().empty());
    EXPECT_EQ(count("select count(*) from t"), "1");
    // The entry from SetUp and one for the insert.
    EXPECT_EQ(w->state().history.prev_commands_list().size(), 2);
}

TEST_F(Calls, ALostConnectionIsReportedAndConnectingAgainWorks) {
    // A plain "kill" ends the whole connection, not just the statement on it.
    test::admin("kill " + std::to_string(w->state().user_db->connection_id()));
    w->run("select 1");
    const auto dialogs = w->take_dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    // Matches both client errors for a lost connection, 2006 and 2013, since which one appears
    // depends on when the loss is noticed.
    EXPECT_NE(dialogs[0].message.find("ERROR 20"), std::string::npos) << dialogs[0].message;
    EXPECT_TRUE(dialogs[0].message.ends_with("\n\npress connect to open a new connection"))
        << dialogs[0].message;
    w->run("select 2"); // nothing reconnects by itself, and the dialog says so again
    const auto again = w->take_dialogs();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_TRUE(again[0].message.ends_with("press connect to open a new connection"));
    ASSERT_NO_FATAL_FAILURE(w->connect_to(scratch->name()));
    w->run("select 'again' as a");
    EXPECT_TRUE(w->take_dialogs().empty());
    EXPECT_EQ(w->table()->cell_text(1, 0), "again");
}

TEST_F(Calls, ClosingTheWindowStopsTheStatementAndEndsAtOnce) {
    // Read now because the window no longer exists when the server is asked about this connection.
    const unsigned long id = w->state().user_db->connection_id();
    start("select sleep(30)");
    QTest::qWait(300);
    ASSERT_TRUE(query_running(id));
    QElapsedTimer closing;
    closing.start();
    w->app().close();
    // Destroying the window is part of the timed span, so a destructor that waited for the 30
    // second sleep would break the limit below.
    w.reset();
    EXPECT_LT(closing.elapsed(), 3000);
    QElapsedTimer gone;
    gone.start();
    while (query_running(id) && gone.elapsed() < 2000)
        QTest::qWait(20);
    EXPECT_FALSE(query_running(id));
}

// The names the editor completes with are looked up on a connection of
// their own: Escape stops the user's statement even while a look-up runs,
// and never the look-up.
TEST_F(Calls, EscapeStopsTheUsersStatementNeverABackgroundLookUp) {
    test::admin("insert into " + scratch->name() + ".t values (1, 'a'), (2, 'b')");
    ui::DatabaseCalls& calls = w->app().calls();
    const auto user = w->state().user_db;
    std::optional<db::Outcome> looked_up;
    // The callback writes to a local variable by reference, so the test has to wait for the result
    // before it returns.
    calls.run_background(user->login(), user->database(), "select sleep(1) as slow",
                         [&](db::Outcome outcome) { looked_up = std::move(outcome); });
    // Sleeps one second for each of the two rows, which leaves time for Escape. Run to its end it
    // would set both names to 'y', because sleep returns 0 when it isn't interrupted.
    start("update t set name = if(sleep(1), 'x', 'y')");
    QTest::qWait(50);
    QTest::keyClick(w->editor(), Qt::Key_Escape);
    w->wait_idle();
    const auto dialogs = w->take_dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_NE(dialogs[0].message.find("1317"), std::string::npos) << dialogs[0].message;
    // A lost connection would mean that more than the statement had been ended.
    EXPECT_EQ(dialogs[0].message.find("Lost connection"), std::string::npos);
    // The names are as inserted, so the stopped update left neither row changed.
    EXPECT_EQ(count("select group_concat(name order by id) from t"), "a,b");
    // Escape with nothing of the user's running leaves the look-up alone.
    QTRY_VERIFY_WITH_TIMEOUT(looked_up.has_value(), 5000);
    EXPECT_TRUE(looked_up->status) << looked_up->error();
    // Cleared so that the next wait is for the second look-up and isn't met by the first one's
    // result.
    looked_up.reset();
    calls.run_background(user->login(), user->database(), "select sleep(0.3) as slow",
                         [&](db::Outcome outcome) { looked_up = std::move(outcome); });
    QTest::keyClick(w->editor(), Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(looked_up.has_value(), 5000);
    ASSERT_TRUE(looked_up->status) << looked_up->error();
    // The 0 shows that the sleep ran its full time, untouched by Escape.
    EXPECT_EQ(looked_up->rows().cell(1, 0), "0");
    w->run("select 'still usable' as s");
    EXPECT_EQ(w->table()->cell_text(1, 0), "still usable");
}
