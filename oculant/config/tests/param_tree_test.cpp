// Which pages the containers offer, by the device's protocol and its
// capability block.
#include <gtest/gtest.h>

#include <algorithm>

#include "param_tree.h"

namespace config {
namespace {

// Flattens the groups into one list in tree order, so front() is the first entry of the first
// group, and a page offered twice would also be counted twice.
std::vector<PageId> Pages(const std::vector<TreeGroup>& tree) {
    std::vector<PageId> out;
    for (const TreeGroup& g : tree)
        for (const TreeEntry& e : g.entries) out.push_back(e.page);
    return out;
}

// Keeps tree order, so comparing the result with a literal list catches a missing, extra or moved
// group in one check.
std::vector<int> Groups(const std::vector<TreeGroup>& tree) {
    std::vector<int> out;
    for (const TreeGroup& g : tree) out.push_back(g.text);
    return out;
}

bool Has(const std::vector<PageId>& pages, PageId p) {
    return std::find(pages.begin(), pages.end(), p) != pages.end();
}

// Each case feeds DeviceTree one protocol number and one capability block. The group list must
// match exactly, while `present` and `absent` are samples: a page named in neither is not checked.
TEST(ParamTree, DevicePagesByProtocolAndCapabilities) {
    using P = PageId;
    struct Case {
        const char* what;
        int32_t protocol;
        _NET_DEV_CAPABILITIES caps;
        std::vector<int> groups;
        std::vector<P> present, absent;
    };
    // Starts from a zeroed block and lets the case set just the fields it is about, so a page that
    // appears can be traced to those fields.
    auto caps = [](auto set) {
        _NET_DEV_CAPABILITIES c{};
        set(c);
        return c;
    };
    // The IvsCap cases work as a set: 0x40 and 0x100 bring kPeaOsc alone, 0x02 brings kAvd alone
    // and 0x20 brings both, while group 1032 appears for each of them. A change to either mask
    // should show up in at least one of these rows.
    const Case cases[] = {
        {"ONVIF camera",
         1,
         caps([](auto& c) { c.DiskCount = 1; }),
         {206, 709, 700},
         {P::kVersion, P::kTime, P::kEthernet, P::kPorts, P::kEncoding, P::kVideoEffect},
         {P::kGeneral, P::kFtp, P::kDisks, P::kLiftFloors}},
        {"ONVIF camera with lift floors",
         1,
         caps([](auto& c) { c.SystemCap = 0x80; }),
         {206, 709, 700},
         {P::kLiftFloors},
         {}},
        {"P2P device", 3, caps([](auto& c) { c.DiskCount = 2; }), {206}, {P::kVersion}, {P::kTime}},
        {"own-protocol NVR",
         0,
         caps([](auto& c) { c.DevType = 1; }),
         {206, 709, 220, 700, 215},
         {P::kNvrChannels, P::kGeneral, P::kUsers, P::kMaintenance, P::kFtp},
         {P::kPtzTimedTask, P::kDisks, P::kAlarmIn, P::kAlarmOut, P::kWifi}},
        {"IP dome",
         0,
         caps([](auto& c) { c.DevType = 4; }),
         {206, 709, 220, 700, 215},
         {P::kPtzTimedTask, P::kParkAction},
         {P::kNvrChannels}},
        {"Vyr device with disks",
         2,
         caps([](auto& c) { c.DiskCount = 1; }),
         {206, 709, 220, 700, 215, 728},
         {P::kDisks, P::kTimedSnapshot},
         {P::kRecord}},
        {"own device with disks",
         0,
         caps([](auto& c) { c.DiskCount = 1; }),
         {206, 709, 220, 700, 215, 728},
         {P::kRecord, P::kDisks},
         {}},
        // Bit 0x20 is in both masks: it offers both pages.
        {"IvsCap 0x20",
         0,
         caps([](auto& c) { c.IvsCap = 0x20; }),
         {206, 709, 220, 700, 215, 1032},
         {P::kPeaOsc, P::kAvd},
         {}},
        {"IvsCap 0x40",
         0,
         caps([](auto& c) { c.IvsCap = 0x40; }),
         {206, 709, 220, 700, 215, 1032},
         {P::kPeaOsc},
         {P::kAvd}},
        {"IvsCap 0x02",
         0,
         caps([](auto& c) { c.IvsCap = 0x02; }),
         {206, 709, 220, 700, 215, 1032},
         {P::kAvd},
         {P::kPeaOsc}},
        {"IvsCap 0x100",
         0,
         caps([](auto& c) { c.IvsCap = 0x100; }),
         {206, 709, 220, 700, 215, 1032},
         {P::kPeaOsc},
         {P::kAvd}},
        {"alarm inputs and outputs, Wi-Fi, camera",
         0,
         caps([](auto& c) {
             // Four independent conditions share this case. No new group is expected, so their
             // pages must land in groups that are there anyway.
             c.AlarmInCount = 1;
             c.AlarmOutCount = 2;
             c.SystemCap = 2;
             c.CamConfig = 1;
         }),
         {206, 709, 220, 700, 215},
         {P::kAlarmIn, P::kAlarmOut, P::kWifi, P::kCamera},
         {}},
    };
    for (const Case& c : cases) {
        // Names the case in each failure below; without it a failed check in the loop would not
        // tell which row it came from.
        SCOPED_TRACE(c.what);
        const auto tree = DeviceTree(c.protocol, c.caps);
        // EXPECT rather than ASSERT, so a wrong group list still lets the page checks and the
        // remaining cases run.
        EXPECT_EQ(Groups(tree), c.groups);
        const auto pages = Pages(tree);
        // The page's number is streamed because the failed expression itself shows just the
        // variable name `p`.
        for (P p : c.present) EXPECT_TRUE(Has(pages, p)) << int(p);
        for (P p : c.absent) EXPECT_FALSE(Has(pages, p)) << int(p);
        // front() needs at least one page. Even the smallest case, protocol 3 with group 206
        // alone, expects kVersion, and the first page has to be the same for all protocols in the
        // table.
        EXPECT_EQ(pages.front(), kDeviceFirstPage);
    }
}

// A capability block of zeros still offers every page without a condition,
// and alarm inputs alone do not hide the other alarm pages.
TEST(ParamTree, ZeroCapabilitiesKeepTheUnconditionalPages) {
    const auto pages = Pages(DeviceTree(0, _NET_DEV_CAPABILITIES{}));
    // An exact count: adding or removing an unconditional page for protocol 0 means changing this
    // number too.
    EXPECT_EQ(pages.size(), 26u);
    for (PageId p :
         {PageId::kMotion, PageId::kVideoBlind, PageId::kVideoLoss, PageId::kLinkedSnapshot})
        EXPECT_TRUE(Has(pages, p));
}

TEST(ParamTree, ChannelPagesFollowTheCameraModule) {
    _NET_DEV_CAPABILITIES caps{};
    EXPECT_EQ(Pages(ChannelTree(caps)).size(), 6u);
    // Any page list difference here comes from CamConfig alone, since the block is otherwise still
    // zero: six pages become seven. The device case above uses 1 and this one 2, so both values
    // are covered between them.
    caps.CamConfig = 2;
    EXPECT_EQ(Pages(ChannelTree(caps)).size(), 7u);
    EXPECT_EQ(ChannelTree(caps).front().text, 700);
}

}  // namespace
}  // namespace config
