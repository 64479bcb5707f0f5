/*
 * Checks how the left pane searches the device tree, reports the chosen channel and arranges the
 * tree, the PTZ panel and the playback bar. The fixture builds a small tree by hand, in which each
 * item carries its kind and number in two data roles, and hands it to the pane. The tests act
 * through the search box, window messages and the pane's methods, then compare the tree's current
 * item, the recorded callbacks and the widget geometry. The pane is 240 by 700 pixels, and the
 * fixed numbers in the layout test follow from that.
 */
#include "left_view_dlg.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QTreeWidget>

#include "panel_test_app.h"
#include "panel_texts.h"
#include "png_button.h"

namespace {

// The parent owns the new item and appends it as its last child, so the order of the calls is the
// order of the tree. Kind and number both sit in column 0.
QTreeWidgetItem* add(QTreeWidgetItem* parent, const char* text, TreeItemKind kind, int id) {
    auto* it = new QTreeWidgetItem(parent, QStringList{QString::fromUtf8(text)});
    it->setData(0, kTreeRoleKind, int(kind));
    it->setData(0, kTreeRoleId, id);
    return it;
}

struct LeftViewFixture : ::testing::Test {
    std::unique_ptr<CLeftViewDlg> pane;
    QWidget* panel = nullptr;
    QTreeWidget* tree = nullptr;
    QTreeWidgetItem *root = nullptr, *hall = nullptr, *gate = nullptr, *gate_ch = nullptr,
                    *yard = nullptr;

    void SetUp() override {
        panel_app();
        load_texts(1);
        pane = std::make_unique<CLeftViewDlg>(nullptr, skin_folder());
        panel = new QWidget;
        tree = new QTreeWidget(panel);
        // Root area (1) > area "Hall" (2) > device "Gate camera" (10) > channel 0;
        // root > device "Yard" (11).
        root = new QTreeWidgetItem(tree, QStringList{"Root"});
        root->setData(0, kTreeRoleKind, int(kTreeArea));
        root->setData(0, kTreeRoleId, 1);
        hall = add(root, "Hall", kTreeArea, 2);
        gate = add(hall, "Gate camera", kTreeDevice, 10);
        // A channel's number counts within its device, so it says nothing alone. The device number
        // comes from the parent item: selecting this one gives device 10, channel 0.
        gate_ch = add(gate, "Gate channel 1", kTreeChannel, 0);
        yard = add(root, "Yard", kTreeDevice, 11);
        pane->SetDeviceTreePanel(panel, tree);
        // Supplies the name shown in brackets after a search hit: area 2 gives "Hall", other
        // numbers give "Root".
        pane->area_name = [](int id) {
            return id == 2 ? std::string("Hall") : std::string("Root");
        };
        pane->widget()->resize(240, 700);
        // The pane is still hidden and gets no resize event, so the layout has to be run by hand.
        pane->on_size(240, 700);
    }
    std::vector<std::string> found() {
        std::vector<std::string> out;
        QComboBox* box = pane->item_as<QComboBox>(CLeftViewDlg::IDC_SEARCH_TEXT);
        for (int i = 0; i < box->count(); ++i) out.push_back(box->itemText(i).toStdString());
        return out;
    }
    void search(const char* text) {
        pane->item_as<QComboBox>(CLeftViewDlg::IDC_SEARCH_TEXT)->setEditText(text);
        pane->item_as<CPngButton>(CLeftViewDlg::IDC_SEARCH)->click();
    }
};

TEST_F(LeftViewFixture, SearchListsAreasAloneAndOthersWithTheirArea) {
    search("Hall");
    EXPECT_EQ(found(), (std::vector<std::string>{"Hall"}));
    EXPECT_EQ(tree->currentItem(), hall);
    search("Gate");
    // The text matches inside names, and the hits follow the tree's order. The channel shows the
    // area above its device, not the device. The first hit becomes the current item.
    EXPECT_EQ(found(), (std::vector<std::string>{"Gate camera(Hall)", "Gate channel 1(Hall)"}));
    EXPECT_EQ(tree->currentItem(), gate);
    search("Yard");
    EXPECT_EQ(found(), (std::vector<std::string>{"Yard(Root)"}));
    // Choosing an entry selects its item.
    search("Gate");
    pane->OnSearchSelected(1);
    EXPECT_EQ(tree->currentItem(), gate_ch);
}

TEST_F(LeftViewFixture, EmptyOrUnmatchedSearchKeepsTheSelection) {
    search("Gate");
    ASSERT_EQ(tree->currentItem(), gate);
    // An empty text does not count as a search: the two hits for "Gate" stay listed. A text
    // without a hit does empty the list, but leaves the tree's selection alone.
    search("");
    EXPECT_EQ(found().size(), 2u);  // nothing changed
    search("nothing like it");
    EXPECT_TRUE(found().empty());
    EXPECT_EQ(tree->currentItem(), gate);
}

TEST_F(LeftViewFixture, SelectedChannelAndPaneSelection) {
    int device = 0, channel = 0;
    tree->setCurrentItem(gate);
    // A device is not a channel, so there is nothing to report.
    EXPECT_FALSE(pane->GetSelectedDevice(&device, &channel));
    tree->setCurrentItem(gate_ch);
    ASSERT_TRUE(pane->GetSelectedDevice(&device, &channel));
    EXPECT_EQ(device, 10);
    EXPECT_EQ(channel, 0);

    std::vector<std::pair<int, int>> given;
    auto* ptz = new QWidget;
    ptz->resize(240, 180);
    pane->SetPtzPanel(ptz, [&](int d, int c) { given.emplace_back(d, c); });
    // The tree's own commands decide which chosen channel reaches the panel, not
    // the pane (they leave out offline devices and the playback).
    tree->setCurrentItem(gate);
    // The channel was already current further up, and selecting it again would signal no change;
    // the step over the device makes this a real one.
    tree->setCurrentItem(gate_ch);
    EXPECT_TRUE(given.empty());
    bool has_pane = false;
    // Fills in device 11 and channel 3 on both calls, so that only the returned flag can decide
    // whether they are passed on.
    pane->selected_pane = [&](int* d, int* c) {
        *d = 11;
        *c = 3;
        return has_pane;
    };
    pane->window_proc(CLeftViewDlg::WM_PANE_SELECTED, 0, 0);
    EXPECT_TRUE(given.empty());
    has_pane = true;
    pane->window_proc(CLeftViewDlg::WM_PANE_SELECTED, 0, 0);
    EXPECT_EQ(given, (std::vector<std::pair<int, int>>{{11, 3}}));
}

TEST_F(LeftViewFixture, WithoutAPtzPanelItsButtonSaysSo) {
    QWidget* button = pane->item(CLeftViewDlg::IDC_PTZ);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->toolTip().toStdString(), GetXmlString(kTextWindowNotAvailable));
    pane->SetPtzPanel(new QWidget, [](int, int) {});
    EXPECT_TRUE(button->isEnabled());
}

