/*
 * Lets the operator edit a week through a painted grid and a table of editors that work on one
 * WeekModel owned by the dialog. The grid only reads the model: a finished drag goes out through
 * on_drawn, and the dialog adds the segment and refreshes the row. Changes in the table go
 * straight into the model and repaint the grid. OK ends the dialog only when the model's check
 * passes, and the caller then fetches the block.
 */
#include "week_time_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "language_text.h"

namespace config {
namespace {

constexpr int kTextCaption = 1223, kTextDay = 953, kTextAllDay = 233, kTextSegment = 740;
constexpr int kTextOk = 735, kTextCancel = 736;
constexpr int kSnapMinutes = 30;
constexpr int kLabelWidth = 90, kRulerHeight = 16;

}  // namespace

// ---- CWeekGrid --------------------------------------------------------------------

CWeekGrid::CWeekGrid(QWidget* parent) : QWidget(parent) {
    // The minimum is 16 + 8 * 18 + 2 = 162, at which line_height gives exactly 18.
    setMinimumHeight(kRulerHeight + kScheduleRows * 18 + 2);
    // Without tracking, move events arrive only while a button is held, which is all a drag needs.
    setMouseTracking(false);
}

QSize CWeekGrid::sizeHint() const { return {kLabelWidth + 24 * 28, minimumHeight()}; }

int CWeekGrid::line_height() const { return (height() - kRulerHeight - 2) / kScheduleRows; }

QRect CWeekGrid::Lines() const {
    // The height is a multiple of the line height, so pixels left over by the division stay below
    // the lines instead of skewing the rows.
    return QRect(kLabelWidth, kRulerHeight, width() - kLabelWidth - 8,
                 line_height() * kScheduleRows);
}

QPoint CWeekGrid::PointAt(int row, int minute) const {
    const QRect r = Lines();
    // At the hinted width the lines are 762 - 90 - 8 = 664 wide, so minute 720 lands at 90 + 332 =
    // 422. The y is the middle of the row's line.
    return {r.left() + int(int64_t(minute) * r.width() / kDayMinutes),
            r.top() + row * line_height() + line_height() / 2};
}

int CWeekGrid::RowAt(int y) const {
    const QRect r = Lines();
    // -1 means outside the lines, and mousePressEvent uses it as "no drag".
    if (y < r.top() || y >= r.bottom()) return -1;
    return std::clamp((y - r.top()) / std::max(1, line_height()), 0, kScheduleRows - 1);
}

int CWeekGrid::MinuteAt(int x) const {
    const QRect r = Lines();
    const int64_t m = int64_t(x - r.left()) * kDayMinutes / std::max(1, r.width());
    const int snapped = int((m + kSnapMinutes / 2) / kSnapMinutes * kSnapMinutes);
    return std::clamp(snapped, 0, kDayMinutes);
}

void CWeekGrid::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    const QRect lines = Lines();
    const int h = line_height();
    p.fillRect(lines, Qt::white);
    // Hours: a tick each hour, a number every two.
    for (int hour = 0; hour <= 24; ++hour) {
        const int x = PointAt(0, hour * 60).x();
        p.setPen(QColor(215, 215, 215));
        p.drawLine(x, lines.top(), x, lines.bottom());
        if (hour % 2 == 0) {
            p.setPen(Qt::black);
            p.drawText(QRect(x - 15, 0, 30, kRulerHeight), Qt::AlignCenter, QString::number(hour));
        }
    }
    for (int r = 0; r < kScheduleRows; ++r) {
        const int top = lines.top() + r * h;
        p.setPen(Qt::black);
        p.drawText(QRect(2, top, kLabelWidth - 6, h), Qt::AlignVCenter | Qt::AlignRight,
                   Text(RowText(r)));
        p.setPen(QColor(200, 200, 200));
        p.drawLine(lines.left(), top + h, lines.right(), top + h);
        // Without a model the grid still shows its names and lines.
        if (!model_) continue;
        const DayRow& row = model_->row(r);
        if (row.all_day)
            p.fillRect(QRect(lines.left(), top + 3, lines.width(), h - 6), QColor(150, 200, 240));
        // Painted after the all-day band, so the segments of an all-day row stay visible on top of
        // it.
        for (const _NET_DEV_TIME_SEG& s : row.segs) {
            if (!s.Enable) continue;
            // The device may send times beyond the day: 25:61 is minute 1561 and is drawn at 1440.
            const int from = PointAt(r, std::clamp(StartMinutes(s), 0, kDayMinutes)).x();
            const int to = PointAt(r, std::clamp(EndMinutes(s), 0, kDayMinutes)).x();
            // A reversed segment is drawn between its two ends, and a very short one gets at least
            // two pixels, so both can be seen.
            p.fillRect(QRect(std::min(from, to), top + 3, std::max(2, std::abs(to - from)), h - 6),
                       QColor(40, 110, 200));
        }
    }
    if (drag_row_ >= 0) {
        const int from = PointAt(drag_row_, std::min(drag_from_, drag_to_)).x();
        const int to = PointAt(drag_row_, std::max(drag_from_, drag_to_)).x();
        p.fillRect(QRect(from, lines.top() + drag_row_ * h + 3, std::max(2, to - from), h - 6),
                   QColor(240, 150, 40));
    }
    p.setPen(Qt::gray);
    p.drawRect(lines.adjusted(0, 0, -1, -1));
}

