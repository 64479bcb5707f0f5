/*
 * Gives a Qt tree view its own multiple selection, adds a tree of linked check boxes, and builds
 * on the first a tree whose leaf items can be dragged onto panes outside it. A press is hit-tested
 * and becomes a pending item press, a rubber band or the view's own business; a pending press ends
 * as a click on release or as a drag once the pointer has moved far enough. Multiple selection
 * changes pass through SetItemStateEx, where callbacks may refuse them. The dragging tree hooks in
 * by overriding Notify, then handles moves itself until the release.
 */
#include "multi_tree.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cstdlib>

namespace {
// Holds the check state as this code last set it, beside Qt's own check state, so that a change
// made by the view shows up as a difference between the two.
constexpr int kCheckRole = Qt::UserRole + 11;
}

// The two vectors run in step, one entry per item. With remembered {1,0,1} and touching {1,1,0},
// Ctrl gives {0,1,1}; without Ctrl the result is {1,1,1}. Items outside the band go back to what
// was remembered, so shrinking the band undoes its effect.
std::vector<bool> MultiTreeBandStates(const std::vector<bool>& touching,
                                      std::vector<bool>& remembered, bool ctrl, bool shift) {
    remembered.resize(touching.size());
    std::vector<bool> out(touching.size());
    for (size_t i = 0; i < touching.size(); ++i) {
        if (!touching[i]) {
            out[i] = remembered[i];
        } else if (ctrl) {
            out[i] = !remembered[i];
        } else {
            // With Shift a touched item is forgotten as well: once the band draws back from it, it
            // ends up deselected even if it was selected before.
            if (shift) remembered[i] = false;
            out[i] = true;
        }
    }
    return out;
}

// One axis is enough, and the distance itself does not count: with a distance of 10, (10, 10) is
// still a click and (11, 0) is a drag.
bool MultiTreeBeyondDrag(const QPoint& delta, int distance) {
    return std::abs(delta.x()) > distance || std::abs(delta.y()) > distance;
}

CMultiTree::CMultiTree(QWidget* parent) : QTreeView(parent) {
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    band_ = new QRubberBand(QRubberBand::Rectangle, viewport());
    bandTimer_ = new QTimer(this);
    bandTimer_->setInterval(75);
    // While the cursor is outside the view the band keeps scrolling it.
    connect(bandTimer_, &QTimer::timeout, this, [this] {
        const QPoint p = viewport()->mapFromGlobal(QCursor::pos());
        // A pointer held still outside the view sends no move events, hence the timer. Asking for
        // bandMoved_ leaves the start of a band to a real mouse move.
        if (banding_ && bandMoved_ && !viewport()->rect().contains(p)) BandTo(p);
    });
    setHeaderHidden(true);
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& n) { OnCollapsed(n); });
}

// Walks the rows in display order, so children of collapsed nodes are left out. Counting, listing
// and selecting all work on this set, which is why OnCollapsed deselects what a collapse hides.
std::vector<QModelIndex> CMultiTree::VisibleItems() const {
    std::vector<QModelIndex> out;
    if (!model()) return out;
    for (QModelIndex i = model()->index(0, 0, rootIndex()); i.isValid(); i = indexBelow(i))
        out.push_back(i);
    return out;
}

bool CMultiTree::IsSelected(const QModelIndex& item) const {
    return item.isValid() && selectionModel() && selectionModel()->isSelected(item);
}

QModelIndex CMultiTree::GetFirstSelectedItem() const { return GetNextSelectedItem({}); }

// Starts below the given item, or at the first row for an invalid one. Passing back each result
// therefore walks through the selection until an invalid index ends it.
QModelIndex CMultiTree::GetNextSelectedItem(const QModelIndex& item) const {
    if (!model()) return {};
    QModelIndex i = item.isValid() ? indexBelow(item) : model()->index(0, 0, rootIndex());
    for (; i.isValid(); i = indexBelow(i))
        if (IsSelected(i)) return i;
    return {};
}

int CMultiTree::GetSelectedCount() const {
    int n = 0;
    for (const QModelIndex& i : VisibleItems()) n += IsSelected(i);
    return n;
}

void CMultiTree::GetSelectedList(std::vector<QModelIndex>& list) const {
    list.clear();
    for (const QModelIndex& i : VisibleItems())
        if (IsSelected(i)) list.push_back(i);
}

void CMultiTree::SelectAll(bool select) { SelectAllIgnore(select, {}); }

// Touches only items whose state differs, so each callback stands for a real change. An invalid
// except matches no row and spares nothing.
void CMultiTree::SelectAllIgnore(bool select, const QModelIndex& except) {
    for (const QModelIndex& i : VisibleItems())
        if (i != except && IsSelected(i) != select) SetItemStateEx(i, select);
}

// The ends may come in either order: with first on row 5 and last on row 2, rows 2 to 5 are
// selected, and with only set the other shown rows are deselected.
void CMultiTree::SelectRange(const QModelIndex& first, const QModelIndex& last, bool only) {
    const std::vector<QModelIndex> items = VisibleItems();
    const long n = long(items.size());
    long a = std::find(items.begin(), items.end(), first) - items.begin();
    long b = std::find(items.begin(), items.end(), last) - items.begin();
    // An end that is not shown stands for the other one, never for "to the end".
    if (a == n) a = b;
    if (b == n) b = a;
    // Neither end is shown: the selection stays as it is, even with only set.
    if (a == n) return;
    const long lo = std::min(a, b), hi = std::max(a, b);
    for (long i = 0; i < n; ++i) {
        if (i >= lo && i <= hi)
            SetItemStateEx(items[size_t(i)], true);
        else if (only)
            SetItemStateEx(items[size_t(i)], false);
    }
}

