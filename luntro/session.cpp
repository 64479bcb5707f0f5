/*
 * Runs one peer-to-peer session over a single UDP socket, from the first server requests to
 * acknowledged channel data. Create opens the socket, builds the queues and starts a receiving and
 * a sending thread; the receiver passes datagrams to a dispatcher that picks a handler by packet
 * type and status. Status is positive while connecting (4 at the start, 3 to 1 along the relay
 * path), 0 when connected and negative once ended. A direct path comes from punch, ready and alive
 * packets, a relayed one from the relay hello, port and request exchange. stateMutex_ guards
 * status, peer addresses, targets and magic; it is released before sending, so the status is
 * checked again when a handler retakes it.
 */
#include "session.h"

#include <arpa/inet.h>

#include <chrono>
#include <cstring>

#include "base/byte_reader.h"

namespace luntro {

namespace {
void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
}  // namespace

// Until SetNetInf stores a result, GetNatType reports the mixed type.
Params::Params() { net_.NAT_Type = P2P_NAT_MIXED; }

void Params::SetNetInf(const _netInf& in) {
    std::lock_guard<std::mutex> lock(mutex_);
    net_ = in;
}

// Returns a copy taken under the lock, so a caller never sees a half-written record.
_netInf Params::GetNetInf() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return net_;
}

uint8_t Params::GetNatType() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return net_.NAT_Type;
}

CSession::CSession(const SessionConfig& cfg, std::shared_ptr<Params> params)
    : cfg_(cfg), params_(std::move(params)) {}

// Builds a session in steps that can each fail. On failure `result` holds the error and the return
// is null; the partly built object is destroyed on the way out, which joins threads already
// running. On success `result` is 0 and the status is 4.
std::unique_ptr<CSession> CSession::Create(const SessionConfig& cfg, std::shared_ptr<Params> params,
                                           int& result) {
    std::unique_ptr<CSession> s(new (std::nothrow) CSession(cfg, std::move(params)));
    if (!s) {
        result = ERROR_KQKQ_RESOURCES;
        return nullptr;
    }
    // Four random characters serve as the session's magic until a relay or server packet supplies
    // another. RlyPort_Deal hands them out, and the HelloTo and HelloToAck handlers compare
    // against them.
    std::string m = QEL_RandString(4);
    memcpy(s->magic_, m.data(), 4);
    if (!QEL_ParseDid(cfg.did, s->did_)) {
        result = ERROR_KQKQ_INVALID_ID;
        return nullptr;
    }
    s->state_.stamp = QEL_Now();
    uint16_t port = 0;
    // Port 0 lets the system choose, and the chosen port is written back for the local address
    // below. Broadcast is enabled because S_Pkt_LanSearch sends from this same socket.
    s->skt_ = QEL_UdpSocket(&port, true);
    if (s->skt_ < 0) {
        result = ERROR_KQKQ_NO_LOCAL_ADDRESS;
        return nullptr;
    }
    // The first server, when there is one, selects the interface that faces it. If no address is
    // found, loopback stands in, so lanAddr_ still carries the real port.
    if (QEL_GetLanAddr(cfg.svrNmb > 0 ? &cfg.servers[0] : nullptr, port, s->lanAddr_) != 0)
        s->lanAddr_ = MakeAddr(htonl(INADDR_LOOPBACK), port);
    LUNTRO_VLOG("-lanaddr----%s--\n", AddrText(s->lanAddr_).c_str());
    // The local address stands in for the public one until a server reports it through
    // HelloAck_Deal.
    s->wanAddr_ = s->lanAddr_;
    // Both allocation and thread creation can throw, so they share one handler that turns the
    // exception into a result code.
    try {
        s->sentQueue_ = std::make_unique<PktQueue>(cfg.queuePackets, cfg.maxPayload);
        s->ackQueue_ = std::make_unique<AckQueue>(size_t(cfg.channels) * cfg.queuePackets);
        for (uint32_t c = 0; c < cfg.channels; ++c) {
            s->sendQueues_.push_back(std::make_unique<PktQueue>(cfg.queuePackets, cfg.maxPayload));
            s->recvQueues_.push_back(std::make_unique<PktQueue>(cfg.queuePackets, cfg.maxPayload));
            s->pending_.push_back(std::make_unique<AckPendingList>());
        }
        // The threads start after the queues exist because they use them. A raw pointer is enough:
        // the destructor joins both threads before any member goes away.
        CSession* self = s.get();
        s->recvThread_ = std::jthread([self](std::stop_token stop) { self->RecvThread(stop); });
        s->sendThread_ = std::jthread([self](std::stop_token stop) { self->SendThread(stop); });
    } catch (...) {
        LUNTRO_VLOG("can not create buf!!!!!!!!!!!!!!!!!!!!!!!!");
        result = ERROR_KQKQ_RESOURCES;
        return nullptr;  // the destructor stops what was started
    }
    s->SetStatus(4);
    result = 0;
    return s;
}

// The threads must be joined before the socket closes. Otherwise one of them could still use the
// descriptor number after the system had given it to something else.
CSession::~CSession() {
    Stop();
    QEL_CloseSocket(skt_);
}

