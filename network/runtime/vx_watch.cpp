// Drives the socket side of one connection. Loop events enter through watch_dispatch, which holds
// the watch lock while received bytes go to funcs->recv, a pending connect is completed or queued
// output is flushed. vx_watch_send formats a message and puts it in the send buffer, and bytes the
// socket does not take wait under WRITE interest. The killed counter is shared by all ways to end:
// the first of peer close, error or local kill reports, and later ones stay silent. funcs must be
// set before the first event or send.
#define VX_UNIT "src/vx_watch"
#include "vx_watch.h"

#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>

#include "vx_io.h"
#include "vx_netio.h"
#include "vx_log.h"

namespace {

constexpr int kStaging = VX_NET_BUF_SLOT_SIZE;

int socket_write(void* owner, const void* bytes, int n) {
    return vx_socket_send(static_cast<vx_watch*>(owner)->sock, bytes, n);
}

// Reading SO_ERROR also clears it, so the value can be fetched only once. A nonzero return means
// that getsockopt itself failed and errno holds the reason.
int pending_socket_error(int fd, int* err) {
    socklen_t len = sizeof *err;
    return getsockopt(fd, SOL_SOCKET, SO_ERROR, err, &len);
}

// Without a loop only the stored interest changes.
void set_interest(vx_watch* w, uint32_t events) {
    vx_event_set_events(&w->ev, events);
    if (w->ev.loop) vx_event_update(&w->ev, w->ev.loop);
}

// Watch lock held; released around the call into the net I/O object.
void leave_net(vx_watch* w, int reason) {
    // The pointer is fetched while the lock is held. Other threads may run during the call, so
    // callers must not rely on watch state they read earlier.
    vx_net_io* io = w->priv_data;
    if (!io) return;
    vx_mutex_unlock(w->lock);
    vx_net_io_remove_notify(io, reason);
    vx_mutex_lock(w->lock);
}

void report_close(vx_watch* w, int by_peer) {
    if (w->killed++ != 0) return;
    BUG_ON(!w->funcs);
    w->funcs->close(w, by_peer);
    // Only a close by the peer is passed on to the net I/O object here.
    if (by_peer) leave_net(w, 0);
}

void report_error(vx_watch* w, int direction, int code) {
    if (w->killed++ != 0) return;
    BUG_ON(!w->funcs);
    w->funcs->error(w, direction, code);
    leave_net(w, code);
}

int on_writable(vx_watch* w) {
    // Writability after a connect says that the attempt has ended, not that it succeeded; SO_ERROR
    // tells which. The flag is cleared first, so later WRITE events go to the flush below.
    if (w->sock->flags & VX_SOCK_CONNECTING) {
        w->sock->flags &= ~VX_SOCK_CONNECTING;
        int err = 0;
        if (pending_socket_error(w->sock->fd, &err) != 0) {
            VX_LOG(2, "getsockopt() after connect() failed\n");
            report_error(w, VX_DIR_WRITE, -errno);
            return 0;
        }
        if (err) {
            report_error(w, VX_DIR_WRITE, -err);
            return 0;
        }
        // Bytes queued while connecting keep the WRITE interest until they are out.
        set_interest(w, VX_EV_READ | (w->write_pending ? VX_EV_WRITE : 0));
        if (!w->priv_data) BUG();
        vx_net_io* io = w->priv_data;
        vx_mutex_unlock(w->lock);
        vx_net_io_connected(io);
        vx_mutex_lock(w->lock);
        return 1;
    }
    int r = vx_net_buf_flush(w->buf, w);
    // Nothing is left to send, so the WRITE interest goes; otherwise an idle, writable socket
    // would keep waking the loop. A positive result keeps it.
    if (r == 0) {
        set_interest(w, vx_event_get_events(&w->ev) & ~uint32_t(VX_EV_WRITE));
        w->write_pending = 0;
        return 1;
    }
    if (r > 0) return 1;
    report_error(w, VX_DIR_WRITE, r);
    return 0;
}

int dispatch_locked(vx_watch* w, int events) {
    BUG_ON(!w->funcs);
    if (events < 0) {
        int err = 0;
        if (pending_socket_error(w->sock->fd, &err) != 0) err = errno;
        report_error(w, VX_DIR_READ, -err);
        return 0;
    }
    if (events & VX_EV_READ) {
        if (w->killed) return 0;
        char area[4096];
        // Reads until the socket is empty: 10000 waiting bytes may come as 4096, 4096 and 1808,
        // then EAGAIN ends the loop. The socket must be non-blocking, or the last recv would stall
        // the loop thread with the watch lock held.
        for (;;) {
            ssize_t n = recv(w->sock->fd, area, sizeof area, 0);
            if (n == 0) {
                report_close(w, 1);
                return 0;
            }
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) break;
                report_error(w, VX_DIR_READ, -errno);
                return 0;
            }
            int r = w->funcs->recv(w, area, int(n));
            if (r) {
                report_error(w, VX_DIR_READ, r);
                return 0;
            }
            // The watch may have been killed while the handler ran, so this is tested before
            // reading on.
            if (w->killed) return 0;
        }
    }
    if (events & VX_EV_WRITE) return on_writable(w);
    return 1;
}

