/*
 * Keeps pictures in memory as rgb32 or yv12 and scales them into 32-bit pixel targets, clipped to
 * the target's bounds. MemSurface owns pixels, and Stretcher places a surface or loose planes in a
 * rectangle through one shared clipping step, blit_with. PrimarySurface takes screen coordinates:
 * fit must succeed first, then fill and blit draw through target, and present finishes the frame.
 * With a window, drawing goes into a picture from window::begin_present, and areas left undrawn
 * are taken from the picture shown before; without one it goes into the surface's own memory.
 */
#include "mem_surface.h"

#include <algorithm>
#include <cstring>

namespace glimra {

namespace {

// At this side an rgb32 row is 65536 bytes, so an int pitch cannot overflow; whole sizes reach 1
// GiB and are computed in size_t.
constexpr int kMaxSide = 16384;

int align16(int v) { return (v + 15) & ~15; }

window::Rect intersect(const window::Rect& a, const window::Rect& b) {
    window::Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                   std::min(a.bottom, b.bottom)};
    // Disjoint rectangles give a zero width or height instead of a negative one.
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

// Blends two pixels' (red, blue) or (alpha, green) lanes: w of 256 parts b.
inline uint32_t lerp_lanes(uint32_t a, uint32_t b, uint32_t w) {
    // The weights add up to 256, so a lane reaches at most 255 * 256 = 65280 and never carries
    // into its neighbour. For a = 100, b = 200, w = 64 the result is (19200 + 12800) >> 8 = 125.
    return ((a * (256 - w) + b * w) >> 8) & 0x00FF00FFu;
}

inline uint32_t lerp_pixel(uint32_t a, uint32_t b, uint32_t w) {
    return lerp_lanes(a & 0x00FF00FFu, b & 0x00FF00FFu, w) |
           (lerp_lanes((a >> 8) & 0x00FF00FFu, (b >> 8) & 0x00FF00FFu, w) << 8);
}

// Bilinear stretch of 32-bit pixels with 8-bit weights: the general scaler
// spends most of its time converting packed pixels, this does not.
void stretch_rgb32(const uint8_t* src, int sw, int sh, int spitch, uint8_t* dst, int dw, int dh,
                   int dpitch) {
    std::vector<int> x0(static_cast<size_t>(dw));
    std::vector<uint32_t> xw(static_cast<size_t>(dw));
    for (int x = 0; x < dw; ++x) {
        // Pixel centres map onto pixel centres.
        long long fx = ((2LL * x + 1) * sw * 256) / (2LL * dw) - 128;
        // Positions are in 1/256 source pixel. Stretching 2 columns to 4 gives -64, 64, 192, 320:
        // the first is held at 0, the next two blend columns 0 and 1 by 64 and 192.
        if (fx < 0) fx = 0;
        x0[size_t(x)] = int(fx >> 8);
        // The last source column gets weight 0, which makes the loop below use it twice instead of
        // reading past the row.
        xw[size_t(x)] = x0[size_t(x)] + 1 < sw ? uint32_t(fx & 255) : 0;
    }
    for (int y = 0; y < dh; ++y) {
        long long fy = ((2LL * y + 1) * sh * 256) / (2LL * dh) - 128;
        if (fy < 0) fy = 0;
        const int y0 = int(fy >> 8);
        // On the last source row both rows are the same, so yw has no effect there.
        const int y1 = y0 + 1 < sh ? y0 + 1 : y0;
        const uint32_t yw = uint32_t(fy & 255);
        auto* r0 = reinterpret_cast<const uint32_t*>(src + size_t(y0) * size_t(spitch));
        auto* r1 = reinterpret_cast<const uint32_t*>(src + size_t(y1) * size_t(spitch));
        auto* out = reinterpret_cast<uint32_t*>(dst + size_t(y) * size_t(dpitch));
        for (int x = 0; x < dw; ++x) {
            const int a = x0[size_t(x)];
            const int b = xw[size_t(x)] ? a + 1 : a;
            uint32_t top = lerp_pixel(r0[a], r0[b], xw[size_t(x)]);
            uint32_t bottom = lerp_pixel(r1[a], r1[b], xw[size_t(x)]);
            out[x] = lerp_pixel(top, bottom, yw) & 0x00FFFFFFu;
        }
    }
}

}  // namespace

// The old pixels go first, so a refused size leaves the surface empty. New pixels start as zero.
bool MemSurface::create(int width, int height, SurfaceFormat format) {
    release();
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
    width_ = width;
    height_ = height;
    format_ = format;
    if (format == SurfaceFormat::rgb32) {
        pitch_ = align16(width * 4);
        bits_.assign(size_t(pitch_) * size_t(height), 0);
    } else {
        pitch_ = align16(width);
        // The second term holds both chroma planes, each with half the luma pitch: width 100 gives
        // pitch 112 and chroma pitch 56.
        bits_.assign(size_t(pitch_) * size_t(height) + size_t(pitch_) * size_t(chroma_height()), 0);
    }
    return true;
}

void MemSurface::release() {
    width_ = height_ = pitch_ = 0;
    bits_.clear();
    bits_.shrink_to_fit();
}

void MemSurface::clear() { std::fill(bits_.begin(), bits_.end(), 0); }

void fill_pixels(const PixelView& target, const window::Rect& r, uint32_t colour) {
    if (!target.valid()) return;
    window::Rect c = intersect(r, window::Rect{0, 0, target.width, target.height});
    for (int y = c.top; y < c.bottom; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(target.bits + size_t(y) * size_t(target.pitch));
        std::fill(row + c.left, row + c.right, colour);
    }
}

void MemSurface::fill(const window::Rect& r, uint32_t colour) { fill_pixels(view(), r, colour); }

// The view points into bits_, so create and release invalidate it. A yv12 or empty surface gives
// an empty view.
PixelView MemSurface::view() {
    if (format_ != SurfaceFormat::rgb32 || !valid()) return {};
    return PixelView{bits_.data(), width_, height_, pitch_};
}

HDC MemSurface::get_dc() {
    if (format_ != SurfaceFormat::rgb32 || !valid()) return nullptr;
    return gdi::create_dc(bits_.data(), width_, height_, pitch_);
}

YuvPlanes MemSurface::planes() const {
    YuvPlanes p;
    if (format_ != SurfaceFormat::yv12 || !valid()) return p;
    p.y = bits_.data();
    p.u = u_plane();
    p.v = v_plane();
    p.y_pitch = pitch_;
    p.uv_pitch = pitch_ / 2;
    p.width = width_;
    p.height = height_;
    return p;
}

// `scale` must draw a whole w x h picture at the pointer it gets. An empty or wholly outside
// rectangle counts as success with nothing drawn; false means an unusable target or an oversized
// rectangle.
template <class Scale>
bool Stretcher::blit_with(const PixelView& target, const window::Rect& dst, Scale&& scale) {
    if (!target.valid()) return false;
    const int w = dst.width(), h = dst.height();
    if (w <= 0 || h <= 0) return true;
    if (w > kMaxSide || h > kMaxSide) return false;
    window::Rect bounds{0, 0, target.width, target.height};
    window::Rect vis = intersect(dst, bounds);
    if (vis.width() <= 0 || vis.height() <= 0) return true;
    if (vis == dst) {
        scale(target.bits + size_t(dst.top) * size_t(target.pitch) + size_t(dst.left) * 4,
              target.pitch, w, h);
        return true;
    }
    // Partly outside: scale whole, then keep the visible part.
    const int tpitch = align16(w * 4);
    // Cropping after scaling keeps the sampling the same as for a fully visible picture. With
    // dst.left = -10, the copy starts 10 pixels into each temp_ row.
    temp_.resize(size_t(tpitch) * size_t(h));
    scale(temp_.data(), tpitch, w, h);
    for (int y = vis.top; y < vis.bottom; ++y)
        std::memcpy(
            target.bits + size_t(y) * size_t(target.pitch) + size_t(vis.left) * 4,
            temp_.data() + size_t(y - dst.top) * size_t(tpitch) + size_t(vis.left - dst.left) * 4,
            size_t(vis.width()) * 4);
    return true;
}

bool Stretcher::blit(const MemSurface& src, MemSurface* target, const window::Rect& dst) {
    return target && blit(src, target->view(), dst);
}

bool Stretcher::blit(const MemSurface& src, const PixelView& target, const window::Rect& dst) {
    if (!src.valid()) return false;
    if (src.format() == SurfaceFormat::yv12) return blit(src.planes(), target, dst);
    return blit_with(target, dst, [&](uint8_t* out, int out_pitch, int w, int h) {
        // Same size: a plain copy, as a 1:1 blit is.
        if (w == src.width() && h == src.height()) {
            // Row by row because the pitches may differ. Unlike the stretch, this keeps the top
            // byte of each pixel.
            for (int y = 0; y < h; ++y)
                std::memcpy(out + size_t(y) * size_t(out_pitch),
                            src.bits() + size_t(y) * size_t(src.pitch()), size_t(w) * 4);
        } else {
            stretch_rgb32(src.bits(), src.width(), src.height(), src.pitch(), out, w, h, out_pitch);
        }
    });
}

bool Stretcher::blit(const YuvPlanes& src, MemSurface* target, const window::Rect& dst) {
    return target && blit(src, target->view(), dst);
}

bool Stretcher::blit(const YuvPlanes& src, const PixelView& target, const window::Rect& dst) {
    if (!src.y || !src.u || !src.v || src.width <= 0 || src.height <= 0) return false;
    return blit_with(target, dst, [&](uint8_t* out, int out_pitch, int w, int h) {
        yuv_.draw(src, out, out_pitch, w, h);
    });
}

bool PrimarySurface::fit(const window::Rect& window_rect, HWND hwnd) {
    // Updated even when the size is unchanged: a window that only moved keeps its pictures and
    // gets new coordinates.
    origin_ = window_rect;
    const int w = window_rect.width(), h = window_rect.height();
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) {
        release();
        return false;
    }
    if (w == width_ && h == height_ && hwnd == hwnd_) return true;
    release();
    width_ = w;
    height_ = h;
    hwnd_ = hwnd;
    // Own memory is needed only without a window; otherwise target obtains the pixels.
    if (!hwnd_ && !own_.create(w, h, SurfaceFormat::rgb32)) {
        release();
        return false;
    }
    return true;
}

