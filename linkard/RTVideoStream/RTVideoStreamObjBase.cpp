/*
 * Runs a live stream from open to close on one worker, with a queue between the session that
 * delivers frames and the loop that consumes them. Start launches Run, which gets the URL, opens
 * it, waits for a key frame and a stream header, and then hands frames to the raw callback or to a
 * play control until the stop. PushFrame and ResetStreamHeader fill the queue and wake the worker.
 * queue_lock_ covers the queue, the header and the arrival times, cb_lock_ the callbacks and the
 * rule overlay; Report takes cb_lock_ itself, so it must be called without it.
 */
#include "RTVideoStreamObjBase.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <iterator>

#include "net_cu_log.h"
#include "vexel.h"

namespace {

constexpr int kBitrateWindowMs = 3000;
// Once nothing has arrived for this long, PacedLoop hands on no further frame until a new one
// comes in.
constexpr int kIdleMs = 8000;
// Longest sleep of a worker waiting for frames (a Wake ends it at once).
constexpr int kWaitFramesMs = 500;

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool is_video(uint8_t type) {
    return type == NET_DEV_MEDIA_FRAME_TYPE_I || type == NET_DEV_MEDIA_FRAME_TYPE_P ||
           type == NET_DEV_MEDIA_FRAME_TYPE_B;
}

std::shared_ptr<CRTVideoStreamObjBase> stream_of(void* user) {
    return netcu::handles().find_as<CRTVideoStreamObjBase>(NET_CU_HANDLE(uintptr_t(user)),
                                                           netcu::Kind::Stream, true);
}

// The rate of a kind of frames from two consecutive ones, stamped into every frame.
void stamp_rate(_NET_DEV_MEDIA_FRAME* h, uint16_t* rate, int32_t* prev_no, uint32_t* prev_ts) {
    // Frame numbers have 16 bits, so the cast lets 0 follow 65535. Stamps 40 ms apart give 1000 /
    // 40 = 25. After a gap in the numbers, or with an unchanged stamp, the rate measured before
    // stays; a negative prev_no means there is no earlier frame.
    if (*prev_no >= 0 && h->frame_no == uint16_t(*prev_no + 1) && h->time_stamp != *prev_ts)
        *rate = uint16_t(1000 / std::max<uint32_t>(h->time_stamp - *prev_ts, 1));
    *prev_no = h->frame_no;
    *prev_ts = h->time_stamp;
    h->frame_rate = int16_t(*rate);
}

}  // namespace

CRTVideoStreamObjBase::CRTVideoStreamObjBase(std::shared_ptr<CDeviceObj> device)
    : device_(std::move(device)) {}

CRTVideoStreamObjBase::~CRTVideoStreamObjBase() = default;

void CRTVideoStreamObjBase::SetDataCallback(NET_CU_STREAM_CB cb, void* user) {
    std::lock_guard<std::mutex> g(cb_lock_);
    stream_cb_ = cb;
    stream_user_ = user;
}

void CRTVideoStreamObjBase::SetRawDataCallback(NET_CU_RAW_DATA_CB cb, void* user) {
    std::lock_guard<std::mutex> g(cb_lock_);
    raw_cb_ = cb;
    raw_user_ = user;
}

// The callback is copied under the lock and called after its release, so it may itself set or
// clear callbacks without a deadlock.
void CRTVideoStreamObjBase::Report(int code, int argument) {
    NET_CU_STREAM_CB cb;
    void* user;
    {
        std::lock_guard<std::mutex> g(cb_lock_);
        cb = stream_cb_;
        user = stream_user_;
    }
    worker_.CallOut([&] { netcu::call_out(cb, user, code, argument); });
}

void CRTVideoStreamObjBase::Start(const RTStreamStartInfo& info) {
    // An earlier run is stopped before info_ is replaced, because the worker reads info_ while it
    // runs.
    Stop();
    info_ = info;
    record_.Running();
    // weak_from_this is empty unless a shared_ptr already owns the stream, so Start does not
    // belong in a constructor.
    worker_.Start(weak_from_this(), [this] {
        Run();
        RunEnded();
    });
}

