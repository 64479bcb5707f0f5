#include <gtest/gtest.h>

#include <cstring>
#include <vector>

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
