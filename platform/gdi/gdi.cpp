/*
 * Draws pens, brushes, fonts and text through cairo onto 32-bit pixels owned by the caller.
 * Creating an object fills a GdiObject, select_object copies its values into the GdiCanvas, and
 * the drawing calls pass those values to cairo just before they paint. The shape functions build a
 * cairo path and must leave it empty, since the context keeps its path between calls. Because
 * drawing goes to memory through a cairo surface, the pixels are to be read only after a flush,
 * which get_pixel and release_dc do.
 */
#include "gdi/gdi.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "textconv/text_convert.h"

// One type serves the three kinds; kind decides which of the fields have a meaning, and
// select_object and fill_rect check it before reading them.
struct GdiObject {
    enum Kind { pen, brush, font };
    explicit GdiObject(Kind k) : kind(k) {}
    Kind kind;
    // pen and brush
    gdi::PenStyle style = gdi::pen_solid;
    int width = 1;
    COLORREF colour = 0;
    bool null_brush = false;
    // font
    int height = 12;
    bool bold = false;
    std::string face;
};

namespace {

// Pen, Brush and Font are the context's own copies of what is selected. Their defaults apply until
// something is selected: a black solid pen of width 1, a white brush and a 12-pixel sans-serif
// font.
struct Pen {
    gdi::PenStyle style = gdi::pen_solid;
    int width = 1;
    COLORREF colour = 0;
};

struct Brush {
    bool null = false;
    COLORREF colour = gdi::rgb(255, 255, 255);
};

struct Font {
    int height = 12;
    bool bold = false;
    std::string face = "sans-serif";
};

// Splits 0x00BBGGRR into cairo's red, green and blue from 0 to 1: 0x0000FF becomes (1, 0, 0).
void set_colour(cairo_t* cr, COLORREF c) {
    cairo_set_source_rgb(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                         ((c >> 16) & 0xFF) / 255.0);
}

}  // namespace

struct GdiCanvas {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    // Borrowed from the caller and not freed with the canvas.
    uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
    Pen pen;
    Brush brush;
    Font font;
    COLORREF text_colour = 0;
    COLORREF bk_colour = gdi::rgb(255, 255, 255);
    gdi::BkMode bk_mode = gdi::opaque;
    // The current position, set by move_to and line_to; the next line starts here.
    double x = 0;
    double y = 0;

    // Lines of odd width sit on pixel centres so a 1-pixel pen covers exactly
    // one row or column instead of smearing over two.
    double align(int v) const { return pen.width % 2 ? v + 0.5 : double(v); }

    // Returns false for a null pen and then leaves the path alone, so the caller has to drop the
    // path itself.
    bool apply_pen() {
        if (pen.style == gdi::pen_null) return false;
        set_colour(cr, pen.colour);
        cairo_set_line_width(cr, pen.width < 1 ? 1 : pen.width);
        double w = pen.width < 1 ? 1 : pen.width;
        if (pen.style == gdi::pen_dash) {
            // Dash lengths grow with the pen: width 3 gives 18 pixels drawn and 6 left out.
            double d[] = {6 * w, 2 * w};
            cairo_set_dash(cr, d, 2, 0);
        } else if (pen.style == gdi::pen_dot) {
            double d[] = {w, w};
            cairo_set_dash(cr, d, 2, 0);
        } else {
            // cairo keeps the dash pattern between strokes, so a solid pen has to clear the one
            // left by an earlier dashed pen.
            cairo_set_dash(cr, nullptr, 0, 0);
        }
        return true;
    }

