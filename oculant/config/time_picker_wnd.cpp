/*
 * Paints and edits an hour-and-minute field, pairs it with step arrows, joins two such fields and
 * a check box into a segment row, and stacks kDaySegments rows into a window. Operator input
 * travels upwards through on_changed: from the picker to its segment row, and from there to the
 * window's edited_ flag. Values set by code repaint the widgets without calling on_changed, so
 * loading a day does not count as an edit. The widgets hold the current values, and reading or
 * checking segments collects them from the rows each time.
 */
#include "time_picker_wnd.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "language.h"

namespace config {
namespace {

constexpr int kTextSegment = 740;

// Pads to two digits but does not limit the value: 9 and 5 give "09:05", and an out-of-range 25
// and 70 show as "25:70".
QString TimeText(uint8_t hour, uint8_t minute) {
    return QString::asprintf("%02d:%02d", hour, minute);
}

QToolButton* Arrow(Qt::ArrowType type) {
    auto* b = new QToolButton;
    b->setArrowType(type);
    b->setFixedSize(16, 11);
    // Pressing an arrow must not pull the keyboard focus onto the button; the click handler in
    // CTimeField gives it to the picker instead.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

}  // namespace

// ---- CTimePickerWnd ------------------------------------------------------------

CTimePickerWnd::CTimePickerWnd(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::ClickFocus);
    // Qt no longer clears the background before painting, so paintEvent has to cover the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QSize CTimePickerWnd::sizeHint() const {
    // Measured on a fixed sample text, so the preferred size does not change with the time shown.
    return {fontMetrics().horizontalAdvance("00:00") + 18, fontMetrics().height() + 6};
}

void CTimePickerWnd::GetTime(uint8_t& hour, uint8_t& minute) const {
    hour = state_.hour;
    minute = state_.minute;
}

void CTimePickerWnd::SetTime(uint8_t hour, uint8_t minute) {
    state_.hour = hour;
    state_.minute = minute;
    update();
}

// Steps the selected field without calling on_changed. A caller acting for the operator has to do
// that itself, as the arrows do.
void CTimePickerWnd::IncreaseValue() {
    state_.Increase();
    update();
}

void CTimePickerWnd::DecreaseValue() {
    state_.Decrease();
    update();
}

void CTimePickerWnd::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setPen(QColor(160, 160, 160));
    // QPainter draws a rectangle's right and bottom lines at its full width and height, so one
    // pixel is taken off to keep them inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    const QString text = TimeText(state_.hour, state_.minute);
    const QFontMetrics fm = fontMetrics();
    // The band lies behind the selected field's digits.
    const int left = (width() - fm.horizontalAdvance(text)) / 2;
    // For "08:30" with the minute selected, the colon is at index 2, so the band starts after the
    // width of "08:" and covers "30". With the hour selected it starts at the text's left edge and
    // covers "08".
    const int before = state_.field == TimePicker::kMinute
                           ? fm.horizontalAdvance(text.left(text.indexOf(':') + 1))
                           : 0;
    const QString digits = state_.field == TimePicker::kMinute ? text.mid(text.indexOf(':') + 1)
                                                               : text.left(text.indexOf(':'));
    // Painted before the text, which would otherwise be hidden, and one pixel short at top and
    // bottom so the border stays visible.
    p.fillRect(QRect(left + before, 1, fm.horizontalAdvance(digits), height() - 2),
               hasFocus() ? QColor(191, 239, 239) : QColor(225, 240, 240));
    p.setPen(isEnabled() ? Qt::black : Qt::gray);
    // Must stay centred: `left` above assumes it, and another alignment would move the digits off
    // their band.
    p.drawText(rect(), Qt::AlignCenter, text);
}

void CTimePickerWnd::mousePressEvent(QMouseEvent* e) {
    // The click's position against the width selects the hour or the minute. The time itself stays
    // the same, so on_changed is not called.
    state_.Click(int(e->position().x()), width());
    setFocus(Qt::MouseFocusReason);
    update();
}

void CTimePickerWnd::keyPressEvent(QKeyEvent* e) {
    const int key = e->key();
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        state_.Digit(key - Qt::Key_0);
        update();
        // Called for every digit, so a two-digit entry reports twice, the first time with the
        // half-typed value.
        if (on_changed) on_changed();
        return;
    }
    update();
    // Keys other than digits, the cursor keys among them, do not change the time and get QWidget's
    // default handling.
    QWidget::keyPressEvent(e);
}

// ---- CTimeField ----------------------------------------------------------------

