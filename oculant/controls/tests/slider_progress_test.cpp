/*
 * Checks the slider's mapping between positions and pixels, its mouse, key and picture handling,
 * and the state and drawing of the text progress bar. The arithmetic is tested on plain SliderAxis
 * and CTextProgressModel values, without a window. The widget tests share a fixture whose slider
 * posts to a recording parent, so a test feeds input, waits with settle and compares the message
 * log. Progress messages go through send, which hands them straight to the model, and only the
 * last test paints a real bar.
 */
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

#include "ui/bitmap_slider.h"
#include "test_app.h"
#include "text_progress_ctrl.h"

namespace {

TEST(SliderAxis, PositionAndPixelAgree) {
    // The thumb centre travels 110 - 10 = 100 pixels and starts half a thumb in, so position p is
    // centred at p + 5.
    SliderAxis a{0, 100, 110, 10, 0, 0};
    EXPECT_EQ(a.Pos2Pixel(0), 5);
    EXPECT_EQ(a.Pos2Pixel(50), 55);
    EXPECT_EQ(a.Pos2Pixel(100), 105);
    // 58 / 100 * 100 is 57.99... in floating point: both ways round, so 58 lands
    // on pixel 63 and reads back as 58. With a pixel or more per step every
    // position survives the round trip.
    EXPECT_EQ(a.Pos2Pixel(58), 63);
    EXPECT_EQ(a.Pixel2Pos(63), 58);
    for (int pos = 0; pos <= 100; ++pos) EXPECT_EQ(a.Pixel2Pos(a.Pos2Pixel(pos)), pos) << pos;

    // Speed slider of the playback bar: margins 0/3, range 0-60, thumb 9 on 100 pixels.
    SliderAxis speed{0, 60, 100, 9, 0, 3};
    // The travel is 100 - 9 - 0 - 3 = 88 pixels, half of it 44, and the integer half of a 9 pixel
    // thumb adds 4.
    EXPECT_EQ(speed.Pos2Pixel(30), 0 + 44 + 4);
    EXPECT_EQ(speed.ClampPixel(-20), 4);
    EXPECT_EQ(speed.ClampPixel(500), 100 - 3 - 4);

    // Empty range or channel no wider than the thumb: no division by zero.
    SliderAxis flat{5, 5, 110, 10, 0, 0};
    // With min equal to max there is no fraction to work out, so the centre stays at the start,
    // half a thumb in.
    EXPECT_EQ(flat.Pos2Pixel(5), 5);
    SliderAxis tight{0, 100, 10, 10, 0, 0};
    // The travel is 10 - 10 = 0 pixels, so any pixel has to read back as the minimum.
    EXPECT_EQ(tight.Pixel2Pos(7), 0);
}

// A click on a step's mark picks that step, a click between two marks the
// nearer one (the PTZ pad's speed slider: steps 1-8, thumb 9, 100 pixels,
// end margin 3: a step every 12.57 pixels, marks at 4, 17, 29, 42, 54, 67,
// 79, 92).
TEST(SliderAxis, MarksAndMidpointsPickTheNearestStep) {
    const SliderAxis pad{1, 8, 100, 9, 0, 3};
    const struct {
        int pixel, pos;
    } cases[] = {
        {4, 1},  {17, 2}, {29, 3}, {42, 4}, {54, 5}, {67, 6}, {79, 7}, {92, 8},  // marks
        {10, 1}, {11, 2},                                                        // 1|2 at 10.3
        {35, 3}, {36, 4},                                                        // 3|4 at 35.4
        {85, 7}, {86, 8},                                                        // 7|8 at 85.7
        {16, 2}, {18, 2}, {28, 3}, {30, 3},                                      // beside a mark
    };
    // Pixel2Pos must round to the nearest step. Pixel 11 is 7 pixels into the travel, and 7 /
    // 12.57 = 0.56 rounds up to step 2, while pixel 10 gives 0.48 and stays on step 1.
    for (const auto& c : cases) EXPECT_EQ(pad.Pixel2Pos(c.pixel), c.pos) << c.pixel;
    for (int pos = 1; pos <= 8; ++pos) EXPECT_EQ(pad.Pixel2Pos(pad.Pos2Pixel(pos)), pos) << pos;

    // Every axis the program uses, at every mark and on either side of every
    // midpoint between two marks.
    const SliderAxis axes[] = {pad,
                               {0, 60, 100, 9, 0, 3},    // playback speed
                               {0, 255, 300, 10, 0, 0},  // video settings
                               {0, 100, 110, 10, 0, 0},
                               {-5, 5, 57, 7, 2, 2}};
    for (const SliderAxis& a : axes) {
        for (int pos = a.min; pos <= a.max; ++pos) {
            ASSERT_EQ(a.Pixel2Pos(a.Pos2Pixel(pos)), pos) << a.max << " " << pos;
            if (pos == a.max) continue;
            const int here = a.Pos2Pixel(pos), next = a.Pos2Pixel(pos + 1);
            // Marks 1 or 2 pixels apart leave no pixel between them that is clearly nearer one
            // side. That skips every gap of the axes with 88 / 60, 290 / 255 and 100 / 100 pixels
            // per step, so the midpoint checks run on the first and last axis.
            if (next - here < 3) continue;  // no pixel strictly nearer one side
            const double mid = (here + next) / 2.0;
            // Ceil minus one and floor plus one step off the midpoint on both sides. For marks 17
            // and 29 the middle is 23 and pixels 22 and 24 are tested, so the tie itself is left
            // open; for 4 and 17 it is 10.5 and they are 10 and 11.
            EXPECT_EQ(a.Pixel2Pos(int(std::ceil(mid)) - 1), pos) << a.max << " " << pos;
            EXPECT_EQ(a.Pixel2Pos(int(std::floor(mid)) + 1), pos + 1) << a.max << " " << pos;
        }
    }
}

TEST(SliderAxis, KeysMovePosition) {
    struct Case {
        int vk, want;
    } cases[] = {{33, 30}, {34, 70}, {35, 100}, {36, 0}, {37, 49},
                 {38, 49}, {39, 51}, {40, 51},  {65, 50}};
    // From 50 with a page of 20, codes 33 and 34 give 50 - 20 = 30 and 50 + 20 = 70, 35 and 36 go
    // to the ends, and the arrow codes 37 to 40 move by one. Any other key, here 65, must leave
    // the position alone.
    for (auto c : cases) EXPECT_EQ(SliderKeyPos(c.vk, 50, 0, 100, 20), c.want) << c.vk;
}

// A slider with a 110 pixel channel, a 10 pixel thumb and range 0-100, so one position is one
// pixel and position p is centred at p + 5. Its messages go to parent under the id 1207.
class SliderWidget : public testing::Test {
protected:
    void SetUp() override {
        // A QWidget cannot be built before the application object exists, so this call has to stay
        // first.
        test_app();
        parent = window::create<window::RecordingWindow>();
        slider_ = std::make_unique<CBitmapSlider>();
        CBitmapSlider& slider = *slider_;
        slider.resize(110, 20);
        slider.SetNotify(parent->handle(), 1207);
        // A fatal failure here makes gtest skip the test body, so no test runs on a slider without
        // its pictures.
        ASSERT_TRUE(slider.SetBitmapChannel(write_bmp("ch.bmp", 110, 20, 0xFF404040)));
        ASSERT_TRUE(slider.SetBitmapThumb(write_bmp("th.bmp", 10, 20, 0xFFE0E0E0)));
        slider.SetRange(0, 100);
        slider.show();
    }
    // The slider goes first, while the parent window it posts to still exists.
    void TearDown() override { slider_.reset(); }
    std::shared_ptr<window::RecordingWindow> parent;
    std::unique_ptr<CBitmapSlider> slider_;
};

TEST_F(SliderWidget, SetPosClampsMinimumWinsWhenInverted) {
    CBitmapSlider& slider = *slider_;
    slider.SetPos(250);
    EXPECT_EQ(slider.GetPos(), 100);
    slider.SetPos(-3);
    EXPECT_EQ(slider.GetPos(), 0);
    slider.SetRange(10, 5);
    slider.SetPos(7);
    // With the range inverted both limits cannot hold. Capping 7 at the maximum gives 5, and
    // raising that to the minimum gives 10, so the minimum has the last word.
    EXPECT_EQ(slider.GetPos(), 10);
    // The setter returns the page size it replaces, here the default of 20 that the Page Up test
    // relies on.
    EXPECT_EQ(slider.SetPageSize(5), 20);
    EXPECT_TRUE(parent->messages().empty());
}

TEST_F(SliderWidget, DragPostsMovingThenMoved) {
    CBitmapSlider& slider = *slider_;
    slider.SetPos(0);
    // The thumb is centred at 5, so a press at 55 is well outside it and moves the centre there at
    // once: position 50. The move to 80 gives 75, and the release at the same pixel posts only the
    // closing message.
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(55, 10));
    QTest::mouseMove(&slider, QPoint(80, 10));
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(80, 10));
    EXPECT_EQ(slider.GetPos(), 75);
    auto msgs = settle(*parent, 3);
    // This has to stop the test on a mismatch, because the next lines index the vector.
    ASSERT_EQ(msgs.size(), 3u);
    EXPECT_EQ(msgs[0], (window::Message{WM_BITMAPSLIDER_MOVING, 1207, 50}));
    EXPECT_EQ(msgs[1], (window::Message{WM_BITMAPSLIDER_MOVING, 1207, 75}));
    EXPECT_EQ(msgs[2], (window::Message{WM_BITMAPSLIDER_MOVED, 1207, 75}));
}

