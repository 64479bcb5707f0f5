#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "Device/DeviceObj.h"
#include "HisRecordStreamObj.h"
#include "net_cu_log.h"
#include "vcx_stream.h"
#include "vexel.h"

namespace {

constexpr int kIdleMs = 8000;
// The record session's reasons reach the caller unchanged.
static_assert(int(VCX_REC_LOST) == int(NET_CU_PLAY_LOST) &&
              int(VCX_REC_REFUSED) == int(NET_CU_PLAY_REFUSED));

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::shared_ptr<CQivHisRecordStreamObj> find(void* user) {
    return netcu::handles().find_as<CQivHisRecordStreamObj>(NET_CU_HANDLE(uintptr_t(user)),
                                                            netcu::Kind::Playback, true);
}

}  // namespace

CQivHisRecordStreamObj::CQivHisRecordStreamObj(std::shared_ptr<CDeviceObj> device)
    : device_(std::move(device)) {}

CQivHisRecordStreamObj::~CQivHisRecordStreamObj() = default;

void CQivHisRecordStreamObj::SetDataCallback(NET_CU_STREAM_CB cb, void* user) {
    std::lock_guard<std::mutex> g(cb_lock_);
    cb_ = cb;
    user_ = user;
}

void CQivHisRecordStreamObj::Report(int code, int value) {
    NET_CU_STREAM_CB cb;
    void* user;
    {
        std::lock_guard<std::mutex> g(cb_lock_);
        cb = cb_;
        user = user_;
    }
    worker_.CallOut([&] { netcu::call_out(cb, user, code, value); });
}

double CQivHisRecordStreamObj::Factor(size_t n) {
    if (n >= 45) return 0.9;
    if (n >= 38) return 0.95;
    if (n >= 33) return 0.98;
    if (n >= 27) return 1.0;
    if (n >= 20) return 1.02;
    if (n >= 10) return 1.05;
    return 1.1;
}

void CQivHisRecordStreamObj::Start(const HisRecordStartInfo& info) {
    Stop();
    info_ = info;
    record_.Running();
    worker_.Start(weak_from_this(), [this] {
        Run();
        RunEnded();
    });
}

void CQivHisRecordStreamObj::RunEnded() {
    // Without a file, unless the caller stopped the playback.
    if (record_.Ended() && !worker_.Stopping()) Report(NET_CU_PLAYBACK_RECORD_STOPPED, 0);
}

void CQivHisRecordStreamObj::Stop() {
    worker_.Stop();
    paused_ = false;
    std::lock_guard<std::mutex> g(queue_lock_);
    last_data_ms_ = 0;
    queue_.clear();
    header_.clear();
    header_ready_ = false;
    end_of_stream_ = false;
    seeking_ = false;
    clock_ = Clock{};
    rate_ = 1;
    ended_ = false;
    control_ms_ = 0;
    before_seek_.reset();
}

void CQivHisRecordStreamObj::CloseRecord() {
    vcx_stream* s;
    {
        std::lock_guard<std::mutex> g(session_lock_);
        s = session_;
        session_ = nullptr;
    }
    if (s) vcx_net_rec_close(s);
}

bool CQivHisRecordStreamObj::OpenRecord() {
    std::string url =
        device_->GetStreamUrl(info_.channel, 0, 1, info_.property.c_str(), info_.begin, info_.end);
    if (url.empty()) {
        state_ = NET_CU_PLAY_NO_URL;
        return false;
    }
    vcx_stream_cb cb{reinterpret_cast<void*>(uintptr_t(handle_)), &OnRecordEvent};
    vcx_stream* s =
        vcx_net_rec_open(url.c_str(), info_.user.c_str(), info_.password.c_str(), &cb, 1);
    if (!s) {
        NETCU_LOG(kError, "vcx_net_rec_open return null");
        state_ = NET_CU_PLAY_NO_SESSION;
        return false;
    }
    std::lock_guard<std::mutex> g(session_lock_);
    session_ = s;
    return true;
}

bool CQivHisRecordStreamObj::RecordCtl(int code, int value) {
    std::lock_guard<std::mutex> g(session_lock_);
    if (!session_) return false;
    vcx_net_rec_ctl(session_, code, value);
    return true;
}

