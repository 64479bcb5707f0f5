/*
 * Speaks the binary protocol on two kinds of connection. The log-in connection turns each incoming
 * message into an event or hands it to the request waiting for its number. Stream and talk
 * sessions are opened from a snapshot of the log-in's data and then run on their own socket and
 * thread: connect, send the open request, check its answer, then gather parts into frames for the
 * caller's callback. A failed session is tried again when its silence limit passes. Requests take
 * their number from one shared counter while the socket's send lock is held.
 */
#include "vx_conn_vyr.h"

#include "base/thread_count.h"

#include <unistd.h>

#include <cstring>

#include "base/byte_reader.h"
#include "vx_log.h"
#include "vx_util.h"

namespace brisel {

namespace {
std::atomic<uint32_t> g_vyr_seq{0};
}

// The first number handed out is 1. The mask keeps the top bit clear, so a counter at 0x80000005
// gives 5.
uint32_t vyr_next_seq() { return (++g_vyr_seq) & 0x7FFFFFFFu; }

namespace {
std::vector<uint8_t> vyr_request(uint16_t cmd, uint32_t seq, uint8_t channel, const void* payload,
                                 size_t len) {
    VyrHeader h;
    h.command = cmd;
    h.seq = seq;
    h.channel = channel;
    return vyr_message(h, payload, len);
}
}  // namespace

// The payload is built before the send lock is taken; only the header's number has to be chosen
// inside it. The lambda borrows the payload, which lives until SendLoginRequest returns.
bool CVxConnVyr::SendLogin() {
    std::vector<uint8_t> p = vyr_login_payload(args_.user, args_.password, vx_scramble_key());
    return SendLoginRequest(
        [&](uint32_t seq) { return vyr_request(kVyrCmdLogin, seq, 0, p.data(), p.size()); });
}

bool CVxConnVyr::SendHeart() {
    return SendRequest([](uint32_t seq) { return vyr_request(kVyrCmdHeart, seq, 0, nullptr, 0); });
}

void CVxConnVyr::SendLogout() { SendUnnumbered(vyr_request(kVyrCmdStop, 0, 0, nullptr, 0)); }

// Silence and closure are told alike here, with the same event type as a refused log-in but
// without a payload.
void CVxConnVyr::PostLost(bool) { PostEvent(ZOLT_EV_LOGIN_FAIL, 0, nullptr, 0, 0); }

std::vector<uint8_t> CVxConnVyr::GetParamMessage(int channel, int id, const void* buf, int size,
                                                 uint32_t seq) {
    vx_log("CVxConnVyr(%s)::OnSendGetParam: %d,%u", args_.addr.c_str(), id, seq);
    // The id travels as the 16-bit command, so a larger one would be cut to another command:
    // 0x12000 would go out as 0x2000. The empty message makes the send fail instead.
    if (id < 0 || id > 0xFFFF) return {};
    return vyr_request(uint16_t(id), seq, uint8_t(channel), buf, size_t(size));
}

// Without `wait`, 0 means only that the request was written. With it, a failure of the exchange
// itself comes back as Transact's code, while an answer with a non-zero result, kBadAnswer
// included, becomes ZOLT_ERR_DEVICE_SET.
int CVxConnVyr::SetParam(int channel, int id, const void* rec, int size, int wait) {
    if (size < 0 || (size > 0 && !rec) || uint32_t(size) > kVyrMaxPayload || id < 0 || id > 0xFFFF)
        return ZOLT_ERR_DEVICE;
    auto message = [&](uint32_t seq) {
        vx_log("CVxConnVyr(%s)::OnSendSetParam: %d,%u", args_.addr.c_str(), id, seq);
        return vyr_request(uint16_t(id), seq, uint8_t(channel), rec, size_t(size));
    };
    if (!wait) return SendRequest(message) ? 0 : ZOLT_ERR_DEVICE;
    int result = 0;
    int r = Transact(message, kAnswerWrite, nullptr, 0, &result);
    if (r != 0) return r;
    return result != 0 ? ZOLT_ERR_DEVICE_SET : 0;
}

// Returning false gives up the connection: after a bad header or an oversized payload there is no
// known place where the next message starts. An unknown command returns true, because its payload
// has already been read and the stream stands at the next header.
bool CVxConnVyr::OnClientMsg() {
    uint8_t head[kVyrHeaderSize];
    if (sock_.RecvExact(head, sizeof head, recv_timeout_ms_) < 0) return false;
    VyrHeader h;
    if (!vyr_parse_header(head, &h)) {
        vx_log("CVxConnVyr(%s)::OnClientMsg bad magic", args_.addr.c_str());
        return false;
    }
    // The length is the device's word, so it is bounded before it sizes the buffer.
    if (h.length > kVyrMaxPayload) {
        vx_log("CVxConnVyr(%s)::OnClientMsg payload of %u bytes refused", args_.addr.c_str(),
               h.length);
        return false;
    }
    payload_.resize(h.length);
    if (h.length && sock_.RecvExact(payload_.data(), h.length, recv_timeout_ms_) < 0) return false;
    // Only a message read to its end counts as a sign of life. A heart answer needs nothing beyond
    // this, hence its empty branch below.
    Touch();
    const uint8_t* p = payload_.data();
    if (h.command >= 0x2000 && h.command <= 0x20FF) {
        // The low bit tells the kind: 0x2003 answers a write, 0x2002 a read.
        bool write = h.command & 1;
        // Answers come as often as the device sends them, asked for or not.
        vx_log_limited(
            &diag_,
            write ? "CVxConnVyr(%s)::OnRetSetParam: %d,%u" : "CVxConnVyr(%s)::OnRetGetParam: %d,%u",
            args_.addr.c_str(), h.command, h.seq);
        // Odd answers a write, even a read; the device's result word is kept apart from
        // the refusal of an answer of the wrong kind.
        int result = h.result == 0 ? 0 : int(h.result) == kBadAnswer ? -2 : int(h.result);
        // A device result of -1 arrives here as -2, while 5 stays 5, so a waiter that sees -1
        // knows the answer itself was unusable. An answer nobody awaits is no reason to close, so
        // the return value is not used.
        Complete(h.seq, write ? kAnswerWrite : kAnswerRead, result, p, h.length);
    } else if (h.command == kVyrCmdLogin) {
        vx_log_limited(&diag_, "CVxConnVyr(%s)::OnRetLogin: %d,err=%d", args_.addr.c_str(),
                       h.command, int(h.result));
        // Taking the number also uses it up: a second copy of the same answer is skipped and posts
        // no second event. The connection stays open.
        if (!TakeLoginAnswer(h.seq)) return true;
        if (h.result != 0) {
            PostEvent(ZOLT_EV_LOGIN_FAIL, 0, p, int(h.length), 0);
            interval_.store(2);
            heart_tick_.store(vx_tick());
        } else {
            // Set before the event is posted, so a callback that reacts to the log-in already
            // finds LoggedIn() true.
            logged_in_.store(true);
            PostEvent(ZOLT_EV_LOGIN_OK, 0, p, int(h.length), 2);
            ArmHeart();
        }
    } else if (h.command == kVyrCmdPtzAnswer) {
        vx_log_limited(&diag_, "CVxConnVyr::OnClientMsg,QEL_CMD_CTRL_PTZ");
    } else if (h.command == kVyrCmdHeart) {
    } else if (h.command == kVyrCmdAlarm) {
        // The record is the 4-byte handle followed by 40 bytes of payload. A 12-byte payload fills
        // bytes 4 to 15 and leaves the rest zero; one longer than 40 bytes is cut.
        uint8_t rec[kAlarmRecord] = {};
        base::put_le32(rec, uint32_t(handle()));
        size_t n = h.length < 40 ? h.length : 40;
        if (n) memcpy(rec + 4, p, n);
        PostEvent(ZOLT_EV_NOTIFY, ZOLT_NOTIFY_BINARY_ALARM, rec, kAlarmRecord, 0);
    } else {
        vx_log_limited(&diag_, "CVxConnVyr::OnClientMsg,unknow type:0x%04x", h.command);
    }
    return true;
}

// The port override is ignored in this family; the log-in's data port is used. Events of the new
// session go to the log-in's event callback under the session's own handle. When Open fails, the
// session is dropped here and nullptr returned.
std::shared_ptr<CVxSession> CVxConnVyr::StreamOpen(int, int channel, int level,
                                                   ZoltFrameCallback cb, void* user, int handle) {
    if (level >= 2 || level < 0 || channel < 0 || channel > 255) return nullptr;
    VxLoginView v = View();
    VyrMediaArgs a;
    a.ip = v.connect_addr;
    a.port = v.data_port;
    a.user = v.user;
    a.password = v.password;
    a.channel = channel;
    a.level = level;
    a.interval = v.interval;
    a.cb = v.cb;
    a.cb_user = v.user_data;
    auto s = std::make_shared<CVxMediaTcpVyr>(false, handle, a);
    if (!s->Open(cb, user)) return nullptr;
    return s;
}

std::shared_ptr<CVxSession> CVxConnVyr::TalkOpen(int, const int formats[4], ZoltFrameCallback cb,
                                                 void* user, int handle) {
    VxLoginView v = View();
    VyrMediaArgs a;
    a.ip = v.connect_addr;
    a.port = v.data_port;
    a.user = v.user;
    a.password = v.password;
    // The third format entry carries the channel; without formats it is 0.
    a.channel = formats ? formats[2] : 0;
    a.interval = 5;
    a.cb = v.cb;
    a.cb_user = v.user_data;
    auto t = std::make_shared<CVxMediaTcpVyr>(true, handle, a);
    if (!t->Open(cb, user)) return nullptr;
    return t;
}

// ---- media sessions -----------------------------------------------------------------

CVxMediaTcpVyr::CVxMediaTcpVyr(bool talk, int handle, const VyrMediaArgs& args)
    : CVxSession(ZOLT_PROTOCOL_BINARY),
      talk_(talk),
      args_(args),
      asm_(talk ? kVyrMaxTalkFrame : kVyrMaxStreamFrame) {
    set_handle(handle);
    // A zero interval would make the silence limit zero and have Poll reconnect over and over, so
    // anything not positive becomes 5.
    interval_ = args.interval > 0 ? args.interval : 5;
}

void CVxMediaTcpVyr::Post(int type) {
    if (!closed_.load()) vx_post_event(args_.cb, args_.cb_user, handle(), type, 0, nullptr, 0, 0);
}

// Only starts the connection; Poll finishes it on the session's thread. The callback, the clocks
// and the state are set before that thread exists, so its first pass finds them ready. An address
// that is not IPv4 fails before anything is started.
bool CVxMediaTcpVyr::Open(ZoltFrameCallback cb, void* user) {
    uint32_t ip = 0;
    if (!vx_parse_ipv4(args_.ip.c_str(), &ip)) return false;
    {
        std::lock_guard<std::mutex> guard(cb_mutex_);
        cb_ = cb;
        cb_user_ = user;
    }
    last_recv_ = connect_start_ = vx_tick();
    state_ = -1;
    if (!sock_.ConnectStart(ip, args_.port)) return false;
    return StartThread();
}

// One short step of the receive thread: advance a connection being made, read from an open one, or
// idle while there is none. The silence check runs after each step and is the only place that
// reconnects, so a closed socket stays closed until the limit has passed.
void CVxMediaTcpVyr::Poll() {
    uint64_t now = vx_tick();
    if (state_ < 0 && sock_.IsOpen()) {
        int r = sock_.PollConnect(10);
        if (r > 0) {
            sock_.SetBuffers(talk_ ? 8192 : 200704, talk_ ? 8192 : 131072);
            std::string key = vx_scramble_key();
            std::vector<uint8_t> p =
                talk_ ? vyr_talk_open_payload(args_.user, args_.password, args_.channel, key)
                      : vyr_stream_open_payload(args_.user, args_.password, args_.channel,
                                                args_.level, key);
            uint16_t cmd = talk_ ? kVyrCmdTalkOpen : kVyrCmdStreamOpen;
            // A failed write posts nothing here; fail_told_ is still false, so the silence check
            // below tells the failure once.
            if (SendNumbered(cmd, uint8_t(args_.channel), p.data(), p.size(), 2000) > 0) {
                Post(talk_ ? ZOLT_EV_TALK_START : ZOLT_EV_STREAM_START);
                state_ = 0;
            } else {
                sock_.Close();
            }
        } else if (r < 0 || now - connect_start_ > 2000) {
            Post(talk_ ? ZOLT_EV_TALK_FAIL : ZOLT_EV_STREAM_FAIL);
            fail_told_ = true;
            if (talk_)
                vx_log("Stream TimeOut for err,ResetSock %s:%d", args_.ip.c_str(), args_.port);
            sock_.Close();
        }
    } else if (sock_.IsOpen()) {
        if (sock_.WaitReadable(10) && !ReadOnce()) {
            // Closed by the device, or by the library for what it cannot read: told now, not
            // at the silence limit, which still paces the next attempt.
            sock_.Close();
            if (!fail_told_) Post(talk_ ? ZOLT_EV_TALK_FAIL : ZOLT_EV_STREAM_FAIL);
            fail_told_ = true;
        }
    } else {
        usleep(10000);
    }
    // A stream with interval 5 may be silent for 15000 ms. After its first time-out the interval
    // is 1, which makes the limit 3000 ms for later attempts.
    uint64_t limit = talk_ ? 10000 : uint64_t(interval_) * 3000;
    // The clock is read afresh because ReadOnce may have blocked and moved last_recv_ past `now`.
    if (vx_tick() > last_recv_ + limit) {
        vx_log(talk_ ? "CVxTalkTcpVyr LastRecv OverTime" : "CVxStreamTcpVyr LastRecv OverTime");
        sock_.Close();
        // A connection whose failure was told already is not told twice: one per attempt.
        if (!fail_told_) Post(talk_ ? ZOLT_EV_TALK_FAIL : ZOLT_EV_STREAM_FAIL);
        fail_told_ = false;
        if (!talk_) interval_ = 1;
        last_recv_ = connect_start_ = vx_tick();
        uint32_t ip = 0;
        // Open has already parsed this same address, so the result needs no check. If the connect
        // cannot start, the socket stays closed and the next try comes after another full limit.
        vx_parse_ipv4(args_.ip.c_str(), &ip);
        state_ = -1;
        sock_.ConnectStart(ip, args_.port);
    }
}

// Reads one open answer or one frame, as state_ says; false makes Poll close the socket and post
// the failure unless it was already told.
bool CVxMediaTcpVyr::ReadOnce() {
    if (state_ == 0) {
        uint8_t head[kVyrHeaderSize];
        if (sock_.RecvExact(head, sizeof head, 2000) < 0) return false;
        VyrHeader h;
        if (!vyr_parse_header(head, &h) || h.length != 0) return false;
        last_recv_ = vx_tick();
        if (h.result == 0) {
            Post(talk_ ? ZOLT_EV_TALK_OPEN : ZOLT_EV_STREAM_OPEN);
            state_ = 1;
        } else {
            // A refusal leaves the socket open and state_ at 0. Setting fail_told_ keeps the later
            // time-out or closure from posting the same failure again.
            Post(talk_ ? ZOLT_EV_TALK_FAIL : ZOLT_EV_STREAM_FAIL);
            fail_told_ = true;
        }
        return true;
    }
    uint8_t fh[kVyrFrameHeaderSize];
    if (sock_.RecvExact(fh, sizeof fh, 2000) < 0) return false;
    VyrFrameHeader f;
    if (!vyr_parse_frame_header(fh, &f) || asm_.Begin(f) != VyrFrameAssembler::kMore) {
        vx_log_limited(&diag_, "%s(%s:%d): bad frame header (%u bytes in %u parts)", Name(),
                       args_.ip.c_str(), args_.port, f.length, unsigned(f.parts));
        return false;
    }
    // A stream's silence counts from its last whole frame: bytes that never make one (parts
    // of other frames, frames that do not read as frames) keep no stream alive.
    if (talk_) last_recv_ = vx_tick();
    uint8_t part[65535];
    for (;;) {
        uint8_t ph[kVyrPartHeaderSize];
        if (sock_.RecvExact(ph, sizeof ph, 2000) < 0) return false;
        VyrPartHeader p;
        if (!vyr_parse_part_header(ph, &p)) {
            vx_log_limited(&diag_, "%s(%s:%d): bad part header", Name(), args_.ip.c_str(),
                           args_.port);
            return false;
        }
        if (p.length && sock_.RecvExact(part, p.length, 2000) < 0) return false;
        if (talk_) last_recv_ = vx_tick();
        VyrFrameAssembler::Result r = asm_.Part(p, part);
        // Deliver's verdict is passed on, so a stream callback that returns non-zero ends this
        // connection.
        if (r == VyrFrameAssembler::kComplete) return Deliver();
        if (r == VyrFrameAssembler::kMore) continue;
        vx_log_limited(&diag_, "%s(%s:%d): part %u of frame %u (%u bytes at %u) %s", Name(),
                       args_.ip.c_str(), args_.port, unsigned(p.index), p.frame_id,
                       unsigned(p.length), p.offset,
                       r == VyrFrameAssembler::kDropped ? "of another frame dropped" : "refused");
        if (r == VyrFrameAssembler::kDropped) return true;  // await the next frame header
        return false;
    }
}

bool CVxMediaTcpVyr::Deliver() {
    if (!talk_) {
        // An ill-formed frame is skipped without renewing last_recv_, so a stream that sends
        // nothing else still times out.
        if (!vyr_stream_frame_well_formed(asm_.frame())) {
            vx_log_limited(&diag_,
                           "%s(%s:%d): frame of %zu bytes without its frame header, dropped",
                           Name(), args_.ip.c_str(), args_.port, asm_.frame().size());
            return true;
        }
        last_recv_ = vx_tick();
    }
    ZoltFrameCallback cb;
    void* user;
    {
        std::lock_guard<std::mutex> guard(cb_mutex_);
        cb = cb_;
        user = cb_user_;
        if (!cb) return true;
        // Set under the same lock as the check of cb_: either Close sees the delivery and waits
        // for it, or this thread sees the cleared callback and drops the frame. The callback
        // itself runs without the lock.
        delivering_ = true;
    }
    const std::vector<uint8_t>& f = asm_.frame();
    int r;
    {
        // The mark lets vx_release notice a release made from inside this callback and run the
        // close on another thread, which can then wait for the delivery to end.
        base::InCallback marked;
        r = cb(handle(), const_cast<uint8_t*>(f.data()), int(f.size()), user);
    }
    {
        std::lock_guard<std::mutex> guard(cb_mutex_);
        delivering_ = false;
    }
    cb_cv_.notify_all();
    return talk_ || r == 0;
}

int CVxMediaTcpVyr::SendNumbered(uint16_t cmd, uint8_t channel, const void* payload, size_t len,
                                 int timeout_ms) {
    return sock_.SendBuilt([&] { return vyr_request(cmd, vyr_next_seq(), channel, payload, len); },
                           timeout_ms);
}

// Codes other than 1 send nothing, and 0 is returned for every code.
int CVxMediaTcpVyr::Command(int code) {
    if (code == 1) SendNumbered(kVyrCmdStreamCtrl, uint8_t(args_.channel), nullptr, 0, 2000);
    return 0;
}

int CVxMediaTcpVyr::Send(const void* data, int len) {
    // Empty data is allowed, even with a null pointer; null with a length is not.
    if (len < 0 || len > 65535 || (len > 0 && !data)) return ZOLT_ERR_NOMEM;
    // The frame's number is taken under the send lock: two callers' frames go out in order.
    return sock_.SendBuilt([&] { return vyr_talk_frame(talk_frame_id_++, data, size_t(len)); });
}

// The order matters: silence the callback, tell the device to stop, end the thread, then post the
// closing event, so that nothing from the receive thread follows it.
void CVxMediaTcpVyr::Close() {
    vx_log("%s close %s:%d user %s", talk_ ? "CVxTalkTcpVyr" : "CVxStreamTcpVyr", args_.ip.c_str(),
           args_.port, args_.user.c_str());
    {
        std::unique_lock<std::mutex> lock(cb_mutex_);
        cb_ = nullptr;
        // On the session's own thread the delivery being waited for would be the caller itself,
        // and the wait would never end.
        if (!OnOwnThread()) cb_cv_.wait(lock, [&] { return !delivering_; });
    }
    if (sock_.IsOpen()) {
        if (talk_)
            sock_.Send(vyr_request(kVyrCmdStop, 0, 0, nullptr, 0).data(), kVyrHeaderSize, 500);
        else
            SendNumbered(kVyrCmdStop, 0, nullptr, 0, 500);
    }
    // A device that stalls inside a frame does not hold the join for the read's time-out.
    sock_.Shutdown();
    StopThread();
    // Closed only after the thread has been stopped, since Poll may start a new connection until
    // then.
    sock_.Close();
    // Posted before closed_ is set, because Post stays silent afterwards.
    Post(talk_ ? ZOLT_EV_TALK_CLOSE : ZOLT_EV_STREAM_CLOSE);
    closed_.store(true);
}

}  // namespace brisel
