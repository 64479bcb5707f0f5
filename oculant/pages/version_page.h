// The device's version page (dialog 196, parameter 1): identity and software
// versions, read only. The device container opens on it.
#pragma once

#include "param_page.h"

namespace pages {

class CSysInfoBase : public config::CParamPage {
public:
    enum : int {
        IDC_DEV_TYPE = 1052,
        IDC_SERIAL = 1051,
        IDC_SOFTWARE = 1056,
        IDC_SOFTWARE_DATE = 1055,
        IDC_DSP = 1057,
        IDC_DSP_DATE = 1058,
        IDC_PANEL = 1053,
        IDC_HARDWARE = 1060,
        IDC_COMPANY = 1061,
        IDC_ADDRESS = 1062,
        IDC_REFRESH = 1006,
    };
    CSysInfoBase(config::ParamOwner& owner, ui::Window* parent);

protected:
    void AfterShow(const config::RecordBytes& record) override;
};

}  // namespace pages
