// The toolkit's own texts (standard buttons, file dialogs, context menus of
// edits) and its locale (the dates and file kinds of file dialogs, numbers) in
// the program's language.
#pragma once

#include <optional>
#include <string>

namespace ui {

// Loads the toolkit's translation for a locale such as "zh_CN" from the
// system's translation folder and installs it, replacing the one installed
// before; "" (or a locale without a translation) leaves the toolkit's English.
// Texts the toolkit looks up under a context the installed translation does not
// have yet (a file's kind, "Folder", moved from the file dialog's) are looked up
// under their former one. Call on the GUI thread once the application object
// exists. True when a translation is installed now.
bool InstallToolkitTranslation(const std::string& locale);

// The program's locale for the toolkit, such as "zh_CN" or "en_US". The toolkit
// reads the system's locale from the environment once, while the application
// object is made, and its file dialogs show dates in that locale whatever the
// default locale says: made before the application object, this puts the locale
// in the environment; Take(), once the application object exists, makes it the
// default locale too and gives the environment and the C library's locale back
// as they were (programs started later get the user's). "" changes nothing.
class ProgramLocale {
public:
    explicit ProgramLocale(std::string locale);
    ~ProgramLocale();
    ProgramLocale(const ProgramLocale&) = delete;
    ProgramLocale& operator=(const ProgramLocale&) = delete;
    void Take();

private:
    void Restore();
    std::string locale_;
    std::optional<std::string> lc_all_;  // the environment's before
    bool restored_ = false;
};

}  // namespace ui