void CQivHisRecordStreamObj::Run() {
    // The open and the close may wait for the device (the Vyr SDK's URL request, its close): a
    // stop meanwhile does not wait for them.
    const bool opened = worker_.AwaitDevice([this] { return OpenRecord(); });
    auto close = [this] { worker_.AwaitDevice([this] { CloseRecord(); }); };
    if (worker_.Stopping()) {
        if (opened) close();
        return;
    }
    if (!opened) {
        Report(NET_CU_PLAYBACK_END, state_.load());  // a start that fails is reported
        return;
    }
    if (!WaitKeyFrame()) {
        close();
        bool ended;
        {
            std::lock_guard<std::mutex> g(queue_lock_);
            ended = end_of_stream_;
        }
        // A session that ended has reported why; only a silent one is reported here.
        bool stopped = worker_.WaitStop(0);
        if (!stopped && !ended) {
            // No picture came: reported as a failed start.
            state_ = NET_CU_PLAY_NO_PICTURE;
            Report(NET_CU_PLAYBACK_END, NET_CU_PLAY_NO_PICTURE);
        }
        return;
    }
    Show();
    close();
}

void CQivHisRecordStreamObj::Show() {
    std::vector<uint8_t> header;
    {
        std::lock_guard<std::mutex> g(queue_lock_);
        header = header_;
    }
    {
        std::shared_ptr<IQZCUPlayCtrl> play = netcu::PlayHolder::Make(&OnPlayCtrlEvent, handle_);
        if (!play || play->OpenStream(info_.window, 0, header.data(), int(header.size())) != 0) {
            state_ = NET_CU_PLAY_NO_PLAYER;
            Report(NET_CU_PLAYBACK_END, NET_CU_PLAY_NO_PLAYER);
            return;
        }
        play_.Set(play);
        record_.Published(*play);
        if (draw_.Has()) play->SetDrawCallback(info_.window, 1);
        Report(NET_CU_PLAYBACK_PLAYING, 0);
        PaceLoop(play);
    }
    // Closed before the session (whose close may be let go): the window shows nothing of
    // this playback once the stop has returned, unless an operation of the caller still
    // holds the play control.
    play_.Set(nullptr).reset();
    draw_.Set(nullptr);
}

bool CQivHisRecordStreamObj::WaitKeyFrame() {
    uint16_t width = 0, height = 0;
    int64_t start = now_ms();
    for (;;) {
        if (worker_.WaitStop(5)) return false;
        std::lock_guard<std::mutex> g(queue_lock_);
        while (!queue_.empty()) {
            auto& h = queue_.front().head;
            if (h.frame_type == NET_DEV_MEDIA_FRAME_TYPE_I && h.width && h.height) break;
            queue_.pop_front();
        }
        if (!queue_.empty()) {
            width = queue_.front().head.width;
            height = queue_.front().head.height;
            break;
        }
        // A session that ended or never sends a picture is given up.
        if (end_of_stream_ || now_ms() - start > kIdleMs) return false;
    }
    for (int i = 0; i < 80; ++i) {
        {
            std::lock_guard<std::mutex> g(queue_lock_);
            if (header_ready_ && header_.size() >= 10) {
                memcpy(header_.data() + 1, &width, 2);
                memcpy(header_.data() + 3, &height, 2);
                return true;
            }
        }
        if (worker_.WaitStop(100)) return false;
    }
    return false;
}

void CQivHisRecordStreamObj::PaceLoop(const std::shared_ptr<IQZCUPlayCtrl>& play) {
    // Start-up: more than 30 packs, or the end of a short recording, or no new frame for a
    // while (a clip of 30 frames or fewer would otherwise never start).
    for (;;) {
        {
            std::lock_guard<std::mutex> g(queue_lock_);
            if (queue_.size() > kStartFrames || end_of_stream_ ||
                now_ms() - last_data_ms_ > kStartWaitMs)
                break;
        }
        if (worker_.WaitStop(5)) return;
    }
    int64_t last = now_ms();
    uint32_t prev_ts = 0;
    int32_t prev_no = -16;
    for (;;) {
        Pack p;
        bool have = false;
        double factor = 1.0;
        int64_t last_data;
        {
            std::lock_guard<std::mutex> g(queue_lock_);
            size_t n = queue_.size();
            if (n) {
                p = std::move(queue_.front());
                queue_.pop_front();
                have = true;
                if (p.head.frame_type != NET_DEV_MEDIA_FRAME_TYPE_AUDIO) factor = Factor(n);
            }
            last_data = last_data_ms_;
        }
        if (!have) {
            if (worker_.WaitStop(now_ms() - last_data > kIdleMs ? 500 : 5)) return;
            continue;
        }
        if (p.head.frame_type != NET_DEV_MEDIA_FRAME_TYPE_AUDIO) {
            uint32_t d = 0;
            if (p.head.frame_no == uint16_t(prev_no + 1))
                d = std::min<uint32_t>(p.head.time_stamp - prev_ts, kMaxDelayMs);
            int64_t delay = int64_t(d * factor);
            int64_t since = now_ms() - last;
            if (delay > since && worker_.WaitStop(int(delay - since))) return;
            last = now_ms();
            prev_ts = p.head.time_stamp;
            prev_no = p.head.frame_no;
        }
        {
            std::lock_guard<std::mutex> g(queue_lock_);
            if (!seeking_ && p.abs_time) play_time_ = p.abs_time;
        }
        p.head.data = p.payload.data();
        play->InputData(&p.head, int(p.payload.size()) + NET_DEV_MEDIA_FRAME_HEADER_LEN,
                        p.head.frame_type);
        handed_++;
        if (worker_.WaitStop(0)) return;
    }
}

