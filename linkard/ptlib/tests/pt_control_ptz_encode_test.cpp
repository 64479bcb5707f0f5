// Encoding, video-input effect, serial port, PTZ port and PTZ command bodies.
#include "pt_control_ptz_encode.h"

#include <gtest/gtest.h>

#include <string>

#include "pt_body_test_util.h"

namespace {

using body_test::post_doc;

// Checks the bodies for encoding, video effect, serial port, PTZ port and PTZ commands. Records
// are built and compared with literal documents, then sent through builder and parser together,
// and hand-written content shows how the parser treats misplaced or oversized values. The stream
// names below must stay in the order of the integers in a stream block, because the encoding test
// pairs names and values by index. The PTZ command tests rest on operand groups that share
// storage, so writing one group changes what another shows.
const char* kStreamNames[] = {
    "EncodeLevel",     "StreamMixType",   "FrameRate",      "IsFrameRatePreferred",
    "IframeInterval",  "VideoEncodeType", "VideoFormat",    "ImageResolution",
    "QPValue",         "BitRateType",     "BitRate",        "AudioInputMode",
    "AudioEncodeType", "HdmiEncAutoAdp",  "AudioInputGain", "AudioOutputGain",
    "IQpValue",        "PQpValue",        "GOPMode",        "AudioDenoise",
};

TEST(EncodeBody, ThreeBlocksInOrder) {
    auto r = body_test::make<_NET_DEV_ENCODECFG>("GET_NET_DEV_PARAM_ENCODECFG", true);
    // Views the body as one run of 60 integers, which holds only while it is three blocks of 20
    // int32 fields with no padding. A new field needs a new name in the table and new loop limits.
    auto* v = reinterpret_cast<int32_t*>(&r->body);
    // Distinct values make swapped fields show up. Index 7 is ImageResolution in the Main block
    // and takes -1 to check the sign.
    for (int i = 0; i < 60; ++i) v[i] = i == 7 ? -1 : i * 3;
    std::string content;
    const char* blocks[] = {"Main", "Second", "Third"};
    for (int b = 0; b < 3; ++b) {
        content += std::string("<") + blocks[b] + ">";
        // Field f of block b is at b * 20 + f. FrameRate in Second, for example, is index 22 and
        // holds 66.
        for (int f = 0; f < 20; ++f)
            content += std::string("<") + kStreamNames[f] + ">" + std::to_string(v[b * 20 + f]) +
                       "</" + kStreamNames[f] + ">";
        content += std::string("</") + blocks[b] + ">";
    }
    EXPECT_EQ(body_test::golden(pt_build_net_dev_param_encodecfg, *r),
              post_doc("GET_NET_DEV_PARAM_ENCODECFG", true, content));
    body_test::expect_round_trip(pt_build_net_dev_param_encodecfg, pt_parse_net_dev_param_encodecfg,
                                 *r);

    // The FrameRate outside a block is ignored, and the blocks may come in another order than the
    // builder's. Main appears twice and the two are merged: the second one adds BitRate and leaves
    // the FrameRate of 25 alone.
    auto p = body_test::parse_request<_NET_DEV_ENCODECFG>(
        pt_parse_net_dev_param_encodecfg,
        "<FrameRate>9</FrameRate><Third><BitRate>512</BitRate></Third>"
        "<Main><FrameRate>25</FrameRate></Main><Main><BitRate>4096</BitRate></Main>");
    EXPECT_EQ(p->body.Main.FrameRate, 25);
    EXPECT_EQ(p->body.Main.BitRate, 4096);
    EXPECT_EQ(p->body.Third.BitRate, 512);
    // No Second block was sent, so its fields stay 0.
    EXPECT_EQ(p->body.Second.FrameRate, 0);
}

TEST(VideoInEffectBody, CustomValuesOnlyInsideTheirGroup) {
    auto r = body_test::make<_NET_DEV_VIDEO_INPUT_EFFECT>("SET_NET_DEV_PARAM_VIDEOIN_EFFEC", false);
    // The first value is the mode and the other five go into the CustomizeMode group, in the order
    // contrast, bright, hue, saturation, sharpness.
    r->body = {1, 50, 60, -1, 40, 30};
    EXPECT_EQ(body_test::golden(pt_build_net_dev_param_videoin_effect, *r),
              post_doc("SET_NET_DEV_PARAM_VIDEOIN_EFFEC", false,
                       "<EffectMode>1</EffectMode><CustomizeMode><Contrast>50</Contrast>"
                       "<Bright>60</Bright><Hue>-1</Hue><Saturation>40</Saturation>"
                       "<Sharpness>30</Sharpness></CustomizeMode>"));
    body_test::expect_round_trip(pt_build_net_dev_param_videoin_effect,
                                 pt_parse_net_dev_param_videoin_effect, *r);
    // Contrast is outside CustomizeMode and must not be taken, while Hue inside the group is read
    // even though the other fields are absent.
    auto p = body_test::parse_request<_NET_DEV_VIDEO_INPUT_EFFECT>(
        pt_parse_net_dev_param_videoin_effect,
        "<Contrast>9</Contrast><CustomizeMode><Hue>7</Hue></CustomizeMode>");
    EXPECT_EQ(p->body.Contrast, 0);
    EXPECT_EQ(p->body.Hue, 7);
}

TEST(SerialAndPtzPortBodies, GoldenQuirksRoundTrip) {
    auto s = body_test::make<_NET_DEV_SERIAL_CFG>("SET_NET_DEV_PARAM_SERIAL_CFG", false);
    s->body = {1, 3, 0, 9600, 8, 1, 0, 0};
    EXPECT_EQ(body_test::golden(pt_build_net_dev_param_serial_cfg, *s),
              post_doc("SET_NET_DEV_PARAM_SERIAL_CFG", false,
                       "<SerialNo>1</SerialNo><WorkMode>3</WorkMode><AlarmBox>0</AlarmBox>"
                       "<BaudRate>9600</BaudRate><DataBit>8</DataBit><StopBit>1</StopBit>"
                       "<Verify>0</Verify><FlowControl>0</FlowControl>"));
    body_test::expect_round_trip(pt_build_net_dev_param_serial_cfg,
                                 pt_parse_net_dev_param_serial_cfg, *s);
    // Both numbers are too large for their fields and wrap: 65537 is 65536 + 1 and leaves 1, and
    // 264 is 256 + 8 and leaves 8.
    auto ps = body_test::parse_request<_NET_DEV_SERIAL_CFG>(
        pt_parse_net_dev_param_serial_cfg, "<SerialNo>65537</SerialNo><DataBit>264</DataBit>");
    EXPECT_EQ(ps->body.SerialNo, 1);
    EXPECT_EQ(ps->body.DataBit, 8);

    auto c = body_test::make<_NET_DEV_PTZ_CFG>("GET_NET_DEV_PARAM_PTZ_CFG", true);
    // The three reserved bytes travel as base64. Three zero bytes make exactly four characters,
    // AAAA, with no padding.
    c->body = {0, 1, 0, 2400, 8, 1, 0, 0, 2, {0, 0, 0}};
    EXPECT_EQ(body_test::golden(pt_build_net_dev_param_ptz_cfg, *c),
              post_doc("GET_NET_DEV_PARAM_PTZ_CFG", true,
                       "<SerialNo>0</SerialNo><PtzAddr>1</PtzAddr><Protol>0</Protol>"
                       "<BaudRate>2400</BaudRate><DataBit>8</DataBit><StopBit>1</StopBit>"
                       "<Verify>0</Verify><FlowControl>0</FlowControl><ByPassMode>2</ByPassMode>"
                       "<Res>AAAA</Res>"));
    // Unequal bytes, one with its top bit set, make the round trip notice lost sign bits or a
    // changed byte order.
    c->body.Res[0] = 0xA5;
    c->body.Res[2] = 0x01;
    body_test::expect_round_trip(pt_build_net_dev_param_ptz_cfg, pt_parse_net_dev_param_ptz_cfg,
                                 *c);
    // Eight base64 characters with two of padding stand for four bytes, one more than Res holds.
    // The whole value is dropped rather than cut, and the PtzAddr after it is still read.
    auto pc = body_test::parse_request<_NET_DEV_PTZ_CFG>(pt_parse_net_dev_param_ptz_cfg,
                                                         "<Res>AQIDBA==</Res><PtzAddr>3</PtzAddr>");
    EXPECT_EQ(pc->body.Res[0], 0);
    EXPECT_EQ(pc->body.PtzAddr, 3);
}

TEST(PtzControlBody, ActionPicksTheOperandGroup) {
    const std::string item = "<Valid>1</Valid><No>3</No><Name>home</Name>";
    // Actions 10 to 12 write a Preset, 23 a Cruise, 29 and 30 a Pattern, 25 a D3D and 33 an Aux.
    // The remaining actions listed write an empty Param, although the record holds operands.
    struct Case {
        int32_t action;
        std::string param;
    } cases[] = {
        {11, "<Param><Preset>" + item + "</Preset></Param>"},
        {10, "<Param><Preset>" + item + "</Preset></Param>"},
        {12, "<Param><Preset>" + item + "</Preset></Param>"},
        {23, "<Param><Cruise>" + item + "</Cruise></Param>"},
        {29, "<Param><Pattern>" + item + "</Pattern></Param>"},
        {30, "<Param><Pattern>" + item + "</Pattern></Param>"},
        {25,
         "<Param><D3D><XOffset>1</XOffset><YOffset>3</YOffset><Amplify>1701670760</Amplify>"
         "</D3D></Param>"},
        {33, "<Param><Aux><No>1</No></Aux></Param>"},
        {4, "<Param />"},
        {24, "<Param />"},
        {31, "<Param />"},
    };
    for (const Case& c : cases) {
        auto r = body_test::make<_NET_DEV_PTZ_CTRL>("POST_NET_DEV_MSG_PTZ_CONTROL", false);
        r->body.Action = c.action;
        r->body.Speed = 5;
        // The groups overlay the same memory, so this one item feeds every case. Read as D3D, its
        // 1 and 3 become the offsets and the four letters of "home" become Amplify: 0x656D6F68 in
        // little-endian order, or 1701670760. Aux sees the first word, 1.
        r->body.Param.Item = {1, 3, "home"};
        EXPECT_EQ(body_test::golden(pt_build_net_dev_msg_ptz_control, *r),
                  post_doc("POST_NET_DEV_MSG_PTZ_CONTROL", false,
                           "<Action>" + std::to_string(c.action) +
                               "</Action><Flag>0</Flag><Speed>5</Speed>" + c.param))
            << c.action;
    }
    // Real D3D operands, with a negative offset, replace the overlaid item used above, so the
    // round trip covers this group with its own values.
    auto r = body_test::make<_NET_DEV_PTZ_CTRL>("POST_NET_DEV_MSG_PTZ_CONTROL", false);
    r->body.Action = 25;
    r->body.Flag = 1;
    r->body.Speed = 50;
    r->body.Param.D3D = {120, -40, 3};
    EXPECT_NE(body_test::golden(pt_build_net_dev_msg_ptz_control, *r)
                  .find("<D3D><XOffset>120</XOffset><YOffset>-40</YOffset><Amplify>3</Amplify>"),
              std::string::npos);
    body_test::expect_round_trip(pt_build_net_dev_msg_ptz_control, pt_parse_net_dev_msg_ptz_control,
                                 *r);
}

TEST(PtzControlBody, ReaderWalksEveryGroupWhateverTheAction) {
    // The builder writes an empty Param for action 4, yet the parser still fills the preset. It
    // goes by the elements it finds, and cuts the name from 30 to 23 characters.
    auto p = body_test::parse_request<_NET_DEV_PTZ_CTRL>(
        pt_parse_net_dev_msg_ptz_control,
        "<Action>4</Action><Param><Preset><Valid>1</Valid><No>7</No><Name>" + std::string(30, 'n') +
            "</Name></Preset></Param>");
    EXPECT_EQ(p->body.Action, 4);
    EXPECT_EQ(p->body.Param.Item.No, 7);
    EXPECT_EQ(std::string(p->body.Param.Item.Name), std::string(23, 'n'));

    // Both groups are read into the same storage, so the later Aux number 33 replaces the XOffset
    // of 120, while YOffset and Amplify lie beyond that word and survive. The No outside Param is
    // ignored.
    p = body_test::parse_request<_NET_DEV_PTZ_CTRL>(
        pt_parse_net_dev_msg_ptz_control,
        "<Param><D3D><XOffset>120</XOffset><YOffset>-40</YOffset><Amplify>3</Amplify></D3D>"
        "<Aux><No>33</No></Aux></Param><No>9</No>");
    EXPECT_EQ(p->body.Param.D3D.XOffset, 33);
    EXPECT_EQ(p->body.Param.D3D.YOffset, -40);
    EXPECT_EQ(p->body.Param.D3D.Amplify, 3);
}

}  // namespace
