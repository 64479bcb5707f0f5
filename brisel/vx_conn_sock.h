// The log-in connection common to both families: finds the device's address through
// the resolver, connects to the candidates in turn, sends the family's log-in, watches
// for silence, sends keep-alives and logs in again after a loss. It owns the two ways a
// caller waits for an answer: the pending-request table (completion functions) and the
// wait tasks of synchronous requests.
//
// Threads: the receive thread runs Poll (connect, read, silence); exports call the
// request operations on their own threads, without the table mutex, and block only on
// their own wait task. Locks: state_mutex_ (address state) and wait_mutex_ (wait tasks,
// pending table) are never held together and never across a callback or a send.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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

protected:
    // The family's messages.
    virtual bool SendLogin() = 0;
    virtual bool SendHeart() = 0;
    virtual void SendLogout() {}
    // Reads and handles one message; false when the connection is to be closed.
    virtual bool OnClientMsg() = 0;
    // Posts the family's loss event.
    virtual void PostLost() = 0;
    // The family's next sequence number (one counter per family, library-wide).
    virtual uint32_t NextSeq() = 0;
    // Sends a parameter read under `seq`; false when the send failed.
    virtual bool SendGetParam(int channel, int id, const void* buf, int size, uint32_t seq) = 0;

    void PostEvent(int type, int data_type, const void* data, int len, int priority);
    void Touch();  // a whole message arrived
    void CloseSocket() { sock_.Close(); }
    void SetInterval(int s) { interval_.store(s); }
    void ArmHeart();

    // Waits: register before sending, then wait; the reader completes by sequence.
    struct WaitTask {
        uint8_t* buf = nullptr;
        size_t size = 0;
        bool done = false;
        int result = 0;  // the device's result word or code
        std::vector<uint8_t> data;
    };
    void AddWait(uint32_t seq, uint8_t* buf, size_t size);
    // Waits for the answer (recv time-out): 0 and the device's result in *result, or
    // ZOLT_ERR_START on time-out / log-out. Removes the task.
    int Wait(uint32_t seq, int* result, std::vector<uint8_t>* data = nullptr);
    void Unwait(uint32_t seq);
    // Hands an answer to its pending entry (true) or wait task (true), else false.
    bool Complete(uint32_t seq, int result, const uint8_t* data, size_t len);
    void ClearWaits();

    VxSock sock_;
    const int recv_timeout_ms_;
    std::atomic<bool> events_open_{false};
    std::atomic<bool> logged_in_{false};
    std::atomic<int> stream_port_{0}, talk_port_{0};
    std::atomic<int> interval_{5};
    std::atomic<uint64_t> last_recv_{0};
    std::atomic<uint64_t> heart_tick_{0};
    std::string
        connect_addr_;  // receive thread writes while not connected; guarded by state_mutex_
    VxLoginArgs args_;  // written by Login before the thread starts; read-only after

private:
    void Poll() override;
    void StartResolve();
    void DoConnect();
    void OnConnected();
    void OnConnectFailed();
    bool CheckSilence(uint64_t now);
    void OnGetAddr(int kind, int err, const VxAddrRecord& rec);

    enum State { kWorking = 0, kGetAddr = 1, kWaitAddr = 2, kDoConn = 3 };
    std::mutex state_mutex_;
    int state_ = kGetAddr;        // guarded by state_mutex_
    VxAddrRecord rec_;            // guarded by state_mutex_
    int cand_ = 0;                // guarded by state_mutex_
    bool connecting_ = false;     // receive thread only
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
    std::mutex wait_mutex_;
    std::condition_variable wait_cv_;
    std::map<uint32_t, WaitTask> waits_;  // guarded by wait_mutex_
    Pending pending_[kPendingSize];       // guarded by wait_mutex_
    bool closed_ = false;                 // guarded by wait_mutex_
};

}  // namespace brisel
