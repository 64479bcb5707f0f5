// Where a control sends its notifications: the parent's window handle and the
// control's dialog id, which travels as wParam.
#pragma once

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

// 0x00BBGGRR colour values of the program, as Qt colours.
inline constexpr uint32_t kColorUnset = 0xFF000000;
