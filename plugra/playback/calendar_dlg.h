// The plug-in's month calendar (dialog 256): a month as 42 day boxes under a
// header with year and month steps and a row of week-day names from the
// language file. Picking a day hides it and writes noon of that day into the
// time/date bar's text (on_pick).
#pragma once

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "ui/ui_window.h"

namespace plugra {

inline constexpr int kIdYearDown = 11000, kIdYearUp = 11001, kIdMonthDown = 11002,
                     kIdMonthUp = 11003, kIdYearText = 11004, kIdYearMark = 11005,
                     kIdMonthText = 11006, kIdMonthMark = 11007, kIdWeekHeader = 11008,
                     kIdFirstDayBox = 11010, kDayBoxes = 42;
inline constexpr int kCalendarWidth = 176, kCalendarHeight = 208;

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
// 0 Sunday .. 6 Saturday.
int WeekDay(int year, int month, int day);

// The day boxes of a month: text ("" or the day number) and enabled flag.
struct MonthLayout {
    int first_weekday = 0;
    int days = 0;
    std::string text[kDayBoxes];
    bool enabled[kDayBoxes] = {};
};
MonthLayout LayOutMonth(int year, int month);
// Box i's rectangle in the calendar.
QRect DayBoxRect(int i);

// The language file of a language type (0 English.xml, 1 China.xml) in the
// module folder; empty for other types.
std::string LanguageFile(const std::string& module_folder, int language_type);
// Week-day names: the attribute values, in order, of the first child element
// of the root and of each top-level element after it. No names when the file
// cannot be loaded.
std::vector<std::string> ReadWeekDayNames(const std::string& path);
// noon of a day as the time/date bar shows it: "12:00:00 YYYY-MM-DD".
std::string NoonText(int year, int month, int day);

class CCalendarDlg : public ui::Window {
public:
    // Constructed on the local date; created (children, names) at once.
    CCalendarDlg(ui::Window* parent, const std::string& module_folder, int language_type);

    void ShowMonth(int year, int month);
    int year() const { return year_; }
    int month() const { return month_; }
    const std::vector<std::string>& week_day_names() const { return names_; }
    const MonthLayout& layout() const { return layout_; }
    QWidget* DayBox(int i) const { return item(kIdFirstDayBox + i); }
    // The text of a header static (11004 to 11007).
    std::string HeaderText(int id) const;

    // A day was picked (the calendar is hidden first); the time/date bar
    // shows noon of it.
    std::function<void(int year, int month, int day)> on_pick;

    void on_paint(QPainter& painter) override;

private:
    void Step(int id);
    void Pick(int box);
    void ShowHeader();

    int language_ = 0;
    int year_ = 0, month_ = 0, day_ = 0;
    std::vector<std::string> names_;
    MonthLayout layout_;
};

}  // namespace plugra
