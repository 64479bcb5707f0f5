/*
 * Builds three per-channel PTZ pages: the serial settings, the park action and the timed tasks.
 * Field tables describe the plain boxes for the chooser page base; the code here adds what a table
 * cannot express, mainly number boxes whose contents depend on the chosen action and on the
 * channel. Showing a record starts a read of the channel's presets, cruises and patterns, fills
 * the number boxes at once from the record, and fills them again when the lists arrive. The edited
 * marks tie both directions together: they keep a late answer from undoing a picked action, and
 * they decide what a save overwrites.
 */
#include "ptz_cfg_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <iterator>

#include "language_text.h"
#include "page_binder.h"
#include "param_owner.h"
#include "time_picker_wnd.h"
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

constexpr int kTextPresets = 66, kTextCruise = 480, kTextPattern = 957, kTextActionType = 884,
              kTextActionNo = 885, kTextPeriod = 740;
using R = ptbody::_NET_DEV_PTZ_CFG;
using P = CPTZCfgDlg;

constexpr int kTextPassThroughNote = 1247;

// A choice gets its label either from a text number or, where that is 0, from the literal beside
// it; the last member is the value the record holds. Here the values are plain indexes, while the
// baud rates below hold the rate itself.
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

// The list requests that PtzActionNumbers::Read sends, each together with the channel.
constexpr int kPresetList = 28, kCruiseList = 29, kPatternList = 50;
constexpr int kTextSeconds = 437;
// Action types by their index; 1, 2 and 5 take a number.
const config::FieldChoice kActions[] = {{886, nullptr, 0}, {66, nullptr, 1},  {67, nullptr, 2},
                                        {887, nullptr, 3}, {888, nullptr, 4}, {957, nullptr, 5}};
// The number field is declared without choices because they depend on the action and the channel;
// PtzActionNumbers fills its box at run time.
const config::FieldSpec kParkFields[] = {
    CFG_CHECK(K, Enable, Q::IDC_ENABLE, 734),
    config::WithUnit(CFG_NUMBER(K, ParkTime, Q::IDC_WAIT, 990, 0, 2147483647), kTextSeconds),
    CFG_CHOICE(K, Action, Q::IDC_ACTION, 884, kActions),
    CFG_CHOICE(K, No, Q::IDC_NUMBER, 885, {}),
};
const ChooserSpec kParkSpec{{31, sizeof(K), kParkFields}, Q::IDC_CHANNEL, ChooserItems::kChannels};

using T = ptbody::_NET_DEV_PTZ_TIME_TASK;
using D = CPTZTimedTaskDlg;

constexpr int kTextStart = 166, kTextEnd = 167;
// Only the two settings shared by the whole task record are in the table. The rows of tasks are
// built in the constructor and handled by ShowMore, CollectOwn and StatusMore.
const config::FieldSpec kTaskFields[] = {
    CFG_CHECK(T, Enable, D::IDC_ENABLE, 734),
    config::WithUnit(CFG_NUMBER(T, ParkTime, D::IDC_WAIT, 990, 0, 2147483647), kTextSeconds),
};
const ChooserSpec kTaskSpec{{32, sizeof(T), kTaskFields}, D::IDC_CHANNEL, ChooserItems::kChannels};

}  // namespace

// This test, PtzActionNumbers::Of and the label choice in Fill must agree. A further numbered type
// added only here would enable a box that has nothing to offer, and its save would then lack a
// number.
bool ActionTakesNumber(int action) { return action == 1 || action == 2 || action == 5; }

// ---- the channel's numbers ---------------------------------------------------

const std::vector<int>& PtzActionNumbers::Of(int action) const {
    // Static, because the function returns a reference that has to outlive the call. For types 1,
    // 2 and 5 the reference is to a member list, whose contents change with the next Read.
    static const std::vector<int> none;
    return action == 1 ? presets_ : action == 2 ? cruises_ : action == 5 ? patterns_ : none;
}