// A single-selection tree has no band, so one that is under way ends with the change of mode.
void CMultiTree::SetMultiSelect(bool on) {
    multiSelect_ = on;
    if (banding_) EndBand();
}

// Makes the item the one selected item and the caret. The answer is true when it already was or
// when the change went through, and false when the parent refused or the item vanished meanwhile.
bool CMultiTree::SelectOnly(const QModelIndex& index) {
    if (!index.isValid()) return false;
    const QPersistentModelIndex item(index.siblingAtColumn(0));
    if (currentIndex() == item && IsSelected(item) && GetSelectedCount() == 1) return true;
    // The parent may refuse, and may change the model while it answers.
    if (onSelChanging && onSelChanging(item, true)) return false;
    if (!item.isValid()) return false;
    // In a single-selection tree SetItemStateEx tells nobody, so the whole switch is reported by
    // the one changing call above and the one changed call below.
    SelectAllIgnore(false, item);
    SetItemStateEx(item, TVIS_FOCUSED | TVIS_SELECTED, TVIS_FOCUSED | TVIS_SELECTED);
    if (onSelChanged && item.isValid()) onSelChanged(item, true);
    return true;
}

// mask names the bits to set and state gives their values, so a bit in mask but not in state is
// cleared: TVIS_FOCUSED with both bits in mask moves the caret to the item and deselects it. The
// answer is false for an index of another model or a refused selection.
bool CMultiTree::SetItemStateEx(const QModelIndex& index, unsigned state, unsigned mask) {
    if (!index.isValid() || index.model() != model() || !selectionModel()) return false;
    const QModelIndex item = index.siblingAtColumn(0);
    if (!multiSelect_) {
        // A single-selection tree sets the bits as asked and tells nobody.
        if (mask & TVIS_FOCUSED)
            selectionModel()->setCurrentIndex((state & TVIS_FOCUSED) ? item : QModelIndex(),
                                              QItemSelectionModel::NoUpdate);
        if (mask & TVIS_SELECTED)
            selectionModel()->select(item, (state & TVIS_SELECTED) ? QItemSelectionModel::Select
                                                                   : QItemSelectionModel::Deselect);
        return true;
    }
    if (mask & TVIS_FOCUSED) {
        // The caret is the view's current item; moving it never selects.
        if (state & TVIS_FOCUSED) {
            if (currentIndex() != item)
                selectionModel()->setCurrentIndex(item, QItemSelectionModel::NoUpdate);
        } else if (currentIndex() == item) {
            selectionModel()->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
        }
    }
    if (!(mask & TVIS_SELECTED)) return true;
    const bool select = state & TVIS_SELECTED;
    // Nothing to change means no callbacks, so callers can set a state again without causing
    // notifications.
    if (IsSelected(item) == select) return true;
    // The earlier value is put back at the end, because a callback may call this method again; the
    // flag then stays set until the outermost change is done.
    const bool outer = emulatedNotify_;
    emulatedNotify_ = true;
    // The callbacks may change the model: the item is held across them.
    const QPersistentModelIndex held(item);
    // True from the callback refuses the change. The caret was moved above, so a refusal keeps the
    // selection but not the old caret.
    if (onSelChanging && onSelChanging(item, select)) {
        emulatedNotify_ = outer;
        return false;
    }
    if (held.isValid())
        selectionModel()->select(
            held, select ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
    if (onSelChanged && held.isValid()) onSelChanged(held, select);
    emulatedNotify_ = outer;
    return true;
}

unsigned CMultiTree::GetItemStateEx(const QModelIndex& item, unsigned mask) const {
    if (!item.isValid()) return 0;
    unsigned s = IsSelected(item) ? TVIS_SELECTED : 0;
    if (item == currentIndex()) s |= TVIS_FOCUSED;
    return s & mask;
}

// Clicks and drag starts leave through here, which lets a derived tree deal with a code itself
// before the callback sees it.
void CMultiTree::Notify(int code, const QModelIndex& item, const QPoint& point) {
    if (onNotify) onNotify(code, item, point);
}

// Builds the option as if the item had a box and asks the style where it would go. An item without
// a box gets a rectangle too, so callers check for a check state first.
QRect TreeCheckBoxRect(const QTreeView* view, const QModelIndex& index) {
    if (!index.isValid() || index.model() != view->model()) return {};
    QStyleOptionViewItem opt;
    opt.initFrom(view);
    opt.widget = view;
    opt.rect = view->visualRect(index);
    opt.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    opt.text = index.data().toString();
    opt.checkState = Qt::CheckState(index.data(Qt::CheckStateRole).toInt());
    return view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, view);
}

