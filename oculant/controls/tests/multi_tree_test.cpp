#include "multi_tree.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QTest>
#include <utility>

#include "test_app.h"
#include "tree_ctrl_bt.h"

namespace {

// A tree's items: a model of plain items, named by index for the tree.
struct Items {
    QStandardItemModel model;
    QStandardItem* add(QStandardItem* parent, const QString& text) {
        auto* item = new QStandardItem(text);
        (parent ? parent : model.invisibleRootItem())->appendRow(item);
        return item;
    }
    QModelIndex operator()(const QStandardItem* item) const {
        return item ? model.indexFromItem(item) : QModelIndex();
    }
};

bool Selected(const QAbstractItemView& view, const QModelIndex& i) {
    return view.selectionModel()->isSelected(i);
}
void SetSelected(QAbstractItemView& view, const QModelIndex& i, bool on) {
    view.selectionModel()->select(i,
                                  on ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
}

TEST(XTreeDrag, StartAndDropRules) {
    EXPECT_TRUE(XTreeCanBeginDrag(true, 10, false));
    EXPECT_FALSE(XTreeCanBeginDrag(true, 9, false));   // a quick click
    EXPECT_FALSE(XTreeCanBeginDrag(true, 500, true));  // a device item
    EXPECT_FALSE(XTreeCanBeginDrag(false, 500, false));

    const QRect target(100, 100, 400, 300);  // bottom edge at y = 399
    struct Case {
        int mode;
        bool inTree;
        QPoint at;
        int image, pane, want;
    } cases[] = {
        {0, false, {200, 200}, 3, 2, 2},
        {0, false, {200, 361}, 3, 2, 2},
        {0, false, {200, 362}, 3, 2, -1},  // inside the 38-pixel tool-bar strip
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
    Items I;
    CMultiTree tree;
    tree.setModel(&I.model);
    auto* a = I.add(nullptr, "a");
    auto* a1 = I.add(a, "a1");
    auto* a2 = I.add(a, "a2");
    auto* b = I.add(nullptr, "b");
    tree.expandAll();
    SetSelected(tree, I(b), true);
    tree.SelectRange(I(a2), I(a1), false);
    EXPECT_EQ(tree.GetSelectedCount(), 3);
    EXPECT_EQ(tree.GetFirstSelectedItem(), I(a1));
    EXPECT_EQ(tree.GetNextSelectedItem(I(a2)), I(b));
    tree.SelectRange(I(a), I(a1), true);
    std::vector<QModelIndex> sel;
    tree.GetSelectedList(sel);
    EXPECT_EQ(sel, (std::vector<QModelIndex>{I(a), I(a1)}));

    tree.selectionModel()->setCurrentIndex(I(a2), QItemSelectionModel::NoUpdate);
    SetSelected(tree, I(a), false);
    tree.collapse(I(a));
    EXPECT_FALSE(Selected(tree, I(a1)));
    EXPECT_EQ(tree.currentIndex(), I(a));
    tree.SelectAllIgnore(true, I(b));
    EXPECT_TRUE(Selected(tree, I(a)));
    EXPECT_FALSE(Selected(tree, I(b)));
}

// A shown multi-select tree holding three top-level items, with room below
// them, that records what the tree tells its parent.
template <class Tree>
struct TreeFixture {
    TreeFixture() {
        tree.resize(200, 300);
        tree.setModel(&I.model);
        a = I.add(nullptr, "a");
        b = I.add(nullptr, "b");
        c = I.add(nullptr, "c");
        tree.show();
        tree.onSelChanging = [this](const QModelIndex& i, bool on) {
            EXPECT_TRUE(tree.IsEmulatedNotify());
            heard.push_back("changing " + name(i) + (on ? "+" : "-"));
            return veto && i == I(veto);
        };
        tree.onSelChanged = [this](const QModelIndex& i, bool on) {
            heard.push_back("changed " + name(i) + (on ? "+" : "-"));
        };
        tree.onNotify = [this](int code, const QModelIndex& i, const QPoint& at) {
            heard.push_back("notify " + std::to_string(code) + " " + name(i));
            notifyPoint = at;
        };
    }
    static std::string name(const QModelIndex& i) {
        return i.isValid() ? i.data().toString().toStdString() : "-";
    }
    bool selected(const QStandardItem* i) const { return Selected(tree, I(i)); }
    void select(const QStandardItem* i, bool on = true) { SetSelected(tree, I(i), on); }
    // Only the notifications, in order.
    std::vector<std::string> notes() const {
        std::vector<std::string> out;
        for (const auto& h : heard)
            if (h.rfind("notify", 0) == 0) out.push_back(h);
        return out;
    }
    // The selected items' names in display order, then the caret: "ab|b".
    std::string state() const {
        std::string out;
        for (const QModelIndex& i : tree.VisibleItems())
            if (Selected(tree, i)) out += name(i);
        return out + "|" + name(tree.currentIndex());
    }
    // A point on the item's text (the rest of its row is free space).
    QPoint label(const QStandardItem* i) const {
        const QRect r = tree.visualRect(I(i));
        return QPoint(r.left() + 3, r.center().y());
    }
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers mods = {}, QPoint global = {}) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
        if (global.isNull()) global = tree.viewport()->mapToGlobal(at);
        QMouseEvent e(type, at, global, type == QEvent::MouseMove ? Qt::NoButton : button, held,
                      mods);
        QApplication::sendEvent(tree.viewport(), &e);
    }
    void click(const QStandardItem* i, Qt::KeyboardModifiers mods = {},
               Qt::MouseButton button = Qt::LeftButton) {
        mouse(QEvent::MouseButtonPress, label(i), button, mods);
        mouse(QEvent::MouseButtonRelease, label(i), button, mods);
    }
    void key(Qt::Key k, Qt::KeyboardModifiers mods = {}) { QTest::keyClick(&tree, k, mods); }

    bool app = (test_app(), true);  // before any widget member
    Items I;
    Tree tree;
    QStandardItem *a, *b, *c;
    QStandardItem* veto = nullptr;  // onSelChanging refuses this one
    std::vector<std::string> heard;
    QPoint notifyPoint;
};
using ThreeItems = TreeFixture<CMultiTree>;

const std::string kClick = "notify " + std::to_string(NM_CLICK) + " ";
const std::string kRClick = "notify " + std::to_string(NM_RCLICK) + " ";
const std::string kBeginDrag = "notify " + std::to_string(TVN_BEGINDRAG) + " ";
const std::string kBeginRDrag = "notify " + std::to_string(TVN_BEGINRDRAG) + " ";

TEST(MultiTree, SelectionChangesCanBeVetoed) {
    ThreeItems t;
    t.veto = t.b;  // b must keep its state
    t.tree.SelectAll(true);
    EXPECT_EQ(t.state(), "ac|-");
    EXPECT_FALSE(t.tree.IsEmulatedNotify());
    EXPECT_EQ(t.heard, (std::vector<std::string>{"changing a+", "changed a+", "changing b+",
                                                 "changing c+", "changed c+"}));
    // Ctrl+click on a selected item deselects it alone, and the parent hears of it.
    t.heard.clear();
    t.click(t.a, Qt::ControlModifier);
    EXPECT_EQ(t.state(), "c|a");
    EXPECT_EQ(t.heard, (std::vector<std::string>{"changing a-", "changed a-", kClick + "a"}));
    // A refused change keeps the item as it was; the click is still reported.
    t.heard.clear();
    t.veto = t.c;
    t.click(t.c, Qt::ControlModifier);
    EXPECT_EQ(t.state(), "c|c");
    EXPECT_EQ(t.heard, (std::vector<std::string>{"changing c-", kClick + "c"}));
    EXPECT_FALSE(t.tree.SetItemStateEx(t.I(t.c), false));
    EXPECT_EQ(t.tree.GetItemStateEx(t.I(t.c), TVIS_SELECTED | TVIS_FOCUSED),
              TVIS_SELECTED | TVIS_FOCUSED);
    EXPECT_EQ(t.tree.GetItemStateEx(t.I(t.c), TVIS_SELECTED), TVIS_SELECTED);
    // Moving the caret alone selects nothing.
    EXPECT_TRUE(t.tree.SetItemStateEx(t.I(t.b), TVIS_FOCUSED, TVIS_FOCUSED));
    EXPECT_EQ(t.state(), "c|b");
    EXPECT_TRUE(t.tree.SetItemStateEx(t.I(t.b), 0, TVIS_FOCUSED));
    EXPECT_EQ(t.state(), "c|-");
}

TEST(MultiTree, ClicksWithShiftAndCtrl) {
    struct Case {
        const char* what;
        Qt::KeyboardModifiers third;
        const char* want;
    } cases[] = {
        // c clicked, a Ctrl-clicked (the caret, the anchor cleared), then b:
        {"plain", {}, "b|b"},
        {"ctrl toggles", Qt::ControlModifier, "abc|b"},
        {"shift: range from the caret, only", Qt::ShiftModifier, "ab|b"},
        {"shift+ctrl: range added", Qt::ShiftModifier | Qt::ControlModifier, "abc|b"},
    };
    for (const Case& k : cases) {
        ThreeItems t;
        t.click(t.c);
        EXPECT_EQ(t.state(), "c|c");
        t.click(t.a, Qt::ControlModifier);
        EXPECT_EQ(t.state(), "ac|a");
        t.heard.clear();
        t.click(t.b, k.third);
        EXPECT_EQ(t.state(), k.want) << k.what;
        EXPECT_EQ(t.notes(), std::vector<std::string>{kClick + "b"}) << k.what;
    }
    // A second Shift-click keeps the first anchor.
    ThreeItems t;
    t.click(t.b);
    t.click(t.c, Qt::ShiftModifier);
    t.click(t.a, Qt::ShiftModifier);
    EXPECT_EQ(t.state(), "ab|a");
}

TEST(MultiTree, PressOnSelectionKeepsItUntilRelease) {
    ThreeItems t;
    t.tree.SelectAll(true);
    t.heard.clear();
    t.mouse(QEvent::MouseButtonPress, t.label(t.b));
    EXPECT_EQ(t.state(), "abc|b");  // still there to be dragged
    EXPECT_TRUE(t.heard.empty());
    t.mouse(QEvent::MouseButtonRelease, t.label(t.b));
    EXPECT_EQ(t.state(), "b|b");
    EXPECT_EQ(t.heard, (std::vector<std::string>{"changing a-", "changed a-", "changing c-",
                                                 "changed c-", kClick + "b"}));
    // A press on an unselected item drops the others at once.
    t.tree.SelectAll(true);
    t.tree.SetItemStateEx(t.I(t.b), false);
    t.mouse(QEvent::MouseButtonPress, t.label(t.b));
    EXPECT_EQ(t.state(), "b|b");
    t.mouse(QEvent::MouseButtonRelease, t.label(t.b));
    // The right button selects like a plain left press and reports a right click.
    t.tree.SelectAll(true);
    t.heard.clear();
    t.click(t.c, {}, Qt::RightButton);
    EXPECT_EQ(t.state(), "abc|c");
    EXPECT_EQ(t.notes(), std::vector<std::string>{kRClick + "c"});
    t.click(t.a, Qt::ControlModifier, Qt::RightButton);  // changes nothing but the anchor
    EXPECT_EQ(t.state(), "abc|c");
    t.click(t.b, Qt::ShiftModifier);
    EXPECT_EQ(t.state(), "ab|b");
}

TEST(MultiTree, DragPastTheDistanceBeginsADrag) {
    test_app();
    const int d = QApplication::startDragDistance();
    for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
        ThreeItems t;
        t.tree.SelectAll(true);
        t.heard.clear();
        const QPoint at = t.label(t.b);
        t.mouse(QEvent::MouseButtonPress, at, button);
        t.mouse(QEvent::MouseMove, at + QPoint(d, -d), button);  // not yet more than the distance
        EXPECT_TRUE(t.notes().empty());
        t.mouse(QEvent::MouseMove, at + QPoint(0, d + 1), button);
        EXPECT_EQ(t.notes(), std::vector<std::string>{
                                 (button == Qt::LeftButton ? kBeginDrag : kBeginRDrag) + "b"});
        EXPECT_EQ(t.notifyPoint, at);
        EXPECT_EQ(t.state(), "abc|b");  // the whole selection goes along
        t.mouse(QEvent::MouseMove, at + QPoint(0, 40), button);
        t.mouse(QEvent::MouseButtonRelease, at + QPoint(0, 40), button);
        EXPECT_EQ(t.notes().size(), 1u);  // and no click after it
        EXPECT_EQ(t.state(), "abc|b");
    }
    // With drag and drop disabled a drag only selects.
    ThreeItems t;
    t.tree.SetDragDropDisabled(true);
    t.mouse(QEvent::MouseButtonPress, t.label(t.a));
    t.mouse(QEvent::MouseMove, t.label(t.a) + QPoint(d + 1, 0));
    t.mouse(QEvent::MouseButtonRelease, t.label(t.a) + QPoint(d + 1, 0));
    EXPECT_TRUE(t.notes().empty());
    EXPECT_EQ(t.state(), "a|a");
}

