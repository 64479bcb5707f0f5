/*
 * Converts planar YUV pictures with half-size chroma to 32-bit pixels, either one to one or scaled
 * to another size with linear blending. At equal sizes draw hands over to yuv420_to_rgb32;
 * otherwise geometry prepares the column tables, and each output row is blended from two source
 * rows, scaled across, then converted with one chroma sample per pixel. The scalar, SSE2, SSSE3
 * and AVX2 paths use the same rounding, so the process-wide level in g_simd changes speed and not
 * pixels. A scaler keeps its tables and row buffers between calls, so draws on one scaler must not
 * overlap.
 */
#include "yuv_convert.h"

#include <algorithm>
#include <cstddef>
#include <atomic>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Lets the AVX2 and SSSE3 functions be built through target attributes even when the file itself
// is compiled for plain SSE2; they may run only after the CPU check has allowed their level.
#define GLIMRA_X86 1
#endif

namespace glimra {

namespace {

int detect_simd() {
#ifdef GLIMRA_X86
    // This runs from a static initialiser, possibly before the runtime has filled in its CPU data,
    // so that data is set up explicitly first.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return kSimdAvx2;
    if (__builtin_cpu_supports("ssse3")) return kSimdSsse3;
#endif
    return kSimdBase;
}

// Must stay above g_simd, which is initialised from it: within one source file the order of
// definition is the order of initialisation.
const int g_simd_best = detect_simd();
std::atomic<int> g_simd{g_simd_best};

// 13-bit fixed-point BT.601 coefficients on inputs scaled by 8, so that the
// high half of a 16x16 product is the result in whole levels.
constexpr int kY = 9576, kRv = 13123, kGu = -3218, kGv = -6686, kBu = 16591;

// The shift rounds negative products down, as _mm_mulhi_epi16 does, which keeps scalar and vector
// pixels equal. Luma 235 gives (235 - 16) * 8 = 1752, and 1752 * 9576 >> 16 = 255.
inline int mulhi(int a, int b) { return (a * b) >> 16; }

inline uint8_t clamp255(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// Writes blue, green, red and a zero byte, in that order. Luma below 16 counts as 16, so it cannot
// darken a pixel further; with both chroma samples at 128 the three colours are equal.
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
// Eight pixels from eight luma and eight chroma samples, each widened to 16 bits.
inline void put_wide(uint8_t* d, __m128i y16, __m128i u16, __m128i v16) {
    const __m128i zero = _mm_setzero_si128();
    // The unsigned saturating subtraction stops at 0, which is put_pixel's clamp of luma below 16.
    y16 = _mm_slli_epi16(_mm_subs_epu16(y16, _mm_set1_epi16(16)), 3);
    __m128i yt = _mm_mulhi_epi16(y16, _mm_set1_epi16(kY));
    const __m128i c128 = _mm_set1_epi16(128);
    u16 = _mm_slli_epi16(_mm_sub_epi16(u16, c128), 3);
    v16 = _mm_slli_epi16(_mm_sub_epi16(v16, c128), 3);

    // The terms stay within a few hundred levels, far from the 16-bit limits, so the saturating
    // additions never saturate and agree with put_pixel's plain int sums.
    __m128i r = _mm_adds_epi16(yt, _mm_mulhi_epi16(v16, _mm_set1_epi16(kRv)));
    __m128i g = _mm_adds_epi16(yt, _mm_adds_epi16(_mm_mulhi_epi16(u16, _mm_set1_epi16(kGu)),
                                                  _mm_mulhi_epi16(v16, _mm_set1_epi16(kGv))));
    __m128i b = _mm_adds_epi16(yt, _mm_mulhi_epi16(u16, _mm_set1_epi16(kBu)));

    // Packing with unsigned saturation does the work of clamp255: negative sums become 0 and sums
    // above 255 become 255. The zero operand fills the upper half, which the unpacking below
    // ignores.
    __m128i b8 = _mm_packus_epi16(b, zero), g8 = _mm_packus_epi16(g, zero);
    __m128i r8 = _mm_packus_epi16(r, zero);
    // Pairs blue with green and red with zero, then interleaves the pairs as 16-bit units, giving
    // B G R 0 per pixel: four pixels in the low store and four in the high one.
    __m128i bg = _mm_unpacklo_epi8(b8, g8);
    __m128i r0 = _mm_unpacklo_epi8(r8, zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi16(bg, r0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_unpackhi_epi16(bg, r0));
}

inline __m128i widen8(const uint8_t* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                             _mm_setzero_si128());
}

// Eight pixels: 8 luma samples, 4 U and 4 V samples each serving two pixels.
inline void put_group(uint8_t* d, const uint8_t* y, const uint8_t* u, const uint8_t* v) {
    // Copying exactly four bytes needs no alignment and does not read past the end of a chroma row
    // whose last group ends there.
    int32_t u4, v4;
    std::memcpy(&u4, u, 4);
    std::memcpy(&v4, v, 4);
    __m128i ub = _mm_cvtsi32_si128(u4), vb = _mm_cvtsi32_si128(v4);
    const __m128i zero = _mm_setzero_si128();
    // Unpacking a register with itself doubles each sample, u0 u0 u1 u1 and so on, which is the
    // u[i / 2] of the scalar version.
    put_wide(d, widen8(y), _mm_unpacklo_epi8(_mm_unpacklo_epi8(ub, ub), zero),
             _mm_unpacklo_epi8(_mm_unpacklo_epi8(vb, vb), zero));
}

// Eight pixels with a chroma sample each.
inline void put_group444(uint8_t* d, const uint8_t* y, const uint8_t* u, const uint8_t* v) {
    put_wide(d, widen8(y), widen8(u), widen8(v));
}
#else
inline void put_group(uint8_t* d, const uint8_t* y, const uint8_t* u, const uint8_t* v) {
    for (int i = 0; i < 8; ++i) put_pixel(d + 4 * i, y[i], u[i / 2], v[i / 2]);
}
inline void put_group444(uint8_t* d, const uint8_t* y, const uint8_t* u, const uint8_t* v) {
    for (int i = 0; i < 8; ++i) put_pixel(d + 4 * i, y[i], u[i], v[i]);
}
#endif

#ifdef GLIMRA_X86
// Sixteen pixels with a chroma sample each: put_wide's arithmetic on 256 bits.
__attribute__((target("avx2"))) inline void put_group444_avx2(uint8_t* d, const uint8_t* y,
                                                              const uint8_t* u, const uint8_t* v) {
    const __m256i zero = _mm256_setzero_si256(), c128 = _mm256_set1_epi16(128);
    const __m256i yw = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y)));
    const __m256i uw = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u)));
    const __m256i vw = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v)));
    const __m256i y16 = _mm256_slli_epi16(_mm256_subs_epu16(yw, _mm256_set1_epi16(16)), 3);
    const __m256i yt = _mm256_mulhi_epi16(y16, _mm256_set1_epi16(kY));
    const __m256i u16 = _mm256_slli_epi16(_mm256_sub_epi16(uw, c128), 3);
    const __m256i v16 = _mm256_slli_epi16(_mm256_sub_epi16(vw, c128), 3);
    const __m256i r = _mm256_adds_epi16(yt, _mm256_mulhi_epi16(v16, _mm256_set1_epi16(kRv)));
    const __m256i g =
        _mm256_adds_epi16(yt, _mm256_adds_epi16(_mm256_mulhi_epi16(u16, _mm256_set1_epi16(kGu)),
                                                _mm256_mulhi_epi16(v16, _mm256_set1_epi16(kGv))));
    const __m256i b = _mm256_adds_epi16(yt, _mm256_mulhi_epi16(u16, _mm256_set1_epi16(kBu)));
    // Per 128-bit lane: pixels 0-7 of the lane's eight.
    const __m256i bg =
        _mm256_unpacklo_epi8(_mm256_packus_epi16(b, zero), _mm256_packus_epi16(g, zero));
    // The 256-bit packs and unpacks work within each 128-bit lane, so lo ends up with pixels 0-3
    // and 8-11, and hi with 4-7 and 12-15.
    const __m256i r0 = _mm256_unpacklo_epi8(_mm256_packus_epi16(r, zero), zero);
    const __m256i lo = _mm256_unpacklo_epi16(bg, r0), hi = _mm256_unpackhi_epi16(bg, r0);
    // Selector 0x20 joins the two low lanes into pixels 0-7 and 0x31 the two high lanes into
    // pixels 8-15, which restores the order from left to right.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_permute2x128_si256(lo, hi, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 32),
                        _mm256_permute2x128_si256(lo, hi, 0x31));
}

