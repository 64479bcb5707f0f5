// Monitor handles for libraries that place pictures per monitor: which
// monitor a window lies on and that monitor's rectangle.
#pragma once

#include <cstddef>

#include "window/native_window.h"

struct NativeMonitor;
using HMONITOR = NativeMonitor*;

namespace window {

// The handle of monitors()[index]; null past the end. Handles are 1-based
// positions, so they stay the same while the monitor list does.
HMONITOR monitor_handle(size_t index);

// The monitor holding the largest part of the window. A window on no monitor
// gives null, or the primary monitor when `nearest` is set; a stale window
// handle gives null.
HMONITOR monitor_from_window(HWND h, bool nearest);

// The monitor's rectangle on the screen; false for a handle not in the list.
bool monitor_rect(HMONITOR m, Rect* out);

}  // namespace window
