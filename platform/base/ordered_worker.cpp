/*
 * Runs posted jobs one at a time, in posting order, on a single thread that the first post starts
 * and stop() ends, dropping jobs still queued.
 */
#include "base/ordered_worker.h"

namespace base {

bool OrderedWorker::post(Job job) {
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return false;
        jobs_.push_back(std::move(job));
        if (!thread_.joinable()) thread_ = std::jthread([this](std::stop_token s) { loop(s); });
    }
    wake_.notify_one();
    return true;
}

void OrderedWorker::stop() {
    // Outlives the lock below: the loop needs mutex_ to finish a job, so joining under it would
    // deadlock.
    std::jthread thread;
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        jobs_.clear();
        thread.swap(thread_);
    }
    // The destructor of the moved thread asks it to stop and joins it.
}

bool OrderedWorker::idle() const {
    std::lock_guard lock(mutex_);
    return jobs_.empty() && !running_;
}

void OrderedWorker::loop(std::stop_token stop) {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            if (!wake_.wait(lock, stop, [&] { return !jobs_.empty(); })) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
            // Set under the same lock as the pop, so idle() stays false between queue and run.
            running_ = true;
        }
        job(stop);
        std::lock_guard lock(mutex_);
        running_ = false;
    }
}

}  // namespace base
