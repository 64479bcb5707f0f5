/*
 * Shows up to four hatched rectangles and lets the mouse add or move them. ScaleParamToDC turns
 * the loaded areas into picture pixels, the mouse handlers and setters work on those pixels, and
 * GetAreas maps them back. Until edited_ is set GetAreas returns loaded_ instead, so showing the
 * areas alone adds no rounding error. A press chooses the state, moves and the release act on it,
 * and the release or leaving the window returns it to kIdle.
 */
#include "draw_alarm_rect.h"

#include <algorithm>

namespace {

constexpr COLORREF kRed = 0x0000FF;

// Lines lie 10 pixels apart from the left and top. The right and bottom edges are drawn separately
// because the step need not land on them: a height of 25 gives lines at 0, 10 and 20, then one at
// 25.
void Hatch(HDC hdc, int left, int top, int right, int bottom) {
    for (int k = 0; 10 * k < bottom - top; ++k) {
        gdi::move_to(hdc, left, top + 10 * k, nullptr);
        gdi::line_to(hdc, right, top + 10 * k);
    }
    gdi::move_to(hdc, left, bottom, nullptr);
    gdi::line_to(hdc, right, bottom);
    for (int k = 0; 10 * k < right - left; ++k) {
        gdi::move_to(hdc, left + 10 * k, top, nullptr);
        gdi::line_to(hdc, left + 10 * k, bottom);
    }
    gdi::move_to(hdc, right, top, nullptr);
    gdi::line_to(hdc, right, bottom);
}

// Clamps before narrowing, so -5 becomes 0 and does not wrap to 65531.
uint16_t U16(int v) { return uint16_t(std::clamp(v, 0, 65535)); }

}  // namespace

CDrawAlarmRect::CDrawAlarmRect(const _NET_DEV_AREA& area)
    : CDrawVideoDCBase(kDrawArea), loaded_(area), area_(area) {
    SetRefSize(area.MaxWidth, area.MaxHeight);
}

void CDrawAlarmRect::EnableEdit(bool on) {
    std::lock_guard<std::mutex> g(lock_);
    edit_ = on;
    // Ends a drag in progress, so a half-drawn area also disappears from the picture.
    if (!on) state_ = kIdle;
}

bool CDrawAlarmRect::EditEnabled() const {
    std::lock_guard<std::mutex> g(lock_);
    return edit_;
}

void CDrawAlarmRect::ClearAreas() {
    std::lock_guard<std::mutex> g(lock_);
    area_.Count = 0;
    state_ = kIdle;
    edited_ = true;
}

void CDrawAlarmRect::SetFullScreenArea() {
    std::lock_guard<std::mutex> g(lock_);
    for (auto& r : area_.Rects) r = {};
    // The areas are held in picture pixels, so the full reference size is converted before it is
    // stored.
    area_.Rects[0] = {0, 0, U16(PicX(s_.ref_w)), U16(PicY(s_.ref_h))};
    area_.Count = 1;
    state_ = kIdle;
    edited_ = true;
}

_NET_DEV_AREA CDrawAlarmRect::GetAreas() const {
    std::lock_guard<std::mutex> g(lock_);
    if (!edited_) return loaded_;
    _NET_DEV_AREA out = loaded_;
    out.Count = area_.Count;
    for (int i = 0; i < kMaxAreas; ++i) {
        const _NET_DEV_RECT& r = area_.Rects[i];
        out.Rects[i] = i < Count() ? _NET_DEV_RECT{U16(RefX(r.Left)), U16(RefY(r.Top)),
                                                   U16(RefX(r.Right)), U16(RefY(r.Bottom))}
                                   : r;
    }
    return out;
}

void CDrawAlarmRect::GetRefSize(int* width, int* height) const {
    std::lock_guard<std::mutex> g(lock_);
    *width = s_.ref_w;
    *height = s_.ref_h;
}

// Converts in place, so it expects areas that are still in the reference size.
void CDrawAlarmRect::ScaleParamToDC() {
    for (int i = 0; i < Count(); ++i) {
        _NET_DEV_RECT& r = area_.Rects[i];
        r = {U16(PicX(r.Left)), U16(PicY(r.Top)), U16(PicX(r.Right)), U16(PicY(r.Bottom))};
    }
}

void CDrawAlarmRect::Draw(HDC hdc) {
    HGDIOBJ pen = gdi::create_pen(gdi::pen_solid, s_.line_width, kRed);
    gdi::select_object(hdc, pen);
    for (int i = 0; i < Count(); ++i) {
        const _NET_DEV_RECT& r = area_.Rects[i];
        Hatch(hdc, r.Left, r.Top, r.Right, r.Bottom);
    }
    if (state_ == kDrawing && start_.x < current_.x && start_.y < current_.y)
        Hatch(hdc, start_.x, start_.y, current_.x, current_.y);
    gdi::delete_object(pen);
}

void CDrawAlarmRect::LButtonDown(POINT p) {
    if (!edit_) return;
    POINT q = ToPicture(p.x, p.y);
    for (int i = 0; i < Count(); ++i) {
        const _NET_DEV_RECT& r = area_.Rects[i];
        // The left and top edges belong to the area, the right and bottom ones do not. Where areas
        // overlap, the one with the lowest index is picked.
        if (r.Left <= q.x && q.x < r.Right && r.Top <= q.y && q.y < r.Bottom) {
            picked_ = i;
            state_ = kMoving;
            // These distances stay fixed for the whole drag. An area from 50 to 150 grabbed at x =
            // 100 has 50 on both sides; at x = 20 it becomes 0 to 70, and back at x = 100 it is 50
            // to 150 again.
            grab_[0] = q.x - r.Left;
            grab_[1] = q.y - r.Top;
            grab_[2] = r.Right - q.x;
            grab_[3] = r.Bottom - q.y;
            return;
        }
    }
    // With all slots taken, a press outside the areas starts nothing.
    if (area_.Count < kMaxAreas) {
        state_ = kDrawing;
        start_ = current_ = q;
    }
}

void CDrawAlarmRect::MouseMove(bool left_down, int x, int y) {
    if (!edit_ || !left_down) return;
    POINT q = ToPicture(x, y);
    if (state_ == kMoving && picked_ >= 0 && picked_ < Count()) {
        _NET_DEV_RECT& r = area_.Rects[picked_];
        // Each edge on its own: an area pushed against a border shrinks.
        r.Left = U16(std::max(0, q.x - grab_[0]));
        r.Top = U16(std::max(0, q.y - grab_[1]));
        r.Right = U16(std::min(int(s_.picture_w), q.x + grab_[2]));
        r.Bottom = U16(std::min(int(s_.picture_h), q.y + grab_[3]));
        edited_ = true;
    } else if (state_ == kDrawing) {
        current_ = q;
    }
}

void CDrawAlarmRect::LButtonUp(POINT p) {
    if (!edit_) return;
    if (state_ == kDrawing) {
        POINT q = ToPicture(p.x, p.y);
        // A click, or a drag that ends above or left of its start, adds no area.
        if (start_.x < q.x && start_.y < q.y && area_.Count < kMaxAreas) {
            area_.Rects[area_.Count] = {U16(start_.x), U16(start_.y), U16(q.x), U16(q.y)};
            picked_ = area_.Count;
            area_.Count++;
            edited_ = true;
        }
        start_ = current_ = {};
    }
    state_ = kIdle;
}

// A half-drawn area is dropped, while an area being moved stays where the last move put it.
void CDrawAlarmRect::MouseLeave() {
    if (state_ == kDrawing) start_ = current_ = {};
    state_ = kIdle;
}
