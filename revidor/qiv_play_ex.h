// The player's play library: one record file per play instance, read with
// the MP4 reader and shown through the play control (decoding, display,
// snapshots), paced by the frames' times at the chosen speed. Its calls are
// the ones the player's dialog makes; times are milliseconds from the file's
// start.
//
// Threads: each instance has a reading thread (std::jthread) that feeds the
// play control and the audio output; every call may come from any thread. The message callback
// runs on the reading thread with no lock of the library held; it may call
// into the library, except to stop or destroy its own instance.
#pragma once

#include <cstdint>
#include <memory>

#include "base/log_sink.h"

#include "window/native_window.h"

using QIVPLAY_HANDLE = uint32_t;  // 0: none

// Play modes.
enum : int {
    QIVPLAY_MODE_NORMAL = 1,
    QIVPLAY_MODE_PAUSE = 3,
    QIVPLAY_MODE_SLOW2 = 4,
    QIVPLAY_MODE_SLOW4 = 5,
    QIVPLAY_MODE_SLOW8 = 6,
    QIVPLAY_MODE_SLOW16 = 7,
    QIVPLAY_MODE_FAST2 = 16,
    QIVPLAY_MODE_FAST4 = 17,
    QIVPLAY_MODE_FAST8 = 18,
    QIVPLAY_MODE_FAST16 = 19,
    QIVPLAY_MODE_FAST32 = 20,
};

// Message of the callback: the file has played to its end.
inline constexpr int QIVPLAY_MSG_END = 11;

using QivPlayMessageCB = void (*)(int message, void* user);

int QivPlayInitPlayLib();
void QivPlayDeinitPlayLib();
QIVPLAY_HANDLE QivPlayCreatePlayInstance(int reserved);
int QivPlaySetCushionRangeMode(QIVPLAY_HANDLE h, int mode);
// 0 opened; -1 the file cannot be read or holds no H.264 or H.265 video.
int QivPlayOpenPlayFile(QIVPLAY_HANDLE h, const char* path);
int QivPlayGetPlayFileTimeRange(QIVPLAY_HANDLE h, int64_t* start, int64_t* end);
int QivPlaySetCallbackMessageEx(QIVPLAY_HANDLE h, QivPlayMessageCB callback, void* user);
int QivPlaySetPlayWnd(QIVPLAY_HANDLE h, HWND window);
int QivPlayStartPlay(QIVPLAY_HANDLE h);
int QivPlayStopPlay(QIVPLAY_HANDLE h);
int QivPlayDestroyPlayInstance(QIVPLAY_HANDLE h);
// A mode of the table above; any other mode is refused (-1).
int QivPlaySetPlayMode(QIVPLAY_HANDLE h, int mode);
int QivPlayOpenSound(QIVPLAY_HANDLE h);
int QivPlayCloseSound(QIVPLAY_HANDLE h);
// Writes the picture shown (kind 1 JPEG, else BMP) and waits for the write;
// 0 written. *result, when given, gets the same value.
int QivPlayCapturePicture(QIVPLAY_HANDLE h, const char* path, int kind, int* result);
// The time of the picture shown; -1 for an unknown handle.
int64_t QivPlayGetCurPlayedTime(QIVPLAY_HANDLE h);
// Goes on from `time` (clamped to the file); a paused play shows that picture
// and stays paused.
int QivPlaySetCurPlayedTime(QIVPLAY_HANDLE h, int64_t time);

// Sound: a file's G.711 or AAC track plays through the audio output
// (platform/audio) while the sound is open, in step with the pictures (the
// sound up to the next picture goes out with each), at the normal speed only:
// paused or at another speed it is dropped. A sample that is bad or does not
// decode is skipped and logged.
int QivPlayIsSoundOpen(QIVPLAY_HANDLE h);

// Where the library's log lines go (nowhere by default); nullptr restores that.
void QivPlaySetLogSink(std::shared_ptr<base::LogSink> sink);
