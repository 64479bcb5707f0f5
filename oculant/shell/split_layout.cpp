/*
 * Computes pane rectangles by cutting the area into a grid of cells. CalcSplitRects lets layout
 * fill the panes, then shrinks each by the margins. A square count takes its cells straight from
 * CalcGridRects; another count is looked up in kLayouts, whose blocks MergeGridCells joins from a
 * scratch grid. Right and bottom are exclusive: a cell's right edge is its neighbour's left.
 */
#include "split_layout.h"

#include <initializer_list>
#include <utility>

namespace {

// Cells are numbered row by row from 0, so in a grid of 3 the block (0, 4) covers rows 0 and 1 of
// columns 0 and 1. An entry needs exactly count blocks, as layout writes one pane for each, and a
// grid of at most 8 to fit its 64 cells.
struct Layout {
    int count;
    int variant;  // -1: any
    int grid;     // grid x grid cells
    // Panes in output order as cell blocks (first, last); a single cell is (c, c).
    std::initializer_list<std::pair<int, int>> blocks;
};

// Layouts whose panes are all single cells are listed by their grid alone.
const Layout kLayouts[] = {
    {6, -1, 3, {{0, 4}, {2, 2}, {5, 5}, {6, 6}, {7, 7}, {8, 8}}},
    {8, -1, 4, {{0, 10}, {3, 3}, {7, 7}, {11, 11}, {12, 12}, {13, 13}, {14, 14}, {15, 15}}},
    {10,
     0,
     5,
     {{0, 18},
      {4, 4},
      {9, 9},
      {14, 14},
      {19, 19},
      {20, 20},
      {21, 21},
      {22, 22},
      {23, 23},
      {24, 24}}},
    {10,
     1,
     4,
     {{0, 5}, {2, 7}, {8, 8}, {9, 9}, {10, 10}, {11, 11}, {12, 12}, {13, 13}, {14, 14}, {15, 15}}},
    {13,
     0,
     5,
     {{0, 6},
      {2, 8},
      {4, 4},
      {9, 9},
      {10, 16},
      {12, 18},
      {14, 14},
      {19, 19},
      {20, 20},
      {21, 21},
      {22, 22},
      {23, 23},
      {24, 24}}},
    {13,
     1,
     4,
     {{0, 0},
      {1, 1},
      {2, 2},
      {3, 3},
      {4, 4},
      {5, 10},
      {7, 7},
      {8, 8},
      {11, 11},
      {12, 12},
      {13, 13},
      {14, 14},
      {15, 15}}},
    {14,
     -1,
     5,
     {{0, 12},
      {3, 9},
      {13, 13},
      {14, 14},
      {15, 15},
      {16, 16},
      {17, 17},
      {18, 18},
      {19, 19},
      {20, 20},
      {21, 21},
      {22, 22},
      {23, 23},
      {24, 24}}},
};

int square_grid(int count) {
    for (int g : {1, 2, 3, 4, 5, 6, 7, 8})
        if (g * g == count) return g;
    return 0;
}

bool layout(const RECT& rc, int count, RECT* out, int variant) {
    RECT cells[64];
    if (int g = square_grid(count)) {
        CalcGridRects(out, rc.left, rc.top, rc.right, rc.bottom, g, g);
        return true;
    }
    for (const Layout& l : kLayouts) {
        // Count 10 with variant 1 passes over the 5 x 5 entry and takes the 4 x 4 one; with
        // variant 2 it finds none.
        if (l.count != count || (l.variant >= 0 && l.variant != variant)) continue;
        CalcGridRects(cells, rc.left, rc.top, rc.right, rc.bottom, l.grid, l.grid);
        int i = 0;
        for (auto [first, last] : l.blocks) MergeGridCells(&out[i++], first, last, cells);
        return true;
    }
    return false;
}

}  // namespace

void CalcGridRects(RECT* out, int left, int top, int right, int bottom, int rows, int columns) {
    if (rows < 1 || columns < 1) return;
    int w = right - left, h = bottom - top;
    int cw = w / columns, ch = h / rows;
    for (int i = 0; i < rows * columns; ++i) {
        int row = i / columns, col = i % columns;
        RECT& r = out[i];
        r.left = left + cw * col;
        r.top = top + ch * row;
        // A width of 100 in 3 columns gives cells of 33, 33 and 34: the last takes the remainder
        // 100 % 3 = 1.
        r.right = r.left + cw + (col == columns - 1 ? w % columns : 0);
        r.bottom = r.top + ch + (row == rows - 1 ? h % rows : 0);
    }
}

void MergeGridCells(RECT* out, int first, int last, const RECT* cells) {
    out->left = cells[first].left;
    out->top = cells[first].top;
    out->right = cells[last].right;
    out->bottom = cells[last].bottom;
}

void CalcSplitRects(const RECT& rc, int count, RECT* out, const RECT& margins, int variant) {
    if (!out || count <= 0) return;
    // When no layout is found, out keeps the caller's values, so they must be set before the call.
    layout(rc, count, out, variant);
    for (int i = 0; i < count; ++i) {
        out[i].left += margins.left;
        out[i].top += margins.top;
        out[i].right -= margins.right;
        out[i].bottom -= margins.bottom;
    }
}
