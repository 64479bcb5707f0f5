/*
 * Finds a toolkit navigation key in a fixed table and gives its virtual key code.
 */
#include "ui/navigation_keys.h"

#include <Qt>

#include "base/day_scale.h"

namespace ui {

int NavigationKey(int qt_key) {
    using namespace base::day_scale;
    static constexpr struct {
        int qt, key;
    } kKeys[] = {{Qt::Key_PageUp, kPageUp}, {Qt::Key_PageDown, kPageDown}, {Qt::Key_End, kEnd},
                 {Qt::Key_Home, kHome},     {Qt::Key_Left, kLeft},         {Qt::Key_Up, kUp},
                 {Qt::Key_Right, kRight},   {Qt::Key_Down, kDown}};
    // Linear search: Qt::Key_Home stops at the fourth pair, giving kHome.
    for (const auto& k : kKeys)
        if (k.qt == qt_key) return k.key;
    return 0;
}

}  // namespace ui
