#include "rtsp_session.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "base/byte_reader.h"
#include "base/log_limit.h"
#include "base/port_text.h"
#include "net/net_connect.h"
#include "rtp_port_pool.h"
#include "rtsp_util.h"
#include "rtspwatch.h"

namespace {

// ---- manager -----------------------------------------------------------------------

struct session_mgr {
    vx_mutex* lock;
    vx_list* sessions;  // newest first; each node stands for the session's creation reference
};

std::mutex g_mgr_guard;  // guards the manager pointer itself
session_mgr* g_mgr = nullptr;
vx_gsource_scheduler* g_scheduler = nullptr;

// Sessions unlinked from the manager and not freed yet (the loops still hold them), for an
// owner's release (rtsp_session_mgr_drain); while a drain runs no TEARDOWN answer is waited for.
// Never destroyed: the loops free sessions while the process exits (a static's destructor ran
// under a loop's notify).
struct Dying {
    std::mutex lock;
    std::condition_variable freed;
    int count = 0;  // guarded by lock
};
Dying& dying() {
    static Dying* d = new Dying;
    return *d;
}
std::atomic<int> g_draining{0};

void count_dying() {
    std::lock_guard<std::mutex> guard(dying().lock);
    ++dying().count;
}

void sched_add(vx_gsource* record, uint32_t weight) {
    vx_mutex_lock(g_scheduler->lock);
    vx_gsource_scheduler_add(g_scheduler, record, weight);
    vx_mutex_unlock(g_scheduler->lock);
}

void sched_del(vx_gsource* record) {
    vx_mutex_lock(g_scheduler->lock);
    vx_gsource_scheduler_del(g_scheduler, record);
    vx_mutex_unlock(g_scheduler->lock);
}

// What a session decides once (a refusal and its reason, a request unanswered or forgotten,
// the transport or the Range taken instead, a range that plays nothing): written at the
// level the products write (1), under one limit for the library, since a server refuses so
// at every re-open of every stream of it.
base::LogLimit g_told;
#define TELL(s, fmt, ...) rtsp_log_limited(&g_told, 1, "[FC] %s: " fmt, (s)->server, ##__VA_ARGS__)
// A line of the session that its server can repeat at will.
#define DIAG(s, fmt, ...) \
    rtsp_log_limited((s)->diag, 1, "[FC] %s: " fmt, (s)->server, ##__VA_ARGS__)

// ---- events ------------------------------------------------------------------------

struct pending_event {
    int why;                // exception reason when info is null
    rtp_stream_info* info;  // a stream description (heap)
    bool play_answer = false;
    int64_t clock_ms = -1;  // a PLAY answer's: where the server plays from (-1 not named)
};

}  // namespace

struct rtsp_session_events {
    std::vector<pending_event> list;
};

namespace {

void session_ref(rtsp_session* s) { vx_atomic_add(&s->refs, 1); }

bool is_closed(const rtsp_session* s) { return __atomic_load_n(&s->closed, __ATOMIC_ACQUIRE); }

// Caller holds the session lock.
void queue_exception(rtsp_session* s, int why) { s->events->list.push_back({why, nullptr}); }

// Delivers what was collected under the lock. Called without the session lock by a
// holder of a reference; what a closed session collected is dropped.
void deliver_events(rtsp_session* s) {
    std::vector<pending_event> list;
    vx_mutex_lock(s->lock);
    list.swap(s->events->list);
    bool closed = s->closed;
    vx_mutex_unlock(s->lock);
    for (pending_event& e : list) {
        if (closed) {
        } else if (e.play_answer) {
            if (s->play_answer_cb) s->play_answer_cb(s->user, e.clock_ms);
        } else if (e.info) {
            if (s->data_cb) s->data_cb(s->user, nullptr, e.info, 0);
        } else if (s->exception_cb) {
            s->exception_cb(s->user, e.why);
        }
        my_free(e.info);
    }
}

// ---- streams -----------------------------------------------------------------------

void stream_unref(rtp_stream* st) {
    if (!vx_atomic_dec_and_test(&st->refs)) return;
    if (!st->interleaved) {
        // Only sockets no watch took (a group not joined yet): nothing watches them.
        if (st->rtp_socket >= 0) close(st->rtp_socket);
        if (st->rtcp_socket >= 0) close(st->rtcp_socket);
        if (st->session->transport == RTSP_TRANSPORT_UDP) {
            rtp_port_pool_put(st->rtp_port);
            rtp_port_pool_put(st->rtcp_port);
        }
    }
    rtsp_session_unref(st->session);
    my_free(st);
}

struct stream_watch {
    vx_gsource base;
    rtp_stream* stream;
};

void stream_watch_finalize(vx_event* record) {
    vx_event_close_fd(record);
    stream_unref(reinterpret_cast<stream_watch*>(record)->stream);
}

// Datagrams from anyone but the server's port that SETUP named are not ours (RTP) and
// not answered (RTCP): a server that still streams to a port of a closed session must
// not reach the session that took the port next.
bool from_server(const rtp_stream* st, const sockaddr_in& from, bool rtcp) {
    if (from.sin_family != AF_INET || from.sin_addr.s_addr != st->session->peer_addr) return false;
    int want =
        __atomic_load_n(rtcp ? &st->server_rtcp_port : &st->server_rtp_port, __ATOMIC_ACQUIRE);
    return want == 0 || ntohs(from.sin_port) == want;
}

void place_first_packet(rtp_stream* st, uint32_t rtp_time);

// Hands one packet of the stream's source to the owner. Called without the session lock.
void hand_on(rtp_stream* st, const uint8_t* data, size_t len) {
    rtp_packet pkt;
    if (!rtp_packet_describe(&pkt, st->kind, data, len)) return;
    __atomic_store_n(&st->session->media_since_play, 1, __ATOMIC_RELAXED);
    __atomic_store_n(&st->last_ssrc, base::be32(data + 8), __ATOMIC_RELAXED);
    __atomic_store_n(&st->last_seq, base::be16(data + 2), __ATOMIC_RELAXED);
    if (!__atomic_load_n(&st->has_origin, __ATOMIC_ACQUIRE)) place_first_packet(st, pkt.timestamp);
    if (__atomic_load_n(&st->has_origin, __ATOMIC_ACQUIRE)) {
        pkt.origin = __atomic_load_n(&st->origin, __ATOMIC_RELAXED);
        pkt.has_origin = 1;
    }
    if (st->session->data_cb) st->session->data_cb(st->session->user, &pkt, nullptr, 0);
}

void count_dropped(rtp_stream* st, uint32_t n, const char* why, uint32_t ssrc) {
    if (n == 0) return;
    const uint32_t total = __atomic_add_fetch(&st->dropped, n, __ATOMIC_RELAXED);
    DIAG(st->session, "RTP stream %p: a packet dropped (%s, SSRC %08x), %u so far.",
         static_cast<void*>(st), why, static_cast<unsigned>(ssrc), static_cast<unsigned>(total));
}

// Called without the session lock, on one receive path of the stream at a time. Packets that
// are no RTP version 2 or that their header does not fit, and packets of another source
// (rtp_source_admit), are dropped and counted.
void deliver(rtp_stream* st, const uint8_t* data, size_t len) {
    static const char* const kWhy[] = {"", "shorter than its header", "not RTP version 2",
                                       "padding past its payload"};
    rtp_header h;
    const rtp_header_result r = rtp_header_read(data, len, &h);
    if (r != RTP_HEADER_OK || len >= RTP_MAX_PACKET)
        return count_dropped(st, 1, r != RTP_HEADER_OK ? kWhy[-r] : "too long", h.ssrc);
    // A server whose encoder restarts sends under a new SSRC. Over TCP the channel names the
    // stream, over UDP the server port that SETUP named (checked by the caller): the new
    // SSRC may take over there. Without a named port the SSRC is all that tells the server's
    // stream from others.
    const bool may_change =
        st->interleaved || __atomic_load_n(&st->server_rtp_port, __ATOMIC_ACQUIRE) != 0;
    bool known = __atomic_load_n(&st->has_ssrc, __ATOMIC_ACQUIRE) != 0;
    uint32_t ssrc = __atomic_load_n(&st->ssrc, __ATOMIC_RELAXED);
    const uint32_t before = ssrc;
    uint32_t dropped = 0;
    const rtp_admit a = rtp_source_admit(&st->source, h, may_change, &known, &ssrc, &dropped);
    count_dropped(st, dropped, "of another source", h.ssrc);
    if (a == RTP_ADMIT_DROP) return;
    if (a == RTP_ADMIT_HOLD) {
        memcpy(st->source.held, data, len);
        st->source.held_len = static_cast<uint32_t>(len);
        return;
    }
    __atomic_store_n(&st->ssrc, ssrc, __ATOMIC_RELAXED);
    __atomic_store_n(&st->has_ssrc, 1, __ATOMIC_RELEASE);
    if (a == RTP_ADMIT_SWITCH) {
        DIAG(st->session, "RTP stream %p: SSRC %08x follows %08x.", static_cast<void*>(st),
             static_cast<unsigned>(ssrc), static_cast<unsigned>(before));
        hand_on(st, st->source.held, st->source.held_len);
        // The owner may have closed the session from the first one.
        if (is_closed(st->session)) return;
    }
    hand_on(st, data, len);
}

uint32_t own_ssrc(const rtp_stream* st) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(st) >> 4) ^ 0x5A17C0DEu;
}

