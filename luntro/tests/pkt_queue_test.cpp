// Channel queues: cutting writes into packets, ordering and bounding received
// packets, reading a byte stream, and finding the packets to send again.
#include "pkt_queue.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace {

using namespace luntro;

PktBuf* data_packet(uint8_t channel, uint16_t seq, const std::string& payload) {
    PktBuf* b = PktBuf_New();
    pack_drw(*b, channel, seq, payload.data(), payload.size());
    return b;
}

std::string read_all(PktQueue& q, size_t n = 1 << 16) {
    std::string out(n, '\0');
    int r = q.Read(out.data(), n);
    out.resize(size_t(std::max(r, 0)));
    return out;
}

TEST(LuntroChannel, WriteCutsPacketsAndStopsWhenFull) {
    PktQueue q(4, 1024);
    std::vector<char> data(2500);
    std::iota(data.begin(), data.end(), 0);
    EXPECT_EQ(q.Write(data.data(), data.size(), 3), 2500);
    ChannelStatus st;
    q.Status(st);
    EXPECT_EQ(st.pNmb, 3u);
    EXPECT_EQ(st.totalBytes, 2500u);
    EXPECT_EQ(st.headSeq, 0);
    EXPECT_EQ(st.tailSeq, 2);
    PktBuf* p = q.PopHead();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Drw_Payload(*p), 1024u);
    EXPECT_EQ(Drw_Channel(*p), 3);
    PktBuf_Free(p);
    // Room for two more packets: a write of 3000 bytes queues 2048 and says so.
    EXPECT_EQ(q.Write(data.data(), 2500, 3), 2048);
    EXPECT_EQ(q.Write(data.data(), 10, 3), 0);
}

TEST(LuntroChannel, SequenceNumbersWrap) {
    PktQueue send(2, 1024);
    // Drive the counter to 65535 by writing and taking one-byte packets.
    for (int i = 0; i < 65535; ++i) {
        ASSERT_EQ(send.Write("x", 1, 0), 1);
        PktBuf_Free(send.PopHead());
    }
    send.Write("ab", 2, 0);
    send.Write("c", 1, 0);
    PktBuf* a = send.PopHead();
    PktBuf* b = send.PopHead();
    EXPECT_EQ(Drw_Seq(*a), 65535);
    EXPECT_EQ(Drw_Seq(*b), 0);

    PktQueue recv(8, 1024);
    for (int i = 0; i < 65535; ++i) {
        ASSERT_EQ(recv.InsertSorted(data_packet(0, uint16_t(i), "x")), 1);
        ASSERT_EQ(read_all(recv), "x");
    }
    EXPECT_EQ(recv.InsertSorted(b), 1);  // 0 arrives before 65535
    EXPECT_EQ(read_all(recv), "");
    EXPECT_EQ(recv.InsertSorted(a), 1);
    EXPECT_EQ(read_all(recv), "abc");
}

TEST(LuntroChannel, ReceiveOrdersDropsDuplicatesAndKeepsPartialReads) {
    PktQueue q(8, 1024);
    EXPECT_EQ(q.InsertSorted(data_packet(0, 2, "C")), 1);
    EXPECT_EQ(read_all(q), "");  // 0 and 1 are missing
    EXPECT_EQ(q.InsertSorted(data_packet(0, 0, "A")), 1);
    EXPECT_EQ(q.InsertSorted(data_packet(0, 1, "B")), 1);
    EXPECT_EQ(q.InsertSorted(data_packet(0, 1, "B")), 3);  // a duplicate replaces the copy
    EXPECT_EQ(q.TotalBytes(), 3u);
    EXPECT_EQ(read_all(q, 2), "AB");
    EXPECT_EQ(read_all(q), "C");
    EXPECT_EQ(q.InsertSorted(data_packet(0, 1, "B")), 2);  // delivered before: released
    EXPECT_EQ(q.Packets(), 0u);

    PktQueue big(8, 1024);
    big.InsertSorted(data_packet(0, 0, std::string(1024, 'z')));
    EXPECT_EQ(read_all(big, 10).size(), 10u);
    EXPECT_EQ(big.TotalBytes(), 1014u);
    EXPECT_EQ(read_all(big).size(), 1014u);
}

TEST(LuntroChannel, ReceiveQueueHoldsNoMoreThanItsCapacity) {
    PktQueue q(4, 1024);
    // Packets 0..3 fit the window; 4 and beyond wait at the sender, unacknowledged.
    for (uint16_t s = 1; s < 4; ++s) EXPECT_EQ(q.InsertSorted(data_packet(0, s, "x")), 1);
    EXPECT_EQ(q.InsertSorted(data_packet(0, 4, "x")), 0);
    EXPECT_EQ(q.InsertSorted(data_packet(0, 1000, "x")), 0);
    EXPECT_EQ(q.InsertSorted(data_packet(0, 40000, "x")), 2);  // half the space back: old
    EXPECT_EQ(q.Packets(), 3u);
    EXPECT_EQ(q.InsertSorted(data_packet(0, 0, "x")), 1);
    EXPECT_EQ(read_all(q), "xxxx");
    EXPECT_EQ(q.InsertSorted(data_packet(0, 4, "y")), 1);  // room again
}