TEST_F(SliderWidget, PressOnTheThumbKeepsTheGrip) {
    // Thumb 10 wide on 110 pixels, range 0-100: position 50 is centred at 55.
    CBitmapSlider& slider = *slider_;
    // Grip arithmetic: a press at 52 is 3 pixels left of the centre at 55, and that distance is
    // kept, so with the mouse at 72 the centre is at 75 and the position is 70. A press at 61 is 6
    // pixels away, more than half of the thumb, so the centre goes to 61 and the position to 56.
    struct Case {
        int press, release;
        std::vector<window::Message> want;
    } cases[] = {
        // On the thumb: the grip point stays under the mouse, nothing moves.
        {58, 58, {{WM_BITMAPSLIDER_MOVED, 1207, 50}}},
        {60, 60, {{WM_BITMAPSLIDER_MOVED, 1207, 50}}},  // exactly half a thumb away
        // Dragged by the grip: the centre follows 3 pixels behind the mouse.
        {52, 72, {{WM_BITMAPSLIDER_MOVING, 1207, 70}, {WM_BITMAPSLIDER_MOVED, 1207, 70}}},
        // Beyond half a thumb the centre jumps to the mouse.
        {61, 61, {{WM_BITMAPSLIDER_MOVING, 1207, 56}, {WM_BITMAPSLIDER_MOVED, 1207, 56}}},
    };
    // The parent's log keeps growing over the cases, so seen marks where the current case's
    // messages begin.
    size_t seen = 0;
    for (const Case& c : cases) {
        // Puts the thumb back under the press points. Setting the position from code posts
        // nothing, so it adds no entry to the log.
        slider.SetPos(50);
        QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(c.press, 10));
        if (c.release != c.press) QTest::mouseMove(&slider, QPoint(c.release, 10));
        QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(c.release, 10));
        auto msgs = settle(*parent, seen + c.want.size());
        ASSERT_EQ(msgs.size(), seen + c.want.size()) << c.press;
        EXPECT_EQ(std::vector<window::Message>(msgs.begin() + long(seen), msgs.end()), c.want)
            << c.press;
        seen = msgs.size();
    }
}

