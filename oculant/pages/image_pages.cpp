/*
 * Builds a frame with a live picture above tabbed parameter pages for one camera channel, and
 * defines two of those pages, camera parameters and stabilisation. The frame owns the channel
 * chooser and the buttons and passes each action on to its pages through EachPage or direct calls.
 * A channel change is turned down while a page is busy, so pages and picture stay on the same
 * channel. The stabilisation page keeps six coefficients as integers scaled by 10000, which
 * ScaledFromText and ScaledToText convert to and from the text the operator edits. AddImagePages
 * registers the factories for the frame and three other pages.
 */
#include "image_pages.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "bodies/pt_image_camera.h"
#include "avd_page.h"
#include "camera_module_page.h"
#include "chooser_page.h"
#include "day_night_page.h"
#include "device_obj_mgr.h"
#include "form_columns.h"
#include "language.h"
#include "page_binder.h"
#include "ui/ui_text.h"
#include "video_mng_dlg.h"

namespace pages {
namespace {

constexpr int kTextRefresh = 732, kTextSave = 733, kTextFilterCoefficients = 2613;
constexpr int kTextCurve = 1316, kTextGammaNumbered = 1315, kTextChannel = 48;
using ui::Q;

// ---- camera parameters (12) ----
using C = _NET_DEV_CAMERACFG;
using PC = CFrontCameraParamDlg;
constexpr int kTextOff = 254, kTextAuto = 273, kTextIndoor = 786, kTextOutdoor = 787;
constexpr int kTextManual = 788, kTextFreeze = 2605, kTextWdr = 2606, kTextDefog = 1270;
constexpr int kTextGamma = 773;
const config::FieldChoice kScenes[] = {
    {kTextAuto, nullptr, 0}, {kTextIndoor, nullptr, 1}, {kTextOutdoor, nullptr, 2}};
const config::FieldChoice kFlicker[] = {{kTextOff, nullptr, 0}, {0, "50Hz", 1}, {0, "60Hz", 2}};
// Off is stored as 2 in this list, unlike the flicker and denoise lists where it is 0.
const config::FieldChoice kWdrModes[] = {
    {1306, nullptr, 0}, {1307, nullptr, 1}, {kTextOff, nullptr, 2}};
const config::FieldChoice kDenoise[] = {{kTextOff, nullptr, 0}, {1262, nullptr, 1},
                                        {779, nullptr, 2},      {780, nullptr, 3},
                                        {781, nullptr, 4},      {1263, nullptr, 5}};
// The stored value is a position, not an angle: 270° is 2.
const config::FieldChoice kRotations[] = {{0, "0", 0}, {0, "90°", 1}, {0, "270°", 2}};
const config::FieldChoice kShutters[] = {
    {kTextAuto, nullptr, 0}, {0, "1/25S", 1},   {0, "1/50S", 2},   {0, "1/100S", 3},
    {0, "1/200S", 4},        {0, "1/500S", 5},  {0, "1/1000S", 6}, {0, "1/2000S", 7},
    {0, "1/5000S", 8},       {0, "1/10000S", 9}};
constexpr int kAwbManual = 4;
const config::FieldChoice kAwbModes[] = {{kTextAuto, nullptr, 0},
                                         {kTextIndoor, nullptr, 1},
                                         {kTextOutdoor, nullptr, 2},
                                         {1250, nullptr, 3},
                                         {kTextManual, nullptr, kAwbManual}};
// Apart from 0 for automatic, the stored value is the ISO number divided by 100, so 1600 is 16.
// Values have gaps and must not be taken for list positions.
const config::FieldChoice kIsos[] = {{kTextAuto, nullptr, 0}, {0, "100", 1},  {0, "200", 2},
                                     {0, "400", 4},           {0, "800", 8},  {0, "1600", 16},
                                     {0, "3200", 32},         {0, "6400", 64}};
// The stored value is the step plus 8: EV-3 is 5, EV-0 is 8 and EV+2 is 10.
const config::FieldChoice kEvSteps[] = {
    {0, "EV-8", 0},  {0, "EV-7", 1},  {0, "EV-6", 2},  {0, "EV-5", 3},  {0, "EV-4", 4},
    {0, "EV-3", 5},  {0, "EV-2", 6},  {0, "EV-1", 7},  {0, "EV-0", 8},  {0, "EV+1", 9},
    {0, "EV+2", 10}, {0, "EV+3", 11}, {0, "EV+4", 12}, {0, "EV+5", 13}, {0, "EV+6", 14},
    {0, "EV+7", 15}, {0, "EV+8", 16}};
const config::FieldChoice kFocusModes[] = {{1332, nullptr, 0}, {1333, nullptr, 1}};
// The gamma list is filled by the page (texts followed by a digit).
const config::FieldSpec kCameraFields[] = {
    CFG_CHECK(C, CameraParam.Mirror, PC::IDC_MIRROR, 771),
    CFG_CHECK(C, CameraParam.Flip, PC::IDC_FLIP, 772),
    CFG_CHECK(C, CameraParam.AntiFog, PC::IDC_ANTIFOG, kTextDefog),
    CFG_CHECK(C, CameraParam.Blc, PC::IDC_BLC, 791),
    CFG_CHECK(C, CameraParam.Frezon, PC::IDC_FREZON, kTextFreeze),
    CFG_CHECK(C, CameraParam.Hlc, PC::IDC_HLC, 1292),
    CFG_CHOICE(C, CameraParam.ScenceMode, PC::IDC_SCENE, 774, kScenes),
    CFG_CHOICE(C, CameraParam.AntiFlicker, PC::IDC_ANTIFLICKER, 775, kFlicker),
    CFG_CHOICE(C, CameraParam.WdrMode, PC::IDC_WDR_MODE, kTextWdr, kWdrModes),
    CFG_SLIDER(C, CameraParam.WdrStreng, PC::IDC_WDR_STRENGTH, 777, 0, 255),
    CFG_CHOICE(C, CameraParam.DeNoiseLevel, PC::IDC_DENOISE, 778, kDenoise),
    CFG_SLIDER(C, CameraParam.LdcStreng, PC::IDC_LDC, 784, 0, 255),
    CFG_CHOICE(C, CameraParam.Rotate, PC::IDC_ROTATE, 782, kRotations),
    CFG_CHOICE(C, CameraParam.Shutter, PC::IDC_SHUTTER, 783, kShutters),
    CFG_CHOICE(C, CameraParam.AwbMode, PC::IDC_AWB_MODE, 785, kAwbModes),
    CFG_SLIDER(C, CameraParam.AwbRed, PC::IDC_AWB_RED, 789, 0, 255),
    CFG_SLIDER(C, CameraParam.AwbBlue, PC::IDC_AWB_BLUE, 790, 0, 255),
    CFG_CHOICE(C, CameraParam.ISO, PC::IDC_ISO, 1317, kIsos),
    CFG_CHOICE(C, CameraParam.AECompLevel, PC::IDC_AE_COMP, 1318, kEvSteps),
    CFG_CHOICE(C, CameraParam.Gamma, PC::IDC_GAMMA, kTextGamma, {}),
    CFG_CHOICE(C, CameraParam.AfMode, PC::IDC_AF_MODE, 1331, kFocusModes),
};
const config::PageSpec kCameraSpec{12, sizeof(C), kCameraFields};
constexpr uint32_t kAwbBit = 0x4000;
// Pairs a control with its bit in the capability word the frame hands to EnableByCapability.
// Controls that work together share a bit, such as the WDR mode and its strength, or the white
// balance mode and both gains. IDC_HLC and IDC_AF_MODE have no entry.
const CLiveImagePage::Gate kCameraGates[] = {
    {PC::IDC_MIRROR, 0x40},       {PC::IDC_FLIP, 0x80},        {PC::IDC_ANTIFOG, 0x2000},
    {PC::IDC_BLC, 0x8000},        {PC::IDC_FREZON, 0x10000},   {PC::IDC_SCENE, 0x01},
    {PC::IDC_ANTIFLICKER, 0x200}, {PC::IDC_WDR_MODE, 0x400},   {PC::IDC_WDR_STRENGTH, 0x400},
    {PC::IDC_DENOISE, 0x20000},   {PC::IDC_LDC, 0x1000},       {PC::IDC_ROTATE, 0x100},
    {PC::IDC_SHUTTER, 0x800},     {PC::IDC_AWB_MODE, kAwbBit}, {PC::IDC_AWB_RED, kAwbBit},
    {PC::IDC_AWB_BLUE, kAwbBit},  {PC::IDC_ISO, 0x2000000},    {PC::IDC_AE_COMP, 0x1000000},
    {PC::IDC_GAMMA, 0x80000},
};

// ---- stabilisation (55) ----
using S = _NET_DEV_IS_CFG;
using PS = CFrontCameraDisDlg;
// The page loops reach the edits as IDC_IIRKI1 + i, so the six control ids must be consecutive,
// with IDC_OISKCT1 two after IDC_IIRKI1. Coefficient splits the same index at 2.
constexpr int kCoefficients = 6;  // two filter, four correction coefficients
const config::FieldSpec kStabilisationFields[] = {
    CFG_CHECK(S, struDis.isp_en, PS::IDC_ISP, 2607),
    CFG_CHECK(S, struDis.vi_en, PS::IDC_VI, 2608),
    CFG_SLIDER(S, struDis.vi_moving, PS::IDC_MOVING, 2609, 0, 7),
    CFG_SLIDER(S, struDis.vi_nomovement, PS::IDC_STILL, 2610, 0, 7),
    CFG_CHECK(S, struOis.en, PS::IDC_OIS, 2611),
    CFG_NUMBER(S, struOis.oisbarcode[0], PS::IDC_BARCODE1, 2612, INT32_MIN, INT32_MAX),
    CFG_NUMBER(S, struOis.oisbarcode[1], PS::IDC_BARCODE2, 0, INT32_MIN, INT32_MAX),
    CFG_NUMBER(S, struOis.tmperature, PS::IDC_TEMPERATURE, 2615, INT32_MIN, INT32_MAX),
    CFG_CHECK(S, struOis.correct_flag, PS::IDC_CORRECT, 2616),
};
const config::PageSpec kStabilisationSpec{55, sizeof(S), kStabilisationFields};

// The record's coefficients in page order.
int32_t* Coefficient(S& s, int i) { return i < 2 ? &s.struOis.iirki[i] : &s.struOis.oiskct[i - 2]; }

}  // namespace

// ---- scaled decimals ------------------------------------------------------------

Scaled ScaledFromText(const std::string& text, int32_t* value) {
    // Collects the whole part and four decimals separately, then joins them as an integer. "-1.25"
    // gives whole 1 and fraction 2500, hence -12500. Decimals after the fourth are dropped without
    // rounding, so "0.00019" gives 1.
    size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    // A digit must follow the optional sign, so an empty text, "-" and ".5" are not decimal, while
    // "5." passes and gives 50000.
    if (at >= text.size() || text[at] < '0' || text[at] > '9') return Scaled::kNotDecimal;
    int64_t whole = 0, fraction = 0;
    int fraction_digits = 0;
    bool point = false, too_large = false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '.') {
            if (point) return Scaled::kNotDecimal;
            point = true;
            continue;
        }
        if (c < '0' || c > '9') return Scaled::kNotDecimal;
        if (!point) {
            // Stops growing once past any 32-bit value (well before x 10000).
            whole = std::min<int64_t>(whole * 10 + (c - '0'), int64_t(INT32_MAX) + 1);
            // Only noted here, not returned at once, because a wrong character further on must
            // still make the text kNotDecimal rather than out of range.
            too_large |= whole > INT32_MAX;
        } else if (fraction_digits < 4) {
            fraction = fraction * 10 + (c - '0');
            ++fraction_digits;
        }
    }
    // Brings a short fraction to four places: the 5 of "1.5" becomes 5000.
    for (; fraction_digits < 4; ++fraction_digits) fraction *= 10;
    // Computed in 64 bits: whole is capped at 2147483648, so the product stays far inside the
    // range and can be compared with the 32-bit limits afterwards.
    const int64_t scaled = (negative ? -1 : 1) * (whole * 10000 + fraction);
    // The accepted range runs from -214748.3648 to 214748.3647. The caller's value is written only
    // on kOk.
    if (too_large || scaled < INT32_MIN || scaled > INT32_MAX) return Scaled::kOutOfRange;
    *value = int32_t(scaled);
    return Scaled::kOk;
}