// The watch's reference keeps the stream, and so the session, alive through the call.
int rtp_receive(vx_event* record, int revents, void*) {
    rtp_stream* st = reinterpret_cast<stream_watch*>(record)->stream;
    rtsp_session* s = st->session;
    if (revents < 0) return 0;
    uint8_t buf[RTP_MAX_PACKET];
    for (;;) {
        // A callback may have closed the session.
        if (is_closed(s)) return 0;
        sockaddr_in from{};
        socklen_t flen = sizeof from;
        ssize_t n =
            recvfrom(record->fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &flen);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                const int e = errno;
                TELL(s, "receiving RTP failed (%s), session %p: the stream stops.", strerror(e),
                     static_cast<void*>(s));
                vx_gsource_del_events(record, VX_EV_READ | VX_EV_WRITE);
            }
            break;
        }
        if (from_server(st, from, false)) deliver(st, buf, static_cast<size_t>(n));
    }
    return 1;
}

// Walks the packets of a compound RTCP packet, each of which must lie whole within what was
// received, until `found(type, packet, length)` says true; true then.
template <class Found>
bool rtcp_find(const uint8_t* p, size_t n, Found found) {
    for (size_t off = 0; off + 4 <= n;) {
        if ((p[off] & 0xC0) != 0x80) return false;  // not RTP version 2
        const size_t len = 4 * (static_cast<size_t>(base::be16(p + off + 2)) + 1);
        if (len > n - off) return false;
        if (found(p[off + 1], p + off, len)) return true;
        off += len;
    }
    return false;
}

// True when a compound RTCP packet holds a BYE (RFC 3550 6.6: the source leaves).
bool rtcp_has_bye(const uint8_t* p, size_t n) {
    return rtcp_find(p, n, [](uint8_t type, const uint8_t*, size_t) { return type == 203; });
}

// A device-form PLAY answered with a range without time (or a live PLAY in the devices'
// form answered at all), and a BYE since that PLAY went out (in either order: over UDP the
// BYE may be read before the answer) with no media before it: the server read the range by
// the RFCs and plays nothing. A BYE after media ends what played. True when the owner is to
// be told. Caller holds the session lock.
bool tell_empty_range(rtsp_session* s) {
    if (!s->bye_is_final || !s->bye_seen || s->empty_told) return false;
    if (__atomic_load_n(&s->media_since_play, __ATOMIC_RELAXED)) return false;
    s->empty_told = 1;
    TELL(s, "The server plays nothing of the range asked for (BYE), session %p.",
         static_cast<void*>(s));
    queue_exception(s, RTSP_WHY_EMPTY_RANGE);
    return true;
}

// The sender information of the first sender report in a compound RTCP packet (NTP time,
// 32.32 fixed point, and the RTP time of the same instant).
bool sender_report(const uint8_t* p, size_t n, uint64_t* ntp, uint32_t* rtp_time) {
    return rtcp_find(p, n, [&](uint8_t type, const uint8_t* sr, size_t len) {
        if (type != 200 || len < 28) return false;
        *ntp = uint64_t{base::be32(sr + 8)} << 32 | base::be32(sr + 12);
        *rtp_time = base::be32(sr + 16);
        return true;
    });
}

// A stream's RTP clock, taken from its description when the stream was made.
uint32_t stream_clock(const rtp_stream* st) { return st->clock_rate; }

// Where on the session's clock a stream's first packet lies while nothing ties the streams,
// and the session's first sender report when it comes before the stream's first packet: a
// report names the instant it is sent, and packets go out after the instant they were
// sampled at (an encoder's delay), so a stream's first packets lie before its report; their
// times must not go below 0.
constexpr double kReportLeadSeconds = 10;

void set_origin(rtp_stream* st, uint32_t origin, int tie) {
    st->tie = tie;
    __atomic_store_n(&st->origin, origin, __ATOMIC_RELAXED);
    __atomic_store_n(&st->has_origin, 1, __ATOMIC_RELEASE);
}

// A stream that nothing tied yet starts at the same place on the session's clock as every
// other such stream, by its first packet, as FFmpeg's receiver places them (the first
// packets of all streams at one instant); one of a clock not known counts from RTP time 0.
// Called without the session lock; a session killed meanwhile places nothing.
void place_first_packet(rtp_stream* st, uint32_t rtp_time) {
    rtsp_session* s = st->session;
    vx_tick_point("rtsp first packet", s);
    vx_mutex_lock(s->lock);
    if (s->closed) {
        vx_mutex_unlock(s->lock);
        return;
    }
    const uint32_t rate = stream_clock(st);
    if (!__atomic_load_n(&st->has_origin, __ATOMIC_RELAXED))
        set_origin(st, rate ? rtp_time - uint32_t(llround(kReportLeadSeconds * rate)) : 0,
                   rate ? RTP_TIE_FIRST_PACKET : RTP_TIE_NONE);
    vx_mutex_unlock(s->lock);
}

// Without RTP-Info the streams' clocks are tied by their sender reports (rtp_report_take):
// each stream from its own first report on, every report tying it again, the streams' NTP
// times on one clock; a report off the tie is not taken until the reports after it agree on a
// step of the sender's clock. Streams with no report keep the place of their first packet.
// RTP-Info, once taken, holds. Only after the PLAY's answer, whose RTP-Info comes first: a
// report read before it (UDP, a multicast group already sending) waits for the sender's next.
// Caller holds the session lock.
void take_sender_report(rtsp_session* s, rtp_stream* st, const uint8_t* data, size_t len) {
    if (!s->playing || st->tie == RTP_TIE_RTP_INFO) return;
    uint64_t ntp = 0;
    uint32_t rtp_time = 0;
    const uint32_t rate = stream_clock(st);
    if (rate == 0 || !sender_report(data, len, &ntp, &rtp_time)) return;
    const uint32_t placed = st->origin;
    uint32_t origin = 0;
    double off = 0;
    switch (rtp_report_take(&s->reports, &st->report, ntp, rtp_time, rate,
                            st->tie == RTP_TIE_FIRST_PACKET ? &placed : nullptr, kReportLeadSeconds,
                            &origin, &off)) {
        case RTP_REPORT_OFF:
            DIAG(s, "Sender report %.3f s off the stream's earlier ones, not taken.", off);
            return;
        case RTP_REPORT_STEP:
            DIAG(s,
                 "The sender's clock stepped %.3f s and stays; the stream is "
                 "tied again.",
                 off);
            break;
        case RTP_REPORT_TAKEN:
            break;
    }
    set_origin(st, origin, RTP_TIE_REPORT);
}

// Caller holds the session lock.
bool note_bye(rtsp_session* s, const uint8_t* data, size_t len) {
    if (s->empty_told || !rtcp_has_bye(data, len)) return false;
    s->bye_seen = 1;
    return tell_empty_range(s);
}

int rtcp_receive(vx_event* record, int revents, void*) {
    rtp_stream* st = reinterpret_cast<stream_watch*>(record)->stream;
    if (revents < 0) return 0;
    uint8_t buf[RTP_MAX_PACKET];
    for (;;) {
        sockaddr_in from{};
        socklen_t flen = sizeof from;
        ssize_t n =
            recvfrom(record->fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &flen);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                vx_gsource_del_events(record, VX_EV_READ | VX_EV_WRITE);
            break;
        }
        if (!from_server(st, from, true)) continue;
        uint8_t answer[RTCP_ANSWER_LEN];
        // Read without the session lock, as RTCP is answered apart from RTP delivery.
        rtcp_answer(answer, own_ssrc(st), buf, static_cast<size_t>(n),
                    __atomic_load_n(&st->last_seq, __ATOMIC_RELAXED));
        sendto(record->fd, answer, sizeof answer, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&from),
               flen);
        rtsp_session* s = st->session;
        vx_mutex_lock(s->lock);
        if (!s->closed) take_sender_report(s, st, buf, static_cast<size_t>(n));
        bool told = !s->closed && note_bye(s, buf, static_cast<size_t>(n));
        vx_mutex_unlock(s->lock);
        if (told) deliver_events(s);
    }
    return 1;
}

// The watch takes the socket (the stream's number becomes -1): it is closed with the watch.
vx_gsource* make_stream_watch(rtp_stream* st, int* fd, vx_event_dispatch_fn dispatch) {
    auto* w =
        reinterpret_cast<stream_watch*>(vx_gsource_new(VX_EV_READ, sizeof(stream_watch), *fd));
    *fd = -1;
    w->stream = st;
    vx_atomic_add(&st->refs, 1);
    w->base.dispatch = dispatch;
    w->base.finalize = stream_watch_finalize;
    return &w->base;
}

