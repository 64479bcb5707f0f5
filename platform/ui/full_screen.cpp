/*
 * Covers a window's whole screen with the window, and later puts it back from the place saved.
 */
#include "ui/full_screen.h"

#include <QScreen>
#include <QWidget>

namespace ui {

WindowedPlace enter_full_screen(QWidget* window) {
    // Read first, since going full screen changes both values.
    WindowedPlace place{window->geometry(), window->isMaximized()};
    window->showFullScreen();
    if (QScreen* screen = window->screen()) window->setGeometry(screen->geometry());
    return place;
}

void leave_full_screen(QWidget* window, const WindowedPlace& place) {
    if (place.maximised) {
        window->showMaximized();
        return;
    }
    window->showNormal();
    window->setGeometry(place.geometry);
}

}  // namespace ui
