// Platform bodies of storage, TV walls, gateways and centres: fixed arrays of
// the storage policy, one-byte numbers, item names that differ by case, nested
// records and the step lists of the path messages.
#include <gtest/gtest.h>

#include <string>

#include "pt_body_test_util.h"
#include "pt_platform_centres.h"
#include "pt_platform_channels.h"
#include "pt_platform_gateways.h"
#include "pt_platform_policy.h"
#include "pt_platform_storage.h"
#include "pt_platform_tvwall.h"
#include "pt_platform_url_path.h"

namespace {

using body_test::leaf;
using body_test::num;

TEST(PlatformStorageBodies, PolicyWritesEveryFixedEntry) {
    auto p = body_test::make<pt_msg_getpolicy_rsp>("POST_MSG_GETPOLICY", true);
    p->body.count = 2;  // bounds nothing
    // The last day, the last segment and the last date are set, so an array that was cut short by
    // Count would lose these values.
    p->body.days[6].day = 7;
    p->body.days[6].segs[3].unused = 255;
    p->body.dates[7].year = 2026;
    p->body.dates[7].mon = 12;
    std::string c = body_test::content(pt_build_msg_getpolicy_rsp, *p);
    // A Day record starts with a Day element of the same name, so the doubled tag finds records
    // only. Each of the 7 days and 8 dates has 4 segments, which gives 15 times 4, or 60.
    EXPECT_EQ(count_of(c, "<Day><Day>"), 7u);
    EXPECT_EQ(count_of(c, "<Date><Year>"), 8u);
    EXPECT_EQ(count_of(c, "<Seg>"), 60u);
    EXPECT_NE(c.find("<Day><Day>7</Day><Segs>"), std::string::npos);
    // The name Dates is used twice, for the group with its Count and for the list within it. The
    // text also shows that the week closes before the group opens, and that segment 3 is the last
    // of its day.
    EXPECT_NE(c.find("<unused>255</unused></Seg></Segs></Day></Days></Week><Dates><Count>2</Count>"
                     "<Dates><Date>"),
              std::string::npos);
    EXPECT_NE(c.find("<Year>2026</Year><Mon>12</Mon><Date>0</Date>"), std::string::npos);
    body_test::expect_round_trip(pt_build_msg_getpolicy_rsp, pt_parse_msg_getpolicy_rsp, *p);
}

TEST(PlatformStorageBodies, PolicyReadsByPlaceAndKeepsTheLowByte) {
    // Both values are outside one byte and are reduced rather than clamped: 300 is 256 + 44 and
    // leaves 44, and -1 has all bits set and leaves 255.
    const std::string seg = leaf("Seg", num("StartH", 300) + num("EndH", -1));
    // At both levels a child with another name stands first. It is not read but uses up its slot,
    // so the day is expected in slot 1 and its segment in slot 1 of that day.
    const std::string days = leaf("Other", num("Day", 9)) +
                             leaf("Day", num("Day", 2) + leaf("Segs", leaf("X", "") + seg));
    const std::string dates = num("Count", 99) + leaf("Dates", leaf("Date", num("Date", 31)));
    // The Day of 5 directly under Content is a decoy: a day is read only at its place inside
    // Policy, Week and Days. Days are read without any count, and a Count of 99 for the dates is
    // stored unchanged with just one date sent.
    auto p = body_test::parse<pt_msg_getpolicy_rsp>(
        pt_parse_msg_getpolicy_rsp,
        num("PolicyID", 4) + num("Day", 5) +
            leaf("Policy",
                 num("Version", 3) + leaf("Week", leaf("Days", days)) + leaf("Dates", dates)));
    EXPECT_EQ(p.body.policy_id, 4);
    EXPECT_EQ(p.body.version, 3);
    EXPECT_EQ(p.body.days[0].day, 0);  // a slot taken by another name
    EXPECT_EQ(p.body.days[1].day, 2);
    EXPECT_EQ(p.body.days[1].segs[0].start_h, 0);
    EXPECT_EQ(p.body.days[1].segs[1].start_h, 44);  // 300 keeps its low byte
    EXPECT_EQ(p.body.days[1].segs[1].end_h, 255);
    EXPECT_EQ(p.body.count, 99);
    EXPECT_EQ(p.body.dates[0].date, 31);
}

TEST(PlatformStorageBodies, ItemNamesAreExact) {
    // This list wants its items spelled Mss. The one in capitals is skipped, though it still takes
    // slot 0, so m2 goes to slot 1 and m1 is lost.
    auto mss = body_test::parse<pt_msg_getchnlmss_rsp>(
        pt_parse_msg_getchnlmss_rsp,
        num("Count", 2) +
            leaf("MSSs", leaf("MSS", leaf("MSSID", "m1")) + leaf("Mss", leaf("MSSID", "m2"))));
    EXPECT_STREQ(mss.body.MSSs[0].MSSID, "");
    EXPECT_STREQ(mss.body.MSSs[1].MSSID, "m2");

    // Here the list name has a capital and the items do not. Ten targets with states 1 to 10 meet
    // eight slots: slot 7 holds state 8, and the builder later writes eight items beside a count
    // of 10.
    std::string targets;
    for (int i = 0; i < 10; ++i) targets += leaf("target", num("State", i + 1));
    auto t = body_test::parse<pt_msg_gethosttargets_rsp>(
        pt_parse_msg_gethosttargets_rsp, num("Count", 10) + leaf("Targets", targets));
    EXPECT_EQ(t.body.targets[7].state, 8);
    EXPECT_EQ(t.body.count, 10);
    EXPECT_EQ(count_of(body_test::content(pt_build_msg_gethosttargets_rsp, t), "<target>"), 8u);

    auto url = body_test::make<pt_msg_getmediaurl_rsp>("POST_MSG_GETMEDIAURL", true);
    std::strcpy(url->body.url, "rtsp://10.0.0.1/live?a=1&b=2");
    std::strcpy(url->body.dec_plug, "../../lib/evil.so");
    EXPECT_NE(body_test::content(pt_build_msg_getmediaurl_rsp, *url)
                  .find("<Url>rtsp://10.0.0.1/live?a=1&amp;b=2</Url>"),
              std::string::npos);
    body_test::expect_round_trip(pt_build_msg_getmediaurl_rsp, pt_parse_msg_getmediaurl_rsp, *url);
}

TEST(PlatformTvWallBodies, ScreensAndScreenState) {
    auto add = body_test::make<pt_msg_addscreen_req>("POST_MSG_ADDSCREEN", false);
    auto mod = body_test::make<pt_msg_modscreen>("POST_MSG_MODSCREEN", false);
    // Both bodies are filled by position with the same six values, so their members have to stay
    // declared in the same order.
    add->body = {5, "C1", 1, 2, 3, 4};
    mod->body = {5, "C1", 1, 2, 3, 4};
    std::string a = body_test::content(pt_build_msg_addscreen_req, *add);
    std::string m = body_test::content(pt_build_msg_modscreen, *mod);
    EXPECT_EQ(a.rfind("<TwID>5</TwID>", 0), 0u);
    EXPECT_EQ(m.rfind("<ID>5</ID>", 0), 0u);
    // The messages differ only in the name of the first element. Its text is 14 characters long
    // with TwID and 10 with ID, given a one-digit number; everything behind it has to be equal.
    EXPECT_EQ(a.substr(14), m.substr(10));

    // DivNo occurs in the full screen record and in the list of states. The different values, 3
    // and 4, show that each one stays with its own parent.
    auto st = body_test::parse<pt_msg_getscreenstat_rsp>(
        pt_parse_msg_getscreenstat_rsp,
        num("IsFullScreen", 1) + leaf("FullScreenInfo", num("DivNo", 3) + leaf("Name", "full")) +
            num("Count", 1) + leaf("States", leaf("St", num("DivNo", 4))));
    EXPECT_EQ(st.body.is_full_screen, 1);
    EXPECT_EQ(st.body.full_screen_info.div_no, 3);
    EXPECT_STREQ(st.body.full_screen_info.name, "full");
    EXPECT_EQ(st.body.states[0].div_no, 4);

    auto tg = body_test::parse<pt_msg_getusertourgroups_rsp>(
        pt_parse_msg_getusertourgroups_rsp,
        num("Count", 1) + num("Type", 2) +
            leaf("TGs", leaf("TG", num("TGID", 8) + num("HasPerm", 1) + leaf("Name", "t"))));
    EXPECT_EQ(tg.body.type, 2);
    EXPECT_EQ(tg.body.tgs[0].tg_id, 8);
    EXPECT_STREQ(tg.body.tgs[0].name, "t");
}

TEST(PlatformGatewayBodies, DeviceListAndAccessSettings) {
    std::string devs;
    for (int i = 0; i < 5; ++i)
        devs += leaf("Dev", leaf("DevID", "d" + std::to_string(i)) +
                                leaf("UserPasswd", std::string(45, 'p')));
    // Count also limits the reading when it is smaller than the list: three of the five devices
    // are stored and slot 3 stays empty, though the array has room.
    auto p = body_test::parse<pt_msg_lookupagwdevs_rsp>(pt_parse_msg_lookupagwdevs_rsp,
                                                        num("Count", 3) + leaf("Devs", devs));
    EXPECT_STREQ(p.body.Devs[2].DevID, "d2");
    EXPECT_STREQ(p.body.Devs[3].DevID, "");
    EXPECT_EQ(std::strlen(p.body.Devs[0].UserPasswd), 39u);
    // Raising Count on the parsed body makes the builder write empty slots too, up to the 64 the
    // array holds.
    p.body.Count = 70;
    EXPECT_EQ(count_of(body_test::content(pt_build_msg_lookupagwdevs_rsp, p), "<Dev>"), 64u);

    // An answer under another message name, using the body type of the modify message. The error
    // code empties Content here as well, although DevID is set.
    auto fetch = body_test::answer<pt_msg_modagwdev>("POST_MSG_AGWGETDEV");
    std::strcpy(fetch.body.DevID, "d1");
    fetch.hdr.err = 2;
    EXPECT_EQ(body_test::content(pt_build_msg_modagwdev, fetch), "");
}

TEST(PlatformCentreBodies, PathReportListLivesInsidePath) {
    auto r = body_test::make<pt_msg_childmcpathreport>("POST_MSG_CHILDMCPATHREPORT", false);
    // Without steps, both the group and the empty list are still written.
    EXPECT_EQ(body_test::content(pt_build_msg_childmcpathreport, *r),
              "<Path><Count>0</Count><Steps /></Path>");
    // Seven is claimed and five slots exist. The value is put in the last one, so the round trip
    // fails if either direction stops early.
    r->body.Count = 7;
    std::strcpy(r->body.Steps[4].Value, "v5");
    std::string c = body_test::content(pt_build_msg_childmcpathreport, *r);
    EXPECT_EQ(count_of(c, "<Step>"), 5u);
    body_test::expect_round_trip(pt_build_msg_childmcpathreport, pt_parse_msg_childmcpathreport,
                                 *r);
    // Count and Steps without the Path around them are not read, even though the count comes first
    // and the names are right.
    auto outside = body_test::parse_request<pt_msg_childmcpathreport>(
        pt_parse_msg_childmcpathreport,
        num("Count", 1) + leaf("Steps", leaf("Step", leaf("Value", "x"))));
    EXPECT_EQ(outside->body.Count, 0);
    EXPECT_STREQ(outside->body.Steps[0].Value, "");

    auto login = body_test::parse_request<pt_msg_childmclogin_req>(
        pt_parse_msg_childmclogin_req,
        leaf("ID", std::string(40, 'i')) + leaf("Auth", std::string(45, 'a')));
    EXPECT_EQ(std::strlen(login->body.ID), 31u);
    EXPECT_EQ(std::strlen(login->body.Auth), 39u);
}

TEST(PlatformCentreBodies, UrlPathQueryCarriesTheOriginalRequestAfterItsSteps) {
    auto q = body_test::make<pt_msg_queryurlpath_req>("POST_MSG_QUERYURLPATH", false);
    // More steps are claimed than the array of five can hold; the builder must stop there and
    // still go on to write Orig.
    q->body.Count = 9;
    std::strcpy(q->body.Orig.ChannelID, "C1");
    q->body.Orig.RType = 2;
    std::string c = body_test::content(pt_build_msg_queryurlpath_req, *q);
    EXPECT_EQ(count_of(c, "<Step>"), 5u);
    EXPECT_NE(c.find("</Steps><Orig><ChannelID>C1</ChannelID><MSSID></MSSID>"), std::string::npos);
    // The closing tag is 7 characters long, so this checks that nothing follows the original
    // request.
    EXPECT_EQ(c.substr(c.size() - 7), "</Orig>");
    body_test::expect_round_trip(pt_build_msg_queryurlpath_req, pt_parse_msg_queryurlpath_req, *q);

    // Property is sent both inside Orig and beside it, the outer one last. The nested field has to
    // keep p: a later element of the same name at another level must not overwrite it.
    auto a = body_test::parse<pt_msg_queryurlpath_rsp>(
        pt_parse_msg_queryurlpath_rsp,
        leaf("DecPlug", "plug.dll") + leaf("Orig", leaf("Property", "p")) + leaf("Property", "x"));
    EXPECT_STREQ(a.body.DecPlug, "plug.dll");
    EXPECT_STREQ(a.body.Orig.Property, "p");
}

}  // namespace
