/*
 * Compares the walk of opr_nic_each with the list from net::adapters, in order, name, address and
 * MAC text, then repeats it with a caller's MAC text, with an empty one and without a callback.
 */
#include "sadp/opr_nic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/net_adapters.h"

namespace {
int collect(const opr_nic_info* nic, void* user) {
    static_cast<std::vector<opr_nic_info>*>(user)->push_back(*nic);
    return 1;  // ignored by the walk
}
}  // namespace

TEST(OprNic, WalksAdaptersInOrderWithMacText) {
    std::vector<net::Adapter> adapters;
    ASSERT_TRUE(net::adapters(adapters));
    if (adapters.empty()) GTEST_SKIP() << "this machine lists no adapter besides loopback";
    std::vector<opr_nic_info> seen;
    ASSERT_EQ(opr_nic_each(collect, &seen, nullptr), 0);
    ASSERT_EQ(seen.size(), adapters.size());
    // The size check above is fatal on a mismatch, which keeps adapters[i] within range.
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].name, adapters[i].name);
        EXPECT_EQ(seen[i].ip, adapters[i].ipv4);
        char mac[32];
        snprintf(mac, sizeof mac, "%02X:%02X:%02X:%02X:%02X:%02X", adapters[i].mac[0],
                 adapters[i].mac[1], adapters[i].mac[2], adapters[i].mac[3], adapters[i].mac[4],
                 adapters[i].mac[5]);
        EXPECT_STREQ(seen[i].mac, mac);
    }
    seen.clear();
    ASSERT_EQ(opr_nic_each(collect, &seen, "AA:BB:CC:DD:EE:FF"), 0);
    for (const auto& nic : seen) EXPECT_STREQ(nic.mac, "AA:BB:CC:DD:EE:FF");
    seen.clear();
    ASSERT_EQ(opr_nic_each(collect, &seen, ""), 0);  // empty text: the adapters' own addresses
    ASSERT_EQ(seen.size(), adapters.size());
    // seen[0] exists: an empty adapter list skipped the test, and the sizes were matched again
    // just above.
    EXPECT_STRNE(seen[0].mac, "AA:BB:CC:DD:EE:FF");
}

TEST(OprNic, NullCallbackWalksNothing) { EXPECT_EQ(opr_nic_each(nullptr, nullptr, nullptr), 0); }
