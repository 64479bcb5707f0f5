/*
 * Carries one socket's traffic both ways from the dispatch of its event loop. Readable events are
 * read into messages until the socket runs dry. Writers send at once while nothing is pending;
 * what the socket does not take is queued with write interest turned on, and flush sends it later
 * and turns the interest off again. The lock covers the whole send path, so the bytes of two
 * blocks cannot mix on the wire; reading and the callbacks run outside it. A dispatch returns 1 to
 * go on and 0 after an end or a failure.
 */
#include "io_watch.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "rtsp_util.h"

namespace {

// A block waiting to be sent. The item owns data until flush moves it to current, after which just
// the item itself is freed.
struct io_watch_item {
    uint8_t* data;
    uint32_t length;
};

void io_watch_item_free(io_watch_item* item) {
    my_free(item->data);
    my_free(item);
}

// Writes current from offset: 0 all written, -3 would block, -7 socket error.
int write_block(io_watch* w, const uint8_t* data, uint32_t length) {
    // An offset past the end would make the unsigned length - offset wrap to a huge count; an
    // offset equal to length is fine and returns 0.
    if (w->offset > length) {
        w->last_error = EINVAL;
        return RTSP_ERROR;
    }
    while (w->offset < length) {
        // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of a SIGPIPE that would
        // end the process.
        ssize_t n = send(w->base.fd, data + w->offset, length - w->offset, MSG_NOSIGNAL);
        if (n > 0) {
            w->offset += static_cast<uint32_t>(n);
        } else if (n == 0) {
            // Nothing taken counts as "would block", which ends the loop instead of spinning in
            // it.
            return RTSP_EINTR;
        } else {
            w->last_error = errno;
            if (errno == EINTR) {
                w->last_error = 0;
                continue;
            }
            // RTSP_EINTR is the code for "would block" here; a real EINTR was retried above.
            return (errno == EAGAIN || errno == EWOULDBLOCK) ? RTSP_EINTR : RTSP_ESYS;
        }
    }
    return 0;
}

// Sends block after block until the queue is empty or the socket is full. The lock is taken anew
// for each block, so writers can queue in between. A block sent in part stays in current with its
// offset, and the next dispatch resumes there.
int flush(io_watch* w) {
    for (;;) {
        vx_mutex_lock(w->lock);
        if (!w->current) {
            auto* item = static_cast<io_watch_item*>(vx_queue_pop_head(w->queue));
            if (!item) {
                // Under the lock, so that a writer queueing now sees the interest gone.
                vx_gsource_del_events(&w->base, VX_EV_WRITE);
                vx_mutex_unlock(w->lock);
                return 1;
            }
            w->current = item->data;
            w->current_length = item->length;
            w->offset = 0;
            // queued_bytes counts what waits in the queue, not the block in current, so a block
            // leaves the count before it is sent.
            w->queued_bytes = w->queued_bytes > item->length ? w->queued_bytes - item->length : 0;
            my_free(item);
        }
        int r = write_block(w, w->current, w->current_length);
        if (r == 0) {
            my_free(w->current);
            w->current = nullptr;
        }
        vx_mutex_unlock(w->lock);
        if (r == RTSP_EINTR) return 1;
        // After a socket error current keeps its block; finalisation frees it.
        if (r != 0) return 0;
    }
}

// Reads until the reader would block, since one event may stand for several messages. A clean end
// of the stream goes to on_closed, any other failure to on_error, and both return 0.
int read_messages(io_watch* w) {
    for (;;) {
        rtsp_message* m = nullptr;
        int r = rtsp_ctx_read_message(w->reader, w->base.fd, &m, &w->read_error);
        if (r == RTSP_OK) {
            if (w->on_message) w->on_message(w, m, w->user);
            continue;
        }
        if (r == RTSP_EINTR) return 1;
        if (r == RTSP_EEOF) {
            if (w->on_closed) w->on_closed(w, w->user);
        } else if (w->on_error) {
            w->on_error(w, r, w->user);
        }
        return 0;
    }
}

int io_watch_dispatch(vx_event* record, int revents, void*) {
    auto* w = reinterpret_cast<io_watch*>(record);
    if (revents < 0) {
        if (w->on_error) w->on_error(w, RTSP_ESYS, w->user);
        return 0;
    }
    // Reading comes first: when it finds the end, nothing more is flushed to the socket.
    if ((revents & VX_EV_READ) && read_messages(w) == 0) return 0;
    if ((revents & VX_EV_WRITE) && flush(w) == 0) return 0;
    return 1;
}

// The socket's close is queued before the owner hears of the end: an owner that waits for
// its sessions to be freed and then for the loops' closes finds it among them.
void io_watch_finalize(vx_event* record) {
    auto* w = reinterpret_cast<io_watch*>(record);
    vx_event_close_fd(&w->base);
    if (w->destroy_notify) w->destroy_notify(w->user);
    rtsp_ctx_close(w->reader);
    my_free(w->current);
    while (auto* item = static_cast<io_watch_item*>(vx_queue_pop_head(w->queue)))
        io_watch_item_free(item);
    vx_queue_free(w->queue);
    vx_mutex_free(w->lock);
}

}  // namespace

