// Scheduled recording and timed-snapshot bodies.
#include "pt_settings_schedule.h"

#include <gtest/gtest.h>

#include <cstring>

#include "pt_body_test_util.h"

namespace {

using namespace body_test;

// Checks how the snapshot and recording schedules are written as Content text and read back. Each
// test fills an answer record, compares the built text with one put together from small element
// helpers, sends the record through build and parse, and then parses hand-made text with odd
// values. Element order is part of the comparison. The day and segment counts decide how much of
// the fixed arrays is written, so slots beyond them must be zero before a round trip.
std::string seg(int enable, int sh, int sm, int eh, int em) {
    return leaf("Item", num("Enable", enable) + num("StartHour", sh) + num("StartMin", sm) +
                            num("EndHour", eh) + num("EndMin", em));
}

TEST(SnapshotScheduleBody, WeekThenTimerAndAlarmBlocks) {
    auto r = answer<_NET_DEV_SNAPPIC>("GET_NET_DEV_PARAM_SNAPPIC");
    // Zero fields are still written, not left out. Res holds two bytes here, and two zero bytes
    // are AAA= in base64.
    const std::string zero_timer = num("Enable", 0) + num("PicType", 0) + num("Resolution", 0) +
                                   num("Quality", 0) + num("Interval", 0) + num("Ftp", 0) +
                                   leaf("Res", "AAA=");
    const std::string zero_alarm = num("Enable", 0) + num("PicType", 0) + num("Resolution", 0) +
                                   num("Quality", 0) + num("Interval", 0) + num("Times", 0) +
                                   num("Ftp", 0) + num("Email", 0);
    // With a count of 0 the Days element stays in the text but is empty.
    EXPECT_EQ(content(pt_build_net_dev_param_snappic, r),
              leaf("Week", num("Count", 0) + "<Days />") + leaf("TimerParam", zero_timer) +
                  leaf("AlarmParam", zero_alarm));
    expect_round_trip(pt_build_net_dev_param_snappic, pt_parse_net_dev_param_snappic, r);

    r.body.Week.Count = 3;
    std::string days;
    for (int d = 0; d < 3; ++d) {
        auto& day = r.body.Week.Days[d];
        day.Count = 2;
        day.DayId = d + 1;
        // True for the third day only, so the flag is seen with both values while DayId runs from
        // 1 to 3.
        day.AllDayFlag = d == 2;
        day.Segs[0] = {1, 8, 0, 12, 30};
        day.Segs[1] = {1, 13, 0, 23, 59};
        day.Segs[2] = {1, 1, 1, 1, 1};  // beyond the count: not written
        days += leaf("Item", num("Count", 2) + num("DayId", d + 1) + num("AllDayFlag", d == 2) +
                                 leaf("Segs", seg(1, 8, 0, 12, 30) + seg(1, 13, 0, 23, 59)));
    }
    // The two 0xFF bytes of Res come out as //8= in base64. The alarm block below has a different
    // value in each field, so two swapped elements would show up.
    r.body.TimerParam = {1, 2, 3, 100, 59, 1, {0xFF, 0xFF}};
    r.body.AlarmParam = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(content(pt_build_net_dev_param_snappic, r),
              leaf("Week", num("Count", 3) + leaf("Days", days)) +
                  leaf("TimerParam", num("Enable", 1) + num("PicType", 2) + num("Resolution", 3) +
                                         num("Quality", 100) + num("Interval", 59) + num("Ftp", 1) +
                                         leaf("Res", "//8=")) +
                  leaf("AlarmParam", num("Enable", 1) + num("PicType", 2) + num("Resolution", 3) +
                                         num("Quality", 4) + num("Interval", 5) + num("Times", 6) +
                                         num("Ftp", 7) + num("Email", 8)));
    // The third segment was filled but never written, so parsing cannot bring it back. Without
    // clearing it, the round trip would compare 1s with zeros.
    for (auto& day : r.body.Week.Days) std::memset(day.Segs + 2, 0, 2 * sizeof day.Segs[0]);
    expect_round_trip(pt_build_net_dev_param_snappic, pt_parse_net_dev_param_snappic, r);

    // The blocks come in reverse order and are found all the same. Quality keeps its low byte: 356
    // - 256 = 100. The Res inside AlarmParam decodes to 1 and 2 but must not end up in the timer's
    // Res, and elements that are absent, such as Enable, read as 0.
    auto p = parse<_NET_DEV_SNAPPIC>(
        pt_parse_net_dev_param_snappic,
        leaf("AlarmParam", leaf("Res", "AQI=") + num("Quality", 356) + num("Email", 1)) +
            leaf("TimerParam", num("Quality", 356)));
    EXPECT_EQ(p.body.AlarmParam.Quality, 100);
    EXPECT_EQ(p.body.AlarmParam.Email, 1);
    EXPECT_EQ(p.body.AlarmParam.Enable, 0);
    EXPECT_EQ(p.body.TimerParam.Quality, 100);
    EXPECT_EQ(p.body.TimerParam.Res[0], 0);
}

TEST(RecordScheduleBody, BuildParseRoundTrip) {
    auto r = answer<_NET_DEV_RECORD>("GET_NET_DEV_PARAM_RECORD");
    r.body.Week.Count = 1;
    r.body.Week.Days[0].Count = 1;
    r.body.Week.Days[0].DayId = 7;
    r.body.Week.Days[0].Segs[0] = {1, 0, 0, 23, 59};
    r.body.EnableWeek = 1;
    r.body.StreamType = 2;
    r.body.PreRecord = 5;
    r.body.AutoCover = 1;
    r.body.RecordTime = 30;
    r.body.Redundancy = 0;
    r.body.AudioRec = 1;
    // The largest value 16 bits can hold, which has to come through unchanged.
    r.body.LockDuration = 65535;
    r.body.RecordBackup = 1;
    r.body.SVCLevel = 2;
    r.body.RecPackTime = 60;
    // Only the last of three bytes is set, so the expected AAAB shows that the whole array is
    // encoded.
    r.body.Res[2] = 1;
    EXPECT_EQ(content(pt_build_net_dev_param_record, r),
              leaf("Week", num("Count", 1) +
                               leaf("Days", leaf("Item", num("Count", 1) + num("DayId", 7) +
                                                             num("AllDayFlag", 0) +
                                                             leaf("Segs", seg(1, 0, 0, 23, 59))))) +
                  num("EnableWeek", 1) + num("StreamType", 2) + num("PreRecord", 5) +
                  num("AutoCover", 1) + num("RecordTime", 30) + num("Redundancy", 0) +
                  num("AudioRec", 1) + num("LockDuration", 65535) + num("RecordBackup", 1) +
                  num("SVCLevel", 2) + num("RecPackTime", 60) + leaf("Res", "AAAB"));
    expect_round_trip(pt_build_net_dev_param_record, pt_parse_net_dev_param_record, r);

    // Res takes at most three bytes. The first text decodes to four (1, 2, 3, 4) and the second
    // lacks its padding, so both leave Res zero; the third is one valid byte and fills Res[0]
    // alone.
    for (const char* res : {"AQIDBA==", "AQI", "AQ=="}) {
        auto p = parse<_NET_DEV_RECORD>(pt_parse_net_dev_param_record,
                                        num("PreRecord", 70000) + leaf("Res", res));
        // A number too large for 16 bits wraps instead of being refused: 70000 - 65536 = 4464. A
        // rejected Res does not disturb this field.
        EXPECT_EQ(p.body.PreRecord, 4464);
        EXPECT_EQ(p.body.Res[0], std::string(res) == "AQ==" ? 1 : 0) << res;
        EXPECT_EQ(p.body.Res[1], 0) << res;
    }
}

}  // namespace
