// The record time line without a screen: pixels and times at every zoom, the
// labels, the bars of recordings (overlapping, adjacent, over midnight), the
// colours per record type, zoom and scrolling, and clicks and drags on rows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "base/testing/zone_scope.h"
#include "record_time_line.h"

namespace playback {
namespace {

using Zone = base::ZoneScope;

TEST(TimeLine, CellWidths) {
    EXPECT_EQ(CellWidth(1090), 83);
    EXPECT_EQ(CellWidth(50), 0);
}

TEST(TimeLine, TimeToPixelRoundsAHalfDown) {
    struct Case {
        int scale, w, h, m, s, pixel;
    } cases[] = {
        {1, 83, 13, 30, 0, 13 * 83 + 41},  // 41.5: a rest of exactly a half rounds down
        {0, 83, 23, 0, 0, 11 * 83 + 41},   // half of the last cell
        {0, 83, 23, 59, 59, 12 * 83},      // 82.988 rounds up to the cell's end
        {0, 83, 0, 0, 0, 0},
        {2, 83, 10, 30, 0, 21 * 83},        // a cell border
        {3, 50, 10, 37, 30, 42 * 50 + 25},  // 10:30 + 450 s of 900
        {5, 83, 0, 2, 31, 42},              // 151/300 * 83 = 41.78
        {5, 83, 23, 59, 59, 287 * 83 + 83},
        {0, 83, 24, 0, 0, 12 * 83},  // the end of the day
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimeToPixel(c.scale, c.w, c.h, c.m, c.s), c.pixel)
            << c.scale << " " << c.h << ":" << c.m << ":" << c.s;
}

// A click gives the second nearest the pointer. The whole-second division of
// the old rule (cell seconds / W, then times the pixel) was minutes off at the
// fine scales and gave 0 wherever a cell was wider than its seconds.
TEST(TimeLine, PixelToSecondIsTheSecondUnderThePointer) {
    struct Case {
        int scale, w, pixel, second;
    } cases[] = {
        {5, 83, 82, 296},  // 82 * 300 / 83 = 296.4; the old rule gave 246
        {5, 83, 83 + 82, 300 + 296},
        {4, 83, 41, 296},    // 41 * 600 / 83 = 296.4
        {5, 309, 150, 146},  // W > 300: the old rule gave 0
        {5, 309, 308, 299},
        {0, 83, 0, 0},
        {0, 83, 11 * 83 + 82, 11 * 7200 + 7113},  // 82 * 7200 / 83 = 7113.3
        {1, 25, 13 * 25 + 12, 13 * 3600 + 1728},
        {0, 83, 12 * 83, -1},  // past the last cell
        {0, 83, -1, -1},
        {3, 0, 10, -1},  // no cells in a control too narrow
    };
    for (const Case& c : cases)
        EXPECT_EQ(PixelToSecond(c.scale, c.w, c.pixel), c.second)
            << "scale " << c.scale << " W " << c.w << " pixel " << c.pixel;
}

// At every zoom and for narrow, common and very wide controls: every pixel maps
// to its nearest second, and where a pixel spans at least a second that second
// is drawn at the very pixel clicked (the cursor lands under the pointer).
TEST(TimeLine, PixelsAndSecondsRoundTripAtEveryZoom) {
    for (int scale = 0; scale < base::day_scale::kScales; ++scale) {
        for (int width : {400, 1090, 1700, 3800}) {
            const int w = CellWidth(width), cs = base::day_scale::cell_seconds(scale);
            for (int px = 0; px < base::day_scale::cells(scale) * w; ++px) {
                const int s = PixelToSecond(scale, w, px);
                ASSERT_GE(s, 0);
                const double exact = double(px % w) * cs / w + (px / w) * cs;
                ASSERT_LE(std::fabs(s - exact), 0.5 + 1e-9) << scale << " " << w << " " << px;
                if (w <= cs) {
                    ASSERT_EQ(SecondToPixel(scale, w, s), px) << scale << " " << w;
                }
            }
            // And a time clicked where it is drawn comes back within half a pixel.
            for (int t = 0; t < kDaySeconds; t += 37) {
                const int back = PixelToSecond(scale, w, SecondToPixel(scale, w, t));
                if (back < 0) continue;  // the last instant of the day lies on the end label
                ASSERT_LE(std::abs(back - t) * 2 * w, cs + w) << scale << " " << w << " " << t;
            }
        }
    }
}

TEST(TimeLine, ColoursPerRecordType) {
    struct Case {
        int32_t type;
        uint32_t colour;
    } cases[] = {
        {-1, kColourRecord},   {0, kColourRecord},     {2, kColourRecord},
        {0x10, kColourRecord}, {4, kColourAlarm},      {0x80, kColourAlarm},
        {0xEC, kColourAlarm},  {0x06, kColourRecord},   // an alarm bit with a 0x12 bit
        {0x14, kColourRecord}, {0x100, kColourRecord},  // no bit of either
    };
    for (const Case& c : cases) EXPECT_EQ(RecordColour(c.type), c.colour) << c.type;
    EXPECT_EQ(kColourAlarm, 0x0000FFu);   // RGB(255,0,0)
    EXPECT_EQ(kColourRecord, 0xFFA346u);  // RGB(70,163,255)
}

TEST(TimeLine, DaysFollowTheLocalOffsetOfTheirDate) {
    Zone berlin("Europe/Berlin");
    struct Case {
        int y, m, d, second;
        time_t at;
    } cases[] = {
        {2024, 7, 1, 0, 1719784800},  // summer: UTC+2
        {2024, 7, 1, 12 * 3600, 1719828000},
        {2024, 1, 15, 12 * 3600, 1705316400},                  // winter: UTC+1
        {2024, 3, 31, 4 * 3600, 1711850400},                   // the day summer time begins
        {2024, 10, 27, 23 * 3600 + 59 * 60 + 59, 1730069999},  // the day it ends
    };
    for (const Case& c : cases) {
        const time_t day = DayStart(c.y, c.m, c.d);
        EXPECT_EQ(DayTime(day, c.second), c.at) << c.y << "-" << c.m << "-" << c.d;
        EXPECT_EQ(SecondOnDay(c.at, day), c.second);
    }
    const time_t day = DayStart(2024, 7, 1);
    EXPECT_EQ(SecondOnDay(day - 1, day), 0);                         // before the day
    EXPECT_EQ(SecondOnDay(DayStart(2024, 7, 2), day), kDaySeconds);  // after it
}

_recfile_info_t Record(time_t begin, time_t end, int32_t type = 2) {
    _recfile_info_t r{};
    r.item.RecordType = uint32_t(type);
    r.item.BeginTime = uint32_t(begin);
    r.item.EndTime = uint32_t(end);
    r.colour = RecordColour(type);
    return r;
}

// Bars of recordings that overlap, touch, run over midnight or lie on other days.
TEST(TimeLine, BarsClipToTheDayAndToTheScale) {
    Zone utc("UTC");
    RecordTimeLine line;
    line.SetClientSize(1090, 140);  // W = 83
    const time_t day = DayStart(2024, 5, 6);
    const int w = line.cell_width();
    auto x = [&](int second) { return 80 + SecondToPixel(0, w, second); };
    struct Case {
        const char* what;
        time_t begin, end;
        int32_t type;
        bool drawn;
        int left, right;
    } cases[] = {
        {"from the evening before", day - 1800, day + 1800, 2, true, 80, x(1800)},
        {"into the next day", day + 23 * 3600 + 1800, day + 86400 + 3600, 2, true,
         x(23 * 3600 + 1800), x(kDaySeconds)},
        {"touching, first", day + 10 * 3600, day + 11 * 3600, 2, true, x(36000), x(39600)},
        {"touching, second", day + 11 * 3600, day + 12 * 3600, 2, true, x(39600), x(43200)},
        {"inside another", day + 10 * 3600 + 1800, day + 10 * 3600 + 2400, 4, true, x(37800),
         x(38400)},
        {"the day before", day - 7200, day - 3600, 2, false, 0, 0},
        {"the day after", day + 86400 + 60, day + 86400 + 120, 2, false, 0, 0},
        {"shorter than a pixel", day + 3700, day + 3710, 2, false, 0, 0},
    };
    for (const Case& c : cases) line.AddSpan(2, Record(c.begin, c.end, c.type));
    // Nothing is drawn before the row is searched.
    EXPECT_TRUE(line.Bars().empty());
    line.SetRowSearched(2, true, day);
    const auto bars = line.Bars();
    size_t at = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.drawn) continue;
        ASSERT_LT(at, bars.size());
        EXPECT_EQ(bars[at].row, 2);
        EXPECT_EQ(bars[at].left, c.left);
        EXPECT_EQ(bars[at].right, c.right);
        EXPECT_EQ(bars[at].colour, RecordColour(c.type));
        ++at;
    }
    EXPECT_EQ(at, bars.size());
    // Touching recordings share their border pixel; the alarm lies inside.
    EXPECT_EQ(bars[2].right, bars[3].left);