void CQivHisRecordStreamObj::ResetHeader() {
    std::vector<uint8_t> h(10, 0);
    std::lock_guard<std::mutex> g(queue_lock_);
    queue_.clear();
    header_ = std::move(h);
    header_ready_ = true;
}

void CQivHisRecordStreamObj::Intake(const _NET_DEV_MEDIA_FRAME* f) {
    if (f->frame_type == NET_DEV_MEDIA_FRAME_TYPE_IVS) return;
    Pack p;
    p.head = *f;
    if (f->data && f->length) p.payload.assign(f->data, f->data + f->length);
    p.head.length = uint32_t(p.payload.size());
    p.head.data = nullptr;
    p.head.extra = nullptr;
    bool video =
        f->frame_type == NET_DEV_MEDIA_FRAME_TYPE_I || f->frame_type == NET_DEV_MEDIA_FRAME_TYPE_P;
    std::lock_guard<std::mutex> g(queue_lock_);
    p.abs_time = TimeFrame(f->time_stamp);
    if (seeking_) {
        if (!video || p.abs_time < seek_target_ || p.abs_time > seek_target_ + kSeekWindowS) return;
        seeking_ = false;
    }
    if (queue_.size() >= kQueueLimit) {
        NETCU_LOG_LIMITED(&peer_log_, kWarning,
                          "m_lstFramePack.size() = %zu, ready to throw frame.....................",
                          queue_.size());
        queue_.clear();
        NETCU_LOG_LIMITED(&peer_log_, kError, "finish throw frame.....................");
    }
    queue_.push_back(std::move(p));
    last_data_ms_ = now_ms();
}

void CQivHisRecordStreamObj::OnRecordEvent(vcx_stream_cb* rec, vcx_conn_event* ev) {
    auto self = find(rec->user);
    if (!self) return;
    switch (ev->id) {
        case VCX_STREAM_OPENED:
            self->state_ = ev->error;
            [[fallthrough]];
        case VCX_STREAM_HEAD:
            // Parameter sets travel in the frames; the header carries the picture size only.
            self->ResetHeader();
            break;
        case VCX_STREAM_FRAME:
            if (ev->data) self->Intake(static_cast<_NET_DEV_MEDIA_FRAME*>(ev->data));
            break;
        case VCX_STREAM_CLOSE:
        case VCX_STREAM_ERR:
            self->EndOfRecord(ev->error ? ev->error : NET_CU_PLAY_ENDED);
            break;
        default:
            break;
    }
}

uint32_t CQivHisRecordStreamObj::TimeFrame(uint32_t time_stamp) {
    // Times are counted from the recording's begin (or the seek target) at the first frame.
    if (!clock_.have) {
        clock_.ms = double(seeking_ ? seek_target_ : info_.begin) * 1000;
        clock_.have = true;
    } else {
        // The step is signed: a time stamp a little behind the last goes back a little.
        clock_.ms += double(int32_t(time_stamp - clock_.ts)) * rate_;
    }
    clock_.ts = time_stamp;
    return clock_.ms <= 0 ? 0 : uint32_t(std::min(clock_.ms / 1000, double(UINT32_MAX)));
}

void CQivHisRecordStreamObj::EndOfRecord(int state) {
    {
        std::lock_guard<std::mutex> g(queue_lock_);
        if (ended_) return;
        // A refusal is the device's status negated (RTSP statuses are 400 and above).
        const bool answers_control =
            state <= -400 && control_ms_ != 0 && now_ms() - control_ms_ <= kAnswerMs;
        if (!answers_control) {
            ended_ = end_of_stream_ = true;
        } else {
            control_ms_ = 0;
            if (before_seek_ && now_ms() - before_seek_->asked_ms <= kAnswerMs) {
                // The device plays on where it was: its frames are timed as before the seek.
                seeking_ = false;
                clock_ = before_seek_->clock;
                for (Pack& p : queue_) p.abs_time = TimeFrame(p.head.time_stamp);
                play_time_ = before_seek_->play_time;
                before_seek_.reset();
            }
        }
        if (answers_control) {
            NETCU_LOG(kWarning, "the device refused a control (%d): playing goes on", state);
            return;
        }
    }
    // The end of the recording, or its failure, reaches the caller either way.
    state_ = state;
    Report(NET_CU_PLAYBACK_END, state);
}

