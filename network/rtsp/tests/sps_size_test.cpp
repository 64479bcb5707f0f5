/*
 * Checks the two readers that take a picture size from an H.264 or H.265 sequence parameter set.
 * No recorded streams are needed: `BitWriter` packs the fields bit by bit, `H264Sps` and
 * `h265_sps` put them in the order of the standards, and `annexb` turns the result into a unit
 * with a start code. The tests then compare the size read with the one built in, also for cropped,
 * truncated and missing sets. On failure the readers differ: the H.264 one leaves the caller's
 * size alone, the H.265 one sets it to zero.
 */
#include "sps_size.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Writes RBSP bits and turns them into an Annex-B unit with emulation prevention.
struct BitWriter {
    // Filled from the highest bit down. A new byte is added whenever `nbits` is a multiple of 8,
    // so `back()` is the byte being filled.
    std::vector<uint8_t> bytes;
    int nbits = 0;
    void bit(uint32_t b) {
        if (nbits % 8 == 0) bytes.push_back(0);
        if (b) bytes.back() |= static_cast<uint8_t>(0x80 >> (nbits % 8));
        ++nbits;
    }
    void bits(uint64_t v, int n) {
        for (int i = n - 1; i >= 0; --i) bit(static_cast<uint32_t>(v >> i) & 1);
    }
    // Unsigned Exp-Golomb code: v + 1 in binary, preceded by one zero bit less than it has digits.
    // For 119 that is 120 = 1111000, so six zeros and seven bits. The sum is 64 bits wide so that
    // the largest v does not wrap to 0.
    void ue(uint32_t v) {
        uint64_t x = uint64_t{v} + 1;
        int len = 0;
        while ((x >> len) > 1) ++len;
        bits(0, len);
        bits(x, len + 1);
    }
    // The first `keep` bytes, the unit header, are copied without a check for emulation.
    std::vector<uint8_t> annexb(size_t keep) const {
        std::vector<uint8_t> out = {0, 0, 0, 1};
        std::vector<uint8_t> rbsp = bytes;
        rbsp.push_back(0x80);  // stop bit
        int zeros = 0;
        for (size_t i = 0; i < rbsp.size(); ++i) {
            // Two zeros followed by a byte of 0 to 3 could be taken for a start code or an escape,
            // so a 3 goes between: 00 00 01 becomes 00 00 03 01. The count starts again behind the
            // inserted byte.
            if (i >= keep && zeros >= 2 && rbsp[i] <= 3) {
                out.push_back(3);
                zeros = 0;
            }
            zeros = rbsp[i] == 0 ? zeros + 1 : 0;
            out.push_back(rbsp[i]);
        }
        return out;
    }
};

// The tests fill this by position, so the order of the fields matters: {66, 1, 119, 67, 1, 0, 4}
// sets `crop_bottom` to 4. Sizes are in macroblocks less one, so 119 means 120 * 16 = 1920.
struct H264Sps {
    uint32_t profile = 66, chroma = 1, w_mbs_minus1, h_units_minus1, frame_mbs_only = 1;
    uint32_t crop_right = 0, crop_bottom = 0;
    bool scaling = false;
    uint32_t first_delta = 2;  // ue code of the first delta_scale: se(+1)
    uint32_t crop_left = 0, crop_top = 0;
    std::vector<uint8_t> build() const {
        BitWriter w;
        w.bits(0x67, 8);
        w.bits(profile, 8);
        w.bits(0, 8);
        w.bits(40, 8);
        w.ue(0);
        // Of the profiles used here only 100 carries the chroma format and scaling lists; with 66
        // the `chroma` field is not written and 4:2:0 is implied.
        if (profile == 100) {
            w.ue(chroma);
            if (chroma == 3) w.bit(0);
            w.ue(0);
            w.ue(0);
            w.bit(0);
            w.bit(scaling);
            if (scaling)
                for (int i = 0; i < (chroma == 3 ? 12 : 8); ++i) {
                    // Only the first list is present, with 16 entries. The scale starts at 8, the
                    // default delta makes it 9 and the zeros keep it there; a scale of 0 would end
                    // the list early and shift all later fields.
                    w.bit(i == 0);
                    if (i == 0)
                        for (int j = 0; j < 16; ++j) w.ue(j == 0 ? first_delta : 0);  // then zeros
                }
        }
        w.ue(0);  // log2_max_frame_num_minus4
        w.ue(0);  // poc type 0
        w.ue(0);
        w.ue(1);
        w.bit(0);
        w.ue(w_mbs_minus1);
        w.ue(h_units_minus1);
        w.bit(frame_mbs_only);
        // Field coding adds one flag here, and `h_units_minus1` then counts units of 32 lines
        // instead of 16.
        if (!frame_mbs_only) w.bit(0);
        w.bit(1);
        bool crop = crop_left || crop_right || crop_top || crop_bottom;
        w.bit(crop);
        if (crop) {
            w.ue(crop_left);
            w.ue(crop_right);
            w.ue(crop_top);
            w.ue(crop_bottom);
        }
        w.bit(0);  // vui
        return w.annexb(1);
    }
};

