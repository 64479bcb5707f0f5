// The device's Wi-Fi page (dialog 273): the wireless card's settings
// (parameter 37: address or DHCP, DNS, link mode, the access point it offers)
// as the page's record, the networks the card sees (parameter 36) with the
// joined one's state (device state type 0), and joining or leaving a network.
// Joining asks for the network's key in one of three key dialogs (287 WEP,
// 288 WPA-PSK, 289 WPA-EAP) and sends the card's settings as loaded (MTU,
// link kind, link mode and access point included) with the network, its
// security and the key; leaving sends them as loaded with the card off.
// Every send shows what the device answered; keys are never shown and are
// wiped once the request is built.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "base/alive.h"
#include "param_page.h"
#include "pt_settings_link.h"
#include "pt_settings_net.h"
#include "ui/ui_window.h"

class CGridListCtrlEx;

namespace pages {

// The signal picture (0 to 5) of a quality 0..100.
int SignalLevel(uint32_t quality);

// A key dialog: a field table over the key part of the Wi-Fi settings. OK
// takes every box (a key or server that does not fit keeps it open with a
// balloon at the box).
class CWifiKeyDlg : public ui::Dialog {
public:
    // The dialog of a security kind (1 WEP, 2 and 4 WPA-PSK, 3 and 5
    // WPA-EAP); null for any other kind.
    static std::unique_ptr<CWifiKeyDlg> ForSecurity(int32_t security, ui::Window* parent);

    CWifiKeyDlg(ui::Window* parent, const char* caption, config::FieldTable fields,
                const _NET_DEV_WIFI_KEY& start);
    ~CWifiKeyDlg() override;

    void on_ok() override;
    const config::Refusal& refusal() const { return refusal_; }
    // The key part the dialog was closed with (valid after OK).
    const _NET_DEV_WIFI_KEY& result() const { return result_; }
    config::FieldTable fields() const { return fields_; }

private:
    config::FieldTable fields_;
    _NET_DEV_WIFI_KEY result_{};
    config::Refusal refusal_;
};

// The three dialogs by their designs' names.
struct CWiFiWEPDlg {
    enum : int { IDC_AUTH = 1032, IDC_KEY_TYPE = 1033, IDC_KEY = 1049, IDC_INDEX = 1034 };
};
struct CWiFiWPAPSKDlg {
    enum : int { IDC_ENCRYPTION = 1032, IDC_KEY = 1048 };
};
struct CWiFiWPAEAPDlg {
    enum : int { IDC_SERVER = 1050, IDC_PORT = 1048, IDC_KEY = 1049 };
};

class CWifiAPDlg : public config::CParamPage {
public:
    enum : int {
        IDC_LIST = 1520,
        IDC_SEARCH = 1893,
        IDC_REFRESH = 1894,
        IDC_SAVE = 1541,
        IDC_DHCP = 1891,
        IDC_IP = 1343,
        IDC_MASK = 1344,
        IDC_GATEWAY = 1345,
        IDC_AUTO_DNS = 1466,
        IDC_DNS1 = 1346,
        IDC_DNS2 = 1347,
        IDC_MAC = 1054,
        IDC_LINK_MODE = 1945,
        IDC_AP_NAME = 1048,
        IDC_AP_KEY = 1049,
    };
    enum : int { kCmdJoin = 32933, kCmdLeave = 32934 };
    enum : int { kColName, kColSignal, kColRate, kColState };

    CWifiAPDlg(config::ParamOwner& owner, ui::Window* parent);

    void Open() override;
    // The card's state, its settings and the networks (Refresh).
    void RefreshAll();
    // The networks alone (Search).
    void Search();
    // Joins the network of a row (asking for its key), or leaves the joined one.
    void Join(int row);
    void Leave();
    // The context menu's command for a row: join, or leave for the joined network.
    int CommandFor(int row) const;

    CGridListCtrlEx* list() const { return list_; }
    const std::vector<_NET_DEV_WIFI_AP>& networks() const { return networks_; }
    int wifi_state() const { return wifi_state_; }
    bool busy() const { return pending_ > 0; }

    // How a key dialog runs (the tests answer it without a modal loop).
    std::function<int(CWifiKeyDlg&)> run_key_dialog;

protected:
    void AfterShow(const config::RecordBytes& record) override;
    void AfterStatus(const config::PageStatus& status) override;

private:
    void ShowNetworks();
    // The list, the search button and the access point's boxes follow the link mode.
    void FollowMode();
    void FollowAddress();
    void QueryState();
    void SendCard(config::RecordBytes record);
    void OpenMenu(const QPoint& at);

    CGridListCtrlEx* list_ = nullptr;
    std::vector<_NET_DEV_WIFI_AP> networks_;
    std::string joined_;   // the network the loaded settings name
    int wifi_state_ = -1;  // -1: the device did not say
    int pending_ = 0;      // requests of the page's own under way
    base::Alive<CWifiAPDlg> alive_{this};
};

}  // namespace pages
