#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

#include "multi_tree.h"
#include "tree_ctrl_bt.h"
#include "test_app.h"

namespace {

TEST(XTreeDrag, StartAndDropRules) {
    EXPECT_TRUE(XTreeCanBeginDrag(true, 10, false));
    EXPECT_FALSE(XTreeCanBeginDrag(true, 9, false));   // a quick click
    EXPECT_FALSE(XTreeCanBeginDrag(true, 500, true));  // a device item
    EXPECT_FALSE(XTreeCanBeginDrag(false, 500, false));

    const QRect target(100, 100, 400, 300);  // bottom edge at y = 399
    struct Case { int mode; bool inTree; QPoint at; int image, pane, want; } cases[] = {
        {0, false, {200, 200}, 3, 2, 2},
        {0, false, {200, 361}, 3, 2, 2},
        {0, false, {200, 362}, 3, 2, -1},   // inside the 38-pixel tool-bar strip
        {1, false, {200, 221}, 3, 1, 1},
        {1, false, {200, 222}, 3, 1, -1},   // the playback strip is 178 pixels
        {0, true, {200, 200}, 3, 2, -1},    // dropped on the tree itself
        {2, false, {200, 200}, 3, 2, -1},   // map mode
        {0, false, {200, 200}, 12, 2, -1},  // image 12 is never dropped
        {0, false, {200, 200}, 3, -1, -1},  // no pane there
        {0, false, {50, 200}, 3, 2, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XTreeDropPane(c.mode, c.inTree, target, c.at, c.image, c.pane), c.want)
            << c.mode << " " << c.at.y();
}

TEST(MultiTree, RangesAndCollapse) {
    test_app();
    CMultiTree tree;
    auto* a = new QTreeWidgetItem(&tree, QStringList("a"));
    auto* a1 = new QTreeWidgetItem(a, QStringList("a1"));
    auto* a2 = new QTreeWidgetItem(a, QStringList("a2"));
    auto* b = new QTreeWidgetItem(&tree, QStringList("b"));
    tree.expandAll();
    b->setSelected(true);
    tree.SelectRange(a2, a1, false);
    EXPECT_EQ(tree.GetSelectedCount(), 3);
    EXPECT_EQ(tree.GetFirstSelectedItem(), a1);
    EXPECT_EQ(tree.GetNextSelectedItem(a2), b);
    tree.SelectRange(a, a1, true);
    std::vector<QTreeWidgetItem*> sel;
    tree.GetSelectedList(sel);
    EXPECT_EQ(sel, (std::vector<QTreeWidgetItem*>{a, a1}));

    tree.setCurrentItem(a2, 0, QItemSelectionModel::NoUpdate);
    a->setSelected(false);
    tree.collapseItem(a);
    EXPECT_FALSE(a1->isSelected());
    EXPECT_EQ(tree.currentItem(), a);
    tree.SelectAllIgnore(true, b);
    EXPECT_TRUE(a->isSelected());
    EXPECT_FALSE(b->isSelected());
}

// A shown multi-select tree holding three top-level items, with room below them.
struct ThreeItems {
    ThreeItems() {
        tree.resize(200, 300);
        a = new QTreeWidgetItem(&tree, QStringList("a"));
        b = new QTreeWidgetItem(&tree, QStringList("b"));
        c = new QTreeWidgetItem(&tree, QStringList("c"));
        tree.show();
    }
    bool app = (test_app(), true);  // before any widget member
    CMultiTree tree;
    QTreeWidgetItem *a, *b, *c;
};

TEST(MultiTree, SelectionChangesCanBeVetoed) {
    ThreeItems t;
    CMultiTree& tree = t.tree;
    QTreeWidgetItem *a = t.a, *b = t.b, *c = t.c;
    std::vector<std::string> heard;
    tree.onSelChanging = [&](QTreeWidgetItem* i, bool on) {
        EXPECT_TRUE(tree.IsEmulatedNotify());
        heard.push_back("changing " + i->text(0).toStdString() + (on ? "+" : "-"));
        return i == b;  // b must keep its state
    };
    tree.onSelChanged = [&](QTreeWidgetItem* i, bool on) {
        heard.push_back("changed " + i->text(0).toStdString() + (on ? "+" : "-"));
    };
    tree.SelectAll(true);
    EXPECT_TRUE(a->isSelected());
    EXPECT_FALSE(b->isSelected());
    EXPECT_TRUE(c->isSelected());
    EXPECT_FALSE(tree.IsEmulatedNotify());
    EXPECT_EQ(heard, (std::vector<std::string>{"changing a+", "changed a+", "changing b+",
                                               "changing c+", "changed c+"}));
    // Ctrl+click on a selected item deselects it alone, and the parent hears of it.
    heard.clear();
    const QRect ra = tree.visualItemRect(a);
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, Qt::ControlModifier, ra.center());
    EXPECT_FALSE(a->isSelected());
    EXPECT_TRUE(c->isSelected());
    EXPECT_EQ(heard, (std::vector<std::string>{"changing a-", "changed a-"}));
    EXPECT_FALSE(tree.SetItemStateEx(b, true));
    EXPECT_FALSE(b->isSelected());
}

TEST(MultiTree, BandStates) {
    const std::vector<bool> touch{true, true, false, false};
    const std::vector<bool> before{true, false, true, false};
    EXPECT_EQ(MultiTreeBandStates(touch, before, false),
              (std::vector<bool>{true, true, true, false}));
    EXPECT_EQ(MultiTreeBandStates(touch, before, true),  // Ctrl flips what it touches
              (std::vector<bool>{false, true, true, false}));
    EXPECT_EQ(MultiTreeBandStates(touch, {}, false), (std::vector<bool>{true, true, false, false}));
}

TEST(MultiTree, BandSelectsWhatItTouches) {
    ThreeItems t;
    CMultiTree& tree = t.tree;
    QTreeWidgetItem *a = t.a, *b = t.b, *c = t.c;
    auto mouse = [&](QEvent::Type type, QPoint at, Qt::KeyboardModifiers mods = {}) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, at, tree.viewport()->mapToGlobal(at), Qt::LeftButton, held, mods);
        QApplication::sendEvent(tree.viewport(), &e);
    };
    const QPoint below(100, 250);  // beside every item
    const QPoint onB(150, tree.visualItemRect(b).center().y());
    a->setSelected(true);
    mouse(QEvent::MouseButtonPress, below);
    mouse(QEvent::MouseMove, onB);
    EXPECT_FALSE(a->isSelected());  // no modifier: the band starts afresh
    EXPECT_TRUE(b->isSelected() && c->isSelected());
    mouse(QEvent::MouseMove, QPoint(150, tree.visualItemRect(c).center().y()));
    EXPECT_FALSE(b->isSelected());  // left behind by the band
    mouse(QEvent::MouseButtonRelease, onB);
    EXPECT_TRUE(c->isSelected());

    // With Ctrl the band flips what it touches and leaves the rest.
    a->setSelected(true);
    mouse(QEvent::MouseButtonPress, below, Qt::ControlModifier);
    mouse(QEvent::MouseMove, onB, Qt::ControlModifier);
    EXPECT_TRUE(a->isSelected());
    EXPECT_TRUE(b->isSelected());
    EXPECT_FALSE(c->isSelected());
    // Escape ends the band with nothing selected.
    QTest::keyClick(&tree, Qt::Key_Escape);
    EXPECT_EQ(tree.GetSelectedCount(), 0);
    mouse(QEvent::MouseMove, below);
    EXPECT_EQ(tree.GetSelectedCount(), 0);  // the band is over
    // A plain click beside the items clears the selection.
    a->setSelected(true);
    mouse(QEvent::MouseButtonPress, below);
    mouse(QEvent::MouseButtonRelease, below);
    EXPECT_FALSE(a->isSelected());
}