rtp_stream* rtp_stream_new(rtsp_media* media, sdp_media* m) {
    rtsp_session* s = media->session;
    auto* st = static_cast<rtp_stream*>(my_alloc(sizeof(rtp_stream)));
    memset(st, 0, sizeof *st);
    st->refs = 1;
    st->rtp_socket = st->rtcp_socket = -1;
    if (s->transport == RTSP_TRANSPORT_UDP) {
        int r = rtp_udp_pair_open(&st->rtp_port, &st->rtcp_port, &st->rtp_socket, &st->rtcp_socket);
        if (r != 0) {
            TELL(s, "no UDP ports for a stream (%s).",
                 r == RTSP_ERROR ? "every port of the range is taken" : "a port cannot be bound");
            my_free(st);
            return nullptr;
        }
    } else if (s->transport == RTSP_TRANSPORT_TCP) {
        st->interleaved = 1;
        st->rtp_port = s->next_channel;
        st->rtcp_port = s->next_channel + 1;
        s->next_channel += 2;
    } else {
        // Bound once the SETUP answer names the group's ports.
        for (int* fd : {&st->rtp_socket, &st->rtcp_socket}) {
            *fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (*fd < 0) {
                *fd = -errno;
                TELL(s, "no socket for a multicast stream: %s.", strerror(-*fd));
                continue;
            }
            // The group's ports may be open already, by the sender or other receivers.
            int buf = 2097152, on = 1;
            setsockopt(*fd, SOL_SOCKET, SO_RCVBUF, &buf, sizeof buf);
            setsockopt(*fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            setsockopt(*fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
        }
        st->rtp_port = st->rtcp_port = 0;
    }
    st->media = m;
    st->session = s;
    session_ref(s);
    st->kind = rtp_media_kind_of(sdp_str(m->media));
    sdp_rtpmap map{};
    st->clock_rate = sdp_media_get_rtpmap(m, &map) ? map.clock_rate : 0;
    if (st->clock_rate == 0 && st->kind == RTP_KIND_VIDEO) st->clock_rate = 90000;
    rtp_stream_info* info = static_cast<rtp_stream_info*>(my_alloc(sizeof(rtp_stream_info)));
    rtp_stream_describe(info, st->kind, m, s->sdp_text);
    s->events->list.push_back({0, info});
    if (s->transport == RTSP_TRANSPORT_UDP) {
        st->rtp_watch = make_stream_watch(st, &st->rtp_socket, rtp_receive);
        st->rtcp_watch = make_stream_watch(st, &st->rtcp_socket, rtcp_receive);
    }
    return st;
}

void rtp_stream_attach(rtp_stream* st) {
    if (st->interleaved || !st->rtp_watch) return;
    const char* type = sdp_str(st->media->media);
    sched_add(st->rtp_watch, type && strstr(type, "video") ? 10 : 5);
    sched_add(st->rtcp_watch, 1);
}

void rtp_stream_release(rtp_stream* st) {
    for (vx_gsource** w : {&st->rtp_watch, &st->rtcp_watch}) {
        if (!*w) continue;
        if ((*w)->loop) sched_del(*w);
        vx_gsource_unref(*w);
        *w = nullptr;
    }
    stream_unref(st);
}

void media_free(rtsp_media* media) {
    if (!media) return;
    while (media->streams) {
        rtp_stream* st = static_cast<rtp_stream*>(media->streams->data);
        media->streams = vx_list_delete_link(media->streams, media->streams);
        rtp_stream_release(st);
    }
    sdp_message_free(media->sdp);
    my_free(media->base_url);
    my_free(media);
}

// ---- requests ----------------------------------------------------------------------

std::string url_uri(const rtsp_session* s) {
    return std::string("rtsp://") + s->url.host + ":" + s->url.port + s->url.path;
}

// Caller holds the session lock.
int send_request(rtsp_session* s, uint32_t method, const std::string& uri,
                 std::initializer_list<std::pair<uint32_t, std::string>> fields, bool auth,
                 uint32_t* cseq_out = nullptr) {
    std::string u = uri.substr(0, 4095);
    rtsp_message msg{};
    rtsp_message_init_request(&msg, method, u.c_str());
    uint32_t cseq = ++s->cseq;
    rtsp_message_add_header(&msg, RTSP_HDR_CSEQ, std::to_string(cseq).c_str());
    if (auth && s->auth && s->auth->realm) {
        char* value = rtsp_auth_header(s->auth, rtsp_method_as_text(method), u.c_str());
        rtsp_message_add_header(&msg, RTSP_HDR_AUTHORIZATION, value);
        my_free(value);
    }
    for (const auto& [field, value] : fields)
        if (!value.empty()) rtsp_message_add_header(&msg, field, value.c_str());
    int r = s->conn ? rtsp_watch_send_message(&msg, s->conn) : RTSP_EINVAL;
    rtsp_message_unset(&msg);
    if (r == 0 && method == RTSP_PLAY) {
        // A BYE from now on is judged by this PLAY's answer.
        s->bye_is_final = 0;
        s->bye_seen = 0;
        __atomic_store_n(&s->media_since_play, 0, __ATOMIC_RELAXED);
    }
    if (r == 0 &&
        (method & (RTSP_DESCRIBE | RTSP_SETUP | RTSP_PLAY | RTSP_PAUSE | RTSP_SET_PARAMETER))) {
        // A request still waiting keeps its own place, found again by its CSeq.
        if (s->pending && s->state == 1) {
            if (s->earlier_count == RTSP_EARLIER_MAX) {
                TELL(s, "No answer yet to %d requests, the oldest (cseq %d) forgotten.",
                     RTSP_EARLIER_MAX, static_cast<int>(s->earlier[0].cseq));
                memmove(s->earlier, s->earlier + 1, sizeof s->earlier - sizeof s->earlier[0]);
                --s->earlier_count;
            }
            s->earlier[s->earlier_count++] = {s->wait_cseq, s->pending, std::max(0, s->wait_ticks)};
        }
        s->wait_cseq = cseq;
        s->pending = method;
        s->wait_ticks = 0;
    }
    if (cseq_out) *cseq_out = cseq;
    return r;
}

std::string session_field(const rtsp_session* s) { return s->session_id ? s->session_id : ""; }

// ---- session -----------------------------------------------------------------------

void session_free(rtsp_session* s) {
    vx_mutex_lock(s->lock);
    vx_mutex_unlock(s->lock);
    if (s->exception_cb) s->exception_cb(s->user, RTSP_WHY_DESTROYED);
    for (pending_event& e : s->events->list) my_free(e.info);
    delete s->events;
    delete s->diag;
    vx_mutex_free(s->lock);
    if (s->socket >= 0) close(s->socket);
    rtsp_url_clear(&s->url);
    rtsp_auth_free(s->auth);
    my_free(s->sdp_text);
    my_free(s->session_id);
    my_free(s);
    std::lock_guard<std::mutex> guard(dying().lock);
    --dying().count;
    dying().freed.notify_all();
}

// How long a connect may take (ms).
constexpr int kConnectMs = 3000;

struct session_timer {
    vx_gsource base;
    rtsp_session* session;
};

void timer_finalize(vx_event* record) {
    rtsp_session_unref(reinterpret_cast<session_timer*>(record)->session);
}

int on_message(io_watch*, rtsp_message* msg, void* user);
int conn_closed(io_watch*, void* user);
int conn_error(io_watch* w, int, void* user);
void conn_destroyed(void* user);

// 0 when connected (the connection watch runs and DESCRIBE is sent), else the socket
// error. Caller holds the session lock.
int conn_writable(rtsp_session* s) {
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(s->socket, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
        err = errno;
        rtsp_log(1, "[FC] rtsp_conn_writable()->getsockopt() err:%d", err);
        return err ? err : EIO;
    }
    if (err) {
        TELL(s, "connecting failed: %s.", strerror(err));
        return err;
    }
    session_ref(s);
    s->conn = io_watch_new(s->socket, on_message, conn_closed, conn_error, s, conn_destroyed);
    rtsp_ctx_set_peer(s->conn->reader, s->server);
    s->socket = -1;
    if (s->timer->loop) vx_event_set_timeout(s->timer, 1.0);
    sched_add(&s->conn->base, 5);
    rtsp_send_describe(s);
    return 0;
}

// Takes the timer and the connection off the loops (the TEARDOWN wait is over, or there
// was none). Caller holds the session lock.
void end_connection(rtsp_session* s) {
    s->linger_ticks = 0;
    s->teardown_cseq = 0;
    for (vx_gsource** w : {&s->timer, reinterpret_cast<vx_gsource**>(&s->conn)}) {
        if (!*w) continue;
        sched_del(*w);
        vx_gsource_unref(*w);
        *w = nullptr;
    }
}

void keep_alive_tick(rtsp_session* s) {
    ++s->ticks;
    int period = s->timeout / 2;
    if (s->ticks >= period) {
        if (s->ticks & 1)
            send_request(s, RTSP_OPTIONS, url_uri(s), {{RTSP_HDR_ACCEPT, "application/sdp"}}, false,
                         &s->keepalive_cseq);
        else
            send_request(s, RTSP_GET_PARAMETER, url_uri(s), {{RTSP_HDR_SESSION, session_field(s)}},
                         false, &s->keepalive_cseq);
        s->ticks = 0;
    }
    // A request (or keep-alive) without answer for the session time-out ends the session:
    // a server that stops answering must not hold a playback open for ever.
    bool late = false;
    for (int i = 0; i < s->earlier_count; ++i) late |= ++s->earlier[i].ticks > s->timeout;
    if (late) {
        s->earlier_count = 0;
        if (s->wait_ticks >= 0) s->wait_ticks = s->timeout;  // reported below, once
    }
    bool waiting = s->pending != 0 || s->keepalive_cseq != 0 || late;
    if (!waiting || s->wait_ticks < 0) return;
    const int limit = s->playing ? s->timeout : std::min(s->timeout, RTSP_OPEN_ANSWER_S);
    if (++s->wait_ticks > limit) {
        TELL(s, "RTSP request without answer for %d s, session %p.", limit, static_cast<void*>(s));
        s->wait_ticks = -1;
        queue_exception(s, RTSP_WHY_TIMEOUT);
    }
}

// The timer's reference keeps the session alive through the call.
int timer_dispatch(vx_event* record, int revents, void*) {
    rtsp_session* s = reinterpret_cast<session_timer*>(record)->session;
    vx_tick_point("rtsp timer", s);
    vx_mutex_lock(s->lock);
    if (s->closed) {
        int keep = s->linger_ticks > 0;
        if (keep && (--s->linger_ticks == 0 || g_draining.load())) {
            rtsp_log(3, "No answer to TEARDOWN, session %p: closing.", static_cast<void*>(s));
            end_connection(s);
        }
        vx_mutex_unlock(s->lock);
        return keep;
    }
    if (s->conn) {
        keep_alive_tick(s);
        vx_mutex_unlock(s->lock);
        deliver_events(s);
        return 1;
    }
    // The connect's end is polled at each tick (net::kConnectPollMs).
    (void)revents;
    const int ended = s->socket >= 0 ? net::connect_wait(s->socket, 0) : -EBADF;
    int err = ended < 0 ? -ended : ETIMEDOUT;
    if (ended == 1) {
        err = conn_writable(s);
        if (err == 0) {
            vx_mutex_unlock(s->lock);
            deliver_events(s);
            return 1;
        }
    } else if (ended == 0 && --s->connect_ticks > 0) {
        vx_mutex_unlock(s->lock);
        return 1;
    }
    // The owner learns of the failure now and of the release later (255).
    TELL(s, "connecting failed: %s.", strerror(err));
    queue_exception(s, err);
    vx_mutex_unlock(s->lock);
    deliver_events(s);
    return 0;
}

// The connection watch's reference keeps the session alive through these calls.
void conn_ended(rtsp_session* s, int why) {
    vx_mutex_lock(s->lock);
    if (s->closed)
        end_connection(s);  // no TEARDOWN answer will come
    else
        queue_exception(s, why);  // a stream that stops is reported: the owner may re-open it
    vx_mutex_unlock(s->lock);
    deliver_events(s);
}

int conn_closed(io_watch*, void* user) {
    conn_ended(static_cast<rtsp_session*>(user), RTSP_ECONNCLOSED);
    return 0;
}

int conn_error(io_watch* w, int, void* user) {
    conn_ended(static_cast<rtsp_session*>(user), w->read_error > 0 ? w->read_error : EIO);
    return 0;
}

void conn_destroyed(void* user) { rtsp_session_unref(static_cast<rtsp_session*>(user)); }

int bind_group(int fd, const char* group, int port) {
    if (fd < 0) return fd;
    ip_mreq mreq{};
    if (inet_pton(AF_INET, group, &mreq.imr_multiaddr) != 1) return -EINVAL;
    // Bound to the group itself: only its datagrams arrive on this socket.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr = mreq.imr_multiaddr;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -errno;
    mreq.imr_interface.s_addr = htonl(INADDR_ANY);
    if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof mreq) != 0) return -errno;
    return 0;
}

}  // namespace