// Walks with its own stack instead of recursion, and the item itself is not visited. The children
// are read after fn returns, so fn may change an item but must not delete it.
void TreeForEachDescendant(QTreeWidgetItem* item, const std::function<void(QTreeWidgetItem*)>& fn) {
    std::vector<QTreeWidgetItem*> stack;
    for (int c = 0; item && c < item->childCount(); ++c) stack.push_back(item->child(c));
    while (!stack.empty()) {
        QTreeWidgetItem* i = stack.back();
        stack.pop_back();
        fn(i);
        for (int c = 0; c < i->childCount(); ++c) stack.push_back(i->child(c));
    }
}

// Plain indexes wait on the stack while fn runs, so fn must not insert or remove rows. An invalid
// index has no model and visits nothing.
void TreeForEachDescendant(const QModelIndex& index,
                           const std::function<void(const QModelIndex&)>& fn) {
    const QAbstractItemModel* m = index.model();
    if (!m) return;
    std::vector<QModelIndex> stack;
    for (int r = 0; r < m->rowCount(index); ++r) stack.push_back(m->index(r, 0, index));
    while (!stack.empty()) {
        const QModelIndex i = stack.back();
        stack.pop_back();
        fn(i);
        for (int r = 0; r < m->rowCount(i); ++r) stack.push_back(m->index(r, 0, i));
    }
}

// The row under the point is handed out even when the result is Elsewhere; mousePressEvent needs
// it for right presses beside a label.
CMultiTree::Hit CMultiTree::HitTest(const QPoint& p, QModelIndex* out) const {
    const QModelIndex index = indexAt(p).siblingAtColumn(0);
    *out = index;
    if (!index.isValid()) return Hit::Elsewhere;
    const QRect cell = visualRect(index);  // starts after the indentation
    if (p.x() < cell.left()) {
        // The expand button sits in the last indentation step before the item.
        const bool button =
            (index.parent().isValid() || rootIsDecorated()) && model()->hasChildren(index);
        // With an indentation of 20 and an item starting at x = 40, the button covers x from 20 to
        // 39; further left is free space.
        return button && p.x() >= cell.left() - indentation() ? Hit::Button : Hit::Elsewhere;
    }
    // Items show a box once they hold a check state.
    if (index.data(Qt::CheckStateRole).isValid() && TreeCheckBoxRect(this, index).contains(p))
        return Hit::Box;
    // Icon and label: as wide as the delegate wants them; the rest of the row is free.
    return p.x() <= LabelRect(index).right() ? Hit::Label : Hit::Elsewhere;
}

// Takes the width from the delegate and the height from the row. HitTest uses it to tell the label
// from the free space beside it, and a text-only band to decide what it touches.
QRect CMultiTree::LabelRect(const QModelIndex& index) const {
    const QRect cell = visualRect(index);
    if (cell.isEmpty()) return {};
    QStyleOptionViewItem opt;
    initViewItemOption(&opt);
    opt.rect = cell;
    const int width = itemDelegateForIndex(index)->sizeHint(opt, index).width();
    return QRect(cell.left(), cell.top(), width, cell.height());
}

// Does the part of the selection that belongs to the press; what must wait until the press proves
// to be no drag is left to ClickItem. A right press with Shift changes nothing.
void CMultiTree::PressItem(const QModelIndex& item, Qt::MouseButton button,
                           Qt::KeyboardModifiers mods) {
    if (!multiSelect_) {
        if (button == Qt::LeftButton) SelectOnly(item);
        return;
    }
    const bool shift = mods & Qt::ShiftModifier, ctrl = mods & Qt::ControlModifier;
    if (button == Qt::LeftButton && shift) {
        // The anchor stays put over further Shift presses, so the range turns around it: with the
        // caret on row 3, Shift on row 6 selects 3 to 6, and Shift on row 4 then leaves 3 to 4.
        if (!anchor_.isValid()) anchor_ = currentIndex().isValid() ? currentIndex() : item;
        SelectRange(anchor_, item, !ctrl);
        SetCaret(item);
    } else if (button == Qt::LeftButton || (!shift && !ctrl)) {
        // With Ctrl the item is not touched yet. ClickItem toggles it on release, so a drag begun
        // with Ctrl does not first flip the item it starts from.
        if (!ctrl) {
            // A press on a selected item keeps the others, so all of them can be dragged.
            if (!IsSelected(item)) SelectAllIgnore(false, item);
            SetItemStateEx(item, TVIS_FOCUSED | TVIS_SELECTED, TVIS_FOCUSED | TVIS_SELECTED);
        }
        anchor_ = QPersistentModelIndex();
    } else if (!shift) {
        anchor_ = item;
    }
}

// Finishes a press that did not become a drag. If rows 2 to 4 were selected and row 3 was pressed,
// all three survived the press; only now are 2 and 4 dropped.
void CMultiTree::ClickItem() {
    const QModelIndex item = pressIndex_;
    if (!item.isValid()) return;  // gone while the button was down
    if (multiSelect_ && pressButton_ == Qt::LeftButton && !(pressMods_ & Qt::ShiftModifier)) {
        if (pressMods_ & Qt::ControlModifier) {
            SetItemStateEx(item, !IsSelected(item));
        } else {
            SelectAllIgnore(false, item);
            SetItemStateEx(item, true);
        }
        // pressIndex_ is read again here and below, because the selection callbacks may have
        // changed the model since item was copied.
        SetCaret(pressIndex_);
    }
    setFocus(Qt::MouseFocusReason);
    Notify(pressButton_ == Qt::LeftButton ? NM_CLICK : NM_RCLICK, pressIndex_, pressPoint_);
}

