// Vyr devices (log-in type 2) through the API: the SDK's frames turned into the
// intake's frame headers, and the exports against the simulated device.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "NET_CU_API.h"
#include "RTVideoStream/VyrRTVideoStreamObj.h"
#include "brisel.h"

namespace {

std::vector<uint8_t> sdk_frame(uint32_t kind, uint32_t encode, uint16_t width, uint16_t height,
                               uint32_t sec, int32_t usec, size_t data,
                               uint32_t tag = ZOLT_FRAME_TAG, int64_t claimed = -1) {
    ZOLT_FRAME h{tag,    70000, kind,
                 encode, width, height,
                 sec,    usec,  claimed < 0 ? uint32_t(data) : uint32_t(claimed)};
    std::vector<uint8_t> f(sizeof h + data, 0xAB);
    memcpy(f.data(), &h, sizeof h);
    return f;
}

TEST(VyrFrames, KindsEncodingsAndTimesBecomeFrameHeaders) {
    struct Case {
        uint32_t kind, encode;
        uint16_t width, height;
        uint32_t sec;
        int32_t usec;
        uint8_t type;
        uint16_t codec;
        uint32_t stamp;
        uint16_t out_width, out_height;
    };
    const Case cases[] = {
        {ZOLT_FRAME_I, ZOLT_ENC_H264, 320, 240, 12, 345678, 1, NET_DEV_MEDIA_CODEC_H264, 12345, 320,
         240},
        {ZOLT_FRAME_P, ZOLT_ENC_H265, 1920, 1080, 0, 999, 2, NET_DEV_MEDIA_CODEC_H265, 0, 1920,
         1080},
        {ZOLT_FRAME_I, ZOLT_ENC_MJPEG, 640, 480, 1, 0, 1, NET_DEV_MEDIA_CODEC_VIDEO_OTHER, 1000,
         640, 480},
        // Audio: the rate byte in kHz, then 16 bits and one channel.
        {ZOLT_FRAME_AUDIO, ZOLT_ENC_G711A, 8, 0, 4000000, 1500, 4, NET_DEV_MEDIA_CODEC_G711A,
         uint32_t(4000000ull * 1000 + 1), 8 | (16 << 8), 1},
        {ZOLT_FRAME_AUDIO, ZOLT_ENC_G711U, 16, 0, 2, 0, 4, NET_DEV_MEDIA_CODEC_G711U, 2000,
         16 | (16 << 8), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind * 100 + c.encode);
        auto f = sdk_frame(c.kind, c.encode, c.width, c.height, c.sec, c.usec, 100);
        _NET_DEV_MEDIA_FRAME m;
        ASSERT_TRUE(CVyrRTVideoStreamObj::ToMediaFrame(f.data(), int(f.size()), &m));
        EXPECT_EQ(m.frame_type, c.type);
        EXPECT_EQ(m.codec, c.codec);
        EXPECT_EQ(m.time_stamp, c.stamp);
        EXPECT_EQ(m.width, c.out_width);
        EXPECT_EQ(m.height, c.out_height);
        EXPECT_EQ(m.frame_no, uint16_t(70000));
        EXPECT_EQ(m.length, 100u);
        EXPECT_EQ(m.data, f.data() + sizeof(ZOLT_FRAME));
    }
}

TEST(VyrFrames, FramesThatAreNotQueued) {
    const std::vector<uint8_t> frames[] = {
        sdk_frame(ZOLT_FRAME_SKIP, ZOLT_ENC_H264, 1, 1, 0, 0, 10),
        sdk_frame(ZOLT_FRAME_GENERIC, ZOLT_ENC_H264, 1, 1, 0, 0, 10),
        sdk_frame(ZOLT_FRAME_END, ZOLT_ENC_H264, 1, 1, 0, 0, 10),
        sdk_frame(99, ZOLT_ENC_H264, 1, 1, 0, 0, 10),
        sdk_frame(ZOLT_FRAME_I, ZOLT_ENC_H264, 1, 1, 0, 0, 10, 0x12345678),
        // A data length past the frame, or past any frame at all.
        sdk_frame(ZOLT_FRAME_I, ZOLT_ENC_H264, 1, 1, 0, 0, 10, ZOLT_FRAME_TAG, 11),
        sdk_frame(ZOLT_FRAME_I, ZOLT_ENC_H264, 1, 1, 0, 0, 10, ZOLT_FRAME_TAG, 0xFFFFFFFE),
    };
    for (const auto& f : frames) {
        _NET_DEV_MEDIA_FRAME m;
        EXPECT_FALSE(CVyrRTVideoStreamObj::ToMediaFrame(f.data(), int(f.size()), &m));
    }
    auto f = sdk_frame(ZOLT_FRAME_I, ZOLT_ENC_H264, 1, 1, 0, 0, 0);
    _NET_DEV_MEDIA_FRAME m;
    EXPECT_FALSE(CVyrRTVideoStreamObj::ToMediaFrame(f.data(), int(f.size()) - 1, &m));
    EXPECT_FALSE(CVyrRTVideoStreamObj::ToMediaFrame(nullptr, 100, &m));
    EXPECT_TRUE(CVyrRTVideoStreamObj::ToMediaFrame(f.data(), int(f.size()), &m));
}

}  // namespace
