// Pane rectangles of the split layouts shared by the preview grid and the
// playback window.
#pragma once

#include "gdi/gdi.h"  // RECT

// Fills out[0 .. count-1] with the panes of the layout inside rc, each shrunk
// by margins (left, top, right, bottom). variant (0 or 1) matters for 10 and
// 13 panes. For a count or variant without a layout only the margins are
// applied to the caller's entries.
void CalcSplitRects(const RECT& rc, int count, RECT* out, const RECT& margins, int variant);

// rows x columns equal cells, row by row; the last row and column take the
// remainders so every pixel belongs to one cell.
void CalcGridRects(RECT* out, int left, int top, int right, int bottom, int rows, int columns);

// From the top-left of cells[first] to the bottom-right of cells[last].
void MergeGridCells(RECT* out, int first, int last, const RECT* cells);
