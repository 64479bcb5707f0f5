// Data-transfer sessions: one TCP connection to a device's data port carrying
// messages with a 12-byte header (u16 id, owner's byte, stamp byte, u32 seq,
// u32 body length, big-endian) inside "$c" frames (data_io.h). The session
// connects without blocking, sends the owner's opening request once the
// connection stands, sends keep-alives at a fifth of its time-out and reports
// failures to its owner through one callback.
//
// Threads: two process-wide source loops, the control loop (connect completion,
// then a one-second tick) and the data loop (incoming frames). The owner's
// callback runs on one of them with no lock of this unit held, so it may call
// data_trans_send and __data_trans_kill on its own session. __data_trans_kill
// takes the session's records off their loops with the runtime's
// vx_event_remove_wait: once it has returned, no tick or callback of that session
// runs or will run (but the caller's own; from a callback of another session a
// tick that is itself closing one of this caller's sessions may still end after it).
//
// Lock order: a session's `lock`, then its data I/O record's lock (sends).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "base/log_limit.h"
#include "data_io.h"

constexpr uint32_t DATA_MSG_HEAD = 12;
constexpr uint32_t DATA_REQUEST_SIZE = 4096;  // opening request: head and at most 4084 body bytes

// status 0: msg is one received message (header and body, network order) of len
// bytes, with 12 + its header's length <= len; -1 connection failed or closed by
// the device (a connect that completed with an error is reported as -2 too); -2
// the connection did not complete within timeout_s; -3 nothing came back for
// timeout_s seconds once connected.
using data_trans_cb = void (*)(void* user, const uint8_t* msg, uint32_t len, int status);

struct data_trans_params {
    char host[64];  // dotted IPv4 text
    int port;
    int timeout_s;  // used when >= 1
    void* user;
    data_trans_cb callback;
};

struct data_trans_ctl;

struct data_trans {
    std::atomic<int> refs{1};
    std::atomic<uint32_t> seq{0};
    std::mutex lock;  // every field below unless said otherwise
    data_trans_params params{};
    int socket = -1;  // while connecting; -1 once the data I/O record holds it
    data_trans_ctl* ctl = nullptr;
    data_io* io = nullptr;
    int keepalive_ticks = 0;
    int timeout_s = 5;
    int idle_ticks = 0;
    uint8_t* request = nullptr;  // host order until sent; owned
    int state = 0;               // 0 not ready, 1 ready, 2 failed
    bool killed = false;
    bool connected = false;
    base::LogLimit diag;  // lines the device can repeat at will (locks itself)
};

data_trans* qiv_data_trans_new();
void data_trans_set_param(data_trans* t, const data_trans_params* params);
// The opening request buffer (DATA_REQUEST_SIZE bytes, made on first use) filled
// with id, bytes 2 and 3 = 1, the body length and the body; -1 when the body does
// not fit. Every message takes its sequence number when it is written.
int data_trans_set_request(data_trans* t, uint16_t id, const void* body, uint32_t length);
// 0 connecting or connected; -1 the socket could not be made ready; else the
// negative error of the connect attempt.
int data_trans_start(data_trans* t);
// 0 when the whole message (12 + its length bytes, at most DATA_FRAME_MAX) was
// written; -1 when not ready, killed, too long or the write failed (state 2).
int data_trans_send(data_trans* t, uint8_t* msg);
int __data_trans_kill(data_trans* t);
void __data_trans_ref(data_trans* t);
void __data_trans_unref(data_trans* t);

// Stops the two loops (from the client's shut-down); the next session starts
// them again. While a session is not yet freed the loops are kept.
void data_trans_shutdown();
// Sessions not yet freed (tests).
int data_trans_live_count();
