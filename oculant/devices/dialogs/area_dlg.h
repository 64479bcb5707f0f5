// The area dialog: the name box over an AreaForm, the parent area's name for
// orientation. A refused OK shows a balloon at the name box and stays open.
#pragma once

#include <string>
#include <vector>

#include "area_form.h"
#include "ui/ui_window.h"

class QComboBox;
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

// Moving devices: the area they go to, chosen from the areas listed (name,
// depth for the indent, id). OK takes the chosen one.
struct AreaChoice {
    std::string name;
    int depth = 0;
    int id = 0;
};

class CAreaChooseDlg : public ui::Dialog {
public:
    enum : int { kBoxTarget = 1081 };
    CAreaChooseDlg(ui::Window* parent, const std::vector<AreaChoice>& areas, int current);
    void on_ok() override;
    int chosen() const { return chosen_; }

private:
    QComboBox* areas_;
    int chosen_ = 0;
};

}  // namespace devdlg
