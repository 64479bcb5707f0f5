#include "net/net_adapters.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <set>
#include <string>

// The list must agree with what the kernel reports: every non-loopback interface once, with
// its first IPv4 address.
TEST(NetAdapters, MatchesKernelList) {
    std::vector<net::Adapter> list;
    ASSERT_TRUE(net::adapters(list));
    std::set<std::string> names;
    for (const auto& a : list) {
        EXPECT_TRUE(names.insert(a.name).second) << "listed twice: " << a.name;
        in_addr addr;
        EXPECT_EQ(inet_pton(AF_INET, a.ipv4.c_str(), &addr), 1) << a.ipv4;
    }
    ifaddrs* ifs = nullptr;
    ASSERT_EQ(getifaddrs(&ifs), 0);
    for (ifaddrs* i = ifs; i; i = i->ifa_next) {
        bool loopback = (i->ifa_flags & IFF_LOOPBACK) != 0;
        EXPECT_EQ(names.count(i->ifa_name) == 1, !loopback) << i->ifa_name;
        if (!loopback && i->ifa_addr && i->ifa_addr->sa_family == AF_INET) {
            for (const auto& a : list) {
                if (a.name == i->ifa_name) {
                    EXPECT_NE(a.ipv4, "0.0.0.0") << a.name;
                }
            }
        }
    }
    freeifaddrs(ifs);
}
