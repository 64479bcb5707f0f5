/*
 * Builds the network service pages, most of whose work lies in the field tables that tie record
 * members to controls, labels and ranges. The constructors add what a table cannot express, such
 * as the list of network cards and read-only state rows, and AfterShow fills those rows from the
 * record just loaded. The UPnP page goes further: besides its record it queries the device's live
 * mapping state, shows both in one list, and enables its port controls according to the chosen
 * mode.
 */
#include "service_pages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QVBoxLayout>
#include <cstring>

#include "device_obj_mgr.h"
#include "device_state.h"
#include "grid_list_ctrl.h"
#include "language.h"
#include "page_binder.h"
#include "pt_settings_host.h"
#include "pt_settings_link.h"
#include "pt_settings_net.h"
#include "ui/ui_text.h"

namespace pages {
namespace {

constexpr int kTextDeviceState = 943, kTextMessagePort = 863, kTextPort = 539, kTextActive = 942,
              kTextInactive = 941;
using ui::Q;

// A read-only box in a labelled row of the page's form.
QLineEdit* ReadOnlyRow(config::CParamPage& page, QFormLayout* form, int id, int label) {
    // The box is registered under its id, which is how AfterShow reaches it through set_item_text.
    // It has no entry in a field table, so it only displays.
    auto* box = new QLineEdit;
    box->setReadOnly(true);
    page.add_item(id, box);
    form->addRow(Q(GetXmlString(label)), box);
    return box;
}

// ---- PPPoE ----------------------------------------------------------------

using Ppp = _NET_DEV_PPPOECFG;
using PP = CPPPOECfgDlg;
// Status and OnlineTime of the record have no entry here; AfterShow writes them into read-only
// boxes instead.
const config::FieldSpec kPppoeFields[] = {
    CFG_CHECK(Ppp, EnablePPPOE, PP::IDC_ENABLE, 734),
    // The cards the device has; the page fills the list.
    CFG_CHOICE(Ppp, NICUsed, PP::IDC_CARD, 855, {}),
    CFG_IPV4(Ppp, IPAddr.IpV4, PP::IDC_ADDRESS, 555),
    CFG_TEXT(Ppp, UserName, PP::IDC_USER, 561),
    CFG_SECRET(Ppp, Passwd, PP::IDC_PASSWORD, 562),
};
const config::PageSpec kPppoeSpec{38, sizeof(Ppp), kPppoeFields};

// ---- DDNS -----------------------------------------------------------------

using Ddns = _NET_DEV_DDNS_CFG;
using DD = CDDNSCfgDlg;
// Only the values 1 and 2 have an entry; there is none for 0.
const config::FieldChoice kDdnsTypes[] = {{0, "3322", 1}, {0, "DYNDNS", 2}};
const config::FieldSpec kDdnsFields[] = {
    CFG_CHECK(Ddns, Enable, DD::IDC_ENABLE, 734),
    CFG_TEXT(Ddns, Account, DD::IDC_ACCOUNT, 924),
    CFG_TEXT(Ddns, UserName, DD::IDC_USER, 561),
    CFG_SECRET(Ddns, PassWord, DD::IDC_PASSWORD, 562),
    CFG_CHOICE(Ddns, Type, DD::IDC_TYPE, 925, kDdnsTypes),
    CFG_NUMBER(Ddns, Port, DD::IDC_PORT, 595, 1, 65535),
    config::WithUnit(CFG_NUMBER(Ddns, UpdateInterval, DD::IDC_INTERVAL, 596, 0, 65535), 368),
};
const config::PageSpec kDdnsSpec{45, sizeof(Ddns), kDdnsFields};

// ---- UPnP -----------------------------------------------------------------

using Upnp = _NET_DEV_UPNP_CFG;
using UP = CUPNPCfgDlg;
// One label serves the four port rows; the check box above each row says which service the port
// belongs to.
constexpr int kTextExternalPort = 939;
// Follow compares the chosen value with 0, so the first entry is the mode that opens the port
// requests for editing.
const config::FieldChoice kNatModes[] = {{930, nullptr, 0}, {931, nullptr, 1}};
const config::FieldSpec kUpnpFields[] = {
    CFG_CHECK(Upnp, EnableUpnp, UP::IDC_ENABLE, 926),
    CFG_IPV4(Upnp, IpAddr.IpV4, UP::IDC_ROUTER, 928),
    CFG_CHOICE(Upnp, NatMode, UP::IDC_MODE, 929, kNatModes),
    config::WithUnit(CFG_NUMBER(Upnp, RefreshTime, UP::IDC_REFRESH_TIME, 932, 0, 65535), 368),
    CFG_CHECK(Upnp, ExpectMsgPort.Enable, UP::IDC_MSG_ON, 933),
    CFG_NUMBER(Upnp, ExpectMsgPort.ExtPort, UP::IDC_MSG_PORT, kTextExternalPort, 1, 65535),
    CFG_CHECK(Upnp, ExpectRtspPort.Enable, UP::IDC_RTSP_ON, 934),
    CFG_NUMBER(Upnp, ExpectRtspPort.ExtPort, UP::IDC_RTSP_PORT, kTextExternalPort, 1, 65535),
    CFG_CHECK(Upnp, ExpectHttpPort.Enable, UP::IDC_HTTP_ON, 935),
    CFG_NUMBER(Upnp, ExpectHttpPort.ExtPort, UP::IDC_HTTP_PORT, kTextExternalPort, 1, 65535),
    CFG_CHECK(Upnp, ExpectRtmpPort.Enable, UP::IDC_RTMP_ON, 936),
    CFG_NUMBER(Upnp, ExpectRtmpPort.ExtPort, UP::IDC_RTMP_PORT, kTextExternalPort, 1, 65535),
};
const config::PageSpec kUpnpSpec{44, sizeof(Upnp), kUpnpFields};
// The port requests: check box and port box, in the state list's row order.
const std::pair<int, int> kPortRequests[] = {{UP::IDC_MSG_ON, UP::IDC_MSG_PORT},
                                             {UP::IDC_RTSP_ON, UP::IDC_RTSP_PORT},
                                             {UP::IDC_HTTP_ON, UP::IDC_HTTP_PORT},
                                             {UP::IDC_RTMP_ON, UP::IDC_RTMP_PORT}};
constexpr uint32_t kStateUpnp = 1;

// ---- platform -------------------------------------------------------------

using Cms = _NET_DEV_CMS_CFG;
using CM = CCMSCfgDlg;
// The access code, the media server and the transport are not on the page:
// they go back as the device sent them.
const config::FieldSpec kCmsFields[] = {
    CFG_CHECK(Cms, Enable, CM::IDC_ENABLE, 734),
    CFG_TEXT(Cms, PuId, CM::IDC_ID, 629),
    CFG_TEXT(Cms, CmsIP, CM::IDC_SERVER, 574),
    CFG_NUMBER(Cms, CmsPort, CM::IDC_PORT, 595, 1, 65535),
};
const config::PageSpec kCmsSpec{48, sizeof(Cms), kCmsFields};

// ---- ONVIF ----------------------------------------------------------------

using Onvif = _NET_DEV_ONVIF_CFG;
using ON = COnvifConfigDlg;
// Both port rows use text 539 and both authentication rows use text 1308, so the literal is what
// tells the ONVIF row from the RTSP one.
const config::FieldSpec kOnvifFields[] = {
    config::WithLiteral(CFG_NUMBER(Onvif, OnvifPort, ON::IDC_PORT, 539, 1, 65535), "ONVIF "),
    config::WithLiteral(CFG_CHECK(Onvif, OnvifAuth, ON::IDC_AUTH, 1308), "ONVIF "),
    config::WithLiteral(CFG_NUMBER(Onvif, OnvifRtspPort, ON::IDC_RTSP_PORT, 539, 1, 65535),
                        "ONVIF RTSP "),
    config::WithLiteral(CFG_CHECK(Onvif, OnvifRtspAuth, ON::IDC_RTSP_AUTH, 1308), "ONVIF RTSP "),
};
const config::PageSpec kOnvifSpec{61, sizeof(Onvif), kOnvifFields};

// ---- e-mail ---------------------------------------------------------------

using Smtp = _NET_DEV_SMTP_CFG;
using SM = CSMTPCfgDlg;
// The three recipient rows share text 588 and are told apart by the number added behind it.
const config::FieldSpec kSmtpFields[] = {
    CFG_TEXT(Smtp, IpAddr, SM::IDC_SERVER, 585),
    CFG_NUMBER(Smtp, Port, SM::IDC_PORT, 589, 1, 65535),
    CFG_CHECK(Smtp, SSLEnable, SM::IDC_SSL, 590),
    CFG_TEXT(Smtp, FromAddr, SM::IDC_FROM, 586),
    CFG_TEXT(Smtp, FromUserName, SM::IDC_USER, 903),
    CFG_SECRET(Smtp, FromPassWord, SM::IDC_PASSWORD, 587),
    config::WithSuffix(CFG_TEXT(Smtp, ToAddr1, SM::IDC_TO1, 588), " 1"),
    config::WithSuffix(CFG_TEXT(Smtp, ToAddr2, SM::IDC_TO2, 588), " 2"),
    config::WithSuffix(CFG_TEXT(Smtp, ToAddr3, SM::IDC_TO3, 588), " 3"),
};
const config::PageSpec kSmtpSpec{43, sizeof(Smtp), kSmtpFields};

// The hours text is the same number that the DDNS and UPnP intervals use as their unit. The
// offline and online texts serve both the dial-up state and the platform link.
constexpr int kTextHours = 368, kTextMinutes = 2331, kTextSeconds = 2332;
constexpr int kTextOffline = 854, kTextOnline = 1325, kTextUnknown = 853;

}  // namespace

// Hours are the whole quotient and the remainder is split further: 90061 seconds give 90061 / 3600
// = 25 hours, 61 seconds left over, and so 01 minutes and 01 seconds. The width of two is a
// minimum, so 100 hours print in full.
std::string OnlineTimeText(uint32_t seconds) {
    // The buffer bounds the result: snprintf cuts the text at 159 characters plus the terminator
    // if the translated words are very long.
    char text[160];
    snprintf(text, sizeof text, "%02u %s %02u %s %02u %s", seconds / 3600,
             GetXmlString(kTextHours).c_str(), seconds % 3600 / 60,
             GetXmlString(kTextMinutes).c_str(), seconds % 60, GetXmlString(kTextSeconds).c_str());
    return text;
}

int PppoeStateText(int32_t status) {
    return status == 0 ? kTextOffline : status == 1 ? kTextOnline : kTextUnknown;
}

// ---- PPPoE ------------------------------------------------------------------

CPPPOECfgDlg::CPPPOECfgDlg(config::ParamOwner& owner, ui::Window* parent)
    : CParamPage(owner, parent, kPppoeSpec) {
    // The device's wired cards, then its wireless one.
    auto* cards = item_as<QComboBox>(IDC_CARD);
    const auto& caps = owner.device().Capability;
    // The base constructor has already made the list from the table, but with no entries. The item
    // data is the card number the record holds: with two wired cards the list is ETH0 = 0, ETH1 =
    // 1, and WIFI0, if present, takes the next number, 2.
    for (int i = 0; i < caps.EthCount; ++i) cards->addItem(QString("ETH%1").arg(i), i);
    // Bit 1 of SystemCap decides whether the wireless entry exists.
    if (caps.SystemCap & 2) cards->addItem("WIFI0", int(caps.EthCount));
    ReadOnlyRow(*this, form(), IDC_STATE, 852);
    ReadOnlyRow(*this, form(), IDC_ONLINE, 1326);
    AddButtons(IDC_REFRESH, IDC_SAVE);
}

void CPPPOECfgDlg::AfterShow(const config::RecordBytes& record) {
    const Ppp& p = record.as<Ppp>();
    set_item_text(IDC_STATE, GetXmlString(PppoeStateText(p.Status)));
    set_item_text(IDC_ONLINE, OnlineTimeText(uint32_t(p.OnlineTime)));
}

// ---- DDNS -------------------------------------------------------------------

CDDNSCfgDlg::CDDNSCfgDlg(config::ParamOwner& owner, ui::Window* parent)
    : CParamPage(owner, parent, kDdnsSpec) {
    AddButtons(IDC_REFRESH, IDC_SAVE);
}

// ---- UPnP -------------------------------------------------------------------

CUPNPCfgDlg::CUPNPCfgDlg(config::ParamOwner& owner, ui::Window* parent)
    : CParamPage(owner, parent, kUpnpSpec) {
    auto* box = new QGroupBox(Q(GetXmlString(kTextDeviceState)));
    // Giving the box to the constructor installs the layout on it, and addWidget below makes the
    // list a child of the box, so Qt deletes the list together with the box.
    auto* layout = new QVBoxLayout(box);
    states_ = new CGridListCtrlEx;
    add_item(IDC_STATES, states_);
    // The two images are stored side by side, unticked first, so the index of the first one is
    // enough to find both.
    const int first = CGridColumnTraitImage::AppendStateImages(*states_);
    unticked_ = first;
    ticked_ = first + 1;
    // The titles stand in the order of the kCol constants, so c serves as column number and as
    // title index.
    const int titles[] = {734, 937, 938, 939, 940};
    for (int c = 0; c < 5; ++c)
        states_->InsertTraitColumn(c, GetXmlString(titles[c]), c == kColName ? 130 : 100,
                                   new CGridColumnTraitText);
    states_->SetDefaultRowTrait(new CGridRowTraitXP);
    // The row order must match kPortRequests and the results array in ShowState, because the rows
    // are addressed by plain index.
    const std::string names[] = {GetXmlString(kTextMessagePort), "RTSP " + GetXmlString(kTextPort),
                                 "HTTP " + GetXmlString(kTextPort),
                                 "RTMP " + GetXmlString(kTextPort)};
    // The rows are created once, with nothing but their names. ShowState and AfterShow later write
    // into these cells and never insert, so they rely on the four rows being here.
    for (int r = 0; r < 4; ++r) {
        states_->InsertItem(r, "");
        states_->SetItemText(r, kColName, names[r]);
    }
    states_->setMinimumHeight(150);
    states_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(states_);
    content()->addWidget(box);
    // The activated and clicked signals report the operator's actions, not values set by code
    // through setCurrentIndex or setChecked. That is why AfterShow has to call Follow itself.
    QObject::connect(item_as<QComboBox>(IDC_MODE), &QComboBox::activated, widget(),
                     [this] { Follow(); });
    for (auto [check, port] : kPortRequests)
        QObject::connect(item_as<QCheckBox>(check), &QCheckBox::clicked, widget(),
                         [this] { Follow(); });
    // The tick column follows the check box at once, before anything is saved.
    QObject::connect(item_as<QCheckBox>(IDC_ENABLE), &QCheckBox::clicked, widget(),
                     [this](bool on) {
                         for (int r = 0; r < 4; ++r)
                             states_->SetCellImage(r, kColEnable, on ? ticked_ : unticked_);
                     });
    // Refresh is added as an extra button with its own command, so that one press reads the
    // mapping state as well as the record.
    AddButtons(0, IDC_SAVE, {{IDC_REFRESH, 732}});
    on_command(IDC_REFRESH, [this] { RefreshAll(); });
}

void CUPNPCfgDlg::Open() { RefreshAll(); }

// The two answers fill different columns, the state the ports and status and the record the ticks,
// so it does not matter which arrives first. While the controller is busy the call does nothing at
// all, not even the state query.
void CUPNPCfgDlg::RefreshAll() {
    if (controller().Busy()) return;
    QueryState();
    controller().Load(0);
}

void CUPNPCfgDlg::QueryState() {
    // The handler captures nothing and works on the page it is handed as p.
    QueryDeviceState<CUPNPCfgDlg>(
        owner(), kStateUpnp, alive_,
        [](CUPNPCfgDlg& p, const config::Answer& answer, const _NET_DEV_MSG_DEV_STATE_RSP& rsp) {
            // Without an answer the list keeps what it showed.
            if (answer.ok()) p.ShowState(rsp.UpnpState);
        });
}

void CUPNPCfgDlg::ShowState(const _NET_DEV_MSG_DEV_STATE_UPNP& u) {
    // Same order as the rows: message, RTSP, HTTP, RTMP.
    const _NET_DEV_MSG_DEV_STATE_PORT_RESULT* results[] = {&u.ResultMsgPort, &u.ResultRtspPort,
                                                           &u.ResultHttpPort, &u.ResultRtmpPort};
    for (int r = 0; r < 4; ++r) {
        states_->SetItemText(r, kColInternal, std::to_string(results[r]->InternalPort));
        states_->SetItemText(r, kColExternal, std::to_string(results[r]->ExternalPort));
        // Only status 3 counts as active; 0, 1, 2 and whatever else the device reports read as
        // inactive.
        states_->SetItemText(r, kColStatus,
                             GetXmlString(results[r]->dwStatus == 3 ? kTextActive : kTextInactive));
    }
}

void CUPNPCfgDlg::AfterShow(const config::RecordBytes& record) {
    // The record has one switch for the whole service, so the four rows get the same tick.
    const bool on = record.as<Upnp>().EnableUpnp != 0;
    for (int r = 0; r < 4; ++r) states_->SetCellImage(r, kColEnable, on ? ticked_ : unticked_);
    Follow();
}

// Runs on status changes too, since the controls have to close when a request starts and open
// again when it ends.
void CUPNPCfgDlg::AfterStatus(const config::PageStatus&) { Follow(); }

void CUPNPCfgDlg::Follow() {
    // Before the first record has arrived and during a request, all eight controls are off.
    const bool usable = !controller().loaded().empty() && !controller().Busy();
    auto* mode = item_as<QComboBox>(IDC_MODE);
    // The index check is needed because an empty selection yields an invalid QVariant, whose
    // toLongLong is 0 and would pass for the manual mode.
    const bool manual = mode->currentIndex() >= 0 && mode->currentData().toLongLong() == 0;
    for (auto [check, port] : kPortRequests) {
        enable_item(check, usable && manual);
        // With the manual mode and only RTSP ticked, the four check boxes are open but just the
        // RTSP port can be typed into.
        enable_item(port, usable && manual && item_as<QCheckBox>(check)->isChecked());
    }
}

// ---- platform -----------------------------------------------------------------

CCMSCfgDlg::CCMSCfgDlg(config::ParamOwner& owner, ui::Window* parent)
    : CParamPage(owner, parent, kCmsSpec) {
    ReadOnlyRow(*this, form(), IDC_STATE, 852);
    AddButtons(IDC_REFRESH, IDC_SAVE);
}

// Any nonzero state reads as online, so 1 and 2 look the same on the page.
void CCMSCfgDlg::AfterShow(const config::RecordBytes& record) {
    // The link state, connected or not; the device's own value goes back.
    // (Online, not text 853 "Unknown": a linked platform is not unknown.)
    set_item_text(IDC_STATE,
                  GetXmlString(record.as<Cms>().State != 0 ? kTextOnline : kTextOffline));
}

// ---- ONVIF and e-mail -----------------------------------------------------------

COnvifConfigDlg::COnvifConfigDlg(config::ParamOwner& owner, ui::Window* parent)
    : CParamPage(owner, parent, kOnvifSpec) {
    AddButtons(IDC_REFRESH, IDC_SAVE);
}

CSMTPCfgDlg::CSMTPCfgDlg(config::ParamOwner& owner, ui::Window* parent)
    : CParamPage(owner, parent, kSmtpSpec) {
    AddButtons(IDC_REFRESH, IDC_SAVE);
}

}  // namespace pages
