#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace sqlpane::db {

class User;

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

    // The connection the call's statements run on when it is not the one
    // the call was given (an apply's own session): the stopping thread
    // kills the statement there. Null again once the call is done with it.
    void run_on(std::shared_ptr<User> connection);
    std::shared_ptr<User> running_on() const;

  private:
    mutable std::mutex on_mutex_; // apart: running_on() is called inside stop()'s kill
    std::shared_ptr<User> on_;
    mutable std::mutex mutex_;
    bool asked_ = false;
    bool running_ = false;
};

} // namespace sqlpane::db
