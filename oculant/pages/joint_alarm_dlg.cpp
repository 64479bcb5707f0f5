/*
 * Builds the linkage dialog of one alarm and moves its record between the device and the controls.
 * The constructor creates the controls, shows the controller's status and then asks for the
 * record; when it arrives, ShowRecord fills the controls and clears the edited flags. Signals from
 * the controls, or the setters used in their place, raise those flags again, and on a save
 * CollectRecord copies just the flagged parts into the record. The three target lists share one
 * index order across the flags, the trees and the record's masks.
 */
#include "joint_alarm_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "chooser_page.h"
#include "device_obj_mgr.h"
#include "language_text.h"
#include "multi_tree.h"
#include "page_binder.h"
#include "save_result.h"
#include "type_texts.h"
#include "ui/ui_grid.h"

namespace pages {
namespace {

// These numbers are keys of the language file, looked up when the dialog is built, so the labels
// follow the interface language.
constexpr int kTextRefresh = 732, kTextSave = 733, kTextClose = 736;
constexpr int kTextCaption = 727, kTextAlarmInput = 417, kTextSoundWarning = 875,
              kTextAlarmType = 873, kTextAlarmInputNo = 864, kTextAlarmSource = 874,
              kTextChannel = 48, kTextActionType = 884, kTextActionNo = 885, kTextPtzLinkage = 881;
using J = _NET_DEV_ALARM_JOINT;

// The parameter number the page controller uses to read and write a linkage record.
constexpr uint32_t kParamLinkage = 23;
// Alarm types run from 0 to 6; each number is also the data of its entry in the type list.
constexpr int kTypes = 7;
// Upper limits for list items and table rows. They keep an item's index within the record's arrays
// even when the device reports more channels or outputs.
constexpr int kMaxChannels = 36, kMaxOutputs = 16;
// A text's position is the action number stored in the record, so the order must not change:
// position 1 (text 66) is written as action 1.
constexpr int kActionTexts[CJointAlarmDlg::kActions] = {886, 66, 67, 887, 888, 957};
// Bits of Process.TypeMask, one for each kind of reaction. Bits not named here pass through a save
// as the device sent them.
constexpr uint32_t kBitSound = 0x1, kBitRecord = 0x2, kBitOutputs = 0x4, kBitSnapshot = 0x10,
                   kBitPtz = 0x20;

// Actions 1, 2 and 5 carry a number; for the other listed actions the value box is ignored and 0
// is stored.
bool TakesNumber(int action) { return action == 1 || action == 2 || action == 5; }

// The cell widgets are the table's storage for actions and numbers, so reading and writing a row
// goes through these two helpers.
QComboBox* ActionList(QTableWidget* t, int row) {
    return qobject_cast<QComboBox*>(t->cellWidget(row, CJointAlarmDlg::kColAction));
}
QLineEdit* ValueEdit(QTableWidget* t, int row) {
    return qobject_cast<QLineEdit*>(t->cellWidget(row, CJointAlarmDlg::kColValue));
}

}  // namespace

// Type 2 and number 3 give 0x00030002. Going through uint16_t first keeps a negative or large
// value from spilling into the other half of the word.
uint32_t LinkageArg(int alarm_type, int alarm_no) {
    return uint32_t(uint16_t(alarm_type)) | (uint32_t(uint16_t(alarm_no)) << 16);
}

// The controller is given a function for the target rather than a copy, so the owner is asked
// again whenever the function is called. The owner must therefore outlive the dialog.
CJointAlarmDlg::CJointAlarmDlg(config::ParamOwner& owner, int alarm_type, int alarm_no,
                               ui::Window* parent)
    : ui::Dialog(parent),
      owner_(owner),
      type_(alarm_type),
      number_(alarm_no),
      controller_(config::PageSpec{kParamLinkage, sizeof(J), {}}, owner.link(), owner.runner(),
                  [&owner] { return owner.target(); }) {
    controller_.SetView(this);
    set_text(GetXmlString(kTextCaption));
    // Runs before the cells are placed, because the cells name the type, number and sound controls
    // by id. Its result also picks the label in front of the number.
    const bool inputs = AddAlarmControls();
    // The alarm named above the lists: its type and number are shown, not chosen.
    const ui::GridCell head_cells[] = {
        {.text = kTextAlarmType, .row = 0, .column = 0},
        {.id = IDC_TYPE, .row = 0, .column = 1},
        {.text = inputs ? kTextAlarmInputNo : kTextAlarmSource, .row = 0, .column = 2},
        {.id = IDC_NUMBER, .row = 0, .column = 3},
        {.id = IDC_SOUND, .row = 1, .column = 0, .column_span = 2},
    };
    auto* head = new QGridLayout;
    ui::place_cells(*this, head, head_cells, Text);
    auto* lists = new QHBoxLayout;
    AddTargetTrees(lists);
    AddPtzTable(lists);
    status_ = new QLabel;
    status_->setWordWrap(true);
    add_item(IDC_STATUS, status_);
    QHBoxLayout* buttons = AddButtons();

    auto* layout = new QVBoxLayout(widget());
    layout->addLayout(head);
    layout->addLayout(lists, 1);
    layout->addWidget(status_);
    layout->addLayout(buttons);
    widget()->resize(940, 540);
    // Needs the status label and the buttons, which ShowStatus changes. The load comes last, so
    // that whatever it reports finds the dialog complete.
    ShowStatus(controller_.status());
    controller_.Load(LinkageArg(type_, number_));
}

// The number list is built from the alarm inputs when the type's text is the alarm input text, and
// from the channels otherwise.
bool CJointAlarmDlg::AddAlarmControls() {
    auto* type = new QComboBox;
    for (int t = 0; t < kTypes; ++t)
        type->addItem(QString::fromStdString(GetAlarmTypeString(t)), t);
    // A type outside the list finds no entry and leaves the box empty; the number is then treated
    // as a channel.
    type->setCurrentIndex(type->findText(QString::fromStdString(GetAlarmTypeString(type_))));
    type->setEnabled(false);
    add_item(IDC_TYPE, type);
    auto* number = new QComboBox;
    const bool inputs = type->currentText() == Text(kTextAlarmInput);
    const int count = inputs ? owner_.device().Capability.AlarmInCount : channels();
    for (int n = 0; n < count; ++n)
        number->addItem(
            QString::fromStdString(inputs ? NumberedText(kTextAlarmInputNo, n) : ChannelText(n)),
            n);
    // An alarm number past the device's count selects nothing here, but type_ and number_ are
    // still what is requested and saved.
    number->setCurrentIndex(number->findData(number_));
    number->setEnabled(false);
    add_item(IDC_NUMBER, number);
    auto* sound = new QCheckBox(Text(kTextSoundWarning));
    add_item(IDC_SOUND, sound);
    // The clicked signal comes from the operator and not from setChecked, so showing a record does
    // not count as an edit.
    QObject::connect(sound, &QCheckBox::clicked, widget(), [this] { sound_edited_ = true; });
    return inputs;
}

// The position in this array is the index into tree_edited_: 0 for recording, 1 for outputs, 2 for
// snapshots. CollectRecord lists its masks in the same order, and both must change together.
void CJointAlarmDlg::AddTargetTrees(QHBoxLayout* lists) {
    // Each list: its id, its title, the text its items are numbered with, how many.
    const std::tuple<int, int, int, int> trees[] = {
        {IDC_RECORD, 876, 48, channels()},
        {IDC_OUTPUTS, 877, 869, outputs()},
        {IDC_SNAPSHOT, 879, 48, channels()},
    };
    for (size_t i = 0; i < std::size(trees); ++i) {
        auto [id, label, item_text, items] = trees[i];
        auto* tree = new CMutiTreeCtrl;
        tree->setHeaderHidden(true);
        tree->setMaximumWidth(180);
        add_item(id, tree);
        for (int n = 0; n < items; ++n)
            tree->InsertItem(item_text == kTextChannel ? QString::fromStdString(ChannelText(n))
                                                       : Text(item_text) + QString::number(n));
        // Connected after the items are inserted, so building the list raises no flag. Filling it
        // from a record can raise one, which is why ShowRecord clears the flags at its end.
        QObject::connect(tree, &QTreeWidget::itemChanged, widget(),
                         [this, i] { tree_edited_[i] = true; });
        auto* column = new QVBoxLayout;
        column->addWidget(new QLabel(Text(label)));
        column->addWidget(tree);
        lists->addLayout(column);
    }
}

// One row for each channel, with the row number equal to the channel's index in Process.Ptzs. A
// single flag covers the table, so one edit makes the save go through all rows.
void CJointAlarmDlg::AddPtzTable(QHBoxLayout* lists) {
    ptz_ = new QTableWidget(channels(), 3);
    add_item(IDC_PTZ, ptz_);
    ptz_->setHorizontalHeaderLabels(
        {Text(kTextChannel), Text(kTextActionType), Text(kTextActionNo)});
    ptz_->verticalHeader()->hide();
    ptz_->setColumnWidth(kColName, 80);
    ptz_->setColumnWidth(kColAction, 120);
    ptz_->horizontalHeader()->setStretchLastSection(true);
    ptz_->setMinimumWidth(300);
    for (int row = 0; row < channels(); ++row) {
        auto* name = new QTableWidgetItem(QString::fromStdString(ChannelText(row)));
        // Enabled without the editable flag, so the channel name cannot be typed over.
        name->setFlags(Qt::ItemIsEnabled);
        ptz_->setItem(row, kColName, name);
        auto* action = new QComboBox;
        for (int a = 0; a < kActions; ++a) action->addItem(Text(kActionTexts[a]), a);
        ptz_->setCellWidget(row, kColAction, action);
        // The activated signal is sent for the operator's choice and not for setCurrentIndex, so
        // ShowRecord can select an action without marking the table as edited.
        QObject::connect(action, &QComboBox::activated, widget(), [this] { ptz_edited_ = true; });
        auto* value = new QLineEdit("0");
        // Admits up to five digits, so 300 or an empty box can be entered; the limit of 255 is
        // checked in CollectRecord, where it is known whether the action takes a number.
        value->setValidator(
            new QRegularExpressionValidator(QRegularExpression("[0-9]{0,5}"), value));
        ptz_->setCellWidget(row, kColValue, value);
        QObject::connect(value, &QLineEdit::textEdited, widget(), [this] { ptz_edited_ = true; });
    }
    auto* ptz_column = new QVBoxLayout;
    ptz_column->addWidget(new QLabel(Text(kTextPtzLinkage)));
    ptz_column->addWidget(ptz_);
    lists->addLayout(ptz_column, 2);
}

QHBoxLayout* CJointAlarmDlg::AddButtons() {
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (auto [id, text] :
         {std::pair{int(IDC_REFRESH), kTextRefresh}, std::pair{int(IDC_SAVE), kTextSave},
          std::pair{int(IDC_CLOSE), kTextClose}}) {
        auto* b = new QPushButton(Text(text));
        add_item(id, b);
        buttons->addWidget(b);
    }
    on_command(IDC_REFRESH, [this] { Refresh(); });
    on_command(IDC_SAVE, [this] { Save(); });
    on_command(IDC_CLOSE, [this] { on_cancel(); });
    return buttons;
}

// The controller keeps a pointer to this dialog as its view; clearing it here stops it from
// calling into a dialog that is being destroyed.
CJointAlarmDlg::~CJointAlarmDlg() { controller_.SetView(nullptr); }

int CJointAlarmDlg::channels() const {
    // A device reporting 64 channels gets 36 items and rows here.
    return std::min<int>(owner_.device().Capability.EncChnCount, kMaxChannels);
}

int CJointAlarmDlg::outputs() const {
    return std::min<int>(owner_.device().Capability.AlarmOutCount, kMaxOutputs);
}

CMutiTreeCtrl* CJointAlarmDlg::tree(int id) const { return item_as<CMutiTreeCtrl>(id); }

void CJointAlarmDlg::Refresh() { controller_.Load(LinkageArg(type_, number_)); }

// A refusal comes back directly and its reason replaces the status line. Without one, the text is
// left to ShowStatus.
void CJointAlarmDlg::Save() {
    refusal_ = controller_.Save();
    if (refusal_) status_->setText(QString::fromStdString(StatusText()));
}

// The refusal's low and high fill the limits in the text, so a PTZ number of 300 is reported with
// the range 0 to 255.
std::string CJointAlarmDlg::StatusText() const {
    if (refusal_)
        return config::FillText(GetXmlString(refusal_.text),
                                {GetXmlString(kTextActionNo), std::to_string(refusal_.low),
                                 std::to_string(refusal_.high)});
    return status_->text().toStdString();
}

void CJointAlarmDlg::SetAction(int row, int action) {
    ActionList(ptz_, row)->setCurrentIndex(action);
    // Set by hand, because changing the index from code does not send the activated signal the
    // flag depends on.
    ptz_edited_ = true;
}

void CJointAlarmDlg::SetValue(int row, const std::string& text) {
    ValueEdit(ptz_, row)->setText(QString::fromStdString(text));
    ptz_edited_ = true;
}

// Sets no flag itself; the edit is recorded through the tree's itemChanged signal.
void CJointAlarmDlg::Mark(int tree_id, int n, bool on) {
    CMutiTreeCtrl* t = tree(tree_id);
    t->SetItemStateEx(t->topLevelItem(n), on ? CMutiTreeCtrl::kChecked : CMutiTreeCtrl::kUnchecked);
}

// The lists show the mask bytes as they are, whether or not the matching bit of TypeMask is set;
// just the sound box is read from TypeMask.
void CJointAlarmDlg::ShowRecord(const config::RecordBytes& record) {
    const J& j = record.as<J>();
    item_as<QCheckBox>(IDC_SOUND)->setChecked(uint32_t(j.Process.TypeMask) & kBitSound);
    const std::pair<int, const uint8_t*> masks[] = {{IDC_RECORD, j.Process.RecordChannMask},
                                                    {IDC_OUTPUTS, j.Process.AlarmOutMask},
                                                    {IDC_SNAPSHOT, j.Process.SnapChannMask}};
    for (auto [id, mask] : masks) {
        CMutiTreeCtrl* t = tree(id);
        for (int n = 0; n < t->topLevelItemCount(); ++n)
            t->SetItemStateEx(t->topLevelItem(n),
                              mask[n] ? CMutiTreeCtrl::kChecked : CMutiTreeCtrl::kUnchecked);
    }
    for (int row = 0; row < ptz_->rowCount(); ++row) {
        config::SelectValue(ActionList(ptz_, row), j.Process.Ptzs[row].Action);
        ValueEdit(ptz_, row)->setText(QString::number(j.Process.Ptzs[row].No));
    }
    // Must stay after the filling above, because setting tree items can raise the flags. Left set,
    // they would make the next save rewrite parts the operator never touched.
    sound_edited_ = ptz_edited_ = false;
    tree_edited_ = {};
}

// Works on the record passed in and changes the flagged parts. A refusal can return after some of
// them were written, so a refused record must not be sent.
config::Refusal CJointAlarmDlg::CollectRecord(config::RecordBytes& record) {
    J& j = record.as<J>();
    j.AlarmType = uint16_t(type_);
    j.AlarmNo = uint16_t(number_);
    uint32_t mask = uint32_t(j.Process.TypeMask);
    // With a mask of 0x3, clearing every recording item gives 0x1: the recording bit goes and the
    // sound bit stays.
    auto set_bit = [&mask](uint32_t bit, bool on) { mask = on ? (mask | bit) : (mask & ~bit); };
    if (sound_edited_) set_bit(kBitSound, item_as<QCheckBox>(IDC_SOUND)->isChecked());
    const std::tuple<int, uint8_t*, uint32_t> masks[] = {
        {IDC_RECORD, j.Process.RecordChannMask, kBitRecord},
        {IDC_OUTPUTS, j.Process.AlarmOutMask, kBitOutputs},
        {IDC_SNAPSHOT, j.Process.SnapChannMask, kBitSnapshot}};
    for (size_t i = 0; i < std::size(masks); ++i) {
        // An untouched list keeps both its bytes and its bit, even if the two disagree in the
        // device's record.
        if (!tree_edited_[i]) continue;
        auto [id, bytes, bit] = masks[i];
        CMutiTreeCtrl* t = tree(id);
        bool any = false;
        // Items past the record's arrays are not in the tree; bytes past the
        // device's count keep what the device sent.
        for (int n = 0; n < t->topLevelItemCount(); ++n) {
            bytes[n] = t->GetCheck(t->topLevelItem(n)) == CMutiTreeCtrl::kChecked ? 1 : 0;
            any |= bytes[n] != 0;
        }
        set_bit(bit, any);
    }
    if (ptz_edited_) {
        bool any = false;
        for (int row = 0; row < ptz_->rowCount(); ++row) {
            QComboBox* list = ActionList(ptz_, row);
            // An action the list does not know stays the device's, with its number.
            if (config::UnlistedChosen(list)) {
                any |= j.Process.Ptzs[row].Action > 0;
                continue;
            }
            const int action = list->currentIndex() < 0 ? -1 : list->currentData().toInt();
            bool ok = false;
            const int value = ValueEdit(ptz_, row)->text().toInt(&ok);
            // An empty box or 300 is refused with action 1 but ignored with action 0, whose number
            // is written as 0.
            if (TakesNumber(action) && (!ok || value > 255))
                return {config::kTextOutOfRange, IDC_PTZ, 0, 255};
            j.Process.Ptzs[row].Action = uint8_t(action < 0 ? 0 : action);
            j.Process.Ptzs[row].No = TakesNumber(action) ? uint8_t(value) : 0;
            any |= action > 0;
        }
        // The PTZ bit is set when at least one row has an action above 0, counting the unlisted
        // ones kept above; action 0 on all rows clears it.
        set_bit(kBitPtz, any);
    }
    j.Process.TypeMask = int32_t(mask);
    return {};
}

void CJointAlarmDlg::ShowStatus(const config::PageStatus& status) {
    std::string line = config::StatusLine(status);
    status_->setText(QString::fromStdString(line));
    status_->setStyleSheet(status.state == config::PageState::kSaved ? "color: #007000"
                                                                     : "color: #C00000");
    // Both buttons are off while a request runs, and saving also waits until the controller says
    // there is something it can save.
    const bool busy = controller_.Busy();
    enable_item(IDC_REFRESH, !busy);
    enable_item(IDC_SAVE, !busy && controller_.CanSave());
}

}  // namespace pages
