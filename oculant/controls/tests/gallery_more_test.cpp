// The rest of the control gallery: tips, edits, links, image buttons, trees,
// the skinned menu, lists and labels. Each picture goes to
// <build>/controls_gallery/ and is checked for what the control must show.
#include <QLineEdit>
#include <QPainter>
#include <QStandardItemModel>
#include <QTest>
#include <QScrollBar>
#include <gtest/gtest.h>

#include "balloon_msg.h"
#include "check_list_ctrl.h"
#include "color_combo.h"
#include "ui/control_notify.h"
#include "img_button.h"
#include "multi_tree.h"
#include "my_menu.h"
#include "png_button.h"
#include "skin_list_ctrl.h"
#include "test_app.h"

namespace {

class GalleryMore : public testing::Test {
protected:
    static void SetUpTestSuite() { test_app(); }
    static QImage Save(QWidget& w, const char* name) {
        w.show();
        // ARGB: a see-through window keeps its alpha in the picture.
        QImage img = w.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_TRUE(img.save(gallery_dir() + "/" + name + ".png")) << name;
        return img;
    }
    static QRgb Rgb(uint32_t colorRef) { return QColorOfRef(colorRef).rgb(); }
    static QRgb At(const QImage& img, int x, int y) { return img.pixel(x, y) | 0xFF000000; }
    // Pixels of a colour inside a rectangle of the picture.
    static int Count(const QImage& img, const QRect& r, QRgb colour) {
        int n = 0;
        const QRect in = r & img.rect();
        for (int y = in.top(); y <= in.bottom(); ++y)
            for (int x = in.left(); x <= in.right(); ++x)
                n += (img.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
        return n;
    }
    // Pixels darker than mid grey: text strokes.
    static int Dark(const QImage& img, const QRect& r) {
        int n = 0;
        const QRect in = r & img.rect();
        for (int y = in.top(); y <= in.bottom(); ++y)
            for (int x = in.left(); x <= in.right(); ++x) n += qGray(img.pixel(x, y)) < 100;
        return n;
    }
};

TEST_F(GalleryMore, BalloonTips) {
    QWidget dialog;
    dialog.resize(240, 120);
    QLineEdit field(&dialog);
    field.setGeometry(20, 20, 200, 24);
    dialog.show();
    for (bool balloon : {true, false}) {
        g_BalloonTipsEnabled = balloon;
        ShowBalloonMsg("Device", "Choose a device first.", &field, &dialog, 2, true);
        QWidget* tip = BalloonMsgWindow();
        ASSERT_NE(tip, nullptr);
        const QImage img = Save(*tip, balloon ? "balloon_msg" : "balloon_msg_plain");
        const QPoint centre = field.mapToGlobal(field.rect().center());
        const QPoint bottomLeft = field.mapToGlobal(QPoint(0, field.height()));
        if (balloon) {
            // The stem, the middle of the top edge, points at the middle of the
            // field's lower edge: the balloon hangs below the field.
            EXPECT_NEAR(tip->x() + tip->width() / 2, centre.x(), 1);
            EXPECT_EQ(tip->y(), bottomLeft.y());
            // Rounded and with a stem: the corners and the top edge beside the
            // stem are see-through, the stem's point is drawn.
            EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);
            EXPECT_EQ(qAlpha(img.pixel(0, img.height() - 1)), 0);
            EXPECT_EQ(qAlpha(img.pixel(img.width() / 2 - 20, 2)), 0);
            EXPECT_GT(qAlpha(img.pixel(img.width() / 2, 1)), 0);
        } else {
            EXPECT_EQ(tip->pos(), bottomLeft);
            EXPECT_EQ(At(img, 0, 0), qRgb(0x76, 0x76, 0x76));  // a square frame
            EXPECT_EQ(At(img, img.width() - 1, img.height() - 1), qRgb(0x76, 0x76, 0x76));
        }
        // The box below the stem: the tip colour, the title and the text in it.
        const QRect box = QRect(0, balloon ? 10 : 0, img.width(), img.height() - (balloon ? 10 : 0))
                              .adjusted(3, 3, -3, -3);
        EXPECT_GT(Count(img, box, qRgb(0xFF, 0xFF, 0xE1)), box.width() * box.height() / 2);
        const QRect upper(box.left(), box.top(), box.width(), box.height() / 2);
        EXPECT_GT(Dark(img, upper), 10);
        EXPECT_GT(Dark(img, upper.translated(0, box.height() / 2)), 10);
        CloseBalloonMsg();
        EXPECT_EQ(BalloonMsgWindow(), nullptr);
    }
    g_BalloonTipsEnabled = true;
}

TEST_F(GalleryMore, PromptEdit) {
    CDLEdit edit;
    edit.resize(180, 26);
    edit.SetPromptText("Email address");
    const QImage prompt = Save(edit, "dl_edit_prompt");
    EXPECT_EQ(At(prompt, 0, 0), Rgb(0xC08B33));              // the frame
    EXPECT_EQ(At(prompt, 170, 13), qRgb(0xFF, 0xFF, 0xFF));  // white inside
    // The prompt in grey, nothing black.
    EXPECT_GT(Count(prompt, prompt.rect(), Rgb(0xC0C0C0)), 10);
    EXPECT_EQ(Dark(prompt, prompt.rect().adjusted(1, 1, -1, -1)), 0);

    edit.setText("user@example.org");
    edit.SetStyleFlags(3);
    QApplication::setActiveWindow(&edit);
    edit.setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit.hasFocus(); }, 1000));
    const QImage typed = Save(edit, "dl_edit_text_focused");
    EXPECT_GT(Dark(typed, typed.rect().adjusted(3, 3, -3, -3)), 10);  // black text
    EXPECT_LT(Count(typed, typed.rect(), Rgb(0xC0C0C0)), 5);          // no grey prompt
    EXPECT_EQ(At(typed, 0, 13), Rgb(0xC08B33));
    EXPECT_EQ(At(typed, 1, 13), qRgb(0xB8, 0xB8, 0xB8));  // the focus halo inside the frame
    EXPECT_EQ(At(typed, 90, 1), qRgb(0xB8, 0xB8, 0xB8));
}

