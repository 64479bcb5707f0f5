// The connection race against the simulated cloud: each path wins in a set-up
// of its own, as the race's rules say.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "cloud_fixture.h"
#include "kiro_race.h"
#include "log_capture.h"

namespace {

enum class Setup { lan, p2p, upnp, relay, relay_noisy_notice, late_relay, nothing };

struct Case {
    const char* name;
    Setup setup;
    const char* version;
    uint32_t flag;
    bool connects;
    int conn_type;
    int sock_type;
};

class Race : public stravik_test::SimCloud, public ::testing::WithParamInterface<Case> {};

}  // namespace

// The LAN set-up takes about 2 s: closing the handle joins the P2P racer,
// which punches without answer (1 s towards each of two addresses).
TEST_P(Race, ThePathOfTheSetUpWins) {
    const Case& c = GetParam();
    const std::string id = "KIROSIM-CAM-0042";
    StartCloud(id, c.version, int(c.flag));
    auto config = DeviceBase(id, c.version, c.flag);
    switch (c.setup) {
        case Setup::lan:  // same public address as the client; punching answered by nobody
            config.p2p_server = p2p_->Address();
            config.punch_ip = kiro_ip_of("127.0.0.1");
            config.punch_answers = false;
            config.relay_server = relay_->Address();
            break;
        case Setup::upnp:  // a UPnP mapping; punching answered by nobody
            config.p2p_server = p2p_->Address();
            config.upnp = true;
            config.punch_answers = false;
            config.relay_server = relay_->Address();
            break;
        case Setup::p2p:  // another public address; no relay registration
            config.p2p_server = p2p_->Address();
            break;
        case Setup::relay_noisy_notice:  // another message in the notice's segment
            config.noise_before_notice = true;
            [[fallthrough]];
        case Setup::relay:
        case Setup::late_relay:  // not registered for P2P
            config.relay_server = relay_->Address();
            break;
        case Setup::nothing:
            break;
    }
    std::atomic<size_t> received{0};
    StartDevice(config, stravik_test::greeting(&received));
    stravik_test::LogCapture log;
    kiroeucconn* conn = lib_kiroeucconn_connect(id.c_str(), kUser, kPass);
    ASSERT_EQ(conn != nullptr, c.connects) << log.All();
    if (!conn) return;
    EXPECT_EQ(lib_kiroeucconn_get_conn_type(conn), c.conn_type) << log.All();
    EXPECT_EQ(lib_kiroeucconn_get_sock_type(conn), c.sock_type);
    EXPECT_EQ(lib_kiroeucconn_get_err_code(conn), 0);
    std::string identifier = lib_kiroeucconn_get_conn_identifer(conn);
    switch (c.setup) {
        case Setup::lan:
            EXPECT_EQ(identifier, device_->LastIdentifier());
            break;
        case Setup::p2p:
        case Setup::upnp:
            EXPECT_EQ(identifier, p2p_->LastKey(id));
            break;
        default:
            EXPECT_EQ(identifier.rfind("relay-", 0), 0u) << identifier;
    }
    EXPECT_EQ(log.Has("device verison than 0.0.3 so no send confirm"),
              kiro_version_compare(c.version, "0.0.3") < 0);
    ExpectTrafficBothWays(conn, received);
    lib_kiroeucconn_close(conn);
}

INSTANTIATE_TEST_SUITE_P(
    SetUps, Race,
    ::testing::Values(
        Case{"lan", Setup::lan, "0.0.6", 0, true, KIRO_CONN_LAN_RACE, KIRO_SOCK_TCP},
        Case{"p2p", Setup::p2p, "0.0.6", 0, true, KIRO_CONN_P2P_WAN, KIRO_SOCK_RUDP},
        Case{"p2p_enciphered", Setup::p2p, "0.0.6", 1, true, KIRO_CONN_P2P_WAN, KIRO_SOCK_RUDP},
        Case{"upnp", Setup::upnp, "0.0.6", 0, true, KIRO_CONN_DIRECT, KIRO_SOCK_TCP},
        Case{"relay", Setup::relay, "0.0.4", 0, true, KIRO_CONN_RELAY, KIRO_SOCK_TCP},
        Case{"relay_noisy_notice", Setup::relay_noisy_notice, "0.0.4", 0, true, KIRO_CONN_RELAY,
             KIRO_SOCK_TCP},
        Case{"relay_version_0_0_10", Setup::relay, "0.0.10", 1, true, KIRO_CONN_RELAY,
             KIRO_SOCK_TCP},
        Case{"late_relay", Setup::late_relay, "0.0.2", 0, true, KIRO_CONN_RELAY, KIRO_SOCK_TCP},
        Case{"nothing", Setup::nothing, "0.0.6", 0, false, 0, 0}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });
