#define VCX_FILE "vcx_stream"
#include "vcx_stream.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

#include "h264_framer.h"
#include "pt_msg.h"
#include "rtsp_session.h"
#include "vx_scheduler.h"

struct vcx_stream2 {
    rtsp_session* session = nullptr;
    frm_ctx* video = nullptr;
    frm_ctx* meta = nullptr;
    frm_ctx* jpeg = nullptr;
    _NET_DEV_MEDIA_FRAME audio{};
    int video_type = 0;  // 0 H.264, 1 H.265, 2 JPEG
    int audio_type = 2;  // 0 PCMA mono, 1 PCMA stereo, 2 PCMU, 3 AAC
    vcx_stream* st = nullptr;
    int errors = 0;
};

namespace {

// The live session list, newest first; each entry holds the list's reference.
std::mutex g_list_lock;
std::vector<vcx_stream*> g_list;
unsigned g_ticks;

void emit(vcx_stream* st, uint32_t id, uint32_t size = 0, void* data = nullptr) {
    if (!st->cb.cb) return;
    vcx_conn_event ev{id, 0, size, data};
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

void ensure_timer() {
    static std::once_flag once;
    std::call_once(once, [] { vx_timer_add(100, timer_cb, nullptr, nullptr); });
}

void on_description(vcx_stream2* c, const rtp_stream_info* info) {
    const char* sdp = info->sdp_text;
    VCX_LOG(3, "\n========== sdp ==========\n[%s]\n=========================", sdp);
    if (strstr(sdp, "H265/90000")) {
        c->video_type = 1;
        VCX_LOG(2, "rc: vt: H265");
    } else if (strstr(sdp, "JPEG/90000")) {
        c->video_type = 2;
        VCX_LOG(2, "rc: vt: JPEG");
    } else {
        c->video_type = 0;
        VCX_LOG(2, "rc: vt: H264");
    }
    if (strstr(sdp, "PCMA/8000/1")) {
        c->audio_type = 0;
        VCX_LOG(2, "rc: at: PCMA/1");
    } else if (strstr(sdp, "PCMA/8000/2")) {
        c->audio_type = 1;
        VCX_LOG(2, "rc: at: PCMA/2");
    } else if (strstr(sdp, "MPEG4-GENERIC/8000/1")) {
        c->audio_type = 3;
        VCX_LOG(2, "rc: at: MPEG4-GENERIC/1");
    } else {
        c->audio_type = 2;
        VCX_LOG(2, "rc: at: PCMU/1");
    }
    emit(c->st, VCX_STREAM_HEAD, sizeof *info, const_cast<rtp_stream_info*>(info));
}

void deliver(vcx_stream* st, frm_t* frame) {
    uint32_t total = 0;
    _NET_DEV_MEDIA_FRAME* hdr = frame->frm_get(frame, &total);
    emit(st, VCX_STREAM_FRAME, sizeof(_NET_DEV_MEDIA_FRAME), hdr);
    frame->frm_unref(frame);
}

void on_video(vcx_stream2* c, const rtp_packet* pkt) {
    vcx_stream* st = c->st;
    frm_t* frame = nullptr;
    int r = c->video_type == 2
                ? h264_jpeg_fill(c->jpeg, pkt->data, pkt->length, &frame)
                : h264_frm_fill(c->video, pkt->data, pkt->length, &frame, c->video_type == 1);
    if (r == 1 && frame) {
        if (!st->first_reported.exchange(true)) emit(st, VCX_STREAM_OPENED);
        st->countdown = st->timeout * 10;
        uint32_t total = 0;
        _NET_DEV_MEDIA_FRAME* hdr = frame->frm_get(frame, &total);
        if (hdr->frame_type >= NET_DEV_MEDIA_FRAME_TYPE_I &&
            hdr->frame_type <= NET_DEV_MEDIA_FRAME_TYPE_B) {
            uint16_t prev = st->last_video_no;
            if (hdr->frame_no != static_cast<uint16_t>(prev + 1))
                VCX_LOG(2, "lost frm, t:%d, cur_no:%d, pre_no:%d [hdl:%p, url:%s, proto:%d]",
                        hdr->frame_type, hdr->frame_no, prev, static_cast<void*>(st), st->url,
                        st->protocol);
            st->last_video_no = hdr->frame_no;
        }
        deliver(st, frame);
    } else if (r < 0) {
        if (c->errors++ == 0) emit(st, VCX_STREAM_ERR);
    }
}

void on_audio(vcx_stream2* c, const rtp_packet* pkt) {
    // The fillers write a header in front of the payload, so they get a private copy.
    uint8_t buf[RTP_MAX_PACKET];
    if (pkt->length > sizeof buf) return;
    memcpy(buf, pkt->data, pkt->length);
    int r = c->audio_type == 3
                ? h264_aac_fill(&c->audio, buf, pkt->length, pkt->timestamp)
                : h264_g711_fill(&c->audio, buf, pkt->length, pkt->timestamp, c->audio_type);
    if (r >= 0)
        emit(c->st, VCX_STREAM_FRAME, sizeof c->audio, &c->audio);
    else
        VCX_LOG(1, "AUDIO FRAME ERR fr->len:%d", static_cast<int>(pkt->length));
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
        emit(st, VCX_STREAM_CLOSE);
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
            return on_audio(c, pkt);
        case RTP_KIND_META:
            return on_meta(c, pkt);
        default:
            VCX_LOG(4, "unknow frame type!");
    }
}

void exception_callback(void* user, int why) {
    auto* c = static_cast<vcx_stream2*>(user);
    vcx_stream* st = c->st;
    VCX_LOG(2, " fin u:%p, ref:%d, ll:%p, why:%x", static_cast<void*>(st), st->refs.load(),
            static_cast<void*>(c), static_cast<unsigned>(why));
    if (why != RTSP_WHY_DESTROYED) return;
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
    {
        std::lock_guard<std::mutex> guard(st->lock);
        st->ctx = c;
    }
    // The RTSP client takes 0 TCP, 1 UDP, 2 multicast.
    int transport = st->protocol == 0   ? RTSP_TRANSPORT_TCP
                    : st->protocol == 1 ? RTSP_TRANSPORT_UDP
                                        : RTSP_TRANSPORT_MULTICAST;
    int err = rtsp_session_open(s, st->url, transport, or_none(st->user), or_none(st->password));
    if (err != 0) {
        VCX_LOG(4, "open session failed, err:%d\n", err);
        rtsp_session_destroy(s);  // ends the context through the exception callback
        return -1;
    }
    rtsp_session_set_started(s);
    err = rtsp_session_play(s, 0, 0);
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
    rtsp_session* s = nullptr;
    {
        std::lock_guard<std::mutex> guard(st->lock);
        VCX_LOG(2, " close >> u:%p, ref:%d, ll:%p", static_cast<void*>(st), st->refs.load(),
                static_cast<void*>(st->ctx));
        if (st->ctx) s = st->ctx->session;
    }
    // A session the manager no longer holds was closed already; destroy leaves it alone.
    if (s) rtsp_session_destroy(s);
    return 0;
}

vcx_stream* vcx_net_st_open(const char* url, int protocol, const char* user, const char* password,
                            const vcx_stream_cb* cb) {
    ensure_timer();
    vcx_stream* st = __vcx_stream_new(5, url, VCX_STREAM_LIVE, protocol, user, password, cb);
    st->state = ST_OBTAINED_URL;
    // Marked opened before the RTSP session starts, so that a description arriving
    // before the open call returns is not dropped.
    st->opened = true;
    if (__stream2_open(st) == 0)
        st->state = ST_OPENED;
    else
        st->opened = false;
    std::lock_guard<std::mutex> guard(g_list_lock);
    g_list.insert(g_list.begin(), st);
    return st;
}

int vcx_net_st_close(vcx_stream* st) {
    std::lock_guard<std::mutex> guard(g_list_lock);
    auto it = std::find(g_list.begin(), g_list.end(), st);
    if (it == g_list.end()) return 0;
    g_list.erase(it);
    {
        std::unique_lock<std::mutex> lock(st->lock);
        bool was_opened = st->opened.exchange(false);
        lock.unlock();
        if (was_opened) __stream2_close(st);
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
    rtsp_session* s = nullptr;
    {
        std::lock_guard<std::mutex> guard(st->lock);
        if (st->ctx) s = st->ctx->session;
    }
    if (!s) return -1;
    switch (command) {
        case 1:
        case 4:
            return rtsp_session_play(s, value, 0);
        case 2:
            return rtsp_session_pause(s);
        case 3:
            return rtsp_session_play(s, 0, value);
        default:
            return -1;
    }
}

int vcx_net_rec_close(vcx_stream* st) {
    if (st->kind == VCX_STREAM_PLAYBACK) __stream2_close(st);
    vcx_stream_unref(st);
    return 0;
}

void vcx_stream_timer_step() {
    std::lock_guard<std::mutex> guard(g_list_lock);
    for (vcx_stream* st : g_list) {
        int left = --st->countdown;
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
                if (st->opened.exchange(false)) __stream2_close(st);
                st->first_reported = false;
                st->opened = true;
                if (__stream2_open(st) == 0) {
                    st->state = ST_OPENED;
                    st->countdown = st->timeout * 10;
                } else {
                    st->opened = false;
                    st->state = ST_DISCONNECTED;
                }
                break;
            default:
                if (left <= 0) {
                    st->state = ST_DISCONNECTED;
                    st->countdown = st->timeout * 10;
                    emit(st, VCX_STREAM_CLOSE);
                }
                break;
        }
    }
    if (++g_ticks % 300 == 0) VCX_LOG(3, "===> list num:%d", int(g_list.size()));
}

int vcx_stream_list_count() {
    std::lock_guard<std::mutex> guard(g_list_lock);
    return int(g_list.size());
}
