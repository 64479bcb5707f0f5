/*
 * Tests the drawing layer by painting into a small buffer and counting pixels of exact colours in
 * it. Each drawing test makes a Canvas, selects objects, draws, and in general releases the
 * context before it inspects the memory, as the release flushes cairo's work. Exact counts are
 * used for shapes, and mostly loose bounds for text, whose glyphs depend on the installed fonts.
 */
#include "gdi/gdi.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The context draws straight into px, so px must not be resized while dc is alive. A test may
// release dc early and set it to null; the destructor then does nothing, since release_dc accepts
// null.
struct Canvas {
    int w, h, stride;
    std::vector<uint32_t> px;
    HDC dc;
    Canvas(int width, int height, uint32_t fill = 0, int pad = 0)
        : w(width), h(height), stride((width + pad) * 4), px(size_t(width + pad) * height, fill) {
        dc = gdi::create_dc(px.data(), w, h, stride);
    }
    ~Canvas() { gdi::release_dc(dc); }
    // Memory holds blue, green, red, unused: 0x00RRGGBB as a native word.
    uint32_t at(int x, int y) const { return px[size_t(y) * (stride / 4) + x] & 0xFFFFFF; }
    // Counts matches in [x0, x1) x [y0, y1), the same half-open form as gdi::rectangle.
    int count(uint32_t v, int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += at(x, y) == v;
        return n;
    }
};

// These are pixel words, 0x00RRGGBB, not COLORREF values: kRed is 0xFF0000 here while
// gdi::rgb(255, 0, 0) is 0x0000FF. Compare them with at and count, not with get_pixel.
constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

TEST(Gdi, RejectsBadPictures) {
    uint32_t px[16];
    EXPECT_EQ(gdi::create_dc(nullptr, 4, 4, 16), nullptr);
    EXPECT_EQ(gdi::create_dc(px, 0, 4, 16), nullptr);
    // Four pixels need 16 bytes a row, so 12 is too short; 18 is long enough but no multiple of 4.
    EXPECT_EQ(gdi::create_dc(px, 4, 4, 12), nullptr);
    EXPECT_EQ(gdi::create_dc(px, 4, 4, 18), nullptr);
    EXPECT_FALSE(gdi::text_out(nullptr, 0, 0, "x"));
    EXPECT_FALSE(gdi::line_to(nullptr, 1, 1));
}

TEST(Gdi, RectangleCoversExactlyItsAreaWithPenOutlineAndBrushInside) {
    Canvas c(40, 30, 0, 3);  // padded rows: drawing must honour the stride
    ASSERT_NE(c.dc, nullptr);
    HGDIOBJ pen = gdi::create_pen(gdi::pen_solid, 1, gdi::rgb(255, 0, 0));
    HGDIOBJ brush = gdi::create_solid_brush(gdi::rgb(0, 0, 255));
    gdi::select_object(c.dc, pen);
    gdi::select_object(c.dc, brush);
    gdi::delete_object(pen);  // selection holds a copy
    gdi::delete_object(brush);
    ASSERT_TRUE(gdi::rectangle(c.dc, 5, 4, 25, 14));
    gdi::release_dc(c.dc);
    c.dc = nullptr;
    EXPECT_EQ(c.at(5, 4), kRed);
    EXPECT_EQ(c.at(24, 13), kRed);
    EXPECT_EQ(c.at(15, 4), kRed);
    EXPECT_EQ(c.at(15, 9), kBlue);
    EXPECT_EQ(c.at(25, 9), 0u);
    EXPECT_EQ(c.at(15, 14), 0u);
    EXPECT_EQ(c.at(4, 9), 0u);
    // The rectangle is 20 x 10. The top and bottom rows give 20 red pixels each and the two sides
    // 8 each without the corners, 56 together; the inside is 18 x 8 = 144 blue ones.
    EXPECT_EQ(c.count(kRed, 0, 0, 40, 30), 2 * 20 + 2 * 8);
    EXPECT_EQ(c.count(kBlue, 0, 0, 40, 30), 18 * 8);
    // padding bytes beyond the width stay untouched
    for (int y = 0; y < 30; ++y)
        for (int x = 40; x < 43; ++x) EXPECT_EQ(c.px[size_t(y) * 43 + x], 0u);
}

