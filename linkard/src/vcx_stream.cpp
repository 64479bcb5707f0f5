#define VCX_FILE "vcx_stream"
#include "vcx_stream.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>

#include "base/hand_over.h"
#include "h264_framer.h"
#include "pt_msg.h"
#include "rtsp_session.h"
#include "rtsp_util.h"
#include "vx_scheduler.h"

// One RTSP session's share. The description is told on whichever loop of the session takes
// it (the connection's, or the timer's when a tick comes between an answer and its delivery),
// the packets of each stream come on one loop at a time (video and audio of a UDP session
// may be fed on two threads at once): what the description gives the packet paths is in
// atomics, or handed over (base::HandOver: the video's parameter sets, the AAC
// configuration); each framer and what it is set up with is its own packet path's.
struct vcx_stream2 {
    rtsp_session* session = nullptr;
    frm_ctx* video = nullptr;  // the video packet path only
    frm_ctx* meta = nullptr;   // the metadata packet path only
    frm_ctx* jpeg = nullptr;   // the video packet path only
    // The description's video parameter sets, for the video path to give its framer before
    // its next packet.
    struct sets {
        sdp_param_sets ps;
        bool h265;
    };
    base::HandOver<sets> told;
    _NET_DEV_MEDIA_FRAME audio{};    // the audio packet path only
    rtp_clock audio_clock;           // the audio packet path only
    std::atomic<int> video_type{0};  // 0 H.264, 1 H.265, 2 JPEG
    // 3 AAC units (MPEG4-GENERIC), 2 the packet path, 0 none (no description, or a sound the
    // frame header has no codec for: its packets are left out).
    std::atomic<int> audio_type{0};
    std::atomic<frm_audio_format> audio_format{{}};  // the rtpmap's codec and channels
    std::atomic<bool> audio_only{false};  // no video or metadata media: audio keeps it alive
    // The description's AAC configuration, for the audio path before its next packet (two
    // descriptions of one session, told on two loops at once, both wrote it).
    base::HandOver<aac_rtp_config> aac_told;
    aac_rtp_config aac{};    // the audio packet path only
    bool aac_ready = false;  // the same: the SDP gave an AAC configuration
    vcx_stream* st = nullptr;
    std::atomic<int> errors{0};
    vcx_diag_limit diag;  // lines its packets can repeat at will
};

