#include "rtp_port_pool.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>
#include <vector>

namespace {

TEST(RtpPortPool, PairsAscendAndSkipTakenPorts) {
    rtp_port_pool_reset(RTP_PORT_LOW);
    int a = 0, b = 0;
    ASSERT_EQ(rtp_port_pool_get_pair(&a, &b), 0);
    EXPECT_EQ(a, 25000);
    EXPECT_EQ(b, 25001);
    rtp_port_pool_reserve(25002);
    ASSERT_EQ(rtp_port_pool_get_pair(&a, &b), 0);
    EXPECT_EQ(a, 25004);
    EXPECT_EQ(b, 25005);
    rtp_port_pool_put(31000);  // outside the range: ignored
    EXPECT_EQ(rtp_port_pool_used(), 4);
    rtp_port_pool_put(25000);
    rtp_port_pool_put(25001);
    EXPECT_EQ(rtp_port_pool_used(), 2);
    // The cursor moves on; freed ports come back only when it comes round.
    ASSERT_EQ(rtp_port_pool_get_pair(&a, &b), 0);
    EXPECT_EQ(a, 25006);
    for (int port : {25004, 25005, 25006, 25007}) rtp_port_pool_put(port);
}

// Every process used to start at 25000, where the server of a previous session (of this
// or another process) could still be sending.
TEST(RtpPortPool, StartsAtARandomEvenPort) {
    std::set<int> starts;
    for (int i = 0; i < 16; ++i) {
        rtp_port_pool_reset(RTP_PORT_LOW);
        rtp_port_pool_start_random();
        int a = 0, b = 0;
        ASSERT_EQ(rtp_port_pool_get_pair(&a, &b), 0);
        EXPECT_EQ(a % 2, 0);
        EXPECT_EQ(b, a + 1);
        EXPECT_GE(a, RTP_PORT_LOW);
        EXPECT_LT(b, RTP_PORT_HIGH);
        starts.insert(a);
        rtp_port_pool_put(a);
        rtp_port_pool_put(b);
    }
    EXPECT_GT(starts.size(), 8u);
    // An odd low end still gives even RTP ports.
    rtp_port_pool_reset(29991);
    rtp_port_pool_start_random();
    int a = 0, b = 0;
    ASSERT_EQ(rtp_port_pool_get_pair(&a, &b), 0);
    EXPECT_EQ(a % 2, 0);
    rtp_port_pool_put(a);
    rtp_port_pool_put(b);
}

TEST(RtpPortPool, ExhaustionAndOddLeftovers) {
    rtp_port_pool_reset(29990);  // ten ports
    std::vector<int> taken;
    int p = 0;
    for (int i = 0; i < 9; ++i) {
        ASSERT_EQ(rtp_port_pool_get(&p), 0);
        taken.push_back(p);
    }
    int a = 0, b = 0;
    EXPECT_EQ(rtp_port_pool_get_pair(&a, &b), -1);
    // Two free ports that are no even/odd pair.
    rtp_port_pool_put(29991);
    EXPECT_EQ(rtp_port_pool_used(), 8);
    EXPECT_EQ(rtp_port_pool_get_pair(&a, &b), -1);
    EXPECT_EQ(rtp_port_pool_used(), 8);
    for (int t : taken) rtp_port_pool_put(t);
    EXPECT_EQ(rtp_port_pool_used(), 0);
}

TEST(RtpPortPool, ResetKeepsPortsOfLiveStreams) {
    rtp_port_pool_reset(RTP_PORT_LOW);
    int a = 0, b = 0;
    ASSERT_EQ(rtp_port_pool_get_pair(&a, &b), 0);
    rtp_port_pool_reset(RTP_PORT_LOW);
    int c = 0, d = 0;
    ASSERT_EQ(rtp_port_pool_get_pair(&c, &d), 0);
    EXPECT_NE(c, a);
    EXPECT_EQ(rtp_port_pool_used(), 4);
    for (int port : {a, b, c, d}) rtp_port_pool_put(port);
}

TEST(RtpPortPool, PairOpenSkipsPortsInUseElsewhere) {
    rtp_port_pool_reset(29100);
    // Another program holds the first pair's RTCP port.
    int busy_port = 29101;
    int busy = rtp_udp_socket_bind(&busy_port);
    ASSERT_GE(busy, 0);
    int rtp = 0, rtcp = 0, fa = -1, fb = -1;
    testing::internal::CaptureStderr();
    ASSERT_EQ(rtp_udp_pair_open(&rtp, &rtcp, &fa, &fb), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(rtp, 29102);
    EXPECT_EQ(rtcp, 29103);
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    getsockname(fb, reinterpret_cast<sockaddr*>(&addr), &len);
    EXPECT_EQ(ntohs(addr.sin_port), 29103);
    EXPECT_EQ(rtp_port_pool_used(), 2);
    close(fa);
    close(fb);
    close(busy);
    int any = 0;
    int s = rtp_udp_socket_bind(&any);
    ASSERT_GE(s, 0);
    EXPECT_GT(any, 0);
    close(s);
}

}  // namespace
