// The look of every window, read from a style INI (Skin/Style/NormalBlue.ini
// under the program folder): colours, the font and a few sizes, applied to
// the whole application. Pictures of the skin are read by the controls from
// the skin folder by file name.
#pragma once

#include <cstdint>
#include <map>
#include <string>

class QApplication;
class QColor;

namespace ui {

class Skin {
public:
    // False when the file cannot be read; the defaults then stay.
    bool load(const std::string& ini_path);
    // "[Section] key" lookup; def when absent.
    std::string value(const std::string& section, const std::string& key,
                      const std::string& def = "") const;
    int int_value(const std::string& section, const std::string& key, int def) const;
    // "#RRGGBB" or "r,g,b"; def (0x00RRGGBB) when absent or malformed.
    uint32_t colour(const std::string& section, const std::string& key, uint32_t def) const;

    // Palette, font and style sheet of the application.
    void apply(QApplication& app) const;
    std::string style_sheet() const;

private:
    std::map<std::string, std::map<std::string, std::string>> values_;
};

// The skin applied last, for windows that paint with its colours.
const Skin& current_skin();

}  // namespace ui
