#include "direct_draw7.h"

#include <algorithm>
#include <cstring>

#include "display_log.h"
#include "picture.h"
#include "window/monitor.h"
#include "yuv_convert.h"

namespace glimra {

namespace {

bool same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

CDirectDraw7::~CDirectDraw7() {
    std::lock_guard lock(mutex_);
    teardown();
}

void CDirectDraw7::teardown() {
    hook_.detach();
    primary_ = false;
    screen_.release();
    offscreen_.release();
    overlay_ = nullptr;
    overlay_user_ = nullptr;
}

long CDirectDraw7::Destroy() {
    std::lock_guard lock(mutex_);
    teardown();
    return 0;
}

long CDirectDraw7::Create(const DisplayGuid*, long width, long height, HWND hwnd) {
    std::lock_guard lock(mutex_);
    if (width <= 0 || height <= 0) {
        display_log("display card input param error[%d, %d]", int(width), int(height));
        return -1;
    }
    teardown();
    picture_.right = int32_t(width);
    picture_.bottom = int32_t(height);
    primary_ = true;
    if (!offscreen_.create(int(width), int(height), SurfaceFormat::rgb32)) {
        display_log("display card create surface error[%0x], width=%d, height=%d", 0x80070057u,
                    int(width), int(height));
        display_log("display card create sub surface error");
        teardown();
        return -2;
    }
    if (hwnd) SetWnd(hwnd);
    return 0;
}

long CDirectDraw7::SetWnd(HWND hwnd) {
    std::lock_guard lock(mutex_);
    if (!window::is_window(hwnd)) {
        display_log("display card set clipping wnd input param error");
        attached_ = 0;
        return -2;
    }
    if (!hook_.attach(hwnd, this)) {
        display_log("display card set hook error");
        display_log("display card set clipping wnd hook error");
        return -3;
    }
    attached_ = 1;
    hwnd_ = hwnd;
    return 0;
}

void CDirectDraw7::update_destination(const RECT* dst) {
    if (attached_) {
        window::Rect wr;
        if (!window::screen_rect(hwnd_, &wr)) return;
        window_rect_ = wr;
        RECT as{wr.left, wr.top, wr.right, wr.bottom};
        if (!same(as, dest_)) {
            // Only the part of the window on its monitor is drawn, in that
            // monitor's coordinates. A window on no monitor keeps its whole
            // rectangle on the screen's coordinates.
            window::Rect mr{0, 0, 0, 0};
            HMONITOR m = window::monitor_from_window(hwnd_, false);
            if (m && window::monitor_rect(m, &mr)) {
                RECT d{std::max(wr.left, mr.left), std::max(wr.top, mr.top),
                       std::min(wr.right, mr.right), std::min(wr.bottom, mr.bottom)};
                if (d.right <= d.left || d.bottom <= d.top)
                    d = RECT{0, 0, 0, 0};
                else
                    d = RECT{d.left - mr.left, d.top - mr.top, d.right - mr.left,
                             d.bottom - mr.top};
                dest_ = d;
                monitor_rect_ = mr;
            } else {
                dest_ = as;
                monitor_rect_ = window::Rect{0, 0, 0, 0};
            }
        }
        if (aspect_mode_ != 0) {
            const long long ww = wr.width(), wh = wr.height();
            const long long pw = picture_.right - picture_.left;
            const long long ph = picture_.bottom - picture_.top;
            if (pw > 0 && ph > 0 && ww > 0 && wh > 0) {
                if (wh * pw > ww * ph) {
                    int t = int((wh - (ww * ph) / pw) / 2);
                    dest_.top += t;
                    dest_.bottom -= t;
                } else {
                    int t = int((ww - (wh * pw) / ph) / 2);
                    dest_.left += t;
                    dest_.right -= t;
                }
            }
        }
    } else if (dst && !same(*dst, dest_)) {
        dest_ = *dst;
        window_rect_ = window::Rect{dst->left, dst->top, dst->right, dst->bottom};
        monitor_rect_ = window::Rect{0, 0, 0, 0};
    }
}

window::Rect CDirectDraw7::dest_on_screen() const {
    return window::Rect{dest_.left + monitor_rect_.left, dest_.top + monitor_rect_.top,
                        dest_.right + monitor_rect_.left, dest_.bottom + monitor_rect_.top};
}

long CDirectDraw7::prepare(RECT* dst, RECT* src) {
    if (!src || (!attached_ && !dst)) return -1;
    const int w = src->right - src->left, h = src->bottom - src->top;
    if (w <= 0 || h <= 0 || src->left < 0 || src->top < 0) return -1;
    if (w != picture_.right - picture_.left || h != picture_.bottom - picture_.top) {
        if (!offscreen_.create(w, h, SurfaceFormat::rgb32)) {
            display_log("display card create surface error[%0x], width=%d, height=%d", 0x80070057u,
                        w, h);
            display_log("display card reset surface error");
            return -3;
        }
    }
    picture_ = *src;
    update_destination(dst);
    if (!offscreen_.valid()) return -1;
    return 0;
}

void CDirectDraw7::draw_overlay() {
    if (!overlay_) return;
    HDC dc = offscreen_.get_dc();
    if (!dc) return;
    RECT pr = picture_;
    overlay_(dc, &pr, overlay_user_);
    gdi::release_dc(dc);
}

long CDirectDraw7::blit(const YuvPlanes* planes) {
    if (!primary_) return -2;
    if (!screen_.fit(attached_ ? window_rect_ : dest_on_screen(), attached_ ? hwnd_ : nullptr))
        return -2;
    const bool drawn = planes ? screen_.blit(*planes, dest_on_screen())
                              : screen_.blit(offscreen_, dest_on_screen());
    if (!drawn) return -2;
    return screen_.present(attached_ ? hwnd_ : nullptr) ? 0 : -2;
}

long CDirectDraw7::Fill(const void* picture, long length, RECT* dst, RECT* src) {
    std::lock_guard lock(mutex_);
    long r = prepare(dst, src);
    if (r != 0) return r;
    const size_t row = size_t(offscreen_.width()) * 4;
    const size_t have = picture && length > 0 ? size_t(length) : 0;
    // Never more than the caller gave nor than the surface holds; rows the
    // picture does not cover are black.
    if (have < row * size_t(offscreen_.height())) offscreen_.clear();
    for (int y = 0; y < offscreen_.height() && size_t(y) * row < have; ++y)
        std::memcpy(offscreen_.bits() + size_t(y) * size_t(offscreen_.pitch()),
                    static_cast<const uint8_t*>(picture) + size_t(y) * row,
                    std::min(row, have - size_t(y) * row));
    draw_overlay();
    return blit();
}

long CDirectDraw7::FillYUV2(const uint8_t* y, const uint8_t* u, const uint8_t* v, long pitch,
                            RECT* dst, RECT* src) {
    std::lock_guard lock(mutex_);
    // Rows of the picture must fit in the planes' pitch.
    if (y && src && pitch < src->right - src->left) return -1;
    long r = prepare(dst, src);
    if (r != 0) return r;
    const int w = offscreen_.width(), h = offscreen_.height();
    if (y && u && v && pitch >= w) {
        if (snapshot_.requested)
            snapshot_.finish(snapshot_from_planes(snapshot_.path.c_str(), snapshot_.type, y, u, v,
                                                  int(pitch), w, h));
        if (!overlay_) {
            // Nothing draws over the picture: scale it in YUV straight onto
            // the window's area, converting only the pixels shown.
            YuvPlanes planes;
            planes.y = y;
            planes.u = u;
            planes.v = v;
            planes.y_pitch = int(pitch);
            planes.uv_pitch = int(pitch / 2);
            planes.width = w;
            planes.height = h;
            return blit(&planes);
        }
        yuv420_to_rgb32(y, int(pitch), u, v, int(pitch / 2), offscreen_.bits(), w, h,
                        offscreen_.pitch());
    } else {
        offscreen_.clear();
    }
    draw_overlay();
    return blit();
}

long CDirectDraw7::Reset() {
    std::lock_guard lock(mutex_);
    if (!primary_ || !offscreen_.valid()) return 0;
    offscreen_.clear();
    draw_overlay();
    // The whole surface over the whole window: the window goes black.
    if (attached_ && screen_.fit(window_rect_, hwnd_)) {
        screen_.blit(offscreen_, window_rect_);
        screen_.present(hwnd_);
    }
    return 0;
}

long CDirectDraw7::SetRateMode(unsigned long mode) {
    std::lock_guard lock(mutex_);
    aspect_mode_ = mode;
    if (primary_ && attached_ && screen_.valid()) {
        screen_.fill(dest_on_screen(), 0);
        screen_.present(hwnd_);
    }
    return 0;
}

long CDirectDraw7::SetSurfaceDC_CB(DisplayOverlayCallback callback, void* user) {
    std::lock_guard lock(mutex_);
    overlay_ = callback;
    overlay_user_ = user;
    return 0;
}

long CDirectDraw7::Capture(const char* path, int type, DisplaySnapshotCallback callback,
                           void* user) {
    std::lock_guard lock(mutex_);
    snapshot_.set(path, type, callback, user);
    return 0;
}

}  // namespace glimra
