// Device settings and server bodies: base, power, alarm host, platform
// registration, FTP, SMTP, DDNS, HTTP; and the encoders' rate control.
#include "pt_settings_host.h"

#include <gtest/gtest.h>

#include <cstring>

#include "pt_body_test_util.h"
#include "pt_settings_venc_rc.h"

namespace {

using namespace body_test;

// Checks the codecs of the device, server and encoder rate control settings. Each test fills a
// body, compares the exact text it builds, runs a build and parse round trip, and in most cases
// parses odd input to pin limits on length, number width and nesting. The helper here makes the
// nested form used for hosts and mail addresses, where the text sits in an Addr element inside the
// named one. Since many elements share the name Addr, the parsers must bind it by its parent,
// which several tests probe with a stray Addr at the top level.
std::string addr(const std::string& name, const std::string& text) {
    return leaf(name, leaf("Addr", text));
}

// The fields from DevIRId to Res are flat members of the body but travel inside NvrCfg, between
// VoMode and InVolume.
TEST(BaseBody, RecorderGroupHasItsOwnNames) {
    auto r = answer<_NET_DEV_BASECFG>("GET_NET_DEV_PARAM_BASECFG");
    std::strcpy(r.body.DevName, "NVR");
    r.body.Language = 1;
    r.body.VideoMode = 2;
    r.body.RecordRecycle = 3;
    r.body.VoMode = 4;
    r.body.DevIRId = -8;
    r.body.StandbyTime = 5;
    r.body.BootGuide = 6;
    r.body.MainVideoOut = 7;
    r.body.MainResolution = 8;
    r.body.AuxEnable = 9;
    r.body.AuxResolution = 10;
    r.body.UdpCapStream = 255;
    // Res is one byte here: 0x41 splits into the six-bit values 16 and 16, which gives "QQ==".
    r.body.Res[0] = 0x41;
    r.body.InVolume = 11;
    r.body.OutVolume = 12;
    r.body.GSensorLevel = 13;
    r.body.AudioTipsMask = 14;
    EXPECT_EQ(content(pt_build_net_dev_param_basecfg, r),
              leaf("DevName", "NVR") + num("Language", 1) + num("VideoMode", 2) +
                  num("RecordRecycle", 3) + num("VoMode", 4) +
                  leaf("NvrCfg", num("DevIRId", -8) + num("StandbyTime", 5) + num("BootGuide", 6) +
                                     num("MainVideoOut", 7) + num("MainResolution", 8) +
                                     num("AuxEnable", 9) + num("AuxResolution", 10) +
                                     num("UdpCapStream", 255) + leaf("Res", "QQ==")) +
                  num("InVolume", 11) + num("OutVolume", 12) + num("GSensorLevel", 13) +
                  num("AudioTipsMask", 14));
    expect_round_trip(pt_build_net_dev_param_basecfg, pt_parse_net_dev_param_basecfg, r);

    // Names count only at their own level. DevIRId and Res outside NvrCfg are ignored, and so is
    // InVolume inside it, while StandbyTime in its right place is read. The inner Res "AQID" holds
    // three bytes for a one-byte field and is refused, so the byte stays 0.
    auto p = parse<_NET_DEV_BASECFG>(
        pt_parse_net_dev_param_basecfg,
        num("DevIRId", 5) + leaf("Res", "QQ==") + leaf("DevName", std::string(40, 'd')) +
            leaf("NvrCfg", num("InVolume", 9) + num("StandbyTime", 2) + leaf("Res", "AQID")));
    EXPECT_EQ(p.body.DevIRId, 0);
    EXPECT_EQ(p.body.InVolume, 0);
    EXPECT_EQ(p.body.StandbyTime, 2);
    EXPECT_EQ(p.body.Res[0], 0);
    EXPECT_EQ(std::string(p.body.DevName), std::string(31, 'd'));
    // A Res of the right size is taken: "Bw==" is the single byte 7. So the 0 above came from
    // level and size, not from a field that is never read.
    p = parse<_NET_DEV_BASECFG>(pt_parse_net_dev_param_basecfg,
                                leaf("NvrCfg", leaf("Res", "Bw==")));
    EXPECT_EQ(p.body.Res[0], 7);
}

TEST(PowerBody, BuildParseRoundTrip) {
    auto r = answer<_NET_DEV_POWER_CFG>("GET_NET_DEV_PARAM_POWER_CFG");
    r.body.DelaySec = 30;
    r.body.Enable = 1;
    // This is the last of 27 bytes, which fill 36 characters without padding. Its low six bits are
    // all set, so only the final character changes, from A to a slash.
    r.body.Res[26] = 0x3F;
    EXPECT_EQ(content(pt_build_net_dev_param_power_cfg, r),
              num("DelaySec", 30) + num("Enable", 1) + leaf("Res", std::string(35, 'A') + "/"));
    expect_round_trip(pt_build_net_dev_param_power_cfg, pt_parse_net_dev_param_power_cfg, r);

    // 36 characters decode to exactly 27 bytes and are stored. 40 decode to 30 bytes, too many,
    // and 35 is no multiple of four; both leave the whole field at 0. First and last byte are
    // checked so that a partial copy would show.
    struct Case {
        std::string res;
        uint8_t first;
    } cases[] = {
        {std::string(36, '/'), 0xFF}, {std::string(40, '/'), 0}, {std::string(35, '/'), 0}};
    for (const Case& c : cases) {
        auto p = parse<_NET_DEV_POWER_CFG>(
            pt_parse_net_dev_param_power_cfg,
            num("Enable", 256) + num("DelaySec", -5) + leaf("Res", c.res));
        // Enable keeps only 8 bits, so 256 becomes 0, while DelaySec is signed and keeps -5.
        EXPECT_EQ(p.body.Enable, 0);
        EXPECT_EQ(p.body.DelaySec, -5);
        EXPECT_EQ(p.body.Res[0], c.first) << c.res.size();
        EXPECT_EQ(p.body.Res[26], c.first) << c.res.size();
    }
}

TEST(AlarmHostBody, AddressLivesInItsContainer) {
    auto r = answer<_NET_DEV_ALARMHOST_CFG>("GET_NET_DEV_PARAM_ALARMHOST_CFG");
    r.body.Enable = 1;
    std::strcpy(r.body.Host, "alarm.example");
    r.body.Port = 15002;
    r.body.Type = 2;
    r.body.Protol = -1;
    EXPECT_EQ(content(pt_build_net_dev_param_alarmhost_cfg, r),
              num("Enable", 1) + addr("Host", "alarm.example") + num("Port", 15002) +
                  num("Type", 2) + num("Protol", -1));
    expect_round_trip(pt_build_net_dev_param_alarmhost_cfg, pt_parse_net_dev_param_alarmhost_cfg,
                      r);

    // The stray Addr comes before the real host, so it must neither fill Host nor block it. The
    // name is cut from 300 to 255 characters.
    auto p = parse<_NET_DEV_ALARMHOST_CFG>(
        pt_parse_net_dev_param_alarmhost_cfg,
        leaf("Addr", "outside") + addr("Host", std::string(300, 'h')) + num("Protol", -1));
    EXPECT_EQ(std::string(p.body.Host), std::string(255, 'h'));
    EXPECT_EQ(p.body.Protol, -1);
    // In the parse above the real host could have overwritten a wrongly taken Addr. With the stray
    // one alone, Host has to stay empty.
    p = parse<_NET_DEV_ALARMHOST_CFG>(pt_parse_net_dev_param_alarmhost_cfg, leaf("Addr", "x"));
    EXPECT_STREQ(p.body.Host, "");
}

// The identifiers are plain elements, but both server addresses use the nested Addr form. MdsPort
// at 65535 checks the top of the unsigned 16-bit range.
TEST(CmsBody, BuildParseRoundTrip) {
    auto r = answer<_NET_DEV_CMS_CFG>("GET_NET_DEV_PARAM_CMS_CFG");
    r.body.Enable = 1;
    std::strcpy(r.body.PuId, "PU-1");
    std::strcpy(r.body.PuAC, "ac");
    std::strcpy(r.body.CmsIP, "cms.example");
    std::strcpy(r.body.MdsIP, "10.0.0.9");
    r.body.CmsPort = 5000;
    r.body.MdsPort = 65535;
    r.body.TransProtol = 1;
    r.body.State = 3;
    EXPECT_EQ(content(pt_build_net_dev_param_cms_cfg, r),
              num("Enable", 1) + leaf("PuId", "PU-1") + leaf("PuAC", "ac") +
                  addr("CmsIP", "cms.example") + addr("MdsIP", "10.0.0.9") + num("CmsPort", 5000) +
                  num("MdsPort", 65535) + num("TransProtol", 1) + num("State", 3));
    expect_round_trip(pt_build_net_dev_param_cms_cfg, pt_parse_net_dev_param_cms_cfg, r);

    // The two addresses arrive in reverse order, so only the parent's name can tell them apart.
    // CmsPort wraps to 70000 - 65536 = 4464. A PuId of 31 characters just fits, and the 33
    // characters of PuAC are cut to the same length.
    auto p = parse<_NET_DEV_CMS_CFG>(
        pt_parse_net_dev_param_cms_cfg,
        addr("MdsIP", "m") + addr("CmsIP", "c") + num("CmsPort", 70000) +
            leaf("PuId", std::string(31, 'i')) + leaf("PuAC", std::string(33, 'a')));
    EXPECT_STREQ(p.body.MdsIP, "m");
    EXPECT_STREQ(p.body.CmsIP, "c");
    EXPECT_EQ(p.body.CmsPort, 4464);
    EXPECT_EQ(std::string(p.body.PuId), std::string(31, 'i'));
    EXPECT_EQ(std::string(p.body.PuAC), std::string(31, 'a'));
}

TEST(FtpSmtpBodies, BuildParseRoundTrip) {
    auto f = answer<_NET_DEV_FTPUPLOAD_CFG>("GET_NET_DEV_PARAM_FTPUPLOAD_CFG");
    std::strcpy(f.body.IpAddr, "ftp.example");
    f.body.Port = 21;
    f.body.DirLevel = 2;
    f.body.TopDirMode = 1;
    f.body.SubDirMode = 3;
    f.body.EnableAnony = 1;
    std::strcpy(f.body.TopCustomDir, "top");
    std::strcpy(f.body.SubCustomDir, "a/b");
    f.body.EnableSSL = 1;
    f.body.EnableConnKeep = 0;
    f.body.Keepalive = 60;
    EXPECT_EQ(content(pt_build_net_dev_param_ftpupload_cfg, f),
              addr("IpAddr", "ftp.example") + num("Port", 21) + leaf("UserName", "") +
                  leaf("PassWord", "") + num("DirLevel", 2) + num("TopDirMode", 1) +
                  num("SubDirMode", 3) + num("EnableAnony", 1) + leaf("TopCustomDir", "top") +
                  leaf("SubCustomDir", "a/b") + num("EnableSSL", 1) + num("EnableConnKeep", 0) +
                  num("Keepalive", 60));
    // The account is filled in only after the exact comparison, which saw both elements empty. The
    // password contains & and <, which XML can't carry as they are, so the round trip passes only
    // if the builder escapes them and the parser restores them.
    std::strcpy(f.body.UserName, "up");
    std::strcpy(f.body.PassWord, "p&ss<");
    expect_round_trip(pt_build_net_dev_param_ftpupload_cfg, pt_parse_net_dev_param_ftpupload_cfg,
                      f);

    // Text limits differ by field: 259 characters for the directory and 15 for the password.
    // Numbers wrap at their own width, so 65536 becomes 0 in the 16-bit Keepalive and 257 becomes
    // 1 in the 8-bit EnableSSL.
    auto fp = parse<_NET_DEV_FTPUPLOAD_CFG>(pt_parse_net_dev_param_ftpupload_cfg,
                                            leaf("TopCustomDir", std::string(300, 't')) +
                                                leaf("PassWord", std::string(20, 'p')) +
                                                num("Keepalive", 65536) + num("EnableSSL", 257));
    EXPECT_EQ(std::string(fp.body.TopCustomDir), std::string(259, 't'));
    EXPECT_EQ(std::string(fp.body.PassWord), std::string(15, 'p'));
    EXPECT_EQ(fp.body.Keepalive, 0);
    EXPECT_EQ(fp.body.EnableSSL, 1);

    // ToAddr2 is left empty on purpose: it must still be written, with an empty Addr inside, and
    // must not move ToAddr3 into its place.
    auto s = answer<_NET_DEV_SMTP_CFG>("GET_NET_DEV_PARAM_SMTP_CFG");
    std::strcpy(s.body.IpAddr, "smtp.example");
    s.body.Port = 465;
    s.body.SSLEnable = 1;
    std::strcpy(s.body.FromAddr, "cam@example");
    std::strcpy(s.body.FromUserName, "cam");
    std::strcpy(s.body.FromPassWord, "secret");
    std::strcpy(s.body.ToAddr1, "a@example");
    std::strcpy(s.body.ToAddr3, "c@example");
    EXPECT_EQ(content(pt_build_net_dev_param_smtp_cfg, s),
              addr("IpAddr", "smtp.example") + num("Port", 465) + num("SSLEnable", 1) +
                  addr("FromAddr", "cam@example") + leaf("FromUserName", "cam") +
                  leaf("FromPassWord", "secret") + addr("ToAddr1", "a@example") +
                  addr("ToAddr2", "") + addr("ToAddr3", "c@example"));
    expect_round_trip(pt_build_net_dev_param_smtp_cfg, pt_parse_net_dev_param_smtp_cfg, s);

    // ToAddr2 alone must not slip into ToAddr1, and the stray Addr must reach no field. Port is
    // ignored because it sits inside IpAddr. SSLEnable keeps 257, so unlike EnableSSL in the FTP
    // body it is wider than 8 bits.
    auto sp = parse<_NET_DEV_SMTP_CFG>(pt_parse_net_dev_param_smtp_cfg,
                                       leaf("Addr", "x") + addr("ToAddr2", "b@example") +
                                           leaf("IpAddr", leaf("Addr", "h") + num("Port", 25)) +
                                           num("SSLEnable", 257));
    EXPECT_STREQ(sp.body.ToAddr2, "b@example");
    EXPECT_STREQ(sp.body.ToAddr1, "");
    EXPECT_STREQ(sp.body.IpAddr, "h");
    EXPECT_EQ(sp.body.Port, 0);
    EXPECT_EQ(sp.body.SSLEnable, 257);
}

TEST(DdnsHttpBodies, BuildParseRoundTrip) {
    auto d = answer<_NET_DEV_DDNS_CFG>("GET_NET_DEV_PARAM_DDNS_CFG");
    std::strcpy(d.body.Account, "cam1.ddns");
    std::strcpy(d.body.UserName, "u");
    std::strcpy(d.body.PassWord, "pw");
    d.body.Enable = 1;
    d.body.Type = 2;
    d.body.Port = 80;
    d.body.UpdateInterval = 65535;
    EXPECT_EQ(content(pt_build_net_dev_param_ddns_cfg, d),
              leaf("Account", "cam1.ddns") + leaf("UserName", "u") + leaf("PassWord", "pw") +
                  num("Enable", 1) + num("Type", 2) + num("Port", 80) +
                  num("UpdateInterval", 65535));
    expect_round_trip(pt_build_net_dev_param_ddns_cfg, pt_parse_net_dev_param_ddns_cfg, d);
    // Account is cut to 31 characters and PassWord to 15. Enable keeps 256 here, while the HTTP
    // body below turns the same input into 0: fields of one name may differ in width from body to
    // body.
    auto dp =
        parse<_NET_DEV_DDNS_CFG>(pt_parse_net_dev_param_ddns_cfg,
                                 leaf("Account", std::string(40, 'a')) +
                                     leaf("PassWord", std::string(20, 'p')) + num("Enable", 256));
    EXPECT_EQ(std::string(dp.body.Account), std::string(31, 'a'));
    EXPECT_EQ(std::string(dp.body.PassWord), std::string(15, 'p'));
    EXPECT_EQ(dp.body.Enable, 256);

    auto h = answer<_NET_DEV_HTTP_CFG>("GET_NET_DEV_PARAM_HTTP_CFG");
    std::strcpy(h.body.Server, "web.example");
    std::strcpy(h.body.UserName, "admin");
    std::strcpy(h.body.PassWord, "x");
    h.body.Port = 8080;
    h.body.Keepalive = 30;
    h.body.Enable = 1;
    h.body.Protocol = 2;
    // Two bytes of 0xFF are 16 set bits, split into six-bit values 63, 63 and 60, the last filled
    // up with two zero bits. That gives "//8=".
    h.body.Res[0] = 0xFF;
    h.body.Res[1] = 0xFF;
    EXPECT_EQ(content(pt_build_net_dev_param_http_cfg, h),
              addr("Server", "web.example") + leaf("UserName", "admin") + leaf("PassWord", "x") +
                  num("Port", 8080) + num("Keepalive", 30) + num("Enable", 1) + num("Protocol", 2) +
                  leaf("Res", "//8="));
    expect_round_trip(pt_build_net_dev_param_http_cfg, pt_parse_net_dev_param_http_cfg, h);

    // Only a value that decodes to a fitting size is stored. "AQI=" gives the bytes 1 and 2;
    // "AQIDBA==" holds four bytes and is refused as a whole, not cut to 1 and 2; "AQ" lacks its
    // padding and is refused as well.
    struct Case {
        const char* res;
        uint8_t b0, b1;
    } cases[] = {{"AQI=", 1, 2}, {"AQIDBA==", 0, 0}, {"", 0, 0}, {"AQ", 0, 0}};
    for (const Case& c : cases) {
        auto hp =
            parse<_NET_DEV_HTTP_CFG>(pt_parse_net_dev_param_http_cfg,
                                     leaf("Addr", "x") + leaf("Res", c.res) + num("Enable", 256));
        EXPECT_STREQ(hp.body.Server, "");
        EXPECT_EQ(hp.body.Enable, 0);
        EXPECT_EQ(hp.body.Res[0], c.b0) << c.res;
        EXPECT_EQ(hp.body.Res[1], c.b1) << c.res;
    }
}

// Lists the elements in the order the builder must write them, with values read from the struct,
// so one helper serves the zero blocks and the filled one. In this block Res is a plain number and
// the last name ends in a small p.
std::string cbr_xml(const _NET_DEV_CBR_PARAM& c) {
    return num("Gop", c.Gop) + num("StatTime", c.StatTime) + num("SrcFrmRate", c.SrcFrmRate) +
           num("DstFrmRate", c.DstFrmRate) + num("BitRate", c.BitRate) +
           num("FluctuateLevel", c.FluctuateLevel) + num("MinIprop", c.MinIprop) +
           num("MaxIprop", c.MaxIprop) + num("MaxQp", c.MaxQp) + num("MinQp", c.MinQp) +
           num("IPQPDelta", c.IPQPDelta) + num("QualityLevel", c.QualityLevel) +
           num("MaxReEncodeTimes", c.MaxReEncodeTimes) + num("Res", c.Res) +
           num("MinIQp", c.MinIQp);
}

// Only Second is filled, so a value written to the wrong stream would show up in Main or Third.
TEST(RateControlBody, EveryStreamAndBlockIsWritten) {
    auto r = answer<_NET_DEV_VENC_RC_PARAM_CFG>("GET_NET_DEV_PARAM_VENC_RC_PARAM");
    r.body.Second.EncType = 1;
    r.body.Second.FlowType = -1;
    // The braces fill the members in declaration order, and cbr_xml then reads them by name.
    // BitRate and the rest are thus compared with the struct itself and not with a second list of
    // numbers.
    r.body.Second.CbrH265Param = {50, 2, 25, 20, -4096, 1, 2, 3, 51, 10, 4, 5, 6, 7, 22};
    r.body.Second.VbrH264Param.MaxBitRate = 8192;
    r.body.Second.VbrH264Param.Res[0] = 0xFF;
    r.body.Second.VbrH264Param.Res[1] = 0xFF;
    r.body.Second.VbrH264Param.MinIQP = 9;
    const _NET_DEV_CBR_PARAM zero_cbr{};
    // The variable rate block differs from cbr_xml in more than its fields: Res is two bytes in
    // base64, here "AAA=", and the last name is MinIQP with a capital P.
    const std::string zero_vbr = num("Gop", 0) + num("StatTime", 0) + num("SrcFrmRate", 0) +
                                 num("DstFrmRate", 0) + num("MaxBitRate", 0) + num("MaxQp", 0) +
                                 num("MinQp", 0) + num("IPQPDelta", 0) + num("ChangePos", 0) +
                                 leaf("Res", "AAA=") + num("MinIprop", 0) + num("MaxIprop", 0) +
                                 num("MinIQP", 0);
    // All four blocks are written whatever EncType and FlowType say, so a reader can't infer from
    // the presence of a block that it is in use.
    const std::string zero_stream = num("EncType", 0) + num("FlowType", 0) +
                                    leaf("CbrH264Param", cbr_xml(zero_cbr)) +
                                    leaf("CbrH265Param", cbr_xml(zero_cbr)) +
                                    leaf("VbrH264Param", zero_vbr) + leaf("VbrH265Param", zero_vbr);
    // Written out in full because the filled block differs from zero_vbr in the middle:
    // MaxBitRate, Res and MinIQP are set and all else stays 0.
    const std::string second =
        num("EncType", 1) + num("FlowType", -1) + leaf("CbrH264Param", cbr_xml(zero_cbr)) +
        leaf("CbrH265Param", cbr_xml(r.body.Second.CbrH265Param)) +
        leaf("VbrH264Param", num("Gop", 0) + num("StatTime", 0) + num("SrcFrmRate", 0) +
                                 num("DstFrmRate", 0) + num("MaxBitRate", 8192) + num("MaxQp", 0) +
                                 num("MinQp", 0) + num("IPQPDelta", 0) + num("ChangePos", 0) +
                                 leaf("Res", "//8=") + num("MinIprop", 0) + num("MaxIprop", 0) +
                                 num("MinIQP", 9)) +
        leaf("VbrH265Param", zero_vbr);
    EXPECT_EQ(content(pt_build_net_dev_param_venc_rc_param_cfg, r),
              leaf("Main", zero_stream) + leaf("Second", second) + leaf("Third", zero_stream));

    scribble(r.body, 11);
    expect_round_trip(pt_build_net_dev_param_venc_rc_param_cfg,
                      pt_parse_net_dev_param_venc_rc_param_cfg, r);
}

TEST(RateControlBody, NamesDifferBetweenTheBlocks) {
    // The streams arrive in reverse order and EncType is missing from Main, so a parser that went
    // by position or carried values over between streams would fail.
    auto p = parse<_NET_DEV_VENC_RC_PARAM_CFG>(
        pt_parse_net_dev_param_venc_rc_param_cfg,
        leaf("Third", num("EncType", 3)) +
            leaf("Second",
                 leaf("VbrH265Param", num("MinIQp", 4) + num("MinIQP", 5) + leaf("Res", "AQID")) +
                     num("EncType", 2)) +
            leaf("Main",
                 leaf("CbrH264Param", num("MinIQP", 6) + num("Res", 300) + num("BitRate", -1)) +
                     leaf("CbrH265Param", num("MinIQp", 7))));
    EXPECT_EQ(p.body.Main.EncType, 0);
    EXPECT_EQ(p.body.Second.EncType, 2);
    EXPECT_EQ(p.body.Third.EncType, 3);
    // Names are case sensitive. Main gives MinIQP to a constant rate block, which knows only
    // MinIQp, so the 6 is ignored.
    EXPECT_EQ(p.body.Main.CbrH264Param.MinIQp, 0);
    // Res is an 8-bit number in this block: 300 - 256 = 44.
    EXPECT_EQ(p.body.Main.CbrH264Param.Res, 44);
    EXPECT_EQ(p.body.Main.CbrH264Param.BitRate, -1);
    EXPECT_EQ(p.body.Main.CbrH265Param.MinIQp, 7);
    // Both spellings were given, 4 for MinIQp and 5 for MinIQP; the variable rate block takes only
    // the second.
    EXPECT_EQ(p.body.Second.VbrH265Param.MinIQP, 5);
    // "AQID" decodes to three bytes for a two-byte field, so nothing is copied, not even the first
    // two.
    EXPECT_EQ(p.body.Second.VbrH265Param.Res[0], 0);
    EXPECT_EQ(p.body.Second.VbrH265Param.Res[1], 0);
}

}  // namespace
