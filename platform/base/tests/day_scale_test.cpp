/*
 * Checks the arithmetic that divides a day into equal cells at a chosen scale, and that label and
 * cell_of agree about where each cell begins.
 */
#include "base/day_scale.h"

#include <gtest/gtest.h>

namespace {

namespace day_scale = base::day_scale;

TEST(DayScale, ScalesCellsAndLabels) {
    struct Case {
        int scale, seconds, cells, labels;
    } cases[] = {{0, 7200, 12, 13},  {1, 3600, 24, 25},  {2, 1800, 48, 49},  {3, 900, 96, 97},
                 {4, 600, 144, 145}, {5, 300, 288, 289}, {-1, 7200, 12, 13}, {6, 300, 288, 289}};
    // Scales outside 0 to 5 give the row of the nearest end; cells times seconds is 86400 in each
    // row, and the extra label closes the day.
    for (const Case& c : cases) {
        EXPECT_EQ(day_scale::cell_seconds(c.scale), c.seconds) << c.scale;
        EXPECT_EQ(day_scale::cells(c.scale), c.cells) << c.scale;
        EXPECT_EQ(day_scale::labels(c.scale), c.labels) << c.scale;
    }
}

TEST(DayScale, LabelTextsAndTheCellOfATime) {
    struct Case {
        int scale, cell;
        const char* text;
    } cases[] = {{0, 0, "00:00"},  {0, 1, "02:00"},  {0, 12, "00:00"}, {1, 13, "13:00"},
                 {2, 21, "10:30"}, {2, 20, "10:00"}, {3, 42, "10:30"}, {3, 43, "10:45"},
                 {4, 7, "01:10"},  {4, 64, "10:40"}, {5, 7, "00:35"},  {5, 13, "01:05"},
                 {5, 288, "00:00"}};
    for (const Case& c : cases) {
        EXPECT_EQ(day_scale::label(c.scale, c.cell), c.text) << c.scale << "/" << c.cell;
        // The closing label has no cell of its own. For scale 3, cell 43, s is 38700, which splits
        // into 10 hours and 45 minutes.
        if (c.cell < day_scale::cells(c.scale)) {
            const int s = c.cell * day_scale::cell_seconds(c.scale);
            EXPECT_EQ(day_scale::cell_of(c.scale, s / 3600, s / 60 % 60), c.cell) << c.text;
        }
    }
    EXPECT_EQ(day_scale::cell_of(4, 10, 49), 64);  // inside the cell of 10:40
}

}  // namespace
