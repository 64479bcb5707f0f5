/*
 * Feeds hand-built RTP packets to the video, JPEG and metadata framers and to the audio fills, and
 * checks the frames that come back. Small helpers build the packets and the Annex B bytes
 * expected, while a fixture owns the framer context and the frames it hands out. Without an
 * announced size or a marker bit a video frame ends only when a packet with a new timestamp
 * arrives, so a result of 1 often concerns the frame before the packet just given. Payload type,
 * frame number and loss state carry over between packets, so each framer test starts with a fresh
 * context.
 */
#include "h264_framer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Values for the RTP header extension. The tests below show how they are used: frame type 255
// marks the end of the stream, word 1 announces the frame size, word 2 comes back as aux, and meta
// comes back as the width of a metadata frame.
struct Ext {
    uint8_t frame_type = 0;
    uint32_t word0 = 0, word1 = 0, word2 = 0;
    uint16_t meta = 0;
};

// Builds a whole packet: the 12-byte fixed header with SSRC 1, the extension if one is given, then
// the payload. All numbers go out in network byte order.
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
        // The X bit must be set, or a receiver would take the extension for payload.
        p[0] |= 0x10;
        auto put32 = [&p](uint32_t v) {
            for (int s = 24; s >= 0; s -= 8) p.push_back(static_cast<uint8_t>(v >> s));
        };
        // The length 4 counts 32-bit words after this 4-byte head: three words, then meta with two
        // zero bytes, 16 bytes in all.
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

// The size n includes the header byte, so it must be at least 1.
Bytes nal(uint8_t header, size_t n, uint8_t fill) {
    Bytes b(n, fill);
    b[0] = header;
    return b;
}

// Splits a NAL unit into FU-A packets of at most `chunk` bytes of unit data.
std::vector<Bytes> fu_a(const Bytes& unit, size_t chunk) {
    std::vector<Bytes> out;
    // Starts at 1 because the unit's header byte is not sent as data: its top three bits go into
    // the FU indicator and its type into the FU header. A 3000-byte unit with header 0x65 and
    // chunk 1200 gives 1200, 1200 and 599 bytes, with indicator 0x7C and FU headers 0x85, 0x05 and
    // 0x45.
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

// Joins the units as the framer's output should hold them, each behind a 4-byte start code.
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

// Owns one framer context and the frames it handed out. The frames are released first and the
// context after them.
struct Framer {
    frm_ctx* f;
    std::vector<frm_t*> frames;
    Framer() {
        // Keeps what the set-up prints out of the test log. GoogleTest allows one stdout capture
        // at a time, so a test must create its Framer before it starts a capture of its own.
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
    // Needs at least one collected frame, which is why tests assert a result of 1 before they look
    // at it.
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
        // Only a result of 1 puts a frame in out; after 0 or -1 it may still point to an earlier
        // frame, and storing that would release it twice.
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
    // This P slice belongs to the next frame; its new timestamp is what closes the key frame.
    ASSERT_EQ(fr.video(rtp(seq++, 903600, nal(0x41, 50, 1))), 1);
    uint32_t total = 0;
    _NET_DEV_MEDIA_FRAME* h = fr.last(&total);
    Bytes expected = annexb({&kSps, &kPps, &idr});
    EXPECT_EQ(fr.last_data(), expected);
    // The total also counts what lies in front of the body: 32 bytes and the NAL table.
    EXPECT_EQ(total, 32 + FRM_NAL_TABLE + expected.size());
    EXPECT_EQ(h->codec, NET_DEV_MEDIA_CODEC_H264);
    EXPECT_EQ(h->frame_type, NET_DEV_MEDIA_FRAME_TYPE_I);
    // The 90 kHz RTP time becomes milliseconds: 900000 / 90 = 10000.
    EXPECT_EQ(h->time_stamp, 10000u);
    EXPECT_EQ(h->width, 1280);
    EXPECT_EQ(h->height, 720);
    EXPECT_EQ(h->frame_no, 1);  // its own number, not the next frame's
    auto* table = static_cast<frm_nal_table*>(h->extra);
    ASSERT_EQ(table->count, 3u);
    EXPECT_EQ(table->nal[0].offset, 0u);
    EXPECT_EQ(table->nal[0].length, 4 + kSps.size());
    // Offsets point at start codes: 4 + 25 bytes of SPS and 4 + 5 bytes of PPS put the IDR unit at
    // 38.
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
    // The announced size counts the start codes too: 29 + 9 + 2504 = 2542 bytes. The frame must
    // therefore go out on the fifth packet, the last of three fragments, with no later packet to
    // close it.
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
            // The packet with word 2 0xA2 hands out the frame that began with 0xA1, so aux must be
            // 0xA1 and not the value in the packet just given.
            EXPECT_EQ(fr.last()->aux, word2 - 1);
        }
    }
    // Four frames went in, but the last has no successor to push it out.
    EXPECT_EQ(fr.frames.size(), 3u);
}