TEST(MutiTreeCtrl, ChecksSpreadDownAndUp) {
    test_app();
    CMutiTreeCtrl tree;
    auto* root = tree.InsertItem("root");
    auto* mid = tree.InsertItem("mid", root);
    auto* plain = tree.InsertItem("no box", root, false);
    auto* leaf = tree.InsertItem("leaf", plain);
    auto* c1 = tree.InsertItem("c1", mid);
    auto* c2 = tree.InsertItem("c2", mid);
    auto* c3 = tree.InsertItem("c3", mid);

    tree.SetItemStateEx(c1, CMutiTreeCtrl::kChecked);
    EXPECT_EQ(tree.GetCheck(mid), CMutiTreeCtrl::kPartly);
    EXPECT_EQ(tree.GetCheck(root), CMutiTreeCtrl::kPartly);
    tree.SetItemStateEx(c2, CMutiTreeCtrl::kChecked);
    tree.SetItemStateEx(c3, CMutiTreeCtrl::kChecked);
    EXPECT_EQ(tree.GetCheck(mid), CMutiTreeCtrl::kChecked);
    // The walk up compares only siblings with boxes: the box-less item does not hold root back.
    EXPECT_EQ(tree.GetCheck(root), CMutiTreeCtrl::kChecked);
    EXPECT_EQ(tree.GetCheck(plain), CMutiTreeCtrl::kNoBox);

    tree.SetItemStateEx(root, CMutiTreeCtrl::kUnchecked);
    EXPECT_EQ(tree.GetCheck(c2), CMutiTreeCtrl::kUnchecked);
    EXPECT_EQ(tree.GetCheck(leaf), CMutiTreeCtrl::kUnchecked);  // reached through "no box"

    tree.SetItemStateEx(c1, CMutiTreeCtrl::kChecked);
    tree.setCurrentItem(mid);
    tree.show();
    QTest::keyClick(&tree, Qt::Key_Space);  // partly checked becomes checked
    EXPECT_EQ(tree.GetCheck(mid), CMutiTreeCtrl::kChecked);
    EXPECT_EQ(tree.GetCheck(c3), CMutiTreeCtrl::kChecked);
    QTest::keyClick(&tree, Qt::Key_Space);
    EXPECT_EQ(tree.GetCheck(c1), CMutiTreeCtrl::kUnchecked);
    EXPECT_EQ(c1->checkState(0), Qt::Unchecked);
}