TEST(MultiTree, ArrowKeys) {
    ThreeItems t;
    t.click(t.b);
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        const char* want;
    } steps[] = {
        {Qt::Key_Down, {}, "c|c"},
        {Qt::Key_Down, {}, "c|c"},  // nothing below: the caret stays
        {Qt::Key_Up, Qt::ShiftModifier, "bc|b"},
        {Qt::Key_Up, Qt::ShiftModifier, "abc|a"},
        {Qt::Key_Down, Qt::ShiftModifier, "bc|b"},
        {Qt::Key_Up, {}, "a|a"},
        {Qt::Key_Down, Qt::ControlModifier, "a|b"},  // only the caret moves
        {Qt::Key_Down, Qt::ControlModifier, "a|c"},
        {Qt::Key_Up, Qt::ShiftModifier, "ab|b"},  // from the anchor noted by the Ctrl keys
    };
    for (const Step& s : steps) {
        t.key(s.key, s.mods);
        EXPECT_EQ(t.state(), s.want) << s.want;
    }
    // Each change is asked for; a refused one leaves the item, the caret still moves.
    t.heard.clear();
    t.veto = t.c;
    t.key(Qt::Key_Down);
    EXPECT_EQ(t.state(), "|c");
    EXPECT_EQ(t.heard, (std::vector<std::string>{"changing a-", "changed a-", "changing b-",
                                                 "changed b-", "changing c+"}));
    // Other keys move the caret as the view does and take the selection along.
    t.veto = nullptr;
    t.tree.SetItemStateEx(t.I(t.c), true);
    t.key(Qt::Key_Home);
    EXPECT_EQ(t.state(), "a|a");
    t.key(Qt::Key_A, Qt::ControlModifier);  // no select-all key
    EXPECT_EQ(t.state(), "a|a");
}

