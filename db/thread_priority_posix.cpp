#include "db/thread_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace sqlpane::db {

void lower_thread_priority() {
#ifdef SYS_gettid
    // On Linux each thread has a niceness of its own, set by its id.
    const auto thread = static_cast<id_t>(syscall(SYS_gettid));
    const int now = getpriority(PRIO_PROCESS, thread);
    // Five steps down: a third of the window's share of a busy core, so
    // that painting comes first without starving the work.
    if (now < 5)
        setpriority(PRIO_PROCESS, thread, 5);
#endif
}

} // namespace sqlpane::db
