// The 3D positioning object of a preview pane: the operator drags a box on
// the live picture and the dome turns the box's centre to the picture centre
// and zooms so that the box fills it; the wheel zooms by a fixed step. The
// commands go out through the device manager's PtzControl, after the mouse
// action and without the object's lock.
//
// Threads and life: see gdi/draw_video_dc.h (one lock per object).
#pragma once

#include <cstdint>
#include <vector>

#include "device_obj_mgr.h"
#include "gdi/draw_video_dc.h"

class CDraw3DDomeCtrl : public CDrawVideoDCBase {
public:
    static constexpr uint32_t kAction3D = 25;  // PTZ_CMD_3D_POSITION
    static constexpr uint32_t kSpeed = 50;
    static constexpr int32_t kWheelStep = 15;

    explicit CDraw3DDomeCtrl(CDeviceObjMgr& mgr);
    // Where the commands go; without it nothing is sent.
    void SetDevChannel(int32_t dev_id, int32_t channel_id);

    // The command of a box (x1, y1)-(x2, y2) dragged in a window of W x H
    // (window coordinates): offsets of the box centre from the window centre in
    // ten-thousandths of the window, zoom in tenths from the box's absolute
    // extents (10 for a click). False for a window of no size.
    static bool CalcZoomTarget(int x1, int y1, int x2, int y2, unsigned w, unsigned h,
                               _NET_DEV_PTZ_CTRL* cmd);
    static int32_t Zoom(const _NET_DEV_PTZ_CTRL& cmd);
    // The box as drawn now (window coordinates; all 0 without one).
    void GetBox(int* x1, int* y1, int* x2, int* y2) const;

protected:
    void Draw(HDC hdc) override;
    void LButtonDown(POINT p) override;
    void LButtonUp(POINT p) override;
    void MouseMove(bool left_down, int x, int y) override;
    void MouseWheel(bool forward, int x, int y) override;
    void Flush() override;

private:
    static _NET_DEV_PTZ_CTRL Command();

    CDeviceObjMgr& mgr_;
    int32_t dev_id_ = 0, channel_id_ = 0;    // lock_
    int x1_ = 0, y1_ = 0, x2_ = 0, y2_ = 0;  // lock_
    bool pressed_ = false;                   // lock_
    bool forward_ = false;                   // lock_
    std::vector<PtzTarget> pending_;         // lock_; sent by Flush
};
