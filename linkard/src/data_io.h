// The byte side of the data-transfer sessions: the "$c" frame (0x24 0x63, a
// 16-bit big-endian payload length, the payload), the data I/O record that
// reads frames from a connected socket on a data loop and hands each payload
// to its owner, the frame writer, and the socket routines the sessions use.
//
// Locks: a record's `lock` is held for the whole of each write (frames never
// interleave); the read side runs on the loop thread alone. The owner's
// callbacks run on the loop thread with no lock of this unit held.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>

#include "vx_event.h"

// Largest payload of one frame: the receive and send buffers hold 4 + this.
constexpr uint32_t DATA_FRAME_MAX = 61440;
constexpr uint32_t DATA_FRAME_HEAD = 4;

// msg/len: one frame's payload, valid during the call; status 0 with a payload,
// -1 (no payload) when the connection failed, was closed, or sent a frame longer
// than DATA_FRAME_MAX (the stream cannot be trusted past it).
using data_io_msg_fn = void (*)(void* owner, const uint8_t* msg, uint32_t len, int status);
using data_io_fin_fn = void (*)(void* owner);

struct data_io {
    vx_gsource head;
    pid_t thread_id;  // the data loop's thread, set before attach; read on that thread
    uint8_t* rx_buf;  // loop thread only
    uint32_t rx_count;
    int rx_state;     // 0 frame head, 1 payload
    uint8_t* tx_buf;  // lock
    void* owner;
    data_io_msg_fn on_message;
    data_io_fin_fn on_finalize;  // may be none
    int stopped;                 // lock; writes return 0 at once once set
    int write_timeout_s;
    vx_mutex* lock;
};

// A record for a connected socket (taken over: closed at finalize); the caller
// attaches it to a source loop. write_timeout_s is timeout_s when 1..299, else 1.
data_io* data_io_new(int fd, void* owner, int timeout_s, data_io_msg_fn on_message,
                     data_io_fin_fn on_finalize);
// One frame of `length` payload bytes: 0 written (or the record is stopped), -1
// on a socket error, when length exceeds DATA_FRAME_MAX, or when no byte could be
// written for write_timeout_s seconds (tried every 10 ms). With `seq`, payload
// bytes 4..7 take its next value under the record's lock, so sequence numbers
// reach the wire in order whichever thread writes.
int data_msg_write(data_io* io, const void* data, uint32_t length,
                   std::atomic<uint32_t>* seq = nullptr);
void data_io_stop(data_io* io);

// Socket routines: negative errno values on failure.
int data_sock_bind_any(int fd);  // the socket, or the error (the socket is closed then)
// Starts the connect of a non-blocking socket (net::connect_begin): 0 connected,
// -EINPROGRESS under way, else the error. host: dotted IPv4 text only (never
// looked up); empty means any address.
int data_sock_connect(int fd, const char* host, int port);
// Bytes moved (0 when the socket would block); -1 when the peer closed.
int data_sock_recv_n(int fd, void* buf, int count);
int data_sock_send_n(int fd, const void* buf, int count);
