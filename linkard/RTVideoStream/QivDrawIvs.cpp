/*
 * Decodes a device's rule shapes into a list and draws them as lines scaled to the canvas.
 * InputData builds a complete new list before it swaps it in, and DrawIvs works on a copy, so the
 * lock is held neither while decoding nor while drawing. A payload with a shape count of 0 is
 * valid and clears the overlay.
 */
#include "QivDrawIvs.h"

#include "base/byte_reader.h"

bool CQivDrawIvs::InputData(const _NET_DEV_MEDIA_FRAME* frame) {
    if (!frame || !frame->data) return false;
    base::ByteReader r(frame->data, frame->length);
    uint16_t count = r.le16();
    if (!r.ok() || count > QIVDRAWIVS_MAX_SHAPES) return false;
    std::vector<Shape> shapes(count);
    for (Shape& s : shapes) {
        uint8_t kind = r.u8();
        uint8_t points = r.u8();
        s.colour = r.le32();
        if (!r.ok() || kind > 1 || points < 2 || points > QIVDRAWIVS_MAX_POINTS) return false;
        s.closed = kind == 1;
        for (int i = 0; i < points; ++i) {
            int32_t x = r.le16(), y = r.le16();
            if (x > 10000 || y > 10000) return false;
            s.points.push_back(POINT{x, y});
        }
        if (!r.ok()) return false;
    }
    std::lock_guard<std::mutex> g(lock_);
    shapes_ = std::move(shapes);
    return true;
}

int CQivDrawIvs::DrawIvs(HDC dc, int width, int height) {
    if (!dc || width <= 0 || height <= 0) return 0;
    std::vector<Shape> shapes;
    {
        std::lock_guard<std::mutex> g(lock_);
        shapes = shapes_;
    }
    int drawn = 0;
    for (const Shape& s : shapes) {
        std::vector<POINT> at;
        // Scaled by width - 1 so that 10000 lands on the last pixel: at width 1920, x 5000 gives
        // 959 and 10000 gives 1919.
        for (const POINT& p : s.points)
            at.push_back(POINT{int32_t(int64_t(p.x) * (width - 1) / 10000),
                               int32_t(int64_t(p.y) * (height - 1) / 10000)});
        // A polyline does not close itself, so the first point is repeated to draw the zone's last
        // edge.
        if (s.closed) at.push_back(at.front());
        HGDIOBJ pen = gdi::create_pen(gdi::pen_solid, 2, s.colour);
        gdi::select_object(dc, pen);
        if (gdi::polyline(dc, at.data(), int(at.size()))) ++drawn;
        gdi::delete_object(pen);
    }
    return drawn;
}

size_t CQivDrawIvs::ShapeCount() {
    std::lock_guard<std::mutex> g(lock_);
    return shapes_.size();
}

int QIVDRAWIVS_Init() { return 0; }
void QIVDRAWIVS_Uninit() {}
int QIVDRAWIVS_GetVersion() { return QIVDRAWIVS_VERSION; }
