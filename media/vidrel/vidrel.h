// The player library: channels that take media frames with the 32-byte
// header, decode them and draw the pictures into windows; audio frames are
// played. Every export takes a channel handle (the channel's address).
//
// Results: 0 done; -1 not initialised or the operation failed; -100 bad
// argument or handle; -101 the channel was busy for 100 ms.
#pragma once

#include <cstdint>

#include "frame/media_frame.h"
#include "gdi/gdi.h"
#include "window/native_window.h"

#define VIDREL_API extern "C" __attribute__((visibility("default")))

using BYTE = uint8_t;

struct QIV_VIDEO_INFO {
    int width;
    int height;
    int aspect_mode;
};

// Drawing routine called with a context over each picture before it is shown.
typedef int (*QIV_DrawFun)(HDC dc, RECT* rect, void* user);
// Called once a snapshot was written (result 0) or failed (-1, or the system's error
// number of the file that could not be written: the display library's result).
typedef int (*QIV_SnapshotFun)(const char* path, int type, int result, void* user);
typedef int (*QIV_MsgCallback)(void* channel, int msg, void* user);

VIDREL_API int QIV_Init();
VIDREL_API void QIV_Uninit();
VIDREL_API void* QIV_OpenStream(HWND window, const BYTE* stream_header, int header_length,
                                int use_d3d, int use_ffmpeg);
// `total_length` is the frame's payload length + NET_DEV_MEDIA_FRAME_HEADER_LEN.
VIDREL_API int QIV_InputData(void* channel, _NET_DEV_MEDIA_FRAME* frame, int total_length);
VIDREL_API void QIV_CloseStream(void* channel);
VIDREL_API void* QIV_OpenAudio(int codec, int sample_rate, int block_size);
VIDREL_API int QIV_InputAudio(void* channel, const void* data, int length, int codec,
                              int sample_rate);
VIDREL_API int QIV_Snapshot(void* channel, HWND window, const char* path, int type,
                            QIV_SnapshotFun done, void* user);
VIDREL_API int QIV_SetPlayInfiTee(void* channel, HWND window, int unused);
VIDREL_API void QIV_ClosePlayInfiTee(void* channel, HWND window);
VIDREL_API int QIV_SetDigitalZoom(void* channel, HWND window, RECT* source);
VIDREL_API void QIV_GetVideoInfo(void* channel, QIV_VIDEO_INFO* out, HWND window);
VIDREL_API int QIV_SetScreenScale(void* channel, HWND window, int aspect_mode);
VIDREL_API int QIV_RegisterDrawFun(void* channel, HWND window, QIV_DrawFun fun, void* user);
VIDREL_API int QIV_RefreshHwnd(void* channel, HWND window);
VIDREL_API int QIV_InterceptShow(void* channel, HWND window, int stop);
VIDREL_API int QIV_StartSmooth(void* channel);
VIDREL_API int QIV_StopSmooth(void* channel);
VIDREL_API int QIV_SetRenderActualProportion(void* channel, HWND window, int on);
VIDREL_API int QIV_SetMsgCallback(void* channel, QIV_MsgCallback callback, void* user);
// The time stamp (µs: the frame's milliseconds × 1000) of the picture the channel last drew
// into a window: 0, or -1 while it drew none.
VIDREL_API int QIV_GetShownStamp(void* channel, uint64_t* us);

// No file playback, sound switch, play modes or error memory: these do nothing.
VIDREL_API int QIV_OpenFile(void* a, void* b);
VIDREL_API int QIV_Pause(void* channel, int pause);
VIDREL_API int QIV_SetCurPlayTime(void* channel, double seconds);
VIDREL_API int QIV_SetMsgWnd(void* channel, HWND window);
VIDREL_API int QIV_Play(void* channel);
VIDREL_API int QIV_OpenSound(void* channel);
VIDREL_API int QIV_CloseSound(void* channel);
VIDREL_API int QIV_SetPlayMode(void* channel);
VIDREL_API int QIV_Fast(void* channel);
VIDREL_API int QIV_Slow(void* channel);
VIDREL_API void QIV_CloseFile(void* channel);
VIDREL_API void QIV_GetVersion(void* out);
VIDREL_API void QIV_Stop(void* channel);
VIDREL_API double QIV_GetCurPlayTime(void* channel);
VIDREL_API double QIV_GetFileTotalTime(void* channel);
VIDREL_API int QIV_GetLastErr();
VIDREL_API int QIV_GetPlayMode();
