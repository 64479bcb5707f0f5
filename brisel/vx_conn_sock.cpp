/*
 * Keeps one device connection alive and matches answers to requests. Poll performs one step of a
 * state machine that asks for an address, waits for it, connects and then reads messages; Lost
 * sends it back to the beginning. The address arrives through OnGetAddr on the resolver's thread,
 * so the state, the record and the candidate index are shared under state_mutex_. Requests
 * register their number before the bytes leave, and Complete later hands the answer to a blocked
 * Wait or to a pending callback. Events pass through a gate that Login opens and Close shuts.
 */
#include "vx_conn_sock.h"

#include "base/thread_count.h"

#include <unistd.h>

#include <cstring>

#include "vx_connect.h"
#include "vx_log.h"
#include "vx_util.h"

namespace brisel {

CVxConnSock::~CVxConnSock() { sock_.Close(); }

// Success means only that the thread started; whether the device accepts the log-in is told later
// by events. args_ is filled before the thread starts because the other methods read it without a
// lock.
bool CVxConnSock::Login(const VxLoginArgs& args) {
    args_ = args;
    if (args_.timeout_s <= 0) args_.timeout_s = 5;
    vx_log("CVxConnSock::Login start %s:%d user %s", args_.addr.c_str(), args_.port,
           args_.user.c_str());
    // Must precede the event below, which PostEvent would drop while the gate is shut.
    events_open_.store(true);
    PostEvent(ZOLT_EV_LOGIN_START, 0, nullptr, 0, 0);
    {
        std::lock_guard<std::mutex> guard(state_mutex_);
        state_ = kGetAddr;
        cand_ = 0;
    }
    bool ok = StartThread();
    if (!ok) events_open_.store(false);
    vx_log(ok ? "CVxConnSock::Login end success" : "CVxConnSock::Login end err with %d",
           ok ? 0 : 0xA1002);
    return ok;
}

// The order matters: shut the gate, tell the log-out, send it, release blocked callers, and only
// then shut the socket and join the thread. The log-out could not be sent after the shutdown.
void CVxConnSock::Close() {
    bool was_open;
    {
        // The log-out is the last event: what the receive thread meets from now on (the
        // device closing the connection once it reads the log-out) is not told, and what it
        // is queueing now is queued first (the host's log hook may be called meanwhile, so no
        // lock is held across the queueing; a close from that hook waits for no post of its own).
        std::unique_lock<std::mutex> guard(events_mutex_);
        // The exchange shows whether this call shut the gate, so a repeated Close tells no second
        // log-out.
        was_open = events_open_.exchange(false);
        posts_done_.wait(guard, [this] { return posts_.others_done(); });
    }
    // Queued directly, since PostEvent would refuse it now that the gate is shut.
    if (was_open && args_.cb)
        vx_post_event(args_.cb, args_.user_data, handle(), ZOLT_EV_LOGOUT, 0, nullptr, 0, 0);
    SendLogout();
    // Callers blocked in Wait return at once and do not sit out the receive time-out.
    ClearWaits();
    vx_log("CVxConnSock::Logout %s:%d user %s", args_.addr.c_str(), args_.port, args_.user.c_str());
    // A device that stalls inside a message would hold the receive thread in its read for
    // the whole receive time-out: the socket is shut down first, so the join is quick.
    sock_.Shutdown();
    StopThread();
    sock_.Close();
}

void CVxConnSock::SendUnnumbered(const std::vector<uint8_t>& m) {
    if (sock_.IsOpen()) sock_.Send(m.data(), m.size(), 200);
}

// Number and bytes are produced inside SendBuilt's callback, and `registered` runs there too,
// before the bytes leave; even the fastest answer therefore finds its wait. An empty message
// registers nothing. Returns the number, or 0 when nothing was sent.
uint32_t CVxConnSock::SendRequest(const std::function<std::vector<uint8_t>(uint32_t)>& message,
                                  const std::function<void(uint32_t)>& registered) {
    uint32_t seq = 0;
    int sent = sock_.SendBuilt([&] {
        seq = NextSeq();
        std::vector<uint8_t> m = message(seq);
        if (!m.empty() && registered) registered(seq);
        return m;
    });
    return sent > 0 ? seq : 0;
}

int CVxConnSock::Transact(const std::function<std::vector<uint8_t>(uint32_t)>& message, int kind,
                          uint8_t* buf, size_t size, int* result, std::vector<uint8_t>* data) {
    // Wider than a sequence number, so that -1 can mean "never registered" without clashing with a
    // real number.
    int64_t registered = -1;
    uint32_t seq = SendRequest(message, [&](uint32_t s) {
        registered = s;
        AddWait(s, kind, buf, size);
    });
    if (seq == 0) {
        // The send failed after the wait was entered. Left behind, the entry would keep a pointer
        // to the caller's buffer after this call returns.
        if (registered >= 0) Unwait(uint32_t(registered));
        return ZOLT_ERR_DEVICE;
    }
    // From here 0 means only that an answer came; the device's own verdict is in *result.
    return Wait(seq, result, data);
}

bool CVxConnSock::SendLoginRequest(const std::function<std::vector<uint8_t>(uint32_t)>& message) {
    // Nothing the device says before the log-in request is out answers it.
    uint8_t junk[4096];
    int n;
    while ((n = sock_.RecvSome(junk, sizeof junk)) > 0)
        vx_log_limited(&diag_, "CVxConnSock(%s): %d bytes sent before the log-in dropped",
                       args_.addr.c_str(), n);
    if (n < 0) return false;
    // Forgets the number of an earlier attempt. The new one is stored from inside the send, before
    // the device can answer it.
    login_seq_.store(-1);
    return SendRequest(message, [&](uint32_t seq) { login_seq_.store(seq); }) != 0;
}

bool CVxConnSock::TakeLoginAnswer(uint32_t seq) {
    int64_t want = int64_t(seq);
    // Comparing and clearing are one step, so an answer is taken once: with 7 awaited, the first
    // answer 7 succeeds and leaves -1, and a second 7 is dropped. On failure `want` receives the
    // number really awaited, which the log line prints.
    if (login_seq_.compare_exchange_strong(want, -1)) return true;
    vx_log_limited(&diag_, "CVxConnSock(%s): log-in answer numbered %u dropped (awaited %lld)",
                   args_.addr.c_str(), seq, static_cast<long long>(want));
    return false;
}

void CVxConnSock::PostEvent(int type, int data_type, const void* data, int len, int priority) {
    bool open;
    {
        std::lock_guard<std::mutex> guard(events_mutex_);
        // Testing the gate and counting the post happen under one lock. Close therefore either
        // shuts the gate first, and the event is dropped, or sees the post counted and waits for
        // it.
        open = events_open_.load() && args_.cb;
        if (open) posts_.begin();
    }
    if (!open) {
        vx_log("CVxConnSock::SendEventEx,Can't AddEventCall,%x,%x", handle(), type);
        return;
    }
    // Lost reads this so that one attempt does not report its failure twice.
    if (type == ZOLT_EV_LOGIN_FAIL) attempt_told_.store(true);
    vx_post_event(args_.cb, args_.user_data, handle(), type, data_type, data, len, priority);
    {
        std::lock_guard<std::mutex> guard(events_mutex_);
        posts_.end();
    }
    posts_done_.notify_all();
}

void CVxConnSock::Touch() { last_recv_.store(vx_tick()); }

// Sets a heartbeat after 5 s and, through CheckSilence, a silence limit of 15 s. A nonzero
// heart_tick_ is what enables heartbeats; Lost and OnConnectFailed set it to 0.
void CVxConnSock::ArmHeart() {
    interval_.store(5);
    heart_tick_.store(vx_tick());
}

// Returns copies, so callers can open sessions without holding state_mutex_ while this thread
// reconnects.
VxLoginView CVxConnSock::View() {
    VxLoginView v;
    {
        std::lock_guard<std::mutex> guard(state_mutex_);
        v.connect_addr = connect_addr_;
        // A record without a data port falls back to the port of the log-in.
        v.data_port = rec_.ports_a[1] ? rec_.ports_a[1] : args_.port;
    }
    v.user = args_.user;
    v.password = args_.password;
    v.cb = args_.cb;
    v.user_data = args_.user_data;
    v.interval = interval_.load();
    return v;
}

// One step of the connection's thread. Paths with nothing to do sleep or wait for about 10 ms, so
// calling it in a loop does not spin.
void CVxConnSock::Poll() {
    int state;
    {
        std::lock_guard<std::mutex> guard(state_mutex_);
        state = state_;
    }
    // After a connection that was closed, the next one waits a pause.
    if (state == kGetAddr && !reconnect_pace_.due(int64_t(vx_tick()))) {
        usleep(10000);
        return;
    }
    if (state == kGetAddr) reconnect_pace_.start(int64_t(vx_tick()));  // an attempt begins
    {
        std::lock_guard<std::mutex> guard(state_mutex_);
        // cand_ is the index of the next address to try. After candidate 0 it is 1, so a new
        // attempt goes on with candidate 1 without asking the resolver; after the main address it
        // is 5 and the address is resolved afresh.
        if (state_ == kGetAddr && cand_ >= 1 && cand_ <= 4) state_ = kDoConn;
        state = state_;
    }
    if (state == kGetAddr) {
        StartResolve();
        return;
    }
    if (state == kDoConn) {
        DoConnect();
        return;
    }
    uint64_t now = vx_tick();
    if (connecting_) {
        int r = sock_.PollConnect(1);
        if (r > 0) {
            // The log-in time-out bounds the connect as well: with 5 s it is given up once more
            // than 5000 ms have passed.
            OnConnected();
        } else if (r < 0 || now - connect_start_ > uint64_t(args_.timeout_s) * 1000) {
            OnConnectFailed();
        }
    }
    // Also reached while an address is awaited, so a resolver answer that fails or never comes
    // ends in a new attempt.
    if (CheckSilence(now)) return;
    if (sock_.IsOpen() && !connecting_) {
        if (sock_.WaitReadable(10) && !OnClientMsg()) Lost(vx_tick(), "closed");
    } else {
        usleep(10000);
    }
}

// An extra host takes precedence over the address. Without one, port 0 marks the address as a
// device id, to be looked up at the dispatch server.
void CVxConnSock::StartResolve() {
    VxAddrKind kind = kAddrGetName;
    std::string addr = args_.addr;
    if (!args_.extra_host.empty()) {
        addr = args_.extra_host;
    } else if (args_.port == 0) {
        kind = kAddrGetDevId;
    }
    vx_log_limited(&attempt_log_, "CVxConnSock::OnCheckSocket() eVxConnGetAddr:%s", addr.c_str());
    {
        std::lock_guard<std::mutex> guard(state_mutex_);
        // Set before the task is posted: the resolver's thread may answer before AddTask returns,
        // and its kDoConn must not be overwritten.
        state_ = kWaitAddr;
    }
    // A weak pointer, so a queued task does not keep a released connection alive; its answer is
    // then ignored.
    std::weak_ptr<CVxConnSock> weak = std::static_pointer_cast<CVxConnSock>(shared_from_this());
    bool posted =
        vx_library().resolver().AddTask(addr, protocol(), kind, args_.dispatch, &attempt_log_,
                                        [weak](int k, int err, const VxAddrRecord& rec) {
                                            if (auto self = weak.lock())
                                                self->OnGetAddr(k, err, rec);
                                        });
    // The state stays kWaitAddr, and the silence rule starts the next attempt.
    if (!posted) usleep(10000);
}

void CVxConnSock::OnGetAddr(int kind, int err, const VxAddrRecord& rec) {
    vx_log_limited(&attempt_log_, "CVxConnSock::OnGetAddr: type=%d,err=%d,addr=%s", kind, err,
                   args_.addr.c_str());
    if (err != 0) return;  // the silence rule tries again
    std::lock_guard<std::mutex> guard(state_mutex_);
    rec_ = rec;
    if (kind == kAddrGetName) {
        // A literal address brings no ports, so they come from the log-in. With port 8000 and no
        // extra host, command and data are both 8000; with an extra host the command port is its
        // own and data stays 8000.
        uint16_t cmd = uint16_t(args_.extra_host.empty() ? args_.port : args_.extra_port);
        for (uint16_t* set : {rec_.ports_a, rec_.ports_b}) {
            set[0] = cmd;
            set[1] = uint16_t(args_.port ? args_.port : cmd);
            set[2] = set[3] = 0;
        }
    }
    // A fresh record starts again at its first candidate.
    cand_ = 0;
    state_ = kDoConn;
}

// Takes one address per call, candidates 0 to 3 and then the main one, passing over entries
// without an address or port. If only candidate 2 is usable, the loop stops with cand_ at 3.
void CVxConnSock::DoConnect() {
    uint32_t ip = 0;
    int port = 0;
    {
        std::lock_guard<std::mutex> guard(state_mutex_);
        // Set even if no usable address is left; Poll then idles until CheckSilence calls Lost.
        state_ = kWorking;
        while (cand_ <= 4 && (ip == 0 || port == 0)) {
            if (cand_ < 4) {
                ip = rec_.cand[cand_];
                port = rec_.ports_b[0];
                // Candidates get the short interval, which makes the silence limit 3 s where the
                // main address has 15 s.
                interval_.store(1);
            } else {
                ip = rec_.main;
                port = rec_.ports_a[0];
                interval_.store(5);
            }
            ++cand_;
        }
        // Recorded when the attempt begins, not when it succeeds; View hands it out as the
        // device's address.
        if (ip && port) connect_addr_ = vx_ipv4_text(ip);
    }
    if (!ip || !port) return;
    vx_log_limited(&attempt_log_, "CVxConnSock::OnCheckSocket() eVxConnDoConn:%s",
                   vx_ipv4_text(ip).c_str());
    connect_start_ = vx_tick();
    connecting_ = sock_.ConnectStart(ip, port);
}

// ArmHeart also replaces the short interval of a candidate, so the device has the normal silence
// limit to answer the log-in.
void CVxConnSock::OnConnected() {
    connecting_ = false;
    attempt_told_.store(false);
    ArmHeart();
    sock_.SetBuffers(131072, 131072);
    if (!SendLogin()) Lost(vx_tick(), "closed");
}

// Does not change the state: the socket stays closed in kWorking until the silence limit, counted
// from last_recv_, runs out and Lost moves on to the next address.
void CVxConnSock::OnConnectFailed() {
    connecting_ = false;
    interval_.store(5);
    heart_tick_.store(0);
    sock_.Close();
}

// True means Lost has already run and the caller must end its step.
bool CVxConnSock::CheckSilence(uint64_t now) {
    uint64_t last = last_recv_.load();
    // Zero means the clock has never run; the first call only starts it.
    if (last == 0) {
        last_recv_.store(now);
        return false;
    }
    int interval = interval_.load();
    if (now > last + uint64_t(interval) * 3000) {
        Lost(now, "silent");
        return true;
    }
    uint64_t heart = heart_tick_.load();
    // Written as a sum because OnConnected may set heart_tick_ after `now` was taken, and an
    // unsigned difference would then wrap to a huge value.
    if (sock_.IsOpen() && !connecting_ && heart && now > heart + uint64_t(interval) * 1000) {
        if (!SendHeart()) {
            Lost(now, "closed");
            return true;
        }
        heart_tick_.store(now);
    }
    return false;
}

// Ends the attempt and prepares the next, on this same thread. The socket is closed before the
// waits are aborted, and the failure is told before the new LOGIN_START. cand_ is left as it is,
// so Poll can go on to the next candidate.
void CVxConnSock::Lost(uint64_t now, const char* how) {
    if (!events_open_.load()) {
        sock_.Close();  // logged out: the socket was shut down to end this thread
        return;
    }
    bool silent = strcmp(how, "silent") == 0;
    interval_.store(1);
    sock_.Close();
    connecting_ = false;
    // A connection that logged in starts the pauses over.
    if (logged_in_.exchange(false)) reconnect_pace_.succeeded();
    if (!silent)  // a device that closes every connection would say so every pause
        vx_log_limited(
            &attempt_log_, "CVxConnSock(%s:%d): connection %s, logging in again in %lld ms",
            args_.addr.c_str(), args_.port, how, static_cast<long long>(reconnect_pace_.gap_ms()));
    // Requests waiting on this connection end now: their answers cannot come any more.
    AbortWaits();
    // One failure told per attempt: a refused log-in that the device then closes was told.
    if (!attempt_told_.load()) PostLost(silent);
    attempt_told_.store(false);  // the attempt ends here
    // Restarts the silence clock, or the next attempt would be found silent at once.
    last_recv_.store(now);
    // A silent device was waited for long enough; one that closes (or whose messages the
    // library cannot read) is not connected to again at once, which would spin.
    if (!silent) reconnect_pace_.failed(int64_t(now));
    PostEvent(ZOLT_EV_LOGIN_START, 0, nullptr, 0, 0);
    {
        std::lock_guard<std::mutex> guard(state_mutex_);
        state_ = kGetAddr;
    }
    interval_.store(5);
    // No heartbeat goes out until ArmHeart runs on the new connection.
    heart_tick_.store(0);
}

// `buf` is sent as part of the request. Without a callback the answer is written back into it and
// the call blocks; with one, 0 means only that the request was sent, and the answer goes to the
// callback.
int CVxConnSock::GetParam(int channel, int id, void* buf, int size, ZoltParamCallback cb,
                          void* user) {
    if (size < 0 || (size > 0 && !buf) || size_t(size) > 64 * 1024) return ZOLT_ERR_DEVICE;
    auto message = [&](uint32_t seq) { return GetParamMessage(channel, id, buf, size, seq); };
    if (cb) {
        int slot = -1;
        {
            std::lock_guard<std::mutex> guard(wait_mutex_);
            for (int i = 0; i < kPendingSize; ++i)
                if (!pending_[i].busy) {
                    slot = i;
                    break;
                }
            // The slots are a fixed number; when all are taken the read is refused, not queued.
            if (slot < 0) return ZOLT_ERR_NOMEM;
            // Reserved without a number: no answer completes it before the write.
            pending_[slot] = Pending{true, false, 0, cb, channel, id, user};
        }
        uint32_t seq = SendRequest(message, [&](uint32_t s) {
            std::lock_guard<std::mutex> guard(wait_mutex_);
            // Filled in before the bytes leave. Complete requires `sent`, so the placeholder
            // number 0 cannot match an answer.
            pending_[slot].seq = s;
            pending_[slot].sent = true;
        });
        if (seq == 0) {
            std::lock_guard<std::mutex> guard(wait_mutex_);
            // Frees the slot of a request that never went out; its callback is not called.
            pending_[slot] = Pending();
            return ZOLT_ERR_DEVICE;
        }
        return 0;
    }
    int result = 0;
    int r = Transact(message, kAnswerRead, static_cast<uint8_t*>(buf), size_t(size), &result);
    if (r != 0) return r;
    return result != 0 ? ZOLT_ERR_DEVICE : 0;
}

// The entry borrows `buf`, which must stay valid until Wait or Unwait has removed the entry.
void CVxConnSock::AddWait(uint32_t seq, int kind, uint8_t* buf, size_t size) {
    std::lock_guard<std::mutex> guard(wait_mutex_);
    WaitTask t;
    t.buf = buf;
    t.size = size;
    t.kind = kind;
    waits_.emplace(seq, std::move(t));
}

// Ends on an answer, an abort, a close or the time-out; all but the answer give ZOLT_ERR_START. It
// must not run on the receive thread, which is the one that delivers the answer.
int CVxConnSock::Wait(uint32_t seq, int* result, std::vector<uint8_t>* data) {
    std::unique_lock<std::mutex> lock(wait_mutex_);
    bool answered = wait_cv_.wait_for(lock, std::chrono::milliseconds(recv_timeout_ms_), [&] {
        auto it = waits_.find(seq);
        return closed_ || it == waits_.end() || it->second.done || it->second.aborted;
    });
    auto it = waits_.find(seq);
    int r = ZOLT_ERR_START;
    // An answer already stored is returned even if the connection was closed in the meantime.
    if (answered && it != waits_.end() && it->second.done) {
        *result = it->second.result;
        if (data) *data = std::move(it->second.data);
        r = 0;
    }
    // Erased under the lock on every outcome, so a late answer cannot write into a buffer the
    // caller has taken back.
    if (it != waits_.end()) waits_.erase(it);
    return r;
}

void CVxConnSock::Unwait(uint32_t seq) {
    std::lock_guard<std::mutex> guard(wait_mutex_);
    waits_.erase(seq);
}

// Looks for the number among the asynchronous reads first, then among the blocked callers. Returns
// false when nobody awaits it.
bool CVxConnSock::Complete(uint32_t seq, int kind, int result, const uint8_t* data, size_t len) {
    Pending done;
    bool bad = result == kBadAnswer;
    {
        std::lock_guard<std::mutex> guard(wait_mutex_);
        for (Pending& p : pending_)
            if (p.busy && p.sent && p.seq == seq) {
                // Copied and freed under the lock, so the callback below can start another read,
                // which needs both the mutex and a slot.
                done = p;
                p = Pending();
                break;
            }
        if (done.busy) {
            // Slots are used for reads only, so an answer of another kind is refused.
            bad = bad || kind != kAnswerRead;
        } else {
            auto it = waits_.find(seq);
            if (it == waits_.end() || it->second.done || it->second.aborted) {
                vx_log_limited(&diag_, "CVxConnSock(%s): answer %u nobody asked for dropped",
                               args_.addr.c_str(), seq);
                return false;
            }
            WaitTask& t = it->second;
            if (bad || kind != t.kind) {
                vx_log_limited(&diag_,
                               "CVxConnSock(%s): answer %u of kind %d to a request of kind %d "
                               "refused",
                               args_.addr.c_str(), seq, kind, t.kind);
                result = kBadAnswer;
                len = 0;
            }
            // Fills the caller's buffer completely: a 120-byte answer to a 300-byte buffer is
            // followed by 180 zeros, and a refused one leaves only zeros. A longer answer is cut
            // here but kept whole in t.data.
            if (t.buf && t.size) {
                size_t n = len < t.size ? len : t.size;
                if (n) memcpy(t.buf, data, n);
                if (n < t.size) memset(t.buf + n, 0, t.size - n);
            }
            if (len) t.data.assign(data, data + len);
            t.result = result;
            t.done = true;
            wait_cv_.notify_all();
            return true;
        }
    }
    // The completion runs on this receive thread, without any lock; an answer that is none
    // (another kind, no result) arrives without data.
    if (bad) {
        vx_log_limited(&diag_, "CVxConnSock(%s): answer %u to an asynchronous read refused",
                       args_.addr.c_str(), seq);
        data = nullptr;
        len = 0;
    }
    base::InCallback marked;
    // The callback is given the data and its length but no result code.
    done.cb(handle(), done.channel, done.id, const_cast<uint8_t*>(data), int(len), done.user);
    return true;
}

// Entries are marked, not erased, because each Wait removes its own. closed_ stays untouched, so
// requests on the next connection can wait as usual.
void CVxConnSock::AbortWaits() {
    std::lock_guard<std::mutex> guard(wait_mutex_);
    for (auto& w : waits_) w.second.aborted = true;
    wait_cv_.notify_all();
}

// Unlike AbortWaits this also sets closed_, which ends later waits at once, and it forgets the
// asynchronous reads without calling their callbacks.
void CVxConnSock::ClearWaits() {
    std::lock_guard<std::mutex> guard(wait_mutex_);
    closed_ = true;
    for (Pending& p : pending_) p = Pending();
    wait_cv_.notify_all();
}

}  // namespace brisel
