// NVR channel body: the remote area's two forms chosen by RemoteType.
#include "pt_image_nvr.h"

#include <gtest/gtest.h>

#include <cstring>

#include "pt_body_test_util.h"

namespace {

using namespace body_test;

// Fills the members in front of the remote area and leaves that area to the caller, who must fill
// the form that remote_type selects: 0 for RemoteDevice, 1 for RemoteRtsp.
body_test::Rec<_NET_DEV_NVR_CHANNEL> channel(int32_t remote_type) {
    auto r = answer<_NET_DEV_NVR_CHANNEL>("GET_NET_DEV_PARAM_NVR_CHANNEL");
    r.hdr.channel = 3;
    r.body.No = 3;
    r.body.Type = 1;
    r.body.Enable = 1;
    std::strcpy(r.body.Name, "gate");
    r.body.ChannNo = 2;
    r.body.TransProtol = 1;
    r.body.RemoteType = remote_type;
    return r;
}

// The text expected for channel(), to be changed together with it. It stops short of RemoteType
// because each case appends its own type and form. ChannNo and TransProtol are flat in the struct
// but grouped under RemoteChann.
const std::string kHead = num("No", 3) + num("Type", 1) + num("Enable", 1) + leaf("Name", "gate") +
                          leaf("RemoteChann", num("ChannNo", 2) + num("TransProtol", 1));

TEST(NvrChannelBody, RemoteFormFollowsRemoteType) {
    auto r = channel(0);
    // The reference points into the record itself, so writes through it fill the area that the
    // builder reads.
    _NET_DEV_REMOTE_DEVICE& d = r.body.Remote.RemoteDevice;
    std::strcpy(d.UserName, "admin");
    std::strcpy(d.PassWord, "pw");
    std::strcpy(d.IpAddr.IpV4, "10.0.0.9");
    d.Port = 6000;
    d.ChannNum = 4;
    // DevType 200 and Res 255 lie above 127 and must not turn negative in the text.
    d.DevType = 200;
    d.ProtolType = 17;
    d.FromNIC = 1;
    d.Res = 255;
    EXPECT_EQ(
        content(pt_build_net_dev_param_nvr_channel, r),
        kHead + num("RemoteType", 0) +
            leaf("Remote", leaf("RemoteDevice", leaf("UserName", "admin") + leaf("PassWord", "pw") +
                                                    ip("IpAddr", "10.0.0.9", "") +
                                                    num("Port", 6000) + num("ChannNum", 4) +
                                                    num("DevType", 200) + num("ProtolType", 17) +
                                                    num("FromNIC", 1) + num("Res", 255))));
    expect_round_trip(pt_build_net_dev_param_nvr_channel, pt_parse_net_dev_param_nvr_channel, r);

    // A freed channel still writes the whole device form, empty.
    auto freed = channel(0);
    freed.body.Enable = 0;
    EXPECT_NE(content(pt_build_net_dev_param_nvr_channel, freed)
                  .find(leaf("RemoteDevice",
                             leaf("UserName", "") + leaf("PassWord", "") + ip("IpAddr", "", "") +
                                 num("Port", 0) + num("ChannNum", 0) + num("DevType", 0) +
                                 num("ProtolType", 0) + num("FromNIC", 0) + num("Res", 0))),
              std::string::npos);

    auto rtsp = channel(1);
    // The ampersand in the URL has to be written as an entity and restored by the parse; the round
    // trip below covers the way back.
    std::strcpy(rtsp.body.Remote.RemoteRtsp.RtspUrl0, "rtsp://a/1?x=1&y=2");
    std::strcpy(rtsp.body.Remote.RemoteRtsp.RtspUrl1, "rtsp://a/2");
    EXPECT_EQ(content(pt_build_net_dev_param_nvr_channel, rtsp),
              kHead + num("RemoteType", 1) +
                  leaf("Remote", leaf("RemoteRtsp", leaf("RtspUrl0", "rtsp://a/1?x=1&amp;y=2") +
                                                        leaf("RtspUrl1", "rtsp://a/2"))));
    expect_round_trip(pt_build_net_dev_param_nvr_channel, pt_parse_net_dev_param_nvr_channel, rtsp);

    // For a type that selects neither form, the builder still writes the type but leaves Remote
    // empty, so it does not guess how to read the shared bytes.
    for (int32_t other : {2, -1}) {
        auto none = channel(other);
        EXPECT_EQ(content(pt_build_net_dev_param_nvr_channel, none),
                  kHead + num("RemoteType", other) + "<Remote />");
    }
}

// Building goes by RemoteType, but parsing goes by the name of the element found inside Remote.
// The cases below therefore pair each type with the opposite form, and then leave the type out
// altogether.
TEST(NvrChannelBody, ReadsEachFormByNameIntoTheSharedArea) {
    const std::string device =
        leaf("RemoteDevice", leaf("UserName", "u") + num("DevType", 300) + num("Port", 80));
    const std::string rtsp =
        leaf("RemoteRtsp", leaf("RtspUrl0", std::string(300, 'r')) + leaf("RtspUrl1", "second"));

    // The type says device, yet the RemoteRtsp element is read. Its first URL is cut from 300 to
    // 255 characters plus the terminator, and the second must survive intact behind it.
    auto p = parse<_NET_DEV_NVR_CHANNEL>(pt_parse_net_dev_param_nvr_channel,
                                         num("RemoteType", 0) + leaf("Remote", rtsp));
    EXPECT_EQ(p.body.RemoteType, 0);
    EXPECT_EQ(std::string(p.body.Remote.RemoteRtsp.RtspUrl0), std::string(255, 'r'));
    EXPECT_STREQ(p.body.Remote.RemoteRtsp.RtspUrl1, "second");

    p = parse<_NET_DEV_NVR_CHANNEL>(pt_parse_net_dev_param_nvr_channel,
                                    num("RemoteType", 1) + leaf("Remote", device));
    EXPECT_STREQ(p.body.Remote.RemoteDevice.UserName, "u");
    // DevType keeps only its low byte: 300 - 256 = 44. Port is wide enough to hold its value
    // unchanged.
    EXPECT_EQ(p.body.Remote.RemoteDevice.DevType, 44);
    EXPECT_EQ(p.body.Remote.RemoteDevice.Port, 80);

    // The later form overwrites the bytes both cover.
    p = parse<_NET_DEV_NVR_CHANNEL>(pt_parse_net_dev_param_nvr_channel,
                                    leaf("Remote", device + rtsp));
    EXPECT_EQ(std::string(p.body.Remote.RemoteRtsp.RtspUrl0), std::string(255, 'r'));
    // UserName and RtspUrl0 both begin at the start of the shared area, so the user name u has
    // been replaced by the first r of the URL.
    EXPECT_EQ(p.body.Remote.RemoteDevice.UserName[0], 'r');

    // Group members are read inside their group only.
    p = parse<_NET_DEV_NVR_CHANNEL>(
        pt_parse_net_dev_param_nvr_channel,
        num("ChannNo", 5) + leaf("RemoteChann", num("TransProtol", 2)) + leaf("Name", "n"));
    // ChannNo outside RemoteChann is ignored, while TransProtol inside it is taken.
    EXPECT_EQ(p.body.ChannNo, 0);
    EXPECT_EQ(p.body.TransProtol, 2);
    EXPECT_STREQ(p.body.Name, "n");
}

}  // namespace
