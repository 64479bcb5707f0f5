// Platform registration, wireless and dial-up link, time and NTP bodies.
#include "pt_settings_link.h"

#include <gtest/gtest.h>

#include <cstring>

#include "pt_body_test_util.h"

namespace {

using namespace body_test;

// Fills the fields the two SIP structs have in common, so one template serves both. Region exists
// on only one of them and is set by the test itself. MediaCh2ID, AlarmCh1ID, Maker, CivilCode,
// ParentID and InstallAddr are left untouched, and sip_tail_xml() expects them as empty elements,
// so a value added here needs the same change there.
template <class T>
void fill_sip(T& b) {
    std::strcpy(b.DeviceId, "34020000001320000001");
    std::strcpy(b.DevicePwd, "12345678");
    std::strcpy(b.ServerId, "34020000002000000001");
    std::strcpy(b.ServerIpAddr, "10.0.0.5");
    b.ServerPort = 5060;
    b.LocalMsgPort = 5061;
    b.Enable = 1;
    b.DefStream = 2;
    b.ProtocolType = 3;
    b.Parental = 4;
    // Negative here and in LongtiTude, so a builder or parser that drops the sign shows up in the
    // round trip.
    b.Expires = -5;
    b.RegInterval = 60;
    b.Heartbeat = 30;
    b.TimeOutCnt = 3;
    b.SecrectAttr = 0;
    std::strcpy(b.MediaCh1ID, "m1");
    std::strcpy(b.AlarmCh2ID, "a2");
    std::strcpy(b.Owner, "o");
    std::strcpy(b.Block, "b");
    b.LatiTude = 3990;
    b.LongtiTude = -11640;
}

// Expected text from ServerIpAddr to the end, in the exact order the builders write it. The ids
// and password are kept out because the SIP B body puts Region between them and this tail. The
// server address is the one field wrapped in an inner Addr element, although the struct holds it
// as a plain string.
std::string sip_tail_xml() {
    return leaf("ServerIpAddr", leaf("Addr", "10.0.0.5")) + num("ServerPort", 5060) +
           num("LocalMsgPort", 5061) + num("Enable", 1) + num("DefStream", 2) +
           num("ProtocolType", 3) + num("Parental", 4) + num("Expires", -5) +
           num("RegInterval", 60) + num("Heartbeat", 30) + num("TimeOutCnt", 3) +
           num("SecrectAttr", 0) + leaf("MediaCh1ID", "m1") + leaf("MediaCh2ID", "") +
           leaf("AlarmCh1ID", "") + leaf("AlarmCh2ID", "a2") + leaf("Owner", "o") +
           leaf("Maker", "") + leaf("CivilCode", "") + leaf("ParentID", "") +
           leaf("InstallAddr", "") + num("LatiTude", 3990) + num("LongtiTude", -11640) +
           leaf("Block", "b");
}

TEST(SipBodies, BuildParseRoundTrip) {
    auto g = answer<_NET_DEV_GB28181_CFG>("GET_NET_DEV_PARAM_GB28181_CFG");
    fill_sip(g.body);
    // Both bodies begin with these three elements, so the same head is used again in the SIP B
    // check below.
    const std::string head = leaf("DeviceId", "34020000001320000001") +
                             leaf("DevicePwd", "12345678") +
                             leaf("ServerId", "34020000002000000001");
    EXPECT_EQ(content(pt_build_net_dev_param_gb28181_cfg, g), head + sip_tail_xml());
    expect_round_trip(pt_build_net_dev_param_gb28181_cfg, pt_parse_net_dev_param_gb28181_cfg, g);

    auto s = answer<_NET_DEV_SIP_B_CFG>("GET_NET_DEV_PARAM_SIP_B_CFG");
    fill_sip(s.body);
    // Region is written after ServerId and before ServerIpAddr; moving it in the builder breaks
    // this comparison even though the round trip would still pass.
    std::strcpy(s.body.Region, "east");
    EXPECT_EQ(content(pt_build_net_dev_param_sip_b_cfg, s),
              head + leaf("Region", "east") + sip_tail_xml());
    expect_round_trip(pt_build_net_dev_param_sip_b_cfg, pt_parse_net_dev_param_sip_b_cfg, s);
}

TEST(SipBodies, Quirks) {
    // One document is fed to both parsers. It holds an element only SIP B knows, an Addr outside
    // its wrapper, text too long for its field, a number too big for 16 bits, and Block at the end
    // to show that parsing went on past all of these.
    const std::string doc = leaf("Region", "r") + leaf("Addr", "outside") +
                            leaf("ServerIpAddr", leaf("Addr", std::string(300, 's'))) +
                            num("ServerPort", 70000) + num("Expires", -5) +
                            leaf("DevicePwd", std::string(20, 'p')) + leaf("Block", "blk");
    auto g = parse<_NET_DEV_GB28181_CFG>(pt_parse_net_dev_param_gb28181_cfg, doc);
    // Text that is too long is cut, not refused: 300 characters become 255 here, and the 20 of
    // DevicePwd become 15.
    EXPECT_EQ(std::string(g.body.ServerIpAddr), std::string(255, 's'));
    // The number keeps its low 16 bits: 70000 - 65536 = 4464. The ports of the service body follow
    // another rule and read such a value as 0.
    EXPECT_EQ(g.body.ServerPort, 4464);
    EXPECT_EQ(g.body.Expires, -5);
    EXPECT_EQ(std::string(g.body.DevicePwd), std::string(15, 'p'));
    EXPECT_STREQ(g.body.Block, "blk");
    // ServerId does not occur in the document, so it stays empty.
    EXPECT_STREQ(g.body.ServerId, "");

    auto s = parse<_NET_DEV_SIP_B_CFG>(pt_parse_net_dev_param_sip_b_cfg, doc);
    EXPECT_STREQ(s.body.Region, "r");
    EXPECT_STREQ(s.body.Block, "blk");
    // In the document above the inner Addr comes after the stray one and would overwrite it
    // anyway. A lone Addr proves the point: without the ServerIpAddr wrapper it is not stored.
    s = parse<_NET_DEV_SIP_B_CFG>(pt_parse_net_dev_param_sip_b_cfg, leaf("Addr", "x"));
    EXPECT_STREQ(s.body.Region, "");
    EXPECT_STREQ(s.body.ServerIpAddr, "");
}

TEST(AccessPointListBody, CountBoundsTheList) {
    auto r = answer<_NET_DEV_WIFI_APSET>("GET_NET_DEV_PARAM_WIFI_APSET");
    r.body.Count = 1;
    std::strcpy(r.body.APs[0].EssId, "lab");
    r.body.APs[0] = {"lab", 2, 1, 3, 80, 54};
    // Filled but beyond Count, so it must not turn up in the expected text below.
    r.body.APs[1] = {"hidden", 1, 1, 1, 1, 1};
    EXPECT_EQ(content(pt_build_net_dev_param_wifi_apset, r),
              num("Count", 1) +
                  leaf("APs", leaf("Item", leaf("EssId", "lab") + num("Security", 2) +
                                               num("Authentication", 1) + num("EncryptType", 3) +
                                               num("Quality", 80) + num("BitRate", 54))));

    // Count is larger than the 32 entries filled next, so builder and parser have to stop at the
    // end of the list and not at Count. The entries carry values from 0 down to -31 in the third
    // field, which also exercises signed numbers.
    r.body.Count = 40;
    for (int i = 0; i < 32; ++i) r.body.APs[i] = {"ap", i, -i, 0, 0, i * 2};
    std::string text = content(pt_build_net_dev_param_wifi_apset, r);
    EXPECT_NE(text.find("<APs><Item>"), std::string::npos);
    expect_round_trip(pt_build_net_dev_param_wifi_apset, pt_parse_net_dev_param_wifi_apset, r);

    // The list stands before Count here. While it is read the count is still 0, so no entry is
    // stored, yet Count itself ends up as 1.
    auto p = parse<_NET_DEV_WIFI_APSET>(
        pt_parse_net_dev_param_wifi_apset,
        leaf("APs", leaf("Item", leaf("EssId", std::string(70, 'e')))) + num("Count", 1));
    EXPECT_EQ(p.body.Count, 1u);
    EXPECT_STREQ(p.body.APs[0].EssId, "");
    // The same elements with Count first: now the entry is stored, and its 70 character name is
    // cut to 63.
    p = parse<_NET_DEV_WIFI_APSET>(
        pt_parse_net_dev_param_wifi_apset,
        num("Count", 1) + leaf("APs", leaf("Item", leaf("EssId", std::string(70, 'e')))));
    EXPECT_EQ(std::string(p.body.APs[0].EssId), std::string(63, 'e'));
}

TEST(DialLinkBodies, PppoeAndPpp) {
    auto e = answer<_NET_DEV_PPPOECFG>("GET_NET_DEV_PARAM_PPPOECFG");
    e.body.EnablePPPOE = 1;
    e.body.NICUsed = 0;
    std::strcpy(e.body.IPAddr.IpV4, "100.64.0.1");
    std::strcpy(e.body.UserName, "isp");
    std::strcpy(e.body.Passwd, "pw");
    e.body.Status = 2;
    e.body.OnlineTime = 3600;
    EXPECT_EQ(content(pt_build_net_dev_param_pppoecfg, e),
              num("EnablePPPOE", 1) + num("NICUsed", 0) + ip("IPAddr", "100.64.0.1", "") +
                  leaf("UserName", "isp") + leaf("Passwd", "pw") + num("Status", 2) +
                  num("OnlineTime", 3600));
    expect_round_trip(pt_build_net_dev_param_pppoecfg, pt_parse_net_dev_param_pppoecfg, e);
    // The address belongs to the IPAddr group, so the nested value is the one expected, cut from
    // 20 characters to 15. The IpV4 in front of it stands outside any group.
    auto ep =
        parse<_NET_DEV_PPPOECFG>(pt_parse_net_dev_param_pppoecfg,
                                 leaf("IpV4", "1.1.1.1") + ip("IPAddr", std::string(20, '2'), ""));
    EXPECT_EQ(std::string(ep.body.IPAddr.IpV4), std::string(15, '2'));

    auto p = answer<_NET_DEV_PPPCFG>("GET_NET_DEV_PARAM_PPPCFG");
    std::strcpy(p.body.RemoteIP.IpV4, "10.1.1.1");
    std::strcpy(p.body.LocalIP.IpV4, "10.1.1.2");
    // Exactly 15 characters, the longest dotted IPv4 text and the most an IpV4 field keeps, so it
    // has to survive the round trip uncut.
    std::strcpy(p.body.LocalNetmask.IpV4, "255.255.255.255");
    std::strcpy(p.body.UserName, "u");
    // The password element is spelled differently in each dial body: Passwd for PPPoE, PassWord
    // here and Password in the mobile one. The spelling is part of the format and cannot be
    // unified.
    std::strcpy(p.body.PassWord, "p");
    p.body.PPPMode = 1;
    p.body.Redial = 1;
    p.body.RedialMode = 2;
    p.body.DataEncrypt = 0;
    p.body.Mtu = 1500;
    std::strcpy(p.body.TelNumber, "*99#");
    EXPECT_EQ(content(pt_build_net_dev_param_pppcfg, p),
              ip("RemoteIP", "10.1.1.1", "") + ip("LocalIP", "10.1.1.2", "") +
                  ip("LocalNetmask", "255.255.255.255", "") + leaf("UserName", "u") +
                  leaf("PassWord", "p") + num("PPPMode", 1) + num("Redial", 1) +
                  num("RedialMode", 2) + num("DataEncrypt", 0) + num("Mtu", 1500) +
                  leaf("TelNumber", "*99#"));
    expect_round_trip(pt_build_net_dev_param_pppcfg, pt_parse_net_dev_param_pppcfg, p);
}

TEST(DialLinkBodies, MobileDialUpGroups) {
    // The struct is flat but the document is grouped: DialNum to VerifyProtocal go inside
    // PppdParam, and the three QoS values inside QosParam. Both groups have a child called Res,
    // stored as PppdRes and QosRes, so the parser must know which group it is in.
    auto r = answer<_NET_DEV_DIALPARAM>("GET_NET_DEV_PARAM_DIALPARAM");
    r.body.Enable3G = 1;
    r.body.DialMethod = 2;
    r.body.SwitchMethod = 3;
    r.body.EnaAlarmInDial = 4;
    r.body.OffLineTime = 600;
    std::strcpy(r.body.DialNum, "*99#");
    std::strcpy(r.body.UserName, "card");
    std::strcpy(r.body.Password, "pin");
    std::strcpy(r.body.Apn, "internet");
    std::strcpy(r.body.LocalIp.IpV4, "10.2.0.1");
    r.body.Mtu = 1400;
    r.body.VerifyProtocal = 1;
    r.body.MaxBitUL = 512;
    r.body.MaxBitDL = 2048;
    r.body.TrafficClass = 3;
    std::strcpy(r.body.UimNumber, "8986");
    // In Base64 0xFB gives the digits for 62 and 48, so Res2 starts with "+w". With 30 more digits
    // that makes 32, or 24 bytes without padding.
    r.body.Res2[0] = 0xFB;
    const std::string zeros10 = "AAAAAAAAAAAAAA==";  // 10 bytes
    EXPECT_EQ(content(pt_build_net_dev_param_dialparam, r),
              num("Enable3G", 1) + num("DialMethod", 2) + num("SwitchMethod", 3) +
                  num("EnaAlarmInDial", 4) + leaf("Res1", zeros10) + num("OffLineTime", 600) +
                  leaf("PppdParam", leaf("DialNum", "*99#") + leaf("UserName", "card") +
                                        leaf("Password", "pin") + leaf("Apn", "internet") +
                                        ip("LocalIp", "10.2.0.1", "") + ip("RemoteIp", "", "") +
                                        num("Mtu", 1400) + num("VerifyProtocal", 1) +
                                        leaf("Res", std::string(32, 'A') + "AA==")) +
                  leaf("QosParam", num("MaxBitUL", 512) + num("MaxBitDL", 2048) +
                                       num("TrafficClass", 3) + leaf("Res", "AAAAAAAAAA==")) +
                  leaf("UimNumber", "8986") + leaf("Res2", "+w" + std::string(30, 'A')));
    // These are the last bytes of the three reserved areas: 25, 7 and 10 bytes long. Losing the
    // tail of an area in either direction would fail the round trip.
    r.body.PppdRes[24] = 1;
    r.body.QosRes[6] = 2;
    r.body.Res1[9] = 3;
    expect_round_trip(pt_build_net_dev_param_dialparam, pt_parse_net_dev_param_dialparam, r);

    // The Base64 text decodes to ten 0xFF bytes. That is too long for the 7 bytes of QosRes, which
    // therefore stays all zero, but fits the 25 bytes of PppdRes, where it fills indexes 0 to 9
    // and leaves the rest zero. UserName outside PppdParam is ignored.
    auto p = parse<_NET_DEV_DIALPARAM>(
        pt_parse_net_dev_param_dialparam,
        leaf("UserName", "outside") + leaf("QosParam", leaf("Res", "/////////////w==")) +
            leaf("PppdParam", leaf("Res", "/////////////w==") + num("Mtu", 70000)));
    EXPECT_STREQ(p.body.UserName, "");
    for (uint8_t b : p.body.QosRes) EXPECT_EQ(b, 0);
    EXPECT_EQ(p.body.PppdRes[0], 0xFF);
    EXPECT_EQ(p.body.PppdRes[9], 0xFF);
    EXPECT_EQ(p.body.PppdRes[10], 0);
    EXPECT_EQ(p.body.Mtu, 4464);
}

TEST(TimeBodies, TimeAndNtp) {
    auto t = answer<_NET_DEV_TIME_EX>("GET_NET_DEV_PARAM_TIME");
    // Positional, in the same order as the elements expected below. Date is the day of the month,
    // while Day is a separate field near the end, so the two are easy to mix up.
    t.body = {8, 2019, 3, 5, 8, 9, 10, 3, 0};
    EXPECT_EQ(content(pt_build_net_dev_param_time, t),
              num("Zone", 8) + num("Year", 2019) + num("Month", 3) + num("Date", 5) +
                  num("Hour", 8) + num("Minute", 9) + num("Second", 10) + num("Day", 3) +
                  num("MilliSec", 0));
    t.body.Zone = -12;
    t.body.MilliSec = 999;
    expect_round_trip(pt_build_net_dev_param_time, pt_parse_net_dev_param_time, t);
    // The parser does no calendar check: Month 13 is stored as it is. Year is reduced to 16 bits,
    // 70000 to 4464, elements may come in any order, and the absent Day and MilliSec read as 0.
    auto tp = parse<_NET_DEV_TIME_EX>(pt_parse_net_dev_param_time,
                                      num("Year", 70000) + num("Zone", -12) + num("Month", 13));
    EXPECT_EQ(tp.body.Year, 4464);
    EXPECT_EQ(tp.body.Zone, -12);
    EXPECT_EQ(tp.body.Month, 13);
    EXPECT_EQ(tp.body.Day, 0);
    EXPECT_EQ(tp.body.MilliSec, 0);

    auto n = answer<_NET_DEV_NTPCFG>("GET_NET_DEV_PARAM_NTPCFG");
    n.body.EnableNTP = 1;
    n.body.EnableDST = 0;
    std::strcpy(n.body.NTPServer, "pool.ntp.example");
    n.body.TimeZone = -5;
    n.body.UpdateInterval = 24;
    n.body.WebTimeSync = 1;
    EXPECT_EQ(content(pt_build_net_dev_param_ntpcfg, n),
              num("EnableNTP", 1) + num("EnableDST", 0) +
                  leaf("NTPServer", leaf("Addr", "pool.ntp.example")) + num("TimeZone", -5) +
                  num("UpdateInterval", 24) + num("WebTimeSync", 1));
    expect_round_trip(pt_build_net_dev_param_ntpcfg, pt_parse_net_dev_param_ntpcfg, n);
    // As with the SIP server address, NTPServer is a plain string in the struct but an inner Addr
    // in the document. An Addr without that wrapper is not taken, and a long one is cut to 255
    // characters.
    auto np = parse<_NET_DEV_NTPCFG>(pt_parse_net_dev_param_ntpcfg, leaf("Addr", "outside"));
    EXPECT_STREQ(np.body.NTPServer, "");
    np = parse<_NET_DEV_NTPCFG>(pt_parse_net_dev_param_ntpcfg,
                                leaf("NTPServer", leaf("Addr", std::string(300, 'n'))));
    EXPECT_EQ(std::string(np.body.NTPServer), std::string(255, 'n'));
}

}  // namespace
