// One worker thread that runs jobs one at a time, in the order they were posted: a job never
// overtakes one posted before it (a user's clicks that each open or close a device stream).
//
// The thread starts with the first post. stop() and the destructor drop the jobs not yet
// started, ask the running one to stop (its stop token) and join it; later posts are dropped.
// Any thread may post; a job must not call stop() or destroy its worker.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace base {

class OrderedWorker {
public:
    using Job = std::function<void(std::stop_token)>;

    OrderedWorker() = default;
    ~OrderedWorker() { stop(); }
    OrderedWorker(const OrderedWorker&) = delete;
    OrderedWorker& operator=(const OrderedWorker&) = delete;

    // False when the worker was stopped (the job is dropped).
    bool post(Job job);
    void stop();
    // Whether no job waits or runs (for tests that wait for the clicks to be done).
    bool idle() const;

private:
    void loop(std::stop_token stop);

    mutable std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<Job> jobs_;  // guarded by mutex_
    bool running_ = false;  // guarded by mutex_: a job runs
    bool stopped_ = false;  // guarded by mutex_
    std::jthread thread_;   // started by the first post, under mutex_
};

}  // namespace base
