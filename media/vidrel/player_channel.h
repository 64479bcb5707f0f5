// A player channel: one opened stream with its video decoder, its audio
// output and its windows, each window with its own display object.
//
// Lock order: the channel mutex (mutex_), then a picture buffer's mutex, then the display's
// card locks (window operations call the card under mutex_); header_mutex_, audio_mutex_,
// buffer_mutex_ and pacing_mutex_ are leaves.
// The decoder runs outside the channel mutex; the picture routine takes it for
// 100 ms at most, and only to copy the window list and to store what drawing
// changed. Nothing waits for pacing while holding a lock.
//
// Callbacks: no callback runs under a lock of the channel, nor (the display library's rule)
// under a card's lock. The draw routine and the served snapshot of a window run on the
// drawing thread (the input thread, or the pacing thread in smooth play) inside the
// display's fill; a snapshot replaced by another is told on the thread of the capture that
// replaced it, one pending when its window or the channel closes on the closing thread, each
// after the channel's lock is let go. They may call every window operation of the channel;
// from the drawing thread they must not input data, stop smooth play or close the channel
// (those wait for the drawing thread, or free the decoder that called it).
// The two drawing threads (input and pacing, both at once only while smooth play starts or
// stops) each hold a reference to every display object they fill; a display object whose
// fill failed is replaced, never closed under another drawing thread's fill.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio_codec.h"
#include "draw_show.h"
#include "picture_buffer.h"
#include "video_codec.h"
#include "vidrel.h"
#include "vyr_unknown.h"

namespace vidrel {

// A manual-reset event.
class StopEvent {
public:
    void Set();
    void Reset();
    bool IsSet();
    // True when set within `ms` (negative: no time limit).
    bool Wait(int ms);

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool set_ = false;
};

// Time for the pacing thread; tests put a clock of their own in its place.
class PacingClock {
public:
    virtual ~PacingClock() = default;
    virtual int64_t NowMs() = 0;
    // Waits `ms` or until the event is set; true when it is set. The pacing
    // thread calls it once per picture, for the time until the picture is due.
    virtual bool Wait(StopEvent& stop, int ms) = 0;
};
PacingClock* steady_pacing_clock();

// The pacing of smooth play: how long to show a picture after the previous one.
class SmoothPacer {
public:
    static constexpr int64_t kLongestInterval = 500;  // ms
    // `queued`: pictures that were waiting before this one was taken.
    int64_t Interval(int queued, uint64_t time_stamp_us, uint32_t frame_no);

private:
    int64_t last_interval_ = 40;
    uint64_t prev_time_stamp_ = 0;
    uint32_t prev_frame_no_ = 0;
};

// One window of a channel: every field under the channel mutex (the visibility flag is the
// window observer's, atomic).
struct ST_WINDOW_ITEM {
    RECT client{};   // the destination
    RECT picture{};  // the source: {0, 0, width, height}
    bool stopped = false;
    bool card_ready = false;
    CDrawShow* show = nullptr;
    std::shared_ptr<std::atomic<bool>> visible;
    int observer = 0;
};

class CPlayerChannel : public IVyrUnknown {
public:
    CPlayerChannel();
    ~CPlayerChannel() override;

    // Test seams; set before the channel is opened.
    void SetDisplay(IDisplay* display) { display_ = display; }
    void SetClock(PacingClock* clock) { clock_ = clock; }

    int PC_CreatePlayer(HWND window, const uint8_t* header, int length, int use_d3d,
                        int use_ffmpeg);
    int PC_InputData(_NET_DEV_MEDIA_FRAME* frame, int length);
    int PC_ClonePlayer(HWND window);
    void PC_CloseClone(HWND window);
    int PC_Snapshot(HWND window, const char* path, int type, QIV_SnapshotFun done, void* user);
    int PC_ShowRect(HWND window, RECT* source);
    int PC_GetVideoInfo(QIV_VIDEO_INFO* out, HWND window);
    int PC_RegisterDrawFun(HWND window, QIV_DrawFun fun, void* user);
    int PC_SetScreenScale(HWND window, int mode);
    int PC_RefreshHwnd(HWND window);
    int PC_InterceptShow(HWND window, int stop);
    int PC_SetRenderActualProportion(HWND window, int on);
    int PC_StartSmooth();
    int PC_StopSmooth();
    void PC_Close();
    int SetMsgCallback(QIV_MsgCallback callback, void* user);

