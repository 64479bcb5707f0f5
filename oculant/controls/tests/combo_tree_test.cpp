/*
 * Tests the drop-down tree in two layers: plain functions for paths, check states and texts, then
 * the live control. The fixture gives each test a device combo and a recording window that
 * collects its notifications. Items are addressed by slash-separated paths, and a selection
 * becomes the display text only once it is applied. Some tests build a plain ComboTree of their
 * own, inside a host widget when focus or movement matters.
 */
#include <QLineEdit>
#include <QMouseEvent>
#include <QApplication>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "combo_tree.h"
#include "control_texts.h"
#include "language.h"
#include "test_app.h"
#include "ui/ui_window.h"

namespace {

TEST(ComboTreeLogic, PathsStatesAndText) {
    EXPECT_EQ(ComboTreeSplitPath("a/b/c"), std::make_pair(std::string("a"), std::string("b/c")));
    EXPECT_EQ(ComboTreeSplitPath("abc"), std::make_pair(std::string("abc"), std::string()));
    // States are 1 unchecked, 2 checked and 3 mixed. A parent takes the state its children share,
    // otherwise 3; a mixed child therefore makes its parent mixed too.
    EXPECT_EQ(ComboTreeParentState({2, 2}), 2);
    EXPECT_EQ(ComboTreeParentState({2, 1}), 3);
    EXPECT_EQ(ComboTreeParentState({1, 3}), 3);
    EXPECT_EQ(ComboTreeParentState({1, 1}), 1);
    struct Case {
        int cur, mode, want;
    } cases[] = {{1, 0, 2}, {3, 0, 2}, {2, 1, 1}, {1, 2, 2}, {2, 2, 1}, {3, 2, 1}, {3, 3, 3}};
    // The mode is a request, not a state: 0 checks, 1 unchecks, 2 toggles and 3 keeps what is
    // there. Toggling a mixed item unchecks it.
    for (auto c : cases) EXPECT_EQ(ComboTreeCheckState(c.cur, c.mode), c.want);
    EXPECT_EQ(ComboTreeDisplayText("NVR", "Channel2"), "NVR(Channel2)");
    EXPECT_EQ(ComboTreeDisplayText("", "NVR"), "NVR");
}

class Combo : public testing::Test {
protected:
    void SetUp() override {
        test_app();
        InitXmlString(std::string(SUITE_SOURCE_DIR) + "/data/Language/ENU.xml");
        parent = window::create<window::RecordingWindow>();
        combo = std::make_unique<CDeviceComboTree>();
        combo->Create(QRect(0, 0, 160, 22), 200, 200, parent->handle(), 1033);
        combo->show();
    }
    // The combo goes first, while the window whose handle it was given still exists.
    void TearDown() override { combo.reset(); }
    // Returns the notification codes in order of arrival. The low word must be 1033, so a test
    // that calls this has to create its tree with that id.
    std::vector<uint16_t> codes() {
        std::vector<uint16_t> out;
        for (auto& m : parent->messages()) {
            EXPECT_EQ(m.msg, ui::WM_COMMAND);
            EXPECT_EQ(ui::LOWORD(m.wparam), 1033);
            out.push_back(ui::HIWORD(m.wparam));
        }
        return out;
    }
    std::shared_ptr<window::RecordingWindow> parent;
    std::unique_ptr<CDeviceComboTree> combo;
};

TEST_F(Combo, DevicesAndChannels) {
    int a = 0, b = 0, c = 0;
    // The second "Gate" repeats an existing path and adds nothing: the selection below still
    // yields &a, not &c.
    combo->InitDeviceTree({{"Gate", 3, &a}, {"Site/NVR", 1, &b}, {"Gate", 3, &c}},
                          ChannelLanguageText());
    QTreeWidget* tree = combo->Tree();
    ASSERT_EQ(tree->topLevelItemCount(), 2);  // "Gate" once, "Site" nests "NVR"
    EXPECT_EQ(tree->topLevelItem(0)->childCount(), 3);
    const std::string ch = ChannelLanguageText();
    // Channels read from 1 in two digits, as the device tree names them: index 2 is the third.
    EXPECT_EQ(CDeviceComboTree::ChannelPath("Gate", ch, 2), "Gate/" + ch + "03");
    EXPECT_EQ(CDeviceComboTree::ChannelPath("Gate", ch, 99), "Gate/" + ch + "100");
    EXPECT_EQ(combo->FindString("Gate/" + ch + "00"), nullptr);
    EXPECT_EQ(combo->FindString("Gate/" + ch + "3"), nullptr);
    auto* item = combo->SelectString("Gate/" + ch + "03");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(combo->GetItemPath(item), "Gate/" + ch + "03");
    int channel = -1;
    EXPECT_EQ(combo->GetSelectedDevice(channel), &a);
    // The name counts from 1 and the index from 0, so "03" comes back as 2.
    EXPECT_EQ(channel, 2);
    combo->ApplySelection();
    EXPECT_EQ(combo->GetDisplayText(), "Gate(" + ch + "03)");
    ASSERT_NE(combo->SelectString("Site/NVR"), nullptr);  // a device, though nested
    EXPECT_EQ(combo->GetSelectedDevice(channel), &b);
    EXPECT_EQ(channel, 0);
    EXPECT_EQ(combo->AddString("Site/NVR"), nullptr);
    EXPECT_EQ(combo->FindString("Site/Nope"), nullptr);
    EXPECT_EQ(combo->FindString(""), nullptr);
    // "Site" is only a folder on the way to "NVR" and carries no device.
    combo->SelectString("Site");
    EXPECT_EQ(combo->GetSelectedDevice(channel), nullptr);
}

TEST_F(Combo, OpenApplyAndCancelNotify) {
    // Only clicks and keys in the tree tell of a selection change: the owner's
    // own SelectString and the restore of a cancel do not.
    QWidget host;
    // The host owns this tree and deletes it when the test ends. The fixture's combo shares its
    // owner and id, so it must stay untouched here or its codes would mix in.
    auto* tree = new ComboTree(&host);
    ASSERT_TRUE(tree->Create(QRect(0, 0, 160, 22), 200, 200, parent->handle(), 1033));
    host.show();
    tree->AddString("A/x");
    tree->AddString("A/y");
    tree->SelectString("A/x");
    tree->OpenDrop();
    EXPECT_TRUE(tree->GetDroppedState());
    tree->SelectString("A/y");
    QTest::keyClick(tree->Tree(), Qt::Key_Escape);
    EXPECT_FALSE(tree->GetDroppedState());
    EXPECT_EQ(tree->GetItemPath(tree->GetCurSel()), "A/x");

    tree->OpenDrop();
    tree->SelectString("A/y");
    host.move(host.pos() + QPoint(30, 0));  // the dialog moved: the control sees it itself
    EXPECT_FALSE(tree->GetDroppedState());
    EXPECT_EQ(tree->GetItemPath(tree->GetCurSel()), "A/x");

    tree->OpenDrop();
    QTest::keyClick(tree->Tree(), Qt::Key_Down);
    QTest::keyClick(tree->Tree(), Qt::Key_Return);
    EXPECT_EQ(tree->GetDisplayText(), "A(y)");
    // Eight codes are due: two for the open and Escape, three for the open and the move, which
    // adds a lost focus before the cancel, and three for the open, Down and Return.
    parent->wait_messages(8, 2000);
    EXPECT_EQ(codes(),
              (std::vector<uint16_t>{CBN_DROPDOWN, CBN_SELENDCANCEL, CBN_DROPDOWN, CBN_KILLFOCUS,
                                     CBN_SELENDCANCEL, CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDOK}));
}

TEST_F(Combo, TabAppliesAndMovesToTheNextStop) {
    QWidget host;
    auto* tree = new ComboTree(&host);
    ASSERT_TRUE(tree->Create(QRect(0, 0, 160, 22), 200, 200, parent->handle(), 1034));
    // Created after the tree, so it follows it in Qt's default tab order.
    auto* next = new QLineEdit(&host);
    next->move(0, 40);
    host.show();
    QApplication::setActiveWindow(&host);
    tree->AddString("A/x");
    tree->AddString("A/y");
    tree->setFocus();
    // Focus lands on a widget inside the combo, not on the combo itself, so the key below goes to
    // the widget that really has it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tree->isAncestorOf(QApplication::focusWidget()); }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), next);

    tree->setFocus();
    tree->OpenDrop();
    tree->SelectString("A/y");
    // With the list open, Tab applies the pending selection and closes it, where Escape would
    // restore the old one.
    QTest::keyClick(tree->Tree(), Qt::Key_Tab);
    EXPECT_FALSE(tree->GetDroppedState());
    EXPECT_EQ(tree->GetDisplayText(), "A(y)");
}

TEST_F(Combo, HoverTipOnlyForTextsWiderThanTheTree) {
    // The test is left plus width against the view's width: 10 + 190 reaches 200, 10 + 189 does
    // not.
    EXPECT_TRUE(ComboTreeTipNeeded(10, 190, 200));  // touching the edge counts
    EXPECT_FALSE(ComboTreeTipNeeded(10, 189, 200));
    combo->AddString("short");
    combo->AddString(std::string(80, 'W'));
    combo->OpenDrop();
    QWidget* view = combo->Tree()->viewport();
    auto hover = [&](int row) {
        const QRect r = combo->Tree()->visualItemRect(combo->Tree()->topLevelItem(row));
        QMouseEvent e(QEvent::MouseMove, r.center(), view->mapToGlobal(r.center()), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view, &e);
    };
    hover(0);
    EXPECT_TRUE(combo->TipText().isEmpty());
    // The text is set at once and only the window waits, so both are checked separately.
    hover(1);
    EXPECT_EQ(combo->TipText(), QString(80, 'W'));
    EXPECT_FALSE(combo->TipWindow()->isVisible());  // not before 200 ms
    EXPECT_TRUE(QTest::qWaitFor([&] { return combo->TipWindow()->isVisible(); }, 1000));
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(combo->TipWindow()->isVisible());
    hover(0);
    EXPECT_FALSE(combo->TipWindow()->isVisible());
}

TEST_F(Combo, CheckBoxesFollowRelatives) {
    ComboTree tree;
    ASSERT_TRUE(tree.SetHasCheckboxes(true));
    auto* x = tree.AddString("P/x");
    auto* y = tree.AddString("P/y");
    auto* p = tree.FindString("P");
    EXPECT_EQ(tree.GetCheck(x), 1);
    // Mode 0 on the parent checks both children as well.
    tree.SetCheck(p, 0);
    EXPECT_EQ(tree.GetCheck(x), 2);
    EXPECT_EQ(tree.GetCheck(y), 2);
    // Here 2 means toggle: y goes from checked to unchecked while x stays checked, which leaves
    // the parent mixed. Unchecking x next makes both children 1, and the parent follows.
    tree.SetCheck(y, 2);
    EXPECT_EQ(tree.GetCheck(p), 3);
    tree.SetCheck(x, 1);
    EXPECT_EQ(tree.GetCheck(p), 1);
    EXPECT_EQ(x->checkState(0), Qt::Unchecked);
    // Switching the boxes off again is refused, and the refusal is reported by the return value.
    EXPECT_FALSE(tree.SetHasCheckboxes(false));
}

}  // namespace
