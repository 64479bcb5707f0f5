// The rule drawing object of the perimeter and trip-wire rules: a polygon
// with square handles at its vertices (a vertex or the whole polygon is
// dragged), or a trip wire with handles at both ends (either end is dragged).
// Shapes come from and go back into the rule's reference size.
//
// Threads and life: see gdi/draw_video_dc.h (one lock per object).
#pragma once

#include <cstdint>

#include "gdi/draw_video_dc.h"
#include "pt_image_groups.h"

// The shapes as the rule page hands them over (reference units).
struct PeaPolygon {
    uint32_t Count = 0;  // 0..8
    _NET_DEV_POINT Points[8] = {};
};
static_assert(sizeof(PeaPolygon) == 36);
struct PeaLine {
    _NET_DEV_POINT Start{}, End{};
};
static_assert(sizeof(PeaLine) == 8);

class CDrawPEAOSC : public CDrawVideoDCBase {
public:
    static constexpr int kPolygons = 8;
    enum Mode { kPerimeter, kTripWire };
    enum Drag { kVertex = 0, kWhole = 1, kLineEnd = 2, kIdle = 3 };

    CDrawPEAOSC(const PeaPolygon& polygon, int ref_w, int ref_h);
    CDrawPEAOSC(const PeaLine& line, int ref_w, int ref_h);

    // The regular polygon of n sides (3..8) centred in the reference area;
    // perimeter mode.
    void SetDefaultPolygon(int n);
    // The horizontal line across the middle; trip-wire mode.
    void ResetTripWire();
    // In the reference size; an untouched shape exactly as given.
    PeaPolygon GetPolygon() const;
    PeaLine GetLine() const;
    Mode GetMode() const;
    // Even-odd rule over the polygon's points (integer arithmetic).
    static bool PointInPolygon(POINT p, const PeaPolygon& polygon);
    // The default polygon of n sides for a reference size (reference units).
    static PeaPolygon DefaultPolygon(int n, int ref_w, int ref_h);

protected:
    void Draw(HDC hdc) override;
    void ScaleParamToDC() override;
    void LButtonDown(POINT p) override;
    void LButtonUp(POINT p) override;
    void MouseMove(bool left_down, int x, int y) override;
    void MouseLeave() override;

private:
    bool InHandle(const _NET_DEV_POINT& v, POINT q) const;

    const PeaPolygon loaded_polygon_;
    const PeaLine loaded_line_;
    PeaPolygon polygons_[kPolygons];  // lock_; polygon 0 is edited
    POINT anchors_[kPolygons] = {};   // lock_
    PeaLine line_;                    // lock_
    Mode mode_;                       // lock_
    Drag drag_ = kIdle;               // lock_
    int picked_polygon_ = -1;         // lock_
    int picked_point_ = -1;           // lock_; vertex or line end (0, 1)
    int half_ = 0;                    // lock_; handle half-size, set at every drawing
};
