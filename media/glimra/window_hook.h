// A card's attachment to its window. Where a card once replaced the window's
// procedure, it now watches the window's events through the window layer;
// the window's "user data" (the card attached last) lives in a table guarded
// by the library's process-wide mutex.
#pragma once

#include "window/native_window.h"

namespace glimra {

class WindowHook {
public:
    WindowHook() = default;
    WindowHook(const WindowHook&) = delete;
    WindowHook& operator=(const WindowHook&) = delete;
    ~WindowHook() { detach(); }

    // Undoes an earlier attachment of this hook, then attaches `card` to the
    // window. False when the window cannot be watched.
    bool attach(HWND hwnd, const void* card);
    // Gives the window back; its user data is cleared when it still names this card.
    void detach();
    bool attached() const { return hwnd_ != nullptr; }

    // The card attached last to a window, or null.
    static const void* card_of(HWND hwnd);

private:
    HWND hwnd_ = nullptr;
    const void* card_ = nullptr;
    int observer_ = 0;
};

}  // namespace glimra