int watch_dispatch(vx_event* ev, int events, void*) {
    // Valid only while ev is the first member of vx_watch.
    auto* w = reinterpret_cast<vx_watch*>(ev);
    vx_mutex_lock(w->lock);
    int r = dispatch_locked(w, events);
    vx_mutex_unlock(w->lock);
    return r;
}

void watch_finalize(vx_event* ev) {
    auto* w = reinterpret_cast<vx_watch*>(ev);
    // The socket goes first, while its loop surely exists (the connection's reference
    // below may be what keeps the loop's scheduler alive): it is closed on the loop's
    // thread, never under the loop's feet.
    if (w->sock && ev->loop) {
        vx_event_loop_close_fd(ev->loop, w->sock->fd);
        w->sock->fd = -1;
    }
    vx_socket_free(w->sock);
    if (w->priv_data) vx_net_io_unref(w->priv_data);
    vx_net_buf_free(w->buf);
    // A watch that never reported an end still holds its receive buffer.
    vx_free(w->rbuf, VX_IO_RBUF_SIZE);
    vx_mutex_free(w->lock);
}

}  // namespace

// The watch takes over the socket and frees it in watch_finalize. funcs is still unset on return.
vx_watch* vx_watch_create(vx_socket* sock) {
    uint32_t interest = (sock->flags & VX_SOCK_CONNECTING) ? VX_EV_WRITE : VX_EV_READ;
    auto* w = vx_event_new_for<vx_watch>(interest, sock->fd);
    w->buf = vx_net_buf_alloc(socket_write);
    w->lock = vx_mutex_new();
    w->sock = sock;
    w->ev.dispatch = watch_dispatch;
    w->ev.finalize = watch_finalize;
    return w;
}

void vx_watch_ref(vx_watch* w) { vx_event_ref(&w->ev); }

void vx_watch_unref(vx_watch* w) { vx_event_unref(&w->ev); }

// Takes no reference itself, yet watch_finalize drops one, so the caller must supply it. It can be
// set only once.
void vx_watch_set_priv_data(vx_watch* w, vx_net_io* io) {
    BUG_ON(w->priv_data);
    w->priv_data = io;
}

int vx_watch_send(vx_watch* w, void* message) {
    BUG_ON(!w->funcs);
    // One staging area per sending thread: a message is formatted whole before
    // any of it is queued.
    static thread_local std::unique_ptr<char[]> area;
    if (!area) area.reset(new char[kStaging]);
    int n = w->funcs->format(w, message, area.get(), kStaging);
    if (n <= 0) {
        VX_LOG(1, "Net format packet failed while sending, drop.\n");
        return n;
    }
    int pending = 0;
    vx_mutex_lock(w->buf->lock);
    int r = vx_net_buf_write(w->buf, w, area.get(), n, &pending);
    vx_mutex_unlock(w->buf->lock);
    if (r == 0) {
        // A peer that stops reading would otherwise get one line per message.
        int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
        // Drops at 5000, 5300, 5900 and 6100 ms log the first, count the next two, then log the
        // fourth with "2 more" and start counting again.
        if (w->full_report_ms == 0 || now - w->full_report_ms >= 1000) {
            VX_LOG(1,
                   "Net watch '%p' send buffer full, message of %d bytes dropped "
                   "(%u more since the last report).\n",
                   static_cast<void*>(w), n, unsigned(w->full_held));
            w->full_report_ms = now;
            w->full_held = 0;
        } else {
            ++w->full_held;
        }
        return VX_E_NOBUFS;
    }
    if (r < 0) {
        VX_LOG(2, "Net watch '%p' send failed.\n", static_cast<void*>(w));
        vx_event_remove(&w->ev);
        report_error(w, VX_DIR_WRITE, r);
        return r;
    }
    // write_pending saves updating the loop for each further message. During a connect WRITE is
    // already set, so only the flag is raised, and on_writable then knows to keep the interest.
    if (pending && !w->write_pending) {
        VX_LOG(4, "!!!!!!!!!!!!!!!!now pending writting!!!\n");
        uint32_t events = vx_event_get_events(&w->ev);
        if (!(events & VX_EV_WRITE)) set_interest(w, events | VX_EV_WRITE);
        w->write_pending = 1;
    }
    return r;
}

// Takes the watch lock itself, so the caller must not hold it. The event leaves the loop first,
// and if an end was already reported no second close follows.
void vx_watch_kill(vx_watch* w) {
    vx_event_remove(&w->ev);
    vx_mutex_lock(w->lock);
    if (w->killed++ == 0) {
        BUG_ON(!w->funcs);
        w->funcs->close(w, 0);
    }
    vx_mutex_unlock(w->lock);
}
