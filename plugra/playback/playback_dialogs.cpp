/*
 * Cuts recordings to the searched day, formats clock times and wires the controls of the playback
 * windows to their owner. A search result passes through SpanForRecord in local time and then goes
 * to the time line, so SetSearchedDay has to run before AddRecord for the results of another day.
 * A time-line pick comes back as WM_TIMELINE_PICKED and is either posted on to the owner window or
 * becomes the new clock time. Button and trackbar actions leave through std::function members,
 * which are tested first, so an unset one is ignored.
 */
#include "playback_dialogs.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <cstdio>
#include <cstring>

#include "base/local_time.h"
#include "calendar_dlg.h"
#include "ui/bitmap_slider.h"

namespace plugra {
namespace {

const QColor kTextColour(225, 58, 14);
constexpr int kDaySeconds = 86400;

std::tm Local(time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

// Splits a second of the day into clock fields: 3725 becomes 1, 2 and 5, that is 01:02:05. seconds
// has to stay below kDaySeconds, since 86400 would give hour 24. tm counts years from 1900 and
// months from 0, hence the additions.
RecTime ToRecTime(const std::tm& day, int seconds) {
    return {uint16_t(day.tm_year + 1900), uint8_t(day.tm_mon + 1),    uint8_t(day.tm_mday),
            uint8_t(seconds / 3600),      uint8_t(seconds / 60 % 60), uint16_t(seconds % 60)};
}

// Packs the date so that comparing integers compares days: 5 March 2024 gives 20240305.
int DayKey(const std::tm& t) {
    return (t.tm_year + 1900) * 10000 + (t.tm_mon + 1) * 100 + t.tm_mday;
}
// Works from the clock fields, not from elapsed time, so a day on which the clocks change still
// fits the time line's 24 hours.
int SecondOfDay(const std::tm& t) { return t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec; }

QString Colourise(const QColor& c) {
    return QString("color: rgb(%1, %2, %3); background: transparent;")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue());
}

// A tool bar button drawn without pictures: blank, camera, record dot or
// full-screen corners, with an optional text right of the mark.
class ToolButton : public QAbstractButton {
public:
    ToolButton(int id, QWidget* parent) : QAbstractButton(parent), id_(id) {}
    QString label;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), isDown() ? QColor(200, 210, 225) : QColor(236, 240, 246));
        p.setPen(QColor(90, 100, 120));
        // A one-pixel pen draws the right and bottom edges just outside the rectangle it is given,
        // so the rectangle is shrunk by one to keep the frame inside the widget.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        // A 16 by 16 mark, 4 pixels in and centred vertically: a button 23 high puts its top at 3.
        const QRect m(4, (height() - 16) / 2, 16, 16);
        p.setBrush(QColor(70, 80, 100));
        switch (id_) {
            case kIdToolCapture:
                p.drawRoundedRect(m.adjusted(0, 3, 0, -1), 2, 2);
                p.setBrush(Qt::white);
                p.drawEllipse(m.center() + QPoint(1, 2), 3, 3);
                break;
            case kIdToolRecord:
                p.setBrush(isChecked() ? QColor(220, 30, 30) : QColor(150, 40, 40));
                p.drawEllipse(m.adjusted(2, 2, -2, -2));
                break;
            case kIdToolFullScreen:
                p.setBrush(Qt::NoBrush);
                p.drawRect(m.adjusted(1, 2, -2, -2));
                break;
            default:
                break;
        }
        if (!label.isEmpty()) {
            p.setPen(kTextColour);
            // QRect::right() is the last pixel inside, here 19, so the text starts at x 25 and
            // gets the remaining width.
            p.drawText(QRect(m.right() + 6, 0, width() - m.right() - 6, height()),
                       Qt::AlignVCenter | Qt::AlignLeft, label);
        }
    }

private:
    int id_;
};

// Scales each child from its present geometry and then stores the new size in old, so the next
// resize starts from this layout. Where old is not a usable size there is no ratio to apply, and
// only the size is stored.
void ScaleChildren(ui::Window& w, std::initializer_list<int> ids, QSize& old, int width,
                   int height) {
    const QSize now(width, height);
    if (old.isValid() && old.width() > 0 && old.height() > 0)
        for (int id : ids)
            if (QWidget* c = w.item(id)) c->setGeometry(ScaleRect(c->geometry(), old, now));
    old = now;
}

}  // namespace