// Reverses ScaledFromText with no loss, since four decimals hold every scaled value: -12500
// becomes "-1.25" and 20000 becomes "2".
std::string ScaledToText(int32_t value) {
    // Widened before the sign is changed, because the negative of INT32_MIN does not fit in 32
    // bits.
    const int64_t v = value;
    const uint64_t magnitude = uint64_t(v < 0 ? -v : v);
    std::string text = (v < 0 ? "-" : "") + std::to_string(magnitude / 10000);
    if (uint64_t fraction = magnitude % 10000) {
        std::string digits = std::to_string(fraction);
        // Puts back the leading zeros that to_string leaves out: 50 gives "50", padded to "0050"
        // and then trimmed to "005", so the text is "0.005". The fraction is not zero here, so
        // trimming stops before the string is empty.
        digits.insert(0, 4 - digits.size(), '0');
        while (digits.back() == '0') digits.pop_back();
        text += "." + digits;
    }
    return text;
}

CFrontCameraParamDlg::CFrontCameraParamDlg(config::ParamOwner& owner, ui::Window* parent)
    : CLiveImagePage(owner, parent, kCameraSpec, kCameraGates) {
    auto* gamma = item_as<QComboBox>(IDC_GAMMA);
    // Gives "Gamma 1.6", "Gamma 1.8", "Gamma 2.0" and "Gamma 2.2" with values 0 to 3. The curves
    // below take 160 to 163 and the last two entries 164 and 165, so the item data, not the
    // position, is the record's value.
    for (int i = 0; i < 4; ++i)
        gamma->addItem(QString("Gamma %1").arg(1.6 + 0.2 * i, 0, 'f', 1), qlonglong(i));
    for (int i = 0; i < 4; ++i)
        gamma->addItem(Q(GetXmlString(kTextCurve)) + QString::number(i + 1), qlonglong(160 + i));
    for (int i = 0; i < 2; ++i)
        gamma->addItem(Q(GetXmlString(kTextGammaNumbered)) + QString::number(i + 1),
                       qlonglong(164 + i));
    // The white balance decides whether the gains are usable at once.
    QObject::connect(item_as<QComboBox>(IDC_AWB_MODE), &QComboBox::currentIndexChanged, widget(),
                     [this] { ApplyGates(); });
    auto* grid = new QGridLayout;
    // The grid joins the page's layout before any row moves, as FormInColumns requires; addWidget
    // can then give the widgets their new parent.
    content()->addLayout(grid);
    // Rows fill the left column first, rounded up: 21 rows would split into 11 and 10.
    FormInColumns(form(), grid, 2);
}

