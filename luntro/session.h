// The session transport object: one UDP socket, the channel queues, a receive
// thread that dispatches every datagram to its handler by type and status, and a
// send thread that paces data packets onto the wire.
//
// Locks, in the order they may nest (never the other way round):
//   the engine's table lock -> stateMutex_ / a queue's own lock (never both).
// stateMutex_ guards the connection state: status, ReqAck, hbCounter, the time
// stamp, resendFlag, netType, the addresses, magic and the addresses the session
// itself targeted. No lock is held while a datagram is sent, except a queue's
// lock around the resend of a packet it holds (the send thread's own work).
//
// Peer checks: once connected, data, acknowledgements, alive packets and close
// are taken only from the established peer. While connecting, server answers
// are taken only from the session's servers, and punch, ready, alive-answer and
// relay packets only from an address the session sent to (a peer a server
// named, a relay, a searched address or, after a broadcast search, the local
// subnet).
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <stop_token>
#include <thread>
#include <vector>

#include "luntro.h"
#include "pacing.h"
#include "pkt.h"
#include "pkt_queue.h"
#include "qel_global.h"

namespace luntro {

// The network information that NAT detection stores and device log-ins report.
class Params {
public:
    Params();
    void SetNetInf(const _netInf& in);
    _netInf GetNetInf() const;
    uint8_t GetNatType() const;

private:
    mutable std::mutex mutex_;
    _netInf net_{};  // guarded by mutex_
};

struct SessionConfig {
    uint8_t role = P2P_ROLE_CLIENT;
    uint8_t bFlag = 0;
    std::string did;  // normalised device id
    uint32_t settimeout = 0;
    int svrNmb = 0;
    sockaddr_in servers[kMaxServers] = {};
    uint32_t channels = 8;
    uint32_t queuePackets = 128;
    uint32_t maxPayload = kMaxPayload;
    uint16_t lanSearchPort = kLanSearchPort;  // where LAN searches go
};

struct SessionState {
    int32_t status = 99;
    int32_t reqAck = 99;
    uint32_t hbCounter = 0;
    TimeVal stamp;
    bool resendFlag = false;
};

class CSession {
public:
    // Gives the session, or nullptr with `result` -18 (no socket) or -22.
    static std::unique_ptr<CSession> Create(const SessionConfig& cfg,
                                            std::shared_ptr<Params> params, int& result);
    ~CSession();  // stops both threads, closes the socket, frees every queue
    CSession(const CSession&) = delete;
    CSession& operator=(const CSession&) = delete;

    // Sends the close packet three times when connected, then stops the session and
    // drops the reference (the socket closes with the last one).
    static void CloseAndFree(std::shared_ptr<CSession> s);
    // Stops both threads (idempotent; not from one of them). The session still
    // answers calls, but nothing is received or sent any more.
    void Stop();

    // --- state (stateMutex_) ---
    int32_t GetState(SessionState* out = nullptr) const;
    void SetStatus(int32_t status);
    // The ReqAck rule: a new value replaces ReqAck only while it is not 0.
    void SetReqAck(int32_t reqAck);
    void SetCounters(uint32_t hbCounter);
    void SetStamp(const TimeVal& t);
    void ClearResend();
    void MarkConnected(const sockaddr_in& from);
    int32_t Info(SessionInfo& info) const;
    uint8_t NetType() const;
    sockaddr_in Peer() const;
    sockaddr_in Wan() const;

    // --- the steps of the engine (the opening caller's thread) ---
    void S_Pkt_Hello();
    void S_Pkt_P2PReq();
    void S_Pkt_ListReq();
    void S_Pkt_DevLgn(uint16_t version, uint16_t natType);
    int S_Pkt_LanSearch();  // to the broadcast addresses of the interface list
    int S_Pkt_LanSearchTo(const sockaddr_in& to);
    void S_Pkt_LanSearchAck(const sockaddr_in& searcher);
    void S_Pkt_LanSearchExtAck(const char* nodeName, const sockaddr_in& searcher);
    int S_Pkt_Alive();
    int S_Pkt_Close();
    // The response thread's alive check; gives the status after it.
    int32_t AliveCheck(bool sendAlive);
    // Sends the pending acknowledgements of every channel.
    void FlushAcks();

    // --- data channels (callers' threads) ---
    int ChannelWrite(uint8_t channel, const void* data, size_t n);  // bytes queued, or -1
    int ChannelRead(uint8_t channel, void* out, size_t n);          // bytes copied, or -14
    int ChannelStatus_(uint8_t channel, ChannelStatus* recv, ChannelStatus* send) const;
    int ChannelBuffer(uint8_t channel, uint32_t* writeSize, uint32_t* readSize) const;

    // --- receive side (receive thread; tests call it directly) ---
    void dispatch_packet(PktBuf* buf);
    // The dispatch by the status the dispatcher read before it took the packet. The state may
    // have moved on since (another thread ended the session, a handler connected it): the
    // handlers decide again under stateMutex_. Tests drive that order with it.
    void dispatch_in_state(PktBuf* buf, int32_t status);

