// The record playback objects behind the API's playback handles: one worker
// opens a recorded-playback session of the own-protocol client, waits for the
// first key frame with a picture size and the stream header, opens a play
// control on the caller's window and hands the queued frames over, paced by
// their time stamps (a long queue speeds up, a short one slows down).
//
// Threads: the caller's (exports), the worker, the client's session thread
// (frame intake, events) and the play control's threads (its events). Locks:
// queue_lock_ guards the queue, the stream header, the play-time base and the
// flags the session thread and the worker share; the worker and the play
// control holder (net_cu_worker.h) keep their own locks. No callback of the
// caller runs with any held. A callback may stop the playback that calls it
// (NET_CU_STOP_RECORD_PLAY from its own callback): the worker's body holds the
// object until it returns (netcu::Worker).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "NET_CU_API.h"
#include "base/log_limit.h"
#include "frame/media_frame.h"
#include "net_cu_handles.h"
#include "net_cu_worker.h"
#include "play_clock.h"

class CDeviceObj;
class IQZCUPlayCtrl;
struct vcx_stream;
struct vcx_stream_cb;
struct vcx_conn_event;

struct HisRecordStartInfo {
    uint32_t channel = 0;
    std::string address;
    int port = 0;
    std::string user;
    std::string password;
    uint32_t begin = 0, end = 0;
    uint32_t record_type = 0;
    std::string property;
    NET_CU_HWND window = nullptr;
};

// Made by make_shared (the family table): the worker holds the playback while its body runs.
class CHisRecordStreamObjBase : public netcu::Object,
                                public std::enable_shared_from_this<CHisRecordStreamObjBase> {
public:
    virtual ~CHisRecordStreamObjBase() = default;
    // The handle the table gave this object: the session's events find it through it.
    void SetHandle(NET_CU_HANDLE h) { handle_ = h; }
    virtual void SetDataCallback(NET_CU_STREAM_CB cb, void* user) = 0;
    virtual void Start(const HisRecordStartInfo& info) = 0;
    virtual void Stop() = 0;
    void Close() override { Stop(); }
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual bool IsPause() = 0;
    virtual void SetPlaySpeed(int speed) = 0;
    virtual void ReposRecordData(uint32_t time) = 0;
    virtual void OpenSound() = 0;
    virtual void CloseSound() = 0;
    virtual bool IsSoundOpen() = 0;
    virtual void Capture(int type, const char* path) = 0;
    // Records what the playback shows into an MP4 file. Asked for before the first picture
    // (no play control yet), the recording starts with it; true when it started or will,
    // false when it cannot (no path, a playback whose worker ended, a file the play control
    // cannot write). A playback that ends before any picture reports the kept recording as
    // closed without a file (307 with 0).
    virtual bool StartLocalRecord(const char* path, int limit_kind, int limit) = 0;
    virtual void StopLocalRecord() = 0;
    virtual bool IsLocalRecording() = 0;
    virtual uint32_t GetCurrentPlayTime() { return 0; }
    virtual int GetPlayState() { return 0; }
    // The caller's drawing object over the pictures (NET_CU_ENABLE_DRAW_DC and
    // NET_CU_SET_DRAW_DC_OBJ on a playback handle).
    virtual void EnableDrawDC(int, NET_CU_HWND) {}
    void SetDrawDCObj(CDrawVideoDCBase* draw) { draw_.Set(draw); }

protected:
    netcu::DrawHook draw_;
    NET_CU_HANDLE handle_ = 0;  // set before Start
};

class CQivHisRecordStreamObj : public CHisRecordStreamObjBase {
public:
    static constexpr size_t kStartFrames = 30;  // more than this queued starts the hand-over
    static constexpr int kStartWaitMs = 1000;   // or no new frame for this long
    static constexpr size_t kQueueLimit = 200;
    static constexpr uint32_t kMaxDelayMs = 500;
    static constexpr uint32_t kSeekWindowS = 5;
    // A refusal this soon after a control (seek, speed, pause, resume) answers it.
    static constexpr int kAnswerMs = 5000;

    explicit CQivHisRecordStreamObj(std::shared_ptr<CDeviceObj> device);
    ~CQivHisRecordStreamObj() override;

    void SetDataCallback(NET_CU_STREAM_CB cb, void* user) override;
    void Start(const HisRecordStartInfo& info) override;
    void Stop() override;
    void Pause() override;
    void Resume() override;
    bool IsPause() override { return paused_.load(); }
    void SetPlaySpeed(int speed) override;
    void ReposRecordData(uint32_t time) override;
    void OpenSound() override;
    void CloseSound() override;
    bool IsSoundOpen() override;
    void Capture(int type, const char* path) override;
    bool StartLocalRecord(const char* path, int limit_kind, int limit) override;
    void StopLocalRecord() override;
    bool IsLocalRecording() override;
    void EnableDrawDC(int enable, NET_CU_HWND window) override;
    uint32_t GetCurrentPlayTime() override;
    int GetPlayState() override { return state_.load(); }

