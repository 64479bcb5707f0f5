// The session's dispatcher and handlers: which packets are taken from whom, in
// which state. Datagrams are handed to the dispatcher directly with the source
// address the case needs; what the session sends goes to sockets of the test on
// loopback.
#include "session.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace luntro;

const char* kId = "ABCD-000001-EFGH";

// A UDP socket of the test that records what reaches it.
struct Listener {
    int fd = -1;
    sockaddr_in addr{};
    Listener() {
        uint16_t port = 0;
        fd = QEL_UdpSocket(&port, false);
        addr = MakeAddr(htonl(INADDR_LOOPBACK), port);
    }
    ~Listener() { QEL_CloseSocket(fd); }
    // Types of the datagrams that arrive within `ms`.
    std::vector<uint8_t> types(int ms = 150) {
        std::vector<uint8_t> out;
        uint8_t buf[2048];
        sockaddr_in from{};
        int r;
        while ((r = QEL_RecvFrom(buf, sizeof buf, fd, from, ms)) > 0) {
            if (r >= 2) out.push_back(buf[1]);
            ms = 30;
        }
        return out;
    }
};

struct SessionFixture : ::testing::Test {
    Listener server, peer, stranger;

    std::unique_ptr<CSession> make(uint8_t role) {
        SessionConfig cfg;
        cfg.role = role;
        cfg.bFlag = 0;
        cfg.did = kId;
        cfg.svrNmb = 1;
        cfg.servers[0] = server.addr;
        cfg.channels = 8;
        cfg.queuePackets = 16;
        int result = 1;
        auto s = CSession::Create(cfg, std::make_shared<Params>(), result);
        EXPECT_EQ(result, 0);
        return s;
    }

    static PktBuf* copy_from(const sockaddr_in& from, const PktBuf& b) {
        PktBuf* copy = PktBuf_New();
        *copy = b;
        copy->addr = from;
        copy->time = QEL_Now();
        return copy;
    }
    static void feed(CSession& s, const sockaddr_in& from, PktBuf& b) {
        s.dispatch_packet(copy_from(from, b));
    }
    // As the dispatcher hands over a packet it took while the session was in `status`.
    static void feed_read_in(CSession& s, int32_t status, const sockaddr_in& from, PktBuf& b) {
        s.dispatch_in_state(copy_from(from, b), status);
    }
    static void feed_type(CSession& s, const sockaddr_in& from, uint8_t type) {
        PktBuf b;
        pack_empty(b, type);
        feed(s, from, b);
    }
    static PktBuf did_packet(uint8_t type, const char* id = kId) {
        DidRecord d;
        QEL_ParseDid(id, d);
        PktBuf b;
        pack_did(b, type, d);
        return b;
    }
};

TEST_F(SessionFixture, CreatedSessionIsReadyWithItsQueues) {
    auto s = make(P2P_ROLE_CLIENT);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->GetState(), 4);
    EXPECT_EQ(s->NetType(), 2);
    ChannelStatus r{}, w{};
    EXPECT_EQ(s->ChannelStatus_(7, &r, &w), 0);
    EXPECT_EQ(r.qMaxSize, 16u);
    EXPECT_EQ(s->ChannelStatus_(8, &r, &w), ERROR_KQKQ_CHANNEL_WRITE);
    EXPECT_EQ(s->Magic().size(), 4u);
}

TEST_F(SessionFixture, ConnectedSessionHearsOnlyItsPeer) {
    auto s = make(P2P_ROLE_CLIENT);
    s->MarkConnected(peer.addr);
    PktBuf d;
    pack_drw(d, 0, 0, "hi", 2);
    feed(*s, stranger.addr, d);
    char buf[8];
    EXPECT_EQ(s->ChannelRead(0, buf, sizeof buf), 0) << "data from a stranger was taken";
    feed_type(*s, stranger.addr, PKT_Alive);
    feed_type(*s, stranger.addr, PKT_Close);
    EXPECT_EQ(s->GetState(), 0);
    EXPECT_TRUE(stranger.types().empty()) << "a stranger got an answer";

    feed(*s, peer.addr, d);
    EXPECT_EQ(s->ChannelRead(0, buf, sizeof buf), 2);
    feed_type(*s, peer.addr, PKT_Alive);
    s->FlushAcks();
    std::vector<uint8_t> answers = peer.types();
    EXPECT_NE(std::find(answers.begin(), answers.end(), PKT_AliveAck), answers.end());
    EXPECT_NE(std::find(answers.begin(), answers.end(), PKT_DrwAck), answers.end());
    feed_type(*s, peer.addr, PKT_Close);
    EXPECT_EQ(s->GetState(), ERROR_KQKQ_PEER_CLOSED);
}