// Asks each thread to stop and waits for it, the sender first. A second call does nothing, since a
// joined thread is no longer joinable. It must not run on either of the session's own threads,
// because a thread cannot join itself.
void CSession::Stop() {
    sendThread_.request_stop();
    if (sendThread_.joinable()) sendThread_.join();
    recvThread_.request_stop();
    if (recvThread_.joinable()) recvThread_.join();
}

// Says goodbye only when connected, three times 10 ms apart because UDP may lose a packet. It
// blocks until both threads have ended; the object itself is freed when the last shared pointer to
// it goes.
void CSession::CloseAndFree(std::shared_ptr<CSession> s) {
    if (!s) return;
    if (s->GetState() == 0) {
        for (int i = 0; i < 3; ++i) {
            s->S_Pkt_Close();
            pause_ms(10);
        }
    }
    s->Stop();
}

// ---------------------------------------------------------------- state

int32_t CSession::GetState(SessionState* out) const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (out) *out = state_;
    return state_.status;
}

// Moves the status under the lock. A negative status can be replaced by another negative one, but
// not by 0 or a positive one.
void CSession::SetStatus(int32_t status) {
    std::lock_guard<std::mutex> lock(stateMutex_);
    // An ended session stays ended.
    if (state_.status < 0 && status >= 0) return;
    state_.status = status;
}

// Records a server's answer until one succeeds: once reqAck is 0 it stays 0 here, so a late
// refusal from a second server cannot undo an acceptance by the first. DevLgnAck_Deal writes its
// success codes past this check.
void CSession::SetReqAck(int32_t reqAck) {
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (state_.reqAck != 0) state_.reqAck = reqAck;
}

void CSession::SetCounters(uint32_t hb) {
    std::lock_guard<std::mutex> lock(stateMutex_);
    state_.hbCounter = hb;
}

// The stamp is the start point for the seconds in Info and for the two-second relay retry in
// RlyPortAck_Deal.
void CSession::SetStamp(const TimeVal& t) {
    std::lock_guard<std::mutex> lock(stateMutex_);
    state_.stamp = t;
}

void CSession::ClearResend() {
    std::lock_guard<std::mutex> lock(stateMutex_);
    state_.resendFlag = false;
}

// Status, counter and peer change under one lock, so no reader sees a connected session with the
// old peer. An ended session is left alone.
void CSession::MarkConnected(const sockaddr_in& from) {
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (state_.status < 0) return;
    state_.status = 0;
    state_.hbCounter = 0;
    PeerRef() = from;
}

// Fills the caller's record under a single lock and returns the status. It uses PeerRef rather
// than Peer because Peer would lock the same non-recursive mutex again.
int32_t CSession::Info(SessionInfo& info) const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    auto put = [](P2PSockAddr& out, const sockaddr_in& a) {
        memset(&out, 0, sizeof out);
        out.family = AF_INET;
        // Port and address are copied as they stand, in network byte order.
        out.port = a.sin_port;
        out.addr = a.sin_addr.s_addr;
    };
    info.skt = skt_;
    put(info.remoteAddr, PeerRef());
    put(info.lanAddr, lanAddr_);
    put(info.wanAddr, wanAddr_);
    int64_t secs = QEL_TimeDiffMs(QEL_Now(), state_.stamp) / 1000;
    // Whole seconds, rounded down: 2500 ms gives 2. If the clock was set back the difference is
    // negative, and it is held at 0 instead of wrapping to a huge unsigned value.
    info.seconds = uint32_t(secs < 0 ? 0 : secs);
    std::string id = QEL_FormatDid(did_);
    memset(info.did, 0, sizeof info.did);
    // Copies at most one byte less than the field, so after the memset the text always ends in a
    // zero.
    memcpy(info.did, id.data(), std::min(id.size(), sizeof info.did - 1));
    info.bCorD = cfg_.role;
    info.netType = netType_;
    return state_.status;
}

uint8_t CSession::NetType() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return netType_;
}

// Hands out a copy, which lets callers send without holding the lock.
sockaddr_in CSession::Peer() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return PeerRef();
}

sockaddr_in CSession::Wan() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return wanAddr_;
}

std::string CSession::Magic() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return std::string(magic_, 4);
}

// Both address and port must match a configured server. The bound on kMaxServers matters because a
// parsed server count may exceed what was stored, for instance 8 written but 6 kept.
bool CSession::FromServer(const sockaddr_in& src) const {
    for (int i = 0; i < cfg_.svrNmb && i < kMaxServers; ++i)
        if (AddrEqual(cfg_.servers[i], src)) return true;
    return false;
}

// Tells whether a sender is one this session has reason to hear from. A target with port 0 matches
// that host on any port. The caller must hold stateMutex_, as targets_ and searchedLan_ are read
// here.
bool CSession::IsTarget(const sockaddr_in& src) const {
    for (const sockaddr_in& t : targets_)
        if (t.sin_addr.s_addr == src.sin_addr.s_addr &&
            (t.sin_port == 0 || t.sin_port == src.sin_port))
            return true;
    // A device answering our broadcast search lives on one of our subnets.
    return searchedLan_ && QEL_OnLocalSubnet(src.sin_addr.s_addr);
}

