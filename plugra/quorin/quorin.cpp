#include "quorin.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/deliveries.h"
#include "base/hand_over.h"
#include "base/handle_table.h"
#include "base/pending_file.h"
#include "frame/media_frame.h"
#include "h264_framer.h"
#include "quorin_log.h"
#include "rtsp_session.h"
#include "rtsp_util.h"
#include "sdp_message.h"
#include "snapshot_sink.h"
#include "vexel.h"
#include "vx_event.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kDefaultPath = "0/1/0";
constexpr int kCaptureWaitMs = 5000;

struct Settings {
    std::atomic<int> open_wait_s{10};
    std::atomic<int> record_limit_mib{-1};
};
Settings g_settings;

using SnapshotSink = vexel::SnapshotSink;

// One open stream. The RTSP client holds one reference through its user pointer (given back
// at RTSP_WHY_DESTROYED), the handle table another.
//
// Lock order: ops_ before mutex_. `ops_` serialises the caller's operations on the play
// control (window, record, capture, close); `mutex_` guards the members below it and is held
// only for short copies, never across a call into the play control or the RTSP client.
struct Stream {
    std::mutex ops;

    std::mutex mutex;
    std::condition_variable cv;
    rtsp_session* session = nullptr;         // guarded by mutex
    std::shared_ptr<IQZCUPlayCtrl> control;  // guarded by mutex; opened at a key frame
    HWND window = nullptr;                   // guarded by mutex
    int width = 0, height = 0;               // guarded by mutex: the control's size
    bool closed = false;                     // guarded by mutex
    int failure = 0;                         // guarded by mutex: the session's reason
    bool playing = false;                    // guarded by mutex: media arrived
    bool described = false;                  // guarded by mutex: the device set the stream up
    base::Deliveries delivering;             // guarded by mutex
    std::shared_ptr<SnapshotSink> sink = std::make_shared<SnapshotSink>();

    // The description, told on whichever loop of the RTSP session takes it (the connection's,
    // or the timer's when a tick comes between an answer and its delivery), for the packet
    // loop to set its framer up from before its next packet.
    base::HandOver<std::string> told;
    // The packet loop only (one connection is read by one loop thread at a time).
    frm_ctx* framer = nullptr;
    bool h265 = false;
    uint16_t frame_no = 0;

    ~Stream() {
        if (framer) _frm_fin(framer);
    }
};

enum class Kind { Stream = 1 };

void refused(const char* why, uint32_t handle) {
    QUORIN_LOG(kQuorinError, "handle %u refused: %s", handle, why);
}

base::HandleTable<Stream, Kind>& table() {
    static base::HandleTable<Stream, Kind> t(base::HandleLayout{16, 3, 31, 0xFFFF, 0}, refused);
    return t;
}

std::mutex g_start_mutex;
bool g_started = false;  // guarded by g_start_mutex

void rtsp_line(int, const char* line) { QUORIN_LOG(kQuorinDebug, "rtsp: %s", line); }

std::shared_ptr<IQZCUPlayCtrl> make_control(const std::shared_ptr<SnapshotSink>& sink) {
    IQZCUPlayCtrl* made = CreateCUPlayCtrl();
    if (!made) return nullptr;
    made->SetEventCallback(&SnapshotSink::OnEvent, sink.get());
    return std::shared_ptr<IQZCUPlayCtrl>(made, [sink](IQZCUPlayCtrl* p) {
        p->Close();
        DestroyCUPlayCtrl(p);
    });
}

// Opens (or opens again, for a new picture size) the play control into the window.
void open_control(Stream* s, HWND window, int width, int height) {
    std::shared_ptr<IQZCUPlayCtrl> control;
    {
        std::lock_guard<std::mutex> g(s->mutex);
        control = s->control;
    }
    if (!control) control = make_control(s->sink);
    std::vector<uint8_t> header(ST_STREAM_HEADER_LEN, 0);
    stream_header_set_size(header.data(), header.size(), width, height);
    if (!control || control->OpenStream(window, 1, header.data(), int(header.size())) != 0) {
        QUORIN_LOG(kQuorinError, "the play control did not open for %dx%d", width, height);
        return;
    }
    std::lock_guard<std::mutex> g(s->mutex);
    if (s->closed) return;
    s->control = control;
    s->width = width;
    s->height = height;
}

