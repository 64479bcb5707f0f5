// Kind 2 card and the per-monitor device cache. The device is ours: a back
// buffer in memory (32-bit, X8R8G8B8) for one adapter (a monitor record's
// index), presented into its window through the window layer, and the
// pictures ("surfaces") the device makes for a decoder to write into. A fill
// stretches a surface of the card's own device into the back buffer; Show
// presents it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mem_surface.h"
#include "picture.h"
#include "video_show.h"

namespace glimra {

class SurfaceDevice;

// A YUV 4:2:0 picture of one device (YV12 planes in memory).
class DeviceSurface {
public:
    int width() const { return picture_.width(); }
    int height() const { return picture_.height(); }
    int pitch() const { return picture_.pitch(); }
    uint8_t* y() { return picture_.bits(); }
    uint8_t* u() { return picture_.u_plane(); }
    uint8_t* v() { return picture_.v_plane(); }
    YuvPlanes planes() const { return picture_.planes(); }
    const SurfaceDevice* device() const { return device_; }

private:
    friend class SurfaceDevice;
    const SurfaceDevice* device_ = nullptr;
    MemSurface picture_;
};

class SurfaceDevice {
public:
    // False for a back buffer size outside 1..16384.
    bool Init(int adapter, int width, int height, HWND window);

    // A surface for a decoder to write into; null for a bad size. It lives
    // until DestroySurface or the device's end.
    DeviceSurface* CreateSurface(int width, int height);
    void DestroySurface(DeviceSurface* surface);
    // Whether `p` is a live surface of this device (`p` is not read).
    bool Owns(const void* p) const;

    int adapter() const { return adapter_; }
    int back_buffer_width() const { return back_.width(); }
    int back_buffer_height() const { return back_.height(); }
    HWND window() const { return window_; }
    const std::string& description() const { return description_; }
    uint32_t vendor_id() const { return 0; }

    // Clears the back buffer to `colour`, stretches `src` of `surface` onto
    // `dst` of the back buffer (null rectangles: whole); false for a surface
    // of another device or rectangles outside their surfaces.
    bool StretchToBackBuffer(const void* surface, const RECT* src, const RECT* dst,
                             uint32_t colour);
    bool Present();
    // A copy of the back buffer's pixels (tests).
    std::vector<uint32_t> BackBuffer() const;

private:
    int adapter_ = 0;
    HWND window_ = nullptr;
    std::string description_;
    mutable std::mutex lock_;  // the decoder writes surfaces while the card presents
    std::vector<std::unique_ptr<DeviceSurface>> surfaces_;  // lock_
    MemSurface back_;                                       // lock_
    Stretcher stretcher_;                                   // lock_
};

// The adapter's maker by its PCI vendor id.
const char* vendor_name(uint32_t vendor_id);

class CDirectD3D : public IVideoShow {
public:
    CDirectD3D() = default;
    ~CDirectD3D() override { Destroy(); }

    long SetSurfaceFormat(long) override { return 0; }
    long InitDevice(const ST_MONITOR_INFO* monitor, long width, long height, HWND hwnd) override;
    long Create(const DisplayGuid*, long, long, HWND) override { return -1; }
    long Destroy() override;
    void* GetDevice() override { return device_.get(); }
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
    // This kind keeps no picture of its own to write: the request is told -1 at once.
    long Capture(const char* path, int type, DisplaySnapshotCallback callback,
                 void* user) override {
        SnapshotRequest(path, type, callback, user).report(-1);
        return 0;
    }

private:
    std::unique_ptr<SurfaceDevice> device_;
    DisplayOverlayCallback overlay_ = nullptr;  // stored, never called by this kind
    void* overlay_user_ = nullptr;
};

}  // namespace glimra
