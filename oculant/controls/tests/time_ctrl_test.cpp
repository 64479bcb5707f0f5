/*
 * Checks the drawing rules and the state of a seven segment clock, the splitting of a gradient
 * into bands, and the switch to full screen and back. Segment masks, band lists and the frame
 * rectangle are compared as plain values. The clock face is painted into an image and probed at
 * single pixels, while the running state and the full screen switch are tried on real widgets.
 */
#include <QPainter>
#include <gtest/gtest.h>

#include "test_app.h"
#include "time_ctrl.h"

namespace {

TEST(TimeCtrl, SegmentsOfEveryValue) {
    // a=1 b=2 c=4 d=8 e=16 f=32 g=64
    const int want[16] = {1 | 2 | 4 | 8 | 16 | 32,
                          2 | 4,
                          1 | 2 | 8 | 16 | 64,
                          1 | 2 | 4 | 8 | 64,
                          2 | 4 | 32 | 64,
                          1 | 4 | 8 | 32 | 64,
                          1 | 4 | 8 | 16 | 32 | 64,
                          1 | 2 | 4,
                          127,
                          1 | 2 | 4 | 8 | 32 | 64,
                          1 | 2 | 4 | 16 | 32 | 64,
                          4 | 8 | 16 | 32 | 64,
                          8 | 16 | 64,
                          2 | 4 | 8 | 16 | 64,
                          1 | 8 | 16 | 32 | 64,
                          1 | 16 | 32 | 64};
    // 10 to 15 are drawn as hexadecimal letters, with b, c and d in lower case to keep them apart
    // from 8 and 0: 12 lights only d, e and g. Values outside 0 to 15 light nothing.
    for (int v = 0; v < 16; ++v) EXPECT_EQ(SegmentMask(v), want[v]) << v;
    EXPECT_EQ(SegmentMask(16), 0);
    EXPECT_EQ(SegmentMask(-1), 0);
    const auto segs = DigitSegments(QRect(0, 8, 12, 20), 3, 1);
    // The top segment is a trapezium whose inner edge is drawn in by the thickness of 3 on each
    // side: x runs from 3 to 12 - 3 = 9 at y = 8 + 3 = 11. That leaves room for the side segments.
    EXPECT_EQ(segs[0], QPolygon({{0, 8}, {12, 8}, {9, 11}, {3, 11}}));
    EXPECT_EQ(segs[6].point(0), QPoint(2, 17));  // mid = 8 + 10
}

TEST(TimeCtrl, ClockShowsDigitsAndColons) {
    test_app();
    QImage img(220, 36, QImage::Format_RGB32);
    // A dark segment must look like the background, so the image starts out filled with it.
    img.fill(QColorOfRef(CTimeCtrl::kBack));
    QPainter p(&img);
    CTimeCtrl::DrawClock(p, 9, 5, 7, 2026, 12, 16, 12);
    // Closes the painter before the pixels are read, so that everything it drew is in the image.
    p.end();
    const QRgb lit = QColorOfRef(CTimeCtrl::kLit).rgb(), back = QColorOfRef(CTimeCtrl::kBack).rgb();
    // Hour tens 0: segment g (middle) dark, f lit; hour units 9: g lit.
    EXPECT_EQ(img.pixel(6, 18), back);
    EXPECT_EQ(img.pixel(1, 12), lit);
    EXPECT_EQ(img.pixel(22, 18), lit);
    EXPECT_EQ(img.pixel(33, 13), lit);  // colon
    EXPECT_EQ(img.pixel(72, 22), lit);
    // Seconds units 7: no bottom segment.
    EXPECT_EQ(img.pixel(100, 27), back);
}

TEST(TimeCtrl, StoppingDisablesEvenWhenIdle) {
    test_app();
    CTimeCtrl clock;
    // Stopping a clock that never ran must still disable the widget, so this path may not return
    // early.
    clock.StartClock(false);
    EXPECT_FALSE(clock.isEnabled());
    clock.StartClock(true);
    // Starts are not counted: after two of them a single stop ends the clock.
    clock.StartClock(true);
    EXPECT_TRUE(clock.IsRunning());
    clock.StartClock(false);
    EXPECT_FALSE(clock.IsRunning());
}

TEST(Gradient, BandSizesAndEnds) {
    auto h300 = GradientBands(300, 0xFFFFFF, 0x000000, true, false);
    EXPECT_EQ(h300[0].length, 2);
    // 300 pixels in bands of 2 make 150 bands. One step of the blend is 255 / 150 = 1.7, seen as 1
    // in each channel, so the first band is just off colour B while the last one is exactly A.
    EXPECT_EQ(h300.size(), 150u);
    EXPECT_EQ(h300.front().colour, 0x010101u);  // nearly colour B
    EXPECT_EQ(h300.back().colour, 0xFFFFFFu);
    auto h100 = GradientBands(100, 0xFF, 0, true, false);
    EXPECT_EQ(h100[0].length, 1);
    EXPECT_EQ(h100.size(), 100u);
    // 301 pixels: bands of 2; horizontal stops short, vertical draws the last pixel.
    EXPECT_EQ(GradientBands(301, 0, 0, true, false).size(), 150u);
    auto v301 = GradientBands(301, 0, 0, false, false);
    EXPECT_EQ(v301.size(), 151u);
    EXPECT_EQ(v301.back().length, 1);
    auto rev = GradientBands(300, 0xFF, 0, true, true);
    // Reversed, the list starts at the far end: the first band of 2 pixels sits at 300 - 2 = 298.
    EXPECT_EQ(rev[0].offset, 298);
}

TEST(FullScreen, FrameRectAndToggle) {
    const QRect screen(0, 0, 1920, 1080);
    // Frame 100..1100 x 50..850, view 110..1090 x 120..840 (inside the frame).
    const QRect r =
        CalcFullScreenFrameRect(QRect(100, 50, 1000, 800), QRect(110, 120, 980, 720), screen);
    // The frame grows until the view inside it covers the screen with 2 pixels to spare. Its left
    // edge is -12 and the view lies 10 pixels further in, at -2; the top is -72 and the view
    // starts 70 below, also at -2.
    EXPECT_EQ(r.left(), 100 + 0 - 110 - 2);
    EXPECT_EQ(r.top(), 50 + 0 - 120 - 2);
    // The far edge is taken as left plus width, because QRect::right() is one pixel less.
    EXPECT_EQ(r.left() + r.width(), 1100 + 1920 - 1090 + 2);
    EXPECT_EQ(r.top() + r.height(), 850 + 1080 - 840 + 2);

    test_app();
    QWidget frame;
    frame.setGeometry(100, 100, 400, 300);
    CFullScreenHandler fs;
    // Restoring before any window is set must do nothing.
    fs.Restore();
    EXPECT_FALSE(fs.InFullScreenMode());
    fs.SetWindows(&frame, nullptr);  // no view: the screen rectangle
    fs.Maximize();
    EXPECT_TRUE(fs.InFullScreenMode());
    EXPECT_EQ(frame.geometry(), screen);
    const QRect saved = fs.SavedRect();
    // A second call may not save the rectangle again, or the full screen size would replace the
    // one Restore goes back to.
    fs.Maximize();
    EXPECT_EQ(fs.SavedRect(), saved);
    fs.Restore();
    EXPECT_EQ(frame.geometry(), QRect(100, 100, 400, 300));
    EXPECT_FALSE(fs.InFullScreenMode());
}

}  // namespace