void on_video(Stream* s, const rtp_packet* pkt) {
    // Inside the delivery the close waits for: what the caller frees after it is still used.
    vx_tick_point("quorin frame", s);
    if (std::optional<std::string> sdp = s->told.take())
        h264_frm_setup_from_sdp(&s->framer, &s->h265, sdp->c_str(), sdp->size() + 1);
    frm_t* frame = nullptr;
    if (!s->framer || h264_frm_fill(s->framer, pkt->data, pkt->length, &frame, s->h265) != 1 ||
        !frame)
        return;
    uint32_t total = 0;
    _NET_DEV_MEDIA_FRAME* hdr = frame->frm_get(frame, &total);
    HWND window;
    bool reopen;
    std::shared_ptr<IQZCUPlayCtrl> control;
    {
        std::lock_guard<std::mutex> g(s->mutex);
        window = s->window;
        reopen = hdr->frame_type == NET_DEV_MEDIA_FRAME_TYPE_I &&
                 (!s->control || s->width != hdr->width || s->height != hdr->height);
    }
    if (window && reopen) {
        std::lock_guard<std::mutex> ops(s->ops);
        open_control(s, window, hdr->width, hdr->height);
    }
    {
        std::lock_guard<std::mutex> g(s->mutex);
        control = s->control;
    }
    if (control) {
        hdr->frame_no = s->frame_no++;
        control->InputData(hdr, int(total), hdr->frame_type);
    }
    frame->frm_unref(frame);
}

void on_description(Stream* s, const rtp_stream_info* info) {
    s->told.give(std::string(info->sdp_text, strnlen(info->sdp_text, RTP_INFO_SDP)));
}

void data_cb(void* user, const rtp_packet* pkt, const rtp_stream_info* info, int) {
    Stream* s = static_cast<std::shared_ptr<Stream>*>(user)->get();
    {
        std::lock_guard<std::mutex> g(s->mutex);
        if (s->closed) return;
        s->delivering.begin();
        if (pkt && !s->playing) {
            s->playing = true;
            s->cv.notify_all();
        }
        if (info) s->described = true;
    }
    if (info) on_description(s, info);
    if (pkt && pkt->kind == RTP_KIND_VIDEO) on_video(s, pkt);
    std::lock_guard<std::mutex> g(s->mutex);
    s->delivering.end();
    s->cv.notify_all();
}

void exception_cb(void* user, int why) {
    auto* holder = static_cast<std::shared_ptr<Stream>*>(user);
    if (why == RTSP_WHY_DESTROYED) {
        delete holder;
        return;
    }
    QUORIN_LOG(kQuorinInfo, "stream ends, reason %d", why);
    Stream* s = holder->get();
    std::lock_guard<std::mutex> g(s->mutex);
    if (!s->failure) s->failure = why ? why : -1;
    s->cv.notify_all();
}

// A literal IPv4 address and a path from the device's address text; false for anything else.
bool split_address(const char* text, std::string* host, std::string* path) {
    std::string all(text, strnlen(text, sizeof DirectOpenParam::address));
    size_t slash = all.find('/');
    *host = all.substr(0, slash);
    *path = slash == std::string::npos ? kDefaultPath : all.substr(slash + 1);
    in_addr a{};
    if (host->empty() || inet_pton(AF_INET, host->c_str(), &a) != 1) return false;
    for (char c : *path)
        if (c <= ' ' || c == 0x7F || c == '@' || c == '?' || c == '#') return false;
    return true;
}

std::string field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// Ends the session and waits for a data callback running on another thread.
void shut(Stream* s) {
    rtsp_session* session;
    std::shared_ptr<IQZCUPlayCtrl> control;
    {
        std::unique_lock<std::mutex> g(s->mutex);
        s->closed = true;
        session = s->session;
        s->session = nullptr;
        s->cv.wait(g, [&] { return s->delivering.others_done(); });
        control.swap(s->control);
    }
    if (session) rtsp_session_destroy(session);
    if (control) {
        HWND window;
        {
            std::lock_guard<std::mutex> g(s->mutex);
            window = s->window;
        }
        if (control->IsRecording(window)) control->StopRecord(window);
    }
    // The play control closes when its last reference (here) goes.
}

