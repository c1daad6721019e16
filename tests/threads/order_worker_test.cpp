// Sorting and filtering on their own threads: the sort shares its work
// between two, a stop from a third ends it, and a filter's rows are read
// while it publishes them.
#include "db/row_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

using namespace sqlpane;

namespace {

// n rows of an integer column that repeats every 1,000 and its row number.
db::Rows numbers(std::size_t n) {
    // 7919 shares no factor with 1000, so each block of 1,000 rows holds every value from 0 to 999
    // once, in scattered order: rows 0, 1 and 2 get 0, 919 and 838.
    db::Column value, row;
    value.type = 3; // LONG
    row.type = 3;
    db::RowsBuilder builder({value, row});
    builder.add_header(45);
    for (std::size_t i = 0; i < n; ++i) {
        const std::string v = std::to_string((i * 7919) % 1000), r = std::to_string(i);
        const char* values[] = {v.data(), r.data()};
        const unsigned long lengths[] = {static_cast<unsigned long>(v.size()),
                                         static_cast<unsigned long>(r.size())};
        builder.add_row(values, lengths);
    }
    return builder.finish();
}

TEST(OrderWorker, TwoThreadsSortStablyAndAStopEndsTheSort) {
    const db::Rows rows = numbers(200000);
    const db::ValueOrder order(rows.columns()[0], db::Collation{});
    db::OrderProgress progress;
    auto sorted = db::sort_rows(rows, {{0, true, order}}, db::SpillPolicy{}, progress);
    ASSERT_TRUE(sorted);
    ASSERT_EQ(sorted->size(), 200000u);
    for (std::size_t i = 1; i < sorted->size(); ++i) {
        // The sorted numbers count data rows from 0, while cell() has the header at row 0, hence
        // the 1 added.
        const int a = std::stoi(std::string(rows.cell(1 + (*sorted)[i - 1], 0)));
        const int b = std::stoi(std::string(rows.cell(1 + (*sorted)[i], 0)));
        // Values must fall, and equal ones must keep their row order. Each value occurs 200 times
        // here, so ties are plentiful.
        ASSERT_TRUE(a > b || (a == b && (*sorted)[i - 1] < (*sorted)[i])) << i;
    }
    EXPECT_EQ(progress.percent.load(), 100);

    db::OrderProgress stopping;
    std::thread stopper([&] {
        // Holding the stop back until percent leaves 0 makes it land in a sort already under way,
        // not before it.
        while (stopping.percent.load() == 0)
            std::this_thread::yield();
        stopping.stop = true;
    });
    const db::Rows more = numbers(2000000);
    auto stopped = db::sort_rows(more, {{0, false, order}}, db::SpillPolicy{}, stopping);
    stopper.join();
    EXPECT_FALSE(stopped);
}

TEST(OrderWorker, AFiltersRowsAreWholeWhenAnotherThreadReadsThem) {
    const db::Rows rows = numbers(300000);
    db::RowOrder out(rows.data_row_count(), db::SpillPolicy{});
    db::OrderProgress progress;
    std::atomic<bool> done{false};
    std::size_t bad = 0, seen = 0;
    std::thread reader([&] {
        // done is set after the filter returns, so the size read once done is seen is final, and
        // the reader leaves when it has checked that many rows.
        while (!done.load() || seen < out.size()) {
            const std::size_t now = out.size();
            for (std::size_t i = seen; i < now; ++i)
                bad += rows.cell(1 + out[i], 0) != "7" || (i > 0 && out[i] <= out[i - 1]);
            seen = now;
        }
    });
    const bool finished = db::filter_rows(
        rows, nullptr, [&](std::size_t row) { return rows.cell(1 + row, 0) == "7"; }, out,
        progress);
    done = true;
    reader.join();
    EXPECT_TRUE(finished);
    // One row in each 1,000 holds 7 (753, 1753, 2753 and so on), which makes 300 of 300,000.
    EXPECT_EQ(out.size(), 300u);
    EXPECT_EQ(seen, 300u);
    EXPECT_EQ(bad, 0u);
}

} // namespace
