// The controls on a real X server with real clicks and keys (see x_app.h).
#include <QAbstractButton>
#include <QComboBox>
#include <QListView>
#include <QLineEdit>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QScreen>
#include <QVBoxLayout>

#include "ui/bitmap_slider.h"
#include "calendar_wnd.h"
#include "combo_tree.h"
#include "grid_list_ctrl.h"
#include <QStandardItemModel>

#include "control_texts.h"
#include "language.h"
#include "multi_tree.h"
#include "test_app.h"
#include "ui/ui_window.h"
#include "window/testing/recording_window.h"
#include "ui/testing/x_app.h"

namespace {

// Fixture with a ComboTree in a plain host widget and a recording window as its notification
// target, so that a test can check both what the control shows and which codes it sent. SetUp
// leaves "Gate" applied and the tree closed.
class ComboTreeX : public testing::Test {
protected:
    void SetUp() override {
        REQUIRE_X_SERVER();
        parent = window::create<window::RecordingWindow>();
        host = std::make_unique<QWidget>();
        host->setGeometry(100, 100, 400, 320);
        combo = new ComboTree(host.get());
        ASSERT_TRUE(combo->Create(QRect(20, 20, 160, 22), 200, 150, parent->handle(), 1033));
        combo->AddString("Gate");
        // The slash separates levels: "Hall" is never added by itself, yet it can be found and
        // selected as an item of its own.
        combo->AddString("Hall/Cam1");
        combo->AddString("Hall/Cam2");
        // Both cameras must be expanded rows, since an item under a collapsed parent has no visual
        // rectangle for itemCentre to aim at.
        combo->ExpandAll(combo->FindString("Hall"));
        combo->SelectString("Gate");
        // The CBN_SELENDOK at the head of both expected code lists is sent during this setup,
        // before the tree is first opened.
        combo->ApplySelection();
        host->show();
        host->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    }
    // The notification code travels in the high word of wparam. The recording isn't cleared
    // between steps, so the result lists the codes since SetUp in order.
    std::vector<uint16_t> codes() {
        std::vector<uint16_t> out;
        for (auto& m : parent->messages()) out.push_back(ui::HIWORD(m.wparam));
        return out;
    }
    QWidget* button() { return combo->findChild<QAbstractButton*>(); }
    // The point is in viewport coordinates, so the click has to go to Tree()->viewport() and not
    // to the tree itself.
    QPoint itemCentre(const std::string& path) {
        return combo->Tree()->visualItemRect(combo->FindString(path)).center();
    }
    // Opens the tree with a real click on the drop button.
    void open() {
        // A failed ASSERT leaves just this helper; the calling test is marked as failed but
        // carries on with its next line.
        ASSERT_TRUE(xtest::click(button(), button()->rect().center()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return combo->GetDroppedState(); }, 2000));
        // The dropped state alone doesn't say that the popup is on the screen, and a real click
        // needs a mapped window under the pointer.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(combo->DropWindow()));
    }
    // Declared before host and therefore destroyed after it, so the window whose handle the combo
    // was given outlives the combo.
    std::shared_ptr<window::RecordingWindow> parent;
    std::unique_ptr<QWidget> host;
    // Owned by host through the Qt parent link; it must not be deleted here.
    ComboTree* combo = nullptr;
};

TEST_F(ComboTreeX, DropButtonAppliesTheClickedItem) {
    open();
    // A click on an item moves the selection but neither applies it nor closes the tree, as the
    // next two checks show.
    ASSERT_TRUE(xtest::click(combo->Tree()->viewport(), itemCentre("Hall/Cam2")));
    EXPECT_EQ(combo->GetItemPath(combo->GetCurSel()), "Hall/Cam2");
    EXPECT_TRUE(combo->GetDroppedState());
    // The button press goes to the open popup first; it applies and must not
    // open the tree again.
    ASSERT_TRUE(xtest::click(button(), button()->rect().center()));
    // Everything the click did has been handled when it returns: a tree opened again by it
    // would be open now.
    EXPECT_FALSE(combo->GetDroppedState());
    EXPECT_FALSE(combo->DropWindow()->isVisible());
    EXPECT_EQ(combo->GetDisplayText(), "Hall(Cam2)");
    // In order: the setup, the opening, the item click, the applying button press. A tree that
    // opened again would add a second CBN_DROPDOWN.
    EXPECT_EQ(codes(),
              (std::vector<uint16_t>{CBN_SELENDOK, CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDOK}));
}

