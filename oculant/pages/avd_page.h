// Abnormal-video detection of a channel, parameter 51: the five picture
// fault detectors (brightness, sharpness, noise, colour, scene change), each
// on or off with its sensitivity and detection interval, the master switch
// and the weekly schedule in which detection is armed (week editor).
#pragma once

#include "chooser_page.h"

namespace pages {

class CIVSAVDCfgDlg : public CChooserPage {
public:
    enum : int {
        IDC_CHANNEL = 1032,
        IDC_ENABLE = 1242,
        IDC_SCHEDULE = 1829,
        IDC_REFRESH = 1,
        IDC_SAVE = 2,
    };
    static constexpr int kDetectors = 5;
    // The on/off check, sensitivity list and interval list of each detector.
    static constexpr int kChecks[kDetectors] = {1820, 1826, 1827, 1828, 1093};
    static constexpr int kLevels[kDetectors] = {1822, 1035, 1037, 1039, 1041};
    static constexpr int kIntervals[kDetectors] = {1824, 1036, 1038, 1040, 1042};
    CIVSAVDCfgDlg(config::ParamOwner& owner, ui::Window* parent);
};

}  // namespace pages