TEST_F(SliderWidget, FitToChannelAndCursor) {
    CBitmapSlider& slider = *slider_;
    slider.SetFitToChannel(true);
    slider.resize(150, 40);
    // A picture shorter than the window: the window takes its height and keeps
    // its length, which the channel then spans.
    ASSERT_TRUE(slider.SetBitmapChannel(write_bmp("fit.bmp", 30, 12, 0xFF406080)));
    EXPECT_EQ(slider.size(), QSize(150, 12));
    EXPECT_EQ(slider.ChannelWidth(), 150);
    // The channel now spans 150 pixels, so the last centre is at 150 - 10 + 5 = 145 and no longer
    // at 105.
    EXPECT_EQ(slider.Pos2Pixel(100), 145);
    slider.SetVertical(true);
    // Turned upright, the roles swap: the width is taken from the picture and the height of 120 is
    // kept as the length.
    slider.resize(40, 120);
    ASSERT_TRUE(slider.SetBitmapChannel(write_bmp("fitv.bmp", 14, 30, 0xFF406080)));
    EXPECT_EQ(slider.size(), QSize(14, 120));
    EXPECT_EQ(slider.ChannelHeight(), 120);

    // Until a cursor is chosen the widget must not claim one, so that Qt can show the cursor of
    // whatever lies around it.
    EXPECT_FALSE(slider.testAttribute(Qt::WA_SetCursor));
    slider.SetSliderCursor(Qt::PointingHandCursor);
    EXPECT_EQ(slider.cursor().shape(), Qt::PointingHandCursor);
    slider.UnsetSliderCursor();
    EXPECT_EQ(slider.cursor().shape(), Qt::ArrowCursor);
}

