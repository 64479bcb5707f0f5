/*
 * Asks for the first address and the log-in of a batch change. The constructor fills the boxes,
 * the getters read them back, and on_ok passes their texts to CheckAddressChange.
 */
#include "modify_ip_dlg.h"

#include <QLineEdit>

#include "balloon_msg.h"
#include "form_layout.h"
#include "language.h"

namespace devdlg {

CBatchModifyIPDlg::CBatchModifyIPDlg(ui::Window* parent, const std::string& start,
                                     const std::string& user, const std::string& password)
    : ui::Dialog(parent), start_(new QLineEdit), user_(new QLineEdit), password_(new QLineEdit) {
    set_text(GetXmlString(1117));
    start_->setText(QString::fromStdString(start));
    user_->setText(QString::fromStdString(user));
    password_->setText(QString::fromStdString(password));
    password_->setEchoMode(QLineEdit::Password);
    // The ids given here are those CheckAddressChange names in its refusals, which ties a balloon
    // to its box.
    LayOutForm(
        *this, 1220,
        {{1118, kBoxStartAddress, start_}, {541, kBoxUser, user_}, {542, kBoxPassword, password_}},
        180);
    start_->setFocus();
}

// Trimmed because inet_pton rejects surrounding blanks; user name and password are taken exactly
// as typed.
std::string CBatchModifyIPDlg::start() const { return start_->text().trimmed().toStdString(); }
std::string CBatchModifyIPDlg::user() const { return user_->text().toStdString(); }
std::string CBatchModifyIPDlg::password() const { return password_->text().toStdString(); }

void CBatchModifyIPDlg::on_ok() {
    // Kept in the member so that refusal() tells the outcome of the last OK.
    refusal_ = CheckAddressChange(start(), user(), password());
    EndOrRefuse(*this, refusal_);
}

}  // namespace devdlg
