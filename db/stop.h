#pragma once

#include <functional>
#include <mutex>

namespace sqlpane::db {

// A stop that another thread asks for the statements of one call. It reaches
// the server only while one of those statements runs there, never what the
// program sends around them (warnings, the commit, the session's mode); and
// a statement not yet sent when the stop comes is never sent.
class Stop {
  public:
    enum class Kill { nothing_running, sent, failed };

    // The stopping thread: marks the call as stopped and, while one of its
    // statements runs, calls `kill` (which asks the server to stop it). The
    // statement cannot end meanwhile, so the kill lands on it or on nothing.
    Kill stop(const std::function<bool()>& kill);
    bool asked() const;

    // The running thread, around each statement: begin() is false, and the
    // statement is not to be sent, once a stop was asked.
    bool begin();
    void end();

  private:
    mutable std::mutex mutex_;
    bool asked_ = false;
    bool running_ = false;
};

} // namespace sqlpane::db