// Adds the white balance rule to the capability gates. The base runs first and this part only
// disables, so a gain the device lacks is not switched on by choosing manual.
void CFrontCameraParamDlg::ApplyGates() {
    CLiveImagePage::ApplyGates();
    auto* awb = item_as<QComboBox>(IDC_AWB_MODE);
    // With nothing selected the mode counts as not manual, and both gains go grey.
    const bool manual = awb->currentIndex() >= 0 && awb->currentData().toLongLong() == kAwbManual;
    if (!manual)
        for (int id : {int(IDC_AWB_RED), int(IDC_AWB_BLUE)}) enable_item(id, false);
}

// ---- stabilisation ---------------------------------------------------------------

CFrontCameraDisDlg::CFrontCameraDisDlg(config::ParamOwner& owner, ui::Window* parent)
    : CParamPage(owner, parent, kStabilisationSpec) {
    // The coefficients: edits of decimal numbers in two rows.
    const int groups[][3] = {{2613, IDC_IIRKI1, 2}, {2614, IDC_OISKCT1, 4}};
    // Each group holds a label text, the first control id and the number of edits in its row.
    for (const auto& g : groups) {
        auto* row = new QHBoxLayout;
        for (int i = 0; i < g[2]; ++i) {
            auto* e = new QLineEdit;
            add_item(g[1] + i, e);
            // textEdited fires for typing but not for setText, so filling the boxes from a record
            // does not mark them as changed.
            QObject::connect(e, &QLineEdit::textEdited, e, [e] { config::MarkEdited(e); });
            row->addWidget(e);
        }
        // The filter row goes in first at 7, so the correction row at 8 lands directly below it.
        // Swapping the groups or changing the field table moves these places.
        form()->insertRow(g[0] == kTextFilterCoefficients ? 7 : 8,
                          new QLabel(Q(GetXmlString(g[0]))), row);
    }
}

