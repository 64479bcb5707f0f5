/*
 * Carries channel data from writer to reader over datagrams that may be lost, repeated or
 * reordered. Write cuts bytes into numbered packets, PopHead and AppendChain move packets between
 * queues, and Ack_Process releases acknowledged ones from the sent queue and sends overdue ones
 * again. On the other side InsertSorted puts arrivals in order and Read hands out their bytes.
 * Both sides count in seq_, which wraps at 16 bits, so sequence numbers are compared by signed
 * distance. A linked packet belongs to its queue and is touched only under that queue's mutex.
 */
#include "pkt_queue.h"

#include <cstring>

namespace luntro {

// The signed 16-bit difference survives the wrap: from 65535 to 2 is 3, from 2 to 65535 is -3. It
// is meaningful only while the two numbers are less than 32768 apart.
int16_t Seq_Distance(uint16_t a, uint16_t b) { return int16_t(uint16_t(b - a)); }

PktQueue::PktQueue(uint32_t capacity, uint32_t maxPayload)
    : maxPayload_(maxPayload), qMaxSize_(capacity) {}

PktQueue::~PktQueue() {
    std::lock_guard<std::mutex> lock(mutex_);
    FreeAll();
}

void PktQueue::FreeAll() {
    while (head_) {
        PktBuf* p = head_;
        head_ = p->next;
        PktBuf_Free(p);
    }
    tail_ = nullptr;
    pNmb_ = 0;
    totalBytes_ = 0;
}

// Only the links change here; the caller adjusts pNmb_ and the byte count, and then owns the
// packet.
void PktQueue::Unlink(PktBuf* p) {
    if (p->prev)
        p->prev->next = p->next;
    else
        head_ = p->next;
    if (p->next)
        p->next->prev = p->prev;
    else
        tail_ = p->prev;
    p->prev = p->next = nullptr;
}

int PktQueue::Write(const void* data, size_t n, uint8_t channel) {
    const uint8_t* src = static_cast<const uint8_t*>(data);
    std::lock_guard<std::mutex> lock(mutex_);
    size_t done = 0;
    while (pNmb_ < qMaxSize_ && done < n) {
        PktBuf* b = PktBuf_New();
        if (!b) {
            LUNTRO_LOG("no packet buffer for a channel write");
            // What is queued stays queued and will be sent: report it, so that a
            // caller retrying the rest does not send it twice.
            return done ? int(done) : -1;
        }
        // With maxPayload_ 1024, a write of 2500 bytes becomes chunks of 1024, 1024 and 452.
        // maxPayload_ must not exceed kMaxPayload: pack_drw would cut the chunk while done still
        // counted all of it.
        size_t chunk = std::min<size_t>(n - done, maxPayload_);
        pack_drw(*b, channel, seq_, src + done, chunk);
        b->prev = tail_;
        if (tail_)
            tail_->next = b;
        else
            head_ = b;
        tail_ = b;
        ++pNmb_;
        totalBytes_ += uint32_t(chunk);
        seq_ = uint16_t(seq_ + 1);
        done += chunk;
    }
    return int(done);
}

PktBuf* PktQueue::PopHead() {
    std::lock_guard<std::mutex> lock(mutex_);
    PktBuf* p = head_;
    if (!p) {
        totalBytes_ = 0;
        return nullptr;
    }
    Unlink(p);
    --pNmb_;
    return p;
}

// Takes ownership of the whole chain and does not test the capacity. The old prev links are
// overwritten, so only next has to be valid on entry.
void PktQueue::AppendChain(PktBuf* first) {
    std::lock_guard<std::mutex> lock(mutex_);
    while (first) {
        // Saved first, because linking the packet at the tail clears its next.
        PktBuf* next = first->next;
        first->prev = tail_;
        first->next = nullptr;
        if (tail_)
            tail_->next = first;
        else
            head_ = first;
        tail_ = first;
        ++pNmb_;
        totalBytes_ += uint32_t(Drw_Payload(*first));
        first = next;
    }
}

// The send is counted on the queued packet, and the retransmitted mark keeps Ack_Process from
// taking an RTT sample from it. The copy gets only length, socket, address and bytes, so it has no
// links into this queue.
bool PktQueue::CopyNth(size_t i, PktBuf& copy) {
    std::lock_guard<std::mutex> lock(mutex_);
    PktBuf* p = head_;
    while (p && i--) p = p->next;
    if (!p) return false;
    p->sendCount = uint16_t(p->sendCount + 1);
    p->retransmitted = 1;
    copy.len = p->len;
    copy.fd = p->fd;
    copy.addr = p->addr;
    memcpy(copy.bytes, p->bytes, p->len);
    return true;
}

// Takes ownership of buf whatever the result; on 0 and 2 it is already freed, so the caller must
// not touch it again.
int PktQueue::InsertSorted(PktBuf* buf) {
    uint16_t s = Drw_Seq(*buf);
    size_t payload = Drw_Payload(*buf);
    std::lock_guard<std::mutex> lock(mutex_);
    buf->prev = buf->next = nullptr;
    lastSeq_ = s;
    // Must come before the window test: with seq_ 10, packet 9 has a forward distance of 65535 and
    // would otherwise be refused with 0 instead of acknowledged with 2.
    if (Seq_Distance(seq_, s) < 0) {
        // Delivered before: the sender missed our acknowledgement.
        PktBuf_Free(buf);
        return 2;
    }
    // The queue never holds more than its capacity: a packet further ahead than
    // that waits at the sender until the reader has made room.
    if (Seq_Forward(seq_, s) >= qMaxSize_) {
        PktBuf_Free(buf);
        return 0;
    }
    // The search runs from the tail, so a packet arriving in order finds its place at the first
    // step. It ends at the last queued packet before s, or at null when s belongs in front.
    PktBuf* at = tail_;
    while (at) {
        uint16_t t = Drw_Seq(*at);
        if (t == s) {
            // A duplicate takes the place of the queued copy.
            buf->prev = at->prev;
            buf->next = at->next;
            if (at->prev)
                at->prev->next = buf;
            else
                head_ = buf;
            if (at->next)
                at->next->prev = buf;
            else
                tail_ = buf;
            size_t old = Drw_Payload(*at);
            if (at == head_ || buf == head_) {
                // The head may be partly read; keep the offset valid for the new copy.
                if (readOffset_ > payload) readOffset_ = uint32_t(payload);
            }
            // Adding only the difference keeps bytes already read from the head out of the total.
            totalBytes_ = uint32_t(totalBytes_ + payload - old);
            PktBuf_Free(at);
            LUNTRO_VLOG("repeated packet[%d] -[%u]", Drw_Channel(*buf), s);
            return 3;
        }
        if (Seq_Distance(t, s) > 0) break;
        at = at->prev;
    }
    if (at) {
        buf->prev = at;
        buf->next = at->next;
        if (at->next)
            at->next->prev = buf;
        else
            tail_ = buf;
        at->next = buf;
    } else {
        buf->next = head_;
        if (head_)
            head_->prev = buf;
        else
            tail_ = buf;
        head_ = buf;
    }
    ++pNmb_;
    totalBytes_ += uint32_t(payload);
    return 1;
}

// Delivers a byte stream, so packet borders do not show. With a 100-byte head, a read of 60 leaves
// readOffset_ at 60; the next read of 60 takes the remaining 40, advances seq_, and takes 20 from
// the following packet if that has arrived. The result is 0 when the queue is empty or starts with
// a gap.
int PktQueue::Read(void* out, size_t n) {
    uint8_t* dst = static_cast<uint8_t*>(out);
    std::lock_guard<std::mutex> lock(mutex_);
    size_t copied = 0;
    while (head_ && copied < n) {
        uint16_t f = Drw_Seq(*head_);
        int16_t gap = int16_t(uint16_t(f - seq_));
        if (gap > 0) break;  // the next packet has not arrived yet
        if (gap < 0) {
            PktBuf* p = head_;
            Unlink(p);
            --pNmb_;
            totalBytes_ -= std::min<uint32_t>(totalBytes_, uint32_t(Drw_Payload(*p)));
            PktBuf_Free(p);
            continue;
        }
        size_t payload = Drw_Payload(*head_);
        size_t left = payload > readOffset_ ? payload - readOffset_ : 0;
        const uint8_t* from = head_->bytes + kPktHeader + kDrwHeader + readOffset_;
        size_t want = n - copied;
        if (want < left) {
            memcpy(dst + copied, from, want);
            readOffset_ += uint32_t(want);
            totalBytes_ -= uint32_t(want);
            copied += want;
            break;
        }
        if (left) memcpy(dst + copied, from, left);
        copied += left;
        totalBytes_ -= std::min<uint32_t>(totalBytes_, uint32_t(left));
        // Advancing seq_ also moves the window that InsertSorted accepts, which makes room for the
        // sender's next packet.
        seq_ = uint16_t(seq_ + 1);
        readOffset_ = 0;
        PktBuf* p = head_;
        Unlink(p);
        --pNmb_;
        PktBuf_Free(p);
    }
    return int(copied);
}

// One lock covers all fields, so they belong to the same moment. An empty queue reports 0 for
// headSeq and tailSeq, which are also valid numbers; pNmb tells the cases apart.
void PktQueue::Status(ChannelStatus& out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    out.seq = seq_;
    out.headSeq = head_ ? Drw_Seq(*head_) : 0;
    out.tailSeq = tail_ ? Drw_Seq(*tail_) : 0;
    out.lastSeq = lastSeq_;
    out.maxPayload = maxPayload_;
    out.totalBytes = totalBytes_;
    out.qMaxSize = qMaxSize_;
    out.pNmb = pNmb_;
}

uint32_t PktQueue::Packets() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pNmb_;
}

