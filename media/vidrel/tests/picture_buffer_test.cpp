#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "picture_buffer.h"
#include "player_channel.h"
#include "vidrel_log.h"

using namespace vidrel;

namespace {

// A picture of w x h whose luma bytes all hold `fill`.
struct TestPicture {
    std::vector<uint8_t> y, u, v;
    BYTE* planes[3];
    int strides[3];
    ST_FF_PICTURE_INFO info{};
    TestPicture(int w, int h, uint8_t fill, uint16_t frame_no = 0, uint64_t ts = 0)
        : y(size_t(w) * h, fill), u(size_t(w / 2) * h / 2, 128), v(size_t(w / 2) * h / 2, 128) {
        planes[0] = y.data(), planes[1] = u.data(), planes[2] = v.data();
        strides[0] = w, strides[1] = strides[2] = w / 2;
        info = {frame_no, 3, ts, w, h};
    }
};

}  // namespace

TEST(PictureBuffer, FirstInFirstOutWithCopies) {
    auto* b = new CPictureBuffer;
    for (int i = 0; i < 5; ++i) {
        TestPicture p(16, 8, uint8_t(i), uint16_t(i), uint64_t(i) * 40000);
        EXPECT_EQ(b->WriteBufferEx(&p.info, p.planes, p.strides), 1);
    }
    EXPECT_EQ(b->Count(), 5);
    for (int i = 0; i < 5; ++i) {
        auto e = b->Take();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->frame_no, uint32_t(i));
        EXPECT_EQ(e->time_stamp, uint64_t(i) * 40000);
        EXPECT_EQ(e->width, 16u);
        EXPECT_EQ(e->luma_stride, 16u);
        EXPECT_EQ(e->size, 16u * 8 + 8 * 8 / 2 * 2);
        EXPECT_EQ(e->planes[0][0], i);
        EXPECT_EQ(e->planes[0][16 * 8 - 1], i);
        EXPECT_EQ(e->planes[1][0], 128);
    }
    EXPECT_EQ(b->Take(), nullptr);
    EXPECT_EQ(b->Count(), 0);
    EXPECT_EQ(b->Release(), 1);
}

TEST(PictureBuffer, OddHeightsKeepTheLastChromaRow) {
    // 16 x 5: three chroma rows of 8; the last one is what a 4:2:0 reader
    // shows for the fifth picture row.
    std::vector<uint8_t> y(16 * 5, 10), u(8 * 3, 20), v(8 * 3, 30);
    std::fill(u.begin() + 16, u.end(), 21);
    std::fill(v.begin() + 16, v.end(), 31);
    BYTE* planes[3] = {y.data(), u.data(), v.data()};
    int strides[3] = {16, 8, 8};
    ST_FF_PICTURE_INFO info{0, 3, 0, 16, 5};
    auto* b = new CPictureBuffer;
    EXPECT_EQ(b->WriteBufferEx(&info, planes, strides), 1);
    auto e = b->Take();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->size, 16u * 5 + 2 * 3 * 8);
    EXPECT_EQ(std::vector<uint8_t>(e->planes[1], e->planes[1] + 24), u);
    EXPECT_EQ(std::vector<uint8_t>(e->planes[2], e->planes[2] + 24), v);
    b->Release();
}

TEST(PictureBuffer, OverflowDropsTheQueueAndLogsOnce) {
    std::vector<std::string> lines;
    set_log_sink(
        [&](const std::string& f, const std::string& m) { lines.push_back(f + ": " + m); });
    auto* b = new CPictureBuffer;
    for (int i = 0; i < 13; ++i) {
        TestPicture p(16, 8, uint8_t(i));
        b->WriteBufferEx(&p.info, p.planes, p.strides);
    }
    set_log_sink(nullptr);
    EXPECT_EQ(b->Count(), 1);
    EXPECT_EQ(b->Take()->planes[0][0], 12);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "CPictureBuffer::WriteBufferEx: frame overflow, so throw ex...............\n");
    b->Release();
}

