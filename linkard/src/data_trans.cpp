#define VX_UNIT "src/data_trans"
#define VCX_FILE "data_trans"
#include "data_trans.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/byte_reader.h"
#include "net/net_connect.h"
#include "vx_gsource_scheduler.h"
#include "runtime/vx_log.h"
#include "vcx_net_api.h"

struct data_trans_ctl {
    vx_gsource head;
    data_trans* trans;  // one session reference, dropped at finalize
    int connect_ticks;  // loop thread; ticks the connect may still take
};

namespace {

std::mutex g_loops_lock;
data_io_loop* g_ctl_loop = nullptr;   // g_loops_lock
data_io_loop* g_data_loop = nullptr;  // g_loops_lock
std::atomic<int> g_live{0};

void loops(data_io_loop** ctl, data_io_loop** data) {
    std::lock_guard<std::mutex> g(g_loops_lock);
    if (!g_ctl_loop) g_ctl_loop = data_io_loop_new();
    if (!g_data_loop) g_data_loop = data_io_loop_new();
    *ctl = g_ctl_loop;
    *data = g_data_loop;
}

// Session lock held on entry and return; released around the callback. Nothing
// is delivered once the session is killed.
void deliver(data_trans* t, std::unique_lock<std::mutex>& g, const uint8_t* msg, uint32_t len,
             int status) {
    if (t->killed || !t->params.callback) return;
    data_trans_cb cb = t->params.callback;
    void* user = t->params.user;
    g.unlock();
    cb(user, msg, len, status);
    g.lock();
}

// Session lock held. Takes a reference on the data I/O record for a write
// outside the lock; none when there is no record.
data_io* io_ref(data_trans* t) {
    if (!t->io) return nullptr;
    vx_event_ref(&t->io->head);
    return t->io;
}

void write_unlocked(data_trans* t, std::unique_lock<std::mutex>& g, const void* data,
                    uint32_t len) {
    data_io* io = io_ref(t);
    if (!io) return;
    g.unlock();
    (void)data_msg_write(io, data, len, &t->seq);
    vx_event_unref(&io->head);
    g.lock();
}

void send_keepalive(data_trans* t, std::unique_lock<std::mutex>& g) {
    uint8_t m[DATA_MSG_HEAD] = {};
    write_unlocked(t, g, m, sizeof m);
}

void send_request(data_trans* t, std::unique_lock<std::mutex>& g) {
    if (!t->request) return;
    uint8_t* r = t->request;
    uint16_t id;
    uint32_t len;
    memcpy(&id, r, 2);
    memcpy(&len, r + 8, 4);
    base::put_be16(r, id);
    base::put_be32(r + 8, len);
    write_unlocked(t, g, r, DATA_MSG_HEAD + len);
}

void on_io_message(void* owner, const uint8_t* msg, uint32_t len, int status) {
    auto* t = static_cast<data_trans*>(owner);
    std::unique_lock<std::mutex> g(t->lock);
    if (t->killed) return;
    if (status != 0 || !msg) {
        deliver(t, g, nullptr, 0, -1);
        return;
    }
    // Every length is checked against the frame before the owner sees the message.
    if (len < DATA_MSG_HEAD || base::be32(msg + 8) > len - DATA_MSG_HEAD) {
        VCX_LOG_LIMITED(&t->diag, 1, "TRANS message of %u bytes with body length %u dropped", len,
                        len >= DATA_MSG_HEAD ? base::be32(msg + 8) : 0u);
        return;
    }
    uint16_t id = base::be16(msg);
    t->idle_ticks = 0;
    if (id == 0) {
        VX_LOG(4, "TRANS KEEP id: 0x%04x\n", id);
        return;
    }
    VX_LOG(4, "TRANS RSP id: 0x%04x \n", id);
    t->state = 1;
    deliver(t, g, msg, DATA_MSG_HEAD + base::be32(msg + 8), 0);
}

void on_io_finalize(void* owner) {
    auto* t = static_cast<data_trans*>(owner);
    VX_LOG(4, "__data_trans_watch_finalize trans:%p\n", static_cast<void*>(t));
    __data_trans_unref(t);
}

// Session lock held. Hands the connected socket to a new data I/O record on the data loop.
void connected(data_trans* t, std::unique_lock<std::mutex>& g, data_io_loop* data_loop) {
    __data_trans_ref(t);
    t->io = data_io_new(t->socket, t, t->timeout_s, on_io_message, on_io_finalize);
    t->socket = -1;
    t->connected = true;
    t->io->thread_id = data_loop->thread_id;
    vx_gsource_attach(&t->io->head, data_loop->loop);
    send_request(t, g);
}

int tick(data_trans* t, std::unique_lock<std::mutex>& g) {
    if (++t->keepalive_ticks >= t->timeout_s * 0.2) {
        t->keepalive_ticks = 0;
        send_keepalive(t, g);
        if (t->killed) return 0;
    }
    if (++t->idle_ticks < t->timeout_s) return 1;
    deliver(t, g, nullptr, 0, -3);
    return 0;
}

int ctl_dispatch(vx_event* record, int revents, void* user) {
    auto* t = static_cast<data_trans*>(user);
    vx_tick_point("data session tick", t);
    std::unique_lock<std::mutex> g(t->lock);
    if (t->killed) return 0;
    if (t->connected) return tick(t, g);
    // The connect's end is polled at each tick (net::kConnectPollMs).
    (void)revents;
    auto* c = reinterpret_cast<data_trans_ctl*>(record);
    const int ended = t->socket >= 0 ? net::connect_wait(t->socket, 0) : -EBADF;
    if (ended == 0 && --c->connect_ticks > 0) return 1;
    if (ended < 0) {
        // A refused or failed connect is reported, not left to the owner's time-outs.
        VX_LOG(2, "data connection to %s:%d failed: %d\n", t->params.host, t->params.port, -ended);
    }
    if (ended != 1) {
        deliver(t, g, nullptr, 0, -2);
        return 0;
    }
    data_io_loop *ctl_loop, *data_loop;
    loops(&ctl_loop, &data_loop);
    connected(t, g, data_loop);
    vx_event_set_timeout(record, 1.0);
    return 1;
}

void ctl_finalize(vx_event* record) {
    auto* c = reinterpret_cast<data_trans_ctl*>(record);
    VX_LOG(4, "__data_trans_timer_finalize trans:%p\n", static_cast<void*>(c->trans));
    if (c->head.fd >= 0) close(c->head.fd);
    __data_trans_unref(c->trans);
}

}  // namespace

