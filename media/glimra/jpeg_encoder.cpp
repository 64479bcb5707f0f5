#include "jpeg_encoder.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

namespace glimra {

namespace {

// Natural position -> zig-zag position.
constexpr uint8_t kZigZag[64] = {0,  1,  5,  6,  14, 15, 27, 28, 2,  4,  7,  13, 16, 26, 29, 42,
                                 3,  8,  12, 17, 25, 30, 41, 43, 9,  11, 18, 24, 31, 40, 44, 53,
                                 10, 19, 23, 32, 39, 45, 52, 54, 20, 22, 33, 38, 46, 51, 55, 60,
                                 21, 34, 37, 47, 50, 56, 59, 61, 35, 36, 48, 49, 57, 58, 62, 63};

// ITU-T T.81 Annex K tables, natural order.
constexpr uint8_t kLumaQ[64] = {16,  11,  10,  16,  24, 40, 51,  61,  12,  12,  14,  19,  26,
                                58,  60,  55,  14,  13, 16, 24,  40,  57,  69,  56,  14,  17,
                                22,  29,  51,  87,  80, 62, 18,  22,  37,  56,  68,  109, 103,
                                77,  24,  35,  55,  64, 81, 104, 113, 92,  49,  64,  78,  87,
                                103, 121, 120, 101, 72, 92, 95,  98,  112, 100, 103, 99};
constexpr uint8_t kChromaQ[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                  24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                  99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                  99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

constexpr uint8_t kDcLumaBits[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
constexpr uint8_t kDcChromaBits[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
constexpr uint8_t kDcValues[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr uint8_t kAcLumaBits[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
constexpr uint8_t kAcLumaValues[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
    0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
    0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
    0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
    0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
    0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
    0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
    0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
    0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
    0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
constexpr uint8_t kAcChromaBits[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
constexpr uint8_t kAcChromaValues[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
    0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33,
    0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18,
    0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44,
    0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63,
    0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
    0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4,
    0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca,
    0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7,
    0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

// Scale factors of the AAN transform's outputs.
constexpr float kAan[8] = {1.0f, 1.387039845f, 1.306562965f, 1.175875602f,
                           1.0f, 0.785694958f, 0.5411961f,   0.275899379f};

struct Huffman {
    uint16_t code[256] = {};
    uint8_t size[256] = {};
};

struct Tables {
    uint8_t quant[2][64];  // zig-zag order, as in the file
    float divisor[2][64];  // natural order
    Huffman dc[2], ac[2];

    Tables() {
        const uint8_t* base[2] = {kLumaQ, kChromaQ};
        for (int t = 0; t < 2; ++t) {
            for (int i = 0; i < 64; ++i) {
                int q = (40 * base[t][i] + 50) / 100;
                quant[t][kZigZag[i]] = uint8_t(std::clamp(q, 1, 255));
            }
            for (int i = 0; i < 64; ++i)
                divisor[t][i] =
                    1.0f / (float(quant[t][kZigZag[i]]) * kAan[i / 8] * kAan[i % 8] * 8.0f);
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
        uint16_t code = 0;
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

// Writes into the output vector through a raw position; room is made once
// per block, so the bit loop does no capacity checks.
class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>* out) : out_(out), pos_(out->size()) {}
    ~BitWriter() { out_->resize(pos_); }
    // Room for one coded block: 64 codes of at most 16 + 11 bits, every byte
    // possibly stuffed.
    void reserve_block() {
        constexpr size_t kMaxBlockBytes = 64 * 27 / 8 * 2 + 16;
        if (out_->size() < pos_ + kMaxBlockBytes)
            out_->resize(std::max(out_->size() * 2, pos_ + kMaxBlockBytes));
        buf_ = out_->data();
    }
    void put(uint32_t code, int size) {
        acc_ = (acc_ << size) | (code & ((1u << size) - 1));
        n_ += size;
        while (n_ >= 8) {
            uint8_t b = uint8_t(acc_ >> (n_ - 8));
            buf_[pos_++] = b;
            if (b == 0xFF) buf_[pos_++] = 0;
            n_ -= 8;
        }
    }
    void flush() {
        reserve_block();
        if (n_ > 0) put(0x7F, 8 - n_);  // fill the last byte with 1-bits
    }

private:
    std::vector<uint8_t>* out_;
    uint8_t* buf_ = nullptr;
    size_t pos_;
    uint64_t acc_ = 0;
    int n_ = 0;
};

inline int category(int v) {
    unsigned a = unsigned(v < 0 ? -v : v);
    return a ? 32 - __builtin_clz(a) : 0;
}

inline void put_value(BitWriter& bw, const Huffman& h, int symbol, int v, int cat) {
    bw.put(h.code[symbol], h.size[symbol]);
    if (cat) bw.put(uint32_t(v < 0 ? v + (1 << cat) - 1 : v), cat);
}

// One AAN pass down all eight columns at once: the loop over columns is
// plain arithmetic on contiguous floats, which the compiler vectorises.
void fdct_columns(float* d) {
    for (int c = 0; c < 8; ++c) {
        float t0 = d[c] + d[56 + c], t7 = d[c] - d[56 + c];
        float t1 = d[8 + c] + d[48 + c], t6 = d[8 + c] - d[48 + c];
        float t2 = d[16 + c] + d[40 + c], t5 = d[16 + c] - d[40 + c];
        float t3 = d[24 + c] + d[32 + c], t4 = d[24 + c] - d[32 + c];

        float t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;
        d[c] = t10 + t11;
        d[32 + c] = t10 - t11;
        float z1 = (t12 + t13) * 0.707106781f;
        d[16 + c] = t13 + z1;
        d[48 + c] = t13 - z1;

        t10 = t4 + t5;
        t11 = t5 + t6;
        t12 = t6 + t7;
        float z5 = (t10 - t12) * 0.382683433f;
        float z2 = t10 * 0.5411961f + z5;
        float z4 = t12 * 1.306562965f + z5;
        float z3 = t11 * 0.707106781f;
        float z11 = t7 + z3, z13 = t7 - z3;
        d[40 + c] = z13 + z2;
        d[24 + c] = z13 - z2;
        d[8 + c] = z11 + z4;
        d[56 + c] = z11 - z4;
    }
}

void transpose(float* d) {
    for (int r = 0; r < 8; ++r)
        for (int c = r + 1; c < 8; ++c) std::swap(d[8 * r + c], d[8 * c + r]);
}

void encode_block(BitWriter& bw, float* blk, int table, int* prev_dc) {
    const Tables& t = tables();
    bw.reserve_block();
    // Columns, then rows by way of a transposition: the block ends up
    // transposed, so natural position 8 * v + u sits at 8 * u + v.
    fdct_columns(blk);
    transpose(blk);
    fdct_columns(blk);
    transpose(blk);
    int q[64];
    for (int i = 0; i < 64; ++i)
        q[kZigZag[i]] = int(blk[i] * t.divisor[table][i] + 16384.5f) - 16384;

    int diff = q[0] - *prev_dc;
    *prev_dc = q[0];
    int cat = category(diff);
    put_value(bw, t.dc[table], cat, diff, cat);

    int last = 63;
    while (last > 0 && q[last] == 0) --last;
    int run = 0;
    for (int i = 1; i <= last; ++i) {
        if (q[i] == 0) {
            ++run;
            continue;
        }
        while (run >= 16) {
            bw.put(t.ac[table].code[0xF0], t.ac[table].size[0xF0]);
            run -= 16;
        }
        cat = category(q[i]);
        put_value(bw, t.ac[table], run * 16 + cat, q[i], cat);
        run = 0;
    }
    if (last != 63) bw.put(t.ac[table].code[0x00], t.ac[table].size[0x00]);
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
    float blk[64];
    int xs[8], cx[8];
    // Blocks past the picture's edge repeat its last row and column; whole
    // blocks inside the picture read their rows directly.
    for (int by = 0; by < height; by += 8) {
        for (int bx = 0; bx < width; bx += 8) {
            const bool inside = bx + 8 <= width && by + 8 <= height;
            if (inside) {
                for (int r = 0; r < 8; ++r) {
                    const uint8_t* row = y + ptrdiff_t(by + r) * pitch + bx;
                    for (int c = 0; c < 8; ++c) blk[8 * r + c] = float(row[c]) - 128.0f;
                }
            } else {
                for (int i = 0; i < 8; ++i) xs[i] = std::min(bx + i, width - 1);
                for (int r = 0; r < 8; ++r) {
                    const uint8_t* row = y + ptrdiff_t(std::min(by + r, height - 1)) * pitch;
                    for (int c = 0; c < 8; ++c) blk[8 * r + c] = float(row[xs[c]]) - 128.0f;
                }
            }
            encode_block(bw, blk, 0, &prev[0]);
            for (int i = 0; i < 8; ++i) cx[i] = std::min(bx + i, width - 1) / 2;
            for (int comp = 1; comp <= 2; ++comp) {
                const uint8_t* plane = comp == 1 ? u : v;
                for (int r = 0; r < 8; r += 2) {
                    // Each chroma row serves two picture rows.
                    const int yy = std::min(by + r, height - 1) / 2;
                    const uint8_t* row = plane + ptrdiff_t(yy) * cpitch;
                    for (int c = 0; c < 8; ++c) blk[8 * r + c] = float(row[cx[c]]) - 128.0f;
                    std::memcpy(&blk[8 * (r + 1)], &blk[8 * r], 8 * sizeof(float));
                }
                encode_block(bw, blk, 1, &prev[comp]);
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