__attribute__((target("avx2"))) void yuv444_row_avx2(const uint8_t* y, const uint8_t* u,
                                                     const uint8_t* v, uint8_t* d, int width) {
    const int groups = width / 16;
    for (int g = 0; g < groups; ++g)
        put_group444_avx2(d + 64 * g, y + 16 * g, u + 16 * g, v + 16 * g);
    // The last width mod 16 pixels go one by one, so nothing is read or written beyond width.
    for (int x = groups * 16; x < width; ++x) put_pixel(d + 4 * x, y[x], u[x], v[x]);
}
#endif

// One row with a chroma sample per pixel.
void yuv444_row_to_rgb32(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* d,
                         int width) {
#ifdef GLIMRA_X86
    if (g_simd >= kSimdAvx2) return yuv444_row_avx2(y, u, v, d, width);
#endif
    // At the scalar level there are no groups and the loop below does the whole row; otherwise it
    // does only the last width mod 8 pixels.
    const int groups = g_simd == kSimdScalar ? 0 : width / 8;
    for (int g = 0; g < groups; ++g) put_group444(d + 32 * g, y + 8 * g, u + 8 * g, v + 8 * g);
    for (int x = groups * 8; x < width; ++x) put_pixel(d + 4 * x, y[x], u[x], v[x]);
}