TEST_F(GalleryMore, HyperLinks) {
    CHyperLink link;
    link.setText("Forgot password?");
    link.SetURL("http://127.0.0.1/reset");
    link.SetUnderline(1);
    const QImage fresh = Save(link, "hyperlink");
    // Underlined: one full pixel row in the link colour across the text.
    int longest = 0;
    for (int y = 0; y < fresh.height(); ++y)
        longest = std::max(longest, Count(fresh, QRect(0, y, fresh.width(), 1), Rgb(0xEE0000)));
    EXPECT_GT(longest, fresh.width() / 2);
    link.SetVisited(true);
    const QImage visited = Save(link, "hyperlink_visited");
    EXPECT_GT(Count(visited, visited.rect(), Rgb(0x8B1A55)), fresh.width() / 2);
    EXPECT_EQ(Count(visited, visited.rect(), Rgb(0xEE0000)), 0);
}

TEST_F(GalleryMore, ImageButton) {
    // Normal blue and hover green, with a red margin of 10 × 6 that the cut hides:
    // the shown part starts at the cut sizes.
    auto picture = [](QRgb face) {
        QImage img(90, 46, QImage::Format_ARGB32);
        img.fill(qRgb(0xFF, 0, 0));
        QPainter(&img).fillRect(10, 6, 80, 40, QColor::fromRgb(face));
        return img;
    };
    QImage corner(12, 12, QImage::Format_ARGB32);
    corner.fill(qRgb(0xF0, 0xC0, 0x20));
    CImgButton button(14);
    button.SetImages(picture(qRgb(0x20, 0x50, 0xC0)), picture(qRgb(0x20, 0xA0, 0x40)), 10, 6);
    button.SetCornerImages(corner, corner);
    button.SetCaption("Notice");
    EXPECT_EQ(button.size(), QSize(80, 40));
    const QImage normal = Save(button, "img_button");
    EXPECT_EQ(At(normal, 3, 3), qRgb(0x20, 0x50, 0xC0));
    EXPECT_EQ(Count(normal, normal.rect(), qRgb(0xFF, 0, 0)), 0);        // cut away
    EXPECT_EQ(Count(normal, normal.rect(), qRgb(0xF0, 0xC0, 0x20)), 0);  // no corner yet
    int light = 0;                                                       // the white caption
    for (int y = 0; y < normal.height(); ++y)
        for (int x = 0; x < normal.width(); ++x) light += qGray(normal.pixel(x, y)) > 200;
    EXPECT_GT(light, 20);

    button.setDown(true);  // pressed shows what hovering shows
    const QImage hot = Save(button, "img_button_hot");
    EXPECT_EQ(At(hot, 3, 3), qRgb(0x20, 0xA0, 0x40));
    EXPECT_EQ(At(hot, 79, 0), qRgb(0xF0, 0xC0, 0x20));  // corner at the top right
    EXPECT_EQ(At(hot, 68, 11), qRgb(0xF0, 0xC0, 0x20));
    EXPECT_EQ(At(hot, 67, 12), qRgb(0x20, 0xA0, 0x40));
}

