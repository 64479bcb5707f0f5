/*
 * Builds the two pages that govern the device's clock, one for the source it follows and one that
 * sets it, and the frame that stacks them. Field tables describe the plain controls, and the
 * overrides add what a table row cannot express: AfterShow moves the loaded record into the extra
 * controls, CollectMore writes them back before a save, and AfterStatus enables them once a record
 * is loaded and nothing is pending. The date edit has a reserved value for an unreadable clock,
 * which showing and saving share.
 */
#include "time_pages.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "device_time.h"
#include "language_text.h"
#include "page_binder.h"

namespace pages {
namespace {

constexpr int kTextUseComputerTime = 998, kTextUseEnteredTime = 999, kTextDeviceTime = 829,
              kTextTimeSettings = 997;
using Ntp = _NET_DEV_NTPCFG;
using T = _NET_DEV_TIME_EX;

// Zones -12 to 13 by whole hours, texts 602 to 627.
const std::vector<config::FieldChoice>& Zones() {
    // Built on the first call, so both field tables below can use it while they are being
    // initialised themselves, and both get the same vector. For i = 12 the entry is text 614 with
    // value 0.
    static const std::vector<config::FieldChoice> zones = [] {
        std::vector<config::FieldChoice> v;
        for (int i = 0; i < 26; ++i) v.push_back({602 + i, nullptr, i - 12});
        return v;
    }();
    return zones;
}

// EnableNTP has no row here: two checks stand for that one field, so AfterShow and CollectMore
// carry it.
const config::FieldSpec kNtpFields[] = {
    CFG_CHECK(Ntp, EnableDST, CNTPDlg::IDC_DST, 652),
    CFG_CHOICE(Ntp, TimeZone, CNTPDlg::IDC_ZONE, 597, Zones()),
    CFG_TEXT(Ntp, NTPServer, CNTPDlg::IDC_SERVER, 594),
    config::WithUnit(CFG_NUMBER(Ntp, UpdateInterval, CNTPDlg::IDC_INTERVAL, 596, 1, 8760), 368),
};
const config::PageSpec kNtpSpec{41, sizeof(Ntp), kNtpFields};

// Only the zone goes through the table. The date and time fields share one edit and are handled by
// AfterShow and BuildRecord.
const config::FieldSpec kTimeFields[] = {
    CFG_CHOICE(T, Zone, CSysTimeDlg::IDC_ZONE, 597, Zones()),
};
const config::PageSpec kTimeSpec{3, sizeof(T), kTimeFields};

enum : int32_t { kSourceNone = 0, kSourceNtp = 1, kSourcePlatform = 2 };

// The edit's lowest value stands for a clock that does not read as a date.
QDateTime UnknownClock() { return QDateTime(QDate(1970, 1, 1), QTime(0, 0, 0)); }

}  // namespace

// Leaves *out untouched when it returns false. The year limit keeps 1970 out, so a valid result
// cannot equal the reserved value of UnknownClock. A record of zeros fails on the year, and 30
// February fails in QDate.
bool DeviceClockOf(const T& t, QDateTime* out) {
    const QDate date(t.Year, t.Month, t.Date);
    const QTime time(t.Hour, t.Minute, t.Second);
    if (t.Year < 1971 || !date.isValid() || !time.isValid()) return false;
    *out = QDateTime(date, time);
    return true;
}

// ---- NTP page ---------------------------------------------------------------

CNTPDlg::CNTPDlg(config::ParamOwner& owner, ui::Window* parent)
    : CParamPage(owner, parent, kNtpSpec) {
    int row = 0;
    for (auto [id, text] : {std::pair{IDC_NTP, 592}, std::pair{IDC_PLATFORM, 593}}) {
        auto* check = new QCheckBox(Text(text));
        add_item(id, check);
        form()->insertRow(row++, QString(), check);
        // The clicked signal comes from a click and not from setChecked, so loading a record in
        // AfterShow marks nothing as edited.
        QObject::connect(check, &QCheckBox::clicked, check, [this, id = id] {
            config::MarkEdited(item(id));
            SourceClicked(id);
        });
    }
    AddButtons(IDC_REFRESH, IDC_SAVE);
}

// Ticking one source unticks the other, but both may be off, which CollectMore stores as
// kSourceNone. With NTP ticked, a click on the platform check clears NTP, marks both as edited and
// disables the server settings.
void CNTPDlg::SourceClicked(int id) {
    auto* clicked = item_as<QCheckBox>(id);
    auto* other = item_as<QCheckBox>(id == IDC_NTP ? IDC_PLATFORM : IDC_NTP);
    if (clicked->isChecked() && other->isChecked()) {
        other->setChecked(false);
        config::MarkEdited(other);
    }
    FollowNtp();
}

void CNTPDlg::FollowNtp() {
    const bool on = item_as<QCheckBox>(IDC_NTP)->isChecked() && !controller().loaded().empty();
    for (int id : {IDC_DST, IDC_ZONE, IDC_SERVER, IDC_INTERVAL}) enable_item(id, on);
}

void CNTPDlg::AfterShow(const config::RecordBytes& record) {
    const int32_t source = record.as<Ntp>().EnableNTP;
    item_as<QCheckBox>(IDC_NTP)->setChecked(source == kSourceNtp);
    item_as<QCheckBox>(IDC_PLATFORM)->setChecked(source == kSourcePlatform);
    // The marks are dropped after loading, because CollectMore takes a mark as the operator's
    // choice. A source of 3 leaves both checks off and unmarked, and so survives a save.
    for (int id : {IDC_NTP, IDC_PLATFORM}) config::ClearEdited(item(id));
    FollowNtp();
}

config::Refusal CNTPDlg::CollectMore(config::RecordBytes& record) {
    // A source the page cannot show (say 3) goes back as it came unless the
    // operator chose one.
    if (!config::IsEdited(item(IDC_NTP)) && !config::IsEdited(item(IDC_PLATFORM))) return {};
    record.as<Ntp>().EnableNTP = item_as<QCheckBox>(IDC_PLATFORM)->isChecked() ? kSourcePlatform
                                 : item_as<QCheckBox>(IDC_NTP)->isChecked()    ? kSourceNtp
                                                                               : kSourceNone;
    return {};
}

void CNTPDlg::AfterStatus(const config::PageStatus&) {
    const bool loaded = !controller().loaded().empty() && !controller().Busy();
    enable_item(IDC_NTP, loaded);
    enable_item(IDC_PLATFORM, loaded);
    FollowNtp();
}

// ---- time page --------------------------------------------------------------

CSysTimeDlg::CSysTimeDlg(config::ParamOwner& owner, ui::Window* parent)
    : CParamPage(owner, parent, kTimeSpec) {
    auto* computer = new QRadioButton(Text(kTextUseComputerTime));
    auto* entered = new QRadioButton(Text(kTextUseEnteredTime));
    add_item(IDC_COMPUTER, computer);
    add_item(IDC_ENTERED, entered);
    auto* clock = new QDateTimeEdit;
    clock->setCalendarPopup(true);
    clock->setDisplayFormat("yyyy/M/d HH:mm:ss");
    // Qt shows the special value text when the edit stands at its minimum, so the minimum has to
    // be UnknownClock for the unknown text to appear.
    clock->setMinimumDateTime(UnknownClock());
    clock->setMaximumDateTime(QDateTime(QDate(2099, 12, 31), QTime(23, 59, 59)));
    clock->setSpecialValueText(Text(kTextUnknown));
    add_item(IDC_DATETIME, clock);
    form()->insertRow(0, QString(), computer);
    form()->insertRow(1, QString(), entered);
    form()->addRow(new QLabel(Text(kTextDeviceTime)), clock);
    on_command(IDC_COMPUTER, [this] { SetSource(0); });
    on_command(IDC_ENTERED, [this] { SetSource(1); });
    AddButtons(IDC_REFRESH, IDC_SAVE);
    // The page shows the clock the device holds once it took a new one.
    controller().on_saved = [this](const config::Answer& a) {
        // The constructor's parameter hides the owner() method, hence this->. A failed save skips
        // the Refresh that would replace the entered values.
        this->owner().ShowSaveResult(a);
        if (a.ok()) Refresh();
    };
    SetSource(1);
}

// Sets the choice and everything that depends on it. The zone and the date edit are usable only
// for an entered time, since the computer's time brings its own zone.
void CSysTimeDlg::SetSource(int source) {
    source_ = source;
    item_as<QRadioButton>(IDC_COMPUTER)->setChecked(source == 0);
    item_as<QRadioButton>(IDC_ENTERED)->setChecked(source == 1);
    const bool loaded = !controller().loaded().empty() && !controller().Busy();
    enable_item(IDC_ZONE, loaded && source == 1);
    enable_item(IDC_DATETIME, loaded && source == 1);
}

bool CSysTimeDlg::ClockKnown() const {
    return item_as<QDateTimeEdit>(IDC_DATETIME)->dateTime() != UnknownClock();
}

void CSysTimeDlg::AfterShow(const config::RecordBytes& record) {
    QDateTime clock;
    if (!DeviceClockOf(record.as<T>(), &clock)) clock = UnknownClock();
    item_as<QDateTimeEdit>(IDC_DATETIME)->setDateTime(clock);
}

config::Refusal CSysTimeDlg::BuildRecord(time_t now, T* out) const {
    if (source_ == 0) {
        // The computer's clock with the offset in force now (daylight saving
        // included); nothing is sent when the local time cannot be read.
        if (!BuildDeviceTimeRecord(now, out)) return {kTextNoLocalTime, IDC_COMPUTER};
        return {};
    }
    // Refuses the reserved value, so a save cannot set the device to 1970 merely because its clock
    // was unreadable.
    if (!ClockKnown()) return {kTextEnterTime, IDC_DATETIME};
    const QDateTime clock = item_as<QDateTimeEdit>(IDC_DATETIME)->dateTime();
    out->Year = uint16_t(clock.date().year());
    out->Month = uint8_t(clock.date().month());
    out->Date = uint8_t(clock.date().day());
    out->Hour = uint8_t(clock.time().hour());
    out->Minute = uint8_t(clock.time().minute());
    out->Second = uint8_t(clock.time().second());
    // The record arrives with loaded contents, and these two fields are not taken from the edit,
    // so they are cleared instead of going back stale.
    out->Day = 0;
    out->MilliSec = 0;
    return {};
}

config::Refusal CSysTimeDlg::CollectMore(config::RecordBytes& record) {
    // The entered time keeps the zone the table wrote (or the device's, when
    // the list was not touched); the computer's time brings its own zone.
    return BuildRecord(time(nullptr), &record.as<T>());
}

// Passing the current choice to SetSource re-evaluates the zone and the date edit without changing
// what the operator picked.
void CSysTimeDlg::AfterStatus(const config::PageStatus&) {
    const bool loaded = !controller().loaded().empty() && !controller().Busy();
    enable_item(IDC_COMPUTER, loaded);
    enable_item(IDC_ENTERED, loaded);
    SetSource(source_);
}

// BuildRecord's two refusals carry no range, so their text is shown as it stands; others go to the
// base class.
std::string CSysTimeDlg::RefusalLine(const config::Refusal& refusal) const {
    if (refusal.text == kTextEnterTime || refusal.text == kTextNoLocalTime)
        return GetXmlString(refusal.text);
    return CParamPage::RefusalLine(refusal);
}

// ---- frame ------------------------------------------------------------------

CSystemTimeFrameDlg::CSystemTimeFrameDlg(config::ParamOwner& owner, ui::Window* parent)
    : ui::Window(parent) {
    ntp_ = std::make_unique<CNTPDlg>(owner, this);
    time_ = std::make_unique<CSysTimeDlg>(owner, this);
    auto* layout = new QVBoxLayout(widget());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* ntp_group = new QGroupBox("NTP");
    auto* time_group = new QGroupBox(Text(kTextTimeSettings));
    (new QVBoxLayout(ntp_group))->addWidget(ntp_->widget());
    (new QVBoxLayout(time_group))->addWidget(time_->widget());
    layout->addWidget(ntp_group);
    layout->addWidget(time_group);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (auto [id, text] : {std::pair{int(IDC_REFRESH_BOTH), kTextRefreshBoth},
                            std::pair{int(IDC_SAVE_BOTH), kTextSaveBoth}}) {
        auto* b = new QPushButton(Text(text));
        add_item(id, b);
        row->addWidget(b);
    }
    layout->addLayout(row);
    on_command(IDC_REFRESH_BOTH, [this] { RefreshBoth(); });
    on_command(IDC_SAVE_BOTH, [this] { SaveBoth(); });
}

void CSystemTimeFrameDlg::RefreshBoth() {
    ntp_->Refresh();
    time_->Refresh();
}

// The two saves are independent: a refusal on the NTP page does not keep the time page from
// saving.
void CSystemTimeFrameDlg::SaveBoth() {
    ntp_->Save();
    time_->Save();
}

CSystemTimeFrameDlg::~CSystemTimeFrameDlg() = default;

void CSystemTimeFrameDlg::Open() {
    ntp_->Open();
    time_->Open();
}

}  // namespace pages
