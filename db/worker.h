#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace sqlpane::db {

// One thread that runs database calls one after another, in the order they
// were posted. Whatever a job touches is moved into it or outlives it.
class Worker {
  public:
    Worker();
    // Drops what has not started and waits up to `grace` for the running
    // job; a job that still runs then (a connect that waits on an address
    // that never answers) is left to finish on its own.
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    void post(std::function<void()> job);
    // Waits until nothing runs or is queued; false when `timeout` passed first.
    bool wait_idle(std::chrono::milliseconds timeout);

    static constexpr std::chrono::milliseconds grace{2500};

  private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

} // namespace sqlpane::db