TEST_F(SessionFixture, ConnectingSessionTakesAnswersOnlyFromWhomItAddressed) {
    auto s = make(P2P_ROLE_CLIENT);
    // An alive answer or a punch from anyone must not connect it or name its peer.
    feed_type(*s, stranger.addr, PKT_AliveAck);
    PktBuf punch = did_packet(PKT_Punch);
    feed(*s, stranger.addr, punch);
    EXPECT_EQ(s->GetState(), 4);
    EXPECT_TRUE(AddrIsZero(s->Peer()));
    // A punch-to from someone who is not a server is ignored too.
    PktBuf to;
    pack_addr(to, PKT_PunchTo, peer.addr);
    feed(*s, stranger.addr, to);
    EXPECT_TRUE(peer.types().empty());
    // The server names the peer: two punches go there, and the peer is heard.
    feed(*s, server.addr, to);
    std::vector<uint8_t> sent = peer.types();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), PKT_Punch), 2);
    feed(*s, peer.addr, punch);
    EXPECT_TRUE(AddrEqual(s->Peer(), peer.addr));
    EXPECT_EQ(s->GetState(), 4) << "a client is connected by the alive exchange, not a punch";
    feed_type(*s, peer.addr, PKT_AliveAck);
    EXPECT_EQ(s->GetState(), 0);
}

TEST_F(SessionFixture, DevicePunchedByTheNamedClientIsConnected) {
    auto s = make(P2P_ROLE_DEVICE);
    PktBuf to;
    pack_addr(to, PKT_PunchTo, peer.addr);
    feed(*s, server.addr, to);
    PktBuf other = did_packet(PKT_Punch, "ABCD-000002-EFGH");
    feed(*s, peer.addr, other);
    EXPECT_EQ(s->GetState(), 4) << "a punch for another device id connected";
    peer.types();
    PktBuf punch = did_packet(PKT_Punch);
    feed(*s, peer.addr, punch);
    EXPECT_EQ(s->GetState(), 0);
    EXPECT_EQ(s->NetType(), 0);
    std::vector<uint8_t> sent = peer.types();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), PKT_P2PRdy), 3);
}

// Two clients connect to one listening device at the same moment. The dispatcher reads the
// status before it hands a packet over, so a ready of the second client can reach its handler
// after the first client's ready connected the session, or after another thread ended it.
// Either way the session stays as it is: its client keeps it, an ended one stays ended, and
// the late client gets no alive (it would take a session nobody serves it).
TEST_F(SessionFixture, AReadyThatLostTheRaceLeavesTheSessionAsItIs) {
    for (bool ended : {false, true}) {
        SCOPED_TRACE(ended ? "ended meanwhile" : "connected meanwhile");
        auto s = make(P2P_ROLE_DEVICE);
        for (const Listener* client : {&peer, &stranger}) {
            PktBuf to;
            pack_addr(to, PKT_PunchTo, client->addr);
            feed(*s, server.addr, to);
        }
        peer.types();
        stranger.types();
        const int32_t connecting = s->GetState();
        ASSERT_GT(connecting, 0);
        PktBuf ready = did_packet(PKT_P2PRdy);
        feed(*s, peer.addr, ready);
        ASSERT_EQ(s->GetState(), 0);
        ASSERT_TRUE(AddrEqual(s->Peer(), peer.addr));
        std::vector<uint8_t> sent = peer.types();
        EXPECT_EQ(std::count(sent.begin(), sent.end(), PKT_Alive), 1);
        if (ended) s->SetStatus(ERROR_KQKQ_TIMEOUT);

        // The other client's ready, and for the ended session its own client's late one, as
        // the dispatcher took them while the session was still connecting.
        Listener& late = ended ? peer : stranger;
        feed_read_in(*s, connecting, late.addr, ready);
        EXPECT_EQ(s->GetState(), ended ? ERROR_KQKQ_TIMEOUT : 0);
        EXPECT_TRUE(AddrEqual(s->Peer(), peer.addr)) << "the late client took the session";
        sent = late.types();
        EXPECT_EQ(std::count(sent.begin(), sent.end(), PKT_Alive), 0);
    }
}

TEST_F(SessionFixture, ServerAnswersFollowTheReqAckRule) {
    auto s = make(P2P_ROLE_DEVICE);
    auto answer = [&](int code, const sockaddr_in& from) {
        PktBuf b;
        pack_result(b, PKT_DevLgnAck, code);
        feed(*s, from, b);
        SessionState st;
        s->GetState(&st);
        return st;
    };
    EXPECT_EQ(answer(-6, server.addr).reqAck, -6);
    EXPECT_EQ(s->GetState(), 4);
    EXPECT_EQ(answer(0, stranger.addr).reqAck, -6) << "a stranger's answer was taken";
    SessionState st = answer(0, server.addr);
    EXPECT_EQ(st.reqAck, 0);
    EXPECT_EQ(st.status, 3);
    EXPECT_EQ(answer(-4, server.addr).reqAck, 0);
}

