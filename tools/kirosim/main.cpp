// kirosim_cloud: the simulated cloud for manual runs. Starts the lookup,
// NAT, P2P rendezvous and relay servers and one camera's connection side on
// loopback addresses, prints where they listen, and runs until interrupted.
//
//   kirosim_cloud SECRETS_FILE [DEVICE_ID [VERSION [LOOKUP_PORT]]]
//
// The camera only keeps the connections it accepts (the link protocol is the
// camera's own program). A library under test initialises with
// "127.0.0.2:LOOKUP_PORT".
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/termination_wait.h"
#include "kiro_secrets.h"
#include "sim_cloud.h"
#include "sim_device.h"
#include "sim_p2p.h"

namespace {

kirosim::Endpoint at(const char* ip, uint16_t port = 0) { return {kirosim::ip_of(ip), port}; }

}  // namespace

int main(int argc, char** argv) {
    base::TerminationWait termination;  // before any thread
    if (argc < 2) {
        fprintf(stderr, "usage: %s SECRETS_FILE [DEVICE_ID [VERSION [LOOKUP_PORT]]]\n", argv[0]);
        return 2;
    }
    if (kiro_secrets_load(argv[1]) != KIRO_SECRETS_OK) {
        fprintf(stderr, "%s: cannot load %s (mode 0600, four values)\n", argv[0], argv[1]);
        return 1;
    }
    const std::string id = argc > 2 ? argv[2] : "KIROSIM-CAM-0001";
    const std::string version = argc > 3 ? argv[3] : "0.0.6";
    const uint16_t lookup_port = uint16_t(argc > 4 ? atoi(argv[4]) : 8080);

    kirosim::NatServer::Config nat_cfg;
    nat_cfg.first = at("127.0.0.3");
    nat_cfg.other = at("127.0.0.4");
    kirosim::NatServer nat(nat_cfg);
    kirosim::P2pServer::Config p2p_cfg;
    p2p_cfg.listen = at("127.0.0.6");
    p2p_cfg.devices[id].version = version;
    kirosim::P2pServer p2p(p2p_cfg);
    kirosim::RelayServer::Config relay_cfg;
    relay_cfg.listen = at("127.0.0.7");
    kirosim::RelayServer relay(relay_cfg);
    if (!nat.Start() || !p2p.Start() || !relay.Start()) {
        fprintf(stderr, "%s: cannot bind the servers\n", argv[0]);
        return 1;
    }
    kirosim::LookupServer::Config lookup_cfg;
    lookup_cfg.listen = at("127.0.0.2", lookup_port);
    lookup_cfg.nat = nat.First();
    lookup_cfg.p2p = p2p.Address();
    lookup_cfg.relay = relay.Address();
    lookup_cfg.devices[id].version = version;
    kirosim::LookupServer lookup(lookup_cfg);
    kirosim::DeviceConfig device_cfg;
    device_cfg.device_id = id;
    device_cfg.version = version;
    device_cfg.lan = at("127.0.0.5");
    device_cfg.p2p_server = p2p.Address();
    device_cfg.relay_server = relay.Address();
    std::atomic<size_t> received{0};
    kirosim::SimDevice device(device_cfg, kirosim::counting_handler(&received));
    if (!lookup.Start() || !device.Start()) {
        fprintf(stderr, "%s: cannot start the lookup server or the camera\n", argv[0]);
        return 1;
    }
    printf("lookup 127.0.0.2:%u  nat 127.0.0.3:%u  p2p 127.0.0.6:%u  relay 127.0.0.7:%u\n",
           lookup.Address().port, nat.First().port, p2p.Address().port, relay.Address().port);
    printf("camera %s version %s, LAN 127.0.0.5:%u\n", id.c_str(), version.c_str(),
           device.LanEndpoint().port);
    fflush(stdout);
    termination.wait();
    return 0;
}
