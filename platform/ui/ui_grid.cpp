#include "ui_grid.h"

#include <QGridLayout>
#include <QLabel>

#include "ui_window.h"

namespace ui {

void place_cells(const Window& window, QGridLayout* grid, std::span<const GridCell> cells,
                 QString (*text)(int)) {
    for (const GridCell& c : cells) {
        QWidget* w = c.id ? window.item(c.id) : new QLabel(text(c.text));
        grid->addWidget(w, c.row, c.column, c.row_span, c.column_span);
    }
}

}  // namespace ui