// Scales the edges rather than the width, so two controls that share an edge still meet after
// truncation. QRect::right() is left + width - 1, hence the +1 before scaling and the -1 after.
// Going from width 100 to 33, left 10 with width 20 becomes left 3 (10*33/100) and end 9
// (30*33/100), so width 6.
QRect ScaleRect(const QRect& r, QSize from, QSize to) {
    if (from.width() <= 0 || from.height() <= 0) return r;
    const int l = r.left() * to.width() / from.width();
    const int t = r.top() * to.height() / from.height();
    const int rr = (r.right() + 1) * to.width() / from.width();
    const int b = (r.bottom() + 1) * to.height() / from.height();
    return QRect(QPoint(l, t), QPoint(rr - 1, b - 1));
}

// Cuts the recording to the day by comparing day keys. One from 23:50 on the 1st to 00:10 on the
// 2nd gives seconds 85800 to 86399 for the 1st; for the 2nd it gives 0 to 600 with before_day set
// and an offset of 600.
std::optional<DaySpan> SpanForRecord(const PlaybackRecordItem& item, int year, int month, int day) {
    const time_t day_start = base::local_time(year, month, day, 0, 0, 0);
    const std::tm day_tm = Local(day_start);
    const std::tm s = Local(item.start), e = Local(item.end);
    const int key = DayKey(day_tm);
    // Rejects a reversed range as well as a recording that lies wholly before or after the day.
    if (item.end < item.start || DayKey(s) > key || DayKey(e) < key) return std::nullopt;
    DaySpan out;
    int from = 0, to = 0;
    if (DayKey(s) == key) {
        from = SecondOfDay(s);
        // A recording that goes on into the next day is cut at 23:59:59, because second 86400
        // would already be the next day.
        to = DayKey(e) == key ? SecondOfDay(e) : kDaySeconds - 1;
    } else {
        out.before_day = true;
        out.offset = int64_t(day_start - item.start);
        // A recording that runs through the whole day ends at its last second.
        to = DayKey(e) == key ? SecondOfDay(e) : kDaySeconds - 1;
        // The recording ended exactly at this day's midnight, so none of it lies on the day.
        if (to == 0) return std::nullopt;
    }
    _recfile_info_t& r = out.span;
    r.colour = item.type == 2 ? kColourAlarmSpan : kColourRecordSpan;
    r.block.dwSize = sizeof r.block;
    r.block.start = ToRecTime(day_tm, from);
    r.block.end = ToRecTime(day_tm, to);
    r.block.type = item.type;
    r.block.value = item.value;
    std::memcpy(r.block.name, item.name, sizeof r.block.name);
    // The copy takes as many bytes as the field holds, so the last one is set to zero to end the
    // text even when the name fills the field.
    r.block.name[sizeof r.block.name - 1] = 0;
    return out;
}

std::string ClockText(time_t t) {
    const std::tm tm = Local(t);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d %04d-%02d-%02d", tm.tm_hour, tm.tm_min,
                  tm.tm_sec, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return buf;
}

// Negative counts show as 00:00:00. Hours do not wrap at 24: 90061 seconds gives 25:01:01.
std::string DurationText(int64_t seconds) {
    if (seconds < 0) seconds = 0;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", (long long)(seconds / 3600),
                  (long long)(seconds / 60 % 60), (long long)(seconds % 60));
    return buf;
}

// Milliseconds are cut to whole seconds before comparing: a record from 1000000 to 2000000 ms
// matches t from 1001 to 2300. Where ranges overlap, with the extra 300 s counted in, the first in
// list order wins.
int FindRecordAtTime(const std::vector<RecordRange>& results, time_t t) {
    for (size_t i = 0; i < results.size(); ++i)
        if (results[i].start_ms / 1000 < t && t <= results[i].end_ms / 1000 + 300)
            return int(i) + 1;
    return -1;
}

// ---- Playback time-line host (301) ----

