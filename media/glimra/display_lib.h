// Library state behind the exports: the monitor table built from the
// device enumeration and the per-monitor device cache.
#pragma once

#include <vector>

#include "glimra.h"

namespace glimra {

constexpr int kMaxMonitors = 64;

// One device as the enumeration reports it.
struct EnumeratedDevice {
    const DisplayGuid* guid;  // null for the primary display driver
    const char* description;
    const char* driver;
    HMONITOR monitor;
};

// The devices of the screen: the primary display driver, then one device per
// monitor of the window layer.
std::vector<EnumeratedDevice> enumerate_devices();

}  // namespace glimra
