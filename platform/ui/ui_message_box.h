// Message boxes of the operator program: a modal box with a caption, a text,
// an icon and the buttons the type asks for; returns the button's id.
#pragma once

#include <functional>
#include <string>

namespace ui {

class Window;

inline constexpr unsigned MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_YESNOCANCEL = 0x3, MB_YESNO = 0x4,
                          MB_RETRYCANCEL = 0x5;
inline constexpr unsigned MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30,
                          MB_ICONINFORMATION = 0x40;

int message_box(Window* parent, const std::string& text, const std::string& caption,
                unsigned type = MB_OK);

// Tests answer boxes without a screen: the hook gets the box and returns the
// button id. An empty hook restores the real box.
using MessageBoxHook =
    std::function<int(const std::string& text, const std::string& caption, unsigned type)>;
void set_message_box_hook(MessageBoxHook hook);

}  // namespace ui