data_trans* qiv_data_trans_new() {
    auto* t = new data_trans;
    g_live++;
    VX_LOG(4, "qiv_data_trans_new trans:%p\n", static_cast<void*>(t));
    return t;
}

void data_trans_set_param(data_trans* t, const data_trans_params* p) {
    std::lock_guard<std::mutex> g(t->lock);
    t->params = *p;
    t->params.host[sizeof t->params.host - 1] = 0;
    if (p->timeout_s >= 1) t->timeout_s = p->timeout_s;
}

int data_trans_set_request(data_trans* t, uint16_t id, const void* body, uint32_t length) {
    if (length > DATA_REQUEST_SIZE - DATA_MSG_HEAD) return -1;
    std::lock_guard<std::mutex> g(t->lock);
    if (!t->request) t->request = new uint8_t[DATA_REQUEST_SIZE]();
    uint8_t* r = t->request;
    memcpy(r, &id, 2);
    r[2] = 1;
    r[3] = 1;
    memcpy(r + 8, &length, 4);
    if (length) memcpy(r + DATA_MSG_HEAD, body, length);
    return 0;
}

int data_trans_start(data_trans* t) {
    data_io_loop *ctl_loop, *data_loop;
    loops(&ctl_loop, &data_loop);
    std::unique_lock<std::mutex> g(t->lock);
    if (t->ctl || t->io || t->killed) return -1;
    int fd = net::tcp_socket();
    if (fd < 0) return -1;
    fd = data_sock_bind_any(fd);
    t->socket = fd;
    if (fd < 0) return -1;
    int r = data_sock_connect(fd, t->params.host, t->params.port);
    if (r != 0 && r != -EINPROGRESS && r != -EAGAIN) return r;
    data_trans_ctl* c;
    if (r != 0) {
        // The control loop polls the socket for the connect's end; the socket itself goes
        // to the data loop.
        c = reinterpret_cast<data_trans_ctl*>(vx_gsource_new(0, sizeof(data_trans_ctl), -1));
        c->head.timeout_ms = net::kConnectPollMs;
        c->connect_ticks = (t->timeout_s > 0 ? t->timeout_s : 1) * 1000 / net::kConnectPollMs;
    } else {
        c = reinterpret_cast<data_trans_ctl*>(vx_gsource_new(0, sizeof(data_trans_ctl), -1));
        c->head.timeout_ms = 1000;
        connected(t, g, data_loop);
    }
    __data_trans_ref(t);
    c->trans = t;
    c->head.user = t;
    c->head.dispatch = ctl_dispatch;
    c->head.finalize = ctl_finalize;
    t->ctl = c;
    vx_gsource_attach(&c->head, ctl_loop->loop);
    return 0;
}

