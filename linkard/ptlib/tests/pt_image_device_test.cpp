// Video output, sport camera, scheduled restart and face detection bodies.
#include "pt_image_device.h"

#include <gtest/gtest.h>

#include "pt_body_test_util.h"

namespace {

using namespace body_test;

TEST(DeviceSettingBodies, BuildParseRoundTrip) {
    auto vo = answer<_NET_DEV_VO_CFG>("GET_NET_DEV_PARAM_VO_CFG");
    // IntfSync is signed and must keep -1. When it is missing from the input, as in the parse
    // below, it stays 0.
    vo.body = {-1, 1};
    EXPECT_EQ(content(pt_build_net_dev_param_vo_cfg, vo),
              num("IntfSync", -1) + num("AudioDisable", 1));
    expect_round_trip(pt_build_net_dev_param_vo_cfg, pt_parse_net_dev_param_vo_cfg, vo);
    auto v = parse<_NET_DEV_VO_CFG>(pt_parse_net_dev_param_vo_cfg, num("AudioDisable", 1));
    EXPECT_EQ(v.body.IntfSync, 0);
    EXPECT_EQ(v.body.AudioDisable, 1);

    auto sport = answer<_NET_DEV_SPORT_CFG>("GET_NET_DEV_PARAM_SPORT_CFG");
    // The value 255 in each of the ten settings shows that they are written as unsigned bytes. The
    // two zero bytes of Res give AAA= with one pad.
    sport.body = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, {0, 0}};
    EXPECT_EQ(content(pt_build_net_dev_param_sport_cfg, sport),
              num("ShutDownTime", 255) + num("KeyToneEn", 255) + num("voMode", 255) +
                  num("nightMode", 255) + num("recBootup", 255) + num("recSegTime", 255) +
                  num("recReduceTime", 255) + num("recThumbTime", 255) + num("capWaitTime", 255) +
                  num("capAutoTime", 255) + leaf("Res", "AAA="));
    expect_round_trip(pt_build_net_dev_param_sport_cfg, pt_parse_net_dev_param_sport_cfg, sport);
    // The number wraps to its low byte, 300 - 256 = 44, whereas three bytes for the two-byte Res
    // are refused as a whole, so no part of them is stored.
    auto s = parse<_NET_DEV_SPORT_CFG>(pt_parse_net_dev_param_sport_cfg,
                                       num("recSegTime", 300) + leaf("Res", "AQID"));
    EXPECT_EQ(s.body.recSegTime, 44);
    EXPECT_EQ(s.body.Res[0], 0);

    // The handler name is cut to 31 characters, which leaves only the C of CFG. The short form is
    // the one to look up.
    auto reboot = answer<_NET_DEV_AUTO_REBOOT_CFG>("GET_NET_DEV_PARAM_AUTO_REBOOT_C");
    reboot.body = {1, {0, 0}, 7, 9000};
    EXPECT_EQ(content(pt_build_net_dev_param_auto_reboot_cfg, reboot),
              num("Enable", 1) + leaf("Res", "AAA=") + num("WeekDay", 7) + num("Time", 9000));
    expect_round_trip(pt_build_net_dev_param_auto_reboot_cfg,
                      pt_parse_net_dev_param_auto_reboot_cfg, reboot);
    // WeekDay wraps to 263 - 256 = 7, and the oversized Res again stays zero.
    auto b = parse<_NET_DEV_AUTO_REBOOT_CFG>(pt_parse_net_dev_param_auto_reboot_cfg,
                                             num("WeekDay", 263) + leaf("Res", "AQID"));
    EXPECT_EQ(b.body.WeekDay, 7);
    EXPECT_EQ(b.body.Res[0], 0);

    auto face = answer<_NET_DEV_FACE_DETECT_CFG>("GET_NET_DEV_PARAM_FACE_DETECT_C");
    // Roll, Pitch and Yaw are direct members of the body, yet the XML groups them under Pose. The
    // two sizes are groups in both forms.
    face.body = {1, 2, 3, 4, 5, {0, 0, 0}, -10, 20, -30, {40, 50}, {65535, 600}};
    EXPECT_EQ(content(pt_build_net_dev_param_face_detect_cfg, face),
              num("Enable", 1) + num("Ftp", 2) + num("Http", 3) + num("Resize", 4) +
                  num("Type", 5) + leaf("Res", "AAAA") +
                  leaf("Pose", num("Roll", -10) + num("Pitch", 20) + num("Yaw", -30)) +
                  leaf("FaceMin", num("Width", 40) + num("Height", 50)) +
                  leaf("FaceMax", num("Width", 65535) + num("Height", 600)));
    expect_round_trip(pt_build_net_dev_param_face_detect_cfg,
                      pt_parse_net_dev_param_face_detect_cfg, face);
    // Groups may come in a different order from the builder's, and a missing Width leaves 0. The
    // bare Width at the top level belongs to no group, so it must reach neither FaceMin nor
    // FaceMax.
    auto f = parse<_NET_DEV_FACE_DETECT_CFG>(
        pt_parse_net_dev_param_face_detect_cfg,
        leaf("FaceMin", num("Height", 40)) + leaf("Pose", num("Yaw", -30)) + num("Width", 9));
    EXPECT_EQ(f.body.FaceMin.Width, 0);
    EXPECT_EQ(f.body.FaceMin.Height, 40);
    EXPECT_EQ(f.body.FaceMax.Width, 0);
    EXPECT_EQ(f.body.Yaw, -30);
}

}  // namespace