window::Rect PrimarySurface::to_local(const window::Rect& r) const {
    return window::Rect{r.left - origin_.left, r.top - origin_.top, r.right - origin_.left,
                        r.bottom - origin_.top};
}

// The first drawing of a frame opens the picture. The clipped rectangle is recorded as covered
// before anything is drawn, so the caller is expected to fill it.
PixelView PrimarySurface::target(const window::Rect& local) {
    if (!hwnd_) return own_.view();
    if (!next_) {
        next_ = window::begin_present(hwnd_, width_, height_);
        covered_.clear();
        if (!next_) return {};
    }
    window::Rect c = intersect(local, window::Rect{0, 0, width_, height_});
    if (c.width() > 0 && c.height() > 0) covered_.push_back(c);
    return PixelView{reinterpret_cast<uint8_t*>(next_->pixels.data()), width_, height_, width_ * 4};
}

// Completes the new picture from last_, or with zeros when there is none of the same size, so a
// partial drawing leaves the rest of the window as it was.
void PrimarySurface::fill_uncovered() {
    // One drawing over the whole area is the common case: nothing to do.
    for (const auto& c : covered_)
        if (c == window::Rect{0, 0, width_, height_}) return;
    const bool keep = last_ && last_->width == width_ && last_->height == height_;
    std::vector<std::pair<int, int>> spans;
    for (int y = 0; y < height_; ++y) {
        spans.clear();
        for (const auto& c : covered_)
            if (c.top <= y && y < c.bottom) spans.emplace_back(c.left, c.right);
        // Sorted by left edge, the spans can be walked once, with x as the first column not yet
        // dealt with.
        std::sort(spans.begin(), spans.end());
        uint32_t* row = next_->pixels.data() + size_t(y) * size_t(width_);
        const uint32_t* old = keep ? last_->pixels.data() + size_t(y) * size_t(width_) : nullptr;
        auto restore = [&](int from, int to) {
            if (to <= from) return;
            if (old)
                std::memcpy(row + from, old + from, size_t(to - from) * 4);
            else
                std::fill(row + from, row + to, 0u);
        };
        int x = 0;
        for (auto [l, r] : spans) {
            restore(x, l);
            // The maximum matters for nested spans: after 10..80 and 20..30, x must stay 80, or
            // the drawn columns 30..80 would be overwritten.
            x = std::max(x, r);
        }
        restore(x, width_);
    }
}