// Selected rows show the selection band right of their text; the others the base.
void ExpectBands(const QImage& img, QTreeView& tree, const std::vector<QStandardItem*>& items,
                 const std::vector<bool>& selected, QRgb band, QRgb base) {
    const QPoint off = tree.viewport()->mapTo(&tree, QPoint(0, 0));
    for (size_t i = 0; i < items.size(); ++i) {
        const QRect r = tree.visualRect(items[i]->index()).translated(off);
        // The caret's focus frame may tint its band slightly.
        const QRgb got = img.pixel(r.right() - 3, r.center().y()), want = selected[i] ? band : base;
        EXPECT_NEAR(qRed(got), qRed(want), 6) << "row " << i;
        EXPECT_NEAR(qGreen(got), qGreen(want), 6) << "row " << i;
        EXPECT_NEAR(qBlue(got), qBlue(want), 6) << "row " << i;
    }
}

TEST_F(GalleryMore, MultiTreeSelection) {
    QStandardItemModel model;
    CMultiTree tree;
    tree.setModel(&model);
    tree.resize(200, 150);
    tree.setHeaderHidden(true);
    auto* gate = new QStandardItem("Gate");
    model.appendRow(gate);
    std::vector<QStandardItem*> rows{gate};
    for (const char* name : {"Camera 1", "Camera 2", "Camera 3"}) {
        rows.push_back(new QStandardItem(name));
        gate->appendRow(rows.back());
    }
    rows.push_back(new QStandardItem("Hall"));
    model.appendRow(rows.back());
    tree.expandAll();
    tree.SelectRange(rows[1]->index(), rows[2]->index(), true);
    tree.SetItemStateEx(rows[4]->index(), TVIS_FOCUSED | TVIS_SELECTED,
                        TVIS_FOCUSED | TVIS_SELECTED);
    tree.show();
    QApplication::setActiveWindow(&tree);
    tree.setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tree.hasFocus(); }, 1000));
    const QImage img = Save(tree, "multi_tree");
    EXPECT_EQ(tree.GetSelectedCount(), 3);
    ExpectBands(img, tree, rows, {false, true, true, false, true},
                tree.palette().color(QPalette::Active, QPalette::Highlight).rgb(),
                tree.palette().color(QPalette::Base).rgb());
}

