/*
 * Builds a month calendar out of small self-painted Qt widgets and turns a pressed box back into a
 * date. LayOutMonth computes the texts and enabled flags of a month, ShowMonth stores them in
 * layout_ and copies them to the boxes, and Pick reads the same layout_ to get from a box index to
 * a day. Step only works out a new year and month and goes through ShowMonth, so year_, month_,
 * layout_ and the boxes change together. The constructor must register every child before its
 * first ShowMonth, which looks them up by id.
 */
#include "calendar_dlg.h"

#include <QAbstractButton>
#include <QPainter>
#include <cstdio>
#include <ctime>
#include <tinyxml.h>

#include "xmldom/xml_dom.h"

namespace plugra {
namespace {

const QColor kBackground(236, 242, 250), kHeader(62, 120, 190);

// A day box: normal, pressed (kept once pressed) or the third look.
class CDateBox : public QAbstractButton {
public:
    explicit CDateBox(QWidget* parent = nullptr) : QAbstractButton(parent) { resize(24, 24); }
    int state = 0;

protected:
    void mousePressEvent(QMouseEvent* e) override {
        state = 1;
        update();
        // The base class still has to see the press, since it tracks the button's down state and
        // emits the click.
        QAbstractButton::mousePressEvent(e);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Disabled wins over state, so a box outside the month looks the same whatever its state
        // is.
        const QColor fill = !isEnabled() ? QColor(226, 230, 236)
                            : state == 1 ? QColor(255, 214, 170)
                            : state == 2 ? QColor(200, 220, 245)
                                         : QColor(250, 252, 255);
        p.fillRect(rect(), fill);
        p.setPen(QColor(190, 200, 215));
        // A one pixel outline is drawn one pixel beyond the rectangle's width and height, so the
        // rectangle is shrunk to keep the right and bottom edges visible.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        QFont f("Arial");
        f.setPixelSize(14);
        p.setFont(f);
        p.setPen(Qt::black);
        p.drawText(rect().adjusted(5, 5, 0, 0), Qt::AlignLeft | Qt::AlignTop, text());
    }
};

// The year and month step buttons: an arrow on the header colour.
class CStepButton : public QAbstractButton {
public:
    CStepButton(bool up, QWidget* parent) : QAbstractButton(parent), up_(up) { resize(16, 16); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(isDown() ? QColor(255, 214, 170) : Qt::white);
        p.setPen(Qt::NoPen);
        const int cx = width() / 2, cy = height() / 2;
        // up_ puts the tip on the right, otherwise it is on the left. In a 16 pixel button cx is
        // 8, so the tips lie at x = 12 and x = 4.
        const QPolygon arrow =
            up_ ? QPolygon({QPoint(cx - 3, cy - 5), QPoint(cx + 4, cy), QPoint(cx - 3, cy + 5)})
                : QPolygon({QPoint(cx + 3, cy - 5), QPoint(cx - 4, cy), QPoint(cx + 3, cy + 5)});
        p.drawPolygon(arrow);
    }

private:
    bool up_;
};

QFont HeaderFont() {
    QFont f;
    f.setFamilies({"Arial", "WenQuanYi Micro Hei"});
    f.setPixelSize(14);
    f.setBold(true);
    return f;
}

// A header text on its own background.
class CMyStatic : public QWidget {
public:
    CMyStatic(int width, QWidget* parent) : QWidget(parent) { resize(width, 26); }
    // A plain field: whoever changes it must call update() for the new text to show, as ShowHeader
    // does.
    QString text;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(HeaderFont());
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, text);
    }
};

