// Platform bodies of devices (add, modify, search, batch add, lists, lookup)
// and channels (add, modify, delete, parameters, lists).
#include <gtest/gtest.h>

#include <string>

#include "pt_body_test_util.h"
#include "pt_platform_channels.h"
#include "pt_platform_devices.h"

namespace {

using body_test::leaf;
using body_test::num;

// Checks the XML body codecs for device and channel records in both directions. Building takes a
// record from body_test::make through a pt_build function to a content string, which is compared
// by exact text, prefix or tail. Parsing takes content put together with leaf, num and devs into a
// record whose fields are then read. Some tests feed built text back to the matching parser. The
// rows from devs are named d0 to d(n-1), so a name read back tells which row landed in which slot.
std::string devs(int n, const std::string& extra = "") {
    std::string out;
    for (int i = 0; i < n; ++i) out += leaf("Dev", leaf("Name", "d" + std::to_string(i)) + extra);
    return out;
}

TEST(PlatformDeviceBodies, AddAndModifyDevice) {
    auto add = body_test::make<pt_msg_adddev>("POST_MSG_ADDDEV", false);
    std::strcpy(add->body.DevID, "D1");
    // 39 characters is the longest password the record keeps, as the cut in AreaDeviceList shows,
    // so the round trip below runs with this field full.
    std::strcpy(add->body.UserPasswd, std::string(39, 'p').c_str());
    add->body.AvChnl = 4;
    std::string c = body_test::content(pt_build_msg_adddev, *add);
    // rfind with position 0 can match only at the start, so this is a prefix test: it fixes the
    // order of the first six elements and shows that unset fields are still written, as 0 or as an
    // empty pair.
    EXPECT_EQ(c.rfind("<DevID>D1</DevID><Name></Name><Proto>0</Proto><ConnType>0</ConnType>"
                      "<KeepAlive>0</KeepAlive><AvChnl>4</AvChnl>",
                      0),
              0u);
    // Counting closing tags counts elements, because empty strings are written as open and close
    // pairs. Adding or dropping a field in the add record changes the 20.
    EXPECT_EQ(count_of(c, "</"), 20u);
    // 27 is the length of the empty Description pair, so this proves Description is the last
    // element written.
    EXPECT_EQ(c.substr(c.size() - 27), "<Description></Description>");
    body_test::expect_round_trip(pt_build_msg_adddev, pt_parse_msg_adddev, *add);

    // The modify record has none of the add record's channel counts, HwID or MSSID.
    auto mod = body_test::parse_request<pt_msg_moddev>(
        pt_parse_msg_moddev, leaf("HwID", "h") + leaf("MSSID", "m") + num("AvChnl", 4) +
                                 num("UpdateChnlName", 1) + leaf("DevIP", std::string(200, 'i')));
    EXPECT_EQ(mod->body.UpdateChnlName, 1);
    // A 200 character address is cut to 127 instead of being rejected, and strlen shows the result
    // is still terminated.
    EXPECT_EQ(std::strlen(mod->body.DevIP), 127u);
    std::string m = body_test::content(pt_build_msg_moddev, *mod);
    // The parser accepted content holding HwID and AvChnl without failing. Their absence from the
    // rebuilt text shows that elements the modify record does not know are dropped.
    EXPECT_EQ(m.find("HwID"), std::string::npos);
    EXPECT_EQ(m.find("AvChnl"), std::string::npos);
    EXPECT_EQ(m.substr(m.size() - 34), "<UpdateChnlName>1</UpdateChnlName>");

    // Text that is not a number parses as 0 and the request is still accepted, so a caller cannot
    // tell "many" from a real 0.
    auto av = body_test::parse_request<pt_msg_setdevavchnls>(pt_parse_msg_setdevavchnls,
                                                             leaf("AVCount", "many"));
    EXPECT_EQ(av->body.AVCount, 0);
}

TEST(PlatformDeviceBodies, SearchAndBatchAdd) {
    auto s = body_test::parse<pt_msg_searchdev_rsp>(pt_parse_msg_searchdev_rsp,
                                                    num("Count", 100) + num("Proto", 2));
    EXPECT_EQ(s.body.Count, 100);  // a plain number, no list behind it
    // Slots follow the position among the children, not the number of Dev rows. The children are
    // d0, Other, d0, d1: Other uses up slot 1 and leaves it empty, the second d0 lands in slot 2,
    // and d1 is fourth, past the Count of 3.
    auto page = body_test::parse<pt_msg_getsearchdev_rsp>(
        pt_parse_msg_getsearchdev_rsp,
        num("Count", 3) + leaf("Devs", devs(1) + leaf("Other", leaf("Name", "o")) + devs(2)));
    EXPECT_STREQ(page.body.Devs[0].Name, "d0");
    EXPECT_STREQ(page.body.Devs[1].Name, "");
    EXPECT_STREQ(page.body.Devs[2].Name, "d0");
    // Count limits the read when more rows arrive: with Count 2 and five rows, d0 and d1 are
    // stored and slot 2 stays empty.
    auto few = body_test::parse<pt_msg_getsearchdev_rsp>(pt_parse_msg_getsearchdev_rsp,
                                                         num("Count", 2) + leaf("Devs", devs(5)));
    EXPECT_STREQ(few.body.Devs[1].Name, "d1");
    EXPECT_STREQ(few.body.Devs[2].Name, "");

    auto batch = body_test::make<pt_msg_adddevs_req>("POST_MSG_ADDDEVS", false);
    std::strcpy(batch->body.StartDevID, "D100");
    // Count is a plain number in this request, with no row array behind it, so 80 goes out as
    // given although the device lists stop at 64 rows.
    batch->body.Count = 80;
    batch->body.Incr = 1;
    std::string c = body_test::content(pt_build_msg_adddevs_req, *batch);
    EXPECT_EQ(
        c.rfind("<StartDevID>D100</StartDevID><Name></Name><Incr>1</Incr><Count>80</Count>", 0),
        0u);
    body_test::expect_round_trip(pt_build_msg_adddevs_req, pt_parse_msg_adddevs_req, *batch);
}

TEST(PlatformDeviceBodies, AreaDeviceList) {
    auto list = body_test::make<pt_msg_getareadev_rsp>("POST_MSG_GETAREADEV", true);
    EXPECT_EQ(body_test::content(pt_build_msg_getareadev_rsp, *list),
              "<Total>0</Total><Count>0</Count><Devs />");
    // A negative count does not mean an empty list. The builder writes the full 64 slots, while
    // the Count element keeps -1, which the parser then hands back unchanged.
    list->body.Count = -1;
    std::string all = body_test::content(pt_build_msg_getareadev_rsp, *list);
    EXPECT_EQ(count_of(all, "<Dev>"), 64u);
    auto back = body_test::parse<pt_msg_getareadev_rsp>(pt_parse_msg_getareadev_rsp, all);
    EXPECT_EQ(back.body.Count, -1);

    // Rows are read against the Count known at that moment. The first Devs arrives while Count is
    // still 0, so neither d0 nor d1 is stored. The second arrives after Count became 2 and fills
    // slot 0. Had the first list been read, slot 1 would hold d1.
    auto p = body_test::parse<pt_msg_getareadev_rsp>(
        pt_parse_msg_getareadev_rsp,
        leaf("Devs", devs(2)) + num("Total", 9) + num("Count", 2) +
            leaf("Devs", leaf("Dev", leaf("Description", std::string(100, 'x')) +
                                         leaf("UserPasswd", std::string(50, 'p')))));
    EXPECT_EQ(p.body.Total, 9);
    EXPECT_EQ(std::strlen(p.body.Devs[0].Description), 63u);
    EXPECT_EQ(std::strlen(p.body.Devs[0].UserPasswd), 39u);
    EXPECT_STREQ(p.body.Devs[1].Name, "");  // the first list came before the count

    // With 70 rows sent and Count 100, storing ends at slot 63, yet Count stays 100 as received.
    // Code that loops over Devs must therefore cap Count at 64 itself.
    auto user = body_test::parse<pt_msg_getuserareadev_rsp>(
        pt_parse_msg_getuserareadev_rsp, num("Count", 100) + leaf("Devs", devs(70)));
    EXPECT_STREQ(user.body.Devs[63].Name, "d63");
    EXPECT_EQ(user.body.Count, 100);

    auto req = body_test::make<pt_msg_getareadev_req>("POST_MSG_GETAREADEV", false);
    std::strcpy(req->body.AreaID, "A1");
    req->body.Recursion = 1;
    req->body.PageSize = 100;
    // StartRow was never set and still appears as 0, so the request always names its first row.
    EXPECT_EQ(body_test::content(pt_build_msg_getareadev_req, *req),
              "<AreaID>A1</AreaID><Recursion>1</Recursion><StartRow>0</StartRow>"
              "<PageSize>100</PageSize>");
}

TEST(PlatformChannelBodies, AddModifyAndParameters) {
    auto add = body_test::make<pt_msg_addchnl>("POST_MSG_ADDCHNL", false);
    std::strcpy(add->body.ChannelID, "C1");
    std::strcpy(add->body.DevID, "D1");
    // The whole text is compared, so the order counts too: DevID comes after AlarmBypass, not next
    // to ChannelID.
    EXPECT_EQ(body_test::content(pt_build_msg_addchnl, *add),
              "<ChannelID>C1</ChannelID><Name></Name><ChnlNo>0</ChnlNo><HasPTZ>0</HasPTZ>"
              "<AlarmBypass>0</AlarmBypass><DevID>D1</DevID><MSSID1></MSSID1><MSSID2></MSSID2>");
    auto mod = body_test::parse_request<pt_msg_modchnl>(
        pt_parse_msg_modchnl, leaf("DevID", "D1") + leaf("Name", "gate") + num("ChnlNo", 2));
    EXPECT_STREQ(mod->body.Name, "gate");
    EXPECT_STREQ(mod->hdr.name, "N");
    // DevID was in the parsed content but does not come back out: a modify request cannot carry a
    // channel over to another device.
    EXPECT_EQ(body_test::content(pt_build_msg_modchnl, *mod).find("DevID"), std::string::npos);

    // All three names are sent with 31 characters, so the one shorter buffer shows up as a shorter
    // result while the other two arrive uncut.
    auto prm = body_test::parse<pt_msg_getchnlparam_rsp>(
        pt_parse_msg_getchnlparam_rsp, leaf("DevName", std::string(31, 'd')) +
                                           leaf("ChannelName", std::string(31, 'c')) +
                                           leaf("AreaName", std::string(31, 'a')));
    EXPECT_EQ(std::strlen(prm.body.DevName), 23u);  // 24 bytes, unlike the other names
    EXPECT_EQ(std::strlen(prm.body.ChannelName), 31u);
    EXPECT_EQ(std::strlen(prm.body.AreaName), 31u);

    auto del = body_test::parse_request<pt_msg_delchnl>(pt_parse_msg_delchnl,
                                                        leaf("ChannelID", std::string(30, 'c')));
    EXPECT_EQ(std::strlen(del->body.ChannelID), 23u);
    auto look = body_test::make<pt_msg_lookupdev_req>("POST_MSG_LOOKUPDEV", false);
    // An empty search expression is still sent as an empty pair, not left out.
    EXPECT_NE(body_test::content(pt_build_msg_lookupdev_req, *look).find("<ExpStr></ExpStr>"),
              std::string::npos);
}

TEST(PlatformChannelBodies, ChannelLists) {
    // The children are deliberately out of record order, with MSSName2 ahead of ChannelID, to show
    // that fields are matched by element name. The 40 character MSSName1 tests the cut to 31.
    const std::string chnl = leaf("Chnl", leaf("MSSName2", "m2") + leaf("ChannelID", "C1") +
                                              leaf("MSSName1", std::string(40, 'm')));
    // Total and Count are independent: Total 500 is kept as a number, while Count 2 decides how
    // many of the three rows are stored, so slot 2 stays empty.
    auto p = body_test::parse<pt_msg_getdevchnl_rsp>(
        pt_parse_msg_getdevchnl_rsp,
        num("Total", 500) + num("Count", 2) + leaf("Chnls", chnl + chnl + chnl));
    EXPECT_EQ(p.body.Total, 500);
    EXPECT_STREQ(p.body.Chnls[1].ChannelID, "C1");
    EXPECT_STREQ(p.body.Chnls[1].MSSName2, "m2");
    EXPECT_EQ(std::strlen(p.body.Chnls[0].MSSName1), 31u);
    EXPECT_STREQ(p.body.Chnls[2].ChannelID, "");

    // A user's channel lists its device before the channel number.
    auto u = body_test::make<pt_msg_getuserchnl_rsp>("POST_MSG_GETUSERCHNL", true);
    u->body.Count = 1;
    std::strcpy(u->body.Chnls[0].DevID, "D1");
    u->body.Chnls[0].ChnlNo = 3;
    EXPECT_EQ(body_test::content(pt_build_msg_getuserchnl_rsp, *u),
              "<Total>0</Total><Count>1</Count><Chnls><Chnl><ChannelID></ChannelID><Name></Name>"
              "<DevID>D1</DevID><ChnlNo>3</ChnlNo><HasPTZ>0</HasPTZ></Chnl></Chnls>");

    auto req = body_test::parse_request<pt_msg_getdevchnl_req>(
        pt_parse_msg_getdevchnl_req, num("Type", 5) + num("PageSize", 10));
    EXPECT_EQ(req->body.Type, 5);
    EXPECT_EQ(req->hdr.is_rsp, 0);
}

TEST(PlatformChannelBodies, StorageServersAndDisplayChannelsOfAChannel) {
    auto mss = body_test::make<pt_msg_getchnlmss_rsp>("POST_MSG_GETCHNLMSS", true);
    // Count 5 is more than the two slots this record has. The builder writes two Mss rows but
    // leaves the Count element at 5, so the number sent can exceed the rows that follow.
    mss->body.Count = 5;
    std::strcpy(mss->body.MSSs[1].Name, "second");
    std::string c = body_test::content(pt_build_msg_getchnlmss_rsp, *mss);
    EXPECT_EQ(c,
              "<Count>5</Count><MSSs><Mss><MSSID></MSSID><Name></Name></Mss><Mss><MSSID></MSSID>"
              "<Name>second</Name></Mss></MSSs>");
    // The parser takes that same mismatch, Count 5 with two rows, and still puts the second row in
    // slot 1.
    auto back = body_test::parse<pt_msg_getchnlmss_rsp>(pt_parse_msg_getchnlmss_rsp, c);
    EXPECT_STREQ(back.body.MSSs[1].Name, "second");

    // Inuse is sent ahead of ChnlName and both are filled, again by name and not by position.
    auto dis = body_test::parse<pt_msg_getdischnls_rsp>(
        pt_parse_msg_getdischnls_rsp,
        num("Count", 1) + leaf("Chnls", leaf("Chnl", num("Inuse", 1) + leaf("ChnlName", "tv"))));
    EXPECT_EQ(dis.body.Chnls[0].Inuse, 1);
    EXPECT_STREQ(dis.body.Chnls[0].ChnlName, "tv");
}

}  // namespace