void CMultiTree::DragItem() {
    const QModelIndex item = pressIndex_;
    if (!item.isValid()) return;
    // A press with Ctrl has not selected its item yet, so it joins the selection here, before the
    // parent is told of the drag. This happens even when drags are switched off.
    if (multiSelect_)
        SetItemStateEx(item, TVIS_FOCUSED | TVIS_SELECTED, TVIS_FOCUSED | TVIS_SELECTED);
    if (!dragDropDisabled_ && pressIndex_.isValid())
        Notify(pressButton_ == Qt::LeftButton ? TVN_BEGINDRAG : TVN_BEGINRDRAG, pressIndex_,
               pressPoint_);
}

void CMultiTree::StartBand(QMouseEvent* e) {
    setFocus(Qt::MouseFocusReason);
    banding_ = true;
    bandMoved_ = false;
    bandButton_ = e->button();
    bandCtrl_ = e->modifiers() & Qt::ControlModifier;
    bandKeep_ = e->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
    // The start is kept in content coordinates so that it moves with the rows: a press at y = 50
    // with the view scrolled by 100 is stored as 150, and after scrolling to 120 the band starts
    // at y = 30.
    bandStart_ = e->position().toPoint() + QPoint(horizontalOffset(), verticalOffset());
    bandLast_ = e->position().toPoint();
    bandItems_.clear();
    bandRemembered_.clear();
    // The items and their old states are recorded side by side, and BandTo matches them by
    // position. Without Ctrl or Shift the old states count as unselected. Rows that appear during
    // the band are not part of it.
    for (const QModelIndex& i : VisibleItems()) {
        bandItems_.emplace_back(i);
        bandRemembered_.push_back(bandKeep_ && IsSelected(i));
    }
    bandTimer_->start();
}

// Decides who owns the gesture. When press_ stays None and no band starts, the view gets the moves
// and the release as well; otherwise this class keeps them until the buttons are up.
void CMultiTree::mousePressEvent(QMouseEvent* e) {
    const bool otherHeld = e->buttons() & ~e->button();
    if (otherHeld && (banding_ || press_ != Press::None)) return;  // a second button mid-press
    // No other button is held, so a band or press still recorded here has missed its release and
    // is dropped.
    if (banding_) EndBand();
    press_ = Press::None;
    if (e->button() != Qt::LeftButton && e->button() != Qt::RightButton) {
        QTreeView::mousePressEvent(e);
        return;
    }
    const QPoint at = e->position().toPoint();
    QModelIndex item;
    Hit hit = HitTest(at, &item);
    // A right press anywhere on a row's line (beside its label, in its indentation, on its
    // sign or box) is the row's: its menu, as the operator points at the row.
    if (e->button() == Qt::RightButton && item.isValid()) hit = Hit::Label;
    switch (hit) {
        case Hit::Box:
            if (e->button() == Qt::RightButton) break;
            [[fallthrough]];  // the view toggles the box
        case Hit::Button:
            QTreeView::mousePressEvent(e);
            return;
        case Hit::Elsewhere:
            // A single-selection tree has no band.
            if (multiSelect_)
                StartBand(e);
            else
                QTreeView::mousePressEvent(e);
            return;
        case Hit::Label:
            break;
    }
    // The press is recorded before PressItem runs, since its callbacks may change the model;
    // ClickItem and DragItem later work from this record.
    press_ = Press::Pending;
    pressIndex_ = item;
    pressButton_ = e->button();
    pressMods_ = e->modifiers();
    pressPoint_ = at;
    PressItem(item, e->button(), e->modifiers());
}

// Runs for each mouse move and, with the pointer outside the view, for each timer tick. One call
// scrolls by at most one step per axis, so the timer sets the pace of scrolling.
void CMultiTree::BandTo(const QPoint& p) {
    bandLast_ = p;
    const QRect view = viewport()->rect();
    if (!bandMoved_) {
        const QPoint start = bandStart_ - QPoint(horizontalOffset(), verticalOffset());
        if (!MultiTreeBeyondDrag(p - start, QApplication::startDragDistance())) return;
        bandMoved_ = true;
        // The old selection is cleared only once the band really starts, not on the press.
        if (!bandKeep_) SelectAll(false);
    }
    if (p.y() < view.top())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (p.y() > view.bottom())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    if (p.x() < view.left())
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (p.x() > view.right())
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // Worked out after the scrolling above, because the offsets may have changed. The full
    // rectangle decides what is touched; only the drawn band is clipped to the view, so rows
    // scrolled out of sight stay in it.
    const QRect rect =
        QRect(bandStart_ - QPoint(horizontalOffset(), verticalOffset()), p).normalized();
    band_->setGeometry(rect.intersected(view));
    band_->show();
    std::vector<bool> touching;
    // An item's row is its whole line, indentation included.
    const int lineWidth = std::max(viewport()->width(), header()->length());
    for (const QPersistentModelIndex& index : bandItems_) {
        // A deleted or hidden item has an empty rectangle and counts as not touched, but keeps its
        // place so that the vectors stay in step.
        const QRect r = index.isValid() ? visualRect(index) : QRect();
        const QRect line = textOnly_ ? LabelRect(index)
                                     : QRect(-horizontalOffset(), r.top(), lineWidth, r.height());
        touching.push_back(!r.isEmpty() && line.intersects(rect));
    }
    // Ctrl wins when both keys were held at the press, as Shift is passed on only without it.
    const std::vector<bool> want =
        MultiTreeBandStates(touching, bandRemembered_, bandCtrl_, bandKeep_ && !bandCtrl_);
    for (size_t i = 0; i < want.size(); ++i) SetItemStateEx(bandItems_[i], want[i]);
}