// The row of week-day names, name i at x = 12 + 24 i.
class CWeekStatic : public QWidget {
public:
    CWeekStatic(std::vector<std::string> names, QWidget* parent)
        : QWidget(parent), names_(std::move(names)) {
        resize(174, 24);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(214, 226, 242));
        p.setFont(HeaderFont());
        p.setPen(Qt::black);
        // The y given to drawText is the baseline, so the ascent is added to put the top of the
        // text at 5. The cut to 11 comes after the UTF-8 decoding and so counts characters, not
        // bytes.
        for (size_t i = 0; i < names_.size(); ++i)
            p.drawText(QPoint(12 + 24 * int(i), 5 + p.fontMetrics().ascent()),
                       QString::fromStdString(names_[i]).left(11));
    }

private:
    std::vector<std::string> names_;
};

}  // namespace

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // A month out of range has 0 days, which makes LayOutMonth's loop fill nothing.
    if (month < 1 || month > 12) return 0;
    return kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

int WeekDay(int year, int month, int day) {
    static constexpr int kCode[] = {0, 3, 3, 6, 1, 4, 6, 2, 5, 0, 3, 5};
    // The Gregorian calendar repeats after 400 years, a whole number of weeks. Adding 400 before
    // the second remainder brings negative years into 0 to 399 as well.
    const int y = ((year % 400) + 400) % 400;
    // y / 4 already counts this year's leap day, which January and February have not reached yet,
    // hence one less. For 1 March 2024, y is 24 and the sum 24 + 6 - 0 + 3 + 1 + 6 = 40 leaves 5,
    // a Friday. month must be 1 to 12.
    const int k = (month <= 2 && IsLeapYear(year)) ? 5 : 6;
    return (y + y / 4 - y / 100 + kCode[(month - 1) % 12] + day + k) % 7;
}

MonthLayout LayOutMonth(int year, int month) {
    MonthLayout l;
    l.first_weekday = WeekDay(year, month, 1);
    l.days = DaysInMonth(year, month);
    // The highest index is 6 + 30 = 36, so 42 boxes always suffice. March 2024 starts at 5 and
    // fills boxes 5 to 35; the others keep an empty text and stay disabled.
    for (int k = 0; k < l.days; ++k) {
        l.text[l.first_weekday + k] = std::to_string(k + 1);
        l.enabled[l.first_weekday + k] = true;
    }
    return l;
}

// Seven boxes a row with a 25 pixel pitch: box 10 is in row 1, column 3, at (76, 82). Box 41 ends
// inside the 176 by 208 calendar.
QRect DayBoxRect(int i) { return QRect(25 * (i % 7) + 1, 57 + 25 * (i / 7), 24, 24); }

std::string LanguageFile(const std::string& module_folder, int language_type) {
    if (language_type == 0) return module_folder + "/English.xml";
    if (language_type == 1) return module_folder + "/China.xml";
    return {};
}

std::vector<std::string> ReadWeekDayNames(const std::string& path) {
    std::vector<std::string> names;
    xmldom::Document doc;
    if (path.empty() || !doc.load_file(path, xmldom::kSmallFileLimits)) return names;
    for (TiXmlElement* e = doc.root().raw(); e; e = e->NextSiblingElement()) {
        const TiXmlElement* child = e->FirstChildElement();
        if (!child) continue;
        for (const TiXmlAttribute* a = child->FirstAttribute(); a; a = a->Next())
            names.push_back(a->Value());
    }
    return names;
}

std::string NoonText(int year, int month, int day) {
    char buf[40];
    // 5 March 2024 gives "12:00:00 2024-03-05".
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d %04d-%02d-%02d", 12, 0, 0, year, month, day);
    return buf;
}