TEST(XTreeCtrl, DropPostsRecordAndMode) {
    test_app();
    auto parent = window::create<window::RecordingWindow>();
    CXTreeCtrl tree;
    tree.SetNotify(parent->handle());
    tree.setGeometry(0, 0, 150, 300);
    auto* dev = new QTreeWidgetItem(&tree, QStringList("NVR"));
    auto* ch = new QTreeWidgetItem(dev, QStringList("Channel1"));
    tree.show();
    tree.workMode = [] { return 1; };
    tree.targetRect = [] { return QRect(2000, 0, 800, 600); };
    tree.paneAt = [](const QPoint& p) { return p.x() > 2400 ? 3 : 0; };
    QTest::qWait(12);
    EXPECT_FALSE(tree.BeginDrag(dev));
    ASSERT_TRUE(tree.BeginDrag(ch));
    EXPECT_FALSE(tree.EndDrag(QPoint(2500, 500)));  // in the playback tool strip
    ASSERT_TRUE(tree.BeginDrag(ch));
    ASSERT_TRUE(tree.EndDrag(QPoint(2500, 100)));
    ASSERT_TRUE(parent->wait_messages(1, 2000));
    const auto m = parent->messages().at(0);
    EXPECT_EQ(m.msg, WM_TREE_ITEM_DROPPED);
    EXPECT_EQ(m.lparam, 1);
    const auto* rec = reinterpret_cast<const CXTreeCtrl::DropRecord*>(m.wparam);
    EXPECT_EQ(rec->item, ch);
    EXPECT_EQ(rec->pane, 3);
    EXPECT_FALSE(tree.SetBkImage("/nonexistent.bmp"));
}