// Stops and hides the band but leaves the selection as it stands. Clearing it, setting press_ and
// sending the click are up to the caller.
void CMultiTree::EndBand() {
    bandTimer_->stop();
    band_->hide();
    banding_ = false;
    bandItems_.clear();
    bandRemembered_.clear();
}

void CMultiTree::mouseMoveEvent(QMouseEvent* e) {
    if (banding_) {
        BandTo(e->position().toPoint());
        return;
    }
    // No button is down although a press is on record, so its release went elsewhere. Without
    // this, merely moving the mouse could start a drag.
    if (press_ != Press::None && e->buttons() == Qt::NoButton) press_ = Press::None;
    if (press_ == Press::Pending) {
        if (MultiTreeBeyondDrag(e->position().toPoint() - pressPoint_,
                                QApplication::startDragDistance())) {
            // Set before the parent is told, so that moves arriving while it handles the drag
            // cannot start a second one.
            press_ = Press::Done;
            DragItem();
        }
        return;
    }
    if (press_ == Press::Done) return;
    QTreeView::mouseMoveEvent(e);
}

void CMultiTree::mouseReleaseEvent(QMouseEvent* e) {
    if (banding_) {
        // A click beside the items without a modifier clears the selection.
        if (!bandMoved_ && !bandKeep_) SelectAll(false);
        EndBand();
        // While another button is still down the state is Done, which swallows moves and releases
        // until the last button is up.
        press_ = e->buttons() == Qt::NoButton ? Press::None : Press::Done;
        Notify(bandButton_ == Qt::LeftButton ? NM_CLICK : NM_RCLICK, {}, e->position().toPoint());
        return;
    }
    if (press_ == Press::Pending) {
        // Changed before ClickItem, whose notification may open a menu and let further mouse
        // events in before it returns.
        press_ = e->buttons() == Qt::NoButton ? Press::None : Press::Done;
        ClickItem();
        return;
    }
    if (press_ == Press::Done) {
        if (e->buttons() == Qt::NoButton) press_ = Press::None;
        return;
    }
    QTreeView::mouseReleaseEvent(e);
}

void CMultiTree::mouseDoubleClickEvent(QMouseEvent* e) {
    QModelIndex item;
    const Hit hit = HitTest(e->position().toPoint(), &item);
    if (hit == Hit::Button || (hit == Hit::Box && e->button() == Qt::LeftButton)) {
        QTreeView::mouseDoubleClickEvent(e);
        return;
    }
    // The press of this click was handled already; the view's own handler would
    // take the double click for another press.
    if (hit != Hit::Label || e->button() != Qt::LeftButton) return;
    // Handlers of doubleClicked may delete the item, so it is checked again before it is expanded
    // or collapsed.
    const QPersistentModelIndex held(item);
    emit doubleClicked(item);
    if (held.isValid() && itemsExpandable() && expandsOnDoubleClick() && model()->hasChildren(held))
        setExpanded(held, !isExpanded(held));
}

// A plain arrow key selects just the new row, Ctrl moves the caret alone, and Shift selects from
// the anchor to the new row: with the caret on row 4, Shift and Down twice gives rows 4 to 6.
void CMultiTree::MoveCaret(bool up, Qt::KeyboardModifiers mods) {
    const bool shift = mods & Qt::ShiftModifier, ctrl = mods & Qt::ControlModifier;
    const QModelIndex old = currentIndex();
    // The old caret becomes the anchor before it moves. After a walk with Ctrl, a later Shift step
    // therefore reaches back to where the walk began.
    if (!anchor_.isValid() && old.isValid()) anchor_ = old;
    if (!ctrl && !shift) {
        anchor_ = QPersistentModelIndex();
        SelectAll(false);
    }
    QModelIndex target = old.isValid() ? (up ? indexAbove(old) : indexBelow(old))
                         : model()     ? model()->index(0, 0, rootIndex())
                                       : QModelIndex();
    // At the first or last row the caret stays where it is; since a plain key has cleared the
    // selection above, that row is selected again below.
    if (!target.isValid()) target = old;
    if (!target.isValid()) return;
    if (shift) {
        SetCaret(target);
        SelectRange(anchor_.isValid() ? QModelIndex(anchor_) : target, target, true);
    } else if (ctrl) {
        SetCaret(target);
    } else {
        SetItemStateEx(target, TVIS_FOCUSED | TVIS_SELECTED, TVIS_FOCUSED | TVIS_SELECTED);
    }
    scrollTo(target);
}

