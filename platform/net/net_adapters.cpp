/*
 * Folds the records of getifaddrs into one entry per interface. The system gives a record for each
 * address, so the same name can come up several times, and a linear search by name finds the entry
 * made earlier. IPv4 and packet records fill different fields, and entries keep the order of first
 * appearance.
 */
#include "net/net_adapters.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>

namespace net {

bool adapters(std::vector<Adapter>& out) {
    out.clear();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    auto find = [&out](const char* name) -> Adapter& {
        for (Adapter& a : out)
            if (a.name == name) return a;
        out.push_back(Adapter{name, "0.0.0.0", {}, false, false});
        return out.back();
    };
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_name || (i->ifa_flags & IFF_LOOPBACK)) continue;
        Adapter& a = find(i->ifa_name);
        a.up = (i->ifa_flags & IFF_UP) != 0;
        a.multicast = (i->ifa_flags & IFF_MULTICAST) != 0;
        if (!i->ifa_addr) continue;
        if (i->ifa_addr->sa_family == AF_INET && a.ipv4 == "0.0.0.0") {
            char text[INET_ADDRSTRLEN];
            const auto* in = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
            if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) a.ipv4 = text;
        } else if (i->ifa_addr->sa_family == AF_PACKET) {
            const auto* ll = reinterpret_cast<const sockaddr_ll*>(i->ifa_addr);
            if (ll->sll_halen == 6) memcpy(a.mac.data(), ll->sll_addr, 6);
        }
    }
    freeifaddrs(list);
    return true;
}

}  // namespace net
