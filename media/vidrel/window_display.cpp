// The window-layer display that served before the display library existed:
// pictures are scaled to the window's client size with libswscale (aspect
// mode 1 letterboxes, a digital zoom crops) and presented at once; captures
// are written immediately from the picture as shown.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "draw_show.h"

namespace vidrel {

namespace {

// Everything kept for one window between calls. The scaler context belongs to the card and is
// released by its destructor, so a card must not be copied.
struct WindowCard {
    HWND window = nullptr;
    unsigned long aspect_mode = 0;
    bool zoom = false;
    RECT zoom_rect{};
    QIV_DrawFun draw = nullptr;
    void* draw_user = nullptr;
    SwsContext* sws = nullptr;
    std::vector<uint32_t> pixels;  // the last picture as shown, client size
    int width = 0, height = 0;
    // Set by the first completed fill and not cleared afterwards. Showing, refreshing and
    // capturing refuse to run before that, because pixels would still be empty.
    bool filled = false;

    ~WindowCard() { sws_freeContext(sws); }
};

bool empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// Writes a 32-bit bottom-up BMP of the shown picture; false on any failure,
// and then no file is left under the final name.
bool write_bmp(const char* path, const WindowCard& c) {
    // Rows of 32-bit pixels are already multiples of four bytes, so no BMP padding is needed. A
    // 4x2 picture gives row 16, image 32 and a file size field of 86.
    const uint32_t row = uint32_t(c.width) * 4, image = row * uint32_t(c.height);
    uint8_t head[54] = {'B', 'M'};
    // BMP header fields are little-endian; storing byte by byte makes the result independent of
    // the host's byte order and of alignment.
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) head[at + i] = uint8_t(v >> (8 * i));
    };
    put32(2, 54 + image);
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(c.width));
    put32(22, uint32_t(c.height));
    head[26] = 1;
    head[28] = 32;
    put32(34, image);
    // Write under a temporary name first: the rename at the end puts the finished file in place in
    // one step.
    std::string tmp = std::string(path) + ".part";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(head, 1, sizeof head, f) == sizeof head;
    // A positive height in the header means that the bottom row comes first, hence the backward
    // loop.
    for (int y = c.height - 1; ok && y >= 0; --y)
        ok = std::fwrite(&c.pixels[size_t(y) * c.width], 1, row, f) == row;
    // fclose flushes the buffered tail, so its failure counts as a write failure. It stands first
    // in the expression so that the file is closed even when ok is already false.
    ok = std::fclose(f) == 0 && ok;
    if (ok) ok = std::rename(tmp.c_str(), path) == 0;
    if (!ok) std::remove(tmp.c_str());
    return ok;
}

// mgr must stay the first member: libjpeg only knows the address of mgr, and jpeg_fail casts that
// address back to the whole structure to find jump.
struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

