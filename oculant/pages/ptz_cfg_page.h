// The PTZ configuration page (parameter 33, by channel): the serial port and
// address of the camera's PTZ head, its protocol and line settings and the
// pass-through mode. A value the device reported that no list entry carries
// (a baud rate of 14400) is shown as no selection and goes back as it came
// unless the operator picks one.
#pragma once

#include "chooser_page.h"

namespace pages {

class CPTZCfgDlg : public CChooserPage {
public:
    enum : int {
        IDC_CHANNEL = 1032,
        IDC_SERIAL_NO = 1051,
        IDC_PTZ_ADDR = 1048,
        IDC_PROTOCOL = 1033,
        IDC_BAUD_RATE = 1034,
        IDC_DATA_BITS = 1035,
        IDC_STOP_BITS = 1036,
        IDC_PARITY = 1037,
        IDC_FLOW_CONTROL = 1038,
        IDC_BYPASS = 1039,
        IDC_NOTE = 2060,
        IDC_REFRESH = 1,
        IDC_SAVE = 2,
    };
    CPTZCfgDlg(config::ParamOwner& owner, ui::Window* parent);
};

// Registers the PTZ pages.
void AddPtzPages(config::PageRegistry& registry);

}  // namespace pages