void PtzActionNumbers::Read(config::ParamOwner& owner, uint32_t channel,
                            std::function<void()> then) {
    // Emptied before the request goes out, so that a fill made while waiting cannot offer the
    // previous channel's numbers for the new one.
    presets_.clear();
    cruises_.clear();
    patterns_.clear();
    struct Lists {
        ptbody::_NET_DEV_PRESETSET_QUERY presets{};
        ptbody::_NET_DEV_CRUISEWAYSET_QUERY cruises{};
        ptbody::_NET_DEV_PATTERNSET_QUERY patterns{};
        bool read[3] = {};
    };
    // Shared by the request and the completion, since both run after this function may have
    // returned. The answers stay out of the members until the completion has checked that they are
    // still wanted.
    auto lists = std::make_shared<Lists>();
    config::DeviceLink& link = owner.link();
    const config::Target target = owner.target();
    // Numbers the reads so that late answers can be told apart. If read 5 is for one channel and
    // the operator moves on, read 6 starts; when answer 5 comes, reads_ is already 6 and the
    // answer is dropped without calling its continuation.
    const uint64_t read = ++reads_;
    owner.runner().Run(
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
        alive_.guard([lists, read, then = std::move(then)](PtzActionNumbers& n) {
            // A page closed meanwhile is not reached; a newer read's answer wins.
            if (read != n.reads_) return;
            // The device's count, at most the record's room.
            auto valid = [](bool ok, uint32_t count, const auto& items) {
                std::vector<int> out;
                // The three lists stand alone: a failed query gives an empty list and leaves the
                // other two usable. The limit keeps the loop inside the array whatever count the
                // device sends; with room for 4 items, a count of 9 reads 4.
                count = ok ? std::min<uint32_t>(count, uint32_t(std::size(items))) : 0;
                // The number comes from the item and not from its position, so items 1, 2 and 3
                // with the second not valid give 1 and 3.
                for (uint32_t i = 0; i < count; ++i)
                    if (items[i].Valid) out.push_back(items[i].No);
                return out;
            };
            n.presets_ = valid(lists->read[0], lists->presets.PresetCount, lists->presets.Presets);
            n.cruises_ = valid(lists->read[1], lists->cruises.CruiseCount, lists->cruises.Cruises);
            n.patterns_ =
                valid(lists->read[2], lists->patterns.PatternCount, lists->patterns.Patterns);
            then();
        }));
}

void PtzActionNumbers::Fill(QComboBox* list, int action, int number) const {
    // Types without a number also fall through to the pattern label, which has no effect because
    // Of gives them an empty list.
    const int label = action == 1 ? kTextPresets : action == 2 ? kTextCruise : kTextPattern;
    std::vector<std::string> labels;
    std::vector<config::FieldChoice> choices;
    for (int n : Of(action)) labels.push_back(NumberedText(label, n));
    // A second loop on purpose: the choices point into the label strings, and a growing vector may
    // move its strings. The pointers are taken only when all labels are in place.
    for (size_t i = 0; i < labels.size(); ++i)
        choices.push_back({0, labels[i].c_str(), Of(action)[i]});
    // Filling is the program's work, so a box that was unmarked before must be unmarked
    // afterwards, or a save would treat the shown number as the operator's. A mark that was
    // already there stays.
    const bool edited = config::IsEdited(list);
    config::FillChoices(list, choices);
    // A number the channel's list lacks is shown as the device holds it (a type the operator
    // picked, number -1, has no number of the device's).
    if (ActionTakesNumber(action) && number >= 0)
        config::SelectValue(list, number);
    else
        list->setCurrentIndex(-1);
    list->setEnabled(ActionTakesNumber(action));
    if (!edited) config::ClearEdited(list);
}

