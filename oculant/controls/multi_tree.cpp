#include "multi_tree.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QMouseEvent>
#include <QRubberBand>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>

namespace {
constexpr int kCheckRole = Qt::UserRole + 11;
}

std::vector<bool> MultiTreeBandStates(const std::vector<bool>& touching,
                                      const std::vector<bool>& before, bool ctrl) {
    std::vector<bool> out(touching.size());
    for (size_t i = 0; i < touching.size(); ++i) {
        const bool was = i < before.size() && before[i];
        out[i] = touching[i] ? !(ctrl && was) : was;
    }
    return out;
}

CMultiTree::CMultiTree(QWidget* parent) : QTreeWidget(parent) {
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    band_ = new QRubberBand(QRubberBand::Rectangle, viewport());
    bandTimer_ = new QTimer(this);
    bandTimer_->setInterval(75);
    // While the cursor is outside the view the band keeps scrolling it.
    connect(bandTimer_, &QTimer::timeout, this, [this] {
        const QPoint p = viewport()->mapFromGlobal(QCursor::pos());
        if (banding_ && bandMoved_ && !viewport()->rect().contains(p)) BandTo(p);
    });
    setHeaderHidden(true);
    connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* n) { OnCollapsed(n); });
}

std::vector<QTreeWidgetItem*> CMultiTree::VisibleItems() const {
    std::vector<QTreeWidgetItem*> out;
    for (QTreeWidgetItem* i = topLevelItem(0); i; i = itemBelow(i)) out.push_back(i);
    return out;
}

QTreeWidgetItem* CMultiTree::GetFirstSelectedItem() const { return GetNextSelectedItem(nullptr); }

QTreeWidgetItem* CMultiTree::GetNextSelectedItem(QTreeWidgetItem* item) const {
    QTreeWidgetItem* i = item ? itemBelow(item) : topLevelItem(0);
    for (; i; i = itemBelow(i))
        if (i->isSelected()) return i;
    return nullptr;
}

int CMultiTree::GetSelectedCount() const {
    int n = 0;
    for (QTreeWidgetItem* i : VisibleItems()) n += i->isSelected();
    return n;
}

void CMultiTree::GetSelectedList(std::vector<QTreeWidgetItem*>& list) const {
    list.clear();
    for (QTreeWidgetItem* i : VisibleItems())
        if (i->isSelected()) list.push_back(i);
}

void CMultiTree::SelectAll(bool select) { SelectAllIgnore(select, nullptr); }

void CMultiTree::SelectAllIgnore(bool select, QTreeWidgetItem* except) {
    for (QTreeWidgetItem* i : VisibleItems())
        if (i != except && i->isSelected() != select) SetItemStateEx(i, select);
}

void CMultiTree::SelectRange(QTreeWidgetItem* first, QTreeWidgetItem* last, bool only) {
    const std::vector<QTreeWidgetItem*> items = VisibleItems();
    const auto a = std::find(items.begin(), items.end(), first) - items.begin();
    const auto b = std::find(items.begin(), items.end(), last) - items.begin();
    const auto lo = std::min(a, b), hi = std::max(a, b);
    for (long i = 0; i < long(items.size()); ++i) {
        if (i >= lo && i <= hi) SetItemStateEx(items[size_t(i)], true);
        else if (only) SetItemStateEx(items[size_t(i)], false);
    }
}

bool CMultiTree::SetItemStateEx(QTreeWidgetItem* item, bool select) {
    if (!item) return false;
    if (item->isSelected() == select) return true;
    emulatedNotify_ = true;
    if (onSelChanging && onSelChanging(item, select)) {
        emulatedNotify_ = false;
        return false;
    }
    item->setSelected(select);
    if (onSelChanged) onSelChanged(item, select);
    emulatedNotify_ = false;
    return true;
}

void CMultiTree::mousePressEvent(QMouseEvent* e) {
    QTreeWidgetItem* item = itemAt(e->position().toPoint());
    if (item && e->button() == Qt::LeftButton && (e->modifiers() & Qt::ControlModifier) &&
        !(e->modifiers() & Qt::ShiftModifier)) {
        SetItemStateEx(item, !item->isSelected());
        setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
        setFocus(Qt::MouseFocusReason);
        return;
    }
    if (!item && !banding_ &&
        (e->button() == Qt::LeftButton || e->button() == Qt::RightButton)) {
        setFocus(Qt::MouseFocusReason);
        banding_ = true;
        bandMoved_ = false;
        bandCtrl_ = e->modifiers() & Qt::ControlModifier;
        bandKeep_ = e->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
        bandStart_ = e->position().toPoint() + QPoint(horizontalOffset(), verticalOffset());
        bandLast_ = e->position().toPoint();
        bandBefore_.clear();
        for (QTreeWidgetItem* i : VisibleItems())
            bandBefore_.emplace_back(i, bandKeep_ && i->isSelected());
        bandTimer_->start();
        return;
    }
    QTreeWidget::mousePressEvent(e);
}

