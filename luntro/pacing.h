// The send thread's pacing: a window of data packets let out per 20 ms cycle,
// chosen by the kind of path, shrunk when too much is in flight or the
// round-trip time grows, grown while acknowledgements keep up. Plain state and
// arithmetic, owned by one session's send thread (no lock).
#pragma once

#include <netinet/in.h>

#include <cstdint>

#include "pkt_queue.h"
#include "qel_global.h"

namespace luntro {

enum PathMode { kPathLan = 1, kPathDirect = 2, kPathRelay = 3 };

struct Pacer {
    int32_t window = 0, windowMax = 0;
    int32_t periodMs = 20, adaptMs = 1000;
    int32_t baseRtt = -1;         // smoothed RTT at the first sample
    int32_t srtt = 600;           // smoothed RTT as last read, ms
    int32_t inFlight = 0;         // unacknowledged packets
    int32_t resent = 0;           // packets sent again in this cycle
    int32_t acked = 0, sent = 0;  // in the current adaptation period
    int32_t idle = 0;             // adaptation periods in a row without sends and acknowledgements
    bool sampled = false, blocked = false;
    TimeVal adaptTime;
    AckContext ack;  // ack.rto: RTO given to new packets; ack.est: the RTT estimator

    // Start values for the path; gives its mode.
    int Init(uint8_t netType, const sockaddr_in& peer, const TimeVal& now);
    // After the acknowledgement pass of a cycle (`n` acknowledgements taken).
    void AfterAcks(int mode, size_t n, const AckResult& r);
    // Once an adaptation period has passed.
    void Adapt(int mode, uint8_t netType, const sockaddr_in& peer, const TimeVal& now);
    // What the cycle may send: the oldest packets to send again ahead of time, and new ones.
    struct Plan {
        int32_t resendOldest = 0;
        int32_t fresh = 0;
    };
    Plan PlanCycle(uint32_t queuePackets) const;
    // After sending: `fresh` new packets went out, `resentOldest` were sent again.
    void AfterSend(int32_t fresh, int32_t resentOldest);
};

}  // namespace luntro
