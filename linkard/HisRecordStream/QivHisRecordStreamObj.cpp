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
    clock_ = netcu::PlayClock{};
    pace_ = netcu::SendingPace{};
    place_ = 0;
    answers_due_.clear();
    resume_after_ms_ = -1;
    handed_times_.clear();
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
    {
        // The session's PLAY is the first to be answered.
        std::lock_guard<std::mutex> g(queue_lock_);
        PlaySent(true);
    }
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
    if (code == 1 || code == 3) {
        // A PLAY: from a time (a seek, a resume) or at a speed (where the device is, which is
        // ahead of the picture shown by what is on its way).
        std::lock_guard<std::mutex> q(queue_lock_);
        PlaySent(code == 1, code == 3 ? std::ldexp(1.0, 5 - value) : 0);
    }
    vcx_net_rec_ctl(session_, code, value);
    return true;
}

void CQivHisRecordStreamObj::PlaySent(bool places, double rate) {
    // Answers that never come leave nothing to match: the oldest is let go.
    if (answers_due_.size() >= 16) answers_due_.pop_front();
    answers_due_.push_back({places, rate});
}

void CQivHisRecordStreamObj::PlayAnswered(int64_t clock_ms) {
    std::lock_guard<std::mutex> g(queue_lock_);
    if (answers_due_.empty()) return;
    const Due due = answers_due_.front();
    answers_due_.pop_front();
    // The frames after a speed's answer come at its pace (the connection keeps their order).
    if (!due.places) {
        if (due.rate > 0) clock_.SetRate(due.rate);
        return;
    }
    // Only the answer to the last PLAY that placed the playback places its frames.
    if (std::any_of(answers_due_.begin(), answers_due_.end(),
                    [](const Due& d) { return d.places; }))
        return;
    if (clock_ms < 0) {
        // A device that does not say where it plays from may not play from the second asked
        // for: nothing it sends is dropped.
        resume_after_ms_ = -1;
        return;
    }
    const int64_t shift = clock_.Landed(clock_ms);
    if (!clock_.started()) {
        if (!seeking_ || resume_after_ms_ >= 0) return;
        play_ms_ = clock_ms;  // a seek's place, until its first picture is shown
        return;
    }
    if (shift == 0) return;
    for (Pack& p : queue_)
        if (p.place == place_ && p.ms >= 0) p.ms += shift;
    for (Handed& h : handed_times_)
        if (h.place == place_) h.ms += shift;
}

void CQivHisRecordStreamObj::PlaceAt(int64_t asked_ms) {
    ++place_;
    clock_.Restart(asked_ms);
}

void CQivHisRecordStreamObj::Run() {
    // The open and the close may wait for the device (the Vyr SDK's URL request, its close): a
    // stop meanwhile does not wait for them.
    const bool opened = worker_.AwaitDevice([this] {
        LoadRecordings();
        return OpenRecord();
    });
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
            TakeShown(play);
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
        if (p.ms >= 0) {
            std::lock_guard<std::mutex> g(queue_lock_);
            if (handed_times_.size() >= kHandedKept) handed_times_.pop_front();
            handed_times_.push_back({p.head.time_stamp, p.ms, p.place});
        }
        p.head.data = p.payload.data();
        play->InputData(&p.head, int(p.payload.size()) + NET_DEV_MEDIA_FRAME_HEADER_LEN,
                        p.head.frame_type);
        handed_++;
        TakeShown(play);
        if (worker_.WaitStop(0)) return;
    }
}

void CQivHisRecordStreamObj::TakeShown(const std::shared_ptr<IQZCUPlayCtrl>& play) {
    uint64_t us = 0;
    if (play->GetShownStamp(&us) != 0) return;
    const uint32_t ts = uint32_t(us / 1000);
    std::lock_guard<std::mutex> g(queue_lock_);
    // A picture of an earlier place leaves the play time where the last PLAY lands.
    for (auto h = handed_times_.rbegin(); h != handed_times_.rend(); ++h)
        if (h->ts == ts) {
            if (h->place == place_) play_ms_ = h->ms;
            return;
        }
}

uint32_t CQivHisRecordStreamObj::GetCurrentPlayTime() {
    // The picture on screen now: the worker reads it only between its frames.
    if (auto play = play_.Get()) TakeShown(play);
    return uint32_t(play_ms_.load() / 1000);
}

void CQivHisRecordStreamObj::ResetHeader() {
    std::vector<uint8_t> h(10, 0);
    std::lock_guard<std::mutex> g(queue_lock_);
    queue_.clear();
    header_ = std::move(h);
    header_ready_ = true;
}

