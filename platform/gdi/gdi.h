// The device-context layer: a canvas over the memory of a 32-bit picture
// (blue, green, red, unused byte in memory order, rows `stride` bytes apart)
// with pens, brushes, fonts, text, lines, polygons and rectangles.
//
// A context draws straight into the caller's memory; the memory must outlive
// the context. Objects (pens, brushes, fonts) are owned by whoever created
// them and are copied into the context when selected, so deleting a selected
// object is harmless.
#pragma once

#include <cstdint>

struct RECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

struct POINT {
    int32_t x;
    int32_t y;
};

// 0x00BBGGRR, as colour values are passed between the libraries.
using COLORREF = uint32_t;

struct GdiCanvas;
using HDC = GdiCanvas*;
struct GdiObject;
using HGDIOBJ = GdiObject*;

namespace gdi {

constexpr COLORREF rgb(uint8_t r, uint8_t g, uint8_t b) {
    return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16);
}

enum PenStyle { pen_solid = 0, pen_dash = 1, pen_dot = 2, pen_null = 5 };
enum BkMode { transparent = 1, opaque = 2 };

// Null for a bad picture (no memory, size <= 0, stride < width * 4 or not a
// multiple of 4).
HDC create_dc(void* pixels, int width, int height, int stride);
void release_dc(HDC dc);

HGDIOBJ create_pen(PenStyle style, int width, COLORREF colour);
HGDIOBJ create_solid_brush(COLORREF colour);
HGDIOBJ stock_null_brush();  // never deleted
// height > 0 is the cell height, height < 0 the character height in pixels;
// bold when weight >= 600. An unknown face falls back to the system's fonts.
HGDIOBJ create_font(int height, int weight, const char* face_utf8);
void delete_object(HGDIOBJ obj);
// Makes a copy of `obj` current for its kind; returns nothing, as the
// previous object stays owned by its creator.
void select_object(HDC dc, HGDIOBJ obj);

COLORREF set_text_color(HDC dc, COLORREF colour);  // previous colour
COLORREF set_bk_color(HDC dc, COLORREF colour);
int set_bk_mode(HDC dc, BkMode mode);

// Text in UTF-8, top-left of its cell at (x, y); false on a null context.
// Bytes that are no UTF-8 are drawn (and measured) as U+FFFD.
bool text_out(HDC dc, int x, int y, const char* text_utf8);
// Width and height of the text's cell with the current font.
bool text_extent(HDC dc, const char* text_utf8, int* width, int* height);

bool move_to(HDC dc, int x, int y, POINT* previous);
bool line_to(HDC dc, int x, int y);
// Outline with the pen, inside with the brush; right and bottom excluded.
bool rectangle(HDC dc, int left, int top, int right, int bottom);
bool polygon(HDC dc, const POINT* points, int count);
bool polyline(HDC dc, const POINT* points, int count);
// Fills with the given brush, ignoring the pen.
bool fill_rect(HDC dc, const RECT* rect, HGDIOBJ brush);

// Pixel read-back for callers that blend or test; 0 outside the canvas.
COLORREF get_pixel(HDC dc, int x, int y);

}  // namespace gdi