TEST(PictureBuffer, EntryBeingDrawnSurvivesResizeAndReuse) {
    auto* b = new CPictureBuffer;
    TestPicture first(16, 8, 7);
    b->WriteBufferEx(&first.info, first.planes, first.strides);
    auto drawn = b->Take();
    ASSERT_NE(drawn, nullptr);
    // A new size re-shapes the ring; then enough pictures to wrap onto the
    // slot the drawn entry came from.
    for (int i = 0; i < 30; ++i) {
        TestPicture p(32, 16, uint8_t(100 + i));
        b->WriteBufferEx(&p.info, p.planes, p.strides);
        b->Take();
    }
    TestPicture same(16, 8, 9);
    for (int i = 0; i < 13; ++i) b->WriteBufferEx(&same.info, same.planes, same.strides);
    EXPECT_EQ(drawn->width, 16u);
    EXPECT_EQ(drawn->planes[0][0], 7);
    EXPECT_EQ(drawn->planes[0][16 * 8 - 1], 7);
    // And the ring keeps up with the new geometry.
    auto e = b->Take();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->width, 16u);
    EXPECT_EQ(e->planes[0][0], 9);
    b->Release();
}

// A decoder's picture handed over with a reference is kept by that reference,
// not copied, and the reference goes back as soon as the ring is done with it:
// once the picture is taken and drawn, or dropped by an overflow.
TEST(PictureBuffer, HeldPicturesStayInTheDecodersMemoryAndGoBackWhenDone) {
    auto owner = std::make_shared<TestPicture>(16, 8, 42, uint16_t(1), uint64_t(40000));
    TestPicture* decoded = owner.get();
    const std::shared_ptr<const void> held = std::move(owner);
    auto* b = new CPictureBuffer;
    EXPECT_EQ(b->WriteBufferEx(&decoded->info, decoded->planes, decoded->strides, held), 1);
    EXPECT_EQ(held.use_count(), 2);
    {
        auto e = b->Take();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->planes[0], decoded->y.data());
        EXPECT_EQ(e->planes[1], decoded->u.data());
        EXPECT_EQ(e->planes[2], decoded->v.data());
        EXPECT_EQ(e->strides[1], 8);
        EXPECT_EQ(e->frame_no, 1u);
        EXPECT_EQ(held.use_count(), 2);  // the taker's
    }
    EXPECT_EQ(held.use_count(), 1);
    set_log_sink([](const std::string&, const std::string&) {});
    for (int i = 0; i < CPictureBuffer::kCapacity + 1; ++i)
        b->WriteBufferEx(&decoded->info, decoded->planes, decoded->strides, held);
    set_log_sink(nullptr);
    EXPECT_EQ(b->Count(), 1);
    EXPECT_EQ(held.use_count(), 2);
    // A picture without a reference after held ones is copied.
    TestPicture copied(16, 8, 7);
    b->WriteBufferEx(&copied.info, copied.planes, copied.strides);
    b->Take();
    auto e = b->Take();
    ASSERT_NE(e, nullptr);
    EXPECT_NE(e->planes[0], copied.y.data());
    std::fill(copied.y.begin(), copied.y.end(), 0);
    EXPECT_EQ(e->planes[0][0], 7);
    EXPECT_EQ(e->planes[0][16 * 8 - 1], 7);
    EXPECT_EQ(b->Release(), 1);
    EXPECT_EQ(held.use_count(), 1);
}

TEST(SmoothPacer, IntervalsFollowStampsAndQueue) {
    struct Step {
        int queued;
        uint64_t ts;
        uint32_t frame_no;
        int64_t want;
    };
    // Each row continues from the previous one.
    const Step steps[] = {
        {5, 40000, 1, 40},       // first picture: 40 ms after stamp 0
        {5, 80000, 2, 40},       // 4..6 queued: factor 1
        {10, 120000, 3, 36},     // 0.92
        {1, 160000, 4, 42},      // 1.06, truncated
        {0, 200000, 5, 43},      // 1.08
        {5, 280000, 7, 43},      // gap in frame numbers: last interval again
        {5, 260000, 8, 43},      // stamp going back: last interval
        {5, 10260000, 9, 500},   // ten seconds later: cut to 500
        {12, 10300000, 10, 35},  // 0.88 of 40
    };
    SmoothPacer pacer;
    for (const auto& s : steps)
        EXPECT_EQ(pacer.Interval(s.queued, s.ts, s.frame_no), s.want) << "frame " << s.frame_no;
}
