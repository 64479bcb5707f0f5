// The reference-counted base of the display library's objects: the count
// starts at 1 and the release that brings it to 0 deletes the object.
#pragma once

#include <atomic>

namespace glimra {

class IVyrUnknown {
public:
    // Returns the new count.
    virtual int AddRef() { return ++refs_; }
    // Returns the count found before the decrement.
    virtual int Release() {
        int before = refs_.fetch_sub(1);
        if (before <= 1) delete this;
        return before;
    }
    virtual ~IVyrUnknown() = default;

private:
    std::atomic<int> refs_{1};
};

}  // namespace glimra
