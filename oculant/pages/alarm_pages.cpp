/*
 * Builds the alarm pages from tables: each page hands CChooserPage a ChooserSpec with the
 * parameter number, record size, fields, and the offsets of the schedule and of the item number.
 * Inputs, outputs and video loss need nothing more than that and their buttons. Motion and blind
 * share CAreaAlarmPage, which adds an area editor over live video and hooks into the base page:
 * ShowMore takes the areas out of a record, CollectOwn puts edited ones back, and RefusalLine and
 * RefusalControl report a bad rectangle. All offsets are bytes into the raw record, so tables and
 * structures must agree.
 */
#include "alarm_pages.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstring>

#include "device_obj_mgr.h"
#include "language.h"
#include "live_picture.h"
#include "page_binder.h"
#include "pt_settings_alarm.h"

namespace pages {
namespace {

constexpr int kTextInterval = 754, kTextSeconds = 437, kTextEnable = 734;

// ---- alarm inputs ----
using In = _NET_DEV_ALARMIN_ALARM;
using PIn = CAlaramInCfgDlg;
const config::FieldChoice kInputTypes[] = {{867, nullptr, 0}, {868, nullptr, 1}};
const config::FieldSpec kInFields[] = {
    CFG_CHECK(In, Enable, PIn::IDC_ENABLE, kTextEnable),
    CFG_TEXT(In, Name, PIn::IDC_NAME, 865),
    CFG_CHOICE(In, InputType, PIn::IDC_TYPE, 866, kInputTypes),
    config::WithUnit(CFG_NUMBER(In, AlarmInterval, PIn::IDC_INTERVAL, kTextInterval, 0, INT32_MAX),
                     kTextSeconds),
};
// The two offsets tell the page where the week schedule and the input's own number lie in the
// record. The 3 is the linkage type; each page with linkage has its own: motion 0, video loss 1,
// blind 2, inputs 3.
const ChooserSpec kInSpec{{20, sizeof(In), kInFields},
                          PIn::IDC_INPUT,
                          ChooserItems::kAlarmInputs,
                          int(offsetof(In, Week)),
                          int(offsetof(In, AlarmInNo)),
                          3,
                          PIn::IDC_SET_TIME,
                          PIn::IDC_LINKAGE};

// ---- alarm outputs ----
using Out = _NET_DEV_ALARMOUTCFG;
using POut = CAlarmOutCfgDlg;
const config::FieldSpec kOutFields[] = {
    CFG_CHECK(Out, Enable, POut::IDC_ENABLE, kTextEnable),
    CFG_TEXT(Out, Name, POut::IDC_NAME, 870),
    config::WithUnit(CFG_NUMBER(Out, OutDelay, POut::IDC_DELAY, 871, 0, INT32_MAX), kTextSeconds),
};
// Outputs have no linkage, so the type is -1 and no linkage control is named.
const ChooserSpec kOutSpec{{21, sizeof(Out), kOutFields},
                           POut::IDC_OUTPUT,
                           ChooserItems::kAlarmOutputs,
                           int(offsetof(Out, Week)),
                           int(offsetof(Out, AlarmOutNo)),
                           -1,
                           POut::IDC_SET_TIME};

// ---- video loss ----
using Lost = _NET_DEV_LOST_ALARM;
using PLost = CAlarmLostCfgDlg;
const config::FieldSpec kLostFields[] = {
    CFG_CHECK(Lost, Enable, PLost::IDC_ENABLE, kTextEnable),
    config::WithUnit(
        CFG_NUMBER(Lost, AlarmInterval, PLost::IDC_INTERVAL, kTextInterval, 0, INT32_MAX),
        kTextSeconds),
};
// The record holds no channel number of its own, hence -1 in place of that offset. The closing
// true is set for the channel pages only, those that can copy their schedule to every channel.
const ChooserSpec kLostSpec{{18, sizeof(Lost), kLostFields},
                            PLost::IDC_CHANNEL,
                            ChooserItems::kChannels,
                            int(offsetof(Lost, Week)),
                            -1,
                            1,
                            PLost::IDC_SET_TIME,
                            PLost::IDC_LINKAGE,
                            true};

// ---- motion and blind ----
using A = CAreaAlarmPage;
const config::FieldChoice kSensitivities[] = {
    {0, "1", 1}, {0, "2", 2}, {0, "3", 3}, {0, "4", 4}, {0, "5", 5}};

// The fields and offsets are taken from R by name, so one table text fits both records although
// their members lie in a different order. The table is a static member and so outlives any spec
// that refers to it.
template <class R>
struct AreaRecord {
    static constexpr int kEnableText = std::is_same_v<R, _NET_DEV_MOTION_ALARM> ? 444 : kTextEnable;
    static constexpr config::FieldSpec kFields[] = {
        CFG_CHECK(R, Enable, A::IDC_ENABLE, kEnableText),
        CFG_CHOICE(R, Sensitive, A::IDC_SENSITIVITY, 753, kSensitivities),
        config::WithUnit(CFG_NUMBER(R, AlarmInterval, A::IDC_INTERVAL, kTextInterval, 0, INT32_MAX),
                         kTextSeconds),
    };
    static ChooserSpec Spec(uint32_t id, int linkage_type) {
        return ChooserSpec{{id, sizeof(R), kFields},
                           A::IDC_CHANNEL,
                           ChooserItems::kChannels,
                           int(offsetof(R, Week)),
                           -1,
                           linkage_type,
                           A::IDC_SET_TIME,
                           A::IDC_LINKAGE,
                           true};
    }
};

constexpr int kTextDrawArea = 755, kTextFullScreen = 1328, kTextClear = 756;
constexpr int kTextDetectionArea = 3170;
constexpr int kTextBadArea = 2508;

}  // namespace

CAlaramInCfgDlg::CAlaramInCfgDlg(config::ParamOwner& owner, ui::Window* parent)
    : CChooserPage(owner, parent, kInSpec) {
    AddPageButtons();
    AddButtons(IDC_REFRESH, IDC_SAVE);
}

CAlarmOutCfgDlg::CAlarmOutCfgDlg(config::ParamOwner& owner, ui::Window* parent)
    : CChooserPage(owner, parent, kOutSpec) {
    AddPageButtons();
    AddButtons(IDC_REFRESH, IDC_SAVE);
}

CAlarmLostCfgDlg::CAlarmLostCfgDlg(config::ParamOwner& owner, ui::Window* parent)
    : CChooserPage(owner, parent, kLostSpec) {
    AddPageButtons();
    AddButtons(IDC_REFRESH, IDC_SAVE);
}

// ---- motion and blind ----------------------------------------------------------

CAreaAlarmPage::CAreaAlarmPage(config::ParamOwner& owner, ui::Window* parent,
                               const ChooserSpec& spec, uint32_t area_offset)
    : CChooserPage(owner, parent, spec), area_offset_(area_offset) {
    // Both radio buttons end up with this widget as their parent, and Qt then unticks one when the
    // other is ticked. Under different parents both could be on.
    auto* modes = new QWidget;
    auto* modes_row = new QHBoxLayout(modes);
    modes_row->setContentsMargins(0, 0, 0, 0);
    auto* draw = new QRadioButton(QString::fromStdString(GetXmlString(kTextDrawArea)));
    auto* full = new QRadioButton(QString::fromStdString(GetXmlString(kTextFullScreen)));
    draw->setChecked(true);
    add_item(IDC_DRAW_MODE, draw);
    add_item(IDC_DRAW_MODE + 1, full);
    auto* clear = new QPushButton(QString::fromStdString(GetXmlString(kTextClear)));
    add_item(IDC_CLEAR, clear);
    modes_row->addWidget(draw);
    modes_row->addWidget(full);
    modes_row->addWidget(clear);
    modes_row->addStretch(1);
    content()->addWidget(modes);
    // clicked fires only for the operator, not for setChecked. DrawAreas and FullScreen tick their
    // own button, and with toggled that would call them again.
    QObject::connect(draw, &QRadioButton::clicked, widget(), [this] { DrawAreas(); });
    QObject::connect(full, &QRadioButton::clicked, widget(), [this] { FullScreen(); });
    on_command(IDC_CLEAR, [this] { ClearAreas(); });

    areas_ = AreaEditorMaker()(this);
    areas_->SetHandOver(
        [this](CDrawVideoDCBase* o) { this->owner().SetPreviewDrawObj(areas_->video(), o); });
    add_item(IDC_AREA, areas_->window().widget());
    content()->addWidget(areas_->window().widget());
    // The watch comes after the editor because its callback calls Preview, which needs the
    // editor's video window.
    visibility_ = new VisibilityWatch(widget(), [this](bool shown) { Preview(shown); });
    // The four controls are all tied to the same bytes, the area block of the record, since each
    // of them changes the same areas.
    for (int control : {int(IDC_AREA), int(IDC_DRAW_MODE), IDC_DRAW_MODE + 1, int(IDC_CLEAR)})
        AddPart({area_offset_, uint32_t(sizeof(_NET_DEV_AREA)), kTextDetectionArea, control});
    AddPageButtons();
    AddButtons(IDC_REFRESH, IDC_SAVE);
}

// The preview must stop here, while the editor and its video window still exist; the members are
// destroyed after this body. If no preview runs, the call returns at once.
CAreaAlarmPage::~CAreaAlarmPage() { Preview(false); }

// Does nothing if the wanted state is already there. Off while off returns whatever the channel;
// on while on returns only for the same channel. With channel 0 running and the chooser moved to
// 1, the call goes through and starts channel 1.
void CAreaAlarmPage::Preview(bool on) {
    if (on == previewing_ && (!on || preview_channel_ == controller().arg())) return;
    previewing_ = on;
    preview_channel_ = controller().arg();
    if (on)
        owner().StartPreview(preview_channel_, areas_->video());  // stops the one running
    else
        owner().StopPreview();
}

// Also discards the areas shown, so going back from full screen starts with an empty picture. The
// button is ticked here because the method is public and may be called without a click.
void CAreaAlarmPage::DrawAreas() {
    draw_mode_ = 0;
    item_as<QRadioButton>(IDC_DRAW_MODE)->setChecked(true);
    areas_->ClearAreas();
    areas_->EnableEdit(true);
}

void CAreaAlarmPage::FullScreen() {
    draw_mode_ = 1;
    item_as<QRadioButton>(IDC_DRAW_MODE + 1)->setChecked(true);
    areas_->SetFullScreenArea();
}

void CAreaAlarmPage::ClearAreas() { areas_->ClearAreas(); }

// The record is raw bytes with no promised alignment, so the area is copied out and not read
// through a cast pointer. The record must reach at least to area_offset_ plus the size of the
// area.
void CAreaAlarmPage::ShowMore(const config::RecordBytes& record) {
    _NET_DEV_AREA area{};
    memcpy(&area, record.data() + area_offset_, sizeof area);
    areas_->SetAreas(area);
    // The drawing mode belongs to the page and is not read from the record, so it stays as chosen
    // when another channel is loaded.
    areas_->EnableEdit(draw_mode_ == 0);
    // A new channel shows its own picture; a refresh keeps the one running.
    if (previewing_) Preview(true);
}

// Areas the operator did not touch are left as the device sent them. Edited ones are checked
// before the copy, so a refused rectangle never gets into the record. BadRectangle counts from 0
// and gives a negative number when all fit; the refusal carries the number for the operator, so
// index 2 is reported as 3.
config::Refusal CAreaAlarmPage::CollectOwn(config::RecordBytes& record) {
    if (!areas_->edited()) return {};
    const _NET_DEV_AREA area = areas_->GetAreas();
    const int bad = BadRectangle(area);
    if (bad >= 0) return {kTextBadArea, IDC_AREA, bad + 1, 0};
    memcpy(record.data() + area_offset_, &area, sizeof area);
    return {};
}

void CAreaAlarmPage::StatusMore(bool usable) {
    for (int id : {int(IDC_DRAW_MODE), IDC_DRAW_MODE + 1, int(IDC_CLEAR), int(IDC_AREA)})
        config::EnableField(item(id), usable);
}

// For the area, low is not a limit but the rectangle's number from CollectOwn. The limits in the
// message are the width and height of the editor's current areas. Other refusals keep the base
// page's text.
std::string CAreaAlarmPage::RefusalLine(const config::Refusal& refusal) const {
    if (refusal.control != IDC_AREA) return CChooserPage::RefusalLine(refusal);
    const _NET_DEV_AREA area = areas_->GetAreas();
    return config::FillText(GetXmlString(kTextBadArea),
                            {std::to_string(refusal.low), std::to_string(area.MaxWidth),
                             std::to_string(area.MaxHeight)});
}

// Points at the editor's window for a bad area, so that the message appears at the picture.
QWidget* CAreaAlarmPage::RefusalControl(const config::Refusal& refusal) const {
    return refusal.control == IDC_AREA ? areas_->window().widget()
                                       : CChooserPage::RefusalControl(refusal);
}

// Parameter 17 with linkage type 0; the area offset comes from the motion record.
CAlarmMotionCfgDlg::CAlarmMotionCfgDlg(config::ParamOwner& owner, ui::Window* parent)
    : CAreaAlarmPage(owner, parent, AreaRecord<_NET_DEV_MOTION_ALARM>::Spec(17, 0),
                     uint32_t(offsetof(_NET_DEV_MOTION_ALARM, Area))) {}

// Parameter 19 with linkage type 2. The offset must come from the blind record, as the base class
// copies bytes there without knowing the type.
CAlarmHideCfgDlg::CAlarmHideCfgDlg(config::ParamOwner& owner, ui::Window* parent)
    : CAreaAlarmPage(owner, parent, AreaRecord<_NET_DEV_HIDE_ALARM>::Spec(19, 2),
                     uint32_t(offsetof(_NET_DEV_HIDE_ALARM, Area))) {}

}  // namespace pages