uint32_t PktQueue::TotalBytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return totalBytes_;
}

void AckQueue::Push(uint8_t channel, const uint16_t* seqs, size_t n, const TimeVal& at) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < n; ++i) {
        if (records_.size() >= capacity_) {
            LUNTRO_VLOG("pos=%zu,i=%zu,maxNmb=%zu,nmb=%zu\n", records_.size(), i, capacity_, n);
            break;
        }
        AckRecord r;
        // Has the layout of Drw_Key: channel 2 with sequence number 0x0105 gives 0xD1020105.
        r.key = uint32_t(0xD1) << 24 | uint32_t(channel) << 16 | seqs[i];
        r.time = at;
        records_.push_back(r);
    }
}

size_t AckQueue::TakeAll(std::vector<AckRecord>& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    // What out held before is discarded, and its storage serves the next records.
    out.swap(records_);
    records_.clear();
    return out.size();
}

void AckPendingList::Add(uint16_t s, std::vector<uint16_t>& flush) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The 25th number moves the 24 before it to flush and starts a new list. Otherwise flush is
    // left as it was, so it should be empty on entry.
    if (seqs_.size() >= kMaxAcksPerPacket) {
        flush.swap(seqs_);
        seqs_.clear();
    }
    seqs_.push_back(s);
}

