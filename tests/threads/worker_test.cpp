// The worker thread, the progress counters read from another thread, and
// stopping a statement from another thread.
#include "db/worker.h"
#include "tests/support/server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace sqlpane;
using namespace std::chrono_literals;

TEST(Worker, RunsJobsInOrderOffTheCallersThread) {
    db::Worker worker;
    std::vector<int> order; // touched by the worker only, read after wait_idle
    std::thread::id ran_on;
    for (int i = 0; i < 100; ++i)
        worker.post([&, i] {
            order.push_back(i);
            ran_on = std::this_thread::get_id();
        });
    // order and ran_on have no lock. Waiting until the worker is idle is what allows this thread
    // to read them.
    ASSERT_TRUE(worker.wait_idle(10s));
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    EXPECT_NE(ran_on, std::this_thread::get_id());
}

TEST(Worker, DestructionDropsWhatHasNotStarted) {
    // Declared outside the block so that it outlives the worker whose jobs count in it.
    std::atomic<int> ran{0};
    {
        db::Worker worker;
        worker.post([&] {
            // Keeps the worker busy long enough for the ten jobs posted next to be still queued
            // when it is destroyed.
            std::this_thread::sleep_for(100ms);
            ++ran;
        });
        for (int i = 0; i < 10; ++i)
            worker.post([&] { ++ran; });
        // Gives the worker time to take up the first job. It then has about 80 ms left when the
        // block ends, and the destructor must let it finish but drop the other ten, so ran ends at
        // 1.
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(ran.load(), 1);
}

TEST(Threads, ProgressIsReadWhileRowsArrive) {
    REQUIRE_SERVER();
    test::ScratchDatabase scratch("progress");
    auto user = test::connect(scratch.name());
    db::Progress progress;
    db::Worker worker;
    db::Outcome outcome;
    std::atomic<bool> done{false};
    worker.post([&] {
        // outcome is a plain object written on the worker, so the test leaves it alone until done
        // is set and the worker is idle. progress is the part meant to be read meanwhile.
        outcome = user->execute("select seq, repeat('x', 50) from seq_1_to_200000", &progress);
        done = true;
    });
    std::uint64_t last = 0, seen_changes = 0;
    while (!done) {
        const std::uint64_t rows = progress.rows.load(std::memory_order_relaxed);
        EXPECT_GE(rows, last); // never goes back
        // Counts the times the number moved between two looks. One change is enough to pass, since
        // how often this loop gets to run depends on the machine.
        seen_changes += rows != last;
        last = rows;
    }
    ASSERT_TRUE(worker.wait_idle(10s));
    ASSERT_TRUE(outcome.status) << outcome.error();
    EXPECT_EQ(progress.rows.load(), 200000u);
    // One more than the rows counted by progress, because row 0 of a result is its header.
    EXPECT_EQ(outcome.rows().row_count(), 200001u);
    EXPECT_GT(seen_changes, 0u);
}

TEST(Threads, KillQueryStopsTheStatementAndTheConnectionStaysUsable) {
    REQUIRE_SERVER();
    auto user = test::connect();
    db::Worker worker;
    db::Progress progress;
    db::Outcome outcome;
    worker.post([&] { outcome = user->execute("select sleep(30)", &progress); });
    // The statement must have reached the server by now, or the kill would find nothing to
    // interrupt.
    std::this_thread::sleep_for(300ms);
    const db::Outcome killed = db::User::kill_query(test::Login(), user->connection_id(), 2);
    ASSERT_TRUE(killed.status) << killed.error();
    ASSERT_TRUE(worker.wait_idle(5s));
    ASSERT_FALSE(outcome.status);
    // 1317 is the server's error number for an interrupted query, which tells the kill apart from
    // a lost connection.
    EXPECT_NE(outcome.error().find("1317"), std::string::npos) << outcome.error();
    // Reuses the same connection to show that the kill ended the statement and not the session.
    worker.post([&] { outcome = user->execute("select 'ready'"); });
    ASSERT_TRUE(worker.wait_idle(5s));
    ASSERT_TRUE(outcome.status) << outcome.error();
}

TEST(Threads, ShuttingTheSocketDownEndsAStatementThatNothingElseStops) {
    REQUIRE_SERVER();
    auto user = test::connect();
    db::Worker worker;
    db::Outcome outcome;
    worker.post([&] { outcome = user->execute("select sleep(30)"); });
    std::this_thread::sleep_for(300ms);
    user->abort_io();
    ASSERT_TRUE(worker.wait_idle(5s));
    ASSERT_FALSE(outcome.status);
    // rfind with position 0 tests for a prefix. Client-side errors are numbered from 2000, so
    // "ERROR 20" means the client gave up on the connection, not that the server refused the
    // statement.
    EXPECT_EQ(outcome.error().rfind("ERROR 20", 0), 0u) << outcome.error();
    // Closing the client's end does not by itself end the sleep on the server, so the statement is
    // killed there too rather than left for the rest of its 30 s.
    test::admin("kill query " + std::to_string(user->connection_id()));
}

// A stop reaches the server only while the statement it is for runs there:
// asked before the statement was sent, the statement is never sent; asked
// while it runs, it stops that statement and nothing after it.
TEST(Threads, AStopLandsOnlyOnTheStatementItIsFor) {
    REQUIRE_SERVER();
    test::ScratchDatabase scratch("stop");
    test::admin("create table " + scratch.name() + ".t (id int)");
    auto user = test::connect(scratch.name());
    auto kill = [&] {
        return db::User::kill_query(test::Login(), user->connection_id(), 2).status;
    };
    {
        db::Stop early;
        EXPECT_EQ(early.stop(kill), db::Stop::Kill::nothing_running);
        const db::Outcome outcome =
            user->execute("insert into t values (1)", nullptr, nullptr, {}, &early);
        ASSERT_FALSE(outcome.status);
        EXPECT_EQ(outcome.error(), db::stopped_before_sent);
    }
    {
        db::Stop during;
        db::Worker worker;
        db::Outcome outcome;
        worker.post([&] {
            // The row would be inserted once sleep has run its full 30 s and returned 0, so a stop
            // in time leaves the table empty.
            outcome = user->execute("insert into t select 2 from dual where sleep(30) = 0", nullptr,
                                    nullptr, {}, &during);
        });
        db::Stop::Kill sent = db::Stop::Kill::nothing_running;
        // A stop asked before the worker has sent the statement finds nothing running, so it is
        // tried again every 20 ms, up to 200 times or about 4 s.
        for (int i = 0; i < 200 && sent == db::Stop::Kill::nothing_running; ++i) {
            std::this_thread::sleep_for(20ms);
            sent = during.stop(kill);
        }
        EXPECT_EQ(sent, db::Stop::Kill::sent);
        ASSERT_TRUE(worker.wait_idle(10s));
        ASSERT_FALSE(outcome.status);
        EXPECT_NE(outcome.error().find("1317"), std::string::npos) << outcome.error();
        // Ended: a later stop of the same call reaches nothing.
        EXPECT_EQ(during.stop(kill), db::Stop::Kill::nothing_running);
    }
    const db::Outcome rows = user->execute("select count(*) from t");
    ASSERT_TRUE(rows.status);
    // Neither insert left a row: the first was never sent and the second was stopped.
    EXPECT_EQ(rows.rows().cell(1, 0), "0");
}
