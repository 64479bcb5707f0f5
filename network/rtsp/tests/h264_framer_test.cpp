#include "h264_framer.h"
#include "log_capture.h"
#include "sdp_message.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Ext {
    uint8_t frame_type = 0;
    uint32_t word0 = 0, word1 = 0, word2 = 0;
    uint16_t meta = 0;
};

Bytes rtp(uint16_t seq, uint32_t ts, const Bytes& payload, uint8_t pt = 96,
          const Ext* ext = nullptr, bool marker = false) {
    Bytes p = {0x80,
               static_cast<uint8_t>(pt | (marker ? 0x80 : 0)),
               static_cast<uint8_t>(seq >> 8),
               static_cast<uint8_t>(seq),
               static_cast<uint8_t>(ts >> 24),
               static_cast<uint8_t>(ts >> 16),
               static_cast<uint8_t>(ts >> 8),
               static_cast<uint8_t>(ts),
               0,
               0,
               0,
               1};
    if (ext) {
        p[0] |= 0x10;
        auto put32 = [&p](uint32_t v) {
            for (int s = 24; s >= 0; s -= 8) p.push_back(static_cast<uint8_t>(v >> s));
        };
        p.insert(p.end(), {0x20, ext->frame_type, 0, 4});
        put32(ext->word0);
        put32(ext->word1);
        put32(ext->word2);
        p.insert(p.end(),
                 {static_cast<uint8_t>(ext->meta >> 8), static_cast<uint8_t>(ext->meta), 0, 0});
    }
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

Bytes nal(uint8_t header, size_t n, uint8_t fill) {
    Bytes b(n, fill);
    b[0] = header;
    return b;
}

// Splits a NAL unit into FU-A packets of at most `chunk` bytes of unit data.
std::vector<Bytes> fu_a(const Bytes& unit, size_t chunk) {
    std::vector<Bytes> out;
    for (size_t off = 1; off < unit.size(); off += chunk) {
        size_t n = std::min(chunk, unit.size() - off);
        uint8_t fu_header = static_cast<uint8_t>(unit[0] & 0x1F);
        if (off == 1) fu_header |= 0x80;
        if (off + n == unit.size()) fu_header |= 0x40;
        Bytes p = {static_cast<uint8_t>((unit[0] & 0xE0) | 28), fu_header};
        p.insert(p.end(), unit.begin() + static_cast<long>(off),
                 unit.begin() + static_cast<long>(off + n));
        out.push_back(p);
    }
    return out;
}

Bytes annexb(std::initializer_list<const Bytes*> units) {
    Bytes out;
    for (const Bytes* u : units) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), u->begin(), u->end());
    }
    return out;
}

// SPS and PPS of a 1280x720 baseline stream made by x264.
const Bytes kSps = {0x67, 0x42, 0xc0, 0x1f, 0xd9, 0x00, 0x50, 0x05, 0xbb, 0x01, 0x10, 0x00, 0x00,
                    0x03, 0x00, 0x10, 0x00, 0x00, 0x03, 0x03, 0x20, 0xf1, 0x83, 0x24, 0x80};
const Bytes kPps = {0x68, 0xcb, 0x83, 0xcb, 0x20};

struct Framer {
    frm_ctx* f;
    std::vector<frm_t*> frames;
    Framer() {
        testing::internal::CaptureStdout();
        f = _frm_init();
        testing::internal::GetCapturedStdout();
    }
    ~Framer() {
        for (frm_t* fr : frames) fr->frm_unref(fr);
        _frm_fin(f);
    }
    int video(const Bytes& pkt, bool h265 = false) {
        return keep(h264_frm_fill(f, pkt.data(), uint32_t(pkt.size()), &out, h265));
    }
    int jpeg(const Bytes& pkt) {
        return keep(h264_jpeg_fill(f, pkt.data(), uint32_t(pkt.size()), &out));
    }
    int meta(const Bytes& pkt) {
        return keep(h264_meta_fill(f, pkt.data(), uint32_t(pkt.size()), &out));
    }
    _NET_DEV_MEDIA_FRAME* last(uint32_t* total = nullptr) {
        return frames.back()->frm_get(frames.back(), total);
    }
    Bytes last_data() {
        _NET_DEV_MEDIA_FRAME* h = last();
        return Bytes(h->data, h->data + h->length);
    }

private:
    frm_t* out = nullptr;
    int keep(int r) {
        if (r == 1) frames.push_back(out);
        return r;
    }
};

TEST(H264Framer, KeyFrameFromSingleAndFragmentedUnits) {
    Framer fr;
    Bytes idr = nal(0x65, 3000, 0xAB);
    uint16_t seq = 100;
    EXPECT_EQ(fr.video(rtp(seq++, 900000, kSps)), 0);
    EXPECT_EQ(fr.video(rtp(seq++, 900000, kPps)), 0);
    for (const Bytes& p : fu_a(idr, 1200)) EXPECT_EQ(fr.video(rtp(seq++, 900000, p)), 0);
    ASSERT_EQ(fr.video(rtp(seq++, 903600, nal(0x41, 50, 1))), 1);
    uint32_t total = 0;
    _NET_DEV_MEDIA_FRAME* h = fr.last(&total);
    Bytes expected = annexb({&kSps, &kPps, &idr});
    EXPECT_EQ(fr.last_data(), expected);
    EXPECT_EQ(total, 32 + FRM_NAL_TABLE + expected.size());
    EXPECT_EQ(h->codec, NET_DEV_MEDIA_CODEC_H264);
    EXPECT_EQ(h->frame_type, NET_DEV_MEDIA_FRAME_TYPE_I);
    EXPECT_EQ(h->time_stamp, 10000u);
    EXPECT_EQ(h->width, 1280);
    EXPECT_EQ(h->height, 720);
    EXPECT_EQ(h->frame_no, 1);  // its own number, not the next frame's
    auto* table = static_cast<frm_nal_table*>(h->extra);
    ASSERT_EQ(table->count, 3u);
    EXPECT_EQ(table->nal[0].offset, 0u);
    EXPECT_EQ(table->nal[0].length, 4 + kSps.size());
    EXPECT_EQ(table->nal[2].offset, 8 + kSps.size() + kPps.size());
    EXPECT_EQ(table->nal[2].length, 4 + idr.size());
    // The rebuilt IDR header.
    EXPECT_EQ(h->data[table->nal[2].offset + 4], 0x65);

    // The P frame follows on the next timestamp with type 2 and number 2.
    ASSERT_EQ(fr.video(rtp(seq++, 907200, nal(0x41, 50, 2))), 1);
    EXPECT_EQ(fr.last()->frame_type, NET_DEV_MEDIA_FRAME_TYPE_P);
    EXPECT_EQ(fr.last()->frame_no, 2);
}

TEST(H264Framer, AnnouncedSizeHandsOutOnLastPacket) {
    Framer fr;
    Bytes idr = nal(0x65, 2500, 0x11);
    Bytes data = annexb({&kSps, &kPps, &idr});
    Ext ext{1, 7, static_cast<uint32_t>(data.size()), 0xCAFE};
    std::vector<Bytes> pkts = {kSps, kPps};
    for (const Bytes& p : fu_a(idr, 1000)) pkts.push_back(p);
    for (size_t i = 0; i < pkts.size(); ++i) {
        int r = fr.video(rtp(static_cast<uint16_t>(i), 9000, pkts[i], 96, &ext));
        EXPECT_EQ(r, i + 1 == pkts.size() ? 1 : 0) << i;
    }
    EXPECT_EQ(fr.last_data(), data);
    EXPECT_EQ(fr.last()->aux, 0xCAFEu);
}