// Adds an address once; the caller holds stateMutex_. When kMaxTargets are stored, new ones
// overwrite slots in turn, so the list stays bounded however many addresses servers and searchers
// bring.
void CSession::AddTarget(const sockaddr_in& a) {
    for (const sockaddr_in& t : targets_)
        if (AddrEqual(t, a)) return;
    if (targets_.size() < kMaxTargets) {
        targets_.push_back(a);
    } else {
        targets_[nextTarget_] = a;
        nextTarget_ = (nextTarget_ + 1) % kMaxTargets;
    }
}

// ---------------------------------------------------------------- sending

int CSession::SendTo(const PktBuf& b, const sockaddr_in& to) const {
    int r = QEL_SendTo(b.bytes, b.len, skt_, to);
    if (r < int(b.len)) LUNTRO_VLOG("send error!!");
    return r;
}

// Sends the same packet several times against loss. The pause follows the last copy too: 3 times
// with 20 ms blocks the calling thread for 60 ms. Handlers call this on the receiving thread, so
// nothing is received meanwhile.
void CSession::SendRepeat(const PktBuf& b, const sockaddr_in& to, int times, int pauseMs) const {
    for (int i = 0; i < times; ++i) {
        SendTo(b, to);
        if (pauseMs) pause_ms(pauseMs);
    }
}

void CSession::SendToServers(const PktBuf& b) const {
    for (int i = 0; i < cfg_.svrNmb && i < kMaxServers; ++i) SendTo(b, cfg_.servers[i]);
}

void CSession::S_Pkt_Hello() {
    PktBuf b;
    pack_empty(b, PKT_Hello);
    SendToServers(b);
}

void CSession::S_Pkt_P2PReq() {
    PktBuf b;
    pack_p2pReq(b, did_, lanAddr_);
    SendToServers(b);
}

void CSession::S_Pkt_ListReq() {
    PktBuf b;
    pack_did(b, PKT_ListReq, did_);
    SendToServers(b);
}

void CSession::S_Pkt_DevLgn(uint16_t version, uint16_t natType) {
    PktBuf b;
    pack_devLgn(b, did_, natType, version, lanAddr_);
    SendToServers(b);
}

// Broadcasts a search on each interface found, up to kMaxBroadcast. With none found it falls back
// to the general broadcast address but still returns 0, so 0 does not mean that nothing was sent.
int CSession::S_Pkt_LanSearch() {
    sockaddr_in addrs[kMaxBroadcast];
    int n = QEL_GetBrdAddrs(cfg_.lanSearchPort, addrs, kMaxBroadcast);
    LUNTRO_VLOG("---QEL_GetBrdAddrs ret--- %d\n", n);
    {
        // Set before sending, so that a quick answer already passes IsTarget.
        std::lock_guard<std::mutex> lock(stateMutex_);
        searchedLan_ = true;
    }
    PktBuf b;
    pack_empty(b, PKT_LanSearch);
    for (int i = 0; i < n; ++i) SendTo(b, addrs[i]);
    if (n == 0) SendTo(b, MakeAddr(htonl(INADDR_BROADCAST), cfg_.lanSearchPort));
    return n;
}

int CSession::S_Pkt_LanSearchTo(const sockaddr_in& to) {
    {
        // The device answers from its session's socket, not from the search port.
        std::lock_guard<std::mutex> lock(stateMutex_);
        AddTarget(MakeAddr(to.sin_addr.s_addr, 0));
    }
    PktBuf b;
    pack_empty(b, PKT_LanSearch);
    int r = SendTo(b, to);
    LUNTRO_VLOG("lan search to %s: %d", AddrText(to).c_str(), r);
    return r;
}

// Answers a searcher with a punch. The searcher becomes a target first, since its ready packet is
// accepted by P2PRdy_Deal only from a target.
void CSession::S_Pkt_LanSearchAck(const sockaddr_in& searcher) {
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        AddTarget(searcher);
    }
    PktBuf b;
    pack_did(b, PKT_Punch, did_);
    SendRepeat(b, searcher, 3, 0);
}

void CSession::S_Pkt_LanSearchExtAck(const char* nodeName, const sockaddr_in& searcher) {
    PktBuf b;
    pack_lanSearchExtAck(b, did_, nodeName);
    SendRepeat(b, searcher, 3, 0);
}

int CSession::S_Pkt_Alive() {
    PktBuf b;
    pack_empty(b, PKT_Alive);
    return SendTo(b, Peer());
}

int CSession::S_Pkt_Close() {
    PktBuf b;
    pack_empty(b, PKT_Close);
    return SendTo(b, Peer());
}