// libjpeg's default ends the process on an error (a full disk, say); come
// back here instead.
[[noreturn]] void jpeg_fail(j_common_ptr cinfo) {
    longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// The compression proper; false when libjpeg gave up.
bool compress_jpeg(jpeg_compress_struct* cinfo, JpegError* err, FILE* f, const WindowCard& c) {
    // jpeg_fail lands here with a non-zero value. The jump skips the rest of this function without
    // running destructors, so keep objects that need one out of it; the caller owns the file and
    // the compressor and cleans up both.
    if (setjmp(err->jump) != 0) return false;
    jpeg_create_compress(cinfo);
    jpeg_stdio_dest(cinfo, f);
    cinfo->image_width = JDIMENSION(c.width);
    cinfo->image_height = JDIMENSION(c.height);
    cinfo->input_components = 4;
    // Matches the BGR0 layout the scaler writes: four bytes per pixel with the last one ignored.
    // The colour space has to be set before jpeg_set_defaults, which derives its settings from it.
    cinfo->in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, 90, TRUE);
    jpeg_start_compress(cinfo, TRUE);
    while (cinfo->next_scanline < cinfo->image_height) {
        // libjpeg takes a non-const row pointer but only reads the samples when compressing. It
        // advances next_scanline itself, which moves the loop on.
        JSAMPROW row = reinterpret_cast<JSAMPROW>(
            const_cast<uint32_t*>(&c.pixels[size_t(cinfo->next_scanline) * c.width]));
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

// Baseline JPEG of the shown picture, same all-or-nothing rule.
bool write_jpeg(const char* path, const WindowCard& c) {
    std::string tmp = std::string(path) + ".part";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return false;
    // Zeroed so that jpeg_destroy_compress below also works when jpeg_create_compress failed
    // before setting anything up.
    jpeg_compress_struct cinfo{};
    JpegError err{};
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpeg_fail;
    bool ok = compress_jpeg(&cinfo, &err, f, c);
    jpeg_destroy_compress(&cinfo);
    // The stream's error flag has to be read before fclose, which ends the stream's life.
    ok = !std::ferror(f) && ok;
    ok = std::fclose(f) == 0 && ok;
    if (ok) ok = std::rename(tmp.c_str(), path) == 0;
    if (!ok) std::remove(tmp.c_str());
    return ok;
}

// Works on cards: create one per window, fill it with a picture, then show it, and close it at the
// end. Settings such as zoom, aspect mode and drawing routine are stored in the card and take
// effect at the next fill. No lock is taken here, so calls on the same card must not overlap.
class WindowDisplay : public IDisplay {
public:
    // The picture size is only checked, not stored, since each fill brings its own source
    // rectangle. The caller owns the card until CloseCard.
    Card CreateCard(const void*, long width, long height, long, long, HWND window) override {
        if (!window::is_window(window) || width <= 0 || height <= 0) return nullptr;
        auto* c = new WindowCard;
        c->window = window;
        return c;
    }

    long FillCardYUV2(Card card, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                      const int strides[3], RECT* dst, RECT* src) override {
        auto* c = static_cast<WindowCard*>(card);
        if (!c || !y || !u || !v || !src || empty(*src)) return -1;
        window::Size client;
        if (!window::client_size(c->window, &client) || client.width <= 0 || client.height <= 0)
            return -1;
        RECT from = *src;
        // The zoom is clipped to the source rectangle; when nothing is left of it, the whole
        // source is shown instead.
        if (c->zoom) {
            // Chroma is subsampled: keep the crop on even pixels.
            from.left = std::max(from.left, c->zoom_rect.left) & ~1;
            from.top = std::max(from.top, c->zoom_rect.top) & ~1;
            from.right = std::min(from.right, c->zoom_rect.right);
            from.bottom = std::min(from.bottom, c->zoom_rect.bottom);
            if (empty(from)) from = *src;
        }
        // A card with a window always fills the window's current client area.
        (void)dst;
        RECT to{0, 0, client.width, client.height};
        const int fw = from.right - from.left, fh = from.bottom - from.top;
        int tw = to.right - to.left, th = to.bottom - to.top;
        // The products are compared in 64 bits so that large sizes cannot overflow. A 1920x1080
        // picture in an 800x600 window takes the second branch: height 800 * 1080 / 1920 = 450,
        // top (600 - 450) / 2 = 75.
        if (c->aspect_mode == 1) {
            // Keep the picture's proportion, centred, black around it.
            if (int64_t(tw) * fh > int64_t(th) * fw) {
                int w = int(int64_t(th) * fw / fh);
                to.left += (tw - w) / 2;
                tw = w;
            } else {
                int h = int(int64_t(tw) * fh / fw);
                to.top += (th - h) / 2;
                th = h;
            }
            // Rounding down can leave nothing to draw: a window one pixel wide gives 1 * 1080 /
            // 1920 = 0 rows. The previous picture is still untouched here.
            if (tw <= 0 || th <= 0) return -1;
        }
        c->width = client.width;
        c->height = client.height;
        // Zero is black, which is what remains visible in the bars beside the scaled picture.
        c->pixels.assign(size_t(client.width) * client.height, 0);
        // Reuses the context while sizes and formats stay the same, otherwise frees it and makes a
        // new one; the old pointer must therefore be replaced by the result.
        c->sws = sws_getCachedContext(c->sws, fw, fh, AV_PIX_FMT_YUV420P, tw, th, AV_PIX_FMT_BGR0,
                                      SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!c->sws) return -1;
        // The crop is done by moving the plane pointers. With left 100 and top 50, luma starts at
        // row 50, column 100, and both chroma planes at row 25, column 50.
        const uint8_t* in[3] = {y + size_t(from.top) * strides[0] + from.left,
                                u + size_t(from.top / 2) * strides[1] + from.left / 2,
                                v + size_t(from.top / 2) * strides[2] + from.left / 2};
        // Output starts at the picture's corner inside the client area, while the stride stays a
        // full client row, so each line lands below the previous one.
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(&c->pixels[size_t(to.top) * client.width + to.left])};
        int out_stride[1] = {client.width * 4};
        sws_scale(c->sws, in, strides, 0, fh, out, out_stride);
        if (c->draw) {
            HDC dc = gdi::create_dc(c->pixels.data(), client.width, client.height, client.width * 4);
            if (dc) {
                // The routine gets the whole client area, bars included, not just the part covered
                // by the picture.
                RECT r{0, 0, client.width, client.height};
                c->draw(dc, &r, c->draw_user);
                gdi::release_dc(dc);
            }
        }
        c->filled = true;
        return 0;
    }

    long ShowCard(Card card) override {
        auto* c = static_cast<WindowCard*>(card);
        if (!c || !c->filled) return -1;
        // Uses the size recorded by the fill, which describes the pixel buffer even if the window
        // has been resized since.
        return window::present(c->window, c->pixels.data(), c->width, c->height, c->width * 4) ? 0
                                                                                              : -1;
    }

    long CloseCard(Card card) override {
        delete static_cast<WindowCard*>(card);
        return 0;
    }

    long SetCardSurfaceDC_CB(Card card, QIV_DrawFun fun, void* user) override {
        auto* c = static_cast<WindowCard*>(card);
        c->draw = fun;
        c->draw_user = user;
        return 0;
    }

    // A null or empty rectangle switches the zoom off. The rectangle is copied, in source picture
    // coordinates.
    long SetDigitalZoom(Card card, RECT* source) override {
        auto* c = static_cast<WindowCard*>(card);
        c->zoom = source && !empty(*source);
        if (c->zoom) c->zoom_rect = *source;
        return 0;
    }

    // Only mode 1 changes the drawing; with other values the picture is stretched over the client
    // area.
    long SetRateMode(Card card, unsigned long mode) override {
        static_cast<WindowCard*>(card)->aspect_mode = mode;
        return 0;
    }

    unsigned long GetRateMode(Card card) override {
        return static_cast<WindowCard*>(card)->aspect_mode;
    }

    long CaptureVideo2(Card card, const char* path, int type, QIV_SnapshotFun done,
                       void* user) override {
        auto* c = static_cast<WindowCard*>(card);
        // Type 0 writes a BMP and type 1 a JPEG; another type, a null path or a card not yet
        // filled fails. The callback runs before this call returns, on failure too.
        bool ok = c->filled && path &&
                  (type == 0 ? write_bmp(path, *c) : type == 1 ? write_jpeg(path, *c) : false);
        int result = ok ? 0 : -1;
        if (done) done(path, type, result, user);
        return result;
    }

    // Presents the stored pixels again without scaling or calling the drawing routine.
    int RefreshCard(Card card) override {
        auto* c = static_cast<WindowCard*>(card);
        if (!c->filled) return -1;
        return window::present(c->window, c->pixels.data(), c->width, c->height, c->width * 4) ? 0
                                                                                              : -1;
    }
};

}  // namespace

// One shared instance, built on first use and owned here: callers must not delete it.
IDisplay* window_display() {
    static WindowDisplay display;
    return &display;
}

}  // namespace vidrel
