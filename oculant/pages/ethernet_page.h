// The device's Ethernet page (dialog 249, parameter 4): one tab per network
// card the record holds (at most two), each a CNetworkCardInfoDlg (dialog 256)
// over its card's part of the record. Fields the card page does not show
// (IPv6 texts, MTU, link kind) go back as the device sent them.
#pragma once

#include <memory>
#include <vector>

#include "param_page.h"
#include "pt_settings_net.h"

class QTabWidget;

namespace pages {

// One network card. Usable alone (the LAN device tools embed it).
class CNetworkCardInfoDlg : public ui::Window {
public:
    enum : int {
        IDC_DHCP = 1464,  // the address source: automatic or the address below
        IDC_IP = 1343,
        IDC_MASK = 1344,
        IDC_GATEWAY = 1345,
        IDC_AUTO_DNS = 1466,
        IDC_DNS1 = 1346,
        IDC_DNS2 = 1347,
        IDC_MAC = 1054,
    };
    explicit CNetworkCardInfoDlg(ui::Window* parent);
    // Shows card `index` of the record.
    // `given`: the record's given map (null: all given).
    void LoadNic(const _NET_DEV_ETHCFG& record, int index, const uint8_t* given = nullptr);
    // Writes what the operator changed into card `index` of the record.
    config::Refusal SaveNic(_NET_DEV_ETHCFG& record, int index, uint8_t* given = nullptr) const;
    static config::FieldTable Fields();

private:
    // Automatic address or DNS greys the boxes it fills.
    void Follow();
};

// One tab per network card a record holds (at most the record's two, whatever
// its count says, and no empty slot after the last card): the Ethernet page's,
// and the LAN device network dialog's.
class CNetCardTabs {
public:
    explicit CNetCardTabs(ui::Window* owner);
    ~CNetCardTabs();

    QTabWidget* widget() const { return tabs_; }
    // Shows the cards the record holds.
    void Load(const _NET_DEV_ETHCFG& record, const uint8_t* given = nullptr);
    // Writes what the operator changed into the cards of `record`; a refusal
    // shows the card it belongs to.
    config::Refusal Save(_NET_DEV_ETHCFG& record, uint8_t* given = nullptr);
    int cards() const { return int(cards_.size()); }
    CNetworkCardInfoDlg* card(int i) const { return cards_[size_t(i)].get(); }
    // The card of the last refusal (-1 none) and the control it names.
    int refused_card() const { return refused_card_; }
    QWidget* RefusalControl(const config::Refusal& refusal) const;

private:
    ui::Window* owner_;
    QTabWidget* tabs_;
    std::vector<std::unique_ptr<CNetworkCardInfoDlg>> cards_;
    int refused_card_ = -1;
};

class CNetCommonDlg : public config::CParamPage {
public:
    enum : int { IDC_TABS = 1350, IDC_REFRESH = 1006, IDC_SAVE = 1357 };
    static constexpr int kTextNoCard = 3109;  // why a record without a card is not shown
    CNetCommonDlg(config::ParamOwner& owner, ui::Window* parent);
    ~CNetCommonDlg() override;

    int cards() const { return tabs_.cards(); }
    CNetworkCardInfoDlg* card(int i) const { return tabs_.card(i); }

protected:
    void AfterShow(const config::RecordBytes& record) override;
    config::Refusal CollectMore(config::RecordBytes& record) override;
    void AfterStatus(const config::PageStatus& status) override;
    std::string RefusalLine(const config::Refusal& refusal) const override;
    QWidget* RefusalControl(const config::Refusal& refusal) const override;
    std::vector<Section> Sections() const override;

private:
    CNetCardTabs tabs_;
};

}  // namespace pages
