// The session's send thread: a 20 ms cycle that takes the acknowledgements that
// arrived, adapts the window of packets let out per cycle, and sends that many.
#include "pacing.h"

#include <chrono>

#include <algorithm>

#include "session.h"

namespace luntro {

// Also run again by Adapt after idle periods, so it resets the estimator and the base round trip
// but leaves the packet counters alone. A baseRtt of -1 means no sample yet.
int Pacer::Init(uint8_t netType, const sockaddr_in& peer, const TimeVal& now) {
    int mode;
    if (netType == 1) {
        window = 2;
        windowMax = 12;
        ack.rto = 600;
        mode = kPathRelay;
    } else if (QEL_IsPrivateIP(peer.sin_addr.s_addr)) {
        window = 12;
        windowMax = 32;
        ack.rto = 210;
        mode = kPathLan;
    } else {
        window = 3;
        windowMax = 24;
        ack.rto = 210;
        mode = kPathDirect;
    }
    periodMs = 20;
    adaptMs = 1000;
    sampled = blocked = false;
    ack.est.srtt8 = 0;
    ack.est.rttvar = 10;
    ack.latestAckedSend = TimeVal{};
    QEL_RttCycleEnd(ack.est);
    adaptTime = now;
    baseRtt = -1;
    srtt = 600;
    return mode;
}

void Pacer::AfterAcks(int mode, size_t n, const AckResult& r) {
    acked += int32_t(n);
    inFlight = int32_t(r.inFlight);
    sampled = r.sampled;
    resent = int32_t(r.resent);
    if (sampled) {
        if (baseRtt < 0) baseRtt = ack.est.srtt8 / 8;
        // srtt8 is eight times the smoothed time, so 1680 gives a base of 210 ms and the path
        // counts as slow. The window restarts from 2 on each sampled cycle, and the ceiling of 6
        // lasts until Init runs again.
        if (baseRtt > 200) {
            window = 2;
            windowMax = 6;
        }
    }
    // Send cycles of 20 ms per round trip. The in-flight limit scales with it: on a LAN path, srtt
    // 100 and window 12 give h = 5 and a limit of 6 * 12 * 3 = 216 packets. Going over it blocks
    // sending for this cycle and drops the window to 2.
    int32_t h = std::max(srtt / 20, 1);
    int32_t limit;
    if (mode == kPathLan) {
        limit = (h + 1) * window * 3;
    } else if (mode == kPathRelay) {
        limit = (h + 1) * window * 3 / 2;
        ack.rto = std::min(srtt * 3 / 2, 600);
    } else {
        limit = (h + 1) * window * 2;
    }
    if (limit > 0 && inFlight > limit) {
        blocked = true;
        window = 2;
    } else {
        blocked = false;
        if (window < windowMax) ++window;
    }
}

void Pacer::Adapt(int mode, uint8_t netType, const sockaddr_in& peer, const TimeVal& now) {
    if (QEL_TimeDiffMs(now, adaptTime) <= adaptMs) return;
    // A period lacking either sends or acknowledgements counts as idle; the second in a row
    // restores the start values.
    if (sent > 0 && acked > 0) {
        idle = 0;
    } else if (++idle > 1) {
        Init(netType, peer, now);  // the thread's mode stays
        idle = 0;
    }
    srtt = ack.est.srtt8 > 0 ? ack.est.srtt8 / 8 : 120;
    auto halve = [this] { window = window < 4 ? 2 : window / 2; };
    if (mode == kPathLan) {
        // With a base of 10 ms, 31 ms halves the window, 20 ms adds 1 and 10 ms adds 2. Halving
        // never goes below 2.
        if (srtt > 3 * baseRtt)
            halve();
        else
            window += srtt <= baseRtt ? 2 : 1;
        if (window > windowMax) window = windowMax;
    } else if (mode == kPathDirect) {
        if (srtt > 2 * baseRtt) halve();
    } else {
        // Caps srtt at one and a half times the base: base 100 and srtt 180 leave 150. AfterAcks
        // then derives the in-flight limit and the relay RTO from the capped value.
        int32_t c = 3 * baseRtt / 2;
        if (srtt > c) {
            srtt = c;
            halve();
        }
    }
    adaptTime = now;
    acked = sent = 0;
}

// Packets already resent this cycle use up the window first. With window 12, resent 2, 10 in
// flight and a capacity of 16, avail is 10 and room 6, so 2 old packets and 6 new ones may go.
Pacer::Plan Pacer::PlanCycle(uint32_t queuePackets) const {
    Plan plan;
    int32_t avail = window - resent;
    if (avail <= 0 || blocked) return plan;
    int32_t room = int32_t(queuePackets) - inFlight;
    if (avail > room) {
        plan.resendOldest = std::min(2, avail - room);
        avail = std::max(room, 0);
    }
    plan.fresh = avail;
    return plan;
}

void Pacer::AfterSend(int32_t fresh, int32_t resentOldest) {
    resent += resentOldest;
    inFlight += fresh;
    // Counts the resends from the acknowledgement pass as well as the oldest packets; AfterAcks
    // sets resent afresh next cycle.
    sent += fresh + resent;
    resent = 0;
}

void CSession::SendThread(std::stop_token stop) {
    int mode = 0;
    Pacer& p = pacer_;
    while (!stop.stop_requested()) {
        int32_t status = GetState();
        if (status < 0) break;
        if (status > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            continue;
        }
        // Path modes start at 1, so 0 means the pacer has not been set up; this waits for state 0,
        // when the path and peer are read.
        if (mode == 0) mode = p.Init(NetType(), Peer(), QEL_Now());
        std::this_thread::sleep_for(std::chrono::milliseconds(p.periodMs));
        // Acknowledgements; losses are sent again within the cycle's window, so that
        // recovery keeps pace with a lossy path instead of one packet per cycle.
        std::vector<AckRecord> records;
        size_t n = ackQueue_->TakeAll(records);
        // Set before Ack_Process, which gets it through p.ack. The acknowledgement pass must
        // precede PlanCycle, which relies on its resent and in-flight counts.
        p.ack.maxResends = uint32_t(std::max(p.window, 1));
        AckResult r = Ack_Process(*sentQueue_, records, QEL_Now(), p.ack, [](const PktBuf& b) {
            QEL_SendTo(b.bytes, b.len, b.fd, b.addr);
        });
        p.AfterAcks(mode, n, r);
        p.Adapt(mode, NetType(), Peer(), QEL_Now());
        Pacer::Plan plan = p.PlanCycle(cfg_.queuePackets);
        int32_t again = plan.resendOldest > 0 ? Send_ResendOldest(plan.resendOldest) : 0;
        int32_t fresh = plan.fresh > 0 ? Send_NewPackets(p.ack.rto, plan.fresh) : 0;
        p.AfterSend(fresh, again);
    }
}

int CSession::Send_NewPackets(int32_t rto, int n) {
    sockaddr_in peer = Peer();
    PktBuf* first = nullptr;
    PktBuf* last = nullptr;
    int taken = 0;
    // Round robin over the channels, one packet from each per pass.
    while (taken < n) {
        int before = taken;
        // Each pass starts at channel 0: with 4 full channels and n = 6, channels 0 and 1 give two
        // packets, the others one.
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
        // A pass that took nothing found every queue empty.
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
    // Unsent packets are appended too, since they have left their channel queues and would
    // otherwise be lost. The return value counts only those that went out.
    sentQueue_->AppendChain(first);
    return sent;
}

int CSession::Send_ResendOldest(int count) {
    int found = 0;
    PktBuf copy;
    for (int i = 0; i < count; ++i) {
        // Works on a copy, so the queued packet keeps its place and send time. Fewer packets than
        // asked end the loop early.
        if (!sentQueue_->CopyNth(size_t(i), copy)) break;
        ++found;
        QEL_SendTo(copy.bytes, copy.len, copy.fd, copy.addr);
    }
    return found;
}

}  // namespace luntro
