/*
 * Lists the device's accounts with their rights and lets the operator add, change or delete one.
 * Loading fills users_ with names and right masks and wipes the record's passwords; the selected
 * row then decides which rights the two trees show and whether Modify and Delete work. Add and
 * Modify open a modal dialog that checks the boxes, builds the record for its request and sends
 * it, while Delete sends its own record after a question. A change the device accepts ends in
 * Refresh, so the list is read from the device again instead of being patched locally.
 */
#include "users_page.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstring>

#include "balloon_msg.h"
#include "language_text.h"
#include "base/secret_wipe.h"
#include "base/text_cut.h"
#include "multi_tree.h"
#include "save_result.h"
#include "ui/ui_message_box.h"

namespace pages {
namespace {

constexpr int kTextAdd = 21, kTextModify = 22, kTextUserName = 492, kTextNoRight = 2071;
// Parameter 6 is read by the page. The others are written, each with its own record: 7 takes
// _NET_DEV_MODIFY_USER_CFG, 8 _NET_DEV_USER_INFO and 9 _NET_DEV_USER_DEL.
constexpr uint32_t kParamUsers = 6, kParamModify = 7, kParamAdd = 8, kParamDelete = 9;
constexpr int kTextTip = 16;

// Rows must stay in bit order without gaps: the dialog adds its tree rows in this order, and
// RightsOfTicks turns row i into bit 1 << i without looking at the table. A row out of place would
// grant another right than the one ticked.
const RightEntry kLocal[] = {{0x1, 833},  {0x2, 834},  {0x4, 835},  {0x8, 836},   {0x10, 837},
                             {0x20, 838}, {0x40, 839}, {0x80, 840}, {0x100, 841}, {0x200, 842}};
// The same text can sit on another bit than in the local table (840 is 0x80 there and 0x1000
// here), so a mask only makes sense with its own table.
const RightEntry kRemote[] = {{0x1, 833},   {0x2, 834},   {0x4, 835},    {0x8, 836},   {0x10, 837},
                              {0x20, 838},  {0x40, 839},  {0x80, 30},    {0x100, 24},  {0x200, 843},
                              {0x400, 844}, {0x800, 845}, {0x1000, 840}, {0x2000, 842}};

const config::PageSpec kSpec{kParamUsers, sizeof(_NET_DEV_USERSET), {}};

// The dialog's boxes, for the labels of its refusals.
using D = CSysInfoModifyUserInfo;
// Used only to word a refusal; Build holds the limits it enforces. The confirm box has no entry
// because its refusal has a text of its own.
const config::FieldSpec kBoxes[] = {
    {D::IDC_NAME,
     548,
     nullptr,
     config::FieldKind::kText,
     config::FieldWidth::kChars,
     0,
     32,
     0,
     0,
     {}},
    {D::IDC_OLD_PASSWORD,
     552,
     nullptr,
     config::FieldKind::kSecret,
     config::FieldWidth::kChars,
     0,
     16,
     0,
     0,
     {}},
    {D::IDC_NEW_PASSWORD,
     553,
     nullptr,
     config::FieldKind::kSecret,
     config::FieldWidth::kChars,
     0,
     16,
     0,
     0,
     {}},
};

// Fills a display tree with the texts of the rights in a mask.
void ShowRightsIn(QTreeWidget* tree, uint32_t mask, std::span<const RightEntry> rights) {
    tree->clear();
    for (int text : RightTexts(mask, rights))
        tree->addTopLevelItem(new QTreeWidgetItem({Text(text)}));
}

std::string TakeText(ui::Window& w, int id) {
    return w.item_as<QLineEdit>(id)->text().toStdString();
}

}  // namespace

std::span<const RightEntry> LocalRights() { return kLocal; }
std::span<const RightEntry> RemoteRights() { return kRemote; }

// Bits without a table entry are passed over: local mask 0x401 gives just text 833. The texts come
// in table order.
std::vector<int> RightTexts(uint32_t mask, std::span<const RightEntry> rights) {
    std::vector<int> texts;
    for (const RightEntry& r : rights)
        if (mask & r.bit) texts.push_back(r.text);
    return texts;
}

// A ticked top stands for all 32 bits, also those no row shows. Otherwise ticks on rows 0 and 3
// give 0x1 | 0x8 = 0x9. The limit of 32 keeps the shift within the width of the type.
uint32_t RightsOfTicks(bool top_ticked, const std::vector<bool>& ticked) {
    if (top_ticked) return 0xFFFFFFFFu;
    uint32_t bits = 0;
    for (size_t i = 0; i < ticked.size() && i < 32; ++i)
        if (ticked[i]) bits |= 1u << i;
    return bits;
}

// ---- the add and modify dialog ------------------------------------------

CSysInfoModifyUserInfo::CSysInfoModifyUserInfo(config::ParamOwner& owner, const DeviceUser* user,
                                               ui::Window* parent)
    : ui::Dialog(parent), owner_(owner), add_(user == nullptr) {
    set_text(GetXmlString(add_ ? kTextAdd : kTextModify));
    // Kept apart from the name box, because the modify request names the account by its old name
    // even when the operator renames it.
    if (user) former_name_ = user->name;
    auto* form = new QFormLayout;
    for (auto [id, label] : {std::pair{IDC_NAME, 548}, std::pair{IDC_OLD_PASSWORD, 552},
                             std::pair{IDC_NEW_PASSWORD, 553}, std::pair{IDC_CONFIRM, 550}}) {
        auto* edit = new QLineEdit;
        if (id != IDC_NAME) edit->setEchoMode(QLineEdit::Password);
        add_item(id, edit);
        form->addRow(new QLabel(Text(label)), edit);
    }
    set_item_text(IDC_NAME, former_name_);
    enable_item(IDC_OLD_PASSWORD, !add_);

    auto* trees = new QHBoxLayout;
    for (auto [id, top, rights, mask] :
         {std::tuple{IDC_LOCAL, 831, LocalRights(), user ? uint32_t(user->local) : 0u},
          std::tuple{IDC_REMOTE, 832, RemoteRights(), user ? uint32_t(user->remote) : 0u}}) {
        auto* tree = new CMutiTreeCtrl;
        tree->setHeaderHidden(true);
        add_item(id, tree);
        QTreeWidgetItem* root = tree->InsertItem(Text(top));
        for (const RightEntry& r : rights) {
            QTreeWidgetItem* it = tree->InsertItem(Text(r.text), root);
            tree->SetItemStateEx(
                it, (mask & r.bit) ? CMutiTreeCtrl::kChecked : CMutiTreeCtrl::kUnchecked, false);
        }
        root->setExpanded(true);
        trees->addWidget(tree);
    }
    auto* status = new QLabel;
    status->setStyleSheet("color: #C00000");
    status->setWordWrap(true);
    add_item(IDC_STATUS, status);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (auto [id, text] : {std::pair{IDC_APPLY, 735}, std::pair{IDC_CANCEL, 736}}) {
        auto* b = new QPushButton(Text(text));
        add_item(id, b);
        buttons->addWidget(b);
    }
    auto* layout = new QVBoxLayout(widget());
    layout->addLayout(form);
    layout->addLayout(trees);
    layout->addWidget(status);
    layout->addLayout(buttons);
    on_command(IDC_APPLY, [this] { Apply(); });
    on_command(IDC_CANCEL, [this] {
        // Cancel is ignored while a request is out, so the dialog is still there to show the
        // answer.
        if (!waiting_) end_dialog(ui::IDCANCEL);
    });
    widget()->resize(520, 480);
}

CSysInfoModifyUserInfo::~CSysInfoModifyUserInfo() { WipePasswords(); }

// Reads the ticks in the order the constructor inserted the rows. Only a fully checked root counts
// as the whole mask; in any other state the children decide.
uint32_t CSysInfoModifyUserInfo::Rights(int tree_id) const {
    auto* tree = item_as<CMutiTreeCtrl>(tree_id);
    QTreeWidgetItem* root = tree->topLevelItem(0);
    std::vector<bool> ticked;
    for (int i = 0; i < root->childCount(); ++i)
        ticked.push_back(tree->GetCheck(root->child(i)) == CMutiTreeCtrl::kChecked);
    return RightsOfTicks(tree->GetCheck(root) == CMutiTreeCtrl::kChecked, ticked);
}

// Reports the first problem found, in this order: differing passwords, name length, new password,
// old password. The record is filled only when there is none. Lengths count UTF-8 bytes, not
// letters: a name of 16 two-byte letters has 32 and is refused. Empty passwords pass.
config::Refusal CSysInfoModifyUserInfo::Build(config::RecordBytes& record) const {
    auto* self = const_cast<CSysInfoModifyUserInfo*>(this);
    std::string name = TakeText(*self, IDC_NAME);
    std::string old_password = TakeText(*self, IDC_OLD_PASSWORD);
    std::string password = TakeText(*self, IDC_NEW_PASSWORD);
    std::string confirm = TakeText(*self, IDC_CONFIRM);
    config::Refusal r;
    if (password != confirm) {
        r = {kTextPasswordsDiffer, IDC_CONFIRM};
    } else if (name.empty() || name.size() > 31) {
        r = {config::kTextTooLong, IDC_NAME, 1, 31};
    } else {
        for (auto [text, id] :
             {std::pair{&password, IDC_NEW_PASSWORD}, std::pair{&old_password, IDC_OLD_PASSWORD}})
            if (text->size() > 15 && !r) r = {config::kTextTooLong, id, 0, 15};
    }
    // The record type chosen here has to match the parameter Apply picks from the same add_ flag.
    if (!r && add_) {
        record = config::RecordBytes(sizeof(_NET_DEV_USER_INFO));
        auto& u = record.as<_NET_DEV_USER_INFO>();
        base::copy_text(u.UserName, sizeof u.UserName, name.c_str());
        base::copy_text(u.PassWord, sizeof u.PassWord, password.c_str());
        u.LocalRight = int32_t(Rights(IDC_LOCAL));
        u.RemoteRight = int32_t(Rights(IDC_REMOTE));
    } else if (!r) {
        record = config::RecordBytes(sizeof(_NET_DEV_MODIFY_USER_CFG));
        auto& m = record.as<_NET_DEV_MODIFY_USER_CFG>();
        base::copy_text(m.OldUserName, sizeof m.OldUserName, former_name_.c_str());
        base::copy_text(m.OldPassWord, sizeof m.OldPassWord, old_password.c_str());
        base::copy_text(m.NewUserName, sizeof m.NewUserName, name.c_str());
        base::copy_text(m.NewPassWord, sizeof m.NewPassWord, password.c_str());
        m.LocalRight = int32_t(Rights(IDC_LOCAL));
        m.RemoteRight = int32_t(Rights(IDC_REMOTE));
    }
    // Refusals are held in r instead of being returned at once, so that refusal and success both
    // pass these wipes. An early return above would leave the password copies unwiped.
    base::wipe(old_password);
    base::wipe(password);
    base::wipe(confirm);
    return r;
}

void CSysInfoModifyUserInfo::WipePasswords() {
    for (int id : {IDC_OLD_PASSWORD, IDC_NEW_PASSWORD, IDC_CONFIRM})
        if (auto* e = item_as<QLineEdit>(id)) e->clear();
}

void CSysInfoModifyUserInfo::Apply() {
    if (waiting_) return;
    CloseBalloonMsg();
    auto record = std::make_shared<config::RecordBytes>();
    refusal_ = Build(*record);
    if (refusal_) {
        const std::string text = refusal_.text == kTextPasswordsDiffer
                                     ? GetXmlString(kTextPasswordsDiffer)
                                     : config::RefusalText(kBoxes, refusal_);
        ShowBalloonMsg(GetXmlString(kTextTip), text, item(refusal_.control), widget(), 2, true, 0);
        return;
    }
    // Comes after Build, which reads the boxes. If the device then refuses, the operator has to
    // type the passwords again.
    WipePasswords();
    waiting_ = true;
    enable_item(IDC_APPLY, false);
    set_item_text(IDC_STATUS, GetXmlString(config::kTextSaving));
    // Both callbacks share record and answer, so these last as long as either needs them. The
    // first callback uses no member of the dialog and so does not depend on its lifetime; the link
    // is held by reference and must outlive the request.
    auto answer = std::make_shared<config::Answer>();
    const config::Target target = owner_.target();
    const config::ParamRequest request{add_ ? kParamAdd : kParamModify, 0};
    config::DeviceLink& link = owner_.link();
    owner_.runner().Run(
        [record, answer, target, request, &link] {
            *answer = link.Set(target, request, record->data(), uint32_t(record->size()));
        },
        alive_.guard([record, answer](CSysInfoModifyUserInfo& d) { d.Answered(*answer); }));
}

// Ends the wait for both outcomes. Acceptance closes the dialog with IDOK, the result on which the
// page refreshes; a failure leaves it open with the reason in the status line and Apply enabled
// for another try.
void CSysInfoModifyUserInfo::Answered(const config::Answer& answer) {
    waiting_ = false;
    enable_item(IDC_APPLY, true);
    owner_.ShowSaveResult(answer);
    if (answer.ok()) {
        accepted_ = true;
        end_dialog(ui::IDOK);
        return;
    }
    set_item_text(IDC_STATUS,
                  config::StatusLine(config::PageStatus{config::PageState::kFailed, answer}));
}

// ---- the page ----------------------------------------------------------------

CSysInfoUserDlg::CSysInfoUserDlg(config::ParamOwner& owner, ui::Window* parent)
    : CParamPage(owner, parent, kSpec) {
    list_ = new QListWidget;
    add_item(IDC_LIST, list_);
    auto* local = new QTreeWidget;
    auto* remote = new QTreeWidget;
    for (auto [tree, id, title] :
         {std::tuple{local, IDC_LOCAL, 831}, std::tuple{remote, IDC_REMOTE, 832}}) {
        tree->setHeaderLabel(Text(title));
        tree->setRootIsDecorated(false);
        add_item(id, tree);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{list_, local, remote})
        w->setMinimumHeight(320);
    auto* grid = new QGridLayout;
    auto* name_head = new QLabel(Text(kTextUserName));
    grid->addWidget(name_head, 0, 0);
    grid->addWidget(list_, 1, 0);
    grid->addWidget(local, 1, 1);
    grid->addWidget(remote, 1, 2);
    content()->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    for (auto [id, text] : {std::pair{IDC_ADD, kTextAdd}, std::pair{IDC_MODIFY, kTextModify},
                            std::pair{IDC_DELETE, 23}}) {
        auto* b = new QPushButton(Text(text));
        add_item(id, b);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    content()->addLayout(buttons);
    on_command(IDC_ADD, [this] { Add(); });
    on_command(IDC_MODIFY, [this] { Modify(); });
    on_command(IDC_DELETE, [this] { Delete(); });
    // Can also fire while AfterShow rebuilds the list, so users_ has to be filled before the list
    // is touched.
    QObject::connect(list_, &QListWidget::currentRowChanged, widget(),
                     [this](int row) { ShowRights(row); });
    AddButtons(IDC_REFRESH, 0);
    run_dialog = [](CSysInfoModifyUserInfo& dlg) { return dlg.do_modal(); };
}

void CSysInfoUserDlg::AfterShow(const config::RecordBytes& record) {
    const auto& set = record.as<_NET_DEV_USERSET>();
    users_.clear();
    // An account is known by its name (every request names it): the empty
    // slots of a device that announces more accounts than it sends are none.
    for (uint32_t i = 0; i < std::min<uint32_t>(set.UserCount, 16); ++i) {
        // The loop stops at 16 slots whatever the device announces; a UserCount of 20 still reads
        // 16.
        const _NET_DEV_USER_INFO& u = set.Users[i];
        const size_t length = strnlen(u.UserName, sizeof u.UserName);
        if (length == 0) continue;
        users_.push_back({std::string(u.UserName, length), u.LocalRight, u.RemoteRight});
    }
    // The page shows names and rights only: the passwords go at once.
    controller().ScrubLoaded([](config::RecordBytes& r) {
        // Covers the whole array, including slots past UserCount and nameless ones the loop above
        // skipped. Unlike a plain memset, explicit_bzero is not optimised away.
        for (_NET_DEV_USER_INFO& u : r.as<_NET_DEV_USERSET>().Users)
            explicit_bzero(u.PassWord, sizeof u.PassWord);
    });
    list_->clear();
    for (const DeviceUser& u : users_) list_->addItem(QString::fromStdString(u.name));
    list_->setCurrentRow(users_.empty() ? -1 : 0);
    // setCurrentRow raises no signal when the row stays the same, as with an empty list at -1, so
    // the trees are brought up to date here in any case.
    ShowRights(list_->currentRow());
}

// A row outside users_, such as -1 for no selection, shows a mask of 0 and so empties both trees.
// AfterStatus is called at the end because Modify and Delete depend on the selection.
void CSysInfoUserDlg::ShowRights(int row) {
    const bool valid = row >= 0 && size_t(row) < users_.size();
    ShowRightsIn(item_as<QTreeWidget>(IDC_LOCAL), valid ? uint32_t(users_[size_t(row)].local) : 0,
                 LocalRights());
    ShowRightsIn(item_as<QTreeWidget>(IDC_REMOTE), valid ? uint32_t(users_[size_t(row)].remote) : 0,
                 RemoteRights());
    AfterStatus(controller().status());
}

const DeviceUser* CSysInfoUserDlg::Selected() const {
    const int row = list_->currentRow();
    return row >= 0 && size_t(row) < users_.size() ? &users_[size_t(row)] : nullptr;
}

// Runs on status changes and from ShowRights. Add needs just a loaded record, since a device that
// lists no accounts has no row to select.
void CSysInfoUserDlg::AfterStatus(const config::PageStatus&) {
    const bool loaded = !controller().loaded().empty() && !controller().Busy();
    enable_item(IDC_ADD, loaded);
    enable_item(IDC_MODIFY, loaded && Selected());
    enable_item(IDC_DELETE, loaded && Selected());
}

void CSysInfoUserDlg::Add() {
    CSysInfoModifyUserInfo dlg(owner(), nullptr, this);
    if (run_dialog(dlg) == ui::IDOK) Refresh();
}

void CSysInfoUserDlg::Modify() {
    const DeviceUser* user = Selected();
    if (!user) return;
    // A refresh during the dialog would clear users_, so the dialog gets a copy instead of a
    // pointer into it.
    const DeviceUser copy = *user;
    CSysInfoModifyUserInfo dlg(owner(), &copy, this);
    if (run_dialog(dlg) == ui::IDOK) Refresh();
}

void CSysInfoUserDlg::Delete() {
    const DeviceUser* user = Selected();
    if (!user) return;
    // Checked before the question, so without the right nothing is asked or sent.
    if (!owner().rights().Has(kRightConfigure)) {
        ui::message_box(this, GetXmlString(kTextNoRight), GetXmlString(kTextTip),
                        ui::MB_OK | ui::MB_ICONWARNING);
        return;
    }
    std::string question = GetXmlString(kTextConfirmDelete);
    if (size_t at = question.find("%1"); at != std::string::npos)
        question.replace(at, 2, user->name);
    if (ui::message_box(this, question, GetXmlString(kTextTip),
                        ui::MB_YESNO | ui::MB_ICONQUESTION) != ui::IDYES)
        return;
    auto record = std::make_shared<config::RecordBytes>(sizeof(_NET_DEV_USER_DEL));
    auto& del = record->as<_NET_DEV_USER_DEL>();
    base::copy_text(del.UserName, sizeof del.UserName, user->name.c_str());  // no password
    auto answer = std::make_shared<config::Answer>();
    const config::Target target = owner().target();
    config::DeviceLink& link = owner().link();
    owner().runner().Run(
        [record, answer, target, &link] {
            *answer = link.Set(target, {kParamDelete, 0}, record->data(), uint32_t(record->size()));
        },
        alive_.guard([answer](CSysInfoUserDlg& p) {
            // A failed delete is reported and leaves the list as it was.
            p.owner().ShowSaveResult(*answer);
            if (answer->ok()) p.Refresh();
        }));
}

}  // namespace pages
