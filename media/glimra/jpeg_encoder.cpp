// The scan coder works on 16-bit lanes, eight columns (or, after the
// transposition, eight rows) of a block at once:
//   - forward DCT: the AAN factorisation in fixed point (pmulhw with 15-bit
//     constants); its output carries the AAN scale factors, which are folded
//     into the quantisation divisors;
//   - quantisation: |c| plus half the divisor, times a 16-bit reciprocal,
//     shifted (two unsigned high multiplies), sign restored;
//   - entropy coding: a 64-bit mask of the non-zero coefficients walked with
//     count-trailing-zeros, each code and its value bits put at once into a
//     64-bit accumulator written eight bytes at a time when none is 0xFF.
#include "jpeg_encoder.h"
#include "base/jpeg_tables.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace glimra {

namespace {

// Natural position -> zig-zag position.
constexpr const uint8_t* kZigZag = base::jpeg::kNaturalToZigzag.v;

using base::jpeg::kAcChromaBits;
using base::jpeg::kAcChromaValues;
using base::jpeg::kAcLumaBits;
using base::jpeg::kAcLumaValues;
using base::jpeg::kChromaQ;
using base::jpeg::kDcChromaBits;
using base::jpeg::kDcLumaBits;
using base::jpeg::kDcValues;
using base::jpeg::kLumaQ;

// AAN scale factors: output k of one transform pass is the DCT coefficient
// times kAan[k]; both passes together also multiply by 8.
constexpr double kAan[8] = {1.0, 1.387039845, 1.306562965, 1.175875602,
                            1.0, 0.785694958, 0.541196100, 0.275899379};

// Transform constants for mul(): c times 2^15.
constexpr int16_t fix15(double c) { return int16_t(c * 32768.0 + 0.5); }
constexpr int16_t kC0707 = fix15(0.707106781), kC0382 = fix15(0.382683433),
                  kC0541 = fix15(0.541196100), kC0306 = fix15(0.306562965);

// Room for one MCU of three blocks: 64 codes of at most 32 bits each, every
// byte possibly stuffed.
constexpr size_t kMaxMcuBytes = 3 * 64 * 4 * 2;

struct Huffman {
    uint32_t code[256] = {};
    uint8_t size[256] = {};
};

// A transformed block keeps each column's coefficients in one register:
// position 8 * v + u holds row frequency u and column frequency v (the
// transposition of the natural order).
constexpr int natural_of(int pos) { return 8 * (pos % 8) + pos / 8; }

struct Tables {
    uint8_t quant[2][64];  // zig-zag order, as in the file
    // Per block position: (|c| + corr) * recip >> 16, then * scale >> 16.
    alignas(16) uint16_t recip[2][64];
    alignas(16) uint16_t corr[2][64];
    alignas(16) uint16_t scale[2][64];
    uint8_t zz_of_pos[64];  // block position -> zig-zag position
    uint8_t pos_of_zz[64];
    Huffman dc[2], ac[2];

    Tables() {
        const uint8_t* base[2] = {kLumaQ, kChromaQ};
        for (int t = 0; t < 2; ++t) {
            for (int i = 0; i < 64; ++i) {
                int q = (40 * base[t][i] + 50) / 100;
                quant[t][kZigZag[i]] = uint8_t(std::clamp(q, 1, 255));
            }
            for (int pos = 0; pos < 64; ++pos) {
                const int n = natural_of(pos);
                // Quality 80 keeps every divisor above 20; the floor of 2 keeps
                // the scale within 16 bits for any table.
                const double d =
                    std::max(2.0, quant[t][kZigZag[n]] * kAan[n / 8] * kAan[n % 8] * 8.0);
                const int b = int(std::floor(std::log2(d)));
                const double r = std::ldexp(1.0, 16 + b) / d;
                recip[t][pos] = uint16_t(std::min(65535.0, std::floor(r + 0.5)));
                corr[t][pos] = uint16_t(d / 2);
                scale[t][pos] = uint16_t(1u << (16 - b));
            }
        }
        for (int pos = 0; pos < 64; ++pos) {
            zz_of_pos[pos] = kZigZag[natural_of(pos)];
            pos_of_zz[zz_of_pos[pos]] = uint8_t(pos);
        }
        build(&dc[0], kDcLumaBits, kDcValues);
        build(&dc[1], kDcChromaBits, kDcValues);
        build(&ac[0], kAcLumaBits, kAcLumaValues);
        build(&ac[1], kAcChromaBits, kAcChromaValues);
    }

