// The toolkit's own texts (standard buttons, file dialogs, context menus of
// edits) in the program's language.
#pragma once

#include <string>

namespace ui {

// Loads the toolkit's translation for a locale such as "zh_CN" from the
// system's translation folder and installs it, replacing the one installed
// before; "" (or a locale without a translation) leaves the toolkit's English.
// Call on the GUI thread once the application object exists. True when a
// translation is installed now.
bool InstallToolkitTranslation(const std::string& locale);

}  // namespace ui
