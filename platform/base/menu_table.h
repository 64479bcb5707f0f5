// A context menu as data: what a right click offers, decided by plain code and
// tested without a screen; the window turns the table into a pop-up.
#pragma once

#include <vector>

namespace base {

struct MenuEntry {
    int command = 0;  // 0: a separator
    int text = 0;     // language text
    bool grey = false;
    bool checked = false;
    int tip = 0;  // language text of the tooltip, 0 for none
    bool operator==(const MenuEntry&) const = default;
};

struct MenuTable {
    int item_width = 0, item_height = 0;
    std::vector<MenuEntry> entries;  // empty: no menu opens
};

}  // namespace base
