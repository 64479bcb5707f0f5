/*
 * Compares the rectangles that CalcSplitRects fills in with ones worked out separately from a
 * hand-written table of layouts. The table describes panes in whole grid cells, and the first test
 * scales them to pixels for pane counts 1 to 64 and both variants. The second test uses sizes that
 * do not divide evenly, where the table's arithmetic would not hold, and checks chosen edges and
 * the total area instead.
 */
#include "split_layout.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

// RECT lives in the global namespace, so its operators must too.
static bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
// Lets a failed comparison print the four edges instead of raw bytes.
static std::ostream& operator<<(std::ostream& o, const RECT& r) {
    return o << "{" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "}";
}

namespace {

// A pane as it looks on screen: top row, left column and size in grid cells.
struct Pane {
    // A pane is square: span counts its cells both across and down.
    int row, col, span;
};
struct Expected {
    int grid;
    std::vector<Pane> panes;
};

// Cells are numbered row by row and both ends are included: grid 3 with cells 6 to 8 gives row 2,
// columns 0 to 2.
std::vector<Pane> singles(int grid, int from_cell, int to_cell) {
    std::vector<Pane> out;
    for (int c = from_cell; c <= to_cell; ++c) out.push_back({c / grid, c % grid, 1});
    return out;
}

// The order of the joined list is the order of the output entries, so it is part of what is
// tested, not just the set of panes.
Expected with(int grid, std::vector<Pane> big, std::vector<Pane> rest) {
    big.insert(big.end(), rest.begin(), rest.end());
    return {grid, big};
}

// Key: pane count * 10 + variant.
std::map<int, Expected> table() {
    std::map<int, Expected> t;
    // Square counts fill the whole grid with single cells: g = 3 gives key 90 and nine panes.
    for (int g = 1; g <= 8; ++g) t[g * g * 10] = {g, singles(g, 0, g * g - 1)};
    // Six panes on a 3x3 grid: one of 2x2, two singles beside it and three below, or 4 + 2 + 3 = 9
    // cells. The entries that follow cover their grids completely in the same way.
    t[60] = with(3, {{0, 0, 2}, {0, 2, 1}, {1, 2, 1}}, singles(3, 6, 8));
    t[80] = with(4, {{0, 0, 3}, {0, 3, 1}, {1, 3, 1}, {2, 3, 1}}, singles(4, 12, 15));
    t[100] = with(5, {{0, 0, 4}, {0, 4, 1}, {1, 4, 1}, {2, 4, 1}, {3, 4, 1}}, singles(5, 20, 24));
    t[101] = with(4, {{0, 0, 2}, {0, 2, 2}}, singles(4, 8, 15));
    t[130] = with(
        5, {{0, 0, 2}, {0, 2, 2}, {0, 4, 1}, {1, 4, 1}, {2, 0, 2}, {2, 2, 2}, {2, 4, 1}, {3, 4, 1}},
        singles(5, 20, 24));
    // The large pane sits in the middle here, so it comes sixth, after the top row and the first
    // cell of row 1.
    t[131] = with(4, singles(4, 0, 4), {{1, 1, 2}, {1, 3, 1}, {2, 0, 1}, {2, 3, 1}});
    t[131].panes.insert(t[131].panes.end(), {{3, 0, 1}, {3, 1, 1}, {3, 2, 1}, {3, 3, 1}});
    t[140] = with(5, {{0, 0, 3}, {0, 3, 2}, {2, 3, 1}, {2, 4, 1}}, singles(5, 15, 24));
    return t;
}

// 840 is divisible by every grid size, so cells are exact and the expected
// rectangles follow from the table alone.
TEST(SplitLayout, EveryPaneCountMatchesTheTable) {
    const auto t = table();
    const RECT area{0, 0, 840, 840};
    // Four different margins make a mix-up of two sides visible.
    const RECT margin{1, 2, 3, 4};
    for (int count = 1; count <= 64; ++count) {
        for (int variant = 0; variant <= 1; ++variant) {
            RECT out[64];
            // An entry the layout leaves alone still has the margins applied: -7 becomes -7+1,
            // -7+2, -7-3 and -7-4, the values expected below for counts without a layout.
            const RECT sentinel{-7, -7, -7, -7};
            for (auto& r : out) r = sentinel;
            CalcSplitRects(area, count, out, margin, variant);
            auto it = t.find(count * 10 + variant);
            // Variant 1 falls back to variant 0 where it has no layout of its own: 16 panes look
            // up 161, then 160.
            if (it == t.end()) it = t.find(count * 10);
            if (it == t.end()) {
                // No layout: only the margins touch the caller's entries.
                for (int i = 0; i < count; ++i)
                    EXPECT_EQ(out[i], (RECT{-6, -5, -10, -11})) << count;
                continue;
            }
            ASSERT_EQ(int(it->second.panes.size()), count);
            int cell = 840 / it->second.grid;
            for (int i = 0; i < count; ++i) {
                const Pane& p = it->second.panes[size_t(i)];
                // Six panes have grid 3 and cell 280, so the first, of span 2, becomes {1, 2,
                // 560-3, 560-4}.
                RECT want{p.col * cell + 1, p.row * cell + 2, (p.col + p.span) * cell - 3,
                          (p.row + p.span) * cell - 4};
                EXPECT_EQ(out[i], want) << count << " panes, variant " << variant << ", pane " << i;
            }
            // The entry just past the count must keep its sentinel. With 64 panes there is no such
            // entry, and the last one is compared with itself.
            EXPECT_EQ(out[count < 64 ? count : 63], count < 64 ? sentinel : out[63]);
        }
    }
    // A variant other than 0 or 1 has no 10- or 13-pane layout.
    RECT out[13] = {};
    CalcSplitRects(area, 13, out, RECT{0, 0, 0, 0}, 2);
    EXPECT_EQ(out[0], (RECT{0, 0, 0, 0}));
}

TEST(SplitLayout, RemaindersGoToLastRowAndColumn) {
    RECT out[64];
    // 101 / 2 gives cells of 50, and the second column and row run on to 101.
    CalcSplitRects(RECT{0, 0, 101, 101}, 4, out, RECT{0, 0, 0, 0}, 0);
    EXPECT_EQ(out[0], (RECT{0, 0, 50, 50}));
    EXPECT_EQ(out[1], (RECT{50, 0, 101, 50}));
    EXPECT_EQ(out[3], (RECT{50, 50, 101, 101}));

    CalcSplitRects(RECT{0, 0, 300, 300}, 6, out, RECT{0, 0, 0, 0}, 0);
    EXPECT_EQ(out[0], (RECT{0, 0, 200, 200}));
    EXPECT_EQ(out[1], (RECT{200, 0, 300, 100}));

    // Offset origin, uneven 5x5: every pixel in exactly one pane.
    RECT area{10, 20, 10 + 503, 20 + 377};
    // Cells are 503 / 5 = 100 wide and 377 / 5 = 75 high, so the last column is 103 wide and the
    // last row 77 high. Lost remainders would make the total area too small.
    CalcSplitRects(area, 25, out, RECT{0, 0, 0, 0}, 0);
    long total = 0;
    for (int i = 0; i < 25; ++i)
        total += long(out[i].right - out[i].left) * (out[i].bottom - out[i].top);
    EXPECT_EQ(total, 503L * 377L);
    EXPECT_EQ(out[24].right, area.right);
    EXPECT_EQ(out[24].bottom, area.bottom);
    EXPECT_EQ(out[24].left, 10 + 4 * (503 / 5));
}

}  // namespace
