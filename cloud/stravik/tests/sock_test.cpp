// The socket functions over loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/byte_reader.h"
#include "base/testing/closed_port.h"
#include "kiro_sock.h"
#include "log_capture.h"

using stravik_test::LogCapture;

namespace {

// Kept in host byte order, the order in which the kiro functions take and return addresses; only
// the raw sockaddr code below converts it with htonl.
const uint32_t kLoopback = INADDR_LOOPBACK;

// Sockets here are bound to port 0, so the kernel picks the number and getsockname is the way to
// learn it. The result is in host order, ready to pass to the kiro functions.
uint32_t port_of(int sock) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    getsockname(sock, reinterpret_cast<sockaddr*>(&sa), &len);
    return ntohs(sa.sin_port);
}

// A framed datagram or stream message: length word then filler.
std::vector<uint8_t> framed(uint32_t announced, size_t size) {
    // The announced length is independent of the real size, so a test can build a message that
    // lies: framed(20, 10) is 10 bytes claiming 20. Below 4 bytes there is no room for the length
    // word and only filler is returned.
    std::vector<uint8_t> m(size, 0x42);
    if (size >= 4) base::put_be32(m.data(), announced);
    return m;
}

// Connects the client under test to a plain server socket within one thread. That works because
// the kernel completes the handshake into the listen queue, so the connect can finish before
// accept is called. Descriptors start at -1 so that the destructor closes only those that were
// opened.
struct TcpPair {
    int listener = -1, client = -1, server = -1;
    TcpPair() {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(kLoopback);
        bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        listen(listener, 1);
        uint32_t lip, lport;
        client = kirocreatetcpsock(kLoopback, port_of(listener), &lip, &lport);
        server = accept(listener, nullptr, nullptr);
    }
    ~TcpPair() {
        for (int fd : {listener, client, server})
            if (fd >= 0) close(fd);
    }
};

}  // namespace

TEST(UdpMessages, AcceptOnlyDatagramsWhoseLengthWordIsTheirSize) {
    LogCapture log;
    int rx = kirocreateudpsock(kLoopback, 0);
    int tx = kirocreateudpsock(kLoopback, 0);
    ASSERT_GE(rx, 0);
    ASSERT_GE(tx, 0);
    // A null text marks the accepted datagram, for which the sender's address is checked instead
    // of the log.
    struct Case {
        std::vector<uint8_t> datagram;
        int result;
        const char* text;
    } cases[] = {
        {framed(4, 4), -1, "\tless than 4 Byte\n"},
        {framed(20, 10), -1, "\tshould recv: 20\n"},
        {framed(10, 10), 10, nullptr},
        {framed(500, 500), -1, "\trecv_size: 500\n"},  // above the capacity of 399
    };
    // All cases share one receiving socket, so a refused datagram must still be taken off the
    // queue; otherwise the next case would read the leftover instead of its own.
    for (const auto& c : cases) {
        log.Clear();
        ASSERT_EQ(
            kirosendudpmsg(kLoopback, port_of(rx), tx, c.datagram.data(), int(c.datagram.size())),
            0);
        uint32_t wait = 1000000;
        ASSERT_EQ(kiroselect(rx, &wait), 1);
        // The 500-byte case cannot fit here, yet the expected log line names 500, not the 399 that
        // fit.
        uint8_t buffer[399];
        uint32_t ip = 0, port = 0;
        EXPECT_EQ(kirorecvudpmsg(rx, buffer, sizeof buffer, &ip, &port), c.result);
        if (c.text) {
            EXPECT_TRUE(log.Has(c.text)) << log.All();
        } else {
            EXPECT_EQ(ip, kLoopback);
            EXPECT_EQ(port, port_of(tx));
        }
    }
    // A peer of address or port 0 is refused before anything is sent.
    uint8_t m[8];
    // Each call has one zero and one valid half, so both checks are exercised separately. The
    // buffer can stay unfilled because nothing is sent.
    EXPECT_EQ(kirosendudpmsg(0, 9, tx, m, 8), -1);
    EXPECT_EQ(kirosendudpmsg(kLoopback, 0, tx, m, 8), -1);
    kiroclosesock(rx);
    kiroclosesock(tx);
}

TEST(TcpMessages, ReadWholeMessagesOneAtATime) {
    TcpPair pair;
    ASSERT_GE(pair.client, 0);
    // Two messages and the dot frame in one write.
    std::vector<uint8_t> stream = framed(9, 9);
    auto second = framed(6, 6);
    stream.insert(stream.end(), second.begin(), second.end());
    const uint8_t dot[] = {0, 0, 0, 5, '.'};
    stream.insert(stream.end(), dot, dot + 5);
    ASSERT_EQ(write(pair.server, stream.data(), stream.size()), ssize_t(stream.size()));
    // The buffer could take all 20 queued bytes (9 + 6 + 5), so the returned sizes show that each
    // call stops at the end of its own message.
    uint8_t buffer[64];
    EXPECT_EQ(kirorecvtcpmsg(pair.client, buffer, sizeof buffer), 9);
    EXPECT_EQ(kirorecvtcpmsg(pair.client, buffer, sizeof buffer), 6);
    EXPECT_EQ(kirorecvtcpmsg(pair.client, buffer, sizeof buffer), 5);
    EXPECT_EQ(buffer[4], '.');
    // And the other way round.
    auto big = framed(1200, 1200);
    ASSERT_EQ(kirosendtcpmsg(pair.client, big.data(), int(big.size())), 0);
    uint8_t got[1200];
    size_t have = 0;
    // TCP may deliver the 1200 bytes in several pieces, so reading goes on until all have come; a
    // closed or failed connection ends the test through the assertion.
    while (have < sizeof got) {
        ssize_t n = read(pair.server, got + have, sizeof got - have);
        ASSERT_GT(n, 0);
        have += size_t(n);
    }
    EXPECT_EQ(memcmp(got, big.data(), big.size()), 0);
}

