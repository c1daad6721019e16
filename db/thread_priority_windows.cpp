/*
 * Sets a fixed level below normal, so repeated calls lower nothing further.
 */
#include "db/thread_priority.h"

#include <windows.h>

namespace sqlpane::db {

void lower_thread_priority() {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}

} // namespace sqlpane::db
