/*
 * Builds a dialog's form and handles its OK. LayOutForm registers every control with the window
 * under an id, and EndOrRefuse later uses such an id to find the box its balloon points at, so a
 * refusal has to name a box that was among the rows.
 */
#include "form_layout.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "balloon_msg.h"
#include "language_text.h"

namespace devdlg {

void LayOutForm(ui::Window& window, int group_text, const std::vector<FormRow>& rows,
                int box_width) {
    auto* group = new QGroupBox(Text(group_text));
    auto* grid = new QGridLayout(group);
    int r = 0;
    for (const FormRow& row : rows) {
        window.add_item(row.id, row.box);
        grid->addWidget(new QLabel(Text(row.label_text)), r, 0);
        grid->addWidget(row.box, r, 1);
        ++r;
    }
    grid->setColumnMinimumWidth(1, box_width);
    auto* ok = new QPushButton(Text(735));
    auto* cancel = new QPushButton(Text(736));
    window.add_item(ui::IDOK, ok);
    window.add_item(ui::IDCANCEL, cancel);
    auto* buttons = new QHBoxLayout;
    // The stretch comes first and takes the spare width, which pushes both buttons to the right.
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    // Made on the window's widget, this becomes its layout, so Qt reparents the group to that
    // widget.
    auto* layout = new QVBoxLayout(window.widget());
    layout->addWidget(group);
    layout->addLayout(buttons);
    ok->setDefault(true);
}

void EndOrRefuse(ui::Dialog& dialog, const Refusal& refusal) {
    if (!refusal) {
        dialog.end_dialog(ui::IDOK);
        return;
    }
    ShowBalloonMsg(GetXmlString(44), GetXmlString(refusal.text), dialog.item(refusal.box),
                   dialog.widget(), 2);
}

}  // namespace devdlg
