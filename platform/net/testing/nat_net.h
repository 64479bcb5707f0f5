#pragma once
// Test helper: a small internet in network namespaces, removed again on destruction (or,
// when the test process ends without it, by its NamespaceGuard).
//
//   public    203.0.113.0/24 bridge: servers at 203.0.113.1 and .2 (both in namespace `pub`),
//             the WAN sides of the routers at .10 (router A) and .20 (router B)
//   router A  LAN 192.168.10.0/24 (bridge, .1); the client at 192.168.10.2
//   router B  LAN 192.168.20.0/24 (bridge, .1); the device at 192.168.20.2
//
// Each router masquerades its LAN behind its WAN address (iptables) and drops
// unsolicited datagrams from the WAN, as home routers do. Set-ups:
//   SameLan       the device sits on router A's LAN too (192.168.10.3); no router B
//   ConeNats      plain masquerade on both routers: a mapping per local port, kept for
//                 every destination (port-restricted cone NAT)
//   SymmetricNat  masquerade with random ports on both routers: a new public port per
//                 destination (symmetric NAT), so punching fails and a relay is needed
//
// Needs root, iproute2 and iptables; `ok` is false where they cannot be made, and
// the test says so and skips (NETTEST_NEED_NAMESPACES in net_pair.h). Programs run
// in a namespace through nettest::Peers (net_pair.h); test code through nettest::run_in.
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "net_pair.h"

namespace nettest {

enum class NatSetup { SameLan, ConeNats, SymmetricNat };

struct NatNet {
    std::string pub, routerA, routerB, client, device;
    std::string server1 = "203.0.113.1", server2 = "203.0.113.2";
    std::string wanA = "203.0.113.10", wanB = "203.0.113.20";
    std::string clientIp = "192.168.10.2", deviceIp;
    NatSetup setup;
    bool ok = false;
    std::unique_ptr<NamespaceGuard> guard;

    // `tag`: two or three letters that keep the names of concurrent tests apart.
    NatNet(NatSetup s, const std::string& tag = "nat") : setup(s) {
        std::string id = std::to_string(getpid());
        pub = tag + "p" + id;
        routerA = tag + "a" + id;
        routerB = tag + "b" + id;
        client = tag + "c" + id;
        device = tag + "d" + id;
        bool same = setup == NatSetup::SameLan;
        deviceIp = same ? "192.168.10.3" : "192.168.20.2";
        if (geteuid() != 0 || sh("command -v iptables") != 0) return;
        guard = std::make_unique<NamespaceGuard>(
            std::vector<std::string>{client, device, routerA, routerB, pub});
        ok = sh("ip netns add " + pub) == 0 && sh("ip netns add " + routerA) == 0 &&
             sh("ip netns add " + client) == 0 && sh("ip netns add " + device) == 0 &&
             (same || sh("ip netns add " + routerB) == 0) &&
             sh(in(pub) + "ip link add br0 type bridge") == 0 &&
             sh(in(pub) + "ip link set br0 up") == 0 && sh(in(pub) + "ip link set lo up") == 0 &&
             sh(in(pub) + "ip addr add " + server1 + "/24 dev br0") == 0 &&
             sh(in(pub) + "ip addr add " + server2 + "/24 dev br0") == 0 &&
             router(routerA, wanA, "192.168.10") &&
             host(client, routerA, clientIp, "192.168.10.1") &&
             (same ? host(device, routerA, deviceIp, "192.168.10.1")
                   : router(routerB, wanB, "192.168.20") &&
                         host(device, routerB, deviceIp, "192.168.20.1"));
    }
    ~NatNet() {
        for (const std::string& ns : {client, device, routerA, routerB, pub})
            sh("ip netns del " + ns);
    }
    NatNet(const NatNet&) = delete;
    NatNet& operator=(const NatNet&) = delete;

    static std::string in(const std::string& ns) { return "ip netns exec " + ns + " "; }

    // Waits until something in `ns` listens on UDP `port` (at most `ms`).
    static bool wait_udp(const std::string& ns, int port, int ms = 3000) {
        for (int waited = 0; waited < ms; waited += 50) {
            if (sh(in(ns) + "ss -Hluna 'sport = :" + std::to_string(port) + "' | grep -q .") == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

private:
    // A router namespace: its WAN veth joins the public bridge, its LAN is a bridge.
    bool router(const std::string& ns, const std::string& wan, const std::string& lan) {
        std::string w = ns + "w", p = ns + "x";  // WAN end in the router, its peer in pub
        std::string random = setup == NatSetup::SymmetricNat ? " --random-fully" : "";
        return sh("ip link add " + w + " netns " + ns + " type veth peer name " + p + " netns " +
                  pub) == 0 &&
               sh(in(pub) + "ip link set " + p + " master br0 up") == 0 &&
               sh(in(ns) + "ip link set lo up") == 0 &&
               sh(in(ns) + "ip addr add " + wan + "/24 dev " + w) == 0 &&
               sh(in(ns) + "ip link set " + w + " up") == 0 &&
               sh(in(ns) + "ip link add br0 type bridge") == 0 &&
               sh(in(ns) + "ip addr add " + lan + ".1/24 dev br0") == 0 &&
               sh(in(ns) + "ip link set br0 up") == 0 &&
               sh(in(ns) + "sysctl -qw net.ipv4.ip_forward=1") == 0 &&
               sh(in(ns) + "iptables -t nat -A POSTROUTING -o " + w + " -j MASQUERADE" + random) ==
                   0 &&
               // Unsolicited datagrams from the WAN are dropped before they leave a
               // connection-tracking entry behind (which would move later mappings).
               sh(in(ns) + "iptables -A INPUT -i " + w + " -m conntrack --ctstate NEW -j DROP") ==
                   0 &&
               sh(in(ns) + "iptables -A FORWARD -i " + w + " -m conntrack --ctstate NEW -j DROP") ==
                   0;
    }
    // A host namespace on a router's LAN bridge, default route through the router.
    bool host(const std::string& ns, const std::string& routerNs, const std::string& ip,
              const std::string& gateway) {
        std::string h = ns + "h", r = ns + "r";
        return sh("ip link add " + h + " netns " + ns + " type veth peer name " + r + " netns " +
                  routerNs) == 0 &&
               sh(in(routerNs) + "ip link set " + r + " master br0 up") == 0 &&
               sh(in(ns) + "ip link set lo up") == 0 &&
               sh(in(ns) + "ip addr add " + ip + "/24 dev " + h) == 0 &&
               sh(in(ns) + "ip link set " + h + " up") == 0 &&
               sh(in(ns) + "ip route add default via " + gateway) == 0;
    }
};

}  // namespace nettest