void CFrontCameraDisDlg::AfterShow(const config::RecordBytes& record) {
    // A copy, because Coefficient needs a record it may write to and this one is const.
    S s = record.as<S>();
    for (int i = 0; i < kCoefficients; ++i) {
        auto* e = item_as<QLineEdit>(IDC_IIRKI1 + i);
        e->setText(Q(ScaledToText(*Coefficient(s, i))));
        // Drops any mark left from before this record, so CollectMore sees just what is typed from
        // now on.
        config::ClearEdited(e);
    }
}

// Writes the edited coefficients into the record and leaves the others at the values it already
// holds. The first text that cannot be stored ends the loop with a refusal naming its box; edited
// boxes before it have been written into the record by then.
config::Refusal CFrontCameraDisDlg::CollectMore(config::RecordBytes& record) {
    S& s = record.as<S>();
    for (int i = 0; i < kCoefficients; ++i) {
        auto* e = item_as<QLineEdit>(IDC_IIRKI1 + i);
        if (!config::IsEdited(e)) continue;
        int32_t value = 0;
        switch (ScaledFromText(e->text().toStdString(), &value)) {
            case Scaled::kNotDecimal:
                return {kTextNotDecimal, IDC_IIRKI1 + i, 0, 0};
            case Scaled::kOutOfRange:
                return {kTextDecimalRange, IDC_IIRKI1 + i, 0, 0};
            case Scaled::kOk:
                break;
        }
        *Coefficient(s, i) = value;
    }
    return {};
}