namespace {

// The live session list, newest first; each entry holds the list's reference. Never
// destroyed: the timer thread walks it until the process has ended, sessions an owner
// left open included.
std::mutex g_list_lock;
std::vector<vcx_stream*>& g_list = *new std::vector<vcx_stream*>;
unsigned g_ticks;

// Never called with a lock of this unit held.
void emit(vcx_stream* st, uint32_t id, uint32_t size = 0, void* data = nullptr, int error = 0) {
    if (!st->cb.cb) return;
    vcx_conn_event ev{id, error, size, data};
    st->cb.cb(&st->cb, &ev);
}

void free_ctx(vcx_stream2* c) {
    if (c->video) _frm_fin(c->video);
    if (c->meta) _frm_fin(c->meta);
    if (c->jpeg) _frm_fin(c->jpeg);
    delete c;
}

int timer_cb(void*) {
    vcx_stream_timer_step();
    return 0;
}

// Lines of the RTSP library go to this client's log.
// Streams whose log-in can never be answered: said under one limit (a caller may open many).
vcx_diag_limit g_given_up;

void rtsp_log_line(int level, const char* line) {
    vcx_log_printf(level, 0, "rtsp", "ReRav", "rtsp-watch", "%s\n", line);
}

void ensure_timer() {
    static std::once_flag once;
    std::call_once(once, [] { vx_timer_add(100, timer_cb, nullptr, nullptr); });
}

// The codec of the first media of this kind in the description: its rtpmap (any case, any
// rate and channel count), or its static payload type.
const sdp_media* first_format(const sdp_message* sdp, const char* kind, sdp_rtpmap* map) {
    for (uint32_t i = 0; i < sdp_message_medias_len(sdp); ++i) {
        const sdp_media* m = sdp_message_get_media(const_cast<sdp_message*>(sdp), i);
        const char* type = sdp_str(m->media);
        if (type && strcmp(type, kind) == 0) return sdp_media_get_rtpmap(m, map) ? m : nullptr;
    }
    return nullptr;
}

// What the framers take from the description: the parameter sets of the video (sent ahead
// of key frames that come without them, and the picture size) and the AAC configuration.
void take_formats(vcx_stream2* c, const sdp_media* video, const sdp_media* audio) {
    if (video && c->video_type != 2) {
        sdp_param_sets ps;
        bool h265 = c->video_type == 1;
        if (sdp_media_get_param_sets(video, h265, &ps)) {
            c->told.give({ps, h265});
        }
    }
    aac_rtp_config aac;
    if (aac_rtp_config_from_sdp(audio, &aac)) c->aac_told.give(aac);
}

void on_description(vcx_stream2* c, const rtp_stream_info* info) {
    const char* sdp_text = info->sdp_text;
    VCX_LOG(3, "\n========== sdp ==========\n[%s]\n=========================", sdp_text);
    sdp_message* sdp = nullptr;
    sdp_message_new(&sdp);
    sdp_message_parse_buffer(sdp_text, static_cast<uint32_t>(strnlen(sdp_text, RTP_INFO_SDP)) + 1,
                             sdp);
    sdp_rtpmap video{}, audio{}, meta{};
    const sdp_media* video_media = first_format(sdp, "video", &video);
    const sdp_media* audio_media = first_format(sdp, "audio", &audio);
    bool has_video = video_media != nullptr;
    bool has_audio = audio_media != nullptr;
    bool has_meta = first_format(sdp, "meta", &meta) != nullptr;
    if (strcmp(video.encoding, "h265") == 0) {
        c->video_type = 1;
        VCX_LOG(2, "rc: vt: H265");
    } else if (strcmp(video.encoding, "jpeg") == 0) {
        c->video_type = 2;
        VCX_LOG(2, "rc: vt: JPEG");
    } else {
        c->video_type = 0;
        VCX_LOG(2, "rc: vt: H264");
    }
    // The sound's codec and channels are its rtpmap's (G.711 comes with dynamic types too);
    // a sound without a codec of its own in the frame header is never passed on as another.
    const frm_audio_format format = has_audio ? h264_audio_format(audio) : frm_audio_format{};
    c->audio_format = format;
    c->audio_type = !format.usable ? 0 : format.codec == NET_DEV_MEDIA_CODEC_AAC ? 3 : 2;
    VCX_LOG(2, "rc: at: %s/%u/%u", audio.encoding, audio.clock_rate, audio.channels);
    // Each stream's description names the whole presentation: the sound's says it.
    if (!format.usable && info->kind == RTP_KIND_AUDIO)
        VCX_LOG_LIMITED(&c->diag, 1, "sound \"%s\" has no codec here: the stream plays without it",
                        audio.encoding[0] ? audio.encoding : "of a type without rtpmap");
    c->audio_only = has_audio && !has_video && !has_meta;
    take_formats(c, video_media, audio_media);
    sdp_message_free(sdp);
    emit(c->st, VCX_STREAM_HEAD, sizeof *info, const_cast<rtp_stream_info*>(info));
}

// A frame of the media that keeps the session alive came. The silence countdown is
// reset before the session counts as opened: the timer watches an opened session's
// countdown, which ran down while it was opening.
void alive(vcx_stream* st) {
    st->countdown = st->timeout * 10;
    if (!st->first_reported.exchange(true)) {
        st->reopens = 0;
        emit(st, VCX_STREAM_OPENED);
    }
}

void deliver(vcx_stream* st, frm_t* frame) {
    uint32_t total = 0;
    _NET_DEV_MEDIA_FRAME* hdr = frame->frm_get(frame, &total);
    emit(st, VCX_STREAM_FRAME, sizeof(_NET_DEV_MEDIA_FRAME), hdr);
    frame->frm_unref(frame);
}

// The video path gives its framer the parameter sets the description told.
void take_told_sets(vcx_stream2* c) {
    const std::optional<vcx_stream2::sets> t = c->told.take();
    if (!t) return;
    const sdp_param_sets& ps = t->ps;
    h264_frm_set_params(c->video, t->h265, ps.vps, ps.vps_len, ps.sps, ps.sps_len, ps.pps,
                        ps.pps_len);
}

void on_video(vcx_stream2* c, const rtp_packet* pkt) {
    vcx_stream* st = c->st;
    take_told_sets(c);
    // Times on the session's clock.
    if (pkt->has_origin) h264_frm_set_origin(c->video_type == 2 ? c->jpeg : c->video, pkt->origin);
    frm_t* frame = nullptr;
    int r = c->video_type == 2
                ? h264_jpeg_fill(c->jpeg, pkt->data, pkt->length, &frame)
                : h264_frm_fill(c->video, pkt->data, pkt->length, &frame, c->video_type == 1);
    if (r == 1 && frame) {
        alive(st);
        uint32_t total = 0;
        _NET_DEV_MEDIA_FRAME* hdr = frame->frm_get(frame, &total);
        if (hdr->frame_type >= NET_DEV_MEDIA_FRAME_TYPE_I &&
            hdr->frame_type <= NET_DEV_MEDIA_FRAME_TYPE_B) {
            uint16_t prev = st->last_video_no;
            if (hdr->frame_no != static_cast<uint16_t>(prev + 1))
                VCX_LOG_LIMITED(&c->diag, 1,
                                "lost frm, t:%d, cur_no:%d, pre_no:%d [hdl:%p, url:%s, proto:%d]",
                                hdr->frame_type, hdr->frame_no, prev, static_cast<void*>(st),
                                st->url, st->protocol);
            st->last_video_no = hdr->frame_no;
        }
        deliver(st, frame);
    } else if (r < 0) {
        if (c->errors++ == 0) emit(st, VCX_STREAM_ERR);
    }
}

// The AAC units of a packet with its configuration: each its own ADTS frame with its own
// time, handed on one after the other (while the session stays open).
void on_aac_units(vcx_stream2* c, const rtp_packet* pkt) {
    aac_rtp_units units;
    if (h264_aac_units_begin(&units, pkt->data, pkt->length, &c->aac, &c->audio_clock) < 1) {
        VCX_LOG_LIMITED(&c->diag, 1, "AUDIO FRAME ERR fr->len:%d", static_cast<int>(pkt->length));
        return;
    }
    uint8_t unit[0x1FFF];  // an ADTS frame's longest
    while (c->st->opened && h264_aac_units_next(&units, &c->audio, unit, sizeof unit) == 1) {
        // A stream of audio alone is alive while its audio comes.
        if (c->audio_only) alive(c->st);
        emit(c->st, VCX_STREAM_FRAME, sizeof c->audio, &c->audio);
    }
}

void on_audio(vcx_stream2* c, const rtp_packet* pkt) {
    if (pkt->length > RTP_MAX_PACKET) return;
    // Times on the session's clock.
    if (pkt->has_origin) rtp_clock_set_origin(&c->audio_clock, pkt->origin);
    if (std::optional<aac_rtp_config> told = c->aac_told.take()) {
        c->aac = *told;
        c->aac_ready = true;
    }
    if (c->audio_type == 3 && c->aac_ready) return on_aac_units(c, pkt);
    // The fillers write a header in front of the payload, so they get a private copy.
    uint8_t buf[RTP_MAX_PACKET];
    memcpy(buf, pkt->data, pkt->length);
    const int64_t ts = rtp_clock_ticks(&c->audio_clock, pkt->timestamp);
    int r = c->audio_type == 3 ? h264_aac_fill(&c->audio, buf, pkt->length, ts)
                               : h264_g711_fill(&c->audio, buf, pkt->length, ts, c->audio_format);
    if (r >= 0) {
        // A stream of audio alone is alive while its audio comes.
        if (c->audio_only) alive(c->st);
        emit(c->st, VCX_STREAM_FRAME, sizeof c->audio, &c->audio);
    } else
        VCX_LOG_LIMITED(&c->diag, 1, "AUDIO FRAME ERR fr->len:%d", static_cast<int>(pkt->length));
}

void on_meta(vcx_stream2* c, const rtp_packet* pkt) {
    vcx_stream* st = c->st;
    frm_t* frame = nullptr;
    int r = h264_meta_fill(c->meta, pkt->data, pkt->length, &frame);
    if (r == 1 && frame) {
        st->countdown = st->timeout * 10;
        uint32_t total = 0;
        _NET_DEV_MEDIA_FRAME* hdr = frame->frm_get(frame, &total);
        VCX_LOG(4, ">>> meta frm times:%d, type:%d, seq_no:%d, size:%d\n",
                static_cast<int>(hdr->time_stamp), hdr->frame_type, hdr->frame_no,
                static_cast<int>(hdr->length));
        deliver(st, frame);
    } else if (r < 0) {
        // Before the session is reported opened, no close is: it is an error then.
        if (st->first_reported)
            emit(st, VCX_STREAM_CLOSE);
        else if (c->errors++ == 0)
            emit(st, VCX_STREAM_ERR);
    }
}

void data_callback(void* user, const rtp_packet* pkt, const rtp_stream_info* info, int) {
    auto* c = static_cast<vcx_stream2*>(user);
    if (!c->st->opened) return;
    if (info) return on_description(c, info);
    if (!pkt) return;
    switch (pkt->kind) {
        case RTP_KIND_VIDEO:
            return on_video(c, pkt);
        case RTP_KIND_AUDIO:
            if (c->audio_type == 0) return;  // no sound the frame header has a codec for
            return on_audio(c, pkt);
        case RTP_KIND_META:
            return on_meta(c, pkt);
        default:
            VCX_LOG_LIMITED(&c->diag, 1, "unknow frame type!");
    }
}

void play_answer_callback(void* user, int64_t clock_ms) {
    auto* c = static_cast<vcx_stream2*>(user);
    if (c->st->kind == VCX_STREAM_LIVE || !c->st->opened) return;
    emit(c->st, VCX_STREAM_PLAYING, sizeof clock_ms, &clock_ms);
}

void exception_callback(void* user, int why) {
    auto* c = static_cast<vcx_stream2*>(user);
    vcx_stream* st = c->st;
    VCX_LOG(2, " fin u:%p, ref:%d, ll:%p, why:%x", static_cast<void*>(st), st->refs.load(),
            static_cast<void*>(c), static_cast<unsigned>(why));
    if (why != RTSP_WHY_DESTROYED) {
        // A refusal, a request time-out or a dropped connection: a live session that has not
        // opened yet is opened again by the timer; a record session reports it once.
        bool refused = why == RTSP_WHY_DESCRIBE_FAILED || (why & RTSP_WHY_REFUSED);
        if (st->kind == VCX_STREAM_LIVE && !st->first_reported) {
            // A log-in the server refused or the client cannot answer: 401 to the owner.
            const int login = refused ? rtsp_session_auth_refusal(c->session) : 0;
            // Credentials the client cannot send (none, or a character no Authorization
            // carries) can never be answered: the stream is not opened again, once said.
            if (rtsp_auth_credentials_fault(login) && !st->given_up.exchange(true))
                VCX_LOG_LIMITED(&g_given_up, 1,
                                "stream %s: its log-in cannot be answered (%s): not opened again",
                                st->url, rtsp_auth_refusal_text(login));
            st->open_failed = true;
            // The owner learns that the server refuses (a wrong password, a transport it
            // does not take); the session is still tried again, as the device may change.
            if (refused && c->errors++ == 0)
                emit(st, VCX_STREAM_ERR, 0, nullptr, login ? VCX_STREAM_LOGIN_REFUSED : 0);
        } else if (st->kind != VCX_STREAM_LIVE && ((why & RTSP_WHY_REFUSED) || c->errors++ == 0)) {
            // A record session says why it ended: the status of a refusal, else the loss.
            // Each refusal is reported (it answers a request of its own: a refused seek
            // leaves the session playing, and its end is still reported after it).
            int error = (why & RTSP_WHY_REFUSED)          ? -int(why & 0xFFFF)
                        : why == RTSP_WHY_DESCRIBE_FAILED ? VCX_REC_REFUSED
                                                          : VCX_REC_LOST;
            emit(st, VCX_STREAM_ERR, 0, nullptr, error);
        }
        return;
    }
    VCX_LOG(2, "u_session:(%p, h264_frm_objs) >>> free url:%s", static_cast<void*>(st), st->url);
    {
        std::lock_guard<std::mutex> guard(st->lock);
        if (st->ctx == c) st->ctx = nullptr;
    }
    free_ctx(c);
    vcx_stream_unref(st);
}

const char* or_none(const char* text) { return text && *text ? text : nullptr; }

}  // namespace