int rtp_multicast_bind(rtsp_media* media, uint32_t setup_cseq, const char* destination,
                       int rtp_port, int rtcp_port) {
    for (vx_list* l = media->streams; l; l = l->next) {
        auto* st = static_cast<rtp_stream*>(l->data);
        if (st->setup_cseq != setup_cseq || st->interleaved || st->rtp_watch) continue;
        int r = bind_group(st->rtp_socket, destination, rtp_port);
        if (r == 0) r = bind_group(st->rtcp_socket, destination, rtcp_port);
        if (r != 0) {
            TELL(media->session, "joining the multicast group '%s' failed: %s.", destination,
                 strerror(-r));
            return RTSP_ESYS;
        }
        st->rtp_port = rtp_port;
        st->rtcp_port = rtcp_port;
        st->rtp_watch = make_stream_watch(st, &st->rtp_socket, rtp_receive);
        st->rtcp_watch = make_stream_watch(st, &st->rtcp_socket, rtcp_receive);
        rtp_stream_attach(st);
        return RTSP_OK;
    }
    return RTSP_ERROR;
}

namespace {

// The value of one parameter of a Transport field ("server_port=5000-5001"), the key
// matched whole and without case; false when absent.
bool transport_param(const char* transport, const char* key, std::string* value) {
    size_t klen = strlen(key);
    for (const char* p = transport; p && *p;) {
        const char* end = strchr(p, ';');
        size_t len = end ? static_cast<size_t>(end - p) : strlen(p);
        while (len && *p == ' ') ++p, --len;
        if (len > klen && p[klen] == '=' && strncasecmp(p, key, klen) == 0) {
            *value = std::string(p + klen + 1, len - klen - 1);
            return true;
        }
        p = end ? end + 1 : nullptr;
    }
    return false;
}

// "a-b" or "a" (then b = a + 1); ports 1..65535.
bool port_range(const std::string& text, int* a, int* b) {
    char* end = nullptr;
    long x = strtol(text.c_str(), &end, 10);
    long y = x + 1;
    if (end == text.c_str()) return false;
    if (*end == '-') {
        const char* q = end + 1;
        y = strtol(q, &end, 10);
        if (end == q) return false;
    }
    if (*end != '\0' || x < 1 || x > 65535 || y < 1 || y > 65535) return false;
    *a = static_cast<int>(x);
    *b = static_cast<int>(y);
    return true;
}

void handle_transport(rtsp_session* s, uint32_t cseq, const char* transport) {
    if (!s->media || !transport) return;
    std::string v;
    if (strstr(transport, "multicast")) {
        std::string dest;
        transport_param(transport, "destination", &dest);
        int a = 0, b = 0;
        if (transport_param(transport, "port", &v)) port_range(v, &a, &b);
        rtp_multicast_bind(s->media, cseq, dest.substr(0, 127).c_str(), a, b);
        return;
    }
    for (vx_list* l = s->media->streams; l; l = l->next) {
        auto* st = static_cast<rtp_stream*>(l->data);
        if (st->setup_cseq != cseq) continue;
        int a = 0, b = 0;
        if (st->interleaved && transport_param(transport, "interleaved", &v) &&
            sscanf(v.c_str(), "%d-%d", &a, &b) == 2) {
            st->rtp_port = a;
            st->rtcp_port = b;
        }
        if (!st->interleaved && transport_param(transport, "server_port", &v) &&
            port_range(v, &a, &b)) {
            __atomic_store_n(&st->server_rtp_port, a, __ATOMIC_RELEASE);
            __atomic_store_n(&st->server_rtcp_port, b, __ATOMIC_RELEASE);
        }
        if (transport_param(transport, "ssrc", &v) && !v.empty() && v.size() <= 8 &&
            strspn(v.c_str(), "0123456789abcdefABCDEF") == v.size()) {
            __atomic_store_n(&st->ssrc, static_cast<uint32_t>(strtoul(v.c_str(), nullptr, 16)),
                             __ATOMIC_RELAXED);
            __atomic_store_n(&st->has_ssrc, 1, __ATOMIC_RELEASE);
        }
    }
}

// The stream of the last SETUP is dropped, so that the SETUP can go out again for the
// same media (after a 401, or on the other transport after a 461).
void redo_last_setup(rtsp_session* s) {
    if (!s->media || s->media->next == 0) return;
    vx_list* last = s->media->streams;
    while (last && last->next) last = last->next;
    if (last) {
        auto* st = static_cast<rtp_stream*>(last->data);
        s->media->streams = vx_list_delete_link(s->media->streams, last);
        if (st->interleaved) s->next_channel -= 2;
        rtp_stream_release(st);
    }
    --s->media->next;
    rtsp_send_setup(s);
}

// A live stream's PLAY in the session's form.
// True when the answer names a standard RTSP server in its Server field.
bool names_standard_server(rtsp_message* msg) {
    const char* server = nullptr;
    if (rtsp_message_get_header(msg, RTSP_HDR_SERVER, &server) != 0 || !server) return false;
    static const char* const kStandard[] = {"gstreamer", "live555",   "lavf",   "vlc",  "wowza",
                                            "mediamtx",  "gortsplib", "darwin", "helix"};
    std::string name(server, strnlen(server, 256));
    for (char& c : name) c = char(tolower(static_cast<unsigned char>(c)));
    for (const char* k : kStandard)
        if (name.find(k) != std::string::npos) return true;
    return false;
}

int send_live_play(rtsp_session* s) {
    if (s->live_form == RTSP_LIVE_DEVICE && s->standard_server) {
        TELL(s, "The server names itself a standard one: live PLAY with the open range.");
        s->live_form = RTSP_LIVE_OPEN;
    }
    switch (s->live_form) {
        case RTSP_LIVE_DEVICE:
            return rtsp_send_play_fields(s, nullptr, RTSP_DEVICE_RANGE_START);
        case RTSP_LIVE_OPEN:
            return rtsp_send_play(s, 0, 0);
        default:
            return rtsp_send_play_fields(s, nullptr, nullptr);
    }
}

// The PLAY asked for, in the form it was asked in.
int send_wanted_play(rtsp_session* s) {
    if (s->live_form >= 0) return send_live_play(s);
    return s->play_fields ? rtsp_send_play_fields(s, s->play_scale_text, s->play_range_text)
                          : rtsp_send_play(s, s->play_start, s->play_scale);
}

// `cseq`: the request the answer was taken for (its own CSeq, or the oldest waiting).
int handle_handshake(rtsp_session* s, uint32_t pending, uint32_t cseq, rtsp_message* msg) {
    if (pending == RTSP_DESCRIBE) {
        if (s->media) {
            rtsp_log(2, "[FC] Session %p already has medium binded.", static_cast<void*>(s));
            return RTSP_ERROR;
        }
        if (msg->body && msg->body_size && __atomic_load_n(&s->started, __ATOMIC_RELAXED)) {
            my_free(s->sdp_text);
            s->sdp_text = my_strndup(reinterpret_cast<char*>(msg->body), msg->body_size);
        }
        sdp_message* sdp = nullptr;
        sdp_message_new(&sdp);
        if (!msg->body || sdp_message_parse_buffer(reinterpret_cast<char*>(msg->body),
                                                   msg->body_size, sdp) != 0) {
            rtsp_log(1, "[FC] Device DESCRIBE response, invalid SDP info");
            sdp_message_free(sdp);
            queue_exception(s, RTSP_WHY_BAD_ANSWER);
            return RTSP_EPARSE;
        }
        uint32_t count = sdp_message_medias_len(sdp);
        if (count == 0) {
            rtsp_log(1, "[FC] Media dosn't have stream!");
            sdp_message_free(sdp);
            queue_exception(s, RTSP_WHY_BAD_ANSWER);
            return RTSP_ERROR;
        }
        rtsp_log(3, "Media has %d stream(s).", static_cast<int>(count));
        const char* base = nullptr;
        std::string base_url;
        if (rtsp_message_get_header(msg, RTSP_HDR_CONTENT_BASE, &base) == 0)
            base_url = base;
        else
            base_url = std::string(s->url.scheme ? s->url.scheme : "rtsp") + "://" + s->url.host +
                       ":" + s->url.port + s->url.path;
        auto* media = static_cast<rtsp_media*>(my_alloc(sizeof(rtsp_media)));
        *media = rtsp_media{my_strdup(base_url.c_str()), nullptr, sdp, count, 0, s};
        s->media = media;
        rtsp_send_setup(s);
        return RTSP_OK;
    }
    if (pending == RTSP_SETUP || pending == RTSP_PLAY) {
        const char* transport = nullptr;
        if (rtsp_message_get_header(msg, RTSP_HDR_TRANSPORT, &transport) == 0)
            handle_transport(s, cseq, transport);
        const char* session = nullptr;
        if (rtsp_message_get_header(msg, RTSP_HDR_SESSION, &session) != 0) {
            rtsp_log(1, "[FC] Server SETUP response, No 'Session:' field.");
            queue_exception(s, RTSP_WHY_BAD_ANSWER);
            return RTSP_ERROR;
        }
        if (!s->session_id) {
            std::string id(session);
            s->session_id = my_strdup(id.substr(0, id.find(';')).c_str());
            s->timeout = 60;
            if (const char* t = strstr(session, "timeout=")) s->timeout = atoi(t + 8);
            if (s->timeout <= 0) s->timeout = 60;
        }
        if (s->media && s->media->next < s->media->count) {
            rtsp_send_setup(s);
        } else if (pending == RTSP_SETUP) {
            s->state = 1;
            // A PLAY asked for during the set-up goes out now with what was asked.
            if (s->play_wanted) send_wanted_play(s);
        }
    }
    return RTSP_OK;
}

// The request that is waited for goes out again (a 401 was answered with credentials); it
// takes the place of the one answered.
void resend_pending(rtsp_session* s) {
    uint32_t method = s->pending;
    s->pending = 0;
    s->wait_cseq = 0;
    if (method == RTSP_DESCRIBE)
        rtsp_send_describe(s);
    else if (method == RTSP_PLAY)
        send_wanted_play(s);
    else if (method == RTSP_PAUSE)
        rtsp_send_pause(s);
    else if (method == RTSP_SET_PARAMETER)
        rtsp_send_set_parameter(s);
    else if (method == RTSP_SETUP)
        redo_last_setup(s);
}

void tell_play_answer(rtsp_session* s, rtsp_message* msg);

// The answer to a request that a later one overtook: its refusal is reported, a PLAY's 200 told
// as every PLAY's is (a seek paused at once, a resume with a speed right after it: the owner
// matches the answers to its PLAYs in their order). True when `cseq` was such a request.
bool answer_earlier(rtsp_session* s, uint32_t cseq, rtsp_message* msg) {
    const uint32_t code = msg->code;
    for (int i = 0; i < s->earlier_count; ++i) {
        if (s->earlier[i].cseq != cseq) continue;
        const uint32_t method = s->earlier[i].method;
        memmove(s->earlier + i, s->earlier + i + 1,
                sizeof s->earlier[0] * size_t(s->earlier_count - i - 1));
        --s->earlier_count;
        if (code == 200 && method == RTSP_PLAY) tell_play_answer(s, msg);
        if (code != 200) {
            TELL(s, "RTSP response code(%d) != 200 OK.", static_cast<int>(code));
            queue_exception(s, static_cast<int>(RTSP_WHY_REFUSED | (code & 0xFFFF)));
        }
        return true;
    }
    return false;
}

// Every refusal reaches the owner, whatever request it answers.
void refuse(rtsp_session* s, uint32_t code) {
    TELL(s, "RTSP response code(%d) != 200 OK.", static_cast<int>(code));
    bool started = __atomic_load_n(&s->started, __ATOMIC_RELAXED);
    queue_exception(s, s->pending == RTSP_DESCRIBE && started
                           ? static_cast<int>(RTSP_WHY_DESCRIBE_FAILED)
                           : static_cast<int>(RTSP_WHY_REFUSED | (code & 0xFFFF)));
    s->pending = 0;
    s->wait_cseq = 0;
}

// The last part of a media's control attribute: what its SETUP adds to the base URL, and
// what names it in an RTP-Info.
std::string control_name(const sdp_media* m) {
    const char* control = sdp_media_get_attribute_val(const_cast<sdp_media*>(m), "control");
    std::string c = control ? control : "";
    if (c.rfind('/') != std::string::npos) c = c.substr(c.rfind('/') + 1);
    return c;
}

// The RTP-Info of the first PLAY answer ("url=...;seq=...;rtptime=..." per stream, comma
// separated): each stream's RTP time at the start of the play range. Taken only when it
// names every stream, so that all of a session's streams count from the same instant or
// none does; it takes the place of the first packets' (UDP packets read before the
// answer). Later answers (a seek, a speed) leave the origins alone, so the times run on.
// Caller holds the session lock.
void take_rtp_info(rtsp_session* s, const rtsp_message* msg) {
    if (s->play_answered || !s->media || !s->media->streams) return;
    s->play_answered = 1;
    struct Entry {
        std::string url;
        uint32_t rtptime = 0;
    };
    std::vector<Entry> entries;
    const char* text = nullptr;
    for (uint32_t i = 0; rtsp_message_get_header_at(msg, RTSP_HDR_RTP_INFO, i, &text) == 0; ++i) {
        const std::string all = text;
        Entry e;
        bool timed = false;
        for (size_t p = 0; p < all.size();) {
            size_t semi = all.find(';', p);
            if (semi == std::string::npos) semi = all.size();
            std::string field = all.substr(p, semi - p);
            field.erase(0, field.find_first_not_of(' '));
            field.erase(field.find_last_not_of(' ') + 1);
            if (field.rfind("url=", 0) == 0) {
                e.url = field.substr(4);
            } else if (field.rfind("rtptime=", 0) == 0) {
                const std::string v = field.substr(8);
                timed = !v.empty() && v.size() <= 10 &&
                        v.find_first_not_of("0123456789") == std::string::npos &&
                        std::stoull(v) <= 0xFFFFFFFFull;
                if (timed) e.rtptime = static_cast<uint32_t>(std::stoull(v));
            }
            p = semi + 1;
        }
        if (timed) entries.push_back(e);
    }
    std::vector<std::pair<rtp_stream*, uint32_t>> found;
    size_t streams = 0;
    for (vx_list* l = s->media->streams; l; l = l->next, ++streams) {
        auto* st = static_cast<rtp_stream*>(l->data);
        const std::string name = control_name(st->media);
        for (const Entry& e : entries) {
            // The URL ends with the control name, as a whole path part.
            const size_t cut = e.url.size() - std::min(e.url.size(), name.size());
            const bool named = name.empty() ? entries.size() == 1
                                            : e.url.size() >= name.size() &&
                                                  e.url.compare(cut, name.size(), name) == 0 &&
                                                  (cut == 0 || e.url[cut - 1] == '/');
            if (named) {
                found.push_back({st, e.rtptime});
                break;
            }
        }
    }
    if (found.size() != streams) return;
    for (auto& [st, rtptime] : found) set_origin(st, rtptime, RTP_TIE_RTP_INFO);
}

// One npt time of RFC 2326 3.6 (seconds, or hours:minutes:seconds, each with an optional
// fraction) in seconds, `p` moved past it; false for "now" or anything else.
bool npt_time(const char*& p, double* out) {
    const char* q = p;
    double part[3] = {0, 0, 0};
    int parts = 0;
    for (;;) {
        if (*q < '0' || *q > '9') return false;
        while (*q >= '0' && *q <= '9') part[parts] = part[parts] * 10 + (*q++ - '0');
        ++parts;
        if (*q != ':' || parts == 3) break;
        ++q;
    }
    if (parts == 2) return false;
    double value = parts == 3 ? part[0] * 3600 + part[1] * 60 + part[2] : part[0];
    if (*q == '.')
        for (double unit = 0.1; *++q >= '0' && *q <= '9'; unit /= 10) value += (*q - '0') * unit;
    *out = value;
    p = q;
    return true;
}

// True when the answer's Range is an npt range whose end is given and not after its start
// (RFC 2326 3.6: a range starts at its start and ends just before its end).
bool answered_range_empty(rtsp_message* msg) {
    const char* p = nullptr;
    if (rtsp_message_get_header(msg, RTSP_HDR_RANGE, &p) != 0 || !p) return false;
    while (*p == ' ') ++p;
    if (strncasecmp(p, "npt", 3) != 0) return false;
    for (p += 3; *p == ' ';) ++p;
    if (*p++ != '=') return false;
    while (*p == ' ') ++p;
    double start = 0, end = 0;
    if (!npt_time(p, &start) || *p++ != '-' || !npt_time(p, &end)) return false;
    return end <= start;
}

// The CSeq an answer is for: its own (`cseq`), or, where the server left it out (a 401; a 404
// while the stream loads or for a wrong path), the oldest request still waiting, since a
// server answers in the order of the requests (0 when nothing waits).
uint32_t answered_cseq(const rtsp_session* s, const char* cseq) {
    if (cseq) return static_cast<uint32_t>(strtoul(cseq, nullptr, 10));
    uint32_t got = s->earlier_count ? s->earlier[0].cseq : s->pending ? s->wait_cseq : 0;
    if (s->keepalive_cseq && (got == 0 || s->keepalive_cseq < got)) got = s->keepalive_cseq;
    return got;
}

// A refused request the session may send again in another form: with the credentials a 401
// asks for; SETUP with the other transport once (461); a live PLAY whose Range the server
// does not take with less of one (a server that cannot seek in live media refuses any with
// 456, one that reads the devices' range otherwise may take the RFC's). True when it went out
// again.
bool sent_again(rtsp_session* s, rtsp_message* msg) {
    const uint32_t code = msg->code;
    if (code == 401) {
        if (rtsp_auth_challenge(s->auth, msg) == 0) {
            __atomic_store_n(&s->auth_refusal, int(RTSP_AUTH_ANSWERED), __ATOMIC_RELAXED);
            // Once a session: Basic puts the password on the wire with every request.
            if (rtsp_auth_basic(s->auth) && !s->basic_told) {
                s->basic_told = 1;
                TELL(s,
                     "the server asks Basic: the user name and password go with every "
                     "request in clear (Base64).");
            }
            resend_pending(s);
            return true;
        }
        __atomic_store_n(&s->auth_refusal, s->auth->refusal, __ATOMIC_RELAXED);
        TELL(s, "RTSP response code == 401 && bad auth: %s.",
             rtsp_auth_refusal_text(s->auth->refusal));
    }
    if (code == 461 && s->pending == RTSP_SETUP && !s->transport_retried &&
        s->transport != RTSP_TRANSPORT_MULTICAST) {
        s->transport_retried = 1;
        s->transport = s->transport == RTSP_TRANSPORT_TCP ? RTSP_TRANSPORT_UDP : RTSP_TRANSPORT_TCP;
        TELL(s, "RTSP transport refused (461), trying %s.",
             s->transport == RTSP_TRANSPORT_TCP ? "TCP" : "UDP");
        redo_last_setup(s);
        return true;
    }
    if (s->pending == RTSP_PLAY && s->live_form >= 0 && s->live_form < RTSP_LIVE_NO_RANGE &&
        code >= 400 && code < 500 && code != 401 && code != 407) {
        const int from = s->live_form;
        s->live_form = code == 456 ? RTSP_LIVE_NO_RANGE : from + 1;
        TELL(s, "Live PLAY refused (%d) with Range form %d, sent again in form %d.",
             static_cast<int>(code), from, s->live_form);
        resend_pending(s);
        return true;
    }
    return false;
}

// A PLAY's 200, the last PLAY's or an earlier one's: the session plays, its RTP-Info ties the
// streams' clocks, and the owner learns where the server plays from.
void tell_play_answer(rtsp_session* s, rtsp_message* msg) {
    s->playing = 1;
    take_rtp_info(s, msg);
    const char* range = nullptr;
    int64_t clock_ms = -1;
    if (rtsp_message_get_header(msg, RTSP_HDR_RANGE, &range) != 0 || !range ||
        !rtsp_clock_range_start(range, &clock_ms))
        clock_ms = -1;
    s->events->list.push_back({0, nullptr, true, clock_ms});
}

// The last PLAY's 200: told, and a BYE from now on judged by it.
void take_play_answer(rtsp_session* s, rtsp_message* msg) {
    tell_play_answer(s, msg);
    // Only the devices' forms hold ranges that devices and the RFCs read apart; a live
    // server answers the devices' range with its own ("npt=now-") and plays nothing of it.
    s->bye_is_final =
        (s->play_fields && answered_range_empty(msg)) || s->live_form == RTSP_LIVE_DEVICE;
    tell_empty_range(s);
}

// A response. Caller holds the session lock.
int handle_response(rtsp_session* s, rtsp_message* msg) {
    const char* cseq = nullptr;
    const bool has_cseq = rtsp_message_get_header(msg, RTSP_HDR_CSEQ, &cseq) == 0;
    if (!has_cseq) cseq = nullptr;
    if (s->closed) {
        // The TEARDOWN answer ends the wait for it.
        if (s->teardown_cseq && (!has_cseq || answered_cseq(s, cseq) == s->teardown_cseq))
            end_connection(s);
        return RTSP_OK;
    }
    if (!s->standard_server && names_standard_server(msg)) s->standard_server = 1;
    const uint32_t got = answered_cseq(s, cseq);
    if (!has_cseq && got == 0) {
        DIAG(s, "Server RTSP response, No 'CSeq:' field.");
        return RTSP_EPARSE;
    }
    if (s->keepalive_cseq && got == s->keepalive_cseq) {
        s->keepalive_cseq = 0;
        // Answered keep-alives do not excuse a request that waits for its answer.
        if (!s->pending && s->wait_ticks > 0) s->wait_ticks = 0;
        return RTSP_OK;
    }
    if (answer_earlier(s, got, msg)) return RTSP_OK;
    if (!s->pending || got != s->wait_cseq) {
        DIAG(s, "Unexpected RTSP response[wait_seq:%d, cseq:%d].", static_cast<int>(s->wait_cseq),
             static_cast<int>(got));
        return RTSP_ERROR;
    }
    if (s->wait_ticks > 0) s->wait_ticks = 0;
    if (sent_again(s, msg)) return RTSP_OK;
    if (msg->code != 200) {
        refuse(s, msg->code);
        return RTSP_ERROR;
    }
    const uint32_t pending = s->pending;
    s->pending = 0;
    s->wait_cseq = 0;
    if (pending == RTSP_PLAY) take_play_answer(s, msg);
    return s->state == 0 ? handle_handshake(s, pending, got, msg) : RTSP_OK;
}

// Interleaved data: the stream is found under the lock and fed without it.
int rtp_interleaved_dispatch_from(rtsp_session* s, uint8_t channel, const uint8_t* data,
                                  uint32_t length) {
    if (length >= RTP_MAX_PACKET) return RTSP_EINVAL;
    rtp_stream* st = nullptr;
    bool told = false;
    vx_mutex_lock(s->lock);
    for (vx_list* l = s->media && !s->closed ? s->media->streams : nullptr; l; l = l->next) {
        auto* cand = static_cast<rtp_stream*>(l->data);
        if (!cand->interleaved) continue;
        if (channel == cand->rtp_port) {
            st = cand;
            vx_atomic_add(&st->refs, 1);
            break;
        }
        if (channel == cand->rtcp_port) {
            if (s->conn) {
                uint8_t answer[RTCP_ANSWER_LEN];
                rtcp_answer(answer, own_ssrc(cand), data, length,
                            __atomic_load_n(&cand->last_seq, __ATOMIC_RELAXED));
                rtsp_message msg{};
                rtsp_message_init_data(&msg, static_cast<uint8_t>(cand->rtcp_port));
                rtsp_message_set_body(&msg, answer, sizeof answer);
                rtsp_watch_send_message(&msg, s->conn);
                rtsp_message_unset(&msg);
            }
            take_sender_report(s, cand, data, length);
            told = note_bye(s, data, length);
            break;
        }
    }
    vx_mutex_unlock(s->lock);
    if (told) deliver_events(s);
    if (!st) return RTSP_OK;
    deliver(st, data, length);
    stream_unref(st);
    return RTSP_OK;
}

int on_message(io_watch*, rtsp_message* msg, void* user) {
    // The connection watch's reference keeps the session alive through the call.
    auto* s = static_cast<rtsp_session*>(user);
    if (msg->type == RTSP_MESSAGE_DATA) {
        if (msg->body_size == 0) return RTSP_OK;
        return rtp_interleaved_dispatch_from(s, msg->channel, msg->body, msg->body_size - 1);
    }
    if (msg->type != RTSP_MESSAGE_RESPONSE) return RTSP_OK;  // requests of the server
    vx_mutex_lock(s->lock);
    int r = handle_response(s, msg);
    vx_mutex_unlock(s->lock);
    // What the answer queued (a stream's description) may be taken by another of the
    // session's loops before this one delivers it (tests hold it here to make it so).
    vx_tick_point("rtsp answer handled", s);
    deliver_events(s);
    return r;
}

}  // namespace

