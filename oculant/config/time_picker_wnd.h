// The schedule editors' small parts: CTimePickerWnd (an hour-and-minute
// field: a click picks the hour or the minute, digits type it, the arrows
// beside it step it), CSegmentEditor (one segment: enable check, start and
// end pickers with their arrows) and CTimeSegmentDlg (four segments of one
// day, embedded by pages that edit a day's segments).
//
// The logic is TimePicker and CheckSegments (week_schedule.h); these windows
// only show it and take the operator's input. GUI thread only.
#pragma once

#include <QWidget>
#include <array>
#include <functional>

#include "ui/ui_window.h"
#include "week_schedule.h"

class QCheckBox;

namespace config {

class CTimePickerWnd : public QWidget {
public:
    explicit CTimePickerWnd(QWidget* parent = nullptr);

    void GetTime(uint8_t& hour, uint8_t& minute) const;
    // Stored as given (no range check).
    void SetTime(uint8_t hour, uint8_t minute);
    void IncreaseValue();
    void DecreaseValue();
    const TimePicker& state() const { return state_; }
    // The operator changed the time (typing, a click on an arrow).
    std::function<void()> on_changed;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    TimePicker state_;
};

// A picker with its up and down arrows.
class CTimeField : public QWidget {
public:
    explicit CTimeField(QWidget* parent = nullptr);
    CTimePickerWnd* picker() const { return picker_; }

private:
    CTimePickerWnd* picker_;
};

// One segment: enable check, start and end.
class CSegmentEditor : public QWidget {
public:
    // `label`: the check's text (empty for none).
    explicit CSegmentEditor(const QString& label, QWidget* parent = nullptr);
    void Show(const _NET_DEV_TIME_SEG& seg);
    _NET_DEV_TIME_SEG Get() const;
    QCheckBox* check() const { return check_; }
    CTimePickerWnd* start() const { return start_->picker(); }
    CTimePickerWnd* end() const { return end_->picker(); }
    // The operator changed the check or a time.
    std::function<void()> on_changed;

private:
    QCheckBox* check_;
    CTimeField* start_;
    CTimeField* end_;
};

// Four segments of one day (dialog 282). Starts all disabled at 00:00.
class CTimeSegmentDlg : public ui::Window {
public:
    enum : int {
        IDC_SEGMENT1 = 1499,
        IDC_SEGMENT2 = 1406,
        IDC_SEGMENT3 = 1500,
        IDC_SEGMENT4 = 1501
    };
    explicit CTimeSegmentDlg(ui::Window* parent);

    // The first min(count, 4) segments; the rest keep what they show.
    void SetSegments(const _NET_DEV_TIME_SEG* segs, int count);
    // Into the first min(count, 4) elements; later elements untouched.
    void GetSegments(_NET_DEV_TIME_SEG* segs, int count) const;
    // The enabled segments as CheckSegments sees them.
    SegmentCheck Check() const;
    // The operator changed something since the last SetSegments.
    bool edited() const { return edited_; }
    CSegmentEditor* segment(int i) const { return rows_[size_t(i)]; }

private:
    std::array<CSegmentEditor*, kDaySegments> rows_{};
    bool edited_ = false;
};

}  // namespace config