// 68 rows give 1088 lines, less 4 * 2 cropped is 1080. With fields, 18 units of 32 lines are 576.
// In 4:4:4 a crop unit is one sample, so 9 leaves 1911.
TEST(SpsSize, H264Sizes) {
    struct Case {
        H264Sps sps;
        uint16_t w, h;
    } cases[] = {
        {{66, 1, 119, 67, 1, 0, 4}, 1920, 1080},        {{66, 1, 119, 67, 1, 4, 4}, 1912, 1080},
        {{66, 1, 119, 67, 1, 9, 4}, 1906, 1080},        {{66, 1, 43, 17, 0, 0, 0}, 704, 576},
        {{100, 1, 119, 67, 1, 0, 4, true}, 1920, 1080}, {{100, 3, 119, 67, 1, 9, 0}, 1911, 1088},
    };
    for (const Case& c : cases) {
        // A picture parameter set comes first, so the reader has to search past it.
        std::vector<uint8_t> pps = {0, 0, 0, 1, 0x68, 0xCE, 0x38, 0x80};
        std::vector<uint8_t> bytes = pps;
        std::vector<uint8_t> sps = c.sps.build();
        bytes.insert(bytes.end(), sps.begin(), sps.end());
        uint16_t w = 0, h = 0;
        ASSERT_EQ(h264_sps_size(bytes.data(), bytes.size(), &w, &h), 0);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
    }
}

// delta_scale is -128..127; a larger one (the fuzzer's 2^31 - 1 overflowed the sum) makes
// the SPS unreadable, and the size stays as it was.
TEST(SpsSize, H264ScalingDeltaOutOfRangeIsRefused) {
    // In signed codes an odd k stands for (k + 1) / 2 and an even one for -k / 2: these are -(2^31
    // - 1), 2^31 - 1, 129 and -129.
    for (uint32_t code : {0xFFFFFFFEu, 0xFFFFFFFDu, 257u, 258u}) {
        H264Sps bad{100, 1, 119, 67, 1, 0, 4, true};
        bad.first_delta = code;
        std::vector<uint8_t> sps = bad.build();
        uint16_t w = 7, h = 9;
        EXPECT_EQ(h264_sps_size(sps.data(), sps.size(), &w, &h), -1) << code;
        EXPECT_EQ(w, 7);
    }
    H264Sps edge{100, 1, 119, 67, 1, 0, 4, true};
    edge.first_delta = 255;  // -127... se(-127) is code 254, se(+128) 255: refused
    std::vector<uint8_t> sps = edge.build();
    uint16_t w = 0, h = 0;
    EXPECT_EQ(h264_sps_size(sps.data(), sps.size(), &w, &h), -1);
    edge.first_delta = 254;  // se(-127)
    sps = edge.build();
    EXPECT_EQ(h264_sps_size(sps.data(), sps.size(), &w, &h), 0);
    EXPECT_EQ(w, 1920);
}

