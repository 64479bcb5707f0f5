// The record page (parameter 25, by channel): the stream the device records,
// pre- and post-record times, overwriting, sound, the record file length,
// timed recording with its weekly schedule. Fields the page does not show
// (redundancy, lock duration, backup, SVC level, reserved bytes) go back as
// the device sent them.
#pragma once

#include "chooser_page.h"

namespace pages {

class CRecordCfgDlg : public CChooserPage {
public:
    enum : int {
        IDC_CHANNEL = 1386,
        IDC_STREAM = 1034,
        IDC_PRE_RECORD = 1053,
        IDC_POST_RECORD = 1388,
        IDC_PACK_TIME = 1393,
        IDC_AUTO_COVER = 1387,
        IDC_AUDIO = 1391,
        IDC_TIMED = 1390,
        IDC_SET_TIME = 1395,
        IDC_REFRESH = 1440,
        IDC_SAVE = 1441,
    };
    CRecordCfgDlg(config::ParamOwner& owner, ui::Window* parent);
};

}  // namespace pages
