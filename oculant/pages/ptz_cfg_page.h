// The PTZ configuration page (parameter 33, by channel): the serial port and
// address of the camera's PTZ head, its protocol and line settings and the
// pass-through mode. A value the device reported that no list entry carries
// (a baud rate of 14400) is shown as no selection and goes back as it came
// unless the operator picks one.
#pragma once

#include <memory>
#include <string>
#include <vector>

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

// The park action page (parameter 31, by channel): what the camera does after
// it was left alone for the waiting time. The number list offers the channel's
// valid presets, cruises or patterns (read after the record) for the action
// type; a type that needs a number is not saved without one.
class CParkActionCfgDlg : public CChooserPage {
public:
    enum : int {
        IDC_CHANNEL = 1032,
        IDC_ENABLE = 1737,
        IDC_WAIT = 1048,
        IDC_ACTION = 1033,
        IDC_NUMBER = 1034,
        IDC_REFRESH = 1,
        IDC_SAVE = 2,
    };
    CParkActionCfgDlg(config::ParamOwner& owner, ui::Window* parent);
    ~CParkActionCfgDlg() override;
    // The numbers the list offers for an action type, in list order.
    const std::vector<int>& Numbers(int action) const;

protected:
    void AfterShow(const config::RecordBytes& record) override;
    config::Refusal CollectMore(config::RecordBytes& record) override;

private:
    void FillNumbers(int action, int number);
    void OnActionPicked();
    // Valid presets (1), cruises (2) and patterns (5) of the shown channel.
    std::vector<int> presets_, cruises_, patterns_;
    std::vector<std::string> labels_;
    std::vector<config::FieldChoice> choices_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Registers the PTZ pages.
void AddPtzPages(config::PageRegistry& registry);

}  // namespace pages
