#include "qiv_play_ex.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "audio/voice.h"
#include "base/handle_table.h"
#include "base/log_limit.h"
#include "base/log_sink.h"
#include "base/pending_file.h"
#include "frame/media_frame.h"
#include "mp4/mp4_mux.h"
#include "mp4/mp4_reader.h"
#include "snapshot_sink.h"
#include "vexel.h"

namespace {

base::DiscardSink g_discard;
base::LogOutlet& outlet() {
    static base::LogOutlet o(&g_discard);
    return o;
}
void Log(const char* function, int line, const std::string& text) {
    outlet().Write(1, function, __FILE__, line, text.c_str());
}

using Clock = std::chrono::steady_clock;
constexpr int kSnapshotWaitMs = 5000;
constexpr int kCaptureAttempts = 4;

// Speed of a play mode as a fraction num/den of the normal pace; 0 for modes
// that are no speed.
struct Speed {
    int mode, num, den;
};
constexpr Speed kSpeeds[] = {
    {QIVPLAY_MODE_SLOW16, 1, 16}, {QIVPLAY_MODE_SLOW8, 1, 8},  {QIVPLAY_MODE_SLOW4, 1, 4},
    {QIVPLAY_MODE_SLOW2, 1, 2},   {QIVPLAY_MODE_NORMAL, 1, 1}, {QIVPLAY_MODE_FAST2, 2, 1},
    {QIVPLAY_MODE_FAST4, 4, 1},   {QIVPLAY_MODE_FAST8, 8, 1},  {QIVPLAY_MODE_FAST16, 16, 1},
    {QIVPLAY_MODE_FAST32, 32, 1},
};
const Speed* SpeedOf(int mode) {
    for (const Speed& s : kSpeeds)
        if (s.mode == mode) return &s;
    return nullptr;
}

// One play instance. Locks: ops_ (one caller operation at a time that touches
// the play control) before lock_ (the members marked with it).
class Instance {
public:
    ~Instance() { Stop(); }

    int Open(const char* path) {
        if (!path || !*path) return -1;
        auto reader = mp4::Reader::open(path);
        if (!reader) return -1;
        std::lock_guard<std::mutex> g(lock_);
        if (worker_.joinable()) return -1;
        reader_ = std::move(reader);
        info_ = reader_->info();
        // The sound comes along with the video as it is read.
        reader_->keep_audio(reader_->audio_info().codec != mp4::kAudioNone);
        return 0;
    }
    bool Range(int64_t* start, int64_t* end) {
        std::lock_guard<std::mutex> g(lock_);
        if (!reader_) return false;
        *start = 0;
        *end = info_.duration_ms;
        return true;
    }
    void SetCallback(QivPlayMessageCB cb, void* user) {
        std::lock_guard<std::mutex> g(lock_);
        callback_ = cb;
        user_ = user;
    }
    void SetWindow(HWND w) {
        std::lock_guard<std::mutex> g(lock_);
        window_ = w;
    }
    int Start() {
        std::lock_guard<std::mutex> ops(ops_);
        {
            std::lock_guard<std::mutex> g(lock_);
            if (!reader_ || !window_ || worker_.joinable()) return -1;
        }
        control_ = MakeControl();
        if (!control_) return -1;
        std::lock_guard<std::mutex> g(lock_);
        ended_ = false;
        play_window_ = window_;
        worker_ = std::jthread([this](std::stop_token stop) { Run(stop); });
        return 0;
    }
    void Stop() {
        std::jthread worker;
        {
            std::lock_guard<std::mutex> g(lock_);
            worker.swap(worker_);
        }
        if (worker.joinable()) {
            worker.request_stop();
            cv_.notify_all();
            worker.join();
        }
        std::lock_guard<std::mutex> ops(ops_);
        control_.reset();
        CloseAudio();
        pending_.clear();
    }
    int SetMode(int mode) {
        if (mode != QIVPLAY_MODE_PAUSE && !SpeedOf(mode)) return -1;
        {
            std::lock_guard<std::mutex> g(lock_);
            if (mode == QIVPLAY_MODE_PAUSE) {
                paused_ = true;
            } else {
                paused_ = false;
                speed_ = mode;
            }
            ++changes_;
        }
        cv_.notify_all();
        return 0;
    }
    int Seek(int64_t time) {
        {
            std::lock_guard<std::mutex> g(lock_);
            if (!reader_) return -1;
            seek_ms_ = std::clamp<int64_t>(time, 0, info_.duration_ms);
            ++changes_;
        }
        cv_.notify_all();
        return 0;
    }
    int64_t Position() {
        std::lock_guard<std::mutex> g(lock_);
        return position_ms_;
    }
    void SetSound(bool on) {
        std::lock_guard<std::mutex> g(lock_);
        sound_ = on;
    }
    bool Sound() {
        std::lock_guard<std::mutex> g(lock_);
        return sound_;
    }
    int Capture(const char* path) {
        if (!path || !*path) return -1;
        std::unique_lock<std::mutex> g(lock_);
        if (!worker_.joinable() || !shown_) return -1;
        // The reading thread asks for the picture at the place shown, so that
        // a paused play writes its picture too.
        capture_path_ = path;
        capture_result_.reset();
        ++changes_;
        cv_.notify_all();
        cv_.wait_for(g, std::chrono::milliseconds(3 * kSnapshotWaitMs),
                     [&] { return capture_result_.has_value(); });
        int r = capture_result_.value_or(-1);
        capture_result_.reset();
        return r;
    }

private:
    std::shared_ptr<IQZCUPlayCtrl> MakeControl() {
        IQZCUPlayCtrl* made = CreateCUPlayCtrl();
        if (!made) return nullptr;
        made->SetEventCallback(&vexel::SnapshotSink::OnEvent, &sink_);
        return std::shared_ptr<IQZCUPlayCtrl>(made, [](IQZCUPlayCtrl* p) {
            p->Close();
            DestroyCUPlayCtrl(p);
        });
    }

