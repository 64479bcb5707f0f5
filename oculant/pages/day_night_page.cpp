/*
 * Builds the page for a channel's day/night record: a field table drives the plain controls, while
 * the night periods sit in a segment editor added by hand. Loading a record or picking a type ends
 * in ShowTypeSettings, which leaves visible the rows that belong to the chosen type. On saving,
 * CollectOwn puts edited segments into the record, and the two refusal overrides word and locate a
 * refusal raised there.
 */
#include "day_night_page.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <cstring>

#include "bodies/pt_image_camera.h"
#include "device_obj_mgr.h"
#include "language.h"
#include "time_picker_wnd.h"
#include "week_schedule.h"

namespace pages {
namespace {

constexpr int kTextNightPeriods = 2652;
using D = _NET_DEV_DAYNIGHT;
using P = CDayNightDlg;
const config::FieldChoice kLevels[] = {{746, nullptr, 0}, {747, nullptr, 1}};
const config::FieldChoice kTriggers[] = {{741, nullptr, 0}, {742, nullptr, 1}};
const config::FieldChoice kSignals[] = {{2649, nullptr, 0}, {2650, nullptr, 1}};
// The type list holds what the device offers (filled by the page).
const config::FieldSpec kFields[] = {
    CFG_CHOICE(D, DayNightFilterType, P::IDC_TYPE, 737, {}),
    CFG_CHOICE(D, FilterLevel, P::IDC_LEVEL, 2646, kLevels),
    CFG_CHOICE(D, AlarmTrigState, P::IDC_TRIGGER, 2647, kTriggers),
    CFG_CHOICE(D, FilterSignal, P::IDC_SIGNAL, 2648, kSignals),
    config::WithUnit(CFG_NUMBER(D, IRThreshold, P::IDC_THRESHOLD, 2651, 0, 255), 2653),
};
const ChooserSpec kSpec{{35, sizeof(D), kFields}, P::IDC_CHANNEL, ChooserItems::kChannels};

// The types by capability bit, in the order the list shows them.
struct Type {
    uint32_t bit;
    int text;
    // Kept as the list entry's data, which ShowTypeSettings compares with the kType constants, so
    // the two must agree: bit 0x08 gives value 3, kTypeSchedule.
    int value;
};
const Type kTypes[] = {{0x01, 2640, 0}, {0x02, 2641, 1}, {0x04, 2642, 2},
                       {0x08, 2643, 3}, {0x10, 2644, 4}, {0x20, 2645, 5}};
constexpr int kTypeLevel = 2, kTypeSchedule = 3, kTypeAlarm = 4;

}  // namespace

CDayNightDlg::CDayNightDlg(config::ParamOwner& owner, ui::Window* parent)
    : CChooserPage(owner, parent, kSpec) {
    const uint32_t cap = uint32_t(owner.device().Capability.DayNightCap);
    // Set once from the device's capability and not changed later; it decides which of two sets of
    // rows type 2 shows.
    threshold_mode_ = (cap & kThresholdBit) != 0;
    auto* types = item_as<QComboBox>(IDC_TYPE);
    for (const Type& t : kTypes)
        if (cap & t.bit)
            types->addItem(QString::fromStdString(GetXmlString(t.text)), qlonglong(t.value));
    QObject::connect(types, &QComboBox::activated, widget(), [this] { ShowTypeSettings(); });
    segments_ = new config::CTimeSegmentDlg(this);
    add_item(IDC_SEGMENTS, segments_->widget());
    form()->addRow(new QLabel(QString::fromStdString(GetXmlString(kTextNightPeriods))),
                   segments_->widget());
    AddButtons(IDC_REFRESH, IDC_SAVE);
    // Comes last because ShowRow finds only rows that are already in the form.
    ShowTypeSettings();
}

void CDayNightDlg::ShowRow(int control, bool visible) {
    // The row whose field is the control or holds it (a number with its unit).
    QWidget* w = item(control);
    for (int r = 0; r < form()->rowCount(); ++r) {
        QLayoutItem* field = form()->itemAt(r, QFormLayout::FieldRole);
        if (field &&
            (field->widget() == w || (field->layout() && field->layout()->indexOf(w) >= 0)))
            form()->setRowVisible(r, visible);
    }
}

void CDayNightDlg::ShowTypeSettings() {
    auto* types = item_as<QComboBox>(IDC_TYPE);
    // No current entry gives -1, which matches no type, so all five rows below are hidden.
    const int type = types->currentIndex() >= 0 ? int(types->currentData().toLongLong()) : -1;
    const bool level = type == kTypeLevel;
    // Level and signal exclude the threshold: type 2 shows the first two rows without the
    // threshold bit, and the threshold row alone with it.
    ShowRow(IDC_LEVEL, level && !threshold_mode_);
    ShowRow(IDC_SIGNAL, level && !threshold_mode_);
    ShowRow(IDC_THRESHOLD, level && threshold_mode_);
    ShowRow(IDC_TRIGGER, type == kTypeAlarm);
    ShowRow(IDC_SEGMENTS, type == kTypeSchedule);
}

void CDayNightDlg::ShowMore(const config::RecordBytes& record) {
    const D& d = record.as<D>();
    segments_->SetSegments(d.Segs, 4);
    // The loaded record may hold another type than the one shown before.
    ShowTypeSettings();
}

config::Refusal CDayNightDlg::CollectOwn(config::RecordBytes& record) {
    // The segments go whatever type is chosen, once edited.
    if (!segments_->edited()) return {};
    // Refusing here leaves the record's segments as they came in, since they are written only
    // after the check has passed.
    if (config::SegmentCheck bad = segments_->Check()) return {2501, IDC_SEGMENTS, bad.segment, 0};
    segments_->GetSegments(record.as<D>().Segs, 4);
    return {};
}

void CDayNightDlg::StatusMore(bool usable) { segments_->widget()->setEnabled(usable); }

std::string CDayNightDlg::RefusalLine(const config::Refusal& refusal) const {
    if (refusal.control != IDC_SEGMENTS) return CChooserPage::RefusalLine(refusal);
    // The check is run again to get the text, so the line describes the segments as they stand in
    // the editor now, not as they were when the refusal was made.
    return config::ScheduleRefusalText({segments_->Check(), -1});
}

QWidget* CDayNightDlg::RefusalControl(const config::Refusal& refusal) const {
    return refusal.control == IDC_SEGMENTS ? segments_->widget()
                                           : CChooserPage::RefusalControl(refusal);
}

}  // namespace pages
