#include "form_columns.h"

#include <QFormLayout>
#include <QGridLayout>
#include <vector>

namespace pages {
namespace {

// Through addWidget and addLayout, so the widgets move to the grid's window.
void Place(QGridLayout* grid, QLayoutItem* item, int row, int column) {
    if (!item) return;
    if (QWidget* w = item->widget())
        grid->addWidget(w, row, column);
    else if (QLayout* l = item->layout())
        grid->addLayout(l, row, column);
    if (!item->layout()) delete item;  // the layout is its own item
}

}  // namespace

void FormInColumns(QFormLayout* form, QGridLayout* grid, int columns) {
    std::vector<QFormLayout::TakeRowResult> rows;
    while (form->rowCount() > 0) rows.push_back(form->takeRow(0));
    const int per_column = (int(rows.size()) + columns - 1) / columns;
    for (int i = 0; i < int(rows.size()); ++i) {
        const int r = i % per_column, c = (i / per_column) * 2;
        Place(grid, rows[i].labelItem, r, c);
        Place(grid, rows[i].fieldItem, r, c + 1);
    }
    for (int c = 0; c < columns; ++c) grid->setColumnStretch(c * 2 + 1, 1);
}

}  // namespace pages
