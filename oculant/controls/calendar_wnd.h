// The month calendar of the playback day panel and the device time page: a
// caption (title and weekday header), a grid of day cells and a tool bar
// (previous year, previous month, today, next month, next year). Posts
// WM_CALENDAR_DATECHANGED and WM_CALENDAR_SELCHANGED to its parent.
#pragma once

#include <QWidget>
#include <array>
#include <compare>
#include <string>
#include <vector>

#include "ui/control_notify.h"

inline constexpr uint32_t WM_CALENDAR_DATECHANGED = 1924;
inline constexpr uint32_t WM_CALENDAR_SELCHANGED = 1925;

struct CalDate {
    int year = 1990, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    auto operator<=>(const CalDate&) const = default;
};

int CalDaysInMonth(int year, int month);
int CalWeekday(int year, int month, int day);  // 0 Sunday .. 6 Saturday
bool CalValid(const CalDate& d);
// The date a tool-bar button leads to (0 previous year .. 4 next year), kept
// inside [min, max] in the direction of travel; seconds become 0.
CalDate CalNavigate(const CalDate& cur, int button, const CalDate& today, const CalDate& min,
                    const CalDate& max);
// Selected days moved to the same weekday and week row of the new month;
// weekdays 1..7 of both months' first days.
std::vector<int> CalCarrySelection(const std::vector<int>& days, int wOld, int wNew, int newLen);
// Column 1..7 of a weekday with the week starting on firstDay (0 Sunday).
int CalColumn(int weekday, int firstDay);
// The day cells of a month inside a grid; index day - 1.
std::vector<QRect> CalDayRects(const QRect& grid, int year, int month, int firstDay);
CalDate CalToday();
// The selection after a click on a weekday's header cell (weekday 0 Sunday):
// cleared first unless keep, then every day of the month on that weekday toggled.
std::vector<int> CalToggleWeekday(const std::vector<int>& selected, int year, int month,
                                  int weekday, bool keep);
// Contrast ratio (1 to 21) of two colours 0x00BBGGRR by their relative luminance.
double CalContrast(uint32_t a, uint32_t b);
// The text colour itself when it reads on the face (contrast 4.5 or more), else
// white or black, whichever reads better.
uint32_t CalReadableText(uint32_t text, uint32_t face);

// The cursors the calendar shows over its days and tool-bar buttons: 189
// while one is under the mouse, 190 while one is pressed and still under it,
// 0 (the arrow) elsewhere; and their shapes.
inline constexpr int kCalCursorHot = 189, kCalCursorPressed = 190;
int CalCursorId(bool pressedUnderMouse, bool hot);
Qt::CursorShape CalCursorShape(int id);

// The calendar's texts, given by the window that shows it.
struct CalendarTexts {
    std::string today;                    // the tool bar's middle button
    std::array<std::string, 4> tips;      // previous year, previous month, next month, next year
    std::array<std::string, 7> weekdays;  // the header, Sunday first
    std::string year, month;              // after the year and the month in the title
    // The title as a whole: %1 the year, %2 the month's number, %3 its name in
    // the program's locale ("%3 %1" gives "December 2026"). Empty: the year
    // and the month with their texts after them.
    std::string title;
};

// The title over the grid for a month.
QString CalendarTitle(const CalendarTexts& texts, int year, int month);

class CCalendarWnd : public QWidget {
public:
    explicit CCalendarWnd(CalendarTexts texts, QWidget* parent = nullptr);

    // Places the window at (x, y) and sizes it from the default font.
    void Create(int x, int y);
    // As a window of its own at screen point (x, y), a tool window above its
    // owner (none: above every window), with a raised border.
    void CreatePopup(int x, int y, QWidget* owner = nullptr);
    bool IsPopup() const { return popup_; }
    QWidget* GetOwner() const { return owner_; }
    // The cursor shown now (kCalCursorHot, kCalCursorPressed, 0 the arrow).
    int CursorId() const { return cursorId_; }
    void SetNotify(HWND parent, int id) { notify_ = {parent, id}; }

