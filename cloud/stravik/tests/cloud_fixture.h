// A whole simulated cloud on loopback, one server per address:
//   127.0.0.2 lookup, 127.0.0.3 NAT (two ports), 127.0.0.4 second NAT,
//   127.0.0.6 P2P rendezvous, 127.0.0.7 relay, 127.0.0.5 the camera's LAN.
// The connection layer is initialised against the lookup server and its NAT
// check has run, as a program does before connecting.
#pragma once

#include <memory>
#include <string>

#include "conn_fixture.h"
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

    // Starts the servers; `version` is what the lookup reports for the camera.
    void StartCloud(const std::string& device_id, const std::string& version, int encrypt_flag) {
        kirosim::Accounts accounts;
        accounts.users[kUser] = kPass;
        kirosim::NatServer::Config nat_cfg;
        nat_cfg.first = At("127.0.0.3");
        nat_cfg.other = At("127.0.0.4");
        nat_cfg.accounts = accounts;
        nat_ = std::make_unique<kirosim::NatServer>(nat_cfg);
        ASSERT_TRUE(nat_->Start());
        kirosim::P2pServer::Config p2p_cfg;
        p2p_cfg.listen = At("127.0.0.6");
        p2p_cfg.accounts = accounts;
        p2p_cfg.devices[device_id].version = version;
        p2p_ = std::make_unique<kirosim::P2pServer>(p2p_cfg);
        ASSERT_TRUE(p2p_->Start());
        kirosim::RelayServer::Config relay_cfg;
        relay_cfg.listen = At("127.0.0.7");
        relay_cfg.accounts = accounts;
        relay_ = std::make_unique<kirosim::RelayServer>(relay_cfg);
        ASSERT_TRUE(relay_->Start());
        kirosim::LookupServer::Config lookup_cfg;
        lookup_cfg.listen = At("127.0.0.2");
        lookup_cfg.accounts = accounts;
        lookup_cfg.nat = nat_->First();
        lookup_cfg.p2p = p2p_->Address();
        lookup_cfg.relay = relay_->Address();
        lookup_cfg.devices[device_id].version = version;
        lookup_ = std::make_unique<kirosim::LookupServer>(lookup_cfg);
        ASSERT_TRUE(lookup_->Start());
        Init("127.0.0.2:" + std::to_string(lookup_->Address().port), encrypt_flag);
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
