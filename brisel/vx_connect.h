// The library object: the handle table, the event queue and the resolver.
//
// Handles (base::HandleTable): bits 0-13 the entry (16384 entries), 14-16 the kind
// (VxHandleType), 17-30 the entry's generation, so a handle is a positive int, a handle
// released and taken again by another open is refused when the old number comes back, and
// a handle of one kind is refused as another. The table mutex is held only to look up,
// reserve, bind or release an entry; an export takes a reference to the session under it
// and does its network work after releasing it.
#pragma once

#include <memory>
#include <mutex>

#include "base/handle_table.h"
#include "base/start_door.h"
#include "vx_addr_parse.h"
#include "vx_event_queue.h"
#include "vx_session.h"

namespace brisel {

class CVxConnect {
public:
    static constexpr int kEntries = 16384;

    CVxConnect();

    // Opens the table once; false when it was open already.
    bool Init();
    // Refuses every open from now on (Opening) and returns once those under way have ended:
    // the first step of ZoltCleanup, before the searches and the sessions are closed. A log-in
    // accepted meanwhile would outlive the cleanup, and a stream of them kept its event queue
    // from ever being empty.
    void Refuse();
    // Stops the resolver and the event queue (what is still queued is dropped), then closes
    // every session left in the table.
    void Cleanup();
    bool Ready();

    // An open of the exports under way (a log-in, a stream, a playback, a talk, an upgrade):
    // counted from before its entry is reserved until it returns; refused before Init and once
    // Refuse began. A multicast search needs no Init: its open (`search`) is refused only while
    // a cleanup runs.
    class Opening {
    public:
        explicit Opening(bool search = false);
        explicit operator bool() const { return bool(entry_); }

    private:
        base::StartDoor::Entry entry_;
    };
    // The end of a cleanup: searches are opened again.
    void Refused();

    // A free entry of `type`, reserved: its handle (named by nothing until Bind), or 0
    // when the table is full or closed.
    int Reserve(int type);
    void Bind(int handle, std::shared_ptr<CVxSession> obj, int type);
    void Unreserve(int handle, int type);
    // The session of `handle` when it is of `type`.
    std::shared_ptr<CVxSession> Find(int handle, int type);
    // Takes the session out of the table; nullptr when `handle` is not of `type`.
    std::shared_ptr<CVxSession> Take(int handle, int type);

    CVxEventQueue& queue() { return queue_; }
    CVxAddrParse& resolver() { return resolver_; }

private:
    std::mutex mutex_;
    bool ready_ = false;              // guarded by mutex_; between Init and Refuse
    base::StartDoor opens_;           // open from Init to Refuse
    base::StartDoor searches_{true};  // closed from Refuse to Refused
    base::HandleTable<CVxSession> table_;
    CVxEventQueue queue_;
    CVxAddrParse resolver_;
};

CVxConnect& vx_library();

// Releases a handle's session: out of the table, closed, its queued events dropped.
// False when `handle` is not of `type`.
bool vx_release(int handle, int type);

}  // namespace brisel
