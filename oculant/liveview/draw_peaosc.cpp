/*
 * Shows and edits polygons or a single line over the picture, as mode_ selects. Shapes come in the
 * reference size, ScaleParamToDC turns them into picture pixels, the mouse handlers change them
 * there, and the getters map them back, or return the loaded shape as long as edited_ is not set.
 * A press picks a line end, a vertex or a whole polygon and notes it in drag_ and the picked_
 * fields, which the moves then act on. Draw also sets half_, the handle size used by the hit test,
 * so what can be grabbed matches what was last drawn.
 */
#include "draw_peaosc.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr COLORREF kRed = 0x0000FF;

// Coordinates are stored in 16 bits; clamping keeps -1 at 0 where a plain cast would give 65535.
uint16_t U16(int v) { return uint16_t(std::clamp(v, 0, 65535)); }

// One vertex of a default polygon: each offset from the centre is a sign
// times sin(a)·r, cos(a)·r, r or nothing, truncated to whole units.
enum Off : char { kNone, kSin, kCos, kR };
// y grows downwards, so a vertex with sy = -1 lies above the centre.
struct Vertex {
    int sx;
    Off fx;
    int sy;
    Off fy;
    double a;
};
// Angles in radians with pi taken as 3.14: k4 is 3.14 / 4 and k5a is 2 * 3.14 / 5. Offset
// truncates its result, so a more exact pi could shift a default vertex by one unit.
constexpr double k3 = 1.0466667, k4 = 0.785, k5a = 1.256, k5b = 0.628, k6 = 0.5233333,
                 k7a = 0.8971429, k7b = 1.3457143, k7c = 0.4485714, k8a = 0.3925, k8b = 1.1775;
// In this and the following tables the vertices run counter-clockwise on the screen, starting at
// the top or upper left. Neighbours in a table become the edges of the polygon, so reordering
// entries would make it cross itself.
const Vertex kPolygon3[] = {{0, kNone, -1, kR, 0}, {-1, kSin, 1, kCos, k3}, {1, kSin, 1, kCos, k3}};
const Vertex kPolygon4[] = {{-1, kSin, -1, kSin, k4},
                            {-1, kSin, 1, kSin, k4},
                            {1, kSin, 1, kSin, k4},
                            {1, kSin, -1, kSin, k4}};
const Vertex kPolygon5[] = {{0, kNone, -1, kR, 0},
                            {-1, kSin, -1, kCos, k5a},
                            {-1, kSin, 1, kCos, k5b},
                            {1, kSin, 1, kCos, k5b},
                            {1, kSin, -1, kCos, k5a}};
const Vertex kPolygon6[] = {{-1, kSin, -1, kCos, k6}, {-1, kR, 0, kNone, 0},
                            {-1, kSin, 1, kCos, k6},  {1, kSin, 1, kCos, k6},
                            {1, kR, 0, kNone, 0},     {1, kSin, -1, kCos, k6}};
const Vertex kPolygon7[] = {{0, kNone, -1, kR, 0},    {-1, kSin, -1, kCos, k7a},
                            {-1, kSin, 1, kCos, k7b}, {-1, kSin, 1, kCos, k7c},
                            {1, kSin, 1, kCos, k7c},  {1, kSin, 1, kCos, k7b},
                            {1, kSin, -1, kCos, k7a}};
const Vertex kPolygon8[] = {{-1, kSin, -1, kCos, k8a}, {-1, kSin, -1, kCos, k8b},
                            {-1, kSin, 1, kCos, k8b},  {-1, kSin, 1, kCos, k8a},
                            {1, kSin, 1, kCos, k8a},   {1, kSin, 1, kCos, k8b},
                            {1, kSin, -1, kCos, k8b},  {1, kSin, -1, kCos, k8a}};
struct Shape {
    const Vertex* v;
    int n;
};
// Indexed by the number of vertices minus 3, so the entries must stay in ascending order without
// gaps.
const Shape kShapes[] = {{kPolygon3, 3}, {kPolygon4, 4}, {kPolygon5, 5},
                         {kPolygon6, 6}, {kPolygon7, 7}, {kPolygon8, 8}};

