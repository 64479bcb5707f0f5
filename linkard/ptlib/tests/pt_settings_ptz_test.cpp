// PTZ preset, pattern and cruise lists, cruise steps, park action and timed
// task bodies.
#include "pt_settings_ptz.h"

#include <gtest/gtest.h>

#include <cstring>

#include "pt_body_test_util.h"

namespace {

using namespace body_test;

// The three fields of a PTZ item without a wrapper. List entries put them in Item, a cruise step
// in Preset and the cruise itself in Cruise.
std::string item_xml(int valid, int no, const std::string& name) {
    return num("Valid", valid) + num("No", no) + leaf("Name", name);
}

// The three lists share one shape; each is checked the same way.
template <class T, size_t N>
void check_list(pt_build_fn build, pt_parse_fn parse_fn, const char* name, const char* count_elem,
                const char* list_elem, uint32_t T::*count, _NET_DEV_PTZ_ITEM (T::*items)[N]) {
    // The same checks run for three types, so the name is needed to tell which list a failure
    // belongs to. N comes from the array type of the items member, so the checks adapt to the
    // capacity of each list.
    SCOPED_TRACE(name);
    auto r = answer<T>(name);
    EXPECT_EQ(content(build, r), num(count_elem, 0) + "<" + std::string(list_elem) + " />");

    // Two items are filled but one is counted, so "Yard" must not be written.
    r.body.*count = 1;
    (r.body.*items)[0] = {1, 1, "Gate"};
    (r.body.*items)[1] = {1, 2, "Yard"};
    EXPECT_EQ(content(build, r),
              num(count_elem, 1) + leaf(list_elem, leaf("Item", item_xml(1, 1, "Gate"))));

    // The count exceeds the array by 44, so both directions must stop after N items.
    r.body.*count = N + 44;
    for (size_t i = 0; i < N; ++i) {
        (r.body.*items)[i] = {int32_t(i % 2), int32_t(i + 1), ""};
        // Name lengths run from 0 to 23 and then start again. 23 is the longest name kept, and the
        // zeros left by the assignment above end the string.
        std::memset((r.body.*items)[i].Name, 'a' + int(i % 26), i % 24);
    }
    EXPECT_EQ(count_of(content(build, r), "<Valid>"), N);
    expect_round_trip(build, parse_fn, r);

    // A list before its count, and items beyond the count, are not read.
    const std::string three =
        leaf(list_elem, leaf("Item", item_xml(1, 7, "a")) + leaf("Item", item_xml(1, 8, "b")) +
                            leaf("Item", item_xml(1, 9, "c")));
    auto p = parse<T>(parse_fn, three + num(count_elem, 2));
    EXPECT_EQ(p.body.*count, 2u);
    EXPECT_EQ((p.body.*items)[0].No, 0);
    // With the count first, items 7 and 8 are stored and 9 is dropped, so the third slot keeps its
    // 0.
    p = parse<T>(parse_fn, num(count_elem, 2) + three);
    EXPECT_EQ((p.body.*items)[1].No, 8);
    EXPECT_STREQ((p.body.*items)[1].Name, "b");
    EXPECT_EQ((p.body.*items)[2].No, 0);
}

TEST(PtzListBodies, PresetsPatternsCruises) {
    // These names break off after 31 characters, as in "PRESETSET_QUE". Writing out the last word
    // would test a different name.
    check_list(pt_build_net_dev_param_presetset_query, pt_parse_net_dev_param_presetset_query,
               "GET_NET_DEV_PARAM_PRESETSET_QUE", "PresetCount", "Presets",
               &_NET_DEV_PRESETSET_QUERY::PresetCount, &_NET_DEV_PRESETSET_QUERY::Presets);
    check_list(pt_build_net_dev_param_patternset_query, pt_parse_net_dev_param_patternset_query,
               "GET_NET_DEV_PARAM_PATTERNSET_QU", "PatternCount", "Patterns",
               &_NET_DEV_PATTERNSET_QUERY::PatternCount, &_NET_DEV_PATTERNSET_QUERY::Patterns);
    check_list(pt_build_net_dev_param_cruisewayset_query, pt_parse_net_dev_param_cruisewayset_query,
               "GET_NET_DEV_PARAM_CRUISEWAYSET_", "CruiseCount", "Cruises",
               &_NET_DEV_CRUISEWAYSET_QUERY::CruiseCount, &_NET_DEV_CRUISEWAYSET_QUERY::Cruises);
}

TEST(CruiseBody, StepsCountedByStepCount) {
    auto r = answer<_NET_DEV_CRUISEWAY>("GET_NET_DEV_PARAM_CRUISEWAY");
    r.body.Cruise = {1, 2, "Tour"};
    r.body.StepCount = 1;
    r.body.Steps[0] = {{1, 5, "P5"}, 40, 10};
    r.body.Steps[1] = {{1, 6, "P6"}, 40, 10};
    EXPECT_EQ(content(pt_build_net_dev_param_cruiseway, r),
              leaf("Cruise", item_xml(1, 2, "Tour")) + num("StepCount", 1) +
                  leaf("Steps", leaf("Item", leaf("Preset", item_xml(1, 5, "P5")) +
                                                 num("Speed", 40) + num("Dwell", 10))));
    r.body.StepCount = 20;
    // 20 steps are claimed but 16 are filled and expected. Speed climbs to 60000 and Dwell is
    // 65535, values a signed 16-bit field could not hold.
    for (int i = 0; i < 16; ++i) r.body.Steps[i] = {{1, i + 1, "p"}, uint16_t(i * 4000), 65535};
    EXPECT_EQ(count_of(content(pt_build_net_dev_param_cruiseway, r), "<Speed>"), 16u);
    expect_round_trip(pt_build_net_dev_param_cruiseway, pt_parse_net_dev_param_cruiseway, r);

    // A No directly in Item is not the preset's number, as that is read only inside Preset. Cruise
    // may follow Steps; its name is cut from 30 characters to 23, and Speed 70000 becomes 4464.
    auto p = parse<_NET_DEV_CRUISEWAY>(
        pt_parse_net_dev_param_cruiseway,
        num("StepCount", 1) + leaf("Steps", leaf("Item", num("Speed", 70000) + num("No", 3))) +
            leaf("Cruise", leaf("Name", std::string(30, 'c'))));
    EXPECT_EQ(p.body.Steps[0].Speed, 4464);
    EXPECT_EQ(p.body.Steps[0].Preset.No, 0);
    EXPECT_EQ(std::string(p.body.Cruise.Name), std::string(23, 'c'));
}

TEST(ParkAndTaskBodies, BuildParseRoundTrip) {
    auto park = answer<_NET_DEV_PTZ_PARKACTION_CFG>("GET_NET_DEV_PARAM_PTZ_PARKACTIO");
    park.body = {1, {0, 0, 0}, 30, 1, 2};
    EXPECT_EQ(content(pt_build_net_dev_param_ptz_parkaction_cfg, park),
              num("Enable", 1) + leaf("Res", "AAAA") + num("ParkTime", 30) + num("Action", 1) +
                  num("No", 2));
    park.body.Res[1] = 9;
    // ParkTime is signed, so -1 has to come back as -1.
    park.body.ParkTime = -1;
    expect_round_trip(pt_build_net_dev_param_ptz_parkaction_cfg,
                      pt_parse_net_dev_param_ptz_parkaction_cfg, park);

    auto t = answer<_NET_DEV_PTZ_TIME_TASK>("GET_NET_DEV_PARAM_PTZ_TIME_TASK");
    t.body.Enable = 1;
    t.body.ParkTime = 5;
    EXPECT_EQ(content(pt_build_net_dev_param_ptz_time_task, t),
              num("Enable", 1) + leaf("Res", "AAAA") + num("ParkTime", 5) + num("TaskCount", 0) +
                  "<Tasks />");
    t.body.TaskCount = 8;
    // Each task gets its own hours and No, so tasks stored in the wrong slot would differ. Task 0
    // yields the segment 0:00 to 1:59 spelled out in first_task.
    for (int i = 0; i < 8; ++i)
        t.body.Tasks[i] = {{1, uint8_t(i), 0, uint8_t(i + 1), 59}, uint16_t(i % 6), uint16_t(i)};
    std::string text = content(pt_build_net_dev_param_ptz_time_task, t);
    const std::string first_task =
        leaf("Item", leaf("Seg", num("Enable", 1) + num("StartHour", 0) + num("StartMin", 0) +
                                     num("EndHour", 1) + num("EndMin", 59)) +
                         num("Action", 0) + num("No", 0));
    EXPECT_NE(text.find(num("TaskCount", 8) + "<Tasks>" + first_task), std::string::npos) << text;
    EXPECT_EQ(count_of(text, "<Seg>"), 8u);
    expect_round_trip(pt_build_net_dev_param_ptz_time_task, pt_parse_net_dev_param_ptz_time_task,
                      t);

    // StartHour and Enable stand beside Seg, not in it, so the segment keeps zeros there. EndMin
    // is one byte: 300 - 256 = 44. The Enable after the list belongs to the body and gives 2.
    auto p = parse<_NET_DEV_PTZ_TIME_TASK>(
        pt_parse_net_dev_param_ptz_time_task,
        num("TaskCount", 1) +
            leaf("Tasks", leaf("Item", num("StartHour", 7) + num("Enable", 1) +
                                           leaf("Seg", num("EndMin", 300)) + num("No", 3))) +
            num("Enable", 2));
    EXPECT_EQ(p.body.Enable, 2);
    EXPECT_EQ(p.body.Tasks[0].Seg.StartHour, 0);
    EXPECT_EQ(p.body.Tasks[0].Seg.Enable, 0);
    EXPECT_EQ(p.body.Tasks[0].Seg.EndMin, 44);
    EXPECT_EQ(p.body.Tasks[0].No, 3);
}

}  // namespace