TEST(H264Framer, LossDropsFramesUntilCleanKeyFrame) {
    Framer fr;
    uint32_t ts = 0;
    uint16_t seq = 0;
    // Sends one frame on a timestamp of its own. A gap skips one sequence number, which looks like
    // a packet lost just before this frame. What a call hands out is the frame of the call before,
    // so the counts below run one step behind.
    auto frame = [&](bool key, bool gap) {
        ts += 3600;
        if (gap) ++seq;
        int r = 0;
        if (key) {
            r += fr.video(rtp(seq++, ts, kSps));
            r += fr.video(rtp(seq++, ts, kPps));
        }
        r += fr.video(rtp(seq++, ts, nal(key ? 0x65 : 0x41, 20, 0)));
        return r;
    };
    // The first frame goes out even though it is a P frame.
    frame(false, false);
    size_t before = fr.frames.size();
    frame(false, false);  // hands out frame 1
    EXPECT_EQ(fr.frames.size(), before + 1);
    frame(false, true);   // hands out frame 2; frame 3 is damaged
    frame(false, false);  // frame 3 dropped
    frame(true, false);   // frame 4 (P after loss) dropped
    size_t mid = fr.frames.size();
    frame(false, false);  // hands out the clean key frame
    ASSERT_EQ(fr.frames.size(), mid + 1);
    EXPECT_EQ(fr.last()->frame_type, NET_DEV_MEDIA_FRAME_TYPE_I);
    // After the clean key frame P frames flow again: this call hands out the one sent just before
    // it.
    frame(false, false);
    EXPECT_EQ(fr.frames.size(), mid + 2);
}

