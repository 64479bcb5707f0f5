// The library object: the handle table, the event queue and the resolver.
//
// Handles: entry numbers 1..16384, plus 16384 times the entry's generation, so a handle
// released and taken again by another open is refused when the old number comes back.
// The table mutex is held only to look up, reserve, bind or release an entry; an export
// takes a reference to the session under it and does its network work after releasing it.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "vx_addr_parse.h"
#include "vx_event_queue.h"
#include "vx_session.h"

namespace brisel {

class CVxConnect {
public:
    static constexpr int kEntries = 16384;

    // Creates the table once; false when it existed already.
    bool Init();
    void Cleanup();
    bool Ready();

    // Lowest free entry, marked reserved: its handle, or 0 when the table is full.
    int Reserve();
    void Bind(int handle, std::shared_ptr<CVxSession> obj, int type);
    void Unreserve(int handle);
    // The session of `handle` when it is of `type`.
    std::shared_ptr<CVxSession> Find(int handle, int type);
    // Takes the session out of the table; nullptr when `handle` is not of `type`.
    std::shared_ptr<CVxSession> Take(int handle, int type);

    // Per-login stream and talk port overrides.
    bool SetPorts(int login, int stream_port, int talk_port);
    int StreamPort(int login);
    int TalkPort(int login);

    CVxEventQueue& queue() { return queue_; }
    CVxAddrParse& resolver() { return resolver_; }

private:
    struct Entry {
        std::shared_ptr<CVxSession> obj;
        bool reserved = false;
        int type = 0;
        unsigned gen = 0;
        bool ports_set = false;
        int stream_port = 0;
        int talk_port = 0;
    };
    int IndexOf(int handle);  // caller holds mutex_; -1 when the handle is not current

    std::mutex mutex_;
    std::vector<Entry> table_;  // guarded by mutex_
    CVxEventQueue queue_;
    CVxAddrParse resolver_;
};

CVxConnect& vx_library();

// Releases a handle's session: out of the table, closed, its queued events dropped.
// False when `handle` is not of `type`.
bool vx_release(int handle, int type);

}  // namespace brisel
