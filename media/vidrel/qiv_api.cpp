/*
 * Exposes the player channel as flat exports, with a channel passed around as an opaque pointer.
 * The two openers create a CPlayerChannel and return it as the handle; the calls that act on a
 * channel check the manager first, then the handle, and forward to one channel method.
 * QIV_CloseStream ends both video and audio channels. No lock is taken and no state is kept here,
 * so ordering between threads rests on the channel itself.
 */
#include "vidrel.h"

#include "pc_manager.h"
#include "player_channel.h"

using vidrel::CPlayerChannel;
using vidrel::manager_exists;

namespace {
// The cast is unchecked and is valid only because the openers return exactly a CPlayerChannel
// pointer. A handle converted from a base class pointer could point to the wrong address.
CPlayerChannel* as_channel(void* h) { return static_cast<CPlayerChannel*>(h); }
}  // namespace

// Every channel export: -1 before QIV_Init, -100 for a 0 handle.
#define QIV_CHANNEL(h)                \
    if (!manager_exists()) return -1; \
    if (!(h)) return -100;            \
    CPlayerChannel* ch = as_channel(h)

VIDREL_API int QIV_Init() { return vidrel::manager_init(); }

VIDREL_API void QIV_Uninit() { vidrel::manager_uninit(); }

VIDREL_API void* QIV_OpenStream(HWND window, const BYTE* header, int length, int use_d3d,
                                int use_ffmpeg) {
    if (!manager_exists() || !window || !header || length == 0) return nullptr;
    auto* ch = new CPlayerChannel;
    // Any non-zero result counts as failure. The code itself is dropped, so the caller sees only
    // nullptr, and the half-opened channel is released here because no handle to it gets out.
    if (ch->PC_CreatePlayer(window, header, length, use_d3d, use_ffmpeg) != 0) {
        ch->Release();
        return nullptr;
    }
    return ch;
}

VIDREL_API int QIV_InputData(void* channel, _NET_DEV_MEDIA_FRAME* frame, int total_length) {
    QIV_CHANNEL(channel);
    return ch->PC_InputData(frame, total_length);
}

VIDREL_API void QIV_CloseStream(void* channel) {
    // Without a manager the channel is neither closed nor released, so handles have to be closed
    // while the manager still exists.
    if (!manager_exists() || !channel) return;
    // Closing comes first because it needs the object alive; after Release the caller must not use
    // the handle again.
    as_channel(channel)->PC_Close();
    as_channel(channel)->Release();
}

VIDREL_API void* QIV_OpenAudio(int codec, int sample_rate, int block_size) {
    if (!manager_exists()) return nullptr;
    auto* ch = new CPlayerChannel;
    ST_FF_AUDIO_FORMAT f{codec, 1, sample_rate, 16, block_size};
    if (ch->OpenAudio(&f) != 0) {
        ch->Release();
        return nullptr;
    }
    return ch;
}

VIDREL_API int QIV_InputAudio(void* channel, const void* data, int length, int codec,
                              int sample_rate) {
    QIV_CHANNEL(channel);
    // The last field carries this call's data length, where QIV_OpenAudio puts the block size: 320
    // bytes at rate 8000 give {codec, 1, 8000, 16, 320}.
    ST_FF_AUDIO_FORMAT f{codec, 1, sample_rate, 16, length};
    return ch->InputAudio(&f, data, length);
}

VIDREL_API int QIV_Snapshot(void* channel, HWND window, const char* path, int type,
                            QIV_SnapshotFun done, void* user) {
    QIV_CHANNEL(channel);
    return ch->PC_Snapshot(window, path, type, done, user);
}

// The unnamed last argument is ignored, so its value cannot change the result.
VIDREL_API int QIV_SetPlayInfiTee(void* channel, HWND window, int) {
    QIV_CHANNEL(channel);
    return ch->PC_ClonePlayer(window);
}

VIDREL_API void QIV_ClosePlayInfiTee(void* channel, HWND window) {
    if (!manager_exists() || !channel) return;
    as_channel(channel)->PC_CloseClone(window);
}

