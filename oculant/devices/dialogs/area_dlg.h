// The area dialog: the name box over an AreaForm, the parent area's name for
// orientation. A refused OK shows a balloon at the name box and stays open.
#pragma once

#include "area_form.h"
#include "ui/ui_window.h"

class QLineEdit;

namespace devdlg {

class CAreaAddDlg : public ui::Dialog {
public:
    // parent_name: the name of the parent area ("" for the root area).
    CAreaAddDlg(ui::Window* parent, AreaForm form, const std::string& parent_name);

    void on_ok() override;
    const Refusal& refusal() const { return refusal_; }
    const AreaData& area() const { return area_; }

private:
    AreaForm form_;
    AreaData area_;
    Refusal refusal_;
    QLineEdit* name_;
};

}  // namespace devdlg
