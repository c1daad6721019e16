#include "db/row_order.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <thread>

namespace sqlpane::db {
namespace {

// Memory of `bytes`, or a region of a spill file of its own past the threshold.
void* place(std::size_t bytes, const SpillPolicy& spill, std::unique_ptr<SpillFile>& file) {
    bytes = std::max<std::size_t>(bytes, 8);
    if (!spill.folder.empty() && bytes > spill.threshold) {
        file = std::make_unique<SpillFile>(spill.folder);
        return file->map(bytes);
    }
    void* p = std::malloc(bytes);
    if (!p)
        throw std::bad_alloc();
    return p;
}

struct Stopped {};

struct Entry {
    std::uint64_t key;
    std::uint32_t row;
};

// Orders entries by key, then by every sort key's values, then by row.
class Less {
  public:
    Less(const Rows& rows, const std::vector<SortKey>& keys, OrderProgress& progress,
         std::atomic<std::uint64_t>& compared)
        : rows_(rows), keys_(keys), header_(rows.has_header() ? 1 : 0), progress_(progress),
          compared_(compared) {}

    bool operator()(const Entry& a, const Entry& b) const {
        if (++count_ == 65536) {
            compared_.fetch_add(count_, std::memory_order_relaxed);
            count_ = 0;
            if (progress_.stop.load(std::memory_order_relaxed))
                throw Stopped{};
        }
        if (a.key != b.key)
            return a.key < b.key;
        for (const SortKey& k : keys_) {
            if (const int c = values(k, a.row, b.row))
                return k.descending ? c > 0 : c < 0;
        }
        return a.row < b.row;
    }

  private:
    int values(const SortKey& k, std::size_t a, std::size_t b) const {
        const bool na = rows_.is_null(a + header_, k.column),
                   nb = rows_.is_null(b + header_, k.column);
        if (na || nb)
            return na == nb ? 0 : na ? -1 : 1;
        return k.order.compare(rows_.cell(a + header_, k.column),
                               rows_.cell(b + header_, k.column));
    }

    const Rows& rows_;
    const std::vector<SortKey>& keys_;
    std::size_t header_;
    OrderProgress& progress_;
    std::atomic<std::uint64_t>& compared_;
    mutable std::uint64_t count_ = 0;
};

// Runs `work(part)` for parts 0 and 1, the second on a thread of its own;
// an exception in either is thrown here once both have ended.
template <typename Work> void in_two(Work work) {
    std::exception_ptr failure;
    std::thread other([&] {
        try {
            work(1);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    try {
        work(0);
    } catch (...) {
        other.join();
        throw;
    }
    other.join();
    if (failure)
        std::rethrow_exception(failure);
}

// Keys the entries by the first sort key, then sorts each half of them on a
// thread of its own. Throws Stopped.
void sort_entries(const Rows& rows, const std::vector<SortKey>& keys, Entry* entries, std::size_t n,
                  OrderProgress& progress) {
    const std::size_t header = rows.has_header() ? 1 : 0;
    const SortKey& first = keys.front();
    const std::size_t mid = n / 2;
    const std::size_t from[2] = {0, mid}, to[2] = {mid, n};
    std::atomic<std::uint64_t> keyed{0}, compared{0};
    in_two([&](int part) {
        for (std::size_t i = from[part]; i < to[part]; ++i) {
            const bool null = rows.is_null(i + header, first.column);
            const std::uint64_t key =
                null ? 0 : first.order.key(rows.cell(i + header, first.column));
            entries[i] = {first.descending ? ~key : key, static_cast<std::uint32_t>(i)};
            if ((i & 0xffff) == 0) {
                if (progress.stop.load(std::memory_order_relaxed))
                    throw Stopped{};
                const auto done = keyed.fetch_add(0x10000, std::memory_order_relaxed);
                progress.percent.store(int(15 * std::min<std::uint64_t>(done, n) / n),
                                       std::memory_order_relaxed);
            }
        }
    });
    // About n log2 n comparisons in all, for the progress line.
    const double expected =
        std::max(1.0, double(n) * std::log2(std::max<double>(2, double(n) / 2)));
    std::atomic<bool> sorting{true};
    std::thread meter([&] {
        while (sorting.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const double done = double(compared.load(std::memory_order_relaxed)) / expected;
            progress.percent.store(15 + int(75 * std::min(1.0, done)), std::memory_order_relaxed);
        }
    });
    struct Join {
        std::atomic<bool>& sorting;
        std::thread& meter;
        ~Join() {
            sorting = false;
            meter.join();
        }
    } join{sorting, meter};
    in_two([&](int part) {
        std::sort(entries + from[part], entries + to[part], Less(rows, keys, progress, compared));
    });
}

} // namespace

RowOrder::RowOrder(std::size_t capacity, const SpillPolicy& spill) {
    if (capacity > max_ordered_rows)
        throw std::length_error("more rows than a view can order");
    rows_ = static_cast<std::uint32_t*>(place(capacity * sizeof(std::uint32_t), spill, file_));
}

RowOrder::~RowOrder() {
    if (!file_)
        std::free(rows_);
}

std::shared_ptr<RowOrder> sort_rows(const Rows& rows, const std::vector<SortKey>& keys,
                                    const SpillPolicy& spill, OrderProgress& progress) {
    const std::size_t n = rows.data_row_count();
    auto order = std::make_shared<RowOrder>(n, spill);
    if (keys.empty() || n == 0) {
        for (std::size_t i = 0; i < n; ++i)
            order->push(static_cast<std::uint32_t>(i));
        order->publish();
        return order;
    }
    std::unique_ptr<SpillFile> entries_file;
    auto* entries = static_cast<Entry*>(place(n * sizeof(Entry), spill, entries_file));
    struct Free {
        void* p;
        bool owned;
        ~Free() {
            if (owned)
                std::free(p);
        }
    } release{entries, !entries_file};

    try {
        sort_entries(rows, keys, entries, n, progress);
    } catch (const Stopped&) {
        return nullptr;
    }
    // The two sorted halves, merged.
    std::atomic<std::uint64_t> compared{0};
    Less less(rows, keys, progress, compared);
    const std::size_t mid = n / 2;
    std::size_t a = 0, b = mid;
    try {
        while (a < mid || b < n) {
            const bool take_b = a == mid || (b < n && less(entries[b], entries[a]));
            order->push(take_b ? entries[b++].row : entries[a++].row);
        }
    } catch (const Stopped&) {
        return nullptr;
    }
    order->publish();
    progress.percent.store(100);
    return order;
}

bool filter_rows(const Rows& rows, const RowOrder* from,
                 const std::function<bool(std::size_t)>& test, RowOrder& out,
                 OrderProgress& progress) {
    const std::size_t n = from ? from->size() : rows.data_row_count();
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t row = from ? (*from)[i] : i;
        if (test(row))
            out.push(static_cast<std::uint32_t>(row));
        if ((i & 0xfff) == 0xfff) {
            out.publish();
            if (progress.stop.load(std::memory_order_relaxed))
                return false;
            progress.percent.store(int(100 * (i + 1) / n), std::memory_order_relaxed);
        }
    }
    out.publish();
    progress.percent.store(100);
    return true;
}

} // namespace sqlpane::db