// Counts silence and ends the session when the peer stays quiet. Packets from the peer reset the
// counter to 0 and each check adds 1, so on a direct path the twelfth silent check sees 11, which
// is over 10, and closes; a relayed session gets five checks more. Returns the status after the
// check.
int32_t CSession::AliveCheck(bool sendAlive) {
    uint32_t hb;
    uint8_t netType;
    {
        // Takes a snapshot and lets go of the lock, because the sends below call Peer, which locks
        // it again.
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (state_.status != 0) return state_.status;
        hb = state_.hbCounter;
        netType = netType_;
    }
    uint32_t limit = netType == 0 ? 10 : 15;
    int32_t status = 0;
    if (hb > limit) {
        LUNTRO_VLOG("%s pHBCounter=%u session close", netType == 0 ? "P2P" : "Relay", hb);
        S_Pkt_Close();
        status = ERROR_KQKQ_PEER_SILENT;
    } else if (sendAlive) {
        S_Pkt_Alive();
    }
    std::lock_guard<std::mutex> lock(stateMutex_);
    // The receive thread may have refreshed or ended the session meanwhile.
    if (state_.status != 0) return state_.status;
    if (status != 0)
        state_.status = status;
    else
        state_.hbCounter = state_.hbCounter + 1;
    // The increment above works on the current counter, not on the earlier `hb`, so a reset made
    // by the receiving thread in between is kept.
    return state_.status;
}

// An empty list sends nothing, which lets callers pass on whatever they collected without
// checking.
void CSession::SendAcks(uint8_t channel, const std::vector<uint16_t>& seqs) {
    if (seqs.empty()) return;
    PktBuf b;
    pack_drwAck(b, channel, seqs.data(), seqs.size());
    SendTo(b, Peer());
}

// Sends the acknowledgements that Drw_Deal left waiting in the pending lists, with a separate
// packet per channel.
void CSession::FlushAcks() {
    std::vector<uint16_t> seqs;
    for (uint32_t c = 0; c < cfg_.channels; ++c) {
        pending_[c]->TakeAll(seqs);
        SendAcks(uint8_t(c), seqs);
    }
}

// ---------------------------------------------------------------- channels

int CSession::ChannelWrite(uint8_t channel, const void* data, size_t n) {
    if (channel >= cfg_.channels) return -1;
    return sendQueues_[channel]->Write(data, n, channel);
}

int CSession::ChannelRead(uint8_t channel, void* out, size_t n) {
    if (channel >= cfg_.channels) return ERROR_KQKQ_NO_CHANNEL;
    return recvQueues_[channel]->Read(out, n);
}

int CSession::ChannelStatus_(uint8_t channel, ChannelStatus* recv, ChannelStatus* send) const {
    if (channel >= cfg_.channels) return ERROR_KQKQ_CHANNEL_WRITE;
    if (recv) recvQueues_[channel]->Status(*recv);
    if (send) sendQueues_[channel]->Status(*send);
    return 0;
}

// The write size counts each queued packet as full: 3 packets with a maxPayload of 1000 give 3000,
// however little they hold. The read size is the queue's own byte total. Either pointer may be
// null.
int CSession::ChannelBuffer(uint8_t channel, uint32_t* writeSize, uint32_t* readSize) const {
    if (channel >= cfg_.channels) return ERROR_KQKQ_CHANNEL_WRITE;
    if (writeSize) *writeSize = sendQueues_[channel]->Packets() * cfg_.maxPayload;
    if (readSize) *readSize = recvQueues_[channel]->TotalBytes();
    return 0;
}

// ---------------------------------------------------------------- receiving

void CSession::RecvThread(std::stop_token stop) {
    while (!stop.stop_requested()) {
        if (GetState() < 0) {
            LUNTRO_VLOG("session_status=%d", GetState());
            break;
        }
        // A fresh buffer for each round, because dispatch_packet takes it over and a data packet
        // may stay in a receive queue. Without memory the loop waits 10 ms instead of spinning.
        PktBuf* b = PktBuf_New();
        if (!b) {
            pause_ms(10);
            continue;
        }
        sockaddr_in from{};
        // A short wait so that a stopped session ends its thread promptly.
        int r = QEL_RecvFrom(b->bytes, kMaxDatagram, skt_, from, 200);
        // Anything shorter than a packet header is not dispatched and its buffer is freed below.
        if (r >= int(kPktHeader)) {
            b->addr = from;
            b->len = uint16_t(r);
            b->time = QEL_Now();
            dispatch_packet(b);
            continue;
        }
        if (r == 0) {
            std::lock_guard<std::mutex> lock(stateMutex_);
            // The client's step repeats its requests after a second of silence.
            if (QEL_TimeDiffMs(QEL_Now(), lastHeard_) >= 1000) state_.resendFlag = true;
        }
        PktBuf_Free(b);
    }
}

// Takes ownership of the buffer. A packet without the magic byte is dropped before it can refresh
// lastHeard_, so stray traffic does not hold back the client's resend.
void CSession::dispatch_packet(PktBuf* buf) {
    std::unique_ptr<PktBuf, void (*)(PktBuf*)> own(buf, PktBuf_Free);
    if (buf->len < kPktHeader || buf->bytes[0] != kMagicByte) return;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        lastHeard_ = buf->time;
    }
    // Ownership moves on with release; keeping it here as well would free the buffer twice.
    dispatch_in_state(own.release(), GetState());
}

