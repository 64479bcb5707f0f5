// Own-protocol client library: start-up, device commands, media URLs and the
// logger. Used from inside the device objects only; nothing here is exported.
//
// Lock order of the client: connection list, then a connection's lock, then
// the request list. No caller callback runs with the request list locked.
#pragma once

#include <cstdint>

struct vcx_conn;

// The one event record of the client: connection status, request answers and
// the URL hand-over.
struct vcx_conn_event {
    uint32_t id;
    int32_t error;
    uint32_t size;
    void* data;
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
// result, id 2 disconnected, any other id a message the device pushed).
vcx_conn* vcx_net_dev_login(const char* host, uint16_t port, const char* user, const char* password,
                            uint32_t timeout_s, void* user_data, vcx_conn_status_cb status);
int vcx_net_logout(vcx_conn* conn);

// 0 when the request went out (its outcome arrives through cb), -1 when the
// connection is not logged in.
int vcx_net_dev_ctl(vcx_conn* conn, int channel, int msg_id, const void* data, int size,
                    const vcx_req_cb* cb);
int vcx_net_dev_cfg_set(vcx_conn* conn, int channel, int param_id, const void* data, int size,
                        const vcx_req_cb* cb);
int vcx_net_dev_cfg_get(vcx_conn* conn, int channel, int param_id, const void* data, int size,
                        const vcx_req_cb* cb);

// Hands "rtsp://host:port/mode/channel/stream/start=..&end=..&property=..&"
// to cb as {0, result, length, text}.
int vcx_net_dev_url_get(vcx_conn* conn, const vcx_url_req* req, const vcx_req_cb* cb);

char* vcx_url_build(char* area, int size, const char* host, int port, int mode, int channel,
                    int stream, uint32_t start, uint32_t end, const char* property);
// host needs 256 bytes, property 128. -1 (outputs untouched) without "://" or a port.
int vcx_url_parse(const char* url, char* host, uint16_t* port, int* mode, int* channel, int* stream,
                  uint32_t* start, uint32_t* end, char* property);

using vcx_log_hook = void (*)(const char* line);
void vcx_log_printf(int level, int line, const char* function, const char* module, const char* file,
                    const char* format, ...) __attribute__((format(printf, 6, 7)));
void vcx_log_set(int level, vcx_log_hook hook);

#define VCX_LOG(level, ...) \
    vcx_log_printf((level), __LINE__, __func__, "ReRav", VCX_FILE, __VA_ARGS__)
