#pragma once

#include <atomic>
#include <cstdint>

namespace sqlpane::db {

// How far a running statement has come. The thread that runs it writes,
// any other thread may read; plain relaxed counters, no lock in the fetch.
struct Progress {
    enum Phase : int { idle, waiting, receiving };
    std::atomic<int> phase{idle};
    std::atomic<std::uint64_t> rows{0};
    std::atomic<std::uint64_t> bytes{0};
    // When the first row reached the program (steady clock, ns; 0 before).
    std::atomic<std::int64_t> first_row_ns{0};

    void start() {
        rows.store(0, std::memory_order_relaxed);
        bytes.store(0, std::memory_order_relaxed);
        first_row_ns.store(0, std::memory_order_relaxed);
        phase.store(waiting, std::memory_order_relaxed);
    }
};

} // namespace sqlpane::db
