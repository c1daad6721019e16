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

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace sqlpane;
using test::Window;

namespace {

class Calls : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_SERVER();
        scratch = std::make_unique<test::ScratchDatabase>("calls");
        test::admin("create table " + scratch->name() + ".t (id int, name text)");
        w = std::make_unique<Window>();
        w->connect_to(scratch->name());
        w->run("select 'old' as kept");
        w->take_lines();
    }
    // Starts a statement without waiting for it.
    void start(const QString& sql) {
        w->start(sql);
        ASSERT_TRUE(w->app().calls().busy());
    }
    std::string count(const std::string& sql) {
        auto other = test::connect(scratch->name());
        db::Outcome outcome = other->execute(sql);
        EXPECT_TRUE(outcome.status) << outcome.error();
        return outcome.status ? std::string(outcome.rows().cell(1, 0)) : "";
    }
    // Whether the program's connection still runs a query, seen by the server.
    bool query_running(unsigned long id) {
        return count("select count(*) from information_schema.processlist where id = " +
                     std::to_string(id) + " and command = 'Query'") != "0";
    }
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
    p.bytes = 98ull * 1048576 + 1000;
    EXPECT_EQ(ui::progress_text(p, 2.1, false),
              QString::fromUtf8("1,234,567 rows \u00b7 98 MiB \u00b7 2.1 s"));
    p.rows = 1;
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
    EXPECT_EQ(w->take_lines(), std::vector<std::string>{"-1"});

    QTest::keyClick(w->editor(), Qt::Key_Escape);
    w->wait_idle(10000);
    QElapsedTimer gone;
    gone.start();
    while (query_running(id) && gone.elapsed() < 2000)
        QTest::qWait(20);
    EXPECT_FALSE(query_running(id));
    EXPECT_FALSE(line->isVisible());
    EXPECT_EQ(w->button("run")->text(), "RUN\n(or press ctrl+Q)");
    EXPECT_TRUE(w->button("find_dbs")->isEnabled());
    expect_interrupted_and_ready();
}

TEST_F(Calls, AStopWhileRowsStreamKeepsThemMarkedIncomplete) {
    start("select seq, repeat('x', 100) as x from seq_1_to_3000000");
    ui::ResultGrid* grid = w->table();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return grid->streaming() && grid->note().contains(QStringLiteral(" rows ")); },
        20000))
        << grid->note().toStdString();
    EXPECT_TRUE(grid->isVisible()); // the rows so far, with the progress over them
    EXPECT_GT(grid->row_count(), 1u);
    EXPECT_EQ(grid->cell_text(0, 1), "x");
    EXPECT_EQ(grid->cell_text(1, 0), "1");
    // What has arrived can be selected and copied meanwhile.
    grid->select(1, 0);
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
    const std::size_t kept = grid->row_count() - 1;
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, 3000000u);
    EXPECT_EQ(grid->note(), QStringLiteral("stopped after ") +
                                QLocale(QLocale::English).toString(qulonglong(kept)) +
                                QStringLiteral(" rows"));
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
    EXPECT_EQ(w->state().history.prev_commands_list().size(), 2);
}

TEST_F(Calls, ALostConnectionIsReportedAndConnectingAgainWorks) {
    test::admin("kill " + std::to_string(w->state().user_db->connection_id()));
    w->run("select 1");
    const auto dialogs = w->take_dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_NE(dialogs[0].message.find("ERROR 20"), std::string::npos) << dialogs[0].message;
    EXPECT_TRUE(dialogs[0].message.ends_with("\n\npress connect to open a new connection"))
        << dialogs[0].message;
    w->run("select 2"); // nothing reconnects by itself, and the dialog says so again
    const auto again = w->take_dialogs();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_TRUE(again[0].message.ends_with("press connect to open a new connection"));
    w->connect_to(scratch->name());
    w->run("select 'again' as a");
    EXPECT_TRUE(w->take_dialogs().empty());
    EXPECT_EQ(w->table()->cell_text(1, 0), "again");
}

TEST_F(Calls, ClosingTheWindowStopsTheStatementAndEndsAtOnce) {
    const unsigned long id = w->state().user_db->connection_id();
    start("select sleep(30)");
    QTest::qWait(300);
    ASSERT_TRUE(query_running(id));
    QElapsedTimer closing;
    closing.start();
    w->app().close();
    w.reset();
    EXPECT_LT(closing.elapsed(), 3000);
    QElapsedTimer gone;
    gone.start();
    while (query_running(id) && gone.elapsed() < 2000)
        QTest::qWait(20);
    EXPECT_FALSE(query_running(id));
}