TEST(SpsSize, H264WithoutCompleteSpsLeavesSize) {
    std::vector<uint8_t> sps = H264Sps{66, 1, 119, 67, 1, 0, 4}.build();
    uint16_t w = 7, h = 9;
    std::vector<uint8_t> pps = {0, 0, 0, 1, 0x68, 0xCE, 0x38, 0x80};
    EXPECT_EQ(h264_sps_size(pps.data(), pps.size(), &w, &h), -1);
    // Cuts start behind the unit header, and the longest still drops the stop byte and two before
    // it, where the cropping ends.
    for (size_t cut = 5; cut < sps.size() - 2; ++cut)
        EXPECT_EQ(h264_sps_size(sps.data(), cut, &w, &h), -1) << cut;
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 9);
}

// A conformance window: left, right, top, bottom offsets (none when all are 0).
struct Window {
    uint32_t left = 0, right = 0, top = 0, bottom = 0;
};

// Builds a set that stops after the conformance window, so the size must be found without the
// later fields. Width and height are written in luma samples, not in blocks.
std::vector<uint8_t> h265_sps(uint32_t sub_layers_minus1, uint32_t w, uint32_t h, bool zeros,
                              uint32_t chroma = 1, Window window = {}) {
    BitWriter b;
    b.bits(33 << 1, 8);
    b.bits(1, 8);
    b.bits(0, 4);
    b.bits(sub_layers_minus1, 3);
    b.bit(1);
    // General profile/tier/level; all zero bytes force emulation prevention when asked.
    if (zeros)
        b.bits(0, 32), b.bits(0, 32), b.bits(0, 32);
    else
        b.bits(0x01600000, 32), b.bits(0x90000000, 32), b.bits(0x0000005D, 32);
    // Both bits set announce a profile and a level for the sub-layer. Once there are sub-layers,
    // the flags are padded to eight pairs: for two, 4 bits and 12 of padding.
    for (uint32_t i = 0; i < sub_layers_minus1; ++i) b.bits(3, 2);
    if (sub_layers_minus1) b.bits(0, 2 * (8 - sub_layers_minus1));
    for (uint32_t i = 0; i < sub_layers_minus1; ++i) {
        // 88 bits of profile, then 8 of level, for each sub-layer. A reader that skips the wrong
        // amount gets a wrong size.
        b.bits(0, 32), b.bits(0, 32), b.bits(0, 24);
        b.bits(0, 8);
    }
    b.ue(0);
    b.ue(chroma);
    if (chroma == 3) b.bit(0);
    b.ue(w);
    b.ue(h);
    bool cut = window.left || window.right || window.top || window.bottom;
    b.bit(cut);
    if (cut)
        for (uint32_t v : {window.left, window.right, window.top, window.bottom}) b.ue(v);
    // The H.265 unit header has two bytes, against one in H.264.
    return b.annexb(2);
}

TEST(SpsSize, H265Sizes) {
    struct Case {
        uint32_t sub, w, h;
        bool zeros;
    } cases[] = {{0, 2560, 1440, false},
                 {0, 1920, 1088, false},
                 {2, 1280, 720, false},
                 {0, 640, 480, true},
                 {2, 352, 288, true}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = h265_sps(c.sub, c.w, c.h, c.zeros);
        if (c.zeros) {
            bool has_epb = false;
            // Starts behind the start code and header, and makes sure the case really contains an
            // inserted 3; otherwise it would pass without testing its removal.
            for (size_t i = 6; i + 2 < bytes.size(); ++i)
                has_epb |= bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 3;
            ASSERT_TRUE(has_epb);
        }
        uint16_t w = 0, h = 0;
        EXPECT_EQ(h265_sps_size(bytes.data(), bytes.size(), &w, &h), 0);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
    }
}

TEST(SpsSize, H265TruncatedOrMissingGivesZero) {
    std::vector<uint8_t> sps = h265_sps(2, 1280, 720, false);
    uint16_t w = 5, h = 5;
    for (size_t cut = 4; cut + 2 < sps.size(); ++cut) {
        EXPECT_EQ(h265_sps_size(sps.data(), cut, &w, &h), -1) << cut;
        EXPECT_EQ(w, 0);
    }
    // A PPS (type 34) alone.
    std::vector<uint8_t> pps = {0, 0, 0, 1, 34 << 1, 1, 0xC1, 0x72};
    w = h = 5;
    EXPECT_EQ(h265_sps_size(pps.data(), pps.size(), &w, &h), -1);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    // H.265 unit type 7 is no SPS there; it is for H.264.
    std::vector<uint8_t> t7 = {0, 0, 0, 1, 7 << 1, 1, 0xFF, 0xFF};
    EXPECT_EQ(h265_sps_size(t7.data(), t7.size(), &w, &h), -1);
}

