// Media sessions of the own-protocol client: live view and recorded playback as RTSP
// sessions whose RTP payloads are assembled into whole frames for the owner. Live
// sessions are watched by a 100 ms timer that re-opens them when they fail or fall
// silent.
//
// Lock order: the media session list, then a session's open_lock, then its lock; none is
// held while the owner's callback runs. Callbacks run on the RTSP loop threads or, for
// VCX_STREAM_CLOSE, on the timer thread. A callback may open and close media sessions,
// its own included (vcx_net_st_close, vcx_net_rec_close); it must not wait for another
// callback of the same session. So the close does not wait for the loop threads either: a
// callback already under way may still run after the close returns, and an owner finds its
// state by a number it can look up (the device library's handle table), not by a pointer
// the close lets go of.
//
// Threads of a session's state (vcx_stream2, vcx_stream.cpp): the description is told on
// whichever loop of the RTSP session takes it, each stream's packets on one loop at a time;
// the framers are their packet paths' own, and what the description gives them is atomic or
// handed over (base::HandOver: the video's parameter sets, the AAC configuration).
//
// Live sessions are watched by the media that the stream has: video or metadata frames,
// or audio frames for a stream of audio alone. A session that has not opened yet is not
// watched for silence (no VCX_STREAM_CLOSE before VCX_STREAM_OPENED): the RTSP session's
// refusals and time-outs, a PLAY answered without a frame for the silence time-out, or
// VCX_STREAM_OPEN_TICKS, send it back to be opened again.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "vcx_net_api.h"

enum vcx_stream_event : uint32_t {
    VCX_STREAM_OPENED = 1,
    VCX_STREAM_FRAME = 2,  // data: a _NET_DEV_MEDIA_FRAME, valid during the call
    VCX_STREAM_CLOSE = 3,
    VCX_STREAM_ERR = 4,
    VCX_STREAM_HEAD = 5,  // data: the rtp_stream_info of the presentation
    // A live session is opened again for want of media (its RTSP session failed, was
    // refused, played nothing or fell silent), once per re-open, before it; error: the
    // re-opens since the stream's last frame (1 the first).
    VCX_STREAM_REOPEN = 6,
    // A record session's PLAY was answered (the start, a seek, a resume, a speed), in the
    // order of its PLAYs; data: an int64_t, where the device says it plays from (ms since
    // 1970; -1 when its answer names no time), valid during the call. Frames that follow the
    // answer on the connection may come before it.
    VCX_STREAM_PLAYING = 7,
};

// The value of VCX_STREAM_ERR on a record session whose RTSP session ended: the
// negative RTSP status of a refused request, or one of these (0: an assembly
// error, which is also how the device's end-of-stream packet shows).
enum : int { VCX_REC_LOST = -3, VCX_REC_REFUSED = -4 };
// The value of VCX_STREAM_ERR on a live session whose server asked a log-in that it refused
// or the client cannot answer (rtsp_session_auth_refusal); 0 for its other refusals. Where
// the client's own credentials are the cause (none, or a character no Authorization carries:
// rtsp_auth_credentials_fault), the session is not opened again.
enum : int { VCX_STREAM_LOGIN_REFUSED = 401 };

enum vcx_stream_kind { VCX_STREAM_LIVE = 0, VCX_STREAM_PLAYBACK = 1, VCX_STREAM_DOWNLOAD = 2 };
enum vcx_stream_state { ST_DISCONNECTED = 0, ST_OBTAINED_URL = 1, ST_OPENED = 2 };

struct vcx_stream_cb {
    void* user;
    void (*cb)(vcx_stream_cb* rec, vcx_conn_event* ev);
};

struct vcx_stream2;

// Timer ticks (100 ms) a live session may take to open: the RTSP session's time-out.
constexpr int VCX_STREAM_OPEN_TICKS = 600;

struct vcx_stream {
    std::atomic<int> refs{1};
    std::mutex lock;       // ctx
    std::mutex open_lock;  // removed, and the open and close of the RTSP session
    bool removed = false;  // closed by its owner: the timer opens it no more
    char url[256] = "";
    char user[32] = "";
    char password[32] = "";
    int8_t channel = 0;
    int stream = 0;
    int kind = VCX_STREAM_LIVE;
    int protocol = 0;
    std::atomic<int> state{ST_DISCONNECTED};
    std::atomic<int> countdown{0};
    vcx_stream_cb cb{};
    std::atomic<bool> opened{false};
    vcx_stream2* ctx = nullptr;
    int timeout = 5;
    std::atomic<uint16_t> last_video_no{0};
    std::atomic<bool> first_reported{false};
    std::atomic<bool> open_failed{false};  // the RTSP session failed before OPENED
    std::atomic<int> open_ticks{0};        // timer ticks spent opening
    std::atomic<int> play_ticks{0};        // timer ticks since its PLAY was answered, no frame
    std::atomic<int> reopens{0};           // re-opens since the last frame
    // Its server asked a log-in that the stream's credentials cannot answer: the timer opens
    // it no more.
    std::atomic<bool> given_up{false};
    // The Range form of a live PLAY (rtsp_live_form): -1 for the open range until a server
    // took another (a refusal moved its session on), then that one.
    std::atomic<int> live_form{-1};
};

vcx_stream* __vcx_stream_new(int timeout, const char* url, int kind, int protocol, const char* user,
                             const char* password, const vcx_stream_cb* cb);
void vcx_stream_unref(vcx_stream* st);

// Never none: a failed first open is retried by the timer.
vcx_stream* vcx_net_st_open(const char* url, int protocol, const char* user, const char* password,
                            const vcx_stream_cb* cb);
int vcx_net_st_close(vcx_stream* st);

// Recorded playback over RTSP (use_rtsp 1). Downloads over the data-transfer layer
// (use_rtsp 0) are not available in this build and give none.
vcx_stream* vcx_net_rec_open(const char* url, const char* user, const char* password,
                             const vcx_stream_cb* cb, int use_rtsp);
// 1 play from value (seconds), 2 pause, 3 speed value, 4 play from value; else -1.
int vcx_net_rec_ctl(vcx_stream* st, int command, int value);
int vcx_net_rec_close(vcx_stream* st);

// At the library's release, once every media session is closed: returns when the RTSP sessions
// they had are gone and their sockets closed (the TEARDOWN answers not waited for); the number
// still there after the bound (logged).
int vcx_stream_drain();

int __stream2_open(vcx_stream* st);
int __stream2_close(vcx_stream* st);

// The media session list's timer step (every 100 ms), exposed for tests.
void vcx_stream_timer_step();
// Number of listed live sessions.
int vcx_stream_list_count();