TEST_F(SliderWidget, KeyPostsMovedEvenAtTheEnd) {
    CBitmapSlider& slider = *slider_;
    slider.SetPos(100);
    // End at position 100 changes nothing but is still reported. A key press posts a moved message
    // without a moving one before it.
    QTest::keyClick(&slider, Qt::Key_End);
    QTest::keyClick(&slider, Qt::Key_PageUp);
    auto msgs = settle(*parent, 2);
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0], (window::Message{WM_BITMAPSLIDER_MOVED, 1207, 100}));
    EXPECT_EQ(msgs[1], (window::Message{WM_BITMAPSLIDER_MOVED, 1207, 80}));
}

TEST_F(SliderWidget, DisabledIgnoresInput) {
    CBitmapSlider& slider = *slider_;
    slider.SetEnabledState(false);
    QTest::keyClick(&slider, Qt::Key_End);
    // On an enabled slider this press would have moved the thumb to 90 - 5 = 85, and the End key
    // to 100.
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(90, 10));
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(90, 10));
    EXPECT_EQ(slider.GetPos(), 0);
    // Messages arrive after the input call returns, so their absence can only be shown by waiting
    // a while, here 100 ms.
    EXPECT_FALSE(parent->wait_messages(1, 100));
}

TEST_F(SliderWidget, BitmapLoadingFailuresUnloadTheNormalImage) {
    CBitmapSlider& slider = *slider_;
    const std::string good = write_bmp("ok.bmp", 50, 8, 0xFF0000FF);
    EXPECT_FALSE(slider.SetBitmapChannel("/nonexistent/ch.bmp"));
    EXPECT_TRUE(has_colour(slider.grab().toImage(), 0x404040));  // the old channel stays
    // The normal picture loads and the second one fails. The call reports failure and leaves the
    // channel without a normal picture, unlike a failed first picture, which leaves the old one in
    // place.
    EXPECT_FALSE(slider.SetBitmapChannel(good, "/nonexistent/active.bmp"));
    EXPECT_FALSE(slider.SetBitmapThumb(good, "", "/nonexistent/disabled.bmp"));
    // Neither the old nor the new normal images are drawn any more.
    const QImage img = slider.grab().toImage();
    EXPECT_FALSE(has_colour(img, 0x404040));
    EXPECT_FALSE(has_colour(img, 0xE0E0E0));
    // Blue is the colour of the picture that did load, so this catches a new image kept after a
    // call that failed.
    EXPECT_FALSE(has_colour(img, 0x0000FF));
    EXPECT_TRUE(slider.SetBitmapChannel(""));
}