TEST_F(GalleryMore, DeviceTreeOverTiledPicture) {
    // A 16 × 16 tile of four colours, so its repetition shows in the picture.
    QImage tile(16, 16, QImage::Format_RGB32);
    const QRgb quad[4] = {qRgb(0x40, 0xA0, 0x40), qRgb(0x20, 0x60, 0xC0), qRgb(0xC0, 0x80, 0x30),
                          qRgb(0x60, 0x30, 0x90)};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) tile.setPixel(x, y, quad[(y / 8) * 2 + x / 8]);
    const QString file = gallery_dir() + "/device_tree_tile.bmp";
    ASSERT_TRUE(tile.save(file));
    QStandardItemModel model;
    CXTreeCtrl tree;
    tree.setModel(&model);
    tree.resize(200, 160);
    tree.setHeaderHidden(true);
    ASSERT_TRUE(tree.SetBkImage(file.toStdString()));
    auto* dev = new QStandardItem("Gate");
    model.appendRow(dev);
    std::vector<QStandardItem*> rows{dev};
    for (const char* name : {"Camera 1", "Camera 2"}) {
        rows.push_back(new QStandardItem(name));
        dev->appendRow(rows.back());
    }
    tree.expandAll();
    tree.SetItemStateEx(rows[2]->index(), true);
    tree.show();
    QApplication::setActiveWindow(&tree);
    tree.setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tree.hasFocus(); }, 1000));
    const QImage img = Save(tree, "device_tree");

    const QPoint off = tree.viewport()->mapTo(&tree, QPoint(0, 0));
    const QSize vp = tree.viewport()->size();
    // Below the last row every pixel is the tile, laid from the view's corner.
    const int below = tree.visualRect(rows.back()->index()).bottom() + 2;
    int wrong = 0;
    for (int y = below; y < vp.height(); ++y)
        for (int x = 0; x < vp.width(); ++x)
            wrong += (img.pixel(off.x() + x, off.y() + y) | 0xFF000000) !=
                     quad[((y % 16) / 8) * 2 + (x % 16) / 8];
    EXPECT_EQ(wrong, 0);
    // The content lies darkened on the picture: no white is left, the
    // selection band is the highlight ANDed with 0xCFCDCD.
    EXPECT_EQ(Count(img, QRect(off, vp), qRgb(0xFF, 0xFF, 0xFF)), 0);
    const QRgb band =
        tree.palette().color(QPalette::Active, QPalette::Highlight).rgb() & 0xFFCDCDCF;
    const QRect sel = tree.visualRect(rows[2]->index()).translated(off);
    EXPECT_EQ(At(img, sel.right() - 3, sel.center().y()), band);
    // The selected row's text is drawn opaque: nothing of the tile shows
    // through it or its edges.
    int tileInBand = 0;
    for (int y = sel.top(); y <= sel.bottom(); ++y)
        for (int x = sel.left(); x <= sel.right(); ++x)
            for (QRgb q : quad) tileInBand += (img.pixel(x, y) | 0xFF000000) == q;
    EXPECT_EQ(tileInBand, 0);
    int text = 0;  // the white text, darkened like the rest of the content
    for (int y = sel.top(); y <= sel.bottom(); ++y)
        for (int x = sel.left(); x <= sel.right(); ++x)
            text += (img.pixel(x, y) | 0xFF000000) == 0xFFCDCDCFu;
    EXPECT_GT(text, 5);
    EXPECT_GT(Dark(img, tree.visualRect(rows[0]->index()).translated(off)), 5);  // its text
}

