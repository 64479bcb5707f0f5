/*
 * Builds the local settings dialog: a tree on the left picks a page, and each page is created when
 * first chosen, then only hidden or shown, so edits survive switching. The path page fills its
 * edits and disk list from the settings once, in its constructor, and from then on works on its
 * controls alone. Nothing returns to the shared settings until Save, which collects the other
 * options first, the paths second, and writes the file last. One table of rows drives creating,
 * browsing and storing the paths, so the three stay in step.
 */
#include "local_param_dlg.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "check_list_ctrl.h"
#include "language.h"
#include "shell_util.h"
#include "system_config.h"
#include "tree_ctrl_bt.h"
#include "ui/file_dialogs.h"
#include "ui/ui_message_box.h"
#include "ui/ui_text.h"

namespace {

using ui::Q;

// One line of the path page. label and button_text are language text ids, while edit and button
// are control ids. The member pointer lets the same loop read and write a different setting for
// each row. file selects the file chooser instead of the folder chooser.
struct PathRow {
    int label, edit, button, button_text;
    std::string CSystemConfig::*setting;
    bool file;
};

// The order here is the order on the page. A new entry gets its controls, its browse command and
// its saving from the loops below, provided its control ids are unique.
const PathRow kRows[] = {
    {176, CDlgPath::IDC_ALARM_FILE, CDlgPath::IDC_BROWSE_ALARM, 518, &CSystemConfig::AlarmFile,
     true},
    {172, CDlgPath::IDC_DOWNLOAD_RECORD, CDlgPath::IDC_BROWSE_DOWNLOAD_RECORD, 519,
     &CSystemConfig::DownloadRecord, false},
    {173, CDlgPath::IDC_DOWNLOAD_PICTURE, CDlgPath::IDC_BROWSE_DOWNLOAD_PICTURE, 519,
     &CSystemConfig::DownloadPicture, false},
    {985, CDlgPath::IDC_LOCAL_RECORD, CDlgPath::IDC_BROWSE_LOCAL_RECORD, 519,
     &CSystemConfig::LocalRecord, false},
    {175, CDlgPath::IDC_LOCAL_PICTURE, CDlgPath::IDC_BROWSE_LOCAL_PICTURE, 519,
     &CSystemConfig::LocalPicture, false},
};

}  // namespace

CDlgPath::CDlgPath(ui::Window* parent, const CSystemConfig& config, LocalPathEnv env)
    : ui::Window(parent) {
    // The dialogs open at the current choice, unless it lies in the program's folder (the
    // shipped alarm sound): then in the home folder.
    choose_folder = [this](const std::string& title, const std::string& current) {
        // An empty result means the user cancelled. It becomes nullopt, which Browse takes as
        // leaving the path alone.
        const std::string d = ui::existing_folder(widget(), title, {current});
        return d.empty() ? std::nullopt : std::optional<std::string>(d);
    };
    choose_file = [this](const std::string& title, const std::string& current) {
        const std::string f =
            ui::open_file_name(widget(), title, "WAV File (*.wav)", {GetParentDir(current)});
        return f.empty() ? std::nullopt : std::optional<std::string>(f);
    };
    auto* grid = new QGridLayout(widget());
    auto* heading = new QLabel(Q(GetXmlString(503)));
    add_item(IDC_HEADING, heading);
    grid->addWidget(heading, 0, 0, 1, 3);
    int r = 1;
    // The heading holds grid row 0, so the five entries take rows 1 to 5 and r ends at 6, where
    // the disk list goes.
    for (const auto& row : kRows) {
        auto* edit = new QLineEdit(Q(config.*row.setting));
        // Paths cannot be typed, so a new one arrives through Browse, which puts folders in the
        // form that the rest of the program appends to.
        edit->setReadOnly(true);
        add_item(row.edit, edit);
        add_item(row.button, new QPushButton(Q(GetXmlString(row.button_text))));
        grid->addWidget(new QLabel(Q(GetXmlString(row.label))), r, 0);
        grid->addWidget(edit, r, 1);
        grid->addWidget(item(row.button), r, 2);
        on_command(row.button, [this, b = row.button] { Browse(b); });
        ++r;
    }
    auto* disks = new CCheckListCtrl;
    add_item(IDC_DISKS, disks);
    disks->InsertColumns(GetXmlString(169));
    disks->setSelectionBehavior(QAbstractItemView::SelectRows);
    disks->setEditTriggers(QAbstractItemView::NoEditTriggers);
    disks->verticalHeader()->hide();
    // rows_ and the list are matched by index alone: rows_[2] is shown in list row 2, and
    // SaveToConfig reads its check mark back from row 2. Sorting or filtering the list without
    // doing the same to rows_ would store the marks against the wrong disks.
    rows_ = BuildRecordDiskRows(config, env);
    for (size_t i = 0; i < rows_.size(); ++i) {
        const int row = disks->InsertItem(int(i), "");
        disks->item(row, 1)->setText(Q(rows_[i].drive));
        disks->item(row, 2)->setText(Q(FormatDiskSize(rows_[i].total)));
        disks->item(row, 3)->setText(Q(FormatDiskSize(rows_[i].free)));
        disks->SetCheck(row, rows_[i].checked);
    }
    grid->addWidget(disks, r, 0, 1, 3);
    grid->setColumnStretch(1, 1);
}