// Without an announced size a frame goes out on the next frame's first packet; each
// frame still carries the word 2 of its own first packet.
TEST(H264Framer, LateHandOutKeepsEachFramesWord2) {
    Framer fr;
    uint16_t seq = 0;
    for (uint32_t word2 = 0xA1; word2 <= 0xA4; ++word2) {
        Ext ext{0, 0, 0, word2};
        uint32_t ts = 3600 * word2;
        if (word2 == 0xA1) fr.video(rtp(seq++, ts, kSps, 96, &ext));
        bool late = fr.video(rtp(seq++, ts, nal(0x41, 20, 0), 96, &ext)) == 1;
        EXPECT_EQ(late, word2 != 0xA1);
        if (late) {
            EXPECT_EQ(fr.last()->aux, word2 - 1);
        }
    }
    EXPECT_EQ(fr.frames.size(), 3u);
}

// Only the frame that lost a packet is dropped: the whole frames around it go out. Each
// case loses one packet of the third frame (P frames of three single units, the last one
// with the marker bit, as FFmpeg's packetiser sends them), or of the device's kind of
// stream without the marker bit (one packet late hand-out). Without the marker bit a
// gap between two frames cannot be placed, so both sides of it are dropped.
TEST(H264Framer, LossDropsOnlyTheDamagedFrame) {
    const std::vector<uint32_t> all_but_3 = {40, 80, 160, 200, 240};
    struct Case {
        const char* name;
        bool marker;
        int lost;  // index of the lost packet within frame 3 (0..2)
        std::vector<uint32_t> out;
    } cases[] = {{"last packet, marker stream", true, 2, all_but_3},
                 {"middle packet, marker stream", true, 1, all_but_3},
                 {"first packet, marker stream", true, 0, all_but_3},
                 {"last packet, no marker", false, 2, {40, 80, 200, 240}},
                 {"middle packet, no marker", false, 1, all_but_3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Framer fr;
        uint16_t seq = 0;
        std::vector<uint32_t> out_ts;
        for (uint32_t n = 1; n <= 6; ++n) {
            const uint32_t ts = 3600 * n;
            std::vector<Bytes> pkts;
            if (n == 1) pkts = {kSps, kPps};
            for (int i = 0; i < 3; ++i)
                pkts.push_back(nal(n == 1 ? 0x65 : 0x41, 20, static_cast<uint8_t>(n)));
            for (size_t i = 0; i < pkts.size(); ++i) {
                const bool last = i + 1 == pkts.size();
                const uint16_t s = seq++;
                if (n == 3 && static_cast<int>(i) == c.lost + (n == 1 ? 2 : 0)) continue;
                if (fr.video(rtp(s, ts, pkts[i], 96, nullptr, c.marker && last)) == 1)
                    out_ts.push_back(fr.last()->time_stamp);
            }
        }
        // A closing packet lets the stream without the marker bit hand out frame 6.
        if (fr.video(rtp(seq++, 3600 * 7, nal(0x41, 20, 7))) == 1)
            out_ts.push_back(fr.last()->time_stamp);
        EXPECT_EQ(out_ts, c.out);
        for (frm_t* f : fr.frames) {
            _NET_DEV_MEDIA_FRAME* h = f->frm_get(f, nullptr);
            // Every frame handed out is whole: three units.
            EXPECT_EQ(static_cast<frm_nal_table*>(h->extra)->count, h->time_stamp == 40 ? 5u : 3u);
        }
    }
}

// A frame that ends while an earlier one goes out waits for the next packet instead of
// replacing the earlier one (which lost it and kept its pooled buffer).
TEST(H264Framer, NeverTwoFramesFromOneCall) {
    Framer fr;
    uint16_t seq = 0;
    fr.video(rtp(seq++, 90, kSps));
    fr.video(rtp(seq++, 90, kPps));
    fr.video(rtp(seq++, 90, nal(0x65, 40, 1)));  // no marker: ends with the next frame
    // One packet that hands out the key frame and is a whole frame itself.
    ASSERT_EQ(fr.video(rtp(seq++, 180, nal(0x41, 30, 2), 96, nullptr, true)), 1);
    EXPECT_EQ(fr.last()->time_stamp, 1u);
    ASSERT_EQ(fr.video(rtp(seq++, 270, nal(0x41, 30, 3), 96, nullptr, true)), 1);
    ASSERT_EQ(fr.frames.size(), 2u);
    EXPECT_EQ(fr.last()->time_stamp, 2u);
    const Bytes second = nal(0x41, 30, 2);
    EXPECT_EQ(fr.last_data(), annexb({&second}));
    ASSERT_EQ(fr.video(rtp(seq++, 360, nal(0x41, 30, 4), 96, nullptr, true)), 1);
    EXPECT_EQ(fr.last()->time_stamp, 3u);
}

// Joining a stream between key frames: P frames before the first key frame are held
// back; a key frame is an IDR picture even without parameter sets in band.
TEST(H264Framer, FramesBeforeTheFirstKeyFrameAreHeldBack) {
    Framer fr;
    uint16_t seq = 0;
    for (uint32_t n = 1; n <= 3; ++n)
        EXPECT_EQ(fr.video(rtp(seq++, 3600 * n, nal(0x41, 20, 1), 96, nullptr, true)), 0);
    ASSERT_EQ(fr.video(rtp(seq++, 3600 * 4, nal(0x65, 20, 1), 96, nullptr, true)), 1);
    EXPECT_EQ(fr.last()->frame_type, NET_DEV_MEDIA_FRAME_TYPE_I);
    ASSERT_EQ(fr.video(rtp(seq++, 3600 * 5, nal(0x41, 20, 1), 96, nullptr, true)), 1);
    EXPECT_EQ(fr.last()->frame_type, NET_DEV_MEDIA_FRAME_TYPE_P);
}

// Parameter sets of FFmpeg's encoders (x264 High 320x240, x265 Main 320x240).
const Bytes kSps264 = {0x67, 0x64, 0x00, 0x0c, 0xac, 0xd9, 0x41, 0x41, 0xfb, 0x01, 0x10, 0x00, 0x00,
                       0x03, 0x00, 0x10, 0x00, 0x00, 0x03, 0x01, 0xe0, 0xf1, 0x42, 0x99, 0x60};
const Bytes kPps264 = {0x68, 0xeb, 0xe3, 0xcb, 0x22, 0xc0};
const Bytes kVps265 = {0x40, 0x01, 0x0c, 0x01, 0xff, 0xff, 0x01, 0x60, 0x00, 0x00, 0x03, 0x00,
                       0x90, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x3c, 0x95, 0x98, 0x09};
const Bytes kSps265 = {0x42, 0x01, 0x01, 0x01, 0x60, 0x00, 0x00, 0x03, 0x00, 0x90, 0x00,
                       0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x3c, 0xa0, 0x0a, 0x08, 0x0f,
                       0x16, 0x59, 0x59, 0xa4, 0x93, 0x2b, 0xc0, 0x5a, 0x02, 0x00, 0x00,
                       0x03, 0x00, 0x02, 0x00, 0x00, 0x03, 0x00, 0x1e, 0x10};
const Bytes kPps265 = {0x44, 0x01, 0xc1, 0x72, 0xb4, 0x62, 0x40};

// The parameter sets above as a session description gives them.
void description_sets(Framer& fr, bool h265) {
    if (h265)
        h264_frm_set_params(fr.f, true, kVps265.data(), uint32_t(kVps265.size()), kSps265.data(),
                            uint32_t(kSps265.size()), kPps265.data(), uint32_t(kPps265.size()));
    else
        h264_frm_set_params(fr.f, false, nullptr, 0, kSps264.data(), uint32_t(kSps264.size()),
                            kPps264.data(), uint32_t(kPps264.size()));
}

// Streams whose parameter sets come only in the session description (FFmpeg's H.264
// with global headers, most H.265 servers): key pictures are typed by unit type, get
// the sets in front, and every frame carries the SPS's size until one comes in band.
TEST(H264Framer, ParameterSetsFromTheSessionDescription) {
    struct Case {
        const char* name;
        bool h265;
        Bytes key, other;
        std::vector<const Bytes*> sets;
    } cases[] = {
        {"h264 idr", false, nal(0x65, 40, 1), nal(0x41, 20, 2), {&kSps264, &kPps264}},
        {"h265 idr_w_radl",
         true,
         Bytes{19 << 1, 1, 7, 7},
         Bytes{1 << 1, 1, 8},
         {&kVps265, &kSps265, &kPps265}},
        {"h265 cra",
         true,
         Bytes{21 << 1, 1, 7, 7},
         Bytes{1 << 1, 1, 8},
         {&kVps265, &kSps265, &kPps265}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Framer fr;
        description_sets(fr, c.h265);
        ASSERT_EQ(fr.video(rtp(1, 90, c.key, 96, nullptr, true), c.h265), 1);
        _NET_DEV_MEDIA_FRAME* h = fr.last();
        EXPECT_EQ(h->frame_type, NET_DEV_MEDIA_FRAME_TYPE_I);
        EXPECT_EQ(h->width, 320);
        EXPECT_EQ(h->height, 240);
        Bytes expected;
        for (const Bytes* s : c.sets) {
            Bytes one = annexb({s});
            expected.insert(expected.end(), one.begin(), one.end());
        }
        Bytes key = annexb({&c.key});
        expected.insert(expected.end(), key.begin(), key.end());
        EXPECT_EQ(fr.last_data(), expected);
        EXPECT_EQ(static_cast<frm_nal_table*>(h->extra)->count, c.sets.size() + 1);
        ASSERT_EQ(fr.video(rtp(2, 180, c.other, 96, nullptr, true), c.h265), 1);
        EXPECT_EQ(fr.last()->frame_type, NET_DEV_MEDIA_FRAME_TYPE_P);
        EXPECT_EQ(fr.last()->width, 320);
        EXPECT_EQ(fr.last_data(), annexb({&c.other}));
        // A key frame with its own sets is left as it came, and its SPS gives the size.
        ASSERT_EQ(fr.video(rtp(3, 270, c.h265 ? kVps265 : kSps, 96), c.h265), 0);
        fr.video(rtp(4, 270, c.h265 ? kSps265 : kPps, 96), c.h265);
        ASSERT_EQ(fr.video(rtp(5, 270, c.key, 96, nullptr, true), c.h265), 1);
        if (!c.h265) {
            EXPECT_EQ(fr.last_data(), annexb({&kSps, &kPps, &c.key}));
            EXPECT_EQ(fr.last()->width, 1280);
        } else {
            EXPECT_EQ(fr.last_data(), annexb({&kVps265, &kSps265, &c.key}));
            EXPECT_EQ(fr.last()->width, 320);
        }
    }
}

// Every picture a decoder may start from starts a stream joined between them: an H.264 IDR
// or I picture after an SEI with a recovery point (an open GOP's key picture; in a packet of
// its own or aggregated with its slice, after other SEI messages), an H.265 IRAP picture
// (IDR, CRA, BLA). It goes out as a key frame with the description's parameter sets in front;
// the pictures before it wait, and so do its leading pictures (after it, shown before it:
// RASL and RADL for H.265) up to the first shown after it. A later key picture's leading
// pictures go out (the decoder has what they refer to). An I picture without a recovery point
// and a P picture with one (gradual refresh) start nothing.
TEST(H264Framer, EveryStartPictureStartsTheStreamWithoutItsLeadingPictures) {
    // Slice NAL units: header, first_mb_in_slice 0 and the slice type (ue: I 7 = 0x88, P 5 =
    // 0x98), then bytes.
    const Bytes i_slice = {0x61, 0x88, 0x84, 0x00, 0x21, 0x7A};
    const Bytes p_slice = {0x41, 0x98, 0x84, 0x11};
    const Bytes idr = {0x65, 0x88, 0x84, 0x00, 0x33};
    const Bytes recovery = {0x06, 0x06, 0x01, 0x80, 0x80};  // recovery_frame_cnt 0
    Bytes two_messages = {0x06, 0x05, 0x14};                // user data, 20 bytes, then it
    two_messages.insert(two_messages.end(), 20, 0x5C);
    two_messages.insert(two_messages.end(), {0x06, 0x01, 0x80, 0x80});
    auto stap = [](std::initializer_list<const Bytes*> units) {
        Bytes p = {0x18};
        for (const Bytes* u : units) {
            p.push_back(uint8_t(u->size() >> 8));
            p.push_back(uint8_t(u->size()));
            p.insert(p.end(), u->begin(), u->end());
        }
        return p;
    };
    auto h265 = [](uint8_t type, uint8_t fill) { return Bytes{uint8_t(type << 1), 1, fill, fill}; };
    struct Case {
        const char* name;
        bool h265;
        std::vector<Bytes> start;  // the start picture's packets
        bool starts;
    } const cases[] = {
        {"h264 idr", false, {idr}, true},
        {"h264 i after a recovery point", false, {recovery, i_slice}, true},
        {"h264 recovery point with its slice in one packet",
         false,
         {stap({&recovery, &i_slice})},
         true},
        {"h264 recovery point after another message", false, {two_messages, i_slice}, true},
        {"h264 i without a recovery point", false, {i_slice}, false},
        {"h264 p after a recovery point", false, {recovery, p_slice}, false},
        {"h265 idr_w_radl", true, {h265(19, 7)}, true},
        {"h265 idr_n_lp", true, {h265(20, 7)}, true},
        {"h265 cra", true, {h265(21, 7)}, true},
        {"h265 bla_w_lp", true, {h265(16, 7)}, true},
        {"h265 bla_w_radl", true, {h265(17, 7)}, true},
        {"h265 bla_n_lp", true, {h265(18, 7)}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Framer fr;
        description_sets(fr, c.h265);
        const Bytes trailing = c.h265 ? h265(1, 8) : p_slice;
        const Bytes rasl = c.h265 ? h265(8, 9) : p_slice, radl = c.h265 ? h265(6, 9) : p_slice;
        uint16_t seq = 0;
        auto send = [&](const std::vector<Bytes>& packets, uint32_t ms) {
            for (size_t i = 0; i < packets.size(); ++i)
                fr.video(rtp(seq++, ms * 90, packets[i], 96, nullptr, i + 1 == packets.size()),
                         c.h265);
        };
        send({trailing}, 100);  // joined in the middle of a group
        send(c.start, 1000);
        send({rasl}, 920);
        send({radl}, 960);
        send({trailing}, 1080);
        send({trailing}, 1040);  // a B-picture shown after the start
        send({trailing}, 1160);
        send(c.start, 2000);  // a later start and its leading picture
        send({rasl}, 1960);
        send({trailing}, 2080);
        std::vector<std::pair<uint8_t, uint32_t>> out;
        for (frm_t* f : fr.frames) {
            const _NET_DEV_MEDIA_FRAME* h = f->frm_get(f, nullptr);
            out.emplace_back(h->frame_type, h->time_stamp);
        }
        const uint8_t I = NET_DEV_MEDIA_FRAME_TYPE_I, P = NET_DEV_MEDIA_FRAME_TYPE_P;
        if (!c.starts) {
            EXPECT_TRUE(out.empty()) << out.size() << " frames";
            continue;
        }
        EXPECT_EQ(
            out, (std::vector<std::pair<uint8_t, uint32_t>>{
                     {I, 1000}, {P, 1080}, {P, 1040}, {P, 1160}, {I, 2000}, {P, 1960}, {P, 2080}}));
        if (fr.frames.empty()) continue;
        // The description's sets in front of the start picture's slice (behind its SEI).
        const _NET_DEV_MEDIA_FRAME* first = fr.frames[0]->frm_get(fr.frames[0], nullptr);
        const Bytes& slice = c.start.back()[0] == 0x18 ? i_slice : c.start.back();
        const Bytes tail = c.h265 ? annexb({&kVps265, &kSps265, &kPps265, &slice})
                                  : annexb({&kSps264, &kPps264, &slice});
        EXPECT_GE(first->length, tail.size());
        if (first->length >= tail.size()) {
            EXPECT_EQ(Bytes(first->data + first->length - tail.size(), first->data + first->length),
                      tail);
        }
        EXPECT_EQ(first->width, 320);
    }
}

TEST(H264Framer, AggregationsAreSplitAndTableBounded) {
    Framer fr;
    // STAP-A with SPS and PPS, then twelve slices.
    Bytes stap = {24};
    for (const Bytes* u : {&kSps, &kPps}) {
        stap.push_back(0);
        stap.push_back(static_cast<uint8_t>(u->size()));
        stap.insert(stap.end(), u->begin(), u->end());
    }
    uint16_t seq = 0;
    EXPECT_EQ(fr.video(rtp(seq++, 90, stap)), 0);
    std::vector<Bytes> slices;
    for (int i = 0; i < 12; ++i) slices.push_back(nal(0x65, 10 + i, static_cast<uint8_t>(i)));
    for (const Bytes& s : slices) fr.video(rtp(seq++, 90, s));
    ASSERT_EQ(fr.video(rtp(seq++, 180, nal(0x41, 5, 0))), 1);
    Bytes expected = annexb({&kSps, &kPps});
    for (const Bytes& s : slices) {
        Bytes one = annexb({&s});
        expected.insert(expected.end(), one.begin(), one.end());
    }
    EXPECT_EQ(fr.last_data(), expected);
    auto* table = static_cast<frm_nal_table*>(fr.last()->extra);
    EXPECT_EQ(table->count, 9u);
    EXPECT_EQ(table->nal[8].offset, 4 + kSps.size() + 4 + kPps.size() + (4 + 10) + (4 + 11) +
                                        (4 + 12) + (4 + 13) + (4 + 14) + (4 + 15));
    EXPECT_EQ(fr.last()->width, 1280);
}

TEST(H264Framer, BadAggregationAndFragmentsAreRejected) {
    Framer fr;
    const Bytes bad[] = {
        {24, 0, 50, 0x67},  // unit size beyond the payload
        {24, 0},            // truncated size
        {28},               // FU without its header
    };
    uint16_t seq = 0;
    testing::internal::CaptureStdout();
    for (const Bytes& b : bad) EXPECT_EQ(fr.video(rtp(seq++, 90, b)), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(fr.frames.empty());
}

TEST(H264Framer, H265UnitsAndCodec) {
    Framer fr;
    // FU start of a TRAIL_N unit (type 0) then its end; then an AP with two units.
    Bytes fu1 = {49 << 1, 1, 0x80 | 0, 0xAA, 0xBB};
    Bytes fu2 = {49 << 1, 1, 0x40 | 0, 0xCC};
    Bytes ap = {48 << 1, 1, 0, 3, 34 << 1, 1, 0xEE, 0, 3, 7 << 1, 1, 0xDD};
    // A key frame first: frames before it are held back.
    EXPECT_EQ(fr.video(rtp(0, 45, {19 << 1, 1, 9}), true), 0);
    EXPECT_EQ(fr.video(rtp(1, 90, fu1), true), 1);
    EXPECT_EQ(fr.video(rtp(2, 90, fu2), true), 0);
    EXPECT_EQ(fr.video(rtp(3, 90, ap), true), 0);
    ASSERT_EQ(fr.video(rtp(4, 180, {1 << 1, 1, 0}), true), 1);
    EXPECT_EQ(fr.last_data(), (Bytes{0, 0,       0, 1,    0, 1, 0xAA, 0xBB, 0xCC,   0, 0,   0,
                                     1, 34 << 1, 1, 0xEE, 0, 0, 0,    1,    7 << 1, 1, 0xDD}));
    EXPECT_EQ(fr.last()->codec, NET_DEV_MEDIA_CODEC_H265);
    // Type 7 marks no key frame in H.265.
    EXPECT_EQ(fr.last()->frame_type, NET_DEV_MEDIA_FRAME_TYPE_P);
}

TEST(H264Framer, PacketChecks) {
    Framer fr;
    LogCapture log;
    testing::internal::CaptureStdout();
    EXPECT_EQ(fr.video(rtp(1, 90, kSps, 96)), 0);
    EXPECT_EQ(fr.video(rtp(2, 90, kPps, 97)), -1);
    EXPECT_EQ(fr.video(rtp(3, 90, kPps, 96)), 0);
    Ext eof{255};
    EXPECT_EQ(fr.video(rtp(4, 90, kPps, 96, &eof)), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    std::string out = log.lines();
    EXPECT_NE(out.find("err pt = 96, payload_type = 97 !!!"), std::string::npos);
    EXPECT_NE(out.find("NET_DEV_MEDIA_FRAME_TYPE_EOF is true"), std::string::npos);

    // Packets shorter than their own headers are dropped, never read past.
    Ext ext{1, 0, 10, 0};
    Bytes with_ext = rtp(5, 90, {}, 96, &ext);
    const Bytes short_pkts[] = {
        Bytes(with_ext.begin(), with_ext.begin() + 11),
        Bytes(with_ext.begin(), with_ext.begin() + 15),
        Bytes(with_ext.begin(), with_ext.begin() + 20),
        rtp(6, 90, {}),
    };
    for (const Bytes& p : short_pkts) {
        Bytes heap(p);  // exact-size allocation so that a sanitizer sees any overread
        EXPECT_LE(fr.video(heap), 0);
    }
    frm_t* out_frame = nullptr;
    testing::internal::CaptureStdout();
    EXPECT_EQ(h264_frm_fill(nullptr, kSps.data(), 4, &out_frame, false), -1);
    testing::internal::GetCapturedStdout();
}

// Frames grow past the pooled 1 MiB buffer up to 16 MiB (4K key frames); a frame beyond
// that is dropped and counted, and the stream goes on with the next frame.
TEST(H264Framer, LargeFramesGrowUpToTheLimit) {
    Framer fr;
    uint16_t seq = 0;
    fr.video(rtp(seq++, 90, kSps));
    Bytes big = nal(0x65, 3 << 20, 0);
    for (size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<uint8_t>(i >> 12);
    std::vector<Bytes> pkts = fu_a(big, 1400);
    for (size_t i = 0; i < pkts.size(); ++i)
        ASSERT_EQ(fr.video(rtp(seq++, 90, pkts[i], 96, nullptr, i + 1 == pkts.size())),
                  i + 1 == pkts.size() ? 1 : 0);
    EXPECT_EQ(fr.last_data(), annexb({&kSps, &big}));
    EXPECT_EQ(h264_frm_oversize_drops(fr.f), 0u);

    testing::internal::CaptureStdout();
    Bytes huge = nal(0x41, (16 << 20) + 100, 0);
    for (const Bytes& p : fu_a(huge, 1400)) EXPECT_EQ(fr.video(rtp(seq++, 180, p)), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(h264_frm_oversize_drops(fr.f), 1u);
    ASSERT_EQ(fr.video(rtp(seq++, 270, nal(0x41, 10, 0), 96, nullptr, true)), 1);
    EXPECT_EQ(fr.last()->time_stamp, 3u);
}

TEST(JpegFramer, DeviceFramesAtAnnouncedSize) {
    Framer fr;
    Bytes a = {0, 0, 0, 0, 1, 80, 40, 30, 'a', 'b', 'c'};
    Bytes b = {0, 0, 0, 3, 1, 80, 40, 30, 'd', 'e'};
    Ext e1{1, 0x12345, 5, 1}, e2{1, 0x12345, 5, 2};
    EXPECT_EQ(fr.jpeg(rtp(1, 90, a, 26, &e1)), 0);
    ASSERT_EQ(fr.jpeg(rtp(2, 90, b, 26, &e2)), 1);
    EXPECT_EQ(fr.last_data(), (Bytes{'a', 'b', 'c', 'd', 'e'}));
    EXPECT_EQ(fr.last()->width, 320);
    EXPECT_EQ(fr.last()->height, 240);
    EXPECT_EQ(fr.last()->frame_no, 0x2345);
    EXPECT_EQ(fr.last()->aux, 2u);
    EXPECT_EQ(fr.last()->codec, NET_DEV_MEDIA_CODEC_JPEG);
}

TEST(JpegFramer, PlainRtpJpegBuildsAWholePicture) {
    Framer fr;
    Bytes first = {0, 0, 0, 0, 1, 50, 40, 30};
    Bytes scan1 = {0x11, 0x22, 0x33};
    first.insert(first.end(), scan1.begin(), scan1.end());
    Bytes second = {0, 0, 0, 3, 1, 50, 40, 30, 0x44};
    EXPECT_EQ(fr.jpeg(rtp(1, 90, first, 26)), 0);
    ASSERT_EQ(fr.jpeg(rtp(2, 90, second, 26, nullptr, true)), 1);
    Bytes d = fr.last_data();
    ASSERT_GT(d.size(), 600u);
    EXPECT_EQ(d[0], 0xFF);
    EXPECT_EQ(d[1], 0xD8);
    EXPECT_EQ(Bytes(d.end() - 6, d.end()), (Bytes{0x11, 0x22, 0x33, 0x44, 0xFF, 0xD9}));
    EXPECT_EQ(fr.last()->width, 320);
    EXPECT_EQ(fr.last()->frame_type, NET_DEV_MEDIA_FRAME_TYPE_I);
    // A picture whose middle fragment is lost is not handed out.
    EXPECT_EQ(fr.jpeg(rtp(3, 180, first, 26)), 0);
    EXPECT_EQ(fr.jpeg(rtp(5, 180, {0, 0, 0, 9, 1, 50, 40, 30, 1}, 26, nullptr, true)), 0);
    EXPECT_EQ(fr.frames.size(), 1u);
}

TEST(MetaFramer, NeedsExtensionAndSize) {
    Framer fr;
    LogCapture log;
    testing::internal::CaptureStdout();
    EXPECT_EQ(fr.meta(rtp(1, 90, {1, 2})), -1);
    Ext zero{5, 1, 0, 0};
    EXPECT_EQ(fr.meta(rtp(1, 90, {1, 2}, 107, &zero)), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    std::string out = log.lines();
    EXPECT_NE(out.find("checksum: 0, frm.type: 0 !!!"), std::string::npos);
    Ext e{5, 9, 4, 77, 0x1234};
    EXPECT_EQ(fr.meta(rtp(2, 900000, {1, 2}, 107, &e)), 0);
    ASSERT_EQ(fr.meta(rtp(3, 900000, {3, 4}, 107, &e)), 1);
    EXPECT_EQ(fr.last_data(), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(fr.last()->time_stamp, 900000u);
    EXPECT_EQ(fr.last()->width, 0x1234);
    EXPECT_EQ(fr.last()->codec, NET_DEV_MEDIA_CODEC_META);
}

// The codec and channels of sound come from the description's rtpmap (its encoding name,
// in any case), the payload type's number only where there is no rtpmap: G.711 with a
// dynamic type (FFmpeg's stereo, a server's choice) was labelled AAC, and recordings lost
// their sound. Every other encoding an rtpmap can name that the frame header has no codec
// for is not usable (it was passed on as AAC): MP4A-LATM and Opus (AAC's and the suite's
// neighbours), G.726, G.722, L16 and the rest, named or by a static type.
TEST(AudioFill, EveryEncodingIsItsOwnCodecOrNotUsable) {
    _NET_DEV_MEDIA_FRAME h{};
    const frm_audio_format alaw{NET_DEV_MEDIA_CODEC_G711A, 1, 1};
    // Any payload of at least one byte is audio (common servers send short packets).
    Bytes empty = rtp(7, 800, {}, 8);
    EXPECT_EQ(h264_g711_fill(&h, empty.data(), uint32_t(empty.size()), 800, alaw), -1);
    Bytes p13 = rtp(7, 800, Bytes(1, 0xD5), 8);
    ASSERT_EQ(h264_g711_fill(&h, p13.data(), uint32_t(p13.size()), 800, alaw), 0);
    EXPECT_EQ(h.length, 1u);
    constexpr uint16_t kNone = 0xFFFF;
    struct Case {
        const char* media;
        uint8_t pt;
        uint16_t codec;  // kNone: not usable
        uint8_t channels;
    } const cases[] = {
        {"m=audio 0 RTP/AVP 8\r\n", 8, NET_DEV_MEDIA_CODEC_G711A, 1},
        {"m=audio 0 RTP/AVP 0\r\n", 0, NET_DEV_MEDIA_CODEC_G711U, 1},
        {"m=audio 0 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000/2\r\n", 8, NET_DEV_MEDIA_CODEC_G711A, 2},
        {"m=audio 0 RTP/AVP 97\r\na=rtpmap:97 PCMA/8000/1\r\n", 97, NET_DEV_MEDIA_CODEC_G711A, 1},
        {"m=audio 0 RTP/AVP 97\r\na=rtpmap:97 PCMA/8000/2\r\n", 97, NET_DEV_MEDIA_CODEC_G711A, 2},
        {"m=audio 0 RTP/AVP 98\r\na=rtpmap:98 PCMU/8000/2\r\n", 98, NET_DEV_MEDIA_CODEC_G711U, 2},
        {"m=audio 0 RTP/AVP 96\r\na=rtpmap:96 pcmu/8000\r\n", 96, NET_DEV_MEDIA_CODEC_G711U, 1},
        {"m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/48000/2\r\n", 97,
         NET_DEV_MEDIA_CODEC_AAC, 2},
        {"m=audio 0 RTP/AVP 97\r\na=rtpmap:97 mpeg4-generic/16000\r\n", 97, NET_DEV_MEDIA_CODEC_AAC,
         1},
        {"m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MP4A-LATM/48000/2\r\n", 97, kNone, 2},
        {"m=audio 0 RTP/AVP 111\r\na=rtpmap:111 opus/48000/2\r\n", 111, kNone, 2},
        {"m=audio 0 RTP/AVP 97\r\na=rtpmap:97 G726-32/8000\r\n", 97, kNone, 1},
        {"m=audio 0 RTP/AVP 97\r\na=rtpmap:97 AAL2-G726-32/8000\r\n", 97, kNone, 1},
        {"m=audio 0 RTP/AVP 9\r\na=rtpmap:9 G722/8000\r\n", 9, kNone, 1},
        {"m=audio 0 RTP/AVP 9\r\n", 9, kNone, 1},
        {"m=audio 0 RTP/AVP 14\r\n", 14, kNone, 1},  // MPEG audio
        {"m=audio 0 RTP/AVP 3\r\n", 3, kNone, 1},    // GSM
        {"m=audio 0 RTP/AVP 18\r\na=rtpmap:18 G729/8000\r\n", 18, kNone, 1},
        {"m=audio 0 RTP/AVP 97\r\na=rtpmap:97 L16/16000/1\r\n", 97, kNone, 1},
        {"m=audio 0 RTP/AVP 97\r\na=rtpmap:97 speex/8000\r\n", 97, kNone, 1},
        {"m=audio 0 RTP/AVP 97\r\na=rtpmap:97 vorbis/16000/1\r\n", 97, kNone, 1},
        {"m=audio 0 RTP/AVP 101\r\na=rtpmap:101 telephone-event/8000\r\n", 101, kNone, 1},
        {"m=audio 0 RTP/AVP 97\r\na=rtpmap:97 X-MADE-UP/8000\r\n", 97, kNone, 1},
        {"m=audio 0 RTP/AVP 97\r\n", 97, kNone, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.media);
        sdp_message* sdp = nullptr;
        sdp_message_new(&sdp);
        const std::string text =
            std::string("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=S\r\nt=0 0\r\n") + c.media;
        sdp_message_parse_buffer(text.c_str(), uint32_t(text.size() + 1), sdp);
        sdp_rtpmap map{};
        // A static type the description reader does not know reads as no format.
        const bool mapped = sdp_media_get_rtpmap(sdp_message_get_media(sdp, 0), &map);
        sdp_message_free(sdp);
        const frm_audio_format f = mapped ? h264_audio_format(map) : frm_audio_format{};
        if (c.codec == kNone) {
            EXPECT_EQ(f.usable, 0) << "told as codec " << f.codec;
            continue;
        }
        ASSERT_TRUE(mapped);
        EXPECT_EQ(f.usable, 1);
        EXPECT_EQ(f.codec, c.codec);
        EXPECT_EQ(f.channels, c.channels);
        if (c.codec == NET_DEV_MEDIA_CODEC_AAC) continue;
        Bytes p = rtp(7, 800, Bytes(40, 0xD5), c.pt);
        ASSERT_EQ(h264_g711_fill(&h, p.data(), uint32_t(p.size()), 800, f), 0);
        EXPECT_EQ(h.codec, c.codec);
        EXPECT_EQ(media_frame_audio_channels(h), c.channels);
        EXPECT_EQ(h.length, 40u);
        EXPECT_EQ(h.data, p.data() + 12);
        EXPECT_EQ(h.frame_no, 7);
        EXPECT_EQ(h.time_stamp, 100u);
        EXPECT_EQ(h.frame_type, NET_DEV_MEDIA_FRAME_TYPE_AUDIO);
        EXPECT_EQ(media_frame_audio_rate_khz(h), 8);
        EXPECT_EQ(media_frame_audio_bits(h), 16);
    }
}

TEST(AudioFill, AacAdtsHeader) {
    _NET_DEV_MEDIA_FRAME h{};
    Bytes p = rtp(3, 1600, Bytes(4 + 200, 0x21), 97);
    ASSERT_EQ(h264_aac_fill(&h, p.data(), uint32_t(p.size()), 1600), 0);
    EXPECT_EQ(h.length, 207u);
    EXPECT_EQ(Bytes(h.data, h.data + 7), (Bytes{0xFF, 0xF1, 0x6C, 0x40, 0x19, 0xFF, 0xFC}));
    EXPECT_EQ(h.data[7], 0x21);
    EXPECT_EQ(h.time_stamp, 200u);
    // Lengths above 2047 keep their top bits.
    Bytes big = rtp(4, 0, Bytes(4 + 3000, 0x21), 97);
    ASSERT_EQ(h264_aac_fill(&h, big.data(), uint32_t(big.size()), 0), 0);
    uint32_t len = (h.data[3] & 3u) << 11 | h.data[4] << 3 | h.data[5] >> 5;
    EXPECT_EQ(len, 3007u);
    Bytes tiny = rtp(5, 0, {1, 2, 3}, 97);
    EXPECT_EQ(h264_aac_fill(&h, tiny.data(), uint32_t(tiny.size()), 0), -1);
}

}  // namespace

namespace {

TEST(H264Framer, MarkerBitClosesAccessUnitWithoutAnnouncedSize) {
    Framer fr;
    EXPECT_EQ(fr.video(rtp(1, 90, kSps)), 0);
    EXPECT_EQ(fr.video(rtp(2, 90, kPps)), 0);
    ASSERT_EQ(fr.video(rtp(3, 90, nal(0x65, 30, 1), 96, nullptr, true)), 1);
    EXPECT_EQ(fr.last()->frame_no, 1);
    ASSERT_EQ(fr.video(rtp(4, 180, nal(0x41, 30, 1), 96, nullptr, true)), 1);
    EXPECT_EQ(fr.last()->frame_no, 2);
    EXPECT_EQ(fr.last_data().size(), 34u);
}

}  // namespace

namespace {

// FFmpeg's RTP/JPEG: one 64-byte table (Q 255) that both components use.
TEST(JpegFramer, OneQuantisationTable) {
    Framer fr;
    Bytes first = {0, 0, 0, 0, 1, 255, 40, 30, 0, 0, 0, 64};
    for (int i = 0; i < 64; ++i) first.push_back(static_cast<uint8_t>(i + 1));
    first.insert(first.end(), {0x11, 0x22});
    ASSERT_EQ(fr.jpeg(rtp(1, 90, first, 26, nullptr, true)), 1);
    Bytes d = fr.last_data();
    // Two DQT segments, both with the one table.
    ASSERT_GT(d.size(), 2 + 2 * 69u);
    EXPECT_EQ(Bytes(d.begin() + 2, d.begin() + 6), (Bytes{0xFF, 0xDB, 0, 67}));
    EXPECT_EQ(Bytes(d.begin() + 7, d.begin() + 71), Bytes(first.begin() + 12, first.begin() + 76));
    EXPECT_EQ(Bytes(d.begin() + 76, d.begin() + 140),
              Bytes(first.begin() + 12, first.begin() + 76));
    EXPECT_EQ(Bytes(d.end() - 4, d.end()), (Bytes{0x11, 0x22, 0xFF, 0xD9}));
    // Fewer than 64 table bytes is refused.
    Bytes short_table = {0, 0, 0, 0, 1, 255, 40, 30, 0, 0, 0, 32};
    short_table.resize(short_table.size() + 40, 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(fr.jpeg(rtp(2, 180, short_table, 26, nullptr, true)), 0);
    testing::internal::GetCapturedStdout();
}

// An RFC 3640 payload: AU-headers-length, one header per unit (AU-size, then AU-Index for the
// first and AU-Index-delta for the others, AAC-hbr's 13/3/3 bits), then the units, unit i
// filled with the byte i + 1.
Bytes au_payload(const std::vector<uint32_t>& sizes, const std::vector<uint8_t>& deltas = {}) {
    Bytes payload = {0, static_cast<uint8_t>(16 * sizes.size())};
    for (size_t i = 0; i < sizes.size(); ++i) {
        const uint8_t index = i < deltas.size() ? deltas[i] : 0;
        payload.push_back(static_cast<uint8_t>(sizes[i] >> 5));
        payload.push_back(static_cast<uint8_t>((sizes[i] & 31) << 3 | (index & 7)));
    }
    for (size_t i = 0; i < sizes.size(); ++i)
        payload.insert(payload.end(), sizes[i], static_cast<uint8_t>(i + 1));
    return payload;
}

struct AacUnit {
    Bytes adts;  // the frame as handed out
    _NET_DEV_MEDIA_FRAME head;
};

// Every unit the cursor hands out for one packet; `count` is h264_aac_units_begin's result.
std::vector<AacUnit> aac_units(const Bytes& pkt, const aac_rtp_config& cfg, int* count,
                               uint32_t origin = 0, uint32_t cap = 0x1FFF) {
    std::vector<AacUnit> out;
    aac_rtp_units units;
    rtp_clock clock;
    rtp_clock_set_origin(&clock, origin);
    *count = h264_aac_units_begin(&units, pkt.data(), uint32_t(pkt.size()), &cfg, &clock);
    Bytes buf(cap);
    _NET_DEV_MEDIA_FRAME h{};
    while (h264_aac_units_next(&units, &h, buf.data(), cap) == 1) {
        EXPECT_EQ(h.data, buf.data());
        out.push_back({Bytes(h.data, h.data + h.length), h});
    }
    return out;
}

// A packet of three access units (FFmpeg's mpeg4-generic packetiser puts several in one):
// each is its own ADTS frame with the fmtp's configuration and its own time, the packet's
// RTP time plus 1024 samples per unit before it on the stream's clock.
TEST(AudioFill, AacUnitsAreFramesOfTheirOwnWithTheirOwnTimes) {
    const aac_rtp_config lc48{{0x11, 0x90}, 2, 13, 3, 3, 48000};  // AAC LC, 48 kHz, stereo
    const std::vector<uint32_t> sizes = {200, 5, 371};
    const Bytes p = rtp(9, 96000, au_payload(sizes), 97);
    int count = 0;
    const std::vector<AacUnit> got = aac_units(p, lc48, &count);
    ASSERT_EQ(count, 3);
    ASSERT_EQ(got.size(), 3u);
    const uint32_t times[] = {2000, 2021, 2042};  // 96000, 97024, 98048 ticks of 48 kHz
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        const Bytes& a = got[i].adts;
        const _NET_DEV_MEDIA_FRAME& h = got[i].head;
        ASSERT_EQ(a.size(), sizes[i] + 7);
        EXPECT_EQ(h.length, sizes[i] + 7);
        EXPECT_EQ(h.time_stamp, times[i]);
        EXPECT_EQ(h.frame_no, 9);
        EXPECT_EQ(h.codec, NET_DEV_MEDIA_CODEC_AAC);
        EXPECT_EQ(h.frame_type, NET_DEV_MEDIA_FRAME_TYPE_AUDIO);
        EXPECT_EQ(media_frame_audio_rate_khz(h), 48);
        EXPECT_EQ(media_frame_audio_channels(h), 2);
        EXPECT_EQ(a[0], 0xFF);
        EXPECT_EQ(a[1], 0xF1);
        EXPECT_EQ(a[2], 0x4C);  // LC, index 3 (48 kHz), channels 2 (high bit 0)
        EXPECT_EQ(a[3] >> 6, 2);
        EXPECT_EQ((a[3] & 3u) << 11 | a[4] << 3 | a[5] >> 5, sizes[i] + 7);
        EXPECT_EQ(Bytes(a.begin() + 7, a.end()), Bytes(sizes[i], uint8_t(i + 1)));
    }
    uint32_t rate = 0, channels = 0;
    ASSERT_TRUE(aac_config_read(lc48.asc, lc48.asc_len, &rate, &channels));
    EXPECT_EQ(rate, 48000u);
    EXPECT_EQ(channels, 2u);

    // The unit's samples on other clocks and frame lengths: a 24 kHz core on a 48 kHz RTP
    // clock (SBR), the configuration's rate when the rtpmap gave none, 960-sample frames;
    // times count from the session's origin; an AU-Index-delta of 1 (interleaving) skips
    // a unit's time.
    struct Case {
        const char* name;
        aac_rtp_config cfg;
        uint32_t origin;
        std::vector<uint8_t> deltas;
        std::vector<uint32_t> times;
    } const cases[] = {
        {"24 kHz core on a 48 kHz clock",
         {{0x13, 0x10}, 2, 13, 3, 3, 48000},
         0,
         {},
         {2000, 2042, 2085}},
        {"no clock rate: the configuration's",
         {{0x11, 0x90}, 2, 0, 0, 0, 0},
         0,
         {},
         {2000, 2021, 2042}},
        {"960 samples a frame", {{0x11, 0x94}, 2, 13, 3, 3, 48000}, 0, {}, {2000, 2020, 2040}},
        {"from the origin", lc48, 48000, {}, {1000, 1021, 1042}},
        {"interleaved", lc48, 0, {0, 1, 0}, {2000, 2042, 2064}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<AacUnit> units =
            aac_units(rtp(9, 96000, au_payload(sizes, c.deltas), 97), c.cfg, &count, c.origin);
        ASSERT_EQ(units.size(), c.times.size());
        for (size_t i = 0; i < units.size(); ++i) EXPECT_EQ(units[i].head.time_stamp, c.times[i]);
    }
}

// Lengths are checked before anything is read or handed out: a packet that fails a check
// gives no unit at all.
TEST(AudioFill, AacUnitsPastThePacketAreRefused) {
    const aac_rtp_config cfg{{0x11, 0x90}, 2, 13, 3, 3, 48000};
    const Bytes good = rtp(9, 96000, au_payload({200, 5, 371}), 97);
    Bytes headers_only = rtp(9, 0, {0, 48}, 97);  // three headers announced, none there
    Bytes half_header = rtp(9, 0, au_payload({200}), 97);
    half_header[13] = 20;  // 20 bits: one header and a piece of the next
    Bytes empty_unit = rtp(9, 0, au_payload({0, 5}), 97);
    aac_rtp_config bad = cfg;
    bad.asc[0] = 0;
    aac_rtp_config wide = cfg;
    wide.size_length = 17;
    struct Case {
        const char* name;
        Bytes pkt;
        const aac_rtp_config* cfg;
    } const refused[] = {
        {"last unit one byte past the packet", Bytes(good.begin(), good.end() - 1), &cfg},
        {"AU-headers-length past the packet", rtp(9, 0, {0x7F, 0xFF, 1, 2}, 97), &cfg},
        {"headers announced, none there", headers_only, &cfg},
        {"half a header", half_header, &cfg},
        {"no AU-headers-length", rtp(9, 0, {0}, 97), &cfg},
        {"no header at all", rtp(9, 0, {0, 0, 1, 2}, 97), &cfg},
        {"a unit of no bytes", empty_unit, &cfg},
        {"a unit longer than an ADTS frame", rtp(9, 0, au_payload({8185}), 97), &cfg},
        {"shorter than the RTP header", Bytes(good.begin(), good.begin() + 11), &cfg},
        {"a configuration that does not decode", good, &bad},
        {"an AU-size wider than 16 bits", good, &wide},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        int count = 0;
        EXPECT_TRUE(aac_units(c.pkt, *c.cfg, &count).empty());
        EXPECT_EQ(count, -1);
    }
    // The longest unit an ADTS frame holds is taken.
    int count = 0;
    EXPECT_EQ(aac_units(rtp(9, 0, au_payload({8184}), 97), cfg, &count).size(), 1u);
    // An output too small for a unit refuses it and leaves the cursor on it.
    aac_rtp_units units;
    ASSERT_EQ(h264_aac_units_begin(&units, good.data(), uint32_t(good.size()), &cfg), 3);
    Bytes out(300);
    _NET_DEV_MEDIA_FRAME h{};
    EXPECT_EQ(h264_aac_units_next(&units, &h, out.data(), uint32_t(out.size())), 1);
    EXPECT_EQ(h264_aac_units_next(&units, &h, out.data(), 11), -1);
    EXPECT_EQ(h264_aac_units_next(&units, &h, out.data(), uint32_t(out.size())), 1);
    EXPECT_EQ(h.length, 12u);
}

}  // namespace

namespace {

// Frame times run on past the RTP time's wrap, for every framer and every place of the wrap:
// each stream's ticks since its origin are unwrapped, so its milliseconds wrap at 2^32 as
// every other stream's do (they wrapped at 2^32 ticks, 13.3 h at 90 kHz and 24.9 h at
// 48 kHz, so a session open that long had its sound and pictures apart), and a packet
// just before the origin lies just before 0 (it lay 2^32 ticks after it). Each stream runs
// past 2^32 ticks and 30 h in steps of 5 h (a step is less than 2^31 ticks), its RTP time
// starting 1 s or 10 s short of 2^32, the origin before or after the wrap.
TEST(FrameTimes, RunOnPastTheRtpTimesWrap) {
    enum Kind { kH264, kJpeg, kAacUnits, kG711 };
    struct Case {
        const char* name;
        Kind kind;
        uint32_t rate;
        uint32_t origin;
        uint32_t first;  // the first packet's RTP time
    } const cases[] = {
        {"H.264, wraps 1 s in", kH264, 90000, 0u - 900000 - 90000, 0u - 90000},
        {"H.264, origin 0", kH264, 90000, 0, 0u - 900000},
        {"JPEG, wraps 1 s in", kJpeg, 90000, 0u - 900000 - 90000, 0u - 90000},
        {"AAC units, wraps 1 s in", kAacUnits, 48000, 0u - 480000 - 48000, 0u - 48000},
        {"AAC units, origin after the wrap", kAacUnits, 48000, 1000, 1000 + 480000},
        {"G.711, wraps 1 s in", kG711, 8000, 0u - 80000 - 8000, 0u - 8000},
    };
    const aac_rtp_config lc48{{0x11, 0x90}, 2, 13, 3, 3, 48000};
    const int64_t hours = 3600;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Framer fr;
        rtp_clock audio;  // the G.711 and AAC paths' clock, as the media session keeps one
        h264_frm_set_origin(fr.f, c.origin);
        rtp_clock_set_origin(&audio, c.origin);
        // The time of the frame with RTP time `ts`, as its framer gives it.
        uint16_t seq = 1;
        auto time_of = [&](uint32_t ts, bool first) -> std::optional<uint32_t> {
            _NET_DEV_MEDIA_FRAME h{};
            switch (c.kind) {
                case kH264:
                    if (first) fr.video(rtp(seq++, ts, kSps));
                    if (fr.video(rtp(seq++, ts, nal(first ? 0x65 : 0x41, 30, 1), 96, nullptr,
                                     true)) != 1)
                        return std::nullopt;
                    return fr.last()->time_stamp;
                case kJpeg: {
                    Bytes jpeg = {0, 0, 0, 0, 1, 50, 40, 30};
                    jpeg.resize(jpeg.size() + 60, 7);
                    if (fr.jpeg(rtp(seq++, ts, jpeg, 26, nullptr, true)) != 1) return std::nullopt;
                    return fr.last()->time_stamp;
                }
                case kAacUnits: {
                    const Bytes p = rtp(seq++, ts, au_payload({20}), 97);
                    aac_rtp_units units;
                    Bytes out(0x1FFF);
                    if (h264_aac_units_begin(&units, p.data(), uint32_t(p.size()), &lc48, &audio) !=
                            1 ||
                        h264_aac_units_next(&units, &h, out.data(), uint32_t(out.size())) != 1)
                        return std::nullopt;
                    return h.time_stamp;
                }
                case kG711: {
                    Bytes p = rtp(seq++, ts, Bytes(160, 0xD5), 8);
                    if (h264_g711_fill(&h, p.data(), uint32_t(p.size()),
                                       rtp_clock_ticks(&audio, ts),
                                       {NET_DEV_MEDIA_CODEC_G711A, 1, 1}) != 0)
                        return std::nullopt;
                    return h.time_stamp;
                }
            }
            return std::nullopt;
        };
        const int64_t start = int32_t(c.first - c.origin);  // ticks from the origin
        // Past 2^32 ticks and a day (6.2 days at 8 kHz).
        std::vector<int64_t> at = {0, 2};
        for (int64_t s = 5 * hours;
             s <= std::max<int64_t>(30 * hours, (1ll << 32) / c.rate + 5 * hours); s += 5 * hours)
            at.push_back(s);
        at.push_back(at.back() + 1);
        for (int64_t s : at) {
            SCOPED_TRACE(s);
            const int64_t ticks = start + s * c.rate;
            const std::optional<uint32_t> got = time_of(c.first + uint32_t(s * c.rate), s == 0);
            ASSERT_TRUE(got);
            EXPECT_EQ(*got, uint32_t(ticks * 1000 / c.rate));
        }
    }
    // A packet before the origin (a sender report's lead, B-frames) lies before 0.
    rtp_clock clock;
    rtp_clock_set_origin(&clock, 0u - 5);
    EXPECT_EQ(rtp_ticks_ms(rtp_clock_ticks(&clock, 0u - 95), 90000), 0u - 1);
    EXPECT_EQ(rtp_ticks_ms(rtp_clock_ticks(&clock, 0u - 5 + 90), 90000), 1u);
    // A small move of the origin (a sender report tying the stream again) moves the times by
    // as much, past 2^32 ticks too.
    for (int64_t h = 5; h <= 20; h += 5)
        EXPECT_EQ(
            rtp_ticks_ms(rtp_clock_ticks(&clock, 0u - 5 + uint32_t(h * hours * 90000)), 90000),
            uint32_t(h * hours * 1000));
    rtp_clock_set_origin(&clock, 0u - 5 - 900);
    EXPECT_EQ(rtp_ticks_ms(rtp_clock_ticks(&clock, 0u - 5 + uint32_t(20 * hours * 90000)), 90000),
              uint32_t(20 * hours * 1000 + 10));
}

}  // namespace
