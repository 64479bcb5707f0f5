// The library's threads that were let go because they were stopped from themselves (a
// log-out from a device's own event callback, a stream stopped from its worker) or from
// another callback, and the closes handed over from a callback: NET_CU_RELEASE waits for
// them, and for every stop under way, once the families have stopped.
//
// And the caller's code the library runs: every callback of the API goes through
// call_out, which marks the thread as inside a callback while it runs. The release that
// would stop the library refuses to run there (it would wait for the threads the
// callback runs on, or stop what the code that called out is still using); a stop or a
// log-out from a callback runs and waits for no other thread: the thread of what it stops
// may be in a callback of its own, stopping what this one runs for.
#pragma once

#include <utility>

#include "base/start_door.h"
#include "base/thread_count.h"

namespace netcu {

base::ThreadCount& threads();

// True while this thread runs a callback of the caller (nested ones count once each): the
// one mark (base::InCallback) that netcu::threads() honours. Such a thread waits for no other
// object's thread: the stop of a stream, a playback or a device there lets its thread go
// (threads().stop and join), and a close that waits for another thread's delivery (a data
// session, a snapshot, a Vyr SDK session) runs beside it (threads().finish).
using CallbackScope = base::InCallback;
inline bool in_callback() { return base::InCallback::here(); }

// A start of what the library runs for the caller (a log-in, a live stream, a playback, a
// download, a talk, an upgrade, a search), counted while the export runs. The last
// NET_CU_RELEASE refuses new ones (the export fails, NET_CU_ERR_STOPPING as the thread's last
// error) and waits for those under way before it closes what is open: a start made from a
// callback the release waits for would run on after it.
class Starting {
public:
    Starting();
    Starting(const Starting&) = delete;
    Starting& operator=(const Starting&) = delete;
    explicit operator bool() const { return bool(entry_); }

private:
    base::StartDoor::Entry entry_;
};

// The door Starting enters: open but while the last release stops the library.
base::StartDoor& start_door();
// True from NET_CU_INIT's start of the families to the last NET_CU_RELEASE.
bool initialised();

// Calls the caller's callback cb (when there is one) with args, marked as a callback.
template <class F, class... A>
void call_out(F* cb, A&&... args) {
    if (!cb) return;
    CallbackScope scope;
    cb(std::forward<A>(args)...);
}

}  // namespace netcu
