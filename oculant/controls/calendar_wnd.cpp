/*
 * Shows one month as a grid of days between a caption and a tool bar, and lets the mouse pick
 * days, weekday columns and the month shown. Free functions work out dates, rectangles and
 * colours; the widget adds the state, chiefly current_, the sorted list selected_ and grab_. A
 * press records in grab_ which area holds the mouse, moves update that area, and the release turns
 * the gesture into a step, a selection or a new date. Date changes go through SetCurrentDate,
 * which checks, stores, lays out and posts. Painting and hit testing share the cached rects_, so
 * Layout must follow a change of size, month or first weekday.
 */
#include "calendar_wnd.h"

#include <QApplication>
#include <QDateTime>
#include <QLocale>
#include <QMouseEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <QTimerEvent>
#include <algorithm>
#include <cmath>

#include "time_ctrl.h"

namespace {

QColor Qc(uint32_t c) { return QColorOfRef(c); }

// Draws inside r, last row and column included. The second colour is drawn later and so owns the
// top-right and bottom-left corners. Swapping the two colours turns a raised frame into a sunken
// one.
void Frame(QPainter& p, const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
    p.setPen(topLeft);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(bottomRight);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
}

// The tool bar's arrow pictures, 10 x 9 centred: one triangle for a month, two
// for a year, pointing back for buttons 0 and 1.
void DrawArrows(QPainter& p, const QRect& r, int button, const QColor& c) {
    const int x = r.left() + (r.width() - 10) / 2, y = r.top() + (r.height() - 9) / 2;
    const bool back = button < 2, twice = button == 0 || button == 4;
    p.setPen(c);
    p.setBrush(c);
    for (int i = 0; i < (twice ? 2 : 1); ++i) {
        // Triangles are 5 wide: a pair fills columns 0 to 4 and 5 to 9 of the 10-wide picture, a
        // single one sits at 2 to 6.
        const int left = twice ? x + 5 * i : x + 2;
        const QPolygon tri = back ? QPolygon({{left + 4, y}, {left + 4, y + 8}, {left, y + 4}})
                                  : QPolygon({{left, y}, {left, y + 8}, {left + 4, y + 4}});
        p.drawPolygon(tri);
    }
    p.setBrush(Qt::NoBrush);
}

}  // namespace

