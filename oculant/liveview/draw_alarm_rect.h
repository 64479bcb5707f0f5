// The area drawing object: up to four rectangles of a parameter's area block
// (masks, regions of interest, motion and blind areas), drawn hatched in red
// over the live picture; with editing on, a drag from top-left to
// bottom-right draws a new one and a drag inside one moves it.
//
// Threads and life: see gdi/draw_video_dc.h (one lock per object).
#pragma once

#include "gdi/draw_video_dc.h"
#include "pt_image_groups.h"

class CDrawAlarmRect : public CDrawVideoDCBase {
public:
    static constexpr int kMaxAreas = 4;
    explicit CDrawAlarmRect(const _NET_DEV_AREA& area);

    void EnableEdit(bool on);
    bool EditEnabled() const;
    void ClearAreas();
    void SetFullScreenArea();
    // The areas in the record's reference size, on a copy (the object keeps
    // drawing its own). Untouched areas come back exactly as loaded; the
    // reference size and RectMask always do.
    _NET_DEV_AREA GetAreas() const;
    void GetRefSize(int* width, int* height) const;

protected:
    void Draw(HDC hdc) override;
    void ScaleParamToDC() override;
    void LButtonDown(POINT p) override;
    void LButtonUp(POINT p) override;
    void MouseMove(bool left_down, int x, int y) override;
    void MouseLeave() override;

private:
    enum State { kDrawing = 0, kMoving = 1, kIdle = 2 };
    int Count() const { return area_.Count > kMaxAreas ? kMaxAreas : area_.Count; }

    const _NET_DEV_AREA loaded_;
    _NET_DEV_AREA area_;         // lock_; picture pixels once converted
    bool edit_ = false;          // lock_
    State state_ = kIdle;        // lock_
    int picked_ = -1;            // lock_
    int grab_[4] = {};           // lock_; x - left, y - top, right - x, bottom - y
    POINT start_{}, current_{};  // lock_; the area being drawn
};
