// Gives the client its entry points: counted start-up and shut-down, log-ins, requests, media URLs
// and log output. vcx_net_init comes first, as it builds the net, the message engine and the
// timers that serve the connections. A log-in makes a connection, fills in what its kind needs and
// only then lists it. Requests made by connection or by handle meet in dev_request, which checks
// the log-in state and passes them to the engine; their outcomes return through the callback.
// Platform and sub-device handles are looked up in one shared table, while device connections are
// used by pointer.
#define VCX_FILE "vcx_net_api"
#define VX_UNIT "vcx_net_api"
#include "vcx_net_api.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/port_text.h"
#include "data_trans.h"
#include "pt_registry.h"
#include "vcx_conn.h"
#include "vcx_handle.h"
#include "vcx_msg.h"
#include "vcx_netio.h"
#include "vcx_nlogin.h"
#include "vcx_p2p.h"
#include "vx_net.h"
#include "vx_scheduler.h"

namespace {

// Inits not yet matched by an uninit. Only the step from 0 to 1 builds the globals below, and only
// the step from 1 to 0 takes them down.
std::atomic<int> g_start_count{0};
vx_net* g_net;
vx_event* g_req_timer;
vx_event* g_conn_timer;
vx_event* g_nlogin_timer;

// Takes the pointer by reference to clear it, so a second call on the same timer does nothing.
void drop_timer(vx_event*& t) {
    if (t) {
        vx_event_remove(t);
        vx_event_unref(t);
        t = nullptr;
    }
}

// Reads the state once, so the result holds for that moment only: the connection may drop before
// the request is written, and the engine then reports that through the callback.
int logged_in(vcx_conn* conn) {
    uint32_t st = vcx_conn_state(conn);
    if (st == VCX_USERLOGIN) return 1;
    VCX_LOG(2, "!USERlOGIN(%d) stat %d , conn_hdl:%p, ip:%s", 5, int(st), static_cast<void*>(conn),
            conn->host);
    return 0;
}

// Common path of the device and handle requests. On -1 nothing was handed to the engine and cb is
// not called. After that check the engine's own return value is ignored, because failures to send
// arrive through cb as well. A timeout_s of 0 or less takes the connection's time-out.
int dev_request(vcx_conn* conn, int kind, int channel, int id, const void* data, int size,
                const vcx_req_cb* cb, int timeout_s = 0, const vcx_route* route = nullptr,
                const uint8_t* given = nullptr) {
    if (!conn || !logged_in(conn)) return -1;
    msg_eng_send2(conn, id, kind, channel, data, size,
                  timeout_s > 0 ? timeout_s : int(conn->timeout), cb, nullptr, route, given);
    return 0;
}

}  // namespace

int vcx_net_init() {
    if (g_start_count.fetch_add(1) != 0) return 0;
    g_net = vx_net_new();
    // The removal hook is set before the connections are given the net.
    g_net->on_remove = vcx_conn_IOFin;
    vcx_conn_set_net(g_net);
    // The engine runs before its request timer is added, since on_req_timer works on the engine's
    // requests.
    msg_eng_start();
    // Keep this period equal to VCX_REQ_TICK_MS, which states how late after its time-out a
    // request may end.
    g_req_timer = vx_timer_add(1000, on_req_timer, nullptr, nullptr);
    g_conn_timer = vx_timer_add(100, on_conn_timer, nullptr, nullptr);
    g_nlogin_timer = vx_timer_add(100, on_nlogin_timer, nullptr, nullptr);
    pt_register_handlers();
    if (vcx_dns_start() != 0)
        VCX_LOG(1, "host name resolver not started: only dotted addresses work");
    vcx_p2p_init();
    VCX_LOG(3, "init ok!");
    return 0;
}

int vcx_net_uninit() {
    // An uninit without an init is refused: the count never goes below zero, so it
    // cannot keep the next init from starting.
    int count = g_start_count.load();
    // A failed exchange reloads count, so the check for zero is repeated on the fresh value. After
    // the loop count holds the value before the decrement: 3 means two users remain and nothing is
    // stopped, 1 means this call does the shut-down.
    do {
        if (count <= 0) {
            VCX_LOG(1, "uninit refused: not started");
            return -1;
        }
    } while (!g_start_count.compare_exchange_weak(count, count - 1));
    if (count != 1) return 0;
    vcx_p2p_uninit();
    vcx_dns_stop();
    data_trans_shutdown();
    // Each timer is dropped before the part it drives is shut down, so no new tick is due on
    // something already gone.
    drop_timer(g_nlogin_timer);
    vcx_nlogin_shutdown();
    drop_timer(g_conn_timer);
    drop_timer(g_req_timer);
    msg_eng_stop();
    // The connections lose their pointer to the net before it is destroyed.
    vcx_conn_set_net(nullptr);
    vx_net_kill(g_net);
    g_net = nullptr;
    VCX_LOG(3, "uninit ok!");
    return 0;
}