void CMultiTree::BandTo(const QPoint& p) {
    bandLast_ = p;
    const QRect view = viewport()->rect();
    if (!bandMoved_) {
        const QPoint start = bandStart_ - QPoint(horizontalOffset(), verticalOffset());
        if ((p - start).manhattanLength() < QApplication::startDragDistance()) return;
        bandMoved_ = true;
        if (!bandKeep_) SelectAll(false);
    }
    if (p.y() < view.top()) verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (p.y() > view.bottom()) verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    if (p.x() < view.left()) horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (p.x() > view.right()) horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    const QRect rect =
        QRect(bandStart_ - QPoint(horizontalOffset(), verticalOffset()), p).normalized();
    band_->setGeometry(rect.intersected(view));
    band_->show();
    std::vector<bool> touching, before;
    for (const auto& [item, was] : bandBefore_) {
        const QRect r = visualItemRect(item);
        touching.push_back(!r.isEmpty() && r.intersects(rect));
        before.push_back(was);
    }
    const std::vector<bool> want = MultiTreeBandStates(touching, before, bandCtrl_);
    for (size_t i = 0; i < want.size(); ++i) SetItemStateEx(bandBefore_[i].first, want[i]);
}

void CMultiTree::EndBand() {
    bandTimer_->stop();
    band_->hide();
    banding_ = false;
    bandBefore_.clear();
}

void CMultiTree::mouseMoveEvent(QMouseEvent* e) {
    if (banding_) {
        BandTo(e->position().toPoint());
        return;
    }
    QTreeWidget::mouseMoveEvent(e);
}

void CMultiTree::mouseReleaseEvent(QMouseEvent* e) {
    if (banding_) {
        // A click beside the items without a modifier clears the selection.
        if (!bandMoved_ && !bandKeep_) SelectAll(false);
        EndBand();
        return;
    }
    QTreeWidget::mouseReleaseEvent(e);
}

void CMultiTree::keyPressEvent(QKeyEvent* e) {
    if (banding_ && e->key() == Qt::Key_Escape) {
        SelectAll(false);
        EndBand();
        return;
    }
    QTreeWidget::keyPressEvent(e);
}

void CMultiTree::OnCollapsed(QTreeWidgetItem* node) {
    bool caretHidden = false;
    std::vector<QTreeWidgetItem*> stack;
    for (int c = 0; c < node->childCount(); ++c) stack.push_back(node->child(c));
    while (!stack.empty()) {
        QTreeWidgetItem* i = stack.back();
        stack.pop_back();
        i->setSelected(false);
        if (i == currentItem()) caretHidden = true;
        for (int c = 0; c < i->childCount(); ++c) stack.push_back(i->child(c));
    }
    if (caretHidden && !node->isSelected())
        setCurrentItem(node, 0, QItemSelectionModel::NoUpdate);
}

CMutiTreeCtrl::CMutiTreeCtrl(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
        if (inUpdate_ || GetCheck(item) == kNoBox) return;
        // The view toggled the box itself; apply our rule from the stored state.
        const int shown = item->checkState(0) == Qt::Checked ? kChecked : kUnchecked;
        if (shown != GetCheck(item)) Toggle(item);
    });
}

QTreeWidgetItem* CMutiTreeCtrl::InsertItem(const QString& text, QTreeWidgetItem* parent,
                                           bool withBox) {
    auto* item = new QTreeWidgetItem(QStringList(text));
    inUpdate_ = true;
    if (parent) parent->addChild(item);
    else addTopLevelItem(item);
    if (withBox) Show(item, kUnchecked);
    inUpdate_ = false;
    return item;
}

int CMutiTreeCtrl::GetCheck(QTreeWidgetItem* item) const {
    return item ? item->data(0, kCheckRole).toInt() : kNoBox;
}

void CMutiTreeCtrl::Show(QTreeWidgetItem* item, int state) {
    item->setData(0, kCheckRole, state);
    item->setCheckState(0, state == kChecked  ? Qt::Checked
                           : state == kPartly ? Qt::PartiallyChecked
                                              : Qt::Unchecked);
}

void CMutiTreeCtrl::SetItemStateEx(QTreeWidgetItem* item, int state, bool recurse) {
    if (!item || state < kUnchecked || state > kChecked) return;
    inUpdate_ = true;
    Show(item, state);
    if (recurse) {
        // Items without a box keep theirs, but their children still follow.
        std::vector<QTreeWidgetItem*> stack;
        for (int c = 0; c < item->childCount(); ++c) stack.push_back(item->child(c));
        while (!stack.empty()) {
            QTreeWidgetItem* i = stack.back();
            stack.pop_back();
            if (GetCheck(i) != kNoBox) Show(i, state);
            for (int c = 0; c < i->childCount(); ++c) stack.push_back(i->child(c));
        }
    }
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
}

void CMutiTreeCtrl::Toggle(QTreeWidgetItem* item) {
    if (GetCheck(item) == kNoBox) return;
    SetItemStateEx(item, GetCheck(item) == kChecked ? kUnchecked : kChecked, true);
}

void CMutiTreeCtrl::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Space) {
        if (GetCheck(currentItem()) != kNoBox) Toggle(currentItem());
        return;
    }
    QTreeWidget::keyPressEvent(e);
}