namespace {

// A listener that takes connections and never says a word.
class SilentListener {
  public:
    explicit SilentListener(const char* address) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(static_cast<std::uint16_t>(std::atoi(std::getenv("MYSQL_TCP_PORT"))));
        inet_pton(AF_INET, address, &at.sin_addr);
        const int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        ok_ = bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 && listen(fd_, 8) == 0;
    }
    ~SilentListener() { close(fd_); }
    bool ok() const { return ok_; }
    // A connection the program made and has not closed: accepted now, it
    // reads as open (no end of file) and silent.
    bool holds_an_open_connection() const {
        const int c = accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK);
        if (c < 0)
            return false;
        char byte;
        const bool open = recv(c, &byte, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN;
        close(c);
        return open;
    }

  private:
    int fd_ = -1;
    bool ok_ = false;
};

// A TCP proxy to the test server that waits `delay` before it opens each
// connection it is asked for, as a distant server would; then it passes
// bytes both ways until either side closes. It stops by itself when it goes.
class DelayingProxy {
  public:
    explicit DelayingProxy(std::chrono::milliseconds delay) : delay_(delay) {
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.1", &at.sin_addr);
        socklen_t size = sizeof at;
        ok_ = bind(listen_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
              listen(listen_, 8) == 0 &&
              getsockname(listen_, reinterpret_cast<sockaddr*>(&at), &size) == 0;
        port_ = ntohs(at.sin_port);
        if (ok_)
            acceptor_ = std::thread([this] { accept_loop(); });
    }
    ~DelayingProxy() {
        stop_ = true;
        if (acceptor_.joinable())
            acceptor_.join();
        for (std::thread& t : pipes_)
            t.join();
        close(listen_);
    }
    bool ok() const { return ok_; }
    int port() const { return port_; }

  private:
    void accept_loop() {
        while (!stop_) {
            pollfd p{listen_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            const int client = accept(listen_, nullptr, nullptr);
            if (client >= 0)
                pipes_.emplace_back([this, client] { pipe(client); });
        }
    }
    void pipe(int client) {
        const auto until = std::chrono::steady_clock::now() + delay_;
        while (!stop_ && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int server = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(static_cast<std::uint16_t>(std::atoi(std::getenv("MYSQL_TCP_PORT"))));
        inet_pton(AF_INET, "127.0.0.1", &at.sin_addr);
        if (!stop_ && connect(server, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0) {
            char buffer[65536];
            pollfd both[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            for (bool open = true; open && !stop_;) {
                if (poll(both, 2, 50) <= 0)
                    continue;
                for (int i = 0; i < 2 && open; ++i) {
                    if (!(both[i].revents & (POLLIN | POLLHUP | POLLERR)))
                        continue;
                    const ssize_t n = read(both[i].fd, buffer, sizeof buffer);
                    open = n > 0 && write(both[1 - i].fd, buffer, static_cast<size_t>(n)) == n;
                }
            }
        }
        close(server);
        close(client);
    }

    std::chrono::milliseconds delay_;
    int listen_ = -1, port_ = 0;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    std::vector<std::thread> pipes_; // only the acceptor adds, only before the join
};

} // namespace

TEST(SilentServer, LookupEndsWithTheLibrarysErrorOrAtOnceWithEscape) {
    REQUIRE_SERVER();
    // The server listens on 127.0.0.1 only; the same port elsewhere on the
    // loopback answers nothing.
    SilentListener listener("127.0.0.3");
    ASSERT_TRUE(listener.ok());
    Window w;
    w.edit("host_db")->setText("127.0.0.3");

    QTest::mouseClick(w.button("find_dbs"), Qt::LeftButton);
    QTest::qWait(300);
    auto* line = w.app().findChild<QLabel*>("bar_status");
    EXPECT_TRUE(line->isVisible());
    QTest::keyClick(w.edit("host_db"), Qt::Key_Escape);
    EXPECT_FALSE(w.app().calls().busy()); // given up at once
    EXPECT_TRUE(w.take_dialogs().empty());
    EXPECT_EQ(w.combo("choose_db")->count(), 0);

    // An abandoned attempt delays nothing: the good server answers while the
    // silent one still holds the abandoned connection open.
    w.edit("host_db")->setText("127.0.0.1");
    w.click("find_dbs");
    EXPECT_GT(w.combo("choose_db")->count(), 0);
    EXPECT_TRUE(listener.holds_an_open_connection());
    w.take_dialogs();

    QElapsedTimer waited;
    waited.start();
    w.edit("host_db")->setText("127.0.0.3");
    w.click("find_dbs"); // its own timeout, on a worker of its own
    const auto dialogs = w.take_dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, "Error");
    EXPECT_EQ(dialogs[0].message.rfind("ERROR 20", 0), 0u) << dialogs[0].message; // the library's
    EXPECT_LT(waited.elapsed(), 25000);
}

// The names the editor completes with are looked up on a connection of
// their own: Escape stops the user's statement even while a look-up runs,
// and never the look-up.
TEST_F(Calls, EscapeStopsTheUsersStatementNeverABackgroundLookUp) {
    test::admin("insert into " + scratch->name() + ".t values (1, 'a'), (2, 'b')");
    ui::DatabaseCalls& calls = w->app().calls();
    const auto user = w->state().user_db;
    std::optional<db::Outcome> looked_up;
    calls.run_background(user->login(), user->database(), "select sleep(1) as slow",
                         [&](db::Outcome outcome) { looked_up = std::move(outcome); });
    start("update t set name = if(sleep(1), 'x', 'y')");
    QTest::qWait(50);
    QTest::keyClick(w->editor(), Qt::Key_Escape);
    w->wait_idle();
    const auto dialogs = w->take_dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_NE(dialogs[0].message.find("1317"), std::string::npos) << dialogs[0].message;
    EXPECT_EQ(dialogs[0].message.find("Lost connection"), std::string::npos);
    EXPECT_EQ(count("select group_concat(name order by id) from t"), "a,b");
    // Escape with nothing of the user's running leaves the look-up alone.
    QTRY_VERIFY_WITH_TIMEOUT(looked_up.has_value(), 5000);
    EXPECT_TRUE(looked_up->status) << looked_up->error();
    looked_up.reset();
    calls.run_background(user->login(), user->database(), "select sleep(0.3) as slow",
                         [&](db::Outcome outcome) { looked_up = std::move(outcome); });
    QTest::keyClick(w->editor(), Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(looked_up.has_value(), 5000);
    ASSERT_TRUE(looked_up->status) << looked_up->error();
    EXPECT_EQ(looked_up->rows().cell(1, 0), "0");
    w->run("select 'still usable' as s");
    EXPECT_EQ(w->table()->cell_text(1, 0), "still usable");
}

// A stop whose own connection is slow to open (a distant or TLS server)
// must not land on the statement run after the one it was meant for.
TEST(SlowKill, AStopNeverStopsTheNextStatement) {
    REQUIRE_SERVER();
    test::ScratchDatabase scratch("slowkill");
    test::admin("create table " + scratch.name() + ".t (id int)");
    for (const int delay_ms : {800, 1500}) {
        SCOPED_TRACE(delay_ms);
        DelayingProxy proxy{std::chrono::milliseconds(delay_ms)};
        ASSERT_TRUE(proxy.ok());
        Window w;
        w.edit("host_db")->setText(QStringLiteral("127.0.0.1:%1").arg(proxy.port()));
        w.connect_to(scratch.name());
        // Escape half way into a one-second insert: the kill's connection
        // takes longer to open than the insert has left.
        w.editor()->setPlainText("insert into t select 1 from dual where sleep(1) = 0");
        QTest::keyClick(w.editor(), Qt::Key_Q, Qt::ControlModifier);
        QTest::qWait(500);
        QTest::keyClick(w.editor(), Qt::Key_Escape);
        w.wait_idle(10000);
        const auto first = w.take_dialogs();
        // Ran to its end, or was stopped: either is the stop's own statement.
        const bool stopped = !first.empty();
        // The next statement runs whole, whenever the kill arrives.
        w.run("select sleep(2) as s, 'next ran' as r");
        const auto dialogs = w.take_dialogs();
        EXPECT_TRUE(dialogs.empty()) << (dialogs.empty() ? "" : dialogs[0].message);
        EXPECT_EQ(w.table()->cell_text(1, 1), "next ran");
        if (!stopped) {
            auto check = test::connect(scratch.name());
            EXPECT_EQ(check->execute("select count(*) from t").rows().cell(1, 0), "1");
            check->execute("delete from t");
        }
    }
}
