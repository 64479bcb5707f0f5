// The play-control library: the play control that shows one stream (strips
// private payload headers, feeds the player channel, records MP4 files,
// takes snapshots, draws on-screen text, reports events) and the intercom
// object that carries two-way talk audio.
#pragma once

#include <cstdint>

#include "frame/media_frame.h"
#include "gdi/gdi.h"
#include "window/native_window.h"

#define VEXEL_API extern "C" __attribute__((visibility("default")))

using BYTE = uint8_t;

enum {
    PLAYCTRL_ERR_OPEN = -3001,
    PLAYCTRL_ERR_FILE = -3002,
    PLAYCTRL_ERR_ARG = -3005,
    PLAYCTRL_ERR_WINDOW = -3007,
    PLAYCTRL_ERR_RECORD = -3008,
    PLAYCTRL_ERR_DRAW = -3009,
};

// Event codes of PlayCtrlEventCB.
enum {
    PLAYCTRL_EVENT_SNAPSHOT = 1,      // flag 1, arg path, ptr result of the write (0 written)
    PLAYCTRL_EVENT_WINDOW = 2,        // flag 0, arg PLAYCTRL_WINDOW_EVENT*
    PLAYCTRL_EVENT_RECORD_START = 3,  // flag 1 (0 on a move), arg window key, ptr entry
    PLAYCTRL_EVENT_RECORD_STOP = 4,   // flag 1 (0 on a move), arg key or 0, ptr entry or null
    PLAYCTRL_EVENT_DRAW = 5,          // flag 0, arg HDC, ptr RECT*
    PLAYCTRL_EVENT_TRANSFER = 6,      // flag 0, arg target window, ptr source window
    // A file of a recording or a snapshot could not be made or written: flag the system's
    // error number (errno: ENOSPC a full disk, EROFS a read-only one ...), arg the file's path
    // (valid during the call), ptr null. Right before the event that ends that file (4 or 1),
    // on the same thread, once per file.
    PLAYCTRL_EVENT_WRITE_FAILED = 7,
};

// Window message posted to a mirror window when its key window goes away
// (lParam 0) or changes (lParam the new key).
inline constexpr uint32_t WM_PLAYCTRL_MIRROR = 7444;

// Values too wide for an int (paths, windows, contexts) travel in `arg`.
typedef void (*PlayCtrlEventCB)(int code, int flag, intptr_t arg, void* ptr, void* user);

struct PLAYCTRL_WINDOW_EVENT {
    HWND window;
    int state;  // 1 main window closed, 2 window added, 3 window removed
    int extra;  // 1 when added
};

struct PLAYCTRL_VIDEO_INFO {
    int width;
    int height;
    int aspect_mode;
};

class IRecordWriter;

// Kinds of a local recording's limit (StartRecord). A limit of 0 or less is no limit
// whatever its kind: the recording runs until it is stopped.
enum {
    PLAYCTRL_LIMIT_MIB = 0,      // the payload written, in MiB
    PLAYCTRL_LIMIT_MINUTES = 1,  // the time since the start, in minutes
    PLAYCTRL_LIMIT_NONE = 2      // any other kind: none
};

// One local recording; the path comes first so that receivers of events 3
// and 4 can read it at the start of the record.
struct PLAYCTRL_RECORD_ENTRY {
    char path[260];
    int limit_kind;     // PLAYCTRL_LIMIT_*
    uint64_t progress;  // bytes written (kind 0) or start tick in ms (kind 1)
    uint64_t limit;     // bytes or ms
    int active;
    int type;  // 1 MP4
    IRecordWriter* writer;
};

