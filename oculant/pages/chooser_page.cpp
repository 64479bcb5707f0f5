/*
 * Runs a settings page that handles one chosen item at a time. Open, Refresh and a new choice all
 * go through LoadItem, which starts a read unless a request is running. The record that arrives
 * refreshes the page's copy of the week, and a save puts that copy back only if it was edited. The
 * chooser and the buttons follow the controller's state after each status change. Derived pages
 * add their own steps through hooks that run after the shared ones, except BeforeLoad, which runs
 * ahead of the read.
 */
#include "chooser_page.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstring>

#include "device_obj_mgr.h"
#include "joint_alarm_dlg.h"
#include "language_text.h"
#include "page_binder.h"
#include "week_time_dlg.h"

namespace pages {
namespace {

constexpr int kTextChannel = 48, kTextAlarmInput = 864, kTextAlarmOutput = 869;
constexpr int kTextSetTime = 758, kTextLinkage = 727;

int ItemText(ChooserItems items) {
    switch (items) {
        case ChooserItems::kAlarmInputs:
            return kTextAlarmInput;
        case ChooserItems::kAlarmOutputs:
            return kTextAlarmOutput;
        case ChooserItems::kChannels:
            break;
    }
    // Reached for channels, which leave the switch by break, so the function has a result for any
    // value.
    return kTextChannel;
}

}  // namespace

std::string NumberedText(int text, int number) {
    return GetXmlString(text) + " " + std::to_string(number);
}

std::string ChannelText(int index) { return NumberedText(kTextChannel, index + 1); }

CChooserPage::CChooserPage(config::ParamOwner& owner, ui::Window* parent, const ChooserSpec& spec)
    : CParamPage(owner, parent, spec.page), cspec_(spec) {
    chooser_ = new QComboBox;
    add_item(spec.chooser, chooser_);
    const int text = ItemText(spec.items);
    // Channels are shown counting from 1, alarm inputs and outputs from 0. The item data is the
    // zero-based index in both cases: the third channel reads 3 and carries 2.
    for (int i = 0; i < ItemCount(); ++i)
        chooser_->addItem(
            QString::fromStdString(spec.items == ChooserItems::kChannels ? ChannelText(i)
                                                                         : NumberedText(text, i)),
            i);
    form()->insertRow(0, new QLabel(Text(text)), chooser_);
    // Qt sends activated for a choice by the user, not for setCurrentIndex, so the code can move
    // the chooser without starting another read.
    QObject::connect(chooser_, &QComboBox::activated, widget(),
                     [this](int index) { Choose(index); });
    // Both buttons are registered for the same bytes, the week block. The buttons themselves are
    // created later, in AddPageButtons, under these ids.
    if (spec.week_offset >= 0)
        for (int control : {spec.schedule_button, int(IDC_COPY_WEEK)})
            AddPart({uint32_t(spec.week_offset), uint32_t(sizeof(_NET_DEV_SCHED_WEEK)),
                     spec.schedule_label, control});
}

int CChooserPage::ItemCount() const {
    // The cast is there because this method is const. The capabilities are just read through it.
    const _NET_DEV_CAPABILITIES& caps =
        const_cast<CChooserPage*>(this)->owner().device().Capability;
    switch (cspec_.items) {
        case ChooserItems::kAlarmInputs:
            return caps.AlarmInCount;
        case ChooserItems::kAlarmOutputs:
            return caps.AlarmOutCount;
        case ChooserItems::kChannels:
            break;
    }
    return caps.EncChnCount;
}

// Derived constructors call this after adding their own content, so that the row lands below it. A
// page that does not call it has no status label, hence the null checks in Refresh and Choose.
void CChooserPage::AddPageButtons() {
    auto* row = new QHBoxLayout;
    if (cspec_.week_offset >= 0) {
        row->addWidget(new QLabel(Text(cspec_.schedule_label)));
        auto* set = new QPushButton(Text(kTextSetTime));
        add_item(cspec_.schedule_button, set);
        row->addWidget(set);
        on_command(cspec_.schedule_button, [this] { EditSchedule(); });
        if (cspec_.copy_week) {
            auto* copy = new QPushButton(Text(kTextCopyWeek));
            add_item(IDC_COPY_WEEK, copy);
            row->addWidget(copy);
            on_command(IDC_COPY_WEEK, [this] { CopyWeekToAllChannels(); });
        }
    }
    if (cspec_.linkage_type >= 0) {
        auto* linkage = new QPushButton(Text(kTextLinkage));
        add_item(cspec_.linkage_button, linkage);
        row->addWidget(linkage);
        on_command(cspec_.linkage_button, [this] { OpenLinkage(); });
    }
    row->addStretch(1);
    content()->addLayout(row);
    copy_status_ = new QLabel;
    copy_status_->setWordWrap(true);
    copy_status_->hide();
    add_item(IDC_COPY_STATUS, copy_status_);
    content()->addWidget(copy_status_);
}

void CChooserPage::Open() {
    // The page's starting argument is used as an item index only for channels. Alarm input and
    // output pages start at item 0.
    const uint32_t first = cspec_.items == ChooserItems::kChannels ? FirstArg() : 0;
    chooser_->setCurrentIndex(chooser_->findData(int(first)));
    LoadItem(first);
}

void CChooserPage::Refresh() {
    if (copy_status_) copy_status_->hide();
    LoadItem(controller().arg());
}

void CChooserPage::LoadItem(uint32_t arg) {
    // Tested before BeforeLoad, so a derived page does not switch its picture to an item whose
    // read will not start.
    if (controller().Busy()) return;
    BeforeLoad(arg);
    controller().Load(arg);
}

void CChooserPage::Choose(int index) {
    if (index < 0 || index >= chooser_->count()) return;
    if (controller().Busy()) {
        // One request at a time: the chooser stays on the item under way.
        chooser_->setCurrentIndex(chooser_->findData(int(controller().arg())));
        return;
    }
    // Has no effect after a user's pick, which already moved the chooser, but is needed when
    // Choose is called from code.
    chooser_->setCurrentIndex(index);
    if (copy_status_) copy_status_->hide();
    LoadItem(uint32_t(chooser_->itemData(index).toInt()));
}

int CChooserPage::RunDialog(ui::Dialog& dlg) {
    return run_dialog ? run_dialog(dlg) : dlg.do_modal();
}

void CChooserPage::EditSchedule() {
    // Until a record has been read, week_ holds no schedule of the device.
    if (controller().loaded().empty()) return;
    config::CWeekTimeDlg dlg(week_, this);
    if (RunDialog(dlg) == ui::IDOK && dlg.edited()) {
        // The new week stays in the page. It reaches the device with the next save, when
        // CollectMore sees the flag, or through CopyWeekToAllChannels.
        dlg.GetSchedule(week_);
        week_edited_ = true;
    }
}

void CChooserPage::OpenLinkage() {
    if (cspec_.linkage_type < 0) return;
    CJointAlarmDlg dlg(owner(), cspec_.linkage_type, int(controller().arg()), this);
    RunDialog(dlg);
}

// Sends the page's current week, including edits not yet saved for the channel on screen. With 4
// channels and channel 1 loaded, the targets are 0, 2 and 3. The answer is written to the status
// label, so AddPageButtons must have run before.
void CChooserPage::CopyWeekToAllChannels() {
    if (controller().loaded().empty() || cspec_.week_offset < 0) return;
    std::vector<uint32_t> others;
    for (int ch = 0; ch < ItemCount(); ++ch)
        if (uint32_t(ch) != controller().arg()) others.push_back(uint32_t(ch));
    if (others.empty()) return;
    // Stays off until the answers arrive, so that a second copy cannot be started from the button
    // meanwhile.
    enable_item(IDC_COPY_WEEK, false);
    const config::WeekCopy copy{spec().param_id, spec().record_size, uint32_t(cspec_.week_offset),
                                week_};
    // Taken before the list is moved into the call, which leaves nothing to count afterwards.
    const size_t total = others.size();
    config::CopyWeekToChannels(
        owner().link(), owner().runner(), owner().target(), copy, std::move(others),
        alive_.guard([total](CChooserPage& p, const std::vector<config::ChannelAnswer>& answers) {
            size_t copied = 0;
            std::string failed;
            config::Answer first_failure;
            for (const config::ChannelAnswer& a : answers) {
                if (a.answer.ok()) {
                    ++copied;
                    continue;
                }
                // Keeps the first failure for the result message. Later ones only join the list of
                // channels. If every channel succeeded, the untouched answer is passed on as a
                // success.
                if (first_failure.ok()) first_failure = a.answer;
                failed += (failed.empty() ? "" : ", ") + std::to_string(a.channel);
            }
            std::string line = config::FillText(GetXmlString(kTextCopied),
                                                {std::to_string(copied), std::to_string(total)});
            if (!failed.empty())
                line += " " + config::FillText(GetXmlString(kTextCopyFailed), {failed});
            p.copy_status_->setText(QString::fromStdString(line));
            p.copy_status_->show();
            p.owner().ShowSaveResult(first_failure);
            config::EnableField(p.item(IDC_COPY_WEEK), p.controller().CanSave());
        }));
}

void CChooserPage::AfterShow(const config::RecordBytes& record) {
    // Brings the chooser in line with the item that was actually read.
    chooser_->setCurrentIndex(chooser_->findData(int(controller().arg())));
    if (cspec_.week_offset >= 0) {
        // Each record shown replaces the copy and clears the flag, so a refresh or a new choice
        // drops a schedule edit that was not saved.
        week_ = config::WeekAt(record.data(), record.size(), uint32_t(cspec_.week_offset));
        week_edited_ = false;
    }
    ShowMore(record);
}

config::Refusal CChooserPage::CollectMore(config::RecordBytes& record) {
    // An unedited week is left alone, so its bytes go back exactly as the device sent them.
    if (cspec_.week_offset >= 0 && week_edited_)
        config::PutWeek(record.data(), record.size(), uint32_t(cspec_.week_offset), week_);
    // The record names its item: the one the page read, whatever the device
    // put there (an item never set answers zeros).
    if (cspec_.number_offset >= 0 && size_t(cspec_.number_offset) + 2 <= record.size()) {
        const uint16_t number = uint16_t(controller().arg());
        // Copied as two bytes because the offset need not be aligned for a 16-bit write. The size
        // test above keeps both inside the record: offset 4 needs at least 6 bytes.
        memcpy(record.data() + cspec_.number_offset, &number, 2);
        // Known whether the device sent it or not: it goes with the record.
        if (uint8_t* given = record.given())
            memset(given + cspec_.number_offset, config::kGiven, 2);
    }
    return CollectOwn(record);
}

void CChooserPage::AfterStatus(const config::PageStatus&) {
    // The buttons need a loaded record and no running request. The chooser needs just the second,
    // so after a failed read the operator can still pick another item.
    const bool usable = !controller().loaded().empty() && !controller().Busy();
    chooser_->setEnabled(!controller().Busy());
    // The ids have defaults even on pages without these buttons, so a control that was not created
    // is skipped.
    for (int id : {cspec_.schedule_button, cspec_.linkage_button, int(IDC_COPY_WEEK)})
        if (item(id)) config::EnableField(item(id), usable);
    // Runs last, so a derived page's own rule has the final say over its controls.
    StatusMore(usable);
}

}  // namespace pages
