// Memory surfaces in place of display-hardware surfaces: an off-screen
// surface holds a picture in 32-bit RGB or YV12; the primary surface is the
// window's area, composed in memory and presented to the window.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "gdi/gdi.h"
#include "window/native_window.h"
#include "yuv_convert.h"

namespace glimra {

enum class SurfaceFormat { rgb32, yv12 };

// 32-bit pixels in someone's memory: a surface's or a window's picture buffer.
struct PixelView {
    uint8_t* bits = nullptr;
    int width = 0;
    int height = 0;
    int pitch = 0;
    bool valid() const { return bits && width > 0 && height > 0; }
};

// Colour over the part of `r` inside the pixels.
void fill_pixels(const PixelView& target, const window::Rect& r, uint32_t colour);

class MemSurface {
public:
    MemSurface() = default;
    MemSurface(const MemSurface&) = delete;
    MemSurface& operator=(const MemSurface&) = delete;
    // A move leaves the source without a surface (not valid).
    MemSurface(MemSurface&& o) noexcept { swap(o); }
    MemSurface& operator=(MemSurface&& o) noexcept {
        MemSurface gone(std::move(*this));
        swap(o);
        return *this;
    }
    void swap(MemSurface& o) noexcept {
        std::swap(width_, o.width_);
        std::swap(height_, o.height_);
        std::swap(pitch_, o.pitch_);
        std::swap(format_, o.format_);
        bits_.swap(o.bits_);
    }

    // A zeroed surface; false for a size <= 0 or above 16384.
    bool create(int width, int height, SurfaceFormat format);
    void release();
    bool valid() const { return width_ > 0; }

    int width() const { return width_; }
    int height() const { return height_; }
    int pitch() const { return pitch_; }
    SurfaceFormat format() const { return format_; }
    uint8_t* bits() { return bits_.data(); }
    const uint8_t* bits() const { return bits_.data(); }
    size_t size() const { return bits_.size(); }
    // YV12: the V plane follows the Y rows, the U plane the V rows; chroma
    // rows are pitch / 2 apart.
    uint8_t* v_plane() { return bits_.data() + size_t(pitch_) * size_t(height_); }
    uint8_t* u_plane() { return v_plane() + size_t(pitch_ / 2) * size_t(chroma_height()); }
    const uint8_t* v_plane() const { return bits_.data() + size_t(pitch_) * size_t(height_); }
    const uint8_t* u_plane() const {
        return v_plane() + size_t(pitch_ / 2) * size_t(chroma_height());
    }
    int chroma_height() const { return (height_ + 1) / 2; }
    // A YV12 surface's planes.
    YuvPlanes planes() const;

    void clear();
    // Black (colour 0) over the part of `r` inside the surface; RGB only.
    void fill(const window::Rect& r, uint32_t colour);
    // A drawing context over an RGB surface (null for YV12); release it with gdi::release_dc.
    HDC get_dc();
    // An RGB surface's pixels (invalid for YV12).
    PixelView view();

private:
    int width_ = 0;
    int height_ = 0;
    int pitch_ = 0;
    SurfaceFormat format_ = SurfaceFormat::rgb32;
    std::vector<uint8_t> bits_;
};

// Scales a whole surface or YUV picture onto a rectangle of an RGB surface
// (bilinear); YUV is scaled before it is converted (BT.601, studio range), so
// only the pixels drawn are converted. Keeps its tables between calls of the
// same geometry.
class Stretcher {
public:
    Stretcher() = default;
    Stretcher(const Stretcher&) = delete;
    Stretcher& operator=(const Stretcher&) = delete;

    // The part of `dst` outside the target is clipped; an empty `dst` draws
    // nothing. False for an invalid source or target.
    bool blit(const MemSurface& src, MemSurface* target, const window::Rect& dst);
    bool blit(const MemSurface& src, const PixelView& target, const window::Rect& dst);
    bool blit(const YuvPlanes& src, MemSurface* target, const window::Rect& dst);
    bool blit(const YuvPlanes& src, const PixelView& target, const window::Rect& dst);

private:
    template <class Scale>
    bool blit_with(const PixelView& target, const window::Rect& dst, Scale&& scale);

    YuvScaler yuv_;
    std::vector<uint8_t> temp_;
};

// The primary surface of one card: the window's area. Rectangles are given in
// screen coordinates and moved by the window's position.
//
// With a window, drawing goes straight into the window's next picture buffer
// (window::begin_present), which present() then shows without a copy; what
// the drawing since the last present did not cover is filled from the picture
// presented last (black after a change of size), so the surface keeps its
// content as a memory surface would. Without a window it is a memory surface.
class PrimarySurface {
public:
    // Makes the surface match the window rectangle (screen coordinates) for
    // the window the pictures go to (null: none); a new size starts black.
    bool fit(const window::Rect& window_rect, HWND hwnd);
    void fill(const window::Rect& screen_rect, uint32_t colour);
    bool blit(const MemSurface& src, const window::Rect& screen_rect);
    bool blit(const YuvPlanes& src, const window::Rect& screen_rect);
    // Shows the surface in the window; true without a window (nothing to show).
    bool present(HWND hwnd);
    void release();
    bool valid() const { return width_ > 0; }

private:
    window::Rect to_local(const window::Rect& r) const;
    // The pixels the next drawing goes into, noting that it covers `local`
    // (clipped to the surface); invalid on a stale window.
    PixelView target(const window::Rect& local);
    // Rows and columns of the buffer no drawing covered since it was taken.
    void fill_uncovered();

    window::Rect origin_;
    int width_ = 0, height_ = 0;
    HWND hwnd_ = nullptr;
    MemSurface own_;                               // no window: the surface itself
    std::shared_ptr<window::Picture> next_;        // the window's buffer being drawn
    std::vector<window::Rect> covered_;            // what drawing into next_ covered
    std::shared_ptr<const window::Picture> last_;  // presented last
    Stretcher stretcher_;
};

}  // namespace glimra
