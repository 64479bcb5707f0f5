// Texts and counts from a device stay inside their fields and arrays.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "device_bounds.h"
#include "pt_settings_net.h"
#include "pt_settings_ptz.h"

namespace {

TEST(DeviceBounds, TextsEndInsideTheirField) {
    struct {
        const char* bytes;
        size_t size;
        const char* want;
    } cases[] = {
        {"camera", 8, "camera"},
        {"abcdefgh", 8, "abcdefg"},  // unterminated: cut to size - 1
        {"ab\xe4\xb8\xad"
         "cd",
         5, "ab"},  // a character is never split
        {"", 4, ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.want);
        // The allocation is exactly the field's size, so a read past the field leaves it and an
        // address sanitizer can report it.
        std::unique_ptr<char[]> field(new char[c.size]);
        // The terminator is copied only when it fits: "camera" takes 7 of 8 bytes, while
        // "abcdefgh" fills all 8 and ends without one. The third case fills its 5 bytes with "ab"
        // and one three-byte character; a cut to 4 would split that character, so "ab" is
        // expected.
        memcpy(field.get(), c.bytes, std::min(c.size, strlen(c.bytes) + 1));
        EXPECT_EQ(DeviceText(field.get(), c.size), c.want);
    }
}

TEST(DeviceBounds, CapabilityNameTerminatedAndStreamCountKept) {
    _NET_DEV_CAPABILITIES caps;
    // No byte is zero now, so the 31 expected below can only come from a terminator that
    // BoundCapabilities wrote at index 31.
    memset(&caps, 'x', sizeof caps);
    caps.StreamCount = 200;
    BoundCapabilities(&caps);
    EXPECT_EQ(strnlen(caps.ProductName, sizeof caps.ProductName), 31u);
    EXPECT_EQ(caps.StreamCount, 3);
    caps.StreamCount = 2;
    BoundCapabilities(&caps);
    EXPECT_EQ(caps.StreamCount, 2);
}

// Each count is limited by its own array: 3 passes for presets, patterns and cruises but becomes 2
// for NICs.
TEST(DeviceBounds, CountsNeverPassTheirArrays) {
    auto presets = std::make_unique<_NET_DEV_PRESETSET_QUERY>();
    _NET_DEV_PATTERNSET_QUERY patterns{};
    _NET_DEV_CRUISEWAYSET_QUERY cruises{};
    _NET_DEV_ETHCFG eth{};
    struct {
        uint32_t count;
        uint32_t presets, patterns, cruises, nics;
    } cases[] = {
        {0, 0, 0, 0, 0},
        {2, 2, 2, 2, 2},
        {3, 3, 3, 3, 2},
        {300, 256, 4, 8, 2},
        {0xFFFFFFFF, 256, 4, 8, 2},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.count);
        presets->PresetCount = c.count;
        patterns.PatternCount = c.count;
        cruises.CruiseCount = c.count;
        // NICCount is one byte: without the min, 300 would wrap to 44 instead of testing 255.
        eth.NICCount = uint8_t(std::min<uint32_t>(c.count, 255));
        EXPECT_EQ(PresetCountOf(*presets), c.presets);
        EXPECT_EQ(PatternCountOf(patterns), c.patterns);
        EXPECT_EQ(CruiseCountOf(cruises), c.cruises);
        EXPECT_EQ(NicCountOf(eth), c.nics);
    }
}

}  // namespace