// Without a title pattern the parts are joined as year, year text, month number, month text. In a
// pattern %1 is the year, %2 the month number and %3 the month's name, so "%3 %1" gives "May 2024"
// in an English locale.
QString CalendarTitle(const CalendarTexts& texts, int year, int month) {
    if (texts.title.empty())
        return QString::asprintf("%04d%s%d%s", year, texts.year.c_str(), month,
                                 texts.month.c_str());
    // One pass, by the marks' own numbers (QString::arg numbers the marks it
    // finds in order, so "%3 %1" would take the month's number for %3).
    const QString values[] = {QString::asprintf("%04d", year), QString::number(month),
                              QLocale().standaloneMonthName(month)};
    const QString text = QString::fromStdString(texts.title);
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A % at the end, or one not followed by 1, 2 or 3, gives no usable mark and is copied as
        // it stands.
        const int mark = i + 1 < text.size() && text[i] == '%' ? text[i + 1].digitValue() : -1;
        if (mark >= 1 && mark <= 3) {
            out += values[mark - 1];
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Gives 0 for a month outside 1 to 12, which makes CalValid fail and leaves day loops empty.
// February has 29 days in 2000 and 2024 but 28 in 1900.
int CalDaysInMonth(int year, int month) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    if (month == 2 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) return 29;
    return days[month - 1];
}

// Returns 0 for Sunday to 6 for Saturday. The month must be 1 to 12, since it indexes the table
// unchecked. For 29 February 2024 the year becomes 2023, and 2023 + 505 - 20 + 5 + 3 + 29 = 2545
// leaves 4, a Thursday.
int CalWeekday(int year, int month, int day) {
    // Zeller-style count from a Sunday-based table.
    static const int t[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count with the year before, so that a leap day shifts the weekdays from
    // March on and not earlier.
    if (month < 3) year -= 1;
    return (year + year / 4 - year / 100 + year / 400 + t[month - 1] + day) % 7;
}

// The year itself is not limited here; SetCurrentDate does that by comparing with min_ and max_.
bool CalValid(const CalDate& d) {
    return d.month >= 1 && d.month <= 12 && d.day >= 1 &&
           d.day <= CalDaysInMonth(d.year, d.month) && d.hour >= 0 && d.hour < 24 &&
           d.minute >= 0 && d.minute < 60 && d.second >= 0 && d.second < 60;
}

// Buttons 0 and 1 step back a year and a month, 3 and 4 step on a month and a year, and 2 goes to
// today while keeping the hour and minute of cur. Any other button returns cur untouched, seconds
// included.
CalDate CalNavigate(const CalDate& cur, int button, const CalDate& today, const CalDate& min,
                    const CalDate& max) {
    CalDate d = cur;
    d.second = 0;
    switch (button) {
        case 0:
            d.year -= 1;
            break;
        case 1:
            if (--d.month < 1) d.month = 12, d.year -= 1;
            break;
        case 2:
            d.year = today.year, d.month = today.month, d.day = today.day;
            break;
        case 3:
            if (++d.month > 12) d.month = 1, d.year += 1;
            break;
        case 4:
            d.year += 1;
            break;
        default:
            return cur;
    }
    // The new month may be shorter: 31 January 2024 moved on a month becomes 29 February. This
    // must come before the range checks, so that they compare a real date.
    d.day = std::min(d.day, CalDaysInMonth(d.year, d.month));
    // A step is cut off at the limit it moves towards. Button 2 is not cut off, so a today outside
    // the range is left for SetCurrentDate to refuse.
    if (button > 2 && d > max) d = max;
    if (button < 2 && d < min) d = min;
    return d;
}

// Moves days to another month so that they keep their weekday and their place in a Sunday-first
// grid. wOld and wNew are the weekdays of the two firsts, counted from the same base. From a month
// starting on Wednesday (4) to one starting on Friday (6), day 10 becomes 10 + 4 - 6 = 8. Days
// that land outside the new month are dropped.
std::vector<int> CalCarrySelection(const std::vector<int>& days, int wOld, int wNew, int newLen) {
    std::vector<int> out;
    for (int s : days) {
        const int n = s + wOld - wNew;
        if (n >= 1 && n <= newLen) out.push_back(n);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The given selection must be sorted, because the search is binary; inserting at the found place
// keeps it so. With keep, days flip one by one: for the Wednesdays of July 2024, {3, 10} becomes
// {17, 24, 31}. Without keep the list starts empty, so the whole weekday ends up selected.
std::vector<int> CalToggleWeekday(const std::vector<int>& selected, int year, int month,
                                  int weekday, bool keep) {
    std::vector<int> out = keep ? selected : std::vector<int>{};
    for (int day = 1; day <= CalDaysInMonth(year, month); ++day) {
        if (CalWeekday(year, month, day) != weekday) continue;
        auto it = std::lower_bound(out.begin(), out.end(), day);
        if (it != out.end() && *it == day)
            out.erase(it);
        else
            out.insert(it, day);
    }
    return out;
}

// Both arguments count Sunday as 0; the result runs from 1 to 7. With Monday first (1), Monday
// gives 1 and Sunday gives 0, which wraps to 7.
int CalColumn(int weekday, int firstDay) {
    int c = weekday + 1 - firstDay;
    if (c <= 0) c += 7;
    return c;
}

// There are always 31 entries, so day - 1 is a valid index in any month; entries past the month's
// end stay null and contain no point.
std::vector<QRect> CalDayRects(const QRect& grid, int year, int month, int firstDay) {
    std::vector<QRect> rects(31);
    // Six rows are needed when a long month starts in the last column: 1 day, then 28 in four
    // rows, then 2 more. The division drops any remainder, which stays blank at the right and
    // bottom.
    const int cw = grid.width() / 7, ch = grid.height() / 6;
    int top = grid.top();
    for (int day = 1; day <= CalDaysInMonth(year, month); ++day) {
        const int col = CalColumn(CalWeekday(year, month, day), firstDay);
        rects[size_t(day - 1)] = QRect(grid.left() + cw * (col - 1), top, cw, ch);
        if (col == 7) top += ch;
    }
    return rects;
}

// Contrast ratio from 1 for equal colours to 21 for black on white; the order of the arguments
// does not matter. Red is in the lowest byte, then green, then blue, and the weights below depend
// on that order.
double CalContrast(uint32_t a, uint32_t b) {
    auto luminance = [](uint32_t c) {
        auto lin = [](uint32_t v) {
            const double s = double(v & 0xFF) / 255.0;
            return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * lin(c) + 0.7152 * lin(c >> 8) + 0.0722 * lin(c >> 16);
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Keeps the wanted colour if its contrast is at least 4.5, else takes white or black, whichever
// stands out more, with white on a tie. Black on a 0x545454 face reaches about 2.8, so it is
// replaced by white at about 7.6.
uint32_t CalReadableText(uint32_t text, uint32_t face) {
    if (CalContrast(text, face) >= 4.5) return text;
    return CalContrast(0xFFFFFF, face) >= CalContrast(0x000000, face) ? 0xFFFFFF : 0x000000;
}

// The clock is read once, so date and time belong together even when midnight passes during the
// call.
CalDate CalToday() {
    const QDateTime now = QDateTime::currentDateTime();
    return {now.date().year(), now.date().month(),  now.date().day(),
            now.time().hour(), now.time().minute(), now.time().second()};
}

CCalendarWnd::CCalendarWnd(CalendarTexts texts, QWidget* parent)
    : QWidget(parent), texts_(std::move(texts)), current_(CalToday()) {
    // Qt counts Monday 1 .. Sunday 7; the grid counts Sunday 0.
    firstDay_ = int(QLocale::system().firstDayOfWeek()) % 7;
    const QPalette& pal = palette();
    auto cref = RefOfQColor;
    clrLight = cref(pal.color(QPalette::Light));
    clrDark = cref(pal.color(QPalette::Shadow));
    clrDayText = cref(pal.color(QPalette::WindowText));
    clrSelText = cref(pal.color(QPalette::ButtonText));
    clrTodayBack = cref(pal.color(QPalette::ToolTipBase));
    clrTodayText = cref(pal.color(QPalette::ToolTipText));
    clrToolFace_ = cref(pal.color(QPalette::Button));
    clrToolLight_ = clrLight;
    clrToolDark_ = clrDark;
    clrToolText_ = cref(pal.color(QPalette::ButtonText));
    // Without tracking, moves would arrive only while a button is held and nothing could light up
    // under a resting mouse.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    // Comes after the colours are set, because Create calls UpdateColors, which copies some of
    // them.
    Create(0, 0);
}

// Takes its sizes from the application font. The bar heights have to be set before Layout runs, as
// it places the grid between them.
void CCalendarWnd::Create(int x, int y) {
    const QFontMetrics fm(QApplication::font());
    const int h = fm.height(), w = fm.maxWidth();
    // The tool-bar buttons are at least twice as high as the arrow pictures.
    buttonH_ = std::max(h, 2 * kArrowH);
    toolH_ = buttonH_ * 3 / 2 + 2;
    UpdateColors();
    captionH_ = 2 * (3 * h / 2);
    // Nine rows of one and a half text heights, plus the tool bar. With h = 16 a row is 24: the
    // caption takes 48 of the 216, and after the gaps the grid keeps 158, or 26 for each of its
    // six rows.
    setGeometry(x, y, 16 * w, 9 * (3 * h / 2) + toolH_);
    // Called directly because Qt holds back the resize event of a hidden widget, and sends none if
    // the size stays the same.
    Layout();
}

// Here x and y are screen coordinates, since the calendar becomes a window of its own. Changing
// the parent hides a widget in Qt, so the caller has to show it afterwards.
void CCalendarWnd::CreatePopup(int x, int y, QWidget* owner) {
    // A palette window: a tool window that stays above the others, owned by
    // the owner (it goes with it) rather than placed inside it.
    setParent(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    popup_ = true;
    owner_ = owner;
    Create(x, y);
}

// A pressed item wins over a merely hot one; 0 stands for no cursor of the calendar's own.
int CalCursorId(bool pressedUnderMouse, bool hot) {
    return pressedUnderMouse ? kCalCursorPressed : hot ? kCalCursorHot : 0;
}

Qt::CursorShape CalCursorShape(int id) {
    switch (id) {
        case kCalCursorHot:
            return Qt::PointingHandCursor;
        case kCalCursorPressed:
            return Qt::ClosedHandCursor;
        default:
            return Qt::ArrowCursor;
    }
}

// Works out the cursor from the grab and the hot and pressed items. overItem lets the release
// handler, which has just cleared the hot item, say that the mouse still rests on something.
void CCalendarWnd::UpdateCursor(bool overItem) {
    // The closed hand needs the mouse to be on the very item it pressed; dragging off that item
    // ends it although the button is still down.
    const bool pressing =
        (grab_ == kGrabGrid && pressed_ > 0 && hot_ == pressed_) ||
        (grab_ == kGrabToolBar && pressedButton_ >= 0 && hotButton_ == pressedButton_);
    const bool hot = overItem || (grab_ != kGrabCaption && (hot_ > 0 || hotButton_ >= 0));
    const int id = CalCursorId(pressing, hot);
    if (id == cursorId_) return;
    cursorId_ = id;
    if (id)
        setCursor(CalCursorShape(id));
    else
        unsetCursor();
}

void CCalendarWnd::leaveEvent(QEvent*) {
    // The mouse is not held: nothing is under it any more.
    if (grab_ != kGrabNone) return;
    hot_ = 0;
    hotButton_ = hotHeader_ = -1;
    UpdateCursor();
    update();
}

// Accepts any number, negative ones too: 7 becomes 0 and -1 becomes 6.
void CCalendarWnd::SetFirstDayOfWeek(int d) {
    firstDay_ = ((d % 7) + 7) % 7;
    Layout();
    update();
}

void CCalendarWnd::resizeEvent(QResizeEvent*) { Layout(); }

// The caption and the tool bar keep 2 pixels from the edge, where paintEvent draws its two frame
// lines.
QRect CCalendarWnd::CaptionRect() const { return QRect(2, 2, width() - 4, captionH_); }

QRect CCalendarWnd::ToolBarRect() const {
    return QRect(2, height() - toolH_ - 2, width() - 4, toolH_);
}

void CCalendarWnd::Layout() {
    const int top = captionH_ + 5, bottom = height() - toolH_ - 5;
    grid_ = QRect(10, top, width() - 20, bottom - top);
    rects_ = CalDayRects(grid_, current_.year, current_.month, firstDay_);
}

// A day counts as in range if any moment of it does. With min_ at 14:00 on the 10th, the 10th
// still qualifies because its last second lies after that.
bool CCalendarWnd::InRange(int day) const {
    CalDate lo = current_, hi = current_;
    lo.day = hi.day = day;
    lo.hour = lo.minute = lo.second = 0;
    hi.hour = 23, hi.minute = 59, hi.second = 59;
    return hi >= min_ && lo <= max_;
}

// Refuses an invalid date or one outside the range and then changes nothing. Otherwise it posts
// the change even if the date equals the current one, so callers compare first if that matters.
bool CCalendarWnd::SetCurrentDate(const CalDate& d) {
    if (!CalValid(d) || d < min_ || d > max_) return false;
    // Has to be read before current_ is overwritten. Within one month both weekdays are equal and
    // the selection stays as it was.
    const int wOld = CalWeekday(current_.year, current_.month, 1) + 1;
    current_ = d;
    if (!keepDays_) {
        const int wNew = CalWeekday(d.year, d.month, 1) + 1;
        selected_ = CalCarrySelection(selected_, wOld, wNew, CalDaysInMonth(d.year, d.month));
    }
    Layout();
    update();
    notify_.Post(WM_CALENDAR_DATECHANGED, 0);
    return true;
}

// The selection is emptied because the two modes mark days differently: single mode shows the day
// of current_ and does not look at selected_.
void CCalendarWnd::SetMultiSelect(bool on) {
    if (on == multi_) return;
    multi_ = on;
    selected_.clear();
    hotHeader_ = pressedHeader_ = -1;
    update();
}

// Both limits are held within 1990 to 2090. A max of 0/0/0 means no upper limit of the caller's
// own, and a min of zeros ends up at the floor by the comparison alone.
void CCalendarWnd::SetDateRange(const CalDate& min, const CalDate& max) {
    const CalDate floor{1990, 1, 1}, ceil{2090, 12, 31, 23, 59, 59};
    min_ = std::max(min, floor);
    max_ = max == CalDate{0, 0, 0} ? ceil : std::min(max, ceil);
    update();
}

// The tool bar works with copies, so a change to clrLight, clrDark or clrDayText shows there once
// this has run again. The face must match the lighter gradient colour in PaintToolBar, as the
// text's contrast is measured against it.
void CCalendarWnd::UpdateColors() {
    clrToolFace_ = 0x545454;
    clrToolLight_ = clrLight;
    clrToolDark_ = clrDark;
    clrToolText_ = clrDayText;
    update();
}

// Days outside 1 to 31 are ignored. Flags hold for the month on show; Navigate clears them.
void CCalendarWnd::SetDayFlag(int day, bool flagged) {
    if (day >= 1 && day <= 31) flags_[size_t(day - 1)] = flagged;
    update();
}

// The order of the days is free, since painting searches the list from the start. Navigate leaves
// the marks alone, so they apply to the same day numbers in the next month.
void CCalendarWnd::SetMarkedDays(const std::vector<int>& days) {
    marked_ = days;
    update();
}

// Inserts in place so that selected_ stays sorted and free of duplicates, as the binary searches
// require. A day already there posts nothing. The day's own range is not checked.
void CCalendarWnd::SelectDay(int day) {
    auto it = std::lower_bound(selected_.begin(), selected_.end(), day);
    if (it != selected_.end() && *it == day) return;
    selected_.insert(it, day);
    update();
    notify_.Post(WM_CALENDAR_SELCHANGED, 0);
}

void CCalendarWnd::UnselectDay(int day) {
    auto it = std::find(selected_.begin(), selected_.end(), day);
    if (it == selected_.end()) return;
    selected_.erase(it);
    update();
    notify_.Post(WM_CALENDAR_SELCHANGED, 0);
}

void CCalendarWnd::ClearSelection() {
    selected_.clear();
    update();
    notify_.Post(WM_CALENDAR_SELCHANGED, 0);
}

// Numbers that are no day of the month, such as 3 - 7, are simply not found in multi mode;
// paintEvent relies on this when it asks about neighbours.
bool CCalendarWnd::IsDaySelected(int day) const {
    if (multi_) return std::binary_search(selected_.begin(), selected_.end(), day);
    return day == current_.day;
}

// Beeps when the step leads nowhere, either because the date already lies at the limit or because
// SetCurrentDate refuses it.
bool CCalendarWnd::Navigate(int button) {
    const CalDate next = CalNavigate(current_, button, CalToday(), min_, max_);
    const bool moved = next != current_ && SetCurrentDate(next);
    if (!moved) QApplication::beep();
    // The flags belong to the month that was shown.
    flags_.fill(0);
    update();
    return moved;
}

// Days outside the date range are skipped, so they can be neither hot nor pressed. 0 means that no
// day was hit.
int CCalendarWnd::DayFromPoint(const QPoint& p) const {
    const int last = CalDaysInMonth(current_.year, current_.month);
    for (int day = 1; day <= last; ++day)
        if (InRange(day) && rects_[size_t(day - 1)].contains(p)) return day;
    return 0;
}

// The arrows are d wide with a pixel between neighbours, and x1 is exclusive. With d = 20 and a
// bar from 2 to 302, the buttons start at 12, 33, 54, 251 and 272, and "today" gets the 196 pixels
// from 54. An unknown button gives a null rectangle that no point hits.
QRect CCalendarWnd::ButtonRect(int button) const {
    const QRect bar = ToolBarRect();
    const int d = 2 * kArrowH, l = bar.left(), r = bar.left() + bar.width();
    const int top = bar.top() + (bar.height() - 2 - buttonH_) / 2 + 2;
    // Year and month arrows at both ends, "today" in the space between them.
    int x0 = 0, x1 = 0;
    switch (button) {
        case 0:
            x0 = l + 10, x1 = x0 + d;
            break;
        case 1:
            x0 = l + 11 + d, x1 = x0 + d;
            break;
        case 2:
            x0 = l + 12 + 2 * d, x1 = r - 12 - 2 * d;
            break;
        case 3:
            x0 = r - 11 - 2 * d, x1 = r - 11 - d;
            break;
        case 4:
            x0 = r - 10 - d, x1 = r - 10;
            break;
        default:
            return {};
    }
    return QRect(x0, top, x1 - x0, buttonH_);
}

int CCalendarWnd::ButtonAt(const QPoint& p) const {
    for (int b = 0; b < 5; ++b)
        if (ButtonRect(b).contains(p)) return b;
    return -1;
}

bool CCalendarWnd::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        // Buttons 0, 1, 3, 4 carry tips; 2 is "today".
        const int b = ButtonAt(help->pos());
        if (b >= 0 && b != 2) {
            // The four tips are stored without a gap for "today", so buttons 3 and 4 use entries 2
            // and 3.
            const std::string& tip = texts_.tips[size_t(b < 2 ? b : b - 1)];
            QToolTip::showText(help->globalPos(), QString::fromStdString(tip), this, ButtonRect(b));
        } else {
            QToolTip::hideText();
            // An ignored tip event goes on to the parent widget, which may show a tip of its own.
            e->ignore();
        }
        return true;
    }
    return QWidget::event(e);
}

// The cell is a column from 0 to 6, not a weekday. The cells lie in the caption's lower part: with
// a height of 48 they start at 29, just under the 28-pixel title band in PaintCaption.
QRect CCalendarWnd::HeaderCellRect(int cell) const {
    const QRect cap = CaptionRect();
    const int cw = (cap.width() - 20) / 7, top = cap.height() / 2 + 5;
    return QRect(cap.left() + 10 + cell * cw, cap.top() + top, cw, cap.height() - 1 - top);
}

// Returns -1 in single mode, which switches off hovering, pressing and toggling of the header in
// one place. With Monday first, cell 6 gives (1 + 6) % 7 = 0, Sunday.
int CCalendarWnd::HeaderWeekdayAt(const QPoint& p) const {
    if (!multi_) return -1;
    for (int cell = 0; cell < 7; ++cell)
        if (HeaderCellRect(cell).contains(p)) return (firstDay_ + cell) % 7;
    return -1;
}

// With 5, 6, 7 and 20 selected, a press on 10 finds the run ending at 7, anchors at 5 and selects
// 5 to 10. With just 20 and 21 selected it anchors at 10 and remembers 21 as the old end, so a
// drag to 12 selects 10 to 12.
void CCalendarWnd::ShiftPress(int day) {
    // The range starts at the first day of the nearest selected run before the
    // day; with none before it, the day anchors a range that last reached the end
    // of the nearest run after it.
    int anchor = day, end = day;
    auto selected = [&](int d) {
        return std::binary_search(selected_.begin(), selected_.end(), d);
    };
    const auto before = std::lower_bound(selected_.begin(), selected_.end(), day);
    if (before != selected_.begin()) {
        anchor = *(before - 1);
        while (selected(anchor - 1)) --anchor;
        end = anchor;
    } else if (const auto after = std::upper_bound(selected_.begin(), selected_.end(), day);
               after != selected_.end()) {
        end = *after;
        while (selected(end + 1)) ++end;
    }
    // The runs had to be found before this, as it empties the list they are read from.
    ClearSelection();
    // A press beside the days anchors nothing.
    if (!multi_ || day <= 0) {
        anchor_ = rangeEnd_ = -1;
        return;
    }
    anchor_ = anchor;
    rangeEnd_ = end;
    SelectDay(anchor);
    ShiftExtend(day);
}

// Does nothing without an anchor or away from the days. With anchor 10 and a range that reached
// 14, moving to 7 lets go of 11 to 14 and selects 7 to 10.
void CCalendarWnd::ShiftExtend(int day) {
    if (anchor_ <= 0 || day <= 0 || day == anchor_) return;
    const int lo = std::min(anchor_, day), hi = std::max(anchor_, day);
    // Days of the last range that the new one no longer covers are let go first.
    if (rangeEnd_ > 0)
        for (int d = std::min(anchor_, rangeEnd_); d <= std::max(anchor_, rangeEnd_); ++d)
            if (d < lo || d > hi) UnselectDay(d);
    for (int d = lo; d <= hi; ++d) SelectDay(d);
    rangeEnd_ = day;
    // Makes the coming release find no pressed day, so a range drag neither toggles a day nor
    // moves the current date.
    pressed_ = 0;
}

void CCalendarWnd::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const QPoint pt = e->position().toPoint();
    // Caption, tool bar and grid each keep the mouse from their own press to its release.
    if (CaptionRect().contains(pt)) {
        grab_ = kGrabCaption;
        if (const int w = HeaderWeekdayAt(pt); w >= 0) {
            setFocus(Qt::MouseFocusReason);
            pressedHeader_ = hotHeader_ = w;
            update();
        }
        return;
    }
    if (ToolBarRect().contains(pt)) {
        grab_ = kGrabToolBar;
        setFocus(Qt::MouseFocusReason);
        hotButton_ = pressedButton_ = ButtonAt(pt);
        // The arrows repeat while held; "today" has nothing to repeat. The first step by timer
        // comes after 300 ms, so a quick click is left to the release alone.
        if (pressedButton_ >= 0 && pressedButton_ != 2) {
            repeatCount_ = 0;
            repeatTimer_ = startTimer(300);
        }
        UpdateCursor();
        update();
        return;
    }
    grab_ = kGrabGrid;
    const int day = DayFromPoint(pt);
    pressed_ = hot_ = day;
    if (e->modifiers() & Qt::ShiftModifier) {
        ShiftPress(day);
    } else {
        // A plain press empties the selection at once, and the release then adds the day. With
        // Control the other days stay.
        if (!(e->modifiers() & Qt::ControlModifier)) ClearSelection();
        anchor_ = rangeEnd_ = -1;
    }
    UpdateCursor();
    update();
}

// During a grab only the area that was pressed follows the mouse, so dragging out of the grid
// lights no button and dragging off a button lights no day.
void CCalendarWnd::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pt = e->position().toPoint();
    if (grab_ == kGrabNone || grab_ == kGrabCaption) {
        if (const int w = HeaderWeekdayAt(pt); w != hotHeader_) {
            hotHeader_ = w;
            update();
        }
    }
    if (grab_ == kGrabNone || grab_ == kGrabToolBar) {
        if (const int b = ButtonAt(pt); b != hotButton_) {
            hotButton_ = b;
            update();
        }
    }
    if (grab_ == kGrabNone || grab_ == kGrabGrid) {
        const int day = DayFromPoint(pt);
        if (multi_ && (e->buttons() & Qt::LeftButton) && (e->modifiers() & Qt::ShiftModifier))
            ShiftExtend(day);
        if (day != hot_) {
            hot_ = day;
            update();
        }
    }
    UpdateCursor();
}

void CCalendarWnd::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const QPoint pt = e->position().toPoint();
    const int grab = grab_;
    // Cleared at the start, with the old value kept in grab, so that the UpdateCursor calls below
    // see a free mouse.
    grab_ = kGrabNone;
    if (grab == kGrabCaption) {
        if (pressedHeader_ >= 0 && HeaderWeekdayAt(pt) == pressedHeader_) {
            selected_ = CalToggleWeekday(selected_, current_.year, current_.month, pressedHeader_,
                                         e->modifiers() & Qt::ControlModifier);
            notify_.Post(WM_CALENDAR_SELCHANGED, 0);
        }
        pressedHeader_ = -1;
        hotHeader_ = HeaderWeekdayAt(pt);
        update();
        return;
    }
    if (grab == kGrabToolBar) {
        if (repeatTimer_) killTimer(repeatTimer_);
        repeatTimer_ = 0;
        // The release makes a step of its own, on top of any the timer made, provided the mouse is
        // still on the pressed button.
        if (pressedButton_ >= 0 && ButtonAt(pt) == pressedButton_) Navigate(pressedButton_);
        pressedButton_ = hotButton_ = -1;
        // The mouse still rests on a button: the hand stays until it moves off.
        UpdateCursor(ButtonAt(pt) >= 0);
        update();
        return;
    }
    if (grab != kGrabGrid) return;
    anchor_ = rangeEnd_ = -1;
    const int day = DayFromPoint(pt);
    // A day counts if press and release hit the same one. The selection changes before the date
    // does, and it survives SetCurrentDate because the month stays the same.
    if (day && day == pressed_) {
        CalDate d = current_;
        d.day = day;
        d.second = 0;
        if (multi_) {
            if ((e->modifiers() & Qt::ControlModifier) && IsDaySelected(day))
                UnselectDay(day);
            else
                SelectDay(day);
        }
        // Spares the notice when nothing changes. The starting date still carries the clock's
        // seconds, so a click on that same day may count as a change once they are set to 0.
        if (d != current_) SetCurrentDate(d);
    }
    pressed_ = hot_ = 0;
    UpdateCursor(DayFromPoint(pt) > 0);
    update();
}

void CCalendarWnd::timerEvent(QTimerEvent* e) {
    if (e->timerId() != repeatTimer_) return;
    // The button repeats only while the mouse stays on it.
    if (pressedButton_ >= 0 && hotButton_ == pressedButton_) Navigate(pressedButton_);
    // Slow for eleven ticks, then fast.
    if (repeatCount_ >= 0 && ++repeatCount_ == 11) {
        // A Qt timer id keeps its interval, so the 300 ms timer is replaced after about 3.3
        // seconds by one of 100 ms. The count of -1 then stops further counting.
        killTimer(repeatTimer_);
        repeatTimer_ = startTimer(100);
        repeatCount_ = -1;
    }
}

// Forgets the pressed day and the range, so a release that follows cannot pick a day.
void CCalendarWnd::focusOutEvent(QFocusEvent*) {
    pressed_ = hot_ = 0;
    anchor_ = rangeEnd_ = -1;
    UpdateCursor();
    update();
}

void CCalendarWnd::PaintCaption(QPainter& p) {
    const QPalette& pal = palette();
    const QRect cap = CaptionRect();
    const int band = cap.height() * 3 / 5;
    const QRect title(cap.left(), cap.top(), cap.width(), band);
    DrawGradient(p, title, 0x000000, 0x545454, false, false);
    Frame(p, title.adjusted(0, 0, -1, -1), pal.color(QPalette::Light), pal.color(QPalette::Shadow));
    p.setFont(QApplication::font());
    p.setPen(Qt::white);
    p.drawText(title, Qt::AlignCenter, CalendarTitle(texts_, current_.year, current_.month));
    const QRect head(cap.left(), cap.top() + band, cap.width(), cap.height() - band);
    // In multi mode the header looks like a row of buttons, since its weekdays can be clicked; in
    // single mode it is a flat strip.
    p.fillRect(head, multi_ ? pal.color(QPalette::Button) : Qc(0x545454));
    for (int cell = 0; cell < 7; ++cell) {
        // The header follows the grid's first day of the week.
        const int weekday = (firstDay_ + cell) % 7;
        const QRect r = HeaderCellRect(cell);
        const bool hot = multi_ && weekday == hotHeader_;
        const bool down = hot && weekday == pressedHeader_;
        p.setPen(multi_ ? pal.color(QPalette::ButtonText) : QColor(Qt::black));
        p.drawText(down ? r.translated(1, 1) : r, Qt::AlignCenter,
                   QString::fromStdString(texts_.weekdays[size_t(weekday)]));
        const QRect fr = r.adjusted(0, 0, -1, -1);
        if (down)
            Frame(p, fr, pal.color(QPalette::Dark), pal.color(QPalette::Light));
        else if (hot)
            Frame(p, fr, pal.color(QPalette::Light), pal.color(QPalette::Dark));
    }
}

void CCalendarWnd::PaintToolBar(QPainter& p) {
    DrawGradient(p, ToolBarRect(), 0x000000, 0x545454, false, false);
    const QColor highlight = palette().color(QPalette::Highlight);
    p.setFont(QApplication::font());
    for (int b = 0; b < 5; ++b) {
        const QRect r = ButtonRect(b);
        const bool hot = b == hotButton_;
        // A held button looks pressed only under the mouse. Once the mouse has moved off, it is
        // drawn raised, which shows that it is still held.
        const bool down = hot && b == pressedButton_;
        const QRect face = down ? r.translated(1, 1) : r;
        if (b == 2) {
            // The day-text colour is set for the light day grid; on the dark
            // tool bar it is kept only where it still reads (against the
            // bar's lighter end, the face colour).
            p.setPen(hot ? highlight : Qc(CalReadableText(clrToolText_, clrToolFace_)));
            p.drawText(face, Qt::AlignCenter, QString::fromStdString(texts_.today));
        } else {
            DrawArrows(p, face, b, hot ? highlight : QColor(Qt::white));
        }
        const QRect fr = r.adjusted(0, 0, -1, -1);
        if (down)
            Frame(p, fr, Qc(clrToolDark_), Qc(clrToolLight_));
        else if (hot || b == pressedButton_)
            Frame(p, fr, Qc(clrToolLight_), Qc(clrToolDark_));
    }
}

// Goes from back to front, so later steps cover earlier ones. For a day the order is fill,
// selection borders, number, then one frame.
void CCalendarWnd::paintEvent(QPaintEvent*) {
    const QPalette& pal = palette();
    QPainter p(this);
    p.fillRect(rect(), Qc(clrBack));
    const QRect edge = rect();  // the last column and row included
    if (popup_) {
        // A window of its own stands out; a child lies sunk in its dialog.
        Frame(p, edge, pal.color(QPalette::Light), pal.color(QPalette::Shadow));
        Frame(p, edge.adjusted(1, 1, -1, -1), pal.color(QPalette::Light),
              pal.color(QPalette::Dark));
    } else {
        Frame(p, edge, pal.color(QPalette::Shadow), pal.color(QPalette::Light));
        Frame(p, edge.adjusted(1, 1, -1, -1), pal.color(QPalette::Dark),
              pal.color(QPalette::Midlight));
    }
    PaintCaption(p);
    PaintToolBar(p);
    QFont dayFont(QStringLiteral("WenQuanYi Micro Hei"), 10);
    QFont bold = QApplication::font();
    bold.setWeight(QFont::ExtraBold);
    bold.setUnderline(true);
    const CalDate today = CalToday();
    const int last = CalDaysInMonth(current_.year, current_.month);
    for (int day = 1; day <= last; ++day) {
        const QRect r = rects_[size_t(day - 1)];
        const bool flagged = flags_[size_t(day - 1)] != 0;
        // A flagged day keeps its flag colour when selected or today; the range check further down
        // overrides even that with the disabled colour.
        QColor text = Qc(flagged ? clrFlagText : clrDayText);
        const bool isToday =
            today.year == current_.year && today.month == current_.month && today.day == day;
        bool sunken = false;
        if (IsDaySelected(day)) {
            p.fillRect(r, Qc(clrSelBack));
            text = Qc(flagged ? clrFlagText : clrSelText);
            if (multi_) {
                const int wd = CalWeekday(current_.year, current_.month, day);
                // Lines are left out towards selected neighbours, so that adjoining days merge
                // into one block: with 10 and 11 side by side in a row, no line is drawn between
                // them. The neighbours above and below are 7 days away.
                p.setPen(Qc(clrDark));
                if (day == 1 || wd == 0 || !IsDaySelected(day - 1))
                    p.drawLine(r.topLeft(), r.bottomLeft());
                if (!IsDaySelected(day - 7)) p.drawLine(r.topLeft(), r.topRight());
                p.setPen(Qc(clrLight));
                if (day == last || wd == 6 || !IsDaySelected(day + 1))
                    p.drawLine(r.topRight(), r.bottomRight());
                if (!IsDaySelected(day + 7))
                    p.drawLine(r.bottomLeft() - QPoint(0, 1), r.bottomRight() - QPoint(0, 1));
            } else {
                sunken = true;
            }
        } else if (isToday) {
            p.fillRect(r, Qc(clrTodayBack));
            text = Qc(flagged ? clrFlagText : clrTodayText);
            sunken = true;
        }
        if (!InRange(day)) text = pal.color(QPalette::Disabled, QPalette::Text);
        p.setFont(std::find(marked_.begin(), marked_.end(), day) != marked_.end() ? bold : dayFont);
        p.setPen(text);
        p.drawText(r, Qt::AlignCenter, QString::number(day));
        const QRect fr = r.adjusted(0, 0, -1, -1);
        // The first case that fits decides: sunken while pressed under the mouse, raised while
        // pressed with the mouse elsewhere, raised when hot with nothing pressed. The sunken mark
        // of the selected day or today comes last and gives way to these.
        if (pressed_ == day && hot_ == day)
            Frame(p, fr, Qc(clrDark), Qc(clrLight));
        else if (pressed_ == day)
            Frame(p, fr, Qc(clrLight), Qc(clrDark));
        else if (hot_ == day && !pressed_)
            Frame(p, fr, Qc(clrLight), Qc(clrDark));
        else if (sunken)
            Frame(p, fr, Qc(clrDark), Qc(clrLight));
    }
}
