// Platform bodies of the servers: media distribution servers, routes,
// registration, server configuration and addresses, storage servers.
#include <gtest/gtest.h>

#include <string>

#include "pt_body_test_util.h"
#include "pt_platform_servers.h"

namespace {

using body_test::leaf;
using body_test::num;

// Builds n sibling IP elements that carry nothing but an Ifname, numbered from eth0. The name
// equals the position, so a test can read a slot and tell which input element landed there: slot 7
// has to hold eth7. An n of 0 gives an empty string.
std::string ips(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += leaf("IP", leaf("Ifname", "eth" + std::to_string(i)));
    return out;
}

TEST(PlatformServerBodies, RegistrationAddressesLiveInsideIpAddr) {
    auto r = body_test::make<pt_msg_mdsregister_req>("POST_MSG_MDSREGISTER", false);
    std::strcpy(r->body.MDSID, "M1");
    std::strcpy(r->body.IPAddr.WAN, "1.2.3.4");
    // The comparison is on the exact text, so element order and spelling are part of what is
    // checked. A list without entries is written as a self-closing element with a space before the
    // slash, unlike an empty text field, which gets an opening and a closing tag.
    EXPECT_EQ(body_test::content(pt_build_msg_mdsregister_req, *r),
              "<MDSID>M1</MDSID><IPAddr><Count>0</Count><LAN /><WAN>1.2.3.4</WAN></IPAddr>");
    // The count is larger than the LAN array on purpose. The builder writes the 10 as it stands
    // but stops at the eight entries that exist, so Count in the output may exceed the number of
    // IP elements, and the parser has to accept that for the round trip to hold.
    r->body.IPAddr.Count = 10;
    std::string full = body_test::content(pt_build_msg_mdsregister_req, *r);
    EXPECT_EQ(count_of(full, "<IP>"), 8u);
    EXPECT_NE(full.find("<Count>10</Count>"), std::string::npos);
    body_test::expect_round_trip(pt_build_msg_mdsregister_req, pt_parse_msg_mdsregister_req, *r);

    // Ten addresses arrive for eight slots: Count keeps the sent 10, slot 7 is the last one
    // filled, and the rest are dropped. The 200 characters of WAN are cut to 127, which leaves a
    // byte for the terminator.
    auto inside = body_test::parse_request<pt_msg_mdsregister_req>(
        pt_parse_msg_mdsregister_req, leaf("IPAddr", num("Count", 10) + leaf("LAN", ips(10)) +
                                                         leaf("WAN", std::string(200, 'w'))));
    EXPECT_EQ(inside->body.IPAddr.Count, 10);
    EXPECT_STREQ(inside->body.IPAddr.LAN[7].Ifname, "eth7");
    EXPECT_EQ(std::strlen(inside->body.IPAddr.WAN), 127u);
    // Position decides what is read. Count, LAN and WAN directly under Content are ignored, and
    // the Count of 2 there doesn't help the LAN inside IPAddr: that group has no count of its own,
    // so its list is read with 0 and stays empty.
    auto outside = body_test::parse_request<pt_msg_mdsregister_req>(
        pt_parse_msg_mdsregister_req, num("Count", 2) + leaf("LAN", ips(2)) + leaf("WAN", "w") +
                                          leaf("IPAddr", leaf("LAN", ips(2))));
    EXPECT_EQ(outside->body.IPAddr.Count, 0);
    EXPECT_STREQ(outside->body.IPAddr.LAN[0].Ifname, "");
    EXPECT_STREQ(outside->body.IPAddr.WAN, "");
}

TEST(PlatformServerBodies, RegistrationAnswersKeepTheirSpelling) {
    // Element names are matched with their case. DevCmdPort is not the DevCmdport this answer
    // knows, so the field stays 0, while DevDataPort is matched as usual. Normalising the spelling
    // in the parser or builder would break this.
    auto a = body_test::parse<pt_msg_mdsregister_rsp>(
        pt_parse_msg_mdsregister_rsp, num("DevCmdPort", 6000) + num("DevDataPort", 6001));
    EXPECT_EQ(a.body.DevCmdport, 0);
    EXPECT_EQ(a.body.DevDataPort, 6001);
    auto b = body_test::parse<pt_msg_mdsregister_rsp>(pt_parse_msg_mdsregister_rsp,
                                                      num("DevCmdport", 6000));
    EXPECT_EQ(b.body.DevCmdport, 6000);
    // Only one field was sent, yet each element is written: absent numbers come out as 0 and
    // absent texts as empty elements.
    EXPECT_EQ(body_test::content(pt_build_msg_mdsregister_rsp, b),
              "<ClientPort>0</ClientPort><DevCmdport>6000</DevCmdport><DevDataPort>0</DevDataPort>"
              "<KeepAlive>0</KeepAlive><UTCTime>0</UTCTime><TimeZone></TimeZone><MCNum></MCNum>");

    // MCNum is text, so its leading zeros survive; as a number, 0012 would become 12. The fields
    // are sent in a different order from the one the builder writes, so the output order comes
    // from the builder and not from the input.
    auto mss = body_test::parse<pt_msg_mssregister_rsp>(
        pt_parse_msg_mssregister_rsp,
        leaf("MCNum", "0012") + num("RunningMode", 2) + leaf("TimeZone", std::string(40, 't')));
    EXPECT_STREQ(mss.body.MCNum, "0012");
    EXPECT_EQ(mss.body.RunningMode, 2);
    EXPECT_EQ(std::strlen(mss.body.TimeZone), 31u);
    EXPECT_EQ(body_test::content(pt_build_msg_mssregister_rsp, mss),
              "<RunningMode>2</RunningMode><KeepAlive>0</KeepAlive><UTCTime>0</UTCTime>"
              "<TimeZone>" +
                  std::string(31, 't') + "</TimeZone><MCNum>0012</MCNum>");
}

TEST(PlatformServerBodies, RouteTable) {
    // The list gets 20 children: one with a foreign name, one Route of type 3, then types 0 to 17.
    // The foreign one uses up slot 0, type 3 goes to slot 1 and type i to slot i + 2, so the last
    // of the 16 slots holds type 13.
    std::string routes =
        leaf("Other", "") + leaf("Route", num("Type", 3) + leaf("CMSIfName", std::string(20, 'c')));
    for (int i = 0; i < 18; ++i) routes += leaf("Route", num("Type", i));
    auto p = body_test::parse<pt_msg_getrttable_rsp>(
        pt_parse_msg_getrttable_rsp,
        leaf("MDSID", "M1") + num("Auto", 1) + num("Count", 20) + leaf("Routes", routes));
    EXPECT_EQ(p.body.Count, 20);
    EXPECT_EQ(p.body.Routes[0].Type, 0);
    EXPECT_EQ(p.body.Routes[1].Type, 3);
    EXPECT_EQ(std::strlen(p.body.Routes[1].CMSIfName), 15u);
    EXPECT_EQ(p.body.Routes[15].Type, 13);
    EXPECT_EQ(p.hdr.is_rsp, 1);
    EXPECT_EQ(count_of(body_test::content(pt_build_msg_getrttable_rsp, p), "<Route>"), 16u);

    // The same list with Count behind it. The count is still 0 when Routes is reached, so no route
    // is stored and slot 1 keeps type 0 instead of 3. A sender has to put Count before its list.
    auto late = body_test::parse<pt_msg_getrttable_rsp>(pt_parse_msg_getrttable_rsp,
                                                        leaf("Routes", routes) + num("Count", 20));
    EXPECT_EQ(late.body.Routes[1].Type, 0);
}

TEST(PlatformServerBodies, MdsAndMssRecords) {
    auto add = body_test::make<pt_msg_addmds>("POST_MSG_ADDMDS", false);
    std::strcpy(add->body.MDSID, "M1");
    add->body.KeepAlive = 30;
    std::strcpy(add->body.AreaID, "A1");
    EXPECT_EQ(body_test::content(pt_build_msg_addmds, *add),
              "<MDSID>M1</MDSID><Name></Name><ServicePort>0</ServicePort><DevCmdPort>0</DevCmdPort>"
              "<DevDataPort>0</DevDataPort><KeepAlive>30</KeepAlive><AreaID>A1</AreaID>");
    // AreaID belongs to the add message but not to the modify messages. A stray one in the input
    // is skipped without disturbing the fields after it, and it doesn't reappear when the body is
    // built again.
    auto mod = body_test::parse_request<pt_msg_modmds>(
        pt_parse_msg_modmds, leaf("AreaID", "A1") + leaf("MDSID", std::string(30, 'm')));
    EXPECT_EQ(std::strlen(mod->body.MDSID), 23u);
    EXPECT_EQ(body_test::content(pt_build_msg_modmds, *mod).find("AreaID"), std::string::npos);
    auto modmss = body_test::parse_request<pt_msg_modmss>(
        pt_parse_msg_modmss, leaf("AreaID", "A1") + num("RunningMode", 1));
    EXPECT_EQ(modmss->body.RunningMode, 1);
    EXPECT_EQ(body_test::content(pt_build_msg_modmss, *modmss),
              "<MSSID></MSSID><Name></Name><KeepAlive>0</KeepAlive><RunningMode>1</RunningMode>");

    // Total and Count are independent: 300 is stored as sent, while Count governs the reading of
    // the list. The element X takes slot 0, so the real record is in slot 1, and its fields may
    // come in any order.
    auto mds = body_test::parse<pt_msg_getareamds_rsp>(
        pt_parse_msg_getareamds_rsp,
        num("Total", 300) + num("Count", 20) +
            leaf("MDSs",
                 leaf("X", "") + leaf("MDS", leaf("AreaName", "north") + leaf("MDSID", "M2") +
                                                 leaf("NATIP", std::string(200, 'n')))));
    EXPECT_EQ(mds.body.Total, 300);
    EXPECT_STREQ(mds.body.MDSs[0].MDSID, "");
    EXPECT_STREQ(mds.body.MDSs[1].MDSID, "M2");
    EXPECT_STREQ(mds.body.MDSs[1].AreaName, "north");
    EXPECT_EQ(std::strlen(mds.body.MDSs[1].NATIP), 127u);

    auto mss = body_test::make<pt_msg_getareamss_rsp>("POST_MSG_GETAREAMSS", true);
    // One more than the 64 records the array holds, the smallest count that shows the builder
    // stopping at the array's end.
    mss->body.Count = 65;
    EXPECT_EQ(count_of(body_test::content(pt_build_msg_getareamss_rsp, *mss), "<MSS>"), 64u);
}

TEST(PlatformServerBodies, ConfigurationAndAddresses) {
    auto cms = body_test::make<pt_msg_getcmscfg>("POST_MSG_GETCMSCFG", true);
    std::strcpy(cms->body.CMSIP, "10.1.1.1");
    cms->body.Port = 9000;
    // The ampersand has to be escaped on the way out and restored on the way in; the round trip
    // below covers the second half.
    std::strcpy(cms->body.Passwd, "s&cret");
    EXPECT_EQ(body_test::content(pt_build_msg_getcmscfg, *cms),
              "<CMSIP>10.1.1.1</CMSIP><Port>9000</Port><Passwd>s&amp;cret</Passwd>");
    body_test::expect_round_trip(pt_build_msg_getcmscfg, pt_parse_msg_getcmscfg, *cms);

    // The address answer holds the LAN list directly under Content.
    auto ip = body_test::parse<pt_msg_getcmsip>(
        pt_parse_msg_getcmsip, num("Count", 9) + leaf("LAN", ips(9)) + leaf("WAN", "5.6.7.8"));
    EXPECT_EQ(ip.body.Count, 9);
    EXPECT_STREQ(ip.body.LAN[7].Ifname, "eth7");
    EXPECT_STREQ(ip.body.WAN, "5.6.7.8");
    std::string c = body_test::content(pt_build_msg_getcmsip, ip);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. It shows that Count and LAN come first, with no group around them.
    EXPECT_EQ(
        c.rfind(
            "<Count>9</Count><LAN><IP><Ifname>eth0</Ifname><Addr></Addr><Netmask></Netmask></IP>",
            0),
        0u);
    // The expected tail is 24 characters long: 6 for the closing LAN tag, 5 and 6 for the WAN tags
    // and 7 for the address. Changing the address means changing this number too.
    EXPECT_EQ(c.substr(c.size() - 24), "</LAN><WAN>5.6.7.8</WAN>");

    auto addr = body_test::make<pt_msg_getmdsaddr_rsp>("POST_MSG_GETMDSADDR", true);
    addr->body.Port = 554;
    EXPECT_EQ(body_test::content(pt_build_msg_getmdsaddr_rsp, *addr),
              "<MDSID></MDSID><MDSIP></MDSIP><Port>554</Port>");
    // The body has a Type element of its own; its value 2 must not reach the header, which still
    // says request.
    auto pe = body_test::parse_request<pt_msg_portexception>(pt_parse_msg_portexception,
                                                             num("Type", 2) + num("Port", 80));
    EXPECT_EQ(pe->body.Type, 2);
    EXPECT_EQ(pe->hdr.is_rsp, 0);
}

}  // namespace
