// The device's network service pages: dial-up (PPPoE, dialog 275, parameter
// 38), dynamic DNS (280, 45), UPnP port mapping (279, 44), the management
// platform (292, 48), ONVIF (346, 61) and e-mail (278, 43). Each is its field
// table; what a page adds is below. Passwords are write-only (the binder's
// secrets), and whatever a page does not show (the platform's access code and
// media server, the reserved ONVIF bytes, the NAT switch of UPnP) goes back as
// the device sent it.
#pragma once

#include <cstdint>
#include <string>

#include "base/alive.h"
#include "bodies/pt_control_alarm_state.h"
#include "param_page.h"

class CGridListCtrlEx;

namespace pages {

// "01 hours 02 minutes 05 seconds" of a number of seconds (hours unbounded).
std::string OnlineTimeText(uint32_t seconds);
// The dial-up state: 0 offline, 1 online, anything else unknown.
int PppoeStateText(int32_t status);

class CPPPOECfgDlg : public config::CParamPage {
public:
    enum : int {
        IDC_ENABLE = 1478,
        IDC_CARD = 1032,
        IDC_ADDRESS = 1477,
        IDC_USER = 1479,
        IDC_PASSWORD = 1049,
        IDC_STATE = 1048,
        IDC_ONLINE = 1050,
        IDC_REFRESH = 1,
        IDC_SAVE = 2,
    };
    CPPPOECfgDlg(config::ParamOwner& owner, ui::Window* parent);

protected:
    void AfterShow(const config::RecordBytes& record) override;
};

class CDDNSCfgDlg : public config::CParamPage {
public:
    enum : int {
        IDC_ENABLE = 1498,
        IDC_ACCOUNT = 1053,
        IDC_USER = 1049,
        IDC_PASSWORD = 1050,
        IDC_TYPE = 1032,
        IDC_PORT = 1051,
        IDC_INTERVAL = 1052,
        IDC_REFRESH = 1,
        IDC_SAVE = 2,
    };
    CDDNSCfgDlg(config::ParamOwner& owner, ui::Window* parent);
};

class CUPNPCfgDlg : public config::CParamPage {
public:
    enum : int {
        IDC_ENABLE = 1493,
        IDC_ROUTER = 1492,
        IDC_MODE = 1032,
        IDC_REFRESH_TIME = 1053,
        IDC_MSG_ON = 1495,
        IDC_MSG_PORT = 1049,
        IDC_RTSP_ON = 1496,
        IDC_RTSP_PORT = 1050,
        IDC_HTTP_ON = 1093,
        IDC_HTTP_PORT = 1051,
        IDC_RTMP_ON = 1497,
        IDC_RTMP_PORT = 1052,
        IDC_STATES = 1814,
        IDC_REFRESH = 1,
        IDC_SAVE = 2,
    };
    enum : int { kColEnable, kColName, kColInternal, kColExternal, kColStatus };
    CUPNPCfgDlg(config::ParamOwner& owner, ui::Window* parent);

    void Open() override;
    // The mapping state, then the record.
    void RefreshAll();
    CGridListCtrlEx* states() const { return states_; }
    // The port requests follow the mapping mode: only the manual mode takes
    // them, and a port only when its request is ticked.
    void Follow();

protected:
    void AfterShow(const config::RecordBytes& record) override;
    void AfterStatus(const config::PageStatus& status) override;

private:
    void QueryState();
    void ShowState(const _NET_DEV_MSG_DEV_STATE_UPNP& state);

    CGridListCtrlEx* states_ = nullptr;
    int unticked_ = -1, ticked_ = -1;
    base::Alive<CUPNPCfgDlg> alive_{this};
};

class CCMSCfgDlg : public config::CParamPage {
public:
    enum : int {
        IDC_ENABLE = 1525,
        IDC_ID = 1053,
        IDC_SERVER = 1049,
        IDC_PORT = 1050,
        IDC_STATE = 1048,
        IDC_REFRESH = 1,
        IDC_SAVE = 2,
    };
    CCMSCfgDlg(config::ParamOwner& owner, ui::Window* parent);

protected:
    void AfterShow(const config::RecordBytes& record) override;
};

class COnvifConfigDlg : public config::CParamPage {
public:
    enum : int {
        IDC_PORT = 2097,
        IDC_AUTH = 2096,
        IDC_RTSP_PORT = 2099,
        IDC_RTSP_AUTH = 2100,
        IDC_REFRESH = 1,
        IDC_SAVE = 2,
    };
    COnvifConfigDlg(config::ParamOwner& owner, ui::Window* parent);
};

class CSMTPCfgDlg : public config::CParamPage {
public:
    enum : int {
        IDC_SERVER = 1048,
        IDC_PORT = 1049,
        IDC_SSL = 1491,
        IDC_FROM = 1050,
        IDC_USER = 1052,
        IDC_PASSWORD = 1051,
        IDC_TO1 = 1053,
        IDC_TO2 = 1054,
        IDC_TO3 = 1055,
        IDC_REFRESH = 1,
        IDC_SAVE = 2,
    };
    CSMTPCfgDlg(config::ParamOwner& owner, ui::Window* parent);
};

}  // namespace pages
