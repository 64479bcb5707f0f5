// The month calendar: dates as tables, the language files in both languages,
// stepping and picking (offscreen; a real click is in x11_playback_test).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "calendar_dlg.h"
#include "test_app.h"

using namespace plugra;

namespace {

// Weekdays count from Sunday as 0. The century rows pin the leap rule: 1 March 1900 is a Thursday
// (4) just as 1 February 1900 was, which holds only if that February had 28 days.
TEST(Calendar, WeekDaysAndMonthLengthsFollowTheGregorianRule) {
    struct Case {
        int y, m, d, weekday;
    } cases[] = {
        {2100, 2, 1, 1}, {2000, 2, 1, 2}, {2026, 12, 17, 4}, {1970, 1, 1, 4}, {2024, 2, 29, 4},
        {2024, 3, 1, 5}, {1900, 3, 1, 4}, {2014, 6, 25, 3},  {2400, 1, 1, 6}, {2015, 8, 1, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d);
        EXPECT_EQ(WeekDay(c.y, c.m, c.d), c.weekday);
        // The same date goes through the C library as a second opinion. tm counts years from 1900
        // and months from 0, and timegm is called for its side effect of filling tm_wday; it reads
        // the fields as UTC, so the machine's time zone cannot shift the day.
        std::tm tm{};
        tm.tm_year = c.y - 1900, tm.tm_mon = c.m - 1, tm.tm_mday = c.d, tm.tm_hour = 12;
        timegm(&tm);
        EXPECT_EQ(tm.tm_wday, c.weekday);  // the C library agrees
    }
    // 2100 divides by 100 but not by 400, so it has no 29 February; 2000 divides by 400 and keeps
    // it.
    EXPECT_EQ(DaysInMonth(2100, 2), 28);
    EXPECT_EQ(DaysInMonth(2000, 2), 29);
    EXPECT_EQ(DaysInMonth(2024, 2), 29);
    EXPECT_EQ(DaysInMonth(2023, 4), 30);
    EXPECT_EQ(DaysInMonth(2023, 12), 31);

    // August 2015 starts on a Saturday: "1" in box 6, 31 in box 36, 37..41 off.
    const MonthLayout aug = LayOutMonth(2015, 8);
    EXPECT_EQ(aug.text[6], "1");
    EXPECT_FALSE(aug.enabled[5]);
    EXPECT_EQ(aug.text[36], "31");
    for (int i = 37; i < kDayBoxes; ++i) EXPECT_FALSE(aug.enabled[i]) << i;
    // A day's box is the weekday of the 1st plus the day minus one. February 2100 starts on a
    // Monday (1), so 28 sits in box 1 + 27 = 28; February 2000 starts on a Tuesday (2), so 29 sits
    // in box 30.
    EXPECT_EQ(LayOutMonth(2100, 2).text[1], "1");
    EXPECT_EQ(LayOutMonth(2100, 2).text[28], "28");
    EXPECT_EQ(LayOutMonth(2000, 2).text[2], "1");
    EXPECT_EQ(LayOutMonth(2000, 2).text[30], "29");
    // Boxes run in rows of seven, 25 pixels apart both ways. Box 41 is column 6 of row 5: x = 1 +
    // 6 * 25 = 151, y = 57 + 5 * 25 = 182.
    EXPECT_EQ(DayBoxRect(0), QRect(1, 57, 24, 24));
    EXPECT_EQ(DayBoxRect(41), QRect(151, 182, 24, 24));
}

TEST(Calendar, WeekDayNamesComeFromTheLanguageFileOfTheType) {
    struct Case {
        int type;
        std::vector<std::string> names;
    } cases[] = {
        {0, {"Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"}},
        {1, {"日", "一", "二", "三", "四", "五", "六"}},
        {2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(ReadWeekDayNames(LanguageFile(kTestData, c.type)), c.names);
    }
    // A file that cannot be opened gives an empty list, the same answer as type 2 above.
    EXPECT_TRUE(ReadWeekDayNames("/nonexistent/English.xml").empty());

    // Every top-level element's first child adds its attributes, in order.
    QTemporaryDir own;  // this test's folder, removed with it
    ASSERT_TRUE(own.isValid());
    const std::string path = own.filePath("weekdays.xml").toStdString();
    // The unnamed stream is destroyed at the end of the statement, so the text is flushed and
    // closed before the next line reads it. C is the second child of A, so its "no" must not
    // appear among the names.
    std::ofstream(path) << "<A><B x=\"1\" y=\"2\"/><C z=\"no\"/></A>";
    EXPECT_EQ(ReadWeekDayNames(path), (std::vector<std::string>{"1", "2"}));
    // Opening the path again truncates it. The attribute before the break is readable, yet a
    // broken file must give no names at all, not a partial list.
    std::ofstream(path) << "<A><B x=\"1\"";  // not well formed
    EXPECT_TRUE(ReadWeekDayNames(path).empty());
}

// The parameter is the language type handed to the dialog: 1 expects the Chinese header marks, 0
// the English ones.
class CalendarDlg : public testing::TestWithParam<int> {};

TEST_P(CalendarDlg, StepsAndPicksInBothLanguages) {
    test_app();
    CCalendarDlg cal(nullptr, kTestData, GetParam());
    EXPECT_EQ(cal.week_day_names().size(), 7u);
    EXPECT_EQ(cal.HeaderText(kIdYearMark), GetParam() == 1 ? "年" : "Y");
    EXPECT_EQ(cal.HeaderText(kIdMonthMark), GetParam() == 1 ? "月" : "M");
    cal.ShowMonth(2026, 1);
    EXPECT_EQ(cal.HeaderText(kIdYearText), "2026");
    EXPECT_EQ(cal.HeaderText(kIdMonthText), "1");
    std::string picked;
    cal.on_pick = [&](int y, int m, int d) { picked = NoonText(y, m, d); };
    cal.show();
    // Month down from January: December of the year before.
    static_cast<QAbstractButton*>(cal.item(kIdMonthDown))->click();
    EXPECT_EQ(cal.year(), 2025);
    EXPECT_EQ(cal.month(), 12);
    // Two steps up from December 2025 pass January, so the year must also roll forward when the
    // month wraps.
    static_cast<QAbstractButton*>(cal.item(kIdMonthUp))->click();
    static_cast<QAbstractButton*>(cal.item(kIdMonthUp))->click();
    EXPECT_EQ(cal.year(), 2026);
    EXPECT_EQ(cal.month(), 2);
    static_cast<QAbstractButton*>(cal.item(kIdYearUp))->click();
    EXPECT_EQ(cal.year(), 2027);
    EXPECT_EQ(cal.HeaderText(kIdYearText), "2027");
    // These calls check that a month leaves no box state behind for the next. January 2027 starts
    // in box 5 and turns boxes 2 to 4 off, and December 2026 needs them on again. Box 1 held a day
    // in November, which starts on a Sunday, and must be off in December.
    cal.ShowMonth(2026, 12);
    cal.ShowMonth(2026, 11);
    cal.ShowMonth(2027, 1);  // Friday, then (2026, 12) starts on a Tuesday
    cal.ShowMonth(2026, 12);
    for (int i = 2; i <= 4; ++i) EXPECT_TRUE(cal.DayBox(i)->isEnabled()) << i;
    EXPECT_FALSE(cal.DayBox(1)->isEnabled());
    // 15 in a month starting on a Wednesday (April 2026): box 17.
    cal.ShowMonth(2026, 4);
    EXPECT_FALSE(static_cast<QAbstractButton*>(cal.DayBox(0))->isEnabled());
    QTest::mouseClick(cal.DayBox(17), Qt::LeftButton);
    EXPECT_EQ(picked, "12:00:00 2026-04-15");
    // A pick also closes the calendar, with no call from the test's handler.
    EXPECT_FALSE(cal.widget()->isVisible());
    // A disabled box picks nothing.
    picked.clear();
    QTest::mouseClick(cal.DayBox(0), Qt::LeftButton);
    EXPECT_EQ(picked, "");
}

INSTANTIATE_TEST_SUITE_P(Languages, CalendarDlg, testing::Values(0, 1));

}  // namespace
