// The camera module (zoom block) behind a channel, parameter 56: focus,
// white balance, exposure, picture effect, compensation, noise reduction,
// gamma, defog, spot metering, brightness and contrast of one module, beside
// the channel's live picture. Written by Save only; what the page does not
// show (gains, shutter, iris, aperture, the module's address) goes back as
// the device sent it.
#pragma once

#include <memory>

#include "chooser_page.h"
#include "live_picture.h"

namespace pages {

class CCameraCfgDlg : public CChooserPage {
public:
    enum : int {
        IDC_CHANNEL = 1032,
        IDC_MODULE = 1035,
        IDC_FOCUS_MODE = 1033,
        IDC_FOCUS_LIMIT = 1034,
        IDC_AWB = 1381,
        IDC_AE_MODE = 1036,
        IDC_EFFECT = 1037,
        IDC_AE_COMP = 1038,
        IDC_BLC = 1041,
        IDC_WDR = 1042,
        IDC_DENOISE = 1043,
        IDC_FREEZE = 1044,
        IDC_GAMMA = 1045,
        IDC_DEFOG = 1046,
        IDC_SPOT = 1039,
        IDC_SLOW_SHUTTER = 1040,
        IDC_BRIGHTNESS = 2074,
        IDC_CONTRAST = 1022,
        IDC_SPOT_X = 2079,
        IDC_SPOT_Y = 2082,
        IDC_BYPASS_ZOOM = 2076,
        IDC_VIDEO = 2077,
        IDC_REFRESH = 1,
        IDC_SAVE = 2,
    };
    CCameraCfgDlg(config::ParamOwner& owner, ui::Window* parent);
    ~CCameraCfgDlg() override;
    LivePicture& picture() { return *picture_; }

protected:
    void BeforeLoad(uint32_t channel) override { picture_->SetChannel(channel); }
    void ShowMore(const config::RecordBytes&) override { SpotRule(); }
    void StatusMore(bool) override { SpotRule(); }

private:
    // The spot position is usable only with spot metering on.
    void SpotRule();
    std::unique_ptr<LivePicture> picture_;
};

}  // namespace pages
