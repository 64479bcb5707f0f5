// The reference-counted base of the media libraries' objects. The count starts
// at 1 (the creator's reference); the Release that brings it to 0 deletes the
// object. Both calls may come from any thread.
#pragma once

#include <atomic>

namespace base {

class IVyrUnknown {
public:
    // Returns the new count.
    virtual int AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    // Returns the count found before the decrement; deletes the object when
    // that was 1 or less.
    virtual int Release() {
        const int before = refs_.fetch_sub(1, std::memory_order_acq_rel);
        if (before <= 1) delete this;
        return before;
    }

    IVyrUnknown(const IVyrUnknown&) = delete;
    IVyrUnknown& operator=(const IVyrUnknown&) = delete;

protected:
    IVyrUnknown() = default;
    virtual ~IVyrUnknown() = default;

private:
    std::atomic<int> refs_{1};
};

}  // namespace base
