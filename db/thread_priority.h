#pragma once

namespace sqlpane::db {

// Lowers the calling thread's priority below the window's, so that work in
// the background (sorting, filtering) never keeps the window waiting for a
// core. Best effort: nothing happens where the system refuses.
void lower_thread_priority();

} // namespace sqlpane::db
