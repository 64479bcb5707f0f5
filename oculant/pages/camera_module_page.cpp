/*
 * Shows the camera module settings of a channel under its live picture. A field table ties each
 * control to a place in the record, and the base page uses it to load and save. The constructor
 * fills the two lists whose choices are not in the table, then rearranges the form into columns.
 * Before each load the picture is switched to the channel about to be read. The spot position
 * sliders depend on the spot metering list, and that rule is applied again after every load and
 * status change.
 */
#include "camera_module_page.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>

#include "bodies/pt_image_camera.h"
#include "form_columns.h"
#include "language.h"
#include "video_mng_dlg.h"

namespace pages {
namespace {

constexpr int kTextLevel = 1258;
using M = _NET_DEV_CAM_CFG;
using P = CCameraCfgDlg;
constexpr int kTextOff = 272, kTextOn = 1257, kTextAuto = 273, kTextManual = 788;
// A choice is either a language text id with a null literal, or id 0 with a literal. The last
// number is the value kept in the record.
const config::FieldChoice kOffOn[] = {{kTextOff, nullptr, 0}, {kTextOn, nullptr, 1}};
const config::FieldChoice kFocusModes[] = {{kTextAuto, nullptr, 0}, {kTextManual, nullptr, 1}};
// The record holds the position in this list, not a distance: "1.5m" is stored as 5. Reordering
// the entries without their numbers would be harmless, but renumbering them would change what is
// saved.
const config::FieldChoice kFocusLimits[] = {
    {0, "1cm", 0},   {0, "8cm", 1},   {0, "30cm", 2}, {0, "1m", 3},   {0, "1.23m", 4},
    {0, "1.5m", 5},  {0, "1.85m", 6}, {0, "2.3m", 7}, {0, "2.9m", 8}, {0, "3.7m", 9},
    {0, "4.9m", 10}, {0, "7m", 11},   {0, "11m", 12}, {0, "25m", 13}, {1249, nullptr, 14}};
const config::FieldChoice kAwbModes[] = {{kTextAuto, nullptr, 0}, {786, nullptr, 1},
                                         {787, nullptr, 2},       {kTextManual, nullptr, 3},
                                         {1250, nullptr, 4},      {1251, nullptr, 5}};
const config::FieldChoice kAeModes[] = {
    {kTextAuto, nullptr, 0}, {kTextManual, nullptr, 1}, {1252, nullptr, 2}, {1253, nullptr, 3}};
const config::FieldChoice kEffects[] = {{1254, nullptr, 0}, {1255, nullptr, 1}, {1256, nullptr, 2}};
const config::FieldChoice kWdr[] = {
    {kTextOff, nullptr, 0}, {kTextOn, nullptr, 1}, {kTextAuto, nullptr, 2}};
const config::FieldChoice kGammas[] = {
    {1259, nullptr, 0}, {0, "Gamma 1", 1}, {0, "Gamma 2", 2}, {0, "Gamma 3", 3}, {0, "Gamma 4", 4}};
// The module and noise lists are filled by the page.
const config::FieldSpec kFields[] = {
    CFG_CHOICE(M, CameraId, P::IDC_MODULE, 2617, {}),
    CFG_CHOICE(M, PvCamCfg.FocusMode, P::IDC_FOCUS_MODE, 1331, kFocusModes),
    CFG_CHOICE(M, PvCamCfg.FocusNLimit, P::IDC_FOCUS_LIMIT, 2618, kFocusLimits),
    CFG_CHOICE(M, PvCamCfg.AwbMode, P::IDC_AWB, 785, kAwbModes),
    CFG_CHOICE(M, PvCamCfg.AeMode, P::IDC_AE_MODE, 776, kAeModes),
    CFG_CHOICE(M, PvCamCfg.PicEffect, P::IDC_EFFECT, 2619, kEffects),
    CFG_CHOICE(M, PvCamCfg.AeComp, P::IDC_AE_COMP, 1318, kOffOn),
    CFG_CHOICE(M, PvCamCfg.BLC, P::IDC_BLC, 791, kOffOn),
    CFG_CHOICE(M, PvCamCfg.WDR, P::IDC_WDR, 2606, kWdr),
    CFG_CHOICE(M, PvCamCfg.Denoise, P::IDC_DENOISE, 778, {}),
    CFG_CHOICE(M, PvCamCfg.Freeze, P::IDC_FREEZE, 2605, kOffOn),
    CFG_CHOICE(M, PvCamCfg.Gamma, P::IDC_GAMMA, 773, kGammas),
    CFG_CHOICE(M, PvCamCfg.Defog, P::IDC_DEFOG, 1270, kOffOn),
    CFG_CHOICE(M, PvCamCfg.AeSlowShutter, P::IDC_SLOW_SHUTTER, 2621, kOffOn),
    CFG_CHOICE(M, PvCamCfg.AeSpot, P::IDC_SPOT, 2620, kOffOn),
    CFG_SLIDER(M, PvCamCfg.AeSpotPosX, P::IDC_SPOT_X, 2622, 0, 15),
    CFG_SLIDER(M, PvCamCfg.AeSpotPosY, P::IDC_SPOT_Y, 2623, 0, 15),
    CFG_SLIDER(M, PvCamCfg.Brightness, P::IDC_BRIGHTNESS, 130, 0, 255),
    CFG_SLIDER(M, PvCamCfg.Contrast, P::IDC_CONTRAST, 131, 0, 255),
    CFG_CHECK(M, PvCamCfg.ByPassZoomRatio, P::IDC_BYPASS_ZOOM, 2624),
};
// The week, number and linkage offsets keep their default of -1, so the base class skips those
// steps for this page.
const ChooserSpec kSpec{{56, sizeof(M), kFields}, P::IDC_CHANNEL, ChooserItems::kChannels};

}  // namespace

CCameraCfgDlg::CCameraCfgDlg(config::ParamOwner& owner, ui::Window* parent)
    : CChooserPage(owner, parent, kSpec) {
    // Offers modules 0 to CamConfig - 1, at most 256 of them. A device that reports 0 leaves the
    // list empty.
    auto* modules = item_as<QComboBox>(IDC_MODULE);
    for (int i = 0; i < owner.device().Capability.CamConfig && i < 256; ++i)
        modules->addItem(QString::number(i), qlonglong(i));
    // Value 0 is off, and values 1 to 5 read as the level text followed by the number.
    auto* denoise = item_as<QComboBox>(IDC_DENOISE);
    denoise->addItem(QString::fromStdString(GetXmlString(kTextOff)), qlonglong(0));
    for (int i = 1; i <= 5; ++i)
        denoise->addItem(QString::fromStdString(GetXmlString(kTextLevel)) + QString::number(i),
                         qlonglong(i));
    // Covers a change by the operator. The signal is not sent when a load sets the index already
    // shown, so ShowMore applies the rule as well.
    QObject::connect(item_as<QComboBox>(IDC_SPOT), &QComboBox::currentIndexChanged, widget(),
                     [this] { SpotRule(); });

    // The picture above, the fields in two columns below it.
    picture_ = std::make_unique<LivePicture>(owner, this, widget());
    // BeforeLoad uses picture_ without a null check, so it has to exist before the first load.
    QWidget* video = picture_->window().widget();
    add_item(IDC_VIDEO, video);
    video->setFixedSize(352, 240);
    auto* row = new QHBoxLayout;
    content()->addLayout(row);
    row->addWidget(video);
    row->addStretch(1);
    auto* grid = new QGridLayout;
    content()->addLayout(grid);
    // The chooser stays above, on its own.
    QFormLayout::TakeRowResult chooser = form()->takeRow(0);
    // The chooser row, inserted at position 0 by the base constructor, is out of the form during
    // this call, so it is not spread into the grid with the fields.
    FormInColumns(form(), grid, 2);
    // The row goes back as bare widgets, which get new layout items. The two old items belong to
    // this code and are deleted below.
    form()->addRow(chooser.labelItem->widget(), chooser.fieldItem->widget());
    delete chooser.labelItem;
    delete chooser.fieldItem;
    AddButtons(IDC_REFRESH, IDC_SAVE);
}

// The picture was given this page and its widget, so it is released while both still exist.
CCameraCfgDlg::~CCameraCfgDlg() { picture_.reset(); }

void CCameraCfgDlg::SpotRule() {
    auto* spot = item_as<QComboBox>(IDC_SPOT);
    // No selection counts as off, and so does a disabled list, which is why StatusMore runs this
    // rule too. With the list enabled, choosing the entry with value 1 enables both sliders and
    // value 0 disables them.
    const bool on =
        spot->isEnabled() && spot->currentIndex() >= 0 && spot->currentData().toLongLong() != 0;
    for (int id : {int(IDC_SPOT_X), int(IDC_SPOT_Y)}) enable_item(id, on);
}

}  // namespace pages
