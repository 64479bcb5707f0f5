// Luntro end to end: a client in this process and a device (luntro_peer) in
// network namespaces of their own, behind NAT routers, with p2pserver on the
// public side. Each test builds its own namespaces and skips where it cannot.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "luntro.h"
#include "lossy_relay.h"
#include "net/testing/nat_net.h"
#include "peer/stream_pattern.h"
#include "qel_global.h"

namespace {

const std::string kBin = SUITE_BINARY_DIR "/bin";
const char* kDid = "ABCD-123456-EFGH";

// Writes `n` bytes of the pattern on channel 0 and reads them back from an echoing peer.
void exchange_echo(int h, size_t n) {
    std::vector<char> out(n), in(n);
    luntro_test::fill_pattern(out.data(), n, 0);
    ASSERT_EQ(P2P_Write(h, 0, out.data(), int32_t(n), 5000), int32_t(n));
    int32_t size = int32_t(n);
    ASSERT_EQ(P2P_Read(h, 0, in.data(), &size, 10000), 0);
    ASSERT_EQ(size, int32_t(n));
    EXPECT_TRUE(luntro_test::check_pattern(in.data(), n, 0));
}

// Starts p2pserver on the public side and a listening luntro_peer (flag 1, 30 s) with
// `mode` in the device's namespace, and waits until both take datagrams.
void start_server_and_device(const nettest::NatNet& net, nettest::Peers& peers,
                             const std::string& init, std::vector<std::string> mode) {
    ASSERT_TRUE(peers.start(net.pub, kBin, "p2pserver",
                            {"--ip", net.server1, "--ip", net.server2, "--alt-port", "32101"}));
    ASSERT_TRUE(nettest::NatNet::wait_udp(net.pub, 32100));
    std::vector<std::string> args = {"--init", init, "--did",     kDid, "--listen",
                                     "--flag", "1",  "--timeout", "30"};
    args.insert(args.end(), mode.begin(), mode.end());
    ASSERT_TRUE(peers.start(net.device, kBin, "luntro_peer", args, {}, nettest::Peers::unjudged));
    ASSERT_TRUE(nettest::NatNet::wait_udp(net.device, 32108));
}

struct SetupCase {
    nettest::NatSetup setup;
    const char* name;
    int natType;    // what detection must report for the client's side
    bool relayed;   // netType 1; else 0, or 2 where the LAN search answer connected first
    uint8_t bFlag;  // the client's LAN search
};
// Test names and failure lines show the set-up's name (not the bytes of the record,
// whose pointer changes from run to run).
void PrintTo(const SetupCase& c, std::ostream* os) { *os << c.name; }

class NetworkSetups : public ::testing::TestWithParam<SetupCase> {};

TEST_P(NetworkSetups, ConnectsByDeviceIdDetectsTheNatAndCarriesData) {
    const SetupCase& c = GetParam();
    nettest::NatNet net(c.setup, "ln");
    NETTEST_NEED_NAMESPACES(net);
    std::string init = luntro::make_init_string({net.server1, net.server2});
    nettest::Peers peers;
    ASSERT_NO_FATAL_FAILURE(start_server_and_device(net, peers, init, {"--echo"}));
    bool entered = nettest::run_in(net.client, [&] {
        ASSERT_EQ(P2P_Init(init.c_str(), 4, 8, 128, 0, "client"), 0);
        _netInf info{};
        EXPECT_EQ(P2P_NetDetect(&info, 0), 0);
        EXPECT_EQ(info.NAT_Type, c.natType) << "NAT type for " << c.name;
        EXPECT_STREQ(info.MyLanIP, net.clientIp.c_str());
        EXPECT_STREQ(info.MyWanIP, net.wanA.c_str());
        int h = P2P_Connect(kDid, c.bFlag, 0, 20);
        ASSERT_GT(h, 0) << "connect in " << c.name;  // a handle is never 0
        SessionInfo s{};
        EXPECT_EQ(KQKQ_Check(h, &s), 0);
        EXPECT_EQ(s.netType == 1, c.relayed) << c.name << ": netType " << int(s.netType);
        EXPECT_STREQ(s.did, kDid);
        exchange_echo(h, 256 * 1024);
        EXPECT_EQ(P2P_Close(h, 0), 0);
        EXPECT_EQ(P2P_DeInit(), 0);
    });
    ASSERT_TRUE(entered);
}

INSTANTIATE_TEST_SUITE_P(Luntro, NetworkSetups,
                         ::testing::Values(SetupCase{nettest::NatSetup::SameLan, "same LAN",
                                                     P2P_NAT_PORT_RESTRICTED_CONE, false, 1},
                                           SetupCase{nettest::NatSetup::ConeNats, "cone NATs",
                                                     P2P_NAT_PORT_RESTRICTED_CONE, false, 0},
                                           SetupCase{nettest::NatSetup::SymmetricNat,
                                                     "symmetric NATs", P2P_NAT_SYMMETRIC, true, 0}),
                         [](const auto& info) {
                             switch (info.param.setup) {
                                 case nettest::NatSetup::SameLan:
                                     return std::string("SameLan");
                                 case nettest::NatSetup::ConeNats:
                                     return std::string("ConeNats");
                                 default:
                                     return std::string("SymmetricNat");
                             }
                         });

// Takes seconds: 100 MiB at the library's pacing (at most 32 packets of 1 KiB per
// 20 ms cycle) over a path with 50 ms each way.
TEST(LuntroLossyLink, ReliableChannelDelivers100MiBInOrderAt5PercentLossAnd50ms) {
    nettest::NetPair pair("llo", 7);
    NETTEST_NEED_NAMESPACES(pair);
    // The relay listens on the client's own address: local delivery needs loopback.
    ASSERT_EQ(nettest::sh("ip -n " + pair.client + " link set lo up"), 0);
    const long long total = 100ll << 20;
    std::string init =
        luntro::make_init_string({"192.0.2.1"});  // no server: the client connects by address
    nettest::Peers peers;
    ASSERT_TRUE(peers.start(pair.device, kBin, "luntro_peer",
                            {"--init", init, "--did", kDid, "--listen", "--flag", "0", "--timeout",
                             "30", "--queue", "1024", "--source", std::to_string(total)},
                            {}, nettest::Peers::unjudged));
    ASSERT_TRUE(nettest::NatNet::wait_udp(pair.device, 32108));
    std::unique_ptr<luntro_test::LossyRelay> relay;
    bool entered = nettest::run_in(pair.client, [&] {
        sockaddr_in front{}, target{};
        ASSERT_TRUE(luntro::ParseAddr(pair.client_ip.c_str(), 32108, front));
        ASSERT_TRUE(luntro::ParseAddr(pair.device_ip.c_str(), 32108, target));
        relay = std::make_unique<luntro_test::LossyRelay>(front, target, 5, 50);
        ASSERT_TRUE(relay->ok());
        relay->Start();
        if (getenv("LUNTRO_DEBUG")) {
            luntro::SetVerbose(true);
            luntro::LogOutlet().Install(base::make_log_sink(
                [](const base::LogRecord& r) { fprintf(stderr, "%s: %s\n", r.function, r.text); }));
        }
        ASSERT_EQ(P2P_Init(init.c_str(), 4, 8, 1024, 0, "client"), 0);
        int h = P2P_ConnectByIP(pair.client_ip.c_str(), kDid, 20);
        ASSERT_GE(h, 0) << "relay passed " << relay->passed() << ", dropped " << relay->dropped();
        std::vector<char> buf(256 * 1024);
        long long done = 0;
        bool inOrder = true;
        auto t0 = std::chrono::steady_clock::now();
        while (done < total && inOrder) {
            int32_t size = int32_t(std::min<long long>(total - done, (long long)buf.size()));
            int r = P2P_Read(h, 0, buf.data(), &size, 2000);
            inOrder = luntro_test::check_pattern(buf.data(), size_t(size), uint64_t(done));
            done += size;
            if (r < 0 && r != ERROR_KQKQ_TIMEOUT) break;
            if (std::chrono::steady_clock::now() - t0 > std::chrono::minutes(4)) break;
        }
        EXPECT_TRUE(inOrder) << "bytes out of order or changed near offset " << done;
        EXPECT_EQ(done, total);
        P2P_Close(h, 0);
        P2P_DeInit();
        relay->Stop();
        EXPECT_GT(relay->dropped(), 0u);
    });
    ASSERT_TRUE(entered);
}

}  // namespace

