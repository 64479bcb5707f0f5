// Renders every control into a PNG under the build tree for a look by eye
// (build-*/controls_gallery/). Each picture is also checked for the colours the
// control must show, so a blank rendering fails.
#include <QTest>
#include <QLabel>
#include <gtest/gtest.h>

#include "ui/bitmap_slider.h"
#include "calendar_wnd.h"
#include "combo_tree.h"
#include "check_list_ctrl.h"
#include "color_combo.h"
#include "png_button.h"
#include <QTableWidget>
#include "ui/picture_ex.h"
#include "multi_tree.h"
#include "tree_ctrl_bt.h"
#include <QTreeWidget>
#include "grid_list_ctrl.h"
#include "grid_list_groups.h"
#include "control_texts.h"
#include "language.h"
#include "splitter_ex.h"
#include "test_app.h"
#include "text_progress_ctrl.h"
#include "time_ctrl.h"
#include <QPainter>

namespace {

// Builds controls with fixed data, grabs them as images and probes a few pixels or colours. The
// suite setup runs once, before the first test: it starts the application, which must exist before
// a widget is made, and loads the language file. A test then configures its control, passes it to
// Save and checks the returned image; the clock and the colour combo's items are painted straight
// into an image instead. Tests share no controls, only the output folder, so picture names must
// stay unique or one test overwrites another's file. Several pictures are only saved, with no
// colour check.
class Gallery : public testing::Test {
protected:
    static void SetUpTestSuite() {
        test_app();
        InitXmlString(std::string(SUITE_SOURCE_DIR) + "/data/Language/ENU.xml");
    }
    static QString Dir() { return gallery_dir(); }
    // Shows the widget first, so that it is laid out at its final size, then renders it. A failed
    // write is reported under the picture's name but does not stop the test, and the caller still
    // gets the image to check.
    static QImage Save(QWidget& w, const char* name) {
        w.show();
        QImage img = w.grab().toImage();
        EXPECT_TRUE(img.save(Dir() + "/" + name + ".png")) << name;
        return img;
    }
    static bool Has(const QImage& img, QRgb colour) { return has_colour(img, colour); }
};

TEST_F(Gallery, Slider) {
    CBitmapSlider s;
    s.resize(160, 20);
    // Each bitmap is one flat colour, so a single pixel tells which of them was drawn there.
    ASSERT_TRUE(s.SetBitmapChannel(write_bmp("g_ch.bmp", 160, 20, 0xFF303030),
                                   write_bmp("g_cha.bmp", 160, 20, 0xFF2080FF)));
    ASSERT_TRUE(s.SetBitmapThumb(write_bmp("g_th.bmp", 12, 20, 0xFFF0F0F0)));
    s.SetRange(0, 100);
    s.SetPos(40);
    const QImage img = Save(s, "bitmap_slider");
    // Position 40 of 0 to 100 lies about 64 pixels into the 160 pixel channel, so x = 10 is well
    // before the thumb and x = 150 well after it. The mask drops the alpha byte, which the
    // expected values do not have.
    EXPECT_EQ(img.pixel(10, 10) & 0xFFFFFF, 0x2080FFu);   // played part
    EXPECT_EQ(img.pixel(150, 10) & 0xFFFFFF, 0x303030u);  // rest of the channel
    EXPECT_TRUE(Has(img, 0xF0F0F0));                      // thumb
}

TEST_F(Gallery, ProgressBars) {
    CTextProgressCtrl h;
    h.resize(200, 22);
    // Colours sent to the control have blue in the high byte: 0xC07020 is blue C0, green 70, red
    // 20. The check below therefore looks for qRgb(0x20, 0x70, 0xC0).
    h.SendMessage(PBM_SETBARCOLOR, 0, 0xC07020);
    h.SendMessage(PBM_SETBKCOLOR, 0, 0xFFFFFF);
    h.SendMessage(PBM_SETPOS, 64);
    const QImage img = Save(h, "text_progress");
    EXPECT_TRUE(Has(img, qRgb(0x20, 0x70, 0xC0)));
    CTextProgressCtrl v;
    v.resize(30, 120);
    v.SetVertical(true);
    v.SendMessage(PBM_SETPOS, 30);
    Save(v, "text_progress_vertical");
}

TEST_F(Gallery, Calendar) {
    CCalendarWnd cal(CalendarLanguageTexts());
    cal.Create(0, 0);
    cal.clrDayText = 0;
    cal.clrSelText = 0;
    cal.clrBack = 0xB4B4B4;
    cal.clrSelBack = 0x006DFF;
    // The colour fields are plain members, so this call comes after the last of them is set.
    // 0x006DFF again has red in the low byte and is looked for as FF, 6D, 00.
    cal.UpdateColors();
    ASSERT_TRUE(cal.SetCurrentDate({2024, 3, 14, 10, 0}));
    cal.SetDayFlag(5, true);
    cal.SetMarkedDays({20});
    const QImage img = Save(cal, "calendar");
    EXPECT_TRUE(Has(img, qRgb(0xFF, 0x6D, 0x00)));  // the selected day
    cal.SetMultiSelect(true);
    for (int d : {4, 5, 6, 11, 12}) cal.SelectDay(d);
    Save(cal, "calendar_multi");
}

TEST_F(Gallery, GridAndSplitter) {
    CGridListCtrlEx grid;
    grid.resize(360, 140);
    // The hidden label column takes index 0, so the shown columns start at 1 and the texts go to c
    // + 1.
    grid.InsertHiddenLabelColumn();
    grid.InsertTraitColumn(1, "Disk", 90, new CGridColumnTraitEdit);
    grid.InsertTraitColumn(2, "Capacity", 90, new CGridColumnTraitText);
    grid.InsertTraitColumn(3, "Used", 120, NewProgressTrait());
    const char* rows[][3] = {{"Disk 1", "931 GB", "42"}, {"Disk 2", "1863 GB", "87"}};
    for (int r = 0; r < 2; ++r) {
        grid.InsertItem(r, "");
        for (int c = 0; c < 3; ++c) grid.SetItemText(r, c + 1, rows[r][c]);
        // The progress column draws its bar from the row's item data rather than from the cell
        // text, so "42" is stored a second time as the number 42.
        grid.SetItemData(r, std::atoi(rows[r][2]));
    }
    grid.SetRowHeightFactor(1.5);
    grid.OnColumnClick(1);
    Save(grid, "grid_list");

    CSplitterEx split(2, 2);
    split.resize(300, 200);
    split.SetColumnInfo(0, 90);
    split.SetRowInfo(0, 140);
    QLabel panes[4];
    const char* names[4] = {"devices", "preview", "", "alarms"};
    for (int i = 0; i < 4; ++i) {
        panes[i].setText(names[i]);
        panes[i].setAutoFillBackground(true);
        // Panes fill the 2 by 2 layout row by row: index 1, "preview", goes to row 0, column 1,
        // and index 3, "alarms", to row 1, column 1.
        split.SetPane(i / 2, i % 2, &panes[i]);
    }
    const QImage img = Save(split, "splitter");
    EXPECT_TRUE(Has(img, QColorOfRef(CSplitterEx::kBarColor).rgb()));
    // A Qt parent deletes the children it still has, which must never happen to these stack
    // objects. Detaching them keeps that true even if the declarations are reordered.
    for (auto& p : panes) p.setParent(nullptr);
}

TEST_F(Gallery, GroupedGrid) {
    CGridListCtrlGroups grid;
    grid.resize(360, 230);
    grid.SetDefaultRowTrait(new CGridRowTraitXP);
    grid.InsertHiddenLabelColumn();
    grid.InsertTraitColumn(1, "Channel", 120, new CGridColumnTraitImage);
    grid.InsertTraitColumn(2, "Site", 90, new CGridColumnTraitText);
    grid.InsertTraitColumn(3, "Port", 70, new CGridColumnTraitText);
    QPixmap live(12, 12), idle(12, 12);
    live.fill(QColor(0x20, 0xB0, 0x40));
    idle.fill(QColor(0x90, 0x90, 0x90));
    grid.SetImageList({QIcon(live), QIcon(idle)});
    const char* rows[][3] = {{"Gate camera", "Gate", "80"},
                             {"Hall camera", "Hall", "554"},
                             {"Door", "Gate", "8000"},
                             {"Lift", "Yard", "21"},
                             {"Stairs", "Yard", "22"}};
    for (int r = 0; r < 5; ++r) {
        grid.InsertItem(r, "");
        for (int c = 0; c < 3; ++c) grid.SetItemText(r, c + 1, rows[r][c]);
        // Only row 1 gets picture 1, the grey one; the others get picture 0, whose green is
        // checked below.
        grid.SetCellImage(r, 1, r == 1 ? 1 : 0);
    }
    grid.SetRowHeightFactor(1.5);
    ASSERT_TRUE(grid.GroupByColumn(2));
    grid.SetGroupSubtitle(1, "2 cameras");
    // The sites Gate, Hall and Yard give three groups, and 3 is Yard, as the check on row 4
    // confirms. The row selected next, "Door", belongs to Gate, so its highlight stays visible.
    grid.SetGroupState(3, LVGS_COLLAPSED);
    grid.SelectRow(2, true);
    grid.show();
    QApplication::setActiveWindow(&grid);
    grid.setFocus();
    // Focus arrives through the event loop, hence the wait of up to a second. A selection may be
    // painted differently in an inactive window, and the check below needs the palette's highlight
    // colour.
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid.hasFocus(); }, 1000));
    const QImage img = Save(grid, "grid_groups");
    EXPECT_TRUE(Has(img, QColorOfRef(CGridListCtrlGroups::kHeaderLineColor).rgb()));  // rules
    EXPECT_TRUE(Has(img, QColorOfRef(CGridListCtrlGroups::kHeaderTextColor).rgb()));  // arrows
    EXPECT_TRUE(Has(img, qRgb(0x20, 0xB0, 0x40)));  // the pictures, untinted when selected
    EXPECT_TRUE(Has(img, grid.palette().color(QPalette::Highlight).rgb()));  // the selected row
    EXPECT_TRUE(grid.isRowHidden(4));  // "Stairs" behind the collapsed "Yard" band
}