void CMultiTree::keyPressEvent(QKeyEvent* e) {
    if (banding_ && e->key() == Qt::Key_Escape) {
        // Escape gives up the band and its selection. The click is still reported, at the band's
        // last point because a key event has none.
        SelectAll(false);
        EndBand();
        press_ = Press::Done;  // the rest of this press belongs to nobody
        Notify(bandButton_ == Qt::LeftButton ? NM_CLICK : NM_RCLICK, {}, bandLast_);
        return;
    }
    if (multiSelect_ && (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down)) {
        MoveCaret(e->key() == Qt::Key_Up, e->modifiers());
        return;
    }
    if (e->matches(QKeySequence::SelectAll)) return;  // a tree has no select-all key
    // Other keys move the caret as the view does; like a single-selection tree
    // the selection goes with it from the old caret to the new one.
    const QPersistentModelIndex old = currentIndex();
    QTreeView::keyPressEvent(e);
    const QModelIndex now = currentIndex();
    if (now.isValid() && now != old) {
        if (!multiSelect_) {
            // A refused change leaves the caret where the selection stays.
            if (!SelectOnly(now) && old.isValid()) SetCaret(old);
            return;
        }
        if (old.isValid()) SetItemStateEx(old, false);
        SetItemStateEx(now, true);
    }
}

// Keeps hidden items out of the selection, since the methods built on VisibleItems would not find
// them there.
void CMultiTree::OnCollapsed(const QModelIndex& node) {
    bool caretHidden = false;
    bool selectionHidden = false;
    TreeForEachDescendant(node, [&](const QModelIndex& i) {
        // Noted before the next line deselects the item, or the single-selection case below could
        // not tell that its selection was hidden.
        selectionHidden = selectionHidden || IsSelected(i);
        SetItemStateEx(i, false);
        if (i == currentIndex()) caretHidden = true;
    });
    if (!multiSelect_) {
        // The one selection moves up to the node that hides it.
        if (caretHidden || selectionHidden) SelectOnly(node);
        return;
    }
    if (caretHidden && !IsSelected(node)) SetCaret(node);
}

CMutiTreeCtrl::CMutiTreeCtrl(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
        // Show changes items too and so raises this same signal; inUpdate_ marks those changes as
        // our own and keeps them from toggling again.
        if (inUpdate_ || GetCheck(item) == kNoBox) return;
        // The view toggled the box itself; apply our rule from the stored state.
        const int shown = item->checkState(0) == Qt::Checked ? kChecked : kUnchecked;
        if (shown != GetCheck(item)) Toggle(item);
    });
}

QTreeWidgetItem* CMutiTreeCtrl::InsertItem(const QString& text, QTreeWidgetItem* parent,
                                           bool withBox) {
    auto* item = new QTreeWidgetItem(QStringList(text));
    // The item is already in the tree when it gets its box, so the guard has to cover that step
    // too.
    inUpdate_ = true;
    if (parent)
        parent->addChild(item);
    else
        addTopLevelItem(item);
    if (withBox) Show(item, kUnchecked);
    inUpdate_ = false;
    return item;
}

// A null item counts as having no box, so the results of itemAt and currentItem can be passed
// straight in. An item never given a state reads as 0, so kNoBox has to be 0.
int CMutiTreeCtrl::GetCheck(QTreeWidgetItem* item) const {
    return item ? item->data(0, kCheckRole).toInt() : kNoBox;
}

// Writes our state and Qt's together so that they agree. Both writes can raise itemChanged, so
// callers set inUpdate_ first.
void CMutiTreeCtrl::Show(QTreeWidgetItem* item, int state) {
    item->setData(0, kCheckRole, state);
    item->setCheckState(0, state == kChecked  ? Qt::Checked
                           : state == kPartly ? Qt::PartiallyChecked
                                              : Qt::Unchecked);
}

// Sets the item, then its descendants if asked, then works upwards so that each ancestor's box
// sums up its children.
bool CMutiTreeCtrl::SetItemStateEx(QTreeWidgetItem* item, int state, bool recurse) {
    if (!item || item->treeWidget() != this || state < kUnchecked || state > kChecked) return false;
    inUpdate_ = true;
    Show(item, state);
    if (recurse) {
        // Items without a box keep theirs, but their children still follow.
        TreeForEachDescendant(item, [&](QTreeWidgetItem* i) {
            if (GetCheck(i) != kNoBox) Show(i, state);
        });
    }
    // While the boxed children of a parent agree, it takes their state and the next level is
    // looked at. With A and B checked, unchecking A makes the parent partly checked, and so each
    // boxed ancestor above it, as a partly checked child cannot agree with its siblings.
    for (QTreeWidgetItem* at = item; QTreeWidgetItem* parent = at->parent(); at = parent) {
        bool agree = true;
        for (int c = 0; c < parent->childCount(); ++c) {
            const int s = GetCheck(parent->child(c));
            if (s != kNoBox && s != state) agree = false;
        }
        if (!agree) {
            for (QTreeWidgetItem* p = parent; p; p = p->parent())
                if (GetCheck(p) != kNoBox) Show(p, kPartly);
            break;
        }
        if (GetCheck(parent) != kNoBox) Show(parent, state);
    }
    inUpdate_ = false;
    return true;
}

void CMutiTreeCtrl::Toggle(QTreeWidgetItem* item) {
    if (GetCheck(item) == kNoBox) return;
    // A partly checked item becomes checked, and its descendants follow.
    SetItemStateEx(item, GetCheck(item) == kChecked ? kUnchecked : kChecked, true);
}