// Position of output i in 8.8 source samples, pixel centres onto pixel centres.
inline int centre_position(int i, long long num, long long den) {
    // Callers pass 256 * samples over 2 * outputs. For 4 samples onto 2 outputs, output 0 gives
    // 1024 / 4 - 128 = 128, halfway between samples 0 and 1, and output 1 gives 3072 / 4 - 128 =
    // 640, halfway between samples 2 and 3. The 64-bit product keeps large pictures from
    // overflowing.
    long long f = ((2LL * i + 1) * num) / den - 128;
    // When enlarging, the first outputs lie before the centre of sample 0 and would come out
    // negative; they take sample 0 unblended.
    return f < 0 ? 0 : int(f);
}

// Source row (or column) and weight of the next one for a position; the last
// sample takes no weight from beyond the edge.
inline void split(int f, int samples, int* index, int* weight) {
    *index = f >> 8;
    *weight = f & 255;
    if (*index >= samples - 1) {
        *index = samples - 1;
        *weight = 0;
    }
}

// blend_rows over whole groups of N bytes, written once for every vector
// width: the compiler picks the instructions of the function it is inlined
// into (SSE2 by default, AVX2 in the AVX2 copy). Returns the bytes done.
template <int N>
struct Lanes;
// Words is twice as wide as Bytes because it holds the same number of elements at 16 bits each,
// the room a weighted sum needs.
template <>
struct Lanes<16> {
    typedef uint8_t Bytes __attribute__((vector_size(16)));
    typedef uint16_t Words __attribute__((vector_size(32)));
};
template <>
struct Lanes<32> {
    typedef uint8_t Bytes __attribute__((vector_size(32)));
    typedef uint16_t Words __attribute__((vector_size(64)));
};

template <int N>
__attribute__((always_inline)) inline int blend_groups(const uint8_t* a, const uint8_t* b, int w,
                                                       uint8_t* dst, int n) {
    using Bytes = typename Lanes<N>::Bytes;
    using Words = typename Lanes<N>::Words;
    // The weights add up to 256, so the largest sum is 255 * 256 + 128 = 65408, which still fits
    // an unsigned 16-bit element.
    const uint16_t ka = uint16_t(256 - w), kb = uint16_t(w);
    int i = 0;
    for (; i + N <= n; i += N) {
        Bytes va, vb;
        std::memcpy(&va, a + i, N);
        std::memcpy(&vb, b + i, N);
        const Words r = (__builtin_convertvector(va, Words) * ka +
                         __builtin_convertvector(vb, Words) * kb + 128) >>
                        8;
        const Bytes out = __builtin_convertvector(r, Bytes);
        std::memcpy(dst + i, &out, N);
    }
    return i;
}

