#define VCX_FILE "vcx_conn"
#define VX_UNIT "vcx_conn"
#include "vcx_conn.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bodies/pt_platform_session.h"
#include "pt_dev_login.h"
#include "vcx_msg.h"
#include "vcx_netio.h"
#include "vcx_proto.h"
#include "vx_mem.h"

// Lock order: g_list_lock, then a connection's lock, then the request list.
// No lock is held while a status event is delivered.

namespace {

// Read by loop threads dropping links while the client shuts down; the net
// itself outlives them (vx_net_kill joins them before its last reference goes).
std::atomic<vx_net*> g_net{nullptr};
std::mutex g_list_lock;
std::vector<vcx_conn*> g_conns;  // newest first; each entry holds the list's reference; g_list_lock
int g_ticks;

void send_status(vcx_conn* c, uint32_t id, int32_t error) {
    vcx_conn_event ev{id, error, 0, nullptr};
    vcx_conn_deliver(c, &ev);
}

vx_net_io* __conn_io_set(vx_net_io* io, vcx_conn* c);

// Any failure waits out the time-out (and at least VCX_CONN_RETRY_MS from the failed connect's
// start), then connects again, looking the name up again first: the device may have moved.
// The link is dropped at once, so requests in flight on it end now rather than at their
// time-outs.
void fail(vcx_conn* c) {
    vcx_conn_set_state(c, VCX_DISCONNECTING);
    c->ttl = int32_t(c->timeout * 10);
    int done = VCX_LOOKUP_DONE;
    c->lookup.compare_exchange_strong(done, VCX_LOOKUP_NONE);
    __conn_io_set(nullptr, c);
    vcx_msg_complete_conn(c);
}

// A connect that failed before it went out: told by the timer (on its thread, never on the
// caller's of the log-in), as the attempts that fail later are.
void fail_at_once(vcx_conn* c) {
    fail(c);
    c->connect_failed = true;
}

void conn_unref_void(void* data) { vcx_conn_unref(static_cast<vcx_conn*>(data)); }

vx_net_io* __conn_io_set(vx_net_io* io, vcx_conn* c) {
    vx_net_io* old;
    {
        std::lock_guard<std::mutex> g(c->lock);
        old = c->io;
        // A connection that was logged out takes no new link: a connect that
        // raced with the logout gives its object straight back to be killed.
        if (io && c->closed.load()) {
            old = io;
            io = nullptr;
            vx_net_io_ref(old);
        } else {
            if (io) vx_net_io_ref(io);
            c->io = io;
        }
    }
    VCX_LOG(3, "diff:%d, old:%p, new:%p", old != io, static_cast<void*>(old),
            static_cast<void*>(io));
    if (old) {
        if (old != io) {
            VCX_LOG(3, "kill old:%p", static_cast<void*>(old));
            // After the client's shut-down the net is gone; the object still dies.
            vx_net* net = g_net.load();
            if (!net || vx_net_remove_io(net, old) != 0) vx_net_io_kill(old);
        }
        vx_net_io_unref(old);
    }
    return old;
}

void __dns_cb(void* asker, const sockaddr_in* addr, int err) {
    auto* c = static_cast<vcx_conn*>(asker);
    if (err == 0) {
        char ip[16];
        inet_ntop(AF_INET, &addr->sin_addr, ip, sizeof ip);
        {
            std::lock_guard<std::mutex> g(c->lock);
            memcpy(c->addr, ip, sizeof ip);
            c->addr_port = ntohs(addr->sin_port);
        }
        c->lookup = VCX_LOOKUP_DONE;
        VCX_LOG(4, "host:%s\t ====> ip:%s, port:%d, err:%d\n", c->host, ip, ntohs(addr->sin_port),
                err);
    } else {
        VCX_LOG(4, "host:%s\t xxxx> err:%d\n", c->host, err);
        c->lookup = VCX_LOOKUP_NONE;
    }
    vcx_conn_unref(c);
}

void _connect_cb(vx_net_io* io, void* user) {
    auto* c = static_cast<vcx_conn*>(user);
    VCX_LOG(2, ">>>> call __conn_io_set(hdl:%p)", static_cast<void*>(c));
    __conn_io_set(io, c);
    vx_net_io_set_on_packet(io, msg_eng_recv);
    vcx_conn_set_state(c, VCX_CONNECTED);
    VCX_LOG(3, "vx_connection_connect 2 OK, set io reader: ip:%s", c->host);
}

void __dev_login_cb(vcx_req_cb* rec, vcx_conn_event* ev) {
    auto* c = static_cast<vcx_conn*>(rec->user);
    // Each attempt is reported once: a drop or the timer may have reported it.
    if (!c->login_open.exchange(false)) return;
    // A success that came too late to log in (the connection gave up waiting) is
    // reported as the time-out it was: the caller would believe a connection that is down.
    if (ev->error == 0 && vcx_conn_state(c) != VCX_USERLOGIN) {
        ev->error = VCX_E_TIMEOUT;
        ev->size = 0;
        ev->data = nullptr;
    }
    ev->id = 1;
    if (ev->error != 0) {
        fail(c);
        VCX_LOG(2, " DISCONNECTING >>>>> conn:%p, ip:%s, port:%d", static_cast<void*>(c), c->host,
                c->port);
    }
    vcx_conn_deliver(c, ev);
}

// The platform's answer to the log-in server query: the server to log in on. Only a
// literal IPv4 address is taken (a name from a peer is never looked up) and a real port.
bool take_login_server(vcx_conn* c, const vcx_conn_event* ev) {
    pt_msg_getloginserver_rsp rsp{};
    if (!ev->data || ev->size < sizeof rsp) return false;
    memcpy(&rsp, ev->data, sizeof rsp);
    char host[sizeof rsp.Host + 1] = {};
    memcpy(host, rsp.Host, strnlen(rsp.Host, sizeof rsp.Host));
    in_addr a{};
    if (inet_pton(AF_INET, host, &a) != 1 || rsp.Port <= 0 || rsp.Port > 0xFFFF) {
        VCX_LOG_LIMITED(&c->diag, 1,
                        "log-in server refused: '%.127s':%d is no IPv4 address and port", host,
                        int(rsp.Port));
        return false;
    }
    std::lock_guard<std::mutex> g(c->lock);
    pt_copy_text(c->host, sizeof c->host, host);
    c->port = uint16_t(rsp.Port);
    return true;
}

// The answer to the log-in server query (the first step of a platform log-in):
// reconnect to the server it names, or report the failure as a disconnection.
void __cms_login_cb(vcx_req_cb* rec, vcx_conn_event* ev) {
    auto* c = static_cast<vcx_conn*>(rec->user);
    if (!c->login_open.exchange(false)) return;
    if (ev->error == 0 && take_login_server(c, ev)) {
        c->redirected = true;
        // The next tick connects to the log-in server; the query's link goes now
        // (state 0 first, so its end is no loss to report).
        vcx_conn_set_state(c, VCX_DISCONNECTED);
        c->ttl = int32_t(c->timeout * 10);
        c->lookup = VCX_LOOKUP_NONE;
        __conn_io_set(nullptr, c);
        VCX_LOG(2, " GETLOGINSERVER >>>>> conn:%p, ip:%s, port:%d", static_cast<void*>(c), c->host,
                c->port);
        return;
    }
    VCX_LOG_LIMITED(&c->diag, 1, "\x1b[0;32m>>>>>>>> %s\n\x1b[0000m", "redirect error");
    fail(c);
    send_status(c, 2, ev->error ? ev->error : VCX_E_BAD_ANSWER);
}

void send_login(vcx_conn* c) {
    // In WAIT_LOGIN before the write: the reply may come back at once.
    vcx_conn_set_state(c, VCX_WAIT_LOGIN);
    c->ttl = int32_t(c->timeout * 10);
    c->login_open = true;
    if (c->kind == VCX_KIND_DEVICE) {
        _NET_DEV_MSG_LOGIN_REQ body{};
        pt_copy_text(body.UserName, sizeof body.UserName, c->user_name);
        // Cut to the 16-byte field, not necessarily terminated; the rest stays zero.
        memcpy(body.PassWord, c->password, std::min(strlen(c->password), sizeof body.PassWord));
        body.KeepAliveTime = int32_t(c->timeout);
        vcx_req_cb cb{0, c, __dev_login_cb};
        msg_eng_send2(c, 1000, PT_POST, 0, &body, sizeof body, int(c->timeout), &cb, &c->login_seq);
    } else if (!c->redirected.load()) {
        // First ask which server to log in on.
        pt_msg_getloginserver_req body{};
        pt_copy_text(body.User, sizeof body.User, c->user_name);
        {
            std::lock_guard<std::mutex> g(c->lock);
            pt_copy_text(body.Host, sizeof body.Host, c->host);
        }
        vcx_req_cb cb{0, c, __cms_login_cb};
        msg_eng_send2(c, 200, PT_POST, -1, &body, sizeof body, int(c->timeout), &cb, &c->login_seq);
    } else {
        pt_msg_userlogin_req body{};
        pt_copy_text(body.Name, sizeof body.Name, c->user_name);
        pt_copy_text(body.Password, sizeof body.Password, c->password);
        body.Type = c->login_words[0];
        body.Version = c->login_words[1];
        vcx_req_cb cb{0, c, __dev_login_cb};
        msg_eng_send2(c, 201, PT_POST, -1, &body, sizeof body, int(c->timeout), &cb, &c->login_seq);
    }
}

// Runs on the timer thread with no lock held, holding a reference on c.
void check_conn(vcx_conn* c) {
    if (c->closed.load()) return;
    int32_t ttl = --c->ttl;
    switch (vcx_conn_state(c)) {
        case VCX_DISCONNECTED:
            vcx_conn_connect(c);
            break;
        case VCX_DISCONNECTING:
            // Every failed attempt is told, at the pace of the attempts.
            if (c->connect_failed.exchange(false)) send_status(c, 1, 1);
            if (ttl <= 0 && c->pace.due(base::steady_ms())) {
                vcx_conn_set_state(c, VCX_DISCONNECTED);
                c->ttl = int32_t(c->timeout * 10);
            }
            break;
        case VCX_CONNECTING:
            if (ttl <= 0) {
                VCX_LOG(3, "\x1b[0;32m>>>>>>>> %s\n\x1b[0000m",
                        "__each_conn_check_stat: open timeout");
                fail(c);
                send_status(c, 1, 1);
            }
            break;
        case VCX_CONNECTED:
            send_login(c);
            break;
        case VCX_WAIT_LOGIN:
            if (ttl <= 0) {
                // Taken before fail(), which ends the log-in request: its callback
                // must find the attempt reported.
                bool report = c->login_open.exchange(false);
                fail(c);
                if (report) send_status(c, 1, VCX_E_TIMEOUT);
            }
            break;
        case VCX_USERLOGIN: {
            c->pace.succeeded();  // a later loss starts again at the first pause
            uint32_t k = c->keepalive * 10;
            if (k == 0) k = 10;
            if (uint32_t(ttl) % k == 0) {
                VCX_LOG(3, ">>>>>>>>>>>>>> keeplive_time:%d, cur ttl:%d, ip:%s",
                        int(c->keepalive.load()), int(ttl), c->host);
                if (proto_keeplive_send(c) == -1) {
                    VCX_LOG(3, "\x1b[0;32m>>>>>>>> %s\n\x1b[0000m",
                            "__each_conn_check_stat: keepalive send < 0");
                    fail(c);
                    send_status(c, 2, 0);
                    break;
                }
            }
            if (ttl <= 0) {
                VCX_LOG(3, "\x1b[0;32m>>>>>>>> %s\n\x1b[0000m",
                        "__each_conn_check_stat: keepalive wait ttl = 0");
                fail(c);
                send_status(c, 2, 0);
            }
            break;
        }
        default:
            break;
    }
}

}  // namespace