vcx_stream* __vcx_stream_new(int timeout, const char* url, int kind, int protocol, const char* user,
                             const char* password, const vcx_stream_cb* cb) {
    auto* st = new vcx_stream;
    st->timeout = timeout;
    pt_copy_text(st->url, sizeof st->url, url ? url : "");
    pt_copy_text(st->user, sizeof st->user, user ? user : "");
    pt_copy_text(st->password, sizeof st->password, password ? password : "");
    st->kind = kind;
    st->protocol = protocol;
    st->state = ST_DISCONNECTED;
    st->countdown = timeout * 10;
    if (cb) st->cb = *cb;
    return st;
}

void vcx_stream_unref(vcx_stream* st) {
    if (st->refs.fetch_sub(1) != 1) return;
    VCX_LOG(3, "\n\n free ======> st:%p", static_cast<void*>(st));
    delete st;
}

namespace {

// The media session's RTSP session, with a reference the caller drops: a close on another
// thread may destroy it, and its last reference go, while the caller still uses it.
rtsp_session* session_of(vcx_stream* st) {
    std::lock_guard<std::mutex> guard(st->lock);
    rtsp_session* s = st->ctx ? st->ctx->session : nullptr;
    rtsp_session_ref(s);
    return s;
}

}  // namespace

int __stream2_open(vcx_stream* st) {
    auto* c = new vcx_stream2;
    c->video = _frm_init();
    c->meta = _frm_init();
    c->jpeg = _frm_init();
    if (!c->video || !c->meta || !c->jpeg) {
        free_ctx(c);
        return -1;
    }
    rtsp_session_mgr_init(1);
    static std::once_flag sink_once;
    std::call_once(sink_once, [] { rtsp_log_set_sink(rtsp_log_line, 4); });
    rtsp_session* s = rtsp_session_new();
    if (!s) {
        free_ctx(c);
        return -1;
    }
    st->refs.fetch_add(1);
    c->st = st;
    c->session = s;
    VCX_LOG(2, "u_session:(%p) >>> new url:%s", static_cast<void*>(st), st->url);
    s->user = c;
    s->exception_cb = exception_callback;
    s->data_cb = data_callback;
    s->play_answer_cb = play_answer_callback;
    {
        std::lock_guard<std::mutex> guard(st->lock);
        st->ctx = c;
    }
    // The RTSP client takes 0 TCP, 1 UDP, 2 multicast.
    int transport = st->protocol == 0   ? RTSP_TRANSPORT_TCP
                    : st->protocol == 1 ? RTSP_TRANSPORT_UDP
                                        : RTSP_TRANSPORT_MULTICAST;
    // Started before the open: on loopback the connection and the DESCRIBE answer may come
    // before the open returns, and the description of a session not yet started is dropped.
    rtsp_session_set_started(s);
    int err = rtsp_session_open(s, st->url, transport, or_none(st->user), or_none(st->password));
    if (err != 0) {
        VCX_LOG(4, "open session failed, err:%d\n", err);
        rtsp_session_destroy(s);  // ends the context through the exception callback
        return -1;
    }
    // A live stream keeps the Range form its server took (none after a 456).
    err =
        st->kind == VCX_STREAM_LIVE
            ? rtsp_session_play_live(s, st->live_form >= 0 ? st->live_form.load() : RTSP_LIVE_OPEN)
            : rtsp_session_play(s, 0, 0);
    if (err != 0) {
        VCX_LOG(4, "play session failed, err:%d\n", err);
        rtsp_session_destroy(s);
        return -1;
    }
    VCX_LOG(2, " open >> u:%p, ref:%d, ll:%p, protol:%d", static_cast<void*>(st), st->refs.load(),
            static_cast<void*>(c), st->protocol);
    return 0;
}

