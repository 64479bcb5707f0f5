/*
 * Fills a grid layout from a table of cells and can set that grid beside a column of a window's
 * buttons.
 */
#include "ui_grid.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>

#include "ui_window.h"

namespace ui {

void place_cells(const Window& window, QGridLayout* grid, std::span<const GridCell> cells,
                 QString (*text)(int)) {
    for (const GridCell& c : cells) {
        // Id 0 is reserved for labels, so a control with that id cannot be placed.
        QWidget* w = c.id ? window.item(c.id) : new QLabel(text(c.text));
        grid->addWidget(w, c.row, c.column, c.row_span, c.column_span);
    }
}

QHBoxLayout* grid_beside_buttons(const Window& window, std::span<const GridCell> cells,
                                 int stretch_column, std::span<const int> buttons,
                                 QString (*text)(int)) {
    auto* grid = new QGridLayout;
    place_cells(window, grid, cells, text);
    grid->setColumnStretch(stretch_column, 1);
    auto* actions = new QVBoxLayout;
    for (int id : buttons) actions->addWidget(window.item(id));
    // The stretch takes the spare height, which keeps the buttons at the top.
    actions->addStretch();
    auto* head = new QHBoxLayout;
    head->addLayout(grid, 1);
    head->addLayout(actions);
    return head;
}

}  // namespace ui
