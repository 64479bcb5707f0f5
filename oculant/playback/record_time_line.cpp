/*
 * Converts between seconds of a local day and pixels of a zoomable scale, and turns mouse, wheel
 * and key input into scrolling, zooming and a chosen second. Changes of size, zoom step or scroll
 * end in Relayout, which refreshes the visible label range and the anchor time; dragging, keys and
 * the painting getters then read these. A seek runs from OnLButtonDown, which notes the row, to
 * OnLButtonUp, which returns that row and leaves the second in seek_. SetClientSize has to come
 * first: until then the cell width is 0 and hit tests on the scale find nothing.
 */
#include "record_time_line.h"

#include <algorithm>
#include <cstdio>

#include "base/local_time.h"
#include "base/text_cut.h"

namespace playback {

namespace {

namespace day_scale = base::day_scale;

bool SameDate(const tm& a, const tm& b) { return a.tm_year == b.tm_year && a.tm_yday == b.tm_yday; }

}  // namespace

// The division drops the remainder: a client width of 1090 gives 1000 / 12 = 83, so twelve cells
// cover 996 pixels and the last 4 before the margin belong to no cell at the widest zoom.
int CellWidth(int client_width) {
    return std::max(0, (client_width - kLabelWidth - kRightMargin) / 12);
}

// With cells of 7200 seconds and W = 83, second 3700 gives 3700 * 83 / 7200 = 42 with a rest of
// 4700, more than half of 7200, so pixel 43. The clamp admits 86400 itself, so that a bar can end
// on the day's right edge.
int SecondToPixel(int scale, int cell_width, int second) {
    const int64_t cs = day_scale::cell_seconds(scale);
    const int64_t sec = std::clamp(second, 0, kDaySeconds);
    const int64_t cell = sec / cs, rem = sec % cs;
    int64_t p = rem * cell_width / cs;
    if (2 * (rem * cell_width % cs) > cs) ++p;
    return int(cell * cell_width + p);
}

int TimeToPixel(int scale, int cell_width, int hour, int minute, int second) {
    return SecondToPixel(scale, cell_width, hour * 3600 + minute * 60 + second);
}

int PixelToSecond(int scale, int cell_width, int pixel) {
    if (cell_width <= 0 || pixel < 0 || pixel >= day_scale::cells(scale) * cell_width) return -1;
    const int64_t cs = day_scale::cell_seconds(scale);
    const int64_t cell = pixel / cell_width, d = pixel % cell_width;
    // The second nearest the pixel's place in its cell (halves up).
    const int64_t t = (2 * d * cs + cell_width) / (2 * int64_t(cell_width));
    // Where a pixel spans half a second or less, the last one would round up to 86400; the cap
    // keeps the result inside the day.
    return int(std::min<int64_t>(cell * cs + t, kDaySeconds - 1));
}

// A bit of 0x12 outweighs the alarm bits: type 4 is an alarm, but type 6 also carries 0x02 and
// gets the normal colour, as does type 0.
uint32_t RecordColour(int32_t record_type) {
    const bool alarm = record_type != -1 && !(record_type & 0x12) && (record_type & 0xEC);
    return alarm ? kColourAlarm : kColourRecord;
}

time_t DayStart(int year, int month, int day) {
    return base::local_time(year, month, day, 0, 0, 0);
}

// Builds the time from the calendar date and a wall clock reading instead of adding seconds to
// midnight, which would be an hour off after a clock change. Second 25633 becomes 07:07:13.
time_t DayTime(time_t day_start, int second) {
    tm t{};
    localtime_r(&day_start, &t);
    return base::local_time(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, second / 3600,
                            second / 60 % 60, second % 60);
}

int SecondOnDay(time_t t, time_t day_start) {
    if (t < day_start) return 0;
    tm at{}, day{};
    localtime_r(&t, &at);
    localtime_r(&day_start, &day);
    // Earlier times have already returned, so another date here means a later day. A recording
    // that ends exactly at the next midnight therefore gets 86400 and its bar reaches the scale's
    // end.
    if (!SameDate(at, day)) return kDaySeconds;
    return at.tm_hour * 3600 + at.tm_min * 60 + at.tm_sec;
}

RecordTimeLine::RecordTimeLine() { Relayout(); }

void RecordTimeLine::SetClientSize(int width, int height) {
    width_ = width;
    height_ = height;
    Relayout();
}

void RecordTimeLine::Relayout() {
    w_ = CellWidth(width_);
    if (zoom_changed_) {
        zoom_changed_ = false;
        // Puts the cell holding the anchor time at the left edge, so a zoom keeps the first
        // visible time in place. The anchor still dates from the previous layout, so this must run
        // before the loop overwrites it.
        scroll_ = scale_ == 0 ? 0 : -day_scale::cell_of(scale_, anchor_hour_, anchor_minute_) * w_;
    }
    // The second pass is needed only when the first one resets the scroll, because the visible
    // labels must then be found again for the new origin.
    for (int pass = 0; pass < 2; ++pass) {
        first_visible_ = last_visible_ = 0;
        const day_scale::Visible v =
            w_ > 0 ? day_scale::visible_labels(scale_, origin(), w_, kLabelWidth,
                                               width_ - kRightMargin)
                   : day_scale::Visible{};
        if (v.first >= 0) {
            first_visible_ = v.first;
            last_visible_ = v.last;
            const int seconds = v.first * day_scale::cell_seconds(scale_);
            anchor_hour_ = (seconds / 3600) % 24;
            anchor_minute_ = seconds / 60 % 60;
        }
        if (first_visible_ != 0 || scroll_ == 0) break;
        scroll_ = 0;  // the day's start is in view: the scale sits at the left
    }
}

void RecordTimeLine::SetRowLabel(int row, const std::string& text) {
    if (row < 0 || row >= kTimeLineRows) return;
    rows_[size_t(row)].label = text.substr(0, base::utf8_cut(text.data(), text.size(), 15));
}

void RecordTimeLine::AddSpan(int row, const _recfile_info_t& record) {
    if (row < 0 || row >= kTimeLineRows) return;
    rows_[size_t(row)].records.push_back(record);
}

void RecordTimeLine::ClearRow(int row) {
    if (row < 0 || row >= kTimeLineRows) return;
    rows_[size_t(row)].records.clear();
}

int RecordTimeLine::GetSpanCount(int row) const {
    if (row < 0 || row >= kTimeLineRows) return 0;
    return int(rows_[size_t(row)].records.size());
}

bool RecordTimeLine::GetSpan(int row, int i, _NET_CU_RECORD_ENTRY* out) const {
    // GetSpanCount is 0 for a row out of range, so this one test also guards the row index.
    if (i < 0 || i >= GetSpanCount(row)) return false;
    *out = rows_[size_t(row)].records[size_t(i)].item;
    return true;
}

bool RecordTimeLine::SetDownloadState(int row, int i, int32_t state) {
    if (i < 0 || i >= GetSpanCount(row)) return false;
    rows_[size_t(row)].records[size_t(i)].download_state = state;
    return true;
}

void RecordTimeLine::SetRowSearched(int row, bool searched, time_t day) {
    if (row < 0 || row >= kTimeLineRows) return;
    rows_[size_t(row)].searched = searched;
    rows_[size_t(row)].day = day;
}

bool RecordTimeLine::SetCursorTime(int row, int hour, int minute, int second) {
    if (row < 0 || row >= kTimeLineRows) return false;
    Row& r = rows_[size_t(row)];
    const int at = std::clamp(hour * 3600 + minute * 60 + second, 0, kDaySeconds - 1);
    // Compares pixels, not seconds, to spare needless repaints: with 7200 seconds on 83 pixels a
    // pixel spans about 87 seconds, so a cursor advancing by single seconds seldom reports a move.
    // The exact second is stored either way.
    const bool moved = !r.cursor_shown ||
                       SecondToPixel(scale_, w_, at) != SecondToPixel(scale_, w_, r.cursor_second);
    r.cursor_second = at;
    r.cursor_shown = true;
    return moved;
}

void RecordTimeLine::SetCursorVisible(int row, bool shown) {
    if (row < 0 || row >= kTimeLineRows) return;
    rows_[size_t(row)].cursor_shown = shown;
}

// At either end of the zoom range the step stays and zoom_changed_ is not set, so Relayout keeps
// the current scroll.
void RecordTimeLine::Zoom(int direction) {
    if (direction == 0 && scale_ < day_scale::kScales - 1) {
        ++scale_;
        zoom_changed_ = true;
    } else if (direction == 1 && scale_ > 0) {
        --scale_;
        zoom_changed_ = true;
    }
    Relayout();
}

int RecordTimeLine::HitTestCell(int x) const {
    // Tested before dividing, since integer division truncates towards zero and would put a point
    // just left of the origin in cell 0.
    if (w_ <= 0 || x < origin()) return -1;
    const int cell = (x - origin()) / w_;
    return cell < day_scale::cells(scale_) ? cell : -1;
}

void RecordTimeLine::SetButtonImageSize(int width, int height) {
    image_w_ = std::max(1, width);
    image_h_ = std::max(1, height);
}

// With 16 by 16 images the header leaves (36 - 16) / 2 = 10 pixels above; button 0 spans x 15 to
// 31 and button 1 x 36 to 52, right edges excluded.
std::array<int, 4> RecordTimeLine::ButtonRect(int button) const {
    const int top = (kHeaderHeight - image_h_) / 2;
    const int left = 15 + button * (image_w_ + 5);
    return {left, top, left + image_w_, top + image_h_};
}

int RecordTimeLine::HitTestButton(int x, int y) const {
    for (int b = 0; b < 2; ++b) {
        const auto r = ButtonRect(b);
        if (x >= r[0] && x < r[2] && y >= r[1] && y < r[3]) return b;
    }
    return -1;
}

bool RecordTimeLine::PixelToTime(int x, int* hour, int* minute, int* second) const {
    if (HitTestCell(x) < 0) return false;
    const int s = PixelToSecond(scale_, w_, x - origin());
    if (s < 0) return false;
    *hour = s / 3600;
    *minute = s / 60 % 60;
    *second = s % 60;
    return true;
}

int RecordTimeLine::RowAt(int y) const {
    if (y < kHeaderHeight || y >= kHeaderHeight + kRowHeight * kTimeLineRows) return -1;
    return (y - kHeaderHeight) / kRowHeight;
}

// The row is not checked here, so callers must pass 0 to 3.
int RecordTimeLine::CursorX(int row) const {
    const Row& r = rows_[size_t(row)];
    if (!r.cursor_shown) return -1;
    const int x = origin() + SecondToPixel(scale_, w_, r.cursor_second);
    return InScale(x) ? x : -1;
}

void RecordTimeLine::SetHover(int x) {
    hover_x_ = x;
    int h, m, s;
    if (InScale(x) && PixelToTime(x, &h, &m, &s)) {
        char text[16];
        snprintf(text, sizeof text, "%02d:%02d:%02d", h, m, s);
        hover_ = text;
    } else {
        hover_.clear();
    }
}

void RecordTimeLine::OnLButtonDown(int x, int y, int64_t now_ms) {
    hovered_button_ = pressed_button_ = HitTestButton(x, y);
    press_ms_ = now_ms;
    last_x_ = x;
    last_y_ = y;
    held_ = true;
    pressed_row_ = RowAt(y);
    dragging_ = false;
    if (pressed_row_ >= 0) {
        drag_ = x - kLabelWidth;
        dragging_ = rows_[size_t(pressed_row_)].cursor_shown;
    }
}

void RecordTimeLine::OnMouseMove(int x, int y, bool button_held, int64_t now_ms) {
    hovered_button_ = HitTestButton(x, y);
    SetHover(x);
    // Movement in the first 10 ms after a press is ignored, so a slightly shaky click does not
    // scroll. held_ also rules out a button that went down elsewhere.
    if (!button_held || !held_ || now_ms - press_ms_ <= 10) return;
    if (y >= 0 && y <= kHeaderHeight && scale_ > 0) {
        if (x != last_x_) {
            const int dx = x - last_x_;
            // Dragging right stops once label 0 is visible, dragging left once the last label is.
            if ((dx > 0 && first_visible_ != 0) || (dx < 0 && last_visible_ != label_count() - 1)) {
                scroll_ += dx;
                Relayout();
            }
            // Updated even when the scroll was blocked, so reversing the drag takes effect at once
            // instead of first making up the overshoot.
            last_x_ = x;
            last_y_ = y;
        }
        return;
    }
    const int r = RowAt(y);
    if (r >= 0 && r == pressed_row_) {
        dragging_ = rows_[size_t(r)].cursor_shown;
        drag_ = x - kLabelWidth;
    } else if (y > kHeaderHeight) {
        dragging_ = false;
        // Forgetting the row makes leaving it final: coming back with the button still down does
        // not resume the drag, and the release asks for no seek.
        pressed_row_ = -1;
    }
}

int RecordTimeLine::OnLButtonUp(int x, int y) {
    int seek_row = -1;
    if (pressed_button_ >= 0 && HitTestButton(x, y) == pressed_button_) Zoom(pressed_button_);
    pressed_button_ = hovered_button_ = -1;
    const int r = RowAt(y);
    if (r >= 0 && x >= kLabelWidth && x <= width_ - kRightMargin) {
        const Row& row = rows_[size_t(r)];
        // A playing row seeks; a row with recordings takes the time to play from.
        const int s = PixelToSecond(scale_, w_, x - origin());
        // The release must be on the row that was pressed, and s is -1 beyond the last cell, so a
        // click there leaves seek_ and the cursor alone.
        if (r == pressed_row_ && (row.cursor_shown || !row.records.empty()) && s >= 0) {
            seek_ = s;
            SetCursorTime(r, s / 3600, s / 60 % 60, s % 60);
            drag_ = x - kLabelWidth;
            seek_row = r;
        } else if (r != pressed_row_) {
            pressed_row_ = -1;
        }
    }
    dragging_ = false;
    held_ = false;
    return seek_row;
}

void RecordTimeLine::OnMouseLeave() { hover_.clear(); }

void RecordTimeLine::OnWheel(int delta) { Zoom(delta > 0 ? 0 : 1); }

bool RecordTimeLine::OnKey(int key) {
    // A scale key is consumed even at the widest zoom, where there is nothing to scroll.
    if (!day_scale::is_key(key)) return false;
    if (scale_ > 0) {
        scroll_ =
            day_scale::offset_after_key(key, scroll_, {first_visible_, last_visible_}, scale_, w_);
        Relayout();
    }
    hover_.clear();
    return true;
}

std::vector<RecordTimeLine::Label> RecordTimeLine::VisibleLabels() const {
    std::vector<Label> out;
    for (int j = first_visible_; j <= last_visible_ && w_ > 0; ++j) {
        const int x = origin() + j * w_;
        if (InScale(x)) out.push_back({x, day_scale::label(scale_, j)});
    }
    return out;
}

std::vector<RecordTimeLine::Bar> RecordTimeLine::Bars() const {
    std::vector<Bar> out;
    for (int r = 0; r < kTimeLineRows; ++r) {
        const Row& row = rows_[size_t(r)];
        if (!row.searched || !row.day) continue;
        for (const _recfile_info_t& rec : row.records) {
            // Both ends are clipped to the searched day: a recording from 23:45 the evening before
            // to 00:05 runs from 0 to 300.
            const int from = SecondOnDay(time_t(rec.item.BeginTime), row.day);
            const int to = SecondOnDay(time_t(rec.item.EndTime), row.day);
            const int left = std::max(kLabelWidth, origin() + SecondToPixel(scale_, w_, from));
            const int right =
                std::min(width_ - kRightMargin, origin() + SecondToPixel(scale_, w_, to));
            // Drops bars scrolled out of view, and recordings wholly outside the day, whose two
            // ends clip to the same second.
            if (left < right) out.push_back({r, left, right, rec.colour});
        }
    }
    return out;
}

}  // namespace playback