// Chooses a handler from the type and the status given. The status is a snapshot, so handlers that
// change state look at state_.status again under the lock. The buffer is freed on return unless
// Drw_Deal takes it.
void CSession::dispatch_in_state(PktBuf* buf, int32_t status) {
    std::unique_ptr<PktBuf, void (*)(PktBuf*)> own(buf, PktBuf_Free);
    if (buf->len < kPktHeader || buf->bytes[0] != kMagicByte) return;
    uint8_t type = buf->bytes[1];
    const PktBuf& b = *buf;
    LUNTRO_VLOG("sockfd=%d status[%d] get [%02x]--[%s]", skt_, status, type,
                AddrText(b.addr).c_str());
    // While connecting, handshake packets are handled and data or close packets fall to the
    // default. Once connected it is the reverse, so late handshake packets cannot disturb a
    // running session.
    if (status > 0) {
        switch (type) {
            case PKT_HelloAck:
                HelloAck_Deal(b);
                break;
            case PKT_RlyDetect:
                RlyDetect_Deal(b);
                break;
            case PKT_DevLgnAck:
                DevLgnAck_Deal(b);
                break;
            case PKT_P2PReqAck:
                P2PReqAck_Deal(b);
                break;
            case PKT_PunchTo:
                PunchTo_Deal(b);
                break;
            case PKT_Punch:
                Punch_Deal(b);
                break;
            case PKT_P2PRdy:
                P2PRdy_Deal(b);
                break;
            case PKT_RlyList:
                RlyList_Deal(b);
                break;
            case PKT_RlyHello:
                RlyHello_Deal(b);
                break;
            case PKT_RlyHelloAck:
                RlyHelloAck_Deal(b);
                break;
            case PKT_RlyPort:
                RlyPort_Deal(b);
                break;
            case PKT_RlyPortAck:
                RlyPortAck_Deal(status, b);
                break;
            case PKT_RlyReqAck:
                // Meaningful only after RlyPortAck_Deal has sent the relay request and set the
                // status to 1.
                if (status == 1) RlyReqAck_Deal(b);
                break;
            case PKT_HelloTo:
                HelloTo_Deal(b);
                break;
            case PKT_HelloToAck:
                HelloToAck_Deal(b);
                break;
            case PKT_RlyRdy:
                RlyRdy_Deal(b);
                break;
            case PKT_SDevLgn:
                SDevLgnAck_Deal(b);
                break;
            case PKT_Alive:
                Alive_Deal(status, b);
                break;
            case PKT_AliveAck:
                AliveAck_Deal(status, b);
                break;
            default:
                break;
        }
        return;
    }
    if (status < 0) return;
    // Connected: only the established peer is heard.
    if (!AddrEqual(b.addr, Peer())) return;
    switch (type) {
        case PKT_Drw:
            // Traffic of these kinds proves that the peer is alive and resets the count that
            // AliveCheck tests.
            SetCounters(0);
            // Drw_Deal becomes the owner, since the packet may be stored in a receive queue.
            Drw_Deal(own.release());
            break;
        case PKT_DrwAck:
            SetCounters(0);
            DrwAck_Deal(b);
            break;
        case PKT_Alive:
            SetCounters(0);
            Alive_Deal(0, b);
            break;
        case PKT_AliveAck:
            SetCounters(0);
            break;
        case PKT_Close:
            Close_Deal(b);
            break;
        default:
            break;
    }
}

// -------------------------------------------------------- handshakes and punching

void CSession::HelloAck_Deal(const PktBuf& b) {
    if (!FromServer(b.addr) || Pkt_BodySize(b) < 16) return;
    sockaddr_in wan = PktAddr_ToSockAddr(Pkt_Body(b));
    std::lock_guard<std::mutex> lock(stateMutex_);
    wanAddr_ = wan;
    LUNTRO_VLOG("get wan ip:%s ", AddrText(wan).c_str());
}

void CSession::SDevLgnAck_Deal(const PktBuf& b) {
    HelloAck_Deal(b);  // the same body: our public address as the server sees it
}

// A code of 0 or more means the login was accepted: the status becomes 3 and the code is stored
// directly. A refusal goes through SetReqAck, so it cannot overwrite an earlier 0.
void CSession::DevLgnAck_Deal(const PktBuf& b) {
    if (!FromServer(b.addr)) return;
    int code = Pkt_ResultCode(b);
    if (code >= 0) {
        std::lock_guard<std::mutex> lock(stateMutex_);
        // Only a session still connecting moves to 3; one that connected or ended meanwhile keeps
        // its status.
        if (state_.status > 0) state_.status = 3;
        state_.reqAck = code;
    } else {
        SetReqAck(code);
    }
}

void CSession::P2PReqAck_Deal(const PktBuf& b) {
    if (!FromServer(b.addr)) return;
    int code = Pkt_ResultCode(b);
    if (code < 0) LUNTRO_VLOG("_ReqAck ret=%d ", code);
    SetReqAck(code);
}

