// The pattern of the alarm, snapshot, record and encoding pages: a chooser
// (channel, alarm input or alarm output) picks the item the page reads and
// saves; the record's weekly schedule is edited with the week editor on the
// page's copy and written with the page's Save; the linkage button opens the
// alarm linkage dialog for the chosen item; pages over a channel's week can
// copy it to every other channel.
//
// What a Save writes: the record as the device sent it, with the fields the
// operator changed, the schedule when it was edited, and the item's own
// number (the request's index) where the record names its item.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "base/alive.h"
#include "param_page.h"
#include "week_schedule.h"

class QComboBox;
class QLabel;

namespace pages {

enum class ChooserItems : uint8_t { kChannels, kAlarmInputs, kAlarmOutputs };

struct ChooserSpec {
    config::PageSpec page;
    int chooser;             // control id of the chooser
    ChooserItems items;      // what it lists
    int week_offset = -1;    // the record's week block, -1 none
    int number_offset = -1;  // the record's u16 item number, -1 none
    int linkage_type = -1;   // alarm type of the linkage dialog, -1 none
    int schedule_button = 1418;
    int linkage_button = 1419;
    bool copy_week = false;    // "copy the schedule to all channels"
    int schedule_label = 757;  // language text before the schedule button
};

class CChooserPage : public config::CParamPage {
public:
    enum : int { IDC_COPY_WEEK = 2045, IDC_COPY_STATUS = 2046 };
    static constexpr int kTextCopyWeek = 2505, kTextCopied = 2506, kTextCopyFailed = 2507;

    CChooserPage(config::ParamOwner& owner, ui::Window* parent, const ChooserSpec& spec);

    const ChooserSpec& chooser_spec() const { return cspec_; }
    QComboBox* chooser() const { return chooser_; }
    // The operator picks an item: it is read (nothing while a request runs).
    void Choose(int index);
    // How many items the device has of the chooser's kind.
    int ItemCount() const;

    // The page's copy of the week, and whether the operator edited it.
    const _NET_DEV_SCHED_WEEK& week() const { return week_; }
    bool week_edited() const { return week_edited_; }
    // Opens the week editor on the copy; the edited week is kept on OK.
    void EditSchedule();
    // Opens the linkage dialog for the chosen item.
    void OpenLinkage();
    // Writes the page's week into every other channel's record.
    void CopyWeekToAllChannels();

    // How the modal dialogs run (tests answer them without a modal loop).
    std::function<int(ui::Dialog&)> run_dialog;

    void Open() override;
    void Refresh() override;

protected:
    void AfterShow(const config::RecordBytes& record) override;
    config::Refusal CollectMore(config::RecordBytes& record) override;
    void AfterStatus(const config::PageStatus& status) override;
    // Before every read of an item (opening, a new choice, Refresh).
    virtual void BeforeLoad(uint32_t) {}
    // Pages add their own after the chooser's; these run first.
    virtual void ShowMore(const config::RecordBytes&) {}
    virtual config::Refusal CollectOwn(config::RecordBytes&) { return {}; }
    virtual void StatusMore(bool usable) { (void)usable; }
    // Buttons of the page's own (set time, linkage, copy) in one row.
    void AddPageButtons();
    int RunDialog(ui::Dialog& dlg);

private:
    void LoadItem(uint32_t arg);
    ChooserSpec cspec_;
    QComboBox* chooser_ = nullptr;
    QLabel* copy_status_ = nullptr;
    _NET_DEV_SCHED_WEEK week_{};
    bool week_edited_ = false;
    base::Alive<CChooserPage> alive_{this};
};

// "%s %d" of a language text and a number.
std::string NumberedText(int text, int number);
// A channel as the operator reads it: "Channel 1" for index 0, as the device
// tree's names and the record folders number channels.
std::string ChannelText(int index);

}  // namespace pages
