// Kind 2 card and the per-monitor device cache. There is no Direct3D device
// on this platform: creating one fails the way a machine without the runtime
// does, so callers take their software paths.
#pragma once

#include "video_show.h"

namespace glimra {

class CDirectD3D : public IVideoShow {
public:
    CDirectD3D() = default;
    ~CDirectD3D() override { Destroy(); }

    long SetSurfaceFormat(long) override { return 0; }
    long InitDevice(const ST_MONITOR_INFO* monitor, long width, long height, HWND hwnd) override;
    long Create(const DisplayGuid*, long, long, HWND) override { return -1; }
    long Destroy() override;
    void* GetDevice() override { return device_; }
    long Fill(const void*, long, RECT*, RECT*) override { return -1; }
    long FillYUV2(const uint8_t* surface, const uint8_t* u, const uint8_t* v, long pitch, RECT* dst,
                  RECT* src) override;
    long FillYUV(const uint8_t*, const uint8_t*, const uint8_t*, RECT*, RECT*) override {
        return -1;
    }
    long Show() override;
    long Reset() override { return 0; }
    long SetWnd(HWND) override { return -1; }
    long SetSurfaceDC_CB(DisplayOverlayCallback callback, void* user) override {
        overlay_ = callback;
        overlay_user_ = user;
        return 0;
    }
    int Refresh() override { return 0; }
    long SetDigitalZoom(const RECT*) override { return 0; }
    unsigned long GetRateMode() override { return static_cast<unsigned long>(-1); }
    long SetRateMode(unsigned long) override { return 0; }
    long Capture(const char*, int, DisplaySnapshotCallback, void*) override { return 0; }

private:
    void* device_ = nullptr;
    unsigned long back_buffer_width_ = 0;
    DisplayOverlayCallback overlay_ = nullptr;  // stored, never called by this kind
    void* overlay_user_ = nullptr;
};

}  // namespace glimra