// Runs at the pick and again when the lists arrive after it. With type 2 picked before the answer,
// the box is empty and its index is -1; when cruises 3 and 7 arrive, the second run selects 3.
void PtzActionNumbers::Picked(QComboBox* list, int action) const {
    Fill(list, action, -1);
    // A new type takes its first number; without one the save is refused. A
    // type without a number writes 0.
    if (list->count() > 0) list->setCurrentIndex(0);
    if (ActionTakesNumber(action))
        config::MarkEdited(list);
    else
        config::ClearEdited(list);
}

// ---- park action -------------------------------------------------------------

CPTZCfgDlg::CPTZCfgDlg(config::ParamOwner& owner, ui::Window* parent)
    : CChooserPage(owner, parent, kSpec) {
    auto* note = new QLabel(Text(kTextPassThroughNote));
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
    // The activated signal comes from the operator's choice and not from a selection made in code,
    // so showing a record does not count as picking a new type.
    QObject::connect(action, &QComboBox::activated, widget(), [this](int) { OnActionPicked(); });
    // Stays off until a record is shown; from then on Fill enables it according to the action.
    item(IDC_NUMBER)->setEnabled(false);
    AddPageButtons();
    AddButtons(IDC_REFRESH, IDC_SAVE);
}

void CParkActionCfgDlg::AfterShow(const config::RecordBytes& record) {
    CChooserPage::AfterShow(record);
    K park{};
    // A record shorter than the structure is copied as far as it goes, and the rest of park keeps
    // its zeros.
    memcpy(&park, record.data(), std::min(sizeof park, record.size()));
    auto* list = item_as<QComboBox>(IDC_NUMBER);
    config::ClearEdited(list);  // a record just shown
    // The channel's lists come later: the number list is filled then.
    numbers_.Read(owner(), controller().arg(), [this, park] {
        // The operator may have picked another type meanwhile: that type's list.
        if (config::IsEdited(item(IDC_ACTION)))
            OnActionPicked();
        else
            numbers_.Fill(item_as<QComboBox>(IDC_NUMBER), park.Action, park.No);
    });
    // Read has just emptied the lists, so this shows the device's own number without waiting. A
    // record with action 1 and number 12 shows 12 even before the presets are known.
    numbers_.Fill(list, park.Action, park.No);
}

void CParkActionCfgDlg::OnActionPicked() {
    numbers_.Picked(item_as<QComboBox>(IDC_NUMBER),
                    int(item_as<QComboBox>(IDC_ACTION)->currentData().toLongLong()));
}

config::Refusal CParkActionCfgDlg::CollectMore(config::RecordBytes& record) {
    if (config::Refusal r = CChooserPage::CollectMore(record)) return r;
    K park{};
    memcpy(&park, record.data(), std::min(sizeof park, record.size()));
    // Picked left the number box unmarked for such a type, so the old number would remain in the
    // record. Changing action 1 with number 12 to action 3 must send 0, not 12.
    if (config::IsEdited(item(IDC_ACTION)) && !ActionTakesNumber(park.Action)) {
        park.No = 0;
        memcpy(record.data(), &park, sizeof park);
    }
    return {};
}

// ---- timed tasks -------------------------------------------------------------

const CPTZTimedTaskDlg::RowIds CPTZTimedTaskDlg::kRowIds[kRows] = {
    {1499, 1000, 1001, 1050, 1051}, {1406, 1002, 1003, 1052, 1053}, {1500, 1004, 1005, 1054, 1055},
    {1501, 1006, 1007, 1056, 1057}, {1519, 1008, 1009, 1058, 1059}, {1526, 1010, 1011, 1060, 1061},
    {1531, 1012, 1013, 1062, 1063}, {1536, 1014, 1015, 1047, 1049},
};