    // Request passes of a client (the engine's step only: the opening caller's thread).
    uint8_t reqCount() const { return bReqCount_; }
    void bumpReqCount() { bReqCount_ = uint8_t(bReqCount_ + 1); }

    uint8_t Role() const { return cfg_.role; }
    uint8_t Flag() const { return cfg_.bFlag; }
    const std::string& DidText() const { return cfg_.did; }
    const DidRecord& Did() const { return did_; }
    uint32_t Channels() const { return cfg_.channels; }
    int Socket() const { return skt_; }
    sockaddr_in Lan() const { return lanAddr_; }
    std::string Magic() const;

private:
    CSession(const SessionConfig& cfg, std::shared_ptr<Params> params);
    void RecvThread(std::stop_token stop);
    void SendThread(std::stop_token stop);

    int SendTo(const PktBuf& b, const sockaddr_in& to) const;
    void SendRepeat(const PktBuf& b, const sockaddr_in& to, int times, int pauseMs) const;
    void SendToServers(const PktBuf& b) const;
    bool FromServer(const sockaddr_in& src) const;
    bool IsTarget(const sockaddr_in& src) const;  // stateMutex_ held
    void AddTarget(const sockaddr_in& a);         // stateMutex_ held; port 0: any port
    sockaddr_in& PeerRef() { return cfg_.role == P2P_ROLE_CLIENT ? devAddr_ : clientAddr_; }
    const sockaddr_in& PeerRef() const {
        return cfg_.role == P2P_ROLE_CLIENT ? devAddr_ : clientAddr_;
    }

    // Handlers (receive thread).
    void HelloAck_Deal(const PktBuf& b);
    void SDevLgnAck_Deal(const PktBuf& b);
    void DevLgnAck_Deal(const PktBuf& b);
    void P2PReqAck_Deal(const PktBuf& b);
    void PunchTo_Deal(const PktBuf& b);
    void Punch_Deal(const PktBuf& b);
    void P2PRdy_Deal(const PktBuf& b);
    void RlyList_Deal(const PktBuf& b);
    void RlyHello_Deal(const PktBuf& b);
    void RlyHelloAck_Deal(const PktBuf& b);
    void RlyPort_Deal(const PktBuf& b);
    void RlyPortAck_Deal(int32_t status, const PktBuf& b);
    void RlyReqAck_Deal(const PktBuf& b);
    void HelloTo_Deal(const PktBuf& b);
    void HelloToAck_Deal(const PktBuf& b);
    void RlyRdy_Deal(const PktBuf& b);
    void RlyDetect_Deal(const PktBuf& b);
    void Alive_Deal(int32_t status, const PktBuf& b);
    void AliveAck_Deal(int32_t status, const PktBuf& b);
    void Close_Deal(const PktBuf& b);
    void Drw_Deal(PktBuf* b);
    void DrwAck_Deal(const PktBuf& b);
    void SendAcks(uint8_t channel, const std::vector<uint16_t>& seqs);

    // Sending data (send thread only).
    int Send_NewPackets(int32_t rto, int n);
    int Send_ResendOldest(int count);

    const SessionConfig cfg_;
    const std::shared_ptr<Params> params_;
    DidRecord did_{};
    int skt_ = -1;
    sockaddr_in lanAddr_{};  // set at creation, then read-only

    mutable std::mutex stateMutex_;
    SessionState state_;                // guarded by stateMutex_
    uint8_t netType_ = 2;               // guarded by stateMutex_
    uint8_t bReqCount_ = 1;             // the engine's step only
    char magic_[4] = {};                // guarded by stateMutex_
    sockaddr_in wanAddr_{};             // guarded by stateMutex_
    sockaddr_in clientAddr_{};          // guarded by stateMutex_
    sockaddr_in devAddr_{};             // guarded by stateMutex_
    std::vector<sockaddr_in> targets_;  // guarded by stateMutex_; bounded ring of kMaxTargets
    size_t nextTarget_ = 0;             // guarded by stateMutex_
    bool searchedLan_ = false;          // guarded by stateMutex_
    TimeVal lastHeard_ = QEL_Now();     // guarded by stateMutex_; the last datagram's arrival

    std::vector<std::unique_ptr<PktQueue>> sendQueues_;  // each locks itself
    std::vector<std::unique_ptr<PktQueue>> recvQueues_;
    std::vector<std::unique_ptr<AckPendingList>> pending_;
    std::unique_ptr<PktQueue> sentQueue_;
    std::unique_ptr<AckQueue> ackQueue_;

    std::jthread recvThread_;
    std::jthread sendThread_;

    Pacer pacer_;  // the send thread's alone
public:
    static constexpr size_t kMaxTargets = 16;
};

}  // namespace luntro
