// On-screen display, privacy mask and disk list bodies.
#include "pt_settings_video.h"

#include <gtest/gtest.h>

#include <cstring>

#include "pt_body_test_util.h"

namespace {

using namespace body_test;

// Checks the text form of the on-screen display, privacy mask and disk list bodies, in both
// directions. Expected Content is assembled from element helpers and compared with what the
// builders write; the records then go through build and parse, and hand-made text covers surplus
// items, misplaced elements and oversized values. The three lists follow different rules: the
// display texts fill a fixed number of slots by position, while rectangles and disks are limited
// by a count as well as by their array.
std::string text_item(int enable, int x, const std::string& data) {
    return leaf("Item", num("TextEnable", enable) + num("TextX", x) + num("TextY", 0) +
                            num("TextW", 0) + num("TextH", 0) + leaf("TextData", data));
}

TEST(OsdBody, AllFiveTextsAreWritten) {
    auto r = answer<_NET_DEV_VENC_OSD>("GET_NET_DEV_PARAM_VENC_OSD");
    // The ten elements that come before Texts. Only the first one varies between the two
    // comparisons below; the rest stay 0.
    auto scalars = [](int first) {
        return num("BitRateEnable", first) + num("DisplayAttr", 0) + num("DisplayColor", 0) +
               num("MaxWidth", 0) + num("MaxHeight", 0) + num("TimeEnable", 0) + num("TimeX", 0) +
               num("TimeY", 0) + num("TimeW", 0) + num("TimeH", 0);
    };
    std::string empty_texts;
    for (int i = 0; i < 5; ++i) empty_texts += text_item(0, 0, "");
    // There is no count for the texts, so all five are written even when empty. TextColor is 20
    // bytes: as zeros they take 27 letters A and one padding sign.
    EXPECT_EQ(content(pt_build_net_dev_param_venc_osd, r),
              scalars(0) + leaf("Texts", empty_texts) + num("WeekEnable", 0) +
                  num("DateFormat", 0) + num("HourType", 0) + num("Reserved", 0) +
                  leaf("TextColor", std::string(27, 'A') + "="));
    expect_round_trip(pt_build_net_dev_param_venc_osd, pt_parse_net_dev_param_venc_osd, r);

    r.body.BitRateEnable = 1;
    r.body.Texts[1].TextEnable = 1;
    r.body.Texts[1].TextX = 120;
    // Mixes a three-byte UTF-8 character with angle brackets: the first must go out as it is, the
    // brackets as entities.
    std::strcpy(r.body.Texts[1].TextData, "Gate \xe4\xb8\x80 <1>");
    std::string texts = text_item(0, 0, "") + text_item(1, 120, "Gate \xe4\xb8\x80 &lt;1&gt;");
    for (int i = 2; i < 5; ++i) texts += text_item(0, 0, "");
    std::string text = content(pt_build_net_dev_param_venc_osd, r);
    // Compares only the part before WeekEnable, as the elements after Texts were covered above.
    EXPECT_EQ(text.substr(0, text.find("<WeekEnable>")), scalars(1) + leaf("Texts", texts));

    r.body.DisplayColor = 0x00FF8000;
    r.body.MaxWidth = 704;
    r.body.MaxHeight = 576;
    r.body.TimeH = -1;
    r.body.DateFormat = 5;
    r.body.HourType = 1;
    r.body.Reserved = 200;
    r.body.TextColor[19] = 0x12;
    // 63 characters is the longest text a slot keeps, leaving the last byte as terminator. Each
    // slot gets its own letter, so texts landing in the wrong slot would be noticed.
    for (int i = 0; i < 5; ++i) std::memset(r.body.Texts[i].TextData, 'a' + i, 63);
    expect_round_trip(pt_build_net_dev_param_venc_osd, pt_parse_net_dev_param_venc_osd, r);
}

TEST(OsdBody, TextsFillSlotsByPosition) {
    std::string six;
    // One item more than there are slots, each with 70 characters. The sixth is dropped and the
    // texts are cut to 63.
    for (int i = 0; i < 6; ++i) six += text_item(1, i + 1, std::string(70, 'x'));
    auto p = parse<_NET_DEV_VENC_OSD>(pt_parse_net_dev_param_venc_osd,
                                      leaf("Texts", six) + leaf("TextColor", "AQAAAAIAAAA="));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(p.body.Texts[i].TextX, i + 1);
    EXPECT_EQ(std::string(p.body.Texts[0].TextData), std::string(63, 'x'));
    // The base64 text holds eight bytes, 1 0 0 0 2 0 0 0. Fewer bytes than the 20 of TextColor are
    // accepted, and the rest reads as zero.
    EXPECT_EQ(p.body.TextColor[0], 1);
    EXPECT_EQ(p.body.TextColor[4], 2);
    EXPECT_EQ(p.body.TextColor[8], 0);

    // An element with another name still uses up a slot: Other stands second, so slot 1 stays zero
    // and the next Item goes to slot 2. The 32 slashes decode to 24 bytes, more than the 20 that
    // fit, so TextColor is left all zero.
    p = parse<_NET_DEV_VENC_OSD>(
        pt_parse_net_dev_param_venc_osd,
        leaf("Texts", text_item(1, 1, "a") + "<Other><TextX>9</TextX></Other>" +
                          text_item(1, 3, std::string(63, 'c'))) +
            leaf("TextColor", std::string(32, '/')));
    EXPECT_EQ(p.body.Texts[0].TextX, 1);
    EXPECT_EQ(p.body.Texts[1].TextX, 0);
    EXPECT_EQ(p.body.Texts[2].TextX, 3);
    EXPECT_EQ(std::string(p.body.Texts[2].TextData), std::string(63, 'c'));
    for (uint8_t b : p.body.TextColor) EXPECT_EQ(b, 0);
}

TEST(OverlayBody, AreaCountBoundsTheRectangles) {
    auto r = answer<_NET_DEV_VENC_OVERLAY>("GET_NET_DEV_PARAM_VENC_OVERLAY");
    r.body.Enable = 1;
    r.body.Color = 0x0000FF;
    r.body.Area.MaxWidth = 704;
    r.body.Area.MaxHeight = 576;
    // Larger than the four slots on purpose. The count is written and read back as 6, but only
    // four rectangles follow it.
    r.body.Area.Count = 6;
    r.body.Area.RectMask = 3;
    for (int i = 0; i < 4; ++i)
        r.body.Area.Rects[i] = {uint16_t(i), uint16_t(i + 10), uint16_t(i + 20), 65535};
    std::string rects;
    for (int i = 0; i < 4; ++i)
        rects += leaf("Item", num("Left", i) + num("Top", i + 10) + num("Right", i + 20) +
                                  num("Bottom", 65535));
    EXPECT_EQ(content(pt_build_net_dev_param_venc_overlay, r),
              num("Enable", 1) + num("Color", 255) +
                  leaf("Area", num("MaxWidth", 704) + num("MaxHeight", 576) + num("Count", 6) +
                                   num("RectMask", 3) + leaf("Rects", rects)));
    expect_round_trip(pt_build_net_dev_param_venc_overlay, pt_parse_net_dev_param_venc_overlay, r);

    // Count 1 lets in the first Item and drops the second. The Count outside Area must not replace
    // the one inside. Left wraps at 16 bits: 70000 - 65536 = 4464.
    auto p = parse<_NET_DEV_VENC_OVERLAY>(
        pt_parse_net_dev_param_venc_overlay,
        leaf("Area", num("Count", 1) + leaf("Rects", leaf("Item", num("Left", 70000)) +
                                                         leaf("Item", num("Left", 2)))) +
            num("Count", 3));
    EXPECT_EQ(p.body.Area.Count, 1);
    EXPECT_EQ(p.body.Area.Rects[0].Left, 4464);
    EXPECT_EQ(p.body.Area.Rects[1].Left, 0);
}

TEST(DiskBody, CountBoundsTheDisks) {
    auto r = answer<_NET_DEV_PHY_DISK>("GET_NET_DEV_PARAM_PHY_DISK");
    EXPECT_EQ(content(pt_build_net_dev_param_phy_disk, r), num("DiskCount", 0) + "<PhyDisks />");
    expect_round_trip(pt_build_net_dev_param_phy_disk, pt_parse_net_dev_param_phy_disk, r);

    r.body.DiskCount = 1;
    r.body.PhyDisks[0] = {1, 1907729, 12000, 0, 3, 1, 5};
    // Lies beyond DiskCount, so the expected text below has no second Item.
    r.body.PhyDisks[1] = {2, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(content(pt_build_net_dev_param_phy_disk, r),
              num("DiskCount", 1) +
                  leaf("PhyDisks", leaf("Item", num("DiskNo", 1) + num("TotalSize", 1907729) +
                                                    num("FreeSize", 12000) + num("IsBackup", 0) +
                                                    num("State", 3) + num("DiskType", 1) +
                                                    num("FileSystemType", 5))));

    // More than the 16 slots: all of them are written, and the count itself still comes back as
    // 20.
    r.body.DiskCount = 20;
    for (int i = 0; i < 16; ++i) r.body.PhyDisks[i] = {i, -i, i * 3, 0, 1, 2, 3};
    expect_round_trip(pt_build_net_dev_param_phy_disk, pt_parse_net_dev_param_phy_disk, r);

    const std::string three =
        leaf("PhyDisks", leaf("Item", num("DiskNo", 5)) + leaf("Item", num("DiskNo", 6)) +
                             leaf("Item", num("DiskNo", 7)));
    auto p = parse<_NET_DEV_PHY_DISK>(pt_parse_net_dev_param_phy_disk, num("DiskCount", 2) + three);
    EXPECT_EQ(p.body.PhyDisks[1].DiskNo, 6);
    EXPECT_EQ(p.body.PhyDisks[2].DiskNo, 0);
    // The count has to stand before the list. Here the disks come while it is still 0, so none is
    // stored, although DiskCount ends up as 2.
    p = parse<_NET_DEV_PHY_DISK>(pt_parse_net_dev_param_phy_disk, three + num("DiskCount", 2));
    EXPECT_EQ(p.body.DiskCount, 2u);
    EXPECT_EQ(p.body.PhyDisks[0].DiskNo, 0);
}

}  // namespace
