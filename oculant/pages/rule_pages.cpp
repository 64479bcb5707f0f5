/*
 * Edits perimeter and trip-wire rules in stages, so that cancelling at one stage leaves the one
 * before it untouched. ShowMore copies the rules and the analysis block out of the loaded record,
 * the rule dialog changes its own copy of one rule, and on_ok followed by GetRule brings that copy
 * back to the page. CollectOwn writes the page's copies into the record to be saved, but just the
 * blocks marked as edited. Within the dialog, the chosen type decides both the part below the
 * picture and the shape drawn on it, and the two are rebuilt together.
 */
#include "rule_pages.h"

#include "advanced_ivs_dlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstddef>
#include <cstring>

#include "balloon_msg.h"
#include "device_obj_mgr.h"
#include "language_text.h"
#include "page_binder.h"

namespace pages {
namespace {

// Each "First" id starts a run of consecutive texts: Radios adds the button's index, so the fourth
// shape button shows text 2717 + 3 = 2720.
constexpr int kTextDirectionFirst = 1043, kTextShapeFirst = 2717, kTextModeFirst = 2724;
constexpr int kTextCrossingDirection = 2728, kTextBothWays = 2729, kTextShape = 2732,
              kTextPerimeterMode = 2723, kTextLoiteringTime = 2727, kTextRuleSettings = 1065,
              kTextEnable = 734, kTextRuleName = 1066, kTextAlarmLevel = 1067, kTextRuleType = 1038,
              kTextOk = 735, kTextCancel = 736, kTextState = 168, kTextLevelLow = 1068;
constexpr int kTextWarning = 16, kTextEmptyName = 43, kTextFull = 1074;
constexpr int kDefaultSides = 4;
// One byte of the name field is held back for the terminating zero.
constexpr size_t kNameBytes = sizeof(_NET_DEV_PEAOSC_RULE::Name) - 1;

// Rule types: value and list text, in the order the dialog offers them.
struct RuleType {
    int value;
    int text;
};
// The order matters to new rules, which start on list index 0 and so on type 0.
const RuleType kOffered[] = {{0, 2711}, {2, 2713}, {3, 2714}, {4, 2715},
                             {5, 2716}, {6, 1075}, {7, 1076}, {8, 1077}};
// Returns 0 for a type without a text; ShowRow then shows the type's number instead.
int TypeText(int type) {
    if (type == 1) return 2712;  // listed, not offered for new rules
    for (const RuleType& t : kOffered)
        if (t.value == type) return t.text;
    return 0;
}
constexpr int kTextEnabled = 2709, kTextDisabled = 2710;
// These two tests choose which member of Param a rule uses and which part and shape the dialog
// builds. Type 1 passes neither, so such a rule gets no part and no shape, and on_ok leaves its
// parameters alone.
bool IsLine(int type) { return type == 0 || type == 8; }
bool IsPolygon(int type) { return type >= 2 && type <= 7; }

// Builds a row of radio buttons with consecutive control ids and texts and the group ids 0 to
// count - 1. For the shapes, first_id 1845 and count 6 give the controls 1845 to 1850. The group
// ids are what the getters read back as values.
QButtonGroup* Radios(ui::Window& w, QLayout* row, int first_id, int first_text, int count,
                     int checked) {
    auto* group = new QButtonGroup(w.widget());
    for (int i = 0; i < count; ++i) {
        auto* b = new QRadioButton(Text(first_text + i));
        b->setProperty("cfg_value", QVariant::fromValue<qlonglong>(i));  // SelectValue's
        w.add_item(first_id + i, b);
        group->addButton(b, i);
        row->addWidget(b);
    }
    // A start index outside the row leaves every button unchecked.
    if (checked >= 0 && checked < count) group->button(checked)->setChecked(true);
    return group;
}

// Shows a device's value in a row of Radios: its button, or a button added for a value no
// button carries ("3 (not in the list)"), which joins the group as id `count` and stands for
// the value as the device holds it.
void SelectRadio(QButtonGroup* group, int count, int value) {
    // The row is found through the first button's parent, so the buttons must already be laid out
    // in a box that holds this one group; radio buttons of another group in the same box would be
    // drawn into it by the loop below.
    QWidget* row = group->button(0)->parentWidget();
    config::SelectValue(row, value);
    // Joining the group lets the added button be checked in place of the others, and gives it the
    // id 3 in a row of three, which GetDirection and GetPerimeterMode take as "leave the value
    // alone".
    for (QRadioButton* b : row->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly))
        if (!group->buttons().contains(b)) group->addButton(b, count);
}

// Converts the device's polygon to the one the drawing takes. A count of 12 becomes 8, while the
// point array is copied whole whatever the count. on_ok copies the points back the same way, so
// both arrays must keep the same size and layout.
PeaPolygon PolygonOf(const _NET_DEV_PEAOSC_POLYGON& p) {
    PeaPolygon out;
    out.Count = p.Count > 8 ? 8 : p.Count;
    std::memcpy(out.Points, p.Points, sizeof out.Points);
    return out;
}

}  // namespace

