// The about box: the program's name and version from the settings, and the
// hot line, web site and copyright when the settings carry a hot line.
#pragma once

#include <string>

#include "ui/ui_window.h"

class CSystemConfig;

namespace app {

class CAboutDlg : public ui::Dialog {
public:
    enum : int {
        IDC_PRODUCT_LABEL = 1130,
        IDC_PRODUCT = 1330,
        IDC_VERSION_LABEL = 1331,
        IDC_VERSION = 1131,
        IDC_HOTLINE_LABEL = 1881,
        IDC_HOTLINE = 1882,
        IDC_WEBSITE_LABEL = 1883,
        IDC_WEBSITE = 1884,
        IDC_COPYRIGHT_LABEL = 1329,
        IDC_COPYRIGHT = 1885,
    };
    CAboutDlg(const CSystemConfig& config, ui::Window* parent);

    // Only web addresses are opened from the link; other targets are refused.
    static bool IsWebAddress(const std::string& url);
};

}  // namespace app
