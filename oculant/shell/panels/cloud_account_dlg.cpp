/*
 * Runs two dialogs that collect a name, password and code and pass them to the cloud-account calls
 * in CloudAccountApi, a set of replaceable functions. Input that fails a local check is answered
 * with a message box and no call is made; a non-zero result of a call goes through CloudErrorText
 * to the dialog's red error line. Registering takes two steps in one dialog: OnRegister sends the
 * account and leaves the dialog open, OnActivate sends the code and ends it on success. Resetting
 * works on a name fixed at construction and ends when OnConfirm's call succeeds.
 */
#include "cloud_account_dlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "color_combo.h"
#include "img_button.h"
#include "language.h"
#include "nimbra.h"
#include "shell_util.h"
#include "ui/ui_message_box.h"
#include "ui/ui_text.h"

const char* const kCloudCoreCode = "20131105";

namespace {

using ui::Q;

// Counts UTF-16 units rather than bytes, so the length limits do not depend on the UTF-8 form: "é"
// is two bytes but counts 1. A character outside the basic plane, such as an emoji, counts 2.
size_t characters(const std::string& text) { return size_t(QString::fromStdString(text).size()); }

QLabel* label(int text) { return new QLabel(Q(GetXmlString(text))); }

CDLEdit* prompt_edit(int prompt, bool password) {
    auto* e = new CDLEdit;
    e->SetPromptText(GetXmlString(prompt));
    if (password) e->setEchoMode(QLineEdit::Password);
    e->setMinimumWidth(240);
    return e;
}

CColorStatic* error_line(uint32_t colour) {
    auto* s = new CColorStatic;
    s->SetTextColor(colour);
    s->setWordWrap(true);
    s->hide();
    return s;
}

void box(ui::Window* owner, int text) {
    ui::message_box(owner, GetXmlString(text), GetXmlString(16), ui::MB_OK | ui::MB_ICONWARNING);
}

std::string line_text(const ui::Window& w, int id) {
    return w.item_as<QLineEdit>(id)->text().toStdString();
}

}  // namespace

CloudAccountApi CloudAccountApi::Library() {
    CloudAccountApi api;
    api.reg = [](const std::string& n, const std::string& p, const std::string& t,
                 const std::string& c) {
        return int(CKiroUserReg(n.c_str(), p.c_str(), t.c_str(), c.c_str()));
    };
    api.reg_check = [](const std::string& n, const std::string& c) {
        return int(CKiroUserRegCheck(n.c_str(), c.c_str()));
    };
    api.forget = [](const std::string& n) { return int(CKiroUserForgetPwd(n.c_str())); };
    // All three arguments are strings, so a swapped order would still compile: name, code, then
    // the new password.
    api.forget_check = [](const std::string& n, const std::string& c, const std::string& p) {
        return int(CKiroUserForgetPwdCheck(n.c_str(), c.c_str(), p.c_str()));
    };
    return api;
}

// The mobile test comes first, so a name that passed both tests would be "1".
std::string CloudUserType(const std::string& name) {
    if (IsMobileNumber(name.c_str())) return "1";
    if (IsValidEmail(name.c_str())) return "2";
    return {};
}

// Length is judged before the repetition: "abc" against "abd" gives 1155, "abcdef" against
// "abcdeg" gives 9. Both limits are inclusive, so 6 and 12 characters pass. The callers hand a
// non-zero result straight to box() as a text id.
int CloudPasswordProblem(const std::string& password, const std::string& again) {
    const size_t n = characters(password);
    if (n < 6 || n > 12) return 1155;
    if (password != again) return 9;
    return 0;
}

std::string CloudErrorText(int code) {
    std::string text = GetKiroErrorCodeMsg(code);
    if (text.empty()) text = GetXmlString(44) + " (" + std::to_string(code) + ")";
    return text;
}

