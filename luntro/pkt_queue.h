// Reliable data channels: the packet queues of a session (send, receive and
// sent-not-acknowledged), the acknowledgement lists, and the rules by which an
// unacknowledged packet is sent again.
//
// Every PktQueue, the AckQueue and every AckPendingList has its own lock; no
// operation here holds two of them. Packets (PktBuf) belong to the queue that
// holds them.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "luntro.h"
#include "pkt.h"

namespace luntro {

int16_t Seq_Distance(uint16_t a, uint16_t b);  // > 0: b comes after a
inline uint16_t Seq_Forward(uint16_t a, uint16_t b) { return uint16_t(b - a); }
inline uint16_t Seq_Prev(uint16_t x) { return uint16_t(x - 1); }

class PktQueue {
public:
    PktQueue(uint32_t capacity, uint32_t maxPayload);
    ~PktQueue();
    PktQueue(const PktQueue&) = delete;
    PktQueue& operator=(const PktQueue&) = delete;

    // Send side. Cuts `data` into packets of at most maxPayload bytes while the
    // queue has room; gives the bytes queued (0 when full), or -1 when no packet
    // buffer could be had before anything was queued.
    int Write(const void* data, size_t n, uint8_t channel);
    PktBuf* PopHead();                // the oldest packet, unlinked; nullptr when empty
    void AppendChain(PktBuf* first);  // packets linked through `next`
    // A copy of the i-th packet (send count + 1, marked retransmitted); false when none.
    bool CopyNth(size_t i, PktBuf& copy);

    // Receive side. Gives 1 (inserted: acknowledge), 3 (replaced a duplicate:
    // acknowledge), 2 (delivered before and released: acknowledge), or 0 when the
    // packet lies beyond the queue's window (released, not acknowledged: the
    // sender sends it again once the reader has made room).
    int InsertSorted(PktBuf* buf);
    // Copies up to n bytes in sequence order; gives the bytes copied.
    int Read(void* out, size_t n);

    void Status(ChannelStatus& out) const;
    uint32_t Packets() const;
    uint32_t TotalBytes() const;

    // The sent queue: match acknowledgements, take RTT samples, resend.
    friend struct AckResult Ack_Process(PktQueue&, std::vector<struct AckRecord>&, const TimeVal&,
                                        struct AckContext&,
                                        const std::function<void(const PktBuf&)>&);

private:
    void Unlink(PktBuf* p);  // mutex_ held
    void FreeAll();          // mutex_ held

    mutable std::mutex mutex_;
    const uint32_t maxPayload_;
    const uint32_t qMaxSize_;
    uint32_t totalBytes_ = 0;  // guarded by mutex_
    uint32_t pNmb_ = 0;        // guarded by mutex_
    PktBuf* head_ = nullptr;   // guarded by mutex_
    PktBuf* tail_ = nullptr;   // guarded by mutex_
    uint16_t seq_ = 0;         // guarded by mutex_; next to give (send) or to deliver (receive)
    uint32_t readOffset_ = 0;  // guarded by mutex_
    uint16_t lastSeq_ = 0;     // guarded by mutex_
};

struct AckRecord {
    uint32_t key = 0;  // 0xD1, channel, sequence number: the first body word of the data packet
    TimeVal time;
    bool done = false;
};

// Acknowledgements received and not yet matched; fixed capacity.
class AckQueue {
public:
    explicit AckQueue(size_t capacity) : capacity_(capacity) { records_.reserve(capacity); }
    // Stores one record per sequence number; drops those beyond the capacity.
    void Push(uint8_t channel, const uint16_t* seqs, size_t n, const TimeVal& at);
    size_t TakeAll(std::vector<AckRecord>& out);
    size_t Capacity() const { return capacity_; }

private:
    std::mutex mutex_;
    const size_t capacity_;
    std::vector<AckRecord> records_;  // guarded by mutex_
};

// Sequence numbers waiting to be acknowledged on one channel.
class AckPendingList {
public:
    // Adds s; when the list already held a full packet's worth, those are moved to
    // `flush` first (the caller sends them).
    void Add(uint16_t s, std::vector<uint16_t>& flush);
    void TakeAll(std::vector<uint16_t>& out);

private:
    std::mutex mutex_;
    std::vector<uint16_t> seqs_;  // guarded by mutex_
};

struct AckResult {
    uint32_t inFlight = 0;
    bool sampled = false;
    uint32_t resent = 0;         // packets sent again in this call
    bool timeoutResend = false;  // one of them on time-out
};

// Loss detection state kept between calls (the send thread's).
struct AckContext {
    int32_t rto = 210;  // updated by every RTT sample
    RttEstimator est;
    TimeVal latestAckedSend;  // last send time of the newest packet acknowledged
    uint32_t maxResends = 1;  // resends allowed per call
};

// Sends one packet again (the session's socket and address are in the packet).
using ResendFn = std::function<void(const PktBuf&)>;

// Matches `records` against the sent queue, releases what they acknowledge and
// feeds RTT samples to the estimator. Then sends again, oldest first and at most
// `maxResends` packets: those sent before a packet that has since been
// acknowledged (lost on the way: the acknowledgement of a later send came back),
// and those unacknowledged for longer than their RTO times their send count.
AckResult Ack_Process(PktQueue& sent, std::vector<AckRecord>& records, const TimeVal& now,
                      AckContext& ctx, const ResendFn& resend);

}  // namespace luntro
