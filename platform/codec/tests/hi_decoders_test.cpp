/*
 * Runs three vendor decoders (H.264, H.265, MJPEG) through one table of callbacks and compares
 * their output with FFmpeg's decode of the same clip, allowing no difference in any sample. Each
 * table entry makes a clip, creates a decoder, turns its output struct into a common Picture and
 * destroys the handle. The tests then loop over the table, feed units in stream order to one
 * handle, and call hi_hold_picture() right after a decode to see whether that picture can outlive
 * it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "codec/hi_decoders.h"
#include "testing/test_clips.h"

namespace {

// A borrowed view: the plane pointers lead into memory owned elsewhere, so copying a Picture does
// not keep its pixels. The tests pair it with the pointer from hi_hold_picture() when they read it
// later.
struct Picture {
    const uint8_t* planes[3];
    int strides[3];
    int width, height;
};

// One vendor decoder behind a common face for the table below.
struct Kind {
    const char* name;
    std::function<std::string()> clip;
    std::function<void*()> create;
    // Returns 0 when a picture came out. The Picture is overwritten whatever the result, so
    // callers test the result before they read it.
    std::function<int(void*, const testclips::Unit&, Picture*)> decode;
    std::function<void(void*)> destroy;
};

// The order matters: ConvertedPicturesAreNotHeld takes the MJPEG entry by its index, 2.
const Kind kKinds[] = {
    {"h264", [] { return testclips::h264(320, 240); },
     [] {
         // The picture size is given in blocks of 16, rounded up: (320 + 15) / 16 = 20 and (240 +
         // 15) / 16 = 15.
         HI264_DEC_CREATE c{0, 0, (320 + 15) / 16, (240 + 15) / 16, 16, 32, 0, 0};
         return Hi264DecCreate(&c);
     },
     [](void* h, const testclips::Unit& u, Picture* p) {
         // The height reported here still includes crop_rows, so they are taken off before the
         // tests compare it with 240. The other two decoders' heights are used as they come.
         HI264_DEC_OUTPUT o{};
         int r = Hi264DecAU(h, u.data.data(), uint32_t(u.data.size()), 0, &o, 0);
         *p = {{o.y, o.u, o.v},
               {int(o.luma_stride), int(o.chroma_stride), int(o.chroma_stride)},
               int(o.width),
               int(o.height - o.crop_rows)};
         return r;
     },
     [](void* h) { Hi264DecDestroy(h); }},
    {"h265", [] { return testclips::h265(320, 240); },
     [] {
         HI265D_CREATE c{0, 320, 240, 15, 1, 0, 0, nullptr, nullptr, nullptr};
         void* h = nullptr;
         // A failed create becomes null, so the tests can check all three kinds with the same
         // assertion.
         return HI265D_Create(&h, &c) == HI265D_OK ? h : nullptr;
     },
     [](void* h, const testclips::Unit& u, Picture* p) {
         // The 7 is a timestamp that must come back with the picture. Being nonzero, it cannot be
         // confused with the zeroed output struct.
         HI265D_INPUT in{u.data.data(), uint32_t(u.data.size()), 7, 0, 0};
         HI265D_OUTPUT o{};
         int r = HI265D_DecodeAU(h, &in, &o);
         if (r == HI265D_OK) {
             EXPECT_EQ(o.pts, 7u);
         }
         *p = {{o.y, o.u, o.v},
               {int(o.luma_stride), int(o.chroma_stride), int(o.chroma_stride)},
               int(o.width),
               int(o.height)};
         return r;
     },
     [](void* h) { HI265D_Delete(h); }},
    {"mjpeg", [] { return testclips::mjpeg(320, 240); },
     [] {
         HIMJPEG_DEC_CREATE c{0, 0, 4096, 4096, 0, 0, 0};
         return HiMJPEGDecCreate(&c);
     },
     [](void* h, const testclips::Unit& u, Picture* p) {
         HIMJPEG_DEC_OUTPUT o{};
         int r = HiMJPEGDecFrame(h, u.data.data(), uint32_t(u.data.size()), 0, &o, 0);
         // max_yuv_diff() reads the planes as 4:2:0, so another format would make the comparison
         // meaningless. The 4:2:2 clip of the last test passes this check too.
         if (r == HI_DEC_PICTURE) {
             EXPECT_EQ(o.format, uint32_t(HIMJPEG_FORMAT_YUV420));
         }
         *p = {{o.y, o.u, o.v},
               {int(o.luma_stride), int(o.chroma_stride), int(o.chroma_stride)},
               int(o.width),
               int(o.height)};
         return r;
     },
     [](void* h) { HiMJPEGDecDestroy(h); }},
};

}  // namespace

// Every picture is also held by reference until the end: held pictures stay
// as decoded through every later decode and the decoder's destruction.
TEST(HiDecoders, EveryUnitGivesFfmpegsOwnPicture) {
    for (const auto& k : kKinds) {
        SCOPED_TRACE(k.name);
        auto path = k.clip();
        ASSERT_FALSE(path.empty());
        auto units = testclips::video_units(path);
        auto ref = testclips::reference_yuv(path, 320, 240);
        // One second at 25 fps gives 25 units.
        ASSERT_EQ(units.size(), 25u);
        ASSERT_EQ(ref.size(), units.size());
        void* h = k.create();
        ASSERT_NE(h, nullptr);
        size_t pictures = 0;
        // The second member keeps the planes of the first alive; dropping it would leave the view
        // dangling.
        std::vector<std::pair<Picture, std::shared_ptr<const void>>> held;
        for (size_t i = 0; i < units.size(); ++i) {
            Picture p{};
            if (k.decode(h, units[i], &p) != 0) continue;
            ASSERT_EQ(p.width, 320);
            ASSERT_EQ(p.height, 240);
            // The reference is indexed by pictures produced, not by units fed, so a unit without
            // output does not shift the later comparisons. The count after the loop still fails
            // the test in that case.
            EXPECT_EQ(testclips::max_yuv_diff(p.planes, p.strides, 320, 240, ref[pictures]), 0)
                << "picture " << pictures;
            held.emplace_back(p, codec::hi_hold_picture(h));
            ASSERT_NE(held.back().second, nullptr);
            ++pictures;
        }
        EXPECT_EQ(pictures, units.size());
        // Destroyed before the second comparison on purpose: from here on just the held references
        // keep the pixels.
        k.destroy(h);
        for (size_t i = 0; i < held.size(); ++i) {
            const Picture& p = held[i].first;
            EXPECT_EQ(testclips::max_yuv_diff(p.planes, p.strides, 320, 240, ref[i]), 0)
                << "held picture " << i;
        }
    }
}

TEST(HiDecoders, GarbageGivesNoPictureAndDecodingGoesOn) {
    for (const auto& k : kKinds) {
        SCOPED_TRACE(k.name);
        auto units = testclips::video_units(k.clip());
        ASSERT_FALSE(units.empty());
        void* h = k.create();
        ASSERT_NE(h, nullptr);
        testclips::Unit junk;
        // A fixed sequence (11, 48, 85 and so on, wrapping at 256), so each run feeds the same
        // junk.
        for (int i = 0; i < 300; ++i) junk.data.push_back(uint8_t(i * 37 + 11));
        Picture p{};
        EXPECT_NE(k.decode(h, junk, &p), 0);
        // A failed decode must leave nothing to hold.
        EXPECT_EQ(codec::hi_hold_picture(h), nullptr);
        testclips::Unit empty;
        EXPECT_NE(k.decode(h, empty, &p), 0);
        // The same handle is used after both bad inputs. The first unit of the clip needs no
        // earlier picture, so a failure here would mean the junk left the decoder unusable.
        EXPECT_EQ(k.decode(h, units[0], &p), 0);
        EXPECT_EQ(p.width, 320);
        k.destroy(h);
    }
}

// A picture converted to 4:2:0 lives in the decoder's own reused buffer: no
// reference holds it, so a caller that keeps it must copy it.
TEST(HiDecoders, ConvertedPicturesAreNotHeld) {
    // The yuvj422p pixel format gives chroma planes of full height, which forces the conversion to
    // 4:2:0 that this test is about.
    const std::string path =
        testclips::clip("hold_422/mjpeg422.mjpeg",
                        "-f lavfi -i testsrc=size=320x240:rate=25 -frames:v 3 -c:v mjpeg -q:v 4 "
                        "-pix_fmt yuvj422p");
    auto units = testclips::video_units(path);
    ASSERT_FALSE(units.empty());
    const Kind& mjpeg = kKinds[2];
    void* h = mjpeg.create();
    ASSERT_NE(h, nullptr);
    Picture p{};
    ASSERT_EQ(mjpeg.decode(h, units[0], &p), 0);
    EXPECT_EQ(p.width, 320);
    EXPECT_EQ(codec::hi_hold_picture(h), nullptr);
    mjpeg.destroy(h);
}