TEST(TcpMessages, RefuseLengthsBelowFiveAndAboveCapacityWithoutReadingOn) {
    LogCapture log;
    // 0, 1 and 4 lie below the minimum of 5, and 65 is one more than the buffer holds. Each value
    // needs a new connection, since a refusal leaves the filler unread and a later call would take
    // it for a length word.
    for (uint32_t announced : {0u, 1u, 4u, 65u}) {
        TcpPair pair;
        ASSERT_GE(pair.client, 0);
        auto m = framed(announced, 12);
        ASSERT_EQ(write(pair.server, m.data(), m.size()), ssize_t(m.size()));
        uint8_t buffer[64];
        EXPECT_EQ(kirorecvtcpmsg(pair.client, buffer, sizeof buffer), -1) << announced;
        // Nothing beyond the length word was taken from the stream.
        uint8_t rest[16];
        // Of the 12 bytes written, the length word took 4; fewer than 8 here would mean the
        // receiver had read into the body.
        EXPECT_EQ(read(pair.client, rest, sizeof rest), 8) << announced;
    }
    EXPECT_EQ(log.Count("overflow"), 4);
}

TEST(TcpConnect, FourAttemptsEachWithItsOwnSocketThenFailure) {
    LogCapture log;
    // A port nobody listens on: every attempt is refused at once.
    const base::testing::ClosedPort closed;
    const uint32_t dead_port = closed.port();
    uint32_t ip, port;
    EXPECT_EQ(kirocreatetcpsock(kLoopback, dead_port, &ip, &port), -1);
    // The retry line is logged between attempts, so four attempts give three of them.
    EXPECT_EQ(log.Count("kirocreatetcpsock connect try again ["), 3);
    EXPECT_TRUE(log.Has("kirocreatetcpsock connect failedm try 4 times\n"));
    // 70000 does not fit in 16 bits; cut down, it would become port 4464, so it has to be refused
    // before the address is built.
    EXPECT_EQ(kirocreatetcpsock(kLoopback, 70000, &ip, &port), -1);
    EXPECT_TRUE(log.Has("kirocreatetcpsock peer_port[70000] overflow\n"));
    uint32_t wait = 500000;
    EXPECT_EQ(kirocreatetcpsock_once(kLoopback, dead_port, &wait, &ip, &port), -1);
}

TEST(Waits, KeepTheTimeOutAndRefuseBadSockets) {
    uint32_t wait = 20000;
    EXPECT_EQ(kiroselect(-1, &wait), -1);
    int s = kirocreateudpsock(kLoopback, 0);
    EXPECT_EQ(kiroselect(s, &wait), 0);
    // Linux select overwrites its timeval with the time left. The caller's value must survive
    // that, so the same variable can be used for the next wait.
    EXPECT_EQ(wait, 20000u);
    EXPECT_EQ(kirowaitforsend(s, &wait), 1);
    kiroclosesock(s);
    EXPECT_TRUE(kiroclosesock(-1));
}

TEST(Multicast, GroupsOutsideTheAllowedRangeBecomeTheDefault) {
    LogCapture log;
    struct Case {
        const char* group;
        bool replaced;
    } cases[] = {{"224.0.1.255", true},
                 {"224.0.2.0", false},
                 {"238.255.255.255", false},
                 {"239.0.0.1", true}};
    for (const auto& c : cases) {
        // Without clearing, the replacement line logged for an earlier group would be found again
        // for a group that was kept.
        log.Clear();
        int s = kirocreateudpsock_multicast_request(kiro_ip_of(c.group), 1234);
        ASSERT_GE(s, 0);
        EXPECT_EQ(log.Has("default set to 234.5.6.7"), c.replaced) << c.group;
        EXPECT_EQ(log.Has(std::string("send to group: ") + (c.replaced ? "234.5.6.7" : c.group)),
                  true)
            << c.group;
        kiroclosesock(s);
    }
}

TEST(LocalAddress, RefusesZeroTargetsAndFindsTheLoopbackRoute) {
    uint32_t ip = 0, port = 0;
    EXPECT_FALSE(kirogetlocaladdr(0, 53, &ip, &port));
    EXPECT_FALSE(kirogetlocaladdr(kLoopback, 0, &ip, &port));
    ASSERT_TRUE(kirogetlocaladdr(kiro_ip_of("127.0.0.9"), 53, &ip, &port));
    EXPECT_EQ(ip >> 24, 127u);
    EXPECT_NE(port, 0u);
}
