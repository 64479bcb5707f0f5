// The play control: one stream shown in one or more windows through a
// player channel.
//
// Lock order: the process-wide play-control mutex (vexel_mutex()) is the
// outer lock; a play control's snapshot mutex is taken inside it or alone,
// and the player channel's own mutex and the display's card locks are taken
// by the player under either. draw_mutex_ and callback_mutex_ are leaves:
// nothing is called under them. No lock is held while a channel closes (it
// waits for its drawing thread): Close and a new open take the channel out
// under the mutex and close it after (TakeChannel, Finish).
//
// Threads: frames arrive on the stream worker, window and recording
// operations on the GUI thread, the on-screen and draw-event routines and the
// snapshot a picture serves run on the player's drawing thread (the stream
// worker, or the pacing thread in smooth play), the snapshot that a later one
// replaced or that the player refused on a snapshot thread.
//
// Callbacks: no event runs under a lock of the play control, of the player or
// of the display. Events raised under the process-wide mutex (window,
// recording and transfer events, a snapshot whose window closes) are
// delivered on the same thread once it lets go of the mutex, before the
// operation returns; their record pointers point to copies valid during the
// call. A snapshot still pending when the channel closes (Close, an open
// over an open channel) is told (-1) by the channel's close, on the closing
// thread after the mutex, before that operation returns: no event follows
// Close. A callback may call any operation of any play control and may wait
// for another thread that calls the play control; from the drawing thread's
// events (5, and 1 of a snapshot a picture served) it must not close or open
// this play control nor input data: those free the drawing under way.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "frame/private_header.h"
#include "vexel.h"

// Millisecond tick source of the duration limit; tests replace it.
using VexelTickSource = uint64_t (*)();
void vexel_set_tick_source(VexelTickSource source);  // null restores the clock

class CVexel : public IQZCUPlayCtrl {
public:
    CVexel() = default;
    ~CVexel() override;

    void Close() override;
    int OpenStream(HWND window, int mode, const BYTE* header, int header_length) override;
    int InputData(_NET_DEV_MEDIA_FRAME* frame, int total_length, int frame_type) override;
    int OpenFile(void* a, void* b) override;
    int OpenAudio(int codec, int sample_rate, int block_size) override;
    int InputAudio(const void* data, int length, int codec, int sample_rate) override;
    int GetPlayType() override { return play_type_; }
    int IsSoundOpen() override { return sound_open_; }
    int OpenSound() override;
    int CloseSound() override;
    int64_t ReservedA() override { return 0; }
    int64_t ReservedB() override { return 0; }
    void ReservedC(int64_t) override {}
    int ReservedD() override { return 0; }
    int ReservedE(intptr_t) override { return 0; }
    int ReservedF(intptr_t, intptr_t) override { return 0; }
    int ReservedG() override { return 1; }
    int ReservedH() override { return 0; }
    int Snapshot(HWND window, const char* path) override;
    int SetDigitalZoom(HWND window, RECT* source) override;
    int StartStreamRecord(const char* path, int limit_kind, int limit) override;
    void StopStreamRecord() override {}
    int IsStreamRecording() override { return 0; }
    int StartRecord(char* path, int limit_kind, int limit, int type, HWND key) override;
    void StopRecord(HWND key) override;
    int IsRecording(HWND key) override;
    int AddPlayWindow(HWND window, HWND mirror_key) override;
    void RemovePlayWindow(HWND window) override;
    void GetVideoInfo(PLAYCTRL_VIDEO_INFO* out, HWND window) override;
    int ReservedI() override { return -1; }
    int ReservedJ(intptr_t, intptr_t, intptr_t) override { return 0; }
    int SetScreenScale(HWND window, int aspect_mode) override;
    int SetMsgWnd(HWND window) override;
    int SetOverlayText(HWND window, const char* text) override;
    void ReservedK(intptr_t) override {}
    int ReservedL(intptr_t, intptr_t) override { return 0; }
    int ReservedM() override { return 0; }
    void SetEventCallback(PlayCtrlEventCB callback, void* user) override;
    void TransferWindow(HWND target, HWND source, HWND mirror, RECT* zoom) override;
    int IsAudioMuted() override { return audio_muted_; }
    void SetAudioMuted(int muted) override { audio_muted_ = muted; }
    void RefreshWindow(HWND window) override;
    int InterceptShow(HWND window, int stop) override;
    int SetDrawCallback(HWND window, int on) override;
    int StartSmooth() override;
    int StopSmooth() override;
    void SetUseD3D(int on) override;
    void SetUseFFDecoder(int on) override;
    void SetRenderActualProportion(HWND window, int on) override;
    int GetShownStamp(uint64_t* us) override;

