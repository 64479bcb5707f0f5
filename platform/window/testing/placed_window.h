// A recording window at a chosen place on the screen, for tests of code that
// follows windows across monitors.
#pragma once

#include "window/testing/recording_window.h"

namespace window {

class PlacedWindow : public RecordingWindow {
public:
    explicit PlacedWindow(Rect r) : RecordingWindow(Size{r.width(), r.height()}), rect_(r) {}
    Rect screen_rect() const override { return rect_; }

private:
    Rect rect_;
};

}  // namespace window
