// Kind 1 card: pictures are scaled onto the window's part of its monitor and
// converted in software to 32-bit pixels. Without an overlay callback a
// planar picture is scaled in YUV straight onto the window's area; with one,
// it is converted into an off-screen surface of the picture's size for the
// callback to draw on, then stretched.
//
// No callback runs under the card's lock: a fill takes the pending snapshot out under it and
// serves it from the caller's planes after letting go, and the overlay draws on a surface the
// fill has taken out of the card, with the lock let go (the fill holds a reference to the
// card, so the callback may even close it).
#pragma once

#include <mutex>
#include <string>

#include "display_log.h"
#include "mem_surface.h"
#include "picture.h"
#include "video_show.h"
#include "window_hook.h"

namespace glimra {

class CDirectDraw7 : public IVideoShow {
public:
    CDirectDraw7() = default;
    ~CDirectDraw7() override;

    long SetSurfaceFormat(long) override { return 0; }
    long InitDevice(const ST_MONITOR_INFO*, long, long, HWND) override { return -1; }
    long Create(const DisplayGuid* guid, long width, long height, HWND hwnd) override;
    long Destroy() override;
    void* GetDevice() override { return nullptr; }
    long Fill(const void* picture, long length, RECT* dst, RECT* src) override;
    long FillYUV2(const uint8_t* y, const uint8_t* u, const uint8_t* v, long pitch, RECT* dst,
                  RECT* src) override;
    long FillYUV(const uint8_t*, const uint8_t*, const uint8_t*, RECT*, RECT*) override {
        return -1;
    }
    long Show() override { return 0; }
    long Reset() override;
    long SetWnd(HWND hwnd) override;
    long SetSurfaceDC_CB(DisplayOverlayCallback callback, void* user) override;
    int Refresh() override { return 0; }
    long SetDigitalZoom(const RECT*) override { return 0; }
    unsigned long GetRateMode() override;
    long SetRateMode(unsigned long mode) override;
    long Capture(const char* path, int type, DisplaySnapshotCallback callback, void* user) override;

    // Where the picture goes, in its monitor's coordinates (for tests).
    RECT destination() const { return dest_; }

private:
    using Lock = LibraryLock<std::recursive_mutex>;

    void teardown();
    // Steps shared by both fills up to the point where the surface is ready.
    long prepare(RECT* dst, RECT* src);
    void update_destination(const RECT* dst);
    // Takes the off-screen surface out of the card for one fill to draw on (a new one when
    // it is out with another fill); put_back returns it.
    MemSurface take_surface();
    void put_back(MemSurface surface);
    // Runs the overlay callback on `canvas` with the lock let go: the canvas is the fill's
    // own and the fill holds the card, so the callback may call any export, this card's too.
    void draw_overlay(Lock& lock, MemSurface& canvas);
    // Draws `surface`, or the caller's picture when given.
    long blit(const YuvPlanes* planes, const MemSurface* surface);
    window::Rect dest_on_screen() const;

    // Every member below, except while a fill draws its overlay (it holds its surface and a
    // reference to the card, not the lock). Recursive: Create sets the window.
    std::recursive_mutex mutex_;
    bool primary_ = false;
    PrimarySurface screen_;
    MemSurface offscreen_;  // not valid while a fill's overlay draws on it
    RECT picture_{0, 0, 1024, 768};
    HWND hwnd_ = nullptr;
    WindowHook hook_;
    RECT dest_{0, 0, 0, 0};
    window::Rect window_rect_;
    int attached_ = 0;
    window::Rect monitor_rect_;
    unsigned long aspect_mode_ = 0;
    void* overlay_user_ = nullptr;
    DisplayOverlayCallback overlay_ = nullptr;
    SnapshotRequest snapshot_;  // told -1 as the card goes, after its lock
};

}  // namespace glimra
