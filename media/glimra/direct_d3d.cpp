/*
 * Implements a display card on a device that lives wholly in memory. InitDevice builds the device,
 * a decoder writes pictures into surfaces the device hands out, FillYUV2 stretches one of them
 * into the back buffer, and Show sends that buffer to the window. The device owns its surfaces and
 * identifies them by address, so a fill with a foreign pointer is refused. One lock covers the
 * surface list, the back buffer and the stretcher.
 */
#include "direct_d3d.h"

#include <algorithm>
#include <cstdio>

#include "display_log.h"
#include "window/native_window.h"

namespace glimra {

namespace {

constexpr uint32_t kClearColour = 0xFF0000FF;  // opaque blue, under what a fill does not cover

// A null rectangle stands for the whole area, for the source as well as the destination.
window::Rect rect_or(const RECT* r, int width, int height) {
    if (!r) return window::Rect{0, 0, width, height};
    return window::Rect{r->left, r->top, r->right, r->bottom};
}

// Right and bottom are exclusive, so they may equal the width and height. Empty and inverted
// rectangles fail too, so the stretch gets at least one pixel each way.
bool inside(const window::Rect& r, int width, int height) {
    return r.left >= 0 && r.top >= 0 && r.right <= width && r.bottom <= height &&
           r.left < r.right && r.top < r.bottom;
}

}  // namespace

// SurfaceDevice reports vendor id 0, so the log line written by InitDevice says "Unknown".
const char* vendor_name(uint32_t vendor_id) {
    switch (vendor_id) {
        case 0x1002:
            return "ATI";
        case 0x10DE:
            return "NVIDIA";
        case 0x1106:
            return "VIA";
        case 0x8086:
            return "Intel";
        case 0x5333:
            return "S3 Graphics";
        default:
            return "Unknown";
    }
}

// The back buffer is created first, so a refused size leaves the adapter, window and description
// as they were.
bool SurfaceDevice::Init(int adapter, int width, int height, HWND window) {
    std::lock_guard g(lock_);
    if (!back_.create(width, height, SurfaceFormat::rgb32)) return false;
    adapter_ = adapter;
    window_ = window;
    description_ = "Memory surface device, adapter " + std::to_string(adapter);
    return true;
}

// The picture is allocated before the lock is taken, so a large allocation does not hold up a fill
// or a present. The caller borrows the pointer; the device keeps ownership.
DeviceSurface* SurfaceDevice::CreateSurface(int width, int height) {
    auto s = std::make_unique<DeviceSurface>();
    if (!s->picture_.create(width, height, SurfaceFormat::yv12)) return nullptr;
    s->device_ = this;
    std::lock_guard g(lock_);
    surfaces_.push_back(std::move(s));
    return surfaces_.back().get();
}

void SurfaceDevice::DestroySurface(DeviceSurface* surface) {
    // Locals are destroyed in reverse order, so this must stay declared above the guard; swapped,
    // the surface would be freed with the lock still held. A pointer that is not in the list, such
    // as one already destroyed, is ignored.
    std::unique_ptr<DeviceSurface> gone;  // freed after the lock is let go
    std::lock_guard g(lock_);
    auto it = std::find_if(surfaces_.begin(), surfaces_.end(),
                           [&](const auto& s) { return s.get() == surface; });
    if (it == surfaces_.end()) return;
    gone = std::move(*it);
    surfaces_.erase(it);
}

bool SurfaceDevice::Owns(const void* p) const {
    std::lock_guard g(lock_);
    return std::any_of(surfaces_.begin(), surfaces_.end(),
                       [&](const auto& s) { return s.get() == p; });
}

bool SurfaceDevice::StretchToBackBuffer(const void* surface, const RECT* src, const RECT* dst,
                                        uint32_t colour) {
    std::lock_guard g(lock_);
    // Only pointers this device handed out are followed.
    auto it = std::find_if(surfaces_.begin(), surfaces_.end(),
                           [&](const auto& s) { return s.get() == surface; });
    if (it == surfaces_.end()) return false;
    const MemSurface& picture = (*it)->picture_;
    const window::Rect from = rect_or(src, picture.width(), picture.height());
    const window::Rect to = rect_or(dst, back_.width(), back_.height());
    // Both rectangles are checked before the clear below, so a refused call leaves the previous
    // back buffer intact.
    if (!inside(from, picture.width(), picture.height()) ||
        !inside(to, back_.width(), back_.height()))
        return false;
    back_.fill(window::Rect{0, 0, back_.width(), back_.height()}, colour);
    // 4:2:0 chroma: the source rectangle starts on an even sample.
    YuvPlanes planes = picture.planes();
    // Rounding down moves only the left and top edges; the right and bottom stay. A source from 5
    // to 9 is read from column 4 with width 5, and its chroma starts at column 2.
    const int left = from.left & ~1, top = from.top & ~1;
    planes.y += size_t(top) * size_t(planes.y_pitch) + size_t(left);
    planes.u += size_t(top / 2) * size_t(planes.uv_pitch) + size_t(left / 2);
    planes.v += size_t(top / 2) * size_t(planes.uv_pitch) + size_t(left / 2);
    planes.width = from.right - left;
    planes.height = from.bottom - top;
    return stretcher_.blit(planes, back_.view(), to);
}

bool SurfaceDevice::Present() {
    std::lock_guard g(lock_);
    // Without a window (the desktop's device of the cache) there is nothing to show.
    if (!window_) return true;
    return window::present(window_, reinterpret_cast<const uint32_t*>(back_.bits()), back_.width(),
                           back_.height(), back_.pitch());
}

std::vector<uint32_t> SurfaceDevice::BackBuffer() const {
    std::lock_guard g(lock_);
    std::vector<uint32_t> out;
    out.reserve(size_t(back_.width()) * size_t(back_.height()));
    // Copied row by row because the pitch may be larger than the visible width; the result is
    // packed without gaps.
    for (int y = 0; y < back_.height(); ++y) {
        auto* row =
            reinterpret_cast<const uint32_t*>(back_.bits() + size_t(y) * size_t(back_.pitch()));
        out.insert(out.end(), row, row + back_.width());
    }
    return out;
}

long CDirectD3D::InitDevice(const ST_MONITOR_INFO* monitor, long width, long height, HWND hwnd) {
    // No monitor record leaves no adapter to choose.
    if (!monitor) return -1;
    // The new device is built aside and replaces the current one only once it is complete, so a
    // failure keeps the old device working.
    auto device = std::make_unique<SurfaceDevice>();
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384 ||
        !device->Init(monitor->index, int(width), int(height), hwnd)) {
        display_log("IDirect3D9_CreateDevice failed\n");
        return -1;
    }
    char text[1024];
    const std::string& d = device->description();
    // The description is cut at 512 characters, which leaves room in the 1024-byte buffer for the
    // ids and the vendor name.
    int n = snprintf(text, sizeof text, "DXVA2 (%.*s, vendor %lu(%s), device %lu, revision %lu)",
                     int(std::min<size_t>(d.size(), 512)), d.c_str(),
                     static_cast<unsigned long>(device->vendor_id()),
                     vendor_name(device->vendor_id()), 0UL, 0UL);
    if (n > 0) display_log("\n%s\n", text);
    device_ = std::move(device);
    return 0;
}

// Ending the device also frees the surfaces it made, so pointers a decoder still holds are dead
// afterwards. A second call does nothing.
long CDirectD3D::Destroy() {
    device_.reset();
    return 0;
}

// Here surface is the address of a DeviceSurface, not of pixels, and the two chroma arguments are
// ignored because the surface knows its own planes.
long CDirectD3D::FillYUV2(const uint8_t* surface, const uint8_t*, const uint8_t*, long pitch,
                          RECT* dst, RECT* src) {
    if (!device_) return -1;
    // The unsigned comparison also refuses a negative pitch, which turns into a huge value. The
    // pitch is used for this check alone; the copy goes by the surface's own.
    if (static_cast<unsigned long>(pitch) >
        static_cast<unsigned long>(device_->back_buffer_width()))
        return -1;
    return device_->StretchToBackBuffer(surface, src, dst, kClearColour) ? 0 : -1;
}

long CDirectD3D::Show() { return device_ && device_->Present() ? 0 : -1; }

}  // namespace glimra
