// The NVR channel page (dialog 348): the NVR's channels with the remote
// device bound to each, read channel by channel (a long request of the
// request worker, so the other pages' requests go ahead meanwhile; the list
// ends at the first channel left unanswered, and closing the page ends it);
// add and modify through the
// channel dialog (349), delete after a question. Every change waits for the
// NVR's answer, shows it and reads the list again.
//
// The channel dialog edits one binding. In modify mode it starts from the
// channel's record as the NVR sent it and changes only what the operator
// changed (the remote channel and the network card included); it can ask the
// NVR for the devices it found and take one's address, port and log-in. The
// remote device's password is write-only: never shown, sent as the NVR holds
// it unless typed (or taken from a found device), wiped with every copy.
#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "base/alive.h"
#include "page_controller.h"
#include "param_owner.h"
#include "pt_control_nvr_platform.h"
#include "pt_image_nvr.h"
#include "ui/ui_window.h"

class CGridListCtrlEx;
class QLabel;

namespace pages {

// The protocol names of the lists: 0 own, 1 ONVIF, 17 Vyr, others "other".
std::string NvrProtocolName(int protocol);

class CAddNVRChannelDlg : public ui::Dialog {
public:
    enum : int {
        IDC_ENABLE = 1242,
        IDC_CHANNEL = 1032,
        IDC_NAME = 1048,
        IDC_PROTOCOL = 1082,
        IDC_ADDRESS = 1887,
        IDC_PORT = 1049,
        IDC_REMOTE_CHANNEL = 1050,
        IDC_NIC = 1052,
        IDC_USER = 1053,
        IDC_PASSWORD = 1354,
        IDC_SEARCH_PROTOCOL = 1033,
        IDC_FOUND = 2124,
        IDC_SEARCH = 2125,
        IDC_SAVE = 1,
        IDC_CANCEL = 2,
    };
    enum : int { kColAddress, kColPort, kColChannels, kColProtocol };

    // Add mode (no record) or modify mode (a copy of the row's record).
    CAddNVRChannelDlg(config::ParamOwner& owner, const config::RecordBytes* record,
                      ui::Window* parent);
    ~CAddNVRChannelDlg() override;

    bool add_mode() const { return add_; }
    // Asks the NVR for the devices of the chosen protocol (wait cursor until
    // the answer, whatever it is).
    void Search();
    bool searching() const { return searching_; }
    CGridListCtrlEx* found() const { return found_; }
    // Takes a found device's protocol, address, port and log-in into the form.
    void TakeFound(int row);
    // Save: the record from the form; a value that does not fit keeps the
    // dialog open with a balloon at its box.
    void on_ok() override;
    const config::Refusal& refusal() const { return refusal_; }
    // The record to send (after Save).
    const config::RecordBytes& record() const { return record_; }
    const std::string& search_status() const { return search_status_; }

private:
    config::ParamOwner& owner_;
    bool add_;
    config::RecordBytes record_;
    // The found devices (their entries carry passwords): wiped when they go.
    config::RecordBytes found_entries_;
    int found_count_ = 0;
    int taken_ = -1;  // the found device taken, whose password goes unless one is typed
    CGridListCtrlEx* found_ = nullptr;
    QLabel* search_label_ = nullptr;
    std::string search_status_;
    bool searching_ = false;
    config::Refusal refusal_;
    base::Alive<CAddNVRChannelDlg> alive_{this};
};

class CNVRChannelCfgDlg : public ui::Window, public config::OpenablePage {
public:
    enum : int {
        IDC_LIST = 2116,
        IDC_STATUS = 2999,
        IDC_ADD = 1,
        IDC_MODIFY = 2,
        IDC_DELETE = 3,
    };
    enum : int { kColNo, kColEnable, kColAddress, kColPort, kColRemoteChannel, kColProtocol };
    static constexpr int kTextChooseChannel = 2418, kTextConfirmDelete = 2424;

    CNVRChannelCfgDlg(config::ParamOwner& owner, ui::Window* parent);
    ~CNVRChannelCfgDlg() override;

    void Open() override;
    // Reads the list again.
    void Refresh();
    void Add();
    void Modify(int row);
    void ModifySelected();
    void Delete();
    bool busy() const { return busy_; }
    CGridListCtrlEx* list() const { return list_; }
    // The channel records of the rows (wiped when the rows go).
    const std::vector<config::RecordBytes>& rows() const { return rows_; }
    const config::PageStatus& status() const { return status_; }

    // How the channel dialog runs (the tests answer it without a modal loop).
    std::function<int(CAddNVRChannelDlg&)> run_dialog;

private:
    void ShowRows();
    void SetStatus(config::PageState state, const config::Answer& answer);
    void Send(config::RecordBytes record);
    int SelectedRow() const;
    void TipChooseChannel();

    config::ParamOwner& owner_;
    CGridListCtrlEx* list_ = nullptr;
    QLabel* status_label_ = nullptr;
    std::vector<config::RecordBytes> rows_;
    config::PageStatus status_;
    bool busy_ = false;
    std::stop_source list_stop_;  // the list being asked
    base::Alive<CNVRChannelCfgDlg> alive_{this};
};

}  // namespace pages
