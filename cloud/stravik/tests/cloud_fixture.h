// A whole simulated cloud, by default on loopback, one server per address:
//   127.0.0.2 lookup, 127.0.0.3 NAT (two ports), 127.0.0.4 second NAT,
//   127.0.0.6 P2P rendezvous, 127.0.0.7 relay, 127.0.0.5 the camera's LAN.
// The connection layer is initialised against the lookup server and its NAT
// check has run, as a program does before connecting. Tests with real NAT
// routers start the servers, the camera and the client each in a network
// namespace of their own (StartServers, StartDevice, JoinCloud).
#pragma once

#include <atomic>
#include <cstring>
#include <memory>
#include <string>

#include "conn_fixture.h"
#include "kiro_race.h"
#include "kiro_natcheck.h"
#include "kiro_sock.h"
#include "sim_cloud.h"
#include "sim_device.h"
#include "sim_p2p.h"

namespace stravik_test {

class SimCloud : public ConnLayer {
protected:
    static constexpr const char* kUser = "alice";
    static constexpr const char* kPass = "secret";

    static kirosim::Endpoint At(const char* ip) { return {kiro_ip_of(ip), 0}; }

    // Where the servers listen and how the NAT servers behave.
    struct CloudPlan {
        std::string lookup = "127.0.0.2", nat = "127.0.0.3", nat_other = "127.0.0.4";
        std::string p2p = "127.0.0.6", relay = "127.0.0.7";
        kirosim::NatBehaviour nat_behaviour = kirosim::NatBehaviour::open;
    };

    // Starts the servers and joins them; `version` is what the lookup reports for the camera.
    void StartCloud(const std::string& device_id, const std::string& version, int encrypt_flag) {
        StartServers(device_id, version, CloudPlan{});
        if (!HasFatalFailure()) JoinCloud(encrypt_flag);
    }

    void StartServers(const std::string& device_id, const std::string& version,
                      const CloudPlan& plan) {
        kirosim::Accounts accounts;
        accounts.users[kUser] = kPass;
        kirosim::NatServer::Config nat_cfg;
        nat_cfg.first = At(plan.nat.c_str());
        nat_cfg.other = At(plan.nat_other.c_str());
        nat_cfg.accounts = accounts;
        nat_cfg.behaviour = plan.nat_behaviour;
        nat_ = std::make_unique<kirosim::NatServer>(nat_cfg);
        ASSERT_TRUE(nat_->Start());
        kirosim::P2pServer::Config p2p_cfg;
        p2p_cfg.listen = At(plan.p2p.c_str());
        p2p_cfg.accounts = accounts;
        p2p_cfg.devices[device_id].version = version;
        p2p_ = std::make_unique<kirosim::P2pServer>(p2p_cfg);
        ASSERT_TRUE(p2p_->Start());
        kirosim::RelayServer::Config relay_cfg;
        relay_cfg.listen = At(plan.relay.c_str());
        relay_cfg.accounts = accounts;
        relay_ = std::make_unique<kirosim::RelayServer>(relay_cfg);
        ASSERT_TRUE(relay_->Start());
        kirosim::LookupServer::Config lookup_cfg;
        lookup_cfg.listen = At(plan.lookup.c_str());
        lookup_cfg.accounts = accounts;
        lookup_cfg.nat = nat_->First();
        lookup_cfg.p2p = p2p_->Address();
        lookup_cfg.relay = relay_->Address();
        lookup_cfg.devices[device_id].version = version;
        lookup_ = std::make_unique<kirosim::LookupServer>(lookup_cfg);
        ASSERT_TRUE(lookup_->Start());
    }

    // The connection layer against the lookup server, with its NAT check done.
    void JoinCloud(int encrypt_flag) {
        char ip[16];
        kirosim::Endpoint at = lookup_->Address();
        Init(std::string(kiro_ip_text(at.ip, ip)) + ":" + std::to_string(at.port), encrypt_flag);
        ASSERT_EQ(kiroconnnatcheck(kUser, kPass), 0);
    }

    // The camera, registered with the servers its set-up names.
    void StartDevice(kirosim::DeviceConfig config, kirosim::LinkHandler handler) {
        device_ = std::make_unique<kirosim::SimDevice>(std::move(config), std::move(handler));
        ASSERT_TRUE(device_->Start());
        ASSERT_TRUE(device_->WaitRegistered(2000));
    }

    kirosim::DeviceConfig DeviceBase(const std::string& id, const std::string& version,
                                     uint32_t flag) {
        kirosim::DeviceConfig c;
        c.device_id = id;
        c.version = version;
        c.encrypt_flag = flag;
        c.lan = At("127.0.0.5");
        return c;
    }

    // Reads until the greeting has arrived whole (TCP may split it; UDP gives it at once).
    static bool ReadGreeting(kiroeucconn* conn) {
        uint8_t buffer[64];
        int have = 0;
        for (int i = 0; i < 300 && have < 9; ++i) {
            if (lib_kiroeucconn_get_sock_type(conn) == KIRO_SOCK_TCP &&
                lib_kiroeucconn_select(conn, 10000) <= 0)
                continue;
            int n = lib_kiroeucconn_recv(conn, buffer + have, int(sizeof buffer) - have);
            if (n == -1 || n == -2) return false;
            if (n > 0) have += n;
        }
        return have == 9 && memcmp(buffer + 4, "hello", 5) == 0;
    }

    // The greeting reaches the client and 20000 bytes reach the camera's greeting handler.
    static void ExpectTrafficBothWays(kiroeucconn* conn, const std::atomic<size_t>& received) {
        EXPECT_TRUE(ReadGreeting(conn));
        std::string payload(20000, 'd');
        EXPECT_EQ(lib_kiroeucconn_send(conn, payload.data(), int(payload.size())), 0);
        // Reliable UDP leaves the socket when the host is serviced: the reader's receive does it.
        uint8_t sink[64];
        EXPECT_TRUE(WaitFor(
            [&] {
                if (lib_kiroeucconn_get_sock_type(conn) == KIRO_SOCK_RUDP)
                    lib_kiroeucconn_recv(conn, sink, sizeof sink);
                return received.load() == payload.size();
            },
            3000))
            << received.load();
    }

    void TearDown() override {
        device_.reset();
        lookup_.reset();
        relay_.reset();
        p2p_.reset();
        nat_.reset();
        ConnLayer::TearDown();
    }

    std::unique_ptr<kirosim::NatServer> nat_;
    std::unique_ptr<kirosim::P2pServer> p2p_;
    std::unique_ptr<kirosim::RelayServer> relay_;
    std::unique_ptr<kirosim::LookupServer> lookup_;
    std::unique_ptr<kirosim::SimDevice> device_;
};

}  // namespace stravik_test