    // Zoomed in and scrolled to the evening: bars stay inside the scale area.
    for (int i = 0; i < 5; ++i) line.Zoom(0);
    EXPECT_TRUE(line.OnKey(base::day_scale::kEnd));
    for (const auto& b : line.Bars()) {
        EXPECT_GE(b.left, 80);
        EXPECT_LE(b.right, 1090 - 10);
        EXPECT_LT(b.left, b.right);
    }
}

TEST(TimeLine, ZoomKeepsTheFirstVisibleLabel) {
    RecordTimeLine line;
    line.SetClientSize(1090, 140);
    line.Zoom(1);  // out at scale 0: nothing changes
    EXPECT_EQ(line.scale(), 0);
    line.Zoom(0);
    line.Zoom(0);
    ASSERT_EQ(line.scale(), 2);
    for (int i = 0; i < 21; ++i) line.OnKey(base::day_scale::kLeft);
    ASSERT_EQ(line.first_visible(), 21);
    EXPECT_EQ(line.VisibleLabels().front().text, "10:30");
    line.Zoom(0);  // scale 3 re-anchors at cell 42 (10 * 4 + 30 / 15)
    EXPECT_EQ(line.scale(), 3);
    EXPECT_EQ(line.scroll(), -42 * 83);
    EXPECT_EQ(line.first_visible(), 42);
    EXPECT_EQ(line.VisibleLabels().front().text, "10:30");
    line.Zoom(0);
    line.Zoom(0);
    line.Zoom(0);  // in at scale 5: nothing changes
    EXPECT_EQ(line.scale(), 5);
    line.Zoom(1);
    line.Zoom(1);
    line.Zoom(1);
    line.Zoom(1);
    line.Zoom(1);
    EXPECT_EQ(line.scale(), 0);
    EXPECT_EQ(line.scroll(), 0);  // scale 0 always shows the whole day
    const auto labels = line.VisibleLabels();
    ASSERT_EQ(labels.size(), 13u);
    EXPECT_EQ(labels.front().text, "00:00");
    EXPECT_EQ(labels.back().text, "00:00");
}