CCheckListCtrl* CDlgPath::Disks() const { return item_as<CCheckListCtrl>(IDC_DISKS); }

// Finds the table row that owns the button, so an id outside the table does nothing. Only the edit
// changes here; the settings get the path in SaveToConfig.
void CDlgPath::Browse(int button) {
    for (const auto& row : kRows) {
        if (row.button != button) continue;
        const std::string current = item_text(row.edit);
        auto chosen = row.file ? choose_file(GetXmlString(176), current)
                               : choose_folder(GetXmlString(row.label), current);
        // Choosers set from outside may answer with an empty string, which counts as cancelling
        // too, so a path is not blanked by accident.
        if (!chosen || chosen->empty()) return;
        // Folders keep their trailing separator: the record and snapshot
        // names are appended to them.
        set_item_text(row.edit, row.file ? *chosen : AppendBackslash(*chosen));
    }
}

void CDlgPath::SaveToConfig(CSystemConfig& config) const {
    for (const auto& row : kRows) config.*row.setting = item_text(row.edit);
    // The method is const, so the current check marks go into a copy, which keeps the drive data
    // gathered when the page was built.
    std::vector<RecordDiskRow> rows = rows_;
    for (size_t i = 0; i < rows.size(); ++i) rows[i].checked = Disks()->GetCheck(int(i));
    StoreRecordDiskRows(config, rows);
}

CLocalParamDlg::CLocalParamDlg(CSystemConfig& config, LocalPathEnv env, ui::Window* parent,
                               PageMaker make_other)
    : ui::Dialog(parent),
      config_(config),
      env_(std::move(env)),
      make_other_(std::move(make_other)) {
    set_text(GetXmlString(75));
    auto* tree = new CTreeCtrlBT;
    add_item(IDC_TREE, tree);
    tree->setHeaderHidden(true);
    QTreeWidgetItem* root = tree->InsertItemEx(nullptr, GetXmlString(487));
    path_item_ = tree->InsertItemEx(root, GetXmlString(490));
    // Without a page maker other_item_ stays null. SelectItem turns null away first, so it cannot
    // reach the call to the empty make_other_.
    if (make_other_) other_item_ = tree->InsertItemEx(root, GetXmlString(1230));
    root->setExpanded(true);
    add_item(IDC_SAVE, new QPushButton(Q(GetXmlString(733))));
    add_item(IDC_CANCEL, new QPushButton(Q(GetXmlString(736))));
    auto* grid = new QGridLayout(widget());
    grid->addWidget(tree, 0, 0, 2, 1);
    grid->setColumnMinimumWidth(1, 560);
    grid->setRowMinimumHeight(0, 420);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(item(IDC_SAVE));
    buttons->addWidget(item(IDC_CANCEL));
    grid->addLayout(buttons, 2, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    tree->setFixedWidth(160);
    tree->OnRowChosen([this](QTreeWidgetItem* it) { SelectItem(it); });
    // The dialog closes only when OnSave succeeds; after a refused value or a failed write the
    // user can correct it and try again.
    on_command(IDC_SAVE, [this] {
        if (OnSave()) end_dialog(ui::IDOK);
    });
    on_command(IDC_CANCEL, [this] { end_dialog(ui::IDCANCEL); });
    // Must come last: SelectItem needs the tree, path_item_ and the grid layout installed above.
    SelectItem(path_item_);
}

CLocalParamDlg::~CLocalParamDlg() = default;

// Shows the page of the given item and makes it on first use. The root item has no page, so
// choosing it leaves the current page showing.
void CLocalParamDlg::SelectItem(QTreeWidgetItem* it) {
    if (!it || (it != path_item_ && it != other_item_)) return;
    // The cast relies on the constructor having given this widget a QGridLayout.
    auto* grid = static_cast<QGridLayout*>(widget()->layout());
    if (it == path_item_ && !paths_) {
        paths_ = std::make_unique<CDlgPath>(this, config_, env_);
        // Both pages share this one grid cell, so the visibility calls below must leave exactly
        // one of them showing.
        grid->addWidget(paths_->widget(), 0, 1, 2, 1);
    }
    if (it == other_item_ && !other_) {
        other_ = make_other_(this, config_);
        grid->addWidget(other_->widget(), 0, 1, 2, 1);
    }
    if (paths_) paths_->widget()->setVisible(it == path_item_);
    if (other_) other_->widget()->setVisible(it == other_item_);
    // Keeps the tree's highlight on the right item when the call comes from code, as in the
    // constructor.
    item_as<QTreeWidget>(IDC_TREE)->setCurrentItem(it);
}

bool CLocalParamDlg::OnSave() {
    // The other options check their values first: a refusal changes nothing.
    if (other_) {
        // The page writes to a copy, so a refusal halfway leaves config_ as it was. The paths must
        // be stored after the copy is moved back: stored before the copy they would outlast a
        // refusal, and stored between the two they would be overwritten.
        CSystemConfig checked = config_;
        if (!other_->SaveToConfig(checked)) return false;
        config_ = std::move(checked);
    }
    if (paths_) paths_->SaveToConfig(config_);
    // Runs after both pages are stored, so one write covers them.
    if (!config_.SavePath()) {
        ui::message_box(this, GetXmlString(44), GetXmlString(16), ui::MB_OK | ui::MB_ICONERROR);
        return false;
    }
    return true;
}