void PrimarySurface::fill(const window::Rect& screen_rect, uint32_t colour) {
    if (!valid()) return;
    const window::Rect local = to_local(screen_rect);
    fill_pixels(target(local), local, colour);
}

bool PrimarySurface::blit(const MemSurface& src, const window::Rect& screen_rect) {
    if (!valid()) return false;
    const window::Rect local = to_local(screen_rect);
    return stretcher_.blit(src, target(local), local);
}

bool PrimarySurface::blit(const YuvPlanes& src, const window::Rect& screen_rect) {
    if (!valid()) return false;
    const window::Rect local = to_local(screen_rect);
    return stretcher_.blit(src, target(local), local);
}

// A null window has nothing to show and succeeds. A surface fitted to one window refuses to
// present to another.
bool PrimarySurface::present(HWND hwnd) {
    if (!hwnd) return true;
    if (!valid()) return false;
    if (hwnd != hwnd_) {
        // Drawn for another window (or none): shown in this one as it stands.
        if (!hwnd_)
            return window::present(hwnd, reinterpret_cast<const uint32_t*>(own_.bits()), width_,
                                   height_, own_.pitch());
        return false;
    }
    // With nothing drawn since the last present, an empty rectangle opens a picture without
    // covering any of it, and the previous picture is repeated.
    if (!next_ && !target(window::Rect{}).valid()) return false;
    // Must run before last_ is replaced, since it reads the previous picture.
    fill_uncovered();
    std::shared_ptr<window::Picture> shown = std::move(next_);
    next_.reset();
    covered_.clear();
    // last_ shares the picture handed to the window layer; it is only read from here on, and the
    // next drawing opens a new one.
    last_ = shown;
    return window::end_present(hwnd, std::move(shown));
}

// A picture begun but not presented is dropped, and with last_ gone the next one starts from
// zeros. origin_ stays, as fit sets it before calling this.
void PrimarySurface::release() {
    width_ = height_ = 0;
    hwnd_ = nullptr;
    own_.release();
    next_.reset();
    covered_.clear();
    last_.reset();
}

}  // namespace glimra
