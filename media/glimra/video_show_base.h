// The card base of kind 0: locking, rectangles, aspect and snapshot requests
// on top of the drawing operations that a derived card implements.
//
// No callback runs under the card's lock: a fill takes the pending snapshot out under it and
// serves it from the caller's picture after letting go, and the overlay draws on a copy of the
// picture that the fill has taken out of the card, with the lock let go (DrawOverlay; the
// fill holds a reference to the card, so the callback may even close it).
#pragma once

#include <mutex>
#include <string>

#include "display_log.h"
#include "picture.h"
#include "video_show.h"
#include "window_hook.h"

namespace glimra {

class CLRect {
public:
    CLRect() = default;
    CLRect(int l, int t, int r, int b) : rect_{l, t, r, b} {}
    explicit CLRect(const RECT& r) : rect_(r) {}
    virtual ~CLRect() = default;

    int width() const { return rect_.right - rect_.left; }
    int height() const { return rect_.bottom - rect_.top; }
    const RECT& get() const { return rect_; }
    window::Rect as_window() const { return {rect_.left, rect_.top, rect_.right, rect_.bottom}; }
    bool operator==(const CLRect& o) const {
        return rect_.left == o.rect_.left && rect_.top == o.rect_.top &&
               rect_.right == o.rect_.right && rect_.bottom == o.rect_.bottom;
    }

    RECT rect_{0, 0, 0, 0};
};

// The display rectangle of aspect mode `mode` inside `window` for a picture
// of pw x ph: 0 (and unknown modes) fill, 1 picture aspect, 2 4:3, 3 16:9.
CLRect aspect_rect(const CLRect& window, unsigned long mode, int pw, int ph);

class CVideoShowBase : public IVideoShow {
public:
    long SetSurfaceFormat(long mode) override;
    long InitDevice(const ST_MONITOR_INFO*, long, long, HWND) override { return -1; }
    long Create(const DisplayGuid* guid, long width, long height, HWND hwnd) override;
    long Destroy() override;
    void* GetDevice() override { return nullptr; }
    long Fill(const void* picture, long length, RECT* dst, RECT* src) override;
    long FillYUV2(const uint8_t* y, const uint8_t* u, const uint8_t* v, long pitch, RECT* dst,
                  RECT* src) override;
    long FillYUV(const uint8_t* y, const uint8_t* u, const uint8_t* v, RECT* dst,
                 RECT* src) override;
    long Show() override { return 0; }
    long Reset() override;
    long SetWnd(HWND hwnd) override;
    long SetSurfaceDC_CB(DisplayOverlayCallback callback, void* user) override;
    int Refresh() override;
    long SetDigitalZoom(const RECT* rect) override;
    unsigned long GetRateMode() override;
    long SetRateMode(unsigned long mode) override;
    long Capture(const char* path, int type, DisplaySnapshotCallback callback, void* user) override;

protected:
    using Lock = LibraryLock<std::recursive_mutex>;

    CVideoShowBase() = default;

    // The drawing operations, under the lock. A fill that takes the pending snapshot says so
    // in `shot`, which the caller's picture serves once the lock is let go.
    virtual long CreateSurfaces(const DisplayGuid*) { return 0; }
    virtual void DestroySurfaces() {}
    virtual void ClearWindow() {}
    virtual long FillPacked(const void*, long, TakenSnapshot*) { return 0; }
    virtual long FillPlanar(const uint8_t*, const uint8_t*, const uint8_t*, long, TakenSnapshot*) {
        return 0;
    }
    // After a fill: runs the overlay callback, with the lock let go while it draws.
    virtual void DrawOverlay(Lock&) {}
    virtual long Present() { return 0; }
    virtual long AttachWindow() { return 0; }
    virtual bool ResizeSurfaces(const CLRect&) { return true; }
    virtual int RepaintLast() { return 0; }

    template <class F>
    long fill_locked(RECT* dst, RECT* src, F&& fill);
    void update_display_rect();

    // Every member below (and the derived card's), except while a fill's overlay draws.
    // Recursive: Create attaches the window.
    std::recursive_mutex mutex_;
    CLRect picture_rect_;
    CLRect window_rect_;
    HWND hwnd_ = nullptr;
    WindowHook hook_;
    void* overlay_user_ = nullptr;
    DisplayOverlayCallback overlay_ = nullptr;
    int shown_ = 0;
    long surface_mode_ = 2;  // set by CreateCard before the card is handed out
    int zoom_active_ = 0;
    CLRect zoom_rect_;
    unsigned long aspect_mode_ = 0;
    CLRect display_rect_;
    SnapshotRequest snapshot_;  // told -1 as the card goes, after its lock
};

}  // namespace glimra
