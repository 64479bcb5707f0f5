// What every handle of the table holds: a session object with its own receive thread.
#pragma once

#include <atomic>
#include <memory>

#include "brisel.h"
#include "vx_socket.h"

namespace brisel {

enum VxHandleType { kHandleLogin = 1, kHandleStream = 2, kHandleRec = 3, kHandleTalk = 4, kHandleUpg = 5 };

class CVxSession : public VxThread {
public:
    explicit CVxSession(int protocol) : protocol_(protocol) {}
    int protocol() const { return protocol_; }
    int handle() const { return handle_.load(); }
    void set_handle(int h) { handle_.store(h); }
    // Ends the session: stops its thread (without waiting when called from it), closes
    // its sockets, posts its closing event. Called once, by the handle's release.
    virtual void Close() = 0;

protected:
    const int protocol_;
    std::atomic<int> handle_{0};
};

// Posts one event through the library's queue (nothing without a callback).
void vx_post_event(ZoltEventCallback cb, void* user, int handle, int type, int data_type,
                   const void* data, int len, int priority);

}  // namespace brisel
