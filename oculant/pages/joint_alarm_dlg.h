// The alarm linkage dialog (dialog 315, parameter 23): what the device does
// when one alarm (type and number) fires: a sound warning, recording of
// channels, alarm outputs driven, snapshots of channels, PTZ actions per
// channel. It reads and writes the device itself through the same page
// controller as the pages: the save starts from the record as the device
// sent it and writes only the parts the operator changed; the dialog shows
// the device's answer and stays open (a refusal with its reason).
#pragma once

#include <array>
#include <memory>

#include "page_controller.h"
#include "param_owner.h"
#include "pt_settings_alarm.h"

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QTableWidget;
class CMutiTreeCtrl;

namespace pages {

// The request argument of a linkage: the alarm type in the low half of the
// index word, the number in the high half.
uint32_t LinkageArg(int alarm_type, int alarm_no);

class CJointAlarmDlg : public ui::Dialog, public config::PageView {
public:
    enum : int {
        IDC_TYPE = 1420,
        IDC_NUMBER = 1809,
        IDC_SOUND = 1421,
        IDC_RECORD = 1805,
        IDC_OUTPUTS = 1806,
        IDC_SNAPSHOT = 1807,
        IDC_PTZ = 1808,
        IDC_STATUS = 2999,
        IDC_REFRESH = 1,
        IDC_SAVE = 1097,
        IDC_CLOSE = 2,
    };
    enum Column : int { kColName = 0, kColAction = 1, kColValue = 2 };
    static constexpr int kActions = 6;

    CJointAlarmDlg(config::ParamOwner& owner, int alarm_type, int alarm_no, ui::Window* parent);
    ~CJointAlarmDlg() override;

    config::PageController& controller() { return controller_; }
    void Refresh();
    // A refusal of the dialog itself (a PTZ number out of range) sends nothing.
    void Save();
    const config::Refusal& refusal() const { return refusal_; }
    std::string StatusText() const;

    CMutiTreeCtrl* tree(int id) const;
    QTableWidget* ptz() const { return ptz_; }
    // The operator's hand on the PTZ grid (tests use them too).
    void SetAction(int row, int action);
    void SetValue(int row, const std::string& text);
    // Marks a tree's item n (from 0) as the operator's click does.
    void Mark(int tree_id, int n, bool on);

    // PageView
    void ShowRecord(const config::RecordBytes& record) override;
    config::Refusal CollectRecord(config::RecordBytes& record) override;
    void ForgetSecrets() override {}
    void ShowStatus(const config::PageStatus& status) override;

    void on_ok() override {}

private:
    // The steps of the constructor. The alarm's type, number and sound box; true when the
    // number is an alarm input's.
    bool AddAlarmControls();
    // The record, output and snapshot lists, then the PTZ actions' table, into `lists`.
    void AddTargetTrees(QHBoxLayout* lists);
    void AddPtzTable(QHBoxLayout* lists);
    QHBoxLayout* AddButtons();
    int channels() const;
    int outputs() const;

    config::ParamOwner& owner_;
    int type_, number_;
    config::PageController controller_;
    QLabel* status_ = nullptr;
    QTableWidget* ptz_ = nullptr;
    // What the operator changed since the record was shown.
    bool sound_edited_ = false, ptz_edited_ = false;
    std::array<bool, 3> tree_edited_{};
    config::Refusal refusal_;
};

}  // namespace pages
