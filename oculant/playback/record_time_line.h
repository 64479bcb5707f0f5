// The 24-hour record time line of the playback work area without a screen:
// four rows (one per playback pane) of recordings drawn as bars over a scale
// of hours, a play cursor per row, six zoom steps, scrolling by drag and keys,
// the time under the mouse, and clicks and drags on a row that ask the row's
// pane to seek. The window (video_record_time_ctrl) paints what this holds and
// feeds it the mouse and the keys.
//
// Geometry, in client pixels (left and top 0): a label column of 80 pixels,
// the scale from x = 80 to width - 10, a header of 36 pixels and rows of 25.
// The scale (base::day_scale: zoom steps, cells, labels, keys) is twelve cells
// wide whatever the zoom: cell width W = (width - 90) / 12, label j at
// x = 80 + scroll + j * W.
//
// Times on the scale are seconds of a row's day in local time (0 .. 86400):
// a click maps to the second nearest the pointer at every zoom, and a
// recording is clipped to the searched day, so one that runs over midnight
// keeps the part that lies in the day.
//
// GUI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "NET_CU_API.h"
#include "base/day_scale.h"

namespace playback {

// One recording of a row as the searching pane found it (96 bytes).
struct _recfile_info_t {
    uint32_t colour;  // 0x00BBGGRR of its bar
    int32_t download_state;
    _NET_CU_RECORD_ENTRY item;
};
static_assert(sizeof(_recfile_info_t) == 96);

inline constexpr int kTimeLineRows = 4;
inline constexpr int kLabelWidth = 80, kRightMargin = 10, kHeaderHeight = 36, kRowHeight = 25;
using base::day_scale::kDaySeconds;

// W for a client width; 0 when the control is too narrow for a scale.
int CellWidth(int client_width);
// Pixels from the scale's origin of a second of the day: whole cells, then the
// fraction of the cell times W, truncated, plus one when the rest is more than
// a half (a rest of exactly a half rounds down).
int SecondToPixel(int scale, int cell_width, int second);
int TimeToPixel(int scale, int cell_width, int hour, int minute, int second);
// The second of the day nearest a pixel from the scale's origin; -1 outside the
// day's cells. SecondToPixel of the result is that pixel wherever a pixel spans
// at least a second.
int PixelToSecond(int scale, int cell_width, int pixel);
// The bar colour of a record type: red for alarm kinds (a bit of 0xEC and none of
// 0x12, type not -1), else light blue.
uint32_t RecordColour(int32_t record_type);
inline constexpr uint32_t kColourAlarm = 0x0000FF, kColourRecord = 0xFFA346;

// Local midnight of a calendar day (daylight saving as the system says).
time_t DayStart(int year, int month, int day);
// The local time of a second of that day (hour, minute, second on the day's
// date, daylight saving as in force then).
time_t DayTime(time_t day_start, int second);
// The second of the day of a time: 0 for times before the day, kDaySeconds for
// times after it.
int SecondOnDay(time_t t, time_t day_start);

class RecordTimeLine {
public:
    struct Row {
        std::string label;      // at most 15 bytes
        int cursor_second = 0;  // the play cursor's second of the day
        bool cursor_shown = false;
        std::vector<_recfile_info_t> records;
        bool searched = false;
        time_t day = 0;  // local midnight of the searched day
    };
    struct Label {
        int x;
        std::string text;
    };
    struct Bar {
        int row, left, right;
        uint32_t colour;
    };

    RecordTimeLine();

    void SetClientSize(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }
    int cell_width() const { return w_; }
    int scale() const { return scale_; }
    int scroll() const { return scroll_; }
    int label_count() const { return base::day_scale::labels(scale_); }
    int first_visible() const { return first_visible_; }
    int last_visible() const { return last_visible_; }
    // Client x of label 0.
    int origin() const { return kLabelWidth + scroll_; }

    // Rows; indexes outside 0..3 are ignored.
    const Row& row(int r) const { return rows_[size_t(r)]; }
    void SetRowLabel(int row, const std::string& text);
    void AddSpan(int row, const _recfile_info_t& record);
    void ClearRow(int row);
    int GetSpanCount(int row) const;
    // Copy of record i's item; false when i is outside the row's records.
    bool GetSpan(int row, int i, _NET_CU_RECORD_ENTRY* out) const;
    // Record i's download state; false (nothing written) when i is outside the row's records.
    bool SetDownloadState(int row, int i, int32_t state);
    // Marks the row searched for a day (its bars are drawn only then).
    void SetRowSearched(int row, bool searched, time_t day = 0);
    // Shows the cursor at that time; true when its place changed.
    bool SetCursorTime(int row, int hour, int minute, int second);
    void SetCursorVisible(int row, bool shown);
    // The time the last click or drag chose, as a second of the day.
    int seek_second() const { return seek_; }

    void Zoom(int direction);  // 0 in, 1 out
    int HitTestCell(int x) const;
    int HitTestButton(int x, int y) const;
    // The zoom buttons' rectangles (left, top, right, bottom), for an image size.
    void SetButtonImageSize(int width, int height);
    std::array<int, 4> ButtonRect(int button) const;
    // Time of day under a client x; false (nothing written) outside the cells.
    bool PixelToTime(int x, int* hour, int* minute, int* second) const;

    // Input. The results say what to repaint and what the owner must do.
    void OnLButtonDown(int x, int y, int64_t now_ms);
    void OnMouseMove(int x, int y, bool button_held, int64_t now_ms);
    // The row whose pane is asked to seek to seek_second(), -1 for none.
    int OnLButtonUp(int x, int y);
    void OnMouseLeave();
    void OnWheel(int delta);
    // A key of base::day_scale::Key; true when the key was the control's.
    bool OnKey(int key);

    // What the window paints.
    std::vector<Label> VisibleLabels() const;
    std::vector<Bar> Bars() const;
    const std::string& hover_text() const { return hover_; }
    int hover_x() const { return hover_x_; }
    bool dragging() const { return dragging_; }
    int drag_x() const { return kLabelWidth + drag_; }
    int pressed_row() const { return pressed_row_; }
    int hovered_button() const { return hovered_button_; }
    int pressed_button() const { return pressed_button_; }
    // The cursor of a row as a client x, -1 when hidden or outside the scale.
    int CursorX(int row) const;
    // The row at a client y, -1 for none.
    int RowAt(int y) const;

private:
    // The paint's bookkeeping: the offset after a zoom, the visible labels
    // and the anchor (the first visible label's time).
    void Relayout();
    bool InScale(int x) const { return x >= kLabelWidth && x < width_ - kRightMargin; }
    void SetHover(int x);

    std::array<Row, kTimeLineRows> rows_;
    int width_ = 0, height_ = 0, w_ = 0;
    int scale_ = 0, scroll_ = 0;
    bool zoom_changed_ = false;
    int anchor_hour_ = 0, anchor_minute_ = 0;
    int first_visible_ = 0, last_visible_ = 0;
    int seek_ = 0;
    int drag_ = 0;
    bool held_ = false, dragging_ = false;
    int hovered_button_ = -1, pressed_button_ = -1, pressed_row_ = -1;
    int64_t press_ms_ = 0;
    int last_x_ = 0, last_y_ = 0;
    std::string hover_;
    int hover_x_ = 0;
    int image_w_ = 16, image_h_ = 16;
};

}  // namespace playback
