#include "db/stop.h"

namespace sqlpane::db {

Stop::Kill Stop::stop(const std::function<bool()>& kill) {
    std::lock_guard lock(mutex_);
    asked_ = true;
    if (!running_)
        return Kill::nothing_running;
    return kill() ? Kill::sent : Kill::failed;
}

bool Stop::asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
}

bool Stop::begin() {
    std::lock_guard lock(mutex_);
    running_ = !asked_;
    return running_;
}

void Stop::end() {
    std::lock_guard lock(mutex_);
    running_ = false;
}

} // namespace sqlpane::db
