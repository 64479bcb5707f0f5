// The playback dialogs and the remote-playback clock (offscreen; real input is
// in x11_playback_test).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>
#include <thread>

#include "calendar_dlg.h"
#include "playback_dialogs.h"
#include "test_app.h"
#include "ui/bitmap_slider.h"
#include "window/testing/recording_window.h"

using namespace plugra;

namespace {

// A recording is cut to the part that lies within the searched day, whose last second is 86399.
// One that shares no time with the day, or ends before it starts, gives no span.
TEST(PlaybackSpans, RecordingsAreClippedToTheSearchedDay) {
    // offset is how many seconds of the recording lie before the searched day: a start at 23:00
    // the evening before gives 3600, one at 22:00 gives 7200. It stays 0 when the recording starts
    // within the day.
    struct Case {
        const char* what;
        time_t start, end;
        int type;
        bool added;
        int from, to;  // seconds of the day
        bool before;
        int64_t offset;
    } cases[] = {
        {"same day", base::local_time(2026, 12, 17, 10, 0, 0),
         base::local_time(2026, 12, 17, 10, 30, 0), 1, true, 36000, 37800, false, 0},
        {"from the day before", base::local_time(2026, 12, 16, 23, 0, 0),
         base::local_time(2026, 12, 17, 1, 30, 0), 1, true, 0, 5400, true, 3600},
        {"into the next day", base::local_time(2026, 12, 17, 22, 0, 0),
         base::local_time(2026, 12, 18, 0, 0, 0), 2, true, 79200, 86399, false, 0},
        {"ends at the day's start", base::local_time(2026, 12, 16, 22, 0, 0),
         base::local_time(2026, 12, 17, 0, 0, 0), 1, false, 0, 0, false, 0},
        {"over the whole day", base::local_time(2026, 12, 16, 22, 0, 0),
         base::local_time(2026, 12, 18, 1, 0, 0), 1, true, 0, 86399, true, 7200},
        {"another day", base::local_time(2026, 12, 15, 10, 0, 0),
         base::local_time(2026, 12, 15, 11, 0, 0), 1, false, 0, 0, false, 0},
        {"end before start", base::local_time(2026, 12, 17, 11, 0, 0),
         base::local_time(2026, 12, 17, 10, 0, 0), 1, false, 0, 0, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlaybackRecordItem item;
        // The value 7 and the name "cam" play no part in the clipping; they are set so the checks
        // below can see them carried into the span's block.
        item.start = c.start, item.end = c.end, item.type = c.type, item.value = 7;
        std::strcpy(item.name, "cam");
        const auto span = SpanForRecord(item, 2026, 12, 17);
        ASSERT_EQ(span.has_value(), c.added);
        // A refused recording has no block to read, so the field checks run only for the added
        // ones.
        if (!span) continue;
        const auto& b = span->span.block;
        EXPECT_EQ(b.dwSize, 348u);
        // Hour, minute and second are folded into seconds of the day to compare with the table:
        // 10:30:00 is 37800.
        EXPECT_EQ(b.start.hour * 3600 + b.start.minute * 60 + b.start.second, c.from);
        EXPECT_EQ(b.end.hour * 3600 + b.end.minute * 60 + b.end.second, c.to);
        // The clipped start carries the searched day's date, even for a recording that began on
        // the 16th or 15th of the table's earlier days.
        EXPECT_EQ(b.start.day, 17);
        EXPECT_EQ(span->before_day, c.before);
        EXPECT_EQ(span->offset, c.offset);
        EXPECT_EQ(span->span.colour, c.type == 2 ? kColourAlarmSpan : kColourRecordSpan);
        EXPECT_EQ(b.value, 7u);
        EXPECT_STREQ(b.name, "cam");
    }
}

// The answer is a position counted from 1, or -1 for none. Range bounds are a thousand times the
// unit of the time asked for, so the first range spans 1000 to 2000 in that unit.
TEST(PlaybackClock, FindsTheRecordAtATimeAndCountsAtomically) {
    EXPECT_EQ(FindRecordAtTime({}, 1000), -1);
    const std::vector<RecordRange> results = {{1000 * 1000, 2000 * 1000},
                                              {3000 * 1000, 4000 * 1000}};
    EXPECT_EQ(FindRecordAtTime(results, 1000), -1);  // start itself is not inside
    EXPECT_EQ(FindRecordAtTime(results, 1001), 1);
    // A time shortly after a range's end still finds it: 2299 is 299 past the end and matches,
    // 2301 is 301 past and does not. The last check shows that exactly 300 past, 4300 against
    // 4000, still counts.
    EXPECT_EQ(FindRecordAtTime(results, 2299), 1);
    EXPECT_EQ(FindRecordAtTime(results, 2301), -1);
    EXPECT_EQ(FindRecordAtTime(results, 4300), 2);

    RemotePlayClock clock;
    clock.Start();
    EXPECT_EQ(clock.Tick(), 1);
    // A second Start does not reset the count, which is why the total expected below still
    // includes the first tick.
    clock.Start();
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // Four threads tick the same clock together; an increment that was not atomic could
            // lose some of the 80000 ticks.
            for (int i = 0; i < 20000; ++i) clock.Tick();
        });
    // Destroying a jthread joins it, so clearing the vector waits for every tick before the count
    // is read.
    threads.clear();
    EXPECT_EQ(clock.counted(), 1 + 4 * 20000);
    EXPECT_EQ(DurationText(3661), "01:01:01");
    // Each axis scales by itself: the width doubles, so 10 and 30 become 20 and 60, and the height
    // halves, so 20 and 40 become 10 and 20.
    EXPECT_EQ(ScaleRect(QRect(10, 20, 30, 40), QSize(100, 100), QSize(200, 50)),
              QRect(20, 10, 60, 20));
}

