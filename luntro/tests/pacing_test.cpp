// The send thread's window arithmetic.
#include "pacing.h"

#include <gtest/gtest.h>

namespace {

using namespace luntro;

// Every address gets port 5000, so the cases differ only in the IP. A failed parse is recorded but
// does not stop the test.
sockaddr_in addr(const char* ip) {
    sockaddr_in a;
    EXPECT_TRUE(ParseAddr(ip, 5000, a));
    return a;
}

TEST(LuntroPacing, StartValuesFollowThePath) {
    struct Case {
        uint8_t netType;
        const char* peer;
        int mode, window, max, rto;
    } cases[] = {{0, "192.168.0.7", kPathLan, 12, 32, 210},
                 {2, "10.1.2.3", kPathLan, 12, 32, 210},
                 {0, "203.0.113.5", kPathDirect, 3, 24, 210},
                 {1, "192.168.0.7", kPathRelay, 2, 12, 600}};
    for (const Case& c : cases) {
        Pacer p;
        EXPECT_EQ(p.Init(c.netType, addr(c.peer), {10, 0}), c.mode) << c.peer;
        EXPECT_EQ(p.window, c.window) << c.peer;
        EXPECT_EQ(p.windowMax, c.max) << c.peer;
        EXPECT_EQ(p.ack.rto, c.rto) << c.peer;
    }
}

TEST(LuntroPacing, TooMuchInFlightBlocksTheCycle) {
    Pacer p;
    int mode = p.Init(0, addr("203.0.113.5"), {10, 0});
    p.srtt = 100;  // h = 5: the limit is (5 + 1) * 3 * 2 = 36
    AckResult r;
    r.inFlight = 36;
    p.AfterAcks(mode, 0, r);
    EXPECT_FALSE(p.blocked);
    EXPECT_EQ(p.window, 4);
    // Back to the start window, so that 37 is judged against the same limit of 36, which itself
    // still passes.
    p.window = 3;
    r.inFlight = 37;
    p.AfterAcks(mode, 0, r);
    EXPECT_TRUE(p.blocked);
    EXPECT_EQ(p.window, 2);
    // The window is still 2 and 37 of 128 places are taken, so only the blocked flag holds new
    // packets back.
    EXPECT_EQ(p.PlanCycle(128).fresh, 0);
}

TEST(LuntroPacing, ASlowFirstSamplePinsASmallWindow) {
    Pacer p;
    int mode = p.Init(0, addr("192.168.0.7"), {10, 0});
    // AckResult carries only the flag that a sample was taken; the value itself is read from the
    // estimator, so it is fed there first.
    QEL_RttUpdate(p.ack.est, 250);
    AckResult r;
    r.sampled = true;
    p.AfterAcks(mode, 1, r);
    EXPECT_EQ(p.baseRtt, 250);
    EXPECT_EQ(p.windowMax, 6);
    EXPECT_LE(p.window, 6);
}

TEST(LuntroPacing, TwoIdlePeriodsRestoreTheStartValues) {
    Pacer p;
    sockaddr_in peer = addr("192.168.0.7");
    int mode = p.Init(0, peer, {10, 0});
    p.window = 30;
    p.srtt = 50;
    p.Adapt(mode, 0, peer, {11, 100000});  // first idle period: no RTT yet, halved
    EXPECT_EQ(p.window, 15);
    // Raised again to tell the outcomes apart: halving alone would leave 15, while restoring 12
    // first gives 6.
    p.window = 30;
    p.windowMax = 40;
    p.Adapt(mode, 0, peer, {12, 200000});  // second: start values (12 of 32), then halved
    EXPECT_EQ(p.window, 6);
    EXPECT_EQ(p.windowMax, 32);
    EXPECT_EQ(p.baseRtt, -1);
}

TEST(LuntroPacing, CyclePlanRespectsRoomAndResends) {
    struct Case {
        int32_t window, resent, inFlight;
        uint32_t queue;
        int32_t oldest, fresh;
    } cases[] = {{10, 0, 120, 128, 2, 8},  // more window than room: two oldest go again
                 {2, 1, 0, 128, 0, 1},     // a time-out resend takes a place of the window
                 {4, 0, 128, 128, 2, 0},
                 {3, 5, 0, 128, 0, 0}};
    // In the third case there is no room and four places of window, yet only two oldest packets go
    // again. In the fourth, 3 - 5 is below zero and the plan stays at 0.
    for (const Case& c : cases) {
        Pacer p;
        p.window = c.window;
        p.resent = c.resent;
        p.inFlight = c.inFlight;
        Pacer::Plan plan = p.PlanCycle(c.queue);
        EXPECT_EQ(plan.resendOldest, c.oldest) << c.window << "/" << c.inFlight;
        EXPECT_EQ(plan.fresh, c.fresh) << c.window << "/" << c.inFlight;
    }
}

}  // namespace
