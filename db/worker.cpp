/*
 * Runs posted functions on one background thread, which takes them from the front of a queue held
 * in a block it shares with its owner. One mutex guards the queue and both flags. One condition
 * variable serves the thread waiting for work as well as callers waiting for idleness, so
 * notifications go to all waiters.
 */
#include "db/worker.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace sqlpane::db {

// Held by the thread as well, so the thread may outlive the Worker.
struct Worker::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> jobs;
    bool running = false;
    bool stopping = false;
};

Worker::Worker() : shared_(std::make_shared<Shared>()) {
    thread_ = std::thread([shared = shared_] {
        std::unique_lock lock(shared->mutex);
        for (;;) {
            shared->changed.wait(lock, [&] { return shared->stopping || !shared->jobs.empty(); });
            // Awake with an empty queue means stopping is set, so the thread ends.
            if (shared->jobs.empty())
                return;
            std::function<void()> job = std::move(shared->jobs.front());
            shared->jobs.pop_front();
            // Set under the same lock as the pop, so wait_idle cannot mistake a job just taken for
            // idleness.
            shared->running = true;
            lock.unlock();
            job();
            job = nullptr; // what the job held goes here, off the caller's thread
            lock.lock();
            shared->running = false;
            shared->changed.notify_all();
        }
    });
}

Worker::~Worker() {
    bool finished;
    {
        std::unique_lock lock(shared_->mutex);
        shared_->jobs.clear();
        shared_->stopping = true;
        shared_->changed.notify_all();
        finished = shared_->changed.wait_for(lock, grace, [&] { return !shared_->running; });
    }
    // A detached thread ends after its job, finding the queue empty and stopping set.
    if (finished)
        thread_.join();
    else
        thread_.detach();
}

void Worker::post(std::function<void()> job) {
    std::lock_guard lock(shared_->mutex);
    shared_->jobs.push_back(std::move(job));
    shared_->changed.notify_all();
}

bool Worker::wait_idle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(shared_->mutex);
    return shared_->changed.wait_for(lock, timeout,
                                     [&] { return !shared_->running && shared_->jobs.empty(); });
}

} // namespace sqlpane::db
