// The schedule logic the editors share: the time field, the segment checks,
// the week as rows and back, copying a day and copying a week to channels.
#include <gtest/gtest.h>

#include <cstring>

#include "../testing/fake_link.h"
#include "pt_settings_schedule.h"
#include "week_schedule.h"

namespace config {
namespace {

using testing::FakeLink;
using testing::ManualRunner;

// Fills the struct by position: enable, start hour and minute, end hour and minute. Nothing is
// range-checked, which lets the cases build times such as 25:61.
_NET_DEV_TIME_SEG Seg(int sh, int sm, int eh, int em, bool on = true) {
    return {on ? 1 : 0, uint8_t(sh), uint8_t(sm), uint8_t(eh), uint8_t(em)};
}

// Drives the picker logic directly, without a window. Each case sets a start time and a selected
// field, replays its keys and compares both numbers.
TEST(TimePicker, StepsTypesAndClicks) {
    struct Case {
        const char* what;
        uint8_t hour, minute;
        TimePicker::Field field;
        const char* keys;  // 'u' increase, 'd' decrease, digits typed
        uint8_t want_hour, want_minute;
    } cases[] = {
        {"minute wraps up", 10, 59, TimePicker::kMinute, "u", 10, 0},
        {"minute wraps down", 10, 0, TimePicker::kMinute, "d", 10, 59},
        {"hour wraps up", 23, 5, TimePicker::kHour, "u", 0, 5},
        {"hour wraps down", 0, 5, TimePicker::kHour, "d", 23, 5},
        {"out of range hour steps to 0", 25, 70, TimePicker::kHour, "u", 0, 70},
        {"out of range minute steps down by one", 25, 70, TimePicker::kMinute, "d", 25, 69},
        {"minute typed 1 5 then 7", 0, 0, TimePicker::kMinute, "157", 0, 7},
        {"minute 9 then 9 stays 9", 0, 0, TimePicker::kMinute, "99", 0, 9},
        {"hour typed 2 3 then 4", 0, 0, TimePicker::kHour, "234", 4, 0},
        {"hour 1 then 9 is 19", 0, 0, TimePicker::kHour, "19", 19, 0},
    };
    // In "157" the 7 does not extend 15 but starts the minute again, leaving 7. In "99" the second
    // 9 cannot make 99, so the field stays at 9. In "234" the hour is full at 23 and the 4 starts
    // over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TimePicker p{c.hour, c.minute, c.field};
        for (const char* k = c.keys; *k; ++k) {
            if (*k == 'u')
                p.Increase();
            else if (*k == 'd')
                p.Decrease();
            else
                p.Digit(*k - '0');
        }
        // Both numbers are compared so that a carry would be seen: 10:59 stepped up in the minute
        // field is 10:00, not 11:00.
        EXPECT_EQ(p.hour, c.want_hour);
        EXPECT_EQ(p.minute, c.want_minute);
    }
    TimePicker p;
    EXPECT_EQ(p.field, TimePicker::kMinute);  // a new picker edits minutes
    // The arguments are the click's x and the field's width. With a width of 60, x = 29 is still
    // the left half and x = 30 already belongs to the minute.
    p.Click(29, 60);
    EXPECT_EQ(p.field, TimePicker::kHour);
    p.Click(30, 60);  // the middle picks the minute
    EXPECT_EQ(p.field, TimePicker::kMinute);
}

// `segment` is the index of the segment at fault and `other` the earlier one it collides with; -1
// stands where an index does not apply. For an overlap the later index is reported first:
// 08:00-12:01 followed by 12:00-18:00 gives 1 and 0.
TEST(Segments, BoundsReversalAndOverlap) {
    struct Case {
        const char* what;
        std::vector<_NET_DEV_TIME_SEG> segs;
        SegmentFault fault;
        int segment, other;
    } cases[] = {
        {"whole day 00:00-23:59", {Seg(0, 0, 23, 59)}, SegmentFault::kNone, -1, -1},
        {"touching segments", {Seg(8, 0, 12, 0), Seg(12, 0, 18, 0)}, SegmentFault::kNone, -1, -1},
        {"touching the day's end",
         {Seg(12, 0, 23, 59), Seg(0, 0, 12, 0)},
         SegmentFault::kNone,
         -1,
         -1},
        {"24:00 is the end of the day", {Seg(20, 0, 24, 0)}, SegmentFault::kNone, -1, -1},
        {"disabled segments are not checked",
         {Seg(22, 0, 6, 0, false), Seg(25, 61, 0, 0, false)},
         SegmentFault::kNone,
         -1,
         -1},
        {"overlap by a minute",
         {Seg(8, 0, 12, 1), Seg(12, 0, 18, 0)},
         SegmentFault::kOverlap,
         1,
         0},
        {"one inside another",
         {Seg(1, 0, 2, 0), Seg(8, 0, 20, 0), Seg(9, 0, 10, 0)},
         SegmentFault::kOverlap,
         2,
         1},
        {"reversed 22:00-06:00", {Seg(22, 0, 6, 0)}, SegmentFault::kReversed, 0, -1},
        {"empty 08:00-08:00", {Seg(0, 0, 1, 0), Seg(8, 0, 8, 0)}, SegmentFault::kReversed, 1, -1},
        {"hour 25", {Seg(25, 0, 23, 0)}, SegmentFault::kOutOfDay, 0, -1},
        {"minute 60", {Seg(1, 60, 2, 0)}, SegmentFault::kOutOfDay, 0, -1},
        {"past 24:00", {Seg(20, 0, 24, 1)}, SegmentFault::kOutOfDay, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SegmentCheck got = CheckSegments(c.segs.data(), int(c.segs.size()));
        EXPECT_EQ(got.fault, c.fault);
        EXPECT_EQ(got.segment, c.segment);
        EXPECT_EQ(got.other, c.other);
    }
}

// Minutes since midnight go in and hour and minute fields come out. The day's end is stored as
// 23:59 and must read back as kDayMinutes, or a segment running to midnight would lose its last
// minute on each round trip.
TEST(Segments, TheDaysEndIsWritten2359) {
    const _NET_DEV_TIME_SEG s = MakeSegment(18 * 60, kDayMinutes);
    EXPECT_EQ(s.Enable, 1);
    EXPECT_EQ(s.StartHour, 18);
    EXPECT_EQ(s.EndHour, 23);
    EXPECT_EQ(s.EndMin, 59);
    EXPECT_EQ(EndMinutes(s), kDayMinutes);
    const _NET_DEV_TIME_SEG m = MakeSegment(0, 90);
    EXPECT_EQ(m.StartHour, 0);
    // 90 minutes split into 1 hour and 30 minutes.
    EXPECT_EQ(m.EndHour, 1);
    EXPECT_EQ(m.EndMin, 30);
}

// Monday's entry sits at index 0 but carries DayId 1, so code that takes the index for the day
// fails the tests built on this block.
_NET_DEV_SCHED_WEEK MondayOnly() {
    _NET_DEV_SCHED_WEEK w{};
    w.Count = 1;
    w.Days[0].Count = 2;
    w.Days[0].DayId = 1;
    w.Days[0].Segs[0] = Seg(8, 0, 12, 0);
    w.Days[0].Segs[3] = Seg(25, 61, 3, 0, false);  // beyond the day's count, still shown
    return w;
}

TEST(WeekModel, OpensByDayIdAndKeepsAnUneditedBlockAsItCame) {
    _NET_DEV_SCHED_WEEK w = MondayOnly();
    w.Days[0].Count = 2;
    w.Days[7].DayId = 3;  // beyond Count: not read
    const WeekModel m(w);
    // Rows are looked up by day id: the entry from Days[0] is shown in row 1.
    EXPECT_EQ(StartMinutes(m.row(1).segs[0]), 8 * 60);
    EXPECT_EQ(m.row(1).segs[3].StartHour, 25);
    EXPECT_EQ(m.row(3).segs[0].Enable, 0);
    EXPECT_FALSE(m.edited());
    const _NET_DEV_SCHED_WEEK back = m.Block();
    // Compares the whole block, including the entry beyond Count that the rows never showed.
    // Block() must therefore give back what came in as long as nothing was edited, not rebuild it
    // from the rows.
    EXPECT_EQ(memcmp(&back, &w, sizeof w), 0);

    // The days' own Count stays 0 here, yet their first segment is expected in the row, so that
    // count does not limit what is shown.
    _NET_DEV_SCHED_WEEK twice{};
    twice.Count = 3;
    twice.Days[0].DayId = 2;
    twice.Days[0].Segs[0] = Seg(1, 0, 2, 0);
    twice.Days[1].DayId = 9;  // no such day: skipped
    twice.Days[2].DayId = 2;  // the later entry of a day wins
    twice.Days[2].Segs[0] = Seg(5, 0, 6, 0);
    EXPECT_EQ(WeekModel(twice).row(2).segs[0].StartHour, 5);
}

TEST(WeekModel, AnEditedWeekIsWrittenWholeInDayOrder) {
    WeekModel m(MondayOnly());
    // The first edit changes what Block() returns: from the one entry that came in to eight
    // entries, where entry r holds day r and counts all four segments.
    m.SetEnable(2, 1, true);
    m.SetStart(2, 1, 9, 30);
    m.SetEnd(2, 1, 17, 0);
    const _NET_DEV_SCHED_WEEK b = m.Block();
    EXPECT_EQ(b.Count, 8u);
    for (int r = 0; r < kScheduleRows; ++r) {
        EXPECT_EQ(b.Days[r].DayId, r);
        EXPECT_EQ(b.Days[r].Count, 4u);
    }
    // Monday as the device sent it, its fourth segment too.
    EXPECT_EQ(b.Days[1].Segs[0].StartHour, 8);
    // Still 25, although out of range: an edit to Tuesday must not tidy up what the device holds
    // for Monday.
    EXPECT_EQ(b.Days[1].Segs[3].StartHour, 25);
    EXPECT_EQ(b.Days[2].Segs[1].StartMin, 30);
    EXPECT_EQ(b.Days[2].Segs[1].EndHour, 17);
}

TEST(WeekModel, ChecksOnlyTheRowsTheOperatorEdited) {
    _NET_DEV_SCHED_WEEK w = MondayOnly();
    // Enabled and inside 08:00-12:00, so Monday would be refused if it were checked.
    w.Days[0].Segs[1] = Seg(10, 0, 11, 0);  // overlaps 08:00-12:00, as the device keeps it
    WeekModel dev(w);
    EXPECT_FALSE(dev.Check());
    // Edits a different row, so the week now counts as edited while Monday still does not.
    dev.SetAllDay(4, true);
    EXPECT_FALSE(dev.Check());  // Monday was not touched
    // This segment is already disabled, so no value changes, but the call marks row 1 as edited.
    // From then on the whole row is checked, and the overlap between its first two segments comes
    // out.
    dev.SetEnable(1, 2, false);
    const ScheduleRefusal r = dev.Check();
    ASSERT_TRUE(r);
    EXPECT_EQ(r.row, 1);
    EXPECT_EQ(r.check.fault, SegmentFault::kOverlap);
}

// Monday already holds 08:00-12:00, and each case adds one drawn segment to a fresh copy of that
// week.
TEST(WeekModel, SegmentsDrawnOnTheGrid) {
    struct Case {
        const char* what;
        int start, end;
        SegmentFault fault;
    } cases[] = {
        {"before the morning", 6 * 60, 8 * 60, SegmentFault::kNone},  // touches 08:00
        {"after, to the day's end", 12 * 60, kDayMinutes, SegmentFault::kNone},
        {"drawn right to left", 5 * 60, 1 * 60, SegmentFault::kNone},
        {"over the morning", 11 * 60, 13 * 60, SegmentFault::kOverlap},
        {"nothing drawn", 3 * 60, 3 * 60, SegmentFault::kReversed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WeekModel m(MondayOnly());
        const ScheduleRefusal r = m.AddSegment(1, c.start, c.end);
        EXPECT_EQ(r.check.fault, c.fault);
        // A refused segment must leave the model unedited, or Block() would rewrite the week for a
        // drawing that was never accepted.
        EXPECT_EQ(m.edited(), c.fault == SegmentFault::kNone);
        if (c.fault == SegmentFault::kNone) {
            const _NET_DEV_TIME_SEG& s = m.row(1).segs[1];  // the first free segment
            EXPECT_EQ(s.Enable, 1);
            // The ends may come in either order: drawn from 300 back to 60, the segment is stored
            // as 01:00-05:00.
            EXPECT_EQ(StartMinutes(s), std::min(c.start, c.end));
            EXPECT_EQ(EndMinutes(s), std::max(c.start, c.end));
        }
    }
    // Monday has one enabled segment, so three more fit. These three touch each other and end at
    // 03:00, clear of 08:00.
    WeekModel full(MondayOnly());
    ASSERT_FALSE(full.AddSegment(1, 0, 60));
    ASSERT_FALSE(full.AddSegment(1, 60, 120));
    // The fourth (odd, disabled) segment is the last free one.
    ASSERT_FALSE(full.AddSegment(1, 120, 180));
    // 03:20-05:00 overlaps nothing, so the lack of a free segment is the one reason left to refuse
    // it.
    EXPECT_EQ(full.AddSegment(1, 200, 300).check.fault, SegmentFault::kNoFreeSegment);
}

TEST(WeekModel, CopyToAllDaysCopiesExactlyTheSourceDay) {
    WeekModel m(MondayOnly());
    // Row 7 gets an all-day flag that Monday does not have, so a copy that ran over all eight rows
    // instead of the seven days would show below.
    m.SetAllDay(7, true);
    m.SetEnable(7, 0, true);  // the every-day row has its own
    m.CopyToAllDays(1);
    for (int d = 0; d < 7; ++d) {
        SCOPED_TRACE(d);
        EXPECT_EQ(m.row(d).all_day, m.row(1).all_day);
        // Compares the raw bytes of all four segments, so Monday's disabled 25:61 segment has to
        // be copied as well.
        EXPECT_EQ(memcmp(m.row(d).segs.data(), m.row(1).segs.data(), sizeof m.row(d).segs), 0);
    }
    EXPECT_EQ(m.row(7).all_day, 1);
    EXPECT_EQ(m.row(7).segs[0].Enable, 1);
}

TEST(WeekModel, CopyToChannelsReplacesOnlyTheWeek) {
    FakeLink link;
    ManualRunner runner;
    // The fields around the week get distinct non-zero values, and StreamType differs per channel.
    // A copy that zeroed the rest of a record, or wrote one channel's record to the other, would
    // be noticed.
    _NET_DEV_RECORD rec{};
    rec.PreRecord = 5;
    rec.SVCLevel = 2;
    rec.Res[1] = 7;
    for (uint32_t ch : {1u, 2u}) {
        rec.StreamType = uint16_t(ch);
        link.Put(25, rec, ch);
    }
    link.forced[99] = {Outcome::kNoAnswer, 0};  // unused id: reads of 99 fail
    WeekModel m(MondayOnly());
    ASSERT_FALSE(m.AddSegment(3, 60, 120));
    const _NET_DEV_SCHED_WEEK week = m.Block();
    std::vector<ChannelAnswer> got;
    // The copy gets the record's id and size, the week's offset in it and the new week. That is
    // enough to read a channel's record, replace those bytes and write it back without knowing the
    // other fields.
    CopyWeekToChannels(link, runner, Target{1, 0x22, 0},
                       WeekCopy{25, sizeof rec, uint32_t(offsetof(_NET_DEV_RECORD, Week)), week},
                       {1, 2}, [&](const std::vector<ChannelAnswer>& a) { got = a; });
    runner.Drain();
    ASSERT_EQ(got.size(), 2u);
    ASSERT_EQ(link.sets.size(), 2u);
    for (uint32_t ch : {1u, 2u}) {
        SCOPED_TRACE(ch);
        // Answers are expected in the order of the channels asked for, so channel 1 is at index 0.
        EXPECT_TRUE(got[ch - 1].answer.ok());
        _NET_DEV_RECORD stored{};
        // The link keeps records as bytes; copying them into a struct gives typed access to the
        // fields.
        memcpy(&stored, link.records[{25, ch}].data(), sizeof stored);
        EXPECT_EQ(memcmp(&stored.Week, &week, sizeof week), 0);
        EXPECT_EQ(stored.StreamType, ch);
        EXPECT_EQ(stored.PreRecord, 5);
        EXPECT_EQ(stored.SVCLevel, 2);
        EXPECT_EQ(stored.Res[1], 7);
    }

    // A channel that cannot be read is not written.
    got.clear();
    // `got` was emptied first, so the size check below proves that the callback ran again for this
    // copy.
    CopyWeekToChannels(link, runner, Target{1, 0x22, 0}, WeekCopy{99, 380, 0, week}, {3},
                       [&](const std::vector<ChannelAnswer>& a) { got = a; });
    runner.Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].answer.outcome, Outcome::kNoAnswer);
    // Still the two writes of the first copy. Without a successful read there are no current field
    // values to put around the week, so the channel is left as it was.
    EXPECT_EQ(link.sets.size(), 2u);
}

}  // namespace
}  // namespace config
