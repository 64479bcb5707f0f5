// The record download dialog of one playback pane: the list of the pane's
// records with check boxes, the speed, start, stop and play. It draws the
// download list (rec_file_down) and hands it the clicks, the 500 ms timer and
// the worker's reports; nothing else. The work area makes one per pane,
// hidden; closing it only hides it (its downloads go on).
#pragma once

#include <memory>

#include "rec_file_down.h"
#include "ui/ui_window.h"

class CCheckListCtrl;
class QComboBox;

namespace playback {

class CRecFileDownDlg : public ui::Dialog {
public:
    enum : int {
        IDC_RD_LIST = 1132,
        IDC_RD_START = 1133,
        IDC_RD_STOP = 1027,
        IDC_RD_SPEED_LABEL = 1869,
        IDC_RD_SPEED = 1032,
        IDC_RD_PLAY = 2123,
    };
    static constexpr int kTimer = 600;

    CRecFileDownDlg(int pane, CPlayBackMng& mng, ui::Window* parent,
                    files::DownloadCalls calls = {});
    ~CRecFileDownDlg() override;

    CRecFileDown& model() { return *model_; }
    CCheckListCtrl* list() const { return list_; }
    QComboBox* speed() const { return speed_; }

    // Fills the list from the pane's records and shows the dialog over its owner.
    void ShowRecordList();
    // Ends every queued or running row and hides.
    void StopAllAndHide();
    void OnStartDownload();
    void OnStopDownload();
    void OnPlaySelected();

    intptr_t window_proc(uint32_t msg, uintptr_t wparam, intptr_t lparam) override;

private:
    std::vector<int> Ticked() const;
    void Sync();

    CCheckListCtrl* list_;
    QComboBox* speed_;
    std::unique_ptr<CRecFileDown> model_;
};

}  // namespace playback
