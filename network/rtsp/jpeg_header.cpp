/*
 * Builds the quantisation tables and the marker segments that must stand before the scan data of a
 * picture to make it a decodable JPEG. The tables of jpeg_make_tables are passed to
 * jpeg_make_headers, which writes them as they are, already in zigzag order.
 */
#include "jpeg_header.h"
#include "base/jpeg_tables.h"

#include <cstring>

namespace {

using base::jpeg::kZigzagToNatural;

using base::jpeg::kAcChromaBits;
using base::jpeg::kAcChromaValues;
using base::jpeg::kAcLumaBits;
using base::jpeg::kAcLumaValues;
using base::jpeg::kChromaQ;
using base::jpeg::kDcChromaBits;
using base::jpeg::kDcLumaBits;
using base::jpeg::kDcValues;
using base::jpeg::kLumaQ;

// Appends within cap. Once a piece does not fit, full stays set and later pieces are dropped too,
// so one test at the end covers every write.
struct writer {
    uint8_t* p;
    size_t cap;
    size_t n = 0;
    bool full = false;
    void put(const void* d, size_t len) {
        if (full || n + len > cap) {
            full = true;
            return;
        }
        memcpy(p + n, d, len);
        n += len;
    }
    void u8(uint8_t v) { put(&v, 1); }
    void u16(uint16_t v) {
        u8(static_cast<uint8_t>(v >> 8));
        u8(static_cast<uint8_t>(v));
    }
};

void dht(writer& w, uint8_t cls_id, const uint8_t bits[16], const uint8_t* vals, size_t nvals) {
    w.u16(0xFFC4);
    // The segment length counts its own two bytes, the class byte, the 16 code counts and the
    // values: 12 values give 31.
    w.u16(static_cast<uint16_t>(3 + 16 + nvals));
    w.u8(cls_id);
    w.put(bits, 16);
    w.put(vals, nvals);
}

}  // namespace

void jpeg_make_tables(int q, uint8_t luma[64], uint8_t chroma[64]) {
    int factor = q < 1 ? 1 : q > 99 ? 99 : q;
    // A percentage of the base tables: q 25 gives 200, q 50 gives 100 and q 75 gives 50. Dividing
    // by the clamped factor keeps q 0 from dividing by zero.
    int scale = q < 50 ? 5000 / factor : 200 - factor * 2;
    for (int i = 0; i < 64; ++i) {
        int lq = (kLumaQ[kZigzagToNatural[i]] * scale + 50) / 100;
        int cq = (kChromaQ[kZigzagToNatural[i]] * scale + 50) / 100;
        // Entries must fit a byte and not be 0, as decoders multiply by them: at q 99 the scale is
        // 2, and a 16 would round to 0.
        luma[i] = static_cast<uint8_t>(lq < 1 ? 1 : lq > 255 ? 255 : lq);
        chroma[i] = static_cast<uint8_t>(cq < 1 ? 1 : cq > 255 ? 255 : cq);
    }
}

size_t jpeg_make_headers(uint8_t* out, size_t cap, int type, int width, int height,
                         const uint8_t luma[64], const uint8_t chroma[64], uint16_t dri) {
    // Drops the restart bit, so 65 is read as 1; whether a DRI is written depends on dri alone.
    int base = type & 63;
    if (base > 1) return 0;
    writer w{out, cap};
    w.u16(0xFFD8);
    for (int t = 0; t < 2; ++t) {
        w.u16(0xFFDB);
        w.u16(67);
        w.u8(static_cast<uint8_t>(t));
        w.put(t ? chroma : luma, 64);
    }
    w.u16(0xFFC0);
    // Eight bytes of frame fields and three for each of the three components.
    w.u16(17);
    w.u8(8);
    w.u16(static_cast<uint16_t>(height));
    w.u16(static_cast<uint16_t>(width));
    w.u8(3);
    w.u8(1);
    w.u8(base == 0 ? 0x21 : 0x22);  // luma sampling: 4:2:2 or 4:2:0
    w.u8(0);
    w.u8(2);
    w.u8(0x11);
    w.u8(1);
    w.u8(3);
    w.u8(0x11);
    w.u8(1);
    if (dri) {
        w.u16(0xFFDD);
        w.u16(4);
        w.u16(dri);
    }
    dht(w, 0x00, kDcLumaBits, kDcValues, sizeof kDcValues);
    dht(w, 0x10, kAcLumaBits, kAcLumaValues, sizeof kAcLumaValues);
    dht(w, 0x01, kDcChromaBits, kDcValues, sizeof kDcValues);
    dht(w, 0x11, kAcChromaBits, kAcChromaValues, sizeof kAcChromaValues);
    w.u16(0xFFDA);
    w.u16(12);
    w.u8(3);
    // Pairs of component id and table selector (DC in the high half, AC in the low): luma uses
    // tables 0, both chroma components tables 1, matching the ids given to dht above.
    const uint8_t comps[6] = {1, 0x00, 2, 0x11, 3, 0x11};
    w.put(comps, sizeof comps);
    w.u8(0);
    w.u8(63);
    w.u8(0);
    return w.full ? 0 : w.n;
}
