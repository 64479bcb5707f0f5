// The base of every drawing object laid over a live picture (area
// rectangles, OSD layout, perimeter and trip-wire rules, the 3D positioning
// box). A stream calls DrawDC once per picture on its drawing thread; the
// window that shows the picture feeds mouse input and its size on the GUI
// thread.
//
// Coordinates: shapes are given in the reference size of the parameter
// record they edit and stay in it until the first picture; from then on they
// are held in picture pixels. A window point becomes a picture point by the
// window scale (picture size / window size), a picture value a reference
// value by the parameter scale (picture size / reference size), both
// truncated toward zero.
//
// Threads: lock_ guards every member of the base and of the derived objects
// (shapes, sizes, scales, drag state). Every public entry point takes it; the
// derived hooks (Draw, ScaleParamToDC, the mouse handlers) run with it held
// and call nothing outside the object. What a mouse action leaves to send
// (the 3D box's PTZ command) goes out from Flush, without the lock.
//
// Life: the stream holds a plain pointer. The owner detaches the object from
// the stream (NET_CU_SET_DRAW_DC_OBJ with 0, which returns once no picture is
// drawn with it) before deleting it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "gdi/gdi.h"

struct CDrawVideoDCBase {
public:
    enum DrawType : int { kDrawArea = 0, kDrawOsd = 1, kDrawPeaosc = 2, kDraw3D = 3 };
    static constexpr int kBaseLineWidth = 4;

    explicit CDrawVideoDCBase(int draw_type);
    virtual ~CDrawVideoDCBase();
    CDrawVideoDCBase(const CDrawVideoDCBase&) = delete;
    CDrawVideoDCBase& operator=(const CDrawVideoDCBase&) = delete;

    // The drawing thread, once per picture of width x height.
    void DrawDC(HDC hdc, unsigned width, unsigned height);
    int GetDrawType() const { return draw_type_; }

    // GUI thread: the window the mouse points come from.
    void SetWndSize(unsigned width, unsigned height);
    void OnLButtonDown(const POINT& p);
    void OnLButtonUp(const POINT& p);
    void OnMouseMove(bool left_down, int x, int y);
    void OnMouseWheel(bool forward, int x, int y);
    void OnMouseLeave();
    // The REC badge (blinking: shown every other 750 ms period).
    void SetRecording(bool on);
    bool Recording() const;

    struct Scales {
        unsigned picture_w = 0, picture_h = 0;
        unsigned window_w = 0, window_h = 0;
        int ref_w = 0, ref_h = 0;
        // The picture size the shapes were converted to (0: still in reference units).
        int conv_w = 0, conv_h = 0;
        double sx = 0, sy = 0;  // window -> picture
        double px = 0, py = 0;  // reference -> picture; 0 before the first picture
        int line_width = kBaseLineWidth;
        int handle_size = 6 * kBaseLineWidth;
    };
    Scales GetScales() const;
    // The operator or the page changed the shapes since the object was made.
    bool Edited() const;

    // The conversions, written once: v * num / den in integers, truncated
    // toward zero (exact where a double scale would land a hair below).
    static int Scale(int v, int num, int den) { return den ? int(int64_t(v) * num / den) : 0; }
    // Window point -> picture pixels; a window of no size gives 0.
    static int WindowToPicture(int v, int picture, int window) { return Scale(v, picture, window); }
    // Picture -> reference and back; unchanged while the shapes were never
    // converted (conv 0: no picture yet, or a reference size of 0).
    static int PictureToRef(int v, int conv, int ref) { return conv ? Scale(v, ref, conv) : v; }
    static int RefToPicture(int v, int conv, int ref) { return conv ? Scale(v, conv, ref) : v; }
    // The line width for a window scale b (the larger of both scales).
    static int LineWidthFor(double b);

protected:
    // Hooks of the derived objects, all called with lock_ held.
    virtual void Draw(HDC) {}
    virtual void ScaleParamToDC() {}
    virtual void LButtonDown(POINT) {}
    virtual void LButtonUp(POINT) {}
    virtual void MouseMove(bool, int, int) {}
    virtual void MouseWheel(bool, int, int) {}
    virtual void MouseLeave() {}
    // After a mouse action, without the lock: sends what the action left.
    virtual void Flush() {}

    // Window point -> picture pixels (lock_ held).
    POINT ToPicture(int x, int y) const;
    int RefX(int v) const { return PictureToRef(v, s_.conv_w, s_.ref_w); }
    int RefY(int v) const { return PictureToRef(v, s_.conv_h, s_.ref_h); }
    int PicX(int v) const { return RefToPicture(v, s_.conv_w, s_.ref_w); }
    int PicY(int v) const { return RefToPicture(v, s_.conv_h, s_.ref_h); }
    // Converted already (shapes in picture pixels).
    bool Converted() const { return s_.conv_w > 0; }
    void SetRefSize(int w, int h) {
        s_.ref_w = w;
        s_.ref_h = h;
    }
    void DrawRecBadge(HDC hdc);

    mutable std::mutex lock_;
    Scales s_;                // lock_
    bool edited_ = false;     // lock_; the operator or the page changed the shapes
    bool recording_ = false;  // lock_

private:
    void UpdateLineWidth();
    const int draw_type_;
};

// Where a stream holds the caller's drawing object: Draw calls it once per
// picture without the slot's lock; Set waits until no picture is being drawn
// with the object it replaces, so the caller may delete that one as soon as
// Set returns. A Set from inside the object's own drawing does not wait.
// lock_ guards the object, the count of pictures being drawn and the drawer.
class CDrawObjectSlot {
public:
    void Set(CDrawVideoDCBase* draw);
    bool Has();
    // On the drawing thread: the picture's context and size; false when no
    // object is set.
    bool Draw(HDC dc, unsigned width, unsigned height);

private:
    std::mutex lock_;
    std::condition_variable idle_;
    CDrawVideoDCBase* draw_ = nullptr;  // lock_
    int busy_ = 0;                      // lock_; pictures being drawn
    std::thread::id drawer_;            // lock_; the thread drawing while busy_
};