TEST(LuntroChannel, AckListsBatchAndTheAckQueueIsBounded) {
    AckPendingList l;
    std::vector<uint16_t> flush;
    for (uint16_t s = 0; s < 24; ++s) l.Add(s, flush);
    EXPECT_TRUE(flush.empty());
    l.Add(24, flush);
    EXPECT_EQ(flush.size(), 24u);
    std::vector<uint16_t> rest;
    l.TakeAll(rest);
    EXPECT_EQ(rest, std::vector<uint16_t>{24});

    AckQueue q(3);
    uint16_t seqs[5] = {1, 2, 3, 4, 5};
    q.Push(2, seqs, 5, QEL_Now());
    std::vector<AckRecord> out;
    EXPECT_EQ(q.TakeAll(out), 3u);
    EXPECT_EQ(out[0].key, 0xD1020001u);
    EXPECT_EQ(q.TakeAll(out), 0u);
}

// A sent queue of packets 0..n-1 on `channel`, sent at `at` + i ms.
void fill_sent(PktQueue& q, uint8_t channel, int n, TimeVal at) {
    PktBuf* first = nullptr;
    PktBuf* last = nullptr;
    for (int i = 0; i < n; ++i) {
        PktBuf* p = data_packet(channel, uint16_t(i), "data");
        p->sendCount = 1;
        p->rto = 210;
        p->time = at;
        p->time.usec += i * 1000;
        if (last)
            last->next = p;
        else
            first = p;
        last = p;
    }
    q.AppendChain(first);
}

AckRecord ack(uint8_t channel, uint16_t seq, TimeVal at) {
    AckRecord a;
    a.key = 0xD1000000u | uint32_t(channel) << 16 | seq;
    a.time = at;
    return a;
}

TEST(LuntroChannel, AcknowledgedPacketsLeaveAndGiveRttSamples) {
    PktQueue q(16, 1024);
    TimeVal t0{100, 0};
    fill_sent(q, 0, 4, t0);
    std::vector<AckRecord> acks = {ack(0, 0, {100, 50000}), ack(0, 1, {100, 51000})};
    AckContext ctx;
    std::vector<uint16_t> resent;
    auto record = [&](const PktBuf& p) { resent.push_back(Drw_Seq(p)); };
    AckResult r = Ack_Process(q, acks, {100, 60000}, ctx, record);
    EXPECT_EQ(r.inFlight, 2u);
    EXPECT_TRUE(r.sampled);
    EXPECT_EQ(ctx.est.srtt8 >> 3, 50);
    EXPECT_TRUE(resent.empty());  // 2 and 3 were sent after the newest acknowledged packet
}

TEST(LuntroChannel, PacketsOvertakenByALaterAcknowledgementAreSentAgain) {
    PktQueue q(16, 1024);
    TimeVal t0{100, 0};
    fill_sent(q, 3, 10, t0);
    // 0..9 sent; 7 is lost: the acknowledgements of 8 and 9 show it.
    std::vector<AckRecord> acks;
    for (uint16_t s : {0, 1, 2, 3, 4, 5, 6, 8, 9}) acks.push_back(ack(3, s, {100, 80000}));
    AckContext ctx;
    ctx.maxResends = 4;
    std::vector<uint16_t> resent;
    auto record = [&](const PktBuf& p) { resent.push_back(Drw_Seq(p)); };
    AckResult r = Ack_Process(q, acks, {100, 90000}, ctx, record);
    EXPECT_EQ(resent, std::vector<uint16_t>{7});
    EXPECT_EQ(r.resent, 1u);
    EXPECT_FALSE(r.timeoutResend);
    EXPECT_EQ(r.inFlight, 1u);
    // Sent again just now: not sent again until something sent later is acknowledged
    // or its time-out passes (twice its RTO after the second send).
    std::vector<AckRecord> none;
    Ack_Process(q, none, {100, 95000}, ctx, record);
    EXPECT_EQ(resent.size(), 1u);
    Ack_Process(q, none, {101, 0}, ctx, record);
    EXPECT_EQ(resent.size(), 2u);
}

TEST(LuntroChannel, TimedOutPacketsAreSentAgainWithinTheAllowance) {
    PktQueue q(16, 1024);
    fill_sent(q, 0, 5, {100, 0});
    AckContext ctx;
    ctx.maxResends = 2;
    std::vector<uint16_t> resent;
    auto record = [&](const PktBuf& p) { resent.push_back(Drw_Seq(p)); };
    std::vector<AckRecord> none;
    AckResult r = Ack_Process(q, none, {100, 200000}, ctx, record);  // before the RTO
    EXPECT_EQ(r.resent, 0u);
    r = Ack_Process(q, none, {100, 300000}, ctx, record);
    EXPECT_TRUE(r.timeoutResend);
    EXPECT_EQ(resent, (std::vector<uint16_t>{0, 1}));
    EXPECT_EQ(r.inFlight, 5u);
}

}  // namespace