TEST_F(ComboTreeX, ParentClickCancelsAndKeysSelect) {
    open();
    // Down moves from "Gate" to the next row, which is the group "Hall" and not a camera.
    ASSERT_TRUE(xtest::key("Down"));
    EXPECT_EQ(combo->GetItemPath(combo->GetCurSel()), "Hall");
    // A click on the dialog beside the control closes the tree unapplied.
    ASSERT_TRUE(xtest::click(host.get(), QPoint(300, 250)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !combo->GetDroppedState(); }, 1000));
    EXPECT_FALSE(combo->DropWindow()->isVisible());
    // Cancelling takes the selection itself back to the applied item, not just the displayed text.
    EXPECT_EQ(combo->GetItemPath(combo->GetCurSel()), "Gate");
    EXPECT_EQ(combo->GetDisplayText(), "Gate");

    // A click into the field applies, as the button does.
    open();
    ASSERT_TRUE(xtest::click(combo->Tree()->viewport(), itemCentre("Hall/Cam1")));
    // 11 is half of the height of 22 given in SetUp, so the click lands in the middle of the
    // field.
    ASSERT_TRUE(xtest::click(combo, QPoint(20, 11)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !combo->GetDroppedState(); }, 1000));
    EXPECT_EQ(combo->GetDisplayText(), "Hall(Cam1)");
    // The first opening ends with CBN_KILLFOCUS and CBN_SELENDCANCEL, the second with
    // CBN_SELENDOK. Going back to "Gate" sends no CBN_SELCHANGE of its own.
    EXPECT_EQ(codes(),
              (std::vector<uint16_t>{CBN_SELENDOK, CBN_DROPDOWN, CBN_SELCHANGE, CBN_KILLFOCUS,
                                     CBN_SELENDCANCEL, CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDOK}));
}

