/*
 * Puts a caller's picture on the attached window, or on the rectangle given with the fill when no
 * window is attached. Both fills start in prepare, which checks the rectangles, sizes the
 * off-screen surface and works out the destination, and both end in blit, which composes and
 * presents the screen surface. Create has to come first, because blit refuses to draw until
 * primary_ is set. The methods share one recursive lock, but it is let go around the overlay
 * callback, so card state read before the callback may be out of date after it.
 */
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
    Lock lock(mutex_);
    teardown();
}

// Callers hold the lock. The overlay callback goes too, so one set before Create has to be set
// again afterwards; the aspect mode and a pending snapshot are kept.
void CDirectDraw7::teardown() {
    hook_.detach();
    primary_ = false;
    screen_.release();
    offscreen_.release();
    overlay_ = nullptr;
    overlay_user_ = nullptr;
}

long CDirectDraw7::Destroy() {
    Lock lock(mutex_);
    teardown();
    return 0;
}

long CDirectDraw7::Create(const DisplayGuid*, long width, long height, HWND hwnd) {
    Lock lock(mutex_);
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
    // SetWnd's result is not passed on: a 0 from Create says that the surface exists, not that the
    // window was attached.
    if (hwnd) SetWnd(hwnd);
    return 0;
}

long CDirectDraw7::SetWnd(HWND hwnd) {
    Lock lock(mutex_);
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
    // From here on the window's own rectangle decides where pictures go, and the dst given to a
    // fill is ignored.
    attached_ = 1;
    hwnd_ = hwnd;
    return 0;
}

