/*
 * Pins the byte layouts that frame headers and stream headers have outside the program, by
 * comparing single bytes as well as reading the values back. A change of field order, width or
 * byte order fails here even if writer and reader still agree with each other.
 */
#include <gtest/gtest.h>

#include <vector>

#include "frame/media_frame.h"

TEST(MediaFrame, WireFormIsLittleEndianAndDropsPointers) {
    uint8_t payload[4] = {};
    _NET_DEV_MEDIA_FRAME f{};
    f.frame_no = 0x0102;
    f.codec = NET_DEV_MEDIA_CODEC_H265;
    f.time_stamp = 0xA0B0C0D0;
    f.frame_type = NET_DEV_MEDIA_FRAME_TYPE_I;
    f.frame_rate = 25;
    f.width = 1920;
    f.height = 1080;
    f.aux = 0x11223344;
    f.length = 4;
    f.data = payload;
    f.extra = payload;
    uint8_t wire[NET_DEV_MEDIA_FRAME_HEADER_LEN];
    media_frame_to_wire(f, wire);
    // Low bytes come first: width 1920 is 0x0780 and appears as 0x80, 0x07. The last eight bytes
    // are zero although both pointers were set.
    const std::vector<uint8_t> want = {0x02, 0x01, 6,    0,    0xD0, 0xC0, 0xB0, 0xA0, 1,    0, 25,
                                       0,    0x80, 0x07, 0x38, 0x04, 0x44, 0x33, 0x22, 0x11, 4, 0,
                                       0,    0,    0,    0,    0,    0,    0,    0,    0,    0};
    EXPECT_EQ(std::vector<uint8_t>(wire, wire + 32), want);

    _NET_DEV_MEDIA_FRAME back{};
    // One byte short of a full header must be refused.
    EXPECT_FALSE(media_frame_from_wire(wire, 31, &back));
    ASSERT_TRUE(media_frame_from_wire(wire, 32, &back));
    EXPECT_EQ(back.time_stamp, f.time_stamp);
    EXPECT_EQ(back.width, 1920);
    EXPECT_EQ(back.aux, f.aux);
    EXPECT_EQ(back.data, nullptr);
    EXPECT_EQ(back.extra, nullptr);
}

// Rate, bits and channels land in bytes 12 to 14, which hold width and height in a video frame.
TEST(MediaFrame, AudioFormatSharesTheSizeBytes) {
    _NET_DEV_MEDIA_FRAME f{};
    media_frame_set_audio_format(f, 8, 16, 2);
    uint8_t wire[32];
    media_frame_to_wire(f, wire);
    EXPECT_EQ(wire[12], 8);
    EXPECT_EQ(wire[13], 16);
    EXPECT_EQ(wire[14], 2);
    EXPECT_EQ(wire[15], 0);
    EXPECT_EQ(media_frame_audio_rate_khz(f), 8);
    EXPECT_EQ(media_frame_audio_bits(f), 16);
    EXPECT_EQ(media_frame_audio_channels(f), 2);
}

TEST(StreamHeader, SizeLivesInBytesOneToFour) {
    // The 0xEE filling exposes stray writes: bytes 0 and 5, on either side of the size, must keep
    // it.
    std::vector<uint8_t> h(ST_STREAM_HEADER_LEN + 3, 0xEE);
    ASSERT_TRUE(stream_header_set_size(h.data(), h.size(), 1280, 720));
    EXPECT_EQ(h[0], 0xEE);
    EXPECT_EQ(h[1], 0x00);
    EXPECT_EQ(h[2], 0x05);
    EXPECT_EQ(h[3], 0xD0);
    EXPECT_EQ(h[4], 0x02);
    EXPECT_EQ(h[5], 0xEE);
    int w = 0, ht = 0;
    ASSERT_TRUE(stream_header_size(h.data(), h.size(), &w, &ht));
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(ht, 720);
    EXPECT_FALSE(stream_header_size(h.data(), 9, &w, &ht));
    EXPECT_FALSE(stream_header_set_size(h.data(), 9, 1, 1));
}
