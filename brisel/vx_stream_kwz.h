// The XML family's sessions behind a log-in: live and recorded streams over the
// suite's RTSP client (network/rtsp), talk in the family's own small framing,
// and the firmware upload.
//
// Frames reach the caller as ZOLT_FRAME (32-byte header and data) on the RTSP client's
// loop thread (streams) or the session's own thread (talk). Close waits for a frame
// callback running on another thread and stops further ones; a callback may close its
// own session.
//
// Threads of a stream: its opener and closer (the caller's), its receive thread (Poll: the
// silence, the re-opens), and the loops of each of its RTSP sessions: one tells the session's
// description (the connection's loop, or the timer's when a tick comes between an answer and
// its delivery), the connection's reads its packets. What the packets build (the framer, the
// audio kind and payload type, the extensions, the frame buffer) is each session's own and
// its packet loop's; the description reaches that loop through a hand-over (base::HandOver);
// what the stream keeps across its sessions is under the stream context's lock or atomic
// (KwzRtspCtx, vx_stream_kwz.cpp, names the owner of each member).
#pragma once

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/log_limit.h"
#include "base/retry_pace.h"
#include "vx_session.h"

struct rtsp_session;

namespace brisel {

struct KwzRtspCtx;

// Converts frames of the RTSP client into ZOLT_FRAME and keeps the running video clock.
class CVxRtspStreamTcp : public CVxSession {
public:
    CVxRtspStreamTcp(int handle, ZoltEventCallback cb, void* user, bool playback);
    ~CVxRtspStreamTcp() override;
    // SET_PARAMETER of the stream control: 0, or ZOLT_ERR_WRITE.
    int RtspSetParam();
    // At the SDK's cleanup, once every stream is closed: returns when the RTSP sessions they
    // had are gone and their sockets closed (the TEARDOWN answers not waited for).
    static void EndSessions();
    // The credentials that answer the server's challenge (Digest or Basic); set before the
    // open, kept for its re-opens. Empty: none.
    void SetCredentials(const std::string& user, const std::string& password) {
        user_name_ = user;
        password_ = password;
    }

protected:
    // `announce`: post the start event and report the opening again (a quiet re-open does
    // neither: the caller sees one stream).
    bool RtspConnect(const std::string& url, ZoltFrameCallback cb, void* user,
                     bool announce = true);
    void RtspStop();  // TEARDOWN and the end of the RTSP session
    void Post(int type, const void* data, int len);
    std::shared_ptr<KwzRtspCtx> ctx_;  // shared with the RTSP sessions' loops (its own locks)
    const bool playback_;
    ZoltEventCallback event_cb_;
    void* event_user_;
    std::string url_;                   // written before the thread starts
    std::string user_name_, password_;  // the same
};

class CVxStreamTcpKWZ : public CVxRtspStreamTcp {
public:
    // The pause after a session that failed (one that fell silent was waited for already).
    static constexpr int kRetryPauseMs = 2000;
    // The pause doubles with each attempt since the stream last opened, up to this.
    static constexpr int kRetryLongestMs = 60000;