TEST(XTreeDrag, CursorAndPictureFollowTheDrop) {
    const QRect target(1000, 0, 800, 600);
    EXPECT_TRUE(XTreeDropAllowed(0, target, {1500, 550}, 3, false));
    EXPECT_FALSE(XTreeDropAllowed(0, target, {1500, 570}, 3, false));  // live tool strip
    EXPECT_FALSE(XTreeDropAllowed(1, target, {1500, 500}, 3, false));  // playback strip
    EXPECT_FALSE(XTreeDropAllowed(0, target, {1500, 100}, 12, false));
    EXPECT_FALSE(XTreeDropAllowed(2, target, {1500, 100}, 3, false));   // no map shown
    EXPECT_TRUE(XTreeDropAllowed(2, target, {1500, 590}, 12, true));

    test_app();
    CXTreeCtrl tree;
    tree.setGeometry(0, 0, 150, 300);
    auto* dev = new QTreeWidgetItem(&tree, QStringList("NVR"));
    auto* ch = new QTreeWidgetItem(dev, QStringList("Channel1"));
    tree.expandAll();
    tree.show();
    tree.workMode = [] { return 0; };
    tree.targetRect = [&] { return QRect(tree.mapToGlobal(QPoint(0, 0)) + QPoint(1000, 0), QSize(800, 600)); };
    QTest::qWait(12);
    ASSERT_TRUE(tree.BeginDrag(ch));
    const QPoint origin = tree.mapToGlobal(QPoint(0, 0));
    tree.DragMove(origin + QPoint(1500, 100));
    EXPECT_EQ(tree.DragCursor(), Qt::ArrowCursor);
    EXPECT_TRUE(tree.DragImage()->isVisible());
    EXPECT_EQ(tree.DragImage()->pos(), origin + QPoint(1496, 96));
    tree.DragMove(origin + QPoint(500, 100));
    EXPECT_EQ(tree.DragCursor(), Qt::ForbiddenCursor);
    tree.DragMove(tree.viewport()->mapToGlobal(tree.visualItemRect(dev).center()));
    EXPECT_FALSE(tree.DragImage()->isVisible());  // over the tree's own items
    tree.EndDrag(origin + QPoint(500, 100));
    EXPECT_FALSE(tree.DragImage()->isVisible());
}

TEST(TreeCtrlBT, SignsPicturesAndRows) {
    test_app();
    CTreeCtrlBT tree;
    EXPECT_FALSE(tree.SetCheckBitmaps(write_bmp("s_a.bmp", 11, 11, 0xFF000000),
                                      write_bmp("s_b.bmp", 12, 11, 0xFF000000)));
    EXPECT_FALSE(tree.HasSigns());
    EXPECT_TRUE(tree.SetCheckBitmaps(write_bmp("s_a.bmp", 11, 11, 0xFF000000),
                                     write_bmp("s_c.bmp", 11, 11, 0xFF202020)));
    auto* group = tree.InsertItemEx(nullptr, "System", "", 0xFFFFFF, 7);
    auto* page = tree.InsertItemEx(group, "Network", "/nonexistent/pic.bmp");
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(tree.HasPicture(page));
    auto* pic = tree.InsertItemEx(group, "Disk", write_bmp("pic.bmp", 16, 16, 0xFF00FF00));
    EXPECT_TRUE(tree.HasPicture(pic));
    EXPECT_EQ(group->data(0, Qt::UserRole).toLongLong(), 7);
    EXPECT_TRUE(CTreeCtrlBT::IsGroupRow(group));
    EXPECT_FALSE(CTreeCtrlBT::IsGroupRow(page));
}

}  // namespace
