// Own-protocol client library: start-up, device commands, media URLs and the
// logger. Used from inside the device objects only; nothing here is exported.
//
// Lock order of the client: connection list, then a connection's lock, then
// the request list; the engine's lock stands alone.
//
// Callbacks: no callback of the client (status events, request answers, the
// URL hand-over) runs with a lock of the client held. A status or request
// callback may call anything here, including vcx_net_logout of its own
// connection and vcx_net_dev_login; it should not block for long (two engine
// workers and one timer thread serve every connection), and a synchronous
// request (sync 1) from inside a callback that runs on an engine worker
// waits on that worker; vcx_net_uninit joins the threads callbacks run on and
// is never called from one. After vcx_net_logout no status event starts; one
// already running on another thread may still finish.
#pragma once

#include <cstdint>
#include <mutex>

#include "base/log_limit.h"
#include "runtime/vx_log.h"

// Outcomes of a request besides 0 and the device's own error codes.
enum : int32_t {
    VCX_E_TIMEOUT = 1,       // no answer within the time-out
    VCX_E_FAIL = -1,         // not sent, or the connection dropped or was closed
    VCX_E_BAD_ANSWER = -71,  // the answer was another message's or did not decode
    // Not a request's outcome: the error of the status event that stands for a pushed
    // message the client dropped (its id, no data).
    VCX_E_DROPPED = -72,
};

// Period of the request timer: a request ends at most this long after its time-out.
#define VCX_REQ_TICK_MS 1000

struct vcx_conn;

// The one event record of the client: connection status, request answers and
// the URL hand-over.
struct vcx_conn_event {
    uint32_t id;
    int32_t error;
    uint32_t size;
    void* data;
    // An answer's given map (pt_given of the message core, `size` bytes), or
    // null: the record holds every field whole.
    const uint8_t* given = nullptr;
};

// The caller's callback record; cb gets the address of this record.
struct vcx_req_cb {
    int sync;  // 1: the sending call waits for the answer
    void* user;
    void (*cb)(vcx_req_cb* rec, vcx_conn_event* ev);
};

// Status events of a connection; cb gets the address of the stored user pointer.
using vcx_conn_status_cb = void (*)(void** user, vcx_conn_event* ev);

struct vcx_url_req {
    int port;
    int mode;  // 0 live, 1 playback
    int channel;
    int stream;
    uint32_t start;
    uint32_t end;
    const char* property;  // or none
};

int vcx_net_init();
int vcx_net_uninit();

// Never fails: progress and failures arrive as status events (id 1 log-in
// result, id 2 disconnected, any other id a message the device pushed). A pushed
// message dropped from a full queue (vcx_msg.h) comes as its id with error
// VCX_E_DROPPED and no data, once per message, on the thread that received the one
// that took its place.
vcx_conn* vcx_net_dev_login(const char* host, uint16_t port, const char* user, const char* password,
                            uint32_t timeout_s, void* user_data, vcx_conn_status_cb status);
// A device connection also gives back the ports the P2P hooks mapped for it.
int vcx_net_logout(vcx_conn* conn);

// P2P port-map hooks (vcx_p2p.h): init and uninit at the client's start-up and
// shut-down; map gives the local port of a device's remote port (above 0, else
// failure; the last word is 0); umap gives a local port back.
struct vcx_p2p_fun {
    int (*init)();
    int (*uninit)();
    int (*map)(void* ctx, const char* dev_id, int remote_port, int reserved);
    int (*umap)(int local_port, void* ctx);
};
// Copies the four hooks (none: no change); an entry left empty is not called.
void vcx_p2p_set_fun(const vcx_p2p_fun* table);
// A device connection through the hooks: the device's command port is mapped
// (map(ctx, dev_id, port, 0)) and the connection logs in on 127.0.0.1 at the
// local port, as vcx_net_dev_login does; its media URLs map the media port too.
// None when dev_id is empty or longer than 63 bytes or the mapping failed.
vcx_conn* vcx_net_dev_p2p_login(void* p2p_ctx, const char* dev_id, uint16_t port, const char* user,
                                const char* password, uint32_t timeout_s, void* user_data,
                                vcx_conn_status_cb status);

// Platform connections: the log-in asks the server at host:port which server to
// log in on (MSG_GETLOGINSERVER), reconnects there and logs in (MSG_USERLOGIN,
// with the two words type and version); from then on it behaves as a device
// connection (keep-alive MSG_USERKEEPALIVE, re-opened on its own after a loss,
// on the log-in server). A failed query is reported as {2, error}. Handles are
// ids of the client's handle table (vcx_handle.h); 0 when none could be made.
using vcx_hdl = uint32_t;
vcx_hdl vcx_net_cms_login(const char* host, uint16_t port, const char* user, const char* password,
                          int32_t type, int32_t version, uint32_t timeout_s, void* user_data,
                          vcx_conn_status_cb status);
