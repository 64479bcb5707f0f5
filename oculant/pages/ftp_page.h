// The device's FTP page (dialog 254, parameter 42): the server the device
// uploads pictures and recordings to, its log-in (the password is
// write-only) and the directory layout on it.
#pragma once

#include "param_page.h"

namespace pages {

class CNetFTPDlg : public config::CParamPage {
public:
    enum : int {
        IDC_ADDRESS = 1048,
        IDC_PORT = 1338,
        IDC_USER = 1339,
        IDC_PASSWORD = 1340,
        IDC_DIR_LEVEL = 1341,
        IDC_TOP_MODE = 1034,
        IDC_SUB_MODE = 1035,
        IDC_ANONYMOUS = 1342,
        IDC_TOP_CUSTOM = 1051,
        IDC_SUB_CUSTOM = 1052,
        IDC_REFRESH = 1540,
        IDC_SAVE = 1541,
    };
    CNetFTPDlg(config::ParamOwner& owner, ui::Window* parent);

    // The controls the directory choices and the anonymous log-in leave in use.
    void Follow();

protected:
    void AfterShow(const config::RecordBytes& record) override;
    void AfterStatus(const config::PageStatus& status) override;
};

}  // namespace pages