void CQivHisRecordStreamObj::Intake(const _NET_DEV_MEDIA_FRAME* f, netcu::OwnTime own) {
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
    if (seeking_ && (!video || !clock_.Admits(own))) return;
    if (video) {
        // Frames whose stamps count their recording are paced by the pace of the sending.
        if (own.stamped) p.head.time_stamp = pace_.Stamp(f->time_stamp, clock_.rate());
        p.ms = clock_.Frame(p.head.time_stamp, own);
        p.own = own;
        p.place = place_;
        // A device that plays from whole seconds sends the pictures up to the ones kept at the
        // pause again: they are dropped.
        if (resume_after_ms_ >= 0 && p.ms <= resume_after_ms_) return;
        resume_after_ms_ = -1;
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

void CQivHisRecordStreamObj::LoadRecordings() {
    // The recordings of the span, as a search returns them: where nothing the device sends
    // tells a jump over a gap, the list does.
    struct Found {
        std::vector<netcu::RecordSpans::Span> spans;
        static void On(void* entry, void* user, int value) {
            if (!entry || !user || value != 0) return;
            const auto* e = static_cast<const _NET_CU_RECORD_ENTRY*>(entry);
            static_cast<Found*>(user)->spans.push_back(
                {int64_t(e->BeginTime) * 1000, int64_t(e->EndTime) * 1000});
        }
    } found;
    auto query = std::make_unique<_NET_CU_RECORD_QUERY>();
    query->Channel = info_.channel;
    query->DetailType = 0;
    query->RecordType = info_.record_type ? info_.record_type : 0xFFFFFFFFu;
    query->BeginTime = info_.begin;
    query->EndTime = info_.end;
    query->User = &found;
    query->Callback = &Found::On;
    if (!device_->QueryRecord(query.get(), false))
        NETCU_LOG(kInfo, "playback: no record search of the span (%u-%u)", unsigned(info_.begin),
                  unsigned(info_.end));
    netcu::RecordSpans spans;
    spans.Set(std::move(found.spans));
    std::lock_guard<std::mutex> g(queue_lock_);
    clock_.SetRecordings(std::move(spans));
    PlaceAt(int64_t(info_.begin) * 1000);
    play_ms_ = clock_.Landing();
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
        case VCX_STREAM_PLAYING:
            if (ev->data && ev->size >= sizeof(int64_t)) {
                int64_t clock_ms;
                memcpy(&clock_ms, ev->data, sizeof clock_ms);
                self->PlayAnswered(clock_ms);
            }
            break;
        case VCX_STREAM_CLOSE:
        case VCX_STREAM_ERR:
            self->EndOfRecord(ev->error ? ev->error : NET_CU_PLAY_ENDED);
            break;
        default:
            break;
    }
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
            // The refused control's answer is not coming.
            if (!answers_due_.empty()) answers_due_.pop_front();
            if (before_seek_ && now_ms() - before_seek_->asked_ms <= kAnswerMs) {
                // The device plays on where it was: its frames are timed as before the seek.
                seeking_ = false;
                resume_after_ms_ = -1;
                clock_ = before_seek_->clock;
                place_ = before_seek_->place;
                for (Pack& p : queue_) {
                    if (p.ms < 0) continue;
                    p.ms = clock_.Frame(p.head.time_stamp, p.own);
                    p.place = place_;
                }
                play_ms_ = before_seek_->play_ms;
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
    // From the picture shown: the pictures still queued at the pause are shown next, then what
    // the device sends after them. It is asked for the shown picture's second (the devices start
    // only at whole seconds); what it sends up to the last picture kept is dropped.
    if (auto play = play_.Get()) TakeShown(play);
    int64_t shown;
    {
        std::lock_guard<std::mutex> g(queue_lock_);
        shown = play_ms_.load();
        int64_t kept = shown;
        for (const Pack& p : queue_) kept = std::max(kept, p.ms);
        seeking_ = true;
        PlaceAt(shown / 1000 * 1000);
        for (Pack& p : queue_) p.place = place_;
        for (Handed& h : handed_times_) h.place = place_;
        resume_after_ms_ = kept;
    }
    if (!Control(1, int(shown / 1000))) return;
    paused_ = false;
}

void CQivHisRecordStreamObj::SetPlaySpeed(int speed) {
    if (speed < 1 || speed > 8) return;
    if (!Control(3, speed)) return;
    if (PlaysAnswered()) return;  // from the answer on
    // Code 5 is the normal speed; each code below it twice the one above.
    std::lock_guard<std::mutex> g(queue_lock_);
    clock_.SetRate(std::ldexp(1.0, 5 - speed));
}

void CQivHisRecordStreamObj::ReposRecordData(uint32_t time) {
    {
        std::lock_guard<std::mutex> g(queue_lock_);
        // What was played before the seek, unless an earlier seek is still unanswered (the
        // play time is its target then, nothing played).
        const int64_t now = now_ms();
        if (!before_seek_ || now - before_seek_->asked_ms > kAnswerMs)
            before_seek_ = BeforeSeek{now, play_ms_.load(), clock_, place_};
        queue_.clear();
        seeking_ = true;
        resume_after_ms_ = -1;
        PlaceAt(int64_t(time) * 1000);
        // The place the recordings hold from the target on, until a picture of it is shown.
        play_ms_ = clock_.Landing();
    }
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
