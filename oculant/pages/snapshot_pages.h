// The device's own snapshots of a channel (parameter 26): the timed
// snapshot page edits the timer half and the weekly schedule, the
// alarm-linked snapshot page edits the alarm half. Both read the whole
// record and save it back with only their own fields changed, so neither
// touches the other's half.
#pragma once

#include "chooser_page.h"

namespace pages {

class CTimedCaptureCfgDlg : public CChooserPage {
public:
    enum : int {
        IDC_CHANNEL = 1032,
        IDC_ENABLE = 1769,
        IDC_QUALITY = 1042,
        IDC_INTERVAL = 1043,
        IDC_FTP = 1093,
        IDC_SET_TIME = 1767,
        IDC_REFRESH = 1,
        IDC_SAVE = 2,
    };
    CTimedCaptureCfgDlg(config::ParamOwner& owner, ui::Window* parent);
};

class CJointAlarmCpatureCfgDlg : public CChooserPage {
public:
    enum : int {
        IDC_CHANNEL = 1032,
        IDC_ENABLE = 1768,
        IDC_QUALITY = 1038,
        IDC_INTERVAL = 1048,
        IDC_TIMES = 1053,
        IDC_FTP = 1766,
        IDC_EMAIL = 1946,
        IDC_REFRESH = 1,
        IDC_SAVE = 2,
    };
    CJointAlarmCpatureCfgDlg(config::ParamOwner& owner, ui::Window* parent);
};

}  // namespace pages
