// The log-in connection common to both families: finds the device's address through
// the resolver, connects to the candidates in turn, sends the family's log-in, watches
// for silence, sends keep-alives and logs in again after a loss. It owns the two ways a
// caller waits for an answer: the pending-request table (completion functions) and the
// wait tasks of synchronous requests.
//
// Threads: the receive thread runs Poll (connect, read, silence); exports call the
// request operations on their own threads, without the table mutex, and block only on
// their own wait task. A request is numbered, its answer registered and the request
// written under the socket's send lock (VxSock::SendBuilt), so the device sees the numbers
// of one connection rise in the order they are written whatever thread sends; wait_mutex_
// may be taken inside that lock, never the other way round. state_mutex_ (address state) and
// wait_mutex_ (wait tasks, pending table) are never held together and never across a callback; none
// is held across a callback.
//
// Answers are believed only when they match: a log-in answer must carry the number of
// the log-in request that is out (anything the device sent before that request was
// written is discarded), and a parameter answer must be of the kind its request awaits.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/deliveries.h"
#include "base/log_limit.h"
#include "base/retry_pace.h"
#include "vx_addr_parse.h"
#include "vx_session.h"

namespace brisel {

class CVxSession;

struct VxLoginArgs {
    std::string addr;
    int port = 0;
    std::string user, password;
    int timeout_s = 5;
    ZoltEventCallback cb = nullptr;
    void* user_data = nullptr;
    std::string extra_host;  // from the extra record
    int extra_port = 0;
    VxDispatch dispatch;
};

// What a stream, talk or playback open through a log-in needs to know of it.
struct VxLoginView {
    std::string connect_addr;
    int data_port = 0;
    std::string user, password;
    ZoltEventCallback cb = nullptr;
    void* user_data = nullptr;
    int interval = 5;
};

class CVxConnSock : public CVxSession {
public:
    static constexpr int kPendingSize = 96;
    // The pause before a connection that was closed (not one that fell silent) is made again.
    static constexpr int kReconnectPauseMs = 2000;
    // The pause doubles with each attempt since the last log-in, up to this.
    static constexpr int kReconnectLongestMs = 60000;

    CVxConnSock(int protocol, int recv_timeout_ms)
        : CVxSession(protocol), recv_timeout_ms_(recv_timeout_ms) {}
    ~CVxConnSock() override;

    // Stores the arguments, posts event 0 and starts the receive thread; false when the
    // thread cannot start.
    bool Login(const VxLoginArgs& args);
    void Close() override;

    // Parameter requests (Part of the exports): 0 or a negative ZOLT_ERR_*.
    int GetParam(int channel, int id, void* buf, int size, ZoltParamCallback cb, void* user);
    virtual int SetParam(int channel, int id, const void* rec, int size, int wait) = 0;

    // Session opens; nullptr when nothing opens. `port` is the override port or 0.
    virtual std::shared_ptr<CVxSession> StreamOpen(int port, int channel, int level,
                                                   ZoltFrameCallback cb, void* user,
                                                   int handle) = 0;
    virtual std::shared_ptr<CVxSession> TalkOpen(int port, const int formats[4],
                                                 ZoltFrameCallback cb, void* user, int handle) = 0;

    // Per-login stream and talk port overrides (ZoltSetWWP2PParam); 0 when not set.
    void SetPorts(int stream_port, int talk_port) {
        stream_port_.store(stream_port > 0 ? stream_port : 0);
        talk_port_.store(talk_port > 0 ? talk_port : 0);
    }
    int StreamPort() const { return stream_port_.load(); }
    int TalkPort() const { return talk_port_.load(); }

    VxLoginView View();
    // The last answer's result (tests).
    bool LoggedIn() const { return logged_in_.load(); }

    // What an answer is to its request: a wait or pending entry takes only its own kind.
    enum AnswerKind { kAnswerRead = 1, kAnswerWrite = 2, kAnswerUpgrade = 3 };
    // The result a wait gets from an answer of the wrong kind or without a result.
    static constexpr int kBadAnswer = -1;

protected:
    // The family's messages.
    virtual bool SendLogin() = 0;
    virtual bool SendHeart() = 0;
    virtual void SendLogout() {}
    // Reads and handles one message; false when the connection is to be closed.
    virtual bool OnClientMsg() = 0;
    // Posts the family's loss event; `silent`: the device fell silent.
    virtual void PostLost(bool silent) = 0;
    // The family's next sequence number (one counter per family, library-wide).
    virtual uint32_t NextSeq() = 0;
    // The family's parameter read message numbered `seq`; empty when it cannot be made.
    virtual std::vector<uint8_t> GetParamMessage(int channel, int id, const void* buf, int size,
                                                 uint32_t seq) = 0;