void CRTVideoStreamObjBase::RunEnded() {
    // Without a file, unless the caller stopped the stream.
    if (record_.Ended() && !Stopping()) Report(NET_CU_STREAM_RECORD_CLOSED, 0);
}

void CRTVideoStreamObjBase::Stop() {
    // Stopped before the queue is emptied, so that the worker does not find its state reset in the
    // middle of a run. The lock below is still needed, because PushFrame and Bitrate are called
    // from other threads.
    worker_.Stop();
    std::lock_guard<std::mutex> g(queue_lock_);
    last_data_ms_ = 0;
    queue_.clear();
    skip_to_key_ = false;
    started_ = false;
    start_ = {};
    header_.clear();
    header_ready_ = false;
    received_.clear();
}

bool CRTVideoStreamObjBase::Stopping() { return worker_.Stopping(); }

// True means the caller has to end. A wait that ends without a stop calls Watch, which gives the
// derived class a regular turn on the worker even when no frames come.
bool CRTVideoStreamObjBase::Idle(int ms) {
    if (worker_.WaitWork(ms)) return true;
    Watch();
    return Stopping();
}

bool CRTVideoStreamObjBase::WaitStop(int ms) { return worker_.WaitStop(ms); }

std::shared_ptr<IQZCUPlayCtrl> CRTVideoStreamObjBase::Play() { return play_.Get(); }

void CRTVideoStreamObjBase::OpenSound() { play_.SetSound(true); }
void CRTVideoStreamObjBase::CloseSound() { play_.SetSound(false); }
bool CRTVideoStreamObjBase::IsSoundOpen() { return play_.IsSoundOpen(); }
void CRTVideoStreamObjBase::EnableDrawDC(int enable, NET_CU_HWND window) {
    if (auto p = Play()) p->SetDrawCallback(window, enable);
}
std::shared_ptr<CQivDrawIvs> CRTVideoStreamObjBase::Ivs() {
    std::lock_guard<std::mutex> g(cb_lock_);
    return ivs_;
}

void CRTVideoStreamObjBase::SetDrawDCObj(CDrawVideoDCBase* draw) { draw_.Set(draw); }
void CRTVideoStreamObjBase::StreamCapture(const char* path) { play_.Snapshot(info_.window, path); }
bool CRTVideoStreamObjBase::StartLocalRecord(const char* path, int first, int second) {
    if (!path || !*path) return false;
    {
        // The block releases the lock before Report further down, which locks the same
        // non-recursive mutex.
        std::lock_guard<std::mutex> g(cb_lock_);
        if (raw_cb_) {
            NETCU_LOG(kError, "local recording refused: the stream hands raw data, shows nothing");
            return false;
        }
    }
    bool dropped = false;
    const bool started = record_.Start(path, first, second, &dropped);
    if (dropped) Report(NET_CU_STREAM_RECORD_CLOSED, 0);
    return started;
}
void CRTVideoStreamObjBase::StopLocalRecord() {
    // Without a file: it never got its play control.
    if (record_.Stop() && !Stopping()) Report(NET_CU_STREAM_RECORD_CLOSED, 0);
}
bool CRTVideoStreamObjBase::IsLocalRecording() { return record_.IsRecording(); }
void CRTVideoStreamObjBase::SetRenderActualProportion(int value) {
    if (auto p = Play()) p->SetRenderActualProportion(info_.window, value);
}

void CRTVideoStreamObjBase::SetPlayMode(int mode) {
    // The mode is kept even when there is no play control yet: Show applies mode 2 to the control
    // it makes, and PacedLoop looks for mode 1 at each picture.
    if (play_mode_.exchange(mode) == mode) return;
    if (auto p = Play()) {
        if (mode == 2)
            p->StartSmooth();
        else
            p->StopSmooth();
    }
}