TEST_F(GalleryMore, SkinnedMenu) {
    const std::string strip = write_bmp("gallery_MenuBK.bmp", 20, 25, 0xFF3060A0);
    write_bmp("gallery_MenuCheck.bmp", 14, 14, 0xFF00C000);
    const std::string skin = strip.substr(0, strip.size() - std::string("MenuBK.bmp").size());
    CMyMenu menu(130, 25, skin);
    MenuItemData open, sep, record, remove, none;
    open.text = "Open";
    sep.type = 0;
    record.text = "Record";
    remove.text = "Delete";
    none.type = -1;
    menu.AppendItem(32771, &open, true);
    menu.AppendItem(0, &sep);
    QAction* rec = menu.AppendItem(32772, &record);
    menu.AppendItem(32773, &remove, false, false);
    menu.AppendItem(32774, &none);
    menu.popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    menu.setActiveAction(rec);
    const QImage img = Save(menu, "my_menu");
    menu.hide();
    ASSERT_EQ(img.size(), QSize(130, 25 + 4 + 25 + 25));  // no room for the sizeless item

    EXPECT_EQ(At(img, 5, 20), qRgb(0x30, 0x60, 0xA0));      // the strip
    EXPECT_EQ(At(img, 8, 8), qRgb(0, 0xC0, 0));             // "Open" checked
    EXPECT_EQ(At(img, 8, 29 + 8), qRgb(0x30, 0x60, 0xA0));  // "Record" is not
    EXPECT_EQ(At(img, 100, 4), qRgb(0xFF, 0xFF, 0xFF));     // "Open" not highlighted
    EXPECT_EQ(At(img, 60, 25 + 2), Rgb(0xB8C2C5));          // separator line
    // "Record" highlighted: frame one pixel into the text area, fill inside.
    const int top = 29;
    EXPECT_EQ(At(img, 21, top + 10), Rgb(0xC56A31));
    EXPECT_EQ(At(img, 60, top + 1), Rgb(0xC56A31));
    EXPECT_EQ(At(img, 128, top + 10), Rgb(0xC56A31));
    EXPECT_EQ(At(img, 120, top + 12), Rgb(0xE7CBBD));
    EXPECT_GT(Dark(img, QRect(20, top, 110, 25)), 10);  // black text
    // "Delete" disabled: white face, grey text.
    const QRect del(20, top + 25, 110, 25);
    EXPECT_EQ(Count(img, del, Rgb(0xE7CBBD)), 0);
    EXPECT_EQ(Dark(img, del), 0);
    EXPECT_GT(Count(img, del, Rgb(0xC0C0C0)), 5);
}

TEST_F(GalleryMore, SortListKeepsItsOrder) {
    CSortListCtrl list;
    list.resize(220, 120);
    ASSERT_EQ(list.InsertColumns("No.,50;Preset,90;Stay,60"), 1);
    ASSERT_EQ(list.columnCount(), 3);
    for (const auto& row : std::vector<std::vector<std::string>>{
             {"3", "Gate", "10"}, {"1", "Hall", "5"}, {"2", "Yard", "20"}})
        ASSERT_GE(list.AddItem(row), 0);
    list.show();
    QTest::mouseClick(list.horizontalHeader()->viewport(), Qt::LeftButton, {},
                      QPoint(list.horizontalHeader()->sectionViewportPosition(0) + 10, 5));
    const QImage img = Save(list, "sort_list");
    EXPECT_FALSE(list.horizontalHeader()->isSortIndicatorShown());
    const QPoint off = list.viewport()->mapTo(&list, QPoint(0, 0));
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(list.item(r, 0)->text().toStdString(),
                  std::vector<std::string>({"3", "1", "2"})[size_t(r)]);
        for (int c = 0; c < 3; ++c)
            EXPECT_GT(Dark(img, list.visualItemRect(list.item(r, c)).translated(off)), 3)
                << r << "," << c;
    }
    // Nothing drawn below the rows.
    const int end = list.visualItemRect(list.item(2, 0)).bottom() + off.y() + 2;
    EXPECT_EQ(Dark(img, QRect(off.x(), end, list.viewport()->width(), 20)), 0);
}

TEST_F(GalleryMore, ColumnPickerHidesAColumn) {
    auto fill = [](CListCtrl_Column_Picker& list, const std::string& columns,
                   const std::vector<std::vector<const char*>>& rows) {
        list.resize(300, 110);
        list.setFocusPolicy(Qt::NoFocus);  // no current-cell frame to tell the pictures apart
        list.InsertColumns(columns);
        list.setRowCount(int(rows.size()));
        for (int r = 0; r < int(rows.size()); ++r)
            for (int c = 0; c < int(rows[size_t(r)].size()); ++c)
                list.setItem(r, c, new QTableWidgetItem(rows[size_t(r)][size_t(c)]));
    };
    CListCtrl_Column_Picker picker, without;
    fill(picker, "Name,100;IP,90;Port,60;Channel,70",
         {{"Gate", "127.0.0.2", "8000", "4"}, {"Hall", "127.0.0.3", "8000", "16"}});
    fill(without, "Name,100;Port,60;Channel,70", {{"Gate", "8000", "4"}, {"Hall", "8000", "16"}});
    const QImage before = Save(picker, "column_picker_all");
    ASSERT_TRUE(picker.ShowColumn(1, false));
    // The scroll bar goes once the view has laid itself out again.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !picker.horizontalScrollBar()->isVisible(); }, 1000));
    const QImage hidden = Save(picker, "column_picker");
    // The hidden column leaves no trace: the list looks as if it never had it.
    EXPECT_TRUE(hidden == Save(without, "column_picker_without"));
    EXPECT_FALSE(hidden == before);
    ASSERT_TRUE(picker.ShowColumn(1, true));
    EXPECT_TRUE(QTest::qWaitFor([&] { return picker.horizontalScrollBar()->isVisible(); }, 1000));
    EXPECT_TRUE(Save(picker, "column_picker_all") == before);  // back in its place and width
}

