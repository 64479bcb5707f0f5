#include "area_dlg.h"

#include <QLineEdit>

#include "balloon_msg.h"
#include "form_layout.h"
#include "language.h"

namespace devdlg {

CAreaAddDlg::CAreaAddDlg(ui::Window* parent, AreaForm form, const std::string& parent_name)
    : ui::Dialog(parent), form_(std::move(form)), name_(new QLineEdit) {
    set_text(GetXmlString(form_.TitleText()));
    auto* parent_box = new QLineEdit(QString::fromStdString(parent_name));
    parent_box->setReadOnly(true);
    name_->setText(QString::fromStdString(form_.name()));
    LayOutForm(*this, 463, {{464, kBoxAreaName, name_}, {465, kBoxParentArea, parent_box}}, 200);
    name_->setFocus();
}

void CAreaAddDlg::on_ok() {
    refusal_ = form_.Accept(name_->text().toStdString(), area_);
    EndOrRefuse(*this, refusal_);
}

}  // namespace devdlg
