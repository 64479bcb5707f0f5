#include "direct_d3d.h"

#include "display_log.h"

namespace glimra {

long CDirectD3D::InitDevice(const ST_MONITOR_INFO* monitor, long width, long, HWND) {
    // No monitor record leaves no adapter to choose.
    if (!monitor) return -1;
    back_buffer_width_ = static_cast<unsigned long>(width);
    // The runtime that would provide the device is not part of this platform.
    display_log("Cannot locate reference to Direct3DCreate9 ABI in DLL\n");
    return -1;
}

long CDirectD3D::Destroy() {
    device_ = nullptr;
    return 0;
}

long CDirectD3D::FillYUV2(const uint8_t*, const uint8_t*, const uint8_t*, long pitch, RECT*,
                          RECT*) {
    if (static_cast<unsigned long>(pitch) > back_buffer_width_) return -1;
    // Without a device the scene cannot be drawn.
    return -1;
}

long CDirectD3D::Show() { return -1; }

}  // namespace glimra
