// Alarm setting bodies: motion, blind, video loss and PIR, alarm inputs and
// outputs, linkage and exception handling.
#include "pt_settings_alarm.h"

#include <gtest/gtest.h>

#include <cstring>

#include "pt_body_test_util.h"

namespace {

using namespace body_test;

// Checks the alarm setting codecs in both directions. Each test fills a body, compares the built
// text exactly, element order included, and sends it through a build and parse round trip;
// hand-written texts then pin what the parser does with reordered, oversized or surplus input. The
// fill helpers and the expected-text constants come in pairs, one_day with kOneDayWeek and
// fill_detection with kArea, so a value changed in one must be changed in the other.
const std::string kEmptyWeek = leaf("Week", num("Count", 0) + "<Days />");

// A template because the bodies are different types that each have a Week member. It sets one day
// with one segment, enabled from 6:30 to 18:00, and leaves AllDayFlag alone, which the expected
// text shows as 0.
template <class T>
void one_day(T& body) {
    body.Week.Count = 1;
    body.Week.Days[0].Count = 1;
    body.Week.Days[0].DayId = 2;
    body.Week.Days[0].Segs[0] = {1, 6, 30, 18, 0};
}

// One Item under Days and one under Segs follow from the two counts of 1; unused slots are not
// written.
const std::string kOneDayWeek =
    leaf("Week",
         num("Count", 1) +
             leaf("Days",
                  leaf("Item",
                       num("Count", 1) + num("DayId", 2) + num("AllDayFlag", 0) +
                           leaf("Segs", leaf("Item", num("Enable", 1) + num("StartHour", 6) +
                                                         num("StartMin", 30) + num("EndHour", 18) +
                                                         num("EndMin", 0))))));

template <class T>
void fill_detection(T& b) {
    b.Enable = 1;
    b.Sensitive = 3;
    b.AlarmInterval = 10;
    b.Area.MaxWidth = 22;
    b.Area.MaxHeight = 18;
    b.Area.Count = 1;
    b.Area.RectMask = 0;
    b.Area.Rects[0] = {1, 2, 3, 4};
    one_day(b);
}

const std::string kArea =
    leaf("Area", num("MaxWidth", 22) + num("MaxHeight", 18) + num("Count", 1) + num("RectMask", 0) +
                     leaf("Rects", leaf("Item", num("Left", 1) + num("Top", 2) + num("Right", 3) +
                                                    num("Bottom", 4))));

// Both bodies get the same values, so the expected texts differ only in whether Sensitive or
// AlarmInterval comes first.
TEST(DetectionAlarmBodies, MotionAndBlindOrderTheirHeads) {
    auto m = answer<_NET_DEV_MOTION_ALARM>("GET_NET_DEV_PARAM_MOTION_ALARM");
    fill_detection(m.body);
    EXPECT_EQ(
        content(pt_build_net_dev_param_motion_alarm, m),
        num("Enable", 1) + num("Sensitive", 3) + num("AlarmInterval", 10) + kArea + kOneDayWeek);
    expect_round_trip(pt_build_net_dev_param_motion_alarm, pt_parse_net_dev_param_motion_alarm, m);

    auto h = answer<_NET_DEV_HIDE_ALARM>("GET_NET_DEV_PARAM_HIDE_ALARM");
    fill_detection(h.body);
    EXPECT_EQ(
        content(pt_build_net_dev_param_hide_alarm, h),
        num("Enable", 1) + num("AlarmInterval", 10) + num("Sensitive", 3) + kArea + kOneDayWeek);
    expect_round_trip(pt_build_net_dev_param_hide_alarm, pt_parse_net_dev_param_hide_alarm, h);

    // Heads are found by name, so their swapped order does no harm. The list is different: Rects
    // arrives before Count, when the count is still 0, so the rectangle is dropped and Left stays
    // 0 although Count itself is read as 1.
    auto p = parse<_NET_DEV_HIDE_ALARM>(
        pt_parse_net_dev_param_hide_alarm,
        num("Sensitive", 4) + num("AlarmInterval", 9) +
            leaf("Area", leaf("Rects", leaf("Item", num("Left", 70000))) + num("Count", 1)));
    EXPECT_EQ(p.body.Sensitive, 4);
    EXPECT_EQ(p.body.AlarmInterval, 9);
    EXPECT_EQ(p.body.Area.Count, 1);
    EXPECT_EQ(p.body.Area.Rects[0].Left, 0);
    // The same rectangle with Count first is stored, which shows that order caused the 0 above.
    // Left keeps the low 16 bits: 70000 - 65536 = 4464.
    p = parse<_NET_DEV_HIDE_ALARM>(
        pt_parse_net_dev_param_hide_alarm,
        leaf("Area", num("Count", 1) + leaf("Rects", leaf("Item", num("Left", 70000)))));
    EXPECT_EQ(p.body.Area.Rects[0].Left, 4464);
}

TEST(LossAlarmBodies, PirTravelsInTheVideoLossBody) {
    auto lost = answer<_NET_DEV_LOST_ALARM>("SET_NET_DEV_PARAM_LOST_ALARM");
    lost.hdr.is_rsp = 0;
    lost.body.Enable = 1;
    lost.body.AlarmInterval = 5;
    one_day(lost.body);
    auto pir = answer<_NET_DEV_PIR_ALARM>("SET_NET_DEV_PARAM_PIR_ALARM");
    pir.hdr.is_rsp = 0;
    // The PIR message goes through the video loss builder and parser, which works only while both
    // messages use the same body layout.
    pir.body = lost.body;
    EXPECT_EQ(content(pt_build_net_dev_param_lost_alarm, pir),
              num("Enable", 1) + num("AlarmInterval", 5) + kOneDayWeek);
    EXPECT_EQ(content(pt_build_net_dev_param_lost_alarm, lost),
              content(pt_build_net_dev_param_lost_alarm, pir));
    expect_round_trip(pt_build_net_dev_param_lost_alarm, pt_parse_net_dev_param_lost_alarm, pir);

    // The count is written as it stands, but the items stop at 8, so Count in the text can exceed
    // the number of items that follow.
    lost.body.Week.Count = 9;
    std::string text = content(pt_build_net_dev_param_lost_alarm, lost);
    EXPECT_NE(text.find("<Week><Count>9</Count><Days><Item>"), std::string::npos);
    EXPECT_EQ(count_of(text, "<DayId>"), 8u);
}

// Name is never set and still appears as an empty element. Enable at 65535 must come out as that
// number and not as -1.
TEST(AlarmPortBodies, InputAndOutput) {
    auto in = answer<_NET_DEV_ALARMIN_ALARM>("GET_NET_DEV_PARAM_ALARMIN_ALARM");
    in.body.AlarmInNo = 1;
    in.body.Enable = 65535;
    in.body.InputType = 1;
    in.body.AlarmInterval = 30;
    EXPECT_EQ(content(pt_build_net_dev_param_alarmin_alarm, in),
              leaf("Name", "") + num("AlarmInNo", 1) + num("Enable", 65535) + num("InputType", 1) +
                  num("AlarmInterval", 30) + kEmptyWeek);
    expect_round_trip(pt_build_net_dev_param_alarmin_alarm, pt_parse_net_dev_param_alarmin_alarm,
                      in);

    // Names are cut to 31 characters, and numbers keep their low 16 bits: 65537 becomes 1 and -1
    // becomes 65535. The week again has Days ahead of Count, so its day is lost while the count is
    // kept.
    auto pin = parse<_NET_DEV_ALARMIN_ALARM>(
        pt_parse_net_dev_param_alarmin_alarm,
        leaf("Name", std::string(40, 'n')) + num("AlarmInNo", 65537) + num("Enable", -1) +
            leaf("Week", leaf("Days", leaf("Item", num("DayId", 1))) + num("Count", 1)));
    EXPECT_EQ(std::string(pin.body.Name), std::string(31, 'n'));
    EXPECT_EQ(pin.body.AlarmInNo, 1);
    EXPECT_EQ(pin.body.Enable, 65535);
    EXPECT_EQ(pin.body.Week.Count, 1u);
    EXPECT_EQ(pin.body.Week.Days[0].DayId, 0);

    auto out = answer<_NET_DEV_ALARMOUTCFG>("GET_NET_DEV_PARAM_ALARMOUTCFG");
    std::strcpy(out.body.Name, "Siren");
    out.body.AlarmOutNo = 2;
    out.body.Enable = 1;
    out.body.OutDelay = 30;
    one_day(out.body);
    EXPECT_EQ(content(pt_build_net_dev_param_alarmoutcfg, out),
              leaf("Name", "Siren") + num("AlarmOutNo", 2) + num("Enable", 1) +
                  num("OutDelay", 30) + kOneDayWeek);
    expect_round_trip(pt_build_net_dev_param_alarmoutcfg, pt_parse_net_dev_param_alarmoutcfg, out);
}

// The text lengths follow from base64, four characters for each three bytes: 2 zero bytes give
// "AAA=", 16 give 22 A's and two pads, 36 give 48 A's with no pad.
std::string zero_process() {
    std::string ptzs;
    for (int i = 0; i < 36; ++i)
        ptzs += leaf("Item", num("Action", 0) + num("No", 0) + leaf("Res", "AAA="));
    return num("TypeMask", 0) + leaf("AlarmOutMask", std::string(22, 'A') + "==") +
           leaf("RecordChannMask", std::string(48, 'A')) +
           leaf("SnapChannMask", std::string(48, 'A')) + leaf("Ptzs", ptzs);
}

// These lists have no count element, so an untouched body still writes all 36 Ptzs entries, zeros
// included.
TEST(LinkageBodies, EveryMaskAndPtzSlotIsWritten) {
    auto j = answer<_NET_DEV_ALARM_JOINT>("GET_NET_DEV_PARAM_ALARM_JOINT");
    EXPECT_EQ(content(pt_build_net_dev_param_alarm_joint, j),
              leaf("AlarmSource", num("AlarmType", 0) + num("AlarmNo", 0)) +
                  leaf("Process", zero_process()));

    j.body.AlarmType = 3;
    j.body.AlarmNo = 1;
    j.body.Process.TypeMask = 5;
    // Bytes 0 to 2 are now 00 00 01, which encode as "AAAB"; the 13 zero bytes left give 18 A's
    // and two pads.
    j.body.Process.AlarmOutMask[2] = 1;
    std::string text = content(pt_build_net_dev_param_alarm_joint, j);
    EXPECT_NE(
        text.find(leaf("AlarmSource", num("AlarmType", 3) + num("AlarmNo", 1)) + "<Process>" +
                  num("TypeMask", 5) + leaf("AlarmOutMask", "AAAB" + std::string(18, 'A') + "==")),
        std::string::npos)
        << text;
    expect_round_trip(pt_build_net_dev_param_alarm_joint, pt_parse_net_dev_param_alarm_joint, j);
    scribble(j.body, 5);
    expect_round_trip(pt_build_net_dev_param_alarm_joint, pt_parse_net_dev_param_alarm_joint, j);

    // Each of the five handles has the same form as Process in the linkage body, so zero_process
    // serves for both.
    auto e = answer<_NET_DEV_EXCEPTION>("GET_NET_DEV_PARAM_EXCEPTION");
    std::string five;
    for (int i = 0; i < 5; ++i) five += leaf("Item", zero_process());
    EXPECT_EQ(content(pt_build_net_dev_param_exception, e), leaf("Handles", five));
    scribble(e.body, 9);
    expect_round_trip(pt_build_net_dev_param_exception, pt_parse_net_dev_param_exception, e);
}

TEST(LinkageBodies, ListsWithoutCountFillSlotsByPosition) {
    // Position counts every child, whatever its name. Skip uses up slot 0 without filling it, so
    // the Item made with i = 1 lands in slot 1. With 40 children, i = 35 fills the last slot and
    // the final four are ignored. No keeps 8 bits: 260 - 256 = 4.
    std::string ptzs = "<Skip><Action>9</Action></Skip>";
    for (int i = 1; i < 40; ++i) ptzs += leaf("Item", num("Action", i % 6) + num("No", 260));
    auto p = parse<_NET_DEV_ALARM_JOINT>(
        pt_parse_net_dev_param_alarm_joint,
        leaf("Process", leaf("Ptzs", ptzs) +
                            leaf("RecordChannMask", std::string(52, '/') + "/w==") +
                            leaf("SnapChannMask", "AQIDBA==")));
    EXPECT_EQ(p.body.Process.Ptzs[0].Action, 0);
    EXPECT_EQ(p.body.Process.Ptzs[1].Action, 1);
    EXPECT_EQ(p.body.Process.Ptzs[1].No, 4);
    EXPECT_EQ(p.body.Process.Ptzs[35].Action, 35 % 6);
    // The 52 slashes decode to 39 bytes and "/w==" to one more. 40 bytes don't fit the 36 of the
    // mask, so the whole value is refused instead of being cut.
    for (uint8_t b : p.body.Process.RecordChannMask) EXPECT_EQ(b, 0);
    // A value that is too short is accepted: its four bytes 1, 2, 3, 4 fill the start and the rest
    // stays 0.
    EXPECT_EQ(p.body.Process.SnapChannMask[3], 4);
    EXPECT_EQ(p.body.Process.SnapChannMask[4], 0);

    // The sixth item has no slot and must be ignored without disturbing the five before it.
    std::string six;
    for (int i = 1; i <= 6; ++i) six += leaf("Item", num("TypeMask", i));
    auto e = parse<_NET_DEV_EXCEPTION>(pt_parse_net_dev_param_exception, leaf("Handles", six));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(e.body.Handles[i].TypeMask, i + 1);
}

}  // namespace