TEST(H264Framer, AggregationsAreSplitAndTableBounded) {
    Framer fr;
    // STAP-A with SPS and PPS, then twelve slices.
    Bytes stap = {24};
    for (const Bytes* u : {&kSps, &kPps}) {
        // Each unit in a STAP-A has a 2-byte size in front; both units here are under 256 bytes,
        // so the high byte is 0.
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
    // Fourteen units went in, two parameter sets and twelve slices. The table stops at 9 entries
    // while the body still holds all fourteen.
    EXPECT_EQ(table->count, 9u);
    // Entry 8 is the seventh slice, behind both parameter sets and six slices: 38 + 99 = 137.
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
    // Sequence numbers run on and the timestamp stays the same, so nothing but the payload can
    // cause the rejection. Each one is dropped with 0, not reported as -1.
    for (const Bytes& b : bad) EXPECT_EQ(fr.video(rtp(seq++, 90, b)), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(fr.frames.empty());
}

TEST(H264Framer, H265UnitsAndCodec) {
    Framer fr;
    // FU start of a TRAIL_N unit (type 0) then its end; then an AP with two units.
    Bytes fu1 = {49 << 1, 1, 0x80 | 0, 0xAA, 0xBB};
    Bytes fu2 = {49 << 1, 1, 0x40 | 0, 0xCC};
    // Type 48 aggregates units, each behind a 2-byte size, here 3 and 3.
    Bytes ap = {48 << 1, 1, 0, 3, 34 << 1, 1, 0xEE, 0, 3, 7 << 1, 1, 0xDD};
    EXPECT_EQ(fr.video(rtp(1, 90, fu1), true), 0);
    EXPECT_EQ(fr.video(rtp(2, 90, fu2), true), 0);
    EXPECT_EQ(fr.video(rtp(3, 90, ap), true), 0);
    ASSERT_EQ(fr.video(rtp(4, 180, {1 << 1, 1, 0}), true), 1);
    // The fragments come back as one unit whose header 0, 1 is rebuilt from the FU header's type.
    EXPECT_EQ(fr.last_data(), (Bytes{0, 0,       0, 1,    0, 1, 0xAA, 0xBB, 0xCC,   0, 0,   0,
                                     1, 34 << 1, 1, 0xEE, 0, 0, 0,    1,    7 << 1, 1, 0xDD}));
    EXPECT_EQ(fr.last()->codec, NET_DEV_MEDIA_CODEC_H265);
    // Type 7 marks no key frame in H.265.
    EXPECT_EQ(fr.last()->frame_type, NET_DEV_MEDIA_FRAME_TYPE_P);
}

TEST(H264Framer, PacketChecks) {
    Framer fr;
    testing::internal::CaptureStdout();
    EXPECT_EQ(fr.video(rtp(1, 90, kSps, 96)), 0);
    // The first packet fixed the payload type at 96. A packet with 97 is refused and does not
    // change it, so the next one with 96 is taken again.
    EXPECT_EQ(fr.video(rtp(2, 90, kPps, 97)), -1);
    EXPECT_EQ(fr.video(rtp(3, 90, kPps, 96)), 0);
    Ext eof{255};
    EXPECT_EQ(fr.video(rtp(4, 90, kPps, 96, &eof)), -1);
    std::string out = testing::internal::GetCapturedStdout();
    // In this message pt is the learned type and payload_type the packet's own.
    EXPECT_NE(out.find("err pt = 96, payload_type = 97 !!!"), std::string::npos);
    EXPECT_NE(out.find("NET_DEV_MEDIA_FRAME_TYPE_EOF is true"), std::string::npos);

    // Packets shorter than their own headers are dropped, never read past.
    Ext ext{1, 0, 10, 0};
    Bytes with_ext = rtp(5, 90, {}, 96, &ext);
    // The whole packet has 32 bytes: 12 fixed, 4 of extension head and 16 of extension words. The
    // cuts at 11, 15 and 20 end inside each of these parts in turn; the last packet is complete
    // but has no payload.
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

TEST(H264Framer, OversizedFrameIsRefusedAndNextStartsClean) {
    Framer fr;
    Bytes big = nal(0x41, 60000, 0);
    uint16_t seq = 0;
    testing::internal::CaptureStdout();
    int r = 0;
    // One unit makes 43 packets, so up to 860 packets and about 1.2 MB pile up on a single
    // timestamp. An unexpected result ends both loops and stays in r for the check below.
    for (int i = 0; i < 20 && r == 0; ++i) {
        for (const Bytes& p : fu_a(big, 1400)) {
            r = fr.video(rtp(seq++, 90, p));
            if (r) break;
        }
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r, 0);
    // The refusal shows only in the log, since the fill itself keeps returning 0.
    EXPECT_NE(out.find("err: -2"), std::string::npos);
    fr.video(rtp(seq++, 180, kSps));
    fr.video(rtp(seq++, 180, nal(0x65, 10, 0)));
    ASSERT_EQ(fr.video(rtp(seq++, 270, nal(0x41, 10, 0))), 1);
    EXPECT_EQ(fr.last()->frame_type, NET_DEV_MEDIA_FRAME_TYPE_I);
}

TEST(JpegFramer, DeviceFramesAtAnnouncedSize) {
    Framer fr;
    // The 8 bytes in front are the RTP JPEG header: a 3-byte fragment offset after the first byte,
    // then type, quality, and width and height in units of 8 pixels, so 40 and 30 mean 320x240.
    Bytes a = {0, 0, 0, 0, 1, 80, 40, 30, 'a', 'b', 'c'};
    Bytes b = {0, 0, 0, 3, 1, 80, 40, 30, 'd', 'e'};
    Ext e1{1, 0x12345, 5, 1}, e2{1, 0x12345, 5, 2};
    EXPECT_EQ(fr.jpeg(rtp(1, 90, a, 26, &e1)), 0);
    // The fragments hold 3 + 2 bytes, which reaches the announced 5 and completes the frame
    // without a marker bit.
    ASSERT_EQ(fr.jpeg(rtp(2, 90, b, 26, &e2)), 1);
    EXPECT_EQ(fr.last_data(), (Bytes{'a', 'b', 'c', 'd', 'e'}));
    EXPECT_EQ(fr.last()->width, 320);
    EXPECT_EQ(fr.last()->height, 240);
    // The frame number keeps the low 16 bits of word 0: 0x12345 becomes 0x2345.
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
    // Only four scan bytes were sent; the rest are the JPEG headers the framer builds, from the
    // start marker FF D8 on, plus the end marker FF D9.
    ASSERT_GT(d.size(), 600u);
    EXPECT_EQ(d[0], 0xFF);
    EXPECT_EQ(d[1], 0xD8);
    EXPECT_EQ(Bytes(d.end() - 6, d.end()), (Bytes{0x11, 0x22, 0x33, 0x44, 0xFF, 0xD9}));
    EXPECT_EQ(fr.last()->width, 320);
    EXPECT_EQ(fr.last()->frame_type, NET_DEV_MEDIA_FRAME_TYPE_I);
    // A picture whose middle fragment is lost is not handed out.
    EXPECT_EQ(fr.jpeg(rtp(3, 180, first, 26)), 0);
    // Sequence number 4 is missing and the offset jumps from 3 to 9, so even the marker bit must
    // not release the picture.
    EXPECT_EQ(fr.jpeg(rtp(5, 180, {0, 0, 0, 9, 1, 50, 40, 30, 1}, 26, nullptr, true)), 0);
    EXPECT_EQ(fr.frames.size(), 1u);
}

TEST(MetaFramer, NeedsExtensionAndSize) {
    Framer fr;
    testing::internal::CaptureStdout();
    EXPECT_EQ(fr.meta(rtp(1, 90, {1, 2})), -1);
    Ext zero{5, 1, 0, 0};
    EXPECT_EQ(fr.meta(rtp(1, 90, {1, 2}, 107, &zero)), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("checksum: 0, frm.type: 0 !!!"), std::string::npos);
    // The announced size 4 is met by two payloads of 2 bytes, so the second packet completes the
    // frame.
    Ext e{5, 9, 4, 77, 0x1234};
    EXPECT_EQ(fr.meta(rtp(2, 900000, {1, 2}, 107, &e)), 0);
    ASSERT_EQ(fr.meta(rtp(3, 900000, {3, 4}, 107, &e)), 1);
    EXPECT_EQ(fr.last_data(), (Bytes{1, 2, 3, 4}));
    // Metadata keeps the RTP time as it came, whereas video divides it by 90.
    EXPECT_EQ(fr.last()->time_stamp, 900000u);
    EXPECT_EQ(fr.last()->width, 0x1234);
    EXPECT_EQ(fr.last()->codec, NET_DEV_MEDIA_CODEC_META);
}

TEST(AudioFill, G711) {
    _NET_DEV_MEDIA_FRAME h{};
    // With the 12-byte header this makes 79 bytes, one less than the 80-byte packets accepted
    // below.
    Bytes p79 = rtp(7, 800, Bytes(67, 0xD5), 8);
    EXPECT_EQ(h264_g711_fill(&h, p79.data(), uint32_t(p79.size()), 800, 0), -1);
    struct Case {
        uint8_t pt;
        int kind;
        uint16_t codec;
        uint8_t channels;
    } cases[] = {{8, 0, NET_DEV_MEDIA_CODEC_G711A, 1},
                 {8, 1, NET_DEV_MEDIA_CODEC_G711A, 2},
                 {0, 2, NET_DEV_MEDIA_CODEC_G711U, 1},
                 {97, 2, NET_DEV_MEDIA_CODEC_AAC, 1}};
    for (const Case& c : cases) {
        Bytes p = rtp(7, 800, Bytes(68, 0xD5), c.pt);
        ASSERT_EQ(h264_g711_fill(&h, p.data(), uint32_t(p.size()), 800, c.kind), 0);
        EXPECT_EQ(h.codec, c.codec);
        EXPECT_EQ(h.length, 68u);
        // The frame points into the packet itself, so the packet must outlive the use of h.
        EXPECT_EQ(h.data, p.data() + 12);
        EXPECT_EQ(h.frame_no, 7);
        // The audio clock runs at 8 kHz: 800 / 8 = 100 ms.
        EXPECT_EQ(h.time_stamp, 100u);
        EXPECT_EQ(h.frame_type, NET_DEV_MEDIA_FRAME_TYPE_AUDIO);
        EXPECT_EQ(media_frame_audio_rate_khz(h), 8);
        EXPECT_EQ(media_frame_audio_bits(h), 16);
        EXPECT_EQ(media_frame_audio_channels(h), c.channels);
    }
}

TEST(AudioFill, AacAdtsHeader) {
    _NET_DEV_MEDIA_FRAME h{};
    // Four bytes precede the 200-byte access unit, which thus starts at offset 16. The 7-byte ADTS
    // header is written over offsets 9 to 15, so the packet's own bytes there are lost.
    Bytes p = rtp(3, 1600, Bytes(4 + 200, 0x21), 97);
    ASSERT_EQ(h264_aac_fill(&h, p.data(), uint32_t(p.size()), 1600), 0);
    EXPECT_EQ(h.length, 207u);
    // The frame length sits in bytes 3 to 5 and counts the header: 0x19 << 3 is 200, plus 0xFF >>
    // 5, which is 7, gives 207.
    EXPECT_EQ(Bytes(h.data, h.data + 7), (Bytes{0xFF, 0xF1, 0x6C, 0x40, 0x19, 0xFF, 0xFC}));
    EXPECT_EQ(h.data[7], 0x21);
    EXPECT_EQ(h.time_stamp, 200u);
    // Lengths above 2047 keep their top bits.
    Bytes big = rtp(4, 0, Bytes(4 + 3000, 0x21), 97);
    ASSERT_EQ(h264_aac_fill(&h, big.data(), uint32_t(big.size()), 0), 0);
    // Reads the 13-bit length back: 3007 is 2048 from byte 3, 952 from byte 4 and 7 from byte 5.
    uint32_t len = (h.data[3] & 3u) << 11 | h.data[4] << 3 | h.data[5] >> 5;
    EXPECT_EQ(len, 3007u);
    // Three payload bytes cannot even hold the four that precede an access unit.
    Bytes tiny = rtp(5, 0, {1, 2, 3}, 97);
    EXPECT_EQ(h264_aac_fill(&h, tiny.data(), uint32_t(tiny.size()), 0), -1);
}

}  // namespace

namespace {

TEST(H264Framer, MarkerBitClosesAccessUnitWithoutAnnouncedSize) {
    Framer fr;
    EXPECT_EQ(fr.video(rtp(1, 90, kSps)), 0);
    EXPECT_EQ(fr.video(rtp(2, 90, kPps)), 0);
    // The marker bit hands the frame out on its own last packet, with no wait for a new timestamp.
    ASSERT_EQ(fr.video(rtp(3, 90, nal(0x65, 30, 1), 96, nullptr, true)), 1);
    EXPECT_EQ(fr.last()->frame_no, 1);
    ASSERT_EQ(fr.video(rtp(4, 180, nal(0x41, 30, 1), 96, nullptr, true)), 1);
    EXPECT_EQ(fr.last()->frame_no, 2);
    // 4 bytes of start code and 30 of slice: nothing of the first frame is left in the second.
    EXPECT_EQ(fr.last_data().size(), 34u);
}

}  // namespace