// The cast drops the fraction, and the caller applies the sign afterwards, so left and right
// vertices stay mirror images.
int Offset(Off f, double a, int r) {
    switch (f) {
        case kSin:
            return int(std::sin(a) * r);
        case kCos:
            return int(std::cos(a) * r);
        case kR:
            return r;
        default:
            return 0;
    }
}

}  // namespace

// n outside 3 to 8 is clamped. Example: n = 3 in 704 x 576 gives the centre (352, 288) and r =
// 176. The top vertex is (352, 112); sin and cos of k3 give offsets of 152 and 88, so the others
// are (200, 376) and (504, 376).
PeaPolygon CDrawPEAOSC::DefaultPolygon(int n, int ref_w, int ref_h) {
    n = std::clamp(n, 3, 8);
    // The radius is a quarter of the width on both axes; the height plays no part in it.
    const int cx = ref_w >> 1, cy = ref_h >> 1, r = ref_w >> 2;
    PeaPolygon p;
    const Shape& s = kShapes[n - 3];
    p.Count = uint32_t(s.n);
    for (int i = 0; i < s.n; ++i) {
        const Vertex& v = s.v[i];
        p.Points[i] = {U16(cx + v.sx * Offset(v.fx, v.a, r)),
                       U16(cy + v.sy * Offset(v.fy, v.a, r))};
    }
    return p;
}

CDrawPEAOSC::CDrawPEAOSC(const PeaPolygon& polygon, int ref_w, int ref_h)
    : CDrawVideoDCBase(kDrawPeaosc), loaded_polygon_(polygon), loaded_line_(), mode_(kPerimeter) {
    polygons_[0] = polygon;
    // The loops below walk Points up to Count, and Draw has room for eight vertices, so a larger
    // loaded count is cut here. loaded_polygon_ keeps the count as given.
    polygons_[0].Count = std::min<uint32_t>(polygon.Count, 8);
    SetRefSize(ref_w, ref_h);
}

CDrawPEAOSC::CDrawPEAOSC(const PeaLine& line, int ref_w, int ref_h)
    : CDrawVideoDCBase(kDrawPeaosc),
      loaded_polygon_(),
      loaded_line_(line),
      line_(line),
      mode_(kTripWire) {
    SetRefSize(ref_w, ref_h);
}

// Replaces the first polygon only and switches to polygon mode. The shape is computed in the
// reference size and then converted, because the mouse handlers expect picture pixels.
void CDrawPEAOSC::SetDefaultPolygon(int n) {
    std::lock_guard<std::mutex> g(lock_);
    PeaPolygon p = DefaultPolygon(n, s_.ref_w, s_.ref_h);
    // Placed in picture pixels once the shapes are held in them.
    for (uint32_t i = 0; i < p.Count; ++i)
        p.Points[i] = {U16(PicX(p.Points[i].X)), U16(PicY(p.Points[i].Y))};
    polygons_[0] = p;
    anchors_[0] = {PicX(s_.ref_w >> 1), PicY(s_.ref_h >> 1)};
    mode_ = kPerimeter;
    drag_ = kIdle;
    edited_ = true;
}

// Lays the line level across the middle half of the picture: in 704 x 576 it runs from (176, 288)
// to (528, 288).
void CDrawPEAOSC::ResetTripWire() {
    std::lock_guard<std::mutex> g(lock_);
    const int q = s_.ref_w >> 2, y = s_.ref_h >> 1;
    line_.Start = {U16(PicX(q)), U16(PicY(y))};
    line_.End = {U16(PicX(q + (s_.ref_w >> 1))), U16(PicY(y))};
    mode_ = kTripWire;
    drag_ = kIdle;
    edited_ = true;
}

PeaPolygon CDrawPEAOSC::GetPolygon() const {
    std::lock_guard<std::mutex> g(lock_);
    if (!edited_) return loaded_polygon_;
    PeaPolygon out = polygons_[0];
    for (uint32_t i = 0; i < out.Count; ++i)
        out.Points[i] = {U16(RefX(out.Points[i].X)), U16(RefY(out.Points[i].Y))};
    return out;
}

