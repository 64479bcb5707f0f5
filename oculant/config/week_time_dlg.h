// The weekly schedule editor (dialog 342): one row per day (Sunday ...
// Saturday, every day) with its all-day check and four segments, a week grid
// above them that shows the armed times and takes new segments drawn with
// the mouse, and "copy to every day". OK checks the edited rows
// (WeekModel::Check) and stays open with the reason when a segment is out of
// the day, reversed or overlapping; Cancel keeps nothing.
//
// Use (every page that owns a week block):
//     CWeekTimeDlg dlg(week, this);
//     if (dlg.do_modal() == ui::IDOK && dlg.edited()) dlg.GetSchedule(week);
// The block reaches the device only with the page's own Save.
#pragma once

#include <QWidget>
#include <array>

#include "time_picker_wnd.h"
#include "ui/ui_window.h"
#include "week_schedule.h"

class QLabel;

namespace config {

// The week as bars, one line per row; a drag along a line draws a segment
// (snapped to half hours).
class CWeekGrid : public QWidget {
public:
    explicit CWeekGrid(QWidget* parent = nullptr);
    void SetModel(const WeekModel* model) {
        model_ = model;
        update();
    }
    // Where a row's line shows a time (widget coordinates), and back.
    QPoint PointAt(int row, int minute) const;
    int RowAt(int y) const;
    int MinuteAt(int x) const;
    // A drag ended: row, start and end minute (start before end).
    std::function<void(int row, int start, int end)> on_drawn;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    QRect Lines() const;
    int line_height() const;

    const WeekModel* model_ = nullptr;
    int drag_row_ = -1, drag_from_ = 0, drag_to_ = 0;
};

class CWeekTimeDlg : public ui::Dialog {
public:
    enum : int {
        IDC_GRID = 2000,
        IDC_STATUS = 2999,
        IDC_COPY_FROM = 2043,
        IDC_COPY = 2044,
        IDC_OK = 1921,
        IDC_CANCEL = 1965,
    };
    static constexpr int kTextCopyToAllDays = 2504;

    CWeekTimeDlg(const _NET_DEV_SCHED_WEEK& week, ui::Window* parent);

    // The edited block (the opened one when nothing was edited).
    void GetSchedule(_NET_DEV_SCHED_WEEK& out) const { out = model_.Block(); }
    bool edited() const { return model_.edited(); }
    const WeekModel& model() const { return model_; }
    CWeekGrid* grid() const { return grid_; }
    CSegmentEditor* segment(int row, int s) const { return segs_[size_t(row)][size_t(s)]; }
    QCheckBox* all_day(int row) const { return all_day_[size_t(row)]; }
    // The refusal that kept the dialog open (empty after a good OK).
    const std::string& refusal() const { return refusal_; }

    // OK: the edited rows checked first.
    void on_ok() override;

private:
    void ShowRow(int row);
    void Refused(const ScheduleRefusal& r);

    WeekModel model_;
    CWeekGrid* grid_ = nullptr;
    QLabel* status_ = nullptr;
    std::array<QCheckBox*, kScheduleRows> all_day_{};
    std::array<std::array<CSegmentEditor*, kDaySegments>, kScheduleRows> segs_{};
    std::string refusal_;
};

}  // namespace config