// The coefficient edits are not in the field table, so the page switches them itself: usable once
// a record is loaded and no request is under way.
void CFrontCameraDisDlg::AfterStatus(const config::PageStatus&) {
    const bool usable = !controller().loaded().empty() && !controller().Busy();
    for (int i = 0; i < kCoefficients; ++i) enable_item(IDC_IIRKI1 + i, usable);
}

// The two decimal refusals name controls without a field table entry, so their text is returned as
// it stands; others go to the base page.
std::string CFrontCameraDisDlg::RefusalLine(const config::Refusal& refusal) const {
    if (refusal.text == kTextNotDecimal || refusal.text == kTextDecimalRange)
        return GetXmlString(refusal.text);
    return CParamPage::RefusalLine(refusal);
}

// ---- the frame --------------------------------------------------------------------

CVideoEffectFrameDlg::CVideoEffectFrameDlg(config::ParamOwner& owner, ui::Window* parent)
    : ui::Window(parent),
      owner_(owner),
      effect_(std::make_unique<CFrontVideoInputEffectDlg>(owner, this)),
      camera_(std::make_unique<CFrontCameraParamDlg>(owner, this)) {
    const _NET_DEV_CAPABILITIES& caps = owner.device().Capability;
    // Any one of the bits in the mask is enough. Without them stabilisation_ stays null and its
    // tab is not made, so later uses test it.
    if (uint32_t(caps.Ima) & kStabilisationBits)
        stabilisation_ = std::make_unique<CFrontCameraDisDlg>(owner, this);
    picture_ = std::make_unique<LivePicture>(owner, this, widget());
    add_item(IDC_VIDEO, picture_->window().widget());

    chooser_ = new QComboBox;
    add_item(IDC_CHANNEL, chooser_);
    // The channel number is kept as item data, which Open and Choose use to turn between channels
    // and list positions.
    for (int i = 0; i < caps.EncChnCount; ++i) chooser_->addItem(Q(ChannelText(i)), i);
    QObject::connect(chooser_, &QComboBox::activated, widget(), [this](int i) { Choose(i); });

    tabs_ = new QTabWidget;
    add_item(IDC_TABS, tabs_);
    auto tab = [this](config::CParamPage& page, int text) {
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(page.widget());
        tabs_->addTab(scroll, Q(GetXmlString(text)));
    };
    // SelectTab knows the stabilisation page by index 2, so it must stay the third tab.
    tab(*effect_, 768);
    tab(*camera_, 769);
    if (stabilisation_) tab(*stabilisation_, 1274);
    // Connected after the tabs are added: the first addTab emits currentChanged, and SelectTab
    // would then look for buttons that are only made below.
    QObject::connect(tabs_, &QTabWidget::currentChanged, widget(), [this](int i) { SelectTab(i); });

    auto* buttons = new QVBoxLayout;
    auto* channel_row = new QHBoxLayout;
    channel_row->addWidget(new QLabel(Q(GetXmlString(kTextChannel))));
    channel_row->addWidget(chooser_, 1);
    buttons->addLayout(channel_row);
    for (auto [id, text] : {std::pair{int(IDC_REFRESH), kTextRefresh},
                            std::pair{int(IDC_DEFAULTS), int(kTextDefaults)},
                            std::pair{int(IDC_SAVE_STABILISATION), kTextSave}}) {
        auto* b = new QPushButton(Q(GetXmlString(text)));
        add_item(id, b);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    // The effect tab comes up first, so its Defaults button shows and the stabilisation Save waits
    // for SelectTab.
    item(IDC_SAVE_STABILISATION)->hide();
    on_command(IDC_REFRESH, [this] { Refresh(); });
    on_command(IDC_DEFAULTS, [this] { WriteDefaults(); });
    on_command(IDC_SAVE_STABILISATION, [this] { SaveStabilisation(); });
    // A Vyr SDK device has no default mode.
    if (owner.device().ProtocolType == NET_CU_PROTOCOL_VYR) enable_item(IDC_DEFAULTS, false);
    effect_->EnableByCapability(uint32_t(caps.Ima));
    camera_->EnableByCapability(uint32_t(caps.Ima));

    auto* top = new QHBoxLayout;
    top->addWidget(picture_->window().widget(), 1);
    top->addLayout(buttons);
    auto* layout = new QVBoxLayout(widget());
    layout->addLayout(top, 2);
    layout->addWidget(tabs_, 3);
}

CVideoEffectFrameDlg::~CVideoEffectFrameDlg() {
    picture_.reset();  // stops the preview while the pages still stand
}

template <class F>
void CVideoEffectFrameDlg::EachPage(F f) {
    // The casts give each call the same base type, so a lambda taking CParamPage& serves all the
    // pages. They run in tab order.
    f(static_cast<config::CParamPage&>(*effect_));
    f(static_cast<config::CParamPage&>(*camera_));
    if (stabilisation_) f(static_cast<config::CParamPage&>(*stabilisation_));
}

void CVideoEffectFrameDlg::Open() {
    // Without a selected channel the frame opens on channel 0.
    const _CHANNEL_INFO__* ch = owner_.channel();
    const int first = ch ? ch->ChIndex : 0;
    // Setting the index does not emit activated, so Choose does not run and the loads have to be
    // started below. A channel not in the list gives index -1, which clears the selection and
    // makes Refresh and the write commands return at once.
    chooser_->setCurrentIndex(chooser_->findData(first));
    picture_->SetChannel(uint32_t(first));
    EachPage([first](config::CParamPage& p) { p.controller().Load(uint32_t(first)); });
}

void CVideoEffectFrameDlg::Choose(int index) {
    if (index < 0 || index >= chooser_->count()) return;
    bool busy = false;
    // All pages are asked, as each has its own controller and one may still be waiting when the
    // others have finished.
    EachPage([&busy](config::CParamPage& p) { busy |= p.controller().Busy(); });
    if (busy) {
        // One request at a time: the chooser stays on the channel under way.
        chooser_->setCurrentIndex(chooser_->findData(int(effect_->controller().arg())));
        return;
    }
    // Changes nothing after an operator's pick, but brings the list into step when Choose is
    // called from code. It does not emit activated, so there is no second call.
    chooser_->setCurrentIndex(index);
    const int channel = chooser_->itemData(index).toInt();
    EachPage([channel](config::CParamPage& p) { p.controller().Load(uint32_t(channel)); });
    picture_->SetChannel(uint32_t(channel));
}

void CVideoEffectFrameDlg::Refresh() {
    if (chooser_->currentIndex() < 0) return;
    EachPage([](config::CParamPage& p) { p.Refresh(); });
}

void CVideoEffectFrameDlg::WriteDefaults() {
    if (chooser_->currentIndex() < 0) return;
    effect_->WriteDefaults();
    camera_->WriteDefaults();
    // The stabilisation page's part in this command is an ordinary Save of its record, not a
    // WriteDefaults call.
    if (stabilisation_) stabilisation_->Save();
}

void CVideoEffectFrameDlg::SaveStabilisation() {
    if (chooser_->currentIndex() < 0 || !stabilisation_) return;
    stabilisation_->Save();
}

void CVideoEffectFrameDlg::SelectTab(int index) {
    // When called from code with another tab, this emits currentChanged and enters SelectTab once
    // more; the indexes then match, which ends the recursion.
    if (tabs_->currentIndex() != index) tabs_->setCurrentIndex(index);
    // The two buttons trade places: the stabilisation tab offers Save, the other tabs Defaults.
    const bool stabilisation = stabilisation_ && index == 2;
    item(IDC_DEFAULTS)->setVisible(!stabilisation);
    item(IDC_SAVE_STABILISATION)->setVisible(stabilisation);
}

// ---- the factories -------------------------------------------------------------

template <class Page>
config::PageFactory MakerOf() {
    // The lambda captures nothing, so a factory can be called repeatedly; each call builds a new
    // page that the caller owns.
    return [](config::ParamOwner& owner, ui::Window* parent) -> std::unique_ptr<ui::Window> {
        return std::make_unique<Page>(owner, parent);
    };
}

// Assigning replaces a factory already stored under the same id. kCamera leads to CCameraCfgDlg;
// CFrontCameraParamDlg and CFrontCameraDisDlg get no entry here, as the frame makes them for its
// tabs.
void AddImagePages(config::PageRegistry& registry) {
    registry[config::PageId::kVideoEffect] = MakerOf<CVideoEffectFrameDlg>();
    registry[config::PageId::kCamera] = MakerOf<CCameraCfgDlg>();
    registry[config::PageId::kDayNight] = MakerOf<CDayNightDlg>();
    registry[config::PageId::kAvd] = MakerOf<CIVSAVDCfgDlg>();
}

}  // namespace pages
