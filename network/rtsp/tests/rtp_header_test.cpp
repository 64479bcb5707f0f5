// The RTP header as RFC 3550 gives it (CSRC list, extension, padding, version) and which
// packets of a stream are its source's.
#include "rtp_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtp_stream.h"

namespace {

// Describes one packet for build() to lay out. The defaults give a plain version 2 packet of 22
// bytes, the 12 of the fixed header and 10 of payload, so a case names only the fields in which it
// differs.
struct Form {
    int version = 2;
    // From 0 to 15: build() puts it unmasked into the low four bits of the first byte, and 16
    // would set the extension bit instead.
    int csrc = 0;
    // 0 is not the same as -1: it writes the four-byte extension head with no words behind it.
    int ext_words = -1;  // -1: no extension
    int payload = 10;
    int pad = 0;         // padding bytes, the count byte included
    // Differs from `pad` only where the packet has to contradict itself. 0 is a real value here,
    // which is why -1 stands for "not set".
    int pad_count = -1;  // what the count byte says, -1: `pad`
    int cut = 0;         // bytes taken off the end
};

// Lays the parts out in wire order: fixed header, CSRC list, extension, payload, padding. Each
// variable part has its own filler (0xC5, 0xE0, 0x5A, 0), so a payload read from a wrong offset
// shows in its bytes.
std::vector<uint8_t> build(const Form& f) {
    std::vector<uint8_t> p = {
        uint8_t(f.version << 6 | (f.pad ? 0x20 : 0) | (f.ext_words >= 0 ? 0x10 : 0) | f.csrc),
        0x80 | 96,
        0x12,
        0x34,
        0xAA,
        0xBB,
        0xCC,
        0xDD,
        0x01,
        0x02,
        0x03,
        0x04};
    for (int i = 0; i < f.csrc; ++i) p.insert(p.end(), {0xC5, 0xC5, 0xC5, uint8_t(i)});
    if (f.ext_words >= 0) {
        // The length field counts 32-bit words without this head: two words take 4 + 8 bytes,
        // which moves the payload from 12 to 24.
        p.insert(p.end(), {0xBE, 0xDE, uint8_t(f.ext_words >> 8), uint8_t(f.ext_words)});
        p.insert(p.end(), size_t(4 * f.ext_words), 0xE0);
    }
    p.insert(p.end(), size_t(f.payload), 0x5A);
    // The count byte comes last and counts itself, hence `pad` - 1 zeros before it; `pad` 1 is the
    // count byte alone.
    if (f.pad) {
        p.insert(p.end(), size_t(f.pad - 1), 0);
        p.push_back(uint8_t(f.pad_count >= 0 ? f.pad_count : f.pad));
    }
    // The cut comes after the header bits are set, so the header still announces what is now
    // missing: 15 CSRCs end at byte 72, and a cut of 2 leaves 70. It must not exceed the packet's
    // size.
    p.resize(p.size() - size_t(f.cut));
    return p;
}

TEST(RtpHeader, EveryFormReadsAsTheRfcGivesIt) {
    struct Case {
        const char* name;
        Form form;
        // The two offsets after the result are compared only in RTP_HEADER_OK rows. "everything"
        // adds up to 12 + 60 + 4 + 16 = 92.
        rtp_header_result result;
        uint32_t payload_at, payload_len;
    } const cases[] = {
        {"fixed header only", {}, RTP_HEADER_OK, 12, 10},
        {"one CSRC (a mixer's)", {.csrc = 1}, RTP_HEADER_OK, 16, 10},
        {"fifteen CSRCs", {.csrc = 15}, RTP_HEADER_OK, 72, 10},
        {"an extension", {.ext_words = 2}, RTP_HEADER_OK, 24, 10},
        {"an empty extension", {.ext_words = 0}, RTP_HEADER_OK, 16, 10},
        {"CSRCs and an extension", {.csrc = 3, .ext_words = 1}, RTP_HEADER_OK, 32, 10},
        {"padding of one byte", {.pad = 1}, RTP_HEADER_OK, 12, 10},
        {"padding of seven bytes", {.pad = 7}, RTP_HEADER_OK, 12, 10},
        {"everything", {.csrc = 15, .ext_words = 4, .pad = 4}, RTP_HEADER_OK, 92, 10},
        {"all padding", {.payload = 0, .pad = 4}, RTP_HEADER_OK, 12, 0},
        {"no payload", {.payload = 0}, RTP_HEADER_OK, 12, 0},
        {"version 0", {.version = 0}, RTP_HEADER_VERSION, 0, 0},
        {"version 1", {.version = 1}, RTP_HEADER_VERSION, 0, 0},
        {"version 3", {.version = 3}, RTP_HEADER_VERSION, 0, 0},
        {"a padding count of 0", {.pad = 3, .pad_count = 0}, RTP_HEADER_PADDING, 12, 0},
        {"padding past the payload",
         {.payload = 2, .pad = 2, .pad_count = 5},
         RTP_HEADER_PADDING,
         12,
         0},
        {"padding into the CSRC list",
         {.csrc = 1, .payload = 0, .pad = 1, .pad_count = 4},
         RTP_HEADER_PADDING,
         16,
         0},
        {"shorter than the fixed header", {.payload = 0, .cut = 1}, RTP_HEADER_SHORT, 0, 0},
        {"CSRC list cut", {.csrc = 15, .payload = 0, .cut = 2}, RTP_HEADER_SHORT, 0, 0},
        {"extension head cut", {.ext_words = 0, .payload = 0, .cut = 1}, RTP_HEADER_SHORT, 0, 0},
        {"extension words cut", {.ext_words = 3, .payload = 0, .cut = 1}, RTP_HEADER_SHORT, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> p = build(c.form);
        rtp_header h;
        ASSERT_EQ(rtp_header_read(p.data(), p.size(), &h), c.result);
        // `h` starts uninitialised, and a short packet promises no fields. After a version or
        // padding error, version and SSRC must still be filled in.
        if (c.result == RTP_HEADER_SHORT) continue;
        EXPECT_EQ(h.version, c.form.version);
        EXPECT_EQ(h.ssrc, 0x01020304u);
        if (c.result != RTP_HEADER_OK) continue;
        EXPECT_EQ(h.csrc_count, c.form.csrc);
        EXPECT_EQ(h.marker, 1);
        EXPECT_EQ(h.payload_type, 96);
        EXPECT_EQ(h.seq, 0x1234);
        EXPECT_EQ(h.timestamp, 0xAABBCCDDu);
        EXPECT_EQ(h.payload_at, c.payload_at);
        EXPECT_EQ(h.payload_len, c.payload_len);
        EXPECT_EQ(h.pad_len, uint32_t(c.form.pad));
        EXPECT_EQ(h.extension, c.form.ext_words >= 0);
        if (c.form.ext_words >= 0) {
            // The offset of the extension's head, not of its first word: with three CSRCs it is
            // 24, and one word then puts the payload at 32.
            EXPECT_EQ(h.ext_at, 12u + 4u * uint32_t(c.form.csrc));
            EXPECT_EQ(h.ext_profile, 0xBEDE);
            EXPECT_EQ(h.ext_words, c.form.ext_words);
        }
        for (uint32_t i = 0; i < h.payload_len; ++i) ASSERT_EQ(p[h.payload_at + i], 0x5A) << i;
    }
    rtp_header h;
    // The length alone would do for a fixed header, so it is the null pointer that has to give the
    // short result.
    EXPECT_EQ(rtp_header_read(nullptr, 12, &h), RTP_HEADER_SHORT);
}

// A stream's packets in arrival order, each an SSRC and a sequence number, and what becomes
// of each: taken (T), dropped (D), held (H) or taken after the held one (S).
TEST(RtpSource, ANewSourceTakesOverAfterTwoPacketsInSequenceOnlyWhereThePortIsTheServers) {
    struct Packet {
        uint32_t ssrc;
        uint16_t seq;
    };
    constexpr uint32_t A = 0xA, B = 0xB, C = 0xC;
    // `verdicts` has one letter per packet. A held packet counts as dropped only if its source
    // does not take over: B 900 is held and B 901 switches, with 0 dropped, while B 50 and B 52
    // are both held and both lost.
    struct Case {
        const char* name;
        bool named;  // the stream's source is known before its first packet (SETUP)
        // When false, even consecutive numbers from another SSRC win nothing: each such packet is
        // dropped at once, without being held.
        bool may_change;
        std::vector<Packet> packets;
        const char* verdicts;
        uint32_t dropped;
        uint32_t source;  // afterwards
    } const cases[] = {
        {"the first packet names the source", false, true, {{A, 1}, {A, 2}}, "TT", 0, A},
        {"SETUP named it", true, true, {{A, 1}, {A, 2}}, "TT", 0, A},
        {"a sender that starts over",
         true,
         true,
         {{A, 1}, {A, 2}, {B, 900}, {B, 901}, {B, 902}},
         "TTHST",
         0,
         B},
        {"SETUP named another than the sender's",
         true,
         true,
         {{B, 7}, {B, 8}, {B, 9}},
         "HST",
         0,
         B},
        {"a foreign packet between the source's",
         true,
         true,
         {{A, 1}, {B, 50}, {A, 2}, {B, 51}, {A, 3}},
         "THTHT",
         2,
         A},
        {"foreign packets of changing SSRCs",
         true,
         true,
         {{A, 1}, {B, 50}, {C, 51}, {B, 52}, {A, 2}},
         "THHHT",
         3,
         A},
        {"a foreign packet out of sequence",
         true,
         true,
         {{A, 1}, {B, 50}, {B, 52}, {A, 2}},
         "THHT",
         2,
         A},
        {"UDP without a named port: only the source",
         true,
         false,
         {{A, 1}, {B, 2}, {B, 3}, {B, 4}, {A, 2}},
         "TDDDT",
         3,
         A},
        {"sequence numbers wrap on probation",
         true,
         true,
         {{A, 1}, {B, 65535}, {B, 0}, {B, 1}},
         "THST",
         0,
         B},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One state for all packets of a case, as probation spans calls; a new one per case keeps
        // a held packet from reaching the next row.
        rtp_source src{};
        // `known` and `ssrc` go in by address and are updated by the calls: the row without SETUP
        // starts with false and must end with true.
        bool known = c.named;
        uint32_t ssrc = A;
        uint32_t dropped = 0;
        std::string verdicts;
        for (const Packet& p : c.packets) {
            // Only SSRC and number are set, so the verdicts rest on these two and the state.
            rtp_header h{};
            h.ssrc = p.ssrc;
            h.seq = p.seq;
            uint32_t n = 0;
            // A result outside these four adds no letter, which leaves the string too short and
            // fails the comparison below.
            switch (rtp_source_admit(&src, h, c.may_change, &known, &ssrc, &n)) {
                case RTP_ADMIT_TAKE:
                    verdicts += 'T';
                    break;
                case RTP_ADMIT_DROP:
                    verdicts += 'D';
                    break;
                case RTP_ADMIT_HOLD:
                    verdicts += 'H';
                    break;
                case RTP_ADMIT_SWITCH:
                    verdicts += 'S';
                    break;
            }
            // Summed over the case, because a held packet's loss can only be known at a later
            // call.
            dropped += n;
        }
        EXPECT_EQ(verdicts, c.verdicts);
        EXPECT_EQ(dropped, c.dropped);
        EXPECT_TRUE(known);
        EXPECT_EQ(ssrc, c.source);
    }
}

}  // namespace