bool rtsp_clock_range_start(const char* range, int64_t* ms) {
    const char* p = range;
    while (*p == ' ' || *p == '\t') ++p;
    if (strncasecmp(p, "clock", 5) != 0) return false;
    for (p += 5; *p == ' ' || *p == '\t';) ++p;
    if (*p++ != '=') return false;
    while (*p == ' ' || *p == '\t') ++p;
    // utc-date "T" utc-time "Z": 8 digits, T, 6 digits, an optional fraction.
    int v[6];
    static const int kWidth[6] = {4, 2, 2, 2, 2, 2};
    for (int i = 0; i < 6; ++i) {
        if (i == 3 && (*p++ | 0x20) != 't') return false;
        v[i] = 0;
        for (int k = 0; k < kWidth[i]; ++k, ++p) {
            if (*p < '0' || *p > '9') return false;
            v[i] = v[i] * 10 + (*p - '0');
        }
    }
    int64_t fraction_ms = 0;
    if (*p == '.') {
        int64_t unit = 100;
        for (++p; *p >= '0' && *p <= '9'; ++p, unit /= 10) fraction_ms += (*p - '0') * unit;
    }
    if ((*p | 0x20) != 'z') return false;
    const int year = v[0], month = v[1], day = v[2];
    if (month < 1 || month > 12 || day < 1 || day > 31 || v[3] > 23 || v[4] > 59 || v[5] > 60)
        return false;
    // Days since 1970 of the proleptic Gregorian date (March-based years).
    const int y = year - (month <= 2);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t days = int64_t(era) * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
    *ms = ((days * 24 + v[3]) * 60 + v[4]) * 60000 + int64_t(v[5]) * 1000 + fraction_ms;
    return true;
}

