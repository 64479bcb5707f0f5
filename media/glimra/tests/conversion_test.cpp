#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "mem_surface.h"
#include "test_util.h"
#include "yuv_convert.h"

namespace glimra {
namespace {

uint32_t rgb(int r, int g, int b) { return uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16; }

TEST(Conversion, KnownColours) {
    struct Case {
        uint8_t y, u, v;
        uint32_t expected;
    } cases[] = {
        {235, 128, 128, rgb(255, 255, 255)}, {16, 128, 128, rgb(0, 0, 0)},
        {126, 128, 128, rgb(128, 128, 128)}, {81, 90, 240, rgb(254, 0, 0)},
        {145, 54, 34, rgb(0, 255, 0)},       {41, 240, 110, rgb(0, 0, 255)},
        {0, 128, 128, rgb(0, 0, 0)},  // below 16 is black, not wrapped
    };
    for (const auto& c : cases) {
        EXPECT_EQ(yuv_to_rgb32_pixel(c.y, c.u, c.v), c.expected)
            << int(c.y) << "," << int(c.u) << "," << int(c.v);
        // The whole-picture routine gives the same value in every position,
        // also the last width mod 8 pixels of each row.
        const int w = 13, h = 3;
        std::vector<uint8_t> Y(w * h, c.y), U(7 * 2, c.u), V(7 * 2, c.v);
        std::vector<uint32_t> out(w * h, 0xDEADBEEF);
        yuv420_to_rgb32(Y.data(), w, U.data(), V.data(), 7, reinterpret_cast<uint8_t*>(out.data()),
                        w, h, w * 4);
        for (uint32_t px : out) ASSERT_EQ(px, c.expected);
    }
}

TEST(Conversion, SimdGroupsMatchPixelArithmeticAndChromaServesPairs) {
    const int w = 37, h = 5, cw = 19, ch = 3;
    std::vector<uint8_t> Y(w * h), U(cw * ch), V(cw * ch);
    for (size_t i = 0; i < Y.size(); ++i) Y[i] = uint8_t(i * 37 + 11);
    for (size_t i = 0; i < U.size(); ++i) U[i] = uint8_t(i * 53 + 7);
    for (size_t i = 0; i < V.size(); ++i) V[i] = uint8_t(255 - i * 29);
    const int pitch = w * 4 + 8;
    std::vector<uint8_t> out(size_t(pitch) * h, 0xAB);
    yuv420_to_rgb32(Y.data(), w, U.data(), V.data(), cw, out.data(), w, h, pitch);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint32_t px;
            std::memcpy(&px, &out[size_t(y) * pitch + size_t(x) * 4], 4);
            ASSERT_EQ(px, yuv_to_rgb32_pixel(Y[y * w + x], U[(y / 2) * cw + x / 2],
                                             V[(y / 2) * cw + x / 2]))
                << x << "," << y;
        }
        for (int b = w * 4; b < pitch; ++b) ASSERT_EQ(out[size_t(y) * pitch + b], 0xAB);
    }
}

}  // namespace
}  // namespace glimra

