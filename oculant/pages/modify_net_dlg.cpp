/*
 * Shows one device's set-information record in boxes and card tabs, and sends the edited record
 * through a sender that runs on the request runner's worker. The constructor fills the controls
 * from a private copy of the record. OK builds a fresh record from that copy, then the cards, then
 * the boxes; a refusal at either step keeps the dialog open with a balloon. While a request is
 * under way a waiting flag blocks a second OK. The answer then closes the dialog or puts its
 * reason in the status line and lets the operator try again.
 */
#include "modify_net_dlg.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cstddef>
#include <cstring>

#include "balloon_msg.h"
#include "language_text.h"
#include "page_binder.h"
#include "pt_settings_net.h"

namespace pages {

// The set-information record carries the device's network cards as the
// Ethernet parameter record lays them out: the card count, three reserved
// bytes, two 344-byte cards (692 bytes). The card pages edit them in place.
static_assert(sizeof(_NET_CU_LAN_ETHCFG) == sizeof(_NET_DEV_ETHCFG));
// Equal sizes are not enough: CardsOf and Build move the whole block with memcpy, so a member at a
// different offset would silently be read as another one.
static_assert(offsetof(_NET_CU_LAN_ETHCFG, NICs) == offsetof(_NET_DEV_ETHCFG, NICs));
static_assert(sizeof(_NET_CU_LAN_NIC) == sizeof(_NET_DEV_NICCFG));
static_assert(offsetof(_NET_CU_LAN_NIC, MACAddr) == offsetof(_NET_DEV_NICCFG, MACAddr));
static_assert(offsetof(_NET_CU_LAN_NIC, EnableDHCP) == offsetof(_NET_DEV_NICCFG, EnableDHCP));
static_assert(offsetof(_NET_CU_LAN_NIC, DNS1) == offsetof(_NET_DEV_NICCFG, DNS1));
static_assert(offsetof(_NET_CU_LAN_NIC, DNS2) == offsetof(_NET_DEV_NICCFG, DNS2));

namespace {

constexpr int kTextOk = 735, kTextCancel = 736;
constexpr int kTextCaption = 1220;
using S = _NET_CU_SET_DEV_INFO;
using M = CModifyNetDlg;

// kTextInvalidAddress is also a marker: Build returns it for a fixed card without an address, and
// ShowRefusal then shows it as it is instead of asking RefusalText.
constexpr int kTextTip = 16, kTextInvalidAddress = 1119;

// This one table drives building, filling, collecting, writing and wiping the boxes. The three
// service ports share text 539, so the literal in front is what tells them apart.
const config::FieldSpec kFields[] = {
    CFG_TEXT(S, UserName, M::IDC_USER, 492),
    CFG_SECRET(S, Password, M::IDC_PASSWORD, 493),
    CFG_NUMBER(S, MsgPort, M::IDC_MSG_PORT, 863, 1, 65535),
    config::WithLiteral(CFG_NUMBER(S, RtspPort, M::IDC_RTSP_PORT, 539, 1, 65535), "RTSP "),
    config::WithLiteral(CFG_NUMBER(S, HttpPort, M::IDC_HTTP_PORT, 539, 1, 65535), "HTTP "),
    config::WithLiteral(CFG_NUMBER(S, RtmpPort, M::IDC_RTMP_PORT, 539, 1, 65535), "RTMP "),
};

// Returns a separate copy, so edits to the cards reach the record only when Build copies the block
// back.
_NET_DEV_ETHCFG CardsOf(const S& record) {
    _NET_DEV_ETHCFG eth;
    memcpy(&eth, &record.EthCfg, sizeof eth);
    return eth;
}

// A card that does not take its address by DHCP needs one: an empty box or
// 0.0.0.0 would leave the device unreachable.
bool FixedWithoutAddress(const _NET_DEV_NICCFG& nic) {
    // The length is bounded by the array, because an address that fills the field has no
    // terminating zero.
    const std::string ip(nic.IPAddr.IpV4, strnlen(nic.IPAddr.IpV4, sizeof nic.IPAddr.IpV4));
    return nic.EnableDHCP == 0 && (ip.empty() || ip == "0.0.0.0");
}

}  // namespace

// The record is copied, so the caller's one stays unchanged, but the runner is held by reference
// and must outlive the dialog.
CModifyNetDlg::CModifyNetDlg(const S& record, config::RequestRunner& runner,
                             devdlg::SetInfoSender send, ui::Window* parent)
    : ui::Dialog(parent), record_(record), runner_(runner), send_(std::move(send)), tabs_(this) {
    set_text(GetXmlString(kTextCaption));
    auto* layout = new QVBoxLayout(widget());
    auto* form = new QFormLayout;
    config::BuildControls(*this, kFields, form);
    layout->addLayout(form);
    add_item(IDC_TABS, tabs_.widget());
    layout->addWidget(tabs_.widget(), 1);
    status_ = new QLabel;
    status_->setWordWrap(true);
    status_->setStyleSheet("color: #C00000");
    add_item(IDC_STATUS, status_);
    layout->addWidget(status_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (auto [id, text] :
         {std::pair{int(IDC_OK), kTextOk}, std::pair{int(IDC_CANCEL), kTextCancel}}) {
        auto* b = new QPushButton(Text(text));
        add_item(id, b);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);

    config::Form values;
    config::ReadFields(kFields, reinterpret_cast<const uint8_t*>(&record_), sizeof record_, values);
    config::ShowForm(*this, kFields, values);
    tabs_.Load(CardsOf(record_));
    widget()->resize(520, 640);
}

// The record has a password field, so the copy is zeroed as well as the box. explicit_bzero is
// used because a plain memset on a dying object may be optimised away.
CModifyNetDlg::~CModifyNetDlg() {
    config::ClearSecrets(*this, kFields);
    explicit_bzero(&record_, sizeof record_);
}

// Starts from record_, so whatever no control covers is sent as it was found. card_refused_ tells
// ShowRefusal whether the refused control id belongs to a card or to the dialog itself. After a
// refusal `out` may be half filled, and on_ok wipes it.
config::Refusal CModifyNetDlg::Build(S& out) {
    out = record_;
    card_refused_ = false;
    _NET_DEV_ETHCFG eth = CardsOf(out);
    if (config::Refusal r = tabs_.Save(eth)) {
        card_refused_ = true;
        return r;
    }
    // Runs after Save, on the values that would be sent. The offending card is made current
    // because ShowRefusal looks the control up on the current tab.
    for (int i = 0; i < tabs_.cards(); ++i) {
        if (FixedWithoutAddress(eth.NICs[i])) {
            tabs_.widget()->setCurrentIndex(i);
            card_refused_ = true;
            return {kTextInvalidAddress, CNetworkCardInfoDlg::IDC_IP};
        }
    }
    memcpy(&out.EthCfg, &eth, sizeof eth);
    config::Form values = config::CollectForm(*this, kFields);
    config::Refusal r =
        config::WriteFields(kFields, values, reinterpret_cast<uint8_t*>(&out), sizeof out);
    // Comes before the return, so the collected password is wiped whether or not the fields were
    // accepted.
    config::WipeSecrets(kFields, values);
    return r;
}

void CModifyNetDlg::ShowRefusal(const config::Refusal& r) {
    QWidget* at = nullptr;
    if (card_refused_) {
        at = tabs_.card(tabs_.widget()->currentIndex())->item(r.control);
    } else {
        at = item(r.control);
    }
    const std::string text =
        r.text == kTextInvalidAddress
            ? GetXmlString(kTextInvalidAddress)
            : config::RefusalText(card_refused_ ? CNetworkCardInfoDlg::Fields() : kFields, r);
    // Without a matching control the balloon points at the dialog as a whole.
    ShowBalloonMsg(GetXmlString(kTextTip), text, at ? at : widget(), widget(), 2, true, 0);
}

void CModifyNetDlg::on_ok() {
    if (waiting_) return;
    CloseBalloonMsg();
    // Held on the heap and shared with the worker, since the dialog may be closed before the
    // record is sent.
    auto out = std::make_shared<S>();
    refusal_ = Build(*out);
    if (refusal_) {
        explicit_bzero(out.get(), sizeof *out);
        ShowRefusal(refusal_);
        return;
    }
    // The record already has the password, so the box is emptied now; after a failed answer the
    // operator types it again.
    config::ClearSecrets(*this, kFields);
    waiting_ = true;
    enable_item(IDC_OK, false);
    status_->setStyleSheet("color: #000000");
    status_->setText(Text(devdlg::kTextSetInfoSending));
    auto answer = std::make_shared<devdlg::SetInfoAnswer>();
    // The worker gets its own copy of the sender, so it touches no member of a dialog that may be
    // gone.
    devdlg::SetInfoSender send = send_;
    runner_.Run(
        [out, answer, send] {
            if (send) *answer = send(*out);
            explicit_bzero(out.get(), sizeof *out);  // the log-in goes once sent
        },
        alive_.guard([answer](CModifyNetDlg& d) { d.Answered(*answer); }));
}

// Waiting ends before the result is looked at, so a refused request can be corrected and sent
// again from the same dialog.
void CModifyNetDlg::Answered(const devdlg::SetInfoAnswer& answer) {
    waiting_ = false;
    answer_ = answer;
    enable_item(IDC_OK, true);
    if (answer.ok()) {
        end_dialog(ui::IDOK);
        return;
    }
    status_->setStyleSheet("color: #C00000");
    status_->setText(QString::fromStdString(devdlg::SetInfoAnswerText(answer)));
}

void CModifyNetDlg::on_cancel() {
    // A request under way ends by itself; its answer reaches no one.
    end_dialog(ui::IDCANCEL);
}

}  // namespace pages
