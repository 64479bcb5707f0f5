// The live stream behind a stream handle: one worker thread opens the media
// session, waits for the first key frame with a picture size and the stream
// header, then hands the queued frames to the play control on the caller's
// window (paced by their time stamps in play mode 1), or in raw-data mode to
// the caller's raw-data callback.
//
// Threads and locks: queue_lock_ guards the frame queue, the stream header and
// the rate and bitrate counters (taken by the session thread to push and by
// the worker to pop; never held over a call out). The play control holder and
// the worker (net_cu_worker.h) keep their own locks: the worker sets and clears
// the play control, the caller's operations take a reference and call it without
// a lock, so a stream stopped while a frame is handed over keeps its play control
// alive until the hand-over ends.
// Callbacks (stream codes, raw data) run with none of these held.
//
// The session and the play control reach the object through its handle, so
// their events after NET_CU_STOP_PREVIEW find nothing. A callback may stop the stream that
// calls it (NET_CU_STOP_PREVIEW from its own stream or raw-data callback): the worker's body
// holds the object until it returns (netcu::Worker).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Device/DeviceObj.h"
#include "QivDrawIvs.h"
#include "StreamQueueBound.h"
#include "base/log_limit.h"
#include "NET_CU_API.h"
#include "frame/media_frame.h"
#include "frame/start_point.h"
#include "net_cu_handles.h"
#include "net_cu_worker.h"

class IQZCUPlayCtrl;

struct RTStreamStartInfo {
    uint32_t channel = 0;
    std::string address;
    uint32_t port = 0;  // the device's RTSP port
    std::string user;
    std::string password;
    uint32_t stream_type = 0;
    uint32_t kind = 1;
    uint32_t transport = 0;
    NET_CU_HWND window = nullptr;
};

// Made by make_shared (the family table): the worker holds the stream while its body runs.
class CRTVideoStreamObjBase : public netcu::Object,
                              public std::enable_shared_from_this<CRTVideoStreamObjBase> {
public:
    // Frames received and not yet handed on (StreamQueueBound.h): enough for seconds of a 4K
    // stream, or of sound sent a frame per AAC unit.
    static constexpr netcu::StreamQueueLimits kQueueLimits{16u << 20, 2000, 3000};

    explicit CRTVideoStreamObjBase(std::shared_ptr<CDeviceObj> device);
    ~CRTVideoStreamObjBase() override;

    void SetHandle(NET_CU_HANDLE h) { handle_.store(h); }
    NET_CU_HANDLE Handle() const { return handle_.load(); }

    void SetDataCallback(NET_CU_STREAM_CB cb, void* user);
    void SetRawDataCallback(NET_CU_RAW_DATA_CB cb, void* user);
    void Start(const RTStreamStartInfo& info);
    void Stop();
    void Close() override { Stop(); }
    void OpenSound();
    void CloseSound();
    bool IsSoundOpen();
    void EnableDrawDC(int enable, NET_CU_HWND window);
    void SetDrawDCObj(CDrawVideoDCBase* draw);
    void StreamCapture(const char* path);
    // Records the shown stream into an MP4 file. Asked for before the stream shows its first
    // picture (no play control yet), the recording starts when it does; true when it started
    // or will, false when it cannot (no path, a raw-data stream, a stopped stream, or a file
    // the play control cannot write). A stream that fails to open reports the kept recording
    // as closed without a file (210 with 0).
    bool StartLocalRecord(const char* path, int first, int second);
    void StopLocalRecord();
    bool IsLocalRecording();
    void SetPlayMode(int mode);
    int GetPlayMode() const { return play_mode_.load(); }
    void SetRenderActualProportion(int value);
    // Bits per second received over the last seconds.
    int64_t Bitrate();

    // Frame intake, on the session's thread.
    void ResetStreamHeader(const uint8_t* data, uint32_t length);
    void PushFrame(const _NET_DEV_MEDIA_FRAME* frame);
    // The IVS overlay, or null before the first IVS data frame.
    std::shared_ptr<CQivDrawIvs> Ivs();
    // The stream callback (no lock held).
    void Report(int code, int argument);

protected:
    virtual std::string GetStreamUrl() = 0;
    virtual bool OpenStream(const std::string& url) = 0;
    virtual void CloseStream() = 0;
    // On the worker, each time it wakes with no frame to hand on (at most kWaitFramesMs apart
    // while the stream shows nothing): a family whose session does not watch its own media
    // watches it here, and may close and open its stream again and report (no lock held).
    virtual void Watch() {}

    std::shared_ptr<CDeviceObj> device_;
    RTStreamStartInfo info_;   // written by Start before the worker starts, then read-only
    base::LogLimit peer_log_;  // lines the stream's frames can repeat at will

private:
    struct Frame {
        _NET_DEV_MEDIA_FRAME head{};
        std::vector<uint8_t> payload;
        int64_t arrived_ms = 0;
    };
    using FramePtr = std::unique_ptr<Frame>;

    void Run();
    // The play control on the caller's window, from the first picture to the stop or the end;
    // closed when it returns.
    void Show();
    enum class Wait { Ready, Stopped, NoHeader };
    Wait WaitKeyFrame();
    void RawLoop();
    void PacedLoop();
    FramePtr Pop(size_t* waiting);
    // Sleeps until frames come (at most ms), then lets the family watch; true when stopping.
    bool Idle(int ms);
    bool Stopping();
    // Waits up to ms on the stop flag; true when stopping.
    bool WaitStop(int ms);
    std::shared_ptr<IQZCUPlayCtrl> Play();
    static void OnPlayEvent(int code, int flag, intptr_t arg, void* ptr, void* user);

    std::atomic<NET_CU_HANDLE> handle_{0};

    std::mutex cb_lock_;
    NET_CU_STREAM_CB stream_cb_ = nullptr;  // cb_lock_
    void* stream_user_ = nullptr;           // cb_lock_
    NET_CU_RAW_DATA_CB raw_cb_ = nullptr;   // cb_lock_
    void* raw_user_ = nullptr;              // cb_lock_
    std::shared_ptr<CQivDrawIvs> ivs_;      // cb_lock_; the IVS overlay, once IVS data came

    netcu::DrawHook draw_;  // the caller's drawing object

    netcu::Worker worker_;

    std::mutex queue_lock_;
    std::deque<FramePtr> queue_;  // queue_lock_; StreamQueueBound.h
    bool skip_to_key_ = false;    // queue_lock_; pictures wait for a key picture (a group dropped)
    // queue_lock_: where the stream is shown or handed on from (the first key picture with a
    // size, as WaitKeyFrame takes it, or the one after a group dropped): its leading pictures
    // are left out.
    bool started_ = false;
    media_start_point start_;
    std::vector<uint8_t> header_;                        // queue_lock_
    bool header_ready_ = false;                          // queue_lock_
    int64_t last_data_ms_ = 0;                           // queue_lock_
    uint16_t video_rate_ = 25;                           // queue_lock_
    uint16_t audio_rate_ = 50;                           // queue_lock_
    int32_t prev_video_no_ = -1;                         // queue_lock_
    uint32_t prev_video_ts_ = 0;                         // queue_lock_
    int32_t prev_audio_no_ = -1;                         // queue_lock_
    uint32_t prev_audio_ts_ = 0;                         // queue_lock_
    std::deque<std::pair<int64_t, uint32_t>> received_;  // queue_lock_; (ms, bytes) of the window

    netcu::PlayHolder play_;
    netcu::LocalRecording record_{play_};
    std::atomic<int> play_mode_{0};

    // The worker's last step: a recording kept for a play control that never came ends.
    void RunEnded();
};