    // The pacing factor for n queued packs.
    static double Factor(size_t n);
    // Frames handed to the play control (tests).
    int HandedOver() const { return handed_.load(); }

protected:
    // The recorded-playback session of the device's family: open (false: reported as
    // the end with the play state already set), close, and its controls (1 play from
    // a time, 2 pause, 3 speed; false without a session). The own-protocol client's by
    // default.
    virtual bool OpenRecord();
    virtual void CloseRecord();
    virtual bool RecordCtl(int code, int value);
    // The session tells the answers to its PLAYs (PlayAnswered): a speed's frames are timed
    // by it from its answer on, the frames before it having been sent at the speed before.
    // Without them, from the request on.
    virtual bool PlaysAnswered() const { return true; }
    // A control the caller asked for (RecordCtl's codes): false when it is not sent.
    bool Control(int code, int value);

    // Intake of the session's events: the header, a frame (with the recording time it
    // carries, if any), the end of the recording.
    void ResetHeader();
    void Intake(const _NET_DEV_MEDIA_FRAME* f, netcu::OwnTime own = {});
    // The device's answer to a PLAY: where it plays from (ms since 1970, -1 not said).
    void PlayAnswered(int64_t clock_ms);
    // The session ended (the end of the recording, a loss, a refusal) or refused a control:
    // a refusal that answers a control the caller asked for changes nothing (a refused
    // seek's target is forgotten and the play time is the one played); anything else ends
    // the playback, reported once.
    void EndOfRecord(int state);

    std::shared_ptr<CDeviceObj> device_;
    HisRecordStartInfo info_;  // written by Start before the worker runs
    std::atomic<int> state_{0};

private:
    struct Pack {
        _NET_DEV_MEDIA_FRAME head{};
        std::vector<uint8_t> payload;
        int64_t ms = -1;     // video: its recording time, ms since 1970
        netcu::OwnTime own;  // the time the frame carried
        uint32_t place = 0;  // the PLAY that placed it (place_)
    };
    void Run();
    // The play control on the caller's window, from the first picture to the stop or the end;
    // closed when it returns.
    void Show();
    // The worker's last step: a recording kept for a play control that never came ends.
    void RunEnded();
    bool WaitKeyFrame();
    void PaceLoop(const std::shared_ptr<IQZCUPlayCtrl>& play);
    void Report(int code, int value);
    static void OnRecordEvent(vcx_stream_cb* rec, vcx_conn_event* ev);
    static void OnPlayCtrlEvent(int code, int flag, intptr_t arg, void* ptr, void* user);

    std::mutex cb_lock_;
    NET_CU_STREAM_CB cb_ = nullptr;  // cb_lock_
    void* user_ = nullptr;           // cb_lock_

    netcu::Worker worker_;

    std::mutex session_lock_;
    vcx_stream* session_ = nullptr;  // session_lock_; the worker opens and closes it

    base::LogLimit peer_log_;  // lines the recording's frames can repeat at will

    std::mutex queue_lock_;
    std::deque<Pack> queue_;       // queue_lock_
    std::vector<uint8_t> header_;  // queue_lock_
    bool header_ready_ = false;    // queue_lock_
    bool end_of_stream_ = false;   // queue_lock_: the session reported the end
    int64_t last_data_ms_ = 0;     // queue_lock_
    bool seeking_ = false;         // queue_lock_: a PLAY placed the playback, no frame of it yet
    // queue_lock_: the recording time of the video frames (play_clock.h), the PLAYs sent
    // (numbered; each that places the playback restarts the clock), the answers still due
    // (true: of a PLAY that places), and where a resume goes on from.
    netcu::PlayClock clock_;
    netcu::SendingPace pace_;  // time stamps of frames whose stamps count the recording
    uint32_t place_ = 0;
    struct Due {
        bool places;  // a PLAY from a time
        double rate;  // a PLAY at a speed: the rate its frames are timed by
    };
    std::deque<Due> answers_due_;
    int64_t resume_after_ms_ = -1;  // frames of the resume up to the picture shown are dropped
    // queue_lock_: the video frames handed to the play control (time stamp, recording time,
    // PLAY), newest last: the picture shown is found by its time stamp.
    struct Handed {
        uint32_t ts;
        int64_t ms;
        uint32_t place;
    };
    std::deque<Handed> handed_times_;
    static constexpr size_t kHandedKept = 512;
    // The worker, before the session: the recordings of the span, from the device's search.
    void LoadRecordings();
    // Restarts the clock for a PLAY from `asked_ms` (under queue_lock_).
    void PlaceAt(int64_t asked_ms);
    // Reads the picture the play control shows into the play time (any thread but the play
    // control's).
    void TakeShown(const std::shared_ptr<IQZCUPlayCtrl>& play);
    bool ended_ = false;      // queue_lock_: the end was reported
    int64_t control_ms_ = 0;  // queue_lock_: when a control was last asked for (0: none)
    // queue_lock_: the play time and clock before the seek the device has not answered yet (a
    // refusal brings them back).
    struct BeforeSeek {
        int64_t asked_ms = 0;
        int64_t play_ms = 0;
        netcu::PlayClock clock;
        uint32_t place = 0;
    };
    std::optional<BeforeSeek> before_seek_;
    // Sent a PLAY (under queue_lock_): its answer is due; `places`: it places the playback,
    // else it asks for a speed of this rate.
    void PlaySent(bool places, double rate = 0);

    netcu::PlayHolder play_;
    netcu::LocalRecording record_{play_};

    // The recording time of the picture shown (ms since 1970); the place a PLAY lands until a
    // picture of it is shown.
    std::atomic<int64_t> play_ms_{0};
    std::atomic<bool> paused_{false};
    std::atomic<int> handed_{0};
};