int64_t CRTVideoStreamObjBase::Bitrate() {
    std::lock_guard<std::mutex> g(queue_lock_);
    int64_t now = now_ms();
    // Trimmed here as well as in PushFrame, which trims only when a frame arrives; otherwise a
    // stream gone quiet would keep its old rate.
    while (!received_.empty() && received_.front().first < now - kBitrateWindowMs)
        received_.pop_front();
    if (received_.empty()) return 0;
    uint64_t bytes = 0;
    for (auto& r : received_) bytes += r.second;
    // At least one second is assumed, so that a stream just begun does not show an inflated rate:
    // 50000 bytes received within 100 ms give 400000 bit/s, not 4000000.
    int64_t span = std::max<int64_t>(now - received_.front().first, 1000);
    return int64_t(bytes * 8 * 1000 / uint64_t(span));
}

void CRTVideoStreamObjBase::ResetStreamHeader(const uint8_t* data, uint32_t length) {
    // Bytes 1-2 hold the width and 3-4 the height, both filled in by WaitKeyFrame; bytes 6-9 hold
    // the length of the data, which follows from byte 10. Without data the header is 10 bytes
    // long, the least WaitKeyFrame accepts.
    std::vector<uint8_t> h(10 + size_t(length), 0);
    memcpy(h.data() + 6, &length, 4);
    if (data && length) memcpy(h.data() + 10, data, length);
    {
        std::lock_guard<std::mutex> g(queue_lock_);
        // The sound stays (a session reports itself opened with its first picture, after the
        // sound that came ahead of it).
        std::erase_if(queue_, [](const FramePtr& f) {
            return f->head.frame_type != NET_DEV_MEDIA_FRAME_TYPE_AUDIO;
        });
        header_ = std::move(h);
        header_ready_ = true;
    }
    worker_.Wake();
}

void CRTVideoStreamObjBase::PushFrame(const _NET_DEV_MEDIA_FRAME* in) {
    if (in->frame_type == NET_DEV_MEDIA_FRAME_TYPE_IVS) {
        if (in->width != 1) return;  // only rule data is drawn
        std::shared_ptr<CQivDrawIvs> ivs;
        bool made = false;
        {
            std::lock_guard<std::mutex> g(cb_lock_);
            if (!ivs_) {
                ivs_ = std::make_shared<CQivDrawIvs>();
                made = true;
            }
            ivs = ivs_;
        }
        // Called without cb_lock_, which the play control's drawing event takes through Ivs.
        if (made) EnableDrawDC(1, info_.window);
        ivs->InputData(in);
        return;
    }
    auto f = std::make_unique<Frame>();
    f->head = *in;
    if (in->data && in->length) f->payload.assign(in->data, in->data + in->length);
    f->head.length = uint32_t(f->payload.size());
    // The copied head still points into the sender's buffers, which need not outlive this call.
    // The consumer loops point data at the payload just before they hand the frame on.
    f->head.data = nullptr;
    f->head.extra = nullptr;
    int64_t now = now_ms();
    std::unique_lock<std::mutex> g(queue_lock_);
    if (is_video(f->head.frame_type)) {
        if (f->head.aux == 0) f->head.aux = uint32_t(time(nullptr));
        stamp_rate(&f->head, &video_rate_, &prev_video_no_, &prev_video_ts_);
    } else if (f->head.frame_type == NET_DEV_MEDIA_FRAME_TYPE_AUDIO) {
        stamp_rate(&f->head, &audio_rate_, &prev_audio_no_, &prev_audio_ts_);
    }
    // Counted before the drops below, so Bitrate measures what arrived and not what is shown.
    received_.emplace_back(now, f->head.length);
    while (received_.front().first < now - kBitrateWindowMs) received_.pop_front();
    if (is_video(f->head.frame_type)) {
        // A group whose first pictures were dropped is not handed on.
        if (f->head.frame_type == NET_DEV_MEDIA_FRAME_TYPE_I) {
            // start_ takes its stamp from the first key frame with a size and from one that ends a
            // skip, not from every key frame. The pictures between key frames are then judged
            // against that stamp.
            if ((skip_to_key_ || !started_) && f->head.width && f->head.height) {
                started_ = true;
                start_.start(f->head.time_stamp);
            }
            skip_to_key_ = false;
        } else if (start_.leads(f->head.time_stamp)) {
            return;
        }
        // Once the queue's bound has set the flag, pictures are refused until the next key frame,
        // since they build on pictures that are no longer there. Sound is not affected.
        if (skip_to_key_) return;
    }
    f->arrived_ms = now;
    queue_.push_back(std::move(f));
    const netcu::StreamQueueDropped dropped =
        netcu::bound_stream_queue(queue_, kQueueLimits, &skip_to_key_);
    last_data_ms_ = now;
    // Released before the log and the wake, so that the worker does not wake only to wait for this
    // lock.
    g.unlock();
    if (dropped.sound || dropped.pictures)
        NETCU_LOG_LIMITED(&peer_log_, kWarning,
                          "stream queue full: %zu sound and %zu video frames dropped",
                          dropped.sound, dropped.pictures);
    worker_.Wake();
}