    // Hands a frame to the play control, opening it at the first key frame.
    bool Feed(const mp4::VideoFrame& f) {
        if (!opened_) {
            if (!f.key) return true;
            std::vector<uint8_t> h(ST_STREAM_HEADER_LEN, 0);
            stream_header_set_size(h.data(), h.size(), info_.width, info_.height);
            if (control_->OpenStream(play_window_, 1, h.data(), int(h.size())) != 0) return false;
            opened_ = true;
        }
        _NET_DEV_MEDIA_FRAME m{};
        m.frame_no = uint16_t(frame_no_++);
        m.codec =
            info_.codec == VLCMP4_CODEC_H265 ? NET_DEV_MEDIA_CODEC_H265 : NET_DEV_MEDIA_CODEC_H264;
        m.time_stamp = uint32_t(f.time_ms);
        m.frame_type = f.key ? NET_DEV_MEDIA_FRAME_TYPE_I : NET_DEV_MEDIA_FRAME_TYPE_P;
        m.frame_rate = int16_t(info_.frame_rate > 0 ? info_.frame_rate : 25);
        m.width = uint16_t(info_.width);
        m.height = uint16_t(info_.height);
        m.length = uint32_t(f.data.size());
        m.data = const_cast<uint8_t*>(f.data.data());
        control_->InputData(&m, int(f.data.size()) + NET_DEV_MEDIA_FRAME_HEADER_LEN, m.frame_type);
        return true;
    }

    // Goes to the key frame before `target` and feeds every frame up to it
    // (the last one after `before_last`); the picture shown is then the
    // target's. False at the end of the file.
    bool ShowAt(int64_t target, const std::function<void()>& before_last, mp4::VideoFrame* next) {
        if (!reader_->seek(target)) return false;
        mp4::VideoFrame f, ahead;
        if (reader_->next(&f) != 1) return false;
        for (;;) {
            int r = reader_->next(&ahead);
            const bool last = r != 1 || ahead.time_ms > target;
            if (last && before_last) before_last();
            if (!Feed(f)) return false;
            if (last) {
                std::lock_guard<std::mutex> g(lock_);
                position_ms_ = f.time_ms;
                shown_ = true;
                if (r == 1) {
                    *next = std::move(ahead);
                    return true;
                }
                return false;
            }
            f = std::move(ahead);
        }
    }