void vcx_conn_set_net(vx_net* net) { g_net = net; }

void vcx_conn_ref(vcx_conn* conn) {
    if (conn) conn->ref.fetch_add(1);
}

void vcx_conn_unref(vcx_conn* conn) {
    if (conn && conn->ref.fetch_sub(1) == 1) {
        VCX_LOG(3, "\n\n free ======> conn:%p", static_cast<void*>(conn));
        delete conn;
    }
}

void vcx_conn_set_state(vcx_conn* conn, uint32_t state) { conn->state.exchange(state); }

void vcx_conn_deliver(vcx_conn* conn, vcx_conn_event* ev) {
    if (conn->status && !conn->closed.load()) conn->status(&conn->user, ev);
}

vcx_conn* __vcx_conn_new(const char* host, uint16_t port, const char* user, const char* password,
                         uint32_t timeout_s, void* user_data, vcx_conn_status_cb status, int kind) {
    auto* c = new vcx_conn();
    c->ref = 1;
    c->kind = kind;
    pt_copy_text(c->host, sizeof c->host, host ? host : "");
    c->port = port;
    pt_copy_text(c->user_name, sizeof c->user_name, user ? user : "");
    pt_copy_text(c->password, sizeof c->password, password ? password : "");
    c->state = VCX_DISCONNECTED;
    c->timeout = timeout_s;
    c->ttl = int32_t(timeout_s * 10);
    c->keepalive = 1;
    c->lookup = VCX_LOOKUP_NONE;
    c->proto = vx_proto_record{&vcx_packet_proto, &vcx_msg_proto, c};
    c->user = user_data;
    c->status = status;
    return c;
}

