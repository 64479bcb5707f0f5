// RTSP client sessions: the process-wide manager with its loop scheduler, one session
// per presentation (connect, DESCRIBE, SETUP of every media, PLAY, keep-alive, TEARDOWN
// on close), the requests it sends and its RTP streams over interleaved TCP or UDP.
//
// Lock order: a session's lock before the scheduler's lock or a watch's queue lock;
// the manager lock is never held while a session stops.
//
// Callbacks (exception_cb, data_cb) run on the loop threads and never under a lock of
// this library: events are collected under the session lock and delivered after it is
// released, while the session is held by a reference. A callback may call every function
// of this unit, including rtsp_session_destroy / rtsp_session_kill of the session that
// called it; it must not block waiting for another of this session's callbacks. Data of
// different streams of one session (UDP) may be delivered on different loop threads at
// once; the packets of one stream come in order on one thread at a time.
#pragma once

#include <cstdint>

#include "io_watch.h"
#include "rtp_clock.h"
#include "rtp_stream.h"
#include "rtsp_auth.h"
#include "sdp_message.h"
#include "vx_gsource_scheduler.h"

namespace base {
class LogLimit;
}

// Requests after the set-up still waiting for their answer when a later one went out (a
// pause and a resume sent back to back): each is matched by its own CSeq.
constexpr int RTSP_EARLIER_MAX = 8;
struct rtsp_awaited {
    uint32_t cseq;
    uint32_t method;
    int ticks;  // timer ticks it has waited
};

// Longest Scale or Range text a caller may give, terminator included.
constexpr int RTSP_FIELD_TEXT_MAX = 64;

// The Vyr devices' start range: a live stream's, and a playback's start and resume.
inline constexpr const char* RTSP_DEVICE_RANGE_START = "npt=0.000-0.000";
// The Range of a live stream's PLAY, in the order they are tried. The Vyr devices read their
// "npt=0.000-0.000" as "from now on", RFC 2326 as 0 to 0 (nothing); servers that cannot seek
// in live media refuse a Range they do not take (456 Header Field Not Valid for Resource).
// A server whose answers name a standard server (GStreamer's, LIVE555, FFmpeg's, VLC,
// Wowza, MediaMTX, Darwin, Helix) is no device: its first live PLAY takes the open range
// (GStreamer's server aborts on the devices' range with file media that has sound).
enum rtsp_live_form {
    RTSP_LIVE_DEVICE = 0,    // the Vyr devices' form: Session, then "Range: npt=0.000-0.000"
    RTSP_LIVE_OPEN = 1,      // the RFC's open range "npt=0.000-" (the own devices' form)
    RTSP_LIVE_NO_RANGE = 2,  // no Range at all
};

enum rtsp_transport_mode {
    RTSP_TRANSPORT_TCP = 0,
    RTSP_TRANSPORT_UDP = 1,
    RTSP_TRANSPORT_MULTICAST = 2
};

// exception_cb reasons: a positive socket error (errno, or RTSP_ECONNCLOSED when the
// server closed the connection), or one of these. A refused request is reported as
// RTSP_WHY_REFUSED | status code (e.g. RTSP_WHY_REFUSED | 461); a DESCRIBE refused after
// rtsp_session_set_started as RTSP_WHY_DESCRIBE_FAILED. RTSP_WHY_TIMEOUT: a request got
// no answer within the session time-out. RTSP_WHY_DESTROYED comes last, once.
// RTSP_WHY_EMPTY_RANGE: a PLAY in a device's form (rtsp_session_play_fields) was answered
// with an npt range that holds no time (its end not after its start: RFC 2326 reads the
// devices' "npt=0.000-0.000" as 0 to 0), or a live PLAY in the devices' form
// (RTSP_LIVE_DEVICE) was answered with any range (a live server answers "npt=now-" and stops
// at 0 all the same), and an RTCP BYE of the server then said its source left before any of
// its media came: nothing will play. Told once per session; the session stays as it is.
enum {
    RTSP_WHY_EMPTY_RANGE = 251,
    RTSP_WHY_BAD_ANSWER = 252,  // a 200 answer the session cannot use (SDP, Session field)
    RTSP_WHY_TIMEOUT = 253,
    RTSP_WHY_DESCRIBE_FAILED = 254,
    RTSP_WHY_DESTROYED = 255,
    RTSP_WHY_REFUSED = 0x10000,
};

typedef void (*rtsp_exception_cb)(void* user, int why);
typedef void (*rtsp_data_cb)(void* user, const rtp_packet* packet, const rtp_stream_info* info,
                             int reserved);