// A device reached through a platform connection: dev_id (at most 31 bytes, what
// a message's Dev element carries) names it in every request. 0 for a handle that
// names no platform connection or an id that is empty or too long.
vcx_hdl vcx_net_subdev_open(vcx_hdl platform, const char* dev_id);
// The media URL of a sub-device: its platform connection's address (as
// vcx_net_dev_url_get gives a device's); -1 for a handle that names no
// sub-device or a platform connection that is not logged in.
int vcx_net_hdl_url_get(vcx_hdl h, const vcx_url_req* req, const vcx_req_cb* cb);
// Closes a platform connection (ending its requests with -1; its sub-device
// handles name nothing from then on) or a sub-device handle (ending the requests
// it owns with -1). -1 for a handle that names nothing.
int vcx_net_hdl_logout(vcx_hdl h);
// A request of kind (0 SET, 1 GET, 2 POST) on a platform connection (to the
// platform itself) or a sub-device handle (to that device, on its platform's
// connection); timeout_s 0 takes the connection's. 0 when it went out (its
// outcome arrives through cb), -1 when the handle names nothing or the
// connection is not logged in.
int vcx_net_hdl_request(vcx_hdl h, int kind, int msg_id, const void* data, int size, int timeout_s,
                        const vcx_req_cb* cb);

// 0 when the request went out (its outcome arrives through cb), -1 when the
// connection is not logged in.
int vcx_net_dev_ctl(vcx_conn* conn, int channel, int msg_id, const void* data, int size,
                    const vcx_req_cb* cb);
// given (size bytes, pt_given of the message core), when not null: the fields
// it does not mark given are left out of the message.
int vcx_net_dev_cfg_set(vcx_conn* conn, int channel, int param_id, const void* data, int size,
                        const vcx_req_cb* cb, const uint8_t* given = nullptr);
int vcx_net_dev_cfg_get(vcx_conn* conn, int channel, int param_id, const void* data, int size,
                        const vcx_req_cb* cb);

// Hands "rtsp://host:port/mode/channel/stream/start=..&end=..&property=..&"
// to cb as {0, result, length, text}. A connection through the P2P hooks gives
// back the media port it mapped for its last URL and maps req->port again: the
// URL names the local port; when that mapping fails, the URL names req->port
// and both the event and the call give -1.
int vcx_net_dev_url_get(vcx_conn* conn, const vcx_url_req* req, const vcx_req_cb* cb);

// One-shot platform requests: one request on a platform connection of its own
// to host:port, sent as soon as the link is up (no log-in), the connection closed
// once it is answered. The body's size is the message's: MSG_CHECKEXIST (221) 36
// bytes, MSG_GETVERCODE (222) 32, MSG_REGISTERUSER (225) 144, any other none.
// cb with sync 0: gives 0 at once and the outcome {msg_id, error, size, answer
// body} goes to cb when it comes (the platform's answer, VCX_E_TIMEOUT after
// timeout_s, VCX_E_FAIL when the link failed). Otherwise the call waits, polling
// once per second, for at most timeout_s whole seconds and gives the outcome's
// error (VCX_E_TIMEOUT when it has none by then); cb->cb, when given, gets the
// outcome before the call returns.
int vcx_net_nlogin_request(const char* host, uint16_t port, int msg_id, const void* data,
                           int timeout_s, const vcx_req_cb* cb);
// The user name and password the one-shot connections carry (they never log in
// with them). A setting of the client, never logged; both "guest" until set.
void vcx_nlogin_set_identity(const char* user, const char* password);
// The three one-shot requests, waiting for their answers.
int vcx_net_check_exist(const char* host, uint16_t port, int32_t type, const char* name,
                        int timeout_s, int32_t* exist);
int vcx_net_get_vercode(const char* host, uint16_t port, const char* phone, int timeout_s);
struct pt_msg_registeruser;
int vcx_net_register_user(const char* host, uint16_t port, const pt_msg_registeruser* user,
                          int timeout_s);

char* vcx_url_build(char* area, int size, const char* host, int port, int mode, int channel,
                    int stream, uint32_t start, uint32_t end, const char* property);
// host needs 256 bytes, property 128. -1 (outputs untouched) without "://" or a port.
int vcx_url_parse(const char* url, char* host, uint16_t* port, int* mode, int* channel, int* stream,
                  uint32_t* start, uint32_t* end, char* property);

void vcx_log_printf(int level, int line, const char* function, const char* module, const char* file,
                    const char* format, ...) __attribute__((format(printf, 6, 7)));

#define VCX_LOG(level, ...) \
    vcx_log_printf((level), __LINE__, __func__, "ReRav", VCX_FILE, __VA_ARGS__)

// Repeated diagnostics of one source (a connection): at most VCX_DIAG_BURST
// lines per window (base::LogLimit); the first line of a later window is preceded
// by how many were held back.
#define VCX_DIAG_BURST base::LogLimit::kBurst
using vcx_diag_limit = base::LogLimit;

#define VCX_LOG_LIMITED(limit, level, ...)                                                     \
    do {                                                                                       \
        uint32_t vcx_held_ = 0;                                                                \
        if ((level) <= vcx_log_level() && (limit)->Allow(&vcx_held_)) {                        \
            if (vcx_held_) VCX_LOG((level), base::LogLimit::kHeldFormat, unsigned(vcx_held_)); \
            VCX_LOG((level), __VA_ARGS__);                                                     \
        }                                                                                      \
    } while (0)
