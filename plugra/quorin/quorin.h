// Quorin, the direct-device library of the browser control: opens a device's live RTSP
// stream, shows it in a window, records it and captures pictures. A thin layer over the
// suite's RTSP client and frame assembly (network/rtsp) and the play control with its
// player, record writer and JPEG snapshots (media/vexel).
//
// The control calls ten functions, known by their numbers (the ordinal in each comment).
// Stream handles are ids of the layer's handle table (never addresses): 0 is no stream,
// and a closed or made-up handle is refused (-1) and never dereferenced.
//
// Addresses are literal IPv4 addresses (no name is ever resolved). The device's address text
// may carry the stream's path after the address ("192.0.2.7/0/1/0"); without one the
// device's live path of channel 1, main stream, "0/1/0", is asked for.
//
// Threads: every function may be called from any thread. The RTSP client's loop threads feed
// the play control; no call of this layer runs a caller's function under a lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "window/native_window.h"

// Called with four values and returning the second (kept for the caller's context).
typedef int (*DirectOpenCallback)(uint32_t a, uint32_t b, uint32_t c, uint32_t d);

// The open record, zeroed before it is filled. Texts are UTF-8, zero-terminated.
struct DirectOpenParam {
    char address[128];
    int32_t rtsp_port;
    uint8_t reserved0[4];
    char user[32];
    char password[32];
    uint8_t reserved1[4];
    uint8_t flag_a;  // 1
    uint8_t reserved2;
    uint8_t flag_b;  // 1
    uint8_t reserved3[3];
    uint16_t http_port;
    uint8_t reserved4[4];
    void* context;
    DirectOpenCallback callback;
};
// The pointer-free part keeps its byte layout; context and callback are native pointers.
static_assert(offsetof(DirectOpenParam, rtsp_port) == 128);
static_assert(offsetof(DirectOpenParam, user) == 136);
static_assert(offsetof(DirectOpenParam, password) == 168);
static_assert(offsetof(DirectOpenParam, flag_a) == 204);
static_assert(offsetof(DirectOpenParam, flag_b) == 206);
static_assert(offsetof(DirectOpenParam, http_port) == 210);
static_assert(offsetof(DirectOpenParam, context) == 216);

enum {
    QUORIN_OK = 0,
    QUORIN_ERR_HANDLE = -1,  // zero, closed or made-up handle
    QUORIN_ERR_ARG = -2,     // a null or empty path, a window that is gone
    QUORIN_ERR_STATE = -3,   // no picture yet (record, capture), or not started
    QUORIN_ERR_WRITE = -4,   // the file could not be written
};

// 1: starts the library (the RTSP client's loops). Idempotent.
int Quorin_Startup();
// 3: the library setting: seconds an open waits for the device (at least 1), the record
// size limit in MiB (negative: none), and the log level (lines above it are dropped).
int Quorin_SetOption(int open_wait_s, int record_limit_mib, int log_level);
// 2: stops the library: closes every stream still open, and returns once their connections
// are closed (no TEARDOWN answer waited for).
int Quorin_Cleanup();
// 4: opens the device's stream; its handle, or 0 when the address is no literal address,
// the device refused it (answer, credentials), the connection failed or the device did not
// answer in time. The stream plays once a window is given (5).
uint32_t Quorin_Open(const DirectOpenParam* param, int reserved);
// 5: closes the stream: the recording ends complete, the picture stops.
int Quorin_Close(uint32_t handle);
// 6: the stream's picture goes to `window` from now on (a recording carries on).
int Quorin_SetWindow(uint32_t handle, HWND window);
// 7: shows the last picture again.
int Quorin_Refresh(uint32_t handle);
// 14: starts recording into `path` (an MP4 file).
int Quorin_StartRecord(uint32_t handle, const char* path, int reserved);
// 15: stops recording; when it returns, the file is closed and complete.
int Quorin_StopRecord(uint32_t handle);
// 23: writes a JPEG of the shown picture to `path`; 0 once the file is complete. The picture
// is written beside the path and renamed, so a failed capture leaves no file under its name.
int Quorin_Capture(uint32_t handle, const char* path, int reserved);

// For tests: streams open.
size_t Quorin_OpenStreams();