// Every PLAY answered 200, told after the answer (as the exceptions are): `clock_ms` is where
// the server says it plays from when its Range is an absolute time (RFC 2326 3.7, "clock=",
// UTC), in milliseconds since 1970; -1 when the answer names none (no Range, an npt or smpte
// range). A recording's server answers a PLAY of a time with the time it found recorded, which
// after a gap is not the one asked for. Packets of the connection read after the answer may
// reach the data callback before it is told.
typedef void (*rtsp_play_answer_cb)(void* user, int64_t clock_ms);

// The start of an RFC 2326 absolute-time range ("clock=YYYYMMDDThhmmss[.fraction]Z-...", white
// space and case as the RFCs allow) in milliseconds since 1970; false for any other range.
bool rtsp_clock_range_start(const char* range, int64_t* ms);

struct rtsp_session;

struct rtp_stream {
    vx_atomic_t refs;
    // Written under the session lock before PLAY, read by the receive paths (atomically);
    // `ssrc` is also written by the stream's receive path.
    int server_rtp_port;   // the SETUP answer's server_port (UDP), 0 when not named
    int server_rtcp_port;  // 0 when not named
    uint32_t ssrc;         // the SETUP answer's ssrc, then the one the server last changed to
    int has_ssrc;
    int interleaved;
    uint32_t setup_cseq;
    int rtp_port;    // or RTP channel
    int rtp_socket;  // until a watch takes it (-1 then: the watch closes it)
    vx_gsource* rtp_watch;
    int rtcp_port;    // or RTCP channel
    int rtcp_socket;  // the same
    vx_gsource* rtcp_watch;
    uint32_t last_ssrc;
    uint16_t last_seq;
    uint32_t kind;
    // The stream's description in the session's SDP: under the session lock only (the kill
    // frees it). The receive paths use what was taken from it at the stream's making.
    sdp_media* media;
    uint32_t clock_rate;  // its rtpmap's rate, 90 kHz for video without one; 0 when not known
    rtsp_session* session;
    // The RTP time of the session clock's 0 (written under the session lock, read by the
    // receive paths: atomics): the start of the play range, from the first PLAY answer's
    // RTP-Info; or by the stream's sender reports; or, before either, 10 s before its first
    // packet. `tie` says which (rtp_tie; under the session lock).
    uint32_t origin;
    int has_origin;
    int tie;
    // The stream's tie by its sender reports (under the session lock).
    rtp_report_tie report;
    rtp_source source;  // the receive path's own (one at a time)
    uint32_t dropped;   // atomic: packets not handed on (not RTP 2, malformed, foreign)
};

// How a stream's origin was found.
enum rtp_tie { RTP_TIE_NONE, RTP_TIE_FIRST_PACKET, RTP_TIE_REPORT, RTP_TIE_RTP_INFO };

struct rtsp_media {
    char* base_url;
    vx_list* streams;
    sdp_message* sdp;
    uint32_t count;
    uint32_t next;
    rtsp_session* session;
};

struct rtsp_session_events;

// A request of the session's open (DESCRIBE, SETUP, PLAY) not answered in whole within this
// many seconds (a server that accepts and says nothing, or trickles its answer) ends the
// session with RTSP_WHY_TIMEOUT, so an owner that opens again keeps its pace; once a PLAY was
// answered the session's time-out (its Session header's, 60 s by default) holds.
constexpr int RTSP_OPEN_ANSWER_S = 4;