#ifdef GLIMRA_X86
// blend_groups is forced inline here so that its 32-byte vectors are compiled with this function's
// AVX2 instructions.
__attribute__((target("avx2"))) int blend_rows_avx2(const uint8_t* a, const uint8_t* b, int w,
                                                    uint8_t* dst, int n) {
    return blend_groups<32>(a, b, w, dst, n);
}
#endif

// dst = (a * (256 - w) + b * w + 128) >> 8 over n bytes.
void blend_rows(const uint8_t* a, const uint8_t* b, int w, uint8_t* dst, int n) {
    // With no weight on the second row the formula returns a unchanged, so a copy does. The rows
    // and dst must not overlap.
    if (w == 0) {
        std::memcpy(dst, a, size_t(n));
        return;
    }
    // Read once, so the level stays the same for this call even if set_simd_level runs meanwhile.
    const int simd = g_simd;
    int i = 0;
#ifdef GLIMRA_X86
    if (simd >= kSimdAvx2) i = blend_rows_avx2(a, b, w, dst, n);
#endif
    // Continues where the AVX2 loop stopped. For n = 50 at the AVX2 level, 32 bytes are done
    // above, 16 here and the last 2 by the scalar loop.
    if (simd != kSimdScalar) i += blend_groups<16>(a + i, b + i, w, dst + i, n - i);
    for (; i < n; ++i) dst[i] = uint8_t((a[i] * (256 - w) + b[i] * w + 128) >> 8);
}

}  // namespace

int simd_level() { return g_simd; }

int set_simd_level(int level) {
    // A request above what the CPU supports is lowered to g_simd_best, since a higher level would
    // run instructions the CPU lacks; callers learn the level in force from the result.
    g_simd = std::clamp(level, int(kSimdScalar), g_simd_best);
    return g_simd;
}

// Blue lands in the lowest byte and the top byte stays 0, so y = 235 with u = v = 128 gives
// 0x00FFFFFF.
uint32_t yuv_to_rgb32_pixel(uint8_t y, uint8_t u, uint8_t v) {
    uint8_t d[4];
    put_pixel(d, y, u, v);
    return uint32_t(d[0]) | uint32_t(d[1]) << 8 | uint32_t(d[2]) << 16;
}

void yuv420_to_rgb32(const uint8_t* y, int y_pitch, const uint8_t* u, const uint8_t* v,
                     int uv_pitch, uint8_t* dst, int width, int height, int dst_pitch) {
    // A missing plane or an empty size leaves the destination untouched.
    if (!y || !u || !v || !dst || width <= 0 || height <= 0) return;
    const int groups = g_simd == kSimdScalar ? 0 : width / 8;
    for (int r = 0; r < height; ++r) {
        // The offsets are computed as ptrdiff_t because row times pitch can exceed an int for
        // large pictures.
        const uint8_t* yr = y + ptrdiff_t(r) * y_pitch;
        // Two luma rows share a chroma row. With an odd height the last luma row has one to
        // itself, so the chroma planes must hold (height + 1) / 2 rows, and likewise (width + 1) /
        // 2 samples per row.
        const uint8_t* ur = u + ptrdiff_t(r / 2) * uv_pitch;
        const uint8_t* vr = v + ptrdiff_t(r / 2) * uv_pitch;
        uint8_t* d = dst + ptrdiff_t(r) * dst_pitch;
        for (int g = 0; g < groups; ++g) put_group(d + 32 * g, yr + 8 * g, ur + 4 * g, vr + 4 * g);
        // The last width mod 8 pixels get the same arithmetic one by one.
        for (int x = groups * 8; x < width; ++x) put_pixel(d + 4 * x, yr[x], ur[x / 2], vr[x / 2]);
    }
}