VIDREL_API int QIV_SetDigitalZoom(void* channel, HWND window, RECT* source) {
    QIV_CHANNEL(channel);
    return ch->PC_ShowRect(window, source);
}

VIDREL_API void QIV_GetVideoInfo(void* channel, QIV_VIDEO_INFO* out, HWND window) {
    // On this early return `out` is left untouched, and the channel's own result is dropped too,
    // so the caller gets no failure code.
    if (!manager_exists() || !channel) return;
    as_channel(channel)->PC_GetVideoInfo(out, window);
}

VIDREL_API int QIV_SetScreenScale(void* channel, HWND window, int mode) {
    QIV_CHANNEL(channel);
    return ch->PC_SetScreenScale(window, mode);
}

VIDREL_API int QIV_RegisterDrawFun(void* channel, HWND window, QIV_DrawFun fun, void* user) {
    QIV_CHANNEL(channel);
    return ch->PC_RegisterDrawFun(window, fun, user);
}

VIDREL_API int QIV_RefreshHwnd(void* channel, HWND window) {
    QIV_CHANNEL(channel);
    return ch->PC_RefreshHwnd(window);
}

VIDREL_API int QIV_GetShownStamp(void* channel, uint64_t* us) {
    QIV_CHANNEL(channel);
    if (!us) return -100;
    // A result of -1 has two meanings: no manager, or no picture drawn yet. A null `us` gives
    // -100, just as a null handle does.
    return ch->ShownStamp(us) ? 0 : -1;
}

VIDREL_API int QIV_InterceptShow(void* channel, HWND window, int stop) {
    QIV_CHANNEL(channel);
    return ch->PC_InterceptShow(window, stop);
}

VIDREL_API int QIV_StartSmooth(void* channel) {
    QIV_CHANNEL(channel);
    return ch->PC_StartSmooth();
}

VIDREL_API int QIV_StopSmooth(void* channel) {
    QIV_CHANNEL(channel);
    return ch->PC_StopSmooth();
}

VIDREL_API int QIV_SetRenderActualProportion(void* channel, HWND window, int on) {
    if (!manager_exists()) return -1;
    // A null window is refused here as well, but only after the manager check: before QIV_Init it
    // gives -1, not -100.
    if (!channel || !window) return -100;
    return as_channel(channel)->PC_SetRenderActualProportion(window, on);
}

VIDREL_API int QIV_SetMsgCallback(void* channel, QIV_MsgCallback callback, void* user) {
    QIV_CHANNEL(channel);
    return ch->SetMsgCallback(callback, user);
}

// From here on the exports return constants or nothing and check neither manager nor handle, so a
// 0 comes back even before QIV_Init and says nothing about a channel.
VIDREL_API int QIV_OpenFile(void*, void*) { return 0; }
VIDREL_API int QIV_Pause(void*, int) { return 0; }
VIDREL_API int QIV_SetCurPlayTime(void*, double) { return 0; }
VIDREL_API int QIV_SetMsgWnd(void*, HWND) { return 0; }
VIDREL_API int QIV_Play(void*) { return 0; }
VIDREL_API int QIV_OpenSound(void*) { return 0; }
VIDREL_API int QIV_CloseSound(void*) { return 0; }
VIDREL_API int QIV_SetPlayMode(void*) { return 0; }
VIDREL_API int QIV_Fast(void*) { return 0; }
VIDREL_API int QIV_Slow(void*) { return 0; }
VIDREL_API void QIV_CloseFile(void*) {}
VIDREL_API void QIV_GetVersion(void*) {}
VIDREL_API void QIV_Stop(void*) {}
VIDREL_API double QIV_GetCurPlayTime(void*) { return 0.0; }
VIDREL_API double QIV_GetFileTotalTime(void*) { return 0.0; }
VIDREL_API int QIV_GetLastErr() { return 0; }
VIDREL_API int QIV_GetPlayMode() { return 0; }
