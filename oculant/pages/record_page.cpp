/*
 * Describes the recording page mostly as data: one table ties each control to a member of the
 * parameter 25 record, and the spec adds the channel chooser and the weekly schedule. The
 * constructor settles what depends on the device, the streams on offer, and then adds the buttons.
 */
#include "record_page.h"

#include <QComboBox>

#include "device_obj_mgr.h"
#include "page_binder.h"
#include "pt_settings_schedule.h"

namespace pages {
namespace {

using R = _NET_DEV_RECORD;
using P = CRecordCfgDlg;

constexpr int kTextSeconds = 437, kTextMinutes = 436;
const config::FieldChoice kStreams[] = {{472, nullptr, 0}, {473, nullptr, 1}, {767, nullptr, 2}};

// The stream's choice list is left empty here, because the constructor fills it from the device's
// stream count.
const config::FieldSpec kFields[] = {
    CFG_CHOICE(R, StreamType, P::IDC_STREAM, 413, {}),
    config::WithUnit(CFG_NUMBER(R, PreRecord, P::IDC_PRE_RECORD, 762, 0, 65535), kTextSeconds),
    config::WithUnit(CFG_NUMBER(R, RecordTime, P::IDC_POST_RECORD, 763, 0, 65535), kTextSeconds),
    config::WithUnit(CFG_NUMBER(R, RecPackTime, P::IDC_PACK_TIME, 764, 0, 255), kTextMinutes),
    CFG_CHECK(R, AutoCover, P::IDC_AUTO_COVER, 639),
    CFG_CHECK(R, AudioRec, P::IDC_AUDIO, 761),
    CFG_CHECK(R, EnableWeek, P::IDC_TIMED, 760),
};
const ChooserSpec kSpec{{25, sizeof(R), kFields},
                        P::IDC_CHANNEL,
                        ChooserItems::kChannels,
                        int(offsetof(R, Week)),
                        -1,
                        -1,
                        P::IDC_SET_TIME,
                        0,
                        true,
                        1223};

}  // namespace

CRecordCfgDlg::CRecordCfgDlg(config::ParamOwner& owner, ui::Window* parent)
    : CChooserPage(owner, parent, kSpec) {
    // The streams the device has: the main stream, then the second and third.
    const int streams = owner.device().Capability.StreamCount;
    // A count other than 2 or 3, including 0, offers the main stream alone, so the list has at
    // least one entry; a count of 2 takes the first two entries of kStreams.
    const size_t offered = streams == 3 ? 3 : streams == 2 ? 2 : 1;
    config::FillChoices(item(IDC_STREAM), std::span(kStreams, offered));
    AddPageButtons();
    AddButtons(IDC_REFRESH, IDC_SAVE);
}

}  // namespace pages