TEST(SliderMask, SampledColourBecomesClear) {
    test_app();
    QImage img(4, 2, QImage::Format_RGB32);
    img.fill(qRgb(255, 0, 255));
    img.setPixel(2, 1, qRgb(10, 20, 30));
    // With no colour given, the pixel at (0, 0) supplies the one to clear. It is magenta, so the
    // magenta pixels turn transparent and the odd one at (2, 1) stays opaque.
    QImage sampled = CBitmapSlider::PrepareMask(img, kColorUnset, 0, 0);
    EXPECT_EQ(qAlpha(sampled.pixel(0, 0)), 0);
    EXPECT_EQ(sampled.pixel(2, 1), qRgb(10, 20, 30));
    // 0xFF00FF as COLORREF is magenta too; 0x0000FF would be red and clears nothing.
    EXPECT_EQ(qAlpha(CBitmapSlider::PrepareMask(img, 0xFF00FF, 0, 0).pixel(3, 0)), 0);
    EXPECT_EQ(qAlpha(CBitmapSlider::PrepareMask(img, 0x0000FF, 0, 0).pixel(3, 0)), 255);
}

// Runs one message through the model and returns its result. The Effect it fills in is dropped, so
// these tests see only return values and model fields.
intptr_t send(CTextProgressModel& m, uint32_t msg, uintptr_t w = 0, intptr_t l = 0) {
    CTextProgressModel::Effect fx;
    return m.Handle(msg, w, l, &fx);
}

TEST(TextProgressModel, PositionClampsAndStepWraps) {
    CTextProgressModel m;
    EXPECT_EQ(send(m, PBM_SETPOS, 150), 0);
    EXPECT_EQ(m.pos, 100);
    // A negative position travels in the unsigned parameter and must be read back as signed, or -5
    // would look like a huge value and clamp to 100 instead of 0.
    send(m, PBM_SETPOS, uintptr_t(-5));
    EXPECT_EQ(m.pos, 0);
    send(m, PBM_SETPOS, 95);
    // A step returns the position it started from. 95 plus the default step of 10 is 105, which
    // wraps to 5 instead of stopping at 100; with step -10, 5 goes to -5 and wraps to 95.
    EXPECT_EQ(send(m, PBM_STEPIT), 95);
    EXPECT_EQ(m.pos, 5);
    send(m, PBM_SETSTEP, uintptr_t(-10));
    send(m, PBM_STEPIT);
    EXPECT_EQ(m.pos, 95);
    send(m, PBM_DELTAPOS, 3);
    EXPECT_EQ(send(m, PBM_GETPOS), 98);

    send(m, PBM_SETMARQUEE, 1, 30);
    EXPECT_FALSE(m.showPercent);
    send(m, PBM_SETPOS, 150);
    // A running marquee may go past the range up to 120 percent of it, so 150 is cut to 120 here
    // and not to 100.
    EXPECT_EQ(m.pos, 120);
}