// One RTSP session to the device, waiting for its media; null with the session's reason (0
// when nothing came in time). *described: the device answered and set the stream up. *form:
// the Range form of the PLAY (rtsp_live_form), moved on to the one the device took.
std::shared_ptr<Stream> attempt_open(const std::string& url, const std::string& user,
                                     const std::string& password, int* failure, bool* described,
                                     int* form) {
    *failure = 0;
    *described = false;
    auto stream = std::make_shared<Stream>();
    rtsp_session* s = rtsp_session_new();
    if (!s) return nullptr;
    s->user = new std::shared_ptr<Stream>(stream);
    s->exception_cb = exception_cb;
    s->data_cb = data_cb;
    // Started before the open: the DESCRIBE may be answered before the open returns, and a
    // session not yet started drops the description (the framer is made from it).
    rtsp_session_set_started(s);
    int r =
        rtsp_session_open(s, url.c_str(), RTSP_TRANSPORT_TCP, user.empty() ? nullptr : user.c_str(),
                          user.empty() ? nullptr : password.c_str());
    if (r != 0) {
        rtsp_session_destroy(s);
        *failure = r;
        return nullptr;
    }
    rtsp_session_play_live(s, *form);  // kept until the set-up is done
    bool ok;
    {
        std::unique_lock<std::mutex> g(stream->mutex);
        stream->session = s;
        auto until = Clock::now() + std::chrono::seconds(g_settings.open_wait_s.load());
        stream->cv.wait_until(g, until, [&] { return stream->playing || stream->failure; });
        ok = stream->playing && !stream->failure;
        *failure = stream->failure;
        *described = stream->described;
    }
    if (ok) return stream;
    *form = std::max(*form, rtsp_session_live_form(s));  // forms only move on
    shut(stream.get());
    return nullptr;
}

// A stream found by its handle, its operations serialised, with the play control and window
// as they were when the operation began.
struct Op {
    std::shared_ptr<Stream> stream;
    std::unique_lock<std::mutex> ops;
    std::shared_ptr<IQZCUPlayCtrl> control;
    HWND window = nullptr;

    // QUORIN_OK when the stream exists, has a play control and (where asked) a path.
    int Check(const char* const* path = nullptr) const {
        if (!stream) return QUORIN_ERR_HANDLE;
        if (path && (!*path || !**path)) return QUORIN_ERR_ARG;
        return control ? QUORIN_OK : QUORIN_ERR_STATE;
    }

    explicit Op(uint32_t handle) : stream(table().find(handle, Kind::Stream)) {
        if (!stream) return;
        ops = std::unique_lock<std::mutex>(stream->ops);
        std::lock_guard<std::mutex> g(stream->mutex);
        control = stream->control;
        window = stream->window;
    }
};

}  // namespace

int Quorin_Startup() {
    std::lock_guard<std::mutex> g(g_start_mutex);
    if (g_started) return QUORIN_OK;
    static std::once_flag once;
    std::call_once(once, [] {
        rtsp_session_mgr_init(1);
        rtsp_log_set_sink(rtsp_line, 3);
    });
    g_started = true;
    return QUORIN_OK;
}

int Quorin_SetOption(int open_wait_s, int record_limit_mib, int log_level) {
    g_settings.open_wait_s.store(open_wait_s < 1 ? 1 : open_wait_s);
    g_settings.record_limit_mib.store(record_limit_mib);
    quorin_set_log_level(log_level);
    return QUORIN_OK;
}

int Quorin_Cleanup() {
    for (auto& [handle, stream] : table().take_all()) shut(stream.get());
    // Their RTSP sessions end, and their sockets close, before the clean-up returns.
    if (int left = rtsp_session_mgr_drain(RTSP_DRAIN_MS))
        QUORIN_LOG(kQuorinError, "%d RTSP sessions of closed streams still there", left);
    std::lock_guard<std::mutex> g(g_start_mutex);
    g_started = false;
    return QUORIN_OK;
}

uint32_t Quorin_Open(const DirectOpenParam* param, int) {
    {
        std::lock_guard<std::mutex> g(g_start_mutex);
        if (!g_started) {
            QUORIN_LOG(kQuorinError, "open before the library started");
            return 0;
        }
    }
    if (!param) return 0;
    std::string host, path;
    if (!split_address(param->address, &host, &path)) {
        QUORIN_LOG(kQuorinError, "open refused: the address is no literal IPv4 address");
        return 0;
    }
    int port = param->rtsp_port > 0 && param->rtsp_port < 65536 ? param->rtsp_port : 554;
    std::string url = "rtsp://" + host + ":" + std::to_string(port) + "/" + path;
    std::string user = field(param->user, sizeof param->user);
    std::string password = field(param->password, sizeof param->password);

    // A device that set the stream up and then sends nothing is asked once more; one that
    // never answers, refuses or breaks the session is not (its open ends within the wait).
    std::shared_ptr<Stream> stream;
    int failure = 0, form = RTSP_LIVE_OPEN;
    bool described = false;
    for (int attempt = 0; attempt < 2 && !stream; ++attempt) {
        stream = attempt_open(url, user, password, &failure, &described, &form);
        if (failure || !described) break;
    }
    std::fill(password.begin(), password.end(), '\0');
    if (!stream) {
        QUORIN_LOG(kQuorinError, "open of %s failed (%s %d)", url.c_str(),
                   failure ? "reason" : "no media in time", failure);
        return 0;
    }
    uint32_t handle = table().add(Kind::Stream, stream);
    if (!handle) shut(stream.get());
    QUORIN_LOG(kQuorinInfo, "stream %u open: %s", handle, url.c_str());
    return handle;
}