// ---- manager interface ----------------------------------------------------------------

void rtsp_session_mgr_init(int loop_factor) {
    std::lock_guard<std::mutex> guard(g_mgr_guard);
    if (g_mgr) return;
    // One record for the process: a forgotten manager is taken up again by the next start.
    static session_mgr record{vx_mutex_new(), nullptr};
    g_mgr = &record;
    g_mgr->sessions = nullptr;
    rtp_port_pool_reset(RTP_PORT_LOW);
    rtp_port_pool_start_random();
    if (!g_scheduler) {
        int loops = 2 * loop_factor;
        loops = loops < 2 ? 2 : loops > 8 ? 8 : loops;
        g_scheduler = vx_gsource_scheduler_new(static_cast<uint32_t>(loops));
    }
}

void rtsp_session_mgr_lock() { vx_mutex_lock(g_mgr->lock); }
void rtsp_session_mgr_unlock() { vx_mutex_unlock(g_mgr->lock); }
vx_gsource_scheduler* rtsp_session_mgr_scheduler() { return g_scheduler; }

void rtsp_session_mgr_kill_all() {
    while (g_mgr->sessions) {
        auto* s = static_cast<rtsp_session*>(g_mgr->sessions->data);
        g_mgr->sessions = vx_list_delete_link(g_mgr->sessions, g_mgr->sessions);
        count_dying();
        vx_mutex_unlock(g_mgr->lock);
        rtsp_session_kill(s);
        rtsp_session_unref(s);
        vx_mutex_lock(g_mgr->lock);
    }
}