PeaLine CDrawPEAOSC::GetLine() const {
    std::lock_guard<std::mutex> g(lock_);
    if (!edited_) return loaded_line_;
    return PeaLine{{U16(RefX(line_.Start.X)), U16(RefY(line_.Start.Y))},
                   {U16(RefX(line_.End.X)), U16(RefY(line_.End.Y))}};
}

CDrawPEAOSC::Mode CDrawPEAOSC::GetMode() const {
    std::lock_guard<std::mutex> g(lock_);
    return mode_;
}

// Even-odd rule: each edge crossed to the right of the point flips the result. In the square (0,
// 0), (0, 10), (10, 10), (10, 0) the point (5, 5) has only the edge at x = 10 on its right, so one
// flip gives true. An empty polygon gives false.
bool CDrawPEAOSC::PointInPolygon(POINT p, const PeaPolygon& poly) {
    const int n = int(std::min<uint32_t>(poly.Count, 8));
    bool in = false;
    for (int i = 0, j = n - 1; i < n; j = i++) {
        const int xi = poly.Points[i].X, yi = poly.Points[i].Y;
        const int xj = poly.Points[j].X, yj = poly.Points[j].Y;
        // The first test passes only when yi and yj differ, so the division after it cannot be by
        // zero. Using < for both ends counts a vertex shared by two edges once when the outline
        // passes through its height.
        if ((p.y < yi) != (p.y < yj) && p.x < xi + (xj - xi) * (p.y - yi) / (yj - yi)) in = !in;
    }
    return in;
}

void CDrawPEAOSC::ScaleParamToDC() {
    for (auto& poly : polygons_)
        for (uint32_t i = 0; i < poly.Count; ++i)
            poly.Points[i] = {U16(PicX(poly.Points[i].X)), U16(PicY(poly.Points[i].Y))};
    for (auto& a : anchors_) a = {PicX(a.x), PicY(a.y)};
    if (mode_ == kTripWire) {
        line_.Start = {U16(PicX(line_.Start.X)), U16(PicY(line_.Start.Y))};
        line_.End = {U16(PicX(line_.End.X)), U16(PicY(line_.End.Y))};
    }
}

// The hit square takes in its left and top edges but not the right and bottom ones: with half_ =
// 10, a vertex at x = 100 is hit from 90 to 109.
bool CDrawPEAOSC::InHandle(const _NET_DEV_POINT& v, POINT q) const {
    return v.X - half_ <= q.x && q.x < v.X + half_ && v.Y - half_ <= q.y && q.y < v.Y + half_;
}

void CDrawPEAOSC::Draw(HDC hdc) {
    // Handles and pen follow the scale in s_.px, with a minimum of 1 so that they never vanish. At
    // 0.5 the half size is 5 and the pen is 1 wide.
    half_ = std::max(1, int(10 * s_.px));
    HGDIOBJ pen = gdi::create_pen(gdi::pen_solid, std::max(1, int(3 * s_.px)), kRed);
    gdi::select_object(hdc, pen);
    auto handle = [&](int x, int y) {
        gdi::rectangle(hdc, x - half_, y - half_, x + half_, y + half_);
        gdi::move_to(hdc, x - half_, y, nullptr);
        gdi::line_to(hdc, x + half_, y);
        gdi::move_to(hdc, x, y - half_, nullptr);
        gdi::line_to(hdc, x, y + half_);
    };
    if (mode_ == kPerimeter) {
        for (const PeaPolygon& poly : polygons_) {
            const int n = int(poly.Count);
            if (!n) continue;
            // Eight vertices plus the first one again to close the outline. This relies on Count
            // staying at 8 or below.
            POINT pts[9];
            for (int i = 0; i < n; ++i) pts[i] = {poly.Points[i].X, poly.Points[i].Y};
            pts[n] = pts[0];
            gdi::polyline(hdc, pts, n + 1);
            for (int i = 0; i < n; ++i) handle(pts[i].x, pts[i].y);
        }
    } else {
        gdi::move_to(hdc, line_.Start.X, line_.Start.Y, nullptr);
        gdi::line_to(hdc, line_.End.X, line_.End.Y);
        handle(line_.Start.X, line_.Start.Y);
        handle(line_.End.X, line_.End.Y);
    }
    gdi::delete_object(pen);
}

