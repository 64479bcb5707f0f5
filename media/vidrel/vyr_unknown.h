// The reference-counted base of the player library's objects and its mutex
// wrapper.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>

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
// it again.
class CSimpleMutex {
public:
    void Lock() { m_.lock(); }
    bool TryLock(int ms) { return m_.try_lock_for(std::chrono::milliseconds(ms)); }
    void Unlock() { m_.unlock(); }
    // For std::lock_guard.
    void lock() { Lock(); }
    void unlock() { Unlock(); }

private:
    std::recursive_timed_mutex m_;
};

}  // namespace vidrel
