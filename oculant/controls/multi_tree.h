// Trees over the toolkit's tree view: CMultiTree (a view over the owner's item
// model with multiple selection by mouse, keys and rubber band, every change
// offered to the parent first; click and begin-drag notifications; collapsing
// moves the caret out of hidden items), CMutiTreeCtrl (three-state check boxes
// spreading through the subtree and up to the parents) and CXTreeCtrl, the
// device tree whose channel items are dragged onto a live-view or playback pane.
//
// CMultiTree and CXTreeCtrl name items by their model index (column 0); an
// index is valid until the model changes, so what outlives a call is held as a
// QPersistentModelIndex.
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QTreeView>
#include <QTreeWidget>
#include <functional>
#include <vector>

#include "ui/control_notify.h"

inline constexpr uint32_t WM_TREE_ITEM_DROPPED = 1648;

// Item state bits of the multi-select tree: the caret and the selection.
inline constexpr unsigned TVIS_FOCUSED = 0x1, TVIS_SELECTED = 0x2;
// Notification codes of the multi-select tree; onSelChanging and onSelChanged
// carry the two selection ones, onNotify the others.
inline constexpr int NM_CLICK = -2, NM_RCLICK = -5, TVN_SELCHANGING = -401, TVN_SELCHANGED = -402,
                     TVN_BEGINDRAG = -407, TVN_BEGINRDRAG = -408;

// Selection while a band is dragged: items the band touches are selected
// (with Ctrl, items remembered as selected before the band are deselected
// instead; with Shift they are forgotten, so they follow the band from then
// on); the others go back to their remembered state.
std::vector<bool> MultiTreeBandStates(const std::vector<bool>& touching,
                                      std::vector<bool>& remembered, bool ctrl, bool shift);
// Whether the mouse has left the press point by more than the drag distance
// along either axis.
bool MultiTreeBeyondDrag(const QPoint& delta, int distance);

// Where the view draws an item's check box (viewport coordinates).
QRect TreeCheckBoxRect(const QTreeView* view, const QModelIndex& index);
inline QRect TreeCheckBoxRect(const QTreeWidget* view, QTreeWidgetItem* item) {
    return item ? TreeCheckBoxRect(view, view->indexFromItem(item)) : QRect();
}
// Calls fn for every descendant of item (not item itself), each before its children.
void TreeForEachDescendant(QTreeWidgetItem* item, const std::function<void(QTreeWidgetItem*)>& fn);
void TreeForEachDescendant(const QModelIndex& index,
                           const std::function<void(const QModelIndex&)>& fn);

class QRubberBand;
class QTimer;

class CMultiTree : public QTreeView {
public:
    explicit CMultiTree(QWidget* parent = nullptr);

    QModelIndex GetFirstSelectedItem() const;
    QModelIndex GetNextSelectedItem(const QModelIndex& item) const;
    int GetSelectedCount() const;
    void GetSelectedList(std::vector<QModelIndex>& list) const;
    void SelectAll(bool select);
    void SelectAllIgnore(bool select, const QModelIndex& except);
    // Items from the first of the two met to the other, in display order; with
    // only, every other visible item is deselected.
    void SelectRange(const QModelIndex& first, const QModelIndex& last, bool only);
    // Visible items in display order.
    std::vector<QModelIndex> VisibleItems() const;
    bool IsSelected(const QModelIndex& item) const;

