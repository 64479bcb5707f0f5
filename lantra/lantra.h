// Lantra, the P2P playback interface: flat S_P2P_* exports over the newp2p client (P2P
// platform and device log-in, live video in three qualities, combined channels, PTZ, stream
// switching, record search and remote playback, local record files, pictures and recording).
//
// Results: 0 success; -1 a null, unknown or stale handle, a handle without a current
// window where one is needed, or a failure of the client; -2 the P2P type (process-wide,
// default 2) is not the newp2p client's (2); -11 a play record without a window.
//
// Handles: a `p2p_handle_t*` is an id of the interface's handle table cast to a pointer,
// never an address: a released, stopped or made-up handle is refused with -1. The handle of
// S_P2P_CreateNewP2P names the client; it keeps a current window (the window of its last
// start, of S_P2P_SetHwnd or S_P2P_SethWnd) that the play calls act on. Each play start
// returns a handle of its own for that play: a call with it acts on that play only, and its
// stop frees it. A start into a window that shows a play stops that play first (its handle
// is freed). The record search ends within its call and returns no handle.
//
// Records: the order and meaning of every field is that of the 32-bit products, with
// native widths on 64-bit Linux: windows are HWND (8 bytes), the handle field is a pointer,
// string objects are std::string. Their sizes and offsets therefore differ from the 32-bit
// ones; the pointer-free parts (text fields, the record page table) keep their byte sizes,
// checked below. A new record is zeroed with empty strings (value-initialise it: `{}`).
//
// Threads: every export may be called from any thread; the P2P type and the window set are
// shared and guarded. Status callbacks run on the client's threads (newp2p_records.h).
// Passwords are the caller's: the interface and the client wipe every copy they make before
// the call that made it returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Found beside this header: the header needs no other folder on the include path.
#include "newp2p/newp2p_records.h"

#define LANTRA_API extern "C" __attribute__((visibility("default")))

// Opaque: handles are ids, never addresses.
struct p2p_handle;
typedef struct p2p_handle p2p_handle_t;

enum {
    P2P_TYPE_OFF = 0,
    P2P_TYPE_NEWP2P = 2,
};

enum {
    P2P_OK = 0,
    P2P_ERR_HANDLE = -1,
    P2P_ERR_TYPE = -2,
    P2P_ERR_NO_WINDOW = -11,
};

// Picture taken from a record file: source, target and two values.
struct p2p_snapshot_block_t {
    char source[200];
    char target[200];
    int32_t value1;
    int32_t value2;
};
static_assert(sizeof(p2p_snapshot_block_t) == 408);

// A narrow path and a value passed along (recording, capture).
struct p2p_path_block_t {
    char path[128];
    int32_t value;
};
static_assert(sizeof(p2p_path_block_t) == 132);

// One record for every play-related export; each reads only its own fields.
struct p2p_play_param_t {
    p2p_handle_t* handle = nullptr;  // the start exports
    p2p_create_param_t create;       // its callback and context go to the client
    // Live start.
    HWND live_window = nullptr;
    int32_t live_flag = 0;  // 1 a pane of the multi-screen view, 0 the single view
    int32_t pane = 0;
    int32_t channel = 0;  // counted from 0; PTZ too
    int32_t quality = 0;  // stream 0, 1 or 2
    // Combined play.
    int32_t mix_channel_id = 0;
    int32_t mix_total_channels = 0;
    int32_t mix_stream_id = 0;
    HWND mix_window = nullptr;
    int32_t reserved0 = 0;
    std::string reserved_text0;
    // Stream switch.
    int32_t switch_channel = 0;
    int32_t switch_stream = 0;
    int32_t switch_previous = 0;
    // Remote playback.
    int32_t playback_utc_offset_s = 0;
    int32_t playback_start_s = 0;  // seconds since 1970
    int32_t playback_end_s = 0;
    int32_t playback_kind = 0;  // callers pass 10
    int32_t playback_channel = 0;
    int32_t playback_video_type = 0;
    int32_t playback_stream_id = 0;
    HWND playback_window = nullptr;
    uint8_t reserved1[16] = {};
    // Seek.
    int32_t seek_start_s = 0;
    int32_t seek_end_s = 0;
    int32_t seek_utc_offset_s = 0;
    int32_t seek_channel = 0;
    int32_t seek_video_type = 0;
    int32_t seek_stream_id = 0;
    int32_t reserved2 = 0;
    // Local file.
    std::string file_path;  // first copy, not read
    HWND file_window = nullptr;
    int32_t file_length_s = 0;           // out: S_P2P_GetLocalFileTotalTime
    int32_t play_time_s = 0;             // out: S_P2P_GetRecordPlayTime, S_P2P_GetLocalPlayTime
    p2p_path_block_t record = {};        // S_P2P_StartPictrueRecord
    p2p_path_block_t capture = {};       // S_P2P_CapturePicture
    p2p_snapshot_block_t snapshot = {};  // S_P2P_SnapshotFromFile
    uint8_t reserved3[280] = {};
    HWND video_window_copy = nullptr;  // the caller's own use
    uint8_t reserved4[16] = {};
    std::string reserved_text1;
    uint8_t reserved5[136] = {};
    int32_t play_control = 0;  // the caller's own use
    int32_t reserved6 = 0;
    std::string file_path2;  // second copy: S_P2P_OpenRecFile
    uint8_t reserved7[8] = {};
    p2p_snapshot_block_t snapshot2 = {};  // second copy, not read
    int32_t file_seek_s = 0;              // S_P2P_SetLocalPlayTime
    p2p_path_block_t record2 = {};        // second copy, not read
    p2p_path_block_t capture2 = {};       // second copy, not read
};
// The pointer-free runs keep their 32-bit byte layout between the native-width fields.
static_assert(offsetof(p2p_play_param_t, playback_stream_id) -
                  offsetof(p2p_play_param_t, switch_channel) ==
              288 - 252);
