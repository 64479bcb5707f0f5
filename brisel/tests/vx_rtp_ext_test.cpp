// The device's RTP header extension: both forms read, every length checked against the
// packet, other senders' extensions left alone.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/byte_reader.h"
#include "brisel.h"
#include "vx_rtp_ext.h"

using namespace brisel;

namespace {

using Bytes = std::vector<uint8_t>;

// An RTP packet with `csrcs` CSRC entries and, when `ext` is given, an extension with this
// profile word and data; `claimed` overrides the extension's length in words.
Bytes packet(const Bytes* ext, uint16_t profile = 0, int csrcs = 0, int claimed = -1,
             size_t payload = 4) {
    Bytes p(12, 0);
    // RTP version 2 fills the top two bits, the extension flag is 0x10 and the CSRC count takes
    // the low four, so `csrcs` must stay within 0 to 15 or it spills into the flag.
    p[0] = uint8_t(0x80 | (ext ? 0x10 : 0) | csrcs);
    p[1] = 96;
    base::put_be32(p.data() + 4, 0x12345678);
    p.resize(p.size() + 4u * unsigned(csrcs), 0xCC);
    if (ext) {
        uint8_t h[4];
        base::put_be16(h, profile);
        // The length field counts the words after the four-byte extension header: 16 bytes of data
        // give 4. A `claimed` of 0 or more replaces that number while the data stays as it is,
        // which makes the two disagree.
        base::put_be16(h + 2, uint16_t(claimed >= 0 ? claimed : int(ext->size() / 4)));
        p.insert(p.end(), h, h + 4);
        p.insert(p.end(), ext->begin(), ext->end());
    }
    p.resize(p.size() + payload, 0x65);
    return p;
}

// Size in the first word, frame number in the second, both big-endian. `words` must be at least 1,
// as the first four bytes are written in every case; with 1 the number is left out.
Bytes short_form(uint16_t w, uint16_t h, uint32_t no, size_t words = 4) {
    Bytes d(4 * words, 0);
    base::put_be16(d.data(), w);
    base::put_be16(d.data() + 2, h);
    if (words >= 2) base::put_be32(d.data() + 4, no);
    return d;
}

}  // namespace

TEST(VxRtpExt, BothFormsAreRead) {
    Bytes s = short_form(640, 480, 77);
    VxRtpExt e;
    // The kind travels in the profile word above its low ten bits. Two CSRC entries push the
    // extension from byte 12 to byte 20, so the reader has to count them to find it.
    Bytes p = packet(&s, uint16_t(ZOLT_FRAME_P << 10), 2);
    ASSERT_EQ(vx_rtp_ext_read(p.data(), uint32_t(p.size()), &e), kVxExtRead);
    EXPECT_EQ(e.rtp_time, 0x12345678u);
    EXPECT_EQ(e.kind, uint32_t(ZOLT_FRAME_P));
    EXPECT_EQ(e.width, 640);
    EXPECT_EQ(e.height, 480);
    EXPECT_EQ(e.frame_no, 77u);
    EXPECT_EQ(e.encode, 0u);

    // The long form here is eight words under profile 0 with little-endian fields, unlike the
    // short one. `e` is used again, so the second read must replace the P kind and the number 77.
    Bytes whole(32, 0);
    base::put_le32(whole.data(), ZOLT_FRAME_TAG);
    base::put_le32(whole.data() + 4, 9);
    base::put_le32(whole.data() + 8, ZOLT_FRAME_AUDIO);
    base::put_le32(whole.data() + 12, ZOLT_ENC_G711U);
    base::put_le16(whole.data() + 16, 8);
    p = packet(&whole, 0);
    ASSERT_EQ(vx_rtp_ext_read(p.data(), uint32_t(p.size()), &e), kVxExtRead);
    EXPECT_EQ(e.frame_no, 9u);
    EXPECT_EQ(e.kind, uint32_t(ZOLT_FRAME_AUDIO));
    EXPECT_EQ(e.encode, uint32_t(ZOLT_ENC_G711U));
    EXPECT_EQ(e.width, 8);
}

TEST(VxRtpExt, LengthsAreCheckedAgainstThePacket) {
    Bytes s = short_form(1, 2, 3);
    Bytes big(4 * 256, 0);
    const Bytes one_word = short_form(1, 2, 3, 1);
    // Fifteen entries need 60 bytes after the 12 of the header; cut to 40, the packet has room for
    // seven.
    Bytes csrc_cut = packet(nullptr, 0, 15, -1, 0);
    csrc_cut.resize(40);
    struct Case {
        const char* name;
        Bytes pkt;
        VxRtpExtResult want;
    } cases[] = {
        {"no extension", packet(nullptr), kVxExtNone},
        {"shorter than the RTP header", Bytes(11, 0x90), kVxExtMalformed},
        {"extension to the packet's end", packet(&s, 0x0400, 0, -1, 0), kVxExtRead},
        {"extension one word past the end", packet(&s, 0x0400, 0, 5, 0), kVxExtMalformed},
        {"extension far past the end", packet(&s, 0x0400, 0, 0xFFFF), kVxExtMalformed},
        {"CSRC list past the end", csrc_cut, kVxExtMalformed},
        {"extension header cut", Bytes{0x90, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0x04, 0},
         kVxExtMalformed},
        {"RFC 8285 one-byte form", packet(&s, 0xBEDE), kVxExtNone},
        {"one word", packet(&one_word, 0x0400), kVxExtNone},
        {"256 words", packet(&big, 0x0400), kVxExtNone},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        VxRtpExt e;
        EXPECT_EQ(vx_rtp_ext_read(c.pkt.data(), uint32_t(c.pkt.size()), &e), c.want);
        // The same bytes in a buffer of exactly their size: nothing is read past it.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[c.pkt.size()]);
        std::copy(c.pkt.begin(), c.pkt.end(), exact.get());
        EXPECT_EQ(vx_rtp_ext_read(exact.get(), uint32_t(c.pkt.size()), &e), c.want);
    }
}