CTimeField::CTimeField(QWidget* parent) : QWidget(parent), picker_(new CTimePickerWnd) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(1);
    row->addWidget(picker_);
    auto* arrows = new QVBoxLayout;
    arrows->setSpacing(0);
    QToolButton* up = Arrow(Qt::UpArrow);
    QToolButton* down = Arrow(Qt::DownArrow);
    arrows->addWidget(up);
    arrows->addWidget(down);
    row->addLayout(arrows);
    // An arrow focuses its picker first, then steps the picker's selected field.
    for (auto [button, step] : {std::pair{up, 1}, std::pair{down, -1}}) {
        QObject::connect(button, &QToolButton::clicked, this, [this, step] {
            // With the focus on the picker, digits typed after an arrow click go to the field that
            // was just stepped.
            picker_->setFocus(Qt::OtherFocusReason);
            step > 0 ? picker_->IncreaseValue() : picker_->DecreaseValue();
            if (picker_->on_changed) picker_->on_changed();
        });
    }
}

// ---- CSegmentEditor --------------------------------------------------------------

CSegmentEditor::CSegmentEditor(const QString& label, QWidget* parent)
    : QWidget(parent), check_(new QCheckBox(label)), start_(new CTimeField), end_(new CTimeField) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    row->addWidget(check_);
    row->addWidget(start_);
    row->addWidget(new QLabel("-"));
    row->addWidget(end_);
    // on_changed is looked up when the call happens, so the owner can set it after construction,
    // as CTimeSegmentDlg does.
    auto changed = [this] {
        if (on_changed) on_changed();
    };
    // clicked fires for the operator but not for setChecked, so Show() can fill the row without
    // reporting a change; toggled would report both.
    QObject::connect(check_, &QCheckBox::clicked, this, changed);
    start_->picker()->on_changed = changed;
    end_->picker()->on_changed = changed;
}

void CSegmentEditor::Show(const _NET_DEV_TIME_SEG& seg) {
    check_->setChecked(seg.Enable != 0);
    start()->SetTime(seg.StartHour, seg.StartMin);
    end()->SetTime(seg.EndHour, seg.EndMin);
}

_NET_DEV_TIME_SEG CSegmentEditor::Get() const {
    // The check box keeps just on or off, so any non-zero Enable passed to Show() comes back as 1.
    _NET_DEV_TIME_SEG seg{check_->isChecked() ? 1 : 0, 0, 0, 0, 0};
    start()->GetTime(seg.StartHour, seg.StartMin);
    end()->GetTime(seg.EndHour, seg.EndMin);
    return seg;
}

// ---- CTimeSegmentDlg ---------------------------------------------------------------

CTimeSegmentDlg::CTimeSegmentDlg(ui::Window* parent) : ui::Window(parent) {
    auto* layout = new QVBoxLayout(widget());
    layout->setContentsMargins(0, 0, 0, 0);
    // The control ids are not consecutive in row order, hence a table rather than a first id plus
    // i.
    const int ids[kDaySegments] = {IDC_SEGMENT1, IDC_SEGMENT2, IDC_SEGMENT3, IDC_SEGMENT4};
    for (int i = 0; i < kDaySegments; ++i) {
        auto* row = new CSegmentEditor(QString::fromStdString(GetXmlString(kTextSegment)) +
                                       QString(" %1:").arg(i + 1));
        // Set once per row; the flag stays up until the next SetSegments, even if the operator
        // puts the old value back.
        row->on_changed = [this] { edited_ = true; };
        // The check stays in its row (taken as the window's child it would
        // leave the row's layout for the window's corner).
        name_item(ids[i], row->check());
        rows_[size_t(i)] = row;
        layout->addWidget(row);
    }
}

void CTimeSegmentDlg::SetSegments(const _NET_DEV_TIME_SEG* segs, int count) {
    if (segs)
        for (int i = 0; i < std::min(count, kDaySegments); ++i) rows_[size_t(i)]->Show(segs[i]);
    // Cleared even when `segs` is null, in which case the rows keep their contents and just the
    // edit mark goes.
    edited_ = false;
}

void CTimeSegmentDlg::GetSegments(_NET_DEV_TIME_SEG* segs, int count) const {
    if (!segs) return;
    for (int i = 0; i < std::min(count, kDaySegments); ++i) segs[i] = rows_[size_t(i)]->Get();
}

SegmentCheck CTimeSegmentDlg::Check() const {
    // Left uninitialised because the next call asks for all kDaySegments elements and so fills
    // each one.
    _NET_DEV_TIME_SEG segs[kDaySegments];
    GetSegments(segs, kDaySegments);
    // Disabled rows are passed along too, which keeps the indices in the result equal to the row
    // numbers that segment() takes.
    return CheckSegments(segs, kDaySegments);
}

}  // namespace config