void YuvScaler::Axis::build(int outputs, int samples, long long num, long long den) {
    // Padded to whole groups of 16; the padding reads the last sample with no weight.
    const size_t n = size_t((outputs + 15) & ~15);
    // These defaults make each padding entry a plain copy of one sample: 256 / 256 of it and
    // nothing of the next.
    index.assign(n, 0);
    keep.assign(n, 256);
    take.assign(n, 0);
    halves = true;
    copies = true;
    for (int i = 0; i < outputs; ++i) {
        int s, w;
        split(centre_position(i, num, den), samples, &s, &w);
        index[size_t(i)] = s;
        keep[size_t(i)] = uint16_t(256 - w);
        take[size_t(i)] = uint16_t(w);
        // Stays true only for an exact two-to-one reduction, where each output is the even average
        // of samples 2i and 2i + 1.
        halves = halves && s == 2 * i && w == 128;
        // Stays true only when output i is sample i unblended. For chroma this happens when the
        // picture width is exactly halved, since chroma already has half the samples.
        copies = copies && s == i && w == 0;
    }
    // With 20 outputs the tables have 32 entries and entries 20-31 repeat index 19, so whole-group
    // loops read only valid positions.
    for (size_t i = size_t(std::max(outputs, 1)); i < n; ++i) index[i] = index[i - 1];
    // Each group of eight outputs gathers its pairs from the 32 samples at
    // its first one by two byte shuffles, when they lie within them.
    const size_t groups = n / 8;
    base.assign(groups, 0);
    // A byte shuffle writes 0 wherever the mask byte has its top bit set, so positions not filled
    // in below contribute nothing.
    shuffle.assign(groups * 32, 0x80);
    shuffles = true;
    for (size_t g = 0; g < groups && shuffles; ++g) {
        const int32_t* ix = &index[8 * g];
        const int32_t lo = *std::min_element(ix, ix + 8), hi = *std::max_element(ix, ix + 8);
        // Each output also reads the sample after its own, hence hi + 1. Shrinking by 4 spans
        // about 29 samples and fits; shrinking by 5 spans about 36 and does not, which turns the
        // shuffles off for the whole axis.
        if (hi + 1 - lo >= 32) {
            shuffles = false;
            break;
        }
        base[g] = lo;
        for (int k = 0; k < 8; ++k)
            for (int j = 0; j < 2; ++j) {
                // Byte 2k of a group takes output k's sample and byte 2k + 1 the one after it, as
                // offsets from the group's base.
                const int at = ix[k] + j - lo;
                // Offsets 0-15 go into the mask for the first 16 samples and 16-31 into the mask
                // 32 bytes further on, reduced by 16. Offset 20 is thus entry 4 of the second
                // mask, while the first keeps 0x80 there, so the two results can be ORed.
                shuffle[shuffle_at(g) + size_t(at < 16 ? 0 : 32) + size_t(2 * k + j)] =
                    uint8_t(at < 16 ? at : at - 16);
            }
    }
}

void YuvScaler::geometry(const YuvPlanes& src, int dw, int dh) {
    // The tables depend only on the four sizes, so drawing successive pictures of one size reuses
    // them; planes and pitches may change freely.
    if (src.width == sw_ && src.height == sh_ && dw == dw_ && dh == dh_) return;
    sw_ = src.width;
    sh_ = src.height;
    dw_ = dw;
    dh_ = dh;
    const int cw = (sw_ + 1) / 2;
    luma_.build(dw, sw_, 256LL * sw_, 2LL * dw);
    // Every output pixel gets its own chroma, from chroma samples at half
    // the luma position: a shrunk picture keeps the chroma detail it has.
    chroma_.build(dw, cw, 128LL * sw_, 2LL * dw);
    // Spare samples behind each row: a pair read at the last sample, and the
    // halving loop's whole groups of 32, stay inside.
    col_y_.assign(size_t(sw_) + 64, 0);
    col_u_.assign(size_t(cw) + 64, 0);
    col_v_.assign(col_u_.size(), 0);
    // Sized by the padded tables and not by dw, because scale_row stores whole groups and may
    // write past the last wanted output.
    out_y_.assign(luma_.index.size(), 0);
    out_u_.assign(chroma_.index.size(), 0);
    out_v_.assign(chroma_.index.size(), 0);
}

