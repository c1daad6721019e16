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
    ASSERT_TRUE(worker.wait_idle(10s));
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    EXPECT_NE(ran_on, std::this_thread::get_id());
}

TEST(Worker, DestructionDropsWhatHasNotStarted) {
    std::atomic<int> ran{0};
    {
        db::Worker worker;
        worker.post([&] {
            std::this_thread::sleep_for(100ms);
            ++ran;
        });
        for (int i = 0; i < 10; ++i)
            worker.post([&] { ++ran; });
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
        outcome = user->execute("select seq, repeat('x', 50) from seq_1_to_200000", &progress);
        done = true;
    });
    std::uint64_t last = 0, seen_changes = 0;
    while (!done) {
        const std::uint64_t rows = progress.rows.load(std::memory_order_relaxed);
        EXPECT_GE(rows, last); // never goes back
        seen_changes += rows != last;
        last = rows;
    }
    ASSERT_TRUE(worker.wait_idle(10s));
    ASSERT_TRUE(outcome.status) << outcome.error();
    EXPECT_EQ(progress.rows.load(), 200000u);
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
    std::this_thread::sleep_for(300ms);
    const db::Outcome killed = db::User::kill_query(test::Login(), user->connection_id(), 2);
    ASSERT_TRUE(killed.status) << killed.error();
    ASSERT_TRUE(worker.wait_idle(5s));
    ASSERT_FALSE(outcome.status);
    EXPECT_NE(outcome.error().find("1317"), std::string::npos) << outcome.error();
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
    EXPECT_EQ(outcome.error().rfind("ERROR 20", 0), 0u) << outcome.error();
    test::admin("kill query " + std::to_string(user->connection_id()));
}
