// The player library's reference-counted base (shared with the display
// library, from the base library) and its mutex wrapper.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/vyr_unknown.h"

namespace vidrel {

// The one reference-counted base (base/vyr_unknown.h): counts start at 1.
using base::IVyrUnknown;

// Owner-recursive like the mutexes it stands for: the owning thread may take
// it again. Built on a condition variable so that timed waits stay visible to
// the thread checkers.
class CSimpleMutex {
public:
    void Lock() {
        std::unique_lock<std::mutex> l(m_);
        if (owner_ == std::this_thread::get_id()) {
            ++depth_;
            return;
        }
        free_.wait(l, [this] { return depth_ == 0; });
        Take();
    }
    bool TryLock(int ms) {
        std::unique_lock<std::mutex> l(m_);
        if (owner_ == std::this_thread::get_id()) {
            ++depth_;
            return true;
        }
        if (!free_.wait_for(l, std::chrono::milliseconds(ms), [this] { return depth_ == 0; }))
            return false;
        Take();
        return true;
    }
    void Unlock() {
        std::lock_guard<std::mutex> l(m_);
        if (depth_ > 0 && --depth_ == 0) {
            owner_ = std::thread::id();
            free_.notify_one();
        }
    }
    // For std::lock_guard.
    void lock() { Lock(); }
    void unlock() { Unlock(); }

private:
    void Take() {
        owner_ = std::this_thread::get_id();
        depth_ = 1;
    }

    std::mutex m_;
    std::condition_variable free_;
    std::thread::id owner_;
    int depth_ = 0;
};

}  // namespace vidrel