CDlgPlaybackTimeSlider::CDlgPlaybackTimeSlider(ui::Window* parent, const std::string& skin_folder)
    : ui::Window(parent) {
    widget()->resize(870, 110);
    time_line_ = new CVideoRecordTimeCtrl(skin_folder);
    // Created with an empty rectangle; on_size gives it the whole window.
    time_line_->Create(QRect(), widget(), handle(), kIdTimeLine);
    const time_t now = time(nullptr);
    const std::tm tm = Local(now);
    time_line_->SetCurrentTime(0, tm.tm_hour, tm.tm_min, tm.tm_sec);
    time_line_->SetPositionShown(0, true);
    time_line_->SetClickedDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    // Today counts as the searched day until SetSearchedDay names another.
    year_ = tm.tm_year + 1900, month_ = tm.tm_mon + 1, day_ = tm.tm_mday;
    // A pick goes on to the main window, posted (it seeks on its own turn).
    on(WM_TIMELINE_PICKED, [this](uintptr_t wparam, intptr_t lparam) -> intptr_t {
        // A pick made before SetOwner is dropped.
        if (owner_) window::post(owner_, WM_TIMELINE_PICKED, wparam, lparam);
        return 0;
    });
}

void CDlgPlaybackTimeSlider::SetSearchedDay(int year, int month, int day) {
    year_ = year, month_ = month, day_ = day;
}

void CDlgPlaybackTimeSlider::AddRecord(const PlaybackRecordItem& item) {
    const auto span = SpanForRecord(item, year_, month_, day_);
    if (!span) return;
    // An item that starts within the day leaves the mark and offset of an earlier item in place,
    // so the results may be added in any order.
    if (span->before_day) {
        before_day_ = true;
        before_offset_ = span->offset;
    }
    time_line_->AddSpan(item.row, span->span);
}

void CDlgPlaybackTimeSlider::on_paint(QPainter& p) {
    p.fillRect(widget()->rect(), QColor(247, 247, 247));
}

void CDlgPlaybackTimeSlider::on_size(int width, int height) {
    time_line_->setGeometry(0, 0, width, height);
}

// ---- Playback tool bar (300) ----

CDlgPlaybackPlayTools::CDlgPlaybackPlayTools(ui::Window* parent) : ui::Window(parent) {
    widget()->resize(780, 96);
    static constexpr struct {
        int id, x, width;
    } kButtons[] = {{kIdToolNone, 15, 28},
                    {kIdToolCapture, 69, 28},
                    {kIdToolRecord, 123, 110},
                    {kIdToolFullScreen, 712, 28}};
    for (const auto& b : kButtons) {
        auto* button = new ToolButton(b.id, widget());
        add_item(b.id, button);
        button->setGeometry(b.x, 21, b.width, 23);
    }
    // Qt ignores setChecked on a button that is not checkable, so without this the record mark
    // would never change colour.
    item_as<QAbstractButton>(kIdToolRecord)->setCheckable(true);
    on_command(kIdToolCapture, [this] {
        if (on_capture) on_capture();
    });
    on_command(kIdToolFullScreen, [this] {
        if (on_full_screen) on_full_screen();
    });
    on_command(kIdToolRecord, [this] {
        // recording_ holds the state and the button is made to follow it, whatever Qt's own
        // toggling on the click did. The dashes stand until SetRecordText brings a time.
        recording_ = !recording_;
        auto* b = item_as<ToolButton>(kIdToolRecord);
        b->setChecked(recording_);
        b->label = recording_ ? "--:--:--" : "";
        b->update();
        // Runs last, so that a handler which calls ShowRecordIdle because nothing started does not
        // have its reset overwritten.
        if (on_record) on_record(recording_);
    });
    // The size the fixed positions above were laid out for; ScaleChildren takes its first ratio
    // from it.
    old_size_ = widget()->size();
}

// Resets the state and the button without calling on_record, so it can be called from inside that
// handler.
void CDlgPlaybackPlayTools::ShowRecordIdle() {
    recording_ = false;
    auto* b = item_as<ToolButton>(kIdToolRecord);
    b->setChecked(false);
    b->label = "";
    b->update();
}

void CDlgPlaybackPlayTools::SetRecordText(const std::string& text) {
    auto* b = item_as<ToolButton>(kIdToolRecord);
    b->label = QString::fromStdString(text);
    b->update();
}

