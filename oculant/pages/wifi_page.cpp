/*
 * Shows and edits the wireless card's settings, lists the networks it sees, and joins or leaves
 * one. RefreshAll starts a state query, the record's load and a search; each answer stores its
 * part and ShowNetworks redraws the rows from networks_, joined_ and wifi_state_, so it does not
 * matter which comes first. The page's own requests are counted in pending_, and Join and Leave do
 * nothing while one is out. Both change a copy of the loaded record and hand it to SendCard, which
 * reads everything again once the device accepts.
 */
#include "wifi_page.h"

#include <QAbstractButton>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cstring>

#include "balloon_msg.h"
#include "device_state.h"
#include "grid_list_ctrl.h"
#include "language.h"
#include "page_binder.h"
#include "save_result.h"
#include "ui/ui_text.h"

namespace pages {
namespace {

constexpr int kTextDisconnect = 1128, kTextConnect = 1129;
using W = _NET_DEV_WIFICFG;
using P = CWifiAPDlg;
using K = _NET_DEV_WIFI_KEY;

constexpr uint32_t kParamNetworks = 36, kParamCard = 37, kStateNetwork = 0;
constexpr int kWifiCard = 4;  // the state's fifth card is the wireless one
constexpr int kTextTip = 16;
enum : int { kModeNormal = 0, kModeAirLink = 1, kModeAccessPoint = 2 };

const config::FieldChoice kAddressSource[] = {{856, nullptr, 1}, {857, nullptr, 0}};
const config::FieldChoice kDnsSource[] = {{858, nullptr, 1}, {859, nullptr, 0}};
const config::FieldChoice kLinkModes[] = {
    {2405, nullptr, kModeNormal}, {0, "AirLink", kModeAirLink}, {2406, nullptr, kModeAccessPoint}};

// The card's address settings: also what a join takes from the page.
#define WIFI_ADDRESS_FIELDS                                                 \
    CFG_RADIO(W, NicCfg.EnableDHCP, P::IDC_DHCP, 0, kAddressSource),        \
        CFG_IPV4(W, NicCfg.IPAddr.IpV4, P::IDC_IP, 555),                    \
        CFG_IPV4(W, NicCfg.Netmask.IpV4, P::IDC_MASK, 556),                 \
        CFG_IPV4(W, NicCfg.Gateway.IpV4, P::IDC_GATEWAY, 557),              \
        CFG_RADIO(W, NicCfg.EnableAutoDNS, P::IDC_AUTO_DNS, 0, kDnsSource), \
        CFG_IPV4(W, NicCfg.DNS1.IpV4, P::IDC_DNS1, 564),                    \
        CFG_IPV4(W, NicCfg.DNS2.IpV4, P::IDC_DNS2, 565)

// A table of the address fields alone, so that a join takes these boxes from the page but not
// unsaved edits of the link mode or the access point.
const config::FieldSpec kAddressFields[] = {WIFI_ADDRESS_FIELDS};
const config::FieldSpec kFields[] = {
    WIFI_ADDRESS_FIELDS,
    CFG_LABEL(W, NicCfg.MACAddr, P::IDC_MAC, 631),
    CFG_RADIO(W, WifiLinkMode, P::IDC_LINK_MODE, 2407, kLinkModes),
    CFG_TEXT(W, apEssID, P::IDC_AP_NAME, 2408),
    config::WithLiteral(CFG_SECRET(W, apKeyInfo, P::IDC_AP_KEY, 542), "AP "),
};
#undef WIFI_ADDRESS_FIELDS
const config::PageSpec kSpec{kParamCard, sizeof(W), kFields};

// ---- the key dialogs ----------------------------------------------------------

using WEP = CWiFiWEPDlg;
using PSK = CWiFiWPAPSKDlg;
using EAP = CWiFiWPAEAPDlg;
const config::FieldChoice kWepAuth[] = {{1134, nullptr, 0}, {1135, nullptr, 1}};
const config::FieldChoice kWepKeyType[] = {{1136, nullptr, 0}, {0, "ASCII", 1}};
const config::FieldChoice kWepIndex[] = {{0, "1", 1}, {0, "2", 2}, {0, "3", 3}, {0, "4", 4}};
const config::FieldSpec kWepFields[] = {
    CFG_CHOICE(K, Wep.Authentication, WEP::IDC_AUTH, 1130, kWepAuth),
    CFG_CHOICE(K, Wep.KeyType, WEP::IDC_KEY_TYPE, 1131, kWepKeyType),
    config::WithLiteral(CFG_SECRET(K, Wep.KeyInfo, WEP::IDC_KEY, 1132), "WEP"),
    CFG_CHOICE(K, Wep.Active, WEP::IDC_INDEX, 1133, kWepIndex),
};
const config::FieldChoice kPskEncryption[] = {{0, "AES", 0}, {0, "TKIP", 1}};
const config::FieldSpec kPskFields[] = {
    CFG_CHOICE(K, WpaPsk.EncryptType, PSK::IDC_ENCRYPTION, 1137, kPskEncryption),
    config::WithLiteral(CFG_SECRET(K, WpaPsk.KeyInfo, PSK::IDC_KEY, 1132), "WPAPSK"),
};
const config::FieldSpec kEapFields[] = {
    CFG_IPV4(K, WpaEap.ServerIp.IpV4, EAP::IDC_SERVER, 574),
    CFG_NUMBER(K, WpaEap.Port, EAP::IDC_PORT, 539, 0, 65535),
    CFG_SECRET(K, WpaEap.KeyInfo, EAP::IDC_KEY, 542),
};

using ui::Q;

// explicit_bzero, because a plain memset of memory that is not read again may be optimised away.
void WipeKey(K& key) { explicit_bzero(&key, sizeof key); }

}  // namespace

// The upper bounds are inclusive: 20 gives 1, 21 gives 2, and anything above 80 gives 5.
int SignalLevel(uint32_t quality) {
    if (quality <= 5) return 0;
    if (quality <= 20) return 1;
    if (quality <= 40) return 2;
    if (quality <= 60) return 3;
    if (quality <= 80) return 4;
    return 5;
}

// ---- key dialogs ----------------------------------------------------------------

std::unique_ptr<CWifiKeyDlg> CWifiKeyDlg::ForSecurity(int32_t security, ui::Window* parent) {
    // Zero is a valid first choice for the authentication, the key type and the encryption. The
    // WEP index runs from 1 to 4 and has no choice for 0, so it alone needs a start value.
    K start{};
    switch (security) {
        case 1:
            start.Wep.Active = 1;  // key index 1
            return std::make_unique<CWifiKeyDlg>(parent, "WEP", kWepFields, start);
        case 2:
        case 4:
            return std::make_unique<CWifiKeyDlg>(parent, "WPAPSK", kPskFields, start);
        case 3:
        case 5:
            return std::make_unique<CWifiKeyDlg>(parent, "WPAEAP", kEapFields, start);
        default:
            return nullptr;
    }
}

CWifiKeyDlg::CWifiKeyDlg(ui::Window* parent, const char* caption, config::FieldTable fields,
                         const K& start)
    : ui::Dialog(parent), fields_(fields) {
    set_text(caption);
    auto* layout = new QVBoxLayout(widget());
    auto* form = new QFormLayout;
    config::BuildControls(*this, fields_, form);
    layout->addLayout(form);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (auto [id, text] : {std::pair{int(ui::IDOK), 735}, std::pair{int(ui::IDCANCEL), 736}}) {
        auto* b = new QPushButton(Q(GetXmlString(text)));
        add_item(id, b);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    // The start values take the same way as a device record: read from the struct through the
    // table into a form, then shown in the boxes, which must exist by now.
    config::Form form_values;
    config::ReadFields(fields_, reinterpret_cast<const uint8_t*>(&start), sizeof start,
                       form_values);
    config::ShowForm(*this, fields_, form_values);
    // The key box takes the focus: that is what the operator types.
    for (const config::FieldSpec& f : fields_)
        if (f.kind == config::FieldKind::kSecret) item(f.control)->setFocus();
    widget()->setMinimumWidth(360);
}

// Also covers Cancel. After OK the key lives in result_ only as long as the dialog does, so a
// caller has to copy it before letting the dialog go.
CWifiKeyDlg::~CWifiKeyDlg() {
    WipeKey(result_);
    config::ClearSecrets(*this, fields_);
}

// Turns the boxes into result_. A refused value keeps the dialog open with a balloon at its box,
// and the operator can try again; otherwise the dialog closes with IDOK.
void CWifiKeyDlg::on_ok() {
    CloseBalloonMsg();
    // Every box counts: the dialog's values are the key part.
    config::Form form = config::CollectForm(*this, fields_);
    // The mark makes untouched boxes count as well: result_ is filled from zeros, so a WEP index
    // left at 1 has to be written like a typed key.
    for (auto& [id, value] : form) value.edited = true;
    WipeKey(result_);
    refusal_ =
        config::WriteFields(fields_, form, reinterpret_cast<uint8_t*>(&result_), sizeof result_);
    // The collected form holds the key too, so it is wiped before either way out.
    config::WipeSecrets(fields_, form);
    if (refusal_) {
        WipeKey(result_);
        ShowBalloonMsg(GetXmlString(kTextTip), config::RefusalText(fields_, refusal_),
                       item(refusal_.control), widget(), 2, true, 0);
        return;
    }
    config::ClearSecrets(*this, fields_);
    end_dialog(ui::IDOK);
}

// ---- the page -------------------------------------------------------------------

CWifiAPDlg::CWifiAPDlg(config::ParamOwner& owner, ui::Window* parent)
    : CParamPage(owner, parent, kSpec) {
    list_ = new CGridListCtrlEx;
    add_item(IDC_LIST, list_);
    list_->SetDefaultRowTrait(new CGridRowTraitXP);
    // Text id and width of each column. The order must match kColName, kColSignal, kColRate and
    // kColState, by which ShowNetworks addresses the cells.
    const std::pair<int, int> columns[] = {{1124, 200}, {1125, 90}, {1126, 70}, {1127, 100}};
    for (int c = 0; c < 4; ++c)
        list_->InsertTraitColumn(c, GetXmlString(columns[c].first), columns[c].second,
                                 new CGridColumnTraitText);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setMinimumHeight(180);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(list_, &QWidget::customContextMenuRequested, widget(),
                     [this](const QPoint& p) { OpenMenu(p); });
    // The list comes first on the page, above the card's settings.
    static_cast<QVBoxLayout*>(widget()->layout())->insertWidget(0, list_);

    // The buttons of a radio group are the children of its item. A click applies both rules at
    // once, before anything is saved. Values set by the program emit no clicked signal; AfterShow
    // covers those.
    for (int id : {IDC_DHCP, IDC_AUTO_DNS, IDC_LINK_MODE})
        for (QObject* b : item(id)->children())
            if (auto* button = qobject_cast<QAbstractButton*>(b))
                QObject::connect(button, &QAbstractButton::clicked, widget(), [this] {
                    FollowAddress();
                    FollowMode();
                });
    on_command(kCmdJoin, [this] { Join(list_->currentRow()); });
    on_command(kCmdLeave, [this] { Leave(); });
    // The 0 leaves out the base's refresh button: the page's own one also reads the state and
    // searches for networks.
    AddButtons(0, IDC_SAVE, {{IDC_SEARCH, 1123}, {IDC_REFRESH, 732}});
    on_command(IDC_SEARCH, [this] { Search(); });
    on_command(IDC_REFRESH, [this] { RefreshAll(); });
    run_key_dialog = [](CWifiKeyDlg& dlg) { return dlg.do_modal(); };
}

void CWifiAPDlg::Open() { RefreshAll(); }

void CWifiAPDlg::RefreshAll() {
    // Tested once, before the first step: QueryState raises pending_, so busy() is already true
    // when Search is called, and a busy test inside Search would stop it here.
    if (controller().Busy() || busy()) return;
    QueryState();
    controller().Load(0);
    Search();
}

void CWifiAPDlg::QueryState() {
    ++pending_;
    QueryDeviceState<CWifiAPDlg>(
        owner(), kStateNetwork, alive_,
        [](CWifiAPDlg& p, const config::Answer& answer, const _NET_DEV_MSG_DEV_STATE_RSP& rsp) {
            --p.pending_;
            // Without an answer the state is not known (shown as such).
            p.wifi_state_ = answer.ok() ? rsp.NetState.NicState[kWifiCard] : -1;
            p.ShowNetworks();
        });
}

// Runs the query on the runner and takes the result back to the page. The job is shared by both
// functions, so the buffer lives until the later one is done. Target and link are fetched
// beforehand, and the worker function does not touch the page; the answer reaches it through
// alive_.guard, not a captured pointer, as the page may be closed by then.
void CWifiAPDlg::Search() {
    struct Job {
        _NET_DEV_WIFI_APSET set{};
        config::Answer answer;
    };
    auto job = std::make_shared<Job>();
    const config::Target target = owner().target();
    config::DeviceLink& link = owner().link();
    ++pending_;
    enable_item(IDC_SEARCH, false);
    owner().runner().Run(
        [job, target, &link] {
            job->answer = link.Query(target, {kParamNetworks, 0}, &job->set, sizeof job->set);
        },
        alive_.guard([job](CWifiAPDlg& p) {
            --p.pending_;
            // Cleared on failure too, so a failed search shows an empty list and not the networks
            // of an earlier one.
            p.networks_.clear();
            if (job->answer.ok()) {
                // The record holds 32 networks, whatever its count says.
                const uint32_t count = std::min<uint32_t>(job->set.Count, 32);
                // Entries without a name are dropped, so a row number is an index into networks_,
                // not into the device's array.
                for (uint32_t i = 0; i < count; ++i)
                    if (job->set.APs[i].EssId[0]) p.networks_.push_back(job->set.APs[i]);
            }
            p.ShowNetworks();
            // pending_ has gone down, so FollowMode works out the search button again; it stays
            // off if another request is still out.
            p.AfterStatus(p.controller().status());
        }));
}

// Rebuilds the list from the stored members. Row i stands for networks_[i]: CommandFor and Join
// rely on this, so no entry may be skipped or reordered here.
void CWifiAPDlg::ShowNetworks() {
    list_->setRowCount(0);
    for (size_t i = 0; i < networks_.size(); ++i) {
        const _NET_DEV_WIFI_AP& ap = networks_[i];
        // A name may fill its array without a closing zero, so strnlen bounds the read.
        const std::string name(ap.EssId, strnlen(ap.EssId, sizeof ap.EssId));
        const int row = list_->InsertItem(int(i), name);
        const int level = SignalLevel(uint32_t(ap.Quality));
        std::string bars;  // the signal as five bars, `level` of them filled
        // A quality of 55 gives level 3: three filled bars and two empty ones.
        for (int b = 0; b < 5; ++b) bars += b < level ? "\u25AE" : "\u25AF";
        list_->SetItemText(row, kColSignal, bars);
        // Whole millions, rounded down: 54000000 is shown as 54, 5500000 as 5.
        list_->SetItemText(row, kColRate, std::to_string(uint32_t(ap.BitRate) / 1000000));
        // Only rows bearing the joined name get a state. Text 853 stands for -1, the unknown
        // state, and for any number other than 0, 1 and 2.
        if (!joined_.empty() && joined_ == name) {
            const int text = wifi_state_ == 0   ? 854
                             : wifi_state_ == 1 ? 1325
                             : wifi_state_ == 2 ? 1140
                                                : 853;
            list_->SetItemText(row, kColState, GetXmlString(text));
        }
    }
}

void CWifiAPDlg::AfterShow(const config::RecordBytes& record) {
    const W& w = record.as<W>();
    joined_.assign(w.EssID, strnlen(w.EssID, sizeof w.EssID));
    // The search may have answered before the record came; only now is the joined name known, so
    // the rows are drawn again.
    ShowNetworks();
    FollowAddress();
    FollowMode();
}

void CWifiAPDlg::AfterStatus(const config::PageStatus&) {
    FollowAddress();
    FollowMode();
}

// Goes by what the boxes show, not by the loaded record, so an unsaved click counts. With DHCP at
// 1 and automatic DNS at 0, address, mask and gateway are greyed while both DNS boxes stay open. A
// group with no button chosen counts as off. Without a loaded record, or while the controller is
// busy, all five boxes are off.
void CWifiAPDlg::FollowAddress() {
    const bool usable = !controller().loaded().empty() && !controller().Busy();
    const config::Form form = config::CollectForm(*this, kFields);
    auto on = [&](int id) {
        auto it = form.find(id);
        return it != form.end() && it->second.has_choice && it->second.number == 1;
    };
    for (int id : {IDC_IP, IDC_MASK, IDC_GATEWAY}) enable_item(id, usable && !on(IDC_DHCP));
    for (int id : {IDC_DNS1, IDC_DNS2}) enable_item(id, usable && !on(IDC_AUTO_DNS));
}

// Normal mode shows the network list and allows a search, access point mode shows the rows for its
// name and key, and AirLink shows neither. With no mode chosen the value is -1, which leaves
// everything as it is.
void CWifiAPDlg::FollowMode() {
    const config::Form values = config::CollectForm(*this, kFields);
    auto it = values.find(IDC_LINK_MODE);
    const int mode = it != values.end() && it->second.has_choice ? int(it->second.number) : -1;
    // A mode the page does not know changes nothing.
    if (mode < kModeNormal || mode > kModeAccessPoint) return;
    list_->setVisible(mode == kModeNormal);
    for (int id : {IDC_AP_NAME, IDC_AP_KEY})
        form()->setRowVisible(item(id), mode == kModeAccessPoint);
    enable_item(IDC_SEARCH, mode == kModeNormal && !busy());
}

// Gives 0 for a row that holds no network, so Join's comparison with kCmdJoin is its range check
// as well. An empty joined_ matches no row, because Search drops networks without a name.
int CWifiAPDlg::CommandFor(int row) const {
    if (row < 0 || size_t(row) >= networks_.size()) return 0;
    const _NET_DEV_WIFI_AP& ap = networks_[size_t(row)];
    const std::string name(ap.EssId, strnlen(ap.EssId, sizeof ap.EssId));
    return name == joined_ ? kCmdLeave : kCmdJoin;
}

void CWifiAPDlg::OpenMenu(const QPoint& at) {
    // Qt gives the point in viewport coordinates for a scrolling view, so rowAt takes it as it is
    // and the popup maps it through the viewport.
    const int row = list_->rowAt(at.y());
    if (row < 0) return;
    list_->selectRow(row);
    // Join reads the current row when the command runs, so the clicked row has to become the
    // current one.
    list_->setCurrentCell(row, 0);
    const int command = CommandFor(row);
    auto* menu = new QMenu(widget());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* action =
        menu->addAction(Q(GetXmlString(command == kCmdLeave ? kTextDisconnect : kTextConnect)));
    // Join and Leave test the same conditions again, as a request may start while the menu is
    // open.
    action->setEnabled(!controller().loaded().empty() && !controller().Busy() && !busy());
    // The command runs once the menu is gone (a key dialog may follow).
    QObject::connect(
        action, &QAction::triggered, widget(),
        [this, command] { command == kCmdLeave ? Leave() : Join(list_->currentRow()); },
        Qt::QueuedConnection);
    menu->popup(list_->viewport()->mapToGlobal(at));
}

void CWifiAPDlg::Join(int row) {
    if (CommandFor(row) != kCmdJoin || controller().loaded().empty() || controller().Busy() ||
        busy())
        return;
    // A copy, not a reference: the key dialog runs an event loop, in which a search answer can
    // replace networks_.
    const _NET_DEV_WIFI_AP ap = networks_[size_t(row)];
    std::unique_ptr<CWifiKeyDlg> dlg = CWifiKeyDlg::ForSecurity(ap.Security, this);
    if (!dlg) return;  // a security kind without a key dialog cannot be joined
    if (run_key_dialog(*dlg) != ui::IDOK) return;
    // The card as loaded (MTU, link kind, link mode, access point), the
    // address settings the operator changed, the network and its key.
    config::RecordBytes record = controller().loaded();
    if (config::Refusal r =
            config::WriteFields(kAddressFields, config::CollectForm(*this, kAddressFields),
                                record.data(), record.size())) {
        CloseBalloonMsg();
        ShowBalloonMsg(GetXmlString(kTextTip), config::RefusalText(kFields, r), item(r.control),
                       widget(), 2, true, 0);
        return;
    }
    W& w = record.as<W>();
    w.EnableWifi = 1;
    // Clearing first leaves no rest of a longer old name behind a shorter new one. At most one
    // byte less than the array is copied, so the name ends in a zero.
    memset(w.EssID, 0, sizeof w.EssID);
    memcpy(w.EssID, ap.EssId, strnlen(ap.EssId, sizeof ap.EssId - 1));
    w.Security = ap.Security;
    // From here the key is in the record too. The dialog's destructor wipes its own copy, and
    // SendCard wipes the record once it was sent.
    w.Key = dlg->result();
    SendCard(std::move(record));
}

void CWifiAPDlg::Leave() {
    if (joined_.empty() || controller().loaded().empty() || controller().Busy() || busy()) return;
    // The settings as last read, not the values being edited, with the card off.
    config::RecordBytes record = controller().loaded();
    record.as<W>().EnableWifi = 0;
    SendCard(std::move(record));
}

void CWifiAPDlg::SendCard(config::RecordBytes record) {
    auto job = std::make_shared<std::pair<config::RecordBytes, config::Answer>>(std::move(record),
                                                                                config::Answer{});
    const config::Target target = owner().target();
    config::DeviceLink& link = owner().link();
    // Raised before AfterStatus, so that FollowMode already sees the page as busy and turns the
    // search button off.
    ++pending_;
    AfterStatus(controller().status());
    owner().runner().Run(
        [job, target, &link] {
            job->second =
                link.Set(target, {kParamCard, 0}, job->first.data(), uint32_t(job->first.size()));
            job->first.Wipe();  // the key goes as soon as it was sent
        },
        alive_.guard([job](CWifiAPDlg& p) {
            // Must come before RefreshAll, which returns at once while a request is counted.
            --p.pending_;
            p.owner().ShowSaveResult(job->second);
            if (!job->second.ok()) {
                p.ShowStatus(config::PageStatus{config::PageState::kFailed, job->second});
                return;
            }
            p.RefreshAll();
        }));
}

}  // namespace pages
