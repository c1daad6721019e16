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