TEST(Gdi, LinesPolygonsAndNullObjects) {
    Canvas c(50, 50);
    HGDIOBJ pen = gdi::create_pen(gdi::pen_solid, 1, gdi::rgb(0, 255, 0));
    gdi::select_object(c.dc, pen);
    POINT prev;
    gdi::move_to(c.dc, 2, 3, &prev);
    gdi::line_to(c.dc, 30, 3);
    // From x = 2 to x = 30 the end pixel is not covered, which leaves 28.
    EXPECT_EQ(c.count(kGreen, 0, 3, 50, 4), 28);
    EXPECT_EQ(c.count(kGreen, 0, 0, 50, 50), 28);  // one row only, no smear

    gdi::select_object(c.dc, gdi::stock_null_brush());
    // The slanted edge runs along x + y = 50, so (15, 15) is inside, (38, 38) outside and (20, 10)
    // on the top edge.
    POINT tri[] = {{10, 10}, {40, 10}, {10, 40}};
    gdi::polygon(c.dc, tri, 3);
    EXPECT_EQ(gdi::get_pixel(c.dc, 20, 10), gdi::rgb(0, 255, 0));
    EXPECT_EQ(gdi::get_pixel(c.dc, 15, 15), 0u);  // null brush leaves the inside

    HGDIOBJ brush = gdi::create_solid_brush(gdi::rgb(255, 255, 255));
    gdi::select_object(c.dc, brush);
    // Without a pen only the brush paints, so the white inside seen below comes from the fill
    // alone.
    HGDIOBJ nopen = gdi::create_pen(gdi::pen_null, 1, 0);
    gdi::select_object(c.dc, nopen);
    gdi::polygon(c.dc, tri, 3);
    EXPECT_EQ(gdi::get_pixel(c.dc, 15, 15), gdi::rgb(255, 255, 255));
    EXPECT_EQ(gdi::get_pixel(c.dc, 38, 38), 0u);
    EXPECT_FALSE(gdi::polygon(c.dc, tri, 1));
    RECT r{0, 45, 50, 50};
    EXPECT_TRUE(gdi::fill_rect(c.dc, &r, brush));
    EXPECT_FALSE(gdi::fill_rect(c.dc, &r, pen));  // a pen is not a brush
    gdi::release_dc(c.dc);
    c.dc = nullptr;
    // 50 columns by 5 rows; the refused fill with the pen has left them white.
    EXPECT_EQ(c.count(kWhite, 0, 45, 50, 50), 250);
    gdi::delete_object(pen);
    gdi::delete_object(nopen);
    gdi::delete_object(brush);
}

TEST(Gdi, TextDrawsInsideItsCellInTextColourWithOptionalBackground) {
    Canvas c(200, 60);
    HGDIOBJ font = gdi::create_font(-20, 700, "WenQuanYi Micro Hei");
    gdi::select_object(c.dc, font);
    int tw = 0, th = 0;
    ASSERT_TRUE(gdi::text_extent(c.dc, "2026-12-16 通道1", &tw, &th));
    EXPECT_GT(tw, 60);
    EXPECT_GT(th, 15);
    gdi::set_text_color(c.dc, gdi::rgb(255, 255, 255));
    gdi::set_bk_mode(c.dc, gdi::transparent);
    gdi::text_out(c.dc, 10, 5, "2026-12-16 通道1");
    gdi::release_dc(c.dc);
    c.dc = nullptr;
    // Glyph edges are smoothed, so count every touched pixel.
    int cell = tw * th;
    // The canvas starts as 0, so what is not 0 in the cell was touched by a glyph, partly covered
    // edges included.
    int inked = cell - c.count(0, 10, 5, 10 + tw, 5 + th);
    EXPECT_GT(c.count(kWhite, 10, 5, 10 + tw, 5 + th), 50);
    EXPECT_GT(inked, 100);
    EXPECT_LT(inked, cell / 2);                              // transparent: no background box
    EXPECT_EQ(200 * 60 - c.count(0, 0, 0, 200, 60), inked);  // nothing outside the cell

    Canvas o(200, 60);
    // The same font object serves a second context, as selecting it only copies its values.
    gdi::select_object(o.dc, font);
    gdi::set_text_color(o.dc, gdi::rgb(255, 255, 255));
    gdi::set_bk_color(o.dc, gdi::rgb(0, 0, 255));
    // No background mode is set here: a new context is opaque, so the cell is filled with blue
    // first.
    gdi::text_out(o.dc, 10, 5, "AB");
    int bw = 0, bh = 0;
    gdi::text_extent(o.dc, "AB", &bw, &bh);
    gdi::release_dc(o.dc);
    o.dc = nullptr;
    EXPECT_GT(o.count(kBlue, 0, 0, 200, 60), bw * bh / 2);
    EXPECT_GT(o.count(kWhite, 0, 0, 200, 60), 20);
    // A blend of white text and blue ground keeps its full blue part, so no pixel of the cell can
    // be 0 and the count equals its area.
    EXPECT_EQ(200 * 60 - o.count(0, 0, 0, 200, 60), bw * bh);  // the whole cell, no more
    gdi::delete_object(font);
}

TEST(Gdi, TextThatIsNoUtf8LeavesTheContextUsable) {
    // A device's on-screen text cut inside a character, or in another code
    // page: it is drawn (as replacement marks) and later drawing still lands.
    Canvas c(120, 40);
    HGDIOBJ font = gdi::create_font(-20, 700, "WenQuanYi Micro Hei");
    gdi::select_object(c.dc, font);
    gdi::delete_object(font);
    gdi::set_text_color(c.dc, gdi::rgb(255, 255, 255));
    int tw = 0, th = 0;
    // 0xE9 opens a three-byte character, but only one of its two following bytes is there.
    EXPECT_TRUE(gdi::text_extent(c.dc, "cam\xE9\x80", &tw, &th));
    EXPECT_GT(tw, 0);
    EXPECT_TRUE(gdi::text_out(c.dc, 0, 0, "cam\xE9\x80"));
    HGDIOBJ brush = gdi::create_solid_brush(gdi::rgb(255, 0, 0));
    RECT r{100, 30, 110, 40};
    EXPECT_TRUE(gdi::fill_rect(c.dc, &r, brush));
    gdi::delete_object(brush);
    gdi::release_dc(c.dc);
    c.dc = nullptr;
    // A cairo context in an error state would ignore this fill and the count would be 0; 10 x 10
    // red pixels show that it still draws.
    EXPECT_EQ(c.count(kRed, 100, 30, 110, 40), 100);
    // The valid letters before the broken character are still drawn in white.
    EXPECT_GT(c.count(kWhite, 0, 0, 100, 30), 10);
}

}  // namespace