CPTZTimedTaskDlg::CPTZTimedTaskDlg(config::ParamOwner& owner, ui::Window* parent)
    : CChooserPage(owner, parent, kTaskSpec) {
    auto* box = new QGroupBox;
    auto* grid = new QGridLayout(box);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(4);
    auto header = [](int text) { return new QLabel(Text(text)); };
    grid->addWidget(new QLabel(QString::fromStdString(GetXmlString(kTextStart) + " - " +
                                                      GetXmlString(kTextEnd))),
                    0, 0);
    grid->addWidget(header(kTextActionType), 0, 1);
    grid->addWidget(header(kTextActionNo), 0, 2);
    for (int i = 0; i < kRows; ++i) {
        const RowIds& ids = kRowIds[i];
        auto* seg =
            new config::CSegmentEditor(QString::fromStdString(NumberedText(kTextPeriod, i + 1)));
        rows_[size_t(i)] = seg;
        // The check and the pickers stay in their row.
        name_item(ids.check, seg->check());
        name_item(ids.start, seg->start());
        name_item(ids.end, seg->end());
        // The mark covers the editor as a whole, so CollectOwn replaces the row's check and both
        // times together.
        seg->on_changed = [seg] { config::MarkEdited(seg); };
        auto* action = new QComboBox;
        add_item(ids.action, action);
        config::FillChoices(action, kActions);
        QObject::connect(action, &QComboBox::activated, widget(), [this, i, action](int) {
            config::MarkEdited(action);
            OnActionPicked(i);
        });
        auto* number = new QComboBox;
        add_item(ids.number, number);
        number->setEnabled(false);
        // Wide enough for "Presets 255" and the longest label in either language.
        number->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        number->setMinimumContentsLength(12);
        QObject::connect(number, &QComboBox::activated, widget(),
                         [number](int) { config::MarkEdited(number); });
        grid->addWidget(seg, i + 1, 0);
        grid->addWidget(action, i + 1, 1);
        grid->addWidget(number, i + 1, 2);
    }
    grid->setColumnStretch(3, 1);
    content()->addWidget(box);
    AddPageButtons();
    AddButtons(IDC_REFRESH, IDC_SAVE);
}

void CPTZTimedTaskDlg::ShowMore(const config::RecordBytes& record) {
    T tasks{};
    memcpy(&tasks, record.data(), std::min(sizeof tasks, record.size()));
    // Every row shows this channel's record: past the device's count the
    // record's rows are empty, never another channel's tasks.
    for (int i = 0; i < kRows; ++i) {
        const ptbody::_NET_DEV_PTZ_TASK& t = tasks.Tasks[i];
        const RowIds& ids = kRowIds[i];
        rows_[size_t(i)]->Show(t.Seg);
        config::SelectValue(item(ids.action), t.Action);
        // Kept in members because the lists arrive after this function has returned and its local
        // copy of the record is gone. The later fill needs the device's values again for rows the
        // operator has not touched.
        shown_action_[size_t(i)] = t.Action;
        shown_number_[size_t(i)] = t.No;
        for (QWidget* w :
             {static_cast<QWidget*>(rows_[size_t(i)]), item(ids.action), item(ids.number)})
            config::ClearEdited(w);
    }
    // Runs twice for each record: at once, when no row is marked and the device's numbers are
    // shown, and again with the channel's lists, when a row with a picked action gets the numbers
    // of that action instead.
    auto fill = [this] {
        for (int i = 0; i < kRows; ++i) {
            if (config::IsEdited(item(kRowIds[i].action)))
                OnActionPicked(i);
            else
                numbers_.Fill(item_as<QComboBox>(kRowIds[i].number), shown_action_[size_t(i)],
                              shown_number_[size_t(i)]);
        }
        // Fill and Picked enable a number box by its action alone. This puts the page's state back
        // on top, so the boxes stay off while no record is loaded or the controller is busy.
        StatusMore(!controller().loaded().empty() && !controller().Busy());
    };
    // Must come before the direct fill, because Read first clears the lists that may still belong
    // to the previous channel.
    numbers_.Read(owner(), controller().arg(), fill);
    fill();
}

