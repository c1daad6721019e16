// Every way out of a fetch leaves the connection ready for the next
// statement, and what a statement leaves in SHOW WARNINGS comes back.
#include "tests/support/server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace sqlpane;

namespace {

// Gives each test a connection and three procedures whose CALL sends more than one result: a large
// one before a small one, a good one before an error, and three in a row. What is not read to the
// end would block the next statement on the connection.
class FetchPaths : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_SERVER();
        scratch = std::make_unique<test::ScratchDatabase>("fetch");
        user = test::connect(scratch->name());
        for (const char* sql : {
                 "create procedure big_then_small() begin "
                 "select seq, repeat('x', 100) from seq_1_to_20000; select 'after'; end",
                 "create procedure small_then_failing() begin "
                 "select 'first'; select * from no_such_table; end",
                 "create procedure three() begin select 1; select 2; select 3; end",
             })
            ASSERT_TRUE(user->execute(sql).status) << sql;
    }
    std::unique_ptr<test::ScratchDatabase> scratch;
    std::unique_ptr<db::User> user;
};

} // namespace

// The result of each case matters less than the plain select after it, which succeeds only if the
// fetch left nothing unread on the connection.
TEST_F(FetchPaths, EveryEndingLeavesTheConnectionReady) {
    struct Case {
        const char* what;
        const char* sql;
        std::size_t memory_limit;
        bool succeeds;
        const char* expected; // part of the error text, or of the first value
        std::uint64_t total;  // the rows of a result that ran out of memory; 0: none did
    };
    // 20000 rows of 100 characters are about 2 MB and 50000 rows of 200 about 10 MB, both far
    // beyond the limit of 64 KB. Running out of memory still counts as success, with the rows that
    // fit; a failure in a later result fails the whole CALL.
    const Case cases[] = {
        {"a CALL of several results", "call three()", SIZE_MAX, true, "1", 0},
        {"a CALL whose first result runs out of memory", "call big_then_small()", 64 * 1024, true,
         "1", 20000},
        {"a plain select that runs out of memory",
         "select seq, repeat('y', 200) from seq_1_to_50000", 64 * 1024, true, "1", 50000},
        {"a CALL whose second result fails", "call small_then_failing()", SIZE_MAX, false,
         "doesn't exist", 0},
        {"a server error before any row", "select * from no_such_table", SIZE_MAX, false,
         "doesn't exist", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        user->set_memory_limit(c.memory_limit);
        db::Outcome outcome = user->execute(c.sql);
        // Lifted at once, so that the small limit does not also apply to the 'ready' query below.
        user->set_memory_limit(SIZE_MAX);
        ASSERT_EQ(outcome.status, c.succeeds) << (outcome.status ? "" : outcome.error());
        const std::string seen =
            c.succeeds ? std::string(outcome.rows().cell(1, 0)) : outcome.error();
        EXPECT_NE(seen.find(c.expected), std::string::npos) << seen;
        // `total` counts the rows the server sent, including those dropped for lack of room, while
        // `kept` must equal the rows that can be read from the outcome.
        if (c.total) {
            ASSERT_TRUE(outcome.kept_only);
            EXPECT_EQ(outcome.kept_only->total, c.total);
            EXPECT_EQ(outcome.kept_only->kept, outcome.rows().data_row_count());
            EXPECT_EQ(outcome.kept_only->why.rfind("the result does not fit in memory: ", 0), 0u);
        } else if (outcome.status) {
            EXPECT_FALSE(outcome.kept_only);
        }

        db::Outcome next = user->execute("select 'ready'");
        ASSERT_TRUE(next.status) << next.error();
        EXPECT_EQ(next.rows().cell(1, 0), "ready");
    }
}

TEST_F(FetchPaths, WarningsComeBackWithTheResult) {
    struct Case {
        const char* sql;
        std::vector<std::string> warnings;
    };
    // The order counts: the first CREATE makes the table and warns of nothing, the second finds it
    // there. 100 MiB exceeds the 67108864 bytes (64 MiB) in the message, so the server has to run
    // with that max_allowed_packet.
    const Case cases[] = {
        {"select 1", {}},
        {"select cast('x' as signed) as n",
         {"Warning (Code 1292): Truncated incorrect INTEGER value: 'x'"}},
        {"select repeat('x', 100 * 1024 * 1024) as too_big",
         {"Warning (Code 1301): Result of repeat() was larger than max_allowed_packet "
          "(67108864) - truncated"}},
        {"create table if not exists w (v int)", {}},
        {"create table if not exists w (v int)", {"Note (Code 1050): Table 'w' already exists"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        db::Outcome outcome = user->execute(c.sql);
        ASSERT_TRUE(outcome.status) << outcome.error();
        EXPECT_EQ(outcome.warnings, c.warnings);
    }
    db::Outcome big = user->execute("select repeat('x', 100 * 1024 * 1024) as too_big");
    EXPECT_TRUE(big.rows().is_null(1, 0)); // what the server sends with that warning
}

TEST(LostConnection, KilledWhileRowsStreamIsAFailureNotAHalfResult) {
    REQUIRE_SERVER();
    test::ScratchDatabase scratch("killed");
    auto user = test::connect(scratch.name());
    const unsigned long id = user->connection_id();
    db::Progress progress;
    db::Outcome outcome;
    std::atomic<bool> done{false};
    // Far more than the socket buffers hold, so the server is still sending
    // when the kill lands.
    std::thread fetch([&] {
        outcome = user->execute("select seq, repeat('x', 200) from seq_1_to_3000000", &progress);
        done = true;
    });
    // Waits until rows are arriving, so the kill hits the middle of the stream; `done` ends the
    // wait if the fetch finishes early. The whole result would be some 600 MB.
    while (progress.rows.load() < 1000 && !done)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_FALSE(done) << (outcome.status ? "the whole result came" : outcome.error());
    test::admin("kill " + std::to_string(id));
    // `outcome` is written by the fetching thread without a lock, so it may be read only after
    // this join.
    fetch.join();
    EXPECT_LT(progress.rows.load(), 3000000u);
    ASSERT_FALSE(outcome.status);
    // The client library's codes for a lost connection, 2006 and 2013, both start with 20; either
    // may turn up, depending on when the loss is noticed.
    EXPECT_NE(outcome.error().find("ERROR 20"), std::string::npos) << outcome.error();
}