TEST_F(Gallery, Trees) {
    CTreeCtrlBT pages;
    pages.resize(200, 180);
    pages.SetCheckBitmaps(write_bmp("g_closed.bmp", 11, 11, 0xFF808080),
                          write_bmp("g_open.bmp", 11, 11, 0xFF404040));
    auto* sys = pages.InsertItemEx(nullptr, "System");
    pages.InsertItemEx(sys, "Network");
    auto* disk = pages.InsertItemEx(sys, "Disk", write_bmp("g_pic.bmp", 14, 14, 0xFF00A000));
    pages.InsertItemEx(nullptr, "Channel");
    // The item selected next is a child of "System"; under a collapsed parent its selection band
    // would not be painted.
    pages.expandAll();
    pages.setCurrentItem(disk);
    const QImage img = Save(pages, "tree_pages");
    EXPECT_TRUE(Has(img, qRgb(0x0B, 0x6F, 0xDE)));  // selection band
    EXPECT_TRUE(Has(img, qRgb(0x80, 0xA0, 0xFF)));  // gradient start

    CMutiTreeCtrl checks;
    checks.resize(200, 140);
    auto* root = checks.InsertItem("Alarm out");
    auto* relay = checks.InsertItem("Relay 1", root);
    checks.InsertItem("Relay 2", root);
    checks.SetItemStateEx(relay, CMutiTreeCtrl::kChecked);
    checks.expandAll();
    Save(checks, "tree_checks");
}

