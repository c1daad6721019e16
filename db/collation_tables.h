#pragma once

#include <cstddef>
#include <cstdint>

namespace sqlpane::db {

// Characters of the Basic Multilingual Plane whose utf8mb4_general_ci weight
// is not the character itself: `count` characters from `start`, each
// weighing `value` (when `same`) or itself plus `value`.
struct GeneralRun {
    std::uint16_t start;
    std::uint16_t count;
    bool same;
    std::int32_t value;
};
extern const GeneralRun general_ci_runs[];
extern const std::size_t general_ci_run_count;

// Each latin1 byte's weight in latin1_swedish_ci.
extern const unsigned char latin1_swedish_weights[256];

} // namespace sqlpane::db