bool CQivHisRecordStreamObj::Control(int code, int value) {
    {
        std::lock_guard<std::mutex> g(queue_lock_);
        // After the end nothing is asked of the device but a new position: a speed or a
        // resume would start the pictures again.
        if (ended_ && code != 1) return false;
        if (ended_) ended_ = end_of_stream_ = false;
        control_ms_ = now_ms();
    }
    return RecordCtl(code, value);
}

void CQivHisRecordStreamObj::OnPlayCtrlEvent(int code, int flag, intptr_t arg, void* ptr,
                                             void* user) {
    auto self = find(user);
    if (!self) return;
    // A file the play control could not write says why first.
    if (code == PLAYCTRL_EVENT_WRITE_FAILED) self->Report(NET_CU_WRITE_FAILED, flag);
    // The play control's result of the write (0 written).
    if (code == PLAYCTRL_EVENT_SNAPSHOT)
        self->Report(NET_CU_PLAYBACK_SNAPSHOT, int(reinterpret_cast<intptr_t>(ptr)));
    // The play control gives the entry only when the recording left a file.
    if (code == 4) self->Report(NET_CU_PLAYBACK_RECORD_STOPPED, ptr ? 1 : 0);
    if (code == PLAYCTRL_EVENT_DRAW && ptr) {
        auto* r = static_cast<RECT*>(ptr);
        const int w = r->right - r->left, h = r->bottom - r->top;
        if (w > 0 && h > 0) self->draw_.Draw(reinterpret_cast<HDC>(arg), unsigned(w), unsigned(h));
    }
}

void CQivHisRecordStreamObj::EnableDrawDC(int enable, NET_CU_HWND window) {
    if (auto p = play_.Get()) p->SetDrawCallback(window, enable);
}

void CQivHisRecordStreamObj::Pause() {
    if (!Control(2, 0)) return;
    paused_ = true;
}

void CQivHisRecordStreamObj::Resume() {
    // From the picture shown: the pictures queued at the pause were shown after it.
    if (!Control(1, int(play_time_.load()))) return;
    paused_ = false;
}

void CQivHisRecordStreamObj::SetPlaySpeed(int speed) {
    if (speed < 1 || speed > 8) return;
    if (!Control(3, speed)) return;
    // Code 5 is the normal speed; each code below it twice the one above.
    std::lock_guard<std::mutex> g(queue_lock_);
    rate_ = std::ldexp(1.0, 5 - speed);
}

void CQivHisRecordStreamObj::ReposRecordData(uint32_t time) {
    {
        std::lock_guard<std::mutex> g(queue_lock_);
        // What was played before the seek, unless an earlier seek is still unanswered (the
        // play time is its target then, nothing played).
        const int64_t now = now_ms();
        if (!before_seek_ || now - before_seek_->asked_ms > kAnswerMs)
            before_seek_ = BeforeSeek{now, play_time_.load(), clock_};
        queue_.clear();
        seeking_ = true;
        seek_target_ = time;
        clock_.have = false;
    }
    play_time_ = time;
    Control(1, int(time));
}

void CQivHisRecordStreamObj::OpenSound() { play_.SetSound(true); }
void CQivHisRecordStreamObj::CloseSound() { play_.SetSound(false); }
bool CQivHisRecordStreamObj::IsSoundOpen() { return play_.IsSoundOpen(); }
void CQivHisRecordStreamObj::Capture(int, const char* path) { play_.Snapshot(info_.window, path); }
bool CQivHisRecordStreamObj::StartLocalRecord(const char* path, int limit_kind, int limit) {
    bool dropped = false;
    const bool started = record_.Start(path, limit_kind, limit, &dropped);
    if (dropped) Report(NET_CU_PLAYBACK_RECORD_STOPPED, 0);
    return started;
}
void CQivHisRecordStreamObj::StopLocalRecord() {
    // Without a file: it never got its play control.
    if (record_.Stop() && !worker_.Stopping()) Report(NET_CU_PLAYBACK_RECORD_STOPPED, 0);
}
bool CQivHisRecordStreamObj::IsLocalRecording() { return record_.IsRecording(); }