vcx_conn* vcx_net_dev_login(const char* host, uint16_t port, const char* user, const char* password,
                            uint32_t timeout_s, void* user_data, vcx_conn_status_cb status) {
    vcx_conn* c = __vcx_conn_new(host, port, user, password, timeout_s, user_data, status);
    vcx_conn_add(c);
    return c;
}

vcx_conn* vcx_net_dev_p2p_login(void* p2p_ctx, const char* dev_id, uint16_t port, const char* user,
                                const char* password, uint32_t timeout_s, void* user_data,
                                vcx_conn_status_cb status) {
    const size_t n = dev_id ? strlen(dev_id) : 0;
    // The id needs room for its terminator in p2p_id: 63 bytes pass, 64 are refused.
    if (n == 0 || n >= sizeof vcx_conn::p2p_id) {
        VCX_LOG(1, "P2P device id refused: %s", n ? "longer than 63 bytes" : "empty");
        return nullptr;
    }
    const int local = vcx_p2p_map(p2p_ctx, dev_id, port);
    if (local <= 0 || local > 0xFFFF) {
        VCX_LOG(2, "P2P map of %s:%d failed: %d", dev_id, int(port), local);
        // A result above 65535, say 70000, cannot be used as a port but still counts as a mapping
        // and is given back; 0 or less means there is none.
        if (local > 0) vcx_p2p_umap(local, p2p_ctx);
        return nullptr;
    }
    vcx_conn* c =
        __vcx_conn_new("127.0.0.1", uint16_t(local), user, password, timeout_s, user_data, status);
    // The P2P fields are set before vcx_conn_add, since from then on other threads can reach the
    // connection.
    c->p2p_ctx = p2p_ctx;
    // Copies no terminator, so this relies on p2p_id being zeroed when the connection is made.
    memcpy(c->p2p_id, dev_id, n);
    c->p2p_cmd_port = local;
    vcx_conn_add(c);
    return c;
}

int vcx_net_logout(vcx_conn* conn) {
    if (!conn) return 0;
    // The exchange hands each port to one taker, so a logout that meets another logout or a URL
    // request on the same connection does not give a port back twice. A 0 means nothing is mapped.
    if (int cmd = conn->p2p_cmd_port.exchange(0)) vcx_p2p_umap(cmd, conn->p2p_ctx);
    if (int media = conn->p2p_media_port.exchange(0)) vcx_p2p_umap(media, conn->p2p_ctx);
    __conn_close(conn);
    return 0;
}

vcx_hdl vcx_net_cms_login(const char* host, uint16_t port, const char* user, const char* password,
                          int32_t type, int32_t version, uint32_t timeout_s, void* user_data,
                          vcx_conn_status_cb status) {
    vcx_conn* c =
        __vcx_conn_new(host, port, user, password, timeout_s, user_data, status, VCX_KIND_PLATFORM);
    c->login_words[0] = type;
    c->login_words[1] = version;
    // The handle is made before the connection is listed, so when the table is full the connection
    // only needs its first reference dropped and no removal from the list.
    vcx_hdl h = vcx_handles().add(vcx_kind::platform, vcx_conn_holder(c));
    if (!h) {
        VCX_LOG(1, "no free handle for a platform connection");
        vcx_conn_unref(c);
        return 0;
    }
    vcx_conn_add(c);  // the list's reference is the one made with it
    return h;
}

vcx_hdl vcx_net_subdev_open(vcx_hdl platform, const char* dev_id) {
    size_t n = dev_id ? strlen(dev_id) : 0;
    // A longer id would be cut by the message's Dev element and name another device.
    if (n == 0 || n >= sizeof vcx_subdev::dev) {
        VCX_LOG(1, "sub-device id refused: %s", n ? "longer than 31 bytes" : "empty");
        return 0;
    }
    auto parent = vcx_handles().find_as<vcx_conn>(platform, vcx_kind::platform);
    if (!parent) return 0;
    auto sub = std::make_shared<vcx_subdev>(parent.get(), platform, dev_id);
    // Added first, then the platform is looked up again below. vcx_net_hdl_logout works the other
    // way round, removing the platform and then sweeping its sub-devices, so whichever runs first,
    // one of the two finds the new handle and no sub-device outlives its platform's handle.
    vcx_hdl h = vcx_handles().add(vcx_kind::subdev, sub);
    if (!h) VCX_LOG(1, "no free handle for a sub-device");
    // A close of the platform that ran meanwhile did not see this one.
    if (h && !vcx_handles().find(platform, vcx_kind::platform, true)) {
        vcx_handles().remove(h, vcx_kind::subdev, true);
        return 0;
    }
    return h;
}

