// The client's other local options (dialog 341, under text 1230 of the local
// settings dialog): file switch time, preview window keeping, device clock
// calibration, preview mode, UDP, start with the desktop, video after adding
// a device, snapshot type, hardware decoding, keep-alive period and the
// default device log-in. The page is a field table over LocalOptions, a plain
// record made from the settings and written back into them; nothing goes to
// a device.
#pragma once

#include <cstdint>

#include "local_param_dlg.h"
#include "param_fields.h"

class CSystemConfig;

namespace pages {

struct LocalOptions {
    int32_t SwitchTime;
    int32_t PreviewWndSave;
    int32_t UpdateDeviceTime;
    int32_t PreviewMode;  // 0 real time, 1 fluent, 2 smooth
    int32_t UseUDP;
    int32_t AutoStart;
    int32_t OpenVideoWhenAddDev;
    int32_t SnapshotType;  // 0 JPG, 1 BMP
    int32_t HardwareAcc;
    int32_t KeepAliveInterval;
    char UserName[256];  // the settings' values, whatever their length
    char Password[256];
    int32_t Port;
};

// The record of the settings and back: the preview mode as the setting
// modulo 3, the snapshot type 0 for CaptureJPG non-zero.
LocalOptions OptionsOf(const CSystemConfig& config);
void StoreOptions(const LocalOptions& options, CSystemConfig& config);

class CLocalParamOtherDlg : public CLocalSettingsPage {
public:
    enum : int {
        IDC_SWITCH_TIME = 1092,
        IDC_KEEP_WINDOWS = 1090,
        IDC_CLOCK = 1093,
        IDC_MODE = 1742,
        IDC_UDP = 1947,
        IDC_AUTOSTART = 1948,
        IDC_OPEN_VIDEO = 1949,
        IDC_SNAPSHOT = 2090,
        IDC_HARDWARE = 2106,
        IDC_KEEPALIVE = 2112,
        IDC_USER = 1048,
        IDC_PASSWORD = 1354,
        IDC_PORT = 1050,
    };
    CLocalParamOtherDlg(ui::Window* parent, const CSystemConfig& config);

    bool SaveToConfig(CSystemConfig& config) override;
    const config::Refusal& refusal() const { return refusal_; }

private:
    config::Refusal refusal_;
};

}  // namespace pages
