#include "vx_stream_kwz.h"

#include "base/thread_count.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <optional>

#include "base/byte_reader.h"
#include "base/deliveries.h"
#include "base/hand_over.h"
#include "base/text_cut.h"
#include "h264_framer.h"
#include "rtp_header.h"
#include "rtsp_session.h"
#include "rtsp_util.h"
#include "sdp_message.h"
#include "vx_log.h"
#include "vx_rtp_ext.h"
#include "vx_util.h"

namespace brisel {

// What the RTSP client's callbacks share with the stream object. Each RTSP session holds one
// reference through its KwzSession (released at its RTSP_WHY_DESTROYED), the stream another.
//
// Owners: the stream's state is the stream object's threads' (its opener, its receive thread,
// its closer) under `mutex` or in atomics; what a session's packets build is that session's
// packet loop's (KwzSession). The stream's sessions follow each other, and a session
// that was ended may still be in a callback on its loop while the next one's packets come on
// another loop (a kill never waits for a delivery under way): so nothing a packet builds is
// kept here but the running clock, under `mutex`.
struct KwzRtspCtx {
    std::mutex mutex;
    std::condition_variable cv;
    ZoltFrameCallback cb = nullptr;   // guarded by mutex; cleared by close
    void* user = nullptr;             // guarded by mutex
    base::Deliveries delivering;      // guarded by mutex: frames and events under way
    rtsp_session* session = nullptr;  // guarded by mutex; the current RTSP session
    int handle = 0;                   // written before the first session

    // The running clock of the stream's video across its sessions (RTP time in milliseconds,
    // jumps beyond an hour taken as 40 ms) and its audio frame count: guarded by mutex.
    uint64_t clock_ms = 0;
    uint32_t last_ms = 0;
    bool have_ms = false;
    uint32_t audio_no = 0;
    base::LogLimit rtp_log;  // locks itself: malformed extensions, audio the SDK has no kind for

    std::atomic<bool> failed{false};
    std::atomic<uint64_t> last_data{0};
    std::atomic<bool> stop_wanted{false};  // a frame callback answered non-zero
    std::atomic<bool> opened{false};
    std::atomic<bool> started{false};  // media arrived
    std::atomic<int> pictures{0};      // video frames the current RTSP session delivered
    // The server read the start range by the RFCs, ended its source and plays nothing
    // (RTSP_WHY_EMPTY_RANGE).
    std::atomic<bool> nothing_plays{false};

    // Playback checks and its events (called directly). A playback has one RTSP session.
    bool playback = false;  // written before the first session
    VxPlaybackSpan span;    // written at open, then the session's packet loop only
    std::atomic<bool> finished{false};
    ZoltEventCallback ev_cb = nullptr;  // guarded by mutex for playback
    void* ev_user = nullptr;
};

// What the SDK takes from a session's description, made on whichever loop of the session
// tells it and handed to the loop that reads the session's packets.
struct KwzDescription {
    bool video = false;  // a video media with an rtpmap
    bool h265 = false;
    bool has_sets = false;
    sdp_param_sets sets{};
    bool audio = false;  // an audio media with an rtpmap
    int audio_pt = -1;
    uint32_t audio_enc = 0;  // its ZOLT_ENC_* (0: a kind the SDK has none for)
};

// One RTSP session's share: the stream's context, and what the session's packets build.
struct KwzSession {
    explicit KwzSession(std::shared_ptr<KwzRtspCtx> c) : ctx(std::move(c)) {}
    ~KwzSession() {
        if (video) _frm_fin(video);
    }
    std::shared_ptr<KwzRtspCtx> ctx;

    // The description told, not yet taken by the packet loop (its own lock).
    base::HandOver<KwzDescription> told;

