// The layout the device manager's small dialogs share: one group box of
// labelled boxes, then OK and Cancel at the right.
#pragma once

#include <utility>
#include <vector>

#include "server_info_form.h"
#include "ui/ui_window.h"

class QWidget;

namespace devdlg {

struct FormRow {
    int label_text;  // language text of the label
    int id;          // control id of the box
    QWidget* box;
};

// Gives each box its id (before the layout places it: the window takes each
// control as its child), lays the rows out in a group captioned `group_text`
// and adds OK (default) and Cancel.
void LayOutForm(ui::Window& window, int group_text, const std::vector<FormRow>& rows,
                int box_width);

// OK's end: a refusal shows its balloon (title 44, warning) at its box and
// the dialog stays open; no refusal closes it with OK.
void EndOrRefuse(ui::Dialog& dialog, const Refusal& refusal);

}  // namespace devdlg
