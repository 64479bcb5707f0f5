#include "net/net_adapters.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>
#include <thread>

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

// Known adapters in a network namespace of the test's own: the values of each one, not only
// agreement with the kernel's list.
TEST(NetAdapters, ReadsKnownAdaptersInOwnNamespace) {
    if (geteuid() != 0) GTEST_SKIP() << "making a network namespace needs root";
    bool made = false, listed = false;
    std::vector<net::Adapter> list;
    // A thread of its own: the namespace change stays with that thread and the commands it runs.
    std::thread worker([&] {
        if (unshare(CLONE_NEWNET) != 0) return;
        const char* setup[] = {
            "ip link set lo up",
            "ip link add nvt0 type veth peer name nvt1",
            "ip link set nvt0 address 02:11:22:33:44:5e multicast on up",
            "ip addr add 10.9.8.7/24 dev nvt0",
            "ip addr add 10.9.9.9/24 dev nvt0",  // a second address: the first one is reported
            "ip link set nvt1 address 02:00:00:00:00:02 multicast off",  // down, no address
        };
        for (const char* cmd : setup)
            if (system((std::string(cmd) + " >/dev/null 2>&1").c_str()) != 0) return;
        made = true;
        listed = net::adapters(list);
    });
    worker.join();
    if (!made) GTEST_SKIP() << "cannot make a veth pair here (needs iproute2)";
    ASSERT_TRUE(listed);
    ASSERT_EQ(list.size(), 2u);  // loopback is left out
    // The pair's two ends may be listed either way round.
    const bool swapped = list[0].name == "nvt1";
    const net::Adapter& on = list[swapped ? 1 : 0];
    const net::Adapter& off = list[swapped ? 0 : 1];
    EXPECT_EQ(on.name, "nvt0");
    EXPECT_EQ(on.ipv4, "10.9.8.7");
    EXPECT_EQ(on.mac, (std::array<uint8_t, 6>{0x02, 0x11, 0x22, 0x33, 0x44, 0x5e}));
    EXPECT_TRUE(on.up);
    EXPECT_TRUE(on.multicast);
    EXPECT_EQ(off.name, "nvt1");
    EXPECT_EQ(off.ipv4, "0.0.0.0");
    EXPECT_EQ(off.mac, (std::array<uint8_t, 6>{0x02, 0, 0, 0, 0, 0x02}));
    EXPECT_FALSE(off.up);
    EXPECT_FALSE(off.multicast);
}