int __stream2_close(vcx_stream* st) {
    VCX_LOG(2, " close >> u:%p, ref:%d", static_cast<void*>(st), st->refs.load());
    rtsp_session* s = session_of(st);
    if (s && st->kind == VCX_STREAM_LIVE) {
        // Forms only move on (open range, then none): the later one is kept.
        const int form = rtsp_session_live_form(s);
        if (form > st->live_form) st->live_form = form;
    }
    // A session the manager no longer holds was closed already; destroy leaves it alone.
    if (s) rtsp_session_destroy(s);
    rtsp_session_unref(s);
    return 0;
}

int vcx_stream_drain() {
    const int left = rtsp_session_mgr_drain(RTSP_DRAIN_MS);
    if (left) VCX_LOG(1, "%d RTSP sessions of closed media sessions still there at uninit", left);
    return left;
}

vcx_stream* vcx_net_st_open(const char* url, int protocol, const char* user, const char* password,
                            const vcx_stream_cb* cb) {
    ensure_timer();
    vcx_stream* st = __vcx_stream_new(5, url, VCX_STREAM_LIVE, protocol, user, password, cb);
    st->state = ST_OBTAINED_URL;
    {
        std::lock_guard<std::mutex> guard(st->open_lock);
        // Marked opened before the RTSP session starts, so that a description arriving
        // before the open call returns is not dropped.
        st->opened = true;
        if (__stream2_open(st) == 0)
            st->state = ST_OPENED;
        else
            st->opened = false;
    }
    std::lock_guard<std::mutex> guard(g_list_lock);
    g_list.insert(g_list.begin(), st);
    return st;
}

