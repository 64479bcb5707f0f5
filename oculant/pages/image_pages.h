// The image settings of a channel, as the tab frame of both containers shows
// them beside the channel's live picture:
// - CFrontVideoInputEffectDlg (parameter 10): contrast, brightness, hue,
//   saturation, sharpness;
// - CFrontCameraParamDlg (12): mirror, flip, scene, anti-flicker, wide
//   dynamic range, noise reduction, lens correction, defog, rotation,
//   shutter, white balance, backlight, freeze, highlight, exposure level,
//   ISO, gamma, focus mode;
// - CFrontCameraDisDlg (55): image stabilisation, on devices whose image
//   capability word has a stabilisation bit.
// The first two write every change at once (merged while a write is under
// way, see PageController::SaveOnChange), starting from the record as the
// device sent it; their record's first word says whether the write is a
// change (0) or the frame's "restore defaults" (1). Controls the device's
// image capability word does not offer are disabled.
#pragma once

#include <QPointer>
#include <memory>
#include <string>

#include "live_picture.h"
#include "param_page.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace pages {

// A page of the frame that writes every change: the write mode goes into the
// record's first word; controls enabled by the capability word.
class CLiveImagePage : public config::CParamPage {
public:
    struct Gate {
        int control;
        uint32_t bit;  // of the image capability word
    };
    CLiveImagePage(config::ParamOwner& owner, ui::Window* parent, const config::PageSpec& spec,
                   std::span<const Gate> gates);
    // Enables the gated controls whose bit `ima` has.
    void EnableByCapability(uint32_t ima);
    // The next write says "defaults" (1); every change after it writes 0.
    void WriteDefaults();
    int write_mode() const { return mode_; }

protected:
    config::Refusal CollectMore(config::RecordBytes& record) override;
    void AfterStatus(const config::PageStatus&) override { ApplyGates(); }
    virtual void ApplyGates();
    bool Offered(int control) const;

private:
    std::span<const Gate> gates_;
    uint32_t ima_ = 0xFFFFFFFFu;
    int mode_ = 0;
};

class CFrontVideoInputEffectDlg : public CLiveImagePage {
public:
    enum : int {
        IDC_CONTRAST = 1022,
        IDC_BRIGHT = 1023,
        IDC_HUE = 1024,
        IDC_SATURATION = 1025,
        IDC_SHARPNESS = 1026,
    };
    CFrontVideoInputEffectDlg(config::ParamOwner& owner, ui::Window* parent);
};

class CFrontCameraParamDlg : public CLiveImagePage {
public:
    enum : int {
        IDC_MIRROR = 1376,
        IDC_FLIP = 1377,
        IDC_ANTIFOG = 1380,
        IDC_BLC = 1382,
        IDC_FREZON = 1383,
        IDC_HLC = 1385,
        IDC_SCENE = 1036,
        IDC_ANTIFLICKER = 1378,
        IDC_WDR_MODE = 1379,
        IDC_WDR_STRENGTH = 1022,
        IDC_DENOISE = 1034,
        IDC_LDC = 1024,
        IDC_ROTATE = 1037,
        IDC_SHUTTER = 1038,
        IDC_AWB_MODE = 1381,
        IDC_AWB_RED = 1023,
        IDC_AWB_BLUE = 1025,
        IDC_ISO = 1384,
        IDC_AE_COMP = 1387,
        IDC_GAMMA = 1045,
        IDC_AF_MODE = 1039,
    };
    CFrontCameraParamDlg(config::ParamOwner& owner, ui::Window* parent);

protected:
    // The colour gains are manual settings: usable in manual white balance.
    void ApplyGates() override;
};

class CFrontCameraDisDlg : public config::CParamPage {
public:
    enum : int {
        IDC_ISP = 2045,
        IDC_VI = 2046,
        IDC_MOVING = 1022,
        IDC_STILL = 1023,
        IDC_OIS = 2050,
        IDC_BARCODE1 = 1048,
        IDC_BARCODE2 = 1049,
        IDC_IIRKI1 = 1050,   // 1050, 1051
        IDC_OISKCT1 = 1052,  // 1052 ... 1055
        IDC_TEMPERATURE = 1056,
        IDC_CORRECT = 2094,
    };
    static constexpr int kTextNotDecimal = 2603, kTextDecimalRange = 2604;
    CFrontCameraDisDlg(config::ParamOwner& owner, ui::Window* parent);

protected:
    void AfterShow(const config::RecordBytes& record) override;
    config::Refusal CollectMore(config::RecordBytes& record) override;
    void AfterStatus(const config::PageStatus&) override;
    std::string RefusalLine(const config::Refusal& refusal) const override;
};

// A coefficient stored as its decimal value times 10000 (the device's
// fixed point), to and from the text the operator edits. The text is a sign,
// digits and at most one point, a digit first; digits past the fourth
// decimal are cut (toward zero), exactly, with no binary fraction between.
// A value beyond 32 bits is refused, never wrapped.
enum class Scaled : uint8_t { kOk, kNotDecimal, kOutOfRange };
Scaled ScaledFromText(const std::string& text, int32_t* value);
std::string ScaledToText(int32_t value);

// The image settings entry of both containers.
class CVideoEffectFrameDlg : public ui::Window, public config::OpenablePage {
public:
    enum : int {
        IDC_REFRESH = 1,
        IDC_DEFAULTS = 2,
        IDC_SAVE_STABILISATION = 4,
        IDC_VIDEO = 1448,
        IDC_TABS = 1533,
        IDC_CHANNEL = 1032,
    };
    static constexpr uint32_t kStabilisationBits = 0x00200000 | 0x00400000 | 0x00800000;
    static constexpr int kTextDefaults = 2600;

    CVideoEffectFrameDlg(config::ParamOwner& owner, ui::Window* parent);
    ~CVideoEffectFrameDlg() override;

    void Open() override;
    // The operator picks the chooser's entry `index`: every page reads its
    // channel, the picture follows; refused while a page's request runs.
    void Choose(int index);
    void Refresh();
    // Writes the effect and camera records in default mode, and the
    // stabilisation record when there is one.
    void WriteDefaults();
    void SaveStabilisation();
    void SelectTab(int index);

    CFrontVideoInputEffectDlg& effect() { return *effect_; }
    CFrontCameraParamDlg& camera() { return *camera_; }
    CFrontCameraDisDlg* stabilisation() { return stabilisation_.get(); }
    LivePicture& picture() { return *picture_; }
    QTabWidget* tabs() const { return tabs_; }
    QComboBox* chooser() const { return chooser_; }

private:
    template <class F>
    void EachPage(F f);
    config::ParamOwner& owner_;
    std::unique_ptr<CFrontVideoInputEffectDlg> effect_;
    std::unique_ptr<CFrontCameraParamDlg> camera_;
    std::unique_ptr<CFrontCameraDisDlg> stabilisation_;
    std::unique_ptr<LivePicture> picture_;
    QTabWidget* tabs_ = nullptr;
    QComboBox* chooser_ = nullptr;
};

// The factories of the image, camera, day/night and video analysis pages.
void AddImagePages(config::PageRegistry& registry);

}  // namespace pages
