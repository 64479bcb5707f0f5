// The connection race through real NAT routers: the client and the camera sit
// on two home LANs, each behind a masquerading router that drops unsolicited
// datagrams, and the simulated cloud listens on the public side (network
// namespaces, platform/net/testing/nat_net.h). The NAT check, the punching and
// the reliable UDP that follows all cross the routers' connection tracking.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "cloud_fixture.h"
#include "kiro_race.h"
#include "kiro_srv.h"
#include "log_capture.h"
#include "net/testing/nat_net.h"

namespace {

struct NatCase {
    const char* name;
    const char* tag;  // keeps the namespaces of the cases apart
    nettest::NatSetup setup;
    int client_nat;      // what the client's NAT check finds
    int device_reports;  // the NAT type the camera announces at registration
    int conn_type;
    int sock_type;
    const char* p2p_end;  // the log line that ends the punched path ("" when it wins)
};

class RaceBehindNat : public stravik_test::SimCloud,
                      public ::testing::WithParamInterface<NatCase> {};

}  // namespace

TEST_P(RaceBehindNat, TheRoutersDecideWhichPathWins) {
    const NatCase& c = GetParam();
    nettest::NatNet net(c.setup, c.tag);
    NETTEST_NEED_NAMESPACES(net);
    const std::string id = "KIROSIM-CAM-0077";
    CloudPlan plan;
    plan.lookup = plan.nat = plan.p2p = plan.relay = net.server1;
    plan.nat_other = net.server2;
    plan.nat_behaviour = kirosim::NatBehaviour::real;
    ASSERT_TRUE(nettest::run_in(net.pub, [&] { StartServers(id, "0.0.6", plan); }));
    ASSERT_FALSE(HasFatalFailure());

    auto config = DeviceBase(id, "0.0.6", 0);
    config.lan = {kiro_ip_of(net.deviceIp.c_str()), 0};
    config.p2p_server = p2p_->Address();
    config.relay_server = relay_->Address();
    config.nat_type = uint32_t(c.device_reports);
    std::atomic<size_t> received{0};
    ASSERT_TRUE(nettest::run_in(net.device,
                                [&] { StartDevice(config, stravik_test::greeting(&received)); }));
    ASSERT_FALSE(HasFatalFailure());

    // The client's threads, the race's among them, live in its namespace.
    stravik_test::LogCapture log;
    kiroeucconn* conn = nullptr;
    ASSERT_TRUE(nettest::run_in(net.client, [&] {
        JoinCloud(0);
        if (!HasFatalFailure()) conn = lib_kiroeucconn_connect(id.c_str(), kUser, kPass);
    }));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(kiro_conn_state_get().nat_type, c.client_nat);
    ASSERT_NE(conn, nullptr) << log.All();
    EXPECT_EQ(lib_kiroeucconn_get_conn_type(conn), c.conn_type) << log.All();
    EXPECT_EQ(lib_kiroeucconn_get_sock_type(conn), c.sock_type);
    std::string identifier = lib_kiroeucconn_get_conn_identifer(conn);
    if (c.conn_type == KIRO_CONN_P2P_WAN)
        EXPECT_EQ(identifier, p2p_->LastKey(id));
    else
        EXPECT_EQ(identifier.rfind("relay-", 0), 0u) << identifier;
    EXPECT_TRUE(!*c.p2p_end || log.Has(c.p2p_end)) << log.All();
    ExpectTrafficBothWays(conn, received);
    EXPECT_EQ(device_->P2pSessions(), c.conn_type == KIRO_CONN_P2P_WAN ? 1 : 0);
    EXPECT_EQ(device_->RelaySessions(), c.conn_type == KIRO_CONN_RELAY ? 1 : 0);
    lib_kiroeucconn_close(conn);
}

// Cone NAT keeps one public port per local socket: both sides' punching opens
// the way and the punched path wins although the relay is ready too.
// Symmetric NAT gives every destination a port of its own, so what the
// rendezvous saw is not where the peer's datagrams arrive: only the relay can
// win. In the second symmetric case the camera claims a cone NAT, so the
// client punches anyway and the routers defeat it.
INSTANTIATE_TEST_SUITE_P(
    Routers, RaceBehindNat,
    ::testing::Values(NatCase{"cone", "srk", nettest::NatSetup::ConeNats, RESTRICTED_PORT_CONE,
                              RESTRICTED_PORT_CONE, KIRO_CONN_P2P_WAN, KIRO_SOCK_RUDP, ""},
                      NatCase{"symmetric", "srs", nettest::NatSetup::SymmetricNat, SYMMETRIC_NAT,
                              SYMMETRIC_NAT, KIRO_CONN_RELAY, KIRO_SOCK_TCP,
                              "srcNat and dstNat between  can not punch"},
                      NatCase{"symmetric_camera_claims_cone", "srt",
                              nettest::NatSetup::SymmetricNat, SYMMETRIC_NAT, FULL_CONE,
                              KIRO_CONN_RELAY, KIRO_SOCK_TCP, "tryoutsideIp erro"}),
    [](const ::testing::TestParamInfo<NatCase>& info) { return std::string(info.param.name); });