TEST(PlaybackDialogs, TheTimeLineHostRelaysAPickToItsOwner) {
    test_app();
    auto owner = window::create<window::RecordingWindow>();
    CDlgPlaybackTimeSlider host(nullptr, kTestSkin);
    host.SetOwner(owner->handle());
    host.SetSearchedDay(2026, 12, 17);
    PlaybackRecordItem item;
    // The recording starts an hour before the searched day, which is what before_day and the
    // offset of 3600 report below.
    item.start = base::local_time(2026, 12, 16, 23, 0, 0);
    item.end = base::local_time(2026, 12, 17, 1, 30, 0);
    host.AddRecord(item);
    EXPECT_EQ(host.time_line()->GetSpanCount(0), 1);
    EXPECT_TRUE(host.before_day());
    EXPECT_EQ(host.before_offset(), 3600);
    host.widget()->resize(600, 90);
    host.show();
    // The time line fills its host and follows the host's resize.
    EXPECT_EQ(host.time_line()->geometry(), QRect(0, 0, 600, 90));

    // The message is posted to the host alone, so it can reach the owner only by being relayed.
    // The wait runs the event loop until it arrives, and the assertion keeps messages()[0] from
    // being read on an empty list.
    window::post(host.handle(), WM_TIMELINE_PICKED, kIdTimeLine, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !owner->messages().empty(); }, 10000));
    EXPECT_EQ(owner->messages()[0].msg, WM_TIMELINE_PICKED);
    EXPECT_EQ(owner->messages()[0].wparam, uintptr_t(kIdTimeLine));
}

