/*
 * Runs one play channel: PC_InputData sends audio to the audio output and video to the decoder,
 * which hands pictures back through OnPicture. They are drawn at once by DrawAll or, in smooth
 * play, queued in a ring that SmoothThread empties at paced times. mutex_ guards the window map,
 * while the header, the audio output, the ring pointer and the pacing thread have mutexes of their
 * own. PC_CreatePlayer has to succeed before windows can be cloned or snapshots taken. Window
 * items are freed, and snapshots requested, with mutex_ released, because both can call out to the
 * host.
 */
#include "player_channel.h"

#include <chrono>
#include <cstring>

#include "vidrel_log.h"

namespace vidrel {

// ---- events, clocks and pacing -------------------------------------------

void StopEvent::Set() {
    std::lock_guard<std::mutex> l(m_);
    // The event stays set until Reset, so a Set that comes before the Wait is not lost.
    set_ = true;
    cv_.notify_all();
}

void StopEvent::Reset() {
    std::lock_guard<std::mutex> l(m_);
    set_ = false;
}

bool StopEvent::IsSet() {
    std::lock_guard<std::mutex> l(m_);
    return set_;
}

// True when the event is set, false when the time runs out; a negative time waits without limit.
// The predicate absorbs spurious wake-ups.
bool StopEvent::Wait(int ms) {
    std::unique_lock<std::mutex> l(m_);
    if (ms < 0) {
        cv_.wait(l, [this] { return set_; });
        return true;
    }
    return cv_.wait_for(l, std::chrono::milliseconds(ms), [this] { return set_; });
}

namespace {

class SteadyClock : public PacingClock {
public:
    // A steady clock, so that changes of the system time neither stall nor rush the pacing.
    int64_t NowMs() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    bool Wait(StopEvent& stop, int ms) override { return stop.Wait(ms); }
};

}  // namespace

PacingClock* steady_pacing_clock() {
    static SteadyClock clock;
    return &clock;
}

// Gives the milliseconds between the previous picture and this one, from their microsecond stamps,
// scaled by how full the ring is. For stamps 40000 apart, 9 queued pictures give 40 x 0.94 = 37
// ms, 1 queued gives 40 x 1.06 = 42 ms, and 4 to 6 leave it at 40.
int64_t SmoothPacer::Interval(int queued, uint64_t ts, uint32_t frame_no) {
    // Faster while the ring fills, slower while it runs dry.
    double factor = queued >= 7   ? 1 - (queued - 6) * 0.02
                    : queued <= 3 ? 1 + (4 - queued) * 0.02
                                  : 1.0;
    int64_t interval;
    // A stamp that runs backwards or a gap in the frame numbers makes the difference meaningless,
    // and the unsigned subtraction would wrap, so the last good interval is used again. A previous
    // number of 0 is exempt from the gap test.
    if (ts < prev_time_stamp_ || (prev_frame_no_ != 0 && frame_no != prev_frame_no_ + 1)) {
        interval = last_interval_;
    } else {
        interval = int64_t(double((ts - prev_time_stamp_) / 1000) * factor);
        last_interval_ = interval;
    }
    // Compared as unsigned, a negative interval would count as huge and be capped as well.
    // last_interval_ keeps the uncapped value, so reusing it passes through this cap again.
    if (uint64_t(interval) > uint64_t(kLongestInterval)) interval = kLongestInterval;
    prev_time_stamp_ = ts;
    prev_frame_no_ = frame_no;
    return interval;
}

void* hardware_device() {
    // Only the address matters: it is non-null and the same for the whole process.
    static int token;
    return &token;
}

// ---- channel --------------------------------------------------------------

CPlayerChannel::CPlayerChannel() : display_(library_display()), clock_(steady_pacing_clock()) {}

// The pacing thread uses this object, so it must be joined before the members go.
CPlayerChannel::~CPlayerChannel() { PC_Close(); }

int CPlayerChannel::OnPictureThunk(void* handle, ST_FF_PICTURE_INFO* info, BYTE* planes[3],
                                   int strides[3], void* user) {
    // user is the channel pointer given to the decoder's Open.
    return static_cast<CPlayerChannel*>(user)->OnPicture(handle, info, planes, strides);
}

bool CPlayerChannel::ClientRect(HWND window, RECT* rect) {
    window::Size s;
    // A window whose size cannot be read gets an empty rectangle, which callers treat as not ready
    // for a card.
    if (!window::client_size(window, &s)) {
        *rect = {};
        return false;
    }
    *rect = {0, 0, s.width, s.height};
    return true;
}

bool CPlayerChannel::Visible(HWND window, const ST_WINDOW_ITEM& item) {
    return window::is_window(window) && item.visible && item.visible->load();
}

static bool empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// Builds an item without a card: the caller or a later DrawAll creates it once the window is
// visible and has an area. The picture rectangle stays 0 x 0 when the header gives no size.
ST_WINDOW_ITEM* CPlayerChannel::NewItem(HWND window) {
    auto* item = new ST_WINDOW_ITEM;
    ClientRect(window, &item->client);
    int w = 0, h = 0;
    HeaderSize(&w, &h);
    item->picture = {0, 0, w, h};
    item->show = new CDrawShow(display_);
    // The window layer reports visibility changes; a window starts visible.
    item->visible = std::make_shared<std::atomic<bool>>(true);
    // The observer captures the shared flag, not the item, so an event that arrives while the item
    // is being freed still writes to live memory.
    item->observer = window::add_observer(window, [v = item->visible](const window::Event& e) {
        if (e.kind == window::EventKind::Show) v->store(e.visible);
    });
    return item;
}

// Accepts null, so callers can pass on a search that found nothing. The display object is released
// rather than deleted, because a drawing thread may still hold a reference to it.
void CPlayerChannel::FreeItem(HWND window, ST_WINDOW_ITEM* item) {
    if (!item) return;
    if (item->observer) window::remove_observer(window, item->observer);
    if (item->show) item->show->Release();
    delete item;
}

bool CPlayerChannel::HasHeader() {
    std::lock_guard<std::mutex> l(header_mutex_);
    return !header_.empty();
}

bool CPlayerChannel::HeaderSize(int* width, int* height) {
    std::lock_guard<std::mutex> l(header_mutex_);
    return stream_header_size(header_.data(), header_.size(), width, height);
}

// Keeps the stored header in step with the decoded pictures, since PC_GetVideoInfo and new window
// items take their size from it.
void CPlayerChannel::UpdateHeaderSize(int width, int height) {
    std::lock_guard<std::mutex> l(header_mutex_);
    int w = 0, h = 0;
    if (stream_header_size(header_.data(), header_.size(), &w, &h) && (w != width || h != height))
        stream_header_set_size(header_.data(), header_.size(), width, height);
}

void CPlayerChannel::RecomputeAllStopped() {
    // With no windows left the result is true, so PC_InputData drops its input until a window is
    // there to show it. The caller holds mutex_.
    bool all = true;
    for (auto& [w, item] : windows_) all = all && item->stopped;
    all_stopped_ = all;
}

// Returns 0, -100 for bad arguments, -1 when the decoder does not open and -2 when the card cannot
// be created. Bad arguments leave a running player as it was; the other failures come after it has
// been closed.
int CPlayerChannel::PC_CreatePlayer(HWND window, const uint8_t* header, int length, int use_d3d,
                                    int use_ffmpeg) {
    // The header's fixed part must be there: the picture size is read from it.
    if (!window || !header || length < ST_STREAM_HEADER_LEN) {
        VIDREL_LOG("CPlayerChannel::PC_CreatePlayer",
                   "CPlayerChannel::PC_CreatePlayer [input param] Error");
        return -100;
    }
    // Called before the lock is taken: it joins the pacing thread, which may itself be waiting for
    // mutex_.
    PC_Close();
    // The failure is logged, and a window item that did not get its card freed, after the
    // lock: the log's sink is the host's.
    const char* failure = nullptr;
    ST_WINDOW_ITEM* failed = nullptr;
    const int r = [&] {
        std::lock_guard<CSimpleMutex> lock(mutex_);
        use_d3d_ = use_d3d != 0;
        use_ffmpeg_ = use_ffmpeg != 0;
        device_ = use_d3d_ ? hardware_device() : nullptr;
        CVideoCodec* decoder = use_ffmpeg_ ? static_cast<CVideoCodec*>(new CFFVideoCodec)
                                           : static_cast<CVideoCodec*>(new CHWVideoCodec);
        if (decoder->Open(device_, OUTPUT_PLANAR, OnPictureThunk, this) != 0) {
            decoder->Release();
            failure = "CPlayerChannel::PC_CreatePlayer [OpenCodec] Error";
            return -1;
        }
        // Published only once it is open, because PC_InputData reads decoder_ without taking
        // mutex_.
        decoder_ = decoder;
        size_wait_ = reset_wait_ = aspect_refresh_ = false;
        {
            std::lock_guard<std::mutex> l(header_mutex_);
            header_.assign(header, header + length);
        }
        ST_WINDOW_ITEM* item = NewItem(window);
        picture_width_ = item->picture.right;
        picture_height_ = item->picture.bottom;
        // A hidden or zero-sized window is no error. It enters the map without a card, and DrawAll
        // creates one with the first picture after it can be shown.
        if (!empty(item->client) && Visible(window, *item)) {
            if (item->show->Create(nullptr, item->client.right, item->client.bottom, kCardKind,
                                   OUTPUT_PLANAR, window) != 0) {
                failed = item;
                failure = "CPlayerChannel::PC_CreatePlayer [CreateDraw] Error";
                return -2;
            }
            item->card_ready = true;
        }
        windows_[window] = item;
        all_stopped_ = false;
        return 0;
    }();
    FreeItem(window, failed);
    if (failure) VIDREL_LOG("CPlayerChannel::PC_CreatePlayer", "%s", failure);
    return r;
}

// Input that is dropped on purpose returns 0, the same as success; -100 means the payload does not
// fit in the stated length. That sum is made in 64 bits, so a huge payload length cannot wrap
// round and pass.
int CPlayerChannel::PC_InputData(_NET_DEV_MEDIA_FRAME* frame, int length) {
    if (all_stopped_) return 0;
    if (!frame || length <= 0) return 0;
    // The payload must lie inside what the caller says it handed over.
    if ((frame->length && !frame->data) ||
        int64_t(frame->length) + NET_DEV_MEDIA_FRAME_HEADER_LEN > int64_t(length))
        return -100;
    if (frame->frame_type == NET_DEV_MEDIA_FRAME_TYPE_AUDIO) {
        const int codec = frame->codec == NET_DEV_MEDIA_CODEC_G711A   ? FF_AUDIO_G711A
                          : frame->codec == NET_DEV_MEDIA_CODEC_G711U ? FF_AUDIO_G711U
                          : frame->codec == NET_DEV_MEDIA_CODEC_AAC   ? FF_AUDIO_AAC
                                                                      : 0;
        // The block size is this payload's length, so a longer block than the opened one reopens
        // the output: after 320 bytes, 640 reopens it, and a later 320 does not.
        ST_FF_AUDIO_FORMAT format{codec, 1, 8000, 16, int32_t(frame->length)};
        std::lock_guard<std::mutex> l(audio_mutex_);
        if (!audio_) {
            audio_ = new CAudioCodec;
            // The result can be ignored: Input tries to open the output again when this failed.
            audio_->Open(&format);
        }
        return audio_->Input(&format, frame->data, int(frame->length));
    }
    CVideoCodec* decoder = decoder_;
    if (!decoder) return 0;
    const bool key = frame->frame_type == NET_DEV_MEDIA_FRAME_TYPE_I;
    // Frames between key frames refer to earlier pictures, which no longer fit after a size
    // change. When a 1920x1080 stream turns to 1280x720, everything up to the next key frame is
    // dropped, and that frame's size becomes the current one.
    if (!size_wait_ && (frame->width != picture_width_ || frame->height != picture_height_))
        size_wait_ = true;
    if (size_wait_) {
        if (!key) return 0;
        size_wait_ = false;
        picture_width_ = frame->width;
        picture_height_ = frame->height;
        // The next DrawAll picks this up and sets each window's aspect mode again.
        aspect_refresh_ = true;
    }
    // A reopened decoder has no reference pictures, so it too must begin with a key frame.
    if (reset_wait_) {
        if (!key) return 0;
        reset_wait_ = false;
    }
    ST_FF_VIDEO_FRAME in{
        frame->frame_no,
        uint16_t(frame->codec == NET_DEV_MEDIA_CODEC_H264   ? DECODER_H264
                 : frame->codec == NET_DEV_MEDIA_CODEC_H265 ? DECODER_H265
                                                            : DECODER_MJPEG),
        frame->frame_type,
        uint64_t(frame->time_stamp) * 1000,  // 64 bits: ms stamps pass 2^32 µs in 72 min
        frame->width,
        frame->height,
        frame->length,
        frame->data};
    int r = decoder->Decode(&in);
    if (r >= 0) return 0;
    VIDREL_LOG("CPlayerChannel::PC_InputData", "decode fail, reset codec.................%d", r);
    int o;
    {
        std::lock_guard<CSimpleMutex> lock(mutex_);
        // Only the decoder still installed is reopened; if it was replaced or closed during
        // Decode, the frame is given up.
        if (decoder_ != decoder) return -1;
        decoder->Close();
        o = decoder->Open(device_, OUTPUT_PLANAR, OnPictureThunk, this);
        // The failed frame is lost but the call still returns 0, as decoding goes on from the next
        // key frame.
        if (o == 0) reset_wait_ = true;
    }
    if (o == 0) return 0;
    VIDREL_LOG("CPlayerChannel::PC_InputData", "reset codec  fail...............%d",
               o);  // after the lock
    return -1;
}

bool CPlayerChannel::ShownStamp(uint64_t* us) const {
    // Loaded once, so the value tested is the value returned. *us is left alone when nothing has
    // been shown.
    const uint64_t stamp = shown_stamp_.load();
    if (stamp == kNoneShown) return false;
    *us = stamp;
    return true;
}

// Works in three steps: collect the windows under the lock, fill them without it, then lock again
// to replace failed display objects. False means only that the lock was not free within lock_ms,
// where a negative value waits without limit; true does not promise that any window drew.
bool CPlayerChannel::DrawAll(const uint8_t* const planes[3], const int strides[3], int width,
                             int height, uint64_t stamp, bool smooth, int lock_ms) {
    struct Target {
        HWND window;
        CDrawShow* show;  // a reference of its own: the window may go meanwhile
        RECT client;
        bool failed;
    };
    std::vector<Target> targets;
    if (lock_ms < 0)
        mutex_.Lock();
    else if (!mutex_.TryLock(lock_ms))
        return false;
    for (auto& [window, item] : windows_) {
        if (item->stopped) continue;
        // Catches up on windows that were hidden or empty when they were added, and on those whose
        // display object was replaced after a failed fill.
        if (!item->card_ready && Visible(window, *item)) {
            RECT client;
            ClientRect(window, &client);
            if (!empty(client)) {
                item->client = client;
                if (item->show->Create(nullptr, client.right, client.bottom, kCardKind,
                                       OUTPUT_PLANAR, window) == 0)
                    item->card_ready = true;
            }
        }
        if (!item->card_ready) continue;
        item->show->AddRef();
        targets.push_back({window, item->show, item->client, false});
    }
    mutex_.Unlock();
    // No lock of the channel is held while the display fills: it runs the window's draw
    // routine and serves its snapshot inside the fill.
    bool any_failed = false, any_drawn = false;
    const RECT src{0, 0, width, height};
    for (auto& t : targets) {
        const bool drawn = t.show->FillPlanar(planes, strides, t.client, src) == 0;
        any_drawn = any_drawn || drawn;
        // Only smooth play replaces a display object after a failed fill; direct drawing keeps it
        // and tries again with the next picture.
        t.failed = !drawn && smooth;
        any_failed = any_failed || t.failed;
    }
    // One window that drew is enough for the picture to count as shown.
    if (any_drawn) shown_stamp_.store(stamp);
    // The exchange lets just one of two drawing threads do the refresh. A call that timed out on
    // the lock has already returned and leaves the flag for the next picture.
    const bool refresh = aspect_refresh_.exchange(false);
    std::vector<CDrawShow*> replaced;  // the items' references, let go after the lock
    if (any_failed || refresh) {
        std::lock_guard<CSimpleMutex> lock(mutex_);
        for (auto& t : targets) {
            auto it = windows_.find(t.window);
            // While the lock was free the window may have been removed or given another display
            // object; releasing the item's reference then would drop one that is no longer there.
            if (!t.failed || it == windows_.end() || it->second->show != t.show) continue;
            // Made again with a later picture, in a display object of its own: the other
            // drawing thread may still be filling this one's card.
            it->second->show = new CDrawShow(display_);
            it->second->card_ready = false;
            replaced.push_back(t.show);
        }
        if (refresh) ReapplyAspect();
    }
    // A display object's last reference closes its card, which tells a pending snapshot.
    for (CDrawShow* show : replaced) show->Release();
    // These are the references taken while collecting, separate from the items' own released
    // above.
    for (auto& t : targets) t.show->Release();
    return true;
}

// Reads each window's mode and sets the same one again after a change of picture size; windows
// without a card are passed over. The caller holds mutex_.
void CPlayerChannel::ReapplyAspect() {
    for (auto& [window, item] : windows_) {
        int mode = 0;
        if (item->show->GetAspectMode(&mode) == 0) item->show->SetAspectMode(mode);
    }
}

int CPlayerChannel::OnPicture(void* handle, ST_FF_PICTURE_INFO* info, BYTE* planes[3],
                              int strides[3]) {
    CVideoCodec* decoder = decoder_;
    // Refuses a picture from a decoder that is no longer the installed one.
    if (!decoder || handle != decoder->GetHandle()) return -1;
    if (smooth_) {
        CPictureBuffer* buffer;
        {
            // The extra reference keeps the ring alive during the write even if PC_StopSmooth
            // drops the channel's own meanwhile.
            std::lock_guard<std::mutex> l(buffer_mutex_);
            buffer = buffer_;
            if (buffer) buffer->AddRef();
        }
        if (buffer) {
            // The decoder's own picture by reference where it allows it, else a copy.
            buffer->WriteBufferEx(info, planes, strides, decoder->HoldPicture());
            buffer->Release();
            // A cheap test that spares the mutex for each picture; StartPacing repeats the check
            // under its lock.
            if (!pacing_.load(std::memory_order_acquire)) StartPacing();
            // Set after the write: the pacing thread resets this event before it looks into the
            // ring, so it either finds the picture or is woken for it.
            wake_.Set();
        }
        return 0;
    }
    UpdateHeaderSize(info->width, info->height);
    const uint8_t* const p[3] = {planes[0], planes[1], planes[2]};
    // The wait is limited to 100 ms so that a busy window list cannot hold up decoding; the
    // picture is then skipped with -101.
    return DrawAll(p, strides, info->width, info->height, info->time_stamp, false, 100) ? 0 : -101;
}

// Adds a window to a running player, so it needs the decoder and the header that PC_CreatePlayer
// left behind.
int CPlayerChannel::PC_ClonePlayer(HWND window) {
    if (!window || !decoder_ || !HasHeader()) {
        VIDREL_LOG("CPlayerChannel::PC_ClonePlayer",
                   "CPlayerChannel::PC_ClonePlayer [input param] Error");
        return -100;
    }
    // Cloning to a window that is already shown replaces its item instead of leaking it.
    PC_CloseClone(window);
    ST_WINDOW_ITEM* item = NewItem(window);
    if (!empty(item->client) && Visible(window, *item)) {
        if (item->show->Create(nullptr, item->picture.right, item->picture.bottom, kCardKind,
                               OUTPUT_PLANAR, window) != 0) {
            FreeItem(window, item);
            VIDREL_LOG("CPlayerChannel::PC_ClonePlayer",
                       "CPlayerChannel::PC_ClonePlayer [CreateDraw] Error");
            return -1;
        }
        item->card_ready = true;
        all_stopped_ = false;
    }
    std::lock_guard<CSimpleMutex> lock(mutex_);
    // Drawing threads can reach the item only from here on, which is why it was built without the
    // lock.
    windows_[window] = item;
    return 0;
}

void CPlayerChannel::PC_CloseClone(HWND window) {
    if (!window || !decoder_) {
        VIDREL_LOG("CPlayerChannel::PC_CloseClone",
                   "CPlayerChannel::PC_CloseClone [input param] Error");
        return;
    }
    ST_WINDOW_ITEM* gone = nullptr;
    {
        std::lock_guard<CSimpleMutex> lock(mutex_);
        auto it = windows_.find(window);
        if (it != windows_.end()) {
            gone = it->second;
            // Once out of the map, no new drawing pass can pick the window up; a pass already
            // under way has its own reference to the display object.
            windows_.erase(it);
        }
        RecomputeAllStopped();
    }
    // After the lock: the window's card tells a pending snapshot as it goes.
    FreeItem(window, gone);
}

int CPlayerChannel::PC_InterceptShow(HWND window, int stop) {
    if (!window) return -100;
    if (!mutex_.TryLock(100)) return -101;
    auto it = windows_.find(window);
    // DrawAll skips a stopped window. Once every window is stopped, PC_InputData drops frames
    // before decoding them. An unknown window still returns 0.
    if (it != windows_.end()) it->second->stopped = stop != 0;
    RecomputeAllStopped();
    mutex_.Unlock();
    return 0;
}

template <class Op>
int CPlayerChannel::WithWindow(HWND window, Op op, int missing) {
    // Runs op on the window's item with mutex_ held, so op should be short. The result is op's
    // own, missing for an unknown window, or -101 when the lock is not free within 100 ms.
    if (!mutex_.TryLock(100)) return -101;
    auto it = windows_.find(window);
    int r = it == windows_.end() ? missing : op(*it->second);
    mutex_.Unlock();
    return r;
}

int CPlayerChannel::PC_Snapshot(HWND window, const char* path, int type, QIV_SnapshotFun done,
                                void* user) {
    if (!window || !decoder_ || !path) {
        VIDREL_LOG("CPlayerChannel::PC_Snapshot",
                   "CPlayerChannel::PC_Snapshot [input param] Error");
        return -100;
    }
    CDrawShow* show = nullptr;
    const int found = WithWindow(
        window,
        [&](ST_WINDOW_ITEM& i) {
            show = i.show;
            // Taken under the lock, this reference keeps the display object alive if the window is
            // removed during the capture.
            show->AddRef();
            return 0;
        },
        -1);
    if (found != 0) return found;
    // After the lock: the display tells the snapshot this one replaces at once, and the
    // caller's function may call any operation (close this channel too: nothing of it is used
    // after the capture). The capture's own result, so a snapshot that was not written is not
    // reported as done.
    const int r = show->Capture(path, type, done, user) == 0 ? 0 : -1;
    show->Release();
    return r;
}

int CPlayerChannel::PC_ShowRect(HWND window, RECT* source) {
    if (!window || !decoder_) {
        VIDREL_LOG("CPlayerChannel::PC_ShowRect",
                   "CPlayerChannel::PC_ShowRect [input param] Error");
        return -100;
    }
    // Setting the zoom of an unknown window counts as success, through the last argument;
    // PC_RefreshHwnd passes -1 there to report it.
    return WithWindow(
        window, [&](ST_WINDOW_ITEM& i) { return i.show->SetZoom(source), 0; }, 0);
}

int CPlayerChannel::PC_RegisterDrawFun(HWND window, QIV_DrawFun fun, void* user) {
    if (!window || !decoder_) {
        VIDREL_LOG("CPlayerChannel::PC_RegisterDrawFun",
                   "CPlayerChannel::PC_RegisterDrawFun [input param] Error");
        return -100;
    }
    return WithWindow(
        window, [&](ST_WINDOW_ITEM& i) { return i.show->SetDrawFun(fun, user), 0; }, 0);
}

int CPlayerChannel::PC_SetScreenScale(HWND window, int mode) {
    if (!window || !decoder_) {
        VIDREL_LOG("CPlayerChannel::PC_SetScreenScale",
                   "CPlayerChannel::PC_SetScreenScale [input param] Error");
        return -100;
    }
    return WithWindow(
        window, [&](ST_WINDOW_ITEM& i) { return i.show->SetAspectMode(mode), 0; }, 0);
}

int CPlayerChannel::PC_RefreshHwnd(HWND window) {
    if (!window) return -100;
    return WithWindow(
        window, [&](ST_WINDOW_ITEM& i) { return i.show->Refresh() == 0 ? 0 : -1; }, -1);
}

int CPlayerChannel::PC_SetRenderActualProportion(HWND window, int on) {
    if (!window) return -100;
    return WithWindow(
        window, [&](ST_WINDOW_ITEM& i) { return i.show->SetAspectMode(on ? 1 : 0) == 0 ? 0 : -1; },
        -1);
}

int CPlayerChannel::PC_GetVideoInfo(QIV_VIDEO_INFO* out, HWND window) {
    if (!decoder_ || !HasHeader() || !out) {
        VIDREL_LOG("CPlayerChannel::PC_GetVideoInfo",
                   "CPlayerChannel::PC_GetVideoInfo [input param] Error");
        return -100;
    }
    HeaderSize(&out->width, &out->height);
    // aspect_mode keeps the caller's value when the window is unknown or has no card, and the call
    // still returns 0.
    WithWindow(
        window, [&](ST_WINDOW_ITEM& i) { return i.show->GetAspectMode(&out->aspect_mode); }, 0);
    return 0;
}

int CPlayerChannel::SetMsgCallback(QIV_MsgCallback callback, void* user) {
    std::lock_guard<CSimpleMutex> lock(mutex_);
    msg_callback_ = callback;
    msg_user_ = user;
    return 0;
}

int CPlayerChannel::OpenAudio(const ST_FF_AUDIO_FORMAT* format) {
    std::lock_guard<std::mutex> l(audio_mutex_);
    if (!audio_) audio_ = new CAudioCodec;
    return audio_->Open(format);
}

int CPlayerChannel::InputAudio(const ST_FF_AUDIO_FORMAT* format, const void* data, int length) {
    std::lock_guard<std::mutex> l(audio_mutex_);
    // There is no output until OpenAudio or an audio frame in PC_InputData has created one.
    if (!audio_) return -1;
    return audio_->Input(format, data, length);
}

int CPlayerChannel::PC_StartSmooth() {
    if (!HasHeader()) {
        VIDREL_LOG("CPlayerChannel::PC_StartSmooth",
                   "CPlayerChannel::PC_StartSmooth [input param] Error");
        return -100;
    }
    if (smooth_) return 0;
    {
        std::lock_guard<std::mutex> l(buffer_mutex_);
        // The ring exists before smooth_ is set, so a picture that sees smooth play on finds
        // somewhere to go.
        if (!buffer_) buffer_ = new CPictureBuffer;
    }
    // The pacing thread starts with the first picture: a pane whose stream
    // sends nothing has no thread.
    smooth_ = true;
    return 0;
}

void CPlayerChannel::StartPacing() {
    std::lock_guard<std::mutex> l(pacing_mutex_);
    // PC_StopSmooth clears smooth_ before it takes this mutex, so a late picture either starts no
    // thread or starts one that the stop still finds and joins.
    if (!smooth_ || smooth_thread_.joinable()) return;
    // The event is still set from an earlier stop and would end the new thread at once.
    stop_.Reset();
    smooth_thread_ = std::jthread([this](std::stop_token stop) {
        // The pacing clock waits on an event: the stop sets it, and ends an idle wait.
        std::stop_callback on_stop(stop, [this] {
            stop_.Set();
            wake_.Set();
        });
        SmoothThread();
    });
    pacing_.store(true, std::memory_order_release);
}

int CPlayerChannel::PC_StopSmooth() {
    if (!smooth_) return 0;
    smooth_ = false;
    std::jthread pacing;
    {
        std::lock_guard<std::mutex> l(pacing_mutex_);
        // Moved out under the lock but joined after it, so a picture arriving in StartPacing does
        // not wait for the join.
        pacing = std::move(smooth_thread_);
        pacing_ = false;
    }
    if (pacing.joinable()) {
        pacing.request_stop();
        pacing.join();
    }
    std::lock_guard<std::mutex> l(buffer_mutex_);
    // Only after the join, when the pacing thread no longer needs the ring; OnPicture may still
    // hold its own reference.
    if (buffer_) buffer_->Release();
    buffer_ = nullptr;
    return 0;
}

void CPlayerChannel::SmoothThread() {
    SmoothPacer pacer;
    int64_t last_due = 0;
    bool started = false;
    for (;;) {
        // Reset before looking, so that a picture written meanwhile ends the idle wait.
        wake_.Reset();
        if (stop_.IsSet()) return;
        CPictureBuffer* buffer;
        {
            std::lock_guard<std::mutex> l(buffer_mutex_);
            buffer = buffer_;
            if (buffer) buffer->AddRef();
        }
        // Counted before the take, so the picture about to be shown is normally part of the fill
        // level.
        int queued = buffer ? buffer->Count() : 0;
        auto entry = buffer ? buffer->Take() : nullptr;
        if (buffer) buffer->Release();
        if (!entry) {
            // Nothing to show: sleep until a picture arrives or smooth play stops.
            wake_.Wait(-1);
            continue;
        }
        UpdateHeaderSize(int(entry->width), int(entry->height));
        // Due one interval after the previous picture was due, not after it
        // was drawn: late wake-ups on a loaded machine do not add up and
        // overflow the ring; what is late is drawn at once until the schedule
        // is met again. After more than the longest interval (a stall, a gap
        // in the stream), the schedule starts again from now.
        const int64_t interval = pacer.Interval(queued, entry->time_stamp, entry->frame_no);
        const int64_t now = clock_->NowMs();
        // With last_due at 1000 ms and an interval of 40, waking at 1045 gives due 1040: the
        // picture is drawn at once, and the next one is still due at 1080.
        int64_t due = last_due + interval;
        if (!started || now - due > SmoothPacer::kLongestInterval) due = now;
        started = true;
        // One wait for the time the picture is due, holding no lock.
        if (due > now && clock_->Wait(stop_, int(due - now))) return;
        last_due = due;
        const uint8_t* const planes[3] = {entry->planes[0], entry->planes[1], entry->planes[2]};
        // entry stays referenced until the end of this pass, which keeps the planes valid while
        // they are drawn. Without a time limit, a busy lock delays the picture instead of losing
        // it.
        DrawAll(planes, entry->strides, int(entry->width), int(entry->height), entry->time_stamp,
                true, -1);
    }
}

void CPlayerChannel::PC_Close() {
    // Must come before the lock: the pacing thread waits for mutex_ without limit, so joining it
    // with the lock held could deadlock. It also turns smooth play off, so it has to be started
    // again after each PC_CreatePlayer.
    PC_StopSmooth();
    std::map<HWND, ST_WINDOW_ITEM*> windows;
    {
        std::lock_guard<CSimpleMutex> lock(mutex_);
        msg_callback_ = nullptr;
        msg_user_ = nullptr;
        windows.swap(windows_);
        // Swapped for null before the release, so a picture arriving later finds no decoder and is
        // refused.
        if (CVideoCodec* decoder = decoder_.exchange(nullptr)) decoder->Release();
        {
            std::lock_guard<std::mutex> l(audio_mutex_);
            if (audio_) audio_->Release();
            audio_ = nullptr;
        }
        {
            std::lock_guard<std::mutex> l(header_mutex_);
            header_.clear();
        }
        reset_wait_ = false;
        all_stopped_ = false;
    }
    // After the lock: each window's card tells a pending snapshot as it goes.
    for (auto& [window, item] : windows) FreeItem(window, item);
}

}  // namespace vidrel
