#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

#include "calendar_wnd.h"
#include "control_texts.h"
#include "language.h"
#include "test_app.h"

namespace {

const CalDate kMin{1990, 1, 1}, kMax{2090, 12, 31, 23, 59, 59};

TEST(CalendarMath, MonthLengthsAndWeekdays) {
    struct Case {
        int y, m, days;
    } cases[] = {{2023, 2, 28}, {2024, 2, 29}, {2000, 2, 29},
                 {1900, 2, 28}, {2023, 4, 30}, {2023, 12, 31}};
    for (auto c : cases) EXPECT_EQ(CalDaysInMonth(c.y, c.m), c.days) << c.y << "-" << c.m;
    EXPECT_EQ(CalDaysInMonth(2023, 13), 0);
    EXPECT_EQ(CalWeekday(2024, 1, 1), 1);   // Monday
    EXPECT_EQ(CalWeekday(2000, 2, 29), 2);  // Tuesday
    EXPECT_EQ(CalWeekday(1990, 1, 1), 1);
    EXPECT_EQ(CalWeekday(2090, 12, 31), 0);
    EXPECT_FALSE(CalValid({2023, 2, 29}));
    EXPECT_TRUE(CalValid({2024, 2, 29, 23, 59, 59}));
}

TEST(CalendarMath, NavigationClampsDayAndRange) {
    const CalDate today{2026, 12, 16};
    struct Case {
        CalDate from;
        int button;
        CalDate want;
    } cases[] = {
        {{2024, 1, 31, 10, 5, 7}, 1, {2023, 12, 31, 10, 5, 0}},
        {{2023, 3, 31}, 1, {2023, 2, 28}},
        {{2024, 3, 31}, 1, {2024, 2, 29}},
        {{2024, 2, 29}, 4, {2025, 2, 28}},
        {{2023, 12, 15}, 3, {2024, 1, 15}},
        {{2090, 6, 1}, 4, kMax},
        {{2090, 12, 31, 23, 59, 59}, 4, kMax},
        {{1990, 5, 3}, 0, kMin},
        {{2020, 5, 3, 8, 30}, 2, {2026, 12, 16, 8, 30, 0}},
    };
    for (auto c : cases) {
        const CalDate got = CalNavigate(c.from, c.button, today, kMin, kMax);
        EXPECT_EQ(got, c.want) << c.from.year << "-" << c.from.month << "-" << c.from.day
                               << " button " << c.button;
    }
}

TEST(CalendarMath, SelectionKeepsWeekdayAcrossMonths) {
    // January 2024 starts on Monday (2), February on Thursday (5): the 8th (a Monday)
    // becomes the 5th, the 1st falls out.
    EXPECT_EQ(CalCarrySelection({1, 8, 31}, 2, 5, 29), (std::vector<int>{5, 28}));
    EXPECT_EQ(CalCarrySelection({}, 1, 7, 30), std::vector<int>{});
}

TEST(CalendarMath, DayCellsFollowFirstDayOfWeek) {
    const QRect grid(10, 40, 140, 120);
    // December 2026 starts on a Tuesday.
    auto sunday = CalDayRects(grid, 2026, 12, 0);
    EXPECT_EQ(sunday[0], QRect(10 + 2 * 20, 40, 20, 20));
    EXPECT_EQ(sunday[5], QRect(10, 60, 20, 20));  // Sunday 6th opens row two
    auto monday = CalDayRects(grid, 2026, 12, 1);
    EXPECT_EQ(monday[0], QRect(10 + 20, 40, 20, 20));
    EXPECT_EQ(monday[5].top(), 40);  // Sunday still in row one
    EXPECT_EQ(monday[6], QRect(10, 60, 20, 20));
    EXPECT_EQ(CalColumn(0, 1), 7);
}

TEST(CalendarMath, WeekdayHeaderToggles) {
    // May 2024 starts on a Wednesday: Wednesdays are 1, 8, 15, 22, 29.
    EXPECT_EQ(CalToggleWeekday({2, 8}, 2024, 5, 3, false), (std::vector<int>{1, 8, 15, 22, 29}));
    EXPECT_EQ(CalToggleWeekday({2, 8}, 2024, 5, 3, true), (std::vector<int>{1, 2, 15, 22, 29}));
    EXPECT_EQ(CalToggleWeekday({}, 2023, 2, 2, false), (std::vector<int>{7, 14, 21, 28}));
}

// The title over the grid as each language writes a month, in the locale
// the program takes from its language.
TEST(CalendarTitle, ReadsAsTheLanguageWritesAMonth) {
    test_app();
    const QLocale before;
    struct Case {
        const char* file;
        QLocale locale;
        const char *december, *march;
    } cases[] = {
        {"CHS.xml", QLocale(QLocale::Chinese, QLocale::China), "2026年12月", "1990年3月"},
        {"ENU.xml", QLocale(QLocale::English, QLocale::UnitedStates), "December 2026",
         "March 1990"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        InitXmlString(std::string(SUITE_SOURCE_DIR) + "/data/Language/" + c.file);
        QLocale::setDefault(c.locale);
        const CalendarTexts texts = CalendarLanguageTexts();
        EXPECT_EQ(CalendarTitle(texts, 2026, 12).toStdString(), c.december);
        EXPECT_EQ(CalendarTitle(texts, 1990, 3).toStdString(), c.march);
    }
    QLocale::setDefault(before);
}

class CalendarWidget : public testing::Test {
protected:
    void SetUp() override {
        test_app();
        InitXmlString(std::string(SUITE_SOURCE_DIR) + "/data/Language/ENU.xml");
        parent = window::create<window::RecordingWindow>();
        cal = std::make_unique<CCalendarWnd>(CalendarLanguageTexts());
        cal->Create(0, 0);
        cal->SetNotify(parent->handle(), 77);
        cal->show();
    }
    void TearDown() override { cal.reset(); }
    size_t count(uint32_t msg) {
        size_t n = 0;
        for (auto& m : parent->messages()) n += m.msg == msg && m.wparam == 77;
        return n;
    }
    // A move with the left button held and the given keys, as a drag sends it.
    void drag(const QPoint& at, Qt::KeyboardModifiers keys) {
        QMouseEvent e(QEvent::MouseMove, QPointF(at), cal->mapToGlobal(QPointF(at)), Qt::NoButton,
                      Qt::LeftButton, keys);
        QApplication::sendEvent(cal.get(), &e);
    }
    QRgb role(QPalette::ColorRole r) const { return cal->palette().color(r).rgb(); }
    // The colour along the top edge of a header cell.
    QRgb topEdge(const QImage& img, int cell) const {
        const QRect r = cal->HeaderCellRect(cell);
        return img.pixel(r.center().x(), r.top());
    }
    std::shared_ptr<window::RecordingWindow> parent;
    std::unique_ptr<CCalendarWnd> cal;
};

TEST_F(CalendarWidget, ClickOnDayChangesDateAndRefusesOutOfRange) {
    ASSERT_TRUE(cal->SetCurrentDate({2024, 3, 10, 9, 15}));
    QTest::mouseClick(cal.get(), Qt::LeftButton, {}, cal->DayRect(20).center());
    EXPECT_EQ(cal->GetCurrentDate(), (CalDate{2024, 3, 20, 9, 15, 0}));
    parent->wait_messages(3, 2000);  // two date changes and the cleared selection
    EXPECT_EQ(count(WM_CALENDAR_DATECHANGED), 2u);

    EXPECT_FALSE(cal->SetCurrentDate({2024, 2, 30}));
    EXPECT_FALSE(cal->SetCurrentDate({1989, 12, 31}));
    cal->SetDateRange({2024, 3, 5}, {2024, 3, 25});
    EXPECT_EQ(cal->DayFromPoint(cal->DayRect(2).center()), 0);
    EXPECT_EQ(cal->DayFromPoint(cal->DayRect(25).center()), 25);
    EXPECT_FALSE(cal->SetCurrentDate({2024, 3, 26}));
    EXPECT_EQ(cal->GetCurrentDate().day, 20);
}

TEST_F(CalendarWidget, ToolBarNavigatesOnReleaseAndStopsAtTheEnd) {
    ASSERT_TRUE(cal->SetCurrentDate({2090, 3, 31, 12, 0}));
    cal->SetDayFlag(3, true);
    QTest::mouseClick(cal.get(), Qt::LeftButton, {}, cal->ButtonRect(4).center());
    EXPECT_EQ(cal->GetCurrentDate(), kMax);
    EXPECT_FALSE(cal->Navigate(4));
    EXPECT_TRUE(cal->Navigate(1));
    EXPECT_EQ(cal->GetCurrentDate(), (CalDate{2090, 11, 30, 23, 59, 0}));
}

TEST_F(CalendarWidget, ShiftRangeFollowsTheDragAndKeepsTheDate) {
    ASSERT_TRUE(cal->SetCurrentDate({2024, 5, 1}));
    cal->SetMultiSelect(true);
    cal->SelectDay(1);
    const QPoint five = cal->DayRect(5).center();
    QTest::mousePress(cal.get(), Qt::LeftButton, Qt::ShiftModifier, five);
    EXPECT_EQ(cal->SelectedDays(), (std::vector<int>{1, 2, 3, 4, 5}));
    drag(cal->DayRect(8).center(), Qt::ShiftModifier);
    EXPECT_EQ(cal->SelectedDays(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    drag(cal->DayRect(3).center(), Qt::ShiftModifier);
    EXPECT_EQ(cal->SelectedDays(), (std::vector<int>{1, 2, 3}));
    drag(cal->DayRect(4).center(), Qt::ShiftModifier);
    QTest::mouseRelease(cal.get(), Qt::LeftButton, Qt::ShiftModifier, cal->DayRect(4).center());
    EXPECT_EQ(cal->SelectedDays(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(cal->GetCurrentDate().day, 1);  // a range press picks no date

    // With no selected run before the day, the day alone is taken.
    cal->ClearSelection();
    for (int d : {20, 21}) cal->SelectDay(d);
    QTest::mouseClick(cal.get(), Qt::LeftButton, Qt::ShiftModifier, cal->DayRect(12).center());
    EXPECT_EQ(cal->SelectedDays(), std::vector<int>{12});
    // A press beside the days clears the selection and selects nothing.
    QTest::mouseClick(cal.get(), Qt::LeftButton, Qt::ShiftModifier, QPoint(4, cal->height() / 2));
    EXPECT_TRUE(cal->SelectedDays().empty());
    cal->SelectDay(9);
    QTest::mouseClick(cal.get(), Qt::LeftButton, {}, QPoint(4, cal->height() / 2));
    EXPECT_TRUE(cal->SelectedDays().empty());
}

TEST_F(CalendarWidget, SingleSelectClickTellsTheSelectionChanged) {
    // The device time page hides its calendar on this notification.
    ASSERT_TRUE(cal->SetCurrentDate({2024, 3, 10}));
    parent->wait_messages(1, 2000);
    QTest::mouseClick(cal.get(), Qt::LeftButton, {}, cal->DayRect(12).center());
    parent->wait_messages(3, 2000);
    EXPECT_EQ(count(WM_CALENDAR_SELCHANGED), 1u);
    EXPECT_EQ(count(WM_CALENDAR_DATECHANGED), 2u);
    EXPECT_TRUE(cal->SelectedDays().empty());
    EXPECT_TRUE(cal->IsDaySelected(12));
}

TEST_F(CalendarWidget, MultiSelectShiftAndCtrl) {
    ASSERT_TRUE(cal->SetCurrentDate({2024, 5, 1}));
    cal->SetMultiSelect(true);
    cal->SelectDay(1);
    QTest::mouseClick(cal.get(), Qt::LeftButton, Qt::ShiftModifier, cal->DayRect(5).center());
    EXPECT_EQ(cal->SelectedDays(), (std::vector<int>{1, 2, 3, 4, 5}));
    parent->wait_messages(1, 2000);
    const size_t before = count(WM_CALENDAR_SELCHANGED);
    QTest::mouseClick(cal.get(), Qt::LeftButton, Qt::ControlModifier, cal->DayRect(3).center());
    EXPECT_EQ(cal->SelectedDays(), (std::vector<int>{1, 2, 4, 5}));
    parent->wait_messages(parent->messages().size() + 1, 2000);
    EXPECT_GT(count(WM_CALENDAR_SELCHANGED), before);
    // A plain click starts a new selection.
    QTest::mouseClick(cal.get(), Qt::LeftButton, {}, cal->DayRect(9).center());
    EXPECT_EQ(cal->SelectedDays(), (std::vector<int>{9}));
}

TEST_F(CalendarWidget, ArrowButtonsHaveTips) {
    // An answered tip event shows the text; an ignored one shows nothing.
    auto tipAt = [&](QPoint p) {
        QHelpEvent e(QEvent::ToolTip, p, cal->mapToGlobal(p));
        QApplication::sendEvent(cal.get(), &e);
        return e.isAccepted() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(tipAt(cal->ButtonRect(0).center()), QString::fromStdString(GetXmlString(111)));
    EXPECT_EQ(tipAt(cal->ButtonRect(4).center()), QString::fromStdString(GetXmlString(114)));
    EXPECT_EQ(tipAt(cal->ButtonRect(2).center()), QString());  // "today" has none
    EXPECT_EQ(tipAt(cal->DayRect(10).center()), QString());
    EXPECT_NE(GetXmlString(111), GetXmlString(114));
}

TEST_F(CalendarWidget, WeekdayHeaderClicksOnlyInMultiSelect) {
    ASSERT_TRUE(cal->SetCurrentDate({2024, 5, 1}));
    auto wednesday = [&] {
        for (int y = 0; y < cal->height(); ++y)
            for (int x = 0; x < cal->width(); ++x)
                if (cal->HeaderWeekdayAt({x, y}) == 3) return QPoint(x, y);
        return QPoint(-1, -1);
    };
    EXPECT_EQ(wednesday(), QPoint(-1, -1));  // single select: no header cell is hit
    cal->SetMultiSelect(true);
    const QPoint at = wednesday();
    ASSERT_NE(at, QPoint(-1, -1));
    EXPECT_LT(at.y(), cal->DayRect(1).top());
    cal->SelectDay(2);
    QTest::mouseClick(cal.get(), Qt::LeftButton, {}, at);
    EXPECT_EQ(cal->SelectedDays(), (std::vector<int>{1, 8, 15, 22, 29}));
    QTest::mouseClick(cal.get(), Qt::LeftButton, Qt::ControlModifier, at);
    EXPECT_TRUE(cal->SelectedDays().empty());
    EXPECT_EQ(cal->GetCurrentDate().day, 1);  // the date itself stays
}

TEST_F(CalendarWidget, WeekdayHeaderCellsTrackHotAndPressed) {
    ASSERT_TRUE(cal->SetCurrentDate({2024, 5, 1}));
    cal->SetFirstDayOfWeek(0);
    // Seven equal cells from x = 10 in the caption, which sits 2 pixels in.
    const int cw = (cal->width() - 4 - 20) / 7;
    for (int k : {0, 6}) EXPECT_EQ(cal->HeaderCellRect(k).left(), 12 + k * cw);
    const QPoint wed = cal->HeaderCellRect(3).center(), fri = cal->HeaderCellRect(5).center();

    QTest::mouseMove(cal.get(), wed);
    EXPECT_EQ(cal->HotHeader(), -1);  // single select: no hot cell
    cal->SetMultiSelect(true);
    QTest::mouseMove(cal.get(), fri);
    QTest::mouseMove(cal.get(), wed);
    EXPECT_EQ(cal->HotHeader(), 3);
    const QImage hot = cal->grab().toImage();
    EXPECT_EQ(topEdge(hot, 3), role(QPalette::Light));   // raised
    EXPECT_EQ(topEdge(hot, 2), role(QPalette::Button));  // no edge

    QTest::mousePress(cal.get(), Qt::LeftButton, {}, wed);
    EXPECT_EQ(cal->PressedHeader(), 3);
    const QImage down = cal->grab().toImage();
    EXPECT_EQ(topEdge(down, 3), role(QPalette::Dark));  // sunken
    // The weekday name moved one pixel right and down.
    const QRect r = cal->HeaderCellRect(3).adjusted(2, 2, -3, -3);
    int moved = 0, dark = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            dark += hot.pixel(x, y) != role(QPalette::Button);
            moved += down.pixel(x + 1, y + 1) != hot.pixel(x, y);
        }
    EXPECT_GT(dark, 0);
    EXPECT_EQ(moved, 0);

    // Leaving the pressed cell while held lets it go; releasing elsewhere toggles nothing.
    QTest::mouseMove(cal.get(), fri);
    EXPECT_EQ(cal->HotHeader(), 5);
    const QImage away = cal->grab().toImage();
    EXPECT_EQ(topEdge(away, 3), role(QPalette::Button));
    EXPECT_EQ(topEdge(away, 5), role(QPalette::Light));
    QTest::mouseRelease(cal.get(), Qt::LeftButton, {}, fri);
    EXPECT_EQ(cal->PressedHeader(), -1);
    EXPECT_TRUE(cal->SelectedDays().empty());
    // A press in the caption is not a press in the grid under it.
    QTest::mousePress(cal.get(), Qt::LeftButton, {}, fri);
    QTest::mouseMove(cal.get(), cal->DayRect(15).center());
    QTest::mouseRelease(cal.get(), Qt::LeftButton, {}, cal->DayRect(15).center());
    EXPECT_EQ(cal->GetCurrentDate().day, 1);
}

TEST_F(CalendarWidget, ToolBarButtonsRepeatOnlyUnderTheMouse) {
    ASSERT_TRUE(cal->SetCurrentDate({2024, 5, 1}));
    // Arrow buttons 18 pixels wide, 10 in from the tool bar's ends; "today" between.
    EXPECT_EQ(cal->ButtonRect(0),
              QRect(12, cal->ButtonRect(0).top(), 18, cal->ButtonRect(0).height()));
    EXPECT_EQ(cal->ButtonRect(4).left() + 18, cal->width() - 2 - 10);
    EXPECT_EQ(cal->ButtonRect(2).left(), cal->ButtonRect(1).left() + 18 + 1);
    EXPECT_EQ(cal->ButtonRect(2).right() + 1, cal->ButtonRect(3).left() - 1);

    const QPoint next = cal->ButtonRect(3).center();
    QTest::mousePress(cal.get(), Qt::LeftButton, {}, next);
    const QImage down = cal->grab().toImage();
    const QRect r = cal->ButtonRect(3);
    EXPECT_EQ(down.pixel(r.center().x(), r.top()), QColorOfRef(cal->clrDark).rgb());  // sunken
    QTest::mouseMove(cal.get(), cal->ButtonRect(2).center());
    const QImage off = cal->grab().toImage();
    EXPECT_EQ(off.pixel(r.center().x(), r.top()), QColorOfRef(cal->clrLight).rgb());  // raised
    QTest::qWait(400);  // one repeat tick
    EXPECT_EQ(cal->GetCurrentDate().month, 5);
    QTest::mouseRelease(cal.get(), Qt::LeftButton, {}, cal->ButtonRect(2).center());
    EXPECT_EQ(cal->GetCurrentDate().month, 5);
}

// Pictures for a look by eye, beside the control gallery's.
TEST_F(CalendarWidget, GalleryWeekdayHeaderHotAndPressed) {
    const QString dir = gallery_dir();
    cal->clrBack = 0xB4B4B4;
    cal->UpdateColors();
    ASSERT_TRUE(cal->SetCurrentDate({2024, 3, 14, 10, 0}));
    cal->SetFirstDayOfWeek(1);
    cal->SetMultiSelect(true);
    for (int d : {4, 11, 18, 25}) cal->SelectDay(d);
    QTest::mouseMove(cal.get(), cal->HeaderCellRect(0).center());  // Monday hot
    const QImage hot = cal->grab().toImage();
    EXPECT_TRUE(hot.save(dir + "/calendar_header_hot.png"));
    EXPECT_EQ(topEdge(hot, 0), role(QPalette::Light));
    EXPECT_EQ(topEdge(hot, 1), role(QPalette::Button));
    QTest::mousePress(cal.get(), Qt::LeftButton, {}, cal->HeaderCellRect(2).center());  // Wednesday
    const QImage down = cal->grab().toImage();
    EXPECT_TRUE(down.save(dir + "/calendar_header_pressed.png"));
    EXPECT_EQ(topEdge(down, 2), role(QPalette::Dark));
    EXPECT_EQ(topEdge(down, 0), role(QPalette::Button));
    QTest::mouseRelease(cal.get(), Qt::LeftButton, {}, cal->HeaderCellRect(2).center());
    EXPECT_EQ(cal->SelectedDays(), (std::vector<int>{6, 13, 20, 27}));
}

TEST(CalendarLook, TextColourReadsOnTheToolBar) {
    struct Case {
        uint32_t text, want;
    } cases[] = {
        {0x000000, 0xFFFFFF},  // the day text of the playback panel
        {0x0000FF, 0xFFFFFF},  // red: too dark on 0x545454
        {0xFFFFFF, 0xFFFFFF},
        {0x00FFFF, 0x00FFFF},  // yellow reads
    };
    for (auto c : cases) EXPECT_EQ(CalReadableText(c.text, 0x545454), c.want) << c.text;
    EXPECT_NEAR(CalContrast(0xFFFFFF, 0x000000), 21.0, 1e-9);
    EXPECT_NEAR(CalContrast(0x545454, 0x545454), 1.0, 1e-9);
}

TEST_F(CalendarWidget, TodayTextReadsOnTheDarkToolBar) {
    cal->clrDayText = 0x000000;  // as the playback day panel sets it
    cal->UpdateColors();
    const QImage img = cal->grab().toImage();
    const QRect today = cal->ButtonRect(2);
    int light = 0;
    for (int y = today.top(); y <= today.bottom(); ++y)
        for (int x = today.left(); x <= today.right(); ++x) light += qGray(img.pixel(x, y)) > 160;
    EXPECT_GT(light, 10);  // the bar itself is no lighter than 0x54
}

TEST_F(CalendarWidget, WeekdayHeaderCellsSitWhereTheCaptionPutsThem) {
    // The caption is measured from the picture: it starts 2 pixels in, and its
    // header band (the button face in multi-select mode) ends where the grid's
    // background begins.
    cal->SetMultiSelect(true);
    cal->SetFirstDayOfWeek(0);
    const QImage img = cal->grab().toImage();
    const QRgb face = role(QPalette::Button), back = QColorOfRef(cal->clrBack).rgb();
    const int x = 5;  // left of the first cell, inside the caption
    int bandBottom = -1;
    for (int y = 0; y < img.height(); ++y)
        if (img.pixel(x, y) == face) bandBottom = y;
    ASSERT_GT(bandBottom, 0);
    ASSERT_EQ(img.pixel(x, bandBottom + 1), back);
    const int capTop = 2, capH = bandBottom + 1 - capTop, capW = cal->width() - 4;
    const int cw = (capW - 20) / 7, top = capTop + capH / 2 + 5, bottom = capTop + capH - 2;
    for (int k = 0; k < 7; ++k) {
        const QRect want(QPoint(2 + 10 + k * cw, top), QPoint(2 + 10 + (k + 1) * cw - 1, bottom));
        EXPECT_EQ(cal->HeaderCellRect(k), want) << k;
        // The hot frame is drawn on the cell's own edge, and a click there hits it.
        QTest::mouseMove(cal.get(), QPoint(1, 1));  // off the cells first: a move to the cell
        QTest::mouseMove(cal.get(), want.center());
        const QImage hot = cal->grab().toImage();
        EXPECT_EQ(hot.pixel(want.center().x(), want.top()), role(QPalette::Light)) << k;
        EXPECT_NE(hot.pixel(want.center().x(), want.top() - 1), role(QPalette::Light)) << k;
        EXPECT_EQ(hot.pixel(want.center().x(), want.bottom() - 1), role(QPalette::Dark)) << k;
        EXPECT_EQ(cal->HeaderWeekdayAt(want.topLeft()), k) << k;
        EXPECT_EQ(cal->HeaderWeekdayAt(want.bottomRight()), k) << k;
        EXPECT_NE(cal->HeaderWeekdayAt(want.topLeft() - QPoint(0, 1)), k) << k;
        EXPECT_NE(cal->HeaderWeekdayAt(want.bottomRight() + QPoint(1, 1)), k) << k;
    }
}

}  // namespace
