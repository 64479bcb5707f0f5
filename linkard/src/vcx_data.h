// The own-protocol client's data-transfer sessions: firmware upgrade, two-way
// talk, record or picture download and snapshot, each over one data_trans session to the
// address and port of a media URL, opened with one request and then fed and
// read with typed messages (vcx_data_payload.h).
//
// Events reach the owner as vcx_conn_event records through cb(&user, event):
// {1} the device accepted the opening request; {2, 0, size, data} data (a
// _NET_DEV_MEDIA_FRAME with size 0, or size bytes of a file); {3, error} ended:
// 0 the device marked the end, a transport code (-1 lost, -2 no connection,
// -3 silence), VCX_DT_E_LOST (data arrived incomplete), or the device's refusal.
// They run on the data-transfer loops with no lock of the client held; a callback
// must not close its own session (the close waits for running callbacks). After a
// close returns no callback of that session runs. A connection that cannot be
// made is reported as {3, -2} (the upgrade: value -2), never by the opener.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "data_trans.h"
#include "frame/media_frame.h"
#include "vcx_data_payload.h"
#include "vcx_net_api.h"

enum : int32_t {
    VCX_DT_E_LOST = -4,  // part of a picture or file never arrived
};

struct vcx_data_cb {
    void* user;
    int (*cb)(void** user, vcx_conn_event* ev);
};

// ---- firmware upgrade ----
struct vcx_upg_io {
    void* ctx;
    int64_t (*size)(void** ctx);  // total bytes, < 0 when unknown
    // Reads at most *len bytes at offset; sets *len to the count read. 0, or -1 on failure.
    int (*read)(void** ctx, uint64_t offset, uint8_t* buf, uint32_t* len);
};
struct vcx_upg_cb {
    void* user;
    int (*cb)(void** user, int32_t value);  // 1 accepted, device reports >= 0, failures < 0
};
// Failures of an upgrade, one cause each: the transport codes (-1 lost or a send
// failed, -2 no connection, -3 silence), and these.
enum : int32_t {
    VCX_UPG_E_FILE = -10,       // the file could not be read, or does not fit the request
    VCX_UPG_E_REFUSED = -1000,  // minus the device's result: it refused the upgrade
    VCX_UPG_E_DEVICE = -2000,   // minus the device's value: it reported a failure
    VCX_UPG_E_SPAN = 999,       // the largest device number kept
};
constexpr uint32_t VCX_UPG_CHUNK = 8192;
constexpr int VCX_UPG_TICK_MS = 20;
constexpr int VCX_UPG_STATUS_TICKS = 150;
constexpr int VCX_UPG_SEND_TRIES = 5;  // sends of one chunk before the upgrade gives up

struct vcx_upg_ctx;
struct vcx_upg_handle;
// Never none for a well-formed call; failures arrive through cb.
vcx_upg_handle* vcx_net_upg_open(const char* url, const vcx_upg_io* io, const vcx_upg_cb* cb);
int vcx_net_upg_close(vcx_upg_handle* h);
// Chunks sent per 20 ms tick (1 by default, 400 KiB/s); tests raise it.
void vcx_upg_set_chunks_per_tick(int n);
// Tests: the next n chunk sends of any upgrade fail as a failed write would.
void vcx_upg_fail_sends(int n);

// ---- two-way talk ----
struct vcx_talk_ctx;
vcx_talk_ctx* vcx_net_talk_open(const char* url, const vcx_data_cb* cb);
// 0, or -1 when the device has not accepted the talk, the session failed or the
// frame is not audio.
int vcx_net_talk_send(vcx_talk_ctx* talk, const _NET_DEV_MEDIA_FRAME* frame);
int vcx_net_talk_close(vcx_talk_ctx* talk);

// ---- record and picture download ----
enum { VCX_DOWN_RECORD = 1, VCX_DOWN_PICTURE = 3 };
struct vcx_down;
vcx_down* vcx_net_down_open(const char* url, int timeout_s, int mode, const vcx_data_cb* cb);
// 2 pause (speed 0), 3 speed value: 0; any other command -1 and nothing sent.
int vcx_net_down_ctl(vcx_down* d, int command, int value);
int vcx_net_down_close(vcx_down* d);

// ---- snapshot ----
// One picture of the URL's channel: {2, 0, size, picture bytes} once it is whole,
// then {3, 0} at the device's end mark ({3, VCX_DT_E_LOST} when a block is missing).
// options[0] is the stream type the URL was built for, options[1] a second option
// byte; a time-out of 0 or less is 5 s.
struct vcx_snap_ctx;
vcx_snap_ctx* vcx_net_snap_open(const vcx_data_cb* cb, const char* url, int timeout_s,
                                const uint8_t options[2]);
int vcx_net_snap_close(vcx_snap_ctx* s);  // none is allowed

// Talk, download and snapshot sessions closed from inside their own callback (which must not
// happen: the delivery goes on in the freed session); each is also logged as an error. The
// tests' canary.
int vcx_closed_in_own_callback();
