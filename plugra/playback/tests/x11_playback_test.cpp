// The time line, the calendar and the trackbar on a real X server with real
// mouse input (xdotool). With PLUGRA_SHOTS=<folder> the dialogs are also
// written there as PNG pictures in both languages, to be looked at.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>
#include <cstdlib>

#include "calendar_dlg.h"
#include "playback_dialogs.h"
#include "ui/bitmap_slider.h"
#include "ui/testing/x_app.h"
#include "test_app.h"
#include "../video_record_time_ctrl.h"
#include "window/testing/recording_window.h"

using namespace plugra;

namespace {

// Returns void because ASSERT_TRUE can only be used in such a function. Waiting for the exposure
// matters: xdotool aims at screen positions, so the window has to be mapped before a click is
// sent.
void Expose(QWidget* w, const QPoint& at) {
    w->move(at);
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
}

TEST(PlaybackX11, AClickOnTheTimeLinePicksThatSecondAndTheWheelZooms) {
    REQUIRE_X_SERVER();
    auto host = window::create<window::RecordingWindow>();
    QWidget parent;
    parent.resize(363, 81);
    auto* ctrl = new CVideoRecordTimeCtrl(kTestSkin);
    ASSERT_TRUE(ctrl->Create(QRect(0, 0, 363, 81), &parent, host->handle(), 1));
    ctrl->SetClickedDate(2026, 12, 17);
    ctrl->SetCurrentTime(0, 8, 0, 0);
    // A click picks a time only while the position is shown.
    ctrl->SetPositionShown(0, true);
    Expose(&parent, QPoint(100, 100));
    const int x = kTlLeftMargin + ctrl->model().TimeToPixel(15, 0, 0);
    ASSERT_TRUE(xtest::click(ctrl, QPoint(x, kTlStripHeight + 12)));
    // The input comes back through the X server, so the event loop has to run until the message
    // arrives; a direct check after the click could be too early.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !host->messages().empty(); }, 10000));
    EXPECT_EQ(host->messages()[0].msg, WM_TIMELINE_PICKED);
    EXPECT_EQ(host->messages()[0].wparam, 1u);
    EXPECT_EQ(ctrl->ClickedTimeOfDay(), (TlTime{15, 0, 0}));
    EXPECT_EQ(ctrl->GetClickedTime(), base::local_time(2026, 12, 17, 15, 0, 0));

    // Wheel up over the control: one scale in.
    const QPoint g = ctrl->mapToGlobal(QPoint(180, 50));
    // X reports a wheel step up as a click of button 4.
    ASSERT_TRUE(
        xtest::input({"mousemove", QString::number(g.x()), QString::number(g.y()), "click", "4"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ctrl->model().scale() == 1; }, 10000));
}

TEST(PlaybackX11, AClickOnADayPicksIt) {
    REQUIRE_X_SERVER();
    CCalendarDlg cal(nullptr, kTestData, 1);
    cal.ShowMonth(2026, 4);
    int y = 0, m = 0, d = 0;
    cal.on_pick = [&](int yy, int mm, int dd) { y = yy, m = mm, d = dd; };
    Expose(cal.widget(), QPoint(200, 200));
    // 17 is the index of a box in the month grid, not a day. The 15th is expected from it, so the
    // 1st of April 2026 sits two weeks earlier, in box 3.
    ASSERT_TRUE(xtest::click(cal.DayBox(17), QPoint(12, 12)));
    // No day of a month is 0, so a nonzero d shows that on_pick has run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return d != 0; }, 10000));
    EXPECT_EQ(NoonText(y, m, d), "12:00:00 2026-04-15");
    EXPECT_FALSE(cal.widget()->isVisible());
}

TEST(PlaybackX11, DraggingTheTrackbarSeeks) {
    REQUIRE_X_SERVER();
    CSlider slider(nullptr, kTestSkin);
    std::vector<int> seeks;
    slider.on_seek = [&](int p) { seeks.push_back(p); };
    Expose(slider.widget(), QPoint(50, 300));
    CBitmapSlider* bar = slider.trackbar();
    // Both ends come from Pos2Pixel, so the drag follows the bar's own geometry and not fixed
    // pixels.
    const QPoint from = bar->mapToGlobal(QPoint(bar->Pos2Pixel(0), bar->height() / 2));
    const QPoint to = bar->mapToGlobal(QPoint(bar->Pos2Pixel(60), bar->height() / 2));
    // The button goes down at position 0 and passes a halfway point before it is released at 60,
    // so the bar sees real movement and not one jump.
    ASSERT_TRUE(xtest::input(
        {"mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown", "1",
         "mousemove", QString::number((from.x() + to.x()) / 2), QString::number(to.y()),
         "mousemove", QString::number(to.x()), QString::number(to.y()), "mouseup", "1"}));
    // Seeks on the way may be smaller, so only the latest one counts. It may be 5 off the target
    // of 60 either way, to allow for pixel rounding.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !seeks.empty() && seeks.back() >= 55; }, 10000));
    EXPECT_LE(seeks.back(), 65);
    EXPECT_EQ(slider.GetPos(), seeks.back());
}

// The dialogs as the main window shows them, in one language.
void Shots(int language, const std::string& folder) {
    ui::Window main;
    main.widget()->resize(900, 560);
    CDlgPlaybackTimeSlider host(&main, kTestSkin);
    CDlgPlaybackPlayTools tools(&main);
    TimeSliderDlg bar(&main, kTestSkin, language);
    CSlider slider(&main, kTestSkin);
    CCalendarDlg cal(&main, kTestData, language);
    cal.show(false);
    bar.SetCalendar(&cal);
    host.widget()->setGeometry(0, 0, 900, 110);
    tools.widget()->setGeometry(0, 110, 900, 60);
    slider.widget()->setGeometry(0, 170, 900, 58);
    bar.widget()->setGeometry(0, 230, 900, 120);
    host.SetSearchedDay(2026, 12, 17);
    // Record a begins on the evening before and runs past midnight into the searched day; b lies
    // wholly within that day and has another type.
    PlaybackRecordItem a, b;
    a.start = base::local_time(2026, 12, 16, 23, 0, 0),
    a.end = base::local_time(2026, 12, 17, 4, 30, 0);
    b.start = base::local_time(2026, 12, 17, 9, 0, 0),
    b.end = base::local_time(2026, 12, 17, 13, 15, 0), b.type = 2;
    host.AddRecord(a);
    host.AddRecord(b);
    host.time_line()->SetCurrentTime(0, 10, 30, 0);
    // 1260 of 3600 seconds is 35 percent, so the texts agree with the slider position.
    slider.SetPos(35);
    slider.SetPositionText(1260);
    slider.SetLengthText(3600);
    bar.SetShownTime(base::local_time(2026, 12, 17, 10, 0, 0));
    static_cast<QAbstractButton*>(bar.item(kIdDateButton))->click();
    cal.ShowMonth(2026, 12);
    Expose(main.widget(), QPoint(0, 0));
    // Lets pending layout and paint events finish before the widgets are grabbed.
    QTest::qWait(200);
    const std::string lang = language == 1 ? "zh" : "en";
    // save returns false when the file cannot be written. It does not create the folder, so that
    // has to exist.
    EXPECT_TRUE(
        main.widget()->grab().save(QString::fromStdString(folder + "/playback_" + lang + ".png")));
    EXPECT_TRUE(
        cal.widget()->grab().save(QString::fromStdString(folder + "/calendar_" + lang + ".png")));
}

TEST(PlaybackX11, Screenshots) {
    REQUIRE_X_SERVER();
    const char* folder = std::getenv("PLUGRA_SHOTS");
    // Has to come before the calls below: they turn folder into a std::string, which must not be
    // built from a null pointer.
    if (!folder) GTEST_SKIP() << "set PLUGRA_SHOTS to a folder to write the pictures";
    Shots(0, folder);
    Shots(1, folder);
}

}  // namespace