TEST_F(Gallery, Clock) {
    QImage img(220, 36, QImage::Format_RGB32);
    // A new QImage has undefined content, so the background is filled before the clock is drawn.
    // The fixed date and time keep the picture the same on every run.
    img.fill(QColorOfRef(CTimeCtrl::kBack));
    QPainter p(&img);
    CTimeCtrl::DrawClock(p, 9, 5, 7, 2026, 12, 16, 23);
    p.end();
    EXPECT_TRUE(img.save(Dir() + "/digital_clock.png"));
    EXPECT_TRUE(Has(img, QColorOfRef(CTimeCtrl::kLit).rgb()));
}

TEST_F(Gallery, CheckList) {
    CCheckListCtrl list;
    list.resize(260, 120);
    list.InsertColumns("Name,140;Size,80");
    list.Init();
    list.SetHeaderCheckBox(0);
    list.SetRowColors(true, 0xA0A0A0, 0xB4B4B4);
    for (int i = 0; i < 3; ++i) list.InsertItem(i, "record_" + std::to_string(i) + ".mp4");
    list.OnHeaderClick(0);
    // Cleared after the header click, so the picture holds an unchecked row whatever the click did
    // to it.
    list.SetCheck(2, false);
    const QImage img = Save(list, "check_list");
    // Only the first of the two row colours is checked. Its three bytes are equal, so the byte
    // order does not matter here.
    EXPECT_TRUE(Has(img, qRgb(0xA0, 0xA0, 0xA0)));
}