// A server names the other side's address. It is made a target before the punches go out, so that
// the answer is accepted. An address or port of zero is ignored.
void CSession::PunchTo_Deal(const PktBuf& b) {
    if (!FromServer(b.addr) || Pkt_BodySize(b) < 16) return;
    sockaddr_in a = PktAddr_ToSockAddr(Pkt_Body(b));
    if (a.sin_addr.s_addr == 0 || a.sin_port == 0) return;
    LUNTRO_VLOG("%s addr %s", cfg_.role == P2P_ROLE_CLIENT ? "device" : "client",
                AddrText(a).c_str());
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        AddTarget(a);
    }
    PktBuf p;
    pack_did(p, PKT_Punch, did_);
    SendRepeat(p, a, 2, 10);
}

// Answers a punch that carries our device id and comes from a target. The client only notes the
// peer here and connects on a later alive or its answer; other roles are connected at once.
void CSession::Punch_Deal(const PktBuf& b) {
    if (Pkt_BodySize(b) < 20) return;
    DidRecord d;
    memcpy(&d, Pkt_Body(b), 20);
    if (!DidEqual(d, did_)) return;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (!IsTarget(b.addr)) return;
    }
    PktBuf r;
    pack_did(r, PKT_P2PRdy, did_);
    SendRepeat(r, b.addr, 3, 20);
    std::lock_guard<std::mutex> lock(stateMutex_);
    // The three ready packets took about 60 ms without the lock, so the session may have connected
    // or ended since; then nothing is changed.
    if (state_.status <= 0) return;
    PeerRef() = b.addr;
    if (cfg_.role != P2P_ROLE_CLIENT) {
        netType_ = 0;
        state_.status = 0;
        state_.hbCounter = 0;
    }
}

// The other side has heard our punch, so the direct path works. The client marks the session as
// direct and sends two alives, whose answer connects it. The device connects at once and sends
// one.
void CSession::P2PRdy_Deal(const PktBuf& b) {
    if (Pkt_BodySize(b) < 20) return;
    DidRecord d;
    memcpy(&d, Pkt_Body(b), 20);
    if (!DidEqual(d, did_)) return;
    int times = 0;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (!IsTarget(b.addr)) return;
        if (cfg_.role == P2P_ROLE_CLIENT) {
            times = 2;
            // Type 0 stands for a direct path. From here on the HelloTo, HelloToAck and RlyRdy
            // handlers turn relay offers down.
            netType_ = 0;
            devAddr_ = b.addr;
        } else if (cfg_.role == P2P_ROLE_DEVICE) {
            // The alive connects the client at once, so the device takes this client now:
            // waiting for its answer would let a punch or ready of another client that
            // connects at the same moment take the session and leave this client with a
            // session that nobody serves. The others are dropped from here on; they ask the
            // servers again after a second of silence and meet the device's next listen.
            // The dispatcher read the status before this: a session connected meanwhile
            // keeps its client, one ended meanwhile stays ended.
            if (state_.status < 0 || (state_.status == 0 && !AddrEqual(clientAddr_, b.addr)))
                return;
            times = 1;
            netType_ = 0;
            state_.status = 0;
            state_.hbCounter = 0;
            clientAddr_ = b.addr;
        }
    }
    // Roles other than client and device leave `times` at 0 and send nothing.
    if (!times) return;
    PktBuf a;
    pack_empty(a, PKT_Alive);
    SendRepeat(a, b.addr, times, cfg_.role == P2P_ROLE_CLIENT ? 10 : 0);
}

// ---------------------------------------------------------------- relay

void CSession::RlyList_Deal(const PktBuf& b) {
    if (!FromServer(b.addr) || Pkt_BodySize(b) < 4) return;
    uint32_t count = base::le32(Pkt_Body(b));
    // Only as many relays as the datagram holds.
    size_t fit = (Pkt_BodySize(b) - 4) / 16;
    // A body of 40 bytes has room for (40 - 4) / 16 = 2 relays, so a claimed count of 5 is cut to
    // 2 and the loop stays inside the datagram.
    if (count > fit) count = uint32_t(fit);
    std::vector<sockaddr_in> relays;
    for (uint32_t i = 0; i < count; ++i) {
        sockaddr_in r = PktAddr_ToSockAddr(Pkt_Body(b) + 4 + 16 * i);
        if (r.sin_addr.s_addr != 0 && r.sin_port != 0) relays.push_back(r);
    }
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (state_.status > 0) state_.status = 3;
        // Targets are added before the hellos go out, since RlyHelloAck_Deal accepts answers only
        // from targets.
        for (const sockaddr_in& r : relays) AddTarget(r);
    }
    PktBuf h;
    pack_empty(h, PKT_RlyHello);
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < relays.size(); ++i) {
            if (pass == 0)
                LUNTRO_VLOG("-relay_addr[%zu]----%s--\n", i + 1, AddrText(relays[i]).c_str());
            SendTo(h, relays[i]);
        }
        pause_ms(10);
    }
}

// Client only: a relay answered the hello, so ask it for a port and move to status 2. When several
// relays answer, devAddr_ holds the latest.
void CSession::RlyHelloAck_Deal(const PktBuf& b) {
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (!IsTarget(b.addr) || cfg_.role != P2P_ROLE_CLIENT) return;
        devAddr_ = b.addr;
    }
    PktBuf p;
    pack_empty(p, PKT_RlyPort);
    SendRepeat(p, b.addr, 2, 10);
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (state_.status > 0) state_.status = 2;
}