    // The on-screen routine and the draw-event routine the player calls per picture.
    static int DrawOverlay(HDC dc, RECT* rect, void* user);
    static int OnDrawEvent(HDC dc, RECT* rect, void* user);
    static int OnSnapshotDone(const char* path, int type, int result, void* user);

    // Picture type of a snapshot path: 0 BMP for ".bmp"/".BMP", else 1 JPEG.
    static int SnapshotType(const char* path);

    // Largest frames that pass a stream with private headers (header included).
    static constexpr uint32_t kVideoStripLimit = 5u << 20;
    static constexpr uint32_t kAudioStripLimit = 2048;

private:
    enum HeaderMode { kUndecided = 0, kPlain = 1, kHbms = 2, kMsv2 = 3 };

    // Runs the callback at once, or after this thread's outermost hold of the
    // play-control mutex, with copies of `entry` (as ptr) and `window` (as arg).
    void Event(int code, int flag, intptr_t arg, void* ptr,
               const PLAYCTRL_RECORD_ENTRY* entry = nullptr,
               const PLAYCTRL_WINDOW_EVENT* window = nullptr);
    void WindowEvent(HWND window, int state, int extra);
    // PLAYCTRL_EVENT_WRITE_FAILED for the file at `path` (copied while the event waits).
    void WriteFailed(int error, const char* path);
    HWND KeyOf(HWND key) const { return key ? key : main_window_; }
    void StopEntry(std::map<HWND, PLAYCTRL_RECORD_ENTRY*>::iterator it);
    void StopAllRecords();
    void RecordFrame(_NET_DEV_MEDIA_FRAME* frame);
    void DropMirror(bool reset_zoom);
    void SnapshotThread(std::string path, void* channel, HWND window);
    // Refuses new snapshots and waits for those in flight; SnapshotsAgain takes them again.
    void WaitSnapshots();
    void SnapshotsAgain();

    // The channel a close or a new open takes out under vexel_mutex() (with the recordings
    // and windows it ends), closed by Finish after the mutex is let go: the channel's close
    // waits for its drawing thread, whose events may call any operation (the mutex's).
    struct Closing {
        void* channel = nullptr;
        int type = 0;  // the play type it was opened with
        HWND main = nullptr;
    };
    Closing TakeChannel();
    void Finish(const Closing& closing);

    // Written under vexel_mutex(); read without it by any thread.
    std::atomic<int> play_type_{0};
    std::atomic<void*> channel_{nullptr};
    std::atomic<int> stream_open_{0};
    // Written under vexel_mutex() by OpenStream, InputData (the decision) and
    // Close; read by the stream worker without it.
    std::atomic<int> header_mode_{kUndecided};
    std::atomic<int> audio_muted_{1};  // set by the GUI, read by the stream worker
    std::atomic<int> sound_open_{0};

    // vexel_mutex()
    HWND main_window_ = nullptr;
    HWND mirror_window_ = nullptr;
    HWND mirror_key_ = nullptr;
    std::map<HWND, PLAYCTRL_RECORD_ENTRY*> records_;
    HWND draw_window_ = nullptr;
    std::vector<HWND> osd_windows_;
    int use_d3d_ = 0;  // set before OpenStream, read by it
    int use_ffmpeg_ = 0;

    // The callback is read by the drawing and snapshot threads: copied out
    // under callback_mutex_, called after it is released.
    std::mutex callback_mutex_;
    PlayCtrlEventCB callback_ = nullptr;
    void* user_ = nullptr;

    // Read by the drawing thread's on-screen routine: copied out under it.
    std::mutex draw_mutex_;
    HWND overlay_window_ = nullptr;             // draw_mutex_
    std::string overlay_text_;                  // draw_mutex_
    ST_HBMS_OSD_SLOT slots_[HBMS_OSD_SLOTS]{};  // draw_mutex_

    // Snapshot threads in flight: Close waits for them, so none outlives
    // the channel or the play control it carries.
    std::mutex snap_mutex_;
    std::condition_variable snap_done_;
    int snapshots_ = 0;
    bool closing_ = false;
};