void CWeekGrid::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const QPoint at = e->position().toPoint();
    // A press on the day names or outside the rows starts no drag; the move and release handlers
    // then ignore what follows.
    drag_row_ = at.x() >= Lines().left() ? RowAt(at.y()) : -1;
    drag_from_ = drag_to_ = MinuteAt(at.x());
    update();
}

void CWeekGrid::mouseMoveEvent(QMouseEvent* e) {
    if (drag_row_ < 0) return;
    drag_to_ = MinuteAt(int(e->position().x()));
    update();
}

void CWeekGrid::mouseReleaseEvent(QMouseEvent* e) {
    if (drag_row_ < 0 || e->button() != Qt::LeftButton) return;
    drag_to_ = MinuteAt(int(e->position().x()));
    const int row = drag_row_;
    const int from = std::min(drag_from_, drag_to_), to = std::max(drag_from_, drag_to_);
    // The drag is over before on_drawn runs, so repaints caused by the handler no longer show the
    // orange bar.
    drag_row_ = -1;
    update();
    // A click that stays within one half-hour step has equal ends and draws nothing.
    if (from != to && on_drawn) on_drawn(row, from, to);
}

// ---- CWeekTimeDlg -------------------------------------------------------------------

CWeekTimeDlg::CWeekTimeDlg(const _NET_DEV_SCHED_WEEK& week, ui::Window* parent)
    : ui::Dialog(parent), model_(week) {
    set_text(GetXmlString(kTextCaption));
    grid_ = new CWeekGrid;
    // The grid keeps a pointer to the dialog's own model, so changes need only an update() to
    // show.
    grid_->SetModel(&model_);
    add_item(IDC_GRID, grid_);
    grid_->on_drawn = [this](int row, int start, int end) {
        const ScheduleRefusal r = model_.AddSegment(row, start, end);
        Refused(r);
        // AddSegment picks the free slot itself, so the whole row is reloaded to show the segment
        // in the right editor.
        if (!r) ShowRow(row);
    };

    auto* table = new QGridLayout;
    table->setHorizontalSpacing(8);
    table->setVerticalSpacing(2);
    table->addWidget(new QLabel(Text(kTextDay)), 0, 0);
    table->addWidget(new QLabel(Text(kTextAllDay)), 0, 1);
    for (int s = 0; s < kDaySegments; ++s)
        table->addWidget(new QLabel(Text(kTextSegment) + " " + QString::number(s + 1)), 0, 2 + s);
    for (int r = 0; r < kScheduleRows; ++r) {
        table->addWidget(new QLabel(Text(RowText(r))), r + 1, 0);
        auto* all = new QCheckBox;
        all_day_[size_t(r)] = all;
        table->addWidget(all, r + 1, 1, Qt::AlignCenter);
        // Qt emits clicked for the operator's action but not for setChecked, so ShowRow can set
        // the box without marking the row edited.
        QObject::connect(all, &QCheckBox::clicked, widget(), [this, r](bool on) {
            model_.SetAllDay(r, on);
            grid_->update();
        });
        for (int s = 0; s < kDaySegments; ++s) {
            auto* seg = new CSegmentEditor(QString());
            segs_[size_t(r)][size_t(s)] = seg;
            table->addWidget(seg, r + 1, 2 + s);
            seg->on_changed = [this, r, s, seg] {
                // The editor's full value is written, whichever part of it changed.
                const _NET_DEV_TIME_SEG v = seg->Get();
                model_.SetEnable(r, s, v.Enable != 0);
                model_.SetStart(r, s, v.StartHour, v.StartMin);
                model_.SetEnd(r, s, v.EndHour, v.EndMin);
                grid_->update();
            };
        }
        // Comes after the row's check box and editors are stored, because ShowRow reaches them
        // through those arrays.
        ShowRow(r);
    }

    auto* copy_from = new QComboBox;
    // The row number travels as item data, so the copy command does not depend on the translated
    // name.
    for (int r = 0; r < kScheduleRows; ++r) copy_from->addItem(Text(RowText(r)), r);
    add_item(IDC_COPY_FROM, copy_from);
    auto* copy = new QPushButton(Text(kTextCopyToAllDays));
    add_item(IDC_COPY, copy);
    on_command(IDC_COPY, [this, copy_from] {
        model_.CopyToAllDays(copy_from->currentData().toInt());
        // All rows are reloaded because the copy can change seven of them at once.
        for (int r = 0; r < kScheduleRows; ++r) ShowRow(r);
    });

    status_ = new QLabel;
    status_->setStyleSheet("color: #C00000");
    status_->setWordWrap(true);
    add_item(IDC_STATUS, status_);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(copy_from);
    buttons->addWidget(copy);
    buttons->addStretch(1);
    for (auto [id, text] : {std::pair{IDC_OK, kTextOk}, std::pair{IDC_CANCEL, kTextCancel}}) {
        auto* b = new QPushButton(Text(text));
        add_item(id, b);
        buttons->addWidget(b);
    }
    on_command(IDC_OK, [this] { on_ok(); });
    on_command(IDC_CANCEL, [this] { on_cancel(); });

    // The widgets were created without a parent; placing them in this layout makes them children
    // of the dialog's widget, which then owns them.
    auto* layout = new QVBoxLayout(widget());
    layout->addWidget(grid_);
    layout->addLayout(table);
    layout->addWidget(status_);
    layout->addLayout(buttons);
}

void CWeekTimeDlg::ShowRow(int row) {
    const DayRow& d = model_.row(row);
    all_day_[size_t(row)]->setChecked(d.all_day != 0);
    for (int s = 0; s < kDaySegments; ++s) segs_[size_t(row)][size_t(s)]->Show(d.segs[size_t(s)]);
    grid_->update();
}

void CWeekTimeDlg::Refused(const ScheduleRefusal& r) {
    // A passing result clears the earlier message, so the status line reflects the latest attempt.
    refusal_ = r ? ScheduleRefusalText(r) : std::string();
    status_->setText(QString::fromStdString(refusal_));
}

void CWeekTimeDlg::on_ok() {
    const ScheduleRefusal r = model_.Check();
    Refused(r);
    // On a refusal the dialog stays open with the edits still in the model, ready to be corrected.
    if (!r) end_dialog(ui::IDOK);
}

}  // namespace config
