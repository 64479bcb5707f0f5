// The reference-counted base of the player library's objects and its mutex
// wrapper.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vidrel {

class IVyrUnknown {
public:
    // Returns the new count.
    virtual int AddRef() = 0;
    // Deletes the object when the count falls to 0 or below; returns the count
    // found before the decrement.
    virtual int Release() = 0;
    virtual ~IVyrUnknown() = default;
};

// AddRef/Release on one count of the object's own; objects start at 1.
template <class Base>
class RefCounted : public Base {
public:
    int AddRef() override { return ++refs_; }
    int Release() override {
        int before = refs_.fetch_sub(1);
        if (before <= 1) delete this;
        return before;
    }

private:
    std::atomic<int> refs_{1};
};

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