    // Sets the TVIS_FOCUSED (caret) and TVIS_SELECTED bits named by mask. The
    // caret moves without touching any selection; a selection change asks
    // onSelChanging first (true vetoes: the item keeps its state, false
    // returned) and tells onSelChanged afterwards.
    bool SetItemStateEx(const QModelIndex& item, unsigned state, unsigned mask);
    bool SetItemStateEx(const QModelIndex& item, bool select) {
        return SetItemStateEx(item, select ? TVIS_SELECTED : 0u, TVIS_SELECTED);
    }
    unsigned GetItemStateEx(const QModelIndex& item, unsigned mask) const;
    // True while the tree calls those two on its own behalf.
    bool IsEmulatedNotify() const { return emulatedNotify_; }
    std::function<bool(const QModelIndex& item, bool selecting)> onSelChanging;
    std::function<void(const QModelIndex& item, bool selecting)> onSelChanged;
    // Clicks and drags for the parent: NM_CLICK / NM_RCLICK after a click on an
    // item (item given) or at the end of band selection (no item), and
    // TVN_BEGINDRAG / TVN_BEGINRDRAG with the item and the press point (viewport
    // coordinates) once the mouse moves past the drag distance.
    std::function<void(int code, const QModelIndex& item, const QPoint& point)> onNotify;
    // No begin-drag notifications (the tree's "disable drag and drop" style).
    void SetDragDropDisabled(bool on) { dragDropDisabled_ = on; }
    // Off, the tree is a single-selection tree: SetItemStateEx sets the bits
    // without asking anyone, a press on an item selects that item alone (as
    // the caret, offered to onSelChanging first, Ctrl and Shift ignored), keys
    // move the caret with the selection, and there is no band selection.
    void SetMultiSelect(bool on);
    bool IsMultiSelect() const { return multiSelect_; }
    // The band selects the items whose text (icon and label) it touches,
    // instead of those whose line it touches.
    void SetTextOnly(bool on) { textOnly_ = on; }
    bool IsTextOnly() const { return textOnly_; }

protected:
    // Where the click and drag notifications go; a derived tree handles the
    // ones it reflects and passes the rest on.
    virtual void Notify(int code, const QModelIndex& item, const QPoint& point);
    // The tree changes selections itself, through SetItemStateEx only.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex&,
                                                         const QEvent*) const override {
        return QItemSelectionModel::NoUpdate;
    }
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    enum class Hit { Button, Box, Label, Elsewhere };
    Hit HitTest(const QPoint& viewportPos, QModelIndex* item) const;
    // An item's icon and label (viewport coordinates).
    QRect LabelRect(const QModelIndex& item) const;
    // The single-selection tree's change: the item becomes the one selected
    // item and the caret unless onSelChanging refuses (false).
    bool SelectOnly(const QModelIndex& item);
    void SetCaret(const QModelIndex& item) { SetItemStateEx(item, TVIS_FOCUSED, TVIS_FOCUSED); }
    void PressItem(const QModelIndex& item, Qt::MouseButton button, Qt::KeyboardModifiers mods);
    void ClickItem();
    void DragItem();
    void StartBand(QMouseEvent* e);
    void MoveCaret(bool up, Qt::KeyboardModifiers mods);
    void OnCollapsed(const QModelIndex& node);
    void BandTo(const QPoint& viewportPos);
    void EndBand();
    bool emulatedNotify_ = false, dragDropDisabled_ = false;
    bool multiSelect_ = true, textOnly_ = false;
    // Where Shift selection starts; cleared by plain clicks and plain arrows.
    QPersistentModelIndex anchor_;
    // A press on an item waits for a release (a click) or a move past the drag
    // distance (a drag); after either the rest of the press is swallowed.
    enum class Press { None, Pending, Done } press_ = Press::None;
    QPersistentModelIndex pressIndex_;
    Qt::MouseButton pressButton_ = Qt::NoButton;
    Qt::KeyboardModifiers pressMods_;
    QPoint pressPoint_;
    // Band selection: start in content coordinates, the selection before it
    // (kept only with Shift or Ctrl), whether the mouse has moved far enough.
    bool banding_ = false, bandMoved_ = false, bandCtrl_ = false, bandKeep_ = false;
    Qt::MouseButton bandButton_ = Qt::NoButton;
    QPoint bandStart_, bandLast_;
    std::vector<QPersistentModelIndex> bandItems_;  // a deleted item drops out
    std::vector<bool> bandRemembered_;
    QRubberBand* band_ = nullptr;
    QTimer* bandTimer_ = nullptr;
};

// Check states as state-image indexes: 0 no box, 1 unchecked, 2 partly, 3 checked.
class CMutiTreeCtrl : public QTreeWidget {
public:
    enum : int { kNoBox = 0, kUnchecked = 1, kPartly = 2, kChecked = 3 };
    explicit CMutiTreeCtrl(QWidget* parent = nullptr);

