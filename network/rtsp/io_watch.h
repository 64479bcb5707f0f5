// Connection watch of an RTSP session: a source record that owns the connection's
// socket, reads it into messages and writes queued requests as the socket takes them.
//
// The callbacks (on_message, on_closed, on_error) run on the watch's loop thread and never
// under the watch's lock: they may write to the watch (io_watch_write_data), take it off
// its loop and drop their reference to it; the loop keeps the record alive until the
// dispatch returns. destroy_notify runs at finalisation, on whatever thread drops the last
// reference.
#pragma once

#include <cstdint>

#include "rtsp_reader.h"
#include "vx_event.h"

// While this much waits in the queue, new data is refused.
constexpr uint32_t IO_WATCH_QUEUE_LIMIT = 262144;

struct io_watch;
typedef int (*io_watch_message_fn)(io_watch* watch, rtsp_message* message, void* user);
typedef int (*io_watch_closed_fn)(io_watch* watch, void* user);
typedef int (*io_watch_error_fn)(io_watch* watch, int code, void* user);

struct io_watch {
    vx_gsource base;  // read interest on the socket, no time-out
    vx_queue* queue;  // items {block, length}
    uint8_t* current;
    uint32_t offset;
    uint32_t current_length;
    uint32_t queued_bytes;
    int last_error;
    vx_mutex* lock;  // queue, current, offset, current_length, queued_bytes
    rtsp_ctx* reader;
    int read_error;
    io_watch_message_fn on_message;
    io_watch_closed_fn on_closed;
    io_watch_error_fn on_error;
    void* user;
    void (*destroy_notify)(void* user);
};

// The watch takes the socket over (closed at finalisation). One reference, the caller's.
io_watch* io_watch_new(int fd, io_watch_message_fn on_message, io_watch_closed_fn on_closed,
                       io_watch_error_fn on_error, void* user, void (*destroy_notify)(void*));
// Writes the block (from my_alloc, taken over) now or queues what the socket does not take:
// 0 written or queued, -3 refused (queue full), -7 socket error.
int io_watch_write_data(io_watch* watch, uint8_t* block, uint32_t length);