CRTVideoStreamObjBase::FramePtr CRTVideoStreamObjBase::Pop(size_t* waiting) {
    std::lock_guard<std::mutex> g(queue_lock_);
    *waiting = queue_.size();
    // The count was taken before the removal and includes the frame returned: with a single frame
    // queued it is 1. PacedLoop chooses its speed by it.
    if (queue_.empty()) return nullptr;
    FramePtr f = std::move(queue_.front());
    queue_.pop_front();
    return f;
}

// On Ready the key frame is still in the queue, behind the sound that was kept, so the consumer
// loop receives it like any other frame.
CRTVideoStreamObjBase::Wait CRTVideoStreamObjBase::WaitKeyFrame() {
    uint16_t width = 0, height = 0;
    bool keep_sound;
    {
        std::lock_guard<std::mutex> g(cb_lock_);
        // A raw callback gets no sound from before the first key frame; that sound is kept for a
        // play control only.
        keep_sound = raw_cb_ == nullptr;
    }
    for (;;) {
        // Asleep until frames come: a stream that shows nothing costs nothing.
        if (Idle(kWaitFramesMs)) return Wait::Stopped;
        std::lock_guard<std::mutex> g(queue_lock_);
        // Sound before the first key frame stays for the play control (as much as the queue's
        // bound leaves): senders send sound ahead of the pictures of its time, and a recording
        // keeps the sound after its first picture. A sender of a frame per AAC unit sends
        // dozens a second, so a count of frames keeps too little of it.
        std::deque<FramePtr> sound;
        while (!queue_.empty()) {
            auto& h = queue_.front()->head;
            // A key frame without a size is passed over, because the width and height in the
            // stream header are taken from this frame.
            if (h.frame_type == NET_DEV_MEDIA_FRAME_TYPE_I && h.width && h.height) break;
            if (keep_sound && h.frame_type == NET_DEV_MEDIA_FRAME_TYPE_AUDIO)
                sound.push_back(std::move(queue_.front()));
            queue_.pop_front();
        }
        const bool key = !queue_.empty();
        if (key) {
            width = queue_.front()->head.width;
            height = queue_.front()->head.height;
        }
        // Put back in front in the order it came, so that it precedes the key frame, or is found
        // again in the next round if there was none.
        queue_.insert(queue_.begin(), std::make_move_iterator(sound.begin()),
                      std::make_move_iterator(sound.end()));
        if (key) break;
    }
    // The header may come after the key frame: 80 tries 100 ms apart give it about 8 seconds.
    for (int i = 0; i < 80; ++i) {
        {
            std::lock_guard<std::mutex> g(queue_lock_);
            if (header_ready_ && header_.size() >= 10) {
                memcpy(header_.data() + 1, &width, 2);
                memcpy(header_.data() + 3, &height, 2);
                return Wait::Ready;
            }
        }
        if (WaitStop(100)) return Wait::Stopped;
    }
    return Wait::NoHeader;
}

