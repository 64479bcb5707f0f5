// Reassembly of downloaded data and the frame conversions: whole units only,
// every device length checked.
#include "vcx_data_payload.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/byte_reader.h"

namespace {

// One unit as the reassembler handed it up. The bytes are copied inside the callback; `at` keeps
// only the address that was passed, to compare with and not to read through.
struct Unit {
    int kind;
    std::vector<uint8_t> bytes;
    const uint8_t* at;
};

// Each call of out() gives a callback that holds this Sink by address, so the Sink must outlive
// every feed that uses it. Units stay in the order of delivery.
struct Sink {
    std::vector<Unit> units;
    vcx_reasm_out out() {
        return [this](int kind, const uint8_t* u, uint32_t n) {
            units.push_back({kind, {u, u + n}, u});
        };
    }
};

// A big-endian magic and body size, 8 bytes together, then the body. The declared size leaves the
// head out: picture(30) is 38 bytes long and declares 30.
std::vector<uint8_t> picture(uint32_t size, uint32_t magic = 0x55AA) {
    std::vector<uint8_t> p(8 + size);
    base::put_be32(&p[0], magic);
    base::put_be32(&p[4], size);
    for (uint32_t i = 0; i < size; i++) p[8 + i] = uint8_t(i * 7);
    return p;
}

// A 32-byte little-endian head, then the payload. Head bytes that no line below sets hold 0xEE
// rather than zero, so a test that needs a certain value there must write it.
std::vector<uint8_t> ipc(uint8_t kind, uint32_t payload, uint32_t no = 3) {
    std::vector<uint8_t> f(32 + payload, 0xEE);
    f[0] = 'H';
    f[1] = '4';
    f[2] = kind;
    base::put_le32(&f[4], no);
    base::put_le32(&f[12], payload);
    base::put_le32(&f[16], 40000);  // 40 ms in microseconds
    base::put_le32(&f[20], 0);
    base::put_le16(&f[24], 320);
    base::put_le16(&f[26], 240);
    f[28] = 0;
    return f;
}

// Feeds `unit` cut at the given chunk sizes, numbering packets from `first`.
void feed(vcx_reasm* r, Sink* s, int kind, const std::vector<uint8_t>& unit,
          const std::vector<uint32_t>& cuts, uint32_t first = 1) {
    // Consecutive numbers show the reassembler no gap, so what a test sees comes from the cuts
    // alone. The cuts must not add up to more than the unit holds.
    uint32_t off = 0, no = first;
    for (uint32_t c : cuts) {
        vcx_reasm_feed(r, kind, no++, unit.data() + off, c, true, s->out());
        off += c;
    }
}

TEST(VcxReasm, PictureInFourChunksCompletesOnlyWithTheLast) {
    vcx_reasm r;
    Sink s;
    auto p = picture(20000);
    // 8008 + 8000 + 3992 is 20000 of the 20008 bytes, so packets 1 to 3 leave the unit 8 bytes
    // short.
    feed(&r, &s, VCX_PK_JPEG, p, {8008, 8000, 3992});
    EXPECT_TRUE(s.units.empty());
    vcx_reasm_feed(&r, VCX_PK_JPEG, 4, p.data() + 20000, 8, true, s.out());
    ASSERT_EQ(s.units.size(), 1u);
    EXPECT_EQ(s.units[0].bytes, p);
    const uint8_t* body;
    uint32_t n;
    ASSERT_EQ(vcx_file_body(s.units[0].bytes.data(), uint32_t(s.units[0].bytes.size()), &body, &n),
              0);
    EXPECT_EQ(n, 20000u);
}

TEST(VcxReasm, GapDropsThePartialFrameAndStartsAgainWithThePacketThatRevealedIt) {
    vcx_reasm r;
    Sink s;
    auto a = ipc(7, 100);
    auto b = ipc(8, 40);
    vcx_reasm_feed(&r, VCX_PK_IPC, 5, a.data(), 60, true, s.out());
    vcx_reasm_feed(&r, VCX_PK_IPC, 6, a.data() + 60, 20, true, s.out());
    // Packet 7 is missing while only 80 of the first frame's 132 bytes have come. Packet 8 holds
    // all 72 bytes of the second frame, so one unit comes out and one drop is counted.
    vcx_reasm_feed(&r, VCX_PK_IPC, 8, b.data(), uint32_t(b.size()), true, s.out());
    ASSERT_EQ(s.units.size(), 1u);
    EXPECT_EQ(s.units[0].bytes, b);
    EXPECT_EQ(r.dropped, 1u);
}

TEST(VcxReasm, FrameInOneChunkIsHandedUpFromThePacket) {
    vcx_reasm r;
    Sink s;
    auto f = ipc(7, 64);
    vcx_reasm_feed(&r, VCX_PK_IPC, 1, f.data(), uint32_t(f.size()), true, s.out());
    ASSERT_EQ(s.units.size(), 1u);
    // An equal address proves that the bytes were not copied, so the reassembly buffer must still
    // be empty too.
    EXPECT_EQ(s.units[0].at, f.data());
    EXPECT_TRUE(r.buf.empty());
}

// Sizes come from the device: each case must end with nothing handed up and the
// frame counted as dropped, never a read or write past what arrived.
TEST(VcxReasm, DeviceLengthsThatDoNotFitAreDropped) {
    struct Case {
        const char* what;
        int kind;
        std::vector<uint8_t> unit;
        std::vector<uint32_t> cuts;
    };
    auto over_cap = picture(16);
    base::put_be32(&over_cap[4], VCX_REASM_MAX);  // 8 + 16 MiB declared
    auto ipc_over = ipc(7, 16);
    // In 32-bit arithmetic 32 + 0xFFFFFFF0 is 16, less than the 48 bytes that arrive, so a wrapped
    // sum would make this frame look complete.
    base::put_le32(&ipc_over[12], 0xFFFFFFF0u);  // 32 + length wraps 32 bits
    auto overrun = picture(100);
    overrun.resize(overrun.size() + 50, 1);  // 50 bytes more than declared, in a later chunk
    // In the overrun case 108 bytes are declared with the head. The first chunk brings 50, and the
    // second brings 108 where only 58 are left.
    std::vector<Case> cases = {
        {"declared size above 16 MiB", VCX_PK_JPEG, over_cap, {24}},
        {"ipc length that wraps", VCX_PK_IPC, ipc_over, {48}},
        {"chunk past the declared size", VCX_PK_JPEG, overrun, {50, 108}},
        {"wrong magic", VCX_PK_JPEG, picture(10, 0x1234), {18}},
        {"head cut short", VCX_PK_NVR, {0xAA, 0x55, 0, 1}, {4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vcx_reasm r;
        Sink s;
        feed(&r, &s, c.kind, c.unit, c.cuts);
        EXPECT_TRUE(s.units.empty());
        EXPECT_GE(r.dropped, 1u);
        EXPECT_LE(r.buf.size(), size_t(VCX_REASM_MAX));
    }
}

TEST(VcxReasm, StartChunkLongerThanItsDeclaredSizeGivesTheDeclaredPart) {
    vcx_reasm r;
    Sink s;
    auto p = picture(30);
    p.resize(p.size() + 12, 0x99);
    vcx_reasm_feed(&r, VCX_PK_PARAM, 1, p.data(), uint32_t(p.size()), true, s.out());
    EXPECT_TRUE(s.units.empty());  // param files carry their own magic
    vcx_reasm r2;
    // The new reassembler starts clean but the sink is shared, so finding one unit also shows that
    // the first attempt gave none. The 8 + 30 declared bytes come out and the 12 extra are left
    // off.
    vcx_reasm_feed(&r2, VCX_PK_JPEG, 1, p.data(), uint32_t(p.size()), true, s.out());
    ASSERT_EQ(s.units.size(), 1u);
    EXPECT_EQ(s.units[0].bytes.size(), 38u);
}

TEST(VcxFrames, ConversionsReadOnlyWithinTheUnit) {
    _NET_DEV_MEDIA_FRAME f;
    auto v = ipc(7, 64);
    ASSERT_EQ(vcx_frame_ipc2qiv(v.data(), uint32_t(v.size()), &f), 0);
    EXPECT_EQ(f.frame_type, 1);
    EXPECT_EQ(f.codec, NET_DEV_MEDIA_CODEC_H264);
    EXPECT_EQ(f.width, 320);
    EXPECT_EQ(f.height, 240);
    EXPECT_EQ(f.time_stamp, 40u);
    EXPECT_EQ(f.length, 64u);
    EXPECT_EQ(f.data, v.data() + 32);
    // One byte less than 32 + 64 = 96: the declared payload would end past the unit.
    EXPECT_EQ(vcx_frame_ipc2qiv(v.data(), uint32_t(v.size()) - 1, &f), -1);

    auto a = ipc(10, 160);
    // Bytes 25 to 27 hold the width's high byte and the height in a video head; in an audio head
    // they describe the sound, so the values from ipc() are overwritten.
    a[25] = 3;  // unknown audio encoding: codec 0
    a[26] = 1;
    a[27] = 16;
    ASSERT_EQ(vcx_frame_ipc2qiv(a.data(), uint32_t(a.size()), &f), 0);
    EXPECT_EQ(f.frame_type, NET_DEV_MEDIA_FRAME_TYPE_AUDIO);
    EXPECT_EQ(f.codec, 0);
    EXPECT_EQ(media_frame_audio_channels(f), 1);

    // nvr video needs 76 bytes of its own head after the first 36.
    std::vector<uint8_t> nvr(36 + 80, 0);
    nvr[0] = 0xAA;
    nvr[1] = 0x55;
    nvr[3] = 1;
    base::put_le32(&nvr[4], 80);
    // Of the 80 bytes declared after the first head, 76 are the inner head. That leaves a payload
    // of 4, starting at 36 + 76 = 112.
    ASSERT_EQ(vcx_frame_nvr2qiv(nvr.data(), uint32_t(nvr.size()), &f), 0);
    EXPECT_EQ(f.length, 4u);
    EXPECT_EQ(f.data, nvr.data() + 112);
    // 70 is less than the 76-byte inner head, so no payload length can be worked out.
    base::put_le32(&nvr[4], 70);
    EXPECT_EQ(vcx_frame_nvr2qiv(nvr.data(), uint32_t(nvr.size()), &f), -1);

    // cms: payload offset and length must stay inside the frame.
    std::vector<uint8_t> cms(32 + 10, 0);
    base::put_le32(&cms[20], 10);
    base::put_le32(&cms[24], 42);
    base::put_le32(&cms[28], 32);
    ASSERT_EQ(vcx_frame_cms2qiv(cms.data(), uint32_t(cms.size()), &f), 0);
    EXPECT_EQ(f.data, cms.data() + 32);
    // Offset 40 plus length 10 is 50, past the 42 bytes of the frame, although the offset alone is
    // still inside it.
    base::put_le32(&cms[28], 40);
    EXPECT_EQ(vcx_frame_cms2qiv(cms.data(), uint32_t(cms.size()), &f), -1);
}

TEST(VcxAudio, TalkBlocksAreMonoAndCutToTheirLimit) {
    struct Case {
        uint32_t payload;
        uint32_t sent;
    };
    for (Case c : {Case{160, 160}, Case{320, 320}, Case{70000, VCX_AUDIO_MAX}}) {
        SCOPED_TRACE(c.payload);
        std::vector<uint8_t> pcm(c.payload, 0x21);
        // Channels, bits and rate are not set here, so the values checked after decoding do not
        // come from the caller's frame.
        _NET_DEV_MEDIA_FRAME in{};
        in.frame_no = 9;
        in.codec = NET_DEV_MEDIA_CODEC_G711A;
        in.time_stamp = 1234;
        in.length = c.payload;
        in.data = pcm.data();
        std::vector<uint8_t> block(VCX_AUDIO_HEAD + VCX_AUDIO_MAX);
        uint32_t n = vcx_audio_encode(block.data(), &in);
        EXPECT_EQ(n, VCX_AUDIO_HEAD + c.sent);
        _NET_DEV_MEDIA_FRAME out;
        ASSERT_EQ(vcx_audio_decode(block.data(), n, &out), 0);
        EXPECT_EQ(out.length, c.sent);
        EXPECT_EQ(out.frame_no, 9);
        EXPECT_EQ(out.time_stamp, 1234u);
        EXPECT_EQ(media_frame_audio_channels(out), 1);
        EXPECT_EQ(media_frame_audio_bits(out), 16);
        EXPECT_EQ(media_frame_audio_rate_khz(out), 8);
        // The block's own length is checked against what arrived: one byte short is refused.
        EXPECT_EQ(vcx_audio_decode(block.data(), n - 1, &out), -1);
    }
}

TEST(VcxPacket, ChunkLengthMustFitTheBody) {
    std::vector<uint8_t> b(12 + 5, 0);
    // The chunk length sits at byte 8 of the 12-byte packet head. Five bytes follow the head, so 5
    // just fits and 6 does not; 11 bytes are not even a whole head.
    base::put_be32(&b[8], 5);
    vcx_packet p;
    EXPECT_EQ(vcx_packet_parse(b.data(), uint32_t(b.size()), &p), 0);
    base::put_be32(&b[8], 6);
    EXPECT_EQ(vcx_packet_parse(b.data(), uint32_t(b.size()), &p), -1);
    EXPECT_EQ(vcx_packet_parse(b.data(), 11, &p), -1);
}

}  // namespace
