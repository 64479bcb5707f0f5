// Full screen for a top-level window on every X server: the toolkit's
// full-screen state, and the window's screen covered by the window itself.
// Without a window manager that knows that state (a bare X server, some
// kiosk set-ups) the window would keep its size and place, leaving the
// screen around it uncovered.
#pragma once

#include <QRect>

class QWidget;

namespace ui {

// What leaving full screen gives back.
struct WindowedPlace {
    QRect geometry;
    bool maximised = false;
};

// Shows `window` full screen over its screen; returns its place before.
WindowedPlace enter_full_screen(QWidget* window);
// Back to the place enter_full_screen returned.
void leave_full_screen(QWidget* window, const WindowedPlace& place);

}  // namespace ui
