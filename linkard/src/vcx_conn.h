// Connections: the logged-in command channel to one device, opened, logged
// in, kept alive and re-opened by a 100 ms state machine until logout.
//
// Status events are delivered with no lock of the client held (the timer
// walks a copy of the connection list, each entry with a reference), from
// the timer thread, the connection's loop thread and the engine workers; a
// status callback may log out its own connection or log in another. See
// vcx_net_api.h for what callbacks may call.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

#include "base/retry_pace.h"
#include "vcx_net_api.h"
#include "vx_netio.h"

enum vcx_conn_state_t : uint32_t {
    VCX_DISCONNECTED = 0,
    VCX_DISCONNECTING = 1,  // waits out its count-down, then connects again
    VCX_CONNECTING = 2,
    VCX_CONNECTED = 3,
    VCX_WAIT_LOGIN = 4,
    VCX_USERLOGIN = 5,
};

enum vcx_conn_kind_t : int { VCX_KIND_PLATFORM = 1, VCX_KIND_DEVICE = 2 };

// The shortest time from one connect of a connection to its next (ms), whatever its time-out:
// a failed attempt waits out the time-out, and a time-out of 0 or 1 s is no pace.
constexpr int64_t VCX_CONN_RETRY_MS = 2000;
// The pause doubles with each failed attempt since the last log-in, up to this (ms).
constexpr int64_t VCX_CONN_RETRY_MAX_MS = 60000;

enum vcx_lookup_t : int { VCX_LOOKUP_NONE = 0, VCX_LOOKUP_PENDING = 1, VCX_LOOKUP_DONE = 2 };

struct vcx_msg;

struct vcx_conn {
    std::atomic<int> ref;
    int kind;        // 1 platform connection, 2 device connection
    char host[128];  // as given: a name is looked up again after a failed connect
    uint16_t port;
    char addr[16];  // the looked-up dotted address
    uint16_t addr_port;
    char user_name[32];
    char password[32];
    std::mutex lock;  // io, session, addr, and closed against a new io
    std::atomic<uint32_t> state;
    std::atomic<int32_t> ttl;  // 100 ms ticks
    // The starts of its connects: the timer thread's (and the first connect's, made before
    // the list holds the connection).
    base::RetryPace pace{VCX_CONN_RETRY_MS, VCX_CONN_RETRY_MAX_MS};
    // A connect that failed before it went out (no socket, refused at once, a name not looked
    // up): the timer reports the attempt ({1, 1}), as it does one that failed later.
    std::atomic<bool> connect_failed{false};
    uint32_t timeout;                 // seconds
    std::atomic<uint32_t> keepalive;  // seconds, never 0 once logged in
    char session[32];
    std::atomic<int> lookup;
    std::atomic<uint32_t> login_seq;  // sequence number of the outstanding log-in request
    // Platform connections: the log-in server was found (host and port name it now),
    // and the two words of the user log-in (type, version).
    std::atomic<bool> redirected{false};
    int32_t login_words[2] = {0, 0};
    vx_net_io* io;
    vx_proto_record proto;
    void* user;
    vcx_conn_status_cb status;
    std::atomic<bool> closed{false};      // logged out: no status event starts, no io is taken
    std::atomic<bool> login_open{false};  // the log-in attempt under way is not yet reported
    std::deque<vcx_msg*> pushes;          // pushed messages awaiting a worker; engine lock
    std::atomic<uint32_t> pushes_dropped{0};
    vcx_diag_limit diag;  // repeated diagnostics of this connection
    // Device connections logged in through the P2P hooks: the hooks' context, the
    // device's P2P id, and the local ends of the mapped command and media ports
    // (0 = none). The command port is set before the connection is shared and
    // cleared by its logout; the media port is exchanged atomically, so each
    // mapping is unmapped exactly once.
    void* p2p_ctx = nullptr;
    char p2p_id[64] = {};
    std::atomic<int> p2p_cmd_port{0};
    std::atomic<int> p2p_media_port{0};
};

void vcx_conn_ref(vcx_conn* conn);
void vcx_conn_unref(vcx_conn* conn);
inline uint32_t vcx_conn_state(const vcx_conn* conn) { return conn->state.load(); }
void vcx_conn_set_state(vcx_conn* conn, uint32_t state);
// Hands ev to the status callback unless the connection was logged out. No lock held.
void vcx_conn_deliver(vcx_conn* conn, vcx_conn_event* ev);

// A device connection; a platform connection when kind is VCX_KIND_PLATFORM.
vcx_conn* __vcx_conn_new(const char* host, uint16_t port, const char* user, const char* password,
                         uint32_t timeout_s, void* user_data, vcx_conn_status_cb status,
                         int kind = VCX_KIND_DEVICE);
int vcx_conn_connect(vcx_conn* conn);
// Links a new connection into the client's list and starts connecting.
void vcx_conn_add(vcx_conn* conn);
void __conn_close(vcx_conn* conn);
// Closes a connection that is in no list (a one-shot request's): its requests end
// with -1, its link goes, and the caller's reference is dropped.
void vcx_conn_shut(vcx_conn* conn);
// The net's on_remove.
void vcx_conn_IOFin(vx_net_io* io, int reason, void* user);
// One connection timer tick (every 100 ms).
int on_conn_timer(void* data);

// Process-wide net of the connections; set up by vcx_net_init.
void vcx_conn_set_net(vx_net* net);