void CPTZTimedTaskDlg::OnActionPicked(int row) {
    const RowIds& ids = kRowIds[row];
    numbers_.Picked(item_as<QComboBox>(ids.number),
                    int(item_as<QComboBox>(ids.action)->currentData().toLongLong()));
}

// Works on a copy and writes it back only after the last row, so a refusal in a later row leaves
// the record as it was. Rows without marks keep what the device sent.
config::Refusal CPTZTimedTaskDlg::CollectOwn(config::RecordBytes& record) {
    T tasks{};
    if (record.size() < sizeof tasks) return {};
    memcpy(&tasks, record.data(), sizeof tasks);
    for (int i = 0; i < kRows; ++i) {
        const RowIds& ids = kRowIds[i];
        ptbody::_NET_DEV_PTZ_TASK& t = tasks.Tasks[i];
        if (config::IsEdited(rows_[size_t(i)])) t.Seg = rows_[size_t(i)]->Get();
        auto* action = item_as<QComboBox>(ids.action);
        auto* number = item_as<QComboBox>(ids.number);
        // The entry of an action the list does not know keeps the device's action and number.
        if (config::IsEdited(action) && !config::UnlistedChosen(action)) {
            if (action->currentIndex() < 0) return {config::kTextNoChoice, ids.action};
            t.Action = uint16_t(action->currentData().toLongLong());
            // Clears the number left from the former action. A row going from action 2 with number
            // 7 to action 4 is sent with 0, and the check below then skips its number box.
            if (!ActionTakesNumber(t.Action)) t.No = 0;
        }
        if (ActionTakesNumber(t.Action) && config::IsEdited(number)) {
            // A number is needed; none offered or picked is refused, never sent as 0.
            if (number->currentIndex() < 0) return {config::kTextNoChoice, ids.number};
            t.No = uint16_t(number->currentData().toLongLong());
        }
    }
    // The rows past the device's former count can be edited too, so the count is raised to cover
    // them; otherwise a task entered there would lie beyond the count.
    tasks.TaskCount = kRows;
    memcpy(record.data(), &tasks, sizeof tasks);
    return {};
}

void CPTZTimedTaskDlg::StatusMore(bool usable) {
    for (int i = 0; i < kRows; ++i) {
        const RowIds& ids = kRowIds[i];
        rows_[size_t(i)]->setEnabled(usable);
        item(ids.action)->setEnabled(usable);
        // With nothing selected the box has no data and this reads as 0, a type without a number,
        // so the number box stays off.
        const int action = int(item_as<QComboBox>(ids.action)->currentData().toLongLong());
        item(ids.number)->setEnabled(usable && ActionTakesNumber(action));
    }
}

// Finds the row that owns the refused control and names it in the message, since the same two
// headings serve every row. A missing number in the third row is reported with period 3 and the
// action number's text. Controls outside the action and number boxes go to the base class.
std::string CPTZTimedTaskDlg::RefusalLine(const config::Refusal& refusal) const {
    for (int i = 0; i < kRows; ++i) {
        const RowIds& ids = kRowIds[i];
        if (refusal.control != ids.action && refusal.control != ids.number) continue;
        const int what = refusal.control == ids.action ? kTextActionType : kTextActionNo;
        return config::FillText(GetXmlString(refusal.text),
                                {NumberedText(kTextPeriod, i + 1) + " " + GetXmlString(what)});
    }
    return CChooserPage::RefusalLine(refusal);
}

void AddPtzPages(config::PageRegistry& registry) {
    registry[config::PageId::kParkAction] = config::PageMaker<CParkActionCfgDlg>();
    registry[config::PageId::kPtz] = config::PageMaker<CPTZCfgDlg>();
    registry[config::PageId::kPtzTimedTask] = config::PageMaker<CPTZTimedTaskDlg>();
}

}  // namespace pages
