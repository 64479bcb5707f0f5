#include "time_picture.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

namespace devsim {

namespace {

constexpr int kW = kPictureWidth, kH = kPictureHeight;
constexpr int kMbW = kW / 16, kMbH = kH / 16;

// The code cells: two rows of 22 cells, 8 x 12 pixels each.
constexpr int kCellW = 8, kCellH = 12, kCellsPerRow = kW / kCellW;
constexpr int kCellRowTop[2] = {104, 122};
constexpr int kCodeBits = 2 * kCellsPerRow;  // 32 second + 5 picture + 3 channel + 4 check
static_assert(kCodeBits == 44);

constexpr uint8_t kBackY = 40, kBackCb = 140, kBackCr = 118, kInkY = 235, kDarkY = 16;

// The check never reads from an all-dark or an all-light row of cells.
uint8_t CheckNibble(uint64_t value40) {
    uint8_t x = 0x5;
    for (int i = 0; i < 10; ++i) x ^= uint8_t((value40 >> (4 * i)) & 0xF);
    return x;
}

uint64_t CodeBits(const TimeCode& c) {
    uint64_t v =
        uint64_t(c.second) | uint64_t(c.picture & 31) << 32 | uint64_t(c.channel & 7) << 37;
    return v | uint64_t(CheckNibble(v)) << 40;
}

// 5 x 7 glyphs, one row per byte, bit 4 the leftmost column.
struct Glyph {
    char c;
    uint8_t rows[7];
};
constexpr Glyph kGlyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
};

struct Planes {
    uint8_t y[kH][kW];
    uint8_t cb[kH / 2][kW / 2];
    uint8_t cr[kH / 2][kW / 2];
};

void Text(Planes& p, const std::string& text, int scale, int top) {
    const int advance = 6 * scale;
    int x = (kW - int(text.size()) * advance + scale) / 2;
    for (char ch : text) {
        for (const Glyph& g : kGlyphs) {
            if (g.c != ch) continue;
            for (int r = 0; r < 7 * scale; ++r)
                for (int c = 0; c < 5 * scale; ++c)
                    if (g.rows[r / scale] & (0x10 >> (c / scale))) p.y[top + r][x + c] = kInkY;
        }
        x += advance;
    }
}

void Draw(const TimeCode& code, Planes& p) {
    memset(p.y, kBackY, sizeof p.y);
    memset(p.cb, kBackCb, sizeof p.cb);
    memset(p.cr, kBackCr, sizeof p.cr);
    // The clock in the device's local time, as a device writes it over its video.
    time_t t = time_t(code.second);
    tm lt{};
    localtime_r(&t, &lt);
    char clock[16], date[16], ch[16];
    strftime(clock, sizeof clock, "%H:%M:%S", &lt);
    strftime(date, sizeof date, "%Y-%m-%d", &lt);
    snprintf(ch, sizeof ch, "CH%d", code.channel + 1);
    Text(p, clock, 3, 14);
    Text(p, date, 2, 48);
    Text(p, ch, 2, 72);
    // A band behind the cells keeps them apart from the rest.
    for (int y = kCellRowTop[0] - 4; y < kCellRowTop[1] + kCellH + 4 && y < kH; ++y) {
        memset(p.y[y], kDarkY, kW);
        memset(p.cb[y / 2], 128, kW / 2);
        memset(p.cr[y / 2], 128, kW / 2);
    }
    const uint64_t bits = CodeBits(code);
    for (int i = 0; i < kCodeBits; ++i) {
        if (!((bits >> i) & 1)) continue;
        const int top = kCellRowTop[i / kCellsPerRow], left = (i % kCellsPerRow) * kCellW;
        for (int y = top; y < top + kCellH; ++y) memset(&p.y[y][left], kInkY, kCellW);
    }
}

class Bits {
public:
    void u(int n, uint32_t v) {
        for (int i = n - 1; i >= 0; --i) bit((v >> i) & 1);
    }
    void ue(uint32_t v) {
        uint32_t x = v + 1;
        int len = 0;
        while ((x >> len) > 1) ++len;
        u(len, 0);
        u(len + 1, x);
    }
    void se(int32_t v) { ue(v > 0 ? uint32_t(2 * v - 1) : uint32_t(-2 * v)); }
    void align_zero() {
        while (n_) bit(0);
    }
    void byte(uint8_t b) { out_.push_back(b); }  // only when aligned
    void trailing() {
        bit(1);
        align_zero();
    }
    std::vector<uint8_t> take() { return std::move(out_); }

private:
    void bit(uint32_t b) {
        cur_ = uint8_t(cur_ << 1 | b);
        if (++n_ == 8) {
            out_.push_back(cur_);
            cur_ = 0;
            n_ = 0;
        }
    }
    std::vector<uint8_t> out_;
    uint8_t cur_ = 0;
    int n_ = 0;
};

// A NAL unit from its header byte and payload, with emulation prevention.
std::vector<uint8_t> Nal(uint8_t header, const std::vector<uint8_t>& rbsp) {
    std::vector<uint8_t> nal{header};
    nal.reserve(rbsp.size() + rbsp.size() / 64 + 2);
    int zeros = 0;
    for (uint8_t b : rbsp) {
        if (zeros == 2 && b <= 3) {
            nal.push_back(3);
            zeros = 0;
        }
        nal.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return nal;
}

std::vector<uint8_t> Sps() {
    Bits b;
    b.u(8, 66);    // baseline
    b.u(8, 0xC0);  // constraint sets 0 and 1
    b.u(8, 30);
    b.ue(0);  // sps id
    b.ue(0);  // log2_max_frame_num - 4
    b.ue(2);  // picture order count type
    b.ue(1);  // reference frames
    b.u(1, 0);
    b.ue(kMbW - 1);
    b.ue(kMbH - 1);
    b.u(1, 1);  // frames only
    b.u(1, 1);  // direct 8x8 inference
    b.u(1, 0);  // no cropping
    b.u(1, 0);  // no VUI
    b.trailing();
    return Nal(0x67, b.take());
}

std::vector<uint8_t> Pps() {
    Bits b;
    b.ue(0);    // pps id
    b.ue(0);    // sps id
    b.u(1, 0);  // CAVLC
    b.u(1, 0);
    b.ue(0);  // one slice group
    b.ue(0);
    b.ue(0);
    b.u(1, 0);
    b.u(2, 0);
    b.se(0);
    b.se(0);
    b.se(0);
    b.u(1, 1);  // deblocking control present
    b.u(1, 0);
    b.u(1, 0);
    b.trailing();
    return Nal(0x68, b.take());
}

std::vector<uint8_t> Slice(const Planes& p, const TimeCode& code) {
    Bits b;
    b.ue(0);    // first macroblock
    b.ue(7);    // I slice, all of the picture
    b.ue(0);    // pps id
    b.u(4, 0);  // frame number
    // Consecutive pictures never share an IDR id.
    b.ue((code.second * kPicturesPerSecond + uint32_t(code.picture)) & 0xFFFF);
    b.u(1, 0);  // no_output_of_prior_pics
    b.u(1, 0);  // long_term_reference
    b.se(0);    // qp delta
    b.ue(1);    // no deblocking
    for (int my = 0; my < kMbH; ++my)
        for (int mx = 0; mx < kMbW; ++mx) {
            b.ue(25);  // I_PCM
            b.align_zero();
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) b.byte(p.y[my * 16 + y][mx * 16 + x]);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) b.byte(p.cb[my * 8 + y][mx * 8 + x]);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) b.byte(p.cr[my * 8 + y][mx * 8 + x]);
        }
    b.trailing();
    return Nal(0x65, b.take());
}

}  // namespace

