// Network bodies: wired interfaces, Wi-Fi, service ports, ONVIF, active
// report and UPnP.
#include "pt_settings_net.h"

#include <gtest/gtest.h>

#include <cstring>

#include "pt_body_test_util.h"

namespace {

using namespace body_test;

// Writes both halves on each call, so an empty string clears that half. The copies are not
// bounded: v4 has to stay within 15 characters.
void set_ip(_NET_DEV_IPADDR& a, const char* v4, const char* v6) {
    std::strcpy(a.IpV4, v4);
    std::strcpy(a.IpV6, v6);
}

// Only the address, MAC and MTU vary. The fixed values are repeated in nic_xml(), so change the
// two together. DNS1 has only a v4 address and DNS2 only a v6 one, which makes a swap of servers
// or address families visible. The MTU is a single byte, so 255 is the largest value to pass.
_NET_DEV_NICCFG nic(const char* addr, const char* mac, uint8_t mtu) {
    _NET_DEV_NICCFG n{};
    set_ip(n.IPAddr, addr, "fe80::1");
    set_ip(n.Netmask, "255.255.255.0", "");
    set_ip(n.Gateway, "192.168.1.1", "");
    std::strcpy(n.MACAddr, mac);
    n.EnableDHCP = 1;
    n.EnableAutoDNS = 0;
    n.Mtu = mtu;
    n.Interface = 2;
    set_ip(n.DNS1, "8.8.8.8", "");
    set_ip(n.DNS2, "", "::1");
    return n;
}

// The expected text for what nic() fills in, in build order. Empty address halves are still passed
// to ip(), since the builder writes them too.
std::string nic_xml(const char* addr, const char* mac, int mtu) {
    return ip("IPAddr", addr, "fe80::1") + ip("Netmask", "255.255.255.0", "") +
           ip("Gateway", "192.168.1.1", "") + leaf("MACAddr", mac) + num("EnableDHCP", 1) +
           num("EnableAutoDNS", 0) + num("Mtu", mtu) + num("Interface", 2) +
           ip("DNS1", "8.8.8.8", "") + ip("DNS2", "", "::1");
}

TEST(EthernetBody, BuildsTheInterfacesTheCountNames) {
    auto r = answer<_NET_DEV_ETHCFG>("GET_NET_DEV_PARAM_NET");
    r.body.NICCount = 1;
    // Bytes 1, 2, 3 regroup into the six-bit values 0, 16, 8, 3, which gives "AQID".
    r.body.Res[0] = 1;
    r.body.Res[1] = 2;
    r.body.Res[2] = 3;
    r.body.NICs[0] = nic("192.168.1.20", "00:11:22:33:44:55", 200);
    // Left out of the first comparison because NICCount is 1, then included once it is raised to
    // 2.
    r.body.NICs[1] = nic("10.0.0.2", "66:77", 1);
    EXPECT_EQ(content(pt_build_net_dev_param_net, r),
              num("NICCount", 1) + leaf("Res", "AQID") +
                  leaf("EthNICs", leaf("Item", nic_xml("192.168.1.20", "00:11:22:33:44:55", 200))));
    r.body.NICCount = 2;
    expect_round_trip(pt_build_net_dev_param_net, pt_parse_net_dev_param_net, r);

    // The number of items is the smaller of NICCount and the two slots, but NICCount itself is
    // written as it stands: 255 yields two items and still says 255.
    struct {
        uint8_t count;
        size_t items;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {255, 2}};
    for (auto c : cases) {
        r.body.NICCount = c.count;
        std::string text = content(pt_build_net_dev_param_net, r);
        EXPECT_EQ(count_of(text, "<Item>"), c.items) << int(c.count);
        EXPECT_NE(text.find(num("NICCount", c.count)), std::string::npos);
        // With no interfaces the list element is written empty, not omitted.
        if (c.count == 0) {
            EXPECT_NE(text.find("<EthNICs />"), std::string::npos) << text;
        }
    }
}

TEST(EthernetBody, SlotsFollowChildPositionAndTheCountReadSoFar) {
    const std::string item0 = leaf("Item", ip("IPAddr", "1.1.1.1", "") + num("Mtu", 300));
    const std::string item1 = leaf("Item", ip("IPAddr", "2.2.2.2", ""));
    // A child is stored by its position in EthNICs, provided that position is below both the count
    // read so far and the two slots. In the second case Other uses up position 1, so the second
    // Item lands on position 2 and is lost. In the third the count is still 0 when the list is
    // read. In the fourth a count of 9 does not let the third Item in.
    struct Case {
        std::string content;
        uint8_t count;
        const char* first;
        const char* second;
    } cases[] = {
        {num("NICCount", 1) + leaf("EthNICs", item0 + item1), 1, "1.1.1.1", ""},
        {num("NICCount", 2) + leaf("EthNICs", item0 + "<Other/>" + item1), 2, "1.1.1.1", ""},
        {leaf("EthNICs", item0 + item1) + num("NICCount", 2), 2, "", ""},
        {num("NICCount", 9) + leaf("EthNICs", item1 + item0 + item0), 9, "2.2.2.2", "1.1.1.1"},
    };
    for (const Case& c : cases) {
        auto p = parse<_NET_DEV_ETHCFG>(pt_parse_net_dev_param_net, c.content);
        EXPECT_EQ(p.body.NICCount, c.count) << c.content;
        EXPECT_STREQ(p.body.NICs[0].IPAddr.IpV4, c.first) << c.content;
        EXPECT_STREQ(p.body.NICs[1].IPAddr.IpV4, c.second) << c.content;
    }
    // Limits inside one interface: the address is cut from 20 characters to 15 and the MAC from 25
    // to 19, while the MTU keeps its low byte, 300 - 256 = 44.
    auto p = parse<_NET_DEV_ETHCFG>(
        pt_parse_net_dev_param_net,
        num("NICCount", 1) +
            leaf("EthNICs", leaf("Item", ip("IPAddr", std::string(20, '9'), "") + num("Mtu", 300) +
                                             leaf("MACAddr", std::string(25, 'm')))));
    EXPECT_EQ(std::string(p.body.NICs[0].IPAddr.IpV4), std::string(15, '9'));
    EXPECT_EQ(std::string(p.body.NICs[0].MACAddr), std::string(19, 'm'));
    EXPECT_EQ(p.body.NICs[0].Mtu, 44);
}

// Base64 of a key area whose first byte alone is set. The top six bits give the first digit and
// the low two, shifted up, the second: 'k' is 107, so 107 >> 2 = 26 is 'a' and 3 << 4 = 48 is 'w'.
// The first group and twenty zero groups cover 63 bytes; the last byte needs the padded group, 88
// characters in all.
std::string b64_of_key(uint8_t first) {
    // 64 bytes: `first`, then zeros.
    static const char* const digits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string s;
    s += digits[first >> 2];
    s += digits[(first & 3) << 4];
    s += "AA";
    for (int i = 0; i < 20; ++i) s += "AAAA";
    return s + "AA==";
}

// Leaves Key all zero, so a test sets just the form that matches its security value. EssID holds
// characters that XML must escape, and the 0xFF in apKeyInfo makes that key differ from an empty
// one.
_NET_DEV_WIFICFG wifi(int32_t security) {
    _NET_DEV_WIFICFG w{};
    w.EnableWifi = 1;
    w.NicCfg = nic("192.168.8.2", "aa:bb", 0);
    std::strcpy(w.EssID, "home & <lab>");
    w.Security = security;
    w.WifiLinkMode = 2;
    std::strcpy(w.apEssID, "cam-ap");
    w.apKeyInfo[0] = 0xFF;
    return w;
}

TEST(WifiBody, KeyFormFollowsSecurity) {
    auto r = answer<_NET_DEV_WIFICFG>("GET_NET_DEV_PARAM_WIFICFG");
    r.body = wifi(2);
    r.body.Key.WpaPsk.EncryptType = 3;
    r.body.Key.WpaPsk.KeyInfo[0] = 'k';
    // The network name must come out with its ampersand and angle brackets as entities, and the
    // round trip after this has to turn them back. Res is three zero bytes, hence "AAAA".
    EXPECT_EQ(
        content(pt_build_net_dev_param_wificfg, r),
        leaf("WifiNIC", num("EnableWifi", 1) + leaf("NicCfg", nic_xml("192.168.8.2", "aa:bb", 0))) +
            leaf("EssID", "home &amp; &lt;lab&gt;") + num("Security", 2) +
            leaf("Key", leaf("WpaPsk", num("EncryptType", 3) + leaf("KeyInfo", b64_of_key('k')))) +
            num("WifiLinkMode", 2) + leaf("Res", "AAAA") + leaf("apEssID", "cam-ap") +
            leaf("apKeyInfo", b64_of_key(0xFF)));
    expect_round_trip(pt_build_net_dev_param_wificfg, pt_parse_net_dev_param_wificfg, r);

    // The builder picks the form from Security: 1 gives Wep, 2 and 4 WpaPsk, 3 and 5 WpaEap. The
    // values outside that range, here 0, 6 and -1, give an empty Key element. A new security value
    // needs a row here.
    struct Case {
        int32_t security;
        const char* key;
    } cases[] = {
        {0, "<Key />"},
        {6, "<Key />"},
        {-1, "<Key />"},
        {1, "<Key><Wep><Authentication>"},
        {2, "<Key><WpaPsk><EncryptType>"},
        {4, "<Key><WpaPsk><EncryptType>"},
        {3, "<Key><WpaEap><ServerIp>"},
        {5, "<Key><WpaEap><ServerIp>"},
    };
    for (const Case& c : cases) {
        r.body = wifi(c.security);
        std::string text = content(pt_build_net_dev_param_wificfg, r);
        EXPECT_NE(text.find(c.key), std::string::npos) << c.security << ": " << text;
        // One form at most.
        size_t forms = 0;
        for (const char* f : {"<Wep>", "<WpaPsk>", "<WpaEap>"})
            forms += text.find(f) != std::string::npos;
        // Index 4 is the character after "<Key": a space in the empty element, '>' when a form
        // follows. So the expected text itself tells whether zero or one form should be found.
        EXPECT_EQ(forms, c.key[4] == ' ' ? 0u : 1u) << text;
        expect_round_trip(pt_build_net_dev_param_wificfg, pt_parse_net_dev_param_wificfg, r);
    }

    r.body = wifi(1);
    // The bytes after the 9 are zero from the initializer, as b64_of_key(9) expects.
    r.body.Key.Wep = {1, 2, -3, {9}};
    EXPECT_NE(content(pt_build_net_dev_param_wificfg, r)
                  .find(leaf("Key",
                             leaf("Wep", num("Authentication", 1) + num("Active", 2) +
                                             num("KeyType", -3) + leaf("KeyInfo", b64_of_key(9))))),
              std::string::npos);
    expect_round_trip(pt_build_net_dev_param_wificfg, pt_parse_net_dev_param_wificfg, r);
}

TEST(WifiBody, ReadsTheFormsByName) {
    // Security says 2, yet the form present is Wep and is read as Wep. The parser goes by the
    // element name, while the builder goes by Security, so such a document would not be built
    // again in the same form.
    auto p = parse<_NET_DEV_WIFICFG>(
        pt_parse_net_dev_param_wificfg,
        num("Security", 2) + leaf("EssID", std::string(70, 'e')) +
            leaf("Key", leaf("Wep", num("Authentication", 7) + num("KeyType", 5) +
                                        leaf("KeyInfo", b64_of_key('w')))));
    EXPECT_EQ(p.body.Security, 2);
    EXPECT_EQ(p.body.Key.Wep.Authentication, 7);
    EXPECT_EQ(p.body.Key.Wep.KeyType, 5);
    EXPECT_EQ(p.body.Key.Wep.KeyInfo[0], 'w');
    EXPECT_EQ(std::string(p.body.EssID), std::string(63, 'e'));

    // Several forms overwrite the one area in document order; a key longer
    // than 64 bytes is dropped.
    p = parse<_NET_DEV_WIFICFG>(
        pt_parse_net_dev_param_wificfg,
        leaf("Key", leaf("Wep", num("Authentication", 7) + num("Active", 8)) +
                        leaf("WpaPsk", num("EncryptType", 4) +
                                           leaf("KeyInfo", std::string(88, 'A') + "AAAA"))) +
            leaf("apKeyInfo", "QQ=="));
    EXPECT_EQ(p.body.Key.WpaPsk.EncryptType, 4);
    // Active lies where the WpaPsk key begins. Its value 8 is stored low byte first, so KeyInfo[0]
    // is 8 and the bytes after it are 0.
    EXPECT_EQ(p.body.Key.Wep.Active, 8);
    // WEP's Active overlays the first key byte; the rest stays clear.
    EXPECT_EQ(p.body.Key.WpaPsk.KeyInfo[0], 8);
    for (int i = 1; i < 64; ++i) EXPECT_EQ(p.body.Key.WpaPsk.KeyInfo[i], 0) << i;
    EXPECT_EQ(p.body.apKeyInfo[0], 'A');
    EXPECT_EQ(p.body.apKeyInfo[1], 0);

    // The same body travels in a SET request, so the header is turned from response to request
    // before the round trip. Security 5 selects the WpaEap form, and setting KeyInfo[63] checks
    // the last byte of the key.
    auto r = answer<_NET_DEV_WIFICFG>("SET_NET_DEV_PARAM_WIFICFG");
    r.hdr.is_rsp = 0;
    r.body = wifi(5);
    set_ip(r.body.Key.WpaEap.ServerIp, "10.1.1.1", "");
    r.body.Key.WpaEap.Port = -1;
    r.body.Key.WpaEap.KeyInfo[63] = 0x80;
    expect_round_trip(pt_build_net_dev_param_wificfg, pt_parse_net_dev_param_wificfg, r);
}

TEST(ServiceBodies, Build) {
    auto s = answer<_NET_DEV_SERVICECFG>("GET_NET_DEV_PARAM_SERVICECFG");
    s.body = {6000, 554, 80, 1935};
    EXPECT_EQ(
        content(pt_build_net_dev_param_servicecfg, s),
        num("MsgPort", 6000) + num("RtspPort", 554) + num("HttpPort", 80) + num("RtmpPort", 1935));
    expect_round_trip(pt_build_net_dev_param_servicecfg, pt_parse_net_dev_param_servicecfg, s);

    auto o = answer<_NET_DEV_ONVIF_CFG>("GET_NET_DEV_PARAM_ONVIF_CFG");
    o.body.OnvifRtspPort = 554;
    o.body.OnvifRtspAuth = 1;
    o.body.OnvifAuth = 65535;
    o.body.OnvifPort = 8080;
    // Last of 24 reserved bytes. The final group 00 00 FF encodes as "AAD/", after 28 digits for
    // the 21 zero bytes before it.
    o.body.Res[23] = 0xFF;
    EXPECT_EQ(content(pt_build_net_dev_param_onvif_cfg, o),
              num("OnvifRtspPort", 554) + num("OnvifRtspAuth", 1) + num("OnvifAuth", 65535) +
                  num("OnvifPort", 8080) + leaf("Res", std::string(28, 'A') + "AAD/"));
    expect_round_trip(pt_build_net_dev_param_onvif_cfg, pt_parse_net_dev_param_onvif_cfg, o);

    auto a = answer<_NET_DEV_ACTIVE_REPORT_CFG>("GET_NET_DEV_PARAM_ACTIVE_REPORT");
    std::strcpy(a.body.DistHostIp, "report.example");
    a.body.DistPort = 7000;
    // 0x41 encodes as "QQ" at the start. With 166 more digits the text has 168, which is 126 bytes
    // and needs no padding.
    a.body.Res[0] = 0x41;
    EXPECT_EQ(content(pt_build_net_dev_param_active_report_cfg, a),
              leaf("DistHostIp", "report.example") + num("DistPort", 7000) +
                  leaf("Res", "QQ" + std::string(166, 'A')));
    expect_round_trip(pt_build_net_dev_param_active_report_cfg,
                      pt_parse_net_dev_param_active_report_cfg, a);
}

TEST(ServiceBodies, Quirks) {
    auto s = parse<_NET_DEV_SERVICECFG>(pt_parse_net_dev_param_servicecfg,
                                        num("MsgPort", 70000) + num("HttpPort", 80));
    EXPECT_EQ(s.body.MsgPort, 0);  // no port: not 4464, its low 16 bits
    EXPECT_EQ(s.body.HttpPort, 80);
    EXPECT_EQ(s.body.RtspPort, 0);
    // A port is read as a port: what names none of 1-65535 reads as 0, never as the port its
    // low 16 bits would name.
    struct {
        const char* text;
        uint16_t port;
    } ports[] = {{"554", 554}, {" 8554 ", 8554}, {"65535", 65535}, {"1", 1},      {"0", 0},
                 {"65536", 0}, {"65537", 0},     {"-1", 0},        {"-65535", 0}, {"+554", 0},
                 {"554x", 0},  {"", 0},          {"4294967850", 0}};
    // Surrounding spaces are accepted, but a sign, trailing letters or empty text make the value
    // 0. Three inputs would look valid if merely narrowed: 65537 and -65535 have low 16 bits of 1,
    // and 4294967850 is 2^32 + 554. The same text goes into all four fields so that none of them
    // can fall back to plain narrowing.
    for (const auto& p : ports) {
        auto r =
            parse<_NET_DEV_SERVICECFG>(pt_parse_net_dev_param_servicecfg,
                                       leaf("MsgPort", p.text) + leaf("RtspPort", p.text) +
                                           leaf("HttpPort", p.text) + leaf("RtmpPort", p.text));
        EXPECT_EQ(r.body.MsgPort, p.port) << '"' << p.text << '"';
        EXPECT_EQ(r.body.RtspPort, p.port) << '"' << p.text << '"';
        EXPECT_EQ(r.body.HttpPort, p.port) << '"' << p.text << '"';
        EXPECT_EQ(r.body.RtmpPort, p.port) << '"' << p.text << '"';
    }

    // 32 digits are exactly the 24 bytes of Res and are stored; 36 digits are 27 bytes and the
    // whole value is dropped, not shortened. Text fields differ: the 200 character host below is
    // cut to 127.
    auto o = parse<_NET_DEV_ONVIF_CFG>(pt_parse_net_dev_param_onvif_cfg,
                                       leaf("Res", std::string(32, '/')));
    for (uint8_t b : o.body.Res) EXPECT_EQ(b, 0xFF);
    o = parse<_NET_DEV_ONVIF_CFG>(pt_parse_net_dev_param_onvif_cfg,
                                  leaf("Res", std::string(36, '/')));
    for (uint8_t b : o.body.Res) EXPECT_EQ(b, 0);

    auto a = parse<_NET_DEV_ACTIVE_REPORT_CFG>(pt_parse_net_dev_param_active_report_cfg,
                                               leaf("DistHostIp", std::string(200, 'h')));
    EXPECT_EQ(std::string(a.body.DistHostIp), std::string(127, 'h'));
}

TEST(UpnpBody, BuildParseRoundTrip) {
    auto r = answer<_NET_DEV_UPNP_CFG>("GET_NET_DEV_PARAM_UPNP_CFG");
    r.body.EnableUpnp = 1;
    r.body.EnableNat = 1;
    set_ip(r.body.IpAddr, "192.168.1.1", "");
    r.body.NatMode = 65535;
    r.body.RefreshTime = 24;
    // The four port entries have the same two children, so each gets its own pair of values to
    // catch one entry written in place of another.
    r.body.ExpectMsgPort = {1, 6000};
    r.body.ExpectRtspPort = {0, 554};
    r.body.ExpectHttpPort = {1, 8080};
    r.body.ExpectRtmpPort = {1, 1935};
    EXPECT_EQ(content(pt_build_net_dev_param_upnp_cfg, r),
              num("EnableUpnp", 1) + num("EnableNat", 1) + ip("IpAddr", "192.168.1.1", "") +
                  num("NatMode", 65535) + num("RefreshTime", 24) +
                  leaf("ExpectMsgPort", num("Enable", 1) + num("ExtPort", 6000)) +
                  leaf("ExpectRtspPort", num("Enable", 0) + num("ExtPort", 554)) +
                  leaf("ExpectHttpPort", num("Enable", 1) + num("ExtPort", 8080)) +
                  leaf("ExpectRtmpPort", num("Enable", 1) + num("ExtPort", 1935)));
    expect_round_trip(pt_build_net_dev_param_upnp_cfg, pt_parse_net_dev_param_upnp_cfg, r);

    // The Enable and ExtPort at the top belong to no entry and must not reach ExpectMsgPort.
    // Entries and their children may come in any order, and of two EnableUpnp elements the last
    // one wins. RefreshTime and NatMode are narrowed to 16 bits, not read like service ports:
    // 70000 gives 4464 and -1 gives 65535.
    auto p = parse<_NET_DEV_UPNP_CFG>(
        pt_parse_net_dev_param_upnp_cfg,
        num("Enable", 5) + num("ExtPort", 5) + leaf("ExpectRtmpPort", num("ExtPort", 1936)) +
            leaf("ExpectRtspPort", num("ExtPort", 555) + num("Enable", 1)) + num("EnableUpnp", 1) +
            num("EnableUpnp", 7) + num("RefreshTime", 70000) + num("NatMode", -1) +
            ip("IpAddr", std::string(20, '1'), ""));
    EXPECT_EQ(p.body.ExpectMsgPort.Enable, 0);
    EXPECT_EQ(p.body.ExpectMsgPort.ExtPort, 0);
    EXPECT_EQ(p.body.ExpectRtspPort.Enable, 1);
    EXPECT_EQ(p.body.ExpectRtspPort.ExtPort, 555);
    EXPECT_EQ(p.body.ExpectRtmpPort.ExtPort, 1936);
    EXPECT_EQ(p.body.EnableUpnp, 7);
    EXPECT_EQ(p.body.RefreshTime, 4464);
    EXPECT_EQ(p.body.NatMode, 65535);
    EXPECT_EQ(std::string(p.body.IpAddr.IpV4), std::string(15, '1'));
}

}  // namespace