    // Codes in order of length, each length continuing from the last code
    // of the shorter ones shifted left (T.81 Annex C).
    static void build(Huffman* h, const uint8_t* bits, const uint8_t* values) {
        int k = 0;
        uint32_t code = 0;
        for (int len = 1; len <= 16; ++len) {
            for (int i = 0; i < bits[len - 1]; ++i, ++k) {
                h->code[values[k]] = code++;
                h->size[values[k]] = uint8_t(len);
            }
            code <<= 1;
        }
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

// Bits gather in a 64-bit accumulator and leave it eight bytes at a time;
// only a word holding a 0xFF byte is written byte by byte with stuffing.
// Room is made once per row of MCUs, so the coding loop checks no capacity.
class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>* out) : out_(out), pos_(out->size()) {}
    ~BitWriter() { out_->resize(pos()); }

    void reserve(size_t n) {
        pos_ = pos();
        if (out_->size() < pos_ + n) out_->resize(std::max(out_->size() * 2, pos_ + n));
        p_ = out_->data() + pos_;
    }
    // `bits` < 2^n, n <= 32.
    void put(uint32_t bits, int n) {
        free_ -= n;
        if (free_ >= 0) {
            acc_ = (acc_ << n) | bits;
            return;
        }
        // The accumulator fills up: its free bits take the code's high bits,
        // the rest starts the next word (older bits above are shifted out later).
        acc_ = (acc_ << (n + free_)) | (uint64_t(bits) >> -free_);
        emit_word();
        free_ += 64;
        acc_ = bits;
    }
    void flush() {
        reserve(16);
        int held = 64 - free_;
        const int pad = (8 - held % 8) % 8;  // the last byte is filled with 1-bits
        acc_ = (acc_ << pad) | ((1u << pad) - 1);
        held += pad;
        for (int s = held - 8; s >= 0; s -= 8) put_byte(uint8_t(acc_ >> s));
        acc_ = 0;
        free_ = 64;
    }

private:
    size_t pos() const { return p_ ? size_t(p_ - out_->data()) : pos_; }
    void put_byte(uint8_t b) {
        *p_++ = b;
        if (b == 0xFF) *p_++ = 0;
    }
    void emit_word() {
        constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
        const uint64_t inv = ~acc_;
        if (((inv - kOnes) & ~inv & kHigh) == 0) {  // no byte of acc_ is 0xFF
            const uint64_t be = __builtin_bswap64(acc_);
            std::memcpy(p_, &be, 8);
            p_ += 8;
            return;
        }
        for (int s = 56; s >= 0; s -= 8) put_byte(uint8_t(acc_ >> s));
    }

    std::vector<uint8_t>* out_;
    uint8_t* p_ = nullptr;
    size_t pos_;
    uint64_t acc_ = 0;
    int free_ = 64;
};

// t * c for a constant from fix15(); |t| stays below 2^14 in both passes.
inline __m128i mul(__m128i t, int16_t c) {
    return _mm_mulhi_epi16(_mm_slli_epi16(t, 1), _mm_set1_epi16(c));
}
inline __m128i add(__m128i a, __m128i b) { return _mm_add_epi16(a, b); }
inline __m128i sub(__m128i a, __m128i b) { return _mm_sub_epi16(a, b); }

// One AAN pass across eight registers: register k becomes frequency k of
// each lane. Inputs within +-1024 (samples - 128, or the first pass's output).
void fdct_pass(__m128i* d) {
    __m128i t0 = add(d[0], d[7]), t7 = sub(d[0], d[7]);
    __m128i t1 = add(d[1], d[6]), t6 = sub(d[1], d[6]);
    __m128i t2 = add(d[2], d[5]), t5 = sub(d[2], d[5]);
    __m128i t3 = add(d[3], d[4]), t4 = sub(d[3], d[4]);

    __m128i t10 = add(t0, t3), t13 = sub(t0, t3), t11 = add(t1, t2), t12 = sub(t1, t2);
    d[0] = add(t10, t11);
    d[4] = sub(t10, t11);
    __m128i z1 = mul(add(t12, t13), kC0707);
    d[2] = add(t13, z1);
    d[6] = sub(t13, z1);

    t10 = add(t4, t5);
    t11 = add(t5, t6);
    t12 = add(t6, t7);
    __m128i z5 = mul(sub(t10, t12), kC0382);
    __m128i z2 = add(mul(t10, kC0541), z5);
    __m128i z4 = add(add(t12, mul(t12, kC0306)), z5);  // t12 * 1.306562965
    __m128i z3 = mul(t11, kC0707);
    __m128i z11 = add(t7, z3), z13 = sub(t7, z3);
    d[5] = add(z13, z2);
    d[3] = sub(z13, z2);
    d[1] = add(z11, z4);
    d[7] = sub(z11, z4);
}

void transpose(__m128i* r) {
    __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    r[0] = _mm_unpacklo_epi64(b0, b4);
    r[1] = _mm_unpackhi_epi64(b0, b4);
    r[2] = _mm_unpacklo_epi64(b1, b5);
    r[3] = _mm_unpackhi_epi64(b1, b5);
    r[4] = _mm_unpacklo_epi64(b2, b6);
    r[5] = _mm_unpackhi_epi64(b2, b6);
    r[6] = _mm_unpacklo_epi64(b3, b7);
    r[7] = _mm_unpackhi_epi64(b3, b7);
}

inline __m128i load8(const uint16_t* p) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
}