std::vector<std::vector<uint8_t>> TimePictureNals(const TimeCode& code) {
    auto planes = std::make_unique<Planes>();
    Draw(code, *planes);
    return {Sps(), Pps(), Slice(*planes, code)};
}

std::vector<uint8_t> RepeatPictureUnit(int after) {
    Bits b;
    b.ue(0);                       // first macroblock
    b.ue(5);                       // P slice, all of the picture
    b.ue(0);                       // pps id
    b.u(4, uint32_t(after) & 15);  // frame number: one more each reference picture
    b.u(1, 0);                     // the default count of reference pictures
    b.u(1, 0);                     // no list modification
    b.u(1, 0);                     // sliding-window marking
    b.se(0);                       // qp delta
    b.ue(1);                       // no deblocking
    b.ue(kMbW * kMbH);             // every macroblock skipped
    b.trailing();
    std::vector<uint8_t> out{0, 0, 0, 1};
    const std::vector<uint8_t> nal = Nal(0x21, b.take());  // a reference picture
    out.insert(out.end(), nal.begin(), nal.end());
    return out;
}

std::vector<uint8_t> TimePictureUnit(const TimeCode& code) {
    std::vector<uint8_t> out;
    for (const auto& nal : TimePictureNals(code)) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), nal.begin(), nal.end());
    }
    return out;
}

bool ReadTimeCode(const uint32_t* pixels, int width, int height, TimeCode* out) {
    if (!pixels || width < kCellsPerRow || height < kH / kCellH) return false;
    uint64_t bits = 0;
    for (int i = 0; i < kCodeBits; ++i) {
        const double cx = (i % kCellsPerRow) * kCellW + kCellW / 2.0;
        const double cy = kCellRowTop[i / kCellsPerRow] + kCellH / 2.0;
        const int x = int(cx * width / kW), y = int(cy * height / kH);
        const int green = int((pixels[size_t(y) * size_t(width) + size_t(x)] >> 8) & 0xFF);
        // A cell is clearly dark or clearly light; anything between is not a code.
        if (green > 80 && green < 176) return false;
        if (green >= 176) bits |= uint64_t(1) << i;
    }
    const uint64_t value = bits & ((uint64_t(1) << 40) - 1);
    if (CheckNibble(value) != uint8_t(bits >> 40)) return false;
    TimeCode c;
    c.second = uint32_t(value);
    c.picture = int((value >> 32) & 31);
    c.channel = int((value >> 37) & 7);
    if (c.picture >= kPicturesPerSecond) return false;
    *out = c;
    return true;
}

}  // namespace devsim
