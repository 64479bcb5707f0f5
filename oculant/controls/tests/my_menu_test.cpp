/*
 * Paints menu items into an image and reads pixels back, then appends items and checks the Qt
 * actions and geometry they turn into. The fixture writes two bitmaps and derives from a path the
 * skin prefix that the tests give to CMyMenu. An item's type steers both halves: left at its
 * default it is a normal item, 0 makes a separator and -1 takes no room.
 */
#include <QPainter>
#include <gtest/gtest.h>

#include "ui/control_notify.h"
#include "my_menu.h"
#include "test_app.h"

namespace {

class Menu : public testing::Test {
protected:
    void SetUp() override {
        test_app();
        const std::string dir = write_bmp("MenuBK.bmp", 20, 25, 0xFF3060A0);
        write_bmp("MenuCheck.bmp", 14, 14, 0xFF00C000);
        // write_bmp's result is used as the whole path of the bitmap, so the file name is cut off
        // by length and the bare prefix put back. The literal has to match the end of that path,
        // or the cut lands in the wrong place.
        skin = dir.substr(0, dir.size() - std::string("oculant_controls_MenuBK.bmp").size()) +
               "oculant_controls_";
    }
    QImage Draw(CMyMenu& m, const MenuItemData& d, bool sel, bool dis, bool chk, int h = 25) {
        // The new image is uninitialised, so a pixel means something only where DrawItem painted
        // it.
        QImage img(120, h, QImage::Format_RGB32);
        QPainter p(&img);
        m.DrawItem(p, img.rect(), d, sel, dis, chk);
        return img;
    }
    std::string skin;
};

TEST_F(Menu, SizesAndItemPainting) {
    CMyMenu menu(120, 25, skin);
    EXPECT_EQ(menu.MeasureItem(1), QSize(120, 25));
    EXPECT_EQ(menu.MeasureItem(0), QSize(120, 4));
    EXPECT_EQ(menu.MeasureItem(-1), QSize(0, 0));

    MenuItemData item;
    item.text = "Open";
    const QImage plain = Draw(menu, item, false, false, false);
    // x 5 lies on the 20-pixel-wide MenuBK bitmap, x 100 to the right of it.
    EXPECT_EQ(plain.pixel(5, 20), qRgb(0x30, 0x60, 0xA0));  // the strip
    EXPECT_EQ(plain.pixel(100, 3), qRgb(255, 255, 255));
    const QImage hot = Draw(menu, item, true, false, true);
    EXPECT_EQ(hot.pixel(100, 3), QColorOfRef(0xE7CBBD).rgb());
    EXPECT_EQ(hot.pixel(21, 1), QColorOfRef(0xC56A31).rgb());  // the frame
    EXPECT_EQ(hot.pixel(8, 8), qRgb(0, 0xC0, 0));              // the check mark
    const QImage grey = Draw(menu, item, true, true, false);
    EXPECT_EQ(grey.pixel(100, 3), qRgb(255, 255, 255));  // disabled: no highlight

    MenuItemData sep;
    sep.type = 0;
    const QImage line = Draw(menu, sep, false, false, false, 4);
    EXPECT_EQ(line.pixel(60, 2), QColorOfRef(0xB8C2C5).rgb());  // middle of the inner area
}

TEST_F(Menu, ItemsBecomeActionsWithTheirIds) {
    CMyMenu menu(100, 20, skin);
    MenuItemData a, sep, b, hidden;
    a.text = "Start";
    sep.type = 0;
    b.text = "Stop";
    hidden.type = -1;
    menu.AppendItem(32771, &a, true);
    menu.AppendItem(0, &sep);
    menu.AppendItem(32772, &b, false, false);
    // A hidden item still gets an action, which keeps the action indices in step with the
    // AppendItem calls.
    menu.AppendItem(32773, &hidden);
    ASSERT_EQ(menu.actions().size(), 4);
    EXPECT_TRUE(menu.actions()[0]->isChecked());
    EXPECT_TRUE(menu.actions()[1]->isSeparator());
    EXPECT_FALSE(menu.actions()[2]->isEnabled());
    EXPECT_FALSE(menu.actions()[3]->isVisible());
    // The menu is never shown, so polishing is asked for here before the geometry is read.
    menu.ensurePolished();
    EXPECT_EQ(menu.actionGeometry(menu.actions()[0]).size(), QSize(100, 20));
    EXPECT_EQ(menu.actionGeometry(menu.actions()[1]).height(), 4);
}

// A text longer than the menu's width (another language's wording) widens
// the menu until every text fits where it is drawn; a short one leaves it.
TEST_F(Menu, ItemsWidenToTheirLongestText) {
    CMyMenu menu(90, 22, skin);
    MenuItemData shorter, longer;
    shorter.text = "Open";
    longer.text = "Remote Configuration of the channel";
    menu.AppendItem(1, &shorter);
    menu.AppendItem(2, &longer);
    menu.ensurePolished();
    const QRect item = menu.actionGeometry(menu.actions()[1]);
    EXPECT_GT(item.width(), 90);
    EXPECT_LE(menu.fontMetrics().horizontalAdvance(QString::fromStdString(longer.text)),
              menu.TextRect(item).width());

    // A fresh menu is needed, as the first has already widened.
    CMyMenu narrow(90, 22, skin);
    narrow.AppendItem(1, &shorter);
    narrow.ensurePolished();
    EXPECT_EQ(narrow.actionGeometry(narrow.actions()[0]).width(), 90);
}

}  // namespace