TEST(TimeLine, KeysScrollAsTheTableSays) {
    RecordTimeLine line;
    line.SetClientSize(1090, 140);
    const int w = line.cell_width();
    // Scale 0: keys only repaint.
    for (int key : {base::day_scale::kPageDown, base::day_scale::kEnd, base::day_scale::kLeft}) {
        EXPECT_TRUE(line.OnKey(key));
        EXPECT_EQ(line.scroll(), 0);
    }
    EXPECT_FALSE(line.OnKey(65));  // not the control's
    for (int i = 0; i < 5; ++i) line.Zoom(0);
    struct Step {
        int key, scroll, first;
    } steps[] = {
        {base::day_scale::kPageDown, -12 * w, 12},
        {base::day_scale::kPageDown, -24 * w, 24},
        {base::day_scale::kPageUp, -12 * w, 12},
        {base::day_scale::kRight, -11 * w, 11},
        {base::day_scale::kLeft, -12 * w, 12},
        {base::day_scale::kEnd, -276 * w, 276},   // 289 - 13: the last twelve cells
        {base::day_scale::kLeft, -276 * w, 276},  // the last label is visible: no further
        {base::day_scale::kPageDown, -276 * w, 276},
        {base::day_scale::kHome, 0, 0},
        {base::day_scale::kRight, 0, 0},  // label 0 is visible: no further
        {base::day_scale::kPageUp, 0, 0},
    };
    for (const Step& s : steps) {
        line.OnKey(s.key);
        EXPECT_EQ(line.scroll(), s.scroll) << s.key;
        EXPECT_EQ(line.first_visible(), s.first) << s.key;
    }
    // Page Down with fewer than twelve labels after the last visible one goes to the end.
    for (int i = 0; i < 23; ++i) line.OnKey(base::day_scale::kPageDown);
    EXPECT_EQ(line.scroll(), -276 * w);
    EXPECT_EQ(line.VisibleLabels().front().text, "23:00");
}