    CVxStreamTcpKWZ(int handle, ZoltEventCallback cb, void* user)
        : CVxRtspStreamTcp(handle, cb, user, false) {}
    bool Open(const std::string& url, ZoltFrameCallback cb, void* user);
    void Close() override;

private:
    void Poll() override;
    // A new RTSP session on the URL with the stream's start range; false when none started.
    bool Reconnect(bool announce);
    // Ends the RTSP session, keeping the Range form its PLAY was taken in.
    void EndSession();
    // Receive thread only: a new RTSP session is wanted, and the pause after a failed one.
    bool retry_ = false;
    base::RetryPace retry_pace_{kRetryPauseMs, kRetryLongestMs};
    // The start PLAY's Range form (rtsp_live_form): the devices' until a server plays nothing
    // of it (it reads it by the RFCs) or refuses it, then the one it took (written at open,
    // then receive thread only).
    int form_ = 0;
};

class CVxRecStreamTcpKWZ : public CVxRtspStreamTcp {
public:
    CVxRecStreamTcpKWZ(int handle, ZoltEventCallback cb, void* user)
        : CVxRtspStreamTcp(handle, cb, user, true) {}
    // `as_is`: play the URL unchanged (text opens); else the span goes into the URL.
    bool RecStreamOpen(const std::string& url, const char* start, const char* end, int record_type,
                       int flag, ZoltFrameCallback cb, void* user, bool as_is);
    // Playback control code and value: 0, or ZOLT_ERR_NOMEM when nothing can be sent.
    int Control(int code, int value);
    void Close() override;

private:
    void Poll() override;
    long long start_sec_ = -1;  // the span's start, seconds since 1970; written at open
};

// Playback's checks of each video frame against the span asked for.
class VxPlaybackSpan {
public:
    explicit VxPlaybackSpan(long long total_sec = 0) : total_(total_sec) {}
    // False when the span is over and the frame is not delivered (an end frame, or a frame
    // `total` seconds after the first). *progress is 0..1 when a progress report is due
    // (more than a second of frame time since the last), else negative.
    bool Check(uint32_t kind, long long sec, float* progress);
    bool finished() const { return finished_; }

private:
    long long total_;
    long long first_ = -1;
    long long last_progress_ = 0;
    bool finished_ = false;
};

// The scale of a playback speed value, exactly.
double vx_playback_scale(int value);
// The devices' PLAY texts besides their start range (the RTSP client's
// RTSP_DEVICE_RANGE_START): a Scale with one decimal as the devices read it (0.0625 goes out
// as "0.1"), and the clock Range of a seek to `sec` seconds since 1970, in UTC (false when it
// has no such date).
void vx_scale_text(double scale, char* out, size_t size);
bool vx_clock_range(long long sec, char* out, size_t size);
// Fourteen digits YYYYMMDDhhmmss as seconds since 1970 (UTC); -1 when malformed.
long long vx_time14(const char* text);

class CVxTalkTcpKWZ : public CVxSession {
public:
    static constexpr uint32_t kMagic = 0x33222233;
    static constexpr uint32_t kMaxBlock = 8192;  // audio bytes accepted in one block

    CVxTalkTcpKWZ(int handle, ZoltEventCallback cb, void* user)
        : CVxSession(ZOLT_PROTOCOL_XML), event_cb_(cb), event_user_(user) {
        set_handle(handle);
    }
    bool TalkOpen(const std::string& ip, int port, const std::string& user,
                  const std::string& password, const int formats[4], ZoltFrameCallback cb,
                  void* cb_user);
    int TalkSend(const void* data, int len);
    void Close() override;

    // An attempt starts no sooner than this after the one before (the talk's silence limit).
    static constexpr int kAttemptGapMs = 10000;
    // The gap doubles with each attempt since the talk last played, up to this.
    static constexpr int kAttemptLongestMs = 60000;

private:
    void Poll() override;
    void Post(int type);
    // Starts an attempt: a connect, then the log-in, then audio.
    bool Connect(uint64_t now);
    // The attempt failed: the socket closes and the failure is told, once per attempt.
    void EndAttempt(const char* why);
    bool ReadAnswer();
    bool ReadBlock();

    ZoltEventCallback event_cb_;
    void* event_user_;
    std::string ip_, user_, password_;  // written before the thread starts
    int port_ = 0;
    uint8_t formats_[4] = {};
    VxSock sock_;
    std::mutex cb_mutex_;
    std::condition_variable cb_cv_;
    ZoltFrameCallback cb_ = nullptr;  // guarded by cb_mutex_
    void* cb_user_ = nullptr;         // guarded by cb_mutex_
    bool delivering_ = false;         // guarded by cb_mutex_
    uint32_t send_seq_ = 0;           // taken under the socket's send lock (TalkSend)
    std::atomic<bool> closed_{false};
    base::LogLimit diag_;  // the attempts' lines
    // Receive thread only (and the open, before the thread starts):
    int state_ = 0;  // 0 connecting, 1 answer expected, 2 audio
    uint64_t last_recv_ = 0;
    uint64_t connect_start_ = 0;
    base::RetryPace pace_{kAttemptGapMs, kAttemptLongestMs};
    bool told_ = false;  // this attempt's failure was posted
    std::vector<uint8_t> frame_;
};

class CVxUpgTcpKWZ : public CVxSession {
public:
    CVxUpgTcpKWZ(int handle, ZoltEventCallback cb, void* user)
        : CVxSession(ZOLT_PROTOCOL_XML), event_cb_(cb), event_user_(user) {
        set_handle(handle);
    }
    ~CVxUpgTcpKWZ() override;
    bool UpgStart(const std::string& ip, int port, long long session_id, const char* path);
    void Close() override;

private:
    void Poll() override;
    void Finish(int event);

    ZoltEventCallback event_cb_;
    void* event_user_;
    std::string ip_, path_;
    int port_ = 0;
    long long session_id_ = 0;
    VxSock sock_;
    // Receive thread only:
    FILE* file_ = nullptr;
    int state_ = 0;  // 0 connecting, 1 sending, 2 done
    uint64_t connect_start_ = 0;
};

}  // namespace brisel
