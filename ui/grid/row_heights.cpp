/*
 * Keeps row heights and answers where a row starts and which row lies at a position. An empty
 * heights_ means all rows are one line high, and each method has a short path for that;
 * keep_heights() leaves that state by filling heights_ and tree_ together. From then on the tree
 * must hold, per block, the sum of height minus line height, which lets both lookups skip whole
 * blocks.
 */
#include "ui/grid/row_heights.h"

#include <algorithm>
#include <bit>

namespace sqlpane::ui {

void RowHeights::reset(std::size_t rows, int line_height) {
    rows_ = rows;
    // At least 1, because row_at() divides by it.
    line_ = std::max(1, line_height);
    heights_.clear();
    heights_.shrink_to_fit();
    tree_.clear();
    tree_.shrink_to_fit();
    tall_ = estimated_ = 0;
}

void RowHeights::append(std::size_t rows) {
    rows_ += rows;
    if (heights_.empty())
        return;
    heights_.resize(rows_, static_cast<std::uint32_t>(line_));
    // New blocks add nothing; a Fenwick node covers earlier blocks too, so
    // it starts as the sum of those.
    const std::size_t blocks = (rows_ + block - 1) / block;
    while (tree_.size() - 1 < blocks) {
        const std::size_t node = tree_.size();
        // Clears the node's lowest set bit: node 6 gives 4, so it covers blocks 5 and 6 and starts
        // as the sum of block 5 alone.
        const std::size_t low = node - (node & (~node + 1));
        tree_.push_back(extra_before_block(node - 1) - extra_before_block(low));
    }
}

void RowHeights::truncate(std::size_t rows) {
    if (rows >= rows_)
        return;
    // Their part in the blocks' sums goes first; the tree's later nodes
    // cover only blocks that go.
    for (std::size_t r = rows; r < rows_ && !heights_.empty(); ++r)
        if (height(r) != line_ || estimated(r))
            set(r, line_, false);
    // Setting the dropped rows back to one line has also taken them out of tall_ and estimated_.
    rows_ = rows;
    if (heights_.empty())
        return;
    heights_.resize(rows_);
    tree_.resize((rows_ + block - 1) / block + 1);
}

std::int64_t RowHeights::extra_before_block(std::size_t block_index) const {
    std::int64_t sum = 0;
    for (std::size_t i = block_index; i > 0; i &= i - 1)
        sum += tree_[i];
    return sum;
}

void RowHeights::add_extra(std::size_t block_index, std::int64_t delta) {
    // Each step adds the lowest set bit: with 8 blocks, a change in block 2 reaches nodes 3, 4 and
    // 8.
    for (std::size_t i = block_index + 1; i < tree_.size(); i += i & (~i + 1))
        tree_[i] += delta;
}

std::int64_t RowHeights::top(std::size_t row) const {
    std::int64_t y = static_cast<std::int64_t>(row) * line_;
    if (heights_.empty())
        return y;
    const std::size_t b = row / block;
    y += extra_before_block(b);
    // At most 63 rows are walked: for row 130, rows 128 and 129.
    for (std::size_t r = b * block; r < row; ++r)
        y += static_cast<std::int64_t>(heights_[r] & ~estimate_bit) - line_;
    return y;
}

std::size_t RowHeights::row_at(std::int64_t y) const {
    if (rows_ == 0 || y <= 0)
        return 0;
    if (heights_.empty())
        return std::min(rows_ - 1, static_cast<std::size_t>(y / line_));
    // Down the tree: the last block whose top is at or above y.
    const std::size_t blocks = tree_.size() - 1;
    std::size_t at = 0; // blocks before
    std::int64_t passed = 0;
    const std::int64_t block_lines = static_cast<std::int64_t>(block) * line_;
    for (std::size_t step = std::bit_floor(blocks); step > 0; step /= 2) {
        const std::size_t next = at + step;
        // With 5 blocks the steps are 4, 2 and 1; from block 4, a step of 2 would leave the tree.
        if (next > blocks)
            continue;
        const std::int64_t span = static_cast<std::int64_t>(step) * block_lines + tree_[next];
        if (passed + span <= y) {
            at = next;
            passed += span;
        }
    }
    // A y below the last row can pass every block, so the row is held to the last one.
    std::size_t row = std::min(at * block, rows_ - 1);
    for (; row + 1 < rows_ && row + 1 < (at + 1) * block; ++row) {
        const std::int64_t h = heights_[row] & ~estimate_bit;
        if (passed + h > y)
            break;
        passed += h;
    }
    return row;
}

void RowHeights::add_deferred() {
    if (deferred_ != 0)
        add_extra(deferred_block_, deferred_);
    deferred_ = 0;
}

void RowHeights::keep_heights() {
    if (!heights_.empty())
        return;
    heights_.assign(rows_, static_cast<std::uint32_t>(line_));
    tree_.assign((rows_ + block - 1) / block + 1, 0);
}

} // namespace sqlpane::ui
