/*
 * One mutex orders the stop request against the running statement; a second guards the connection,
 * so a kill can look it up meanwhile.
 */
#include "db/stop.h"

namespace sqlpane::db {

Stop::Kill Stop::stop(const std::function<bool()>& kill) {
    std::lock_guard lock(mutex_);
    asked_ = true;
    if (!running_)
        return Kill::nothing_running;
    // Runs with mutex_ held, so end() waits until it returns; calling asked(), begin() or end() in
    // it would deadlock.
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

void Stop::run_on(std::shared_ptr<User> connection) {
    std::lock_guard lock(on_mutex_);
    on_ = std::move(connection);
}

std::shared_ptr<User> Stop::running_on() const {
    std::lock_guard lock(on_mutex_);
    return on_;
}

} // namespace sqlpane::db
