#include "db/row_order.h"

#include "db/thread_priority.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <thread>
#include <type_traits>

namespace sqlpane::db {
namespace {

struct Stopped {};

// A row keyed by a number, a date or a time.
struct Entry {
    std::uint64_t key;
    std::uint32_t row;
};

// A row keyed by text, 16 bytes of weights at a time: sentences that share
// their first words need fewer rounds of keys past the first.
struct TextEntry {
    std::uint64_t key;
    std::uint64_t key2;
    std::uint32_t row;
    std::uint32_t next; // where the weights after the keys' begin; 0: none follow
};

template <typename E> constexpr bool keyed_by_text = std::is_same_v<E, TextEntry>;

template <typename E> std::uint64_t key2_of(const E& e) {
    if constexpr (keyed_by_text<E>)
        return e.key2;
    else
        return 0;
}

template <typename E>
E make_entry(std::uint64_t key, std::uint64_t key2, std::uint32_t row, std::uint32_t next) {
    if constexpr (keyed_by_text<E>)
        return {key, key2, row, next};
    else
        return {key, row};
}

template <typename E> bool same_keys(const E& a, const E& b) {
    return a.key == b.key && key2_of(a) == key2_of(b);
}

// Keys text from weight `from` on (SIZE_MAX: none left, so padding).
// Returns where the weights after the keys begin; 0 when none follow.
std::uint32_t text_keys(const ValueOrder& order, std::string_view value, std::size_t from,
                        std::uint64_t& key, std::uint64_t& key2) {
    return static_cast<std::uint32_t>(order.text_keys(value, from, key, key2));
}

// Counts comparisons for the progress line, and ends a sort that was asked
// to stop (by throwing Stopped).
class Meter {
  public:
    Meter(OrderProgress& progress, std::atomic<std::uint64_t>& compared)
        : progress_(progress), compared_(compared) {}
    void tick() const {
        if (++count_ < 65536)
            return;
        compared_.fetch_add(count_, std::memory_order_relaxed);
        count_ = 0;
        if (progress_.stop.load(std::memory_order_relaxed))
            throw Stopped{};
    }

  private:
    OrderProgress& progress_;
    std::atomic<std::uint64_t>& compared_;
    mutable std::uint64_t count_ = 0;
};

// Orders entries by the sort keys' values from `first_key` on, then by row.
class Less {
  public:
    Less(const Rows& rows, const std::vector<SortKey>& keys, std::size_t first_key,
         const Meter& meter)
        : rows_(rows), keys_(keys), first_(first_key), header_(rows.has_header() ? 1 : 0),
          meter_(meter) {}

