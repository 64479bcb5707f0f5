// The IVS overlay: rule shapes parsed with every length checked, and drawn
// scaled onto a picture.
#include "RTVideoStream/QivDrawIvs.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/byte_reader.h"

namespace {

// Builds a rule payload byte by byte; each appender returns the object itself, so a whole message
// can be written as one chain.
struct Payload {
    std::vector<uint8_t> b;
    Payload& u8(uint8_t v) {
        b.push_back(v);
        return *this;
    }
    Payload& u16(uint16_t v) {
        // Grow first, then take data(): the resize may move the buffer, and the value goes into
        // its last two bytes.
        b.resize(b.size() + 2);
        base::put_le16(b.data() + b.size() - 2, v);
        return *this;
    }
    Payload& u32(uint32_t v) {
        b.resize(b.size() + 4);
        base::put_le32(b.data() + b.size() - 4, v);
        return *this;
    }
    // The frame borrows b without copying, so the payload must outlive it and get no more bytes
    // while it is in use.
    _NET_DEV_MEDIA_FRAME frame() {
        _NET_DEV_MEDIA_FRAME f{};
        f.frame_type = NET_DEV_MEDIA_FRAME_TYPE_IVS;
        f.width = 1;
        f.data = b.data();
        f.length = uint32_t(b.size());
        return f;
    }
};

// One red line across the middle of the picture.
Payload middle_line() {
    Payload p;
    // Shape count, kind, point count, colour, then x,y pairs: (0, 5000) to (10000, 5000), 16 bytes
    // in all. Coordinates run from 0 to 10000 whatever the picture size.
    p.u16(1).u8(0).u8(2).u32(gdi::rgb(255, 0, 0)).u16(0).u16(5000).u16(10000).u16(5000);
    return p;
}

TEST(QivDrawIvs, BadPayloadsReplaceNothing) {
    CQivDrawIvs ivs;
    auto good = middle_line();
    auto f = good.frame();
    // A good shape goes in first, so the count of 1 below shows that a refused payload left it in
    // place.
    ASSERT_TRUE(ivs.InputData(&f));
    struct {
        const char* what;
        Payload p;
    } cases[] = {
        {"empty", Payload{}},
        {"count only, shape missing", Payload{}.u16(1)},
        {"too many shapes", Payload{}.u16(QIVDRAWIVS_MAX_SHAPES + 1)},
        {"unknown kind", Payload{}.u16(1).u8(7).u8(2).u32(0).u16(0).u16(0).u16(1).u16(1)},
        {"one point", Payload{}.u16(1).u8(0).u8(1).u32(0).u16(0).u16(0)},
        {"too many points", Payload{}.u16(1).u8(0).u8(QIVDRAWIVS_MAX_POINTS + 1).u32(0)},
        {"points cut short", Payload{}.u16(1).u8(1).u8(3).u32(0).u16(0).u16(0).u16(1)},
        {"outside the picture",
         Payload{}.u16(1).u8(0).u8(2).u32(0).u16(0).u16(0).u16(10001).u16(0)},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto bad = c.p.frame();
        EXPECT_FALSE(ivs.InputData(&bad));
        EXPECT_EQ(ivs.ShapeCount(), 1u);
    }
    EXPECT_FALSE(ivs.InputData(nullptr));
}

TEST(QivDrawIvs, ShapesAreDrawnScaledToThePicture) {
    CQivDrawIvs ivs;
    auto p = middle_line();
    auto f = p.frame();
    ASSERT_TRUE(ivs.InputData(&f));
    const int w = 64, h = 48;
    // Zeroed pixels read back as black, which marks what was not drawn.
    std::vector<uint32_t> pixels(size_t(w * h), 0);
    HDC dc = gdi::create_dc(pixels.data(), w, h, w * 4);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(ivs.DrawIvs(dc, w, h), 1);
    // Half of the last row index, 47 / 2, is row 23 in integers; row 5 lies clear of the line.
    EXPECT_EQ(gdi::get_pixel(dc, w / 2, (h - 1) / 2), gdi::rgb(255, 0, 0));
    EXPECT_EQ(gdi::get_pixel(dc, w / 2, 5), gdi::rgb(0, 0, 0));
    EXPECT_EQ(ivs.DrawIvs(nullptr, w, h), 0);
    gdi::release_dc(dc);
}

}  // namespace
