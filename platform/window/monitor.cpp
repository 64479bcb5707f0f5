/*
 * Turns positions in the monitors() list into handles and back, and picks a window's monitor by
 * overlap; a handle is index + 1, so null never names a monitor.
 */
#include "window/monitor.h"

#include <algorithm>

namespace window {

HMONITOR monitor_handle(size_t index) {
    if (index >= monitors().size()) return nullptr;
    return reinterpret_cast<HMONITOR>(index + 1);
}

HMONITOR monitor_from_window(HWND h, bool nearest) {
    Rect r;
    if (!screen_rect(h, &r)) return nullptr;
    auto list = monitors();
    long long best_area = 0;
    size_t best = list.size();
    for (size_t i = 0; i < list.size(); ++i) {
        const Rect& m = list[i].rect;
        long long w = std::min(r.right, m.right) - std::max(r.left, m.left);
        long long hgt = std::min(r.bottom, m.bottom) - std::max(r.top, m.top);
        // Both sides are tested because two negative gaps would multiply to a positive area. At
        // equal height, 120 pixels of width on one monitor lose to 280 on another; ties keep the
        // earlier.
        if (w > 0 && hgt > 0 && w * hgt > best_area) {
            best_area = w * hgt;
            best = i;
        }
    }
    if (best < list.size()) return monitor_handle(best);
    if (!nearest) return nullptr;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].primary) return monitor_handle(i);
    return monitor_handle(0);
}

bool monitor_rect(HMONITOR m, Rect* out) {
    auto pos = reinterpret_cast<uintptr_t>(m);
    auto list = monitors();
    if (pos == 0 || pos > list.size() || !out) return false;
    *out = list[pos - 1].rect;
    return true;
}

}  // namespace window