    // Writes the picture of `target` to `path`. The play control writes a
    // snapshot at the next picture drawn after the request, and takes the
    // request on a thread of its own: the request goes in before the target's
    // frame is fed again, with a moment for that thread to take it; an attempt
    // whose write does not come is given up (a late write is removed) and the
    // next waits longer.
    int CaptureAt(int64_t target, const std::string& path, mp4::VideoFrame* next, bool* have) {
        for (int attempt = 1; attempt <= kCaptureAttempts; ++attempt) {
            // A temporary of its own per attempt (its extension, last, tells the kind of
            // picture); the play control's picture takes its place.
            base::PendingFile picture(path);
            if (!picture.ok()) return -1;
            const std::string& part = picture.temporary();
            int asked = -1;
            *have = ShowAt(
                target,
                [&] {
                    asked = control_->Snapshot(play_window_, part.c_str());
                    std::this_thread::sleep_for(std::chrono::milliseconds(20 * attempt));
                },
                next);
            if (asked != 0) return -1;
            std::optional<int> written = sink_.Wait(part, kSnapshotWaitMs / kCaptureAttempts,
                                                    vexel::SnapshotSink::Late::Remove);
            if (!written) continue;
            // Never over another file: the caller chose (and claimed) a free name.
            return *written == 0 && picture.commit(base::OnTaken::refuse) ? 0 : -1;
        }
        return -1;
    }

    // ---- sound (the reading thread's) ----

    void CloseAudio() {
        if (audio_out_) FFCloseAudio(audio_out_);
        audio_out_ = nullptr;
    }

    // Opens the audio output for the file's sound; false when it cannot.
    bool OpenAudio() {
        if (audio_out_) return true;
        const mp4::AudioInfo& a = reader_->audio_info();
        ST_FF_AUDIO_FORMAT f{};
        f.codec = a.codec == mp4::kAudioG711A   ? FF_AUDIO_G711A
                  : a.codec == mp4::kAudioG711U ? FF_AUDIO_G711U
                                                : FF_AUDIO_AAC;
        f.channels = uint16_t(a.channels);
        f.sample_rate = a.sample_rate;
        f.bits = 16;
        f.block = 0;
        audio_out_ = FFOpenAudio(&f);
        if (!audio_out_ && !audio_failed_) {
            audio_failed_ = true;  // said once per play
            Log(__func__, __LINE__, "the audio output does not open: the file plays without sound");
        }
        return audio_out_ != nullptr;
    }

    // The sound of the file up to `until` (ms, exclusive): played when `play`,
    // else dropped. Samples after it wait for their picture.
    void Sound(int64_t until, bool play) {
        mp4::AudioSample a;
        std::string error;
        for (int r; (r = reader_->next_audio(&a, &error)) != 0;) {
            if (r < 0) {
                SoundLog(__func__, __LINE__, "sound skipped: " + error);
                continue;
            }
            pending_.push_back(std::move(a));
            // Sound stored far ahead of its pictures is not held without bound.
            if (pending_.size() > mp4::Reader::kAudioKept) pending_.pop_front();
        }
        if (!play) CloseAudio();
        while (!pending_.empty() && pending_.front().time_ms < until) {
            const mp4::AudioSample& s = pending_.front();
            if (play && OpenAudio() &&
                FFInputAudio(audio_out_, s.data.data(), long(s.data.size())) != 0)
                SoundLog(__func__, __LINE__,
                         "a sound sample at " + std::to_string(s.time_ms) + " ms does not decode");
            pending_.pop_front();
        }
    }

    // A damaged file may have many bad samples: a few lines at a time.
    void SoundLog(const char* function, int line, std::string text) {
        uint32_t held = 0;
        if (!sound_log_.Allow(&held)) return;
        if (held) text += " (" + std::to_string(held) + " more held back)";
        Log(function, line, text);
    }

    // Sound plays at the normal pace only, with the sound switched on.
    bool SoundPlays() {
        std::lock_guard<std::mutex> g(lock_);
        return sound_ && !paused_ && speed_ == QIVPLAY_MODE_NORMAL;
    }