static_assert(offsetof(p2p_play_param_t, reserved2) - offsetof(p2p_play_param_t, reserved1) ==
              336 - 296);
static_assert(offsetof(p2p_play_param_t, record) - offsetof(p2p_play_param_t, file_length_s) ==
              380 - 372);
static_assert(offsetof(p2p_play_param_t, reserved3) - offsetof(p2p_play_param_t, record) ==
              1052 - 380);
static_assert(offsetof(p2p_play_param_t, capture2) + sizeof(p2p_path_block_t) -
                  offsetof(p2p_play_param_t, snapshot2) ==
              2236 - 1560);

// A search: the handle, the create record and the record page table, with the caller's
// reserved blocks.
struct p2p_record_search_t {
    p2p_handle_t* handle = nullptr;
    p2p_create_param_t create;
    p2p_record_page_t page = {};
    uint8_t reserved[300] = {};
    uint8_t reserved_block[196676] = {};
};
static_assert(offsetof(p2p_record_search_t, reserved) - offsetof(p2p_record_search_t, page) ==
              123112 - 184);
static_assert(sizeof(p2p_record_search_t) - offsetof(p2p_record_search_t, reserved) ==
              320088 - 123112);

// Set-up and log-in.
LANTRA_API int S_P2P_Initializ(void);
LANTRA_API int S_P2P_DeInitialize(void);
LANTRA_API int S_P2P_SetP2PType(int type);
LANTRA_API int S_P2P_GetP2PType(void);
LANTRA_API p2p_handle_t* S_P2P_CreateNewP2P(p2p_create_param_t* param, int* err);
LANTRA_API int S_P2P_ReleaseNewP2P(p2p_handle_t* h);
LANTRA_API int S_P2P_GetPlayState(p2p_handle_t* h);
LANTRA_API int S_P2P_SetHwnd(p2p_handle_t* h, HWND window);
LANTRA_API int S_P2P_SetShowChannel(p2p_handle_t* h, uint8_t show);
LANTRA_API int S_P2P_SetDeviceParam(p2p_handle_t* h, p2p_create_param_t* param);
// Non-zero when the window was in the window set.
LANTRA_API int S_P2P_DeleteMapHwnd(HWND window);
LANTRA_API int S_P2P_LoginDev(p2p_handle_t* h, int channel);
LANTRA_API int S_P2P_LogOutDev(p2p_handle_t* h);
LANTRA_API int S_P2P_GetVersion(p2p_handle_t* h, int value);

// Live play, PTZ and stream switching.
LANTRA_API p2p_handle_t* S_P2P_RealPlayStart(p2p_play_param_t* play, int* err);
LANTRA_API int S_P2P_RealPlayStop(p2p_handle_t* h);
LANTRA_API int S_P2P_GetStreamType(p2p_handle_t* h, uint8_t offered[3]);
LANTRA_API int S_P2P_SethWnd(p2p_handle_t* h, HWND old_window, HWND new_window);
LANTRA_API int S_P2P_RefreshHandle(p2p_handle_t* h);
LANTRA_API int S_P2P_SwitchStreamType(p2p_handle_t* h, p2p_play_param_t* play);
LANTRA_API int S_P2P_PtzControl(p2p_handle_t* h, p2p_play_param_t* play, int command);
LANTRA_API p2p_handle_t* S_P2P_MixingRealPlayStart(p2p_play_param_t* play, int* err);
LANTRA_API int S_P2P_MixingRealPlayStop(p2p_handle_t* h);

// Record search and remote playback.
LANTRA_API p2p_handle_t* S_P2P_StartSearchRecordFile(p2p_record_search_t* search, int* err);
LANTRA_API int S_P2P_StopSearchRecordFile(p2p_handle_t* h);
LANTRA_API p2p_handle_t* S_P2P_PlayRecord(p2p_play_param_t* play, int* err);
LANTRA_API int S_P2P_StopRecord(p2p_handle_t* h);
LANTRA_API int S_P2P_PlayNextRecord(p2p_handle_t* h, p2p_play_param_t* play);
LANTRA_API int S_P2P_GetRecordPlayTime(p2p_handle_t* h, p2p_play_param_t* play);
LANTRA_API int S_P2P_SetRecordPlayTime(p2p_handle_t* h, int seconds);
LANTRA_API int S_P2P_SkipRecordStream(p2p_handle_t* h, p2p_play_param_t* play);
LANTRA_API int S_P2P_PlaybackCtrl(p2p_handle_t* h, p2p_play_param_t* play);

// Local record files, pictures and recording.
LANTRA_API p2p_handle_t* S_P2P_OpenRecFile(p2p_play_param_t* play, int* err);
LANTRA_API int S_P2P_CloseRecFile(p2p_handle_t* h);
LANTRA_API int S_P2P_GetLocalFileTotalTime(p2p_handle_t* h, p2p_play_param_t* play);
LANTRA_API int S_P2P_GetLocalPlayTime(p2p_handle_t* h, p2p_play_param_t* play);
LANTRA_API int S_P2P_SetLocalPlayTime(p2p_handle_t* h, p2p_play_param_t* play);
LANTRA_API int S_P2P_SnapshotFromFile(p2p_play_param_t* play);
LANTRA_API int S_P2P_StartPictrueRecord(p2p_handle_t* h, p2p_play_param_t* play);
LANTRA_API int S_P2P_StopPictrueRecord(p2p_handle_t* h);
LANTRA_API int S_P2P_CapturePicture(p2p_handle_t* h, p2p_play_param_t* play);
