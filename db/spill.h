#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace sqlpane::db {

// Where a result goes once it is larger than memory should hold.
struct SpillPolicy {
    std::size_t threshold = SIZE_MAX; // bytes held in memory before spilling
    std::string folder;               // for the file; empty: never spill

    // A quarter of the machine's memory, at most 4 GiB, or SQLPANE_SPILL_MIB
    // MiB when set (anything but a whole number there is refused on standard
    // error); in $XDG_CACHE_HOME/sqlpane (~/.cache/sqlpane).
    static SpillPolicy from_environment();
};

// Thrown when a result cannot be spilled: the disk is full, or the folder
// cannot be written. The text says which.
class SpillError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A file in the cache folder that holds what does not fit in memory: no
// name from the start (O_TMPFILE) or unlinked at once, mode 0600, so that
// nothing is left after the program ends, however it ends. Regions are
// reserved on disk before they are mapped, so a full disk is an error here
// rather than a fault when a page is written.
class SpillFile {
  public:
    explicit SpillFile(const std::string& folder); // throws SpillError
    ~SpillFile();
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;

    // `bytes` of the file, mapped for reading and writing; they stay mapped
    // until the file is destroyed. Throws SpillError.
    void* map(std::size_t bytes);
    std::size_t size() const { return size_; }

  private:
    std::intptr_t file_ = -1; // a descriptor, or on Windows a handle
    std::string folder_;
    std::size_t size_ = 0;
    struct Mapping {
        void* at;
        std::size_t bytes;
        std::intptr_t mapping = 0; // on Windows, the file mapping the view belongs to
    };
    std::vector<Mapping> mappings_;
};

// `bytes` of memory, or past the policy's threshold a spill file of its own
// mapped in their place. Throws SpillError and std::bad_alloc.
class SpillableBlock {
  public:
    SpillableBlock(std::size_t bytes, const SpillPolicy& spill);
    ~SpillableBlock();
    SpillableBlock(const SpillableBlock&) = delete;
    SpillableBlock& operator=(const SpillableBlock&) = delete;

    void* data() const { return data_; }
    bool spilled() const { return file_ != nullptr; }

  private:
    void* data_ = nullptr;
    std::unique_ptr<SpillFile> file_;
};

} // namespace sqlpane::db