void CDirectDraw7::update_destination(const RECT* dst) {
    if (attached_) {
        window::Rect wr;
        // A window whose rectangle cannot be read keeps the previous destination.
        if (!window::screen_rect(hwnd_, &wr)) return;
        window_rect_ = wr;
        RECT as{wr.left, wr.top, wr.right, wr.bottom};
        // The aspect step below makes dest_ smaller than the window, so with an unmoved window the
        // next fill starts again from the full rectangle instead of shrinking it twice.
        if (!same(as, dest_)) {
            // Only the part of the window on its monitor is drawn, in that
            // monitor's coordinates. A window on no monitor keeps its whole
            // rectangle on the screen's coordinates.
            window::Rect mr{0, 0, 0, 0};
            HMONITOR m = window::monitor_from_window(hwnd_, false);
            if (m && window::monitor_rect(m, &mr)) {
                // For a monitor spanning 1920,0 to 3840,1080 and a window spanning 3600,100 to
                // 4000,400, the part kept is 3600 to 3840 across, stored as 1680,100 to 1920,400.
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
                // The shapes are compared by cross-multiplying, which avoids rounding. A 1920x1080
                // picture in an 800x600 window gives 1152000 > 864000, so it is 450 rows high and
                // top and bottom each move in by 75.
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

// Undoes the shift to monitor coordinates: a left edge of 1680 on a monitor starting at 1920 is
// 3600 again. Without a monitor the stored origin is 0,0 and nothing changes.
window::Rect CDirectDraw7::dest_on_screen() const {
    return window::Rect{dest_.left + monitor_rect_.left, dest_.top + monitor_rect_.top,
                        dest_.right + monitor_rect_.left, dest_.bottom + monitor_rect_.top};
}

long CDirectDraw7::prepare(RECT* dst, RECT* src) {
    if (!src || (!attached_ && !dst)) return -1;
    const int w = src->right - src->left, h = src->bottom - src->top;
    if (w <= 0 || h <= 0 || src->left < 0 || src->top < 0) return -1;
    // The surface's own size decides: a surface a fill put back may be of an older picture.
    if (w != offscreen_.width() || h != offscreen_.height()) {
        // On failure picture_ and dest_ still describe the previous picture.
        if (!offscreen_.create(w, h, SurfaceFormat::rgb32)) {
            display_log("display card create surface error[%0x], width=%d, height=%d", 0x80070057u,
                        w, h);
            display_log("display card reset surface error");
            return -3;
        }
    }
    // Must precede update_destination, whose aspect step reads the new picture's proportions.
    picture_ = *src;
    update_destination(dst);
    return 0;
}

MemSurface CDirectDraw7::take_surface() {
    // Moving it out leaves the card without a surface, so a fill made from inside the overlay
    // callback gets its own canvas and cannot draw on this one.
    MemSurface surface = std::move(offscreen_);
    if (!surface.valid())
        surface.create(picture_.right - picture_.left, picture_.bottom - picture_.top,
                       SurfaceFormat::rgb32);
    return surface;
}

void CDirectDraw7::put_back(MemSurface surface) {
    // A surface made meanwhile (another fill, a new size) stays; prepare sizes it anyway.
    if (!offscreen_.valid() && primary_) offscreen_ = std::move(surface);
}

void CDirectDraw7::draw_overlay(Lock& lock, MemSurface& canvas) {
    const DisplayOverlayCallback overlay = overlay_;
    if (!overlay) return;
    void* user = overlay_user_;
    // The callback gets a copy of the rectangle, so changing it does not alter the card.
    RECT pr = picture_;
    lock.unlock();
    if (HDC dc = canvas.get_dc()) {
        overlay(dc, &pr, user);
        gdi::release_dc(dc);
    }
    // Taken again even when there was no device context, because the callers go on to use the
    // card's members.
    lock.lock();
}

long CDirectDraw7::blit(const YuvPlanes* planes, const MemSurface* surface) {
    if (!primary_) return -2;
    // With a window the screen surface covers all of it, though the picture is drawn only on the
    // destination; without one it covers just the destination.
    if (!screen_.fit(attached_ ? window_rect_ : dest_on_screen(), attached_ ? hwnd_ : nullptr))
        return -2;
    const bool drawn =
        planes ? screen_.blit(*planes, dest_on_screen()) : screen_.blit(*surface, dest_on_screen());
    if (!drawn) return -2;
    return screen_.present(attached_ ? hwnd_ : nullptr) ? 0 : -2;
}

long CDirectDraw7::Fill(const void* picture, long length, RECT* dst, RECT* src) {
    // Declared before the lock so that it is destroyed after it: letting go of the last reference
    // while the lock is held would destroy a locked mutex.
    CardHold hold(this);
    Lock lock(mutex_);
    long r = prepare(dst, src);
    if (r != 0) return r;
    MemSurface canvas = take_surface();
    const size_t row = size_t(canvas.width()) * 4;
    const size_t have = picture && length > 0 ? size_t(length) : 0;
    // Never more than the caller gave nor than the surface holds; rows the
    // picture does not cover are black.
    if (have < row * size_t(canvas.height())) canvas.clear();
    // At 640x480 a row is 2560 bytes, so a length of 5000 fills row 0, copies 2440 bytes into row
    // 1 and leaves the rest black.
    for (int y = 0; y < canvas.height() && size_t(y) * row < have; ++y)
        std::memcpy(canvas.bits() + size_t(y) * size_t(canvas.pitch()),
                    static_cast<const uint8_t*>(picture) + size_t(y) * row,
                    std::min(row, have - size_t(y) * row));
    draw_overlay(lock, canvas);
    r = blit(nullptr, &canvas);
    put_back(std::move(canvas));
    return r;
}

long CDirectDraw7::FillYUV2(const uint8_t* y, const uint8_t* u, const uint8_t* v, long pitch,
                            RECT* dst, RECT* src) {
    CardHold hold(this);
    TakenSnapshot shot;
    long r;
    {
        Lock lock(mutex_);
        // Rows of the picture must fit in the planes' pitch.
        if (y && src && pitch < src->right - src->left) return -1;
        r = prepare(dst, src);
        if (r != 0) return r;
        // After prepare these equal the size of src, so they serve as the picture's size on both
        // paths.
        const int w = offscreen_.width(), h = offscreen_.height();
        // A missing plane is not an error: the picture is shown black, and a pending snapshot goes
        // on waiting for a fill with all three.
        const bool planes = y && u && v && pitch >= w;
        if (planes) shot.take(snapshot_, w, h);
        if (planes && !overlay_) {
            // Nothing draws over the picture: scale it in YUV straight onto
            // the window's area, converting only the pixels shown.
            YuvPlanes p;
            p.y = y;
            p.u = u;
            p.v = v;
            p.y_pitch = int(pitch);
            p.uv_pitch = int(pitch / 2);
            p.width = w;
            p.height = h;
            r = blit(&p, nullptr);
        } else {
            MemSurface canvas = take_surface();
            if (planes)
                yuv420_to_rgb32(y, int(pitch), u, v, int(pitch / 2), canvas.bits(), w, h,
                                canvas.pitch());
            else
                canvas.clear();
            draw_overlay(lock, canvas);
            r = blit(nullptr, &canvas);
            put_back(std::move(canvas));
        }
    }
    // From the caller's planes, which stay valid until the fill returns.
    if (shot.request.pending())
        shot.request.report(snapshot_from_planes(shot.request.path(), shot.request.type(), y, u, v,
                                                 int(pitch), shot.width, shot.height));
    return r;
}

long CDirectDraw7::Reset() {
    CardHold hold(this);
    Lock lock(mutex_);
    if (!primary_) return 0;
    MemSurface canvas = take_surface();
    if (!canvas.valid()) return 0;
    canvas.clear();
    // The callback may close the card, which is why primary_ is tested a second time before
    // drawing.
    draw_overlay(lock, canvas);
    // The whole surface over the whole window: the window goes black.
    if (primary_ && attached_ && screen_.fit(window_rect_, hwnd_)) {
        screen_.blit(canvas, window_rect_);
        screen_.present(hwnd_);
    }
    put_back(std::move(canvas));
    return 0;
}

unsigned long CDirectDraw7::GetRateMode() {
    Lock lock(mutex_);
    return aspect_mode_;
}

long CDirectDraw7::SetRateMode(unsigned long mode) {
    Lock lock(mutex_);
    aspect_mode_ = mode;
    // dest_ still holds the area of the last picture. It is blanked now because the next fill may
    // use a smaller area and would leave old pixels around it.
    if (primary_ && attached_ && screen_.valid()) {
        screen_.fill(dest_on_screen(), 0);
        screen_.present(hwnd_);
    }
    return 0;
}

long CDirectDraw7::SetSurfaceDC_CB(DisplayOverlayCallback callback, void* user) {
    Lock lock(mutex_);
    overlay_ = callback;
    overlay_user_ = user;
    return 0;
}

long CDirectDraw7::Capture(const char* path, int type, DisplaySnapshotCallback callback,
                           void* user) {
    // One request waits at a time, and a new one displaces it. FillYUV2 serves it; Fill does not
    // look at it.
    SnapshotRequest replaced = [&] {
        Lock lock(mutex_);
        return snapshot_.exchange(SnapshotRequest(path, type, callback, user));
    }();
    replaced.report(-1);  // after the lock: the caller's function may call any export
    return 0;
}

}  // namespace glimra
