#pragma once

#include "db/rows.h"
#include "db/spill.h"
#include "db/value_order.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace sqlpane::db {

// Which data rows of a result a view shows, in which order: entry i is the
// data row (0 the first past the names) shown i-th. It may be read while it
// is filled, as Rows may: entries below size() are complete. Held in memory,
// or in a spill file when larger than the spill threshold.
class RowOrder {
  public:
    // Room for `capacity` entries.
    RowOrder(std::size_t capacity, const SpillPolicy& spill);
    RowOrder(const RowOrder&) = delete;
    RowOrder& operator=(const RowOrder&) = delete;

    std::size_t size() const { return size_.load(std::memory_order_acquire); }
    std::size_t operator[](std::size_t i) const { return rows_[i]; }
    bool spilled() const { return block_.spilled(); }

    // The filling thread's.
    void push(std::uint32_t row) { rows_[filled_++] = row; }
    void publish() { size_.store(filled_, std::memory_order_release); }

  private:
    SpillableBlock block_;
    std::uint32_t* rows_ = nullptr;
    std::size_t filled_ = 0;
    std::atomic<std::size_t> size_{0};
};

// The most data rows a view can order.
inline constexpr std::size_t max_ordered_rows = UINT32_MAX;

// One key of a sort: a column and its direction.
struct SortKey {
    std::size_t column = 0;
    bool descending = false;
    ValueOrder order;
};

// How far a sort or a filter has come, and a way to stop it, for other threads.
struct OrderProgress {
    std::atomic<bool> stop{false};
    std::atomic<int> percent{0};
};

// The data rows of `rows` ordered by `keys` as the server's ORDER BY would,
// stably: rows with equal keys keep their order, in either direction. Two
// threads share the work. Null when stopped. Throws SpillError and
// std::bad_alloc.
std::shared_ptr<RowOrder> sort_rows(const Rows& rows, const std::vector<SortKey>& keys,
                                    const SpillPolicy& spill, OrderProgress& progress);

// The entries of `from` (every data row in order when null) whose row passes
// `test`, in the same order. `out` must have room for them all; it is
// published every few thousand rows, so a view can show it as it grows.
// False when stopped.
bool filter_rows(const Rows& rows, const RowOrder* from,
                 const std::function<bool(std::size_t)>& test, RowOrder& out,
                 OrderProgress& progress);

} // namespace sqlpane::db
