/*
 * Holds one video picture in memory and shows it in a window. A fill stores the picture as 32-bit
 * pixels or YV12 planes, an optional callback draws on a 32-bit copy, and Present composes the
 * picture or that copy with black bars onto a screen surface. The overlay step has to come between
 * the fill and Present for its drawing to appear with that picture. The shown_ mark decides
 * whether a repaint has anything to bring back.
 */
#include "direct_draw.h"

#include <cstring>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "display_log.h"
#include "picture.h"
#include "yuv_convert.h"

namespace glimra {

CDirectDraw::~CDirectDraw() {
    Lock lock(mutex_);
    DestroySurfaces();
}

// Mode 3 alone selects YV12. The fills look at the format of the surface that exists rather than
// at the mode, so a mode change takes effect when the surface is next created.
SurfaceFormat CDirectDraw::own_format() const {
    return surface_mode_ == 3 ? SurfaceFormat::yv12 : SurfaceFormat::rgb32;
}

bool CDirectDraw::create_video_surface(int width, int height) {
    if (!video_.create(width, height, own_format())) {
        display_log("CreateSurface error[%0x], %s", 0x80070057u, "DDERR_INVALIDPARAMS");
        return false;
    }
    return true;
}

long CDirectDraw::CreateSurfaces(const DisplayGuid*) {
    // Memory surfaces serve every monitor, so any device GUID is accepted.
    primary_ = true;
    if (!create_video_surface(picture_rect_.width(), picture_rect_.height())) {
        display_log("display card create sub surface error");
        DestroySurfaces();
        return -2;
    }
    return 0;
}

// Teardown also forgets the window and the overlay callback, so both must be set again before the
// card is reused. CreateSurfaces comes through here on failure, with the same loss.
void CDirectDraw::DestroySurfaces() {
    hook_.detach();
    hwnd_ = nullptr;
    primary_ = false;
    screen_.release();
    video_.release();
    rgb_copy_.release();
    overlay_ = nullptr;
    overlay_user_ = nullptr;
    shown_ = 0;
}

// The window is checked before the hook is attached to it. A failure returns -2 for a bad window
// or -3 for the hook, and leaves the surfaces in place.
long CDirectDraw::AttachWindow() {
    if (!window::is_window(hwnd_)) {
        display_log("display card set clipping wnd input param error");
        return -2;
    }
    if (!hook_.attach(hwnd_, this)) {
        display_log("display card set hook error");
        display_log("display card set clipping wnd hook error");
        return -3;
    }
    return 0;
}

bool CDirectDraw::ResizeSurfaces(const CLRect& picture) {
    if (!create_video_surface(picture.width(), picture.height())) {
        display_log("display card reset surface error");
        return false;
    }
    // The overlay copy must match the new picture size, but it is worth its memory only while a
    // callback is set; DrawOverlay creates one when it finds none.
    if (overlay_ && !rgb_copy_.create(picture.width(), picture.height(), SurfaceFormat::rgb32))
        return false;
    return true;
}

// Returns -2 without a surface and -1 when no converter can be had. A null picture or a length of
// zero or less is no error: it blanks the surface, takes no snapshot and returns 0.
long CDirectDraw::FillPacked(const void* picture, long length, TakenSnapshot* shot) {
    if (!video_.valid()) return -2;
    const int w = video_.width(), h = video_.height();
    if (picture && length > 0) {
        const size_t row = size_t(w) * 4;
        const size_t have = size_t(length);
        if (video_.format() == SurfaceFormat::rgb32) {
            // Rows back to back in the caller's buffer; never read past its
            // length, and rows it does not cover stay black.
            if (have < row * size_t(h)) video_.clear();
            // With width 4, height 3 and 40 bytes, a row is 16 bytes: two rows are copied whole
            // and the third gets the remaining 8.
            for (int r = 0; r < h && size_t(r) * row < have; ++r)
                std::memcpy(video_.bits() + size_t(r) * size_t(video_.pitch()),
                            static_cast<const uint8_t*>(picture) + size_t(r) * row,
                            std::min(row, have - size_t(r) * row));
        } else {
            // A YV12 surface takes 32-bit pixels only through a conversion;
            // a short picture is converted with its missing rows black.
            std::vector<uint8_t> padded;
            const uint8_t* in0 = static_cast<const uint8_t*>(picture);
            // The converter reads all h rows whatever the caller's length, so a short picture has
            // to be padded to full size first.
            if (have < row * size_t(h)) {
                padded.assign(row * size_t(h), 0);
                std::memcpy(padded.data(), picture, have);
                in0 = padded.data();
            }
            SwsContext* c = sws_getContext(w, h, AV_PIX_FMT_BGR0, w, h, AV_PIX_FMT_YUV420P,
                                           SWS_POINT, nullptr, nullptr, nullptr);
            if (!c) return -1;
            const uint8_t* in[4] = {in0, nullptr, nullptr, nullptr};
            int in_stride[4] = {int(row), 0, 0, 0};
            // The converter expects U before V, while YV12 stores V first, so the planes are
            // passed by name and not by their order in memory. Each chroma row is half the luma
            // pitch.
            uint8_t* out[4] = {video_.bits(), video_.u_plane(), video_.v_plane(), nullptr};
            int out_stride[4] = {video_.pitch(), video_.pitch() / 2, video_.pitch() / 2, 0};
            sws_scale(c, in, in_stride, 0, h, out, out_stride);
            sws_freeContext(c);
        }
        shot->take(snapshot_, w, h);
    } else {
        video_.clear();
    }
    return 0;
}

// Copies the part of the source that starts at the corner of picture_rect_ and has the surface's
// size. A missing plane or a pitch narrower than the surface blanks the picture and still returns
// 0.
long CDirectDraw::FillPlanar(const uint8_t* y, const uint8_t* u, const uint8_t* v, long pitch,
                             TakenSnapshot* shot) {
    if (!video_.valid()) return -2;
    const int w = video_.width(), h = video_.height();
    if (y && u && v && pitch >= w) {
        shot->take(snapshot_, w, h);
        const int top = picture_rect_.get().top, left = picture_rect_.get().left;
        const uint8_t* ys = y + pitch * top + left;
        // The top is halved before it is multiplied, so an odd top still lands on a whole chroma
        // row. With pitch 1920, top 100 and left 10 the luma offset is 192010 and the chroma
        // offset 48000 + 5 = 48005.
        const size_t coff = size_t((pitch * (top / 2)) / 2 + left / 2);
        const int cp = int(pitch / 2);
        if (video_.format() == SurfaceFormat::yv12) {
            for (int r = 0; r < h; ++r)
                std::memcpy(video_.bits() + size_t(r) * size_t(video_.pitch()), ys + r * pitch,
                            size_t(w));
            // Odd sizes keep their last chroma column and row.
            const size_t cw = std::min<size_t>(size_t(w + 1) / 2, size_t(cp));
            const int dp = video_.pitch() / 2;
            for (int r = 0; r < video_.chroma_height(); ++r) {
                std::memcpy(video_.v_plane() + size_t(r) * size_t(dp), v + coff + size_t(r) * cp,
                            cw);
                std::memcpy(video_.u_plane() + size_t(r) * size_t(dp), u + coff + size_t(r) * cp,
                            cw);
            }
        } else {
            // A 32-bit surface takes the planes converted, never their raw bytes.
            yuv420_to_rgb32(ys, int(pitch), u + coff, v + coff, cp, video_.bits(), w, h,
                            video_.pitch());
        }
    } else {
        video_.clear();
    }
    return 0;
}

// Expects the lock to be held and returns with it held, though it is open while the callback runs.
// Card state read before that gap may have changed after it.
void CDirectDraw::DrawOverlay(Lock& lock) {
    const DisplayOverlayCallback overlay = overlay_;
    if (!overlay) return;
    // The callback draws on a copy of the picture that this fill takes out of the card, so
    // the lock is let go while it draws; the copy is what this fill presents.
    MemSurface copy = std::move(rgb_copy_);
    if (!copy.valid() && !copy.create(video_.width(), video_.height(), SurfaceFormat::rgb32)) {
        display_log("===============off screen surface restore error[%0x]", 0u);
        return;
    }
    if (copier_.blit(video_, &copy, {0, 0, copy.width(), copy.height()})) {
        // The user pointer and the rectangle are copied while the lock is still held, because
        // another thread may replace them once it is open.
        void* user = overlay_user_;
        RECT pr = picture_rect_.get();
        lock.unlock();
        if (HDC dc = copy.get_dc()) {
            overlay(dc, &pr, user);
            gdi::release_dc(dc);
        }
        lock.lock();
    }
    // The card may have been torn down while the lock was open. primary_ is then false, and the
    // copy is dropped instead of being put back into a released card.
    if (primary_) rgb_copy_ = std::move(copy);
}

long CDirectDraw::Present() {
    if (!primary_ || !video_.valid()) return -2;
    if (!screen_.fit(window_rect_.as_window(), hwnd_)) return -1;
    // The picture covers only the display rectangle, so the rest of the window must be blackened
    // or old pixels would stay. For an 800x600 window showing rows 75 to 525, the top and bottom
    // bars are 75 rows each and the side bars are empty.
    if (aspect_mode_ != 0) {
        const RECT& w = window_rect_.get();
        const RECT& d = display_rect_.get();
        screen_.fill({w.left, w.top, d.left, w.bottom}, 0);
        screen_.fill({w.left, w.top, w.right, d.top}, 0);
        screen_.fill({d.right, w.top, w.right, w.bottom}, 0);
        screen_.fill({w.left, d.bottom, w.right, w.bottom}, 0);
    }
    // Both conditions matter: once the callback is removed, a leftover copy must not hide newer
    // pictures.
    const MemSurface& src = rgb_copy_.valid() && overlay_ ? rgb_copy_ : video_;
    if (!screen_.blit(src, display_rect_.as_window())) return -1;
    return screen_.present(hwnd_) ? 0 : -1;
}

void CDirectDraw::ClearWindow() {
    // Reset before the early return, so a later repaint does not bring the old picture back even
    // if the window could not be cleared.
    shown_ = 0;
    if (!primary_ || !screen_.fit(window_rect_.as_window(), hwnd_)) return;
    screen_.fill(window_rect_.as_window(), 0);
    screen_.present(hwnd_);
}

// The result says whether there was a picture to repaint, not whether presenting it succeeded.
int CDirectDraw::RepaintLast() {
    if (shown_) Present();
    return shown_;
}

}  // namespace glimra
