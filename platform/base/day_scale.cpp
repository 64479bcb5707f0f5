/*
 * Does the arithmetic of a day's time scale that can be zoomed and scrolled: cell lengths, label
 * texts, which labels fall inside a window, and the scroll offset after a key. The label range
 * found by visible_labels is what offset_after_key uses to stop at either end.
 */
#include "base/day_scale.h"

#include <algorithm>
#include <cstdio>

namespace base::day_scale {
namespace {

constexpr int kCellSeconds[kScales] = {7200, 3600, 1800, 900, 600, 300};

}  // namespace

int cell_seconds(int scale) { return kCellSeconds[std::clamp(scale, 0, kScales - 1)]; }

int cells(int scale) { return kDaySeconds / cell_seconds(scale); }

int labels(int scale) { return cells(scale) + 1; }

// The hour wraps, so a label at 24 hours reads 00:00.
std::string label(int scale, int cell) {
    const int seconds = cell * cell_seconds(scale);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", seconds / 3600 % 24, seconds / 60 % 60);
    return text;
}

int cell_of(int scale, int hour, int minute) {
    return (hour * 3600 + minute * 60) / cell_seconds(scale);
}

Visible visible_labels(int scale, int origin, int cell_width, int left, int right) {
    Visible v;
    for (int j = 0; j < labels(scale); ++j) {
        const int x = origin + j * cell_width;
        // The right edge is exclusive: origin -100, width 50 and window 0 to 200 give labels 2 to
        // 5, as label 6 lies at 200.
        if (x < left || x >= right) continue;
        if (v.first < 0) v.first = j;
        v.last = j;
    }
    return v;
}

bool is_key(int key) { return key >= kPageUp && key <= kDown; }

int offset_after_key(int key, int offset, Visible view, int scale, int cell_width) {
    const int last_label = labels(scale) - 1;
    // Offsets fall as the view moves to later times; this one puts the last label kCellsInView
    // cells from the window's start.
    const int end = -(last_label - kCellsInView) * cell_width;
    switch (key) {
        case kPageUp:
            if (view.first >= kCellsInView) return offset + kCellsInView * cell_width;
            return view.first > 0 ? 0 : offset;
        case kPageDown:
            return view.last + kCellsInView > last_label ? end : offset - kCellsInView * cell_width;
        case kEnd:
            return end;
        case kHome:
            return 0;
        case kLeft:
        case kUp:
            return view.last != last_label ? offset - cell_width : offset;
        case kRight:
        case kDown:
            return view.first != 0 ? offset + cell_width : offset;
        default:
            return offset;
    }
}

}  // namespace base::day_scale
