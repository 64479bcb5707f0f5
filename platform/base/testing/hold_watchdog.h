// A guard for tests that hold a peer (a device that keeps its answer) to see the code under
// test go on meanwhile: unless the test says the code answered within the limit, the guard
// lets the peer go on a thread of its own, so code that waits for the peer ends its wait and
// the test fails instead of hanging for the peer's whole time-out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace base::testing {

class HoldWatchdog {
public:
    HoldWatchdog(std::function<void()> let_go,
                 std::chrono::milliseconds limit = std::chrono::seconds(30))
        : thread_([this, let_go = std::move(let_go), limit] {
              std::unique_lock<std::mutex> l(lock_);
              if (cv_.wait_for(l, limit, [this] { return answered_; })) return;
              fired_ = true;
              l.unlock();
              let_go();
          }) {}
    ~HoldWatchdog() { answered(); }
    HoldWatchdog(const HoldWatchdog&) = delete;
    HoldWatchdog& operator=(const HoldWatchdog&) = delete;

    // The code answered: the watch ends. True when the limit had passed first and the peer
    // was let go (the code waited for it).
    bool answered() {
        {
            std::lock_guard<std::mutex> l(lock_);
            answered_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable()) thread_.join();
        return fired_;
    }

private:
    std::mutex lock_;
    std::condition_variable cv_;
    bool answered_ = false;  // lock_
    bool fired_ = false;     // lock_ until the thread is joined
    std::thread thread_;     // last: started once the rest is made
};

}  // namespace base::testing
