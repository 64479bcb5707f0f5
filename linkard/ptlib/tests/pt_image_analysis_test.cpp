// Abnormal-video detection and perimeter / trip-wire rule bodies.
#include "pt_image_analysis.h"

#include <gtest/gtest.h>

#include <cstring>

#include "pt_body_test_util.h"

namespace {

using namespace body_test;

// Checks the bodies of three video-analysis settings by building them from records, reading them
// from hand-written XML and sending records through both. Exact texts fix the order of the
// elements, and oversized counts show that writing stops at the array's end while the count itself
// is kept. The readers go through a document in order, so a list that stands before its count is
// not read, and values too wide for their field lose their high bits. Rule parameters are a choice
// of layouts: the builder picks one by type, the reader by element name.
const std::string kEmptyWeek = leaf("Week", num("Count", 0) + "<Days />");

TEST(AvdBody, FiveRulesAndTheWeek) {
    auto r = answer<_NET_DEV_AVD_CFG>("GET_NET_DEV_PARAM_AVD_CFG");
    // Forty base64 characters with one pad stand for 30 - 1 = 29 zero bytes. The text has no rule
    // count, so all five rules are written even when they are disabled.
    const std::string rule0 =
        leaf("Item", num("Enable", 0) + num("Level", 0) + num("AlarmTimes", 0) +
                         leaf("Res", std::string(39, 'A') + "="));
    EXPECT_EQ(content(pt_build_net_dev_param_avd_cfg, r),
              num("Enable", 0) + num("Res", 0) + num("DetectInterval", 0) + kEmptyWeek +
                  leaf("Rules", rule0 + rule0 + rule0 + rule0 + rule0));

    r.body.Enable = 1;
    r.body.Res = 200;
    r.body.DetectInterval = 65535;
    // One more than the eight days there are: the text must say 9 but hold eight items, and the
    // reader must give the 9 back.
    r.body.Week.Count = 9;
    for (int d = 0; d < 8; ++d) {
        r.body.Week.Days[d].Count = 2;
        r.body.Week.Days[d].DayId = d;
        r.body.Week.Days[d].Segs[0] = {1, 8, 0, 12, 30};
        r.body.Week.Days[d].Segs[1] = {1, 13, 0, 23, 59};
    }
    for (int i = 0; i < 5; ++i) r.body.Rules[i] = {1, static_cast<uint8_t>(i), 20, {9}};
    std::string text = content(pt_build_net_dev_param_avd_cfg, r);
    EXPECT_NE(text.find("<Week>" + num("Count", 9) + "<Days><Item>" + num("Count", 2) +
                        num("DayId", 0) + num("AllDayFlag", 0) + "<Segs><Item>" + num("Enable", 1) +
                        num("StartHour", 8) + num("StartMin", 0)),
              std::string::npos)
        << text;
    EXPECT_EQ(count_of(text, "<DayId>"), 8u);
    expect_round_trip(pt_build_net_dev_param_avd_cfg, pt_parse_net_dev_param_avd_cfg, r);
}

TEST(AvdBody, ReadsRulesByPositionAndWeekAfterItsCount) {
    const std::string item =
        leaf("Item", num("Enable", 1) + num("Level", 300) + leaf("Res", std::string(40, 'A')));
    // The misnamed Rule element takes slot 0 without being read. The next four items fill slots 1
    // to 4, and the fifth item finds no slot left. Res is still picked up although it follows the
    // list.
    auto p = parse<_NET_DEV_AVD_CFG>(
        pt_parse_net_dev_param_avd_cfg,
        leaf("Rules", "<Rule><Enable>1</Enable></Rule>" + item + item + item + item + item) +
            num("Res", 7) +
            leaf("Week", leaf("Days", leaf("Item", num("DayId", 3))) + num("Count", 1)));
    EXPECT_EQ(p.body.Rules[0].Enable, 0);
    for (int i = 1; i < 5; ++i) {
        EXPECT_EQ(p.body.Rules[i].Enable, 1) << i;
        // 300 is kept in eight bits: 300 - 256 = 44.
        EXPECT_EQ(p.body.Rules[i].Level, 44) << i;
        // 30 decoded bytes do not fit the 29 reserved ones.
        for (uint8_t b : p.body.Rules[i].Res) EXPECT_EQ(b, 0);
    }
    EXPECT_EQ(p.body.Res, 7);
    EXPECT_EQ(p.body.Week.Count, 1u);
    // The day with DayId 3 came before the week's count, so the slot stays zero although Count is
    // stored as 1.
    EXPECT_EQ(p.body.Week.Days[0].DayId, 0);
}

// A type 0 rule, whose parameter is a line and whose size filter, also type 0, uses the size pair.
// The record starts zeroed, because the tests compare rules byte by byte and stray bytes behind
// the name would count as a difference.
_NET_DEV_PEAOSC_RULE trip_wire() {
    _NET_DEV_PEAOSC_RULE r{};
    r.Enable = 1;
    r.Level = 2;
    std::strcpy(r.Name, "fence");
    r.RuleType = 0;
    r.Param.Line = {{10, 20}, {300, 20}, 2};
    r.Limit.FilterType = 0;
    r.Limit.Filter.FilterSize = {-1, 500};
    return r;
}

// What trip_wire() must look like as text. RuleType sits inside Param, ahead of the Rule element
// whose content it selects, and the line's Word is written as Cross. AAA= is two zero bytes, AAAA
// three.
const std::string kTripWireXml = leaf(
    "Item",
    num("Enable", 1) + num("Level", 2) + leaf("Res", "AAA=") + leaf("Name", "fence") +
        leaf("Param",
             num("RuleType", 0) +
                 leaf("Rule",
                      leaf("TripWire", leaf("Line", leaf("Start", num("X", 10) + num("Y", 20)) +
                                                        leaf("End", num("X", 300) + num("Y", 20))) +
                                           num("Cross", 2)))) +
        leaf("Limit",
             leaf("TargetFilter", num("Enable", 0) + leaf("Res", "AAAA") + num("Fliter", 0)) +
                 leaf("TimeFilter",
                      num("Enable", 0) + num("MinTime", 0) + num("MaxTime", 0) + num("Res", 0)) +
                 leaf("SizeFilter",
                      num("Enable", 0) + num("FilterType", 0) + leaf("Res", "AAA=") +
                          leaf("Filter",
                               leaf("FilterSize", num("MinSize", -1) + num("MaxSize", 500))))));

TEST(PeaOscBody, BuildsRulesByType) {
    auto r = answer<_NET_DEV_PEAOSC_CFG>("GET_NET_DEV_PARAM_PEAOSC_CFG");
    const std::string analytics =
        leaf("AnalyticsSet",
             num("IvsProFPS", 0) + num("IvsProSensitivity", 0) + num("IvsFaceDectEnable", 0) +
                 num("IvsObjEnterExitEnable", 0) + num("IvsProQuality", 0) +
                 leaf("IvsObjectSizeLimit",
                      num("ObjectSizeWidthMin", 0) + num("ObjectSizeWidthMax", 0) +
                          num("ObjectSizeHeightMin", 0) + num("ObjectSizeHeightMax", 0)));
    // With a count of 0 the list shrinks to an empty element, unlike the five fixed rules of the
    // other body, while the analytics group is written in full.
    EXPECT_EQ(content(pt_build_net_dev_param_peaosc_cfg, r),
              num("Enable", 0) + num("Scene", 0) + num("Level", 0) + num("Res", 0) + kEmptyWeek +
                  num("MaxWidth", 0) + num("MaxHeight", 0) + num("RuleCount", 0) + "<Rules />" +
                  analytics + num("DetectInterval", 0) + leaf("Res2", "AAA="));

    r.body.RuleCount = 1;
    r.body.Rules[0] = trip_wire();
    std::string text = content(pt_build_net_dev_param_peaosc_cfg, r);
    EXPECT_NE(text.find(leaf("Rules", kTripWireXml)), std::string::npos) << text;
    expect_round_trip(pt_build_net_dev_param_peaosc_cfg, pt_parse_net_dev_param_peaosc_cfg, r);

    struct Case {
        int32_t type;
        const char* member;  // nullptr: empty "Rule"
        const char* word;    // nullptr: no word
    } cases[] = {
        {1, nullptr, nullptr},    {9, nullptr, nullptr},     {-1, nullptr, nullptr},
        {2, "Perimeter", "Mode"}, {3, "Loiter", "Duration"}, {4, "Left", nullptr},
        {5, "Take", nullptr},     {6, "MotionDetec", "Res"}, {7, "IgnoreArea", "Res"},
        {8, "WrongDir", "Res"},   {0, "TripWire", "Cross"},
    };
    // Rules has eight slots, so each case below expects eight items beside a RuleCount of 9.
    r.body.RuleCount = 9;
    for (const Case& c : cases) {
        for (auto& rule : r.body.Rules) {
            rule = trip_wire();
            rule.RuleType = c.type;
            // Types 2 to 7 carry a polygon. Types 0 and 8 keep the line from trip_wire(), and
            // types 1, 9 and -1 have no element for their parameter.
            if (c.type >= 2 && c.type <= 7) {
                // Line and Polygon share storage, so the line's coordinates have to be cleared
                // before the polygon is filled in. Leftover bytes would not be written to the text
                // and would break the byte comparison below.
                rule.Param.Polygon = {};
                rule.Param.Polygon.Count = 3;
                for (uint16_t i = 0; i < 3; ++i)
                    rule.Param.Polygon.Points[i] = {i, uint16_t(i + 1)};
                // Objects left or taken carry no word.
                rule.Param.Polygon.Word = c.word != nullptr ? 1 : 0;
            }
        }
        text = content(pt_build_net_dev_param_peaosc_cfg, r);
        EXPECT_EQ(count_of(text, "<RuleType>"), 8u);
        EXPECT_NE(text.find(num("RuleCount", 9)), std::string::npos);
        if (c.member == nullptr) {
            EXPECT_EQ(count_of(text, "<Rule />"), 8u) << c.type << text;
        } else {
            const std::string open = std::string("<Rule><") + c.member + ">";
            EXPECT_EQ(count_of(text, open), 8u) << c.type << text;
            if (c.type >= 2 && c.type <= 7) {
                EXPECT_NE(text.find(open + "<Polygon>" + num("Count", 3) + "<Points><Item>" +
                                    num("X", 0) + num("Y", 1) + "</Item>"),
                          std::string::npos)
                    << text;
            }
            // The same Word goes out under a name that depends on the type, such as Mode, Duration
            // or Cross, and is the last child of its member. Polygons were given 1 above; lines
            // still have the 2 from trip_wire().
            if (c.word != nullptr) {
                EXPECT_NE(text.find(num(c.word, c.type >= 2 && c.type <= 7 ? 1 : 2) + "</" +
                                    c.member + ">"),
                          std::string::npos)
                    << c.type << text;
            } else {
                EXPECT_NE(text.find("</Polygon></" + std::string(c.member) + ">"),
                          std::string::npos);
            }
        }
        // A type without a member comes back with a zero parameter.
        auto back = r;
        if (c.member == nullptr) std::memset(&back.body.Rules[0].Param, 0, 40);
        Tree top = load_text(build_text(pt_build_net_dev_param_peaosc_cfg, &back.hdr));
        // Parsing empty content merely supplies a record to read into; the call below then reads
        // the built document.
        auto p = parse<_NET_DEV_PEAOSC_CFG>(pt_parse_net_dev_param_peaosc_cfg, "");
        ASSERT_EQ(pt_parse_net_dev_param_peaosc_cfg(&p.hdr, top.get()), 0);
        EXPECT_EQ(p.body.RuleCount, 9u);
        EXPECT_EQ(p.body.Rules[7].RuleType, c.type);
        if (c.member == nullptr) {
            EXPECT_EQ(p.body.Rules[0].Param.Polygon.Count, 0u);
        } else {
            // Index 7 is the last slot, so a match shows that the reader got through the whole
            // list. The comparison covers the whole rule, including parameter bytes that its type
            // does not use.
            EXPECT_EQ(std::memcmp(&p.body.Rules[7], &r.body.Rules[7], sizeof r.body.Rules[7]), 0)
                << c.type;
        }
    }
}

// FilterType 1 selects the four width and height bounds in place of the size pair, and 65535 must
// come through as an unsigned 16-bit value.
TEST(PeaOscBody, SizeFilterBoundsFollowTheFilterType) {
    auto r = answer<_NET_DEV_PEAOSC_CFG>("SET_NET_DEV_PARAM_PEAOSC_CFG");
    r.hdr.is_rsp = 0;
    r.body.RuleCount = 1;
    r.body.Rules[0] = trip_wire();
    r.body.Rules[0].Limit.FilterType = 1;
    r.body.Rules[0].Limit.Filter.FilterWH = {1, 65535, 3, 4};
    EXPECT_NE(
        content(pt_build_net_dev_param_peaosc_cfg, r)
            .find(leaf("Filter", leaf("FilterWH", num("MinWidth", 1) + num("MaxWidth", 65535) +
                                                      num("MinHeight", 3) + num("MaxHeight", 4)))),
        std::string::npos);
    expect_round_trip(pt_build_net_dev_param_peaosc_cfg, pt_parse_net_dev_param_peaosc_cfg, r);
    // A filter type without bounds of its own still gets its Filter element, left empty.
    r.body.Rules[0].Limit.FilterType = 2;
    std::string text = content(pt_build_net_dev_param_peaosc_cfg, r);
    EXPECT_NE(text.find(leaf("Res", "AAA=") + "<Filter /></SizeFilter>"), std::string::npos)
        << text;
}

TEST(PeaOscBody, ReadsMembersByNameAndListsAfterTheirCounts) {
    // The types here contradict the elements on purpose: RuleType 2 would mean a polygon but a
    // TripWire follows, and FilterType 1 would mean widths and heights but FilterSize follows. The
    // reader must go by the element names and pass over Other.
    const std::string rule = leaf(
        "Item",
        leaf("Name", std::string(40, 'n')) +
            leaf("Param",
                 num("RuleType", 2) +
                     leaf("Rule", leaf("TripWire", leaf("Line", leaf("End", num("X", 70000))) +
                                                       num("Cross", 1)))) +
            leaf("Limit", leaf("TargetFilter", leaf("Res", "AQIDBA==") + num("Fliter", -3)) +
                              leaf("SizeFilter",
                                   num("FilterType", 1) +
                                       leaf("Filter", leaf("FilterSize", num("MinSize", -1)) +
                                                          leaf("Other", num("MinWidth", 9))))));
    // This rule has no RuleType at all, so Loiter alone has to lead the reader to the polygon. Its
    // points stand before their count.
    const std::string polygon = leaf(
        "Item",
        leaf("Param",
             leaf("Rule", leaf("Loiter", leaf("Polygon", leaf("Points", leaf("Item", num("X", 5))) +
                                                             num("Count", 1)) +
                                             num("Duration", 30)))));
    auto p = parse<_NET_DEV_PEAOSC_CFG>(pt_parse_net_dev_param_peaosc_cfg,
                                        num("RuleCount", 2) + leaf("Rules", rule + polygon));
    const _NET_DEV_PEAOSC_RULE& r0 = p.body.Rules[0];
    EXPECT_EQ(std::string(r0.Name), std::string(31, 'n'));
    EXPECT_EQ(r0.RuleType, 2);
    // 70000 is kept in 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(r0.Param.Line.End.X, 4464);
    EXPECT_EQ(r0.Param.Line.Word, 1);
    // AQIDBA== decodes to four bytes for a three-byte field. The value is dropped as a whole, not
    // cut to its first three bytes.
    for (uint8_t b : r0.Limit.TargetRes) EXPECT_EQ(b, 0);
    EXPECT_EQ(r0.Limit.Fliter, -3);
    EXPECT_EQ(r0.Limit.FilterType, 1);
    EXPECT_EQ(r0.Limit.Filter.FilterSize.MinSize, -1);
    const _NET_DEV_PEAOSC_RULE& r1 = p.body.Rules[1];
    EXPECT_EQ(r1.Param.Polygon.Count, 1u);
    // The X of 5 was passed over because no count was known yet; the Count and Duration after it
    // are still read.
    EXPECT_EQ(r1.Param.Polygon.Points[0].X, 0);
    EXPECT_EQ(r1.Param.Polygon.Word, 30);

    // A rule list before its count reads nothing.
    p = parse<_NET_DEV_PEAOSC_CFG>(pt_parse_net_dev_param_peaosc_cfg,
                                   leaf("Rules", rule) + num("RuleCount", 1));
    EXPECT_EQ(p.body.RuleCount, 1u);
    EXPECT_EQ(p.body.Rules[0].RuleType, 0);
}

}  // namespace