void CRTVideoStreamObjBase::Run() {
    // The address and the open may wait for the device (an ONVIF stream URI, the Vyr SDK's
    // URL request): a stop meanwhile does not wait for them, and the stream ends here.
    const std::string url = worker_.AwaitDevice([this] { return GetStreamUrl(); });
    if (Stopping()) return;
    // An empty URL counts as a failed open, and OpenStream is then not called.
    const bool opened = worker_.AwaitDevice([&] { return !url.empty() && OpenStream(url); });
    if (!opened) {
        Report(NET_CU_STREAM_OPEN_FAILED, 0);
        return;
    }
    if (WaitKeyFrame() == Wait::Ready) {
        bool raw;
        {
            std::lock_guard<std::mutex> g(cb_lock_);
            // Decided once per run: a raw callback set after this point does not turn a shown
            // stream into a raw one until the next Start.
            raw = raw_cb_ != nullptr;
        }
        if (raw)
            RawLoop();
        else if (!Stopping())
            Show();
    }
    draw_.Set(nullptr);
    {
        // The overlay goes with the run, so the next one does not begin with old shapes, and its
        // first rule data turns the drawing on again.
        std::lock_guard<std::mutex> g(cb_lock_);
        ivs_.reset();
    }
    // The close may wait for the device too (the Vyr SDK's).
    worker_.AwaitDevice([this] { CloseStream(); });
}

void CRTVideoStreamObjBase::Show() {
    std::vector<uint8_t> header;
    {
        std::lock_guard<std::mutex> g(queue_lock_);
        // Copied so that the play control can be opened without the lock, while the session goes
        // on pushing frames.
        header = header_;
    }
    {
        // The inner block drops this function's own reference before the play control is taken
        // back at the end. Were it still held there, the reset would not be able to close the
        // control.
        std::shared_ptr<IQZCUPlayCtrl> play = netcu::PlayHolder::Make(&OnPlayEvent, Handle());
        if (!play || play->OpenStream(info_.window, 1, header.data(), int(header.size())) != 0) {
            Report(NET_CU_STREAM_OPEN_FAILED, 0);
            return;
        }
        if (play_mode_.load() == 2) play->StartSmooth();
        // Published first: a drawing object or a recording handed over from now on finds
        // it, one handed over before is seen here.
        play_.Set(play);
        record_.Published(*play);
        bool drawing;
        {
            std::lock_guard<std::mutex> g(cb_lock_);
            drawing = ivs_ != nullptr;
        }
        // Rule data or a drawing object may have come before there was a play control, when
        // EnableDrawDC had nothing to act on.
        if (drawing || draw_.Has()) play->SetDrawCallback(info_.window, 1);
        Report(NET_CU_STREAM_OPENED, 0);
        PacedLoop();
    }
    // Closed before the session (whose close may be let go): the window shows nothing of
    // this stream once the stop has returned, unless an operation of the caller still holds
    // the play control.
    play_.Set(nullptr).reset();
}

void CRTVideoStreamObjBase::RawLoop() {
    NET_CU_RAW_DATA_CB cb;
    void* user;
    {
        std::lock_guard<std::mutex> g(cb_lock_);
        cb = raw_cb_;
        user = raw_user_;
    }
    while (!Stopping()) {
        size_t waiting;
        FramePtr f = Pop(&waiting);
        if (!f) {
            if (Idle(kWaitFramesMs)) break;
            continue;
        }
        // The payload belongs to f and goes with it at the end of this round, so the callback must
        // copy what it wants to keep.
        f->head.data = f->payload.data();
        worker_.CallOut([&] { netcu::call_out(cb, &f->head, user); });
    }
}

