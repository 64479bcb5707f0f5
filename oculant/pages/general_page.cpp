/*
 * Shows one record through two field tables: the base page handles the general fields, and the
 * overrides carry the NVR fields through a sub-page with its own controls. The sub-page is built
 * only when the device type is 1, so nvr_ may be null and the overrides allow for that. On saving,
 * CollectMore writes the NVR fields into the same record and notes in nvr_refused_ whether they
 * were refused. RefusalLine and RefusalControl read that flag to choose the table and window a
 * refusal belongs to.
 */
#include "general_page.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QVBoxLayout>

#include "device_obj_mgr.h"
#include "language.h"
#include "page_binder.h"
#include "pt_settings_host.h"

namespace pages {
namespace {

using B = _NET_DEV_BASECFG;
using G = CSysCommonDlg;
using N = CSysCommonNVRDlg;

const config::FieldChoice kLanguages[] = {{0, "简体中文", 0}, {0, "English", 1}};
const config::FieldChoice kStandards[] = {{0, "PAL", 0}, {0, "NTSC", 1}};
const config::FieldChoice kRecycle[] = {{272, nullptr, 0}, {273, nullptr, 1}};
const config::FieldChoice kMainOutputs[] = {{0, "CVBS", 0}, {0, "VGA", 1}, {0, "HDMI", 2}};
const config::FieldChoice kResolutions[] = {
    {0, "1024x768 60HZ", 0},  {0, "1280x1024 60HZ", 1}, {0, "1440x900 60HZ", 2},
    {0, "1280x720 50HZ", 3},  {0, "1280x720 60HZ", 4},  {0, "1920x1080 50HZ", 5},
    {0, "1920x1080 60HZ", 6},
};
// Output formats by VoMode bit. Bit 4 names no format of its own in the
// device's documents; it sits between 720P50 and 1080P25, so 720P60.
const char* const kOutputNames[] = {"cvbs",    "720P25",  "720P30",  "720P50", "720P60",
                                    "1080P25", "1080P30", "1080P50", "1080P60"};

// The output format has no fixed choices here because they depend on the device; the constructor
// fills that list from the VoMode capability.
const config::FieldSpec kFields[] = {
    CFG_TEXT(B, DevName, G::IDC_NAME, 537),
    CFG_CHOICE(B, Language, G::IDC_LANGUAGE, 820, kLanguages),
    CFG_CHOICE(B, VideoMode, G::IDC_STANDARD, 821, kStandards),
    CFG_CHOICE(B, RecordRecycle, G::IDC_RECYCLE, 827, kRecycle),
    CFG_CHOICE(B, VoMode, G::IDC_OUTPUT, 1248, {}),
};

// These control ids belong to the sub-page's window and may repeat ids of the main page: IDC_IR_ID
// and IDC_OUTPUT are both 1361. A lookup must therefore go to the right window.
const config::FieldSpec kNvrFields[] = {
    CFG_NUMBER(B, DevIRId, N::IDC_IR_ID, 824, 0, 99),
    CFG_NUMBER(B, StandbyTime, N::IDC_STANDBY, 825, 0, 255),
    CFG_CHECK(B, BootGuide, N::IDC_BOOT_GUIDE, 822),
    CFG_CHOICE(B, MainVideoOut, N::IDC_MAIN_OUT, 826, kMainOutputs),
    CFG_CHOICE(B, MainResolution, N::IDC_MAIN_RES, 828, kResolutions),
    CFG_CHECK(B, AuxEnable, N::IDC_AUX_ENABLE, 823),
    CFG_CHOICE(B, AuxResolution, N::IDC_AUX_RES, 2334, kResolutions),
};

const config::PageSpec kSpec{2, sizeof(B), kFields};

constexpr uint8_t kDevTypeNvr = 1;

}  // namespace

CSysCommonNVRDlg::CSysCommonNVRDlg(ui::Window* parent) : ui::Window(parent) {
    auto* layout = new QFormLayout(widget());
    config::BuildControls(*this, kNvrFields, layout);
}

config::FieldTable CSysCommonNVRDlg::Fields() { return kNvrFields; }

// One output or none greys both auxiliary controls; two or more make them usable.
void CSysCommonNVRDlg::EnableAux(int vout_count) {
    aux_ = vout_count > 1;
    enable_item(IDC_AUX_ENABLE, aux_);
    enable_item(IDC_AUX_RES, aux_);
}

std::vector<config::FieldChoice> CSysCommonDlg::OutputChoices(uint32_t vo_mode) {
    std::vector<config::FieldChoice> out;
    // The bit number becomes the stored value, so 0x21 gives "cvbs" with value 0 and "1080P25"
    // with value 5. Bits above 8 are ignored; the bound must match the length of kOutputNames.
    for (int bit = 0; bit < 9; ++bit)
        if (vo_mode & (1u << bit)) out.push_back({0, kOutputNames[bit], bit});
    return out;
}

CSysCommonDlg::CSysCommonDlg(config::ParamOwner& owner, ui::Window* parent)
    : CParamPage(owner, parent, kSpec) {
    const _NET_DEV_CAPABILITIES& caps = owner.device().Capability;
    outputs_ = OutputChoices(uint32_t(caps.VoMode));
    config::FillChoices(item(IDC_OUTPUT), outputs_);
    auto* group = new QGroupBox("NVR");
    add_item(IDC_NVR_GROUP, group);
    content()->addWidget(group);
    if (caps.DevType == kDevTypeNvr) {
        auto* layout = new QVBoxLayout(group);
        layout->setContentsMargins(5, 15, 5, 15);
        nvr_ = std::make_unique<CSysCommonNVRDlg>(this);
        layout->addWidget(nvr_->widget());
        nvr_->EnableAux(caps.VoutCount);
    } else {
        group->hide();
    }
    AddButtons(IDC_REFRESH, IDC_SAVE);
}

CSysCommonDlg::~CSysCommonDlg() = default;

// The base page knows nothing of kNvrFields, so they are read from the record here and shown in
// the sub-page, with the record's given map passed along.
void CSysCommonDlg::AfterShow(const config::RecordBytes& record) {
    if (!nvr_) return;
    config::Form form;
    config::ReadFields(kNvrFields, record.data(), record.size(), form, 0, record.given());
    config::ShowForm(*nvr_, kNvrFields, form);
}

std::vector<config::CParamPage::Section> CSysCommonDlg::Sections() const {
    std::vector<Section> out = CParamPage::Sections();
    if (nvr_) out.push_back({nvr_.get(), kNvrFields, 0, 0});
    return out;
}

config::Refusal CSysCommonDlg::CollectMore(config::RecordBytes& record) {
    // Cleared first, so a pass without an NVR refusal does not leave the flag of an earlier one
    // standing.
    nvr_refused_ = false;
    if (!nvr_) return {};
    config::Refusal r = config::WriteFields(kNvrFields, config::CollectForm(*nvr_, kNvrFields),
                                            record.data(), record.size(), 0, record.given());
    nvr_refused_ = bool(r);
    return r;
}

void CSysCommonDlg::AfterStatus(const config::PageStatus&) {
    if (!nvr_) return;
    // The sub-page is switched as a whole, then EnableAux applies the output count again, so a
    // device with one output keeps its auxiliary controls grey while the rest is usable.
    const bool enabled = !controller().loaded().empty() && !controller().Busy();
    nvr_->widget()->setEnabled(enabled);
    if (enabled) nvr_->EnableAux(owner().device().Capability.VoutCount);
}

std::string CSysCommonDlg::RefusalLine(const config::Refusal& refusal) const {
    return nvr_refused_ ? config::RefusalText(kNvrFields, refusal)
                        : CParamPage::RefusalLine(refusal);
}

// The control id alone does not tell the windows apart, since 1361 exists in both, so the flag
// decides where to look.
QWidget* CSysCommonDlg::RefusalControl(const config::Refusal& refusal) const {
    return nvr_refused_ ? nvr_->item(refusal.control) : CParamPage::RefusalControl(refusal);
}

}  // namespace pages
