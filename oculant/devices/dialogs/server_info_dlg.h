// The add and edit device dialog: boxes over a ServerInfoForm. OK takes the
// boxes into the form; a refusal shows a balloon at its box and the dialog
// stays open; an accepted record is left in device() for the caller to store.
#pragma once

#include "server_info_form.h"
#include "ui/ui_window.h"

class QComboBox;
class QLineEdit;

namespace devdlg {

class CServerInfoDlg : public ui::Dialog {
public:
    // area_name: shown read-only.
    CServerInfoDlg(ui::Window* parent, ServerInfoForm form, const std::string& area_name);

    void on_ok() override;
    // The last OK's refusal (0 when accepted or not tried).
    const Refusal& refusal() const { return refusal_; }
    const DeviceData& device() const { return device_; }
    const ServerInfoForm& form() const { return form_; }

private:
    void TakeBoxes();

    ServerInfoForm form_;  // GUI thread
    DeviceData device_;
    Refusal refusal_;
    QLineEdit* name_;
    QLineEdit* address_;
    QLineEdit* port_;
    QLineEdit* channels_;
    QLineEdit* user_;
    QLineEdit* password_;
    QComboBox* auto_login_;
    QComboBox* protocol_;
};

// The add P2P device dialog: the same boxes, the P2P id in the address box,
// the configured default log-in and the P2P protocol entries. The accepted
// record is a P2P device (its id in both address fields).
class CP2PDeviceInfo : public CServerInfoDlg {
public:
    CP2PDeviceInfo(ui::Window* parent, int area_id, const std::string& area_name);
};

}  // namespace devdlg
