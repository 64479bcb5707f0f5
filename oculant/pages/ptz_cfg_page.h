// The PTZ configuration page (parameter 33, by channel): the serial port and
// address of the camera's PTZ head, its protocol and line settings and the
// pass-through mode. A value the device reported that no list entry carries
// (a baud rate of 14400) is shown as no selection and goes back as it came
// unless the operator picks one.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/alive.h"
#include "chooser_page.h"

class QComboBox;
namespace config {
class CSegmentEditor;
}

namespace pages {

class CPTZCfgDlg : public CChooserPage {
public:
    enum : int {
        IDC_CHANNEL = 1032,
        IDC_SERIAL_NO = 1051,
        IDC_PTZ_ADDR = 1048,
        IDC_PROTOCOL = 1033,
        IDC_BAUD_RATE = 1034,
        IDC_DATA_BITS = 1035,
        IDC_STOP_BITS = 1036,
        IDC_PARITY = 1037,
        IDC_FLOW_CONTROL = 1038,
        IDC_BYPASS = 1039,
        IDC_NOTE = 2060,
        IDC_REFRESH = 1,
        IDC_SAVE = 2,
    };
    CPTZCfgDlg(config::ParamOwner& owner, ui::Window* parent);
};

// The channel's valid presets, cruises and patterns, which the park action
// and timed task pages offer as the number of an action. They are read on the
// request worker after each record of a channel; an answer is taken only when
// it is the newest read's (an older channel's lists never fill the lists of
// the channel shown), and a failed read offers none.
class PtzActionNumbers {
public:
    // The numbers an action type offers, in list order (none for types that
    // take no number).
    const std::vector<int>& Of(int action) const;
    // Forgets the lists (a record of a channel is shown: until its lists
    // come, nothing is offered) and reads those of `channel`; `then` runs on
    // the GUI thread when they came, unless the lists (and the page that
    // holds them) went by then.
    void Read(config::ParamOwner& owner, uint32_t channel, std::function<void()> then);
    // Fills a number list for (action, number): the action's numbers with
    // their labels, `number` selected (an entry of its own, by its number, when
    // no item carries it; none for -1), usable only for an action that takes a
    // number.
    void Fill(QComboBox* list, int action, int number) const;
    // The first number after the operator picked another type (none for a
    // type without numbers; the save is then refused for a type that takes one).
    void Picked(QComboBox* list, int action) const;

private:
    std::vector<int> presets_, cruises_, patterns_;
    uint64_t reads_ = 0;  // the newest read
    base::Alive<PtzActionNumbers> alive_{this};
};

// Action types 1 (preset), 2 (cruise) and 5 (pattern) name a number.
bool ActionTakesNumber(int action);

// The park action page (parameter 31, by channel): what the camera does after
// it was left alone for the waiting time. The number list offers the channel's
// valid presets, cruises or patterns (read after the record) for the action
// type; a type that needs a number is not saved without one.
class CParkActionCfgDlg : public CChooserPage {
public:
    enum : int {
        IDC_CHANNEL = 1032,
        IDC_ENABLE = 1737,
        IDC_WAIT = 1048,
        IDC_ACTION = 1033,
        IDC_NUMBER = 1034,
        IDC_REFRESH = 1,
        IDC_SAVE = 2,
    };
    CParkActionCfgDlg(config::ParamOwner& owner, ui::Window* parent);
    // The numbers the list offers for an action type, in list order.
    const std::vector<int>& Numbers(int action) const { return numbers_.Of(action); }

protected:
    void AfterShow(const config::RecordBytes& record) override;
    config::Refusal CollectMore(config::RecordBytes& record) override;

private:
    void OnActionPicked();
    PtzActionNumbers numbers_;
};

// The timed tasks page (parameter 32, by channel): the master switch, the
// waiting time and eight tasks, each a period of the day with an action (and
// its number, as on the park action page). Every task row shows the record
// of the channel shown (rows past the device's task count show the empty
// rows of its record); a save writes all eight rows and a task count of 8,
// each row as the device sent it except what the operator changed. Start and
// end are not compared (a task may run over midnight).
class CPTZTimedTaskDlg : public CChooserPage {
public:
    enum : int {
        IDC_CHANNEL = 1032,
        IDC_ENABLE = 1242,
        IDC_WAIT = 1048,
        IDC_REFRESH = 1,
        IDC_SAVE = 2,
    };
    static constexpr int kRows = 8;
    // Control ids of a task row: its check box, start and end pickers, action
    // type and number lists.
    struct RowIds {
        int check, start, end, action, number;
    };
    static const RowIds kRowIds[kRows];

    CPTZTimedTaskDlg(config::ParamOwner& owner, ui::Window* parent);
    const std::vector<int>& Numbers(int action) const { return numbers_.Of(action); }
    config::CSegmentEditor* row(int i) const { return rows_[size_t(i)]; }

protected:
    void ShowMore(const config::RecordBytes& record) override;
    config::Refusal CollectOwn(config::RecordBytes& record) override;
    void StatusMore(bool usable) override;
    std::string RefusalLine(const config::Refusal& refusal) const override;

private:
    void OnActionPicked(int row);
    // The rows' action types and numbers as last shown (refilled when the
    // channel's lists come).
    std::array<int, kRows> shown_action_{}, shown_number_{};
    std::array<config::CSegmentEditor*, kRows> rows_{};
    PtzActionNumbers numbers_;
};

// Registers the PTZ pages.
void AddPtzPages(config::PageRegistry& registry);

}  // namespace pages