    // The session's packet loop only (an interleaved connection is read by one loop thread at
    // a time; the SDK's sessions are interleaved TCP only).
    frm_ctx* video = nullptr;
    bool h265 = false;
    int audio_pt = -1;
    uint32_t audio_enc = 0;
    // The device's extensions of the last two video frames seen, found again by RTP time when
    // their frame is complete (the device may put it on any packet of the frame).
    VxRtpExt ext[2];
    bool ext_set[2] = {false, false};
    std::vector<uint8_t> out;
};

namespace {

void rtsp_line(int, const char* line) { vx_log("rtsp: %s", line); }

void ensure_rtsp() {
    static std::once_flag once;
    std::call_once(once, [] {
        rtsp_session_mgr_init(1);
        rtsp_log_set_sink(rtsp_line, 3);
    });
}

// The payload of one RTP packet (RFC 3550: behind its CSRC list and extension, before its
// padding); false when its header does not fit it.
bool rtp_payload(const uint8_t* p, uint32_t len, uint32_t* off, uint32_t* plen) {
    rtp_header h;
    if (rtp_header_read(p, len, &h) != RTP_HEADER_OK) return false;
    *off = h.payload_at;
    *plen = h.payload_len;
    return true;
}

// Calls the frame function unless the stream was closed; tells when the caller wants the
// stream to end.
bool deliver(KwzRtspCtx* c, const uint8_t* frame, size_t len) {
    ZoltFrameCallback cb;
    void* user;
    {
        std::lock_guard<std::mutex> guard(c->mutex);
        cb = c->cb;
        user = c->user;
        if (!cb) return false;
        c->delivering.begin();
    }
    int r;
    {
        base::InCallback marked;
        r = cb(c->handle, const_cast<uint8_t*>(frame), int(len), user);
    }
    {
        // Woken under the lock: once silence() sees no delivery, the stream may be freed.
        std::lock_guard<std::mutex> guard(c->mutex);
        c->delivering.end();
        c->cv.notify_all();
    }
    return r != 0;
}

void post_direct(KwzRtspCtx* c, int type, const void* data, int len) {
    ZoltEventCallback cb;
    void* user;
    {
        std::lock_guard<std::mutex> guard(c->mutex);
        cb = c->ev_cb;
        user = c->ev_user;
        if (!cb) return;
        c->delivering.begin();
    }
    {
        base::InCallback marked;
        cb(c->handle, type, 0, const_cast<void*>(data), len, user);
    }
    {
        // Woken under the lock: once silence() sees no delivery, the stream may be freed.
        std::lock_guard<std::mutex> guard(c->mutex);
        c->delivering.end();
        c->cv.notify_all();
    }
}

void put_zolt_header(uint8_t* h, uint32_t no, uint32_t kind, uint32_t enc, uint16_t w, uint16_t hgt,
                     uint32_t sec, int32_t usec, uint32_t len) {
    base::put_le32(h, ZOLT_FRAME_TAG);
    base::put_le32(h + 4, no);
    base::put_le32(h + 8, kind);
    base::put_le32(h + 12, enc);
    base::put_le16(h + 16, w);
    base::put_le16(h + 18, hgt);
    base::put_le32(h + 20, sec);
    base::put_le32(h + 24, uint32_t(usec));
    base::put_le32(h + 28, len);
}

// Playback's checks of one video frame, with their reports: false when the frame is not to be
// delivered (the span is over).
bool playback_check(KwzRtspCtx* c, uint32_t kind, long long sec) {
    if (c->finished.load()) return false;
    float progress = -1;
    bool go = c->span.Check(kind, sec, &progress);
    if (progress >= 0) post_direct(c, ZOLT_EV_REC_PROGRESS, &progress, 4);
    if (!go) {
        vx_log("CVxRecStreamTcpKWZ::OnFrameFinish: the span is over at %lld s", sec);
        c->finished.store(true);
        c->stop_wanted.store(true);
    }
    return go;
}

// Reads the device's extension of a packet into *e (*found tells whether there was one):
// false when the packet is to be dropped.
bool read_extension(KwzRtspCtx* c, const rtp_packet* pkt, VxRtpExt* e, bool* found) {
    VxRtpExtResult r = vx_rtp_ext_read(pkt->data, pkt->length, e);
    *found = r == kVxExtRead;
    if (r == kVxExtMalformed) {
        vx_log_limited(&c->rtp_log,
                       "CVxRtspFm::AddRtpPacket: %s packet of %u bytes with a header extension "
                       "past its end dropped",
                       pkt->kind == RTP_KIND_AUDIO ? "audio" : "video", unsigned(pkt->length));
        return false;
    }
    return true;
}

// Keeps a video frame's extension until its frame is complete (in the slot of its frame, or
// in place of the older one).
void keep_video_extension(KwzSession* m, const VxRtpExt& e) {
    int slot = m->ext_set[0] && m->ext[0].rtp_time == e.rtp_time   ? 0
               : m->ext_set[1] && m->ext[1].rtp_time == e.rtp_time ? 1
               : !m->ext_set[0]                                    ? 0
               : !m->ext_set[1]                                    ? 1
                                : int(int32_t(m->ext[0].rtp_time - m->ext[1].rtp_time) > 0);
    m->ext[slot] = e;
    m->ext_set[slot] = true;
}

// The extension of the video frame of this time stamp (ms, RTP time / 90), out of its slot.
bool video_extension(KwzSession* m, uint32_t ms, VxRtpExt* out) {
    for (int i = 0; i < 2; ++i)
        if (m->ext_set[i] && m->ext[i].rtp_time / 90 == ms) {
            *out = m->ext[i];
            m->ext_set[i] = false;
            return true;
        }
    return false;
}

// The stream's running clock moved on to a video frame of RTP time `ms` (milliseconds): jumps
// beyond an hour are taken as 40 ms.
uint64_t clock_at(KwzRtspCtx* c, uint32_t ms) {
    std::lock_guard<std::mutex> guard(c->mutex);
    if (c->have_ms) {
        int64_t d = int64_t(int32_t(ms - c->last_ms));
        c->clock_ms += (d > 3600000 || d < -3600000) ? 40 : uint64_t(d);
    }
    c->have_ms = true;
    c->last_ms = ms;
    return c->clock_ms;
}

void on_video(KwzSession* m, const rtp_packet* pkt) {
    KwzRtspCtx* c = m->ctx.get();
    frm_t* frame = nullptr;
    VxRtpExt e;
    bool found = false;
    if (!m->video || !read_extension(c, pkt, &e, &found)) return;
    if (found) keep_video_extension(m, e);
    if (h264_frm_fill(m->video, pkt->data, pkt->length, &frame, m->h265) != 1 || !frame) return;
    uint32_t total = 0;
    _NET_DEV_MEDIA_FRAME* hdr = frame->frm_get(frame, &total);
    const uint32_t ms = hdr->time_stamp;
    const uint64_t clock_ms = clock_at(c, ms);
    uint32_t kind = hdr->frame_type == NET_DEV_MEDIA_FRAME_TYPE_I ? ZOLT_FRAME_I : ZOLT_FRAME_P;
    uint32_t no = hdr->frame_no;
    uint16_t width = hdr->width, height = hdr->height;
    // What the device says of the frame stands before what the framer found.
    const bool told = video_extension(m, ms, &e);
    if (told) {
        no = e.frame_no;
        if (e.kind == ZOLT_FRAME_I || e.kind == ZOLT_FRAME_P || e.kind == ZOLT_FRAME_SKIP ||
            e.kind == ZOLT_FRAME_END)
            kind = e.kind;
        if (e.width && e.height) {
            width = e.width;
            height = e.height;
        }
    }
    uint32_t sec = uint32_t(clock_ms / 1000);
    // The frame's time: the device's calendar time in its whole header, else the running clock.
    uint32_t time_sec = sec;
    int32_t time_usec = int32_t(clock_ms % 1000 * 1000);
    if (told && e.time_sec >= ZOLT_TIME_CALENDAR_MIN && e.time_usec >= 0 && e.time_usec < 1000000) {
        time_sec = e.time_sec;
        time_usec = e.time_usec;
    }
    bool ok = !c->playback || playback_check(c, kind, sec);
    if (ok) {
        m->out.resize(32 + hdr->length);
        put_zolt_header(m->out.data(), no, kind, m->h265 ? ZOLT_ENC_H265 : ZOLT_ENC_H264, width,
                        height, time_sec, time_usec, hdr->length);
        if (hdr->length) memcpy(m->out.data() + 32, hdr->data, hdr->length);
        if (deliver(c, m->out.data(), m->out.size())) c->stop_wanted.store(true);
        c->pictures.fetch_add(1);
    }
    frame->frm_unref(frame);
}

// The SDK's audio kind of an rtpmap (0: none; its frame header has G.711 only).
uint32_t audio_kind(const sdp_rtpmap& map) {
    const frm_audio_format f = h264_audio_format(map);
    if (!f.usable) return 0;
    return f.codec == NET_DEV_MEDIA_CODEC_G711A   ? ZOLT_ENC_G711A
           : f.codec == NET_DEV_MEDIA_CODEC_G711U ? ZOLT_ENC_G711U
                                                  : 0;
}

void on_audio(KwzSession* m, const rtp_packet* pkt) {
    KwzRtspCtx* c = m->ctx.get();
    uint32_t off = 0, len = 0;
    VxRtpExt e;
    bool found = false;
    if (!read_extension(c, pkt, &e, &found)) return;
    if (!rtp_payload(pkt->data, pkt->length, &off, &len) || len == 0) return;
    // The device's own header names the kind; else the SDP's payload type, else the
    // static types (0 PCMU, 8 PCMA).
    uint32_t enc = pkt->payload_type == 0   ? ZOLT_ENC_G711U
                   : pkt->payload_type == 8 ? ZOLT_ENC_G711A
                                            : 0;
    if (int(pkt->payload_type) == m->audio_pt) enc = m->audio_enc;
    uint32_t no;
    {
        std::lock_guard<std::mutex> guard(c->mutex);
        no = c->audio_no++;
    }
    if (found) {
        no = e.frame_no;
        if (e.encode == ZOLT_ENC_G711A || e.encode == ZOLT_ENC_G711U) enc = e.encode;
    }
    if (!enc) {
        vx_log_limited(&c->rtp_log, "CVxRtspFm: audio of payload type %u has no kind here: dropped",
                       unsigned(pkt->payload_type));
        return;
    }
    m->out.resize(32 + len);
    put_zolt_header(m->out.data(), no, ZOLT_FRAME_AUDIO, enc, 8, 0, 0, 0, len);
    memcpy(m->out.data() + 32, pkt->data + off, len);
    if (deliver(c, m->out.data(), m->out.size())) c->stop_wanted.store(true);
}

// A description of the session, on any of its loops: read, and handed to the packet loop.
void on_description(KwzSession* m, const rtp_stream_info* info) {
    KwzDescription d;
    sdp_message* sdp = nullptr;
    sdp_message_new(&sdp);
    const char* text = info->sdp_text;
    sdp_message_parse_buffer(text, uint32_t(strnlen(text, RTP_INFO_SDP)) + 1, sdp);
    for (uint32_t i = 0; i < sdp_message_medias_len(sdp); ++i) {
        const sdp_media* media = sdp_message_get_media(sdp, i);
        const char* type = sdp_str(media->media);
        sdp_rtpmap map{};
        if (!type || !sdp_media_get_rtpmap(media, &map)) continue;
        if (strcmp(type, "audio") == 0 && !d.audio) {
            d.audio = true;
            d.audio_pt = map.payload_type;
            d.audio_enc = audio_kind(map);
        }
        if (strcmp(type, "video") != 0 || d.video) continue;
        d.video = true;
        d.h265 = strcasecmp(map.encoding, "h265") == 0;
        d.has_sets = sdp_media_get_param_sets(media, d.h265, &d.sets);
    }
    sdp_message_free(sdp);
    m->told.give(d);  // each of the session's streams tells the whole description
}

// The packet loop takes the description told, before the packet that found it.
void take_description(KwzSession* m) {
    const std::optional<KwzDescription> d = m->told.take();
    if (!d) return;
    if (d->audio) {
        m->audio_pt = d->audio_pt;
        m->audio_enc = d->audio_enc;
    }
    if (!d->video) return;
    m->h265 = d->h265;
    if (!m->video) m->video = _frm_init();
    const sdp_param_sets& ps = d->sets;
    if (m->video && d->has_sets)
        h264_frm_set_params(m->video, m->h265, ps.vps, ps.vps_len, ps.sps, ps.sps_len, ps.pps,
                            ps.pps_len);
}

void data_cb(void* user, const rtp_packet* pkt, const rtp_stream_info* info, int) {
    auto* m = static_cast<KwzSession*>(user);
    KwzRtspCtx* c = m->ctx.get();
    if (info) return on_description(m, info);
    if (!pkt || c->stop_wanted.load()) return;
    take_description(m);
    c->last_data.store(vx_tick());
    c->started.store(true);
    if (pkt->kind == RTP_KIND_VIDEO) on_video(m, pkt);
    if (pkt->kind == RTP_KIND_AUDIO) on_audio(m, pkt);
}

void exception_cb(void* user, int why) {
    auto* m = static_cast<KwzSession*>(user);
    if (why == RTSP_WHY_DESTROYED) {
        delete m;
        return;
    }
    if (why == RTSP_WHY_EMPTY_RANGE) {
        m->ctx->nothing_plays.store(true);
        return;
    }
    vx_log("CVxRtspStreamTcp: session ends, reason %d", why);
    m->ctx->failed.store(true);
}

// Ends the ctx's RTSP session, if any (TEARDOWN goes out from the client's loop).
void end_session(KwzRtspCtx* c) {
    rtsp_session* s;
    {
        std::lock_guard<std::mutex> guard(c->mutex);
        s = c->session;
        c->session = nullptr;
    }
    if (s) rtsp_session_destroy(s);
}

bool session_ready(rtsp_session* s) {
    vx_mutex_lock(s->lock);
    bool ready = s->state == 1;
    vx_mutex_unlock(s->lock);
    return ready;
}

// Stops further callbacks and waits for one running on another thread.
void silence(KwzRtspCtx* c) {
    std::unique_lock<std::mutex> lock(c->mutex);
    c->cb = nullptr;
    c->ev_cb = nullptr;
    c->cv.wait(lock, [&] { return c->delivering.others_done(); });
}

}  // namespace

bool VxPlaybackSpan::Check(uint32_t kind, long long sec, float* progress) {
    *progress = -1;
    if (finished_) return false;
    if (first_ < 0) {
        first_ = last_progress_ = sec;
        return true;
    }
    if (kind == ZOLT_FRAME_END) {
        *progress = 1.0f;
        finished_ = true;
    } else if (total_ > 0 && sec - first_ >= total_) {
        finished_ = true;
    } else if (total_ > 0 && sec - last_progress_ > 1) {
        *progress = float(double(sec - first_) / double(total_));
        last_progress_ = sec;
    }
    return !finished_;
}

double vx_playback_scale(int value) {
    switch (value) {
        case 1:
        case 36:
            return 16;
        case 2:
        case 35:
            return 8;
        case 3:
        case 34:
            return 4;
        case 4:
        case 33:
            return 2;
        case 6:
            return 0.5;
        case 7:
            return 0.25;
        case 8:
            return 0.125;
        case 9:
            return 0.0625;
        case 16:
        case 37:
            return 32;
        default:
            return 1;
    }
}

void vx_scale_text(double scale, char* out, size_t size) { snprintf(out, size, "%.1f", scale); }

bool vx_clock_range(long long sec, char* out, size_t size) {
    time_t t = time_t(sec);
    struct tm u {};
    if (sec < 0 || !gmtime_r(&t, &u) || u.tm_year + 1900 > 9999) return false;
    int n = snprintf(out, size, "clock=%04d%02d%02dT%02d%02d%02d.000Z-", u.tm_year + 1900,
                     u.tm_mon + 1, u.tm_mday, u.tm_hour, u.tm_min, u.tm_sec);
    return n > 0 && size_t(n) < size;
}

long long vx_time14(const char* t) {
    if (!t || strlen(t) < 14) return -1;
    int v[6];
    const int width[6] = {4, 2, 2, 2, 2, 2};
    const char* p = t;
    for (int i = 0; i < 6; ++i) {
        v[i] = 0;
        for (int k = 0; k < width[i]; ++k, ++p) {
            if (*p < '0' || *p > '9') return -1;
            v[i] = v[i] * 10 + (*p - '0');
        }
    }
    if (v[1] < 1 || v[1] > 12 || v[2] < 1 || v[2] > 31 || v[3] > 23 || v[4] > 59 || v[5] > 60)
        return -1;
    struct tm tmv {};
    tmv.tm_year = v[0] - 1900;
    tmv.tm_mon = v[1] - 1;
    tmv.tm_mday = v[2];
    tmv.tm_hour = v[3];
    tmv.tm_min = v[4];
    tmv.tm_sec = v[5];
    return static_cast<long long>(timegm(&tmv));
}

// ---- RTSP stream base ---------------------------------------------------------------

CVxRtspStreamTcp::CVxRtspStreamTcp(int handle, ZoltEventCallback cb, void* user, bool playback)
    : CVxSession(ZOLT_PROTOCOL_XML),
      ctx_(std::make_shared<KwzRtspCtx>()),
      playback_(playback),
      event_cb_(cb),
      event_user_(user) {
    set_handle(handle);
    ctx_->handle = handle;
    ctx_->playback = playback;
    if (playback) {
        ctx_->ev_cb = cb;
        ctx_->ev_user = user;
    }
}

CVxRtspStreamTcp::~CVxRtspStreamTcp() { end_session(ctx_.get()); }

void CVxRtspStreamTcp::EndSessions() {
    if (int left = rtsp_session_mgr_drain(RTSP_DRAIN_MS))
        vx_log("ZoltCleanup: %d RTSP sessions of closed streams still there", left);
}

void CVxRtspStreamTcp::Post(int type, const void* data, int len) {
    if (playback_)
        post_direct(ctx_.get(), type, data, len);
    else
        vx_post_event(event_cb_, event_user_, handle(), type, 0, data, len, 0);
}

bool CVxRtspStreamTcp::RtspConnect(const std::string& url, ZoltFrameCallback cb, void* user,
                                   bool announce) {
    ensure_rtsp();
    {
        std::lock_guard<std::mutex> guard(ctx_->mutex);
        ctx_->cb = cb;
        ctx_->user = user;
    }
    if (announce) Post(playback_ ? ZOLT_EV_REC_START : ZOLT_EV_STREAM_START, nullptr, 0);
    rtsp_session* s = rtsp_session_new();
    if (!s) return false;
    s->user = new KwzSession(ctx_);
    s->exception_cb = exception_cb;
    s->data_cb = data_cb;
    ctx_->failed.store(false);
    if (announce) ctx_->opened.store(false);
    ctx_->nothing_plays.store(false);
    ctx_->pictures.store(0);
    ctx_->stop_wanted.store(false);
    ctx_->last_data.store(vx_tick());
    // The session keeps the DESCRIBE answer's SDP (the stream descriptions' codecs and payload
    // types) only when it is marked started by then, and the answer may be handled on a loop
    // thread before the open returns here: marked before the open, it is never lost.
    rtsp_session_set_started(s);
    const bool credentials = !user_name_.empty();
    if (rtsp_session_open(s, url.c_str(), RTSP_TRANSPORT_TCP,
                          credentials ? user_name_.c_str() : nullptr,
                          credentials ? password_.c_str() : nullptr) != 0) {
        rtsp_session_destroy(s);
        return false;
    }
    std::lock_guard<std::mutex> guard(ctx_->mutex);
    ctx_->session = s;
    return true;
}

void CVxRtspStreamTcp::RtspStop() { end_session(ctx_.get()); }

int CVxRtspStreamTcp::RtspSetParam() {
    std::lock_guard<std::mutex> guard(ctx_->mutex);
    rtsp_session* s = ctx_->session;
    if (!s) return ZOLT_ERR_WRITE;
    return rtsp_session_set_parameter(s) == 0 ? 0 : ZOLT_ERR_WRITE;
}

// ---- live ---------------------------------------------------------------------------

bool CVxStreamTcpKWZ::Open(const std::string& url, ZoltFrameCallback cb, void* user) {
    url_ = url;
    form_ = RTSP_LIVE_DEVICE;
    vx_log("CVxStreamTcpKWZ::OnSendStreamOpen():%s", url.c_str());
    retry_pace_.start(int64_t(vx_tick()));  // before the thread starts: the first attempt
    if (!RtspConnect(url, cb, user)) return false;
    {
        std::lock_guard<std::mutex> guard(ctx_->mutex);
        rtsp_session_play_live(ctx_->session, form_);
    }
    return StartThread();
}

bool CVxStreamTcpKWZ::Reconnect(bool announce) {
    ZoltFrameCallback cb;
    void* user;
    {
        std::lock_guard<std::mutex> guard(ctx_->mutex);
        cb = ctx_->cb;
        user = ctx_->user;
    }
    if (!cb || !RtspConnect(url_, cb, user, announce)) return false;
    std::lock_guard<std::mutex> guard(ctx_->mutex);
    rtsp_session_play_live(ctx_->session, form_);
    return true;
}

void CVxStreamTcpKWZ::EndSession() {
    rtsp_session* s;
    {
        std::lock_guard<std::mutex> guard(ctx_->mutex);
        s = ctx_->session;
    }
    // Forms only move on (devices', open range, none): the later one is the one kept.
    if (s) form_ = std::max(form_, rtsp_session_live_form(s));
    end_session(ctx_.get());
}

void CVxStreamTcpKWZ::Poll() {
    usleep(20000);
    KwzRtspCtx* c = ctx_.get();
    uint64_t now = vx_tick();
    rtsp_session* s;
    {
        std::lock_guard<std::mutex> guard(c->mutex);
        s = c->session;
    }
    if (!s) {
        if (retry_ && retry_pace_.due(int64_t(now))) {
            retry_ = false;
            retry_pace_.start(int64_t(now));
            if (!Reconnect(true)) {
                Post(ZOLT_EV_STREAM_FAIL, nullptr, 0);
                retry_ = true;
                retry_pace_.failed(int64_t(now));
            }
        }
        return;
    }
    // The devices read their start range as "from the start on"; RFC 2326 reads it as 0 to
    // 0, and a server that does so plays nothing of it after its answer: it ends its source
    // at once (a BYE before any media), or sends nothing, or a picture alone, until the
    // silence limit. The stream is opened again at once (without events: the caller sees one
    // stream) with the RFCs' open range from then on. A server that refuses the range is
    // asked again by the RTSP client itself (the open range, or none after a 456), and the
    // form it took is kept as well. A server that plays nothing of the open range either is
    // left to the silence rule.
    bool silent = now > c->last_data.load() + 10000;
    bool no_stream = c->nothing_plays.exchange(false) ||
                     (silent && c->pictures.load() <= 1 && rtsp_session_playing(s));
    if (form_ == RTSP_LIVE_DEVICE && no_stream && !c->failed.load() && !c->stop_wanted.load()) {
        vx_log("CVxStreamTcpKWZ: %s plays nothing of \"%s\": opened again with the open range",
               url_.c_str(), RTSP_DEVICE_RANGE_START);
        EndSession();
        form_ = std::max(form_, int(RTSP_LIVE_OPEN));
        if (!Reconnect(false)) {
            Post(ZOLT_EV_STREAM_FAIL, nullptr, 0);
            retry_ = true;
            retry_pace_.failed(int64_t(now));
        }
        return;
    }
    if (!c->opened.load() && session_ready(s)) {
        c->opened.store(true);
        retry_pace_.succeeded();  // a later failure starts the pauses over
        vx_log("CVxStreamTcpKWZ::OnStart():%s", url_.c_str());
        Post(ZOLT_EV_STREAM_OPEN, nullptr, 0);
    }
    if (c->failed.load() || silent || c->stop_wanted.load()) {
        if (silent) vx_log("CVxRtspStreamTcp LastRecv OverTime:\r\n%s", url_.c_str());
        // Credentials no Authorization carries (or none) can never be answered: the stream
        // is not opened again, said once.
        const int login = rtsp_session_auth_refusal(s);
        const bool hopeless = c->failed.load() && rtsp_auth_credentials_fault(login);
        EndSession();
        if (!c->stop_wanted.load()) Post(ZOLT_EV_STREAM_FAIL, nullptr, 0);
        if (hopeless)
            vx_log("CVxStreamTcpKWZ: %s: its log-in cannot be answered (%s): not opened again",
                   url_.c_str(), rtsp_auth_refusal_text(login));
        retry_ = !c->stop_wanted.load() && !hopeless;  // not when the caller ended it
        if (!silent) retry_pace_.failed(int64_t(now));
    }
}

void CVxStreamTcpKWZ::Close() {
    silence(ctx_.get());
    StopThread();
    bool had = false;
    {
        std::lock_guard<std::mutex> guard(ctx_->mutex);
        had = ctx_->session != nullptr;
    }
    RtspStop();
    vx_log("CVxStreamTcpKWZ::StreamClose():%s", url_.c_str());
    if (had)
        vx_post_event(event_cb_, event_user_, handle(), ZOLT_EV_STREAM_CLOSE, 0, nullptr, 0, 0);
}

// ---- playback -----------------------------------------------------------------------

bool CVxRecStreamTcpKWZ::RecStreamOpen(const std::string& url, const char* start, const char* end,
                                       int record_type, int flag, ZoltFrameCallback cb, void* user,
                                       bool as_is) {
    long long s = vx_time14(start), e = vx_time14(end);
    if (!as_is && (s < 0 || e < s)) return false;
    ctx_->span = VxPlaybackSpan((s >= 0 && e >= s) ? e - s : 0);
    start_sec_ = s;
    (void)flag;
    if (as_is) {
        url_ = url;
        vx_log("CVxRecStreamTcpKWZ::RecStreamOpenEx:%s", url.c_str());
    } else {
        char buf[512];
        snprintf(buf, sizeof buf, "%s/recordType=%u&startTime=%.14s&endTime=%.14s", url.c_str(),
                 unsigned(record_type), start, end);
        url_ = buf;
        vx_log("CVxRecStreamTcpKWZ::RecStreamOpen:%s", buf);
    }
    if (!RtspConnect(url_, cb, user)) return false;
    return StartThread();
}

int CVxRecStreamTcpKWZ::Control(int code, int value) {
    std::lock_guard<std::mutex> guard(ctx_->mutex);
    rtsp_session* s = ctx_->session;
    if (!s) return ZOLT_ERR_NOMEM;
    int r = 0;
    char text[RTSP_FIELD_TEXT_MAX];
    switch (code) {
        case ZOLT_PB_CTRL_START:
            r = rtsp_session_play_fields(s, nullptr, RTSP_DEVICE_RANGE_START);
            break;
        case ZOLT_PB_CTRL_PAUSE:
            r = rtsp_session_pause(s);
            break;
        case ZOLT_PB_CTRL_RESUME:
            r = rtsp_session_play_fields(s, "-1.0", RTSP_DEVICE_RANGE_START);
            break;
        case ZOLT_PB_CTRL_FAST:
        case ZOLT_PB_CTRL_SLOW:
        case ZOLT_PB_CTRL_SPEED:
            vx_scale_text(vx_playback_scale(value), text, sizeof text);
            r = rtsp_session_play_fields(s, text, nullptr);
            break;
        case ZOLT_PB_CTRL_SET_TIME:
            // A clock position: the span's start plus `value` seconds, in UTC.
            if (start_sec_ < 0 || !vx_clock_range(start_sec_ + value, text, sizeof text))
                return ZOLT_ERR_NOMEM;
            vx_log("CVxRtspFm::GetSendSetTime %s", text);
            r = rtsp_session_play_fields(s, nullptr, text);
            break;
        default:
            break;
    }
    return r == 0 ? 0 : ZOLT_ERR_NOMEM;
}

void CVxRecStreamTcpKWZ::Poll() {
    usleep(20000);
    KwzRtspCtx* c = ctx_.get();
    rtsp_session* s;
    {
        std::lock_guard<std::mutex> guard(c->mutex);
        s = c->session;
    }
    if (!s) return;
    if (!c->opened.load() && session_ready(s)) {
        c->opened.store(true);
        Post(ZOLT_EV_REC_OPEN, nullptr, 0);
    }
    uint64_t now = vx_tick();
    bool silent = now > c->last_data.load() + 5000 && c->opened.load() && c->started.load();
    if (c->failed.load() || silent) {
        if (silent) vx_log("CVxRtspStreamTcp LastRecv OverTime:\r\n%s", url_.c_str());
        end_session(c);
        Post(ZOLT_EV_REC_FAIL, nullptr, 0);
    } else if (c->finished.load()) {
        end_session(c);
        Post(ZOLT_EV_REC_CLOSE, nullptr, 0);
    }
}

void CVxRecStreamTcpKWZ::Close() {
    bool had;
    {
        std::lock_guard<std::mutex> guard(ctx_->mutex);
        had = ctx_->session != nullptr;
    }
    if (had) {
        vx_log("CVxRecStreamTcpKWZ::RecStreamClose:%s", url_.c_str());
        Post(ZOLT_EV_REC_CLOSE, nullptr, 0);
    }
    silence(ctx_.get());
    StopThread();
    RtspStop();
}

// ---- talk ---------------------------------------------------------------------------

bool CVxTalkTcpKWZ::TalkOpen(const std::string& ip, int port, const std::string& user,
                             const std::string& password, const int formats[4],
                             ZoltFrameCallback cb, void* cb_user) {
    uint32_t addr = 0;
    if (!vx_parse_ipv4(ip.c_str(), &addr) || port <= 0 || port > 65535) return false;
    ip_ = ip;
    port_ = port;
    user_ = user;
    password_ = password;
    formats_[0] = 0;
    for (int i = 1; i < 4; ++i) formats_[i] = uint8_t(formats ? formats[i] : (i == 3 ? 16 : 1));
    {
        std::lock_guard<std::mutex> guard(cb_mutex_);
        cb_ = cb;
        cb_user_ = cb_user;
    }
    vx_log("CVxTalkTcpKWZ::TalkOpen():%s", ip.c_str());
    if (!Connect(vx_tick())) return false;
    return StartThread();
}

bool CVxTalkTcpKWZ::Connect(uint64_t now) {
    uint32_t addr = 0;
    vx_parse_ipv4(ip_.c_str(), &addr);
    pace_.start(int64_t(now));
    state_ = 0;
    told_ = false;
    last_recv_ = connect_start_ = now;
    return sock_.ConnectStart(addr, port_);
}

void CVxTalkTcpKWZ::EndAttempt(const char* why) {
    sock_.Close();
    state_ = 0;
    if (told_) return;
    told_ = true;
    vx_log_limited(&diag_, "CVxTalkTcpKWZ %s:%d: %s, connecting again", ip_.c_str(), port_, why);
    Post(ZOLT_EV_TALK_FAIL);
}

void CVxTalkTcpKWZ::Post(int type) {
    if (!closed_.load()) vx_post_event(event_cb_, event_user_, handle(), type, 0, nullptr, 0, 0);
}

void CVxTalkTcpKWZ::Poll() {
    uint64_t now = vx_tick();
    if (!sock_.IsOpen()) {
        // Between attempts: the next connect starts a pace after the last one began, however
        // fast that one failed (a refused connect failed at once and was tried again at once,
        // tens of thousands of times a second).
        if (pace_.due(int64_t(now))) {
            Connect(now);
            if (!sock_.IsOpen()) EndAttempt("the connect failed");
        } else {
            usleep(10000);
        }
        return;
    }
    if (state_ == 0) {
        int r = sock_.PollConnect(10);
        if (r > 0) {
            uint8_t login[140] = {};
            base::put_le32(login, kMagic);
            base::copy_text(reinterpret_cast<char*>(login + 4), 64, user_.c_str());
            base::copy_text(reinterpret_cast<char*>(login + 68), 64, password_.c_str());
            memcpy(login + 132, formats_, 4);
            if (sock_.Send(login, sizeof login) == int(sizeof login)) {
                Post(ZOLT_EV_TALK_START);
                state_ = 1;
                last_recv_ = now;
            } else {
                EndAttempt("the log-in could not be sent");
            }
        } else if (r < 0) {
            EndAttempt("the connect failed");
        } else if (now - connect_start_ > 5000) {
            EndAttempt("no connection within 5 s");
        }
        return;
    }
    if (sock_.WaitReadable(10)) {
        bool ok = state_ == 1 ? ReadAnswer() : ReadBlock();
        if (!ok) EndAttempt("the connection ended");
    } else if (vx_tick() > last_recv_ + 10000) {
        EndAttempt("nothing came for 10 s");
    }
}

bool CVxTalkTcpKWZ::ReadAnswer() {
    uint8_t a[140];
    if (sock_.RecvExact(a, sizeof a, 2000) < 0) return false;
    if (base::le32(a) != kMagic) return false;
    last_recv_ = vx_tick();
    if (base::le32(a + 136) == 0) {
        Post(ZOLT_EV_TALK_OPEN);
        state_ = 2;
        pace_.succeeded();  // a later loss starts the gaps over
    } else if (!told_) {
        told_ = true;  // the refusal is this attempt's failure
        Post(ZOLT_EV_TALK_FAIL);
    }
    return true;
}

bool CVxTalkTcpKWZ::ReadBlock() {
    uint8_t h[16];
    if (sock_.RecvExact(h, sizeof h, 2000) < 0) return false;
    if (base::le32(h) != kMagic) {
        state_ = 1;
        return false;
    }
    uint32_t seq = base::le32(h + 4), ts = base::le32(h + 8), n = base::le32(h + 12);
    if (n > kMaxBlock) {
        vx_log("CVxTalkTcpKWZ: audio block of %u bytes refused", n);
        return false;
    }
    frame_.resize(32 + n);
    if (n && sock_.RecvExact(frame_.data() + 32, n, 2000) < 0) return false;
    last_recv_ = vx_tick();
    uint32_t sec = ts / 90000;
    int32_t usec = int32_t(int64_t(ts / 90) * 1000 - int64_t(sec) * 1000000);
    put_zolt_header(frame_.data(), seq, ZOLT_FRAME_AUDIO, ZOLT_ENC_G711A, 0, 0, sec, usec, n);
    ZoltFrameCallback cb;
    void* user;
    {
        std::lock_guard<std::mutex> guard(cb_mutex_);
        cb = cb_;
        user = cb_user_;
        if (!cb) return true;
        delivering_ = true;
    }
    {
        base::InCallback marked;
        cb(handle(), frame_.data(), int(frame_.size()), user);
    }
    {
        std::lock_guard<std::mutex> guard(cb_mutex_);
        delivering_ = false;
    }
    cb_cv_.notify_all();
    return true;
}

int CVxTalkTcpKWZ::TalkSend(const void* data, int len) {
    if (len < 0 || (len > 0 && !data) || uint32_t(len) > kMaxBlock) return ZOLT_ERR_NOMEM;
    // The block's number is taken under the send lock: two callers' blocks go out in the order
    // of their numbers.
    return sock_.SendBuilt([&] {
        std::vector<uint8_t> block(16 + size_t(len));
        base::put_le32(block.data(), kMagic);
        base::put_le32(block.data() + 4, send_seq_++);
        base::put_le32(block.data() + 8, uint32_t(vx_tick()));
        base::put_le32(block.data() + 12, uint32_t(len));
        if (len) memcpy(block.data() + 16, data, size_t(len));
        return block;
    });
}

void CVxTalkTcpKWZ::Close() {
    vx_log("CVxTalkTcpKWZ::TalkClose() m_szDevIP:%s m_iTalkPort:%d", ip_.c_str(), port_);
    {
        std::unique_lock<std::mutex> lock(cb_mutex_);
        cb_ = nullptr;
        if (!OnOwnThread()) cb_cv_.wait(lock, [&] { return !delivering_; });
    }
    StopThread();
    sock_.Close();
    Post(ZOLT_EV_TALK_CLOSE);
    closed_.store(true);
}

// ---- upgrade ------------------------------------------------------------------------

CVxUpgTcpKWZ::~CVxUpgTcpKWZ() {
    if (file_) fclose(file_);
}

bool CVxUpgTcpKWZ::UpgStart(const std::string& ip, int port, long long session_id,
                            const char* path) {
    uint32_t addr = 0;
    if (!vx_parse_ipv4(ip.c_str(), &addr)) return false;
    ip_ = ip;
    port_ = port;
    session_id_ = session_id;
    path_ = path;
    vx_log("CVxUpgTcpKWZ::UpgStart:ip:%s,file:%s", ip.c_str(), path);
    vx_post_event(event_cb_, event_user_, handle(), ZOLT_EV_UPG_START, 0, nullptr, 0, 0);
    // The device reads the session id as four decimal characters: one that does not fit
    // would name another session, so the upload fails before anything is sent.
    if (session_id < 0 || session_id > 9999) {
        vx_log("CVxUpgTcpKWZ::UpgStart:session id %lld does not fit four digits", session_id);
        Finish(ZOLT_EV_UPG_FAIL);
        return true;
    }
    connect_start_ = vx_tick();
    if (!sock_.ConnectStart(addr, port)) return false;
    return StartThread();
}

void CVxUpgTcpKWZ::Finish(int event) {
    sock_.Close();
    if (file_) fclose(file_);
    file_ = nullptr;
    state_ = 2;
    vx_post_event(event_cb_, event_user_, handle(), event, 0, nullptr, 0, 0);
}

void CVxUpgTcpKWZ::Poll() {
    if (state_ == 2) {
        usleep(20000);
        return;
    }
    if (state_ == 0) {
        int r = sock_.PollConnect(10);
        if (r == 0 && vx_tick() - connect_start_ < 10000) return;
        if (r <= 0) return Finish(ZOLT_EV_UPG_FAIL);
        file_ = fopen(path_.c_str(), "rb");
        if (!file_) return Finish(ZOLT_EV_UPG_FAIL);
        // One packet: the session id as four decimal characters, zero-filled, then the
        // file's first 1020 bytes.
        uint8_t first[1024];
        snprintf(reinterpret_cast<char*>(first), 5, "%04lld", session_id_);
        size_t n = fread(first + 4, 1, 1020, file_);
        if (ferror(file_)) return Finish(ZOLT_EV_UPG_FAIL);
        if (sock_.Send(first, 4 + n, 5000) != int(4 + n)) return Finish(ZOLT_EV_UPG_FAIL);
        state_ = 1;
        return;
    }
    uint8_t buf[1024];
    size_t n = fread(buf, 1, sizeof buf, file_);
    if (n == 0) return Finish(ferror(file_) ? ZOLT_EV_UPG_FAIL : ZOLT_EV_UPG_DONE);
    if (sock_.Send(buf, n, 5000) != int(n)) Finish(ZOLT_EV_UPG_FAIL);
}

void CVxUpgTcpKWZ::Close() {
    vx_log("CVxUpgTcpKWZ::UpgStop:ip:%s,file:%s", ip_.c_str(), path_.c_str());
    StopThread();
    sock_.Close();
}

}  // namespace brisel