// Members are guarded by `lock` unless said otherwise.
struct rtsp_session {
    vx_atomic_t refs;  // atomic
    int closed;
    char* session_id;
    rtsp_url url;
    // "host:port" of the url, written by rtsp_session_open before the session is scheduled and
    // never after: every line of the session names its server, since the lines of many
    // cameras share one limit.
    char server[72];
    int timeout;
    rtsp_auth* auth;
    rtsp_media* media;
    char* sdp_text;
    int started;
    uint32_t cseq;
    int transport;
    int next_channel;
    int play_wanted;
    int state;
    uint32_t pending;
    uint32_t wait_cseq;
    void* user;
    rtsp_exception_cb exception_cb;
    rtsp_data_cb data_cb;
    rtsp_play_answer_cb play_answer_cb;  // optional; set with the other two before the open
    int socket;
    int ticks;
    vx_gsource* timer;
    io_watch* conn;
    vx_mutex* lock;  // never held while a callback runs
    // Kept beyond the plain record:
    double play_start, play_scale;  // a PLAY asked for before the set-up finished
    // A PLAY in a device's own header form (rtsp_session_play_fields): kept for the PLAY
    // asked for during the set-up and for a resend after a 401.
    int play_fields;
    char play_scale_text[RTSP_FIELD_TEXT_MAX];  // "" leaves Scale out
    char play_range_text[RTSP_FIELD_TEXT_MAX];  // "" leaves Range out
    rtsp_awaited earlier[RTSP_EARLIER_MAX];     // oldest first
    int earlier_count;
    uint32_t peer_addr;           // the server's IPv4 address (network order)
    int resend;                   // a 401 was answered: send the request again
    rtsp_session_events* events;  // collected under the lock, delivered after it
    uint32_t keepalive_cseq;      // the last OPTIONS/GET_PARAMETER sent
    uint32_t teardown_cseq;       // TEARDOWN sent on close, answer awaited
    int linger_ticks;             // timer ticks left to wait for the TEARDOWN answer
    int wait_ticks;               // timer ticks the pending request has waited
    int connect_ticks;            // timer ticks the connect may still take
    int transport_retried;        // a 461 made SETUP try the other transport once
    int answered_401;             // a 401 was answered for the pending request
    // Where the sender's NTP clock lies on the session's clock: without RTP-Info the RTCP
    // sender reports tie the streams' clocks (RFC 3550 6.4.1).
    rtp_report_clock reports;
    int play_answered;  // the first PLAY answer's RTP-Info was looked at
    // The answer to the last PLAY sent makes a BYE before its media final: a device-form
    // PLAY answered with a range without time, or a live PLAY in the devices' form.
    int bye_is_final;
    int bye_seen;    // an RTCP BYE came since the last PLAY went out (UDP may pass its answer)
    int empty_told;  // RTSP_WHY_EMPTY_RANGE was queued
    // An RTP packet of the session was delivered since the last PLAY went out: the server
    // plays. Atomic (set by the receive paths without the lock).
    int media_since_play;
    // The form of a live stream's PLAY (rtsp_session_play_live), -1 for other PLAYs; a
    // refusal of a PLAY with a Range moves it on to a later form.
    int live_form;
    // An answer named a standard server (its Server field): a live PLAY in the devices' form
    // goes out with the RFC's open range instead.
    int standard_server;
    int playing;  // a PLAY was answered 200
    // The server's lines that it can repeat at will (stray answers, a changing SSRC); locks
    // itself. Made with the session, freed with it.
    base::LogLimit* diag;
    // rtsp_auth_refusal of the last 401 not answered (RTSP_AUTH_ANSWERED: none). Atomic: the
    // owners read it from their callbacks (rtsp_session_auth_refusal).
    int auth_refusal;
    int basic_told;  // the line that Basic sends the password in clear was written
};

// Why the last 401 of the session was not answered (rtsp_auth_refusal; RTSP_AUTH_ANSWERED
// when none was refused): an owner told RTSP_WHY_REFUSED | 401 or RTSP_WHY_DESCRIBE_FAILED
// tells a log-in failure by it, and the refusals of its own credentials
// (rtsp_auth_credentials_fault) from the server's. Any thread; 0 for null.
int rtsp_session_auth_refusal(rtsp_session* s);

// Manager.
void rtsp_session_mgr_init(int loop_factor);
// Caller holds the manager lock (rtsp_session_mgr_lock).
void rtsp_session_mgr_kill_all();
void rtsp_session_mgr_lock();
void rtsp_session_mgr_unlock();
// Forgets the manager (after kill_all); sessions can then not be made until the next init.
void rtsp_session_mgr_forget();
vx_gsource_scheduler* rtsp_session_mgr_scheduler();
// An owner's release, after it destroyed its sessions: no TEARDOWN answer is waited for from
// now on (a session that waits for one closes its connection at its next tick, within a
// second), and this returns once every session destroyed so far has been freed and the
// loops have closed its sockets, or after about timeout_ms; the number not freed by then.
// Not from a loop thread of the client (it would wait for itself).
int rtsp_session_mgr_drain(int timeout_ms);

// Errors of the functions below: RTSP_EINVAL (bad argument or state), RTSP_ESYS (socket),
// RTSP_ERROR (anything else); 0 is success.
rtsp_session* rtsp_session_new();
int rtsp_session_unlink(rtsp_session* s);
// Unlinks, kills and drops the manager's reference; RTSP_ERROR when it was not linked.
int rtsp_session_destroy(rtsp_session* s);

// Starts connecting; the outcome comes through the callbacks.
int rtsp_session_open(rtsp_session* s, const char* url, int transport, const char* user,
                      const char* password);