// Toggles on the press and sets boxPress_, which makes mouseReleaseEvent swallow the release. The
// view toggles boxes on release, so passing it on would count one click twice.
bool CMutiTreeCtrl::PressBox(QMouseEvent* e) {
    const QPoint at = e->position().toPoint();
    QTreeWidgetItem* item = itemAt(at);
    if (e->button() != Qt::LeftButton || GetCheck(item) == kNoBox ||
        !TreeCheckBoxRect(this, item).contains(at))
        return false;
    Toggle(item);
    boxPress_ = true;
    return true;
}

void CMutiTreeCtrl::mousePressEvent(QMouseEvent* e) {
    // The view still gets the press, so a click on a box also makes its row current.
    PressBox(e);
    QTreeWidget::mousePressEvent(e);
}

void CMutiTreeCtrl::mouseDoubleClickEvent(QMouseEvent* e) {
    // The second press of a double click on a box toggles it again.
    PressBox(e);
    QTreeWidget::mouseDoubleClickEvent(e);
}

void CMutiTreeCtrl::mouseReleaseEvent(QMouseEvent* e) {
    if (boxPress_) {
        boxPress_ = false;
        return;
    }
    QTreeWidget::mouseReleaseEvent(e);
}

void CMutiTreeCtrl::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Space) {
        if (GetCheck(currentItem()) != kNoBox) Toggle(currentItem());
        // Space ends here even for an item without a box; the view would otherwise toggle the box
        // a second time.
        return;
    }
    QTreeWidget::keyPressEvent(e);
}

// Only leaf items can be dragged, and not in the first 10 milliseconds: 9 is too early, 10 is
// enough.
bool XTreeCanBeginDrag(bool enabled, qint64 msSincePress, bool hasChildren) {
    return enabled && msSincePress >= 10 && !hasChildren;
}

// Answers with the pane or -1 for no drop. With a target 600 pixels high from y = 0, mode 0
// accepts y up to 561 and mode 1 up to 421.
int XTreeDropPane(int mode, bool inTree, const QRect& target, const QPoint& at, int imageIndex,
                  int pane) {
    if (inTree || (mode != 0 && mode != 1) || imageIndex == 12 || pane < 0) return -1;
    // The live view keeps a 38-pixel tool bar below the panes, playback 178 pixels.
    const QRect area = target.adjusted(0, 0, 0, mode == 0 ? -38 : -178);
    return area.contains(at) ? pane : -1;
}

// Tells DragMove which cursor to show, using the same cut-off strip as XTreeDropPane. In other
// modes the whole target counts, as long as the map is shown.
bool XTreeDropAllowed(int mode, const QRect& target, const QPoint& at, int imageIndex,
                      bool mapShown) {
    if (mode == 0 || mode == 1)
        return imageIndex != 12 && target.adjusted(0, 0, 0, mode == 0 ? -38 : -178).contains(at);
    return mapShown && target.contains(at);
}