namespace {

// In the text the limits and the rule list sit inside one Rule element, while the record keeps
// them directly in the body.
TEST(CpcBody, OneRuleInsideTheRuleGroup) {
    auto r = answer<_NET_DEV_CPC_CFG>("GET_NET_DEV_PARAM_CPC_CFG");
    EXPECT_EQ(content(pt_build_net_dev_param_cpc_cfg, r),
              num("Enable", 0) + num("Res", 0) + num("DetectInterval", 0) + kEmptyWeek +
                  num("MaxWidth", 0) + num("MaxHeight", 0) +
                  leaf("Rule", num("Level", 0) + num("CountMax", 0) + leaf("Res", "AAA=") +
                                   num("MinSize", 0) + num("MaxSize", 0) + num("RuleCount", 0) +
                                   "<Rules />"));

    r.body.MaxWidth = 352;
    r.body.RuleCount = 2;
    r.body.Rules[0].Enable = 1;
    r.body.Rules[0].PointCount = 2;
    r.body.Rules[0].Points[0] = {0, 100};
    r.body.Rules[0].Points[1] = {352, 100};
    // Lies past PointCount, so it must not appear in the text until the count is raised below.
    r.body.Rules[0].Points[2] = {7, 7};
    EXPECT_NE(
        content(pt_build_net_dev_param_cpc_cfg, r)
            .find(num("RuleCount", 2) +
                  leaf("Rules",
                       leaf("Item",
                            num("Enable", 1) + leaf("Res", "AAAA") + num("PointCount", 2) +
                                leaf("Points", leaf("Item", num("X", 0) + num("Y", 100)) +
                                                   leaf("Item", num("X", 352) + num("Y", 100)))))),
        std::string::npos);
    // Beyond the four points a rule can hold: four are written, now including {7, 7}. The second
    // rule has no points and adds none.
    r.body.Rules[0].PointCount = 6;
    r.body.Rules[0].Points[3] = {1, 2};
    EXPECT_EQ(count_of(content(pt_build_net_dev_param_cpc_cfg, r), "<X>"), 4u);
    expect_round_trip(pt_build_net_dev_param_cpc_cfg, pt_parse_net_dev_param_cpc_cfg, r);

    const std::string item = leaf("Item", num("Enable", 1) + leaf("Res", "AQIDBA=="));
    auto p = parse<_NET_DEV_CPC_CFG>(
        pt_parse_net_dev_param_cpc_cfg,
        leaf("Rule", num("RuleCount", 3) + num("CountMax", 256) +
                         leaf("Rules", item + leaf("Item", num("Enable", 9)))));
    EXPECT_EQ(p.body.RuleCount, 3u);
    EXPECT_EQ(p.body.Rules[0].Enable, 1);
    for (uint8_t b : p.body.Rules[0].Res) EXPECT_EQ(b, 0);
    // 256 does not fit in eight bits and leaves 0.
    EXPECT_EQ(p.body.CountMax, 0);
    // The list precedes its count inside Rule, so the item is skipped. The RuleCount of 5 outside
    // Rule is not taken for the one inside, which stays 1.
    p = parse<_NET_DEV_CPC_CFG>(
        pt_parse_net_dev_param_cpc_cfg,
        leaf("Rule", leaf("Rules", item) + num("RuleCount", 1)) + num("RuleCount", 5));
    EXPECT_EQ(p.body.RuleCount, 1u);
    EXPECT_EQ(p.body.Rules[0].Enable, 0);
}

}  // namespace