CCalendarDlg::CCalendarDlg(ui::Window* parent, const std::string& module_folder, int language_type)
    : ui::Window(parent), language_(language_type) {
    const time_t now = time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    year_ = tm.tm_year + 1900;
    month_ = tm.tm_mon + 1;
    day_ = tm.tm_mday;
    // Read before the week header is built below, which takes its own copy of the names.
    names_ = ReadWeekDayNames(LanguageFile(module_folder, language_type));

    QWidget* w = widget();
    w->resize(kCalendarWidth, kCalendarHeight);
    static constexpr struct {
        int id, x;
        bool up;
    } kSteps[] = {{kIdYearDown, 2, false},
                  {kIdYearUp, 56, true},
                  {kIdMonthDown, 92, false},
                  {kIdMonthUp, 130, true}};
    for (const auto& s : kSteps) {
        auto* b = new CStepButton(s.up, w);
        add_item(s.id, b);
        b->move(s.x, 5);
        on_command(s.id, [this, id = s.id] { Step(id); });
    }
    static constexpr struct {
        int id, x, width;
    } kStatics[] = {{kIdYearText, 16, 40},
                    {kIdYearMark, 70, 18},
                    {kIdMonthText, 106, 24},
                    {kIdMonthMark, 146, 18}};
    for (const auto& s : kStatics) {
        auto* t = new CMyStatic(s.width, w);
        add_item(s.id, t);
        t->move(s.x, 1);
    }
    item_as<CMyStatic>(kIdYearMark)->text = QString::fromUtf8(language_ == 1 ? "年" : "Y");
    item_as<CMyStatic>(kIdMonthMark)->text = QString::fromUtf8(language_ == 1 ? "月" : "M");
    auto* week = new CWeekStatic(names_, w);
    add_item(kIdWeekHeader, week);
    week->move(1, 30);
    for (int i = 0; i < kDayBoxes; ++i) {
        auto* box = new CDateBox(w);
        add_item(kIdFirstDayBox + i, box);
        box->hide();
        on_command(kIdFirstDayBox + i, [this, i] { Pick(i); });
    }
    // Comes last because ShowMonth and ShowHeader use the registered children without a null
    // check.
    ShowMonth(year_, month_);
}

std::string CCalendarDlg::HeaderText(int id) const {
    auto* s = item_as<CMyStatic>(id);
    return s ? s->text.toStdString() : std::string();
}

void CCalendarDlg::ShowHeader() {
    item_as<CMyStatic>(kIdYearText)->text = QString::number(year_);
    item_as<CMyStatic>(kIdMonthText)->text = QString::number(month_);
    item(kIdYearText)->update();
    item(kIdMonthText)->update();
}

void CCalendarDlg::ShowMonth(int year, int month) {
    year_ = year;
    month_ = month;
    layout_ = LayOutMonth(year, month);
    for (int i = 0; i < kDayBoxes; ++i) {
        // The cast relies on the ids from kIdFirstDayBox on being registered with CDateBox widgets
        // only.
        auto* box = static_cast<CDateBox*>(DayBox(i));
        box->setGeometry(DayBoxRect(i));
        box->setText(QString::fromStdString(layout_.text[i]));
        box->setEnabled(layout_.enabled[i]);
        box->show();
        box->update();
    }
    ShowHeader();
}

void CCalendarDlg::Step(int id) {
    int y = year_, m = month_;
    if (id == kIdYearDown) --y;
    if (id == kIdYearUp) ++y;
    // The && keeps m unchanged for other buttons. From January 2024, m drops to 0 and becomes 12
    // of 2023; the next line does the reverse after December.
    if (id == kIdMonthDown && --m < 1) m = 12, --y;
    if (id == kIdMonthUp && ++m > 12) m = 1, ++y;
    ShowMonth(y, m);
}

void CCalendarDlg::Pick(int box) {
    if (box < 0 || box >= kDayBoxes || !layout_.enabled[box]) return;
    show(false);
    // The inverse of LayOutMonth's placement: with first_weekday 5, box 14 is day 10.
    const int day = box - layout_.first_weekday + 1;
    if (on_pick) on_pick(year_, month_, day);
}

void CCalendarDlg::on_paint(QPainter& p) {
    // Painted beneath the children; the header texts and step buttons fill no background, so the
    // header strip shows through them.
    p.fillRect(widget()->rect(), kBackground);
    p.fillRect(QRect(0, 0, kCalendarWidth, 28), kHeader);
}

}  // namespace plugra