// ---- trip-wire part --------------------------------------------------------------

CPEAOSCTripWireRuleDlg::CPEAOSCTripWireRuleDlg(int type, const _NET_DEV_PEAOSC_LINE* line,
                                               ui::Window* parent)
    : ui::Window(parent), type_(type) {
    auto* box = new QGroupBox(Text(kTextCrossingDirection));
    auto* row = new QHBoxLayout(box);
    group_ = Radios(*this, row, IDC_BOTH, kTextDirectionFirst, 3, 0);
    group_->button(0)->setText(Text(kTextBothWays));  // both ways, then A to B and B to A
    row->addStretch(1);
    auto* layout = new QVBoxLayout(widget());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(box);
    // The stored direction is shown for type 0 alone, and on_ok reads it back for type 0 alone.
    // For type 8 the line's Word is left as it stands.
    if (line && type == 0) SetDirection(line->Word);
}

void CPEAOSCTripWireRuleDlg::SetDirection(int cross) { SelectRadio(group_, 3, cross); }

void CPEAOSCTripWireRuleDlg::GetDirection(_NET_DEV_PEAOSC_LINE& line) const {
    // The button of a direction not listed keeps the device's.
    if (const int id = group_->checkedId(); id >= 0 && id < 3) line.Word = id;
}

// ---- polygon part ----------------------------------------------------------------

CPEAOSCPerimeterRuleCfgDlg::CPEAOSCPerimeterRuleCfgDlg(int type,
                                                       const _NET_DEV_PEAOSC_POLYGON* polygon,
                                                       std::function<void(int)> sides,
                                                       ui::Window* parent)
    : ui::Window(parent), type_(type), sides_(std::move(sides)) {
    auto* layout = new QVBoxLayout(widget());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* sides_row = new QHBoxLayout;
    sides_row->addWidget(new QLabel(Text(kTextShape)));
    // Without a stored polygon the second button (4 sides, id 1) is checked, to match the default
    // shape the dialog draws. A stored count of 6 checks id 3; a count outside 3 to 8 checks the
    // first button.
    const int count = polygon ? int(polygon->Count) : kDefaultSides;
    sides_group_ = Radios(*this, sides_row, IDC_TRIANGLE, kTextShapeFirst, 6,
                          count >= 3 && count <= 8 ? count - 3 : 0);
    layout->addLayout(sides_row);
    // idClicked follows clicks and not setChecked, so preselecting a button above does not replace
    // the device's polygon by a regular one. A click on id 2 asks for 5 sides, by way of
    // OnSidesRadio and the dialog's SetPolygonSides.
    QObject::connect(sides_group_, &QButtonGroup::idClicked, widget(),
                     [this](int id) { OnSidesRadio(id + 3); });
    auto* mode_box = new QGroupBox(Text(kTextPerimeterMode));
    auto* mode_row = new QHBoxLayout(mode_box);
    mode_group_ = Radios(*this, mode_row, IDC_MODE, kTextModeFirst, 3, 0);
    mode_row->addStretch(1);
    layout->addWidget(mode_box);
    auto* duration_row = new QHBoxLayout;
    auto* duration = new QLineEdit("5");
    // Nine digits reach 999999999 at most, which fits an int, so toInt in GetLoiterDuration cannot
    // overflow on typed text. An empty field is allowed and reads as 0.
    duration->setValidator(
        new QRegularExpressionValidator(QRegularExpression("[0-9]{0,9}"), duration));
    add_item(IDC_DURATION, duration);
    duration_row->addWidget(new QLabel(Text(kTextLoiteringTime)));
    duration_row->addWidget(duration);
    duration_row->addStretch(1);
    layout->addLayout(duration_row);
    // The polygon's one Word field holds the mode for type 2 and the loitering time for type 3.
    // Each control is therefore enabled and filled for its own type only, and on_ok calls just the
    // matching getter.
    mode_box->setEnabled(type == 2);
    duration->setEnabled(type == 3);
    if (polygon && type == 2) SelectRadio(mode_group_, 3, polygon->Word);
    if (polygon && type == 3) duration->setText(QString::number(polygon->Word));
}