    QTreeWidgetItem* InsertItem(const QString& text, QTreeWidgetItem* parent = nullptr,
                                bool withBox = true);
    int GetCheck(QTreeWidgetItem* item) const;
    // Sets the item's check state; with recurse the subtree takes it too; the
    // parents always follow. False for no item or a state that is not a box.
    bool SetItemStateEx(QTreeWidgetItem* item, int state, bool recurse = true);
    // A click on the box or Space: checked becomes unchecked, anything else checked.
    void Toggle(QTreeWidgetItem* item);

protected:
    // A press on a box toggles it at once; the view's own toggle at the
    // release is swallowed.
    void mousePressEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    void Show(QTreeWidgetItem* item, int state);
    bool PressBox(QMouseEvent* e);
    bool inUpdate_ = false, boxPress_ = false;
};

// Whether a begin-drag of the device tree starts a drag.
bool XTreeCanBeginDrag(bool enabled, qint64 msSincePress, bool hasChildren);
// The pane a drop lands on, or -1: only outside the tree, in live view (0) or
// playback (1), inside the target less its tool-bar strip, for an item whose
// image is not 12, on a pane.
int XTreeDropPane(int mode, bool inTree, const QRect& target, const QPoint& at, int imageIndex,
                  int pane);

// Whether the cursor may show a drop is possible at a screen point: live view
// (0) and playback (1) inside the target less its tool-bar strip, for an item
// whose image is not 12; the map (other modes) inside the target with a map shown.
bool XTreeDropAllowed(int mode, const QRect& target, const QPoint& at, int imageIndex,
                      bool mapShown);

// Lays the tree's picture (its top-left at origin in the window) over the
// background picture tiled from the window's corner: pixels where the tree
// painted nothing show the background, all others are ANDed with 0xCFCDCD.
// The tree painted nothing where its picture on white is white and, when
// given, its picture on black (onBlack) is black; so white content such as a
// selected row's text stays opaque instead of showing the background.
void XTreeComposeBackground(QImage& tree, const QImage& background, const QPoint& origin,
                            const QImage& onBlack = QImage());

class QLabel;

class CXTreeCtrl : public CMultiTree {
public:
    struct DropRecord {
        QPersistentModelIndex item;  // invalid once the item is gone
        int pane = -1;
    };
    // The model's role for an item's picture number (12: never dropped).
    static constexpr int kImageRole = Qt::UserRole + 10;

    explicit CXTreeCtrl(QWidget* parent = nullptr);
    void SetNotify(HWND parent) { notify_.parent = parent; }
    void EnableDrag(bool on) { dragEnabled_ = on; }
    bool SetBkImage(const std::string& file);

    // What the main frame tells the tree: its work mode (0 live, 1 playback,
    // else map), the target window's screen rectangle and the pane at a point.
    std::function<int()> workMode;
    std::function<QRect()> targetRect;
    std::function<int(const QPoint&)> paneAt;
    // In map mode: whether the map view shows a map (none: the "no" cursor).
    std::function<bool()> mapShown;

    bool BeginDrag(const QModelIndex& item);
    // Ends a drag at a screen point; true when a drop was posted.
    bool EndDrag(const QPoint& globalPos);
    bool IsDragging() const { return dragging_; }
    const DropRecord& LastDrop() const { return drop_; }
    // The drag in progress follows the cursor (screen point): the picture of
    // the item beside it, the arrow or the "no" cursor.
    void DragMove(const QPoint& globalPos);
    Qt::CursorShape DragCursor() const { return cursor().shape(); }
    QWidget* DragImage() const;

protected:
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void paintEvent(QPaintEvent*) override;
    // The left begin-drag starts the tree's own drag; the rest go to the parent.
    void Notify(int code, const QModelIndex& item, const QPoint& point) override;

private:
    bool dragEnabled_ = true, dragging_ = false;
    // Held so an item deleted during the drag (a device going away) reads as gone.
    QPersistentModelIndex dragItem_;
    QElapsedTimer pressed_;
    DropRecord drop_;
    QImage background_;
    QLabel* dragImage_ = nullptr;
    CControlNotify notify_;
};