int vcx_net_hdl_url_get(vcx_hdl h, const vcx_url_req* req, const vcx_req_cb* cb) {
    auto sub = vcx_handles().find_as<vcx_subdev>(h, vcx_kind::subdev);
    return sub ? vcx_net_dev_url_get(sub->parent, req, cb) : -1;
}

int vcx_net_hdl_logout(vcx_hdl h) {
    vcx_table& table = vcx_handles();
    const vcx_kind kind = vcx_handle_kind(h);
    if (kind == vcx_kind::subdev) {
        // The removal decides who closes: a second logout of the same handle finds nothing and
        // gets -1. Requests are ended after it, when new ones can no longer look the handle up.
        if (!table.remove(h, kind)) return -1;
        vcx_msg_complete_owner(h);
        return 0;
    }
    // obj keeps its reference until the function returns, so conn stays valid through the sweep
    // and the close.
    auto obj = table.remove(h, vcx_kind::platform);
    if (!obj) return -1;
    auto* conn = static_cast<vcx_conn*>(obj.get());
    // Its sub-devices name nothing from now on; their requests end with the connection's.
    table.take_if([conn](uint32_t sh, const std::shared_ptr<void>& o) {
        return vcx_handle_kind(sh) == vcx_kind::subdev &&
               static_cast<const vcx_subdev*>(o.get())->parent == conn;
    });
    __conn_close(conn);
    return 0;
}

int vcx_net_hdl_request(vcx_hdl h, int kind, int msg_id, const void* data, int size, int timeout_s,
                        const vcx_req_cb* cb) {
    vcx_table& table = vcx_handles();
    if (vcx_handle_kind(h) == vcx_kind::subdev) {
        auto sub = table.find_as<vcx_subdev>(h, vcx_kind::subdev);
        if (!sub) return -1;
        // route points into the sub-device, so sub must be held until dev_request returns. The
        // handle is stored as owner, which is what vcx_msg_complete_owner looks for at logout.
        vcx_route route{sub->dev, h};
        return dev_request(sub->parent, kind, -1, msg_id, data, size, cb, timeout_s, &route);
    }
    auto conn = table.find_as<vcx_conn>(h, vcx_kind::platform);
    if (!conn) return -1;
    return dev_request(conn.get(), kind, -1, msg_id, data, size, cb, timeout_s);
}

int vcx_net_dev_ctl(vcx_conn* conn, int channel, int msg_id, const void* data, int size,
                    const vcx_req_cb* cb) {
    return dev_request(conn, PT_POST, channel, msg_id, data, size, cb);
}

int vcx_net_dev_cfg_set(vcx_conn* conn, int channel, int param_id, const void* data, int size,
                        const vcx_req_cb* cb, const uint8_t* given) {
    return dev_request(conn, PT_SET, channel, param_id, data, size, cb, 0, nullptr, given);
}

int vcx_net_dev_cfg_get(vcx_conn* conn, int channel, int param_id, const void* data, int size,
                        const vcx_req_cb* cb) {
    return dev_request(conn, PT_GET, channel, param_id, data, size, cb);
}

int vcx_net_dev_url_get(vcx_conn* conn, const vcx_url_req* req, const vcx_req_cb* cb) {
    if (!conn || !req || !logged_in(conn)) return -1;
    // The address the connection reached, so the media side needs no lookup of its own.
    char host[sizeof conn->addr];
    {
        // The lock covers only the copy: the map hooks and the callback below must run without it.
        std::lock_guard<std::mutex> g(conn->lock);
        memcpy(host, conn->addr, sizeof host);
    }
    // Through the P2P hooks the media port is mapped anew for each URL; the last
    // URL's mapping is given back first.
    if (int old = conn->p2p_media_port.exchange(0)) vcx_p2p_umap(old, conn->p2p_ctx);
    int port = req->port, result = 0;
    // Stays false for connections made without the hooks, and for one whose logout has already
    // taken the port; the URL then names req->port.
    if (conn->p2p_cmd_port.load() > 0) {
        const int local = vcx_p2p_map(conn->p2p_ctx, conn->p2p_id, req->port);
        if (local > 0 && local <= 0xFFFF) {
            port = local;
            // Another URL of the same connection made meanwhile loses its mapping now.
            if (int other = conn->p2p_media_port.exchange(local))
                vcx_p2p_umap(other, conn->p2p_ctx);
        } else {
            VCX_LOG(2, "P2P map of %s:%d failed: %d", conn->p2p_id, req->port, local);
            if (local > 0) vcx_p2p_umap(local, conn->p2p_ctx);
            result = -1;
        }
    }
    char url[1024];
    vcx_url_build(url, sizeof url, host, port, req->mode, req->channel, req->stream, req->start,
                  req->end, req->property);
    if (cb && cb->cb) {
        // The callback runs on the calling thread before this function returns. It gets a copy of
        // the record, and both the copy and the URL text live on this stack, so it must copy
        // whatever it wants to keep.
        vcx_req_cb rec = *cb;
        vcx_conn_event ev{0, result, uint32_t(strlen(url)), url};
        rec.cb(&rec, &ev);
    }
    return result;
}