TEST_F(GalleryMore, ColourLabels) {
    QWidget panel;
    panel.resize(220, 90);
    QPalette pal = panel.palette();
    pal.setColor(QPalette::Window, QColor(0x30, 0x40, 0x50));
    panel.setPalette(pal);
    panel.setAutoFillBackground(true);
    CColorStatic clear(&panel), solid(&panel), ignored(&panel);
    clear.setText("Transparent label");
    clear.SetTextColor(0x0000FF);
    solid.setText("Solid label");
    solid.SetTextColor(0xFF0000);
    solid.SetBkColor(0x00FFFF);
    ignored.setText("Still transparent");
    ignored.SetBkColor(1);
    const QRect rects[3] = {{10, 8, 200, 20}, {10, 34, 200, 20}, {10, 60, 200, 20}};
    clear.setGeometry(rects[0]);
    solid.setGeometry(rects[1]);
    ignored.setGeometry(rects[2]);
    const QImage img = Save(panel, "color_static");
    const QRgb back = qRgb(0x30, 0x40, 0x50);
    EXPECT_EQ(At(img, 205, 10), back);  // the panel shows through
    EXPECT_GT(Count(img, rects[0], Rgb(0x0000FF)), 5);
    EXPECT_EQ(At(img, 205, 36), Rgb(0x00FFFF));  // its own background
    EXPECT_GT(Count(img, rects[1], Rgb(0xFF0000)), 5);
    for (const QRect& r : {rects[0], rects[1]})  // the own text colours, never the default black
        EXPECT_EQ(Count(img, r, qRgb(0, 0, 0)), 0);
    EXPECT_TRUE(ignored.IsTransparent());
    EXPECT_EQ(At(img, 205, 62), back);
}

TEST_F(GalleryMore, ImageStatic) {
    QImage wide(200, 100, QImage::Format_RGB32);
    wide.fill(qRgb(0x40, 0x90, 0xD0));
    const QString file = gallery_dir() + "/show_static_src.png";
    ASSERT_TRUE(wide.save(file));
    CShowStaic keep, stretch;
    keep.resize(120, 120);
    stretch.resize(120, 120);
    ASSERT_TRUE(keep.SetImage(file.toStdString(), true));
    ASSERT_TRUE(stretch.SetImage(file.toStdString(), false));
    const QImage kept = Save(keep, "show_static_keep_aspect");
    // 120 × 60 in the middle, black bars above and below.
    EXPECT_EQ(At(kept, 60, 5), qRgb(0, 0, 0));
    EXPECT_EQ(At(kept, 60, 114), qRgb(0, 0, 0));
    EXPECT_EQ(At(kept, 0, 30), qRgb(0x40, 0x90, 0xD0));
    EXPECT_EQ(At(kept, 119, 89), qRgb(0x40, 0x90, 0xD0));
    EXPECT_EQ(At(kept, 60, 29), qRgb(0, 0, 0));
    EXPECT_EQ(At(kept, 60, 90), qRgb(0, 0, 0));
    const QImage full = Save(stretch, "show_static");
    EXPECT_EQ(Count(full, full.rect(), qRgb(0x40, 0x90, 0xD0)), 120 * 120);
}

}  // namespace