io_watch* io_watch_new(int fd, io_watch_message_fn on_message, io_watch_closed_fn on_closed,
                       io_watch_error_fn on_error, void* user, void (*destroy_notify)(void*)) {
    // The cast holds because base is the first member of io_watch; the callbacks below cast the
    // record back the same way.
    auto* w = reinterpret_cast<io_watch*>(vx_gsource_new(VX_EV_READ, sizeof(io_watch), fd));
    w->queue = vx_queue_new();
    w->current = nullptr;
    w->offset = w->current_length = w->queued_bytes = 0;
    w->last_error = 0;
    w->lock = vx_mutex_new();
    w->reader = rtsp_ctx_new();
    w->read_error = 0;
    w->on_message = on_message;
    w->on_closed = on_closed;
    w->on_error = on_error;
    w->user = user;
    w->destroy_notify = destroy_notify;
    w->base.user = w;
    w->base.dispatch = io_watch_dispatch;
    w->base.finalize = io_watch_finalize;
    return w;
}

int io_watch_write_data(io_watch* w, uint8_t* block, uint32_t length) {
    vx_mutex_lock(w->lock);
    uint32_t written = 0;
    // A direct write is allowed with nothing ahead of it; otherwise this block would overtake
    // queued data or land inside a half-sent block.
    if (!w->current && w->queue->length == 0) {
        // Nothing pending: the common case writes at once and never touches the loop.
        w->offset = 0;
        int r = write_block(w, block, length);
        written = w->offset;
        w->offset = 0;
        // Written in full or failed for good: either way the block was taken over and is freed
        // here.
        if (r != RTSP_EINTR) {
            vx_mutex_unlock(w->lock);
            my_free(block);
            return r;
        }
    }
    // The limit is tested before the block is added, so the queue may pass it by one block. A
    // block sent in part above is not refused, because the queue was empty and its count 0; the
    // peer does not get half a message.
    if (w->queued_bytes >= IO_WATCH_QUEUE_LIMIT) {
        vx_mutex_unlock(w->lock);
        my_free(block);
        return RTSP_EINTR;
    }
    auto* item = static_cast<io_watch_item*>(my_alloc(sizeof(io_watch_item)));
    if (written == 0) {
        item->data = block;
    } else {
        // The rest is copied so that data is the start of an allocation and can be freed: with 300
        // of 1000 bytes sent, 700 are copied and the original goes.
        item->data = static_cast<uint8_t*>(my_memdup(block + written, length - written));
        my_free(block);
    }
    item->length = length - written;
    vx_queue_push_tail(w->queue, item);
    w->queued_bytes += item->length;
    uint32_t events = vx_event_get_events(&w->base);
    // Done under the lock that flush holds when it removes the interest, so a block cannot be
    // queued with the interest off. Without a loop the interest is just recorded.
    if (!(events & VX_EV_WRITE)) {
        vx_event_set_events(&w->base, events | VX_EV_WRITE);
        if (w->base.loop) vx_gsource_modify(&w->base, w->base.loop);
    }
    vx_mutex_unlock(w->lock);
    return 0;
}