int rtsp_session_mgr_drain(int timeout_ms) {
    g_draining.fetch_add(1);
    int left;
    {
        std::unique_lock<std::mutex> guard(dying().lock);
        dying().freed.wait_for(guard, std::chrono::milliseconds(timeout_ms),
                               [] { return dying().count <= 0; });
        left = dying().count;
    }
    g_draining.fetch_sub(1);
    // Their watches' sockets are closed on the loops' threads, at their next wake-up.
    if (g_scheduler) vx_gsource_scheduler_wait_closes(g_scheduler, timeout_ms);
    return left;
}

void rtsp_session_mgr_forget() {
    std::lock_guard<std::mutex> guard(g_mgr_guard);
    // The record and its lock stay: late unlinks still find a (now empty) manager.
    g_mgr = nullptr;
}

rtsp_session* rtsp_session_new() {
    session_mgr* mgr;
    {
        std::lock_guard<std::mutex> guard(g_mgr_guard);
        mgr = g_mgr;
    }
    if (!mgr) return nullptr;
    auto* s = static_cast<rtsp_session*>(my_alloc(sizeof(rtsp_session)));
    memset(s, 0, sizeof *s);
    s->refs = 1;
    s->timeout = 60;
    s->socket = -1;
    s->live_form = -1;
    s->lock = vx_mutex_new();
    s->events = new rtsp_session_events;
    s->diag = new base::LogLimit;
    vx_mutex_lock(mgr->lock);
    mgr->sessions = vx_list_prepend(mgr->sessions, s);
    vx_mutex_unlock(mgr->lock);
    return s;
}

int rtsp_session_unlink(rtsp_session* s) {
    if (!g_mgr) return 0;
    vx_list* node = vx_list_find(g_mgr->sessions, s);
    if (!node) return 0;
    g_mgr->sessions = vx_list_delete_link(g_mgr->sessions, node);
    count_dying();
    return 1;
}

int rtsp_session_destroy(rtsp_session* s) {
    if (!s || !g_mgr) return RTSP_ERROR;
    vx_mutex_lock(g_mgr->lock);
    int linked = rtsp_session_unlink(s);
    vx_mutex_unlock(g_mgr->lock);
    if (!linked) return RTSP_ERROR;
    rtsp_session_kill(s);
    rtsp_session_unref(s);
    return 0;
}

// ---- session interface ----------------------------------------------------------------

int rtsp_session_open(rtsp_session* s, const char* url, int transport, const char* user,
                      const char* password) {
    if (!s) return RTSP_EINVAL;
    if (s->url.host) {
        rtsp_log(2, "[FC] Session already opened.");
        return RTSP_EINVAL;
    }
    if (!url || !*url) {
        rtsp_log(2, "[FC] Invalid url while open session.");
        return RTSP_EINVAL;
    }
    s->auth = rtsp_auth_new(user, password);
    rtsp_url_parse(url, &s->url);
    snprintf(s->server, sizeof s->server, "%s:%s", s->url.host ? s->url.host : "",
             s->url.port ? s->url.port : "");
    if (!s->url.host || !*s->url.host || !s->url.port || !s->url.path) {
        rtsp_log(1, "[FC] Invalid URL given.");
        return RTSP_EINVAL;
    }
    s->transport = transport;
    vx_mutex_lock(s->lock);
    int r = RTSP_OK;
    if (s->closed || s->socket >= 0) {
        if (s->socket >= 0) rtsp_log(2, "[FC] rtsp_s->rtsp_sock already exist.");
        r = RTSP_EINVAL;
    }
    int fd = -1;
    if (r == RTSP_OK) {
        fd = net::tcp_socket();
        if (fd < 0) {
            rtsp_log(1, "[FC] Create socket failed, err:%d.", -fd);
            r = RTSP_ESYS;
        }
    }
    bool in_progress = false;
    if (r == RTSP_OK) {
        s->socket = fd;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(base::port_number(s->url.port)));
        // The host is a literal address: nothing here looks a name up.
        if (inet_pton(AF_INET, s->url.host, &a.sin_addr) != 1)
            a.sin_addr.s_addr = htonl(INADDR_NONE);
        s->peer_addr = a.sin_addr.s_addr;
        int c = net::connect_begin(fd, a);
        if (c == 1) {
            in_progress = true;
        } else if (c < 0) {
            TELL(s, "connecting failed: %s.", strerror(-c));
            r = RTSP_ESYS;
        }
    }
    if (r == RTSP_OK) {
        // The timer polls the socket for the connect's end, for at most kConnectMs.
        auto* t = reinterpret_cast<session_timer*>(vx_gsource_new(0, sizeof(session_timer), -1));
        t->session = s;
        session_ref(s);
        t->base.timeout_ms = in_progress ? net::kConnectPollMs : 1000;
        s->connect_ticks = kConnectMs / net::kConnectPollMs;
        t->base.dispatch = timer_dispatch;
        t->base.finalize = timer_finalize;
        s->timer = &t->base;
        if (!in_progress) conn_writable(s);
        sched_add(s->timer, 1);
    }
    vx_mutex_unlock(s->lock);
    if (r != RTSP_OK) TELL(s, "the session could not be opened (%d).", r);
    return r;
}

int rtsp_conn_writable(rtsp_session* s) { return conn_writable(s) == 0 ? RTSP_OK : RTSP_ESYS; }

void rtsp_session_set_started(rtsp_session* s) {
    __atomic_store_n(&s->started, 1, __ATOMIC_RELAXED);
}