bool XTreeCanBeginDrag(bool enabled, qint64 msSincePress, bool hasChildren) {
    return enabled && msSincePress >= 10 && !hasChildren;
}

int XTreeDropPane(int mode, bool inTree, const QRect& target, const QPoint& at, int imageIndex,
                  int pane) {
    if (inTree || (mode != 0 && mode != 1) || imageIndex == 12 || pane < 0) return -1;
    // The live view keeps a 38-pixel tool bar below the panes, playback 178 pixels.
    const QRect area = target.adjusted(0, 0, 0, mode == 0 ? -38 : -178);
    return area.contains(at) ? pane : -1;
}

bool XTreeDropAllowed(int mode, const QRect& target, const QPoint& at, int imageIndex,
                      bool mapShown) {
    if (mode == 0 || mode == 1)
        return imageIndex != 12 && target.adjusted(0, 0, 0, mode == 0 ? -38 : -178).contains(at);
    return mapShown && target.contains(at);
}

CXTreeCtrl::CXTreeCtrl(QWidget* parent) : CMultiTree(parent) {
    pressed_.start();
    dragImage_ = new QLabel(this, Qt::ToolTip | Qt::FramelessWindowHint);
    dragImage_->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QWidget* CXTreeCtrl::DragImage() const { return dragImage_; }

void CXTreeCtrl::DragMove(const QPoint& globalPos) {
    if (!dragging_) return;
    const int mode = workMode ? workMode() : 0;
    const QRect target = targetRect ? targetRect() : QRect();
    const bool allowed = XTreeDropAllowed(mode, target, globalPos,
                                          dragItem_->data(0, kImageRole).toInt(),
                                          mapShown && mapShown());
    setCursor(allowed ? Qt::ArrowCursor : Qt::ForbiddenCursor);
    // Over the tree's own items the picture would only hide them.
    if (itemAt(viewport()->mapFromGlobal(globalPos))) {
        dragImage_->hide();
        return;
    }
    dragImage_->move(globalPos - QPoint(4, 4));
    dragImage_->show();
}

bool CXTreeCtrl::SetBkImage(const std::string& file) {
    background_ = QImage(QString::fromStdString(file));
    QPalette pal = viewport()->palette();
    if (background_.isNull()) {
        pal.setBrush(QPalette::Base, palette().brush(QPalette::Base));
        viewport()->setPalette(pal);
        return false;
    }
    pal.setBrush(QPalette::Base, QBrush(background_));
    viewport()->setPalette(pal);
    return true;
}

bool CXTreeCtrl::BeginDrag(QTreeWidgetItem* item) {
    if (!item || !XTreeCanBeginDrag(dragEnabled_, pressed_.elapsed(), item->childCount() > 0))
        return false;
    dragItem_ = item;
    dragging_ = true;
    // The drag picture: the item's row as the tree draws it.
    const QRect row = visualItemRect(item);
    dragImage_->setPixmap(viewport()->grab(row.isEmpty() ? QRect(0, 0, 1, 1) : row));
    dragImage_->adjustSize();
    setCursor(Qt::ArrowCursor);
    return true;
}

bool CXTreeCtrl::EndDrag(const QPoint& globalPos) {
    if (!dragging_) return false;
    dragging_ = false;
    dragImage_->hide();
    unsetCursor();
    const bool inTree = rect().contains(mapFromGlobal(globalPos));
    const int mode = workMode ? workMode() : 0;
    const int pane = paneAt && !inTree ? paneAt(globalPos) : -1;
    const QRect target = targetRect ? targetRect() : QRect();
    const int image = dragItem_->data(0, kImageRole).toInt();
    const int at = XTreeDropPane(mode, inTree, target, globalPos, image, pane);
    if (at < 0) return false;
    drop_ = {dragItem_, at};
    // The record stays valid until the next drop; the parent reads it then.
    return notify_.parent &&
           window::post(notify_.parent, WM_TREE_ITEM_DROPPED, reinterpret_cast<uintptr_t>(&drop_),
                        mode);
}

void CXTreeCtrl::mousePressEvent(QMouseEvent* e) {
    pressed_.restart();
    pressPoint_ = e->position().toPoint();
    CMultiTree::mousePressEvent(e);
}

void CXTreeCtrl::mouseMoveEvent(QMouseEvent* e) {
    if (!dragging_ && (e->buttons() & Qt::LeftButton) &&
        (e->position().toPoint() - pressPoint_).manhattanLength() >=
            QApplication::startDragDistance()) {
        if (BeginDrag(itemAt(pressPoint_))) DragMove(e->globalPosition().toPoint());
        return;
    }
    if (dragging_) {
        DragMove(e->globalPosition().toPoint());
        return;
    }
    if (!dragging_) CMultiTree::mouseMoveEvent(e);
}

void CXTreeCtrl::mouseReleaseEvent(QMouseEvent* e) {
    if (dragging_) {
        EndDrag(e->globalPosition().toPoint());
        return;
    }
    CMultiTree::mouseReleaseEvent(e);
}