namespace {

// LAN search finds a listening device by broadcast, without any server; the
// broadcast addresses come from the interface list (a /16 here, which a guess
// from the address class would get wrong).
TEST(LuntroLan, SearchFindsTheListeningDeviceOnceWithItsName) {
    nettest::NetPair pair("lls", 9);
    NETTEST_NEED_NAMESPACES(pair);
    ASSERT_EQ(nettest::sh("ip -n " + pair.client + " addr add 10.77.3.9/16 dev " + pair.veth_c), 0);
    std::string init = luntro::make_init_string({"192.0.2.1"});
    nettest::Peers peers;
    ASSERT_TRUE(peers.start(
        pair.device, kBin, "luntro_peer",
        {"--init", init, "--did", kDid, "--listen", "--flag", "0", "--timeout", "20", "--echo"}, {},
        nettest::Peers::unjudged));
    ASSERT_TRUE(nettest::NatNet::wait_udp(pair.device, 32108));
    bool entered = nettest::run_in(pair.client, [&] {
        sockaddr_in b[8];
        int n = luntro::QEL_GetBrdAddrs(32108, b, 8);
        std::vector<std::string> got;
        for (int i = 0; i < n; ++i) got.push_back(luntro::AddrText(b[i]));
        EXPECT_NE(std::find(got.begin(), got.end(), "10.213.9.255:32108"), got.end());
        EXPECT_NE(std::find(got.begin(), got.end(), "10.77.255.255:32108"), got.end());

        LanSearchNode nodes[P2P_LAN_SEARCH_MAX_NODES];
        EXPECT_EQ(P2P_NodesLanSearch(nodes, 1500), 1);  // answered many times, listed once
        EXPECT_STREQ(nodes[0].ip, pair.device_ip.c_str());
        EXPECT_STREQ(nodes[0].did, kDid);
        LanSearchNodeExt ext[4];
        EXPECT_EQ(P2P_NodesLanSearchExt(ext, 4, 1500), 1);
        EXPECT_STREQ(ext[0].name, "luntro_peer");
        EXPECT_EQ(P2P_NodesLanSearchExt(ext, 0, 600), 0);
    });
    ASSERT_TRUE(entered);
}

}  // namespace

