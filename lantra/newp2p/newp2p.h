// The newp2p client calls: a P2P client that logs in to a P2P platform, logs in to one
// device through P2P sessions (Luntro's, through the platform's servers and NATs), and shows
// its live video, combined channels and recordings in windows, searches its recordings,
// steers its PTZ, plays local record files and records and captures what it shows.
// Decoding, display, recording and pictures are the suite's play control (vexel) and player.
//
// A context is an id of the library's handle table (never an address; 0 is none). Calls
// return 0 for success and -1 for a failure, except where said. Every call may come from
// any thread. Plays are named by their window: a window shows at most one play of a
// context, and a start into a window that shows one stops that play first.
//
// Statuses (newp2p_records.h) go to the create record's callback (platform, device, and
// the combined and playback plays) or to the callback given with a live start; they run on
// the client's threads with no lock of the client held.
//
// Records passed by value keep the order and meaning of the 32-bit products' blocks with
// native widths (a window is 8 bytes); pointer-free ones are byte-exact (checked below).
#pragma once

#include <cstddef>
#include <cstdint>

#include "newp2p_records.h"

typedef uintptr_t NEWP2P_CONTEXT;

struct newp2p_live_block_t {
    HWND window;
    int32_t live_flag;  // 1 a pane of several, 0 a single view (not used by the client)
    int32_t pane;       // the caller's pane key, reported back in the status record
    int32_t channel;    // counted from 0
    int32_t quality;    // stream 0, 1 or 2
};

struct newp2p_mixed_block_t {
    int32_t channel_id;
    int32_t total_channels;
    int32_t stream_id;
    HWND window;
};

struct newp2p_playback_block_t {
    int32_t utc_offset_s;
    int64_t start_s;  // seconds since 1970
    int64_t end_s;
    int32_t kind;  // playback kind (the interface's callers pass 10)
    int32_t channel;
    int32_t video_type;
    int32_t stream_id;
    HWND window;
};
static_assert(offsetof(newp2p_playback_block_t, start_s) == 8);
static_assert(offsetof(newp2p_playback_block_t, kind) == 24);
static_assert(offsetof(newp2p_playback_block_t, window) == 40);

struct newp2p_seek_block_t {
    int32_t start_s;
    int32_t end_s;
    int32_t utc_offset_s;
    int32_t channel;
    int32_t kind;
    int32_t video_type;
    int32_t stream_id;
};
static_assert(sizeof(newp2p_seek_block_t) == 28);

// The device's stream offer: 1 for each stream (0 to 2) it serves, and its channel count.
struct newp2p_stream_types_t {
    uint8_t offered[3];
    int32_t channels;
};
static_assert(sizeof(newp2p_stream_types_t) == 8);
static_assert(offsetof(newp2p_stream_types_t, channels) == 4);

#define NEWP2P_API __attribute__((visibility("hidden")))

