/*
 * Plays camera streams and MP4 files in windows, with a worker thread for each running play. The
 * shared base feeds pictures to a player control that it opens at the first key frame. The camera
 * worker logs in, sends its open message and then serves the media and control channels by turns;
 * a seek made on another thread waits for the answer this worker takes in. The file worker paces
 * pictures by their timestamps. Changes to the control take ops_lock_ before lock_, and life_lock_
 * covers the replacing of the worker. Still pictures from files use the same control on a window
 * that is not shown.
 */
#include "np_play.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>

#include "frame/media_frame.h"
#include "mp4/mp4_reader.h"
#include "np_log.h"
#include "np_session.h"
#include "np_threads.h"
#include "snapshot_sink.h"
#include "vexel.h"
#include "window/native_window.h"

namespace np {

namespace {

using Clock = std::chrono::steady_clock;

// The time, in milliseconds, that Serve gives an opened session to show its first picture before
// the play counts as failed.
constexpr int kFirstPictureMs = 10000;
constexpr int kCaptureMs = 5000;

// A window nobody sees: the player draws into it so that its picture can be written.
class OffscreenWindow : public NativeWindow {
public:
    explicit OffscreenWindow(window::Size size) : size_(size) {}
    // The picture is dropped. What matters is that the control has a window to draw for, since a
    // snapshot is written when one is drawn.
    void show_picture(std::shared_ptr<const window::Picture>) override {}
    window::Size client_size() const override { return size_; }
    window::Rect screen_rect() const override { return {0, 0, size_.width, size_.height}; }

protected:
    void wake() override {}
    void on_message(const window::Message&) override {}

private:
    const window::Size size_;
};

}  // namespace

namespace {

// A play control whose last reference closes and destroys it; it keeps its event sink.
std::shared_ptr<IQZCUPlayCtrl> make_control(std::shared_ptr<EventSink> sink) {
    IQZCUPlayCtrl* made = CreateCUPlayCtrl();
    if (!made) return nullptr;
    made->SetEventCallback(&EventSink::OnEvent, sink.get());
    // The control was given only a raw pointer to the sink, so the deleter holds a reference. The
    // sink thus outlives Close and the destruction, even if the play that made it is gone.
    return std::shared_ptr<IQZCUPlayCtrl>(made, [sink](IQZCUPlayCtrl* p) {
        p->Close();
        DestroyCUPlayCtrl(p);
    });
}

std::vector<uint8_t> stream_header(int width, int height) {
    // Zero-filled, with only the picture size set; the other header fields stay 0.
    std::vector<uint8_t> h(ST_STREAM_HEADER_LEN, 0);
    stream_header_set_size(h.data(), h.size(), width, height);
    return h;
}

int input(IQZCUPlayCtrl& control, const uint8_t* data, size_t size, bool key, uint32_t frame_no,
          uint32_t time_ms, int width, int height, int fps) {
    _NET_DEV_MEDIA_FRAME f{};
    // The frame number is cut to 16 bits, so it wraps: frame 65536 goes in as 0.
    f.frame_no = uint16_t(frame_no);
    f.codec = NET_DEV_MEDIA_CODEC_H264;
    f.time_stamp = time_ms;
    f.frame_type = key ? NET_DEV_MEDIA_FRAME_TYPE_I : NET_DEV_MEDIA_FRAME_TYPE_P;
    f.frame_rate = int16_t(fps);
    f.width = uint16_t(width);
    f.height = uint16_t(height);
    f.length = uint32_t(size);
    f.data = const_cast<uint8_t*>(data);
    // The length passed is the data plus the frame header, while the length field above counts the
    // data alone.
    return control.InputData(&f, int(size) + NET_DEV_MEDIA_FRAME_HEADER_LEN, f.frame_type);
}

}  // namespace

// ---- Play ----

Play::Play(int kind, HWND window, StatusTarget target, int channel, int stream, int pane)
    : kind_(kind),
      target_(target),
      channel_(channel),
      pane_(pane),
      stream_(stream),
      window_(window),
      sink_(std::make_shared<EventSink>()) {}

Play::~Play() = default;

void Play::Start() { Relaunch(); }

void Play::EndWorker() {
    threads().stop(worker_);  // held when stopped from its own status callback
}

void Play::Relaunch() {
    std::lock_guard<std::mutex> g(life_lock_);
    // The old worker is told to stop before the flags are set, so that its last steps do not
    // disturb the new run's state.
    EndWorker();
    // Each run must show a picture of its own. Otherwise a restarted play would report an end
    // where it should report a failure.
    shown_ = false;
    running_ = true;
    // The worker holds a reference to the play, so the object lives until Run has returned, even
    // when the caller has let go of it.
    auto self = shared_from_this();
    worker_ = std::jthread([self](std::stop_token stop) {
        self->Run(stop);
        self->running_ = false;
    });
}

void Play::Stop() {
    {
        std::lock_guard<std::mutex> g(life_lock_);
        // Done before ops_lock_ is taken: the worker may need that lock in Open, and waiting for
        // it with the lock held would never end.
        EndWorker();
    }
    running_ = false;
    // Declared outside the block below, so if this is the last reference, the control closes after
    // both locks are released.
    std::shared_ptr<IQZCUPlayCtrl> control;
    {
        std::lock_guard<std::mutex> ops(ops_lock_);
        std::lock_guard<std::mutex> g(lock_);
        control.swap(control_);
    }
    // Closed here unless a capture still holds it (it closes then).
}

HWND Play::window() const {
    std::lock_guard<std::mutex> g(lock_);
    return window_;
}

std::shared_ptr<IQZCUPlayCtrl> Play::Control() const {
    std::lock_guard<std::mutex> g(lock_);
    return control_;
}

void Play::ApplyOverlay(const std::shared_ptr<IQZCUPlayCtrl>& control, HWND window, bool show) {
    if (kind_ == NEWP2P_PLAY_FILE) return;  // a file has no channel
    if (!show) {
        control->SetOverlayText(window, nullptr);
        return;
    }
    char text[32];
    // Channels count from 0 inside and from 1 on the screen: channel 0 reads "Channel 1".
    snprintf(text, sizeof text, "Channel %d", channel_ + 1);
    control->SetOverlayText(window, text);
}

bool Play::Open(int width, int height) {
    // Held for the whole opening, so that MoveTo and ShowChannel cannot change the window or the
    // overlay between the copy below and the storing of the control.
    std::lock_guard<std::mutex> ops(ops_lock_);
    HWND window;
    bool show;
    std::shared_ptr<IQZCUPlayCtrl> control;
    {
        std::lock_guard<std::mutex> g(lock_);
        window = window_;
        show = show_channel_;
        control = control_;
    }
    // An existing control is opened again for the new size. A new one that fails to open is closed
    // and destroyed when this reference goes.
    if (!control) control = make_control(sink_);
    std::vector<uint8_t> header = stream_header(width, height);
    if (!control || control->OpenStream(window, 1, header.data(), int(header.size())) != 0) {
        NP_LOG(kLogError, "the play control did not open for %dx%d", width, height);
        return false;
    }
    if (show) ApplyOverlay(control, window, true);
    std::lock_guard<std::mutex> g(lock_);
    // Stored only after a successful opening, so Control() does not hand out a new control that
    // never opened.
    control_ = control;
    width_ = width;
    height_ = height;
    return true;
}

bool Play::Show(const uint8_t* data, size_t size, bool key, uint32_t time_ms, int width, int height,
                int fps) {
    // Only a key frame may open or reopen the control, as decoding can only start there. A delta
    // picture goes to the control as it is, whatever its size.
    if (key) {
        bool same;
        {
            std::lock_guard<std::mutex> g(lock_);
            same = control_ && width_ == width && height_ == height;
        }
        if (!same && !Open(width, height)) return false;
    }
    auto control = Control();
    if (!control) return true;  // nothing to show before the first key frame
    // A picture the control refuses does not end the play; it only fails to count as shown. False
    // comes back only when the control could not be opened.
    if (input(*control, data, size, key, frames_++, time_ms, width, height, fps) == 0)
        shown_ = true;
    return true;
}

void Play::Report(int status) {
    if (!target_.callback) return;
    // The window is read under lock_, which is released before the callback runs. The callback can
    // therefore ask for the window or the control.
    p2p_status_t record{window(), kind_, pane_, stream_.load(), channel_};
    target_.callback(record.window, status, &record, target_.context);
}

int Play::MoveTo(HWND target) {
    std::lock_guard<std::mutex> ops(ops_lock_);
    HWND source;
    std::shared_ptr<IQZCUPlayCtrl> control;
    bool show;
    {
        std::lock_guard<std::mutex> g(lock_);
        source = window_;
        control = control_;
        show = show_channel_;
    }
    // Tested before anything changes, so a bad target leaves the play where it was.
    if (!window::is_window(target)) return -1;
    if (control) {
        // The target is added first, the window then transferred, and the source removed last. If
        // adding fails, the old window goes on playing.
        if (control->AddPlayWindow(target, nullptr) != 0) return -1;
        control->TransferWindow(target, source, nullptr, nullptr);
        control->RemovePlayWindow(source);
        if (show) ApplyOverlay(control, target, true);
    }
    std::lock_guard<std::mutex> g(lock_);
    // Also reached without a control: the play then simply opens in the new window at its first
    // key frame.
    window_ = target;
    return 0;
}

int Play::Refresh() {
    auto control = Control();
    if (!control) return -1;
    control->RefreshWindow(window());
    return 0;
}

int Play::StartRecord(const char* path) {
    auto control = Control();
    if (!control || !path || !*path) return -1;
    // A copy, because the control takes a writable buffer for the path.
    std::string p(path);
    // No limit: the caller stops the recording.
    return control->StartRecord(p.data(), 2, 0, 1, window()) == 0 ? 0 : -1;
}

int Play::StopRecord() {
    auto control = Control();
    // Stopping when nothing is being recorded is an error for the caller, not a silent success.
    if (!control || !control->IsRecording(window())) return -1;
    control->StopRecord(window());
    return 0;
}

int Play::Capture(const char* path) {
    auto control = Control();
    if (!control || !path || !*path) return -1;
    if (control->Snapshot(window(), path) != 0) return -1;
    // Snapshot only places the request; its result comes through the event sink under the same
    // path. This blocks for up to 5 seconds, and no event in that time counts as failure, through
    // value_or(-1).
    return sink_->Wait(path, kCaptureMs).value_or(-1) == 0 ? 0 : -1;
}

void Play::ShowChannel(bool show) {
    std::lock_guard<std::mutex> ops(ops_lock_);
    std::shared_ptr<IQZCUPlayCtrl> control;
    HWND window;
    {
        std::lock_guard<std::mutex> g(lock_);
        // Kept even when there is no control yet; Open reads it and applies the overlay then.
        show_channel_ = show;
        control = control_;
        window = window_;
    }
    if (control) ApplyOverlay(control, window, show);
}

// ---- MediaPlay ----

MediaPlay::MediaPlay(int kind, HWND window, StatusTarget target, int channel, int stream, int pane,
                     std::shared_ptr<DeviceAccess> device, uint16_t open_type,
                     std::vector<uint8_t> open_body)
    : Play(kind, window, target, channel, stream, pane),
      device_(std::move(device)),
      open_type_(open_type),
      open_body_(std::move(open_body)) {
    PlaybackOpen p;
    // The end of the played span is known only for a playback. Seek moves it later.
    if (open_type_ == kPlaybackOpen && get_playback_open(open_body_, &p)) span_end_s_ = p.end_s;
}

int MediaPlay::Restart(int stream) {
    // Only a live play can change its stream this way, since only its open message is rebuilt
    // here.
    if (open_type_ != kLiveOpen) return -1;
    {
        std::lock_guard<std::mutex> g(media_lock_);
        // Must be in place before Relaunch, because the new worker copies the open message early
        // in its run.
        open_body_ = put_words({uint32_t(channel()), uint32_t(stream)});
    }
    SetStream(stream);
    Relaunch();
    return 0;
}

int MediaPlay::Position(int* seconds) const {
    std::lock_guard<std::mutex> g(media_lock_);
    // Negative means no picture with a recording time has come yet. Otherwise milliseconds are cut
    // to whole seconds: 125999 gives 125.
    if (position_ms_ < 0) return -1;
    *seconds = int(position_ms_ / 1000);
    return 0;
}

uint64_t MediaPlay::SpanEnd() const {
    std::lock_guard<std::mutex> g(media_lock_);
    return span_end_s_;
}

int MediaPlay::Seek(const np::Seek& seek) {
    if (open_type_ != kPlaybackOpen || seek.end_s < seek.start_s) return -1;
    // One seek at a time, as there is a single set of answer fields. It is separate from
    // media_lock_, which the worker needs in order to deliver the answer.
    std::lock_guard<std::mutex> serial(seek_lock_);
    std::shared_ptr<glnk::Link> link;
    {
        std::lock_guard<std::mutex> g(media_lock_);
        link = link_;
        // Set before the message is sent. An answer that came sooner would be passed over by
        // TakeControl as one nobody asked for.
        seek_waiting_ = true;
        seek_answered_ = false;
    }
    bool sent = link && link->Send(glnk::kControlChannel, kSeek, put_seek(seek));
    std::unique_lock<std::mutex> g(media_lock_);
    bool answered = sent && cv_.wait_for(g, std::chrono::milliseconds(kAnswerMs), [&] {
        // A changed link_ also ends the wait, so a lost session fails the seek at once. The test
        // of seek_answered_ after the wait tells the two apart.
        return seek_answered_ || link_ != link;
    }) && seek_answered_;
    seek_waiting_ = false;
    if (!answered || seek_result_ != 0) return -1;
    // Moved only when the device took the seek; a refused one keeps the old span.
    span_end_s_ = seek.end_s;
    return 0;
}

void MediaPlay::Run(std::stop_token stop) {
    auto link = open_session(device_->transport, device_->id, kConnectMs, stop);
    if (!link) {
        // A play that was asked to stop reports nothing, here and at the other exits; only a
        // failure or an end of its own is told.
        if (!stop.stop_requested()) Report(NEWP2P_STATUS_PLAY_FAILED);
        return;
    }
    uint32_t channels = 0;
    std::vector<uint8_t> open;
    {
        std::lock_guard<std::mutex> g(media_lock_);
        open = open_body_;
    }
    int auth = device_login(*link, device_->user, device_->secret, kMediaSession,
                            uint32_t(channel()), &channels);
    uint16_t type = 0;
    std::vector<uint8_t> body;
    uint32_t answer[3] = {};
    // The chain stops at the first failure, so nothing is sent after a refused log-in. The first
    // control message back must be the open answer with result 0.
    bool opened = auth == kAuthOk && link->Send(glnk::kControlChannel, open_type_, open) &&
                  link->ReceiveWithin(glnk::kControlChannel, kAnswerMs, &type, &body) ==
                      glnk::Link::kMessage &&
                  type == kOpenAnswer && get_words(body, answer, 3) && int32_t(answer[0]) == 0;
    if (!opened) {
        NP_LOG(kLogError, "the device did not open the play (log-in %d)", auth);
        link->Close();
        if (!stop.stop_requested()) Report(NEWP2P_STATUS_PLAY_FAILED);
        return;
    }
    {
        std::lock_guard<std::mutex> g(media_lock_);
        // Published only once the play is open; until then Seek finds no link and fails.
        link_ = link;
        // A new session must send its own format before its pictures count.
        have_format_ = false;
    }
    bool stopped = Serve(*link, stop);
    {
        std::lock_guard<std::mutex> g(media_lock_);
        link_.reset();
    }
    // Wakes a Seek that still waits for an answer on this link; without it the caller would sit
    // out the whole wait.
    cv_.notify_all();
    link->Close();
    if (!stopped && !stop.stop_requested())
        Report(Shown() ? NEWP2P_STATUS_PLAY_ENDED : NEWP2P_STATUS_PLAY_FAILED);
}

bool MediaPlay::Serve(glnk::Link& link, std::stop_token stop) {
    // Serves two channels on one thread: each turn waits briefly on the media channel, then looks
    // at the control channel without waiting. Returns true only when asked to stop, and false when
    // the session or the play is over.
    Pulse pulse(link);
    auto opened = Clock::now();
    bool reported = false;
    while (!stop.stop_requested()) {
        if (!pulse.Beat()) return false;
        if (!Shown() && Clock::now() - opened > std::chrono::milliseconds(kFirstPictureMs)) {
            NP_LOG(kLogError, "no picture came");
            return false;
        }
        uint16_t type = 0;
        std::vector<uint8_t> body;
        glnk::Link::Result r = pulse.Listen(glnk::kMediaChannel, 50, &type, &body);
        if (r == glnk::Link::kUnknown) {
            NP_LOG_LIMITED(&diag_, kLogInfo, "passed over a media message of unknown type %u",
                           unsigned(type));
        } else if (r == glnk::Link::kMessage) {
            const Turn turn = TakeMedia(type, body, &reported);
            if (turn == Turn::kEnd) return false;
            // Goes straight to the next media message, so pictures being skipped are drained
            // without a look at the control channel each time.
            if (turn == Turn::kAgain) continue;
        } else if (r != glnk::Link::kIdle) {
            return false;
        }
        r = pulse.Listen(glnk::kControlChannel, 0, &type, &body);
        if (r == glnk::Link::kUnknown) {
            NP_LOG_LIMITED(&diag_, kLogInfo, "passed over a message of unknown type %u",
                           unsigned(type));
        } else if (r == glnk::Link::kMessage) {
            // Runs on this same thread, so a seek's answer is taken in only between two media
            // turns.
            TakeControl(type, body);
        } else if (r != glnk::Link::kIdle) {
            return false;
        } else if (pulse.Silent()) {
            NP_LOG(kLogError, "the device fell silent");
            return false;
        }
    }
    return true;
}

// A media message by its type; one of no known type, malformed, or out of place is passed
// over.
MediaPlay::Turn MediaPlay::TakeMedia(uint16_t type, const std::vector<uint8_t>& body,
                                     bool* reported) {
    using Take = std::optional<Turn> (MediaPlay::*)(const std::vector<uint8_t>&, bool*);
    // Maps a type to its handler. A handler that returns nothing found the message malformed or
    // out of place, and it falls through to the log line below.
    static const std::pair<uint16_t, Take> kMedia[] = {
        {kFormat, &MediaPlay::TakeFormat},
        {kVideo, &MediaPlay::TakeVideo},
        {kRecordEnd, &MediaPlay::TakeRecordEnd},
    };
    for (auto [known, take] : kMedia)
        if (known == type)
            if (const std::optional<Turn> turn = (this->*take)(body, reported)) return *turn;
    NP_LOG_LIMITED(&diag_, kLogInfo, "passed over media message %u out of place", unsigned(type));
    return Turn::kOn;
}

std::optional<MediaPlay::Turn> MediaPlay::TakeFormat(const std::vector<uint8_t>& body, bool*) {
    Format format;
    // A malformed format leaves the last good one in force.
    if (!get_format(body, &format)) return std::nullopt;
    std::lock_guard<std::mutex> g(media_lock_);
    format_ = format;
    have_format_ = true;
    return Turn::kOn;
}

// A picture of the current segment after its format is shown; the first one shown is
// reported as playing.
std::optional<MediaPlay::Turn> MediaPlay::TakeVideo(const std::vector<uint8_t>& body,
                                                    bool* reported) {
    VideoHead head;
    if (!get_video(body, &head)) return std::nullopt;
    Format format;
    {
        std::lock_guard<std::mutex> g(media_lock_);
        if (!have_format_) {
            NP_LOG_LIMITED(&diag_, kLogInfo, "passed over a picture before its format");
            return Turn::kAgain;
        }
        // If a seek moved the play to segment 3, late pictures of segment 2 are dropped. A higher
        // number is taken over below, since the new pictures can arrive before the seek's answer
        // is read from the other channel.
        if (head.segment < segment_) return Turn::kAgain;  // from before a seek
        segment_ = head.segment;
        format = format_;
    }
    // Called without media_lock_, so Position and Seek do not wait while a picture goes to the
    // control.
    if (!Show(body.data() + kVideoHead, body.size() - kVideoHead, head.key != 0, head.time_ms,
              format.width, format.height, int(format.fps)))
        return Turn::kEnd;
    // Zero means the picture carries no recording time, so the last position stays.
    if (head.record_ms) {
        std::lock_guard<std::mutex> g(media_lock_);
        position_ms_ = int64_t(head.record_ms);
    }
    if (Shown() && !*reported) {
        *reported = true;
        Report(NEWP2P_STATUS_PLAYING);
    }
    return Turn::kOn;
}

// The end of a recording, reported when it is the current segment's (playback only).
std::optional<MediaPlay::Turn> MediaPlay::TakeRecordEnd(const std::vector<uint8_t>& body, bool*) {
    RecordEnd end;
    if (!get_record_end(body, &end) || open_type_ != kPlaybackOpen) return std::nullopt;
    bool current;
    {
        std::lock_guard<std::mutex> g(media_lock_);
        // The end of a segment left behind by a seek is swallowed without a report. The result is
        // copied out so that the callback runs without the lock.
        current = end.segment == segment_;
    }
    if (current) Report(NEWP2P_STATUS_RECORD_ENDED);
    return Turn::kOn;
}

// A control message: the keep-alive's answer, or the answer to the seek that waits for it.
void MediaPlay::TakeControl(uint16_t type, const std::vector<uint8_t>& body) {
    uint32_t v[2];
    if (type == kKeepaliveResp && body.size() == 4) return;
    std::lock_guard<std::mutex> g(media_lock_);
    // Takes one answer for each waiting seek; a second one, or one after the wait ended, is passed
    // over.
    if (type != kSeekAnswer || !get_words(body, v, 2) || !seek_waiting_ || seek_answered_) {
        NP_LOG_LIMITED(&diag_, kLogInfo, "passed over message %u: nobody asked for it",
                       unsigned(type));
        return;
    }
    seek_answered_ = true;
    seek_result_ = int32_t(v[0]);
    seek_segment_ = v[1];
    // Only ever raised: pictures of a later segment may already have moved it on. A refused seek
    // leaves it, so the current pictures keep showing.
    if (seek_result_ == 0 && v[1] > segment_) segment_ = v[1];
    cv_.notify_all();
}

// ---- FilePlay ----

FilePlay::FilePlay(HWND window, std::unique_ptr<mp4::Reader> reader)
    : Play(NEWP2P_PLAY_FILE, window, StatusTarget{}, 0, 0, 0),
      reader_(std::move(reader)),
      length_s_(int((reader_->info().duration_ms + 500) / 1000)),
      fps_(reader_->info().frame_rate),
      width_(reader_->info().width),
      height_(reader_->info().height) {}

FilePlay::~FilePlay() = default;

int FilePlay::PositionSeconds() const {
    std::lock_guard<std::mutex> g(file_lock_);
    // At the end the rounded length is given, as the last picture's time usually falls short of
    // it.
    return at_end_ ? length_s_ : int(position_ms_ / 1000);
}

int FilePlay::SeekTo(int seconds) {
    if (seconds < 0 || seconds > length_s_) return -1;
    {
        std::lock_guard<std::mutex> g(file_lock_);
        // Only leaves the wish for the worker, which does the seeking. A second call before the
        // worker looks replaces the first, and 0 means accepted, not yet done.
        seek_ms_ = int64_t(seconds) * 1000;
    }
    cv_.notify_all();
    return 0;
}

void FilePlay::Run(std::stop_token stop) {
    auto base_wall = Clock::now();
    // Negative means that the next picture read sets the clock anew.
    int64_t base_ms = -1;
    std::unique_lock<std::mutex> g(file_lock_);
    while (!stop.stop_requested()) {
        if (seek_ms_ >= 0) {
            int64_t to = seek_ms_;
            seek_ms_ = -1;
            // The lock is dropped around file reads and Show, so PositionSeconds and SeekTo do not
            // wait for them.
            g.unlock();
            bool ok = reader_->seek(to);
            g.lock();
            if (!ok) NP_LOG(kLogError, "the file did not seek to %lld ms", (long long)to);
            at_end_ = false;
            // The old time base would make a picture from after the seek wait for the whole jump,
            // or rush if the jump went back.
            base_ms = -1;
            continue;
        }
        g.unlock();
        mp4::VideoFrame f;
        int r = reader_->next(&f);
        g.lock();
        if (r != 1) {
            // The end (or a cut): the position is the length until a seek or the stop.
            at_end_ = true;
            // The worker stays here after the end, so a later SeekTo can start the play again.
            cv_.wait(g, stop, [&] { return seek_ms_ >= 0; });
            continue;
        }
        if (base_ms < 0) {
            base_ms = f.time_ms;
            base_wall = Clock::now();
        }
        // With a base of 2000 ms, a picture stamped 2040 is due 40 ms after the first one was
        // read. Counting from the base keeps small delays from adding up.
        auto due = base_wall + std::chrono::milliseconds(f.time_ms - base_ms);
        // True means a seek came during the wait: the picture just read is dropped and the loop
        // takes the seek. A stop also ends the wait and is tested next.
        if (cv_.wait_until(g, stop, due, [&] { return seek_ms_ >= 0; })) continue;
        if (stop.stop_requested()) break;
        g.unlock();
        bool shown =
            Show(f.data.data(), f.data.size(), f.key, uint32_t(f.time_ms), width_, height_, fps_);
        g.lock();
        if (!shown) break;
        position_ms_ = f.time_ms;
    }
}

// ---- pictures from files ----

bool snapshot_from_file(const std::string& source, const std::string& target) {
    // Finds the first key frame, gives it to a control on an offscreen window and asks for a
    // snapshot. Returns true only when the sink reports the file written.
    auto reader = mp4::Reader::open(source);
    if (!reader || target.empty()) return false;
    mp4::VideoFrame key;
    int r;
    while ((r = reader->next(&key)) == 1 && !key.key) {
    }
    // The file ended or failed before any key frame came.
    if (r != 1) return false;
    const auto& info = reader->info();
    auto window = window::create<OffscreenWindow>(window::Size{info.width, info.height});
    auto sink = std::make_shared<EventSink>();
    bool written = false;
    {
        // In its own block, so the control is closed and destroyed before its window is closed.
        auto control = make_control(sink);
        std::vector<uint8_t> header = stream_header(info.width, info.height);
        if (control &&
            control->OpenStream(window->handle(), 1, header.data(), int(header.size())) == 0 &&
            input(*control, key.data.data(), key.data.size(), true, 0, 0, info.width, info.height,
                  info.frame_rate) == 0 &&
            control->Snapshot(window->handle(), target.c_str()) == 0) {
            // The snapshot is written when the window draws its next picture: the key frame
            // goes in again until it is.
            auto until = Clock::now() + std::chrono::milliseconds(kCaptureMs);
            for (uint32_t n = 1; !written && Clock::now() < until; ++n) {
                // Each repeat gets a new number and a timestamp 40 ms later, as if it were the
                // next picture at 25 a second.
                input(*control, key.data.data(), key.data.size(), true, n, n * 40, info.width,
                      info.height, info.frame_rate);
                written = sink->Wait(target, 40).value_or(-1) == 0;
            }
        }
    }
    window->close();
    return written;
}

}  // namespace np