void CDrawPEAOSC::LButtonDown(POINT p) {
    POINT q = ToPicture(p.x, p.y);
    // The start is tested first, so it wins when both handles overlap. A press beside the handles
    // picks nothing, as the line cannot be moved as a whole.
    if (mode_ == kTripWire) {
        if (InHandle(line_.Start, q))
            picked_point_ = 0;
        else if (InHandle(line_.End, q))
            picked_point_ = 1;
        else
            return;
        drag_ = kLineEnd;
        return;
    }
    // Within one polygon the vertices are tested before the inside, otherwise the inner part of a
    // handle would drag the whole shape. Polygons are tried in order, so the inside of an earlier
    // one beats a vertex of a later one.
    for (int k = 0; k < kPolygons; ++k) {
        const PeaPolygon& poly = polygons_[k];
        for (uint32_t i = 0; i < poly.Count; ++i) {
            if (InHandle(poly.Points[i], q)) {
                picked_polygon_ = k;
                picked_point_ = int(i);
                drag_ = kVertex;
                return;
            }
        }
        if (drag_ != kVertex && PointInPolygon(q, poly)) {
            picked_polygon_ = k;
            // A whole-polygon drag is measured from here; MouseMove carries the anchor along with
            // each accepted step.
            anchors_[k] = q;
            drag_ = kWhole;
            return;
        }
    }
}

void CDrawPEAOSC::MouseMove(bool left_down, int x, int y) {
    if (!left_down) return;
    POINT q = ToPicture(x, y);
    if (mode_ == kTripWire) {
        if (drag_ != kLineEnd || picked_point_ < 0) return;
        (picked_point_ == 0 ? line_.Start : line_.End) = {U16(q.x), U16(q.y)};
        edited_ = true;
        return;
    }
    if (picked_polygon_ < 0 || picked_polygon_ >= kPolygons) return;
    PeaPolygon& poly = polygons_[picked_polygon_];
    if (drag_ == kVertex && picked_point_ >= 0 && uint32_t(picked_point_) < poly.Count) {
        // The vertex jumps to the pointer itself; its distance from the press point inside the
        // handle is not kept.
        poly.Points[picked_point_] = {U16(q.x), U16(q.y)};
        edited_ = true;
    } else if (drag_ == kWhole) {
        const POINT a = anchors_[picked_polygon_];
        const int dx = q.x - a.x, dy = q.y - a.y;
        // Every vertex is checked before one is written, so a step that would push any of them
        // outside is refused whole and the shape is never bent.
        for (uint32_t i = 0; i < poly.Count; ++i) {
            const int nx = poly.Points[i].X + dx, ny = poly.Points[i].Y + dy;
            if (nx < 0 || ny < 0 || nx > int(s_.picture_w) || ny > int(s_.picture_h)) return;
        }
        for (uint32_t i = 0; i < poly.Count; ++i)
            poly.Points[i] = {U16(poly.Points[i].X + dx), U16(poly.Points[i].Y + dy)};
        // Moves only on an accepted step. With the anchor at x = 100 and the leftmost vertex at
        // 20, a move to 70 would give -10 and is refused; a following move to 85 is still measured
        // from 100 and puts the vertex at 5.
        anchors_[picked_polygon_] = q;
        edited_ = true;
    }
}

// The moves have already changed the shape, so the release has nothing to store and only ends the
// drag.
void CDrawPEAOSC::LButtonUp(POINT) { drag_ = kIdle; }

// Ends the drag but keeps the changes made so far.
void CDrawPEAOSC::MouseLeave() { drag_ = kIdle; }
