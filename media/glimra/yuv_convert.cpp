#include "yuv_convert.h"

#include <cstddef>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace glimra {

namespace {

// 13-bit fixed-point BT.601 coefficients on inputs scaled by 8, so that the
// high half of a 16x16 product is the result in whole levels.
constexpr int kY = 9576, kRv = 13123, kGu = -3218, kGv = -6686, kBu = 16591;

inline int mulhi(int a, int b) { return (a * b) >> 16; }

inline uint8_t clamp255(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

inline void put_pixel(uint8_t* d, int yv, int uv, int vv) {
    int yp = yv - 16;
    if (yp < 0) yp = 0;
    int yt = mulhi(yp * 8, kY);
    int u = (uv - 128) * 8, v = (vv - 128) * 8;
    d[0] = clamp255(yt + mulhi(u, kBu));
    d[1] = clamp255(yt + (mulhi(u, kGu) + mulhi(v, kGv)));
    d[2] = clamp255(yt + mulhi(v, kRv));
    d[3] = 0;
}

#ifdef __SSE2__
// Eight pixels: 8 luma samples, 4 U and 4 V samples each serving two pixels.
inline void put_group(uint8_t* d, const uint8_t* y, const uint8_t* u, const uint8_t* v) {
    const __m128i zero = _mm_setzero_si128();
    __m128i y16 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y)), zero);
    y16 = _mm_slli_epi16(_mm_subs_epu16(y16, _mm_set1_epi16(16)), 3);
    __m128i yt = _mm_mulhi_epi16(y16, _mm_set1_epi16(kY));

    int32_t u4, v4;
    std::memcpy(&u4, u, 4);
    std::memcpy(&v4, v, 4);
    __m128i ub = _mm_cvtsi32_si128(u4), vb = _mm_cvtsi32_si128(v4);
    __m128i u16 = _mm_unpacklo_epi8(_mm_unpacklo_epi8(ub, ub), zero);
    __m128i v16 = _mm_unpacklo_epi8(_mm_unpacklo_epi8(vb, vb), zero);
    const __m128i c128 = _mm_set1_epi16(128);
    u16 = _mm_slli_epi16(_mm_sub_epi16(u16, c128), 3);
    v16 = _mm_slli_epi16(_mm_sub_epi16(v16, c128), 3);

    __m128i r = _mm_adds_epi16(yt, _mm_mulhi_epi16(v16, _mm_set1_epi16(kRv)));
    __m128i g = _mm_adds_epi16(yt, _mm_adds_epi16(_mm_mulhi_epi16(u16, _mm_set1_epi16(kGu)),
                                                  _mm_mulhi_epi16(v16, _mm_set1_epi16(kGv))));
    __m128i b = _mm_adds_epi16(yt, _mm_mulhi_epi16(u16, _mm_set1_epi16(kBu)));

    __m128i b8 = _mm_packus_epi16(b, zero), g8 = _mm_packus_epi16(g, zero);
    __m128i r8 = _mm_packus_epi16(r, zero);
    __m128i bg = _mm_unpacklo_epi8(b8, g8);
    __m128i r0 = _mm_unpacklo_epi8(r8, zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi16(bg, r0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_unpackhi_epi16(bg, r0));
}
#else
inline void put_group(uint8_t* d, const uint8_t* y, const uint8_t* u, const uint8_t* v) {
    for (int i = 0; i < 8; ++i) put_pixel(d + 4 * i, y[i], u[i / 2], v[i / 2]);
}
#endif

}  // namespace

uint32_t yuv_to_rgb32_pixel(uint8_t y, uint8_t u, uint8_t v) {
    uint8_t d[4];
    put_pixel(d, y, u, v);
    return uint32_t(d[0]) | uint32_t(d[1]) << 8 | uint32_t(d[2]) << 16;
}

void yuv420_to_rgb32(const uint8_t* y, int y_pitch, const uint8_t* u, const uint8_t* v,
                     int uv_pitch, uint8_t* dst, int width, int height, int dst_pitch) {
    if (!y || !u || !v || !dst || width <= 0 || height <= 0) return;
    const int groups = width / 8;
    for (int r = 0; r < height; ++r) {
        const uint8_t* yr = y + ptrdiff_t(r) * y_pitch;
        const uint8_t* ur = u + ptrdiff_t(r / 2) * uv_pitch;
        const uint8_t* vr = v + ptrdiff_t(r / 2) * uv_pitch;
        uint8_t* d = dst + ptrdiff_t(r) * dst_pitch;
        for (int g = 0; g < groups; ++g) put_group(d + 32 * g, yr + 8 * g, ur + 4 * g, vr + 4 * g);
        // The last width mod 8 pixels get the same arithmetic one by one.
        for (int x = groups * 8; x < width; ++x) put_pixel(d + 4 * x, yr[x], ur[x / 2], vr[x / 2]);
    }
}

}  // namespace glimra
