// p2pserver as a client sees it: answers to well-formed requests, silence or a
// refusal for malformed, foreign or replayed ones. The server runs in a network
// namespace of its own; the test's socket in another.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/byte_reader.h"
#include "net/testing/nat_net.h"
#include "pkt.h"
#include "qel_global.h"

namespace {

using namespace luntro;

const std::string kBin = SUITE_BINARY_DIR "/bin";

struct Client {
    int fd = -1;
    Client() {
        uint16_t port = 0;
        fd = QEL_UdpSocket(&port, false);
    }
    ~Client() { QEL_CloseSocket(fd); }
    void send(const PktBuf& b, const sockaddr_in& to) { QEL_SendTo(b.bytes, b.len, fd, to); }
    void send_raw(const std::vector<uint8_t>& bytes, const sockaddr_in& to) {
        QEL_SendTo(bytes.data(), bytes.size(), fd, to);
    }
    // The next datagram within `ms`, or an empty buffer (len 0).
    PktBuf next(int ms = 400) {
        PktBuf b;
        sockaddr_in from{};
        int r = QEL_RecvFrom(b.bytes, kMaxDatagram, fd, from, ms);
        b.len = uint16_t(r > 0 ? r : 0);
        b.addr = from;
        return b;
    }
};

DidRecord did(const char* text) {
    DidRecord d;
    EXPECT_TRUE(QEL_ParseDid(text, d));
    return d;
}

TEST(P2pServer, AnswersRequestsAndRefusesWhatIsMalformedForeignOrReplayed) {
    nettest::NetPair pair("psv", 13);
    NETTEST_NEED_NAMESPACES(pair);
    nettest::Peers peers;
    ASSERT_TRUE(peers.start(pair.device, kBin, "p2pserver",
                            {"--ip", pair.device_ip, "--relay-port", "32102", "--prefix", "GOOD"}));
    ASSERT_TRUE(nettest::NatNet::wait_udp(pair.device, 32102));
    bool entered = nettest::run_in(pair.client, [&] {
        Client c;
        sockaddr_in server, relay;
        ASSERT_TRUE(ParseAddr(pair.device_ip.c_str(), 32100, server));
        ASSERT_TRUE(ParseAddr(pair.device_ip.c_str(), 32102, relay));
        PktBuf b;

        // A header whose length disagrees with the datagram, and an unknown type: silence.
        c.send_raw({0xF1, 0x00, 0x00, 0x05}, server);
        c.send_raw({0xF1, 0x7E, 0x00, 0x00}, server);
        EXPECT_EQ(c.next().len, 0);

        pack_empty(b, PKT_Hello);
        c.send(b, server);
        PktBuf ack = c.next();
        ASSERT_EQ(ack.len, 20);
        EXPECT_EQ(ack.bytes[1], PKT_HelloAck);
        sockaddr_in seen = PktAddr_ToSockAddr(ack.bytes + 4);
        EXPECT_EQ(AddrText(seen).substr(0, pair.client_ip.size()), pair.client_ip);

        // Device log-ins: refused prefix, malformed id, accepted.
        struct Login {
            const char* prefix;
            const char* check;
            int code;
        } logins[] = {{"BAD", "XY", -8}, {"GO1D", "XY", -4}, {"GOOD", "XY", 0}};
        for (const Login& l : logins) {
            DidRecord d = did("GOOD-000001-XY");
            memset(d.prefix, 0, 8);
            memcpy(d.prefix, l.prefix, strlen(l.prefix));
            pack_devLgn(b, d, 2, 0x010B, seen);
            c.send(b, server);
            PktBuf a = c.next();
            ASSERT_EQ(a.bytes[1], PKT_DevLgnAck) << l.prefix;
            EXPECT_EQ(Pkt_ResultCode(a), l.code) << l.prefix;
        }

        // A request for an unknown device; for the one just logged in (punch to both).
        pack_p2pReq(b, did("GOOD-000002-XY"), seen);
        c.send(b, server);
        EXPECT_EQ(Pkt_ResultCode(c.next()), -9);
        pack_p2pReq(b, did("GOOD-000001-XY"), seen);
        c.send(b, server);
        EXPECT_EQ(Pkt_ResultCode(c.next()), 0);
        // The device logged in from this socket too: both punch-to packets come here.
        EXPECT_EQ(c.next().bytes[1], PKT_PunchTo);
        EXPECT_EQ(c.next().bytes[1], PKT_PunchTo);

        // Relay: a magic the relay never gave, then the one it gives.
        pack_rlyReq(b, did("GOOD-000001-XY"), relay, "zzzz");
        c.send(b, server);
        EXPECT_EQ(Pkt_ResultCode(c.next()), -6);
        pack_empty(b, PKT_RlyPort);
        c.send(b, relay);
        PktBuf portAck = c.next();
        ASSERT_EQ(portAck.bytes[1], PKT_RlyPortAck);
        char magic[4];
        memcpy(magic, portAck.bytes + 4, 4);
        EXPECT_EQ(base::be16(portAck.bytes + 8), 32102);
        sockaddr_in foreign = relay;
        foreign.sin_port = htons(40000);
        pack_rlyReq(b, did("GOOD-000001-XY"), foreign, magic);
        c.send(b, server);
        EXPECT_EQ(Pkt_ResultCode(c.next()), -6) << "a relay that is not the server's";
        pack_rlyReq(b, did("GOOD-000001-XY"), relay, magic);
        c.send(b, server);
        EXPECT_EQ(Pkt_ResultCode(c.next()), 0);
        // Hello-to to the client and to the device (the device's address is ours here too).
        int helloTo = 0;
        for (PktBuf h = c.next(); h.len; h = c.next())
            if (h.bytes[1] == PKT_HelloTo) {
                ++helloTo;
                EXPECT_EQ(memcmp(h.bytes + 20, magic, 4), 0);
            }
        EXPECT_EQ(helloTo, 2);

        // Both sides answer at the relay: paired, ready to both; then the magic is spent.
        pack_helloToAck(b, "yyyy", did("GOOD-000001-XY"), 0);
        c.send(b, relay);
        EXPECT_EQ(c.next().len, 0) << "an unknown magic was taken";
        pack_helloToAck(b, magic, did("GOOD-000001-XY"), 0);
        c.send(b, relay);
        Client device;
        pack_helloToAck(b, magic, did("GOOD-000001-XY"), 1);
        device.send(b, relay);
        EXPECT_EQ(c.next().bytes[1], PKT_RlyRdy);
        EXPECT_EQ(device.next().bytes[1], PKT_RlyRdy);
        pack_rlyReq(b, did("GOOD-000001-XY"), relay, magic);
        c.send(b, server);
        EXPECT_EQ(Pkt_ResultCode(c.next()), -6) << "a paired magic was taken again";
        // Paired: the relay passes datagrams between the two sides untouched.
        c.send_raw({1, 2, 3}, relay);
        PktBuf passed = device.next();
        EXPECT_EQ(passed.len, 3);
    });
    ASSERT_TRUE(entered);
}

}  // namespace