TEST(MultiTree, BandStates) {
    const std::vector<bool> touch{true, true, false, false};
    const std::vector<bool> before{true, false, true, false};
    std::vector<bool> kept = before;
    EXPECT_EQ(MultiTreeBandStates(touch, kept, true, false),  // Ctrl flips what it touches
              (std::vector<bool>{false, true, true, false}));
    EXPECT_EQ(kept, before);
    EXPECT_EQ(MultiTreeBandStates({false, false, false, false}, kept, true, false), before);
    // With Shift a touched item is forgotten: once the band leaves it, it goes.
    EXPECT_EQ(MultiTreeBandStates(touch, kept, false, true),
              (std::vector<bool>{true, true, true, false}));
    EXPECT_EQ(kept, (std::vector<bool>{false, false, true, false}));
    EXPECT_EQ(MultiTreeBandStates({false, false, false, false}, kept, false, true),
              (std::vector<bool>{false, false, true, false}));
    std::vector<bool> none;  // nothing remembered: the band alone decides
    EXPECT_EQ(MultiTreeBandStates(touch, none, false, false),
              (std::vector<bool>{true, true, false, false}));
    EXPECT_FALSE(MultiTreeBeyondDrag({4, -4}, 4));
    EXPECT_TRUE(MultiTreeBeyondDrag({0, -5}, 4));
    EXPECT_TRUE(MultiTreeBeyondDrag({5, 0}, 4));
}