    // Numbers one request and writes it, under the send lock: `registered` (may be empty)
    // notes the number before the write, so a quick answer finds its wait. The number, or
    // 0 when the message could not be made or written.
    uint32_t SendRequest(const std::function<std::vector<uint8_t>(uint32_t seq)>& message,
                         const std::function<void(uint32_t seq)>& registered = {});
    // A request with a synchronous wait for its answer of `kind`: 0 and the device's result
    // in *result (kBadAnswer for an answer that is not one), ZOLT_ERR_DEVICE when the write
    // failed, ZOLT_ERR_START on time-out or log-out.
    int Transact(const std::function<std::vector<uint8_t>(uint32_t seq)>& message, int kind,
                 uint8_t* buf, size_t size, int* result, std::vector<uint8_t>* data = nullptr);
    // Sends the log-in request: drops what the device sent before it, then notes its number
    // as the one a log-in answer must carry.
    bool SendLoginRequest(const std::function<std::vector<uint8_t>(uint32_t seq)>& message);
    // True when `seq` is the log-in request that is out; it is then no longer out. A log
    // line names a stray answer.
    bool TakeLoginAnswer(uint32_t seq);

    void PostEvent(int type, int data_type, const void* data, int len, int priority);
    void Touch();  // a whole message arrived
    void CloseSocket() { sock_.Close(); }
    // Sends a message that takes no number (the log-out), with a short time limit.
    void SendUnnumbered(const std::vector<uint8_t>& m);
    void SetInterval(int s) { interval_.store(s); }
    void ArmHeart();

    // Waits: register before sending, then wait; the reader completes by sequence.
    struct WaitTask {
        uint8_t* buf = nullptr;
        size_t size = 0;
        int kind = 0;  // AnswerKind awaited
        bool done = false;
        bool aborted = false;  // its connection was lost: no answer comes
        int result = 0;        // the device's result word or code
        std::vector<uint8_t> data;
    };
    // Hands an answer of `kind` to its pending entry or wait task (true), else false (a
    // limited line names an answer nobody asked for). An
    // answer of another kind completes its request as kBadAnswer, without data; so does
    // `result` kBadAnswer.
    bool Complete(uint32_t seq, int kind, int result, const uint8_t* data, size_t len);
    void ClearWaits();

    VxSock sock_;
    base::LogLimit diag_;  // lines the device can repeat at will
    // The lines of each log-in attempt (its address, its look-up, its connect, its loss): a
    // device that refuses or drops every connection repeats them at the attempts' pace.
    base::LogLimit attempt_log_;
    const int recv_timeout_ms_;
    // Whether events go to the caller, and the posts under way (events_mutex_): the close
    // shuts the events and waits for the posts of other threads before it queues the
    // log-out's event, so nothing the receive thread tells (a loss, a refusal) comes after it.
    std::mutex events_mutex_;
    std::condition_variable posts_done_;
    base::Deliveries posts_;  // events_mutex_
    std::atomic<bool> events_open_{false};
    std::atomic<bool> logged_in_{false};
    // The current attempt's failure was told (a refused log-in): its loss is not told again.
    std::atomic<bool> attempt_told_{false};
    std::atomic<int> stream_port_{0}, talk_port_{0};
    std::atomic<int> interval_{5};
    std::atomic<uint64_t> last_recv_{0};
    std::atomic<uint64_t> heart_tick_{0};
    std::string
        connect_addr_;  // receive thread writes while not connected; guarded by state_mutex_
    VxLoginArgs args_;  // written by Login before the thread starts; read-only after

private:
    void AddWait(uint32_t seq, int kind, uint8_t* buf, size_t size);
    // Waits for the answer (recv time-out): 0 and the device's result in *result, or
    // ZOLT_ERR_START on time-out / log-out. Removes the task.
    int Wait(uint32_t seq, int* result, std::vector<uint8_t>* data);
    void Unwait(uint32_t seq);

    void Poll() override;
    void StartResolve();
    void DoConnect();
    void OnConnected();
    void OnConnectFailed();
    bool CheckSilence(uint64_t now);
    // The connection is gone (`how`: "silent", or "closed" by the device or by the library
    // for a message it cannot read): the loss is told at once, requests waiting on it end,
    // and the log-in starts again (after kReconnectPauseMs unless the device fell silent).
    void Lost(uint64_t now, const char* how);
    void AbortWaits();
    void OnGetAddr(int kind, int err, const VxAddrRecord& rec);

    enum State { kWorking = 0, kGetAddr = 1, kWaitAddr = 2, kDoConn = 3 };
    std::mutex state_mutex_;
    int state_ = kGetAddr;     // guarded by state_mutex_
    VxAddrRecord rec_;         // guarded by state_mutex_
    int cand_ = 0;             // guarded by state_mutex_
    bool connecting_ = false;  // receive thread only
    // Receive thread only: no new log-in within the pause (kReconnectPauseMs, doubling) of the
    // last attempt's start, or of a connection that closed.
    base::RetryPace reconnect_pace_{kReconnectPauseMs, kReconnectLongestMs};
    uint64_t connect_start_ = 0;  // receive thread only

    struct Pending {
        bool busy = false;
        bool sent = false;
        uint32_t seq = 0;
        ZoltParamCallback cb = nullptr;
        int channel = 0;
        int id = 0;
        void* user = nullptr;
    };
    // The number of the log-in request that is out; -1 none.
    std::atomic<int64_t> login_seq_{-1};
    std::mutex wait_mutex_;
    std::condition_variable wait_cv_;
    std::map<uint32_t, WaitTask> waits_;  // guarded by wait_mutex_
    Pending pending_[kPendingSize];       // guarded by wait_mutex_
    bool closed_ = false;                 // guarded by wait_mutex_
};

}  // namespace brisel