int vcx_conn_connect(vcx_conn* c) {
    int lookup = c->lookup.load();
    if (lookup == VCX_LOOKUP_PENDING) return -1;
    if (lookup == VCX_LOOKUP_NONE) {
        vcx_conn_ref(c);
        // Pending before the query goes out, so a fast answer is not overwritten.
        c->lookup = VCX_LOOKUP_PENDING;
        if (vcx_dns_resolve(c->host, c->port, c, __dns_cb) != 0) {
            VCX_LOG(3, "Resolve host '%s:%d' failed, err:'%d'", c->host, c->port, -1);
            c->lookup = VCX_LOOKUP_NONE;
            vcx_conn_set_state(c, VCX_DISCONNECTING);
            c->ttl = int32_t(c->timeout * 10);
            c->connect_failed = true;
            vcx_conn_unref(c);
            return -1;
        }
        if (c->lookup.load() != VCX_LOOKUP_DONE) return -1;
    }

    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    {
        std::lock_guard<std::mutex> g(c->lock);
        inet_pton(AF_INET, c->addr, &sa.sin_addr);
        sa.sin_port = htons(c->addr_port);
    }
    c->pace.start(base::steady_ms());
    vx_net* net = g_net.load();
    if (!net) {
        VCX_LOG(3, "Connect refused: the network layer is not initialised");
        fail_at_once(c);
        return -1;
    }
    int err = 0;
    vx_socket* sock = vx_socket_new(&err);
    if (!sock) {
        VCX_LOG(3, "Create TCP connection failed, err: '%d'", err);
        fail_at_once(c);
        return -1;
    }
    if (vx_socket_connect(sock, &sa) != 0) {
        vx_socket_free(sock);
        fail_at_once(c);
        return -1;
    }
    bool at_once = !(sock->flags & VX_SOCK_CONNECTING);
    VCX_LOG(3, at_once ? "Connect OK." : "Connecting ...");
    vcx_conn_set_state(c, at_once ? VCX_CONNECTED : VCX_CONNECTING);
    c->ttl = int32_t(c->timeout * 10);

    vcx_conn_ref(c);  // released by the net I/O object's second finalizer
    vx_net_io* io = vx_net_connect_io(net, &c->proto, sock, _connect_cb, conn_unref_void, c, &err);
    if (!io) {
        VCX_LOG(3, "Create net io object failed, err:'%d'", err);
        vcx_conn_unref(c);
        fail_at_once(c);
        return -1;
    }
    vx_net_io_set_on_packet(io, msg_eng_recv);
    VCX_LOG(2, ">>>> call __conn_io_set(hdl:%p)", static_cast<void*>(c));
    __conn_io_set(io, c);
    // A connect refused before the object was installed here was not this
    // connection's to hear (IOFin takes only its own object): it is reported now,
    // not at the end of the open time-out.
    vx_mutex_lock(io->lock);
    const bool gone = !io->net;
    vx_mutex_unlock(io->lock);
    if (gone) vcx_conn_IOFin(io, 0, c);
    vx_net_io_unref(io);  // the connection's field holds its own reference
    if (at_once) VCX_LOG(3, "vx_connection_connect 1 OK, set io reader: ip:%s", c->host);
    return 0;
}