int vcx_net_st_close(vcx_stream* st) {
    {
        std::lock_guard<std::mutex> guard(g_list_lock);
        auto it = std::find(g_list.begin(), g_list.end(), st);
        if (it == g_list.end()) return 0;
        g_list.erase(it);
    }
    {
        std::lock_guard<std::mutex> guard(st->open_lock);
        st->removed = true;
        if (st->opened.exchange(false)) __stream2_close(st);
    }
    vcx_stream_unref(st);
    return 0;
}

vcx_stream* vcx_net_rec_open(const char* url, const char* user, const char* password,
                             const vcx_stream_cb* cb, int use_rtsp) {
    if (!use_rtsp) return nullptr;
    vcx_stream* st = __vcx_stream_new(5, url, VCX_STREAM_PLAYBACK, 0, user, password, cb);
    st->opened = true;
    if (__stream2_open(st) < 0) {
        vcx_stream_unref(st);
        return nullptr;
    }
    return st;
}

int vcx_net_rec_ctl(vcx_stream* st, int command, int value) {
    if (!st || st->kind != VCX_STREAM_PLAYBACK) return -1;
    rtsp_session* s = session_of(st);
    if (!s) return -1;
    vx_tick_point("playback control", st);
    int r = -1;
    switch (command) {
        case 1:
        case 4:
            r = rtsp_session_play(s, value, 0);
            break;
        case 2:
            r = rtsp_session_pause(s);
            break;
        case 3:
            r = rtsp_session_play(s, 0, value);
            break;
    }
    rtsp_session_unref(s);
    return r;
}