namespace {

// On little-endian x86 the low byte of the result is the sample at p and the high byte the one
// after it, the layout scale_row's masks and shifts expect.
inline int pair_at(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

#ifdef GLIMRA_X86
// scale_row's general case with the pairs gathered by byte shuffles.
__attribute__((target("ssse3"))) void scale_row_ssse3(const uint8_t* col,
                                                      const YuvScaler::Axis& axis, uint8_t* out,
                                                      int n) {
    const __m128i low = _mm_set1_epi16(0x00FF), half = _mm_set1_epi16(128);
    const uint16_t *keep = axis.keep.data(), *take = axis.take.data();
    // The last step may cover outputs beyond n; the padded tables and output rows leave room for
    // it.
    for (int i = 0; i < n; i += 8) {
        const size_t g = size_t(i / 8);
        const uint8_t* s = col + axis.base[g];
        const uint8_t* shuffle = axis.shuffle.data() + YuvScaler::Axis::shuffle_at(g);
        const __m128i m0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(shuffle));
        const __m128i m1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(shuffle + 32));
        // Each byte is filled by at most one of the two shuffles and is 0 in the other, so OR
        // merges them into eight pairs of sample and next sample.
        const __m128i p = _mm_or_si128(
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), m0),
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16)), m1));
        const __m128i a = _mm_and_si128(p, low), b = _mm_srli_epi16(p, 8);
        const __m128i ka = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keep + i));
        const __m128i kb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(take + i));
        // Weights add up to 256, so the sum with rounding is at most 65408: it fits 16 bits
        // unsigned, and the shift that follows must be the logical one.
        __m128i r = _mm_add_epi16(_mm_mullo_epi16(a, ka), _mm_mullo_epi16(b, kb));
        r = _mm_srli_epi16(_mm_add_epi16(r, half), 8);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(r, r));
    }
}
// The same, sixteen outputs at a time: each 128-bit lane gathers one group.
__attribute__((target("avx2"))) void scale_row_avx2(const uint8_t* col, const YuvScaler::Axis& axis,
                                                    uint8_t* out, int n) {
    const __m256i low = _mm256_set1_epi16(0x00FF), half = _mm256_set1_epi16(128);
    const uint16_t *keep = axis.keep.data(), *take = axis.take.data();
    auto load = [](const uint8_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    };
    for (int i = 0; i < n; i += 16) {
        const size_t g = size_t(i / 8);
        const uint8_t* s0 = col + axis.base[g];
        // Group g + 1 exists even at the end of the row because the tables are padded to multiples
        // of 16 outputs.
        const uint8_t* s1 = col + axis.base[g + 1];
        const uint8_t* shuffle = axis.shuffle.data() + YuvScaler::Axis::shuffle_at(g);
        const __m256i lo = _mm256_inserti128_si256(_mm256_castsi128_si256(load(s0)), load(s1), 1);
        const __m256i hi =
            _mm256_inserti128_si256(_mm256_castsi128_si256(load(s0 + 16)), load(s1 + 16), 1);
        // One 32-byte load must bring the masks of both groups, so shuffle_at has to place an odd
        // group's mask 16 bytes after that of the even group before it.
        const __m256i p = _mm256_or_si256(
            _mm256_shuffle_epi8(lo, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(shuffle))),
            _mm256_shuffle_epi8(
                hi, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(shuffle + 32))));
        const __m256i a = _mm256_and_si256(p, low), b = _mm256_srli_epi16(p, 8);
        const __m256i ka = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(keep + i));
        const __m256i kb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(take + i));
        __m256i r = _mm256_add_epi16(_mm256_mullo_epi16(a, ka), _mm256_mullo_epi16(b, kb));
        r = _mm256_srli_epi16(_mm256_add_epi16(r, half), 8);
        // The pack leaves each lane's eight results twice within that lane. Selector 0x08 moves
        // 64-bit parts 0 and 2 to the front, so the low 128 bits hold all sixteen outputs in
        // order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(r, r), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_castsi256_si128(packed));
    }
}
#endif