int data_trans_send(data_trans* t, uint8_t* msg) {
    uint32_t len = base::be32(msg + 8);
    if (len > DATA_FRAME_MAX - DATA_MSG_HEAD) return -1;
    msg[3] = 0;
    data_io* io = nullptr;
    {
        std::lock_guard<std::mutex> g(t->lock);
        if (t->state == 1 && !t->killed) io = io_ref(t);
        if (!io) {
            t->state = 2;
            return -1;
        }
    }
    int r = data_msg_write(io, msg, DATA_MSG_HEAD + len, &t->seq);
    vx_event_unref(&io->head);
    if (r != 0) {
        std::lock_guard<std::mutex> g(t->lock);
        t->state = 2;
    }
    return r;
}

int __data_trans_kill(data_trans* t) {
    vx_gsource* records[2] = {nullptr, nullptr};
    {
        std::lock_guard<std::mutex> g(t->lock);
        if (t->killed) return 0;
        t->killed = true;
        VX_LOG(4, "__data_trans_kill trans:%p\n", static_cast<void*>(t));
        if (t->ctl) records[0] = &t->ctl->head;
        if (t->io) {
            data_io_stop(t->io);
            records[1] = &t->io->head;
        }
        t->ctl = nullptr;
        t->io = nullptr;
    }
    // A tick or callback of the session under way on another thread ends before these
    // return; one on this thread is the caller itself. The records' sockets are closed on
    // their loops (data_io's finalize).
    for (vx_gsource* r : records) {
        if (!r) continue;
        vx_event_remove_wait(r);
        vx_gsource_unref(r);
    }
    return 0;
}

void __data_trans_ref(data_trans* t) { t->refs.fetch_add(1); }

void __data_trans_unref(data_trans* t) {
    if (!t || t->refs.fetch_sub(1) != 1) return;
    VX_LOG(4, "__data_trans_unref free trans:%p\n", static_cast<void*>(t));
    delete[] t->request;
    if (t->socket >= 0) close(t->socket);
    delete t;
    g_live--;
}

void data_trans_shutdown() {
    // Sessions just closed are released by their loops within a pass or two.
    for (int i = 0; i < 100 && g_live.load() > 0; i++) usleep(2000);
    data_io_loop *ctl, *data;
    {
        std::lock_guard<std::mutex> g(g_loops_lock);
        // Sessions still open keep their records on the loops: the loops stay until the
        // next shut-down finds none, rather than leave records pointing at freed loops.
        if (g_live.load() > 0) {
            VX_LOG(2, "data-transfer sessions still open: loops kept\n");
            return;
        }
        ctl = g_ctl_loop;
        data = g_data_loop;
        g_ctl_loop = g_data_loop = nullptr;
    }
    data_io_loop_free(ctl);
    data_io_loop_free(data);
}

int data_trans_live_count() { return g_live.load(); }
