/*
 * Shows and edits the lift display settings of one channel: floor count, current floor, position,
 * colour and floor names. The base page handles the four number fields through the field table,
 * while the colour and the names are kept here, each with its own edited flag. AfterShow fills
 * them from a loaded record and clears the flags; CollectMore checks them and writes them back if
 * they were edited. The grid is the sole store of the names between those two steps, so every tool
 * reads it, changes the list and shows it again.
 */
#include "lift_page.h"

#include <QColorDialog>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstring>

#include "chooser_page.h"
#include "device_obj_mgr.h"
#include "grid_list_ctrl.h"
#include "language.h"
#include "page_binder.h"
#include "pt_image_lift.h"
#include "ui/ui_text.h"

namespace pages {
namespace {

constexpr int kTextChannel = 48, kTextColour = 1273, kTextFloor = 1287, kTextFloorName = 1288;
using L = _NET_DEV_LIFT_FLOOR_CFG;
using P = CLiftConfigDlg;

// The record holds 256 names, but the count and current floor fields accept 0 to 255.
constexpr int kMaxFloors = 256;
// The size of a name field in the record; a newly typed name may use one byte less, which leaves
// room for the terminating zero.
constexpr size_t kNameBytes = sizeof(_NET_DEV_LIFT_FLOOR_NAME::FloorName);

// The picture the position refers to is 704 x 576 whatever the channel's.
const config::FieldSpec kFields[] = {
    CFG_NUMBER(L, FloorCount, P::IDC_COUNT, P::kTextFloorCount, 0, kMaxFloors - 1),
    CFG_NUMBER(L, CurFloor, P::IDC_CURRENT, 1280, 0, kMaxFloors - 1),
    config::WithSuffix(CFG_NUMBER(L, DisplayPosX, P::IDC_X, 1284, 0, 704), "X"),
    config::WithSuffix(CFG_NUMBER(L, DisplayPosY, P::IDC_Y, 1284, 0, 576), "Y"),
};
const config::PageSpec kSpec{59, sizeof(L), kFields};

enum : int { kColIndex, kColName };

using ui::Q;

}  // namespace

// Shortening drops names from the end; lengthening keeps the old ones and names each new floor by
// its index. {"A", "B"} resized to 4 becomes {"A", "B", "2", "3"}.
std::vector<std::string> ResizeFloors(std::vector<std::string> names, uint32_t n) {
    if (names.size() > n) names.resize(n);
    for (size_t i = names.size(); i < n; ++i) names.push_back(std::to_string(i));
    return names;
}

// Names before start are kept and the rest count up from 1: with five floors and start 2, rows 2,
// 3 and 4 become "1", "2" and "3".
std::vector<std::string> NumberFloors(std::vector<std::string> names, uint32_t start) {
    for (size_t i = start; i < names.size(); ++i) names[i] = std::to_string(i - start + 1);
    return names;
}

CLiftConfigDlg::CLiftConfigDlg(config::ParamOwner& owner, ui::Window* parent)
    : CParamPage(owner, parent, kSpec) {
    auto* channels = new QComboBox;
    add_item(IDC_CHANNEL, channels);
    for (int i = 0; i < owner.device().Capability.EncChnCount; ++i)
        channels->addItem(Q(ChannelText(i)), i);
    form()->insertRow(0, Q(GetXmlString(kTextChannel)), channels);
    // The activated signal is not sent by setCurrentIndex, so AfterShow can select the channel
    // without starting another load.
    QObject::connect(channels, &QComboBox::activated, widget(),
                     [this](int index) { ChooseChannel(index); });

    color_button_ = new QPushButton;
    color_button_->setMinimumWidth(80);
    add_item(IDC_COLOR, color_button_);
    form()->addRow(Q(GetXmlString(kTextColour)), color_button_);
    // The colour is packed as 0xRRGGBB: 0x1E90FF opens the chooser at 30, 144, 255. Cancelling
    // returns an invalid colour and changes nothing.
    QObject::connect(color_button_, &QPushButton::clicked, widget(), [this] {
        const QColor chosen = QColorDialog::getColor(
            QColor(int(color_ >> 16 & 0xFF), int(color_ >> 8 & 0xFF), int(color_ & 0xFF)),
            widget());
        if (chosen.isValid())
            SetColor(uint32_t(chosen.red()) << 16 | uint32_t(chosen.green()) << 8 |
                     uint32_t(chosen.blue()));
    });

    floors_ = new CGridListCtrlEx;
    add_item(IDC_FLOORS, floors_);
    floors_->SetDefaultRowTrait(new CGridRowTraitXP);
    floors_->SetRowHeightFactor(1.5);
    floors_->InsertTraitColumn(kColIndex, GetXmlString(kTextFloor), 100, new CGridColumnTraitText);
    floors_->InsertTraitColumn(kColName, GetXmlString(kTextFloorName), 170,
                               new CGridColumnTraitEdit);
    floors_->setMinimumHeight(220);
    // Reports edits typed into the grid. Changes made from code set floors_edited_ themselves.
    floors_->onEndLabelEdit = [this](int, int col, const std::string&, int) {
        if (col == kColName) floors_edited_ = true;
    };
    content()->addWidget(floors_);

    auto* tools = new QHBoxLayout;
    auto* start = new QLineEdit("0");
    start->setValidator(new QIntValidator(0, 9999, start));
    start->setMaximumWidth(80);
    add_item(IDC_START, start);
    auto* set_count = new QPushButton(Q(GetXmlString(kTextSetCount)));
    auto* number = new QPushButton(Q(GetXmlString(kTextNumber)));
    add_item(IDC_SET_COUNT, set_count);
    add_item(IDC_NUMBER, number);
    tools->addWidget(set_count);
    tools->addStretch(1);
    tools->addWidget(new QLabel(Q(GetXmlString(kTextStart))));
    tools->addWidget(start);
    tools->addWidget(number);
    content()->addLayout(tools);
    on_command(IDC_SET_COUNT, [this] { SetFloorCount(); });
    on_command(IDC_NUMBER, [this] { NumberNames(); });
    AddButtons(IDC_REFRESH, IDC_SAVE);
    ShowColor();
}

// The chooser's index is the channel number, since its entries were added in order from 0. A
// choice made during a request is ignored.
void CLiftConfigDlg::ChooseChannel(int channel) {
    if (channel < 0 || controller().Busy()) return;
    controller().Load(uint32_t(channel));
}

std::vector<std::string> CLiftConfigDlg::FloorNames() const {
    std::vector<std::string> names;
    for (int r = 0; r < floors_->rowCount(); ++r)
        names.push_back(floors_->GetItemText(r, kColName));
    return names;
}

// Rebuilds all rows, numbering the first column from 0. It leaves the edited flag alone, because
// it serves both a fresh record and the operator's tools; the latter set it afterwards.
void CLiftConfigDlg::ShowFloors(const std::vector<std::string>& names) {
    floors_->setRowCount(0);
    for (size_t i = 0; i < names.size(); ++i) {
        const int row = floors_->InsertItem(int(i), std::to_string(i));
        floors_->SetItemText(row, kColName, names[i]);
    }
}

void CLiftConfigDlg::RenameFloor(int row, const std::string& name) {
    if (row < 0 || row >= floors_->rowCount()) return;
    floors_->SetItemText(row, kColName, name);
    floors_edited_ = true;
}

// Takes the count from the number field and resizes the list in the grid; nothing is sent until
// the page is saved. An empty or negative count does nothing.
void CLiftConfigDlg::SetFloorCount() {
    bool ok = false;
    const int n = item_as<QLineEdit>(IDC_COUNT)->text().toInt(&ok);
    if (!ok || n < 0) return;
    ShowFloors(ResizeFloors(FloorNames(), uint32_t(n)));
    floors_edited_ = true;
}

void CLiftConfigDlg::NumberNames() {
    bool ok = false;
    const int start = item_as<QLineEdit>(IDC_START)->text().toInt(&ok);
    // The start must be an existing row, so an empty list cannot be numbered.
    if (!ok || start < 0 || start >= floors_->rowCount()) return;
    ShowFloors(NumberFloors(FloorNames(), uint32_t(start)));
    floors_edited_ = true;
}

void CLiftConfigDlg::SetColor(uint32_t rgb) {
    // Drops the top byte, so the stored value is always six hexadecimal digits or fewer.
    color_ = rgb & 0xFFFFFF;
    color_edited_ = true;
    ShowColor();
}

// Pads to six digits, as a style sheet colour needs: 0xFF is shown as #0000ff.
void CLiftConfigDlg::ShowColor() {
    color_button_->setStyleSheet(
        QString("background-color: #%1").arg(color_, 6, 16, QLatin1Char('0')));
}

// The device's count is capped at the size of the name array, and strnlen stops at the field's
// end, since a name filling its field has no terminating zero.
void CLiftConfigDlg::AfterShow(const config::RecordBytes& record) {
    const L& lift = record.as<L>();
    std::vector<std::string> names;
    for (uint32_t i = 0; i < std::min<uint32_t>(lift.FloorCount, kMaxFloors); ++i)
        names.emplace_back(lift.Floor[i].FloorName,
                           strnlen(lift.Floor[i].FloorName, sizeof lift.Floor[i].FloorName));
    ShowFloors(names);
    color_ = lift.DisplayColor & 0xFFFFFF;
    color_edited_ = floors_edited_ = false;
    ShowColor();
    auto* channels = item_as<QComboBox>(IDC_CHANNEL);
    // Follows the channel the controller loaded, so the chooser agrees with the record on screen.
    channels->setCurrentIndex(channels->findData(int(controller().arg())));
}

config::Refusal CLiftConfigDlg::CollectMore(config::RecordBytes& record) {
    L& lift = record.as<L>();
    // The current floor lies below the floor count; a lift of no floors has
    // only floor 0. Checked when either changed.
    if (config::IsEdited(item(IDC_COUNT)) || config::IsEdited(item(IDC_CURRENT))) {
        // With a count of 10, current floor 9 passes and 10 is refused. Both values are read from
        // the record, so the edited fields must already be written into it.
        const bool fits =
            lift.FloorCount == 0 ? lift.CurFloor == 0 : uint32_t(lift.CurFloor) < lift.FloorCount;
        if (!fits) return {kTextCurrentFloor, IDC_CURRENT};
    }
    // An untouched colour keeps the device's whole word, including the top byte that the page does
    // not show.
    if (color_edited_) lift.DisplayColor = color_;
    if (floors_edited_) {
        const std::vector<std::string> names = FloorNames();
        if (names.size() > kMaxFloors)
            return {config::kTextOutOfRange, IDC_COUNT, 0, kMaxFloors - 1};
        // A name as the device sent it in its row goes back whole, however long.
        auto as_sent = [&lift](size_t i, const std::string& name) {
            const char* sent = lift.Floor[i].FloorName;
            return i < kMaxFloors && name == std::string(sent, strnlen(sent, kNameBytes));
        };
        // All names are checked before the array is cleared, because as_sent compares against the
        // names still in it. An embedded zero is refused since it would cut the name short when
        // read back.
        for (size_t i = 0; i < names.size(); ++i)
            if (!as_sent(i, names[i]) &&
                (names[i].size() > kNameBytes - 1 || names[i].find('\0') != std::string::npos))
                return {config::kTextTooLong, IDC_FLOORS, int64_t(i), int64_t(kNameBytes - 1)};
        // The list is the floors: rows beyond it are no floor's any more.
        memset(lift.Floor, 0, sizeof lift.Floor);
        // The array is zeroed by now, so a shorter name is followed by zeros. A name kept as sent
        // may fill its field completely and still fits.
        for (size_t i = 0; i < names.size(); ++i)
            memcpy(lift.Floor[i].FloorName, names[i].data(), names[i].size());
    }
    return {};
}

// For the floor list, low carries the floor's index and high the byte limit; other refusals are
// worded by the base page.
std::string CLiftConfigDlg::RefusalLine(const config::Refusal& refusal) const {
    if (refusal.control != IDC_FLOORS) return CParamPage::RefusalLine(refusal);
    // "Floor name 3 holds at most 15 bytes."
    std::string text = GetXmlString(config::kTextTooLong);
    const std::string label = GetXmlString(kTextFloorName) + " " + std::to_string(refusal.low);
    for (auto [mark, value] :
         {std::pair<std::string, std::string>{"%1", label}, {"%3", std::to_string(refusal.high)}})
        if (size_t at = text.find(mark); at != std::string::npos) text.replace(at, 2, value);
    return text;
}

// The tools need a loaded record and no running request. The channel chooser waits just for the
// request, so another channel can be picked after a load that brought no record.
void CLiftConfigDlg::AfterStatus(const config::PageStatus&) {
    const bool usable = !controller().loaded().empty() && !controller().Busy();
    for (int id : {IDC_COLOR, IDC_FLOORS, IDC_START, IDC_SET_COUNT, IDC_NUMBER})
        enable_item(id, usable);
    enable_item(IDC_CHANNEL, !controller().Busy());
}

}  // namespace pages
