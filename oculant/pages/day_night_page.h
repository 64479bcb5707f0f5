// Day/night switching of a channel (IR-cut filter), parameter 35: the
// switching type the device offers (its DayNightCap bits), and the settings
// of the chosen type: a level or a light threshold (type 2, by the device's
// threshold bit), four night segments of a day (type 3), the trigger state
// of an alarm input (type 4). Written by Save only.
#pragma once

#include "chooser_page.h"

namespace config {
class CTimeSegmentDlg;
}

namespace pages {

class CDayNightDlg : public CChooserPage {
public:
    enum : int {
        IDC_TYPE = 1032,
        IDC_LEVEL = 1033,
        IDC_TRIGGER = 1034,
        IDC_SIGNAL = 2059,
        IDC_THRESHOLD = 1053,
        IDC_SEGMENTS = 1505,
        IDC_CHANNEL = 1035,
        IDC_REFRESH = 1,
        IDC_SAVE = 2,
    };
    static constexpr uint32_t kThresholdBit = 0x00010000;
    CDayNightDlg(config::ParamOwner& owner, ui::Window* parent);

    config::CTimeSegmentDlg& segments() { return *segments_; }
    // Shows the settings of the selected type only (none without one).
    void ShowTypeSettings();

protected:
    void ShowMore(const config::RecordBytes& record) override;
    config::Refusal CollectOwn(config::RecordBytes& record) override;
    void StatusMore(bool usable) override;
    std::string RefusalLine(const config::Refusal& refusal) const override;
    QWidget* RefusalControl(const config::Refusal& refusal) const override;

private:
    void ShowRow(int control, bool visible);
    config::CTimeSegmentDlg* segments_ = nullptr;
    bool threshold_mode_ = false;
};

}  // namespace pages