int vcx_net_rec_close(vcx_stream* st) {
    if (st->kind == VCX_STREAM_PLAYBACK) __stream2_close(st);
    vcx_stream_unref(st);
    return 0;
}

namespace {

// Closes the RTSP session (when one is open) and opens a new one. Without the list lock:
// the open and the close must not hold up the list, and vcx_net_st_close waits on
// open_lock instead.
void reopen(vcx_stream* st) {
    {
        std::lock_guard<std::mutex> guard(st->open_lock);
        if (st->removed) return;
    }
    // The owner hears of every re-open (without a lock: it may close the stream from it).
    emit(st, VCX_STREAM_REOPEN, 0, nullptr, ++st->reopens);
    std::lock_guard<std::mutex> guard(st->open_lock);
    if (st->removed) return;
    if (st->opened.exchange(false)) __stream2_close(st);
    st->first_reported = false;
    st->open_failed = false;
    st->open_ticks = 0;
    st->play_ticks = 0;
    st->opened = true;
    if (__stream2_open(st) == 0) {
        st->state = ST_OPENED;
        st->countdown = st->timeout * 10;
    } else {
        st->opened = false;
        st->state = ST_DISCONNECTED;
    }
}

// True when the live session's PLAY was answered (the server says it plays). Caller holds
// the list lock; the session stays while its context is set under st->lock.
bool playing(vcx_stream* st) {
    std::lock_guard<std::mutex> guard(st->lock);
    return st->ctx && rtsp_session_playing(st->ctx->session);
}

}  // namespace

