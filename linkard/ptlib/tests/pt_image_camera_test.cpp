// Camera image bodies: day/night, image settings, regions of interest, image
// stabilisation, camera module and twin-lens view.
#include "pt_image_camera.h"

#include <gtest/gtest.h>

#include <cstring>

#include "pt_body_test_util.h"

namespace {

using namespace body_test;

// The members stand in the order the builder writes them, so the same string serves as the
// expected output of a build and as input for a parse. A changed member order in the builder has
// to be followed here.
std::string seg_xml(int en, int sh, int sm, int eh, int em) {
    return leaf("Item", num("Enable", en) + num("StartHour", sh) + num("StartMin", sm) +
                            num("EndHour", eh) + num("EndMin", em));
}

// The body holds a fixed array of four segments and no count, so the builder writes four Items
// even for an all-zero record. The parser has to place segments by position alone.
TEST(DayNightBody, FourSegmentsWithoutCount) {
    auto r = answer<_NET_DEV_DAYNIGHT>("GET_NET_DEV_PARAM_DAYNIGHT");
    const std::string zero = num("Enable", 0) + num("StartHour", 0) + num("StartMin", 0) +
                             num("EndHour", 0) + num("EndMin", 0);
    // Three zero bytes of Res become the four base64 characters AAAA. There is no padding, because
    // three bytes fill a base64 group exactly.
    EXPECT_EQ(content(pt_build_net_dev_param_daynight, r),
              num("DayNightFilterType", 0) + num("FilterLevel", 0) + num("AlarmTrigState", 0) +
                  num("FilterSignal", 0) +
                  leaf("Segs", leaf("Item", zero) + leaf("Item", zero) + leaf("Item", zero) +
                                   leaf("Item", zero)) +
                  num("IRThreshold", 0) + leaf("Res", "AAAA"));

    // The values sit at the edges of their types: 255 and 200 must not come out negative, while
    // Enable -1 must keep its sign. The fourth segment is left empty and is still written as
    // zeros. Res 01 02 03 encodes to AQID.
    r.body = {1,   255,      3, 4, {{1, 6, 30, 18, 0}, {0, 1, 2, 3, 4}, {-1, 0, 0, 23, 59}, {}},
              200, {1, 2, 3}};
    EXPECT_EQ(content(pt_build_net_dev_param_daynight, r),
              num("DayNightFilterType", 1) + num("FilterLevel", 255) + num("AlarmTrigState", 3) +
                  num("FilterSignal", 4) +
                  leaf("Segs", seg_xml(1, 6, 30, 18, 0) + seg_xml(0, 1, 2, 3, 4) +
                                   seg_xml(-1, 0, 0, 23, 59) + seg_xml(0, 0, 0, 0, 0)) +
                  num("IRThreshold", 200) + leaf("Res", "AQID"));
    expect_round_trip(pt_build_net_dev_param_daynight, pt_parse_net_dev_param_daynight, r);

    // Children of Segs take slots by position, whatever their name. The Seg element uses up slot 0
    // without being read, so the Item with Enable 2 lands in slot 1 and the one with 4 in slot 3.
    // The fifth child has no slot left and is dropped. Numbers keep their low byte: 256 becomes 0
    // and -1 becomes 255.
    auto p = parse<_NET_DEV_DAYNIGHT>(
        pt_parse_net_dev_param_daynight,
        leaf("Segs", "<Seg><Enable>9</Enable></Seg>" + seg_xml(2, 0, 0, 0, 0) +
                         seg_xml(3, 0, 0, 0, 0) + seg_xml(4, 0, 0, 0, 0) + seg_xml(5, 0, 0, 0, 0)) +
            num("IRThreshold", 256) + num("FilterLevel", -1) + leaf("Res", "AQIDBA=="));
    EXPECT_EQ(p.body.Segs[0].Enable, 0);
    EXPECT_EQ(p.body.Segs[1].Enable, 2);
    EXPECT_EQ(p.body.Segs[3].Enable, 4);
    EXPECT_EQ(p.body.IRThreshold, 0);
    EXPECT_EQ(p.body.FilterLevel, 255);
    for (uint8_t b : p.body.Res) EXPECT_EQ(b, 0);  // four bytes do not fit in three
}

TEST(CameraBody, ModeOutsideAndSettingsInsideTheGroup) {
    auto r = answer<_NET_DEV_CAMERACFG>("GET_NET_DEV_PARAM_CAMERA_CFG");
    scribble(r.body, 5);
    std::string text = content(pt_build_net_dev_param_camera_cfg, r);
    // The opening tag is 12 characters long, so this pins CameraMode as the first element, ahead
    // of the CameraParam group.
    EXPECT_EQ(text.substr(0, 12), "<CameraMode>");
    // This order must match both the declaration order of the fields and the order of the
    // elements. The spellings are the tag names themselves, so correcting one here would break the
    // comparison.
    static const char* const names[] = {
        "Mirror",       "Flip",      "ScenceMode",  "AntiFlicker", "WdrMode", "WdrStreng",
        "DeNoiseLevel", "LdcStreng", "AntiFog",     "Rotate",      "Shutter", "AwbMode",
        "AwbRed",       "AwbBlue",   "Blc",         "Frezon",      "Hlc",     "Dis",
        "DisVi",        "Ois",       "AECompLevel", "ISO",         "Gamma",   "AfMode"};
    // The loop walks from Mirror over the fields behind it as if they were an array. That holds
    // only while 24 int32_t fields follow each other without a gap; inserting or retyping a field
    // shifts each later name against its value.
    const int32_t* words = &r.body.CameraParam.Mirror;
    std::string params;
    for (int i = 0; i < 24; ++i) params += num(names[i], words[i]);
    EXPECT_EQ(text, num("CameraMode", r.body.CameraMode) + leaf("CameraParam", params));
    expect_round_trip(pt_build_net_dev_param_camera_cfg, pt_parse_net_dev_param_camera_cfg, r);

    // Each member is placed on the wrong side of the group boundary. Mirror outside CameraParam
    // and CameraMode inside it must both be ignored, while Flip in its proper place is read.
    auto p = parse<_NET_DEV_CAMERACFG>(
        pt_parse_net_dev_param_camera_cfg,
        num("Mirror", 1) + leaf("CameraParam", num("Flip", 1) + num("CameraMode", 4)));
    EXPECT_EQ(p.body.CameraParam.Mirror, 0);
    EXPECT_EQ(p.body.CameraParam.Flip, 1);
    EXPECT_EQ(p.body.CameraMode, 0);
}

TEST(RoiBody, RectanglesBelowCountAndFour) {
    auto r = answer<_NET_DEV_ROI>("GET_NET_DEV_PARAM_VENC_ROI");
    r.body.Enable = 1;
    r.body.AbsQp = 0;
    r.body.QpVal = -5;
    // Two rectangles are filled but Count is 1, so only the first may appear in the text. The
    // 65535 values check that 16-bit members are written unsigned.
    r.body.Area = {704, 576, 1, 0xFFFF, {{1, 2, 65535, 4}, {5, 6, 7, 8}, {}, {}}};
    EXPECT_EQ(content(pt_build_net_dev_param_venc_roi, r),
              num("Enable", 1) + num("AbsQp", 0) + num("QpVal", -5) +
                  leaf("Area", num("MaxWidth", 704) + num("MaxHeight", 576) + num("Count", 1) +
                                   num("RectMask", 65535) +
                                   leaf("Rects",
                                        leaf("Item", num("Left", 1) + num("Top", 2) +
                                                         num("Right", 65535) + num("Bottom", 4)))));
    // Count 6 lies above the array's four slots: the builder must stop at four Items rather than
    // read past the array.
    for (uint16_t count : {0, 4, 6}) {
        r.body.Area.Count = count;
        std::string text = content(pt_build_net_dev_param_venc_roi, r);
        EXPECT_EQ(count_of(text, "<Item>"), count > 4 ? 4u : count) << text;
        if (count == 0) {
            EXPECT_NE(text.find("<Rects />"), std::string::npos);
        }
        // With Count 0 the filled rectangles are not written, so the record could not come back
        // equal. From 4 upwards all four slots travel and the comparison is valid.
        if (count != 0) {
            expect_round_trip(pt_build_net_dev_param_venc_roi, pt_parse_net_dev_param_venc_roi, r);
        }
    }

    // Elements are handled in document order. Count is still 0 when Rects is reached, so the
    // rectangle is skipped, although Count itself ends up as 2.
    auto p = parse<_NET_DEV_ROI>(
        pt_parse_net_dev_param_venc_roi,
        leaf("Area", leaf("Rects", leaf("Item", num("Left", 9))) + num("Count", 2)));
    EXPECT_EQ(p.body.Area.Count, 2);
    EXPECT_EQ(p.body.Area.Rects[0].Left, 0);
    p = parse<_NET_DEV_ROI>(
        pt_parse_net_dev_param_venc_roi,
        leaf("Area", num("Count", 1) + leaf("Rects", leaf("Item", num("Left", 70000)))));
    // The value is cut to 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(p.body.Area.Rects[0].Left, 4464);
}

TEST(StabilisationBody, WordsTravelAsBase64OfTheirBytes) {
    auto r = answer<_NET_DEV_IS_CFG>("GET_NET_DEV_PARAM_IS_CFG");
    // Base64 turns 3 bytes into 4 characters, so the expected lengths give the array sizes: 16
    // characters are 12 bytes, 176 are 132, 11 plus one pad are 8, and 22 plus two pads are 16.
    const std::string a16(16, 'A');
    EXPECT_EQ(
        content(pt_build_net_dev_param_is_cfg, r),
        leaf("struDis", num("isp_en", 0) + leaf("isp_res", a16) + num("vi_en", 0) +
                            num("vi_moving", 0) + num("vi_nomovement", 0) +
                            leaf("vi_res", std::string(176, 'A'))) +
            leaf("struOis", num("en", 0) + leaf("oisbarcode", std::string(11, 'A') + "=") +
                                leaf("iirki", std::string(11, 'A') + "=") +
                                leaf("oiskct", std::string(22, 'A') + "==") + num("tmperature", 0) +
                                num("correct_flag", 0) + leaf("res", a16)));

    // The words are encoded as they lie in memory, so the expected text, low byte first, assumes a
    // little-endian host.
    r.body.struOis.oisbarcode[0] = 1;
    r.body.struOis.oisbarcode[1] = 2;
    // 01 00 00 00 02 00 00 00
    EXPECT_NE(content(pt_build_net_dev_param_is_cfg, r).find(leaf("oisbarcode", "AQAAAAIAAAA=")),
              std::string::npos);
    scribble(r.body, 11);
    expect_round_trip(pt_build_net_dev_param_is_cfg, pt_parse_net_dev_param_is_cfg, r);

    // 17 bytes do not fit the four words; 4 bytes fill the first one.
    auto p = parse<_NET_DEV_IS_CFG>(
        pt_parse_net_dev_param_is_cfg,
        leaf("struOis", leaf("oiskct", std::string(20, 'A') + "AAE=") + num("tmperature", 40)) +
            num("en", 1));
    // An array that does not fit is left at zero, but the parse goes on: tmperature behind it is
    // still read. The en outside struOis is ignored.
    for (int32_t w : p.body.struOis.oiskct) EXPECT_EQ(w, 0);
    EXPECT_EQ(p.body.struOis.tmperature, 40);
    EXPECT_EQ(p.body.struOis.en, 0);
    p = parse<_NET_DEV_IS_CFG>(pt_parse_net_dev_param_is_cfg,
                               leaf("struOis", leaf("oiskct", "ECcAAA==")));
    // ECcAAA== decodes to 10 27 00 00, which is 0x2710 = 10000 with the low byte first. The words
    // behind the supplied bytes stay zero.
    EXPECT_EQ(p.body.struOis.oiskct[0], 10000);
    EXPECT_EQ(p.body.struOis.oiskct[1], 0);
}

TEST(CameraModuleBodies, BuildParseRoundTrip) {
    auto r = answer<_NET_DEV_CAM_CFG>("GET_NET_DEV_PARAM_CAM_CFG");
    scribble(r.body, 1);
    std::string text = content(pt_build_net_dev_param_cam_cfg, r);
    EXPECT_EQ(text.substr(0, text.find("<PvCamCfg>")),
              num("CamType", r.body.CamType) + num("CameraId", r.body.CameraId));
    // Closing tags stand in for elements: 2 outer members, 1 for the group and 28 inside it. A
    // member added to the body has to be counted here.
    EXPECT_EQ(count_of(text, "</"), 2u + 1 + 28) << text;
    EXPECT_NE(text.find("<FocusMode>" + std::to_string(r.body.PvCamCfg.FocusMode) + "</FocusMode>"),
              std::string::npos);
    EXPECT_NE(text.find(num("CameraAddr", r.body.PvCamCfg.CameraAddr) + "<Res>"),
              std::string::npos);
    expect_round_trip(pt_build_net_dev_param_cam_cfg, pt_parse_net_dev_param_cam_cfg, r);
    // Clearing the body makes Res predictable: five zero bytes give seven A characters and one
    // pad. The closing tag in the search text proves that Res is the last member of the group.
    std::memset(&r.body, 0, sizeof r.body);
    EXPECT_NE(
        content(pt_build_net_dev_param_cam_cfg, r).find(leaf("Res", "AAAAAAA=") + "</PvCamCfg>"),
        std::string::npos);

    // FocusMode outside the group and CamType inside it are both misplaced and ignored. Brightness
    // keeps the low byte, 300 - 256 = 44.
    auto p = parse<_NET_DEV_CAM_CFG>(
        pt_parse_net_dev_param_cam_cfg,
        num("FocusMode", 3) + leaf("PvCamCfg", num("Brightness", 300) + num("CamType", 2)));
    EXPECT_EQ(p.body.PvCamCfg.FocusMode, 0);
    EXPECT_EQ(p.body.PvCamCfg.Brightness, 44);
    EXPECT_EQ(p.body.CamType, 0);

    // Here res is a plain number, unlike the base64 Res arrays of the other bodies.
    auto t = answer<_NET_DEV_TWIN_ONE_CFG>("GET_NET_DEV_PARAM_TWIN_ONE_CFG");
    t.body = {1, 2, 3, 1, 4, 5, 0, 0};
    EXPECT_EQ(content(pt_build_net_dev_param_twin_one_cfg, t),
              num("viewMode", 1) + num("scanDrive", 2) + num("scanSpeed", 3) + num("osdEnable", 1) +
                  num("osdPosition", 4) + num("osdColor", 5) + num("camId", 0) + num("res", 0));
    t.body.res = 200;
    expect_round_trip(pt_build_net_dev_param_twin_one_cfg, pt_parse_net_dev_param_twin_one_cfg, t);
    auto q = parse<_NET_DEV_TWIN_ONE_CFG>(pt_parse_net_dev_param_twin_one_cfg, num("res", 7));
    EXPECT_EQ(q.body.res, 7);
}

}  // namespace
