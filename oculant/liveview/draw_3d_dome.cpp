/*
 * Turns mouse input on a preview pane into PTZ records for a dome. Press, moves and release shape
 * a box in window coordinates, and the release converts it into centre offsets and a zoom; the
 * wheel builds a record with a zoom alone. Both put the record in pending_ with the target that is
 * set at that moment, and Flush later sends what has gathered.
 */
#include "draw_3d_dome.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace {
constexpr COLORREF kRed = 0x0000FF;
}

CDraw3DDomeCtrl::CDraw3DDomeCtrl(CDeviceObjMgr& mgr) : CDrawVideoDCBase(kDraw3D), mgr_(mgr) {}

void CDraw3DDomeCtrl::SetDevChannel(int32_t dev_id, int32_t channel_id) {
    std::lock_guard<std::mutex> g(lock_);
    dev_id_ = dev_id;
    channel_id_ = channel_id;
}

_NET_DEV_PTZ_CTRL CDraw3DDomeCtrl::Command() {
    _NET_DEV_PTZ_CTRL c{};
    c.Action = kAction3D;
    c.Flag = 1;
    c.Speed = kSpeed;
    return c;
}

int32_t CDraw3DDomeCtrl::Zoom(const _NET_DEV_PTZ_CTRL& cmd) {
    int32_t z = 0;
    std::memcpy(&z, cmd.Name, sizeof z);  // the fifth word of the record
    return z;
}

// Example: the box (100, 100)-(300, 200) in an 800 x 600 window has its centre at (200, 150). A is
// (200 - 400) * 10000 / 800 = -2500 and B is also -2500. The zoom is the smaller of 8000 / 200 =
// 40 and 6000 / 100 = 60, so 40, which keeps the whole box in view.
bool CDraw3DDomeCtrl::CalcZoomTarget(int x1, int y1, int x2, int y2, unsigned w, unsigned h,
                                     _NET_DEV_PTZ_CTRL* cmd) {
    if (!w || !h) return false;
    const int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
    const int cx = (x1 < x2 ? x1 : x2) + (dx >> 1);
    const int cy = (y1 < y2 ? y1 : y2) + (dy >> 1);
    const int64_t W = w, H = h;
    // Offsets to the left or above are negative and travel as two's complement in the unsigned
    // field. The 64-bit W keeps the product from overflowing.
    cmd->A = uint32_t(int32_t((cx - (W >> 1)) * 10000 / W));
    cmd->B = uint32_t(int32_t((cy - (H >> 1)) * 10000 / H));
    int32_t zoom = 10;
    // A click or a flat box would divide by zero, so it keeps the zoom of 10 and only recentres.
    if (dx && dy) {
        const int64_t zx = W * 10 / dx, zy = H * 10 / dy;
        zoom = int32_t(zx < zy ? zx : zy);
    }
    std::memcpy(cmd->Name, &zoom, sizeof zoom);
    return true;
}

void CDraw3DDomeCtrl::GetBox(int* x1, int* y1, int* x2, int* y2) const {
    std::lock_guard<std::mutex> g(lock_);
    *x1 = x1_;
    *y1 = y1_;
    *x2 = x2_;
    *y2 = y2_;
}

void CDraw3DDomeCtrl::Draw(HDC hdc) {
    // All zeros stands for no box.
    if (!x1_ && !y1_ && !x2_ && !y2_) return;
    HGDIOBJ pen = gdi::create_pen(gdi::pen_solid, s_.line_width, kRed);
    gdi::select_object(hdc, pen);
    const int l = ToPicture(x1_, y1_).x, t = ToPicture(x1_, y1_).y;
    const int r = ToPicture(x2_, y2_).x, b = ToPicture(x2_, y2_).y;
    POINT p[5] = {{l, t}, {r, t}, {r, b}, {l, b}, {l, t}};
    gdi::polyline(hdc, p, 5);
    gdi::delete_object(pen);
}

void CDraw3DDomeCtrl::LButtonDown(POINT p) {
    x1_ = x2_ = p.x;
    y1_ = y2_ = p.y;
    pressed_ = true;
}

void CDraw3DDomeCtrl::MouseMove(bool left_down, int x, int y) {
    if (!left_down || !pressed_) return;
    x2_ = x;
    y2_ = y;
}

void CDraw3DDomeCtrl::LButtonUp(POINT p) {
    if (!pressed_) return;  // a release without its press (the press went elsewhere)
    pressed_ = false;
    x2_ = p.x;
    y2_ = p.y;
    _NET_DEV_PTZ_CTRL cmd = Command();
    const bool sized = CalcZoomTarget(x1_, y1_, x2_, y2_, s_.window_w, s_.window_h, &cmd);
    // Cleared even when nothing is queued, so the next drawing shows no box.
    x1_ = y1_ = x2_ = y2_ = 0;
    if (sized && dev_id_) pending_.push_back(PtzTarget{dev_id_, channel_id_, cmd});
}

void CDraw3DDomeCtrl::MouseWheel(bool forward, int, int) {
    forward_ = forward;
    _NET_DEV_PTZ_CTRL cmd = Command();
    // A and B stay 0 from Command, so the wheel does not shift the centre.
    const int32_t zoom = forward ? kWheelStep : -kWheelStep;
    std::memcpy(cmd.Name, &zoom, sizeof zoom);
    if (dev_id_) pending_.push_back(PtzTarget{dev_id_, channel_id_, cmd});
}

// Takes lock_ itself, so the caller must not hold it. The swap empties the queue under the lock,
// and each record is sent once.
void CDraw3DDomeCtrl::Flush() {
    std::vector<PtzTarget> out;
    {
        std::lock_guard<std::mutex> g(lock_);
        out.swap(pending_);
    }
    for (const PtzTarget& t : out) mgr_.PtzControl(t);
}
