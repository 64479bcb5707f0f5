// The window layer's virtual key codes of the toolkit's navigation keys (Page Up and
// Down, End, Home and the arrows: base::day_scale::Key), for controls that take them.
#pragma once

namespace ui {

// The virtual key code of a toolkit key (Qt::Key); 0 for any other key.
int NavigationKey(int qt_key);

}  // namespace ui