// One output row from one blended source row.
void scale_row(const uint8_t* col, const YuvScaler::Axis& axis, uint8_t* out, int n) {
    const std::vector<int32_t>& index = axis.index;
    const std::vector<uint16_t>&keep = axis.keep, &take = axis.take;
    // Reached when only the height is scaled: the blended row already has the right width.
    if (axis.copies) {
        std::memcpy(out, col, size_t(n));
        return;
    }
    const int simd = g_simd;
#ifdef GLIMRA_X86
    // An exact halving is left to the averaging loop below, which needs no table look-ups.
    if (simd >= kSimdAvx2 && axis.shuffles && !axis.halves)
        return scale_row_avx2(col, axis, out, n);
    if (simd >= kSimdSsse3 && axis.shuffles && !axis.halves)
        return scale_row_ssse3(col, axis, out, n);
#endif
#ifdef __SSE2__
    if (simd == kSimdScalar) {
        for (int i = 0; i < n; ++i) {
            const uint8_t* s = col + index[size_t(i)];
            out[i] = uint8_t((s[0] * keep[size_t(i)] + s[1] * take[size_t(i)] + 128) >> 8);
        }
        return;
    }
    if (axis.halves) {
        const __m128i low = _mm_set1_epi16(0x00FF);
        for (int i = 0; i < n; i += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(col + 2 * i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(col + 2 * i + 16));
            const __m128i ea = _mm_and_si128(a, low), oa = _mm_srli_epi16(a, 8);
            const __m128i eb = _mm_and_si128(b, low), ob = _mm_srli_epi16(b, 8);
            // The rounded average (a + b + 1) >> 1 equals the general formula with both weights at
            // 128: for 10 and 13 both give 12.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                             _mm_packus_epi16(_mm_avg_epu16(ea, oa), _mm_avg_epu16(eb, ob)));
        }
        return;
    }
    // The fallback for plain SSE2, and for reductions too strong for the shuffle tables at higher
    // levels.
    const __m128i low = _mm_set1_epi16(0x00FF), half = _mm_set1_epi16(128);
    for (int i = 0; i < n; i += 8) {
        // Sample and next sample as one little-endian 16-bit word per output.
        // (Inserted lane by lane: eight 16-bit stores read back as one vector
        // would stall on store forwarding.)
        const int32_t* ix = &index[size_t(i)];
        __m128i p = _mm_cvtsi32_si128(pair_at(col + ix[0]));
        p = _mm_insert_epi16(p, pair_at(col + ix[1]), 1);
        p = _mm_insert_epi16(p, pair_at(col + ix[2]), 2);
        p = _mm_insert_epi16(p, pair_at(col + ix[3]), 3);
        p = _mm_insert_epi16(p, pair_at(col + ix[4]), 4);
        p = _mm_insert_epi16(p, pair_at(col + ix[5]), 5);
        p = _mm_insert_epi16(p, pair_at(col + ix[6]), 6);
        p = _mm_insert_epi16(p, pair_at(col + ix[7]), 7);
        const __m128i a = _mm_and_si128(p, low), b = _mm_srli_epi16(p, 8);
        const __m128i ka = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&keep[size_t(i)]));
        const __m128i kb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&take[size_t(i)]));
        __m128i r = _mm_add_epi16(_mm_mullo_epi16(a, ka), _mm_mullo_epi16(b, kb));
        r = _mm_srli_epi16(_mm_add_epi16(r, half), 8);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(r, r));
    }
#else
    for (int i = 0; i < n; ++i) {
        const uint8_t* s = col + index[size_t(i)];
        out[i] = uint8_t((s[0] * keep[size_t(i)] + s[1] * take[size_t(i)] + 128) >> 8);
    }
#endif
}

}  // namespace

void YuvScaler::prefetch_rows(const YuvPlanes& src, int r, int dh) const {
#ifdef __SSE2__
    // Steps by 64 bytes, the usual x86 cache line, so each line is requested about once.
    auto fetch = [](const uint8_t* row, int n) {
        for (int x = 0; x < n; x += 64)
            _mm_prefetch(reinterpret_cast<const char*>(row + x), _MM_HINT_T0);
    };
    int y0, w;
    // Has to compute positions exactly as draw does, or the wrong rows are fetched; that would
    // cost time but not change the picture. It reads sh_, so geometry must have run.
    split(centre_position(r, 256LL * sh_, 2LL * dh), sh_, &y0, &w);
    fetch(src.y + ptrdiff_t(y0) * src.y_pitch, sw_);
    // A non-zero weight also means that the next row exists, because split clears the weight at
    // the last one.
    if (w) fetch(src.y + ptrdiff_t(y0 + 1) * src.y_pitch, sw_);
    const int ch = (sh_ + 1) / 2, cw = (sw_ + 1) / 2;
    split(centre_position(r, 128LL * sh_, 2LL * dh), ch, &y0, &w);
    for (int k = 0; k <= (w ? 1 : 0); ++k) {
        fetch(src.u + ptrdiff_t(y0 + k) * src.uv_pitch, cw);
        fetch(src.v + ptrdiff_t(y0 + k) * src.uv_pitch, cw);
    }
#else
    (void)src;
    (void)r;
    (void)dh;
#endif
}

