// The device's general page (dialog 257, parameter 2): name, menu language,
// video standard, loop recording and output format; for NVRs also the local
// console settings in the sub-page CSysCommonNVRDlg (dialog 297).
#pragma once

#include <memory>

#include "param_page.h"

namespace pages {

// The NVR part of the record (NvrCfg); shown only for NVRs.
class CSysCommonNVRDlg : public ui::Window {
public:
    enum : int {
        IDC_IR_ID = 1361,
        IDC_STANDBY = 1053,
        IDC_BOOT_GUIDE = 1362,
        IDC_AUX_ENABLE = 1363,
        IDC_MAIN_OUT = 1035,
        IDC_MAIN_RES = 1036,
        IDC_AUX_RES = 1037,
    };
    explicit CSysCommonNVRDlg(ui::Window* parent);
    // The auxiliary screen is offered with more than one video output.
    void EnableAux(int vout_count);
    static config::FieldTable Fields();

private:
    bool aux_ = false;
};

class CSysCommonDlg : public config::CParamPage {
public:
    enum : int {
        IDC_NAME = 1048,
        IDC_LANGUAGE = 1359,
        IDC_STANDARD = 1360,
        IDC_RECYCLE = 1034,
        IDC_OUTPUT = 1361,
        IDC_NVR_GROUP = 1536,
        IDC_REFRESH = 1456,
        IDC_SAVE = 1457,
    };
    CSysCommonDlg(config::ParamOwner& owner, ui::Window* parent);
    ~CSysCommonDlg() override;

    CSysCommonNVRDlg* nvr() const { return nvr_.get(); }

    // The output format entries a VoMode capability offers (bit n: value n).
    static std::vector<config::FieldChoice> OutputChoices(uint32_t vo_mode);

protected:
    void AfterShow(const config::RecordBytes& record) override;
    config::Refusal CollectMore(config::RecordBytes& record) override;
    void AfterStatus(const config::PageStatus& status) override;
    std::string RefusalLine(const config::Refusal& refusal) const override;
    QWidget* RefusalControl(const config::Refusal& refusal) const override;
    std::vector<Section> Sections() const override;

private:
    bool nvr_refused_ = false;  // the last refusal came from the NVR part
    std::unique_ptr<CSysCommonNVRDlg> nvr_;
    std::vector<config::FieldChoice> outputs_;
};

}  // namespace pages