namespace {

// The scale in fixed notation with the fewest decimals that read back as the same
// value (0.0625 stays 0.0625, 2 goes out as 2.0): a rounded scale plays at another
// speed than the one asked for. False for values no server takes as a scale and
// for those fixed notation cannot carry exactly.
bool format_scale(double scale, char* out, size_t size) {
    if (!std::isfinite(scale) || std::fabs(scale) >= 1e6) return false;
    for (int decimals = 1; decimals <= 24; ++decimals) {
        snprintf(out, size, "%.*f", decimals, scale);
        if (std::strtod(out, nullptr) == scale) return true;
    }
    return false;  // too small to be written exactly in fixed notation
}

// A PLAY asked for: `keep` stores its form, kept for the PLAY after the set-up and for a
// resend (after a 401, or in a later live form); it goes out now when the session is set up.
template <class Keep>
int ask_play(rtsp_session* s, Keep keep) {
    vx_mutex_lock(s->lock);
    int r = RTSP_OK;
    if (s->closed) {
        r = RTSP_EINVAL;
    } else {
        keep();
        if (s->state == 0)
            s->play_wanted = 1;
        else
            r = send_wanted_play(s);
    }
    vx_mutex_unlock(s->lock);
    return r;
}

// A header text a caller gives: short enough and free of control characters, which would
// end the field (or the request) early.
bool field_text_ok(const char* text) {
    if (!text) return true;
    size_t n = strnlen(text, RTSP_FIELD_TEXT_MAX);
    if (n >= size_t(RTSP_FIELD_TEXT_MAX)) return false;
    for (size_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(text[i]) < 0x20 || text[i] == 0x7F) return false;
    return true;
}

}  // namespace

int rtsp_session_play(rtsp_session* s, double start, double scale) {
    if (!s) return RTSP_EINVAL;
    char sc[48];
    if (scale != 0 && !format_scale(scale, sc, sizeof sc)) return RTSP_EINVAL;
    return ask_play(s, [&] {
        s->play_fields = 0;
        s->live_form = -1;
        s->play_start = start;
        s->play_scale = scale;
    });
}

int rtsp_session_play_fields(rtsp_session* s, const char* scale, const char* range) {
    if (!s || !field_text_ok(scale) || !field_text_ok(range)) return RTSP_EINVAL;
    return ask_play(s, [&] {
        s->play_fields = 1;
        s->live_form = -1;
        snprintf(s->play_scale_text, sizeof s->play_scale_text, "%s", scale ? scale : "");
        snprintf(s->play_range_text, sizeof s->play_range_text, "%s", range ? range : "");
    });
}

int rtsp_session_play_live(rtsp_session* s, int form) {
    if (!s || form < RTSP_LIVE_DEVICE || form > RTSP_LIVE_NO_RANGE) return RTSP_EINVAL;
    return ask_play(s, [&] {
        s->play_fields = 0;
        s->live_form = form;
    });
}

int rtsp_session_live_form(rtsp_session* s) {
    if (!s) return -1;
    vx_mutex_lock(s->lock);
    int form = s->playing ? s->live_form : -1;
    vx_mutex_unlock(s->lock);
    return form;
}

int rtsp_session_auth_refusal(rtsp_session* s) {
    return s ? __atomic_load_n(&s->auth_refusal, __ATOMIC_RELAXED) : RTSP_AUTH_ANSWERED;
}

int rtsp_session_playing(rtsp_session* s) {
    if (!s) return 0;
    vx_mutex_lock(s->lock);
    int playing = s->playing;
    vx_mutex_unlock(s->lock);
    return playing;
}

uint32_t rtsp_session_dropped_packets(rtsp_session* s) {
    if (!s) return 0;
    uint32_t n = 0;
    vx_mutex_lock(s->lock);
    for (vx_list* l = s->media ? s->media->streams : nullptr; l; l = l->next)
        n += __atomic_load_n(&static_cast<rtp_stream*>(l->data)->dropped, __ATOMIC_RELAXED);
    vx_mutex_unlock(s->lock);
    return n;
}

int rtsp_session_set_parameter(rtsp_session* s) {
    if (!s) return RTSP_EINVAL;
    vx_mutex_lock(s->lock);
    int r = !s->closed && s->state == 1 ? rtsp_send_set_parameter(s) : RTSP_EINVAL;
    vx_mutex_unlock(s->lock);
    return r;
}

int rtsp_session_pause(rtsp_session* s) {
    if (!s) return RTSP_EINVAL;
    vx_mutex_lock(s->lock);
    int r = s->closed ? RTSP_EINVAL : RTSP_OK;
    if (!s->closed && s->state == 1) rtsp_send_pause(s);
    vx_mutex_unlock(s->lock);
    return r;
}

void rtsp_session_kill(rtsp_session* s) {
    if (!s) return;
    vx_mutex_lock(s->lock);
    if (!s->closed) {
        // A server that set up streams for us keeps sending them until told to stop; the
        // connection stays for the answer, within a bound, while the streams end now.
        bool linger = s->conn && s->timer && s->session_id && rtsp_send_teardown(s) == RTSP_OK &&
                      !g_draining.load();
        if (linger) {
            s->teardown_cseq = s->cseq;
            s->linger_ticks = RTSP_TEARDOWN_WAIT_TICKS;
        }
        media_free(s->media);
        s->media = nullptr;
        __atomic_store_n(&s->closed, 1, __ATOMIC_RELEASE);
        if (!linger) end_connection(s);
    }
    vx_mutex_unlock(s->lock);
}

void rtsp_session_ref(rtsp_session* s) {
    if (s) session_ref(s);
}

void rtsp_session_unref(rtsp_session* s) {
    if (s && vx_atomic_dec_and_test(&s->refs)) session_free(s);
}

// ---- requests -------------------------------------------------------------------------

int rtsp_send_describe(rtsp_session* s) {
    return send_request(s, RTSP_DESCRIBE, url_uri(s), {{RTSP_HDR_ACCEPT, "application/sdp"}}, true);
}

int rtsp_send_setup(rtsp_session* s) {
    rtsp_media* media = s->media;
    if (!media || media->next >= media->count) return RTSP_ERROR;
    uint32_t i = media->next++;
    sdp_media* m = sdp_message_get_media(media->sdp, i);
    rtp_stream* st = rtp_stream_new(media, m);
    if (!st) {
        // The set-up cannot go on: the owner is told, as of a connection that failed.
        queue_exception(s, EADDRINUSE);
        return RTSP_ERROR;
    }
    media->streams = vx_list_append(media->streams, st);
    rtp_stream_attach(st);
    std::string base = media->base_url;
    if (base.size() > 8 && base.back() == '/') base.pop_back();
    const std::string c = control_name(m);
    std::string uri = c.empty() ? base : base + "/" + c;
    rtsp_log(4, "[FC] uri:%s", uri.c_str());
    std::string transport =
        st->interleaved ? "RTP/AVP/TCP;unicast;interleaved=" + std::to_string(st->rtp_port) + "-" +
                              std::to_string(st->rtcp_port)
        : s->transport == RTSP_TRANSPORT_MULTICAST
            ? std::string("RTP/AVP;multicast")
            : "RTP/AVP;unicast;client_port=" + std::to_string(st->rtp_port) + "-" +
                  std::to_string(st->rtcp_port);
    uint32_t cseq = 0;
    int r = send_request(s, RTSP_SETUP, uri,
                         {{RTSP_HDR_TRANSPORT, transport}, {RTSP_HDR_SESSION, session_field(s)}},
                         true, &cseq);
    if (r == 0) st->setup_cseq = cseq;
    return r;
}

int rtsp_send_play(rtsp_session* s, double start, double scale) {
    char range[64], sc[48] = "";
    if (start == 0)
        snprintf(range, sizeof range, "npt=0.000-");
    else
        snprintf(range, sizeof range, "clock_utc=%u", static_cast<unsigned>(start));
    if (scale != 0 && !format_scale(scale, sc, sizeof sc)) return RTSP_EINVAL;
    return send_request(
        s, RTSP_PLAY, s->media ? s->media->base_url : url_uri(s),
        {{RTSP_HDR_RANGE, range}, {RTSP_HDR_SCALE, sc}, {RTSP_HDR_SESSION, session_field(s)}},
        true);
}

int rtsp_send_play_fields(rtsp_session* s, const char* scale, const char* range) {
    return send_request(s, RTSP_PLAY, s->media ? s->media->base_url : url_uri(s),
                        {{RTSP_HDR_SESSION, session_field(s)},
                         {RTSP_HDR_SCALE, scale ? scale : ""},
                         {RTSP_HDR_RANGE, range ? range : ""}},
                        true);
}

int rtsp_send_set_parameter(rtsp_session* s) {
    return send_request(s, RTSP_SET_PARAMETER, s->media ? s->media->base_url : url_uri(s),
                        {{RTSP_HDR_SESSION, session_field(s)}}, true);
}

int rtsp_send_pause(rtsp_session* s) {
    return send_request(s, RTSP_PAUSE, s->media ? s->media->base_url : url_uri(s),
                        {{RTSP_HDR_SESSION, session_field(s)}}, true);
}

int rtsp_send_get_parameter(rtsp_session* s) {
    return send_request(s, RTSP_GET_PARAMETER, url_uri(s), {{RTSP_HDR_SESSION, session_field(s)}},
                        false);
}

int rtsp_send_options(rtsp_session* s) {
    return send_request(s, RTSP_OPTIONS, url_uri(s), {{RTSP_HDR_ACCEPT, "application/sdp"}}, false);
}

int rtsp_send_teardown(rtsp_session* s) {
    return send_request(s, RTSP_TEARDOWN, s->media ? s->media->base_url : url_uri(s),
                        {{RTSP_HDR_SESSION, session_field(s)}}, true);
}

int rtp_interleaved_dispatch(rtsp_media* media, uint8_t channel, const uint8_t* data,
                             uint32_t length) {
    if (!media || !media->session) return RTSP_EINVAL;
    return rtp_interleaved_dispatch_from(media->session, channel, data, length);
}