    void apply_font() {
        cairo_select_font_face(cr, font.face.c_str(), CAIRO_FONT_SLANT_NORMAL,
                               font.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        // A positive height is the whole cell; cairo sizes the em box, which
        // is close to the character height, so shrink the cell size a little.
        double size = font.height < 0 ? -font.height : font.height * 0.8;
        // Height 24 gives size 19.2 and height -20 gives 20; a result below 1 is raised to 1.
        cairo_set_font_size(cr, size < 1 ? 1 : size);
    }

    // Paints the current path and leaves it empty. Filling normally consumes the path, so it is
    // preserved when a stroke is to follow. With a null pen the path is cleared explicitly; after
    // a null brush it would otherwise still be there and join the next shape.
    void fill_and_stroke() {
        if (!brush.null) {
            set_colour(cr, brush.colour);
            if (pen.style != gdi::pen_null)
                cairo_fill_preserve(cr);
            else
                cairo_fill(cr);
        }
        if (apply_pen())
            cairo_stroke(cr);
        else
            cairo_new_path(cr);
    }
};

namespace gdi {

HDC create_dc(void* pixels, int width, int height, int stride) {
    // The size limit matches cairo's image surfaces and is tested before width * 4, so that
    // product cannot overflow an int. Rows may be longer than the picture, but must be whole
    // 32-bit words.
    if (!pixels || width <= 0 || height <= 0 || width > 32767 || height > 32767 ||
        stride < width * 4 || stride % 4 != 0)
        return nullptr;
    auto* dc = new GdiCanvas;
    dc->pixels = static_cast<uint8_t*>(pixels);
    dc->width = width;
    dc->height = height;
    dc->stride = stride;
    dc->surface =
        cairo_image_surface_create_for_data(dc->pixels, CAIRO_FORMAT_RGB24, width, height, stride);
    dc->cr = cairo_create(dc->surface);
    // cairo_create reports failure through the status of the context, not by a null pointer, and
    // takes over an error of the surface, so this one check covers both calls.
    if (cairo_status(dc->cr) != CAIRO_STATUS_SUCCESS) {
        release_dc(dc);
        return nullptr;
    }
    // Shapes land on whole pixels as overlays expect; only text is smoothed.
    cairo_set_antialias(dc->cr, CAIRO_ANTIALIAS_NONE);
    // cairo's antialias setting for shapes does not apply to text, which follows the font options.
    // Hinted metrics round glyph advances to whole pixels. The context copies the options, so they
    // can be destroyed at once.
    cairo_font_options_t* fo = cairo_font_options_create();
    cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_ON);
    cairo_set_font_options(dc->cr, fo);
    cairo_font_options_destroy(fo);
    return dc;
}

void release_dc(HDC dc) {
    if (!dc) return;
    if (dc->cr) cairo_destroy(dc->cr);
    if (dc->surface) {
        // Completes pending drawing in the caller's memory, so the pixels can be read after the
        // release.
        cairo_surface_flush(dc->surface);
        cairo_surface_destroy(dc->surface);
    }
    delete dc;
}

HGDIOBJ create_pen(PenStyle style, int width, COLORREF colour) {
    auto* o = new GdiObject(GdiObject::pen);
    o->style = style;
    o->width = width < 1 ? 1 : width;
    o->colour = colour;
    return o;
}

HGDIOBJ create_solid_brush(COLORREF colour) {
    auto* o = new GdiObject(GdiObject::brush);
    o->colour = colour;
    return o;
}

// One shared object for the whole process; delete_object recognises it by its address and leaves
// it alone.
HGDIOBJ stock_null_brush() {
    static GdiObject null_brush = [] {
        GdiObject o(GdiObject::brush);
        o.null_brush = true;
        return o;
    }();
    return &null_brush;
}

HGDIOBJ create_font(int height, int weight, const char* face_utf8) {
    auto* o = new GdiObject(GdiObject::font);
    o->height = height == 0 ? 12 : height;
    o->bold = weight >= 600;
    o->face = face_utf8 && *face_utf8 ? face_utf8 : "sans-serif";
    return o;
}

void delete_object(HGDIOBJ obj) {
    if (obj && obj != stock_null_brush()) delete obj;
}

void select_object(HDC dc, HGDIOBJ obj) {
    if (!dc || !obj) return;
    switch (obj->kind) {
        case GdiObject::pen:
            dc->pen = Pen{obj->style, obj->width, obj->colour};
            break;
        case GdiObject::brush:
            dc->brush = Brush{obj->null_brush, obj->colour};
            break;
        case GdiObject::font:
            dc->font = Font{obj->height, obj->bold, obj->face};
            break;
    }
}

COLORREF set_text_color(HDC dc, COLORREF colour) {
    if (!dc) return 0;
    COLORREF old = dc->text_colour;
    dc->text_colour = colour;
    return old;
}

COLORREF set_bk_color(HDC dc, COLORREF colour) {
    if (!dc) return 0;
    COLORREF old = dc->bk_colour;
    dc->bk_colour = colour;
    return old;
}

// The previous mode is 1 or 2, so a result of 0 can only mean a null context.
int set_bk_mode(HDC dc, BkMode mode) {
    if (!dc) return 0;
    int old = dc->bk_mode;
    dc->bk_mode = mode;
    return old;
}

bool text_extent(HDC dc, const char* text_utf8, int* width, int* height) {
    if (!dc || !text_utf8) return false;
    // The same conversion as in text_out, so the text measured is the text drawn, replacement
    // marks included.
    const std::string text = AnsiToUtf8(text_utf8);
    dc->apply_font();
    cairo_text_extents_t te;
    cairo_font_extents_t fe;
    cairo_text_extents(dc->cr, text.c_str(), &te);
    cairo_font_extents(dc->cr, &fe);
    // The advance counts trailing spaces, while bearing plus width is the right edge of the ink;
    // the larger one holds both. text_out computes its cell in the same way, and the two must stay
    // equal.
    if (width) *width = int(std::ceil(std::max(te.x_advance, te.x_bearing + te.width)));
    if (height) *height = int(std::ceil(fe.ascent + fe.descent));
    return true;
}

bool text_out(HDC dc, int x, int y, const char* text_utf8) {
    if (!dc || !text_utf8) return false;
    // Texts come from devices too. cairo refuses bytes that are no UTF-8 by
    // putting the whole context in an error state, after which nothing more
    // is drawn on it: such bytes are shown as U+FFFD instead.
    const std::string text = AnsiToUtf8(text_utf8);
    dc->apply_font();
    cairo_font_extents_t fe;
    cairo_text_extents_t te;
    cairo_font_extents(dc->cr, &fe);
    cairo_text_extents(dc->cr, text.c_str(), &te);
    // Smoothed glyph edges may reach a pixel past the cell; the cell is what
    // callers measured and cleared, so nothing is drawn outside it.
    double cw = std::ceil(std::max(te.x_advance, te.x_bearing + te.width));
    // The height comes from the font, not from the letters, so different texts in one font get
    // cells of equal height.
    double ch = std::ceil(fe.ascent + fe.descent);
    cairo_save(dc->cr);
    if (dc->bk_mode == opaque) {
        set_colour(dc->cr, dc->bk_colour);
        cairo_rectangle(dc->cr, x, y, cw, ch);
        cairo_fill(dc->cr);
    }
    // Drawn through a group and filled into the cell: a plain clip lets the
    // glyph rasteriser touch a pixel past it.
    cairo_push_group(dc->cr);
    set_colour(dc->cr, dc->text_colour);
    // y is the top of the cell but cairo places text by its baseline: with y = 5 and an ascent of
    // 19 the baseline is at 24.
    cairo_move_to(dc->cr, x, y + fe.ascent);
    cairo_show_text(dc->cr, text.c_str());
    cairo_new_path(dc->cr);
    cairo_pop_group_to_source(dc->cr);
    cairo_rectangle(dc->cr, x, y, cw, ch);
    cairo_fill(dc->cr);
    cairo_restore(dc->cr);
    return true;
}

bool move_to(HDC dc, int x, int y, POINT* previous) {
    if (!dc) return false;
    if (previous) *previous = POINT{int32_t(dc->x), int32_t(dc->y)};
    dc->x = x;
    dc->y = y;
    return true;
}

bool line_to(HDC dc, int x, int y) {
    if (!dc) return false;
    // A null pen paints nothing, yet the position below still moves, so a following line starts
    // where it should.
    if (dc->apply_pen()) {
        cairo_move_to(dc->cr, dc->align(int(dc->x)), dc->align(int(dc->y)));
        cairo_line_to(dc->cr, dc->align(x), dc->align(y));
        cairo_stroke(dc->cr);
    }
    dc->x = x;
    dc->y = y;
    return true;
}

bool rectangle(HDC dc, int left, int top, int right, int bottom) {
    if (!dc) return false;
    // The outline lies inside the rectangle and the right and bottom edges are
    // excluded, so the shape covers exactly [left, right) x [top, bottom).
    double inset = dc->pen.style == pen_null ? 0 : dc->pen.width / 2.0;
    // The stroke lies half on each side of the path. With left 5, right 25 and pen width 1 the
    // path runs from 5.5 to 24.5 and the stroke covers exactly 5 to 25.
    cairo_rectangle(dc->cr, left + inset, top + inset, right - left - 2 * inset,
                    bottom - top - 2 * inset);
    dc->fill_and_stroke();
    return true;
}

// Builds the path without painting it; after true the caller must stroke, fill or clear it. Bad
// input is refused before the path is touched.
static bool trace(HDC dc, const POINT* points, int count, bool close) {
    if (!dc || !points || count < 2) return false;
    cairo_move_to(dc->cr, dc->align(points[0].x), dc->align(points[0].y));
    for (int i = 1; i < count; ++i)
        cairo_line_to(dc->cr, dc->align(points[i].x), dc->align(points[i].y));
    if (close) cairo_close_path(dc->cr);
    return true;
}

bool polygon(HDC dc, const POINT* points, int count) {
    if (!trace(dc, points, count, true)) return false;
    dc->fill_and_stroke();
    return true;
}

bool polyline(HDC dc, const POINT* points, int count) {
    if (!trace(dc, points, count, false)) return false;
    if (dc->apply_pen())
        cairo_stroke(dc->cr);
    else
        cairo_new_path(dc->cr);
    return true;
}

bool fill_rect(HDC dc, const RECT* rect, HGDIOBJ brush) {
    if (!dc || !rect || !brush || brush->kind != GdiObject::brush) return false;
    // A null brush counts as success with nothing painted; an object of another kind is an error.
    if (brush->null_brush) return true;
    set_colour(dc->cr, brush->colour);
    cairo_rectangle(dc->cr, rect->left, rect->top, rect->right - rect->left,
                    rect->bottom - rect->top);
    cairo_fill(dc->cr);
    return true;
}

COLORREF get_pixel(HDC dc, int x, int y) {
    if (!dc || x < 0 || y < 0 || x >= dc->width || y >= dc->height) return 0;
    cairo_surface_flush(dc->surface);
    // Computed in size_t because the offset can exceed an int: row 32766 with a stride of 131068
    // lies beyond 4 billion bytes.
    const uint8_t* p = dc->pixels + size_t(y) * size_t(dc->stride) + size_t(x) * 4;
    // Memory holds blue, green, red, so red is the third byte.
    return rgb(p[2], p[1], p[0]);
}

}  // namespace gdi