    void Run(std::stop_token stop) {
        mp4::VideoFrame frame;
        bool have = reader_->next(&frame) == 1;
        // The pace: frame time t is due at anchor_wall + (t - anchor_ms) / speed.
        Clock::time_point anchor_wall = Clock::now();
        int64_t anchor_ms = have ? frame.time_ms : 0;
        uint64_t seen_changes = ~uint64_t(0);
        while (!stop.stop_requested()) {
            std::unique_lock<std::mutex> g(lock_);
            if (changes_ != seen_changes) {
                seen_changes = changes_;
                if (seek_ms_ >= 0 || capture_path_) {
                    const int64_t target = seek_ms_ >= 0 ? seek_ms_ : position_ms_;
                    seek_ms_ = -1;
                    std::optional<std::string> capture;
                    capture.swap(capture_path_);
                    g.unlock();
                    int snap = -1;
                    if (capture)
                        snap = CaptureAt(target, *capture, &frame, &have);
                    else
                        have = ShowAt(target, nullptr, &frame);
                    // The sound before the new place is not played.
                    pending_.clear();
                    Sound(have ? frame.time_ms : info_.duration_ms, false);
                    g.lock();
                    if (capture) capture_result_ = snap;
                    if (have) ended_ = false;
                    cv_.notify_all();
                    anchor_ms = have ? frame.time_ms : position_ms_;
                    anchor_wall = Clock::now();
                    continue;
                }
                anchor_ms = position_ms_ > 0 ? position_ms_ : anchor_ms;
                anchor_wall = Clock::now();
            }
            if (paused_ || !have) {
                if (!have && !ended_) {
                    ended_ = true;
                    position_ms_ = info_.duration_ms;
                    QivPlayMessageCB cb = callback_;
                    void* user = user_;
                    const bool play = sound_ && speed_ == QIVPLAY_MODE_NORMAL;
                    g.unlock();
                    Sound(INT64_MAX, play);  // the sound after the last picture
                    if (cb) cb(QIVPLAY_MSG_END, user);
                    continue;
                }
                cv_.wait(g, stop, [&] { return changes_ != seen_changes; });
                continue;
            }
            const Speed* s = SpeedOf(speed_);
            const auto due = anchor_wall + std::chrono::microseconds((frame.time_ms - anchor_ms) *
                                                                     1000 * s->den / s->num);
            if (cv_.wait_until(g, stop, due, [&] { return changes_ != seen_changes; })) continue;
            if (stop.stop_requested()) break;
            g.unlock();
            if (!Feed(frame)) break;
            {
                std::lock_guard<std::mutex> l(lock_);
                position_ms_ = frame.time_ms;
                shown_ = true;
            }
            have = reader_->next(&frame) == 1;
            // The sound up to the next picture goes out with this one.
            if (have) Sound(frame.time_ms, SoundPlays());
            if (Clock::now() - due > std::chrono::milliseconds(500)) {
                // Far behind (a slow machine at a high speed): the pace starts again here.
                std::lock_guard<std::mutex> l(lock_);
                anchor_wall = Clock::now();
                anchor_ms = position_ms_;
            }
        }
    }

    std::mutex ops_;
    std::shared_ptr<IQZCUPlayCtrl> control_;  // ops_ to set; the worker's while it runs
    vexel::SnapshotSink sink_;
    HWND play_window_ = nullptr;  // set by Start; then the worker's
    bool opened_ = false;         // the worker's
    uint32_t frame_no_ = 0;       // the worker's
    void* audio_out_ = nullptr;   // the worker's (Stop's once it ended); FFOpenAudio's handle
    bool audio_failed_ = false;   // the worker's
    base::LogLimit sound_log_;
    std::deque<mp4::AudioSample> pending_;  // the worker's: read, not yet due

