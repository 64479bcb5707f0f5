/*
 * Shows the device's four service ports from a field table and, once a save is answered, copies a
 * changed signalling port into the program's own records. CollectMore notes the port while the
 * record is being built, and Saved uses and clears it when the answer comes, so each save needs
 * the two in that order.
 */
#include "port_page.h"

#include <QLabel>
#include <QVBoxLayout>

#include "dev_data_agent.h"
#include "device_obj_mgr.h"
#include "language.h"
#include "log/log_tool.h"
#include "pt_settings_net.h"

namespace pages {
namespace {

constexpr int kTextPort = 539, kTextPortRange = 1016;
using S = _NET_DEV_SERVICECFG;
using P = CNetPortDlg;

const config::FieldSpec kFields[] = {
    CFG_NUMBER(S, MsgPort, P::IDC_MSG, 863, 1, 65535),
    config::WithLiteral(CFG_NUMBER(S, RtspPort, P::IDC_RTSP, 539, 1, 65535), "RTSP "),
    config::WithLiteral(CFG_NUMBER(S, HttpPort, P::IDC_HTTP, 539, 1, 65535), "HTTP "),
    config::WithLiteral(CFG_NUMBER(S, RtmpPort, P::IDC_RTMP, 539, 1, 65535), "RTMP "),
};
const config::PageSpec kSpec{5, sizeof(S), kFields};

}  // namespace

CNetPortDlg::CNetPortDlg(config::ParamOwner& owner, ui::Window* parent)
    : CParamPage(owner, parent, kSpec) {
    auto* note = new QLabel(
        QString::fromStdString("(" + GetXmlString(kTextPort) + GetXmlString(kTextPortRange) + ")"));
    add_item(IDC_NOTE, note);
    content()->addWidget(note);
    AddButtons(IDC_REFRESH, IDC_SAVE);
    controller().on_saved = [this](const config::Answer& a) { Saved(a); };
}

config::Refusal CNetPortDlg::CollectMore(config::RecordBytes& record) {
    const uint16_t loaded = controller().loaded().as<S>().MsgPort;
    const uint16_t port = record.as<S>().MsgPort;
    // The field's range starts at 1, which leaves 0 free to mean "unchanged". With 8000 loaded and
    // 8010 typed this keeps 8010; with 8000 left alone it keeps 0.
    sent_port_ = port != loaded ? port : 0;
    return {};
}

void CNetPortDlg::Saved(const config::Answer& answer) {
    owner().ShowSaveResult(answer);
    const int32_t port = sent_port_;
    // Cleared ahead of the early returns, so the port of a refused save does not linger until a
    // later answer.
    sent_port_ = 0;
    if (!answer.ok() || !port) return;
    const int32_t dev_id = owner().device().DevID;
    owner().manager().SetDevicePort(dev_id, port);
    CDevDataAgent* db = owner().database();
    DeviceData row;
    if (!db || !db->GetDeviceDataFromID(dev_id, row)) return;
    row.DevPort = port;
    if (!db->ModifyDevice(row))
        LogTool::WriteLogEx(0, 4, "CNetPortDlg::Saved", __LINE__,
                            "the device's new port %d could not be stored", int(port));
}

}  // namespace pages
