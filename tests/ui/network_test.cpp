// Servers that answer slowly or not at all, played by sockets of the
// test's own in front of the real server: the window gives up on them in
// time, and a stop never lands on the statement after its own.
#include "tests/support/tcp.h"
#include "tests/support/window.h"
#include "ui/database_calls.h"
#include "ui/grid/result_grid.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace sqlpane;
using test::Window;

namespace {

namespace tcp = test::tcp;

int server_port() {
    return std::atoi(std::getenv("MYSQL_TCP_PORT"));
}

// A listener that takes connections and never says a word.
class SilentListener {
  public:
    explicit SilentListener(const char* address)
        : socket_(tcp::listen_on(address, server_port())) {}
    ~SilentListener() { tcp::close(socket_); }
    bool ok() const { return socket_ != tcp::none; }
    // A connection the program made and has not closed: accepted now, it
    // reads as open (no end of file) and silent.
    bool holds_an_open_connection() const {
        const tcp::Socket c = tcp::take(socket_);
        const bool open = c != tcp::none && tcp::open_and_silent(c);
        tcp::close(c);
        return open;
    }

  private:
    tcp::Socket socket_;
};

// A TCP proxy to the test server that waits `delay` before it opens each
// connection it is asked for, as a distant server would; then it passes
// bytes both ways until either side closes. It stops by itself when it goes.
class DelayingProxy {
  public:
    explicit DelayingProxy(std::chrono::milliseconds delay)
        : delay_(delay), listen_(tcp::listen_on("127.0.0.1", 0)) {
        if (ok())
            acceptor_ = std::thread([this] { accept_loop(); });
    }
    ~DelayingProxy() {
        stop_ = true;
        if (acceptor_.joinable())
            acceptor_.join();
        for (std::thread& t : pipes_)
            t.join();
        tcp::close(listen_);
    }
    bool ok() const { return listen_ != tcp::none; }
    int port() const { return tcp::port_of(listen_); }

  private:
    void accept_loop() {
        while (!stop_) {
            bool ready = false;
            if (!tcp::wait_readable(&listen_, &ready, 1, 50))
                continue;
            const tcp::Socket client = tcp::take(listen_);
            if (client != tcp::none)
                pipes_.emplace_back([this, client] { pipe(client); });
        }
    }
    void pipe(tcp::Socket client) {
        const auto until = std::chrono::steady_clock::now() + delay_;
        while (!stop_ && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const tcp::Socket server = stop_ ? tcp::none : tcp::connect_to("127.0.0.1", server_port());
        if (server != tcp::none) {
            char buffer[65536];
            const tcp::Socket both[2] = {client, server};
            for (bool open = true; open && !stop_;) {
                bool ready[2] = {};
                if (!tcp::wait_readable(both, ready, 2, 50))
                    continue;
                for (int i = 0; i < 2 && open; ++i) {
                    if (!ready[i])
                        continue;
                    const long n = tcp::receive(both[i], buffer, sizeof buffer);
                    open = n > 0 && tcp::send_all(both[1 - i], buffer, static_cast<std::size_t>(n));
                }
            }
        }
        tcp::close(server);
        tcp::close(client);
    }

    std::chrono::milliseconds delay_;
    tcp::Socket listen_;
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
        ASSERT_NO_FATAL_FAILURE(w.connect_to(scratch.name()));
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