// round(c / divisor) for the eight positions starting at `pos`.
inline __m128i quantise(__m128i c, const Tables& t, int table, int pos) {
    const __m128i sign = _mm_srai_epi16(c, 15);
    __m128i a = _mm_sub_epi16(_mm_xor_si128(c, sign), sign);
    a = _mm_add_epi16(a, load8(&t.corr[table][pos]));
    a = _mm_mulhi_epu16(a, load8(&t.recip[table][pos]));
    a = _mm_mulhi_epu16(a, load8(&t.scale[table][pos]));
    return _mm_sub_epi16(_mm_xor_si128(a, sign), sign);
}

// A coefficient's Huffman code followed by its value bits, in one put.
inline void put_coded(BitWriter& bw, const Huffman& h, int run, int v) {
    const unsigned a = unsigned(v < 0 ? -v : v);
    const int n = a ? 32 - __builtin_clz(a) : 0;
    const uint32_t bits = uint32_t(v + (v >> 31)) & ((1u << n) - 1);
    const int symbol = run * 16 + n;
    bw.put((h.code[symbol] << n) | bits, h.size[symbol] + n);
}

// `d` holds the block's eight rows, samples - 128.
void encode_block(BitWriter& bw, __m128i* d, int table, int* prev_dc) {
    const Tables& t = tables();
    fdct_pass(d);
    transpose(d);
    fdct_pass(d);

    alignas(16) int16_t q[64];
    const __m128i zero = _mm_setzero_si128();
    uint64_t zeros = 0;
    for (int i = 0; i < 8; i += 2) {
        const __m128i a = quantise(d[i], t, table, 8 * i);
        const __m128i b = quantise(d[i + 1], t, table, 8 * i + 8);
        _mm_store_si128(reinterpret_cast<__m128i*>(q + 8 * i), a);
        _mm_store_si128(reinterpret_cast<__m128i*>(q + 8 * i + 8), b);
        const __m128i z = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
        zeros |= uint64_t(uint32_t(_mm_movemask_epi8(z))) << (8 * i);
    }

    put_coded(bw, t.dc[table], 0, q[0] - *prev_dc);
    *prev_dc = q[0];

    // The non-zero AC coefficients, moved to their zig-zag positions.
    uint64_t nonzero = ~zeros & ~uint64_t(1);
    uint64_t zz = 0;
    for (; nonzero; nonzero &= nonzero - 1)
        zz |= uint64_t(1) << t.zz_of_pos[__builtin_ctzll(nonzero)];
    const Huffman& ac = t.ac[table];
    int last = 0;
    for (; zz; zz &= zz - 1) {
        const int k = __builtin_ctzll(zz);
        int run = k - last - 1;
        for (; run >= 16; run -= 16) bw.put(ac.code[0xF0], ac.size[0xF0]);
        put_coded(bw, ac, run, q[t.pos_of_zz[k]]);
        last = k;
    }
    if (last != 63) bw.put(ac.code[0x00], ac.size[0x00]);
}

inline __m128i luma_row(const uint8_t* p) {
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm_sub_epi16(_mm_unpacklo_epi8(v, _mm_setzero_si128()), _mm_set1_epi16(128));
}

// Four chroma samples, each serving two pixels.
inline __m128i chroma_row(const uint8_t* p) {
    int32_t four;
    std::memcpy(&four, p, 4);
    __m128i v = _mm_cvtsi32_si128(four);
    v = _mm_unpacklo_epi8(v, v);
    return _mm_sub_epi16(_mm_unpacklo_epi8(v, _mm_setzero_si128()), _mm_set1_epi16(128));
}