TEST_F(LeftViewFixture, LayoutFollowsTheMode) {
    // Children of a hidden window are not visible, so the visibility checks below need the pane
    // shown.
    pane->widget()->show();
    std::vector<bool> drags;
    pane->enable_drag = [&](bool on) { drags.push_back(on); };
    auto* ptz = new QWidget;
    ptz->setFixedHeight(180);
    auto* bar = new QWidget;
    pane->SetPtzPanel(ptz, [](int, int) {});
    pane->SetPlaybackBar(bar);
    pane->SetMode(1);
    EXPECT_EQ(bar->geometry().height(), CLeftViewDlg::kPlaybackBarHeight);
    // QRect::bottom() is the last row inside the rectangle: a bar that ends at height 700 gives
    // 699. The checks that add 1 compare that with the first row of the widget below.
    EXPECT_EQ(bar->geometry().bottom(), 699);
    EXPECT_EQ(panel->geometry().bottom() + 1, bar->geometry().top());
    EXPECT_TRUE(bar->isVisible());
    EXPECT_FALSE(ptz->isVisible());
    EXPECT_FALSE(pane->item(CLeftViewDlg::IDC_PTZ)->isVisible());

    pane->SetMode(0);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(ptz->isVisible());
    EXPECT_EQ(ptz->height(), 180);
    EXPECT_EQ(panel->geometry().bottom() + 1, ptz->geometry().top());
    // The search row and the list button stand above the tree.
    QWidget* search = pane->item(CLeftViewDlg::IDC_SEARCH);
    EXPECT_EQ(search->geometry().right(), 239);
    EXPECT_EQ(pane->item(CLeftViewDlg::IDC_SEARCH_TEXT)->geometry().right() + 1, search->x());
    EXPECT_EQ(panel->y(), search->height() + pane->item(CLeftViewDlg::IDC_LIST)->height());

    pane->TogglePtz();
    EXPECT_FALSE(ptz->isVisible());
    // With the panel hidden, the tree reaches down to the PTZ button.
    EXPECT_EQ(panel->geometry().bottom() + 1, pane->item(CLeftViewDlg::IDC_PTZ)->y());
    EXPECT_EQ(drags, (std::vector<bool>{true, true}));
    // Mode 2 moves nothing.
    const QRect before = panel->geometry();
    pane->SetMode(2);
    EXPECT_EQ(panel->geometry(), before);
}

}  // namespace