void CSession::RlyHello_Deal(const PktBuf& b) {
    LUNTRO_VLOG("relayPort[%d] get relay CSession_RlyHello_Deal packet!!!!\n",
                ntohs(lanAddr_.sin_port));
    PktBuf a;
    pack_empty(a, PKT_RlyHelloAck);
    SendTo(a, b.addr);
}

// Plays the relay's side of the port request, replying with the session's magic and its public
// port. Both are copied under the lock and sent after it is released.
void CSession::RlyPort_Deal(const PktBuf& b) {
    char magic[4];
    sockaddr_in wan;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        memcpy(magic, magic_, 4);
        wan = wanAddr_;
    }
    PktBuf a;
    pack_rlyPortAck(a, magic, wan.sin_port);
    SendTo(a, b.addr);
}

// Client only: the relay gave a port, so ask the servers to bring the device to it. The body
// starts with four magic bytes, followed by the port in network order.
void CSession::RlyPortAck_Deal(int32_t status, const PktBuf& b) {
    if (Pkt_BodySize(b) < 8) return;
    TimeVal stamp;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (!IsTarget(b.addr) || cfg_.role != P2P_ROLE_CLIENT) return;
        stamp = state_.stamp;
    }
    const uint8_t* body = Pkt_Body(b);
    uint16_t portNet;
    memcpy(&portNet, body + 4, 2);
    // The relay's address is the sender's, with the port replaced by the one granted.
    sockaddr_in relay = b.addr;
    relay.sin_port = portNet;
    PktBuf req;
    pack_rlyReq(req, did_, relay, reinterpret_cast<const char*>(body));
    if (status == 1) {
        // Status 1 means a request is already out. A further answer 500 ms later is ignored; one
        // after 2500 ms sends the request again, once per server.
        if (QEL_TimeDiffMs(QEL_Now(), stamp) <= 2000) return;
        LUNTRO_VLOG("relay timeout, send rlyReq again!!!\n");
        SendToServers(req);
    } else {
        for (int i = 0; i < 2; ++i) {
            SendToServers(req);
            pause_ms(10);
        }
    }
    std::lock_guard<std::mutex> lock(stateMutex_);
    // The relay's magic becomes the session's, which is what HelloTo_Deal and HelloToAck_Deal
    // compare later packets with. The new stamp restarts the two-second wait.
    memcpy(magic_, body, 4);
    if (state_.status > 0) state_.status = 1;
    state_.stamp = QEL_Now();
}

void CSession::RlyReqAck_Deal(const PktBuf& b) {
    if (!FromServer(b.addr)) return;
    int code = Pkt_ResultCode(b);
    if (code < 0) LUNTRO_VLOG("_RegAck_Deal=%d!!", code);
    SetReqAck(code);
}

// A server tells this side where to greet its counterpart for a relayed session. The body is a
// 16-byte address followed by four magic bytes.
void CSession::HelloTo_Deal(const PktBuf& b) {
    if (!FromServer(b.addr) || Pkt_BodySize(b) < 20) return;
    const uint8_t* body = Pkt_Body(b);
    sockaddr_in r = PktAddr_ToSockAddr(body);
    if (r.sin_addr.s_addr == 0 || r.sin_port == 0) return;
    char magic[4];
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        // The client started the exchange, so the magic must match its own, and it refuses once a
        // direct path is known. Other roles take the magic from the server.
        if (cfg_.role == P2P_ROLE_CLIENT) {
            if (netType_ == 0) {
                LUNTRO_VLOG("should be p2p,so reject relay");
                return;
            }
            if (memcmp(body + 16, magic_, 4) != 0) {
                LUNTRO_VLOG("invalid---pkt-magic");
                return;
            }
            devAddr_ = r;
        } else {
            memcpy(magic_, body + 16, 4);
            clientAddr_ = r;
        }
        // Without this the HelloToAck coming back from that address would fail the IsTarget check.
        AddTarget(r);
        memcpy(magic, magic_, 4);
    }
    PktBuf a;
    pack_helloToAck(a, magic, did_, cfg_.role);
    SendRepeat(a, r, 2, 10);
}

// The counterpart's reply: magic first, then the device id. When both match and the sender is a
// target, the path is marked as relayed (type 1) and one alive is sent. The status stays as it is
// until an alive or its answer arrives.
void CSession::HelloToAck_Deal(const PktBuf& b) {
    if (Pkt_BodySize(b) < 28) return;
    if (cfg_.role != P2P_ROLE_CLIENT && cfg_.role != P2P_ROLE_DEVICE) return;
    const uint8_t* body = Pkt_Body(b);
    DidRecord d;
    memcpy(&d, body + 4, 20);
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (netType_ == 0) {
            LUNTRO_VLOG("should be P2Ptype, from %s\n", AddrText(b.addr).c_str());
            return;
        }
        if (memcmp(body, magic_, 4) != 0 || !DidEqual(d, did_) || !IsTarget(b.addr)) return;
        PeerRef() = b.addr;
        netType_ = 1;
    }
    PktBuf a;
    pack_empty(a, PKT_Alive);
    SendTo(a, b.addr);
}