char* vcx_url_build(char* area, int size, const char* host, int port, int mode, int channel,
                    int stream, uint32_t start, uint32_t end, const char* property) {
    if (!area || size <= 0) return nullptr;
    snprintf(area, size_t(size), "rtsp://%s:%d/%d/%d/%d/start=%u&end=%u&property=%s&",
             host ? host : "", port, mode, channel, stream, start, end, property ? property : "");
    return area;
}

// Reverses vcx_url_build. Only the host and port are required: a missing mode, channel or stream
// comes back as -1, a missing start or end as 0, a missing property as empty. Any output pointer
// may be null.
int vcx_url_parse(const char* url, char* host, uint16_t* port, int* mode, int* channel, int* stream,
                  uint32_t* start, uint32_t* end, char* property) {
    const char* p = url ? strstr(url, "://") : nullptr;
    if (!p) return -1;
    char h[256] = "", port_text[16] = "";
    int mo = -1, ch = -1, st = -1;
    // Scanning stops at the first part that does not match and leaves the rest at their initial
    // values. An empty host therefore also ends in -1, because the port is never reached. The
    // widths 255 and 15 leave room for the terminators.
    sscanf(p, "://%255[^:]:%15[^/]/%d/%d/%d/", h, port_text, &mo, &ch, &st);
    // Without a port of 1-65535 (base/port_text.h: digits only, so -1 is none) the URL names
    // nothing that can be opened.
    const int po = base::port_number(port_text);
    if (po == 0) return -1;
    // Builds a scan format from the key: "end=" becomes "end=%255[^&]", which reads up to the next
    // &. An empty value such as "end=&" counts as absent, since the scan needs at least one
    // character. The longest key makes 17 characters, well within fmt.
    auto item = [p](const char* key, char* out) {
        out[0] = 0;
        const char* k = strstr(p, key);
        if (!k) return false;
        char fmt[32];
        snprintf(fmt, sizeof fmt, "%s%%255[^&]", key);
        return sscanf(k, fmt, out) == 1;
    };
    char s[256], e[256], prop[256];
    bool has_s = item("start=", s), has_e = item("end=", e), has_p = item("property=", prop);
    // Outputs are written only from here on, after the last refusal. The whole 256-byte array is
    // copied however short the host is.
    if (host) memcpy(host, h, sizeof h);
    if (port) *port = uint16_t(po);
    if (mode) *mode = mo;
    if (channel) *channel = ch;
    if (stream) *stream = st;
    if (start) *start = has_s ? uint32_t(strtoul(s, nullptr, 10)) : 0;
    if (end) *end = has_e ? uint32_t(strtoul(e, nullptr, 10)) : 0;
    if (property) {
        // The caller's field holds 128 bytes: the property is cut to fit.
        const char* p = has_p ? prop : "";
        size_t n = strnlen(p, 127);
        memcpy(property, p, n);
        property[n] = '\0';
    }
    return 0;
}

void vcx_log_printf(int level, int line, const char* function, const char* module, const char* file,
                    const char* format, ...) {
    // Higher levels are more detailed; one above the current setting is dropped before any
    // formatting is done.
    if (level > vcx_log_level()) return;
    char text[8192];
    int n = snprintf(text, sizeof text, "%s:%s:(%d):%s =>|", module, file, line, function);
    if (n < 0) return;
    // n is the length the prefix needed, not what was stored. With a prefix of 40 the message gets
    // the remaining 8152 bytes and is cut there; a prefix that fills the buffer skips the message,
    // as the subtraction would otherwise wrap round.
    if (size_t(n) < sizeof text) {
        va_list ap;
        va_start(ap, format);
        vsnprintf(text + n, sizeof text - size_t(n), format, ap);
        va_end(ap);
    }
    vx_log_text(level, function, file, line, text);
}
