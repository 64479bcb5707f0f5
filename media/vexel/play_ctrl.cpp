/*
 * Drives at most one player channel per control: frames enter at InputData, lose their private
 * headers, and go to the recordings kept per window and then to the player. Windows and recordings
 * change under one process-wide mutex, and events raised under it are queued per thread until the
 * outermost release. Opening and closing keep a fixed order: WaitSnapshots holds off snapshots,
 * TakeChannel detaches the channel under the mutex, Finish closes it with the mutex released, and
 * SnapshotsAgain admits snapshots. Overlay data has its own mutex, shared with the drawing
 * routine.
 */
#include "play_ctrl.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

#include "record_writer.h"
#include "textconv/text_convert.h"
#include "vidrel.h"

namespace {

// Serialises opening, closing, window changes and recording across every
// play control of the process; recursive so that a play control's operations
// may call each other.
std::recursive_mutex& vexel_mutex() {
    static std::recursive_mutex m;
    return m;
}

// Events raised while this thread holds the mutex wait here, with copies of
// the records they point to, and are delivered once the thread lets go of
// its outermost hold: no callback runs under the mutex.
struct PendingEvent {
    PlayCtrlEventCB callback;
    void* user;
    int code, flag;
    intptr_t arg;
    void* ptr;
    bool with_entry, with_window;
    PLAYCTRL_RECORD_ENTRY entry;
    PLAYCTRL_WINDOW_EVENT window;
    std::string path;  // the arg of PLAYCTRL_EVENT_WRITE_FAILED
};
// Counts the Locks alive on this thread, over all controls. A recursive mutex does not tell how
// deep it is held, so this count is what identifies the outermost release.
thread_local int t_holds = 0;
thread_local std::vector<PendingEvent> t_pending;

void deliver_pending() {
    // A callback may call into a control again and queue more, so the queue is swapped out first
    // and the loop runs until it stays empty. Events queued by such a nested call go out when its
    // own Lock ends, ahead of the rest of this batch.
    while (!t_pending.empty()) {
        std::vector<PendingEvent> events;
        events.swap(t_pending);
        for (auto& e : events) {
            // Pointers to the copies are set only here: the events move as the vector grows, so an
            // address taken while queueing could dangle. They are good for the duration of the
            // callback.
            if (e.with_entry) e.ptr = &e.entry;
            if (e.with_window) e.arg = reinterpret_cast<intptr_t>(&e.window);
            if (e.code == PLAYCTRL_EVENT_WRITE_FAILED)
                e.arg = reinterpret_cast<intptr_t>(e.path.c_str());
            e.callback(e.code, e.flag, e.arg, e.ptr, e.user);
        }
    }
}

class Lock {
public:
    explicit Lock(std::recursive_mutex& m) : m_(m) {
        m_.lock();
        ++t_holds;
    }
    ~Lock() {
        // With two nested Locks the count goes 2, 1, 0, and only the outer one delivers. Delivery
        // has to follow the unlock, or callbacks would run under the mutex.
        --t_holds;
        m_.unlock();
        if (t_holds == 0) deliver_pending();
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    std::recursive_mutex& m_;
};

uint64_t steady_ms() {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}
// Atomic, so the clock can be replaced while other threads read it. The default is steady, so
// changing the system time neither shortens nor stretches a recording limited in minutes.
std::atomic<VexelTickSource> g_ticks{steady_ms};
uint64_t now_ms() { return g_ticks.load()(); }

// The play control whose snapshot runs on this thread, so that a Close
// from its completion event does not wait for itself.
thread_local CVexel* t_snapshot_owner = nullptr;
// Set when OnSnapshotDone runs on this thread; SnapshotThread reads it so that a failed snapshot
// is not reported twice.
thread_local bool t_snapshot_reported = false;

uint32_t payload_magic(const _NET_DEV_MEDIA_FRAME* f) {
    // Payloads of 20 bytes or fewer count as having no magic. The value is read through memcpy
    // because the payload need not be aligned.
    if (!f->data || f->length <= 20) return 0;
    uint32_t m;
    std::memcpy(&m, f->data, 4);
    return m;
}

// Copies at most size - 1 bytes, not splitting a UTF-8 character.
void copy_cut(char* out, size_t size, const char* in) {
    // size must be at least 1, since size - 1 would wrap round at 0; the last byte is kept for the
    // terminator.
    const size_t n = Utf8PrefixLength(in, size - 1);
    std::memcpy(out, in, n);
    out[n] = 0;
}

}  // namespace

void vexel_set_tick_source(VexelTickSource source) { g_ticks = source ? source : steady_ms; }

CVexel::~CVexel() { Close(); }

void CVexel::Event(int code, int flag, intptr_t arg, void* ptr, const PLAYCTRL_RECORD_ENTRY* entry,
                   const PLAYCTRL_WINDOW_EVENT* window) {
    PlayCtrlEventCB callback;
    void* user;
    {
        // Copied under the lock and called after it is released, so a callback may itself call
        // SetEventCallback.
        std::lock_guard<std::mutex> lock(callback_mutex_);
        callback = callback_;
        user = user_;
    }
    if (!callback) return;
    // With no Lock on this thread the caller's pointers go straight to the callback, which
    // finishes before Event returns. Under a Lock the records are copied and queued, so the caller
    // may free them at once, as StopEntry does.
    if (t_holds == 0) {
        callback(code, flag, window ? reinterpret_cast<intptr_t>(window) : arg,
                 entry ? const_cast<PLAYCTRL_RECORD_ENTRY*>(entry) : ptr, user);
        return;
    }
    PendingEvent e{callback,          user, code, flag, arg, ptr, entry != nullptr,
                   window != nullptr, {},   {},   {}};
    if (entry) {
        e.entry = *entry;
        e.entry.writer = nullptr;  // the writer is the play control's alone
    }
    if (window) e.window = *window;
    // StopEntry passes a path inside an entry it then deletes, so the text must be copied before
    // the event waits in the queue.
    if (code == PLAYCTRL_EVENT_WRITE_FAILED && arg) e.path = reinterpret_cast<const char*>(arg);
    t_pending.push_back(e);
}

void CVexel::WriteFailed(int error, const char* path) {
    Event(PLAYCTRL_EVENT_WRITE_FAILED, error, reinterpret_cast<intptr_t>(path), nullptr);
}

void CVexel::SetUseD3D(int on) {
    Lock lock(vexel_mutex());
    use_d3d_ = on;
}

void CVexel::SetUseFFDecoder(int on) {
    Lock lock(vexel_mutex());
    use_ffmpeg_ = on;
}

void CVexel::WindowEvent(HWND window, int state, int extra) {
    PLAYCTRL_WINDOW_EVENT e{window, state, extra};
    Event(PLAYCTRL_EVENT_WINDOW, 0, 0, nullptr, nullptr, &e);
}

int CVexel::OpenStream(HWND window, int mode, const BYTE* header, int header_length) {
    // Done before the mutex is taken: a snapshot's event callback may need that mutex, and waiting
    // for it while holding the mutex would deadlock.
    WaitSnapshots();
    Closing old;
    const int r = [&]() -> int {
        Lock lock(vexel_mutex());
        if (channel_) old = TakeChannel();  // never leak an open channel: closed after the lock
        // Mode 0 becomes play type 1 and any other mode 0; OpenFile sets 2 and OpenAudio 3.
        // TakeChannel saves the type before it is overwritten here, so the old channel is closed
        // by its own type.
        play_type_ = mode == 0 ? 1 : 0;
        if (QIV_Init() != 0) return PLAYCTRL_ERR_OPEN;
        void* ch = QIV_OpenStream(window, header, header_length, use_d3d_, use_ffmpeg_);
        if (!ch) {
            // A successful QIV_Init is matched by one QIV_Uninit: here when the open fails,
            // otherwise in Finish when the channel is closed.
            QIV_Uninit();
            return PLAYCTRL_ERR_OPEN;
        }
        channel_ = ch;
        stream_open_ = 1;
        main_window_ = window;
        draw_window_ = nullptr;
        header_mode_ = kUndecided;
        osd_windows_.clear();
        {
            std::lock_guard<std::mutex> draw(draw_mutex_);
            std::memset(slots_, 0, sizeof slots_);
        }
        return 0;
    }();
    // The lambda's Lock has ended, so the stop events of the old recordings are already delivered.
    // The old channel closes after the new open was tried, whether or not that succeeded.
    Finish(old);
    SnapshotsAgain();
    return r;
}

int CVexel::OpenAudio(int codec, int sample_rate, int block_size) {
    WaitSnapshots();
    Closing old;
    const int r = [&]() -> int {
        Lock lock(vexel_mutex());
        if (channel_) old = TakeChannel();
        play_type_ = 3;
        if (QIV_Init() != 0) return PLAYCTRL_ERR_OPEN;
        void* ch = QIV_OpenAudio(codec, sample_rate, block_size);
        if (!ch) {
            QIV_Uninit();
            return PLAYCTRL_ERR_OPEN;
        }
        channel_ = ch;
        return 0;
    }();
    Finish(old);
    SnapshotsAgain();
    return r;
}

// The result is PLAYCTRL_ERR_FILE on both paths; the lasting effect is that an open channel and
// its recordings are ended.
int CVexel::OpenFile(void* a, void* b) {
    WaitSnapshots();
    Closing old;
    {
        // The open channel is taken out with the new play type under one hold of the mutex:
        // another thread's open between the two would have its channel closed as a file.
        Lock lock(vexel_mutex());
        if (channel_) old = TakeChannel();
        play_type_ = 2;
    }
    Finish(old);
    SnapshotsAgain();
    if (QIV_Init() != 0) return PLAYCTRL_ERR_FILE;
    QIV_OpenFile(a, b);  // the player has no file playback
    QIV_Uninit();
    return PLAYCTRL_ERR_FILE;
}

int CVexel::InputAudio(const void* data, int length, int codec, int sample_rate) {
    void* ch = channel_;
    if (!ch || !data || length <= 0) return PLAYCTRL_ERR_ARG;
    return QIV_InputAudio(ch, data, length, codec, sample_rate);
}

int CVexel::OpenSound() {
    QIV_OpenSound(channel_);
    sound_open_ = 1;
    return 0;
}

int CVexel::CloseSound() {
    QIV_CloseSound(channel_);
    sound_open_ = 0;
    return 0;
}

int CVexel::InputData(_NET_DEV_MEDIA_FRAME* frame, int total_length, int) {
    void* ch = channel_;
    if (!ch || !frame || total_length <= 0) return -1;
    // The payload must lie inside what the caller handed over: everything below
    // (header probe, item parser, strip, recording, player) trusts the frame's length.
    if ((frame->length && !frame->data) ||
        uint64_t(frame->length) + NET_DEV_MEDIA_FRAME_HEADER_LEN > uint64_t(total_length))
        return -1;
    bool audio = frame->frame_type == NET_DEV_MEDIA_FRAME_TYPE_AUDIO;
    // Muting concerns playback only: a muted audio frame is still stripped and recorded, but not
    // given to the player.
    bool hand_over = !(audio_muted_ && audio);

    if (header_mode_ == kUndecided) {
        const uint32_t magic = payload_magic(frame);
        const int mode = magic == HBMS_MAGIC                               ? kHbms
                         : magic == MSV2_MAGIC                             ? kMsv2
                         : frame->frame_type == NET_DEV_MEDIA_FRAME_TYPE_I ? kPlain
                                                                           : kUndecided;
        if (mode != kUndecided) {
            // With the window list, so that AddPlayWindow sees the mode and
            // the windows that have the on-screen routine together.
            Lock lock(vexel_mutex());
            // Tested again under the mutex, because another thread may have decided the mode or
            // replaced the channel since the unlocked look.
            if (header_mode_ == kUndecided && channel_ == ch) {
                header_mode_ = mode;
                if (mode == kHbms) {
                    QIV_RegisterDrawFun(ch, main_window_, &CVexel::DrawOverlay, this);
                    osd_windows_.push_back(main_window_);
                }
            }
        }
    }

    _NET_DEV_MEDIA_FRAME stripped;
    _NET_DEV_MEDIA_FRAME* f = frame;
    // Read once, so that the tests below agree with each other even if a close resets the mode
    // meanwhile.
    const int header_mode = header_mode_;
    if (header_mode == kHbms || header_mode == kMsv2) {
        if (header_mode == kHbms && frame->frame_type == NET_DEV_MEDIA_FRAME_TYPE_I &&
            frame->data) {
            ST_HBMS_OSD_SLOT slots[HBMS_OSD_SLOTS]{};
            // Must come before the strip, which moves the payload. Parsing into a zeroed local
            // array keeps draw_mutex_ held for the copy alone, and slots the parser leaves
            // untouched clear the text shown there before.
            hbms_parse_osd(frame->data, frame->length, slots);
            std::lock_guard<std::mutex> draw(draw_mutex_);
            std::memcpy(slots_, slots, sizeof slots_);
        }
        uint64_t limit = audio ? kAudioStripLimit : kVideoStripLimit;
        if (uint64_t(frame->length) + NET_DEV_MEDIA_FRAME_HEADER_LEN > limit) return -1;
        // Only the header is copied; the payload moves within the caller's buffer.
        stripped = *frame;
        if (private_header_strip(&stripped) < 0) return -1;  // header runs past the payload
        f = &stripped;
    }

    // Recording comes before the player, so a frame the player rejects is still in the file.
    RecordFrame(f);

    if (hand_over) {
        int rc = QIV_InputData(ch, f, int(f->length) + NET_DEV_MEDIA_FRAME_HEADER_LEN);
        if (rc != 0) return rc;
    }
    return 0;
}

void CVexel::RecordFrame(_NET_DEV_MEDIA_FRAME* f) {
    Lock lock(vexel_mutex());
    if (records_.empty()) return;
    // Keys first: an event callback may stop other recordings meanwhile.
    std::vector<HWND> keys;
    for (auto& [k, e] : records_) keys.push_back(k);
    for (HWND k : keys) {
        auto it = records_.find(k);
        if (it == records_.end()) continue;
        PLAYCTRL_RECORD_ENTRY* e = it->second;
        bool go_on = false;
        if (e->active && e->writer) {
            int n = e->writer->WriteFrame(f, int(f->length) + NET_DEV_MEDIA_FRAME_HEADER_LEN);
            if (n >= 0) {
                if (e->limit_kind == PLAYCTRL_LIMIT_MIB) {
                    // Here progress counts bytes, and the frame that reaches the limit is written
                    // before the stop. With a limit of 1048576 and 1048000 so far, a write of 600
                    // gives 1048600 and ends the recording.
                    e->progress += uint64_t(n);
                    go_on = e->progress < e->limit;
                } else if (e->limit_kind == PLAYCTRL_LIMIT_MINUTES) {
                    // Here progress is the start time in milliseconds. The test runs only when a
                    // frame arrives, so while the stream is silent a recording past its limit
                    // stays open.
                    go_on = now_ms() - e->progress < e->limit;
                } else {
                    go_on = true;
                }
            }
        }
        // A negative result from WriteFrame also leads here, so the first failed write ends the
        // recording.
        if (!go_on) StopEntry(it);
    }
}

// The caller holds the mutex, and its iterator is invalid afterwards. The entry leaves the map
// first, so nothing finds it half closed. Deleting it at the end is possible because Event has
// queued a copy.
void CVexel::StopEntry(std::map<HWND, PLAYCTRL_RECORD_ENTRY*>::iterator it) {
    HWND key = it->first;
    PLAYCTRL_RECORD_ENTRY* e = it->second;
    records_.erase(it);
    e->active = 0;
    // The entry goes with the event only when a file was written: a recording stopped before
    // its first key frame leaves none. A file that could not be written says why first.
    const bool file = !e->writer || e->writer->Close() != RECORD_NO_FILE;
    if (e->writer && e->writer->Error()) WriteFailed(e->writer->Error(), e->path);
    if (e->writer) e->writer->Release();
    e->writer = nullptr;
    Event(PLAYCTRL_EVENT_RECORD_STOP, 1, reinterpret_cast<intptr_t>(key), nullptr,
          file ? e : nullptr);
    delete e;
}

void CVexel::StopAllRecords() {
    while (!records_.empty()) StopEntry(records_.begin());
}

int CVexel::StartRecord(char* path, int limit_kind, int limit, int type, HWND key) {
    if (!path) return PLAYCTRL_ERR_ARG;
    Lock lock(vexel_mutex());
    HWND k = KeyOf(key);
    auto it = records_.find(k);
    // A key has one recording at most. The running one ends before the new one is tried, so it is
    // gone even when the new one fails.
    if (it != records_.end()) StopEntry(it);
    // Frames reach the writer with their private headers stripped, so
    // "HBMS" streams are recorded like any other.
    if (type != 1) return PLAYCTRL_ERR_RECORD;
    auto* writer = new CRawDataToMP4;
    if (writer->Open(path, "wb+") != 0) {
        // The error is read before Release gives up the writer. The stop event carries key 0, as
        // no entry was ever put into the map.
        WriteFailed(writer->Error(), path);
        writer->Release();
        Event(PLAYCTRL_EVENT_RECORD_STOP, 1, 0, nullptr);
        return PLAYCTRL_ERR_RECORD;
    }
    auto* e = new PLAYCTRL_RECORD_ENTRY{};
    copy_cut(e->path, sizeof e->path, path);
    // Limits in 64 bits. A limit of 0 or less is none: the recording runs until it is
    // stopped (a bound of nothing would end it at its first frame).
    e->limit_kind = limit > 0 ? limit_kind : PLAYCTRL_LIMIT_NONE;
    if (e->limit_kind == PLAYCTRL_LIMIT_MIB) {
        e->progress = 0;
        // A limit of 5 gives 5242880 bytes. Widening before the shift matters from 4096 upwards,
        // where the product no longer fits in 32 bits.
        e->limit = uint64_t(limit) << 20;
    } else if (e->limit_kind == PLAYCTRL_LIMIT_MINUTES) {
        // The start is kept rather than a deadline: a limit of 10 becomes 600000 ms, compared in
        // RecordFrame with the time elapsed since this value.
        e->progress = now_ms();
        e->limit = uint64_t(limit) * 60000u;
    }
    e->type = type;
    e->active = 1;
    e->writer = writer;
    // From here the map owns the entry and its writer; StopEntry is where both are given up.
    records_[k] = e;
    Event(PLAYCTRL_EVENT_RECORD_START, 1, reinterpret_cast<intptr_t>(k), nullptr, e);
    return 0;
}

void CVexel::StopRecord(HWND key) {
    Lock lock(vexel_mutex());
    auto it = records_.find(KeyOf(key));
    if (it != records_.end()) StopEntry(it);
}

int CVexel::IsRecording(HWND key) {
    Lock lock(vexel_mutex());
    auto it = records_.find(KeyOf(key));
    return it == records_.end() ? 0 : it->second->active;
}

int CVexel::StartStreamRecord(const char* path, int, int limit) {
    return (!path && limit <= 0) ? PLAYCTRL_ERR_ARG : 0;
}

void CVexel::WaitSnapshots() {
    std::unique_lock<std::mutex> lock(snap_mutex_);
    // Set before waiting, so that Snapshot refuses new work and the count can only fall. It stays
    // set until SnapshotsAgain, which covers the whole open or close.
    closing_ = true;
    if (t_snapshot_owner == this) return;  // Close from this control's own snapshot event
    snap_done_.wait(lock, [this] { return snapshots_ == 0; });
}

void CVexel::SnapshotsAgain() {
    std::lock_guard<std::mutex> lock(snap_mutex_);
    closing_ = false;
}

// The caller holds the mutex. Other threads see no channel once it returns, and the caller must
// pass the result to Finish after releasing the mutex, or the channel would stay open.
CVexel::Closing CVexel::TakeChannel() {
    Closing c;
    stream_open_ = 0;
    c.channel = channel_;
    if (c.channel) {
        c.type = play_type_;
        // DropMirror reaches the player through channel_, so it has to run before channel_ is
        // cleared.
        if (c.type != 2 && c.type != 3 && mirror_window_ && mirror_key_ == main_window_)
            DropMirror(false);
        c.main = main_window_;
        channel_ = nullptr;
        main_window_ = nullptr;
    }
    // Runs even with no channel open, because StartRecord does not require one.
    StopAllRecords();
    audio_muted_ = 1;  // every Close mutes again
    header_mode_ = kUndecided;
    osd_windows_.clear();
    draw_window_ = nullptr;
    mirror_window_ = mirror_key_ = nullptr;
    return c;
}

// Called without the mutex, since closing can make the player report unfinished snapshots and
// those callbacks must not run under it. An empty Closing, as when nothing was open, is ignored.
void CVexel::Finish(const Closing& c) {
    if (!c.channel) return;
    if (c.type == 2)
        QIV_CloseFile(c.channel);
    else
        QIV_CloseStream(c.channel);
    // Only the stream types have a main window to report. The saved copy is used because
    // main_window_ is cleared by now, or already names the window of a new stream.
    if (c.type == 0 || c.type == 1) WindowEvent(c.main, 1, 0);
    QIV_Uninit();
}

void CVexel::Close() {
    WaitSnapshots();
    Closing c;
    {
        Lock lock(vexel_mutex());
        c = TakeChannel();
    }
    Finish(c);
    SnapshotsAgain();
}

// Needs the mutex held and a mirror set. The pair is forgotten last, as the calls before it still
// use both windows.
void CVexel::DropMirror(bool reset_zoom) {
    void* ch = channel_;
    QIV_ClosePlayInfiTee(ch, mirror_window_);
    if (reset_zoom) QIV_SetDigitalZoom(ch, mirror_key_, nullptr);
    // The window layer has no parent windows: the mirror itself is told.
    window::post(mirror_window_, WM_PLAYCTRL_MIRROR, 0, 0);
    mirror_window_ = mirror_key_ = nullptr;
}

int CVexel::AddPlayWindow(HWND window, HWND mirror_key) {
    Lock lock(vexel_mutex());
    void* ch = channel_;
    if (!ch) return 0;
    if (QIV_SetPlayInfiTee(ch, window, 1) != 0) return -1;
    // In this mode each window gets the drawing routine once; the list keeps a window added twice
    // from being registered twice.
    if (header_mode_ == kHbms &&
        std::find(osd_windows_.begin(), osd_windows_.end(), window) == osd_windows_.end()) {
        QIV_RegisterDrawFun(ch, window, &CVexel::DrawOverlay, this);
        osd_windows_.push_back(window);
    }
    if (mirror_key) {
        mirror_window_ = window;
        mirror_key_ = mirror_key;
    }
    WindowEvent(window, 2, 1);
    return 0;
}

void CVexel::RemovePlayWindow(HWND window) {
    Lock lock(vexel_mutex());
    void* ch = channel_;
    if (!ch) return;
    QIV_ClosePlayInfiTee(ch, window);
    if (header_mode_ == kHbms) std::erase(osd_windows_, window);
    // Removing the window a mirror belongs to takes the mirror down too. Removing the mirror
    // itself only clears the pair, as the call above has already closed it in the player.
    if (mirror_window_ && window == mirror_key_) {
        DropMirror(false);
    } else if (window == mirror_window_) {
        mirror_window_ = mirror_key_ = nullptr;
    }
    auto it = records_.find(window);
    if (it != records_.end()) StopEntry(it);
    WindowEvent(window, 3, 0);
}

void CVexel::TransferWindow(HWND target, HWND source, HWND mirror, RECT* zoom) {
    Lock lock(vexel_mutex());
    void* ch = channel_;
    // The target's own recording gives way first. If target and source are the same window, this
    // ends its recording and the lookup of the source then finds nothing.
    auto t = records_.find(target);
    if (t != records_.end()) StopEntry(t);
    auto s = records_.find(source);
    if (s != records_.end()) {
        PLAYCTRL_RECORD_ENTRY* e = s->second;
        records_.erase(s);
        // The entry and its writer move to the new key, so the same file goes on. Flag 0 without
        // an entry tells this move from a real stop or start, which carry flag 1.
        Event(PLAYCTRL_EVENT_RECORD_STOP, 0, reinterpret_cast<intptr_t>(source), nullptr);
        records_[target] = e;
        Event(PLAYCTRL_EVENT_RECORD_START, 0, reinterpret_cast<intptr_t>(target), nullptr);
    }
    if (mirror && mirror == mirror_window_) {
        if (mirror_key_ == target) {
            DropMirror(true);
        } else if (mirror_key_ == source) {
            window::post(mirror_window_, WM_PLAYCTRL_MIRROR, 0, reinterpret_cast<intptr_t>(target));
            mirror_key_ = target;
            QIV_SetDigitalZoom(ch, target, zoom);
        }
    }
    if (!ch) return;
    // -1 stands for an unknown aspect mode: if the player fills nothing in, the comparison at the
    // end leaves the target's scale alone.
    QIV_VIDEO_INFO ti{0, 0, -1}, si{0, 0, -1};
    QIV_GetVideoInfo(ch, &ti, target);
    QIV_GetVideoInfo(ch, &si, source);
    if (draw_window_ && draw_window_ == source) {
        // The order matters: switching the source off clears draw_window_, and switching the
        // target on sets it again. The other way round, the control would forget its draw window.
        SetDrawCallback(source, 0);
        SetDrawCallback(target, 1);
        si.aspect_mode = 0;
    }
    // Queued under the Lock, so the callback runs after the scale below has been applied. That
    // scale is set only when both modes are known and differ: 1 on the target and 0 on the source
    // sets 0.
    Event(PLAYCTRL_EVENT_TRANSFER, 0, reinterpret_cast<intptr_t>(target), source);
    if (ti.aspect_mode != -1 && si.aspect_mode != -1 && ti.aspect_mode != si.aspect_mode)
        QIV_SetScreenScale(ch, target, si.aspect_mode);
}

int CVexel::SetDigitalZoom(HWND window, RECT* source) {
    Lock lock(vexel_mutex());
    return QIV_SetDigitalZoom(channel_, window, source);
}

void CVexel::GetVideoInfo(PLAYCTRL_VIDEO_INFO* out, HWND window) {
    if (!out) return;
    // Without a stream only the aspect mode is written; width and height keep what the caller had
    // in them.
    if (!stream_open_) {
        out->aspect_mode = -1;
        return;
    }
    // Seeded with the caller's values, so fields the player does not fill come back unchanged.
    QIV_VIDEO_INFO info{out->width, out->height, out->aspect_mode};
    QIV_GetVideoInfo(channel_, &info, window);
    *out = {info.width, info.height, info.aspect_mode};
}

int CVexel::SetScreenScale(HWND window, int aspect_mode) {
    if (!window::is_window(window)) return PLAYCTRL_ERR_WINDOW;
    return QIV_SetScreenScale(channel_, window, aspect_mode) == 0 ? 0 : PLAYCTRL_ERR_WINDOW;
}

int CVexel::SetMsgWnd(HWND window) { return QIV_SetMsgWnd(channel_, window); }

void CVexel::SetEventCallback(PlayCtrlEventCB callback, void* user) {
    std::lock_guard<std::mutex> lock(callback_mutex_);
    callback_ = callback;
    user_ = user;
}

void CVexel::RefreshWindow(HWND window) {
    if (stream_open_) QIV_RefreshHwnd(channel_, window);
}

int CVexel::InterceptShow(HWND window, int stop) {
    void* ch = channel_;
    if (!ch) return -1;
    HWND mirror = nullptr;
    {
        // The mirror is looked up under the mutex, but the player is called after its release. The
        // mirror follows only if the call for the main window succeeded.
        Lock lock(vexel_mutex());
        if (mirror_window_ && window == mirror_key_) mirror = mirror_window_;
    }
    int rc = QIV_InterceptShow(ch, window, stop);
    if (rc == 0 && mirror) rc = QIV_InterceptShow(ch, mirror, stop);
    return rc;
}

int CVexel::StartSmooth() {
    void* ch = channel_;
    return ch ? QIV_StartSmooth(ch) : -1;
}

int CVexel::StopSmooth() {
    void* ch = channel_;
    return ch ? QIV_StopSmooth(ch) : -1;
}

void CVexel::SetRenderActualProportion(HWND window, int on) {
    if (stream_open_) QIV_SetRenderActualProportion(channel_, window, on);
}

int CVexel::GetShownStamp(uint64_t* us) {
    // Any thread, as the window operations: read while the channel is open.
    void* ch = channel_;
    return ch && us ? QIV_GetShownStamp(ch, us) : -1;
}

// ---- snapshots ----

int CVexel::SnapshotType(const char* path) {
    // The last dot decides: "a.b.bmp" gives 0, "a.jpg" gives 1. A name that is only ".bmp" gives 1
    // because its dot is the first character, and mixed case such as "Bmp" gives 1 as well.
    const char* dot = std::strrchr(path, '.');
    if (!dot || dot == path) return 1;
    return (std::strcmp(dot + 1, "bmp") == 0 || std::strcmp(dot + 1, "BMP") == 0) ? 0 : 1;
}

int CVexel::Snapshot(HWND window, const char* path) {
    if (!path) return -1;
    // Held to the end, so closing_ cannot change between its test and the count below.
    std::lock_guard<std::mutex> lock(snap_mutex_);
    void* ch = channel_;
    if (!ch || closing_) return -1;  // nothing would ever report the snapshot
    try {
        std::thread(&CVexel::SnapshotThread, this, std::string(path), ch, window).detach();
    } catch (const std::system_error&) {
        return -1;
    }
    // Counting after the thread has started is sound: the thread needs snap_mutex_ to count itself
    // out, and that is held here until return. A failed start leaves the count untouched.
    ++snapshots_;
    return 0;
}

void CVexel::SnapshotThread(std::string path, void* channel, HWND window) {
    t_snapshot_owner = this;
    t_snapshot_reported = false;
    int rc = QIV_Snapshot(channel, window, path.c_str(), SnapshotType(path.c_str()),
                          &CVexel::OnSnapshotDone, this);
    // A snapshot the player refused outright is reported like a failed write.
    if (rc != 0 && !t_snapshot_reported) OnSnapshotDone(path.c_str(), 0, rc, this);
    t_snapshot_owner = nullptr;
    std::lock_guard<std::mutex> lock(snap_mutex_);
    --snapshots_;
    // Notified with the mutex held: a waiting Close, perhaps from the destructor, cannot return
    // and destroy the condition variable while this call is using it.
    snap_done_.notify_all();
}

int CVexel::OnSnapshotDone(const char* path, int, int result, void* user) {
    t_snapshot_reported = true;
    auto* self = static_cast<CVexel*>(user);
    // Every snapshot taken is told once, also one the channel's close ends (-1 from Finish, on
    // the closing thread after the mutex, before the close or the new open returns).
    if (!self) return 1;
    // The display library gives the system's error number of a file it could not write.
    if (result > 0) self->WriteFailed(result, path);
    self->Event(PLAYCTRL_EVENT_SNAPSHOT, 1, reinterpret_cast<intptr_t>(path),
                reinterpret_cast<void*>(intptr_t(result)));
    return 1;
}

// ---- drawing ----

int CVexel::SetOverlayText(HWND window, const char* text) {
    {
        std::lock_guard<std::mutex> lock(draw_mutex_);
        overlay_text_ = text ? text : "";
        overlay_window_ = text ? window : nullptr;
    }
    // InputData has already registered DrawOverlay in this mode, and that routine picks the text
    // up at its next run. Registering null here would take the stream's own on-screen text away
    // too.
    if (header_mode_ == kHbms) return 0;
    void* ch = channel_;
    if (!ch) return PLAYCTRL_ERR_DRAW;
    int rc = QIV_RegisterDrawFun(ch, window, text ? &CVexel::DrawOverlay : nullptr,
                                 text ? this : nullptr);
    return rc == 0 ? 0 : PLAYCTRL_ERR_DRAW;
}

int CVexel::DrawOverlay(HDC dc, RECT* rect, void* user) {
    auto* self = static_cast<CVexel*>(user);
    if (!self) return 1;
    ST_HBMS_OSD_SLOT slots[HBMS_OSD_SLOTS];
    std::string overlay;
    bool has_overlay;
    {
        std::lock_guard<std::mutex> lock(self->draw_mutex_);
        std::memcpy(slots, self->slots_, sizeof slots);
        has_overlay = self->overlay_window_ != nullptr;
        if (has_overlay) overlay = self->overlay_text_;
    }
    gdi::set_bk_mode(dc, gdi::transparent);
    gdi::set_text_color(dc, 0xFFFFFF);
    for (const auto& s : slots) {
        // The lowest bit is the visible flag and the rest is the length: 21 means visible with 10
        // bytes, 20 means the same length but hidden.
        if (s.tag && (s.length_visible & 1) && (s.length_visible >> 1) > 0) {
            char text[sizeof s.text];
            // The length comes from the stream, so it is cut to leave room for the terminator that
            // text_out needs.
            size_t n = std::min<size_t>(s.length_visible >> 1, sizeof text - 1);
            std::memcpy(text, s.text, n);
            text[n] = 0;
            gdi::text_out(dc, s.x, s.y, text);
        }
    }
    if (!has_overlay || !rect) return 1;
    gdi::set_text_color(dc, 0x3264FF);
    int right = rect->right;
    // Size and weight follow the right edge of the picture in steps: 1280 gives 60 and 900, 800
    // gives 36 and 700, and anything below 500 gives 12 and 400.
    int height = right >= 1080 ? 60 : right >= 720 ? 36 : right >= 500 ? 24 : 12;
    int weight = right >= 1080 ? 900 : right >= 720 ? 700 : right >= 500 ? 500 : 400;
    HGDIOBJ font = gdi::create_font(height, weight, "宋体");
    gdi::select_object(dc, font);
    int tw = 0, th = 0;
    gdi::text_extent(dc, overlay.c_str(), &tw, &th);
    // One line, centred both ways in the picture rectangle.
    int x = rect->left + (rect->right - rect->left - tw) / 2;
    int y = rect->top + (rect->bottom - rect->top - th) / 2;
    gdi::text_out(dc, x, y, overlay.c_str());
    gdi::delete_object(font);
    return 1;
}

int CVexel::SetDrawCallback(HWND window, int on) {
    Lock lock(vexel_mutex());
    void* ch = channel_;
    // A control remembers one draw window at a time, and TransferWindow uses it to move the
    // callback along with the picture.
    draw_window_ = on ? window : nullptr;
    if (!ch) return PLAYCTRL_ERR_DRAW;
    int rc = on ? QIV_RegisterDrawFun(ch, window, &CVexel::OnDrawEvent, this)
                : QIV_RegisterDrawFun(ch, window, nullptr, nullptr);
    return rc == 0 ? 0 : PLAYCTRL_ERR_DRAW;
}

int CVexel::OnDrawEvent(HDC dc, RECT* rect, void* user) {
    auto* self = static_cast<CVexel*>(user);
    // The device context and the rectangle are passed on as they are, not copied, so the callback
    // should use them only while it runs.
    if (self) self->Event(PLAYCTRL_EVENT_DRAW, 0, reinterpret_cast<intptr_t>(dc), rect);
    return 0;
}
