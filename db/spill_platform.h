#pragma once

#include <cstddef>
#include <string>

// What the spill policy asks of the system, one implementation per platform.
namespace sqlpane::db {

// The machine's memory in bytes; 0 when it cannot be told.
std::size_t physical_memory();
// The folder results larger than memory go to.
std::string cache_folder();

} // namespace sqlpane::db
