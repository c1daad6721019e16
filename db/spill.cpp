/*
 * Decides whether a block of bytes lives on the heap or in a mapped file. The policy comes from
 * the machine's memory and the environment. A block compares its size with that policy once, when
 * it is constructed, and keeps the chosen storage until it is destroyed.
 */
#include "db/spill.h"
#include "db/spill_platform.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <new>

namespace sqlpane::db {
namespace {

// A whole number of MiB, digits only, that fits in a size in bytes.
bool parse_mib(const char* text, std::size_t& mib) {
    mib = 0;
    if (!*text)
        return false;
    for (const char* p = text; *p; ++p) {
        // Tested before multiplying, so mib * 10 + 9 cannot wrap; the return then applies the
        // exact limit.
        if (*p < '0' || *p > '9' || mib > (SIZE_MAX >> 20) / 10)
            return false;
        mib = mib * 10 + static_cast<std::size_t>(*p - '0');
    }
    return mib <= (SIZE_MAX >> 20);
}

} // namespace

SpillPolicy SpillPolicy::from_environment() {
    SpillPolicy policy;
    policy.folder = cache_folder();
    std::size_t physical = physical_memory();
    // Unknown memory counts as 4 GiB, which puts the threshold at 1 GiB.
    if (physical == 0)
        physical = std::size_t{4} << 30;
    policy.threshold = std::min(physical / 4, std::size_t{4} << 30);
    if (const char* text = std::getenv("SQLPANE_SPILL_MIB"); text && *text) {
        std::size_t mib = 0;
        if (parse_mib(text, mib))
            policy.threshold = mib << 20;
        else
            std::cerr << "SQLPANE_SPILL_MIB=" << text
                      << " is not a whole number of MiB: results go to disk past the default, "
                      << (policy.threshold >> 20) << " MiB\n";
    }
    return policy;
}

SpillableBlock::SpillableBlock(std::size_t bytes, const SpillPolicy& spill) {
    bytes = std::max<std::size_t>(bytes, 8);
    if (!spill.folder.empty() && bytes > spill.threshold) {
        file_ = std::make_unique<SpillFile>(spill.folder);
        data_ = file_->map(bytes);
        return;
    }
    data_ = std::malloc(bytes);
    if (!data_)
        throw std::bad_alloc();
}

SpillableBlock::~SpillableBlock() {
    // With a file, data_ points into its mapping, which SpillFile's destructor releases.
    if (!file_)
        std::free(data_);
}

} // namespace sqlpane::db
