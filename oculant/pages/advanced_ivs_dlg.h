// The analysis settings shared by every perimeter and trip-wire rule (the
// analysis block of parameter 52): analysis frame rate, detection
// resolution, sensitivity, face detection, object enter and exit, and the
// smallest and largest object as a share of the picture. The dialog edits
// its own copy of the block; the rule page takes it back after OK and sends
// it with its own Save. Values the operator did not change come back as
// they went in (a frame rate or resolution code the lists do not hold too).
#pragma once

#include "bodies/pt_image_analysis.h"
#include "param_fields.h"
#include "ui/ui_window.h"

namespace pages {

class CAdvancedIVSParamDlg : public ui::Dialog {
public:
    enum : int {
        IDC_FPS = 1032,
        IDC_QUALITY = 1034,
        IDC_FACE = 1033,
        IDC_ENTER_EXIT = 1035,
        IDC_SENSITIVITY = 1022,
        IDC_WIDTH_MIN = 1023,
        IDC_WIDTH_MAX = 1024,
        IDC_HEIGHT_MIN = 1025,
        IDC_HEIGHT_MAX = 1026,
        IDC_OK = 1,
        IDC_CANCEL = 2,
    };
    CAdvancedIVSParamDlg(const _NET_DEV_PEAOSC_ANALYTICS& params, ui::Window* parent);

    // The block as edited (after OK; before it, as given).
    void GetParams(_NET_DEV_PEAOSC_ANALYTICS& out) const { out = params_; }
    // Takes the edited values into the block and closes; a value that does
    // not fit keeps the dialog open with a balloon at its control.
    void on_ok() override;
    const config::Refusal& refusal() const { return refusal_; }
    static config::FieldTable Fields();

private:
    _NET_DEV_PEAOSC_ANALYTICS params_;
    config::Refusal refusal_;
};

}  // namespace pages