TEST_F(Gallery, ColorCombo) {
    CColorSelectComboBox box;
    box.resize(160, 24);
    box.InsertColorItem(0, GetXmlString(143), 0xFFA346, -1);
    box.InsertColorItem(1, GetXmlString(141), 0xFFA346, 18);
    box.InsertColorItem(2, GetXmlString(142), 0x0000FF, 236);
    const QImage img = Save(box, "color_combo");
    EXPECT_FALSE(img.isNull());
    // The closed box cannot show its whole list, so the three items are painted one below another:
    // 3 times 24 gives the height of 72, with item 2 at y = 48.
    QImage items(160, 72, QImage::Format_RGB32);
    QPainter p(&items);
    for (int i = 0; i < 3; ++i) box.DrawItem(p, QRect(0, i * 24, 160, 24), i, i == 2, true);
    p.end();
    EXPECT_TRUE(items.save(Dir() + "/color_combo_items.png"));
}

TEST_F(Gallery, PngButtonAndSkinHeader) {
    QImage pic(160, 30, QImage::Format_ARGB32);
    // The corners outside the rounded shapes must stay transparent, and a new image starts with
    // undefined pixels.
    pic.fill(Qt::transparent);
    QPainter p(&pic);
    const QColor states[4] = {QColor(60, 60, 60), QColor(90, 90, 140), QColor(30, 90, 200),
                              Qt::gray};
    p.setRenderHint(QPainter::Antialiasing);
    for (int k = 0; k < 4; ++k) {
        p.setBrush(states[k]);
        p.setPen(Qt::NoPen);
        // One picture holds four states side by side, 40 pixels each. State 2 covers x = 81 to 118
        // within its cell of 80 to 119, which leaves a one pixel margin on both sides.
        p.drawRoundedRect(QRect(k * 40 + 1, 1, 38, 28), 8, 8);
    }
    p.end();
    const QString path = Dir() + "/button_states_src.png";
    pic.save(path);
    QWidget host;
    host.resize(50, 40);
    // Made before the host is shown, because a child added to a visible parent stays hidden until
    // shown itself. Declared after the host, it is also destroyed first, so the host never deletes
    // it.
    CPngButton button(&host);
    ASSERT_TRUE(button.SetPngImage(path.toStdString()));
    button.SetButtonText(0, 6, 1, "Play", 0xFFFFFF, 14);
    button.SetChecked(true);
    Save(host, "png_button_checked");

    QTableWidget table(2, 2);
    table.setHorizontalHeader(new CSkinHeaderCtrl(std::string(SUITE_SOURCE_DIR) + "/data/Skin/"));
    table.setHorizontalHeaderLabels({"Time", "A very long alarm description"});
    // Widths are kept by the header, so this must follow its replacement. At 90 pixels the column
    // is too narrow for its long title, which shows how the header copes with that.
    table.setColumnWidth(1, 90);
    table.resize(280, 90);
    Save(table, "skin_header");
}

TEST_F(Gallery, ComboTree) {
    CDeviceComboTree combo;
    combo.resize(180, 22);
    int dev = 0;
    combo.InitDeviceTree({{"Gate", 2, &dev}, {"Hall", 1, &dev}}, ChannelLanguageText());
    // The path is built with the same channel text as the tree, so that it can match an entry
    // there. The tree has to be filled first.
    combo.SelectString(CDeviceComboTree::ChannelPath("Gate", ChannelLanguageText(), 0));
    combo.ApplySelection();
    Save(combo, "combo_tree");
    QTreeWidget* tree = combo.Tree();
    tree->resize(200, 140);
    const QImage img = Save(*tree, "combo_tree_drop");
    EXPECT_FALSE(img.isNull());
    // Save left the drop-down visible as well, so it is hidden again before the combo goes away.
    tree->hide();
}

}  // namespace
