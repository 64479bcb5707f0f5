#include <QTest>
#include <QToolTip>
#include <QHelpEvent>
#include <QApplication>
#include <gtest/gtest.h>

#include "calendar_wnd.h"
#include "language.h"
#include "test_app.h"

namespace {

const CalDate kMin{1990, 1, 1}, kMax{2090, 12, 31, 23, 59, 59};

TEST(CalendarMath, MonthLengthsAndWeekdays) {
    struct Case { int y, m, days; } cases[] = {
        {2023, 2, 28}, {2024, 2, 29}, {2000, 2, 29}, {1900, 2, 28}, {2023, 4, 30}, {2023, 12, 31}};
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
    struct Case { CalDate from; int button; CalDate want; } cases[] = {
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
    EXPECT_EQ(monday[5].top(), 40);                 // Sunday still in row one
    EXPECT_EQ(monday[6], QRect(10, 60, 20, 20));
    EXPECT_EQ(CalColumn(0, 1), 7);
}

TEST(CalendarMath, WeekdayHeaderToggles) {
    // May 2024 starts on a Wednesday: Wednesdays are 1, 8, 15, 22, 29.
    EXPECT_EQ(CalToggleWeekday({2, 8}, 2024, 5, 3, false), (std::vector<int>{1, 8, 15, 22, 29}));
    EXPECT_EQ(CalToggleWeekday({2, 8}, 2024, 5, 3, true), (std::vector<int>{1, 2, 15, 22, 29}));
    EXPECT_EQ(CalToggleWeekday({}, 2023, 2, 2, false), (std::vector<int>{7, 14, 21, 28}));
}

class CalendarWidget : public testing::Test {
protected:
    void SetUp() override {
        test_app();
        parent = window::create<window::RecordingWindow>();
        cal = std::make_unique<CCalendarWnd>();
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
    std::shared_ptr<window::RecordingWindow> parent;
    std::unique_ptr<CCalendarWnd> cal;
};

TEST_F(CalendarWidget, ClickOnDayChangesDateAndRefusesOutOfRange) {
    ASSERT_TRUE(cal->SetCurrentDate({2024, 3, 10, 9, 15}));
    QTest::mouseClick(cal.get(), Qt::LeftButton, {}, cal->DayRect(20).center());
    EXPECT_EQ(cal->GetCurrentDate(), (CalDate{2024, 3, 20, 9, 15, 0}));
    parent->wait_messages(2, 2000);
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
    InitXmlString(std::string(SUITE_SOURCE_DIR) + "/data/Language/ENU.xml");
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

}  // namespace