// The relay path is ready. Unlike HelloToAck_Deal, this connects the session itself, after sending
// the alives. A session already on a direct path ignores it.
void CSession::RlyRdy_Deal(const PktBuf& b) {
    if (Pkt_BodySize(b) < 20) return;
    DidRecord d;
    memcpy(&d, Pkt_Body(b), 20);
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (netType_ == 0 || b.addr.sin_addr.s_addr == wanAddr_.sin_addr.s_addr ||
            !DidEqual(d, did_) || !IsTarget(b.addr))
            return;
    }
    PktBuf a;
    pack_empty(a, PKT_Alive);
    if (cfg_.role == P2P_ROLE_CLIENT)
        SendRepeat(a, b.addr, 2, 10);
    else if (cfg_.role == P2P_ROLE_DEVICE)
        SendTo(a, b.addr);
    // The alives went out without the lock, so a session that connected or ended in the meantime
    // keeps its state.
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (state_.status <= 0) return;
    PeerRef() = b.addr;
    netType_ = 1;
    state_.status = 0;
    state_.hbCounter = 0;
}

// The body holds two 16-byte addresses, and each gets its own answer.
void CSession::RlyDetect_Deal(const PktBuf& b) {
    if (!FromServer(b.addr) || Pkt_BodySize(b) < 32) return;
    PktBuf a;
    pack_empty(a, PKT_RlyDetectAck);
    SendTo(a, PktAddr_ToSockAddr(Pkt_Body(b)));
    SendTo(a, PktAddr_ToSockAddr(Pkt_Body(b) + 16));
}

// ---------------------------------------------------------------- alive and close

void CSession::Alive_Deal(int32_t status, const PktBuf& b) {
    PktBuf a;
    pack_empty(a, PKT_AliveAck);
    if (status == 0) {
        SendTo(a, Peer());  // the dispatcher took it from the peer only
        return;
    }
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        bool accept;
        if (cfg_.role == P2P_ROLE_CLIENT)
            accept = AddrEqual(b.addr, devAddr_);
        else if (cfg_.role == P2P_ROLE_DEVICE)
            accept = AddrEqual(b.addr, clientAddr_);
        else
            accept = IsTarget(b.addr);
        if (!accept || state_.status <= 0) return;
        state_.status = 0;
        state_.hbCounter = 0;
        // The answer goes out after the lock is released, and only when this call made the
        // connection.
        PeerRef() = b.addr;
    }
    SendTo(a, b.addr);
}

void CSession::AliveAck_Deal(int32_t status, const PktBuf& b) {
    if (status <= 0) return;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        // Only an answer to an alive this session sent: its peer or an address it targeted.
        if (!AddrEqual(b.addr, PeerRef()) && !IsTarget(b.addr)) return;
    }
    MarkConnected(b.addr);
}

void CSession::Close_Deal(const PktBuf&) { SetStatus(ERROR_KQKQ_PEER_CLOSED); }

// ---------------------------------------------------------------- data

void CSession::Drw_Deal(PktBuf* b) {
    if (b->len < kPktHeader + kDrwHeader || b->bytes[4] != 0xD1) {
        PktBuf_Free(b);
        return;
    }
    uint8_t channel = Drw_Channel(*b);
    if (channel >= cfg_.channels) {
        LUNTRO_VLOG("dataRecvQueue1  ==NULL");
        PktBuf_Free(b);
        return;
    }
    // Read before InsertSorted, because the buffer must not be touched once the queue has it.
    uint16_t s = Drw_Seq(*b);
    int r = recvQueues_[channel]->InsertSorted(b);  // takes the buffer
    if (r == 0) return;
    std::vector<uint16_t> flush;
    // Numbers that Add puts into `flush` are acknowledged now. Those it keeps wait for FlushAcks.
    pending_[channel]->Add(s, flush);
    SendAcks(channel, flush);
}

// Hands the acknowledged sequence numbers to ackQueue_ together with the packet's arrival time, so
// time spent on the way through the handlers is not counted.
void CSession::DrwAck_Deal(const PktBuf& b) {
    if (b.len < kPktHeader + kDrwHeader || b.bytes[4] != 0xD1) return;
    uint8_t channel = b.bytes[5];
    size_t n = base::be16(b.bytes + 6);
    size_t fit = (b.len - kPktHeader - kDrwHeader) / 2;
    // The announced count is cut to what the packet carries and then to the array size. If 10 are
    // announced but 12 bytes follow the headers, 6 are read.
    if (n > fit) n = fit;
    if (n > kMaxAcksPerPacket) n = kMaxAcksPerPacket;
    uint16_t seqs[kMaxAcksPerPacket];
    for (size_t i = 0; i < n; ++i) seqs[i] = base::be16(b.bytes + 8 + 2 * i);
    ackQueue_->Push(channel, seqs, n, b.time);
}

}  // namespace luntro