    const CalDate& GetCurrentDate() const { return current_; }
    bool SetCurrentDate(const CalDate& d);
    void SetMultiSelect(bool on);
    void SetKeepDayNumbers(bool on) { keepDays_ = on; }
    void SetDateRange(const CalDate& min, const CalDate& max);
    void UpdateColors();
    void SetDayFlag(int day, bool flagged);
    void SetMarkedDays(const std::vector<int>& days);
    void SetFirstDayOfWeek(int d);

    void SelectDay(int day);
    void UnselectDay(int day);
    void ClearSelection();
    bool IsDaySelected(int day) const;
    const std::vector<int>& SelectedDays() const { return selected_; }

    // One tool-bar navigation; false (and a beep) when the date stays.
    bool Navigate(int button);
    // Where things are, for the owner's layout and for tests.
    QRect DayRect(int day) const { return rects_.at(size_t(day - 1)); }
    QRect ButtonRect(int button) const;
    // Weekday header cell 0..6 (left to right) in the caption.
    QRect HeaderCellRect(int cell) const;
    int DayFromPoint(const QPoint& p) const;
    // Weekday (0 Sunday) of the header cell at a point; -1 none, and always -1
    // outside multi-select mode.
    int HeaderWeekdayAt(const QPoint& p) const;
    // The header cell under the mouse and the one pressed, as weekdays (-1 none).
    int HotHeader() const { return hotHeader_; }
    int PressedHeader() const { return pressedHeader_; }

    // Colours, 0x00BBGGRR.
    uint32_t clrBack = 0xA0A0A0, clrLight = 0xFFFFFF, clrDark = 0x404040, clrDayText = 0,
             clrSelBack = 0x006DFF, clrSelText = 0, clrTodayBack = 0xE1FFFF, clrTodayText = 0,
             clrFlagText = 0xC28F50;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void timerEvent(QTimerEvent*) override;
    // Tool tips of the four arrow buttons (language texts 111 to 114).
    bool event(QEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    // Shows the cursor for the hot and pressed day or button; overItem: the
    // mouse rests on one that is no longer marked hot.
    void UpdateCursor(bool overItem = false);
    CalendarTexts texts_;
    // Height of the tool bar's arrow pictures (ten pixels wide).
    static constexpr int kArrowH = 9;
    enum { kGrabNone, kGrabCaption, kGrabToolBar, kGrabGrid };
    void Layout();
    QRect CaptionRect() const;
    QRect ToolBarRect() const;
    void ShiftPress(int day);
    void ShiftExtend(int day);
    bool InRange(int day) const;
    void PaintCaption(QPainter& p);
    void PaintToolBar(QPainter& p);
    int ButtonAt(const QPoint& p) const;

    CalDate current_, min_{1990, 1, 1}, max_{2090, 12, 31, 23, 59, 59};
    std::array<int, 31> flags_{};
    std::vector<int> selected_, marked_;
    std::vector<QRect> rects_;
    QRect grid_;
    int captionH_ = 0, toolH_ = 0, buttonH_ = 0, firstDay_ = 0;
    int hot_ = 0, pressed_ = 0, anchor_ = -1, rangeEnd_ = -1;
    int hotHeader_ = -1, pressedHeader_ = -1, grab_ = kGrabNone;
    int hotButton_ = -1, pressedButton_ = -1, repeatTimer_ = 0, repeatCount_ = 0;
    bool multi_ = false, keepDays_ = false, popup_ = false;
    QWidget* owner_ = nullptr;
    int cursorId_ = 0;
    // The tool bar's own colours; UpdateColors copies them from the calendar's.
    uint32_t clrToolFace_ = 0xF0F0F0, clrToolLight_ = 0xFFFFFF, clrToolDark_ = 0x404040,
             clrToolText_ = 0;
    CControlNotify notify_;
};
