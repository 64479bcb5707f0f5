/*
 * Builds the log-in and the registration dialog in code and passes what the user enters to a
 * controller, which judges it. The controllers answer with a Decision: ok closes the dialog with
 * IDOK, otherwise the dialog stays open and shows the reason. Both dialogs hold their controller
 * by reference, so it must outlive them. Edits are registered under control ids, and the
 * registration dialog reads its fields back through these ids, while the log-in dialog keeps
 * pointers to its widgets.
 */
#include "login_dialogs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

#include "balloon_msg.h"
#include "color_combo.h"
#include "language.h"
#include "ui/ui_message_box.h"

namespace app {
namespace {

// With id 0 the label is not registered, so it cannot be looked up as an item later.
QLabel* label(ui::Window& w, int id, int text) {
    auto* l = new QLabel;
    if (id) w.add_item(id, l);
    l->setText(QString::fromStdString(GetXmlString(text)));
    return l;
}

// The device log-in the registration stores (the device record's fields).
constexpr int kMaxDeviceUser = 23, kMaxDevicePassword = 15;

// "(min-max characters)" from the limits the edit and the checks apply.
QLabel* range_hint(ui::Window& w, int id, int min, int max) {
    // Each arg() call fills the lowest-numbered marker left in the text, so min must be given
    // before max.
    QString text = QString::fromStdString(GetXmlString(3002)).arg(min).arg(max);
    auto* l = new QLabel(text);
    if (id) w.add_item(id, l);
    return l;
}

QLineEdit* edit(ui::Window& w, int id, int max, bool password) {
    auto* e = new QLineEdit;
    w.add_item(id, e);
    e->setMaxLength(max);
    if (password) e->setEchoMode(QLineEdit::Password);
    e->setMinimumWidth(180);
    return e;
}

}  // namespace

// Joins the language text and the detail with one space: "A" and "B" give "A B", while a detail
// alone gives "B" with no leading space. Text number 0 means no text and is not looked up.
std::string DecisionText(const Decision& d) {
    std::string t = d.text ? GetXmlString(d.text) : std::string();
    if (!d.detail.empty()) t += (t.empty() ? "" : " ") + d.detail;
    return t;
}

CLoginDlg::CLoginDlg(LoginController& controller) : controller_(controller) {
    set_text(GetXmlString(108));
    widget()->setObjectName("LoginDialog");
    auto* grid = new QGridLayout(widget());
    grid->setContentsMargins(24, 20, 24, 16);
    grid->setHorizontalSpacing(12);
    grid->addWidget(label(*this, IDC_USER_LABEL, 492), 0, 0);
    user_ = edit(*this, IDC_USER, kMaxUserNameLength, false);
    grid->addWidget(user_, 0, 1);
    grid->addWidget(label(*this, IDC_PASSWORD_LABEL, 493), 1, 0);
    password_ = edit(*this, IDC_PASSWORD, kMaxPasswordLength, true);
    grid->addWidget(password_, 1, 1);
    remember_ = new QCheckBox(QString::fromStdString(GetXmlString(1141)));
    add_item(IDC_REMEMBER, remember_);
    grid->addWidget(remember_, 2, 1);
    error_ = new CColorStatic;
    add_item(IDC_ERROR, error_);
    error_->SetTextColor(0x000000FF);  // red, as COLORREF
    error_->setWordWrap(true);
    error_->hide();
    grid->addWidget(error_, 3, 0, 1, 2);
    auto* login = new QPushButton(QString::fromStdString(GetXmlString(1142)));
    add_item(IDC_LOCAL_LOGIN, login);
    login->setDefault(true);
    // The cloud log-in is offered only through a remembered cloud account.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(login);
    grid->addLayout(buttons, 4, 0, 1, 2);
    on_command(IDC_LOCAL_LOGIN, [this] { OnLocalLogIn(); });

    // Prepare supplies the user name, the field to start in and whether to log in automatically.
    // The automatic attempt is only noted here; Run makes it, since a constructor could not return
    // its result.
    const LoginController::Prefill pre = controller_.Prepare();
    user_->setText(QString::fromStdString(pre.user));
    auto_login_ = pre.auto_login;
    (pre.focus_password ? password_ : user_)->setFocus();
    QWidget::setTabOrder(user_, password_);
    QWidget::setTabOrder(password_, remember_);
    QWidget::setTabOrder(remember_, login);
}

// Tries the automatic log-in before the modal loop, so a success returns IDOK without the dialog
// being run. A refusal is put into the dialog first and the user then goes on by hand.
int CLoginDlg::Run() {
    if (auto_login_) {
        const Decision d = controller_.AutoLogIn();
        if (d.ok) return ui::IDOK;
        Show(d);
    }
    return do_modal();
}

std::string CLoginDlg::ErrorText() const {
    // Before the dialog is on screen isVisible() is false even for a label that show() was called
    // on. isHidden() tells whether the label itself is hidden, so a message set before do_modal()
    // is found too.
    return error_->isVisible() || !error_->isHidden() ? error_->text().toStdString()
                                                      : std::string();
}

void CLoginDlg::Show(const Decision& d) {
    // A refusal tied to a field becomes a balloon at that edit, with the focus moved there; it
    // uses only d.text, not the detail. One without a field goes to the red line in the dialog,
    // with both parts. A field other than the user name is taken as the password.
    if (d.field != Decision::Field::None) {
        QWidget* at = d.field == Decision::Field::UserName ? user_ : password_;
        ShowBalloonMsg(GetXmlString(text::kTip), GetXmlString(d.text), at, widget());
        at->setFocus();
        return;
    }
    error_->setText(QString::fromStdString(DecisionText(d)));
    error_->show();
}

void CLoginDlg::OnLocalLogIn() {
    // The last message goes before the new attempt; a refusal shown as a balloon would otherwise
    // leave the old red line standing beside it.
    error_->hide();
    const Decision d = controller_.LocalLogIn(
        user_->text().toStdString(), password_->text().toStdString(), remember_->isChecked());
    if (d.ok) {
        end_dialog(ui::IDOK);
        return;
    }
    Show(d);
}

// Lays out two groups, the new user's name and password and the device log-in, and chains the tab
// order through them: name, password, confirmation, device user, device password, OK, Cancel.
CUserRegister::CUserRegister(RegisterController& controller) : controller_(controller) {
    set_text(GetXmlString(521));
    widget()->setObjectName("RegisterDialog");
    auto* outer = new QVBoxLayout(widget());
    outer->setContentsMargins(18, 16, 18, 14);

    auto* user_box = new QGroupBox(QString::fromStdString(GetXmlString(522)));
    add_item(1272, user_box);
    auto* g = new QGridLayout(user_box);
    // Each hint says the limits its edit and the checks apply.
    struct Row {
        int label_id, text, edit_id, max, hint_id;
        bool password;
    } rows[] = {{1130, 523, IDC_NAME, kMaxUserNameLength, 1155, false},
                {1188, 524, IDC_PASSWORD, kMaxPasswordLength, 1156, true},
                {1273, 525, IDC_CONFIRM, kMaxPasswordLength, 1157, true}};
    int r = 0;
    QWidget* previous = nullptr;
    // The edit enforces only the maximum, so an empty field can still reach Submit although the
    // hint starts at 1. After the loop, previous is the confirmation edit, from which the tab
    // order goes on to the device group.
    for (const Row& row : rows) {
        g->addWidget(label(*this, row.label_id, row.text), r, 0);
        QLineEdit* e = edit(*this, row.edit_id, row.max, row.password);
        g->addWidget(e, r, 1);
        g->addWidget(range_hint(*this, row.hint_id, 1, row.max), r, 2);
        if (previous) QWidget::setTabOrder(previous, e);
        previous = e;
        ++r;
    }
    outer->addWidget(user_box);

    auto* device_box = new QGroupBox(QString::fromStdString(GetXmlString(1327)));
    add_item(2128, device_box);
    auto* d = new QGridLayout(device_box);
    d->addWidget(label(*this, 1613, 492), 0, 0);
    QLineEdit* device_user = edit(*this, IDC_DEVICE_USER, kMaxDeviceUser, false);
    d->addWidget(device_user, 0, 1);
    // The minimum is 0 here: the hint tells the user that the device log-in may be left empty.
    d->addWidget(range_hint(*this, 0, 0, kMaxDeviceUser), 0, 2);
    d->addWidget(label(*this, 1189, 493), 1, 0);
    QLineEdit* device_password = edit(*this, IDC_DEVICE_PASSWORD, kMaxDevicePassword, true);
    d->addWidget(device_password, 1, 1);
    d->addWidget(range_hint(*this, 1158, 0, kMaxDevicePassword), 1, 2);
    // Both groups' edits start at one column.
    int label_width = 0;
    // Takes the widest label of both grids: widths of 60 and 85 give both first columns at least
    // 85. This must run after the labels are added, and column 0 may hold widgets only, because
    // it->widget() is null for a nested layout or a spacer.
    for (QGridLayout* grid : {g, d})
        for (int row = 0; row < grid->rowCount(); ++row)
            if (QLayoutItem* it = grid->itemAtPosition(row, 0))
                label_width = std::max(label_width, it->widget()->sizeHint().width());
    g->setColumnMinimumWidth(0, label_width);
    d->setColumnMinimumWidth(0, label_width);
    QWidget::setTabOrder(previous, device_user);
    QWidget::setTabOrder(device_user, device_password);
    outer->addWidget(device_box);

    auto* ok = new QPushButton(QString::fromStdString(GetXmlString(735)));
    auto* cancel = new QPushButton(QString::fromStdString(GetXmlString(736)));
    add_item(ui::IDOK, ok);
    add_item(ui::IDCANCEL, cancel);
    ok->setDefault(true);
    ok->setAutoDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    outer->addLayout(buttons);
    QWidget::setTabOrder(device_password, ok);
    QWidget::setTabOrder(ok, cancel);
    item(IDC_NAME)->setFocus();
}

// Collects the fields as typed and leaves the checks, the confirmation included, to Submit. On a
// refusal the dialog stays open with its entries, and the reason comes in a message box whichever
// field it concerns.
void CUserRegister::on_ok() {
    Registration r;
    r.name = item_text(IDC_NAME);
    r.password = item_text(IDC_PASSWORD);
    r.confirm = item_text(IDC_CONFIRM);
    r.device_user = item_text(IDC_DEVICE_USER);
    r.device_password = item_text(IDC_DEVICE_PASSWORD);
    const Decision d = controller_.Submit(r);
    if (d.ok) {
        end_dialog(ui::IDOK);
        return;
    }
    ui::message_box(this, DecisionText(d), GetXmlString(0), ui::MB_OK | ui::MB_ICONINFORMATION);
}

}  // namespace app