namespace glimra {
namespace {

// Eight vertical bars of flat colours (SMPTE-like, studio-range YUV).
struct Bars {
    static constexpr uint8_t kYuv[8][3] = {{180, 128, 128}, {168, 44, 136}, {145, 147, 44},
                                           {133, 63, 52},   {63, 193, 204}, {51, 109, 212},
                                           {28, 212, 120},  {16, 128, 128}};
    int w, h;
    std::vector<uint8_t> y, u, v;
    Bars(int width, int height)
        : w(width),
          h(height),
          y(size_t(w) * h),
          u(size_t((w + 1) / 2) * ((h + 1) / 2)),
          v(u.size()) {
        const int cw = (w + 1) / 2;
        for (int r = 0; r < h; ++r)
            for (int x = 0; x < w; ++x) {
                const int b = x * 8 / w;
                y[size_t(r) * w + x] = kYuv[b][0];
                // A chroma sample takes the bar of its left pixel.
                if (r % 2 == 0 && x % 2 == 0) {
                    u[size_t(r / 2) * cw + x / 2] = kYuv[b][1];
                    v[size_t(r / 2) * cw + x / 2] = kYuv[b][2];
                }
            }
    }
    YuvPlanes planes() const {
        YuvPlanes p;
        p.y = y.data();
        p.u = u.data();
        p.v = v.data();
        p.y_pitch = w;
        p.uv_pitch = (w + 1) / 2;
        p.width = w;
        p.height = h;
        return p;
    }
};

uint32_t at(const MemSurface& s, int x, int y) {
    uint32_t px;
    std::memcpy(&px, s.bits() + size_t(y) * s.pitch() + size_t(x) * 4, 4);
    return px;
}

// The scaler's rules written plainly, one pixel at a time: output i sits at
// ((2i + 1) * num / den - 128) / 256 source samples; rows are blended first
// (rounded), then neighbouring samples of the blended row (rounded); the last
// sample takes no weight from beyond the edge; chroma gets its own axes at
// half the luma position; an unscaled picture is converted as it lies.
struct PlainScaler {
    static int position(int i, long long num, long long den) {
        long long f = ((2LL * i + 1) * num) / den - 128;
        return f < 0 ? 0 : int(f);
    }
    static void split(int f, int samples, int* index, int* weight) {
        *index = f >> 8;
        *weight = f & 255;
        if (*index >= samples - 1) {
            *index = samples - 1;
            *weight = 0;
        }
    }
    static int blend(int a, int b, int w) { return (a * (256 - w) + b * w + 128) >> 8; }
    // One sample of a plane of `sw` x `sh` at output (x, r) of dw x dh.
    static int sample(const uint8_t* plane, int pitch, int sw, int sh, int x, int r, int dw, int dh,
                      long long scale) {
        int y0, wy, x0, wx;
        split(position(r, scale * sh, 2LL * dh), sh, &y0, &wy);
        split(position(x, scale * sw, 2LL * dw), sw, &x0, &wx);
        auto row = [&](int sx) {
            const int y1 = std::min(y0 + 1, sh - 1);
            return blend(plane[y0 * pitch + sx], plane[y1 * pitch + sx], wy);
        };
        return blend(row(x0), row(std::min(x0 + 1, sw - 1)), wx);
    }
    static uint32_t pixel(const YuvPlanes& p, int x, int r, int dw, int dh) {
        if (dw == p.width && dh == p.height)
            return yuv_to_rgb32_pixel(p.y[r * p.y_pitch + x], p.u[(r / 2) * p.uv_pitch + x / 2],
                                      p.v[(r / 2) * p.uv_pitch + x / 2]);
        const int cw = (p.width + 1) / 2, ch = (p.height + 1) / 2;
        // Chroma positions are half the luma ones: the same rule with 128 for 256.
        auto chroma = [&](const uint8_t* plane) {
            int y0, wy, x0, wx;
            split(position(r, 128LL * p.height, 2LL * dh), ch, &y0, &wy);
            split(position(x, 128LL * p.width, 2LL * dw), cw, &x0, &wx);
            auto row = [&](int sx) {
                const int y1 = std::min(y0 + 1, ch - 1);
                return blend(plane[y0 * p.uv_pitch + sx], plane[y1 * p.uv_pitch + sx], wy);
            };
            return blend(row(x0), row(std::min(x0 + 1, cw - 1)), wx);
        };
        return yuv_to_rgb32_pixel(
            uint8_t(sample(p.y, p.y_pitch, p.width, p.height, x, r, dw, dh, 256)),
            uint8_t(chroma(p.u)), uint8_t(chroma(p.v)));
    }
};

TEST(Scaler, EveryInstructionSetDrawsWhatThePlainRulesGive) {
    struct Case {
        int sw, sh, dw, dh;
    } cases[] = {
        {720, 576, 233, 109},  {1920, 1080, 953, 499}, {1920, 1080, 960, 540},  // grid panes
        {720, 576, 473, 239},  {37, 29, 101, 77},      {101, 77, 37, 29},       // odd, both ways
        {33, 17, 33, 17},      {64, 48, 64, 97},       {64, 48, 129, 48},       // one axis only
        {1, 1, 7, 5},          {9, 7, 1, 1},           {352, 288, 31, 17},  // edges, strong shrink
        {640, 480, 1283, 719}, {17, 3, 16, 2},
    };
    const int best = simd_level();
    ASSERT_GE(best, kSimdScalar);
    for (const auto& c : cases) {
        // Planes with spare bytes behind each row, content that changes from
        // sample to sample in every plane.
        const int cw = (c.sw + 1) / 2, ch = (c.sh + 1) / 2;
        const int y_pitch = c.sw + 13, uv_pitch = cw + 7;
        std::vector<uint8_t> Y(size_t(y_pitch) * c.sh), U(size_t(uv_pitch) * ch),
            V(size_t(uv_pitch) * ch);
        for (size_t i = 0; i < Y.size(); ++i) Y[i] = uint8_t((i * 2654435761u) >> 13);
        for (size_t i = 0; i < U.size(); ++i) U[i] = uint8_t((i * 40503u + 17) >> 5);
        for (size_t i = 0; i < V.size(); ++i) V[i] = uint8_t(255 - ((i * 69069u) >> 7));
        YuvPlanes p;
        p.y = Y.data();
        p.u = U.data();
        p.v = V.data();
        p.y_pitch = y_pitch;
        p.uv_pitch = uv_pitch;
        p.width = c.sw;
        p.height = c.sh;
        const int pitch = c.dw * 4 + 20;
        for (int level = kSimdScalar; level <= best; ++level) {
            ASSERT_EQ(set_simd_level(level), level);
            YuvScaler scaler;
            std::vector<uint8_t> out(size_t(pitch) * c.dh, 0xAB);
            scaler.draw(p, out.data(), pitch, c.dw, c.dh);
            for (int r = 0; r < c.dh; ++r) {
                for (int x = 0; x < c.dw; ++x) {
                    uint32_t px;
                    std::memcpy(&px, &out[size_t(r) * pitch + size_t(x) * 4], 4);
                    ASSERT_EQ(px, PlainScaler::pixel(p, x, r, c.dw, c.dh))
                        << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh << " level "
                        << level << " at " << x << "," << r;
                }
                for (int b = c.dw * 4; b < pitch; ++b)
                    ASSERT_EQ(out[size_t(r) * pitch + size_t(b)], 0xAB) << "past the row";
            }
        }
    }
    set_simd_level(best);
}

TEST(Scaler, BarsLandWhereTheyBelongAtEverySize) {
    struct Case {
        int sw, sh, dw, dh;
    } cases[] = {
        {1920, 1080, 960, 540},  // halves in both directions
        {704, 576, 240, 135},    // a small pane of a 64-pane grid
        {704, 576, 176, 144},    // a QCIF pane
        {320, 240, 640, 480},    // enlarged
        {77, 45, 50, 31},        // odd sizes
        {64, 32, 64, 32},        // same size: a plain conversion
        {64, 96, 64, 32},        // whole rows picked: read where they lie
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
        Bars bars(c.sw, c.sh);
        MemSurface out;
        ASSERT_TRUE(out.create(c.dw + 4, c.dh + 4, SurfaceFormat::rgb32));
        Stretcher s;
        ASSERT_TRUE(s.blit(bars.planes(), &out, {2, 2, 2 + c.dw, 2 + c.dh}));
        for (int b = 0; b < 8; ++b) {
            // Four source pixels away from its edges (chroma serves two pixels and is blended), a
            // bar is flat.
            const double left = (b * c.sw / 8.0 + 4) * c.dw / c.sw;
            const double right = ((b + 1) * c.sw / 8.0 - 4) * c.dw / c.sw;
            const uint32_t want =
                yuv_to_rgb32_pixel(Bars::kYuv[b][0], Bars::kYuv[b][1], Bars::kYuv[b][2]);
            for (int x = int(std::ceil(left)); x + 1 <= int(right); ++x)
                for (int y : {0, c.dh / 2, c.dh - 1})
                    ASSERT_EQ(at(out, 2 + x, 2 + y), want) << "bar " << b << " x " << x;
        }
        // Nothing outside the rectangle is touched.
        for (int y = 0; y < c.dh + 4; ++y) {
            ASSERT_EQ(at(out, 0, y), 0u);
            ASSERT_EQ(at(out, c.dw + 3, y), 0u);
        }
        for (int x = 0; x < c.dw + 4; ++x) ASSERT_EQ(at(out, x, c.dh + 3), 0u);
    }
}

TEST(Scaler, ScalingInYuvMatchesConvertingThenScaling) {
    // The former path converted the whole picture, then stretched the RGB
    // pixels; scaling first must show the same picture.
    struct Case {
        const char* source;
        int sw, sh, dw, dh;
        double min_psnr;
    } cases[] = {
        {"testsrc2", 1920, 1080, 960, 540, 38},
        {"testsrc2", 704, 576, 240, 135, 32},
        {"smptehdbars", 704, 576, 352, 288, 38},
        // enlarged: chroma is blended where the former path repeated it
        {"mandelbrot", 352, 288, 500, 400, 35},
        {"testsrc2", 101, 57, 64, 30, 30},
    };
    const std::string dir = test::scratch_dir();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.source << " " << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
        test::Yuv src = test::make_source(c.source, c.sw, c.sh);
        ASSERT_EQ(src.width, c.sw);
        YuvPlanes p;
        p.y = src.y.data();
        p.u = src.u.data();
        p.v = src.v.data();
        p.y_pitch = src.pitch;
        p.uv_pitch = src.cpitch();
        p.width = c.sw;
        p.height = c.sh;
        MemSurface rgb, before, after;
        ASSERT_TRUE(rgb.create(c.sw, c.sh, SurfaceFormat::rgb32));
        yuv420_to_rgb32(p.y, p.y_pitch, p.u, p.v, p.uv_pitch, rgb.bits(), c.sw, c.sh, rgb.pitch());
        ASSERT_TRUE(before.create(c.dw, c.dh, SurfaceFormat::rgb32));
        ASSERT_TRUE(after.create(c.dw, c.dh, SurfaceFormat::rgb32));
        Stretcher s1, s2;
        ASSERT_TRUE(s1.blit(rgb, &before, {0, 0, c.dw, c.dh}));
        ASSERT_TRUE(s2.blit(p, &after, {0, 0, c.dw, c.dh}));
        std::vector<uint8_t> a, b;
        for (int y = 0; y < c.dh; ++y)
            for (int x = 0; x < c.dw; ++x)
                for (int k = 0; k < 3; ++k) {
                    a.push_back(uint8_t(at(before, x, y) >> (8 * k)));
                    b.push_back(uint8_t(at(after, x, y) >> (8 * k)));
                }
        EXPECT_GE(test::psnr(a, b), c.min_psnr);
    }
    test::run("rm -rf " + dir);
}

}  // namespace
}  // namespace glimra
