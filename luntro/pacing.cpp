// The session's send thread: a 20 ms cycle that takes the acknowledgements that
// arrived, adapts the window of packets let out per cycle, and sends that many.
#include <chrono>

#include "session.h"

namespace luntro {

namespace {
enum PathMode { kLan = 1, kDirect = 2, kRelay = 3 };
}  // namespace

void CSession::SendThread() {
    int mode = 0;
    while (sendRun_) {
        int32_t status = GetState();
        if (status < 0) break;
        if (status > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            continue;
        }
        if (mode == 0) mode = Pace_Init();
        std::this_thread::sleep_for(std::chrono::milliseconds(pacePeriodMs_));
        Pace_AckCycle(mode);
        Pace_Adapt(mode);
        Pace_SendCycle();
    }
}

int CSession::Pace_Init() {
    sockaddr_in peer = Peer();
    int mode;
    if (NetType() == 1) {
        paceWindow_ = 2;
        paceWindowMax_ = 12;
        paceAck_.rto = 600;
        mode = kRelay;
    } else if (QEL_IsPrivateIP(peer.sin_addr.s_addr)) {
        paceWindow_ = 12;
        paceWindowMax_ = 32;
        paceAck_.rto = 210;
        mode = kLan;
    } else {
        paceWindow_ = 3;
        paceWindowMax_ = 24;
        paceAck_.rto = 210;
        mode = kDirect;
    }
    pacePeriodMs_ = 20;
    paceAdaptMs_ = 1000;
    paceSampled_ = paceBlocked_ = false;
    paceAck_.est.srtt8 = 0;
    paceAck_.est.rttvar = 10;
    paceAck_.latestAckedSend = TimeVal{};
    QEL_RttCycleEnd(paceAck_.est);
    paceAdaptTime_ = QEL_Now();
    paceBaseRtt_ = -1;
    paceSrtt_ = 600;
    return mode;
}

void CSession::Pace_AckCycle(int mode) {
    std::vector<AckRecord> records;
    size_t n = ackQueue_->TakeAll(records);
    paceAcked_ += int32_t(n);
    paceSampled_ = paceBlocked_ = false;
    // Losses are sent again within the cycle's window, so that recovery keeps pace
    // with a lossy path instead of one packet per cycle.
    paceAck_.maxResends = uint32_t(std::max(paceWindow_, 1));
    AckResult r = Ack_Process(*sentQueue_, records, QEL_Now(), paceAck_,
                              [](const PktBuf& p) { QEL_SendTo(p.bytes, p.len, p.fd, p.addr); });
    paceInFlight_ = int32_t(r.inFlight);
    paceSampled_ = r.sampled;
    paceResent_ = int32_t(r.resent);
    if (paceSampled_) {
        if (paceBaseRtt_ < 0) paceBaseRtt_ = paceAck_.est.srtt8 / 8;
        if (paceBaseRtt_ > 200) {
            paceWindow_ = 2;
            paceWindowMax_ = 6;
        }
    }
    int32_t h = std::max(paceSrtt_ / 20, 1);
    int32_t limit;
    if (mode == kLan) {
        limit = (h + 1) * paceWindow_ * 3;
    } else if (mode == kRelay) {
        limit = (h + 1) * paceWindow_ * 3 / 2;
        paceAck_.rto = std::min(paceSrtt_ * 3 / 2, 600);
    } else {
        limit = (h + 1) * paceWindow_ * 2;
    }
    if (limit > 0 && paceInFlight_ > limit) {
        paceBlocked_ = true;
        paceWindow_ = 2;
    } else {
        paceBlocked_ = false;
        if (paceWindow_ < paceWindowMax_) ++paceWindow_;
    }
}

void CSession::Pace_Adapt(int mode) {
    TimeVal now = QEL_Now();
    if (QEL_TimeDiffMs(now, paceAdaptTime_) <= paceAdaptMs_) return;
    if (paceSent_ > 0 && paceAcked_ > 0) {
        paceIdle_ = 0;
    } else if (++paceIdle_ > 1) {
        Pace_Init();
        paceIdle_ = 0;
    }
    paceSrtt_ = paceAck_.est.srtt8 > 0 ? paceAck_.est.srtt8 / 8 : 120;
    auto halve = [this] { paceWindow_ = paceWindow_ < 4 ? 2 : paceWindow_ / 2; };
    if (mode == kLan) {
        if (paceSrtt_ > 3 * paceBaseRtt_)
            halve();
        else
            paceWindow_ += paceSrtt_ <= paceBaseRtt_ ? 2 : 1;
        if (paceWindow_ > paceWindowMax_) paceWindow_ = paceWindowMax_;
    } else if (mode == kDirect) {
        if (paceSrtt_ > 2 * paceBaseRtt_) halve();
    } else {
        int32_t c = 3 * paceBaseRtt_ / 2;
        if (paceSrtt_ > c) {
            paceSrtt_ = c;
            halve();
        }
    }
    paceAdaptTime_ = now;
    paceAcked_ = paceSent_ = 0;
}

void CSession::Pace_SendCycle() {
    int32_t avail = paceWindow_ - paceResent_;
    int sent = 0;
    if (avail > 0 && !paceBlocked_) {
        int32_t room = int32_t(cfg_.queuePackets) - paceInFlight_;
        int32_t extra = 0;
        if (avail > room) {
            extra = std::min(2, avail - room);
            avail = std::max(room, 0);
        }
        if (extra > 0) paceResent_ = Send_ResendOldest(extra);
        if (avail > 0) sent = Send_NewPackets(paceAck_.rto, avail);
    }
    paceInFlight_ += sent;
    paceSent_ += sent + paceResent_;
    paceResent_ = 0;
}

int CSession::Send_NewPackets(int32_t rto, int n) {
    sockaddr_in peer = Peer();
    PktBuf* first = nullptr;
    PktBuf* last = nullptr;
    int taken = 0;
    // Round robin over the channels, one packet from each per pass.
    while (taken < n) {
        int before = taken;
        for (uint32_t c = 0; c < cfg_.channels && taken < n; ++c) {
            PktBuf* p = sendQueues_[c]->PopHead();
            if (!p) continue;
            p->fd = skt_;
            p->addr = peer;
            p->sendCount = 1;
            p->retransmitted = 0;
            p->gapResends = 0;
            p->next = nullptr;
            p->prev = last;
            if (last)
                last->next = p;
            else
                first = p;
            last = p;
            ++taken;
        }
        if (taken == before) break;
    }
    if (!first) return 0;
    int sent = 0;
    bool failed = false;
    for (PktBuf* p = first; p; p = p->next) {
        p->rto = uint16_t(std::clamp(rto, 1, 65535));
        if (failed) continue;  // left for the time-out rule, with no send time
        if (QEL_SendTo(p->bytes, p->len, p->fd, p->addr) < int(p->len)) {
            failed = true;
            continue;
        }
        p->time = QEL_Now();
        ++sent;
    }
    sentQueue_->AppendChain(first);
    return sent;
}

int CSession::Send_ResendOldest(int count) {
    int found = 0;
    PktBuf copy;
    for (int i = 0; i < count; ++i) {
        if (!sentQueue_->CopyNth(size_t(i), copy)) break;
        ++found;
        QEL_SendTo(copy.bytes, copy.len, copy.fd, copy.addr);
    }
    return found;
}

}  // namespace luntro