std::string CDlgPlaybackPlayTools::record_text() const {
    return item_as<ToolButton>(kIdToolRecord)->label.toStdString();
}

void CDlgPlaybackPlayTools::on_paint(QPainter& p) {
    p.fillRect(widget()->rect(), QColor(214, 222, 234));
}

void CDlgPlaybackPlayTools::on_size(int width, int height) {
    ScaleChildren(*this, {kIdToolNone, kIdToolCapture, kIdToolRecord, kIdToolFullScreen}, old_size_,
                  width, height);
}

// ---- Time/date bar (212) ----

TimeSliderDlg::TimeSliderDlg(ui::Window* parent, const std::string& skin_folder, int language_type)
    : ui::Window(parent) {
    widget()->resize(765, 140);
    auto* text = new QLabel(widget());
    add_item(kIdClockText, text);
    text->setGeometry(258, 3, 204, 24);
    text->setAlignment(Qt::AlignCenter);
    text->setStyleSheet(Colourise(kTextColour));
    auto* button = new QPushButton(widget());
    add_item(kIdDateButton, button);
    button->setGeometry(654, 3, 90, 23);
    button->setText(QString::fromUtf8(language_type == 1 ? "选择日期" : "Select Date"));
    // Only the text colour is taken from the shared style, so the button keeps its own background.
    button->setStyleSheet(Colourise(kTextColour).replace("background: transparent;", ""));
    on_command(kIdDateButton, [this] { ToggleCalendar(); });

    time_line_ = new CVideoRecordTimeCtrl(skin_folder);
    time_line_->Create(QRect(), widget(), handle(), kIdTimeLine);
    // Comes after the label and the time line are made, because SetShownTime writes to both.
    SetShownTime(time(nullptr));
    time_line_->SetPositionShown(0, true);
    on(WM_TIMELINE_PICKED, [this](uintptr_t, intptr_t) -> intptr_t {
        SetShownTime(time_line_->GetClickedTime());
        time_line_->SetPositionShown(0, true);
        return 0;
    });
    on(ui::WM_TIMER, [this](uintptr_t id, intptr_t) -> intptr_t {
        if (id == 1) Tick();
        return 0;
    });
    set_timer(1, 1000);
}

void TimeSliderDlg::SetShownTime(time_t t) {
    shown_ = t;
    const std::tm tm = Local(t);
    time_line_->SetCurrentTime(0, tm.tm_hour, tm.tm_min, tm.tm_sec);
    time_line_->SetClickedDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    SetClockText(ClockText(t));
}

// Counts on from the shown time rather than reading the system clock, so a picked time keeps
// running from where it was set. The clicked date stays as SetShownTime left it.
void TimeSliderDlg::Tick() {
    shown_ += 1;
    const std::tm tm = Local(shown_);
    time_line_->SetCurrentTime(0, tm.tm_hour, tm.tm_min, tm.tm_sec);
    SetClockText(ClockText(shown_));
}

void TimeSliderDlg::SetClockText(const std::string& text) {
    set_item_text(kIdClockText, text);
    // repaint() draws at once instead of waiting for the event loop as update() would.
    if (QWidget* w = item(kIdClockText)) w->repaint();
}

// Keeps a plain pointer and gives the calendar a callback that captures this, so neither may be
// used after the other is gone. Passing null only detaches it here.
void TimeSliderDlg::SetCalendar(CCalendarDlg* calendar) {
    calendar_ = calendar;
    if (!calendar_) return;
    calendar_->on_pick = [this](int y, int m, int d) {
        // A pick counts as closing the calendar, so the next click on the date button shows it
        // again.
        calendar_shown_ = false;
        // The clock runs on from noon of the picked day.
        SetShownTime(base::local_time(y, m, d, 12, 0, 0));
    };
}

