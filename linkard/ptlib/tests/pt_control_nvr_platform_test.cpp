// NVR device list and platform registration bodies.
#include "pt_control_nvr_platform.h"

#include <gtest/gtest.h>

#include <string>

#include "pt_body_test_util.h"

namespace {

using body_test::post_doc;
using ListRsp = _NET_DEV_MSG_NVR_DEVLIST_RSP;

// Checks the XML bodies for the NVR device list, platform registration, keep-alive and media
// server lookup. A test fills a record, compares the built text with a literal document, then
// sends the record through builder and parser together. Hand-written content goes to the parser
// alone, to pin what it does with misplaced, overlong, reordered or out-of-range elements. The
// expected texts rely on a fresh record being zeroed, since fields that are not set must come out
// as 0 or as an empty element.
const char* kEmptyDev =
    "<Item><UserName></UserName><PassWord></PassWord><IpAddr><IpV4></IpV4><IpV6></IpV6>"
    "</IpAddr><Port>0</Port><ChannNum>0</ChannNum><DevType>0</DevType><ProtolType>0</ProtolType>"
    "<FromNIC>0</FromNIC><Res>0</Res></Item>";

TEST(NvrDevListBody, RequestAndEveryEntryWritten) {
    auto q = body_test::make<_NET_DEV_MSG_NVR_DEVLIST_REQ>("POST_NET_DEV_MSG_NVR_DEVLIST", false);
    q->body.ProtolType = 3;
    EXPECT_EQ(body_test::golden(pt_build_net_dev_msg_nvr_devlist_req, *q),
              post_doc("POST_NET_DEV_MSG_NVR_DEVLIST", false, "<ProtolType>3</ProtolType>"));
    body_test::expect_round_trip(pt_build_net_dev_msg_nvr_devlist_req,
                                 pt_parse_net_dev_msg_nvr_devlist_req, *q);

    auto a = body_test::make<ListRsp>("POST_NET_DEV_MSG_NVR_DEVLIST", true);
    _NET_DEV_MSG_NVR_DEV_ITEM& d = a->body.Devices[0];
    std::strcpy(d.UserName, "admin");
    // The angle brackets must leave the builder as &lt; and &gt;, or the password would be read as
    // markup.
    std::strcpy(d.PassWord, "pw<1>");
    std::strcpy(d.IpV4, "192.168.1.64");
    std::strcpy(d.IpV6, "fe80::1");
    // 70000 is above 65535, so the port has to be held and printed in more than 16 bits.
    d.Port = 70000;
    d.ChannNum = 4;
    d.DevType = 1;
    d.ProtolType = 2;
    d.FromNIC = 1;
    d.Res = 255;
    std::string rest;
    // Slots 1 to 255 are blank but still expected in the text. With the filled slot 0 that makes
    // 256 items, although DeviceCount is 0 at this point.
    for (int i = 1; i < 256; ++i) rest += kEmptyDev;
    EXPECT_EQ(body_test::golden(pt_build_net_dev_msg_nvr_devlist_rsp, *a),
              post_doc("POST_NET_DEV_MSG_NVR_DEVLIST", true,
                       "<DeviceCount>0</DeviceCount><Devices><Item><UserName>admin</UserName>"
                       "<PassWord>pw&lt;1&gt;</PassWord><IpAddr><IpV4>192.168.1.64</IpV4>"
                       "<IpV6>fe80::1</IpV6></IpAddr><Port>70000</Port><ChannNum>4</ChannNum>"
                       "<DevType>1</DevType><ProtolType>2</ProtolType><FromNIC>1</FromNIC>"
                       "<Res>255</Res></Item>" +
                           rest + "</Devices>"));
    // The count now says one entry while the last slot is filled as well. A builder or parser that
    // stopped at the count would lose slot 255 and fail the round trip.
    a->body.DeviceCount = 1;
    a->body.Devices[255] = d;  // entries beyond the count travel too
    body_test::expect_round_trip(pt_build_net_dev_msg_nvr_devlist_rsp,
                                 pt_parse_net_dev_msg_nvr_devlist_rsp, *a);
}

TEST(NvrDevListBody, ReaderIgnoresTheCount) {
    // Slots go by position among the children, not by tag name. Skip uses up slot 1 but none of
    // its content is read, so Devices[1].Port stays 0.
    std::string items = "<Item><Port>1</Port></Item><Skip><Port>9</Port></Skip>";
    // This third child lands in slot 2. Its IpV4 sits outside IpAddr and is ignored, while the
    // IpV6 in the right place is cut from 60 to 47 characters.
    items += "<Item><IpV4>1.1.1.1</IpV4><IpAddr><IpV6>" + std::string(60, '6') +
             "</IpV6></IpAddr><DevType>300</DevType></Item>";
    // Three children come before these, so the port equals the slot number. The loop makes 300
    // children in total, and those from 256 on must be dropped without touching slot 255.
    for (int i = 3; i < 300; ++i) items += "<Item><Port>" + std::to_string(i) + "</Port></Item>";
    auto p = body_test::parse_request<ListRsp>(
        pt_parse_net_dev_msg_nvr_devlist_rsp,
        "<DeviceCount>3</DeviceCount><Devices>" + items + "</Devices>");
    // The count is stored as sent, though far more than three entries are read.
    EXPECT_EQ(p->body.DeviceCount, 3);
    EXPECT_EQ(p->body.Devices[0].Port, 1);
    EXPECT_EQ(p->body.Devices[1].Port, 0);
    EXPECT_STREQ(p->body.Devices[2].IpV4, "");
    EXPECT_EQ(std::string(p->body.Devices[2].IpV6), std::string(47, '6'));
    // DevType keeps only its low 8 bits: 300 - 256 = 44. It wraps rather than clamps.
    EXPECT_EQ(p->body.Devices[2].DevType, 44);
    EXPECT_EQ(p->body.Devices[4].Port, 4);
    EXPECT_EQ(p->body.Devices[255].Port, 255);
}

TEST(PlatformRegisterBody, RequestAnswerAndKeepAlive) {
    auto r = body_test::make<_NET_DEV_MSG_PF_REGISTER_REQ>("POST_NET_DEV_MSG_PF_REGISTER", false);
    std::strcpy(r->body.Passwd, "secret");
    std::strcpy(r->body.Ingress, "a=1;b=2");
    // A negative value shows that the field is written as a signed number.
    r->body.OEMID = -7;
    EXPECT_EQ(body_test::golden(pt_build_net_dev_msg_pf_register_req, *r),
              post_doc("POST_NET_DEV_MSG_PF_REGISTER", false,
                       "<DevID></DevID><Passwd>secret</Passwd><Ingress>a=1;b=2</Ingress>"
                       "<OEMID>-7</OEMID>"));
    body_test::expect_round_trip(pt_build_net_dev_msg_pf_register_req,
                                 pt_parse_net_dev_msg_pf_register_req, *r);
    // The elements come in a different order from the one the builder writes, so the parser has to
    // find them by name. Text that is not a number reads as 0, and overlong strings are cut to 15
    // and 127 characters.
    auto p = body_test::parse_request<_NET_DEV_MSG_PF_REGISTER_REQ>(
        pt_parse_net_dev_msg_pf_register_req, "<OEMID>abc</OEMID><Passwd>" + std::string(20, 'p') +
                                                  "</Passwd><Ingress>" + std::string(200, 'g') +
                                                  "</Ingress>");
    EXPECT_EQ(p->body.OEMID, 0);
    EXPECT_EQ(std::string(p->body.Passwd), std::string(15, 'p'));
    EXPECT_EQ(std::string(p->body.Ingress), std::string(127, 'g'));

    auto a = body_test::make<_NET_DEV_MSG_PF_REGISTER_RSP>("POST_NET_DEV_MSG_PF_REGISTER", true);
    a->body.KeepAlive = 30;
    EXPECT_EQ(body_test::golden(pt_build_net_dev_msg_pf_register_rsp, *a),
              post_doc("POST_NET_DEV_MSG_PF_REGISTER", true, "<KeepAlive>30</KeepAlive>"));
    body_test::expect_round_trip(pt_build_net_dev_msg_pf_register_rsp,
                                 pt_parse_net_dev_msg_pf_register_rsp, *a);
    // With a non-zero error in the header the answer carries no body fields, so KeepAlive must
    // vanish from the text even though the record still holds 30.
    a->hdr.err = 5;
    EXPECT_EQ(body_test::golden(pt_build_net_dev_msg_pf_register_rsp, *a).find("KeepAlive"),
              std::string::npos);

    auto k = body_test::make<_NET_DEV_MSG_PF_KEEPALIVE_RSP>("POST_NET_DEV_MSG_PF_KEEPALIVE", true);
    k->body = {1765000000, 60};
    EXPECT_EQ(body_test::golden(pt_build_net_dev_msg_pf_keepalive, *k),
              post_doc("POST_NET_DEV_MSG_PF_KEEPALIVE", true,
                       "<UTCTime>1765000000</UTCTime><KeepAlive>60</KeepAlive>"));
    body_test::expect_round_trip(pt_build_net_dev_msg_pf_keepalive,
                                 pt_parse_net_dev_msg_pf_keepalive, *k);
    // The two elements are swapped against the builder's order. The byte comparison below then
    // checks both fields at once against the record built earlier.
    auto pk = body_test::parse_request<_NET_DEV_MSG_PF_KEEPALIVE_RSP>(
        pt_parse_net_dev_msg_pf_keepalive,
        "<KeepAlive>60</KeepAlive><UTCTime>1765000000</UTCTime>");
    EXPECT_EQ(std::memcmp(&pk->body, &k->body, sizeof k->body), 0);
}

TEST(PlatformRegisterBody, MediaServerLookup) {
    auto r = body_test::make<_NET_DEV_MSG_PF_GETMDS_REQ>("POST_NET_DEV_MSG_PF_GETMDS", false);
    std::strcpy(r->body.DevID, "dev-01");
    std::strcpy(r->body.Ingress, "x");
    EXPECT_EQ(
        body_test::golden(pt_build_net_dev_msg_pf_getmds_req, *r),
        post_doc("POST_NET_DEV_MSG_PF_GETMDS", false, "<DevID>dev-01</DevID><Ingress>x</Ingress>"));
    body_test::expect_round_trip(pt_build_net_dev_msg_pf_getmds_req,
                                 pt_parse_net_dev_msg_pf_getmds_req, *r);

    auto a = body_test::make<_NET_DEV_MSG_PF_GETMDS_RSP>("POST_NET_DEV_MSG_PF_GETMDS", true);
    std::strcpy(a->body.IpV4, "10.1.2.3");
    a->body.Port = 6000;
    EXPECT_EQ(body_test::golden(pt_build_net_dev_msg_pf_getmds_rsp, *a),
              post_doc("POST_NET_DEV_MSG_PF_GETMDS", true,
                       "<Ip><IpV4>10.1.2.3</IpV4><IpV6></IpV6></Ip><Port>6000</Port>"));
    body_test::expect_round_trip(pt_build_net_dev_msg_pf_getmds_rsp,
                                 pt_parse_net_dev_msg_pf_getmds_rsp, *a);
    // Only an Ip group directly under the content counts. The bare IpV4 is too shallow and the one
    // under X too deep, so the address stays empty while Port is still read.
    auto p = body_test::parse_request<_NET_DEV_MSG_PF_GETMDS_RSP>(
        pt_parse_net_dev_msg_pf_getmds_rsp,
        "<IpV4>9.9.9.9</IpV4><Port>7000</Port><X><Ip><IpV4>8.8.8.8</IpV4></Ip></X>");
    EXPECT_STREQ(p->body.IpV4, "");
    EXPECT_EQ(p->body.Port, 7000);
}

TEST(PlatformRegisterBody, MediaKeepAliveAnswerClampsLikeItsFamily) {
    auto a = body_test::make<_MSG_MDSKEEPALIVE_RSP>("POST_MSG_MDSKEEPALIVE", true);
    a->body.UTCTime = 1765000000;
    std::string text = body_test::golden(pt_build_msg_mdskeepalive_rsp, *a);
    EXPECT_NE(text.find("<Content><UTCTime>1765000000</UTCTime></Content>"), std::string::npos)
        << text;
    body_test::expect_round_trip(pt_build_msg_mdskeepalive_rsp, pt_parse_msg_mdskeepalive_rsp, *a);
    // 99999999999 does not fit in 32 bits and must stop at INT32_MAX, unlike DevType in the device
    // list, which wraps.
    auto p = body_test::parse_request<_MSG_MDSKEEPALIVE_RSP>(pt_parse_msg_mdskeepalive_rsp,
                                                             "<UTCTime>99999999999</UTCTime>");
    EXPECT_EQ(p->body.UTCTime, INT32_MAX);
}

}  // namespace