TEST(MultiTree, BandSelectsWhatItTouches) {
    ThreeItems t;
    CMultiTree& tree = t.tree;
    QStandardItem *a = t.a, *b = t.b, *c = t.c;
    const QPoint below(100, 250);  // beside every item
    const QPoint onB(150, tree.visualRect(t.I(b)).center().y());
    t.select(a);
    t.mouse(QEvent::MouseButtonPress, below);
    t.mouse(QEvent::MouseMove, onB);
    EXPECT_FALSE(t.selected(a));  // no modifier: the band starts afresh
    EXPECT_TRUE(t.selected(b) && t.selected(c));
    t.mouse(QEvent::MouseMove, QPoint(150, tree.visualRect(t.I(c)).center().y()));
    EXPECT_FALSE(t.selected(b));  // left behind by the band
    t.mouse(QEvent::MouseButtonRelease, onB);
    EXPECT_TRUE(t.selected(c));
    EXPECT_EQ(t.notes(), std::vector<std::string>{kClick + "-"});

    // With Ctrl the band flips what it touches and leaves the rest.
    t.heard.clear();
    t.select(a);
    t.mouse(QEvent::MouseButtonPress, below, Qt::LeftButton, Qt::ControlModifier);
    t.mouse(QEvent::MouseMove, onB, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_TRUE(t.selected(a));
    EXPECT_TRUE(t.selected(b));
    EXPECT_FALSE(t.selected(c));
    // Escape ends the band with nothing selected.
    t.key(Qt::Key_Escape);
    EXPECT_EQ(tree.GetSelectedCount(), 0);
    EXPECT_EQ(t.notes(), std::vector<std::string>{kClick + "-"});
    t.mouse(QEvent::MouseMove, below);
    EXPECT_EQ(tree.GetSelectedCount(), 0);  // the band is over
    t.mouse(QEvent::MouseButtonRelease, below);
    EXPECT_EQ(t.notes().size(), 1u);
    // With Shift the selection stays, but an item the band touched and left goes.
    t.select(a);
    t.mouse(QEvent::MouseButtonPress, below, Qt::LeftButton, Qt::ShiftModifier);
    t.mouse(QEvent::MouseMove, QPoint(150, tree.visualRect(t.I(a)).center().y()), Qt::LeftButton,
            Qt::ShiftModifier);
    EXPECT_EQ(t.state(), "abc|-");
    t.mouse(QEvent::MouseMove, QPoint(150, tree.visualRect(t.I(c)).center().y()), Qt::LeftButton,
            Qt::ShiftModifier);
    EXPECT_EQ(t.state(), "c|-");
    t.mouse(QEvent::MouseButtonRelease, below, Qt::LeftButton, Qt::ShiftModifier);
    // A row is its whole line: a band in the indentation left of the items touches them.
    t.mouse(QEvent::MouseButtonPress, QPoint(2, 250));
    t.mouse(QEvent::MouseMove, QPoint(2, tree.visualRect(t.I(b)).center().y()));
    EXPECT_EQ(t.state(), "bc|-");
    t.mouse(QEvent::MouseButtonRelease, QPoint(2, 250));
    // A plain right click below the items clears the selection too.
    t.heard.clear();
    t.select(a);
    t.mouse(QEvent::MouseButtonPress, below, Qt::RightButton);
    t.mouse(QEvent::MouseButtonRelease, below, Qt::RightButton);
    EXPECT_FALSE(t.selected(a));
    EXPECT_EQ(t.notes(), std::vector<std::string>{kRClick + "-"});
    // A parent may delete an item while the band runs; the band goes on without it.
    tree.onSelChanged = [&](const QModelIndex& i, bool) {
        if (c && i == t.I(a)) t.I.model.removeRow(std::exchange(c, nullptr)->row());
    };
    t.mouse(QEvent::MouseButtonPress, below);
    t.mouse(QEvent::MouseMove, QPoint(150, 2));
    t.mouse(QEvent::MouseMove, onB);
    t.mouse(QEvent::MouseButtonRelease, onB);
    EXPECT_EQ(t.state(), "b|-");
}

TEST(MultiTree, ButtonBoxAndDoubleClickBelongToTheView) {
    ThreeItems t;
    auto* child = t.I.add(t.a, "a1");
    t.tree.expandAll();
    t.click(child);
    EXPECT_EQ(t.state(), "a1|a1");
    // The button left of the text is the view's own: it folds without selecting.
    const QRect row = t.tree.visualRect(t.I(t.a));
    const QPoint button(row.left() - t.tree.indentation() / 2, row.center().y());
    t.heard.clear();
    t.mouse(QEvent::MouseButtonPress, button);
    t.mouse(QEvent::MouseButtonRelease, button);
    EXPECT_FALSE(t.tree.isExpanded(t.I(t.a)));
    EXPECT_TRUE(t.notes().empty());
    EXPECT_EQ(t.state(), "|a");  // the hidden caret moved to its parent
    // A check box is the view's too: it toggles, and the selection stays.
    t.c->setCheckable(true);
    t.c->setCheckState(Qt::Unchecked);
    const QPoint box = TreeCheckBoxRect(&t.tree, t.I(t.c)).center();
    t.mouse(QEvent::MouseButtonPress, box);
    t.mouse(QEvent::MouseButtonRelease, box);
    EXPECT_EQ(t.c->checkState(), Qt::Checked);
    EXPECT_EQ(t.state(), "|a");
    EXPECT_TRUE(t.notes().empty());
    int doubles = 0;
    QObject::connect(&t.tree, &QAbstractItemView::doubleClicked,
                     [&](const QModelIndex& i) { doubles += i == t.I(t.a); });
    t.click(t.a);
    t.mouse(QEvent::MouseButtonDblClick, t.label(t.a));
    t.mouse(QEvent::MouseButtonRelease, t.label(t.a));
    EXPECT_TRUE(t.tree.isExpanded(t.I(t.a)));
    EXPECT_EQ(doubles, 1);
    EXPECT_EQ(t.notes(), std::vector<std::string>{kClick + "a"});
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

    EXPECT_FALSE(tree.SetItemStateEx(c1, 4));  // no such box state: nothing changes
    EXPECT_EQ(tree.GetCheck(c1), CMutiTreeCtrl::kUnchecked);
    EXPECT_TRUE(tree.SetItemStateEx(c1, CMutiTreeCtrl::kChecked));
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
    tree.expandAll();
    tree.show();
    // A press on a box toggles at once; its release does not toggle again.
    auto mouse = [&](QEvent::Type type, QPoint at) {
        QMouseEvent e(type, at, tree.viewport()->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, {});
        QApplication::sendEvent(tree.viewport(), &e);
    };
    const QRect box = TreeCheckBoxRect(&tree, c2);
    mouse(QEvent::MouseButtonPress, box.center());
    EXPECT_EQ(tree.GetCheck(c2), CMutiTreeCtrl::kChecked);
    mouse(QEvent::MouseButtonRelease, box.center());
    EXPECT_EQ(tree.GetCheck(c2), CMutiTreeCtrl::kChecked);
    EXPECT_EQ(c2->checkState(0), Qt::Checked);
    const QPoint text(box.right() + 12, box.center().y());
    mouse(QEvent::MouseButtonPress, text);
    mouse(QEvent::MouseButtonRelease, text);
    EXPECT_EQ(tree.GetCheck(c2), CMutiTreeCtrl::kChecked);
    mouse(QEvent::MouseButtonPress, box.center());
    mouse(QEvent::MouseButtonRelease, box.center());
    EXPECT_EQ(tree.GetCheck(c2), CMutiTreeCtrl::kUnchecked);
    tree.setCurrentItem(mid);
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
    Items I;
    CXTreeCtrl tree;
    tree.setModel(&I.model);
    tree.SetNotify(parent->handle());
    tree.setGeometry(0, 0, 150, 300);
    auto* dev = I.add(nullptr, "NVR");
    auto* ch = I.add(dev, "Channel1");
    tree.show();
    tree.workMode = [] { return 1; };
    tree.targetRect = [] { return QRect(2000, 0, 800, 600); };
    tree.paneAt = [](const QPoint& p) { return p.x() > 2400 ? 3 : 0; };
    QTest::qWait(12);
    EXPECT_FALSE(tree.BeginDrag(I(dev)));
    ASSERT_TRUE(tree.BeginDrag(I(ch)));
    EXPECT_FALSE(tree.EndDrag(QPoint(2500, 500)));  // in the playback tool strip
    ASSERT_TRUE(tree.BeginDrag(I(ch)));
    ASSERT_TRUE(tree.EndDrag(QPoint(2500, 100)));
    ASSERT_TRUE(parent->wait_messages(1, 2000));
    const auto m = parent->messages().at(0);
    EXPECT_EQ(m.msg, WM_TREE_ITEM_DROPPED);
    EXPECT_EQ(m.lparam, 1);
    const auto* rec = reinterpret_cast<const CXTreeCtrl::DropRecord*>(m.wparam);
    EXPECT_EQ(rec->item, I(ch));
    EXPECT_EQ(rec->pane, 3);
    EXPECT_FALSE(tree.SetBkImage("/nonexistent.bmp"));

    // A channel deleted while it is dragged (its device went away) is dropped nowhere.
    ASSERT_TRUE(tree.BeginDrag(I(ch)));
    I.model.removeRow(ch->row(), I(dev));
    EXPECT_FALSE(rec->item.isValid());  // the posted record no longer names it
    tree.DragMove(QPoint(2500, 100));
    EXPECT_EQ(tree.DragCursor(), Qt::ForbiddenCursor);
    EXPECT_FALSE(tree.EndDrag(QPoint(2500, 100)));
    EXPECT_FALSE(tree.IsDragging());
    QTest::qWait(20);
    EXPECT_EQ(parent->messages().size(), 1u);
}

TEST(XTreeCtrl, MouseDragFromTheBeginDragPath) {
    TreeFixture<CXTreeCtrl> t;
    auto parent = window::create<window::RecordingWindow>();
    t.tree.SetNotify(parent->handle());
    auto* ch = t.I.add(t.a, "Channel1");
    t.tree.expandAll();
    t.tree.workMode = [] { return 0; };
    t.tree.targetRect = [] { return QRect(2000, 0, 800, 600); };
    t.tree.paneAt = [](const QPoint&) { return 2; };
    const QPoint at = t.label(ch);
    const int d = QApplication::startDragDistance();
    // A device item has children: the begin-drag is taken and ignored.
    t.mouse(QEvent::MouseButtonPress, t.label(t.a));
    QTest::qWait(12);
    t.mouse(QEvent::MouseMove, t.label(t.a) + QPoint(0, d + 1));
    EXPECT_FALSE(t.tree.IsDragging());
    t.mouse(QEvent::MouseButtonRelease, t.label(t.a) + QPoint(0, d + 1));
    // A channel dragged out of the tree onto a pane is dropped there.
    t.mouse(QEvent::MouseButtonPress, at);
    QTest::qWait(12);
    t.mouse(QEvent::MouseMove, at + QPoint(d + 1, 0));
    ASSERT_TRUE(t.tree.IsDragging());
    EXPECT_TRUE(t.notes().empty());  // the tree keeps its own begin-drag
    t.mouse(QEvent::MouseMove, at + QPoint(300, 0), Qt::LeftButton, {}, QPoint(2100, 100));
    EXPECT_EQ(t.tree.DragCursor(), Qt::ArrowCursor);
    t.mouse(QEvent::MouseButtonRelease, at + QPoint(300, 0), Qt::LeftButton, {}, QPoint(2100, 100));
    EXPECT_FALSE(t.tree.IsDragging());
    EXPECT_TRUE(t.notes().empty());  // no click after a drag
    const auto m = settle(*parent, 1);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].msg, WM_TREE_ITEM_DROPPED);
    EXPECT_EQ(m[0].lparam, 0);
    EXPECT_EQ(t.tree.LastDrop().item, t.I(ch));
    EXPECT_EQ(t.tree.LastDrop().pane, 2);
    // The right button's drag is the parent's.
    t.mouse(QEvent::MouseButtonPress, at, Qt::RightButton);
    QTest::qWait(12);
    t.mouse(QEvent::MouseMove, at + QPoint(d + 1, 0), Qt::RightButton);
    EXPECT_FALSE(t.tree.IsDragging());
    EXPECT_EQ(t.notes(), std::vector<std::string>{kBeginRDrag + "Channel1"});
    t.mouse(QEvent::MouseButtonRelease, at + QPoint(d + 1, 0), Qt::RightButton);
}