void TimeSliderDlg::ToggleCalendar() {
    calendar_shown_ = !calendar_shown_;
    if (!calendar_) return;
    if (!calendar_shown_) {
        calendar_->show(false);
        return;
    }
    QWidget* cal = calendar_->widget();
    QWidget* button = item(kIdDateButton);
    // Right-aligned with the button, below it; above it where the calendar's
    // parent has no room below.
    QWidget* host = cal->parentWidget();
    // Button and calendar can have different parents, so the point goes through global
    // coordinates. The x offset is negative when the calendar is wider than the button, which
    // lines up their right edges.
    const QPoint below =
        button->mapToGlobal(QPoint(button->width() - kCalendarWidth, button->height() + 1));
    QPoint at = host ? host->mapFromGlobal(below) : below;
    // With a button 23 high at y 100, below means y 124 and above means 124 - kCalendarHeight -
    // 25, which leaves a gap of one pixel either way.
    if (host && at.y() + kCalendarHeight > host->height())
        at.ry() -= kCalendarHeight + button->height() + 2;
    // Keeps the top left corner inside the parent when the calendar is too wide or too tall for
    // the chosen place.
    if (host) at = QPoint(std::max(0, at.x()), std::max(0, at.y()));
    cal->setGeometry(at.x(), at.y(), kCalendarWidth, kCalendarHeight);
    calendar_->show(true);
    // Raised so that sibling widgets do not cover it.
    cal->raise();
}

void TimeSliderDlg::on_paint(QPainter& p) { p.fillRect(widget()->rect(), QColor(247, 247, 247)); }

void TimeSliderDlg::on_size(int width, int height) {
    // The top 30 pixels stay free for the clock text and the date button; a window lower than that
    // gives the time line height 0.
    time_line_->setGeometry(0, 30, width, std::max(0, height - 30));
}

// ---- Trackbar dialog (241) ----

CSlider::CSlider(ui::Window* parent, const std::string& skin_folder) : ui::Window(parent) {
    widget()->resize(729, 58);
    slider_ = new CBitmapSlider(widget());
    add_item(kIdTrackbar, slider_);
    slider_->setGeometry(80, 10, 553, 26);
    slider_->SetVertical(false);
    slider_->SetFitToChannel(true);
    slider_->SetBitmapChannel(skin_folder + "/PlaySpeedChannel.bmp",
                              skin_folder + "/PlaySpeedChannel.bmp");
    slider_->SetBitmapThumb(skin_folder + "/PlaySpeedThumb.bmp",
                            skin_folder + "/PlaySpeedThumb.bmp", "", true, 0xFF00FF);
    // With this range a slider position is itself the percentage that on_seek, SetPos and GetPos
    // use.
    slider_->SetRange(0, 100);
    slider_->SetPageSize(1);
    slider_->SetMargin(0, 5, 0, 0);
    slider_->SetPos(0);
    slider_->SetNotify(handle(), kIdTrackbar);
    for (int id : {kIdPosLabel, kIdLengthLabel}) {
        auto* l = new QLabel(widget());
        add_item(id, l);
        l->setText("00:00:00");
        l->setStyleSheet(Colourise(kTextColour));
        l->setAlignment(Qt::AlignCenter);
    }
    item(kIdPosLabel)->setGeometry(6, 16, 63, 20);
    item(kIdLengthLabel)->setGeometry(652, 16, 63, 20);
    on(WM_BITMAPSLIDER_MOVING, [this](uintptr_t, intptr_t pos) -> intptr_t {
        // The owner seeks first and the thumb is set afterwards, so a position the owner sets
        // during on_seek is replaced by the one the user chose.
        if (on_seek) on_seek(int(pos));
        SetPos(int(pos));
        return 0;
    });
    old_size_ = widget()->size();
}

void CSlider::SetPos(int percent) { slider_->SetPos(percent); }
int CSlider::GetPos() const { return slider_->GetPos(); }

void CSlider::SetPositionText(int64_t seconds) {
    set_item_text(kIdPosLabel, DurationText(seconds));
    item(kIdPosLabel)->repaint();
}

void CSlider::SetLengthText(int64_t seconds) {
    set_item_text(kIdLengthLabel, DurationText(seconds));
}

void CSlider::on_paint(QPainter& p) { p.fillRect(widget()->rect(), QColor(244, 244, 244)); }

void CSlider::on_size(int width, int height) {
    ScaleChildren(*this, {kIdTrackbar, kIdPosLabel, kIdLengthLabel}, old_size_, width, height);
}

}  // namespace plugra
