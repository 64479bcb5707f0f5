// The LAN device network dialog (dialog 255): the network settings of one
// device found by the LAN search — the log-in the device checks, its network
// cards (the Ethernet page's card tabs) and its four service ports — sent to
// the device as its set-information record. OK waits for the device: it
// closes when the device took the settings and stays open with the device's
// answer otherwise. The password starts empty (no default is offered) and is
// wiped once the request is built; a card with a fixed address must have one
// (not 0.0.0.0).
#pragma once

#include <memory>
#include <string>

#include "NET_CU_API.h"
#include "base/alive.h"
#include "ethernet_page.h"
#include "modify_address.h"
#include "request_runner.h"
#include "ui/ui_window.h"

class QLabel;

namespace pages {

class CModifyNetDlg : public ui::Dialog {
public:
    enum : int {
        IDC_USER = 1353,
        IDC_PASSWORD = 1354,
        IDC_MSG_PORT = 1048,
        IDC_RTSP_PORT = 1053,
        IDC_HTTP_PORT = 1055,
        IDC_RTMP_PORT = 1054,
        IDC_TABS = 1350,
        IDC_STATUS = 2999,
        IDC_OK = 1,
        IDC_CANCEL = 2,
    };

    // `record`: the found device's settings (SetInfoOf); `send` runs on
    // `runner`'s worker.
    CModifyNetDlg(const _NET_CU_SET_DEV_INFO& record, config::RequestRunner& runner,
                  devdlg::SetInfoSender send, ui::Window* parent);
    ~CModifyNetDlg() override;

    // OK: the record from the boxes and cards, sent; see above.
    void on_ok() override;
    void on_cancel() override;
    bool waiting() const { return waiting_; }
    const config::Refusal& refusal() const { return refusal_; }
    const devdlg::SetInfoAnswer& answer() const { return answer_; }
    CNetCardTabs& cards() { return tabs_; }

private:
    // The record to send, or the refusal of a box or a card.
    config::Refusal Build(_NET_CU_SET_DEV_INFO& out);
    void ShowRefusal(const config::Refusal& refusal);
    void Answered(const devdlg::SetInfoAnswer& answer);

    _NET_CU_SET_DEV_INFO record_;
    config::RequestRunner& runner_;
    devdlg::SetInfoSender send_;
    CNetCardTabs tabs_;
    QLabel* status_ = nullptr;
    bool waiting_ = false;
    bool card_refused_ = false;
    config::Refusal refusal_;
    devdlg::SetInfoAnswer answer_;
    base::Alive<CModifyNetDlg> alive_{this};
};

}  // namespace pages
