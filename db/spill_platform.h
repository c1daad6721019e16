#pragma once

#include <cstddef>
#include <string>

// What the spill policy asks of the system, one implementation per platform.
namespace sqlpane::db {

// The machine's memory in bytes; 0 when it cannot be told.
std::size_t physical_memory();
// The folder results larger than memory go to.
std::string cache_folder();
// Memory for a result's rows, freed with std::free; nullptr when there is
// none. Large blocks come in the system's large pages where it has them:
// a result fills its memory once, and faulting it in 4 KiB at a time costs
// a fetch as much as a quarter of its time.
void* allocate_rows(std::size_t bytes);
// Whether large blocks of rows' memory are made ready ahead of their use
// (populate_rows), and the making ready: every page of the block faulted in,
// on a thread of its own, so that the fetch writing into it does not stop
// at each page. Never writes what the block holds.
bool populates_rows();
void populate_rows(void* at, std::size_t bytes);

} // namespace sqlpane::db