void AckPendingList::TakeAll(std::vector<uint16_t>& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    out.swap(seqs_);
    seqs_.clear();
}

namespace {

bool later(const TimeVal& a, const TimeVal& b) {
    return a.sec > b.sec || (a.sec == b.sec && a.usec > b.usec);
}

}  // namespace

// Holds the queue's mutex throughout, including during resend; that callback must not call a
// method of this queue, or it would deadlock. Acknowledgements are matched first, so that nothing
// answered is sent again and latestAckedSend is current for the loss test.
AckResult Ack_Process(PktQueue& q, std::vector<AckRecord>& records, const TimeVal& now,
                      AckContext& ctx, const ResendFn& resend) {
    AckResult r;
    std::lock_guard<std::mutex> lock(q.mutex_);
    if (!q.head_) return r;
    for (PktBuf* p = q.head_; p && !records.empty();) {
        PktBuf* next = p->next;
        uint32_t key = Drw_Key(*p);
        for (AckRecord& a : records) {
            if (a.done || a.key != key) continue;
            q.Unlink(p);
            --q.pNmb_;
            q.totalBytes_ -= std::min<uint32_t>(q.totalBytes_, uint32_t(Drw_Payload(*p)));
            // A zero time means no send was stamped, so there is nothing to measure.
            if (p->time.sec != 0 || p->time.usec != 0) {
                if (later(p->time, ctx.latestAckedSend)) ctx.latestAckedSend = p->time;
                // A packet sent more than once gives no sample: which send was answered is unknown.
                if (!p->retransmitted) {
                    int64_t sample = QEL_TimeDiffMs(a.time, p->time);
                    // Negative or minute-long samples are left out so that they cannot distort the
                    // estimate.
                    if (sample >= 0 && sample < 60000) {
                        ctx.rto = QEL_RttUpdate(ctx.est, int32_t(sample));
                        r.sampled = true;
                    }
                }
            }
            PktBuf_Free(p);
            a.done = true;
            break;
        }
        p = next;
    }
    if (r.sampled) QEL_RttCycleEnd(ctx.est);
    for (PktBuf* p = q.head_; p && r.resent < ctx.maxResends; p = p->next) {
        bool never = p->time.sec == 0 && p->time.usec == 0;
        bool overtaken = !never && later(ctx.latestAckedSend, p->time);
        // The wait grows with each send: with rto 200 and sendCount 2 the packet is due after more
        // than 400 ms. A count of 0 is treated as 1.
        bool timedOut = never || QEL_TimeDiffMs(now, p->time) >
                                     int64_t(p->rto) * std::max<int>(p->sendCount, 1);
        if (!overtaken && !timedOut) continue;
        resend(*p);
        // The new stamp restarts the time-out and clears the overtaken state until a later send is
        // acknowledged.
        p->time = now;
        p->retransmitted = 1;
        p->sendCount = uint16_t(p->sendCount + 1);
        if (overtaken) {
            p->gapResends = uint16_t(p->gapResends + 1);
        } else {
            r.timeoutResend = true;
        }
        ++r.resent;
    }
    r.inFlight = q.pNmb_;
    return r;
}

}  // namespace luntro