CXTreeCtrl::CXTreeCtrl(QWidget* parent) : CMultiTree(parent) {
    // Started here so that elapsed() has a meaning before the first press.
    pressed_.start();
    // A window of its own, so the picture can follow the pointer beyond the tree; it lets mouse
    // events through because it lies under the pointer.
    dragImage_ = new QLabel(this, Qt::ToolTip | Qt::FramelessWindowHint);
    dragImage_->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QWidget* CXTreeCtrl::DragImage() const { return dragImage_; }

// Missing callbacks count as mode 0 and an empty target, and an empty target allows no drop.
void CXTreeCtrl::DragMove(const QPoint& globalPos) {
    if (!dragging_) return;
    const int mode = workMode ? workMode() : 0;
    const QRect target = targetRect ? targetRect() : QRect();
    // An item deleted during the drag leaves nothing to drop.
    const bool allowed = dragItem_.isValid() && XTreeDropAllowed(mode, target, globalPos,
                                                                 dragItem_.data(kImageRole).toInt(),
                                                                 mapShown && mapShown());
    setCursor(allowed ? Qt::ArrowCursor : Qt::ForbiddenCursor);
    // Over the tree's own items the picture would only hide them.
    if (indexAt(viewport()->mapFromGlobal(globalPos)).isValid()) {
        dragImage_->hide();
        return;
    }
    dragImage_->move(globalPos - QPoint(4, 4));
    dragImage_->show();
}

// When the picture does not load, the normal base colour comes back, paintEvent draws the plain
// tree and the answer is false.
bool CXTreeCtrl::SetBkImage(const std::string& file) {
    background_ = QImage(QString::fromStdString(file));
    // The tree paints on white; the paint handler swaps that white for the picture.
    QPalette pal = viewport()->palette();
    pal.setBrush(QPalette::Base,
                 background_.isNull() ? palette().brush(QPalette::Base) : QBrush(Qt::white));
    viewport()->setPalette(pal);
    viewport()->update();
    return !background_.isNull();
}

void XTreeComposeBackground(QImage& tree, const QImage& background, const QPoint& origin,
                            const QImage& onBlack) {
    // A negative origin would make the remainders below negative and read outside the tile.
    if (background.isNull() || origin.x() < 0 || origin.y() < 0) return;
    const QImage tile = background.convertToFormat(QImage::Format_RGB32);
    tree = tree.convertToFormat(QImage::Format_RGB32);
    // Without a second picture of the same size, white alone marks a pixel as empty.
    const bool masked = onBlack.size() == tree.size();
    const QImage black = masked ? onBlack.convertToFormat(QImage::Format_RGB32) : QImage();
    for (int y = 0; y < tree.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(tree.scanLine(y));
        const auto* dark = masked ? reinterpret_cast<const QRgb*>(black.constScanLine(y)) : nullptr;
        // The tile repeats from the view's corner: with a tile 64 high and an origin at y = 100,
        // the first line comes from tile row 36.
        const auto* under =
            reinterpret_cast<const QRgb*>(tile.constScanLine((origin.y() + y) % tile.height()));
        for (int x = 0; x < tree.width(); ++x) {
            // White on the white ground and black on the black one means nothing was drawn there.
            // White text is white in both, so it is kept.
            const bool empty =
                (line[x] & 0xFFFFFF) == 0xFFFFFF && (!dark || (dark[x] & 0xFFFFFF) == 0);
            // 0xFFCDCDCF is the colour 0xCFCDCD: the content lies slightly darker on the picture.
            line[x] =
                empty ? under[(origin.x() + x) % tile.width()] | 0xFF000000 : line[x] & 0xFFCDCDCF;
        }
    }
}

void CXTreeCtrl::paintEvent(QPaintEvent* e) {
    if (background_.isNull()) {
        CMultiTree::paintEvent(e);
        return;
    }
    // The tree draws itself into a white picture, which then goes over the
    // tiled background in one blit.
    const QRect area = e->rect();
    // drawTree is called directly here, so a pending layout has to be finished first or outdated
    // rows would be drawn.
    executeDelayedItemsLayout();
    // Drawn once on white and once on black: where the two differ the tree
    // painted nothing, so white text stays text.
    auto draw = [&](Qt::GlobalColor ground) {
        QImage img(area.size(), QImage::Format_RGB32);
        img.fill(ground);
        QPainter p(&img);
        p.translate(-area.topLeft());
        drawTree(&p, e->region());
        return img;
    };
    QImage tree = draw(Qt::white);
    // Passing the area's corner as origin keeps the tiles in line when only part of the view is
    // repainted.
    XTreeComposeBackground(tree, background_, area.topLeft(), draw(Qt::black));
    QPainter(viewport()).drawImage(area.topLeft(), tree);
}

bool CXTreeCtrl::BeginDrag(const QModelIndex& item) {
    if (!item.isValid() ||
        !XTreeCanBeginDrag(dragEnabled_, pressed_.elapsed(), model()->hasChildren(item)))
        return false;
    dragItem_ = item;
    dragging_ = true;
    // The drag picture: the item's row as the tree draws it.
    const QRect row = visualRect(item);
    // A row without a visible rectangle gets a one-pixel picture, so the drag picture is not
    // empty.
    dragImage_->setPixmap(viewport()->grab(row.isEmpty() ? QRect(0, 0, 1, 1) : row));
    dragImage_->adjustSize();
    setCursor(Qt::ArrowCursor);
    return true;
}

bool CXTreeCtrl::EndDrag(const QPoint& globalPos) {
    if (!dragging_) return false;
    // The drag's state is cleared before the callbacks are asked, so each way out below leaves no
    // drag behind. The answer is true only when the drop message was posted.
    dragging_ = false;
    dragImage_->hide();
    unsetCursor();
    const QPersistentModelIndex item = dragItem_;
    dragItem_ = QPersistentModelIndex();
    if (!item.isValid()) return false;  // deleted during the drag
    const bool inTree = rect().contains(mapFromGlobal(globalPos));
    const int mode = workMode ? workMode() : 0;
    const int pane = paneAt && !inTree ? paneAt(globalPos) : -1;
    const QRect target = targetRect ? targetRect() : QRect();
    const int image = item.data(kImageRole).toInt();
    const int at = XTreeDropPane(mode, inTree, target, globalPos, image, pane);
    if (at < 0) return false;
    drop_ = {item, at};
    // The record stays valid until the next drop; the parent reads it then.
    return notify_.parent && window::post(notify_.parent, WM_TREE_ITEM_DROPPED,
                                          reinterpret_cast<uintptr_t>(&drop_), mode);
}

// Left drags are handled here and not passed to the callback; clicks and right drags go on to it.
void CXTreeCtrl::Notify(int code, const QModelIndex& item, const QPoint& point) {
    if (code == TVN_BEGINDRAG) {
        BeginDrag(item);
        return;
    }
    CMultiTree::Notify(code, item, point);
}

void CXTreeCtrl::mousePressEvent(QMouseEvent* e) {
    pressed_.restart();
    CMultiTree::mousePressEvent(e);
}

void CXTreeCtrl::mouseMoveEvent(QMouseEvent* e) {
    // The base class can reach BeginDrag through DragItem and Notify, so dragging_ is asked again
    // below and the picture appears with the same move.
    if (!dragging_) CMultiTree::mouseMoveEvent(e);  // may begin the drag
    if (dragging_) DragMove(e->globalPosition().toPoint());
}

void CXTreeCtrl::mouseReleaseEvent(QMouseEvent* e) {
    if (dragging_) EndDrag(e->globalPosition().toPoint());
    // The base class still needs the release to leave its Done state; it sends no click for it.
    CMultiTree::mouseReleaseEvent(e);
}