    std::mutex lock_;
    std::condition_variable_any cv_;
    std::unique_ptr<mp4::Reader> reader_;  // set under lock_ before the worker; then the worker's
    mp4::VideoInfo info_;                  // as reader_
    HWND window_ = nullptr;                // lock_
    QivPlayMessageCB callback_ = nullptr;  // lock_
    void* user_ = nullptr;                 // lock_
    int speed_ = QIVPLAY_MODE_NORMAL;      // lock_
    bool paused_ = false;                  // lock_
    bool sound_ = false;                   // lock_
    bool ended_ = false;                   // lock_
    bool shown_ = false;                   // lock_
    int64_t position_ms_ = 0;              // lock_
    int64_t seek_ms_ = -1;                 // lock_
    uint64_t changes_ = 0;                 // lock_; counts mode, seek and capture requests
    std::optional<std::string> capture_path_;  // lock_
    std::optional<int> capture_result_;        // lock_
    std::jthread worker_;                      // lock_
};

using Table = base::HandleTable<Instance>;
Table& table() {
    static Table t;
    return t;
}
std::shared_ptr<Instance> find(QIVPLAY_HANDLE h) { return table().find(h, 0, true); }

}  // namespace

void QivPlaySetLogSink(std::shared_ptr<base::LogSink> sink) { outlet().Install(std::move(sink)); }

int QivPlayInitPlayLib() { return 0; }
void QivPlayDeinitPlayLib() {
    for (auto& [h, instance] : table().take_all()) instance->Stop();
}

QIVPLAY_HANDLE QivPlayCreatePlayInstance(int) {
    return table().add(0, std::make_shared<Instance>());
}
int QivPlaySetCushionRangeMode(QIVPLAY_HANDLE h, int) { return find(h) ? 0 : -1; }
int QivPlayOpenPlayFile(QIVPLAY_HANDLE h, const char* path) {
    auto i = find(h);
    return i ? i->Open(path) : -1;
}
int QivPlayGetPlayFileTimeRange(QIVPLAY_HANDLE h, int64_t* start, int64_t* end) {
    auto i = find(h);
    if (!i || !start || !end) return -1;
    return i->Range(start, end) ? 0 : -1;
}
int QivPlaySetCallbackMessageEx(QIVPLAY_HANDLE h, QivPlayMessageCB cb, void* user) {
    auto i = find(h);
    if (!i) return -1;
    i->SetCallback(cb, user);
    return 0;
}
int QivPlaySetPlayWnd(QIVPLAY_HANDLE h, HWND window) {
    auto i = find(h);
    if (!i) return -1;
    i->SetWindow(window);
    return 0;
}
int QivPlayStartPlay(QIVPLAY_HANDLE h) {
    auto i = find(h);
    return i ? i->Start() : -1;
}
int QivPlayStopPlay(QIVPLAY_HANDLE h) {
    auto i = find(h);
    if (!i) return -1;
    i->Stop();
    return 0;
}
int QivPlayDestroyPlayInstance(QIVPLAY_HANDLE h) {
    auto i = table().remove(h, 0, true);
    if (!i) return -1;
    i->Stop();
    return 0;
}
int QivPlaySetPlayMode(QIVPLAY_HANDLE h, int mode) {
    auto i = find(h);
    return i ? i->SetMode(mode) : -1;
}
int QivPlayOpenSound(QIVPLAY_HANDLE h) {
    auto i = find(h);
    if (!i) return -1;
    i->SetSound(true);
    return 0;
}
int QivPlayCloseSound(QIVPLAY_HANDLE h) {
    auto i = find(h);
    if (!i) return -1;
    i->SetSound(false);
    return 0;
}
int QivPlayIsSoundOpen(QIVPLAY_HANDLE h) {
    auto i = find(h);
    return i && i->Sound() ? 1 : 0;
}
int QivPlayCapturePicture(QIVPLAY_HANDLE h, const char* path, int, int* result) {
    auto i = find(h);
    int r = i ? i->Capture(path) : -1;
    if (result) *result = r;
    return r;
}
int64_t QivPlayGetCurPlayedTime(QIVPLAY_HANDLE h) {
    auto i = find(h);
    return i ? i->Position() : -1;
}
int QivPlaySetCurPlayedTime(QIVPLAY_HANDLE h, int64_t time) {
    auto i = find(h);
    return i ? i->Seek(time) : -1;
}
