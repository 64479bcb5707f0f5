// What a test runs inside a call it wrapped (a program linked with `--wrap` of a library
// call): the wrapper runs the hook on whichever thread made the call, where the test holds
// that thread (until a peer has seen a request, or a callback has returned), as a loaded
// machine may hold it. Set and cleared by the test; run without the lock.
#pragma once

#include <functional>
#include <mutex>
#include <utility>

namespace base::testing {

class CallHook {
public:
    void set(std::function<void()> hook) {
        std::lock_guard<std::mutex> g(lock_);
        hook_ = std::move(hook);
    }
    void run() {
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> g(lock_);
            hook = hook_;
        }
        if (hook) hook();
    }

private:
    std::mutex lock_;
    std::function<void()> hook_;  // lock_
};

}  // namespace base::testing
