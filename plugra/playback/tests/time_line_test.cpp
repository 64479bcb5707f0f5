// The record time line: its geometry as tables, spans, and a pick that posts
// WM_USER+400 to the host (offscreen; real input is in x11_playback_test).
#include <gtest/gtest.h>

#include <QTest>

#include "test_app.h"
#include "../video_record_time_ctrl.h"
#include "window/testing/recording_window.h"

using namespace plugra;

namespace {

// Lays out the model, zooms in `scale` times from scale 0, then presses Home, because zooming
// keeps the view's anchor and not the start of the day. The tests can then count cells from 00:00.
// The widths they pass are 12 cells plus 3 pixels, so 363 gives cells of 30.
TimeLineModel AtScale(int scale, int client_width) {
    TimeLineModel m;
    m.Layout(client_width);
    for (int i = 0; i < scale; ++i) m.Zoom(0);
    m.Key(36);  // Home: the start of the day
    m.Layout(client_width);
    return m;
}

TEST(TimeLine, TimesMapToPixelsAsTheRulerIsDrawn) {
    // 363 pixels: cells of 30 at every scale.
    TimeLineModel m = AtScale(0, 363);
    EXPECT_EQ(m.cell_width(), 30);
    // The pixel is 1 plus the whole part of seconds * 30 / cell seconds. Scale 0 has two-hour
    // cells, so 13:00 is 1 + 13 * 15 = 196; scale 5 has five-minute cells, so 00:07:30 is 1 + 45 =
    // 46. At scale 3, 00:14:59 comes to 29.97, cut to 29, and so lands on 30, one short of the
    // next cell.
    struct Case {
        int scale, h, mi, s, pixel;
    } cases[] = {
        {0, 12, 0, 0, 181},  {0, 13, 0, 0, 196}, {0, 0, 0, 0, 1},   {0, 23, 59, 59, 360},
        {1, 10, 30, 0, 316}, {2, 0, 45, 0, 46},  {5, 0, 7, 30, 46}, {3, 0, 14, 59, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scale << " " << c.h << ":" << c.mi << ":" << c.s);
        EXPECT_EQ(AtScale(c.scale, 363).TimeToPixel(c.h, c.mi, c.s), c.pixel);
    }
}

TEST(TimeLine, APickIsTheFirstSecondDrawnAtThePointer) {
    for (int width : {363, 351, 171, 1203}) {
        for (int scale = 0; scale <= kTlMaxScale; ++scale) {
            SCOPED_TRACE(testing::Message() << "width " << width << " scale " << scale);
            const TimeLineModel m = AtScale(scale, width);
            const int cw = m.cell_width();
            const int c = base::day_scale::cell_seconds(scale);
            // Every visible pixel: back to the same pixel, and no earlier second
            // is drawn there.
            for (int x = 1; x < width - kTlRightMargin; ++x) {
                TlTime t;
                if (!m.PixelToTime(x, &t)) continue;
                // With more pixels than seconds in a cell, some pixels have no second of their
                // own, so the round trip holds only while cw <= c. Second 0 has no earlier second
                // to compare with, and the last second of the day is left out too.
                if (cw <= c && t.seconds() > 0 && t.seconds() < 86399) {
                    EXPECT_EQ(m.XOfTime(t.seconds()), x) << "x " << x;
                    EXPECT_NE(m.XOfTime(t.seconds() - 1), x) << "x " << x;
                }
            }
        }
    }
    // Scale 1, cells of 29 pixels, 28 pixels into cell 10: 28 * 3600 / 29 =
    // 3475.9 seconds, so 10:57:56 is the first second drawn there.
    const TimeLineModel m = AtScale(1, 29 * 12 + 3);
    TlTime t;
    // The final + 1 is there because midnight is drawn at pixel 1, not 0. One second less, 3475 *
    // 29 / 3600 = 27.99, still falls on the pixel before.
    ASSERT_TRUE(m.PixelToTime(kTlLeftMargin + 10 * 29 + 28 + 1, &t));
    EXPECT_EQ(t, (TlTime{10, 57, 56}));
    EXPECT_FALSE(m.PixelToTime(0, &t));
}

TEST(TimeLine, ZoomKeepsTheViewAnchoredAndKeysScroll) {
    TimeLineModel m = AtScale(3, 363);
    // View starting at 10:45 (cell 43 of scale 3).
    for (int i = 0; i < 43; ++i) m.Key(37);
    EXPECT_EQ(m.first_visible(), 43);
    // 10:45 is minute 645, and 645 / 10 = 64.5 is cut to cell 64, so the finer view starts a
    // little earlier, not later.
    m.Zoom(0);
    EXPECT_EQ(m.scale(), 4);
    EXPECT_EQ(m.first_visible(), 64);  // 10:40
    EXPECT_EQ(base::day_scale::label(4, 64), "10:40");
    m.Zoom(1);
    m.Zoom(1);
    m.Zoom(1);
    m.Zoom(1);
    m.Zoom(1);  // below 0 stays 0
    EXPECT_EQ(m.scale(), 0);
    EXPECT_EQ(m.offset(), 0);

    // 33 and 34 page by 12 cells, 36 and 35 go to the start and the end, 37 and 38 step one cell
    // later, 39 and 40 one cell earlier. Paging and End stop at 97 - 13 = 84, so 80 + 12 gives 84,
    // while single steps get to 97 - 12 = 85. Nothing goes below 0.
    struct Case {
        int start_cell, key, first;
    } cases[] = {
        {0, 34, 12},  {12, 33, 0},  {5, 33, 0},   {0, 35, 84}, {84, 36, 0}, {84, 34, 84},
        {80, 34, 84}, {84, 37, 85}, {85, 37, 85}, {0, 39, 0},  {3, 40, 2},  {3, 38, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.start_cell << " key " << c.key);
        TimeLineModel k = AtScale(3, 363);  // 97 cells
        for (int i = 0; i < c.start_cell; ++i) k.Key(37);
        k.Key(c.key);
        EXPECT_EQ(k.first_visible(), c.first);
    }
    TimeLineModel z = AtScale(0, 363);
    z.Key(35);  // keys do nothing at scale 0
    EXPECT_EQ(z.first_visible(), 0);
    // Cell 12 of two-hour cells is 24:00, which is labelled as midnight again.
    EXPECT_EQ(base::day_scale::label(0, 12), "00:00");
    EXPECT_EQ(base::day_scale::label(5, 7), "00:35");
}

// The date is the same one the tests pass to SetClickedDate; fields not set here stay zero.
_recfile_info_t Span(int h0, int m0, int s0, int h1, int m1, int s1) {
    _recfile_info_t r{};
    r.colour = 0xFFA346;
    r.block.dwSize = sizeof r.block;
    r.block.start = {2026, 12, 17, uint8_t(h0), uint8_t(m0), uint16_t(s0)};
    r.block.end = {2026, 12, 17, uint8_t(h1), uint8_t(m1), uint16_t(s1)};
    return r;
}

TEST(TimeLine, SpansAreKeptFoundAndBounded) {
    // Qt needs the QApplication before the first widget is built.
    test_app();
    CVideoRecordTimeCtrl ctrl;
    ctrl.resize(363, 81);
    ctrl.AddSpan(0, Span(10, 0, 0, 10, 30, 0));
    ctrl.AddSpan(0, Span(12, 0, 0, 12, 0, 0));
    ctrl.AddSpan(3, Span(12, 0, 0, 12, 0, 0));  // no such row
    // The span with equal start and end counts; the one for row 3 leaves row 0 alone.
    EXPECT_EQ(ctrl.GetSpanCount(0), 2);
    RecSpanBlock b{};
    EXPECT_TRUE(ctrl.GetSpan(&b, 0, 1));
    EXPECT_EQ(b.start.hour, 12);
    EXPECT_FALSE(ctrl.GetSpan(&b, 0, 2));
    EXPECT_FALSE(ctrl.GetSpan(&b, 0, -1));

    ctrl.SetClickedDate(2026, 12, 17);
    time_t t = 0;
    int index = -1;
    EXPECT_FALSE(ctrl.FindSpanAt(0, &t, &index));  // 00:00:00 picked
    // A span from 12:00:00 to 12:00:00 is drawn one pixel wide.
    QImage img = ctrl.Render();
    const int x = kTlLeftMargin + ctrl.model().TimeToPixel(12, 0, 0);
    // This grey is the bare row, so the two checks together pin the width at one pixel.
    EXPECT_NE(img.pixelColor(x, kTlStripHeight + 5), QColor(227, 227, 227));
    EXPECT_EQ(img.pixelColor(x + 1, kTlStripHeight + 5), QColor(227, 227, 227));

    // Together with the two spans already there this passes the limit, and the count must stop at
    // it.
    for (int i = 0; i < 3000; ++i) ctrl.AddSpan(0, Span(1, 0, 0, 1, 0, 1));
    EXPECT_EQ(ctrl.GetSpanCount(0), int(kTlMaxSpans));
    ctrl.ClearSpans(0);
    EXPECT_EQ(ctrl.GetSpanCount(0), 0);
}

TEST(TimeLine, AClickInTheRowPicksATimeAndTellsTheHost) {
    test_app();
    auto host = window::create<window::RecordingWindow>();
    QWidget parent;
    parent.resize(400, 120);
    CVideoRecordTimeCtrl* ctrl = new CVideoRecordTimeCtrl();
    ASSERT_TRUE(ctrl->Create(QRect(0, 0, 363, 81), &parent, host->handle(), 1));
    parent.show();
    ctrl->SetClickedDate(2026, 12, 17);
    // Starting at 09:00 makes the move to the picked 12:00 show in position_seconds.
    ctrl->SetCurrentTime(0, 9, 0, 0);
    ctrl->SetPositionShown(0, true);
    const int x = kTlLeftMargin + ctrl->model().TimeToPixel(12, 0, 0);
    // A pixel is 7200 / 30 = 240 seconds here, and noon lies 180 pixels after midnight: 43200
    // seconds, exactly 12:00:00.
    QTest::mouseClick(ctrl, Qt::LeftButton, {}, QPoint(x, kTlStripHeight + 10));
    ASSERT_TRUE(host->wait_messages(1));
    const auto msg = host->messages()[0];
    EXPECT_EQ(msg.msg, WM_TIMELINE_PICKED);
    EXPECT_EQ(msg.wparam, 1u);
    EXPECT_EQ(msg.lparam, 0);
    EXPECT_EQ(ctrl->ClickedTimeOfDay(), (TlTime{12, 0, 0}));
    EXPECT_EQ(ctrl->position_seconds(0), 12 * 3600);
    // A pick also hides the position.
    EXPECT_FALSE(ctrl->position_shown(0));
    std::tm tm{};
    const time_t picked = ctrl->GetClickedTime();
    localtime_r(&picked, &tm);
    EXPECT_EQ(tm.tm_mday, 17);
    EXPECT_EQ(tm.tm_hour, 12);
    // Without the position shown a click picks nothing.
    ctrl->SetPositionShown(0, false);
    QTest::qWait(1100);  // releases within a second of the last are ignored
    QTest::mouseClick(ctrl, Qt::LeftButton, {}, QPoint(x + 30, kTlStripHeight + 10));
    // Runs the event loop, so that an unwanted message would have time to arrive before the count.
    QTest::qWait(50);
    EXPECT_EQ(host->messages().size(), 1u);
}

}  // namespace