TEST(TextProgressModel, RangesAndColours) {
    CTextProgressModel m;
    // The limits are packed as two 16 bit words, minimum low and maximum high, and the reply is
    // the previous range packed the same way.
    EXPECT_EQ(send(m, PBM_SETRANGE, 0, intptr_t(10 | (50 << 16))), intptr_t(0 | (100 << 16)));
    EXPECT_EQ(send(m, PBM_SETRANGE32, 2, 300), intptr_t(10 | (50 << 16)));
    PBRANGE r{};
    // A first parameter of 1 asks for the minimum as the result and 0 for the maximum. The
    // structure is optional, as the call with a zero pointer shows.
    EXPECT_EQ(send(m, PBM_GETRANGE, 1, reinterpret_cast<intptr_t>(&r)), 2);
    EXPECT_EQ(r.iHigh, 300);
    EXPECT_EQ(send(m, PBM_GETRANGE, 0, 0), 300);

    m.system.highlight = 0x123456;
    EXPECT_EQ(send(m, PBM_GETBARCOLOR), 0x123456);
    // Reading an unset colour gives the system highlight, but the setter returns the stored value,
    // which is still the unset marker.
    EXPECT_EQ(uint32_t(send(m, PBM_SETBARCOLOR, 0, 0x0000FF)), kColorUnset);
    EXPECT_EQ(send(m, PBM_GETBARCOLOR), 0x0000FF);
    EXPECT_EQ(send(m, PBM_SHOWPERCENT, 0), 1);
    EXPECT_EQ(send(m, PBM_SETTEXTALIGN, 2), 1);
}

TEST(TextProgressModel, TextAndMarquee) {
    CTextProgressModel m;
    send(m, PBM_SETPOS, 50);
    EXPECT_EQ(m.Text(""), "50%");
    EXPECT_EQ(m.Text("Upgrade "), "Upgrade 50%");
    send(m, PBM_SETRANGE32, 0, 3);
    send(m, PBM_SETPOS, 2);
    // 2 of 3 is 66.67 percent, so the text rounds to the nearest whole number.
    EXPECT_EQ(m.Text(""), "67%");
    send(m, PBM_SETRANGE32, 7, 7);
    EXPECT_FALSE(m.Drawable());
    // An empty range has no percentage: the caption comes back alone and nothing is divided by
    // zero.
    EXPECT_EQ(m.Text("x"), "x");

    CTextProgressModel q;
    send(q, PBM_SETRANGE32, 0, 10);
    send(q, PBM_SETMARQUEE, 1, 10);
    // The direction is static and so shared by all models. It is set here so that the result does
    // not depend on what ran before.
    CTextProgressModel::marqueeDirection = 1;
    send(q, PBM_SETPOS, 12);  // top is (120 * 10 + 0.5) / 100 = 12
    // At the top a tick first turns the direction and then moves by one, so 12 becomes 11. At 0 it
    // turns the other way and gives 1.
    q.MarqueeTick();
    EXPECT_EQ(q.pos, 11);
    EXPECT_EQ(CTextProgressModel::marqueeDirection, -1);
    send(q, PBM_SETPOS, 0);
    q.MarqueeTick();
    EXPECT_EQ(q.pos, 1);
    EXPECT_EQ(CTextProgressModel::marqueeDirection, 1);
}

TEST(TextProgressCtrl, BarAndTextSplitAtPosition) {
    test_app();
    CTextProgressCtrl bar;
    bar.resize(200, 20);
    bar.SendMessage(PBM_SETBARCOLOR, 0, 0x0000FF);  // red
    bar.SendMessage(PBM_SETBKCOLOR, 0, 0xFFFFFF);   // white
    bar.SendMessage(PBM_SETPOS, 50);
    QImage img = bar.grab().toImage();
    // Half of 200 pixels is 100, so column 20 lies in the filled part and column 180 in the
    // background. The colour sent as 0x0000FF has red in its low byte.
    EXPECT_EQ(img.pixel(20, 3), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(180, 3), qRgb(255, 255, 255));
    bar.SendMessage(PBM_SETRANGE32, 4, 4);
    img = bar.grab().toImage();
    EXPECT_NE(img.pixel(20, 3), qRgb(255, 0, 0));
}

}  // namespace
