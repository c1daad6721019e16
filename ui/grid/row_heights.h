#pragma once

#include <algorithm>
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
    // Raises many rows, as raise() each: `each` is given a function that
    // raises one. The blocks' sums change once per block of rows in a row
    // rather than once per row, which for a million tall rows was most of
    // the result's first layout.
    template <typename Each> void raise_many(Each each) {
        deferring_ = true;
        each(
            [this](std::size_t row, int height, bool estimated) { raise(row, height, estimated); });
        deferring_ = false;
        add_deferred();
    }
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
    void add_deferred();
    // Each row's height from now on, not only the line height.
    void keep_heights();

    std::size_t rows_ = 0;
    int line_ = 1;
    std::vector<std::uint32_t> heights_; // empty while every row is one line
    std::vector<std::int64_t> tree_;     // 1-based Fenwick tree over blocks
    std::size_t tall_ = 0, estimated_ = 0;
    // Within raise_many: the change to one block's sum not added yet.
    bool deferring_ = false;
    std::size_t deferred_block_ = 0;
    std::int64_t deferred_ = 0;
};

// Inline: a million-row result raises its rows one by one.
inline int RowHeights::height(std::size_t row) const {
    return heights_.empty() ? line_ : static_cast<int>(heights_[row] & ~estimate_bit);
}

inline bool RowHeights::estimated(std::size_t row) const {
    return !heights_.empty() && (heights_[row] & estimate_bit) != 0;
}

inline void RowHeights::store(std::size_t row, std::uint32_t value) {
    const std::uint32_t old = heights_[row];
    const int old_height = static_cast<int>(old & ~estimate_bit);
    const int new_height = static_cast<int>(value & ~estimate_bit);
    tall_ += (new_height > line_) - (old_height > line_);
    estimated_ += ((value & estimate_bit) != 0) - ((old & estimate_bit) != 0);
    heights_[row] = value;
    if (new_height == old_height)
        return;
    if (!deferring_) {
        add_extra(row / block, new_height - old_height);
        return;
    }
    if (row / block != deferred_block_)
        add_deferred();
    deferred_block_ = row / block;
    deferred_ += new_height - old_height;
}

inline void RowHeights::set(std::size_t row, int height, bool estimated) {
    height = std::max(height, line_);
    if (heights_.empty() && height == line_ && !estimated)
        return;
    if (heights_.empty())
        keep_heights();
    store(row, static_cast<std::uint32_t>(height) | (estimated ? estimate_bit : 0u));
}

inline void RowHeights::raise(std::size_t row, int height, bool estimated) {
    const bool was = this->estimated(row);
    const int now = this->height(row);
    if (height <= now && (!estimated || was))
        return;
    set(row, std::max(height, now), estimated || was);
}

} // namespace sqlpane::ui
