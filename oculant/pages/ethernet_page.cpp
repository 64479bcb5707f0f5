/*
 * Shows the network cards held in one record as tabs and writes the edited values back into the
 * slots they came from. AfterShow rebuilds the tabs from a loaded record, CollectMore has them
 * write into the record for a save, and AfterStatus empties or disables them as the page state
 * changes. Each card page works on the whole record with its slot's offset, so one field table
 * serves all cards.
 */
#include "ethernet_page.h"

#include <QAbstractButton>
#include <QFormLayout>
#include <QTabWidget>
#include <QVBoxLayout>

#include "language.h"
#include "page_binder.h"

namespace pages {
namespace {

constexpr int kTextNetworkCard = 855;
using Nic = _NET_DEV_NICCFG;
using E = _NET_DEV_ETHCFG;
using C = CNetworkCardInfoDlg;

// In both lists 1 is the automatic choice; RadioOn tests for that value.
const config::FieldChoice kAddressSource[] = {{856, nullptr, 1}, {857, nullptr, 0}};
const config::FieldChoice kDnsSource[] = {{858, nullptr, 1}, {859, nullptr, 0}};

// Offsets are relative to one card; CardBase adds the slot's place in the record.
const config::FieldSpec kNicFields[] = {
    CFG_RADIO(Nic, EnableDHCP, C::IDC_DHCP, 0, kAddressSource),
    CFG_IPV4(Nic, IPAddr.IpV4, C::IDC_IP, 555),
    CFG_IPV4(Nic, Netmask.IpV4, C::IDC_MASK, 556),
    CFG_IPV4(Nic, Gateway.IpV4, C::IDC_GATEWAY, 557),
    CFG_RADIO(Nic, EnableAutoDNS, C::IDC_AUTO_DNS, 0, kDnsSource),
    CFG_IPV4(Nic, DNS1.IpV4, C::IDC_DNS1, 564),
    CFG_IPV4(Nic, DNS2.IpV4, C::IDC_DNS2, 565),
    CFG_LABEL(Nic, MACAddr, C::IDC_MAC, 631),
};

constexpr int kMaxCards = 2;

// The cards a record holds: at most its two, and none of the empty slots a
// device that announces more cards than it sends leaves after them.
int HeldCards(const E& eth) {
    return int(config::HeldRows(eth.NICCount, kMaxCards, eth.NICs, sizeof eth.NICs[0]));
}

// A record without a card leaves nothing to show or save.
int NoCard(const config::RecordBytes& record) {
    // Gives 0 when the record holds a card, otherwise the id of the text saying there is none.
    return HeldCards(record.as<E>()) == 0 ? CNetCommonDlg::kTextNoCard : 0;
}

// The table covers the card fields only; the cards are shown by the card pages.
const config::PageSpec kSpec{4, sizeof(E), {}, NoCard};

// Card 0 starts at the NICs array itself, card 1 one Nic further.
uint32_t CardBase(int index) { return uint32_t(offsetof(E, NICs) + size_t(index) * sizeof(Nic)); }

// A group with no button chosen counts as off, which leaves the fixed fields editable.
bool RadioOn(const ui::Window& w, int id) {
    config::Form form = config::CollectForm(w, kNicFields);
    auto it = form.find(id);
    return it != form.end() && it->second.has_choice && it->second.number == 1;
}

}  // namespace

CNetworkCardInfoDlg::CNetworkCardInfoDlg(ui::Window* parent) : ui::Window(parent) {
    auto* layout = new QFormLayout(widget());
    config::BuildControls(*this, kNicFields, layout);
    // Finds only buttons that are direct children of the group's widget. Their clicked signal
    // comes from the operator, not from a state set by code.
    for (int id : {IDC_DHCP, IDC_AUTO_DNS})
        for (QObject* b : item(id)->children())
            if (auto* button = qobject_cast<QAbstractButton*>(b))
                QObject::connect(button, &QAbstractButton::clicked, widget(), [this] { Follow(); });
}

config::FieldTable CNetworkCardInfoDlg::Fields() { return kNicFields; }

// Address and DNS are handled separately: with DHCP on and automatic DNS off, the address fields
// are disabled while DNS1 and DNS2 stay editable.
void CNetworkCardInfoDlg::Follow() {
    const bool fixed_address = !RadioOn(*this, IDC_DHCP);
    const bool fixed_dns = !RadioOn(*this, IDC_AUTO_DNS);
    for (int id : {IDC_IP, IDC_MASK, IDC_GATEWAY}) config::EnableField(item(id), fixed_address);
    for (int id : {IDC_DNS1, IDC_DNS2}) config::EnableField(item(id), fixed_dns);
}

void CNetworkCardInfoDlg::LoadNic(const E& record, int index, const uint8_t* given) {
    config::Form form;
    config::ReadFields(kNicFields, reinterpret_cast<const uint8_t*>(&record), sizeof record, form,
                       CardBase(index), given);
    config::ShowForm(*this, kNicFields, form);
    // Showing the form raises no clicked signal, so the fields are matched to the loaded radios
    // here.
    Follow();
}

config::Refusal CNetworkCardInfoDlg::SaveNic(E& record, int index, uint8_t* given) const {
    return config::WriteFields(kNicFields, config::CollectForm(*this, kNicFields),
                               reinterpret_cast<uint8_t*>(&record), sizeof record, CardBase(index),
                               given);
}

CNetCardTabs::CNetCardTabs(ui::Window* owner) : owner_(owner), tabs_(new QTabWidget) {}

// Uses tabs_, so the tab widget must still exist. In CNetCommonDlg this holds because members are
// destroyed before the base classes. The pages are taken out before cards_ frees them.
CNetCardTabs::~CNetCardTabs() {
    tabs_->clear();
    cards_.clear();
}

// Replaces all tabs, so earlier card pointers become invalid. A record without cards just empties
// the widget.
void CNetCardTabs::Load(const E& eth, const uint8_t* given) {
    tabs_->clear();
    cards_.clear();
    const int count = HeldCards(eth);
    for (int i = 0; i < count; ++i) {
        auto card = std::make_unique<CNetworkCardInfoDlg>(owner_);
        card->LoadNic(eth, i, given);
        tabs_->addTab(card->widget(),
                      QString("%1 %2")
                          .arg(QString::fromStdString(GetXmlString(kTextNetworkCard)))
                          .arg(i + 1));
        cards_.push_back(std::move(card));
    }
}

config::Refusal CNetCardTabs::Save(E& eth, uint8_t* given) {
    // The card count stays the device's: the page shows its cards, it adds none.
    refused_card_ = -1;
    // The index is at once the tab, the entry in cards_ and the record slot. The first refusal
    // ends the loop, after earlier cards have written theirs.
    for (size_t i = 0; i < cards_.size(); ++i) {
        if (config::Refusal r = cards_[i]->SaveNic(eth, int(i), given)) {
            refused_card_ = int(i);
            tabs_->setCurrentIndex(int(i));
            return r;
        }
    }
    return {};
}

// Both cards use the same control ids, so the card remembered by Save picks the page; null if none
// refused.
QWidget* CNetCardTabs::RefusalControl(const config::Refusal& refusal) const {
    return refused_card_ >= 0 ? cards_[size_t(refused_card_)]->item(refusal.control) : nullptr;
}

CNetCommonDlg::CNetCommonDlg(config::ParamOwner& owner, ui::Window* parent)
    : CParamPage(owner, parent, kSpec), tabs_(this) {
    add_item(IDC_TABS, tabs_.widget());
    content()->addWidget(tabs_.widget());
    AddButtons(IDC_REFRESH, IDC_SAVE);
}

CNetCommonDlg::~CNetCommonDlg() = default;

void CNetCommonDlg::AfterShow(const config::RecordBytes& record) {
    tabs_.Load(record.as<E>(), record.given());
}

config::Refusal CNetCommonDlg::CollectMore(config::RecordBytes& record) {
    return tabs_.Save(record.as<E>(), record.given());
}

// The card pointers hold until the next Load.
std::vector<config::CParamPage::Section> CNetCommonDlg::Sections() const {
    std::vector<Section> out = CParamPage::Sections();
    for (int c = 0; c < tabs_.cards(); ++c)
        out.push_back({tabs_.card(c), kNicFields, CardBase(c), kTextNetworkCard});
    return out;
}

void CNetCommonDlg::AfterStatus(const config::PageStatus&) {
    // A read that leaves nothing loaded (no card) takes the earlier read's cards away.
    if (controller().loaded().empty() && tabs_.cards() != 0) tabs_.Load(E{});
    // Disabled while a read or save runs, so the cards cannot be edited meanwhile.
    tabs_.widget()->setEnabled(!controller().loaded().empty() && !controller().Busy());
}

// The page's own table is empty, so the text is looked up in the card fields.
std::string CNetCommonDlg::RefusalLine(const config::Refusal& refusal) const {
    return config::RefusalText(kNicFields, refusal);
}

QWidget* CNetCommonDlg::RefusalControl(const config::Refusal& refusal) const {
    return tabs_.RefusalControl(refusal);
}

}  // namespace pages