void CPEAOSCPerimeterRuleCfgDlg::OnSidesRadio(int n) {
    // The callback may be empty, and calling an empty std::function would throw.
    if (sides_) sides_(n);
}

void CPEAOSCPerimeterRuleCfgDlg::GetPerimeterMode(_NET_DEV_PEAOSC_POLYGON& polygon) const {
    // The button of a mode not listed keeps the device's.
    if (const int id = mode_group_->checkedId(); id >= 0 && id < 3) polygon.Word = id;
}

void CPEAOSCPerimeterRuleCfgDlg::GetLoiterDuration(_NET_DEV_PEAOSC_POLYGON& polygon) const {
    polygon.Word = item_as<QLineEdit>(IDC_DURATION)->text().toInt();
}

// ---- the rule dialog ---------------------------------------------------------------

CAddPEAOSCRuleDlg::CAddPEAOSCRuleDlg(config::ParamOwner& owner, uint32_t channel,
                                     const _NET_DEV_PEAOSC_RULE* rule, int ref_w, int ref_h,
                                     ui::Window* parent)
    : ui::Dialog(parent),
      owner_(owner),
      channel_(channel),
      is_new_(rule == nullptr),
      ref_w_(ref_w),
      ref_h_(ref_h) {
    // From here on the dialog works on rule_ and not on the caller's rule; a new rule starts from
    // the zeroed member.
    if (rule) rule_ = *rule;
    set_text(GetXmlString(kTextRuleSettings));
    auto* layout = new QVBoxLayout(widget());
    auto* form = new QGridLayout;
    auto* enable = new QCheckBox(Text(kTextEnable));
    auto* name = new QLineEdit;
    auto* level = new QComboBox;
    // The item data are the levels 0 to 3, with the texts 1068 to 1071.
    for (int t = kTextLevelLow; t < kTextLevelLow + 4; ++t)
        level->addItem(Text(t), t - kTextLevelLow);
    auto* type = new QComboBox;
    for (const RuleType& t : kOffered) type->addItem(Text(t.text), t.value);
    add_item(IDC_ENABLE, enable);
    add_item(IDC_NAME, name);
    add_item(IDC_LEVEL, level);
    add_item(IDC_TYPE, type);
    form->addWidget(enable, 0, 0, 1, 2);
    form->addWidget(new QLabel(Text(kTextRuleName)), 1, 0);
    form->addWidget(name, 1, 1);
    form->addWidget(new QLabel(Text(kTextAlarmLevel)), 2, 0);
    form->addWidget(level, 2, 1);
    form->addWidget(new QLabel(Text(kTextRuleType)), 3, 0);
    form->addWidget(type, 3, 1);
    layout->addLayout(form);
    draw_ = std::make_unique<liveview::CDrawPEAOSCWndEx>(this);
    draw_->widget()->setFixedSize(352, 288);
    draw_->widget()->setStyleSheet("background: black");
    draw_->widget()->setAttribute(Qt::WA_StyledBackground);
    add_item(IDC_PICTURE, draw_->widget());
    // The callback is installed before OnRuleTypeChange below creates the first shape. It pairs a
    // drawing object with the picture's window handle, the same handle that StartPreview gets at
    // the end.
    HWND picture = draw_->handle();
    draw_->SetHandOver(
        [this, picture](CDrawVideoDCBase* o) { owner_.SetPreviewDrawObj(picture, o); });
    layout->addWidget(draw_->widget());
    // An empty holder keeps the place between the picture and the buttons, so a part rebuilt after
    // a type change lands in the same spot.
    sub_place_ = new QWidget;
    new QVBoxLayout(sub_place_);
    sub_place_->layout()->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(sub_place_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton(Text(kTextOk));
    auto* cancel = new QPushButton(Text(kTextCancel));
    add_item(ui::IDOK, ok);
    add_item(ui::IDCANCEL, cancel);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    // activated reports the operator's choice and not setCurrentIndex, so code that sets the type
    // itself has to call OnRuleTypeChange, as the lines below and ChooseType do.
    QObject::connect(type, qOverload<int>(&QComboBox::activated), widget(),
                     [this] { OnRuleTypeChange(); });

    // A new rule starts enabled, at level 3 and as a type 0 line; setting the index does not build
    // the part and shape, hence the explicit call.
    if (is_new_) {
        enable->setChecked(true);
        level->setCurrentIndex(3);
        type->setCurrentIndex(0);
        OnRuleTypeChange();
    } else {
        // strnlen bounds the read when the name fills its field without a terminating zero.
        // setText also leaves the field unmodified, which on_ok relies on to tell a typed name
        // from the device's.
        name->setText(QString::fromUtf8(rule_.Name, int(strnlen(rule_.Name, sizeof rule_.Name))));
        enable->setChecked(rule_.Enable != 0);
        // A level or type the lists lack is shown as the device holds it, and kept.
        config::SelectValue(level, rule_.Level);
        config::SelectValue(type, rule_.RuleType);
        if (!config::UnlistedChosen(type)) OnRuleTypeChange();  // another type: no part, no shape
    }
    // The channel's live picture while the dialog is open.
    owner_.StartPreview(channel_, picture);
}

// The preview was given the picture's handle, so it is stopped while the drawing window and its
// shape still exist.
CAddPEAOSCRuleDlg::~CAddPEAOSCRuleDlg() {
    owner_.StopPreview();
    draw_->DeleteDrawObj();
}

// Gives -1 when nothing is selected, a value that is neither a line nor a polygon type.
int CAddPEAOSCRuleDlg::SelectedType() const {
    auto* type = item_as<QComboBox>(IDC_TYPE);
    return type->currentIndex() < 0 ? -1 : type->currentData().toInt();
}

// For a value the list lacks, findData gives -1, which clears the selection; OnRuleTypeChange then
// removes the part and the shape.
void CAddPEAOSCRuleDlg::ChooseType(int value) {
    auto* type = item_as<QComboBox>(IDC_TYPE);
    type->setCurrentIndex(type->findData(value));
    OnRuleTypeChange();
}

void CAddPEAOSCRuleDlg::SetPolygonSides(int n) { draw_->SetPolygonSides(n); }

// Replaces the part and the shape to suit the selected type. Stored parameters are used only while
// the selected type is the working rule's own: switching a type 2 rule to type 0 gives a reset
// wire and default direction, and switching back to 2 shows the stored polygon again. Changes made
// in the discarded part are lost.
void CAddPEAOSCRuleDlg::OnRuleTypeChange() {
    sub_.reset();
    const int t = SelectedType();
    // The shape is rebuilt from the working rule, which changes only at OK.
    const bool own = !is_new_ && rule_.RuleType == t;
    if (IsLine(t)) {
        const _NET_DEV_PEAOSC_LINE& l = rule_.Param.Line;
        sub_ = std::make_unique<CPEAOSCTripWireRuleDlg>(t, own ? &l : nullptr, this);
        draw_->CreateTripWireDrawObj(PeaLine{l.Start, l.End}, ref_w_, ref_h_);
        // Under another type the stored points do not describe a wire, so the one just created is
        // reset.
        if (!own) draw_->ResetTripWire();
    } else if (IsPolygon(t)) {
        const _NET_DEV_PEAOSC_POLYGON& p = rule_.Param.Polygon;
        sub_ = std::make_unique<CPEAOSCPerimeterRuleCfgDlg>(
            t, own ? &p : nullptr, [this](int n) { SetPolygonSides(n); }, this);
        draw_->CreatePolygonDrawObj(PolygonOf(p), ref_w_, ref_h_);
        // Draws the same number of sides that the part preselects when it is given no polygon.
        if (!own) SetPolygonSides(kDefaultSides);
    } else {
        draw_->DeleteDrawObj();
    }
    if (sub_) {
        sub_place_->layout()->addWidget(sub_->widget());
        sub_->show();
    }
}

// Moves the controls and the drawing into rule_. The name is checked before anything is written,
// so a refusal keeps the dialog open with the working rule unchanged.
void CAddPEAOSCRuleDlg::on_ok() {
    auto* name_edit = item_as<QLineEdit>(IDC_NAME);
    const std::string name = name_edit->text().toStdString();  // UTF-8
    // A name left as the device sent it goes back as its bytes, whatever their length.
    if (is_new_ || name_edit->isModified()) {
        if (name.empty()) {
            ShowBalloonMsg(GetXmlString(kTextWarning), GetXmlString(kTextEmptyName), name_edit,
                           widget(), 2);
            return;
        }
        // The length counts UTF-8 bytes and not characters, so a two-byte letter counts twice.
        if (name.size() > kNameBytes) {  // refused, never cut mid-character
            ShowBalloonMsg(
                GetXmlString(kTextWarning),
                config::FillText(GetXmlString(config::kTextTooLong),
                                 {GetXmlString(kTextRuleName), "", std::to_string(kNameBytes)}),
                name_edit, widget(), 2);
            return;
        }
        // Clearing the whole field first removes the tail of a longer old name and leaves the
        // terminating zero after the new one.
        std::memset(rule_.Name, 0, sizeof rule_.Name);
        std::memcpy(rule_.Name, name.data(), name.size());
    }
    rule_.Enable = item_as<QCheckBox>(IDC_ENABLE)->isChecked() ? 1 : 0;
    auto* level = item_as<QComboBox>(IDC_LEVEL);
    // With no level selected, the rule keeps the one it has.
    if (level->currentIndex() >= 0) rule_.Level = uint8_t(level->currentData().toInt());
    const int t = SelectedType();
    // A type that is neither a line nor a polygon takes neither branch, so RuleType and Param go
    // back as they were.
    if (IsLine(t)) {
        rule_.RuleType = t;
        PeaLine l;
        // When the drawing has no wire to give, the end points already in the rule stay.
        if (draw_->GetTripWire(&l)) {
            rule_.Param.Line.Start = l.Start;
            rule_.Param.Line.End = l.End;
        }
        // The cast is valid because each change of type runs OnRuleTypeChange, which makes sub_
        // the part for that type. The cast in the polygon branch rests on the same rule, so a new
        // way to set the type must call it too.
        if (t == 0)
            static_cast<CPEAOSCTripWireRuleDlg*>(sub_.get())->GetDirection(rule_.Param.Line);
    } else if (IsPolygon(t)) {
        rule_.RuleType = t;
        PeaPolygon p;
        if (draw_->GetPolygon(&p)) {
            rule_.Param.Polygon.Count = p.Count;
            std::memcpy(rule_.Param.Polygon.Points, p.Points, sizeof p.Points);
        }
        auto* part = static_cast<CPEAOSCPerimeterRuleCfgDlg*>(sub_.get());
        if (t == 2) part->GetPerimeterMode(rule_.Param.Polygon);
        if (t == 3) part->GetLoiterDuration(rule_.Param.Polygon);
    }
    end_dialog(ui::IDOK);
}

// ---- the rule page ---------------------------------------------------------------

AnalysisEditor& AdvancedAnalysisEditor() {
    // The analysis parameters dialog, unless a test puts another editor in its place.
    static AnalysisEditor editor = [](_NET_DEV_PEAOSC_ANALYTICS& values, ui::Window* parent) {
        CAdvancedIVSParamDlg dlg(values, parent);
        if (dlg.do_modal() != ui::IDOK) return false;
        dlg.GetParams(values);
        return true;
    };
    return editor;
}

namespace {

using C = _NET_DEV_PEAOSC_CFG;
using P = CIVSPEAOSCCfgDlg;
const config::FieldChoice kScenes[] = {{786, nullptr, 0}, {787, nullptr, 1}};
const config::FieldChoice kLevels[] = {{0, "0", 0}, {0, "1", 1}, {0, "2", 2}};
// Covers the plain fields alone; the rules and the analysis block pass through ShowMore and
// CollectOwn.
const config::FieldSpec kRuleFields[] = {
    CFG_CHECK(C, Enable, P::IDC_ENABLE, 734),
    CFG_CHOICE(C, Scene, P::IDC_SCENE, 2730, kScenes),
    CFG_CHOICE(C, Level, P::IDC_LEVEL, 1064, kLevels),
};
const ChooserSpec kRuleSpec{{52, sizeof(C), kRuleFields},
                            P::IDC_CHANNEL,
                            ChooserItems::kChannels,
                            int(offsetof(C, Week)),
                            -1,
                            -1,
                            P::IDC_SCHEDULE,
                            0,
                            false,
                            757};

}  // namespace

CIVSPEAOSCCfgDlg::CIVSPEAOSCCfgDlg(config::ParamOwner& owner, ui::Window* parent)
    : CChooserPage(owner, parent, kRuleSpec) {
    list_ = new QTreeWidget;
    list_->setColumnCount(4);
    list_->setHeaderLabels(
        {Text(kTextRuleName), Text(kTextAlarmLevel), Text(kTextRuleType), Text(kTextState)});
    list_->setRootIsDecorated(false);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setMinimumHeight(180);
    add_item(IDC_RULES, list_);
    content()->addWidget(list_);
    // A row's index in the list serves as the index into rules_, so the list must stay in the
    // order of the rules and must not be sorted.
    QObject::connect(list_, &QTreeWidget::itemDoubleClicked, widget(),
                     [this](QTreeWidgetItem* it) { OnRuleDblClk(list_->indexOfTopLevelItem(it)); });
    AddPageButtons();
    AddButtons(IDC_REFRESH, IDC_SAVE, {{IDC_ADD, 2731}, {IDC_ADVANCED, 1293}});
    on_command(IDC_ADD, [this] { OnAddRule(); });
    on_command(IDC_ADVANCED, [this] { OnAdvanced(); });
}

// Refreshes row i, or appends it when it does not exist yet. Appending puts it at the end, so i
// may exceed the last row by one at most; ShowMore counts up from 0 and OnAddRule passes the old
// count.
void CIVSPEAOSCCfgDlg::ShowRow(int i) {
    const _NET_DEV_PEAOSC_RULE& r = rules_[i];
    QTreeWidgetItem* it = list_->topLevelItem(i);
    if (!it) {
        it = new QTreeWidgetItem;
        list_->addTopLevelItem(it);
    }
    it->setText(0, QString::fromUtf8(r.Name, int(strnlen(r.Name, sizeof r.Name))));
    // A level or type without a text of its own is named by its number, as the dialog does.
    it->setText(1, r.Level <= 3 ? Text(kTextLevelLow + r.Level)
                                : QString::fromStdString(config::UnlistedText(r.Level)));
    const int type = TypeText(r.RuleType);
    it->setText(2, type ? Text(type) : QString::fromStdString(config::UnlistedText(r.RuleType)));
    it->setText(3, Text(r.Enable ? kTextEnabled : kTextDisabled));
    const QColor row = i % 2 ? QColor(160, 160, 160) : QColor(180, 180, 180);
    for (int c = 0; c < 4; ++c) {
        it->setBackground(c, row);
        // The text colour is fixed along with the grey background, so it does not depend on the
        // palette.
        it->setForeground(c, Qt::black);
    }
}

// Replaces the page's copies with those of the record just shown, dropping rule and analysis edits
// not yet saved. The record must hold at least sizeof(C) bytes, the size kRuleSpec states.
void CIVSPEAOSCCfgDlg::ShowMore(const config::RecordBytes& record) {
    C cfg{};
    std::memcpy(&cfg, record.data(), sizeof cfg);
    ref_w_ = cfg.MaxWidth;
    ref_h_ = cfg.MaxHeight;
    // The rules the record holds (a count past them lists no empty rows); the
    // device's count goes back as it came unless a rule is added or edited.
    count_ = config::HeldRows(cfg.RuleCount, kMaxRules, cfg.Rules, sizeof cfg.Rules[0]);
    // All eight slots are copied, not just the counted ones, because CollectOwn writes the whole
    // array back after an edit and would otherwise blank the slots past the count.
    std::memcpy(rules_, cfg.Rules, sizeof rules_);
    analytics_ = cfg.AnalyticsSet;
    rules_edited_ = analytics_edited_ = false;
    list_->clear();
    for (int i = 0; i < kMaxRules && uint32_t(i) < count_; ++i) ShowRow(i);
}

// Blocks without an edit keep the bytes the record came with. A device count of 12, for example,
// goes back as 12 after a mere look, but is replaced by count_ together with the rules once one of
// them was edited.
config::Refusal CIVSPEAOSCCfgDlg::CollectOwn(config::RecordBytes& record) {
    C cfg{};
    std::memcpy(&cfg, record.data(), sizeof cfg);
    if (rules_edited_) {
        cfg.RuleCount = count_;
        std::memcpy(cfg.Rules, rules_, sizeof rules_);
    }
    if (analytics_edited_) cfg.AnalyticsSet = analytics_;
    std::memcpy(record.data(), &cfg, sizeof cfg);
    return {};
}

void CIVSPEAOSCCfgDlg::StatusMore(bool usable) {
    enable_item(IDC_ADD, usable);
    enable_item(IDC_ADVANCED, usable && AdvancedAnalysisEditor() != nullptr);
    list_->setEnabled(usable);
}

// open_rule_ points to a dialog on the caller's stack, so it is cleared as soon as the modal run
// returns.
int CIVSPEAOSCCfgDlg::RunRule(CAddPEAOSCRuleDlg& dlg) {
    open_rule_ = &dlg;
    const int r = RunDialog(dlg);
    open_rule_ = nullptr;
    return r;
}

void CIVSPEAOSCCfgDlg::OnAddRule() {
    if (controller().loaded().empty()) return;
    if (count_ >= uint32_t(kMaxRules)) {
        ShowBalloonMsg(GetXmlString(kTextWarning), GetXmlString(kTextFull), list_, widget(), 2);
        return;
    }
    CAddPEAOSCRuleDlg dlg(owner(), controller().arg(), nullptr, ref_w_, ref_h_, this);
    // The count is tested again because events run while the dialog is open, and a record shown in
    // the meantime can change count_; a full list would put the new rule past the end of rules_.
    if (RunRule(dlg) != ui::IDOK || count_ >= uint32_t(kMaxRules)) return;
    // The old count is the new rule's index: with three rules it goes to rules_[3] and row 3, and
    // then the count becomes 4.
    dlg.GetRule(rules_[count_]);
    ShowRow(int(count_));
    ++count_;
    rules_edited_ = true;
}

void CIVSPEAOSCCfgDlg::OnRuleDblClk(int row) {
    // Rejects the -1 that indexOfTopLevelItem gives for an item that is not a top-level row, and
    // rows beyond the rules held.
    if (row < 0 || row >= kMaxRules || uint32_t(row) >= count_) return;
    if (controller().loaded().empty()) return;
    // The dialog copies the rule when it is built, so rules_[row] changes only after OK.
    CAddPEAOSCRuleDlg dlg(owner(), controller().arg(), &rules_[row], ref_w_, ref_h_, this);
    if (RunRule(dlg) != ui::IDOK) return;
    dlg.GetRule(rules_[row]);
    ShowRow(row);
    rules_edited_ = true;
}

void CIVSPEAOSCCfgDlg::OnAdvanced() {
    if (!AdvancedAnalysisEditor() || controller().loaded().empty()) return;
    // The editor gets a copy, so whatever it does to the values before a cancel does not reach
    // analytics_.
    _NET_DEV_PEAOSC_ANALYTICS values = analytics_;
    if (AdvancedAnalysisEditor()(values, this)) {
        analytics_ = values;
        analytics_edited_ = true;
    }
}

}  // namespace pages
