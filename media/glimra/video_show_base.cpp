/*
 * Holds the part of a video card that does not depend on how surfaces are made: it checks input,
 * works out where the picture goes and runs the steps of a fill under the card's lock. Create
 * prepares the surfaces, then each fill resizes them if needed, copies the picture, draws the
 * overlay and presents. Capture only leaves a request behind; a later fill takes it and writes the
 * file once the lock is released.
 */
#include "video_show_base.h"

#include "display_log.h"

namespace glimra {

// Returns the largest centred rectangle of the wanted shape inside the window; an unlisted mode
// fills the window. In mode 2 an 800 x 800 window has m = 1, below 1.33, so t = (800 - 600) / 2 =
// 100 and the result is 800 x 600 with bars above and below.
CLRect aspect_rect(const CLRect& window, unsigned long mode, int pw, int ph) {
    double a, reciprocal;
    switch (mode) {
        case 1:
            if (pw <= 0 || ph <= 0) return window;
            a = double(pw) / double(ph);
            reciprocal = double(ph) / double(pw);
            break;
        case 2:
            a = 1.3333333333333333;
            reciprocal = 0.75;
            break;
        case 3:
            a = 1.7777777777777777;
            reciprocal = 0.5625;
            break;
        default:
            return window;
    }
    const int w = window.width(), h = window.height();
    if (w <= 0 || h <= 0) return window;
    const double m = double(w) / double(h);
    CLRect r = window;
    if (m > a) {
        // The halving rounds down, so with an odd difference the result stays one pixel wider: 5
        // spare columns give t = 2.
        int t = (w - int(a * h)) / 2;
        r.rect_.left += t;
        r.rect_.right -= t;
    } else if (m < a) {
        int t = (h - int(w * reciprocal)) / 2;
        r.rect_.top += t;
        r.rect_.bottom -= t;
    }
    return r;
}

long CVideoShowBase::SetSurfaceFormat(long mode) {
    surface_mode_ = mode;
    return 0;
}

// Earlier surfaces go first, even if the new size is then refused. Until a fill brings the real
// window position, the window rectangle is just the picture's size at the origin.
long CVideoShowBase::Create(const DisplayGuid* guid, long width, long height, HWND hwnd) {
    Lock lock(mutex_);
    DestroySurfaces();
    if (width <= 0 || height <= 0) {
        display_log("display card input param error[%d, %d]", int(width), int(height));
        return -1;
    }
    picture_rect_ = CLRect(0, 0, int(width), int(height));
    window_rect_ = picture_rect_;
    // A window at the screen's origin never changes its rectangle, so the
    // display rectangle must not wait for a change to be computed.
    update_display_rect();
    hwnd_ = hwnd;
    long r = CreateSurfaces(guid);
    if (r != 0) {
        DestroySurfaces();
        return r;
    }
    if (hwnd_) AttachWindow();
    return 0;
}

long CVideoShowBase::Destroy() {
    Lock lock(mutex_);
    DestroySurfaces();
    return 0;
}

// The common path of the fills; the functor copies the picture while the lock is held. Returns -1
// for refused input, -200 when surfaces cannot be rebuilt after a failed copy, otherwise the
// result of Present.
template <class F>
long CVideoShowBase::fill_locked(RECT* dst, RECT* src, F&& fill) {
    Lock lock(mutex_);
    // Without a window the caller's rectangle says where the picture goes.
    const bool has_window = hwnd_ && window::is_window(hwnd_);
    if (!src || (!has_window && !dst)) return -1;
    CLRect s(*src);
    if (s.width() <= 0 || s.height() <= 0 || s.get().left < 0 || s.get().top < 0) return -1;
    // Only a change of size needs new surfaces. Going from {0,0,64,48} to {8,8,72,56} keeps them,
    // as both are 64 x 48.
    if (!(s == picture_rect_) &&
        (s.width() != picture_rect_.width() || s.height() != picture_rect_.height())) {
        // Leaving before picture_rect_ is updated keeps the old size on record, so the next fill
        // tries the resize again.
        if (!ResizeSurfaces(s)) return -1;
    }
    picture_rect_ = s;

    CLRect wr;
    window::Rect sr;
    if (has_window && window::screen_rect(hwnd_, &sr))
        wr = CLRect(sr.left, sr.top, sr.right, sr.bottom);
    else if (dst)
        wr = CLRect(*dst);
    else
        return -1;
    if (!(wr == window_rect_)) {
        window_rect_ = wr;
        update_display_rect();
    }

    if (fill() != 0) {
        if (!ResizeSurfaces(s)) return -200;
    } else {
        // The overlay gets the lock itself because it lets go of it around the caller's function;
        // the callers' CardHold keeps the card alive meanwhile.
        DrawOverlay(lock);
    }
    long r = Present();
    shown_ = 1;
    return r;
}

// Callers hold mutex_.
void CVideoShowBase::update_display_rect() {
    display_rect_ =
        aspect_rect(window_rect_, aspect_mode_, picture_rect_.width(), picture_rect_.height());
}

long CVideoShowBase::Fill(const void* picture, long length, RECT* dst, RECT* src) {
    // Declared outside fill_locked, so the reference outlasts the lock taken there: the card
    // cannot be destroyed while its own mutex is still held.
    CardHold hold(this);
    TakenSnapshot shot;
    const long r = fill_locked(dst, src, [&] { return FillPacked(picture, length, &shot); });
    if (shot.request.pending()) {
        // Whatever type was asked for, a packed picture gives a BMP.
        CPicture pic;
        pic.PrepareBmpPacked(picture, size_t(length), shot.width, shot.height);
        shot.request.report(pic.Write(shot.request.path()));
    }
    return r;
}

long CVideoShowBase::FillYUV2(const uint8_t* y, const uint8_t* u, const uint8_t* v, long pitch,
                              RECT* dst, RECT* src) {
    // Rows of the picture must fit in the planes' pitch.
    if (y && src && pitch < src->right) return -1;
    CardHold hold(this);
    TakenSnapshot shot;
    const long r = fill_locked(dst, src, [&] { return FillPlanar(y, u, v, pitch, &shot); });
    // From the caller's planes, which stay valid until the fill returns.
    if (shot.request.pending())
        shot.request.report(snapshot_from_planes(shot.request.path(), shot.request.type(), y, u, v,
                                                 int(pitch), shot.width, shot.height));
    return r;
}

long CVideoShowBase::FillYUV(const uint8_t* y, const uint8_t* u, const uint8_t* v, RECT* dst,
                             RECT* src) {
    if (!src) return -1;
    // The planes are taken as having no padding, so the pitch is the width. With a left edge above
    // 0 that pitch is less than the right edge, and FillYUV2 refuses the call.
    return FillYUV2(y, u, v, src->right - src->left, dst, src);
}

long CVideoShowBase::Reset() {
    Lock lock(mutex_);
    ClearWindow();
    return 0;
}

long CVideoShowBase::SetWnd(HWND hwnd) {
    Lock lock(mutex_);
    hwnd_ = hwnd;
    return AttachWindow();
}

long CVideoShowBase::SetSurfaceDC_CB(DisplayOverlayCallback callback, void* user) {
    Lock lock(mutex_);
    // Both values change under one lock, so a function is not paired with another one's user
    // pointer.
    overlay_ = callback;
    overlay_user_ = user;
    return 0;
}

int CVideoShowBase::Refresh() {
    Lock lock(mutex_);
    return RepaintLast();
}

// The rectangle is copied, and null switches the zoom off. Nothing is redrawn here.
long CVideoShowBase::SetDigitalZoom(const RECT* rect) {
    Lock lock(mutex_);
    if (rect) {
        zoom_active_ = 1;
        zoom_rect_ = CLRect(*rect);
    } else {
        zoom_active_ = 0;
        zoom_rect_ = CLRect();
    }
    return 0;
}

long CVideoShowBase::SetRateMode(unsigned long mode) {
    Lock lock(mutex_);
    aspect_mode_ = mode;
    // Uses the rectangles of the last fill, because a later fill recomputes only when the window's
    // rectangle changes.
    update_display_rect();
    return 0;
}

unsigned long CVideoShowBase::GetRateMode() {
    Lock lock(mutex_);
    return aspect_mode_;
}

long CVideoShowBase::Capture(const char* path, int type, DisplaySnapshotCallback callback,
                             void* user) {
    // One request can wait at a time. The lambda confines the lock to the exchange, and the older
    // request comes out to be told -1.
    SnapshotRequest replaced = [&] {
        Lock lock(mutex_);
        return snapshot_.exchange(SnapshotRequest(path, type, callback, user));
    }();
    replaced.report(-1);  // after the lock: the caller's function may call any export
    return 0;
}

}  // namespace glimra