// Both readers give the picture the stream shows: the coded size less the cropping of the
// SPS (H.264's frame cropping, H.265's conformance window) on each of its four sides, in the
// units of the chroma format (two luma samples of 4:2:0 each way, two across for 4:2:2, one
// for 4:4:4 and monochrome), twice as high for H.264 fields. H.265 at 640x360 is coded as
// 640x368 with a window of 4 at the bottom (an encoder's 16-line coding blocks).
TEST(SpsSize, CroppedSizesOnEverySideAndChromaFormat) {
    struct Case {
        const char* name;
        bool h265;
        uint32_t chroma, coded_w, coded_h;
        Window crop;
        bool frames = true;  // H.264: frame_mbs_only
        uint16_t w, h;
    };
    const Case cases[] = {
        {"H.265 640x368 to 640x360", true, 1, 640, 368, {0, 0, 0, 4}, true, 640, 360},
        {"H.265 left", true, 1, 640, 368, {3, 0, 0, 0}, true, 634, 368},
        {"H.265 right", true, 1, 640, 368, {0, 5, 0, 0}, true, 630, 368},
        {"H.265 top", true, 1, 640, 368, {0, 0, 2, 0}, true, 640, 364},
        {"H.265 4:2:2 top and bottom", true, 2, 1920, 1088, {0, 0, 4, 4}, true, 1920, 1080},
        {"H.265 4:4:4 every side", true, 3, 1920, 1088, {1, 2, 3, 5}, true, 1917, 1080},
        {"H.265 monochrome bottom", true, 0, 1280, 736, {0, 0, 0, 16}, true, 1280, 720},
        {"H.264 left", false, 1, 1920, 1088, {4, 0, 0, 4}, true, 1912, 1080},
        {"H.264 top", false, 1, 1920, 1088, {0, 0, 4, 0}, true, 1920, 1080},
        {"H.264 4:2:2 bottom", false, 2, 1920, 1088, {0, 0, 0, 8}, true, 1920, 1080},
        {"H.264 monochrome right and bottom", false, 0, 1280, 736, {0, 6, 0, 8}, true, 1274, 728},
        {"H.264 fields top", false, 1, 720, 576, {0, 0, 1, 1}, false, 720, 568},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes;
        uint16_t w = 0, h = 0;
        if (c.h265) {
            bytes = h265_sps(0, c.coded_w, c.coded_h, false, c.chroma, c.crop);
            ASSERT_EQ(h265_sps_size(bytes.data(), bytes.size(), &w, &h), 0);
        } else {
            // Turns the coded size into the fields of the set: 1920 / 16 - 1 = 119, and 576 lines
            // of fields give 576 / 32 - 1 = 17. Profile 100 is needed for the chroma format to be
            // written.
            H264Sps sps{100,
                        c.chroma,
                        c.coded_w / 16 - 1,
                        c.coded_h / (c.frames ? 16 : 32) - 1,
                        c.frames ? 1u : 0u,
                        c.crop.right,
                        c.crop.bottom};
            // These two stand behind the scaling fields in the struct, so they are set by name.
            sps.crop_left = c.crop.left;
            sps.crop_top = c.crop.top;
            bytes = sps.build();
            ASSERT_EQ(h264_sps_size(bytes.data(), bytes.size(), &w, &h), 0);
        }
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
    }
    // A window that leaves no picture is no size.
    std::vector<uint8_t> none = h265_sps(0, 64, 64, false, 1, Window{0, 0, 16, 16});
    // 16 units at the top and 16 at the bottom, two lines each, take all 64 lines.
    uint16_t w = 0, h = 0;
    EXPECT_EQ(h265_sps_size(none.data(), none.size(), &w, &h), -1);
}

}  // namespace