int Quorin_Close(uint32_t handle) {
    auto s = table().remove(handle, Kind::Stream);
    if (!s) return QUORIN_ERR_HANDLE;
    // Not under `ops`: the loop thread may wait for it while it opens the play control.
    shut(s.get());
    return QUORIN_OK;
}

int Quorin_SetWindow(uint32_t handle, HWND window) {
    auto s = table().find(handle, Kind::Stream);
    if (!s) return QUORIN_ERR_HANDLE;
    if (!window::is_window(window)) return QUORIN_ERR_ARG;
    std::lock_guard<std::mutex> ops(s->ops);
    HWND source;
    std::shared_ptr<IQZCUPlayCtrl> control;
    {
        std::lock_guard<std::mutex> g(s->mutex);
        source = s->window;
        control = s->control;
        s->window = window;
    }
    if (control && source != window) {
        // The picture and a running recording move with the window.
        if (control->AddPlayWindow(window, nullptr) != 0) return QUORIN_ERR_ARG;
        control->TransferWindow(window, source, nullptr, nullptr);
        control->RemovePlayWindow(source);
    }
    return QUORIN_OK;
}

int Quorin_Refresh(uint32_t handle) {
    Op op(handle);
    if (int e = op.Check()) return e;
    auto& control = op.control;
    HWND window = op.window;
    control->RefreshWindow(window);
    return QUORIN_OK;
}

int Quorin_StartRecord(uint32_t handle, const char* path, int) {
    Op op(handle);
    if (int e = op.Check(&path)) return e;
    auto& control = op.control;
    HWND window = op.window;
    std::string p(path);
    int limit = g_settings.record_limit_mib.load();
    // Limit kind 0 counts MiB; kind 2 records until stopped.
    int r = control->StartRecord(p.data(), limit < 0 ? 2 : 0, limit, 1, window);
    if (r != 0) {
        QUORIN_LOG(kQuorinError, "recording into %s did not start (%d)", path, r);
        return QUORIN_ERR_WRITE;
    }
    return QUORIN_OK;
}

int Quorin_StopRecord(uint32_t handle) {
    Op op(handle);
    if (int e = op.Check()) return e;
    auto& control = op.control;
    HWND window = op.window;
    if (!control->IsRecording(window)) return QUORIN_ERR_STATE;
    control->StopRecord(window);  // the writer is closed when this returns
    return QUORIN_OK;
}

int Quorin_Capture(uint32_t handle, const char* path, int) {
    Op op(handle);
    if (int e = op.Check(&path)) return e;
    auto& control = op.control;
    HWND window = op.window;
    // Written under a temporary of its own beside the target (".jpg" stays last: it keeps the
    // JPEG format); the play control's picture takes the temporary's place.
    base::PendingFile part(path, 0666, ".jpg");
    if (!part.ok()) {
        QUORIN_LOG(kQuorinError, "capture: no file can be made beside %s", path);
        return QUORIN_ERR_WRITE;
    }
    if (control->Snapshot(window, part.temporary().c_str()) != 0) return QUORIN_ERR_STATE;
    // A picture written after the wait gave up is removed by the sink.
    if (op.stream->sink->Wait(part.temporary(), kCaptureWaitMs, SnapshotSink::Late::Remove) != 0) {
        QUORIN_LOG(kQuorinError, "capture into %s failed", path);
        return QUORIN_ERR_WRITE;
    }
    if (!part.commit(base::OnTaken::refuse)) {
        QUORIN_LOG(kQuorinError, "capture: %s exists or cannot be made", path);
        return QUORIN_ERR_WRITE;
    }
    return QUORIN_OK;
}

size_t Quorin_OpenStreams() { return table().live(); }