    template <typename E> bool operator()(const E& a, const E& b) const {
        meter_.tick();
        for (std::size_t i = first_; i < keys_.size(); ++i) {
            const SortKey& k = keys_[i];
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
    std::size_t first_;
    std::size_t header_;
    const Meter& meter_;
};

// Runs `work(part)` for parts 0 and 1, the second on a thread of its own;
// an exception in either is thrown here once both have ended.
template <typename Work> void in_two(Work work) {
    std::exception_ptr failure;
    std::thread other([&] {
        lower_thread_priority(); // as the thread that started it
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

// Sorts entries by their first sort key's keys, and where those are equal,
// by the key's later keys (text), then by the values themselves.
template <typename Entry> class Sorter {
  public:
    Sorter(const Rows& rows, const std::vector<SortKey>& keys, bool exact, const Meter& meter)
        : rows_(rows), keys_(keys), first_(keys.front()), header_(rows.has_header() ? 1 : 0),
          exact_(exact), meter_(meter) {}

    void sort(Entry* begin, Entry* end, std::size_t depth = 0) const {
        std::sort(begin, end, [this](const Entry& a, const Entry& b) {
            meter_.tick();
            if (a.key != b.key)
                return a.key < b.key;
            return key2_of(a) != key2_of(b) ? key2_of(a) < key2_of(b) : a.row < b.row;
        });
        settle(begin, end, depth);
    }

    // Entries already in key order, each run of equal keys in row order:
    // each run ordered by what follows the key.
    void settle(Entry* begin, Entry* end, std::size_t depth = 0) const {
        for (Entry* run = begin; run != end;) {
            Entry* next = run + 1;
            while (next != end && same_keys(*next, *run))
                ++next;
            if (next - run > 1)
                ties(run, next, depth);
            run = next;
        }
    }

  private:
    // Entries whose keys are all equal so far.
    void ties(Entry* begin, Entry* end, std::size_t depth) const {
        // NULL's key is a value's that weighs nothing (a run of NUL
        // characters): NULL goes first all the same (last, descending).
        const std::uint64_t null_key = first_.descending ? ~std::uint64_t{0} : 0;
        if (depth == 0 && begin->key == null_key &&
            key2_of(*begin) == (keyed_by_text<Entry> ? null_key : 0)) {
            Entry* split = std::stable_partition(begin, end, [&](const Entry& e) {
                return rows_.is_null(e.row + header_, first_.column) != first_.descending;
            });
            if (split != begin && split != end) {
                ties(begin, split, 1);
                ties(split, end, 1);
                return;
            }
        }
        constexpr bool text = keyed_by_text<Entry>;
        bool more = false; // text with weights past its keys
        if constexpr (text) {
            more = std::any_of(begin, end, [](const Entry& e) { return e.next; });
            if (more && depth < max_depth) {
                for (Entry* e = begin; e != end; ++e) {
                    std::uint32_t next = 0;
                    // NULL, or a value with no weights left: padding
                    std::uint64_t key = 0, key2 = 0;
                    if (!rows_.is_null(e->row + header_, first_.column))
                        next = text_keys(first_.order, rows_.cell(e->row + header_, first_.column),
                                         e->next ? e->next : SIZE_MAX, key, key2);
                    e->key = first_.descending ? ~key : key;
                    e->key2 = first_.descending ? ~key2 : key2;
                    e->next = next;
                }
                return sort(begin, end, depth + 1);
            }
        }
        if (exact_ || (text && !more && first_.order.keys_decide())) {
            // Equal values: the later sort keys decide, else the fetched order.
            if (keys_.size() > 1)
                std::sort(begin, end, Less(rows_, keys_, 1, meter_));
            return;
        }
        std::sort(begin, end, Less(rows_, keys_, 0, meter_));
    }

    static constexpr std::size_t max_depth = 64; // then the values are compared whole
    const Rows& rows_;
    const std::vector<SortKey>& keys_;
    const SortKey& first_;
    std::size_t header_;
    bool exact_;
    const Meter& meter_;
};

// Keys every entry by the first sort key. True when the keys are exact
// (integers that fit in 64 bits). Throws Stopped.
template <typename Entry>
bool key_entries(const Rows& rows, const SortKey& first, Entry* entries, std::size_t n,
                 OrderProgress& progress) {
    const std::size_t header = rows.has_header() ? 1 : 0;
    constexpr bool text = keyed_by_text<Entry>;
    std::atomic<bool> exact{!text && first.order.kind() == ValueOrder::Kind::integer};
    // The two threads take the rows a block at a time, in order: a spilled
    // result is read as it was written, and both work to the end.
    constexpr std::size_t block = 0x10000;
    for (int pass = exact ? 0 : 1; pass < 2; ++pass) {
        std::atomic<std::size_t> next{0};
        in_two([&](int) {
            for (std::size_t from; (from = next.fetch_add(block)) < n;) {
                if (progress.stop.load(std::memory_order_relaxed))
                    throw Stopped{};
                progress.percent.store(int(15 * from / n), std::memory_order_relaxed);
                for (std::size_t i = from; i < std::min(n, from + block); ++i) {
                    if (pass == 0 && !exact.load(std::memory_order_relaxed))
                        return; // an integer past 64 bits: summary keys for all
                    if (pass == 1 && exact.load(std::memory_order_relaxed))
                        return;
                    std::uint64_t key = 0, key2 = 0; // NULL: before every value
                    std::uint32_t next_weight = 0;
                    if (!rows.is_null(i + header, first.column)) {
                        const std::string_view value = rows.cell(i + header, first.column);
                        if (pass == 0) {
                            if (!first.order.exact_key(value, key) || key == 0)
                                exact = false;
                        } else if constexpr (text) {
                            next_weight = text_keys(first.order, value, 0, key, key2);
                        } else {
                            key = first.order.key(value);
                        }
                    }
                    if (first.descending) {
                        key = ~key;
                        key2 = ~key2;
                    }
                    entries[i] =
                        make_entry<Entry>(key, key2, static_cast<std::uint32_t>(i), next_weight);
                }
            }
        });
    }
    return exact;
}

// The shifts of the bytes in which some of `n` keys differ, lowest first.
template <typename Key> std::vector<int> differing_bytes(std::size_t n, Key key) {
    const std::uint64_t first = key(0);
    std::uint64_t differ = 0;
    for (std::size_t i = 1; i < n; ++i)
        differ |= key(i) ^ first;
    std::vector<int> shifts;
    for (int shift = 0; shift < 64; shift += 8)
        if ((differ >> shift) & 0xff)
            shifts.push_back(shift);
    return shifts;
}

// Orders items by key, stably, on two threads: a least-significant digit
// radix sort over the key bytes at `shifts`. `spare` has room for n items.
// Returns where the ordered items are (`items` or `spare`). Throws Stopped.
template <typename Item, typename Key>
Item* radix_sort(Item* items, Item* spare, std::size_t n, const std::vector<int>& shifts, Key key,
                 OrderProgress& progress) {
    const std::size_t mid = n / 2;
    const std::size_t from[2] = {0, mid}, to[2] = {mid, n};
    Item* in = items;
    Item* out = spare;
    for (std::size_t pass = 0; pass < shifts.size(); ++pass) {
        if (progress.stop.load(std::memory_order_relaxed))
            throw Stopped{};
        const int shift = shifts[pass];
        std::array<std::array<std::size_t, 256>, 2> counts{};
        in_two([&](int part) {
            auto& count = counts[std::size_t(part)];
            for (std::size_t i = from[part]; i < to[part]; ++i)
                ++count[(key(in[i]) >> shift) & 0xff];
        });
        // Within a digit, the first half's items before the second's: stable.
        std::array<std::array<std::size_t, 256>, 2> at{};
        std::size_t sum = 0;
        for (std::size_t d = 0; d < 256; ++d) {
            at[0][d] = sum;
            at[1][d] = sum + counts[0][d];
            sum += counts[0][d] + counts[1][d];
        }
        in_two([&](int part) {
            auto& next = at[std::size_t(part)];
            for (std::size_t i = from[part]; i < to[part]; ++i)
                out[next[(key(in[i]) >> shift) & 0xff]++] = in[i];
        });
        std::swap(in, out);
        progress.percent.store(15 + int(60 * (pass + 1) / shifts.size()),
                               std::memory_order_relaxed);
    }
    return in;
}

// Orders entries with exact keys by key, stably. Where the values' keys
// span less than 2^32, each entry packs into 8 bytes, its key's place in
// that span over its row, at the start of the entries' own room, the radix
// sort's spare after them: no more memory. Else the sort takes
// room for n more entries. Returns where the ordered entries are. Throws
// Stopped.
Entry* sort_exact(Entry* entries, std::size_t n, bool descending, const SpillPolicy& spill,
                  std::optional<SpillableBlock>& spare, OrderProgress& progress) {
    const std::uint64_t null_key = descending ? UINT64_MAX : 0; // no value's key
    std::uint64_t least = UINT64_MAX, most = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (entries[i].key == null_key)
            continue;
        least = std::min(least, entries[i].key);
        most = std::max(most, entries[i].key);
    }
    if (least > most) // every value NULL: in the fetched order already
        return entries;
    if (most - least >= UINT32_MAX - 1) {
        spare.emplace(n * sizeof(Entry), spill);
        const auto shifts = differing_bytes(n, [&](std::size_t i) { return entries[i].key; });
        return radix_sort(
            entries, static_cast<Entry*>(spare->data()), n, shifts,
            [](const Entry& e) { return e.key; }, progress);
    }
    // NULL before the values ascending, after them descending.
    const std::uint64_t null_place = descending ? most - least + 2 : 0;
    // Byte copies: the room holds entries, then packed items, then entries.
    auto* room = reinterpret_cast<unsigned char*>(entries);
    for (std::size_t i = 0; i < n; ++i) { // item i overlaps only entries before i
        Entry e;
        std::memcpy(&e, room + i * sizeof(Entry), sizeof e);
        const std::uint64_t place = e.key == null_key ? null_place : e.key - least + 1;
        const std::uint64_t item = place << 32 | e.row;
        std::memcpy(room + i * sizeof item, &item, sizeof item);
    }
    auto* items = reinterpret_cast<std::uint64_t*>(room);
    const auto place = [](std::uint64_t item) { return item >> 32; };
    const auto shifts = differing_bytes(n, [&](std::size_t i) { return place(items[i]); });
    std::uint64_t* sorted = radix_sort(items, items + n, n, shifts, place, progress);
    if (sorted != items)
        std::memcpy(items, sorted, n * sizeof *items);
    for (std::size_t i = n; i-- > 0;) { // entry i overlaps only items from i on
        std::uint64_t item;
        std::memcpy(&item, room + i * sizeof item, sizeof item);
        const Entry e{place(item), static_cast<std::uint32_t>(item)};
        std::memcpy(room + i * sizeof(Entry), &e, sizeof e);
    }
    return entries;
}

// Sorts entries ordered by key where their keys tie, on two threads split
// at a run's start near the middle. Throws Stopped.
void settle_ties(const Rows& rows, const std::vector<SortKey>& keys, Entry* entries, std::size_t n,
                 bool exact, OrderProgress& progress) {
    std::size_t mid = n / 2;
    while (mid > 0 && mid < n && entries[mid].key == entries[mid - 1].key)
        ++mid;
    std::atomic<std::uint64_t> compared{0};
    in_two([&](int part) {
        const Meter counter(progress, compared);
        const Sorter<Entry> sorter(rows, keys, exact, counter);
        if (part == 0)
            sorter.settle(entries, entries + mid);
        else
            sorter.settle(entries + mid, entries + n);
    });
}

// Sorts the entries on two threads: split at a key near the middle, each
// side sorted on its own. Throws Stopped.
template <typename Entry>
void sort_entries(const Rows& rows, const std::vector<SortKey>& keys, Entry* entries, std::size_t n,
                  bool exact, OrderProgress& progress) {
    std::vector<std::uint64_t> sample;
    for (std::size_t i = 0; i < n; i += std::max<std::size_t>(1, n / 1024))
        sample.push_back(entries[i].key);
    std::nth_element(sample.begin(), sample.begin() + sample.size() / 2, sample.end());
    const std::uint64_t pivot = sample[sample.size() / 2];
    Entry* const mid =
        std::partition(entries, entries + n, [pivot](const Entry& e) { return e.key < pivot; });

    std::atomic<std::uint64_t> compared{0};
    // About n log2 n comparisons in all, for the progress line.
    const double expected =
        std::max(1.0, double(n) * std::log2(std::max<double>(2, double(n) / 2)));
    std::atomic<bool> sorting{true};
    std::thread meter([&] {
        while (sorting.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const double done = double(compared.load(std::memory_order_relaxed)) / expected;
            progress.percent.store(15 + int(80 * std::min(1.0, done)), std::memory_order_relaxed);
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
        const Meter counter(progress, compared);
        const Sorter<Entry> sorter(rows, keys, exact, counter);
        if (part == 0)
            sorter.sort(entries, mid);
        else
            sorter.sort(mid, entries + n);
    });
}

// Puts the data rows of `rows` in `order` as `keys` order them. Throws
// Stopped, SpillError and std::bad_alloc.
template <typename Entry>
void order_rows(const Rows& rows, const std::vector<SortKey>& keys, const SpillPolicy& spill,
                OrderProgress& progress, RowOrder& order) {
    const std::size_t n = rows.data_row_count();
    SpillableBlock block(n * sizeof(Entry), spill);
    auto* entries = static_cast<Entry*>(block.data());
    const bool exact = key_entries(rows, keys.front(), entries, n, progress);
    if constexpr (!keyed_by_text<Entry>) {
        if (exact) {
            std::optional<SpillableBlock> spare;
            Entry* sorted = sort_exact(entries, n, keys.front().descending, spill, spare, progress);
            settle_ties(rows, keys, sorted, n, exact, progress);
            for (std::size_t i = 0; i < n; ++i)
                order.push(sorted[i].row);
            return;
        }
    }
    sort_entries(rows, keys, entries, n, exact, progress);
    for (std::size_t i = 0; i < n; ++i)
        order.push(entries[i].row);
}

} // namespace

namespace {

std::size_t checked_capacity(std::size_t capacity) {
    if (capacity > max_ordered_rows)
        throw std::length_error("more rows than a view can order");
    return capacity;
}

} // namespace

RowOrder::RowOrder(std::size_t capacity, const SpillPolicy& spill)
    : block_(checked_capacity(capacity) * sizeof(std::uint32_t), spill),
      rows_(static_cast<std::uint32_t*>(block_.data())) {}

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
    try {
        if (keys.front().order.kind() == ValueOrder::Kind::text)
            order_rows<TextEntry>(rows, keys, spill, progress, *order);
        else
            order_rows<Entry>(rows, keys, spill, progress, *order);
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