namespace {

struct ConcurrentCase {
    nettest::NatSetup setup;
    const char* name;
    uint8_t bFlag;  // the clients' LAN search: the device's answers reach every client at once
};
void PrintTo(const ConcurrentCase& c, std::ostream* os) { *os << c.name; }

class ConcurrentConnects : public ::testing::TestWithParam<ConcurrentCase> {};

// Several viewers open the same camera at one moment: the device listens again as soon as a
// session opens, and every connect must end in a session that the device serves (data comes
// back), never in one that the device paired with another client. Takes seconds: the connects
// the first listen cannot take are paired with the next listens.
TEST_P(ConcurrentConnects, EveryClientOfOneDeviceGetsASessionOfItsOwn) {
    const ConcurrentCase& c = GetParam();
    constexpr int kClients = 4;
    nettest::NatNet net(c.setup, "lc");
    NETTEST_NEED_NAMESPACES(net);
    std::string init = luntro::make_init_string({net.server1, net.server2});
    nettest::Peers peers;
    ASSERT_NO_FATAL_FAILURE(
        start_server_and_device(net, peers, init, {"--serve", std::to_string(kClients)}));
    bool entered = nettest::run_in(net.client, [&] {
        ASSERT_EQ(P2P_Init(init.c_str(), 8, 8, 128, 0, "client"), 0);
        int handles[kClients];
        {
            std::vector<std::jthread> connects;
            for (int i = 0; i < kClients; ++i)
                connects.emplace_back([&, i] { handles[i] = P2P_Connect(kDid, c.bFlag, 0, 20); });
        }
        for (int i = 0; i < kClients; ++i) {
            SCOPED_TRACE("client " + std::to_string(i) + " in " + c.name);
            ASSERT_GT(handles[i], 0);
            exchange_echo(handles[i], 64 * 1024);
        }
        for (int h : handles) EXPECT_EQ(P2P_Close(h, 0), 0);
        EXPECT_EQ(P2P_DeInit(), 0);
    });
    ASSERT_TRUE(entered);
}

INSTANTIATE_TEST_SUITE_P(
    Luntro, ConcurrentConnects,
    ::testing::Values(ConcurrentCase{nettest::NatSetup::SameLan, "same LAN", 1},
                      ConcurrentCase{nettest::NatSetup::ConeNats, "cone NATs", 0}),
    [](const auto& info) {
        return std::string(info.param.setup == nettest::NatSetup::SameLan ? "SameLan" : "ConeNats");
    });

}  // namespace