TEST(PlaybackDialogs, TheTimeDateBarClockRunsOnFromAPickedTime) {
    test_app();
    ui::Window main;
    main.widget()->resize(900, 600);
    TimeSliderDlg bar(&main, kTestSkin, 0);
    main.show();
    CCalendarDlg cal(&main, kTestData, 0);
    cal.show(false);
    bar.SetCalendar(&cal);
    EXPECT_EQ(bar.item_text(kIdDateButton), "Select Date");
    bar.SetShownTime(base::local_time(2026, 12, 17, 10, 0, 0));
    // The test calls Tick by hand, one second each, so it does not wait on real time. The mark on
    // the time line must move with the clock text.
    for (int i = 0; i < 5; ++i) bar.Tick();
    EXPECT_EQ(bar.clock_text(), "10:00:05 2026-12-17");
    EXPECT_EQ(bar.time_line()->position_seconds(0), 10 * 3600 + 5);

    // A pick on the bar's time line: the clock goes there.
    bar.time_line()->resize(363, 81);
    bar.time_line()->SetPositionShown(0, true);
    // The click's x comes from the time line's own model, plus the left margin, so it lands on
    // 12:00:00 at this width without a fixed pixel number.
    QTest::mouseClick(bar.time_line(), Qt::LeftButton, {},
                      QPoint(kTlLeftMargin + bar.time_line()->model().TimeToPixel(12, 0, 0),
                             kTlStripHeight + 10));
    // The new time may arrive through the event loop, so the text is waited for. Only the time of
    // day changes; the date stays the 17th.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar.clock_text() == "12:00:00 2026-12-17"; }, 10000));
    EXPECT_TRUE(bar.time_line()->position_shown(0));

    // The date button shows the calendar; a picked day sets noon of it.
    static_cast<QAbstractButton*>(bar.item(kIdDateButton))->click();
    EXPECT_TRUE(bar.calendar_shown());
    EXPECT_TRUE(cal.widget()->isVisibleTo(main.widget()));
    EXPECT_EQ(cal.widget()->size(), QSize(kCalendarWidth, kCalendarHeight));
    cal.ShowMonth(2026, 4);
    // April 2026 starts on a Wednesday (3), so box 17 is the 15th. The test sets no on_pick here:
    // SetCalendar is what lets the bar hear of the pick, hide the calendar and move its clock.
    QTest::mouseClick(cal.DayBox(17), Qt::LeftButton);
    EXPECT_FALSE(bar.calendar_shown());
    EXPECT_FALSE(cal.widget()->isVisibleTo(main.widget()));
    EXPECT_EQ(bar.clock_text(), "12:00:00 2026-04-15");
    // The clock must keep counting from the picked noon, not from the time shown before it.
    bar.Tick();
    EXPECT_EQ(bar.clock_text(), "12:00:01 2026-04-15");

    TimeSliderDlg chinese(&main, kTestSkin, 1);
    EXPECT_EQ(chinese.item_text(kIdDateButton), "选择日期");
}

TEST(PlaybackDialogs, TheTrackbarSeeksWhereTheThumbGoes) {
    test_app();
    CSlider slider(nullptr, kTestSkin);
    slider.show();
    std::vector<int> seeks;
    slider.on_seek = [&](int p) { seeks.push_back(p); };
    EXPECT_EQ(slider.trackbar()->GetRangeMax(), 100);
    EXPECT_EQ(slider.trackbar()->GetPageSize(), 1);
    // The posted message stands for a thumb move to 40, so no mouse drag is needed.
    window::post(slider.handle(), WM_BITMAPSLIDER_MOVING, kIdTrackbar, 40);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !seeks.empty(); }, 10000));
    // One move gives one seek; taking over the new position must not report it a second time.
    EXPECT_EQ(seeks, std::vector<int>{40});
    EXPECT_EQ(slider.GetPos(), 40);
    // Both labels take seconds: 75 shows as 00:01:15 and 3600 as 01:00:00.
    slider.SetPositionText(75);
    slider.SetLengthText(3600);
    EXPECT_EQ(slider.item_text(kIdPosLabel), "00:01:15");
    EXPECT_EQ(slider.item_text(kIdLengthLabel), "01:00:00");
    const QRect before = slider.item(kIdTrackbar)->geometry();
    // Only the width doubles, so the trackbar's left edge must double with it.
    slider.widget()->resize(slider.widget()->width() * 2, slider.widget()->height());
    EXPECT_EQ(slider.item(kIdTrackbar)->geometry().left(), before.left() * 2);
}

// The record button is a switch whose callback gets the new state, so two clicks report true and
// then false. The capture button reports each click and leaves the recording list alone.
TEST(PlaybackDialogs, TheToolBarTogglesRecording) {
    test_app();
    CDlgPlaybackPlayTools tools(nullptr);
    std::vector<bool> record;
    int captures = 0;
    tools.on_record = [&](bool on) { record.push_back(on); };
    tools.on_capture = [&] { ++captures; };
    static_cast<QAbstractButton*>(tools.item(kIdToolRecord))->click();
    EXPECT_TRUE(tools.recording());
    static_cast<QAbstractButton*>(tools.item(kIdToolRecord))->click();
    static_cast<QAbstractButton*>(tools.item(kIdToolCapture))->click();
    EXPECT_EQ(record, (std::vector<bool>{true, false}));
    EXPECT_EQ(captures, 1);
}

}  // namespace
