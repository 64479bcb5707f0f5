// The exports with a client of the test's own on loopback: it finds a listening
// device through the LAN search port and punches it, which connects the
// device's session. Handles across the reuse of a slot, and the list of
// established sessions that keeps LAN searches of a connected peer unanswered.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "engine.h"
#include "luntro.h"
#include "pkt.h"
#include "qel_global.h"
#include "session_queue.h"
#include "base/testing/wait_until.h"

namespace {

using namespace luntro;

const char* kId = "ABCD-000001-EFGH";

sockaddr_in loopback(uint16_t port) { return MakeAddr(htonl(INADDR_LOOPBACK), port); }

// A UDP socket of the test that plays the client.
struct LanPeer {
    int fd = -1;
    uint16_t port = 0;
    LanPeer() { fd = QEL_UdpSocket(&port, false); }
    ~LanPeer() { QEL_CloseSocket(fd); }

    // Sends a LAN search to the device's search port; gives the address of the
    // session that answered with a punch within `ms`, or a zero address.
    sockaddr_in search(uint16_t lanPort, int ms) {
        drain();
        PktBuf b;
        pack_empty(b, PKT_LanSearch);
        QEL_SendTo(b.bytes, b.len, fd, loopback(lanPort));
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        uint8_t buf[2048];
        for (auto now = std::chrono::steady_clock::now(); now < end;
             now = std::chrono::steady_clock::now()) {
            int left =
                int(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count());
            sockaddr_in from{};
            int r = QEL_RecvFrom(buf, sizeof buf, fd, from, std::max(left, 1));
            if (r >= int(kPktHeader + 20) && buf[0] == kMagicByte && buf[1] == PKT_Punch)
                return from;
        }
        return sockaddr_in{};
    }
    void punch(const sockaddr_in& device) {
        DidRecord d;
        QEL_ParseDid(kId, d);
        PktBuf b;
        pack_did(b, PKT_Punch, d);
        QEL_SendTo(b.bytes, b.len, fd, device);
    }
    void drain() {
        uint8_t buf[2048];
        sockaddr_in from{};
        while (QEL_RecvFrom(buf, sizeof buf, fd, from, 0) > 0) {
        }
    }
};

struct LoopbackPeer : ::testing::Test {
    uint16_t lanPort = 0;
    void SetUp() override {
        int fd = QEL_UdpSocket(&lanPort, false);  // a port free right now
        QEL_CloseSocket(fd);
        Engine_SetLanSearchPort(lanPort);
    }
    void TearDown() override {
        P2P_DeInit();
        Engine_SetLanSearchPort(kLanSearchPort);
    }
    void init(uint32_t slots) {
        std::string text = encode_init_string("1;127.0.0.1") + "-x";
        ASSERT_EQ(P2P_Init(text.c_str(), slots, 8, 128, 0, nullptr), 0);
    }
    // A listen that `peer` connects; gives what the listen returned.
    int connect(LanPeer& peer) {
        auto listen = std::async(std::launch::async, [] { return P2P_Listen(kId, 5, 0, 0); });
        for (int i = 0; i < 40; ++i) {
            sockaddr_in device = peer.search(lanPort, 100);
            if (device.sin_port != 0) {
                peer.punch(device);
                break;
            }
        }
        return listen.get();
    }
    // A listen that stays connecting until Break; waits until it is in the table.
    std::future<int> listen_in_background(int slot) {
        auto f = std::async(std::launch::async, [] { return P2P_Listen(kId, 10, 0, 0); });
        base::testing::wait_until([&] { return Engine_SlotHandle(slot) != 0; });
        return f;
    }
};

TEST_F(LoopbackPeer, ClosedHandleIsRefusedAfterItsSlotHoldsAnotherSession) {
    init(1);
    LanPeer a, b;
    int first = connect(a);
    ASSERT_GT(first, 0);
    SessionInfo info{};
    EXPECT_EQ(KQKQ_Check(first, &info), 0);
    EXPECT_EQ(ntohs(info.remoteAddr.port), a.port);
    EXPECT_EQ(P2P_Close(first, 0), 0);

    int second = connect(b);
    ASSERT_GT(second, 0);
    EXPECT_EQ(Engine_SlotHandle(0), second) << "the one slot holds the second session";
    EXPECT_NE(second, first);
    EXPECT_NE(second, P2P_ALL_SESSIONS);

    const char data[4] = {1, 2, 3, 4};
    char buf[4];
    uint32_t w = 7, r = 7;
    ChannelStatus cs{};
    for (int h : {first, 0, -second, second + 1, second - 1}) {
        int32_t size = 4;
        EXPECT_EQ(P2P_Read(h, 0, buf, &size, 0), ERROR_KQKQ_BAD_HANDLE) << h;
        EXPECT_EQ(size, 0);
        EXPECT_EQ(P2P_Write(h, 0, data, 4, 0), ERROR_KQKQ_BAD_HANDLE) << h;
        EXPECT_EQ(KQKQ_Write(h, 0, data, 4), ERROR_KQKQ_BAD_HANDLE) << h;
        EXPECT_EQ(KQKQ_Check(h, &info), ERROR_KQKQ_BAD_HANDLE) << h;
        EXPECT_EQ(P2P_ChannelBufferCheck(h, 0, &w, &r), ERROR_KQKQ_BAD_HANDLE) << h;
        EXPECT_EQ(P2P_ChannelStatusCheck(h, 0, &cs, &cs), ERROR_KQKQ_BAD_HANDLE) << h;
        EXPECT_EQ(P2P_Close(h, 0), ERROR_KQKQ_BAD_HANDLE) << h;
    }
    EXPECT_EQ(w, 7u);
    // The second session is untouched by all of that.
    EXPECT_EQ(KQKQ_Check(second, &info), 0);
    EXPECT_EQ(ntohs(info.remoteAddr.port), b.port);
    EXPECT_EQ(P2P_Write(second, 0, data, 4, 0), 4);
    EXPECT_EQ(P2P_Close(second, 0), 0);
    EXPECT_EQ(P2P_Close(second, 0), ERROR_KQKQ_BAD_HANDLE);
}

// A device answers LAN searches while a listen is connecting, except those of
// a client it already has an established session with.
TEST_F(LoopbackPeer, LanSearchOfAnEstablishedPeerIsNotAnswered) {
    init(2);
    LanPeer peer, stranger;
    int established = connect(peer);
    ASSERT_GT(established, 0);
    auto waiting = listen_in_background(1);
    ASSERT_NE(Engine_SlotHandle(1), 0);

    EXPECT_EQ(peer.search(lanPort, 400).sin_port, 0) << "the connected peer got an answer";
    sockaddr_in answer = stranger.search(lanPort, 1000);
    EXPECT_NE(answer.sin_port, 0) << "the waiting listen did not answer a stranger";

    // Once closed, the peer is a stranger too.
    EXPECT_EQ(P2P_Close(established, 0), 0);
    EXPECT_NE(peer.search(lanPort, 1000).sin_port, 0);

    EXPECT_EQ(KQKQ_Listen_Break(), 0);
    EXPECT_EQ(waiting.get(), ERROR_KQKQ_BAD_HANDLE);
}

SessionInfo node(int32_t skt, const char* ip, uint16_t port) {
    SessionInfo info{};
    info.skt = skt;
    sockaddr_in a;
    EXPECT_TRUE(ParseAddr(ip, port, a));
    info.remoteAddr.family = AF_INET;
    info.remoteAddr.port = a.sin_port;
    info.remoteAddr.addr = a.sin_addr.s_addr;
    return info;
}

// A second session with the peer of a listed one is not listed; full list
// takes nothing; a removed node makes room and frees its peer.
TEST(SessionQueueTest, SecondSessionWithTheSamePeerIsRefused) {
    SessionQueue q(2);
    sockaddr_in p, p2, other;
    ASSERT_TRUE(ParseAddr("192.168.1.20", 5000, p));
    ASSERT_TRUE(ParseAddr("192.168.1.20", 5001, p2));
    ASSERT_TRUE(ParseAddr("192.168.1.21", 5000, other));
    struct Step {
        int handle;
        SessionInfo info;
        int result;
    } steps[] = {
        {64, node(5, "192.168.1.20", 5000), 1},
        {65, node(6, "192.168.1.20", 5000), -1},  // same peer from another socket
        {66, node(7, "192.168.1.20", 5001), 2},   // same host, other port: another peer
        {67, node(8, "192.168.1.21", 5000), 0},   // full
    };
    for (const Step& s : steps) EXPECT_EQ(q.Push(s.handle, s.info), s.result) << s.handle;
    EXPECT_TRUE(q.HasPeer(p));
    EXPECT_TRUE(q.HasPeer(p2));
    EXPECT_FALSE(q.HasPeer(other)) << "the list took a node past its capacity";

    q.Remove(65);  // never listed: nothing changes
    EXPECT_TRUE(q.HasPeer(p));
    q.Remove(64);
    EXPECT_FALSE(q.HasPeer(p));
    EXPECT_EQ(q.Push(65, steps[1].info), 2) << "the peer is free once its session left";
    EXPECT_TRUE(q.HasPeer(p));
}

}  // namespace
