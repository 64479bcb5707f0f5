/*
 * Checks the colour combo box, both its band arithmetic and its painted pixels, and the coloured
 * label. Items are drawn into an image and single pixels are read back, so the sample points must
 * stay inside the areas they stand for. Colours are written as 0x00BBGGRR.
 */
#include <gtest/gtest.h>

#include <QPainter>

#include "color_combo.h"
#include "test_app.h"

namespace {

// With n items the first one shows n - 1 bands, so a count of 3 splits a width of 30 into 15 and
// 15. A width of 31 does not divide evenly, and the last band takes the odd pixel.
TEST(ColorCombo, BandsOfTheFirstItem) {
    using B = std::vector<std::pair<int, int>>;
    EXPECT_EQ(ColorComboBands(2, 30, 3), (B{{2, 15}, {17, 15}}));
    EXPECT_EQ(ColorComboBands(2, 30, 4), (B{{2, 10}, {12, 10}, {22, 10}}));
    EXPECT_EQ(ColorComboBands(0, 31, 3), (B{{0, 15}, {15, 16}}));  // last band to the edge
    EXPECT_TRUE(ColorComboBands(2, 30, 1).empty());                // no division by zero
}

TEST(ColorCombo, RecordTypeItemsPaintTheirColours) {
    test_app();
    CColorSelectComboBox box;
    EXPECT_EQ(box.InsertColorItem(0, "All", 0xFFA346, -1), 0);
    EXPECT_EQ(box.InsertColorItem(1, "Timed", 0xFFA346, 18), 1);
    EXPECT_EQ(box.InsertColorItem(2, "Alarm", 0x0000FF, 236), 2);
    EXPECT_EQ(box.itemData(2).toLongLong(), 236);
    EXPECT_EQ(box.ColorOf(7), 0xFFFFFFu);
    QImage img(200, 20, QImage::Format_RGB32);
    QPainter p(&img);
    box.DrawItem(p, img.rect(), 0, false, true);
    p.end();
    // Each band fades from its item colour at the top to near black: blue-ish left, red right.
    const QColor left = img.pixelColor(5, 16), right = img.pixelColor(25, 16);
    EXPECT_GT(left.blue(), left.red());
    EXPECT_GT(right.red(), right.blue());

    QImage focused(200, 20, QImage::Format_RGB32);
    QPainter q(&focused);
    box.DrawItem(q, focused.rect(), 1, true, true);
    q.end();
    EXPECT_EQ(focused.pixel(150, 2), QColorOfRef(0x343434).rgb());
}

TEST(ColorStatic, BackgroundRules) {
    test_app();
    CColorStatic label;
    // The value 1 leaves the label transparent, whereas 0xFFFFFFFF makes it opaque.
    label.SetBkColor(1);
    EXPECT_TRUE(label.IsTransparent());
    label.SetBkColor(0xFFFFFFFF);
    EXPECT_FALSE(label.IsTransparent());
    EXPECT_TRUE(label.autoFillBackground());
    label.SetTextColor(0x0000FF);
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(255, 0, 0));
}

}  // namespace