// Marks the session started: its description is kept and reported. The owner does so
// before rtsp_session_open, as the DESCRIBE may be answered before the open returns. The
// loop threads read the flag, so it is stored atomically.
void rtsp_session_set_started(rtsp_session* s);
int rtsp_session_play(rtsp_session* s, double start, double scale);
int rtsp_session_pause(rtsp_session* s);
// PLAY in the header form of devices that define their own (a Vyr device's PLAY carries
// "Session", then "Scale" and "Range" as given, in that order; a null or empty text leaves
// its field out). The texts are sent as they are: one longer than RTSP_FIELD_TEXT_MAX - 1
// or holding a control character is RTSP_EINVAL. Asked for during the set-up, it goes out
// once the set-up is done. A server that reads the range by the RFCs and so plays nothing
// is told as RTSP_WHY_EMPTY_RANGE.
int rtsp_session_play_fields(rtsp_session* s, const char* scale, const char* range);
// PLAY of a live stream with the Range of `form` (rtsp_live_form): the devices' form as
// rtsp_session_play_fields sends it, the open range as rtsp_session_play(s, 0, 0) does. A
// refusal (4xx but 401 and 407) of a PLAY that carried a Range is not told: the PLAY goes out
// again at once, without a Range after a 456, else in the next form; the refusal of the PLAY
// without a Range is told as every refusal. In the devices' form a BYE before any media is
// told as RTSP_WHY_EMPTY_RANGE. Asked for during the set-up, it goes out once the set-up is
// done. RTSP_EINVAL for a form that is none of these or a closed session.
int rtsp_session_play_live(rtsp_session* s, int form);
// The form the session's live PLAY was answered with 200 in (what it was asked in, or the
// one a refusal moved it on to), to keep for the stream's next sessions; -1 when no live
// PLAY was answered 200.
int rtsp_session_live_form(rtsp_session* s);
// 1 once a PLAY of the session was answered 200, else 0.
int rtsp_session_playing(rtsp_session* s);
// RTP packets of the session's streams dropped so far: no RTP version 2, a header that does
// not fit the packet, or another source's (rtp_source_admit).
uint32_t rtsp_session_dropped_packets(rtsp_session* s);
// SET_PARAMETER with the session and no body, once the session is set up (RTSP_EINVAL
// before and after its close). Its answer is matched by CSeq as every request's is.
int rtsp_session_set_parameter(rtsp_session* s);
// Stops the streams at once; a set-up session sends TEARDOWN and keeps its connection
// for the answer, at most RTSP_TEARDOWN_WAIT_TICKS timer ticks (1 s each), then closes it
// and reports RTSP_WHY_DESTROYED when the last reference goes. Never blocks.
constexpr int RTSP_TEARDOWN_WAIT_TICKS = 2;
// What an owner's release gives rtsp_session_mgr_drain: the longest a destroyed session's
// connection stays, and a tick.
constexpr int RTSP_DRAIN_MS = (RTSP_TEARDOWN_WAIT_TICKS + 1) * 1000;
void rtsp_session_kill(rtsp_session* s);
// A reference keeps the record (not the session's streams) alive: a caller that finds a session
// under its own lock takes one before it lets go of that lock, so a kill and the last unref on
// another thread do not free the session under its calls.
void rtsp_session_ref(rtsp_session* s);
void rtsp_session_unref(rtsp_session* s);
// The connection finished connecting: RTSP_OK (DESCRIBE sent) or RTSP_ESYS.
int rtsp_conn_writable(rtsp_session* s);

// Requests (called under the session lock). RTSP_OK, or the error of
// rtsp_watch_send_message; RTSP_ERROR when there is nothing to set up.
int rtsp_send_describe(rtsp_session* s);
int rtsp_send_setup(rtsp_session* s);
// The scale goes out exactly (shortest fixed form that reads back as it); 0 sends
// none, a value that is not finite or not below 1e6 in size is RTSP_EINVAL.
int rtsp_send_play(rtsp_session* s, double start, double scale);
int rtsp_send_pause(rtsp_session* s);
int rtsp_send_play_fields(rtsp_session* s, const char* scale, const char* range);
int rtsp_send_get_parameter(rtsp_session* s);
int rtsp_send_set_parameter(rtsp_session* s);
int rtsp_send_options(rtsp_session* s);
int rtsp_send_teardown(rtsp_session* s);

// Binds the multicast stream whose SETUP had this CSeq to the group's ports and joins it:
// RTSP_OK, RTSP_ESYS (socket), RTSP_ERROR (no such stream). Caller holds the session lock.
int rtp_multicast_bind(rtsp_media* media, uint32_t setup_cseq, const char* destination,
                       int rtp_port, int rtcp_port);
// Feeds one interleaved packet to its stream (RTCP is answered). Called without the
// session lock.
int rtp_interleaved_dispatch(rtsp_media* media, uint8_t channel, const uint8_t* data,
                             uint32_t length);