void put16(std::vector<uint8_t>* o, int v) {
    o->push_back(uint8_t(v >> 8));
    o->push_back(uint8_t(v));
}

void put_huffman(std::vector<uint8_t>* o, int id, const uint8_t* bits, const uint8_t* values,
                 int count) {
    o->insert(o->end(), {0xFF, 0xC4});
    put16(o, 2 + 1 + 16 + count);
    o->push_back(uint8_t(id));
    o->insert(o->end(), bits, bits + 16);
    o->insert(o->end(), values, values + count);
}

void write_headers(std::vector<uint8_t>* o, int width, int height) {
    const Tables& t = tables();
    o->insert(o->end(), {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',
                         0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00});
    for (int i = 0; i < 2; ++i) {
        o->insert(o->end(), {0xFF, 0xDB, 0x00, 0x43, uint8_t(i)});
        o->insert(o->end(), t.quant[i], t.quant[i] + 64);
    }
    o->insert(o->end(), {0xFF, 0xC0, 0x00, 0x11, 0x08});
    put16(o, height);
    put16(o, width);
    o->insert(o->end(), {0x03, 0x01, 0x11, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01});
    put_huffman(o, 0x00, kDcLumaBits, kDcValues, 12);
    put_huffman(o, 0x01, kDcChromaBits, kDcValues, 12);
    put_huffman(o, 0x10, kAcLumaBits, kAcLumaValues, 162);
    put_huffman(o, 0x11, kAcChromaBits, kAcChromaValues, 162);
    o->insert(o->end(),
              {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00});
}

// The entropy-coded scan: one MCU per 8x8 block of Y, then U, then V.
void write_scan(const uint8_t* y, const uint8_t* u, const uint8_t* v, int pitch, int width,
                int height, std::vector<uint8_t>* out) {
    BitWriter bw(out);
    int prev[3] = {0, 0, 0};
    const int cpitch = pitch / 2;
    const size_t row_room = size_t((width + 7) / 8) * kMaxMcuBytes;
    __m128i d[8];
    alignas(16) uint8_t edge[64];
    int xs[8], cx[8];
    for (int by = 0; by < height; by += 8) {
        bw.reserve(row_room);
        for (int bx = 0; bx < width; bx += 8) {
            // Blocks past the picture's edge repeat its last row and column.
            const bool inside = bx + 8 <= width && by + 8 <= height;
            if (inside) {
                for (int r = 0; r < 8; ++r) d[r] = luma_row(y + ptrdiff_t(by + r) * pitch + bx);
            } else {
                for (int i = 0; i < 8; ++i) xs[i] = std::min(bx + i, width - 1);
                for (int r = 0; r < 8; ++r) {
                    const uint8_t* row = y + ptrdiff_t(std::min(by + r, height - 1)) * pitch;
                    for (int c = 0; c < 8; ++c) edge[8 * r + c] = row[xs[c]];
                    d[r] = luma_row(edge + 8 * r);
                }
            }
            encode_block(bw, d, 0, &prev[0]);
            for (int i = 0; i < 8; ++i) cx[i] = std::min(bx + i, width - 1) / 2;
            for (int comp = 1; comp <= 2; ++comp) {
                const uint8_t* plane = comp == 1 ? u : v;
                // Each chroma row serves two picture rows.
                for (int r = 0; r < 8; r += 2) {
                    if (inside) {
                        d[r] = chroma_row(plane + ptrdiff_t((by + r) / 2) * cpitch + bx / 2);
                    } else {
                        const uint8_t* row =
                            plane + ptrdiff_t(std::min(by + r, height - 1) / 2) * cpitch;
                        for (int c = 0; c < 8; ++c) edge[8 * r + c] = row[cx[c]];
                        d[r] = luma_row(edge + 8 * r);
                    }
                    d[r + 1] = d[r];
                }
                encode_block(bw, d, 1, &prev[comp]);
            }
        }
    }
    bw.flush();
}

}  // namespace

const uint8_t* jpeg_quant_table(int which) { return tables().quant[which ? 1 : 0]; }

bool jpeg_encode(const uint8_t* y, const uint8_t* u, const uint8_t* v, int pitch, int width,
                 int height, std::vector<uint8_t>* out) {
    if (!y || !u || !v || !out || width <= 0 || height <= 0 || width > 65535 || height > 65535 ||
        pitch < width)
        return false;
    out->clear();
    out->reserve(kJpegBufferSize);
    write_headers(out, width, height);

    write_scan(y, u, v, pitch, width, height, out);
    out->insert(out->end(), {0xFF, 0xD9});
    return true;
}

}  // namespace glimra