CRegKiroUserDlg::CRegKiroUserDlg(CloudAccountApi api, ui::Window* parent)
    : ui::Dialog(parent), api_(std::move(api)) {
    set_text(GetXmlString(1144));
    add_item(IDC_NAME, prompt_edit(1153, false));
    add_item(IDC_PASSWORD, prompt_edit(1155, true));
    add_item(IDC_AGAIN, prompt_edit(1156, true));
    add_item(IDC_CODE, prompt_edit(1157, false));
    add_item(IDC_REGISTER, new QPushButton(Q(GetXmlString(1150))));
    add_item(IDC_ACTIVATE, new QPushButton(Q(GetXmlString(1152))));
    add_item(IDC_ERROR, error_line(0x0000FF));  // red as 0x00BBGGRR
    // rows and texts are read with the same index: r = 1 puts label 1662 with text 524 beside
    // IDC_PASSWORD. A new row needs an entry in both and a higher loop bound, and moves the error
    // line, which has row 4.
    const std::pair<int, int> rows[] = {
        {1626, IDC_NAME}, {1662, IDC_PASSWORD}, {1910, IDC_AGAIN}, {1912, IDC_CODE}};
    const int texts[] = {523, 524, 525, 1151};
    auto* grid = new QGridLayout(widget());
    for (int r = 0; r < 4; ++r) {
        add_item(rows[r].first, label(texts[r]));
        grid->addWidget(item(rows[r].first), r, 0);
        grid->addWidget(item(rows[r].second), r, 1);
    }
    grid->addWidget(item(IDC_REGISTER), 2, 2);
    grid->addWidget(item(IDC_ACTIVATE), 3, 2);
    grid->addWidget(item(IDC_ERROR), 4, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    widget()->setMinimumWidth(480);
    on_command(IDC_REGISTER, [this] { OnRegister(); });
    on_command(IDC_ACTIVATE, [this] { OnActivate(); });
    item(IDC_REGISTER)->setFocus();
}

void CRegKiroUserDlg::GetAccount(std::string& name, std::string& password) const {
    name = name_;
    password = password_;
}

// isVisibleTo() asks whether the line would show if the dialog did, so the answer holds even
// before the dialog is on screen, where isVisible() would be false.
std::string CRegKiroUserDlg::ErrorText() const {
    return item(IDC_ERROR)->isVisibleTo(widget()) ? item_text(IDC_ERROR) : std::string();
}

void CRegKiroUserDlg::ShowError(int code) {
    set_item_text(IDC_ERROR, CloudErrorText(code));
    item(IDC_ERROR)->show();
}

void CRegKiroUserDlg::OnRegister() {
    item(IDC_ERROR)->hide();
    name_ = line_text(*this, IDC_NAME);
    password_ = line_text(*this, IDC_PASSWORD);
    const std::string again = line_text(*this, IDC_AGAIN);
    if (name_.empty()) return box(this, 10);
    const std::string type = CloudUserType(name_);
    if (type.empty()) return box(this, 1154);
    if (int problem = CloudPasswordProblem(password_, again)) return box(this, problem);
    const int result = api_.reg(name_, password_, type, kCloudCoreCode);
    if (result == 0)
        box(this, 1158);
    else
        ShowError(result);
}

void CRegKiroUserDlg::OnActivate() {
    item(IDC_ERROR)->hide();
    // The name is read afresh and goes out with the code without a local check; an empty or
    // mistyped one is left to the service to judge. password_ stays as OnRegister left it.
    name_ = line_text(*this, IDC_NAME);
    const int result = api_.reg_check(name_, line_text(*this, IDC_CODE));
    if (result == 0)
        end_dialog(ui::IDOK);
    else
        ShowError(result);
}

// The name is shown in a static text and kept in name_, so resending and confirming concern the
// same account.
CFindKiroPswdDlg::CFindKiroPswdDlg(const std::string& name, CloudAccountApi api, ui::Window* parent)
    : ui::Dialog(parent), api_(std::move(api)), name_(name) {
    set_text(GetXmlString(1159));
    auto* account = new CColorStatic;
    account->SetTextColor(0xFF0000);  // blue as 0x00BBGGRR
    account->setText(Q(name));
    add_item(IDC_ACCOUNT, account);
    add_item(IDC_PASSWORD, new QLineEdit);
    add_item(IDC_AGAIN, new QLineEdit);
    add_item(IDC_CODE, new QLineEdit);
    item_as<QLineEdit>(IDC_PASSWORD)->setEchoMode(QLineEdit::Password);
    item_as<QLineEdit>(IDC_AGAIN)->setEchoMode(QLineEdit::Password);
    add_item(IDC_SEND_AGAIN, new QPushButton(Q(GetXmlString(1163))));
    add_item(IDC_OK, new QPushButton(Q(GetXmlString(735))));
    add_item(IDC_ERROR, error_line(0x0000FF));
    const std::pair<int, int> rows[] = {
        {1915, IDC_ACCOUNT}, {1627, IDC_PASSWORD}, {1918, IDC_AGAIN}, {1919, IDC_CODE}};
    const int texts[] = {1160, 1162, 525, 1151};
    auto* grid = new QGridLayout(widget());
    for (int r = 0; r < 4; ++r) {
        add_item(rows[r].first, label(texts[r]));
        grid->addWidget(item(rows[r].first), r, 0);
        grid->addWidget(item(rows[r].second), r, 1);
    }
    grid->addWidget(item(IDC_SEND_AGAIN), 3, 2);
    grid->addWidget(item(IDC_ERROR), 4, 0, 1, 3);
    grid->addWidget(item(IDC_OK), 5, 2);
    grid->setColumnStretch(1, 1);
    widget()->setMinimumWidth(480);
    on_command(IDC_SEND_AGAIN, [this] { OnSendAgain(); });
    on_command(IDC_OK, [this] { OnConfirm(); });
}

std::string CFindKiroPswdDlg::ErrorText() const {
    return item(IDC_ERROR)->isVisibleTo(widget()) ? item_text(IDC_ERROR) : std::string();
}

void CFindKiroPswdDlg::ShowError(int code) {
    set_item_text(IDC_ERROR, CloudErrorText(code));
    item(IDC_ERROR)->show();
}

// Success shows nothing: the error line just stays hidden.
void CFindKiroPswdDlg::OnSendAgain() {
    item(IDC_ERROR)->hide();
    // A code that never left is worth saying; the operator would wait for it.
    if (const int result = api_.forget(name_)) ShowError(result);
}

void CFindKiroPswdDlg::OnConfirm() {
    item(IDC_ERROR)->hide();
    const std::string password = line_text(*this, IDC_PASSWORD);
    if (int problem = CloudPasswordProblem(password, line_text(*this, IDC_AGAIN)))
        return box(this, problem);
    const int result = api_.forget_check(name_, line_text(*this, IDC_CODE), password);
    if (result != 0) return ShowError(result);
    // Stored after the service accepted it and before the dialog ends, so a refused attempt leaves
    // GetNewPassword() unchanged and the caller finds the value on return.
    new_password_ = password;
    end_dialog(ui::IDOK);
}
