// RTSP client sessions: the process-wide manager with its loop scheduler, one session
// per presentation (connect, DESCRIBE, SETUP of every media, PLAY, keep-alive), the
// requests it sends and its RTP streams over interleaved TCP or UDP.
//
// Lock order: a session's lock before the scheduler's lock or a watch's queue lock;
// the manager lock is never held while a session stops.
#pragma once

#include <cstdint>

#include "io_watch.h"
#include "rtp_stream.h"
#include "rtsp_auth.h"
#include "sdp_message.h"
#include "vx_gsource_scheduler.h"

enum rtsp_transport_mode {
    RTSP_TRANSPORT_TCP = 0,
    RTSP_TRANSPORT_UDP = 1,
    RTSP_TRANSPORT_MULTICAST = 2
};

// exception_cb reasons besides positive socket errors.
enum { RTSP_WHY_DESCRIBE_FAILED = 254, RTSP_WHY_DESTROYED = 255 };

typedef void (*rtsp_exception_cb)(void* user, int why);
typedef void (*rtsp_data_cb)(void* user, const rtp_packet* packet, const rtp_stream_info* info,
                             int reserved);

struct rtsp_session;

struct rtp_stream {
    vx_atomic_t refs;
    int interleaved;
    uint32_t setup_cseq;
    int rtp_port;  // or RTP channel
    int rtp_socket;
    vx_gsource* rtp_watch;
    int rtcp_port;  // or RTCP channel
    int rtcp_socket;
    vx_gsource* rtcp_watch;
    uint32_t last_ssrc;
    uint16_t last_seq;
    uint32_t kind;
    sdp_media* media;
    rtsp_session* session;
};

struct rtsp_media {
    char* base_url;
    vx_list* streams;
    sdp_message* sdp;
    uint32_t count;
    uint32_t next;
    rtsp_session* session;
};

struct rtsp_session {
    vx_atomic_t refs;
    int closed;
    char* session_id;
    rtsp_url url;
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
    int socket;
    int ticks;
    vx_gsource* timer;
    io_watch* conn;
    vx_mutex* lock;
    // Kept beyond the plain record:
    double play_start, play_scale;  // a PLAY asked for before the set-up finished
    uint32_t peer_addr;             // the server's IPv4 address (network order)
    int resend;                     // a 401 was answered: send the request again
};

// Manager.
void rtsp_session_mgr_init(int loop_factor);
// Caller holds the manager lock (rtsp_session_mgr_lock).
void rtsp_session_mgr_kill_all();
void rtsp_session_mgr_lock();
void rtsp_session_mgr_unlock();
// Forgets the manager (after kill_all); sessions can then not be made until the next init.
void rtsp_session_mgr_forget();
vx_gsource_scheduler* rtsp_session_mgr_scheduler();

rtsp_session* rtsp_session_new();
int rtsp_session_unlink(rtsp_session* s);
int rtsp_session_destroy(rtsp_session* s);

int rtsp_session_open(rtsp_session* s, const char* url, int transport, const char* user,
                      const char* password);
// Marks the session started (the owner does so right after a successful open); the
// loop threads read the flag, so it is stored atomically.
void rtsp_session_set_started(rtsp_session* s);
int rtsp_session_play(rtsp_session* s, double start, double scale);
int rtsp_session_pause(rtsp_session* s);
void rtsp_session_kill(rtsp_session* s);
void rtsp_session_unref(rtsp_session* s);
int rtsp_conn_writable(rtsp_session* s);

// Request builders (called under the session lock).
int rtsp_send_describe(rtsp_session* s);
int rtsp_send_setup(rtsp_session* s);
int rtsp_send_play(rtsp_session* s, double start, double scale);
int rtsp_send_pause(rtsp_session* s);
int rtsp_send_get_parameter(rtsp_session* s);
int rtsp_send_options(rtsp_session* s);

// Binds the multicast stream whose SETUP had this CSeq to the group's ports and joins it.
int rtp_multicast_bind(rtsp_media* media, uint32_t setup_cseq, const char* destination,
                       int rtp_port, int rtcp_port);
int rtp_interleaved_dispatch(rtsp_media* media, uint8_t channel, const uint8_t* data,
                             uint32_t length);