extern "C" {

// Clients may be made before it; after a cleanup, again once it is called.
NEWP2P_API int NEWP2P_InitClientSDK(void);
// Releases every context still open and returns once every thread of the SDK has ended. From
// its start on NEWP2P_CreateNewP2P is refused (0) until the next NEWP2P_InitClientSDK; a create
// under way when it starts is waited for and its context released too. Afterwards no thread or
// descriptor of the SDK remains (the transport's own are its library's).
NEWP2P_API int NEWP2P_CleanupClientSDK(void);

// A client for the record's platform user and address (dotted IPv4, never a host name) and
// callback, or 0 (no settings file, a bad address, or a text too long). It logs in to the
// platform on a thread of its own, reports 4096 when logged in and -2 when the platform
// refused or lost it (a lost session is opened again). The record's device fields are taken
// as with NEWP2P_SetDeviceParam; its password is not kept.
NEWP2P_API NEWP2P_CONTEXT NEWP2P_CreateNewP2P(const p2p_create_param_t* param);
// Stops every play, the device and platform sessions, and frees the context.
NEWP2P_API int NEWP2P_ReleaseNewP2P(NEWP2P_CONTEXT context);
// Non-zero while a play of the context runs.
NEWP2P_API int NEWP2P_GetPlayState(NEWP2P_CONTEXT context);
// 0 when the window shows a play of the context.
NEWP2P_API int NEWP2P_SetHwnd(NEWP2P_CONTEXT context, HWND window);
// 1 draws the channel name on the pictures of every play, 0 hides it.
NEWP2P_API int NEWP2P_SetShowChannel(NEWP2P_CONTEXT context, uint8_t show);
// The same for the play shown in `window` alone; the other plays and the plays started later
// keep the context's setting.
NEWP2P_API int NEWP2P_SetShowChannelIn(NEWP2P_CONTEXT context, HWND window, uint8_t show);
// Takes the device id, user and password; the client keeps a secret made from the password
// (never the password itself) for the log-ins.
NEWP2P_API int NEWP2P_SetDeviceParam(NEWP2P_CONTEXT context, const p2p_create_param_t* param);
// Logs in to the device (the platform must be logged in); waits for the answer. A refused
// log-in reports -3 too. A device session that ends later reports -3; log in again then.
NEWP2P_API int NEWP2P_LoginDev(NEWP2P_CONTEXT context, int channel);
NEWP2P_API int NEWP2P_LogOutDev(NEWP2P_CONTEXT context);
NEWP2P_API int NEWP2P_GetStreamType(NEWP2P_CONTEXT context, newp2p_stream_types_t* out);

// Starts live video of a channel in the block's window; the play reports 0 (its status
// record carries window, pane, stream and channel) once it shows pictures, -1 when it
// could not start, -10 when it ended by itself, to the callback given here.
NEWP2P_API int NEWP2P_RealPlayStart(NEWP2P_CONTEXT context, newp2p_live_block_t block,
                                    p2p_status_cb callback, void* callback_context);
NEWP2P_API int NEWP2P_RealPlayStop(NEWP2P_CONTEXT context, HWND window);
// Moves the play shown in `old_window` to `new_window` (with its recording).
NEWP2P_API int NEWP2P_SetWnd(NEWP2P_CONTEXT context, HWND old_window, HWND new_window);
NEWP2P_API int NEWP2P_RefreshWnd(NEWP2P_CONTEXT context, HWND window);
// The live play of `channel` showing stream `previous` shows `stream` from now on; it
// reports 0 again with the new stream.
NEWP2P_API int NEWP2P_ChangeVideo(NEWP2P_CONTEXT context, int stream, int previous, int channel);
// The same for the live play shown in `window` alone (it must show `channel` at `previous`).
NEWP2P_API int NEWP2P_ChangeVideoIn(NEWP2P_CONTEXT context, HWND window, int stream, int previous,
                                    int channel);
// 0 when the device took the command.
NEWP2P_API int NEWP2P_CtrlPtz(NEWP2P_CONTEXT context, int channel, int command);
// The device's combined picture of several channels in the block's window.
NEWP2P_API int NEWP2P_MixingRealPlayStart(NEWP2P_CONTEXT context, newp2p_mixed_block_t block);
NEWP2P_API int NEWP2P_MixingRealPlayStop(NEWP2P_CONTEXT context, HWND window);

// Searches the recordings by the page's criteria; fills at most min(max_results, 3072)
// items and sets the count to the number the device found (which may be larger). Waits
// for the whole answer. The callback is not called.
NEWP2P_API int NEWP2P_GetRecordStart(NEWP2P_CONTEXT context, p2p_record_page_t* page,
                                     p2p_status_cb callback, void* callback_context);
// Ends a search under way (it fails).
NEWP2P_API int NEWP2P_GetRecordStop(NEWP2P_CONTEXT context);
// Plays the recordings from the block's start in its window: 0 once pictures show, -1 when
// nothing could be played, -12 when the recording ended, -10 when the session ended.
NEWP2P_API int NEWP2P_PlayRecordStart(NEWP2P_CONTEXT context, newp2p_playback_block_t block);
NEWP2P_API int NEWP2P_PlayRecordStop(NEWP2P_CONTEXT context, HWND window);
// The time of the picture shown, seconds since 1970.
NEWP2P_API int NEWP2P_GetRecordPlayTime(NEWP2P_CONTEXT context, HWND window, int* seconds);
// Goes on from `seconds` (since 1970) to the end of the span played.
NEWP2P_API int NEWP2P_SetRecordPlayTime(NEWP2P_CONTEXT context, HWND window, int seconds);
// Goes on from the block's start to its end; waits for the device's answer.
NEWP2P_API int NEWP2P_SkipRecordStream(NEWP2P_CONTEXT context, HWND window,
                                       newp2p_seek_block_t block);

// Plays a local MP4 record file in the window, paced by its times.
NEWP2P_API int NEWP2P_OpenRecFile(NEWP2P_CONTEXT context, const char* path, HWND window);
NEWP2P_API int NEWP2P_CloseRecFile(NEWP2P_CONTEXT context, HWND window);
// Length and position in whole seconds; at the end the position equals the length.
NEWP2P_API int NEWP2P_GetLocalFileTotalTime(NEWP2P_CONTEXT context, HWND window, int* seconds);
NEWP2P_API int NEWP2P_GetLocalPlayTime(NEWP2P_CONTEXT context, HWND window, int* seconds);
NEWP2P_API int NEWP2P_SetLocalPlayTime(NEWP2P_CONTEXT context, HWND window, int seconds);
// Writes the first picture of a record file as a JPEG (a ".bmp" target: BMP). Returns 1 when
// written, 0 otherwise. The two values are not used.
NEWP2P_API int NEWP2P_SnapshotFromFile(const char* source, const char* target, int value1,
                                       int value2);

// Records the play shown in the window to an MP4 file; the value is not used.
NEWP2P_API int NEWP2P_StartRecord(NEWP2P_CONTEXT context, HWND window, const char* path, int value);
NEWP2P_API int NEWP2P_StopRecord(NEWP2P_CONTEXT context, HWND window);
// Writes the window's next picture to `path` (JPEG, or BMP for ".bmp"); waits until it is
// written. The value is not used.
NEWP2P_API int NEWP2P_CapturePicture(NEWP2P_CONTEXT context, HWND window, const char* path,
                                     int value);
}
