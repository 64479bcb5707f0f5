// The controls on a real X server with real clicks and keys (see x_app.h).
#include <QAbstractButton>
#include <QLineEdit>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "combo_tree.h"
#include "ui/ui_window.h"
#include "window/testing/recording_window.h"
#include "x_app.h"

namespace {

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
        combo->AddString("Hall/Cam1");
        combo->AddString("Hall/Cam2");
        combo->ExpandAll(combo->FindString("Hall"));
        combo->SelectString("Gate");
        combo->ApplySelection();
        host->show();
        host->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    }
    std::vector<uint16_t> codes() {
        std::vector<uint16_t> out;
        for (auto& m : parent->messages()) out.push_back(ui::HIWORD(m.wparam));
        return out;
    }
    QWidget* button() { return combo->findChild<QAbstractButton*>(); }
    QPoint itemCentre(const std::string& path) {
        return combo->Tree()->visualItemRect(combo->FindString(path)).center();
    }
    // Opens the tree with a real click on the drop button.
    void open() {
        ASSERT_TRUE(xtest::click(button(), button()->rect().center()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return combo->GetDroppedState(); }, 2000));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(combo->DropWindow()));
    }
    std::shared_ptr<window::RecordingWindow> parent;
    std::unique_ptr<QWidget> host;
    ComboTree* combo = nullptr;
};

TEST_F(ComboTreeX, DropButtonAppliesTheClickedItem) {
    open();
    ASSERT_TRUE(xtest::click(combo->Tree()->viewport(), itemCentre("Hall/Cam2")));
    EXPECT_EQ(combo->GetItemPath(combo->GetCurSel()), "Hall/Cam2");
    EXPECT_TRUE(combo->GetDroppedState());
    // The button press goes to the open popup first; it applies and must not
    // open the tree again.
    ASSERT_TRUE(xtest::click(button(), button()->rect().center()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !combo->GetDroppedState(); }, 1000));
    QTest::qWait(100);
    EXPECT_FALSE(combo->GetDroppedState());
    EXPECT_FALSE(combo->DropWindow()->isVisible());
    EXPECT_EQ(combo->GetDisplayText(), "Hall(Cam2)");
    EXPECT_EQ(codes(),
              (std::vector<uint16_t>{CBN_SELENDOK, CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDOK}));
}

TEST_F(ComboTreeX, ParentClickCancelsAndKeysSelect) {
    open();
    ASSERT_TRUE(xtest::key("Down"));
    EXPECT_EQ(combo->GetItemPath(combo->GetCurSel()), "Hall");
    // A click on the dialog beside the control closes the tree unapplied.
    ASSERT_TRUE(xtest::click(host.get(), QPoint(300, 250)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !combo->GetDroppedState(); }, 1000));
    EXPECT_FALSE(combo->DropWindow()->isVisible());
    EXPECT_EQ(combo->GetItemPath(combo->GetCurSel()), "Gate");
    EXPECT_EQ(combo->GetDisplayText(), "Gate");

    // A click into the field applies, as the button does.
    open();
    ASSERT_TRUE(xtest::click(combo->Tree()->viewport(), itemCentre("Hall/Cam1")));
    ASSERT_TRUE(xtest::click(combo, QPoint(20, 11)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !combo->GetDroppedState(); }, 1000));
    EXPECT_EQ(combo->GetDisplayText(), "Hall(Cam1)");
    EXPECT_EQ(codes(),
              (std::vector<uint16_t>{CBN_SELENDOK, CBN_DROPDOWN, CBN_SELCHANGE, CBN_KILLFOCUS,
                                     CBN_SELENDCANCEL, CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDOK}));
}

}  // namespace