void vcx_stream_timer_step() {
    // Decided under the list lock, done after it: the close event goes to the owner, who
    // may close (or open) a media session from it.
    struct action {
        vcx_stream* st;
        bool close_event, reopen;
    };
    std::vector<action> todo;
    {
        std::lock_guard<std::mutex> guard(g_list_lock);
        for (vcx_stream* st : g_list) {
            if (st->given_up) continue;  // its open can never succeed
            int left = --st->countdown;
            action a{st, false, false};
            switch (st->state) {
                case ST_DISCONNECTED:
                    if (left < 0) {
                        st->state = ST_OBTAINED_URL;
                        st->countdown = st->timeout * 10;
                    }
                    break;
                case ST_OBTAINED_URL:
                    if (left <= 0) {
                        st->state = ST_DISCONNECTED;
                        st->countdown = st->timeout * 10;
                    }
                    a.reopen = true;
                    break;
                default:
                    if (!st->first_reported) {
                        // Still opening: a slow server may take its time within the RTSP
                        // session's own time-outs; a refusal or a time-out reported by the
                        // session, a PLAY answered and no frame for the silence time-out, or
                        // the open time-out, sends it back to be opened again. No close is
                        // reported for a session that was never opened.
                        if (st->open_failed.exchange(false) ||
                            ++st->open_ticks > VCX_STREAM_OPEN_TICKS ||
                            (playing(st) && ++st->play_ticks > st->timeout * 10)) {
                            st->state = ST_DISCONNECTED;
                            // The pause before the next open counts from this one's start:
                            // an open that waited out a request's time-out goes again at
                            // once, so a server that holds a step is told every few seconds.
                            st->countdown = std::max(0, st->timeout * 10 - st->open_ticks);
                        }
                        break;
                    }
                    if (left <= 0) {
                        st->state = ST_DISCONNECTED;
                        st->countdown = st->timeout * 10;
                        a.close_event = true;
                    }
                    break;
            }
            if (a.close_event || a.reopen) {
                st->refs.fetch_add(1);
                todo.push_back(a);
            }
        }
        if (++g_ticks % 300 == 0) VCX_LOG(3, "===> list num:%d", int(g_list.size()));
    }
    for (const action& a : todo) {
        if (a.close_event) emit(a.st, VCX_STREAM_CLOSE);
        if (a.reopen) reopen(a.st);
        vcx_stream_unref(a.st);
    }
}

int vcx_stream_list_count() {
    std::lock_guard<std::mutex> guard(g_list_lock);
    return int(g_list.size());
}