// The changed controls on the X server in both languages, written to
// <build>/controls_gallery/x11_<language>.png (the whole screen) to be looked at.
TEST(GalleryX, ControlsInBothLanguages) {
    REQUIRE_X_SERVER();
    for (const char* lang : {"ENU", "CHS"}) {
        // The language is loaded before the widgets are built, because their texts are fetched
        // while they are being filled.
        InitXmlString(std::string(SUITE_SOURCE_DIR) + "/data/Language/" + lang + ".xml");
        QWidget win;
        win.setGeometry(0, 0, 1000, 700);
        auto* cal = new CCalendarWnd(CalendarLanguageTexts(), &win);
        cal->Create(10, 10);
        cal->clrDayText = 0x000000;
        cal->UpdateColors();
        // A fixed date keeps the calendar the same from one run to the next.
        cal->SetCurrentDate({2024, 3, 14});

        auto* grid = new CGridListCtrlEx(&win);
        grid->setGeometry(380, 10, 520, 150);
        // The hidden column takes index 0, which is why the visible ones are numbered from 1.
        grid->InsertHiddenLabelColumn();
        grid->InsertTraitColumn(1, GetXmlString(1038), 130, new CGridColumnTraitText);
        auto* level = new CGridColumnTraitCombo;
        // The number serves both as the value of the choice and as the id of its text.
        for (int k : {1070, 1071}) level->AddItem(k, GetXmlString(k));
        grid->InsertTraitColumn(2, GetXmlString(1064), 110, level);
        grid->InsertTraitColumn(3, "%", 180, NewProgressTrait());
        const int details[] = {1078, 1079, 1080, 1086};
        // Stored as row data for the progress column, whose text is "-" in all four rows. 42 and
        // 100 are within a percentage; 101 and -1 lie outside it.
        const intptr_t done[] = {42, 100, 101, -1};
        for (int r = 0; r < 4; ++r) {
            grid->InsertItem(r, "");
            grid->SetItemText(r, 1, GetXmlString(details[r]));
            grid->SetItemText(r, 2, GetXmlString(r % 2 ? 1071 : 1070));
            grid->SetItemText(r, 3, "-");
            grid->SetItemData(r, done[r]);
        }
        grid->OnColumnClick(1);

        auto* tree = new CXTreeCtrl(&win);
        auto* tree_items = new QStandardItemModel(tree);
        tree->setModel(tree_items);
        tree->setGeometry(380, 180, 200, 160);
        tree->setHeaderHidden(true);
        const std::string tile = write_bmp("x11_tile.bmp", 16, 16, 0xFF3070A0, 0xFFC08030);
        tree->SetBkImage(tile);
        auto* dev = new QStandardItem(QString::fromStdString(GetXmlString(48)));
        tree_items->appendRow(dev);
        auto* cam = new QStandardItem(QString::fromStdString(GetXmlString(1075)));
        dev->appendRow(cam);
        dev->appendRow(new QStandardItem(QString::fromStdString(GetXmlString(1077))));
        tree->expandAll();
        // An item has a valid index only once it belongs to a model; cam does so through dev,
        // which was appended first.
        tree->SetItemStateEx(cam->index(), true);

        auto* slider = new CBitmapSlider(&win);
        slider->setGeometry(600, 190, 200, 20);
        slider->SetBitmapChannel(write_bmp("x11_ch.bmp", 200, 20, 0xFF404040));
        slider->SetBitmapThumb(write_bmp("x11_th.bmp", 10, 20, 0xFFE0E0E0));
        slider->SetPos(30);

        auto* combo = new CDeviceComboTree(&win);
        combo->Create(QRect(600, 240, 200, 22), 220, 160, nullptr, 1);
        int device = 0;
        combo->InitDeviceTree({{"NVR", 3, &device}}, ChannelLanguageText());
        // The path names an item that InitDeviceTree creates, so the selection has to follow it.
        combo->SelectString(CDeviceComboTree::ChannelPath("NVR", GetXmlString(48), 0));
        combo->ApplySelection();
        win.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&win));
        combo->OpenDrop();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(combo->DropWindow()));
        // Exposed means mapped, not fully painted; the pause lets the drawing reach the screen
        // before the grab.
        QTest::qWait(100);
        // Window 0 is the whole screen. The drop-down is a window of its own and would be missing
        // from a grab of win.
        const QImage screen = win.screen()->grabWindow(0).toImage();
        EXPECT_TRUE(screen.save(gallery_dir() + "/x11_" + lang + ".png")) << lang;
        EXPECT_TRUE(has_colour(screen, qRgb(0, 0xFF, 0))) << lang;  // the progress bar
        EXPECT_TRUE(has_colour(screen, qRgb(0xFF, 0, 0))) << lang;  // the failed one
        combo->CancelDrop();
        // The choice editor of the grid with its drop-down open.
        ASSERT_TRUE(grid->StartCellEdit(0, 2));
        // The editor is looked up below the viewport and exists only after StartCellEdit has
        // succeeded.
        auto* box = grid->viewport()->findChild<QComboBox*>();
        ASSERT_NE(box, nullptr);
        box->showPopup();
        // The list is shown in a separate popup window, so the wait is for the top-level window of
        // the view.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box->view()->window()));
        QTest::qWait(100);
        EXPECT_TRUE(win.screen()->grabWindow(0).toImage().save(gallery_dir() + "/x11_" + lang +
                                                               "_choices.png"));
        box->hidePopup();
    }
}

}  // namespace
