// The link frame format: frame words, media headers, and the stream reader's
// handling of broken, short and oversized frames.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "link_frame.h"

using namespace strav;

namespace {

std::vector<uint8_t> frame_of(uint32_t kind, size_t payload, uint8_t fill) {
    std::vector<uint8_t> f(4 + payload, fill);
    put_frame_word(f.data(), kind, uint32_t(f.size()));
    return f;
}

void append(std::vector<uint8_t>* stream, const std::vector<uint8_t>& bytes) {
    stream->insert(stream->end(), bytes.begin(), bytes.end());
}

// A byte stream in memory, handed out in pieces of at most `chunk` bytes.
struct MemoryStream {
    std::vector<uint8_t> bytes;
    size_t pos = 0;
    size_t chunk = 7;
    FrameSource source() {
        return FrameSource{
            [this](int64_t) { return pos < bytes.size() ? 1 : -1; },
            [this](void* buf, size_t size) {
                size_t n = std::min({size, chunk, bytes.size() - pos});
                memcpy(buf, bytes.data() + pos, n);
                pos += n;
                return int(n);
            },
            [] { return true; },
        };
    }
};

struct Outcome {
    FrameReader::Result result;
    size_t size;    // of a delivered frame
    uint8_t first;  // its first payload byte
};

std::vector<Outcome> read_all(MemoryStream& s) {
    FrameReader reader(s.source());
    std::vector<Outcome> out;
    while (true) {
        FrameReader::Result r = reader.next();
        if (r == FrameReader::kEnd) break;
        const auto& f = reader.frame();
        out.push_back({r, f.size(), f.size() > 4 ? f[4] : uint8_t(0)});
    }
    return out;
}

}  // namespace

TEST(LinkFrame, WordAndMediaHeaderLayout) {
    EXPECT_EQ(frame_word(kFramePicture, 0x1FFFFFFF), 0x9FFFFFFFu);
    EXPECT_EQ(frame_kind(0x9FFFFFFFu), 4u);
    EXPECT_EQ(frame_length(0x9FFFFFFFu), 0x1FFFFFFFu);

    uint8_t f[24];
    MediaHeader h;
    h.hdr4 = 1;
    h.hdr5 = 2;
    h.hdr6 = 3;
    h.keyframe = 1;
    h.hdr8 = 0x11223344;
    h.total_seq = 0x0506;
    h.seq = 0x0708;
    h.encrypt_flag = 1;
    h.encrypt_len = 16;
    write_media_header(f, kFrameVideo, 0x123, h);
    const uint8_t expected[24] = {0x40, 0x00, 0x01, 0x23, 1, 2, 3, 1, 0x44, 0x33, 0x22, 0x11,
                                  0x06, 0x05, 0x08, 0x07, 1, 0, 0, 0, 16,   0,    0,    0};
    EXPECT_EQ(memcmp(f, expected, 24), 0);
    MediaHeader back;
    ASSERT_TRUE(read_media_header(f, sizeof f, &back));
    EXPECT_EQ(back.hdr8, h.hdr8);
    EXPECT_EQ(back.total_seq, h.total_seq);
    EXPECT_EQ(back.seq, h.seq);
    EXPECT_EQ(back.encrypt_len, 16u);
    EXPECT_FALSE(read_media_header(f, 23, &back));
}

TEST(LinkFrame, ReaderCutsStreamsAndRecoversFromBrokenOnes) {
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> pieces;
        std::vector<Outcome> expected;
    };
    auto raw = [](std::initializer_list<uint8_t> b) { return std::vector<uint8_t>(b); };
    const std::vector<uint8_t> oversized_head = [] {
        std::vector<uint8_t> h(4);
        put_frame_word(h.data(), kFrameVideo, kRecvBufSize + 10);
        return h;
    }();
    Case cases[] = {
        {"plain frames of every kind, the dot frame included",
         {frame_of(kFrameVideo, 30, 0xA1), raw({0, 0, 0, 5, '.'}), frame_of(7, 1, 0xA2)},
         {{FrameReader::kFrame, 34, 0xA1},
          {FrameReader::kFrame, 5, '.'},
          {FrameReader::kFrame, 5, 0xA2}}},
        // A length of 0 to 4 would read backwards: the reader slides a window
        // over the stream; here the first word it trusts is "00 00 03 20" (an
        // RPC frame of 800 bytes), which it reads past and drops.
        {"announced length 3",
         {raw({0, 0, 0, 3, 0x20}), std::vector<uint8_t>(796, 0x55),
          frame_of(kFrameAudio, 10, 0xB1)},
         {{FrameReader::kDropped, 0, 0}, {FrameReader::kFrame, 14, 0xB1}}},
        // Windows of kind 7 and kind 1 with a huge length are passed over; the
        // RPC frame's own word is found, dropped, and the picture delivered.
        {"length above the largest frame, then garbage",
         {raw({0x5F, 0xFF, 0xFF, 0xFF, 0x33, 0x44}), frame_of(kFrameRpc, 20, 0xC1),
          frame_of(kFramePicture, 40, 0xC2)},
         {{FrameReader::kDropped, 0, 0}, {FrameReader::kFrame, 44, 0xC2}}},
        // Too long to hold but sane: read past and thrown away.
        {"frame longer than the receive buffer",
         {oversized_head, std::vector<uint8_t>(kRecvBufSize + 6, 0x41),
          frame_of(kFrameAudio, 3, 0xE1)},
         {{FrameReader::kDropped, 0, 0}, {FrameReader::kFrame, 7, 0xE1}}},
        {"largest frame held",
         {frame_of(kFrameVideo, kRecvBufSize - 4, 0xF1)},
         {{FrameReader::kFrame, kRecvBufSize, 0xF1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryStream s;
        for (const auto& p : c.pieces) append(&s.bytes, p);
        std::vector<Outcome> got = read_all(s);
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].result, c.expected[i].result) << i;
            if (c.expected[i].result == FrameReader::kFrame) {
                EXPECT_EQ(got[i].size, c.expected[i].size) << i;
                EXPECT_EQ(got[i].first, c.expected[i].first) << i;
            }
        }
    }
}

TEST(LinkFrame, RestartWordsOfABrokenStream) {
    struct Case {
        uint32_t kind, length;
        bool ok;
    } cases[] = {
        {kFrameRpc, 5, true},      {kFrameAudio, kMaxBufSize, true},      {kFrameExtend, 24, true},
        {kFrameVideo, 100, false}, {kFramePicture, 100, false},           {5, 100, false},
        {kFrameRpc, 4, false},     {kFrameAudio, kMaxBufSize + 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resync_word_ok(frame_word(c.kind, c.length)), c.ok) << c.kind << " " << c.length;
}

TEST(LinkFrame, ReaderEndsOnTruncationAndGivesUpWhenAsked) {
    MemoryStream s;
    auto f = frame_of(kFrameVideo, 100, 1);
    s.bytes.assign(f.begin(), f.begin() + 50);
    FrameReader reader(s.source());
    EXPECT_EQ(reader.next(), FrameReader::kEnd);

    // A silent stream: idle while wanted, ended once not.
    bool wanted = true;
    FrameReader idle(FrameSource{[](int64_t) { return 0; }, [](void*, size_t) { return 0; },
                                 [&wanted] { return wanted; }});
    EXPECT_EQ(idle.next(), FrameReader::kIdle);
    wanted = false;
    EXPECT_EQ(idle.next(), FrameReader::kEnd);
}
