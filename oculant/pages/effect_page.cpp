// The video input effect page and what every page of the image frame that
// writes each change shares.
#include <cstring>

#include "image_pages.h"
#include "pt_codec.h"
#include "pt_encode_cfg.h"

// The effect record's header also declares a PTZ record of its own that
// clashes with the device access API's: it is read into a namespace.
namespace ptbody {
#include "bodies/pt_control_ptz_encode.h"
}
using ptbody::_NET_DEV_VIDEO_INPUT_EFFECT;

namespace pages {
namespace {

// ---- video input effect (10) ----
using E = _NET_DEV_VIDEO_INPUT_EFFECT;
using PE = CFrontVideoInputEffectDlg;
const config::FieldSpec kEffectFields[] = {
    CFG_SLIDER(E, Contrast, PE::IDC_CONTRAST, 131, 0, 255),
    CFG_SLIDER(E, Bright, PE::IDC_BRIGHT, 130, 0, 255),
    CFG_SLIDER(E, Hue, PE::IDC_HUE, 133, 0, 255),
    CFG_SLIDER(E, Saturation, PE::IDC_SATURATION, 132, 0, 255),
    CFG_SLIDER(E, Sharpness, PE::IDC_SHARPNESS, 770, 0, 255),
};
const config::PageSpec kEffectSpec{10, sizeof(E), kEffectFields};
const CLiveImagePage::Gate kEffectGates[] = {
    {PE::IDC_CONTRAST, 0x04},   {PE::IDC_BRIGHT, 0x02},    {PE::IDC_HUE, 0x08},
    {PE::IDC_SATURATION, 0x10}, {PE::IDC_SHARPNESS, 0x20},
};

}  // namespace

// ---- pages that write every change ------------------------------------------------

CLiveImagePage::CLiveImagePage(config::ParamOwner& owner, ui::Window* parent,
                               const config::PageSpec& spec, std::span<const Gate> gates)
    : CParamPage(owner, parent, spec), gates_(gates) {
    WriteEveryChange();
}

void CLiveImagePage::EnableByCapability(uint32_t ima) {
    ima_ = ima;
    ApplyGates();
}

void CLiveImagePage::WriteDefaults() {
    mode_ = 1;
    WriteChange();
}

bool CLiveImagePage::Offered(int control) const {
    for (const Gate& g : gates_)
        if (g.control == control) return (ima_ & g.bit) != 0;
    return true;
}

void CLiveImagePage::ApplyGates() {
    const bool usable =
        !controller().loaded().empty() &&
        (!controller().Busy() || controller().status().state == config::PageState::kSaving);
    for (const Gate& g : gates_) enable_item(g.control, usable && (ima_ & g.bit) != 0);
}

config::Refusal CLiveImagePage::CollectMore(config::RecordBytes& record) {
    // The record's first word: 1 for the defaults, 0 for a change.
    const int32_t mode = mode_;
    memcpy(record.data(), &mode, sizeof mode);
    mode_ = 0;
    return {};
}

CFrontVideoInputEffectDlg::CFrontVideoInputEffectDlg(config::ParamOwner& owner, ui::Window* parent)
    : CLiveImagePage(owner, parent, kEffectSpec, kEffectGates) {}

}  // namespace pages