TEST_F(SessionFixture, CountsInPacketsAreBoundedByTheDatagram) {
    auto s = make(P2P_ROLE_CLIENT);
    // A relay list that claims a thousand relays but holds one.
    PktBuf list;
    uint8_t* b = list.bytes + 4;
    b[0] = 0xE8;
    b[1] = 0x03;  // 1000, little-endian
    PktAddr_Put(b + 4, peer.addr);
    PktAddr_Put(b + 20, stranger.addr);  // in the buffer, but past the datagram
    Pkt_PutHeader(list.bytes, PKT_RlyList, 20);
    list.len = 24;
    feed(*s, server.addr, list);
    EXPECT_TRUE(stranger.types().empty()) << "read past the datagram";
    std::vector<uint8_t> sent = peer.types();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), PKT_RlyHello), 2);  // two passes, one relay
    EXPECT_EQ(s->GetState(), 3);

    // An acknowledgement that claims more numbers than it carries, and data for a
    // channel the session does not have.
    s->MarkConnected(peer.addr);
    PktBuf ack;
    uint16_t seqs[2] = {0, 1};
    pack_drwAck(ack, 0, seqs, 2);
    ack.bytes[7] = 200;
    feed(*s, peer.addr, ack);
    for (uint8_t channel : {uint8_t(8), uint8_t(20)}) {  // the session has channels 0 to 7
        PktBuf d;
        pack_drw(d, channel, 0, "x", 1);
        feed(*s, peer.addr, d);
    }
    PktBuf tiny;
    tiny.bytes[0] = 0xF1;
    tiny.bytes[1] = PKT_Drw;
    tiny.len = 4;
    feed(*s, peer.addr, tiny);
    s->FlushAcks();
    std::vector<uint8_t> answers = peer.types();
    EXPECT_EQ(std::count(answers.begin(), answers.end(), PKT_DrwAck), 0) << "data was taken";
    EXPECT_EQ(s->GetState(), 0);
}

TEST_F(SessionFixture, AliveCheckEndsASilentSession) {
    // A direct connection (the peer's ready packet set netType 0) allows 10 silent
    // checks; one whose kind was never settled (netType 2) allows 15, as relayed.
    struct Case {
        bool ready;
        int checks;
    } cases[] = {{true, 11}, {false, 16}};
    for (const Case& c : cases) {
        auto s = make(P2P_ROLE_CLIENT);
        PktBuf punchTo;
        pack_addr(punchTo, PKT_PunchTo, peer.addr);
        feed(*s, server.addr, punchTo);
        if (c.ready) {
            PktBuf ready = did_packet(PKT_P2PRdy);
            feed(*s, peer.addr, ready);
        }
        s->MarkConnected(peer.addr);
        int checks = 0;
        while (s->AliveCheck(true) == 0 && checks < 100) ++checks;
        EXPECT_EQ(checks, c.checks);
        EXPECT_EQ(s->GetState(), ERROR_KQKQ_PEER_SILENT);
        std::vector<uint8_t> sent = peer.types();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back(), PKT_Close);
        // An alive answer from the peer starts the count again.
    }
    auto s = make(P2P_ROLE_CLIENT);
    s->MarkConnected(peer.addr);
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(s->AliveCheck(true), 0) << "check " << i;
        feed_type(*s, peer.addr, PKT_AliveAck);
    }
}

TEST_F(SessionFixture, ChannelsCarryDataBetweenTwoSessions) {
    auto a = make(P2P_ROLE_CLIENT);
    auto b = make(P2P_ROLE_DEVICE);
    sockaddr_in aAddr = MakeAddr(htonl(INADDR_LOOPBACK), ntohs(a->Lan().sin_port));
    sockaddr_in bAddr = MakeAddr(htonl(INADDR_LOOPBACK), ntohs(b->Lan().sin_port));
    a->MarkConnected(bAddr);
    b->MarkConnected(aAddr);
    std::string text(100000, '\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = char(i * 7);
    size_t written = 0;
    std::string got;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.size() < text.size() && std::chrono::steady_clock::now() < until) {
        if (written < text.size()) {
            int r = a->ChannelWrite(1, text.data() + written, text.size() - written);
            ASSERT_GE(r, 0);
            written += size_t(r);
        }
        char buf[8192];
        int r = b->ChannelRead(1, buf, sizeof buf);
        ASSERT_GE(r, 0);
        got.append(buf, size_t(r));
        a->FlushAcks();
        b->FlushAcks();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(got, text);
}

}  // namespace