class IQZCUPlayCtrl {
public:
    virtual ~IQZCUPlayCtrl() = default;
    virtual void Close() = 0;
    virtual int OpenStream(HWND window, int mode, const BYTE* header, int header_length) = 0;
    virtual int InputData(_NET_DEV_MEDIA_FRAME* frame, int total_length, int frame_type) = 0;
    virtual int OpenFile(void* a, void* b) = 0;
    virtual int OpenAudio(int codec, int sample_rate, int block_size) = 0;
    virtual int InputAudio(const void* data, int length, int codec, int sample_rate) = 0;
    virtual int GetPlayType() = 0;
    virtual int IsSoundOpen() = 0;
    virtual int OpenSound() = 0;
    virtual int CloseSound() = 0;
    virtual int64_t ReservedA() = 0;
    virtual int64_t ReservedB() = 0;
    virtual void ReservedC(int64_t) = 0;
    virtual int ReservedD() = 0;
    virtual int ReservedE(intptr_t) = 0;
    virtual int ReservedF(intptr_t, intptr_t) = 0;
    virtual int ReservedG() = 0;
    virtual int ReservedH() = 0;
    virtual int Snapshot(HWND window, const char* path) = 0;
    virtual int SetDigitalZoom(HWND window, RECT* source) = 0;
    virtual int StartStreamRecord(const char* path, int limit_kind, int limit) = 0;
    virtual void StopStreamRecord() = 0;
    virtual int IsStreamRecording() = 0;
    virtual int StartRecord(char* path, int limit_kind, int limit, int type, HWND key) = 0;
    virtual void StopRecord(HWND key) = 0;
    virtual int IsRecording(HWND key) = 0;
    virtual int AddPlayWindow(HWND window, HWND mirror_key) = 0;
    virtual void RemovePlayWindow(HWND window) = 0;
    virtual void GetVideoInfo(PLAYCTRL_VIDEO_INFO* out, HWND window) = 0;
    virtual int ReservedI() = 0;
    virtual int ReservedJ(intptr_t, intptr_t, intptr_t) = 0;
    virtual int SetScreenScale(HWND window, int aspect_mode) = 0;
    virtual int SetMsgWnd(HWND window) = 0;
    virtual int SetOverlayText(HWND window, const char* text) = 0;
    virtual void ReservedK(intptr_t) = 0;
    virtual int ReservedL(intptr_t, intptr_t) = 0;
    virtual int ReservedM() = 0;
    virtual void SetEventCallback(PlayCtrlEventCB callback, void* user) = 0;
    virtual void TransferWindow(HWND target, HWND source, HWND mirror, RECT* zoom) = 0;
    virtual int IsAudioMuted() = 0;
    virtual void SetAudioMuted(int muted) = 0;
    virtual void RefreshWindow(HWND window) = 0;
    virtual int InterceptShow(HWND window, int stop) = 0;
    virtual int SetDrawCallback(HWND window, int on) = 0;
    virtual int StartSmooth() = 0;
    virtual int StopSmooth() = 0;
    virtual void SetUseD3D(int on) = 0;
    virtual void SetUseFFDecoder(int on) = 0;
    virtual void SetRenderActualProportion(HWND window, int on) = 0;
    // The time stamp of the picture last shown (µs: the frame's time stamp × 1000): 0, or -1
    // while none was shown.
    virtual int GetShownStamp(uint64_t* us) = 0;
};

struct INTERCOM_AUDIO_FORMAT {
    uint16_t channels;
    uint16_t bits;
    int32_t rate;   // Hz
    int32_t block;  // bytes
    int32_t kind;   // 0 G.711 A-law, 1 G.711 µ-law, 2 PCM, other AAC
};
static_assert(sizeof(INTERCOM_AUDIO_FORMAT) == 16);

// Called on the capture thread with each captured block; the second argument
// is the header size (32). The frame and its payload are reused for the next
// block: copy what you keep.
typedef void (*IntercomAudioCB)(_NET_DEV_MEDIA_FRAME* frame, int header_size, void* user);

class IIntercomObj {
public:
    virtual ~IIntercomObj() = default;
    // True when the microphone captures: playback and capture both opened (now
    // or by an earlier call). A talk that gets false has no microphone to send.
    virtual bool Open(INTERCOM_AUDIO_FORMAT* format) = 0;
    virtual void SetCallback(IntercomAudioCB callback, void* user) = 0;
    virtual void InputAudio(const void* data, int length) = 0;
    virtual void Close() = 0;
};

VEXEL_API IQZCUPlayCtrl* CreateCUPlayCtrl();
VEXEL_API void DestroyCUPlayCtrl(IQZCUPlayCtrl* ctrl);
VEXEL_API IIntercomObj* CreateIntercomObj();
VEXEL_API void DestroyIntercomObj(IIntercomObj* obj);
