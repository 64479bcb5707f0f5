// Pop-up menus whose items carry command ids, as the owner-drawn and context
// menus of the program use them.
#pragma once

#include <memory>
#include <string>
#include <vector>

class QMenu;

namespace ui {

class Window;

inline constexpr unsigned MF_STRING = 0x0, MF_GRAYED = 0x1, MF_CHECKED = 0x8, MF_SEPARATOR = 0x800;

class Menu {
public:
    Menu();
    ~Menu();
    Menu(const Menu&) = delete;
    Menu& operator=(const Menu&) = delete;

    void append(int id, const std::string& text, unsigned flags = MF_STRING);
    void append_separator();
    // A sub-menu owned by this menu.
    Menu& append_popup(const std::string& text);

    void check(int id, bool checked);
    void enable(int id, bool enabled);
    bool is_checked(int id) const;
    bool is_enabled(int id) const;
    int count() const;

    // Shows the menu at a screen point and waits. With return_command the
    // chosen id is returned (0 for none); otherwise it goes to the owner as
    // WM_COMMAND and 0 is returned.
    int track_popup(Window* owner, int x, int y, bool return_command = true);

    QMenu* qmenu() const { return menu_.get(); }

private:
    std::unique_ptr<QMenu> menu_;
    std::vector<std::unique_ptr<Menu>> subs_;
};

}  // namespace ui
