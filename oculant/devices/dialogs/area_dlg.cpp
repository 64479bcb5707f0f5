/*
 * Asks the operator for an area's name or for a target area: the constructors fill the controls,
 * and OK stores the answer in a member before EndOrRefuse decides whether the dialog ends, so a
 * caller reads it after the dialog has ended with OK.
 */
#include "area_dlg.h"

#include <QComboBox>
#include <QLineEdit>

#include "balloon_msg.h"
#include "device_form.h"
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

CAreaChooseDlg::CAreaChooseDlg(ui::Window* parent, const std::vector<AreaChoice>& areas,
                               int current)
    : ui::Dialog(parent), areas_(new QComboBox) {
    set_text(GetXmlString(2107));
    for (const AreaChoice& a : areas) {
        areas_->addItem(QString(a.depth * 3, ' ') + QString::fromStdString(a.name), a.id);
        // The first item added becomes current on its own, so an id that matches no area leaves
        // the first area chosen.
        if (a.id == current) areas_->setCurrentIndex(areas_->count() - 1);
    }
    LayOutForm(*this, 978, {{543, kBoxTarget, areas_}}, 200);
    areas_->setFocus();
}

void CAreaChooseDlg::on_ok() {
    chosen_ = areas_->currentData().toInt();
    // An empty list gives data 0, which is refused.
    EndOrRefuse(*this, chosen_ > 0 ? Refusal{} : Refusal{kTextNoArea, kBoxTarget});
}

}  // namespace devdlg
