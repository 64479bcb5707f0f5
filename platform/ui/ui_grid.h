// A grid of a window's controls written as a table of cells, as a configuration page writes
// its fields: each cell is a control known by its id, or a label with a text, at its row and
// column. The window's own code then only says which table goes into which layout.
#pragma once

#include <QString>
#include <span>

class QGridLayout;
class QHBoxLayout;

namespace ui {

class Window;

struct GridCell {
    int id = 0;    // a control of the window (add_item); 0: a label
    int text = 0;  // a label's text, by the text function the cells are placed with
    int row = 0, column = 0, row_span = 1, column_span = 1;
};

// Adds the cells to `grid` in the table's order; a label is made with `text(cell.text)`.
void place_cells(const Window& window, QGridLayout* grid, std::span<const GridCell> cells,
                 QString (*text)(int));

// A query window's head: the grid of `cells` (its column `stretch_column` takes the free width)
// and, at its right, the window's `buttons` by id, one under the other from the top.
QHBoxLayout* grid_beside_buttons(const Window& window, std::span<const GridCell> cells,
                                 int stretch_column, std::span<const int> buttons,
                                 QString (*text)(int));

}  // namespace ui
