// Capability record and version parameter bodies.
#include "pt_control_capabilities.h"

#include <gtest/gtest.h>

#include <string>

#include "pt_body_test_util.h"

namespace {

using body_test::post_doc;
using Caps = _NET_DEV_CAPABILITIES;

// The channel fields lie directly in the record beside the others, yet the text wraps them, from
// VideoEncType to Ima, in a ChannelCap group. The golden text pins both the order and that
// grouping.
TEST(CapabilitiesBody, GoldenAndRoundTrip) {
    auto a = body_test::make<Caps>("POST_NET_DEV_MSG_CAPABILITIES", true);
    Caps& c = a->body;
    std::strcpy(c.ProductName, "IPC");
    c.DevType = 1;
    c.EncChnCount = 4;
    c.MixEncChn = 255;
    c.SystemCap = -1;
    c.VoMode = 2;
    c.StreamCount = 3;
    // Resolution is twelve raw bytes, so its base64 is sixteen characters without padding; a first
    // byte of 1 turns the leading "AAAA" into "AQAA".
    c.Resolution[0] = 1;
    c.Ima = 7;
    EXPECT_EQ(body_test::golden(pt_build_net_dev_msg_capabilities, *a),
              post_doc("POST_NET_DEV_MSG_CAPABILITIES", true,
                       "<ProductName>IPC</ProductName><DevType>1</DevType>"
                       "<EncChnCount>4</EncChnCount><DecChnCount>0</DecChnCount>"
                       "<AudioInCount>0</AudioInCount><AudioOutCount>0</AudioOutCount>"
                       "<AlarmInCount>0</AlarmInCount><AlarmOutCount>0</AlarmOutCount>"
                       "<Rs232Count>0</Rs232Count><Rs485Count>0</Rs485Count><EthCount>0</EthCount>"
                       "<DiskCount>0</DiskCount><VoutCount>0</VoutCount><UsbCount>0</UsbCount>"
                       "<CruisesPerChn>0</CruisesPerChn><PatternPerChn>0</PatternPerChn>"
                       "<ScreenCount>0</ScreenCount><MixEncChn>255</MixEncChn>"
                       "<SystemCap>-1</SystemCap><ProtolCap>0</ProtolCap>"
                       "<InProtolCap>0</InProtolCap><IvsCap>0</IvsCap><CamConfig>0</CamConfig>"
                       "<DayNightCap>0</DayNightCap><VoMode>2</VoMode><ChannelCap>"
                       "<VideoEncType>0</VideoEncType><AudioEncType>0</AudioEncType>"
                       "<OverlayCount>0</OverlayCount><HideAlarmCount>0</HideAlarmCount>"
                       "<MotionAlarmCount>0</MotionAlarmCount><OsdCount>0</OsdCount>"
                       "<LostAlarm>0</LostAlarm><StreamCount>3</StreamCount>"
                       "<Resolution>AQAAAAAAAAAAAAAA</Resolution><FPS>AAAAAAAAAAAAAAAA</FPS>"
                       "<Ima>7</Ima></ChannelCap>"));
    // FPS gets twelve different values, 25 to 36, so a misplaced byte fails the round trip.
    for (size_t i = 0; i < sizeof c.FPS; ++i) c.FPS[i] = static_cast<uint8_t>(25 + i);
    body_test::expect_round_trip(pt_build_net_dev_msg_capabilities,
                                 pt_parse_net_dev_msg_capabilities, *a);
}

// A name counts only at its own level: StreamCount is taken from inside ChannelCap and DevType
// from outside it, and the same names in the wrong place change nothing.
TEST(CapabilitiesBody, ChannelNamesCountOnlyInsideTheGroup) {
    auto p = body_test::parse_request<Caps>(
        pt_parse_net_dev_msg_capabilities,
        "<StreamCount>3</StreamCount><ChannelCap><StreamCount>2</StreamCount>"
        "<Resolution>AQID</Resolution><FPS>AAECAwQFBgcICQoLDA==</FPS><DevType>9</DevType>"
        "</ChannelCap><DevType>300</DevType><ProductName>" +
            std::string(40, 'n') + "</ProductName>");
    EXPECT_EQ(p->body.StreamCount, 2);
    // DevType keeps the low eight bits here, 300 - 256 = 44; the 9 inside the group would have
    // shown as 9.
    EXPECT_EQ(p->body.DevType, 44);
    // The 40 characters are cut to 31, which leaves room for the terminator.
    EXPECT_EQ(std::string(p->body.ProductName), std::string(31, 'n'));
    // Base64 shorter than the field is accepted: "AQID" gives 1, 2, 3 and the other nine bytes are
    // cleared. FPS, one byte too long, is dropped whole.
    const uint8_t res[12] = {1, 2, 3};
    EXPECT_EQ(std::memcmp(p->body.Resolution, res, 12), 0);
    EXPECT_EQ(std::memcmp(p->body.FPS, std::string(12, '\0').data(), 12), 0);  // 13 bytes
    // An empty group still clears its fields, or the 0x33 filler would remain in StreamCount.
    auto none = body_test::parse_request<Caps>(pt_parse_net_dev_msg_capabilities, "<ChannelCap />");
    EXPECT_EQ(none->body.StreamCount, 0);
}

TEST(VersionBody, GoldenQuirkAndRoundTrip) {
    auto a = body_test::make<_NET_DEV_VERSION>("GET_NET_DEV_PARAM_VERSION", true);
    // An empty text is written as an opening and a closing tag, not left out and not shortened to
    // a single tag.
    const std::string empty_texts =
        "<ProductName></ProductName><SerialNo></SerialNo><SoftwareVer></SoftwareVer>"
        "<SoftwareDate></SoftwareDate><DspSoftwareVer></DspSoftwareVer>"
        "<DspSoftwareDate></DspSoftwareDate><PanelVer></PanelVer><HardwareVer></HardwareVer>"
        "<CompanyName></CompanyName><CompanyAddr></CompanyAddr>";
    EXPECT_EQ(body_test::golden(pt_build_net_dev_param_version, *a),
              post_doc("GET_NET_DEV_PARAM_VERSION", true, "<DevType>0</DevType>" + empty_texts));
    // DevType is wider in this record than in the capability record: 300 survives here, where the
    // other one reduces it to 44.
    a->body.DevType = 300;
    std::strcpy(a->body.SoftwareVer, "V2.1.0 build 20261216");
    std::strcpy(a->body.CompanyAddr, "Road 1 \"East\"");
    body_test::expect_round_trip(pt_build_net_dev_param_version, pt_parse_net_dev_param_version,
                                 *a);

    // CompanyName comes before DevType although the builder writes it after, and its 80 characters
    // are cut to 63.
    auto p = body_test::parse_request<_NET_DEV_VERSION>(
        pt_parse_net_dev_param_version,
        "<CompanyName>" + std::string(80, 'c') + "</CompanyName><DevType>300</DevType>");
    EXPECT_EQ(p->body.DevType, 300);
    EXPECT_EQ(std::string(p->body.CompanyName), std::string(63, 'c'));
}

}  // namespace
