// The scale of a 24-hour time line, written once for every time line: the day in six zoom
// steps (scale 0 two hours a cell, then one hour, 30, 15, 10 and 5 minutes), twelve cells
// in view whatever the zoom, a label at each cell's start and one at the day's end (24:00,
// written 00:00), and the keys that move the view by a cell, by a page of twelve cells or
// to either end of the day.
//
// A view is an offset in pixels from the time line's left edge to the day's start (0 or
// negative) over cells of a width the time line chooses; each time line keeps its own
// margins and its own mapping of times to pixels.
#pragma once

#include <string>

namespace base::day_scale {

inline constexpr int kScales = 6;
inline constexpr int kDaySeconds = 86400;
inline constexpr int kCellsInView = 12;

// Seconds a cell lasts (scale clamped to 0..5), cells of the day, and labels of the day
// (one more than cells).
int cell_seconds(int scale);
int cells(int scale);
int labels(int scale);
// The label at the start of cell `cell` ("%02d:%02d", the day's end as 00:00).
std::string label(int scale, int cell);
// The cell that holds a time of day: where a zoom puts the view's first cell.
int cell_of(int scale, int hour, int minute);

// The first and last label whose x (origin + j * cell_width) lies in [left, right);
// -1 and -1 when none does.
struct Visible {
    int first = -1, last = -1;
};
Visible visible_labels(int scale, int origin, int cell_width, int left, int right);

// Virtual key codes of the keys a time line takes.
enum Key : int {
    kPageUp = 33,
    kPageDown = 34,
    kEnd = 35,
    kHome = 36,
    kLeft = 37,
    kUp = 38,
    kRight = 39,
    kDown = 40,
};
bool is_key(int key);
// The offset after `key`: Home and End go to the day's ends, Page Up and Page Down by
// twelve cells (no further than an end), Left and Up show the next cell unless the last
// label is in view, Right and Down the cell before unless the first is. Any other key
// keeps the offset.
int offset_after_key(int key, int offset, Visible view, int scale, int cell_width);

}  // namespace base::day_scale