void YuvScaler::draw(const YuvPlanes& src, uint8_t* dst, int dst_pitch, int dw, int dh) {
    if (!src.y || !src.u || !src.v || !dst || src.width <= 0 || src.height <= 0 || dw <= 0 ||
        dh <= 0)
        return;
    // Nothing to scale, so the tables and row buffers are neither needed nor touched.
    if (dw == src.width && dh == src.height) {
        yuv420_to_rgb32(src.y, src.y_pitch, src.u, src.v, src.uv_pitch, dst, dw, dh, dst_pitch);
        return;
    }
    // Must come before the pointers into out_u_ and out_v_ are taken, because resizing those
    // buffers can move them.
    geometry(src, dw, dh);
    const int cw = (sw_ + 1) / 2, ch = (sh_ + 1) / 2;
    // No chroma row has index -1, so the first output row always prepares its chroma and nothing
    // is carried over from an earlier picture.
    int last_cy = -1, last_cw = -1;
    // A row that needs neither blending nor scaling is read where it lies.
    const uint8_t *row_u = out_u_.data(), *row_v = out_v_.data();
    for (int r = 0; r < dh; ++r) {
        int y0, wy;
        split(centre_position(r, 256LL * sh_, 2LL * dh), sh_, &y0, &wy);
        // A decoded picture is mostly out of cache by the time it is drawn:
        // ask for the next output row's source rows while this one is worked.
        if (r + 1 < dh) prefetch_rows(src, r + 1, dh);
        const uint8_t* row_y = src.y + ptrdiff_t(y0) * src.y_pitch;
        // The row buffer is skipped only when the width is unchanged and this output row falls
        // exactly on a source row.
        if (wy != 0 || !luma_.copies) {
            blend_rows(row_y, src.y + ptrdiff_t(std::min(y0 + 1, sh_ - 1)) * src.y_pitch, wy,
                       col_y_.data(), sw_);
            // The pair at the last index also reads the byte behind the row, so that byte repeats
            // the edge sample.
            col_y_[size_t(sw_)] = col_y_[size_t(sw_ - 1)];
            scale_row(col_y_.data(), luma_, out_y_.data(), dw);
            row_y = out_y_.data();
        }
        // Chroma rows sit at half the luma position; neighbouring output rows
        // often share them.
        int c0, wc;
        split(centre_position(r, 128LL * sh_, 2LL * dh), ch, &c0, &wc);
        // When 4 rows are drawn as 8, output rows 0 and 1 both clamp to chroma row 0 with weight
        // 0, so the second reuses the first one's scaled chroma.
        if (c0 != last_cy || wc != last_cw) {
            last_cy = c0;
            last_cw = wc;
            const ptrdiff_t a = ptrdiff_t(c0) * src.uv_pitch;
            const ptrdiff_t b = ptrdiff_t(std::min(c0 + 1, ch - 1)) * src.uv_pitch;
            // In an exact halving of an even-sized picture this holds for every row: the chroma is
            // used straight from the source while only luma is averaged.
            if (wc == 0 && chroma_.copies) {
                row_u = src.u + a;
                row_v = src.v + a;
            } else {
                blend_rows(src.u + a, src.u + b, wc, col_u_.data(), cw);
                blend_rows(src.v + a, src.v + b, wc, col_v_.data(), cw);
                col_u_[size_t(cw)] = col_u_[size_t(cw - 1)];
                col_v_[size_t(cw)] = col_v_[size_t(cw - 1)];
                scale_row(col_u_.data(), chroma_, out_u_.data(), dw);
                scale_row(col_v_.data(), chroma_, out_v_.data(), dw);
                // An earlier row may have left these pointing into the source planes, so they are
                // set back to the buffers just filled.
                row_u = out_u_.data();
                row_v = out_v_.data();
            }
        }
        yuv444_row_to_rgb32(row_y, row_u, row_v, dst + ptrdiff_t(r) * dst_pitch, dw);
    }
}

}  // namespace glimra
