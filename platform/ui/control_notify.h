// Where a control sends its notifications: the parent's window handle and the
// control's dialog id, which travels as wParam. Also the program's colour
// values (0x00BBGGRR) as the toolkit's colours.
#pragma once

#include <QColor>
#include <cstdint>

#include "window/native_window.h"

struct CControlNotify {
    HWND parent = nullptr;
    int id = 0;

    // Posted, never sent: the parent handles it after the control's own event.
    bool Post(uint32_t msg, intptr_t lparam) const {
        return parent && window::post(parent, msg, uintptr_t(id), lparam);
    }
};

// A colour that is not set.
inline constexpr uint32_t kColorUnset = 0xFF000000;

inline QColor QColorOfRef(uint32_t c) {
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}
inline uint32_t RefOfQColor(const QColor& c) {
    return uint32_t(c.red()) | (uint32_t(c.green()) << 8) | (uint32_t(c.blue()) << 16);
}