TEST(XTreeCtrl, ContentLiesDarkenedOnTheTiledBackground) {
    // Plain: white shows the tile (from the window's corner), the rest is ANDed.
    QImage tile(2, 1, QImage::Format_RGB32);
    tile.setPixel(0, 0, 0xFF112233);
    tile.setPixel(1, 0, 0xFF445566);
    QImage tree(3, 1, QImage::Format_RGB32);
    tree.fill(Qt::white);
    tree.setPixel(2, 0, 0xFFFFFFFE);  // not quite white: content
    XTreeComposeBackground(tree, tile, QPoint(1, 0));
    EXPECT_EQ(tree.pixel(0, 0), 0xFF445566u);
    EXPECT_EQ(tree.pixel(1, 0), 0xFF112233u);
    EXPECT_EQ(tree.pixel(2, 0), 0xFFCDCDCEu);
    // With the picture on black: white that stayed white there is content
    // (a selected row's text) and lies opaque, darkened, on the tile.
    QImage onWhite(2, 1, QImage::Format_RGB32), onBlack(2, 1, QImage::Format_RGB32);
    onWhite.fill(Qt::white);
    onBlack.setPixel(0, 0, 0xFF000000);
    onBlack.setPixel(1, 0, 0xFFFFFFFF);
    XTreeComposeBackground(onWhite, tile, QPoint(0, 0), onBlack);
    EXPECT_EQ(onWhite.pixel(0, 0), 0xFF112233u);
    EXPECT_EQ(onWhite.pixel(1, 0), 0xFFCDCDCFu);

    test_app();
    Items I;
    CXTreeCtrl x;
    x.setModel(&I.model);
    x.resize(200, 200);
    auto* item = I.add(nullptr, "Channel1");
    x.show();
    x.SetItemStateEx(I(item), true);
    const QRect row = x.visualRect(I(item));
    const QPoint inBand(row.right() - 5, row.center().y());  // selected, beside the text
    const QImage plain = x.viewport()->grab().toImage();
    ASSERT_TRUE(x.SetBkImage(write_bmp("xtree_bk.bmp", 8, 8, 0xFF2080C0)));
    const QImage shown = x.viewport()->grab().toImage();
    EXPECT_EQ(shown.pixel(100, 150), 0xFF2080C0u);  // below the items
    EXPECT_EQ(shown.pixel(inBand), plain.pixel(inBand) & 0xFFCDCDCF);
    EXPECT_NE(plain.pixel(inBand) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_FALSE(x.SetBkImage("/nonexistent.bmp"));
    EXPECT_EQ(x.viewport()->grab().toImage().pixel(inBand), plain.pixel(inBand));
}

TEST(XTreeDrag, CursorAndPictureFollowTheDrop) {
    const QRect target(1000, 0, 800, 600);
    EXPECT_TRUE(XTreeDropAllowed(0, target, {1500, 550}, 3, false));
    EXPECT_FALSE(XTreeDropAllowed(0, target, {1500, 570}, 3, false));  // live tool strip
    EXPECT_FALSE(XTreeDropAllowed(1, target, {1500, 500}, 3, false));  // playback strip
    EXPECT_FALSE(XTreeDropAllowed(0, target, {1500, 100}, 12, false));
    EXPECT_FALSE(XTreeDropAllowed(2, target, {1500, 100}, 3, false));  // no map shown
    EXPECT_TRUE(XTreeDropAllowed(2, target, {1500, 590}, 12, true));

    test_app();
    Items I;
    CXTreeCtrl tree;
    tree.setModel(&I.model);
    tree.setGeometry(0, 0, 150, 300);
    auto* dev = I.add(nullptr, "NVR");
    auto* ch = I.add(dev, "Channel1");
    tree.expandAll();
    tree.show();
    tree.workMode = [] { return 0; };
    tree.targetRect = [&] {
        return QRect(tree.mapToGlobal(QPoint(0, 0)) + QPoint(1000, 0), QSize(800, 600));
    };
    QTest::qWait(12);
    ASSERT_TRUE(tree.BeginDrag(I(ch)));
    const QPoint origin = tree.mapToGlobal(QPoint(0, 0));
    tree.DragMove(origin + QPoint(1500, 100));
    EXPECT_EQ(tree.DragCursor(), Qt::ArrowCursor);
    EXPECT_TRUE(tree.DragImage()->isVisible());
    EXPECT_EQ(tree.DragImage()->pos(), origin + QPoint(1496, 96));
    tree.DragMove(origin + QPoint(500, 100));
    EXPECT_EQ(tree.DragCursor(), Qt::ForbiddenCursor);
    tree.DragMove(tree.viewport()->mapToGlobal(tree.visualRect(I(dev)).center()));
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

    // Pages rebuilt after a deletion start without the old pages' pictures
    // (a new item may be made where a deleted one was).
    tree.clear();
    for (int i = 0; i < 4; ++i) {
        auto* g = tree.InsertItemEx(nullptr, "Group");
        auto* p = tree.InsertItemEx(g, "Page");
        EXPECT_FALSE(tree.HasPicture(g));
        EXPECT_FALSE(tree.HasPicture(p));
    }
}

}  // namespace
