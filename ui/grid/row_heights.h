#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sqlpane::ui {

// Every row's top and height, for results of any length. While every row is
// one line high nothing is stored. Once any row is taller, each row keeps its
// height (4 bytes), and a Fenwick tree holds the extra height of each block
// of 64 rows, so a row's top, the row at a position and a change of one
// row's height each take O(log n), and rows can be added at the end.
//
// A height may be an estimate (from bounds on the text's width, before the
// text is laid out); the grid replaces estimates for the rows it paints.
class RowHeights {
  public:
    void reset(std::size_t rows, int line_height);
    // More rows at the end, one line high.
    void append(std::size_t rows);
    // Drops the rows from `rows` on.
    void truncate(std::size_t rows);
    // Sets a row's height (at least one line).
    void set(std::size_t row, int height, bool estimated);
    // Raises a row's height to `height` if lower; an estimate marks it.
    void raise(std::size_t row, int height, bool estimated);
    // More rows at the end, each as high as row `row_of(i)` of `source`
    // (whose line height is this one's), for i from 0 to `count`.
    template <typename RowOf>
    void append_from(const RowHeights& source, std::size_t count, RowOf row_of) {
        const std::size_t first = rows_;
        append(count);
        if (source.heights_.empty())
            return;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t value = source.heights_[row_of(i)];
            if (value == static_cast<std::uint32_t>(line_))
                continue;
            keep_heights();
            store(first + i, value);
        }
    }

    std::size_t size() const { return rows_; }
    int line_height() const { return line_; }
    int height(std::size_t row) const;
    bool estimated(std::size_t row) const;
    std::int64_t top(std::size_t row) const;
    std::int64_t total() const { return rows_ ? top(rows_ - 1) + height(rows_ - 1) : 0; }
    // The last row whose top is at or above y (0 above the first).
    std::size_t row_at(std::int64_t y) const;
    std::size_t tall_count() const { return tall_; }
    std::size_t estimated_count() const { return estimated_; }

  private:
    static constexpr std::size_t block = 64;
    static constexpr std::uint32_t estimate_bit = 0x80000000u;
    void add_extra(std::size_t block_index, std::int64_t delta);
    std::int64_t extra_before_block(std::size_t block_index) const;
    void store(std::size_t row, std::uint32_t value);
    // Each row's height from now on, not only the line height.
    void keep_heights();

    std::size_t rows_ = 0;
    int line_ = 1;
    std::vector<std::uint32_t> heights_; // empty while every row is one line
    std::vector<std::int64_t> tree_;     // 1-based Fenwick tree over blocks
    std::size_t tall_ = 0, estimated_ = 0;
};

} // namespace sqlpane::ui
