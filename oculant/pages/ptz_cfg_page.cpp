#include "ptz_cfg_page.h"

#include <QComboBox>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <QLabel>
#include <QVBoxLayout>

#include "language.h"
#include "page_binder.h"
#include "param_owner.h"
// The message core's PTZ header also declares a PTZ command record that clashes
// with the device access API's (which the page framework includes): its
// records are read into a namespace.
#include "pt_codec.h"
#include "pt_encode_cfg.h"
#include "pt_image_groups.h"
namespace ptbody {
#include "bodies/pt_settings_ptz.h"
}

namespace pages {
namespace {

using R = ptbody::_NET_DEV_PTZ_CFG;
using P = CPTZCfgDlg;

constexpr int kTextPassThroughNote = 1247;

const config::FieldChoice kProtocols[] = {{0, "pelcoD", 0}, {0, "pelcoP", 1}, {0, "csj", 2},
                                          {0, "tuoan", 3},  {0, "jg", 4},     {0, "fsa", 5},
                                          {0, "pd", 6}};
const config::FieldChoice kBaudRates[] = {
    {0, "115200", 115200}, {0, "57600", 57600}, {0, "38400", 38400}, {0, "19200", 19200},
    {0, "9600", 9600},     {0, "4800", 4800},   {0, "2400", 2400},   {0, "1800", 1800},
    {0, "1200", 1200},     {0, "600", 600}};
const config::FieldChoice kDataBits[] = {{0, "5", 5}, {0, "6", 6}, {0, "7", 7}, {0, "8", 8}};
const config::FieldChoice kStopBits[] = {{0, "1", 1}, {0, "2", 2}};
const config::FieldChoice kParity[] = {{293, nullptr, 0}, {294, nullptr, 1}, {295, nullptr, 2}};
const config::FieldChoice kFlow[] = {{750, nullptr, 0}, {751, nullptr, 1}, {752, nullptr, 2}};
const config::FieldChoice kByPass[] = {
    {0, "No ByPass", 0}, {0, "ByPass Camera", 1}, {0, "ByPass Motion", 2}};

const config::FieldSpec kFields[] = {
    CFG_NUMBER(R, SerialNo, P::IDC_SERIAL_NO, 846, 0, 65535),
    CFG_NUMBER(R, PtzAddr, P::IDC_PTZ_ADDR, 460, 0, 65535),
    CFG_CHOICE(R, Protol, P::IDC_PROTOCOL, 455, kProtocols),
    CFG_CHOICE(R, BaudRate, P::IDC_BAUD_RATE, 456, kBaudRates),
    CFG_CHOICE(R, DataBit, P::IDC_DATA_BITS, 457, kDataBits),
    CFG_CHOICE(R, StopBit, P::IDC_STOP_BITS, 458, kStopBits),
    CFG_CHOICE(R, Verify, P::IDC_PARITY, 459, kParity),
    CFG_CHOICE(R, FlowControl, P::IDC_FLOW_CONTROL, 749, kFlow),
    CFG_CHOICE(R, ByPassMode, P::IDC_BYPASS, 1246, kByPass),
};
const ChooserSpec kSpec{{33, sizeof(R), kFields}, P::IDC_CHANNEL, ChooserItems::kChannels};

using K = ptbody::_NET_DEV_PTZ_PARKACTION_CFG;
using Q = CParkActionCfgDlg;

constexpr int kPresetList = 28, kCruiseList = 29, kPatternList = 50;
constexpr int kTextSeconds = 437;
// Action types by their index; 1, 2 and 5 take a number.
const config::FieldChoice kActions[] = {{886, nullptr, 0}, {66, nullptr, 1},  {67, nullptr, 2},
                                        {887, nullptr, 3}, {888, nullptr, 4}, {957, nullptr, 5}};
const config::FieldSpec kParkFields[] = {
    CFG_CHECK(K, Enable, Q::IDC_ENABLE, 734),
    config::WithUnit(CFG_NUMBER(K, ParkTime, Q::IDC_WAIT, 990, 0, 2147483647), kTextSeconds),
    CFG_CHOICE(K, Action, Q::IDC_ACTION, 884, kActions),
    CFG_CHOICE(K, No, Q::IDC_NUMBER, 885, {}),
};
const ChooserSpec kParkSpec{{31, sizeof(K), kParkFields}, Q::IDC_CHANNEL, ChooserItems::kChannels};

bool TakesNumber(int action) { return action == 1 || action == 2 || action == 5; }

}  // namespace

CPTZCfgDlg::CPTZCfgDlg(config::ParamOwner& owner, ui::Window* parent)
    : CChooserPage(owner, parent, kSpec) {
    auto* note = new QLabel(QString::fromStdString(GetXmlString(kTextPassThroughNote)));
    note->setWordWrap(true);
    note->setStyleSheet("color: rgb(255, 0, 0)");
    add_item(IDC_NOTE, note);
    content()->addWidget(note);
    AddPageButtons();
    AddButtons(IDC_REFRESH, IDC_SAVE);
}

CParkActionCfgDlg::CParkActionCfgDlg(config::ParamOwner& owner, ui::Window* parent)
    : CChooserPage(owner, parent, kParkSpec) {
    auto* action = item_as<QComboBox>(IDC_ACTION);
    QObject::connect(action, &QComboBox::activated, widget(), [this](int) { OnActionPicked(); });
    item(IDC_NUMBER)->setEnabled(false);
    AddPageButtons();
    AddButtons(IDC_REFRESH, IDC_SAVE);
}

CParkActionCfgDlg::~CParkActionCfgDlg() { *alive_ = false; }

const std::vector<int>& CParkActionCfgDlg::Numbers(int action) const {
    static const std::vector<int> none;
    return action == 1 ? presets_ : action == 2 ? cruises_ : action == 5 ? patterns_ : none;
}

void CParkActionCfgDlg::AfterShow(const config::RecordBytes& record) {
    CChooserPage::AfterShow(record);
    K park{};
    memcpy(&park, record.data(), std::min(sizeof park, record.size()));
    FillNumbers(park.Action, park.No);
    config::ClearEdited(item(IDC_NUMBER));  // a record just shown
    // The channel's lists, read on the worker after the record; the number
    // list is filled when they come (a page closed meanwhile is not reached).
    struct Lists {
        ptbody::_NET_DEV_PRESETSET_QUERY presets{};
        ptbody::_NET_DEV_CRUISEWAYSET_QUERY cruises{};
        ptbody::_NET_DEV_PATTERNSET_QUERY patterns{};
        bool read[3] = {};
    };
    auto lists = std::make_shared<Lists>();
    config::DeviceLink& link = owner().link();
    const config::Target target = owner().target();
    const uint32_t channel = controller().arg();
    owner().runner().Run(
        [lists, &link, target, channel] {
            lists->read[0] =
                link.Query(target, {kPresetList, channel}, &lists->presets, sizeof lists->presets)
                    .ok();
            lists->read[1] =
                link.Query(target, {kCruiseList, channel}, &lists->cruises, sizeof lists->cruises)
                    .ok();
            lists->read[2] = link.Query(target, {kPatternList, channel}, &lists->patterns,
                                        sizeof lists->patterns)
                                 .ok();
        },
        [this, alive = alive_, lists, park] {
            if (!*alive) return;
            // The device's count, at most the record's room; a failed read offers none.
            auto valid = [](bool read, uint32_t count, const auto& items) {
                std::vector<int> out;
                count = read ? std::min<uint32_t>(count, uint32_t(std::size(items))) : 0;
                for (uint32_t i = 0; i < count; ++i)
                    if (items[i].Valid) out.push_back(items[i].No);
                return out;
            };
            presets_ = valid(lists->read[0], lists->presets.PresetCount, lists->presets.Presets);
            cruises_ = valid(lists->read[1], lists->cruises.CruiseCount, lists->cruises.Cruises);
            patterns_ =
                valid(lists->read[2], lists->patterns.PatternCount, lists->patterns.Patterns);
            auto* action = item_as<QComboBox>(IDC_ACTION);
            // The operator may have picked another type meanwhile: that type's list.
            if (config::IsEdited(action))
                OnActionPicked();
            else
                FillNumbers(park.Action, park.No);
        });
}

void CParkActionCfgDlg::FillNumbers(int action, int number) {
    const int label = action == 1 ? 66 : action == 2 ? 480 : 957;
    labels_.clear();
    choices_.clear();
    for (int n : Numbers(action)) labels_.push_back(GetXmlString(label) + " " + std::to_string(n));
    for (size_t i = 0; i < labels_.size(); ++i)
        choices_.push_back({0, labels_[i].c_str(), Numbers(action)[i]});
    auto* list = item_as<QComboBox>(IDC_NUMBER);
    const bool edited = config::IsEdited(list);
    config::FillChoices(list, choices_);
    list->setCurrentIndex(list->findData(QVariant::fromValue<qlonglong>(number)));
    list->setEnabled(TakesNumber(action));
    if (!edited) config::ClearEdited(list);
}

void CParkActionCfgDlg::OnActionPicked() {
    const int action = int(item_as<QComboBox>(IDC_ACTION)->currentData().toLongLong());
    FillNumbers(action, 0);
    auto* list = item_as<QComboBox>(IDC_NUMBER);
    // A new type takes its first number; without one the save is refused. A
    // type without a number writes 0 (CollectMore).
    if (list->count() > 0) list->setCurrentIndex(0);
    if (TakesNumber(action))
        config::MarkEdited(list);
    else
        config::ClearEdited(list);
}

config::Refusal CParkActionCfgDlg::CollectMore(config::RecordBytes& record) {
    if (config::Refusal r = CChooserPage::CollectMore(record)) return r;
    K park{};
    memcpy(&park, record.data(), std::min(sizeof park, record.size()));
    if (config::IsEdited(item(IDC_ACTION)) && !TakesNumber(park.Action)) {
        park.No = 0;
        memcpy(record.data(), &park, sizeof park);
    }
    return {};
}

void AddPtzPages(config::PageRegistry& registry) {
    registry[config::PageId::kParkAction] = [](config::ParamOwner& owner,
                                               ui::Window* parent) -> std::unique_ptr<ui::Window> {
        return std::make_unique<CParkActionCfgDlg>(owner, parent);
    };
    registry[config::PageId::kPtz] = [](config::ParamOwner& owner,
                                        ui::Window* parent) -> std::unique_ptr<ui::Window> {
        return std::make_unique<CPTZCfgDlg>(owner, parent);
    };
}

}  // namespace pages