void CRTVideoStreamObjBase::PacedLoop() {
    double factor = 1.0;
    int32_t prev_no = -1;
    uint32_t prev_ts = 0;
    int64_t last_out = now_ms();
    std::shared_ptr<IQZCUPlayCtrl> play = Play();
    while (!Stopping()) {
        size_t waiting;
        FramePtr f = Pop(&waiting);
        if (!f) {
            if (Idle(kWaitFramesMs)) break;
            continue;
        }
        bool audio = f->head.frame_type == NET_DEV_MEDIA_FRAME_TYPE_AUDIO;
        if (!audio && play_mode_.load() == 1) {
            // Steers the queue towards 3 to 7 waiting frames. With stamps 40 ms apart, 17 waiting
            // give a factor of 0.9 and about 36 ms between pictures, 5 waiting give 40 ms, and 2
            // give 1.2 and about 48 ms, which lets the queue fill up again.
            factor = waiting > 7 ? 1.0 - 0.01 * double(waiting - 7) : waiting >= 3 ? 1.0 : 1.2;
            int64_t d = 0;
            // Without a direct predecessor the stamps say nothing about the pace, so the picture
            // goes out at once. The unsigned difference survives a wrap of the stamp, and the
            // limit of 500 ms keeps a jump in the stamps from freezing the picture.
            if (prev_no >= 0 && f->head.frame_no == uint16_t(prev_no + 1))
                d = std::min<int64_t>(uint32_t(f->head.time_stamp - prev_ts), 500);
            int64_t delay = int64_t(double(d) * factor);
            int64_t since = now_ms() - last_out;
            // Time already spent since the last picture counts towards the delay: 48 ms wanted
            // with 30 ms gone leaves a wait of 18 ms.
            if (delay > since && WaitStop(int(delay - since))) break;
            last_out = now_ms();
            prev_ts = f->head.time_stamp;
            prev_no = f->head.frame_no;
        }
        f->head.data = f->payload.data();
        play->InputData(&f->head, int(f->head.length) + NET_DEV_MEDIA_FRAME_HEADER_LEN,
                        f->head.frame_type);
        int64_t idle_since;
        {
            std::lock_guard<std::mutex> g(queue_lock_);
            idle_since = last_data_ms_;
        }
        // This wait does not go through Idle, so it calls Watch itself; without that, a P2P stream
        // gone silent would not be opened again from here. The lock ends with each round, which
        // lets PushFrame store the new arrival time that ends the loop.
        while (idle_since && now_ms() - idle_since > kIdleMs) {
            if (WaitStop(500)) return;
            Watch();
            std::lock_guard<std::mutex> g(queue_lock_);
            idle_since = last_data_ms_;
        }
    }
}

void CRTVideoStreamObjBase::OnPlayEvent(int code, int flag, intptr_t arg, void* ptr, void* user) {
    // The lookup gives an owning pointer, so the stream stays alive until the event is handled;
    // once the handle is gone, the event is dropped.
    auto st = stream_of(user);
    if (!st) return;
    // The play control's result of the write, and whether a recording entry came; a file it
    // could not write says why first.
    if (code == PLAYCTRL_EVENT_WRITE_FAILED) st->Report(NET_CU_WRITE_FAILED, flag);
    if (code == PLAYCTRL_EVENT_SNAPSHOT)
        st->Report(NET_CU_STREAM_SNAPSHOT, int(reinterpret_cast<intptr_t>(ptr)));
    if (code == PLAYCTRL_EVENT_RECORD_STOP) st->Report(NET_CU_STREAM_RECORD_CLOSED, ptr ? 1 : 0);
    if (code == PLAYCTRL_EVENT_DRAW && ptr) {
        auto* r = static_cast<RECT*>(ptr);
        const int w = r->right - r->left, h = r->bottom - r->top;
        // No size test is needed here, since DrawIvs draws nothing for a width or height of 0 or
        // less. Draw takes unsigned sizes, so a negative one must be kept from it.
        if (auto ivs = st->Ivs()) ivs->DrawIvs(reinterpret_cast<HDC>(arg), w, h);
        // The caller's shapes over everything else.
        if (w > 0 && h > 0) st->draw_.Draw(reinterpret_cast<HDC>(arg), unsigned(w), unsigned(h));
    }
}