    // Audio-only channel.
    int OpenAudio(const ST_FF_AUDIO_FORMAT* format);
    int InputAudio(const ST_FF_AUDIO_FORMAT* format, const void* data, int length);

    int OnPicture(void* handle, ST_FF_PICTURE_INFO* info, BYTE* planes[3], int strides[3]);

    // The time stamp of the picture last drawn into a window (µs); false while none was.
    bool ShownStamp(uint64_t* us) const;

    // For tests: the size in the header copy.
    bool HeaderSize(int* width, int* height);
    bool HasHeader();

private:
    static int OnPictureThunk(void* handle, ST_FF_PICTURE_INFO* info, BYTE* planes[3],
                              int strides[3], void* user);
    void SmoothThread();
    // Starts the pacing thread unless it runs or smooth play stopped.
    void StartPacing();
    ST_WINDOW_ITEM* NewItem(HWND window);
    void FreeItem(HWND window, ST_WINDOW_ITEM* item);
    bool Visible(HWND window, const ST_WINDOW_ITEM& item);
    static bool ClientRect(HWND window, RECT* rect);
    void RecomputeAllStopped();
    void UpdateHeaderSize(int width, int height);
    void ReapplyAspect();
    // Draws the picture of time stamp `stamp` (µs) into every window; false when the channel
    // mutex stayed busy for `lock_ms` (negative: wait as long as it takes).
    bool DrawAll(const uint8_t* const planes[3], const int strides[3], int width, int height,
                 uint64_t stamp, bool recreate_failed, int lock_ms);
    // Try-lock, find the window, run `op` on its item: the shared frame of
    // the window operations.
    template <class Op>
    int WithWindow(HWND window, Op op, int missing);

    // Set before the channel opens, read-only after.
    IDisplay* display_;
    PacingClock* clock_;
    static constexpr int kCardKind = 1;

    CSimpleMutex mutex_;                          // the channel mutex
    void* device_ = nullptr;                      // mutex_
    std::atomic<CVideoCodec*> decoder_{nullptr};  // written under mutex_ by open/close
    // mutex_; an item's display object is made (Create) under it before the item is a
    // drawing target, and replaced, not closed, once it is one.
    std::map<HWND, ST_WINDOW_ITEM*> windows_;
    QIV_MsgCallback msg_callback_ = nullptr;     // mutex_
    void* msg_user_ = nullptr;                   // mutex_
    bool use_d3d_ = false, use_ffmpeg_ = false;  // mutex_

    std::mutex audio_mutex_;
    CAudioCodec* audio_ = nullptr;  // audio_mutex_, also while the codec is used

    std::mutex header_mutex_;
    std::vector<uint8_t> header_;  // header_mutex_

    // The input thread's own; written by open under mutex_ before input starts.
    int picture_width_ = 0, picture_height_ = 0;
    std::atomic<bool> size_wait_{false}, aspect_refresh_{false}, reset_wait_{false},
        all_stopped_{false};

    // The drawing threads': the stamp of the picture last drawn into a window, kNoneShown
    // before any.
    static constexpr uint64_t kNoneShown = UINT64_MAX;
    std::atomic<uint64_t> shown_stamp_{kNoneShown};

    std::atomic<bool> smooth_{false};
    std::mutex buffer_mutex_;  // guards the buffer pointer, not the buffer
    CPictureBuffer* buffer_ = nullptr;
    // Started by the input thread with the first picture of smooth play,
    // stopped by the caller's thread.
    std::mutex pacing_mutex_;          // a leaf: guards smooth_thread_
    std::jthread smooth_thread_;       // pacing_mutex_; joined outside it
    std::atomic<bool> pacing_{false};  // smooth_thread_ runs (a hint that spares the lock)
    StopEvent stop_;                   // set by the thread's stop: ends the pacing thread
    StopEvent wake_;                   // a picture arrived, or stop: ends an idle wait
};

// The token handed to decoders as the hardware device when hardware
// decoding is asked for.
void* hardware_device();

}  // namespace vidrel
