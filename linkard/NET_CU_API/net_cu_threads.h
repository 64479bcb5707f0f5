// The library's threads that were let go because they were stopped from themselves (a
// log-out from a device's own event callback, a stream stopped from its worker):
// NET_CU_RELEASE waits for them once the families have stopped.
//
// And the caller's code the library runs: every callback of the API goes through
// call_out, which marks the thread as inside a callback while it runs. The release that
// would stop the library refuses to run there (it would wait for the threads the
// callback runs on, or stop what the code that called out is still using); a stop or a
// log-out from a callback runs, and lets go of the calling thread rather than join it.
#pragma once

#include <utility>

#include "base/thread_count.h"

namespace netcu {

base::ThreadCount& threads();

// True while this thread runs a callback of the caller (nested ones count once each).
bool in_callback();

class CallbackScope {
public:
    CallbackScope() { ++depth(); }
    ~CallbackScope() { --depth(); }
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;
    static int& depth() {
        thread_local int d = 0;
        return d;
    }
};

inline bool in_callback() { return CallbackScope::depth() > 0; }

// A start of what the library runs for the caller (a log-in, a live stream, a playback, a
// download, a talk, an upgrade, a search), counted while the export runs. The last
// NET_CU_RELEASE refuses new ones (the export fails, NET_CU_ERR_STOPPING as the thread's last
// error) and waits for those under way before it closes what is open: a start made from a
// callback the release waits for would run on after it.
class Starting {
public:
    Starting();
    ~Starting();
    Starting(const Starting&) = delete;
    Starting& operator=(const Starting&) = delete;
    explicit operator bool() const { return admitted_; }

private:
    bool admitted_ = false;
};

// Calls the caller's callback cb (when there is one) with args, marked as a callback.
template <class F, class... A>
void call_out(F* cb, A&&... args) {
    if (!cb) return;
    CallbackScope scope;
    cb(std::forward<A>(args)...);
}

}  // namespace netcu
