// The device's port page (dialog 217, parameter 5): its four service ports.
// When the device took a new signalling port, the program's records of the
// device (the run-time record and the stored row) follow it; a port the
// device refused or never answered changes nothing here.
#pragma once

#include "param_page.h"

namespace pages {

class CNetPortDlg : public config::CParamPage {
public:
    enum : int {
        IDC_MSG = 1048,
        IDC_RTSP = 1049,
        IDC_HTTP = 1055,
        IDC_RTMP = 1051,
        IDC_NOTE = 1775,
        IDC_REFRESH = 1437,
        IDC_SAVE = 1438,
    };
    CNetPortDlg(config::ParamOwner& owner, ui::Window* parent);

protected:
    config::Refusal CollectMore(config::RecordBytes& record) override;

private:
    void Saved(const config::Answer& answer);

    int32_t sent_port_ = 0;  // the signalling port of the save under way, 0: unchanged
};

}  // namespace pages
