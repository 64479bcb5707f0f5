// Lays the labelled rows of a declared page into columns, for pages with
// more fields than one column holds.
#pragma once

class QFormLayout;
class QGridLayout;

namespace pages {

// Moves every row of `form` into `grid` as label/field pairs, `columns`
// pairs side by side, filled column by column; `form` is left empty. The
// grid must already be in its window's layout.
void FormInColumns(QFormLayout* form, QGridLayout* grid, int columns);

}  // namespace pages
