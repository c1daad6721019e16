// Row positions kept as block sums agree with adding up every height, while
// heights change anywhere and rows arrive at the end.
#include "ui/grid/row_heights.h"

#include <gtest/gtest.h>

#include <random>

using sqlpane::ui::RowHeights;

TEST(RowHeights, PositionsMatchASumOfEveryHeightThroughChangesAndAppends) {
    constexpr int line = 25;
    RowHeights heights;
    std::vector<int> expected(1000, line);
    heights.reset(expected.size(), line);
    std::mt19937 random(7);
    auto check = [&] {
        std::int64_t top = 0;
        for (std::size_t r = 0; r < expected.size(); ++r) {
            ASSERT_EQ(heights.top(r), top) << r;
            ASSERT_EQ(heights.height(r), expected[r]) << r;
            ASSERT_EQ(heights.row_at(top), r);
            ASSERT_EQ(heights.row_at(top + expected[r] - 1), r);
            top += expected[r];
        }
        ASSERT_EQ(heights.total(), top);
        ASSERT_EQ(heights.row_at(top + 1000), expected.size() - 1);
    };
    check(); // all one line: nothing stored
    for (int round = 0; round < 6; ++round) {
        for (int i = 0; i < 200; ++i) {
            const std::size_t r = random() % expected.size();
            const int h = line * (1 + static_cast<int>(random() % 4));
            heights.set(r, h, i % 2 == 0);
            expected[r] = h;
        }
        const std::size_t more = 1 + random() % 300; // rows arriving, across block ends
        heights.append(more);
        expected.resize(expected.size() + more, line);
        check();
    }
    std::size_t tall = 0;
    for (int h : expected)
        tall += h > line;
    EXPECT_EQ(heights.tall_count(), tall);
}

TEST(RowHeights, AnEstimateStaysMarkedUntilSettled) {
    RowHeights heights;
    heights.reset(10, 20);
    heights.raise(3, 60, true);  // may wrap: estimated
    heights.raise(3, 40, false); // a line break in another column: lower, still estimated
    EXPECT_EQ(heights.height(3), 60);
    EXPECT_TRUE(heights.estimated(3));
    EXPECT_EQ(heights.estimated_count(), 1u);
    heights.set(3, 45, false); // laid out
    EXPECT_FALSE(heights.estimated(3));
    EXPECT_EQ(heights.estimated_count(), 0u);
    EXPECT_EQ(heights.top(4), 3 * 20 + 45);
    heights.set(5, 5, false); // never less than a line
    EXPECT_EQ(heights.height(5), 20);
}

// Many rows raised at once give what raising them one by one gives: rows in
// order, rows going back to an earlier block, a row raised twice, estimates.
TEST(RowHeights, RaisingManyAtOnceMatchesRaisingEachInTurn) {
    constexpr int line = 20;
    struct Raise {
        std::size_t row;
        int height;
        bool estimated;
    };
    std::mt19937 random(11);
    std::vector<std::vector<Raise>> cases = {
        {},
        {{0, 40, false}},
        {{63, 40, false}, {64, 60, true}, {1000, 80, false}},
        {{500, 40, false}, {3, 100, false}, {500, 30, true}, {501, 20, false}},
    };
    std::vector<Raise> shuffled;
    for (int i = 0; i < 3000; ++i)
        shuffled.push_back(
            {random() % 2000, line * static_cast<int>(1 + random() % 4), random() % 3 == 0});
    cases.push_back(shuffled);
    std::vector<Raise> ordered;
    for (std::size_t r = 1; r < 2000; ++r) // every row but the first, as a fetch notes them
        ordered.push_back({r, line * static_cast<int>(2 + r % 3), r % 5 == 0});
    cases.push_back(ordered);

    for (std::size_t c = 0; c < cases.size(); ++c) {
        RowHeights one_by_one, at_once;
        one_by_one.reset(2000, line);
        at_once.reset(2000, line);
        at_once.raise(7, 50, false); // a row already taller
        one_by_one.raise(7, 50, false);
        for (const Raise& r : cases[c])
            one_by_one.raise(r.row, r.height, r.estimated);
        at_once.raise_many([&](auto raise) {
            for (const Raise& r : cases[c])
                raise(r.row, r.height, r.estimated);
        });
        for (std::size_t r = 0; r < 2000; ++r) {
            ASSERT_EQ(at_once.height(r), one_by_one.height(r)) << c << " row " << r;
            ASSERT_EQ(at_once.estimated(r), one_by_one.estimated(r)) << c << " row " << r;
            ASSERT_EQ(at_once.top(r), one_by_one.top(r)) << c << " row " << r;
            ASSERT_EQ(at_once.row_at(one_by_one.top(r)), r) << c;
        }
        EXPECT_EQ(at_once.total(), one_by_one.total()) << c;
        EXPECT_EQ(at_once.tall_count(), one_by_one.tall_count()) << c;
        EXPECT_EQ(at_once.estimated_count(), one_by_one.estimated_count()) << c;
        // Changed one by one afterwards, the sums still hold.
        at_once.set(1999, 5 * line, false);
        one_by_one.set(1999, 5 * line, false);
        EXPECT_EQ(at_once.total(), one_by_one.total()) << c;
    }
}
