// The device's serial port page (dialog 291, parameter 34): per port its
// work mode and line settings. The port list holds the device's RS-232 and
// RS-485 ports; choosing one reads its record (the port is the request's
// index; a save goes to the port as its channel). A work mode the list has
// no entry for is shown as none and goes back unchanged.
#pragma once

#include "param_page.h"

namespace pages {

class CSerialCfgDlg : public config::CParamPage {
public:
    enum : int {
        IDC_PORT = 1033,
        IDC_MODE = 1032,
        IDC_BAUD = 1034,
        IDC_DATA = 1035,
        IDC_STOP = 1036,
        IDC_PARITY = 1037,
        IDC_FLOW = 1038,
        IDC_REFRESH = 1,
        IDC_SAVE = 2,
    };
    static constexpr int kTextNoPort = 2404;

    CSerialCfgDlg(config::ParamOwner& owner, ui::Window* parent);

    int ports() const { return ports_; }
    void Open() override;
    // Reads the settings of another port (unsaved edits of the last one go).
    void ChoosePort(int port);

protected:
    void AfterStatus(const config::PageStatus& status) override;

private:
    int ports_ = 0;
};

}  // namespace pages