void vcx_conn_add(vcx_conn* conn) {
    vcx_conn_connect(conn);
    std::lock_guard<std::mutex> g(g_list_lock);
    g_conns.insert(g_conns.begin(), conn);
}

void __conn_close(vcx_conn* conn) {
    {
        std::lock_guard<std::mutex> g(g_list_lock);
        auto it = std::find(g_conns.begin(), g_conns.end(), conn);
        if (it == g_conns.end()) return;
        g_conns.erase(it);
    }
    vcx_conn_shut(conn);
}

void vcx_conn_shut(vcx_conn* conn) {
    {
        // Under the connection's lock, so a connect under way sees it (__conn_io_set).
        std::lock_guard<std::mutex> g(conn->lock);
        conn->closed = true;
    }
    VCX_LOG(2, ">>> conn:%p", static_cast<void*>(conn));
    vcx_conn_set_state(conn, VCX_DISCONNECTED);
    vcx_msg_complete_conn(conn);
    VCX_LOG(2, ">>>> call __conn_io_set(hdl:%p)", static_cast<void*>(conn));
    __conn_io_set(nullptr, conn);
    vcx_conn_unref(conn);
}

void vcx_conn_IOFin(vx_net_io* io, int, void* user) {
    auto* c = static_cast<vcx_conn*>(user);
    {
        std::lock_guard<std::mutex> g(c->lock);
        if (c->io != io) return;  // a replaced object
    }
    // Claimed once: the loop thread and a connect that found its link already
    // gone (vcx_conn_connect) may both report the same loss.
    uint32_t st = vcx_conn_state(c);
    do {
        if (st <= VCX_DISCONNECTING) return;
    } while (!c->state.compare_exchange_weak(st, VCX_DISCONNECTING));
    // A log-in under way is reported here, once; taken before fail(), which
    // ends the log-in request, whose callback then stays silent.
    bool report_login = st != VCX_WAIT_LOGIN || c->login_open.exchange(false);
    fail(c);
    VCX_LOG(2, "IOFin >>>>> conn:%p, ip:%s, port:%d", static_cast<void*>(c), c->host, c->port);
    if (st == VCX_USERLOGIN) {
        VCX_LOG(3, "\x1b[0;32m>>>>>>>> %s\n\x1b[0000m", "vcx_conn_IOFin: close ");
        send_status(c, 2, 0);
    } else if (report_login) {
        VCX_LOG(3, "\x1b[0;32m>>>>>>>> %s\n\x1b[0000m", "vcx_conn_IOFin: open timeout");
        send_status(c, 1, 1);
    }
}

int on_conn_timer(void*) {
    // Walks a copy: the steps deliver status events, whose callbacks may log
    // out (which takes the list's lock) or log in.
    std::vector<vcx_conn*> conns;
    {
        std::lock_guard<std::mutex> g(g_list_lock);
        conns = g_conns;
        for (vcx_conn* c : conns) vcx_conn_ref(c);
    }
    for (vcx_conn* c : conns) {
        check_conn(c);
        vcx_conn_unref(c);
    }
    if (++g_ticks % 300 == 0) VCX_LOG(3, "===> list num:%d", int(conns.size()));
    return 0;
}
