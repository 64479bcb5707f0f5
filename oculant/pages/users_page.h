// The device's users page (dialog 260): the accounts the device keeps
// (parameter 6) with their local and remote rights, and the add, modify
// (dialog 259) and delete requests (parameters 8, 7, 9). Each request shows
// the device's answer; the list is read again after every accepted change.
//
// Passwords: the device's list carries them, the page never keeps or shows
// them (they are wiped as the list arrives); the dialog's password boxes
// are wiped once a request was built from them.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/alive.h"
#include "param_page.h"
#include "pt_image_users.h"

class QListWidget;
class QTreeWidget;
class CMutiTreeCtrl;
class QLabel;

namespace pages {

struct RightEntry {
    uint32_t bit;
    int text;
};
std::span<const RightEntry> LocalRights();
std::span<const RightEntry> RemoteRights();
// The language texts of the rights set in a mask, in bit order.
std::vector<int> RightTexts(uint32_t mask, std::span<const RightEntry> rights);
// A rights tree read back: every right when the top entry is ticked, else
// the bits of the ticked entries (entry n: bit n).
uint32_t RightsOfTicks(bool top_ticked, const std::vector<bool>& ticked);

struct DeviceUser {
    std::string name;
    int32_t local = 0, remote = 0;
};

// The add and modify dialog.
class CSysInfoModifyUserInfo : public ui::Dialog {
public:
    enum : int {
        IDC_NAME = 1048,
        IDC_OLD_PASSWORD = 1049,
        IDC_NEW_PASSWORD = 1050,
        IDC_CONFIRM = 1051,
        IDC_LOCAL = 1045,
        IDC_REMOTE = 1332,
        IDC_STATUS = 2999,
        IDC_APPLY = 1333,
        IDC_CANCEL = 1334,
    };
    static constexpr int kTextPasswordsDiffer = 9;

    // Add mode (no user given) or modify mode.
    CSysInfoModifyUserInfo(config::ParamOwner& owner, const DeviceUser* user, ui::Window* parent);
    ~CSysInfoModifyUserInfo() override;

    bool add_mode() const { return add_; }
    // Apply: checks the boxes, then sends the request and waits for the
    // device; an accepted request closes the dialog with OK, a refused one
    // keeps it open with the device's answer.
    void Apply();
    const config::Refusal& refusal() const { return refusal_; }
    bool waiting() const { return waiting_; }
    // The device took the request (the dialog then ends with OK).
    bool accepted() const { return accepted_; }

    void on_ok() override { Apply(); }

private:
    // The request record (add: the 60-byte account; modify: the change), or
    // a refusal naming its box.
    config::Refusal Build(config::RecordBytes& record) const;
    void Answered(const config::Answer& answer);
    uint32_t Rights(int tree_id) const;
    void WipePasswords();

    config::ParamOwner& owner_;
    bool add_;
    std::string former_name_;
    config::Refusal refusal_;
    bool waiting_ = false;
    bool accepted_ = false;
    base::Alive<CSysInfoModifyUserInfo> alive_{this};
};

class CSysInfoUserDlg : public config::CParamPage {
public:
    enum : int {
        IDC_LIST = 1063,
        IDC_LOCAL = 1045,
        IDC_REMOTE = 1332,
        IDC_ADD = 1025,
        IDC_MODIFY = 1335,
        IDC_DELETE = 1336,
        IDC_REFRESH = 1006,
    };
    static constexpr int kTextConfirmDelete = 2321;

    CSysInfoUserDlg(config::ParamOwner& owner, ui::Window* parent);

    const std::vector<DeviceUser>& users() const { return users_; }
    QListWidget* list() const { return list_; }
    // The three commands on the selected account.
    void Add();
    void Modify();
    void Delete();

    // How the dialog runs (the tests answer it without a modal loop).
    std::function<int(CSysInfoModifyUserInfo&)> run_dialog;

protected:
    void AfterShow(const config::RecordBytes& record) override;
    void AfterStatus(const config::PageStatus& status) override;

private:
    void ShowRights(int row);
    const DeviceUser* Selected() const;

    QListWidget* list_ = nullptr;
    std::vector<DeviceUser> users_;
    base::Alive<CSysInfoUserDlg> alive_{this};
};

}  // namespace pages
