// The control's 24-hour record time line: a ruler of twelve cells at six
// scales (2 hours down to 5 minutes a cell: base::day_scale, with its labels
// and keys), the recordings of the day as spans, a position marker, and a
// pointer marker while the mouse is pressed.
// A pick posts WM_USER+400 (wParam the control id, lParam the row) to the
// host window; the host reads GetClickedTime.
//
// TimeLineModel is the geometry and state without a screen; the widget
// paints it and feeds it the mouse, the wheel and the keys.
//
// Geometry in client pixels: left margin 1, right margin 2, label strip 25
// high, one row 56 high; cell width W = (client width - 3) / 12. A time t
// lies at x(t) = 1 + offset + TimeToPixel(t), TimeToPixel(t) =
// cell(t) * W + trunc(W * (t - cell start) / cell length) + 1. A pick maps x
// back to the first second drawn at x, so x(PixelToTime(x)) == x wherever a
// pixel spans at least a second.
//
// GUI thread, except SetCurrentTime, which the P2P status callback may call
// from its thread: the position is atomic and the repaint is queued.
#pragma once

#include <QImage>
#include <QWidget>
#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "base/day_scale.h"
#include "ui/control_notify.h"

namespace plugra {

inline constexpr uint32_t WM_TIMELINE_PICKED = 0x0400 + 400;  // 1424

#pragma pack(push, 1)
struct RecTime {
    uint16_t year;
    uint8_t month, day, hour, minute;
    uint16_t second;
};
static_assert(sizeof(RecTime) == 8);

// The span block the owners read back with GetSpan.
struct RecSpanBlock {
    uint32_t dwSize;  // 348
    RecTime start;
    RecTime end;
    int32_t type;
    uint32_t value;
    char name[32];
    uint8_t reserved[288];
};
static_assert(sizeof(RecSpanBlock) == 348);
#pragma pack(pop)

// One span of the time line.
struct _recfile_info_t {
    uint32_t colour;  // 0x00BBGGRR
    uint32_t zero;
    RecSpanBlock block;
    uint32_t tail;
};
static_assert(sizeof(_recfile_info_t) == 360);

inline constexpr int kTlLeftMargin = 1, kTlRightMargin = 2, kTlStripHeight = 25, kTlRowHeight = 56,
                     kTlRows = 1, kTlMaxScale = base::day_scale::kScales - 1;
inline constexpr size_t kTlMaxSpans = 2001;

// Local calendar time of the fields in seconds since 1970 (daylight saving as the system
// decides), carried over as mktime does (month 13 is January of the next year, day 0 the last
// day of the month before); 0 when it cannot be made.
time_t MakeLocalTime(int year, int month, int day, int hour, int minute, int second);

struct TlTime {
    int hour = 0, minute = 0, second = 0;
    int seconds() const { return hour * 3600 + minute * 60 + second; }
    bool operator==(const TlTime&) const = default;
};

class TimeLineModel {
public:
    // Layout for a client width (the paint does this first).
    void Layout(int client_width);
    int cell_width() const { return cell_width_; }
    int scale() const { return scale_; }
    int offset() const { return offset_; }
    int first_visible() const { return first_visible_; }
    int last_visible() const { return last_visible_; }

    int TimeToPixel(int hour, int minute, int second) const;
    // Client x of a time (margin and scroll included).
    int XOfTime(int seconds) const;
    // The cell under client x among the day's cells, else -1.
    int HitTestCell(int x) const;
    // The first second drawn at client x; false outside the day's cells.
    bool PixelToTime(int x, TlTime* out) const;

    // Zoom button 0 in, 1 out; re-anchors the view on the next layout.
    void Zoom(int button);
    // Moves the view by dx pixels (drag of the label strip).
    void Drag(int dx);
    // A key of base::day_scale::Key (other keys and scale 0 change nothing).
    void Key(int vkey);

private:
    void Place();
    int Cells() const { return base::day_scale::labels(scale_); }

    int client_width_ = 0;
    int cell_width_ = 0;
    int scale_ = 0;
    int offset_ = 0;
    int first_visible_ = 0, last_visible_ = 0;
    int anchor_hour_ = 0, anchor_minute_ = 0;
    bool reanchor_ = false;
};

class CVideoRecordTimeCtrl : public QWidget {
public:
    // skin_folder: where "RecPlayCtr.bmp" lies (the zoom buttons).
    explicit CVideoRecordTimeCtrl(const std::string& skin_folder = {}, QWidget* parent = nullptr);

    // The host and this control's id, for WM_TIMELINE_PICKED.
    bool Create(const QRect& rect, QWidget* parent, HWND host, int id);

    void SetCurrentTime(int row, int hour, int minute, int second);  // any thread
    void SetPositionShown(int row, bool shown);
    void SetClickedDate(int year, int month, int day);
    time_t GetClickedTime() const;
    TlTime ClickedTimeOfDay() const { return picked_; }
    void AddSpan(int row, const _recfile_info_t& span);
    void ClearSpans(int row);
    int GetSpanCount(int row) const;
    bool GetSpan(RecSpanBlock* out, int row, int index) const;
    // The first span holding the picked time of day on its start date.
    bool FindSpanAt(int row, time_t* out_time, int* out_index) const;

    TimeLineModel& model() { return model_; }
    int position_seconds(int row) const;
    bool position_shown(int row) const;
    const std::string& hover_text() const { return hover_; }

    QImage Render();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void leaveEvent(QEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;

private:
    struct Row {
        std::atomic<int> position{0};  // seconds of the day
        bool shown = false;
        std::vector<_recfile_info_t> spans;
    };
    void Paint(QPainter& p);
    int ButtonAt(const QPoint& pt) const;
    QRect ButtonRect(int b) const;

    TimeLineModel model_;
    std::array<Row, kTlRows> rows_;
    CControlNotify notify_;
    QImage buttons_;
    int year_ = 1970, month_ = 1, day_ = 1;
    TlTime picked_;
    std::string hover_;
    int hover_x_ = 0;
    int pointer_x_ = 0;
    bool pointer_shown_ = false, pointer_armed_ = false;
    int pressed_row_ = -1;
    bool button_down_ = false;
    qint64 press_ms_ = 0;
    int last_x_ = 0;
    qint64 last_release_ms_ = -100000;
    int hovered_button_ = -1, pressed_button_ = -1;
};

}  // namespace plugra
