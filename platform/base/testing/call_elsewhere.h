// Calls a test makes on other threads from inside a library's callback, as an owner that hands
// work to its GUI thread and waits for it would: whether the call returns while the callback
// waits shows whether the callback runs under a lock that the call needs. The wait is bounded,
// so a lock held across the callback fails the test instead of hanging it: the callback gives
// up and returns, the lock goes, and the call returns later. Every thread is joined by join()
// (or the destructor), which the test calls once the library's call that ran the callback has
// returned, never from the callback.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/testing/time_scale.h"

namespace base::testing {

class CallsElsewhere {
public:
    CallsElsewhere() = default;
    CallsElsewhere(const CallsElsewhere&) = delete;
    CallsElsewhere& operator=(const CallsElsewhere&) = delete;
    ~CallsElsewhere() { join(); }

    // Runs `call` on a thread of its own and waits for it at most `limit` (a plain build's,
    // scaled): true with its result in *result when it returned in time.
    bool call(std::function<int()> call, std::chrono::milliseconds limit, int* result) {
        auto done = std::make_shared<std::promise<int>>();
        std::future<int> returned = done->get_future();
        start([call = std::move(call), done] { done->set_value(call()); });
        if (returned.wait_for(scaled(limit)) != std::future_status::ready) return false;
        *result = returned.get();
        return true;
    }
    // A thread of its own that nothing waits for until join().
    void start(std::function<void()> f) {
        std::lock_guard<std::mutex> g(lock_);
        threads_.emplace_back(std::move(f));
    }
    void join() {
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> g(lock_);
            threads.swap(threads_);
        }
        for (auto& t : threads) t.join();
    }

private:
    std::mutex lock_;
    std::vector<std::thread> threads_;  // lock_
};

}  // namespace base::testing