TEST(TimeLine, RowLabelsAreCutAtACharacter) {
    RecordTimeLine line;
    line.SetRowLabel(0, "Pane01");
    line.SetRowLabel(1, "窗口窗口窗口01");  // 20 bytes
    line.SetRowLabel(7, "none");            // no such row
    EXPECT_EQ(line.row(0).label, "Pane01");
    EXPECT_EQ(line.row(1).label, "窗口窗口窗");
}

// Clicks and drags: a row with recordings takes the time under the pointer
// (its pane plays from there or seeks there); a release on another row, or on
// a row without recordings or cursor, asks nothing.
TEST(TimeLine, ClicksAndDragsOnRows) {
    RecordTimeLine line;
    line.SetClientSize(1090, 140);
    const time_t day = 1700000000;
    line.AddSpan(1, Record(day, day + 3600));
    line.SetRowSearched(1, true, day);
    const int y1 = kHeaderHeight + kRowHeight + 10, y2 = y1 + kRowHeight;
    const int x = 80 + 5 * 83 + 40;  // inside cell 5

    line.OnLButtonDown(x, y1, 0);
    EXPECT_FALSE(line.dragging());  // no cursor yet
    EXPECT_EQ(line.OnLButtonUp(x, y1), 1);
    EXPECT_EQ(line.seek_second(), PixelToSecond(0, 83, x - 80));
    EXPECT_EQ(line.CursorX(1), x);  // the cursor under the pointer

    line.OnLButtonDown(x, y1, 100);
    line.OnMouseMove(x + 30, y2, true, 120);  // onto the next row: no drag, no row
    EXPECT_EQ(line.OnLButtonUp(x + 30, y2), -1);

    line.OnLButtonDown(x, y2, 200);  // row 2 has nothing
    EXPECT_EQ(line.OnLButtonUp(x, y2), -1);

    // A drag on a row with its cursor shown follows the pointer.
    line.OnLButtonDown(x, y1, 300);
    EXPECT_TRUE(line.dragging());
    line.OnMouseMove(x + 100, y1, true, 305);  // within 10 ms of the press: not yet
    EXPECT_EQ(line.drag_x(), x);
    line.OnMouseMove(x + 100, y1, true, 320);
    EXPECT_TRUE(line.dragging());
    EXPECT_EQ(line.drag_x(), x + 100);
    EXPECT_EQ(line.OnLButtonUp(x + 100, y1), 1);
    EXPECT_FALSE(line.dragging());
    EXPECT_EQ(line.CursorX(1), x + 100);

    // The hover text tells the time under the pointer.
    line.OnMouseMove(80 + 6 * 83, 20, false, 400);
    EXPECT_EQ(line.hover_text(), "12:00:00");
    line.OnMouseLeave();
    EXPECT_EQ(line.hover_text(), "");

    // A header drag scrolls at scales above 0; the zoom buttons zoom on release.
    const auto in = line.ButtonRect(0);
    line.OnLButtonDown(in[0] + 2, in[1] + 2, 500);
    line.OnLButtonUp(in[0] + 2, in[1] + 2);
    EXPECT_EQ(line.scale(), 1);
    line.OnLButtonDown(600, 10, 600);
    line.OnMouseMove(500, 10, true, 620);
    EXPECT_EQ(line.scroll(), -100);
    line.OnMouseMove(700, 10, true, 640);
    EXPECT_EQ(line.scroll(), 0);  // back at the day's start
    line.OnLButtonUp(700, 10);
    line.OnWheel(-120);
    EXPECT_EQ(line.scale(), 0);
}

}  // namespace
}  // namespace playback
