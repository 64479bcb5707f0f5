/*
 * Combines a read-only field and a button with a tree in a popup window of its own. Clicks, keys,
 * presses outside and changes of the parent window reach the control through event filters and the
 * popup, and end in ApplySelection or CancelDrop, which both finish with CloseDrop. The flag
 * dropped_ is true from OpenDrop to CloseDrop and decides whether an event counts as a choice, a
 * cancel or nothing. Items are addressed by paths joined with "/". The device variant fills the
 * tree with devices and their channels and reads the chosen pair back.
 */
#include "combo_tree.h"

#include <cstdio>

#include <QApplication>
#include <QFrame>
#include <QHeaderView>
#include <QVBoxLayout>
#include <algorithm>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QTimer>
#include <QLineEdit>
#include <QScreen>
#include <QToolButton>
#include <QTreeWidget>

#include "multi_tree.h"
#include "ui/ui_window.h"

namespace {
// Each item carries a state number (1 unchecked, 2 checked, 3 partly checked) beside Qt's own
// check mark; the itemChanged handler compares the two to find a box the user toggled.
constexpr int kStateRole = Qt::UserRole + 1;
constexpr int kDataRole = Qt::UserRole + 2;
constexpr int kDeviceRole = Qt::UserRole + 3;
}  // namespace

// Splits at the first separator only: "a/b/c" gives "a" and "b/c". Both "a" and "a/" leave an
// empty rest, which the path walks take as the end.
std::pair<std::string, std::string> ComboTreeSplitPath(const std::string& path, char sep) {
    const size_t at = path.find(sep);
    if (at == std::string::npos) return {path, ""};
    return {path.substr(0, at), path.substr(at + 1)};
}

// A partly checked child rules out 2 but is enough for 3: {2, 2} gives 2, {2, 1} and {1, 3} give
// 3, {1, 1} gives 1. No children give 1.
int ComboTreeParentState(const std::vector<int>& children) {
    bool all = !children.empty(), some = false;
    for (int s : children) {
        if (s != 2) all = false;
        if (s == 2 || s == 3) some = true;
    }
    return all ? 2 : some ? 3 : 1;
}

// Mode 2 toggles, and a partly checked item becomes unchecked (3 to 1). A mode outside 0 to 2
// keeps the state, so SetCheck can recompute the parents without changing the item.
int ComboTreeCheckState(int current, int mode) {
    switch (mode) {
        case 0:
            return 2;
        case 1:
            return 1;
        case 2:
            return current == 1 ? 2 : 1;
        default:
            return current;
    }
}

std::string ComboTreeDisplayText(const std::string& parent, const std::string& item) {
    return parent.empty() ? item : parent + "(" + item + ")";
}

// The tree tells its owner of selection changes made by the user only: clicks
// and keys, not the owner's own SelectString or the restore of a cancel.
class ComboTreeDropList : public QTreeWidget {
public:
    explicit ComboTreeDropList(ComboTree* owner, QWidget* parent)
        : QTreeWidget(parent), owner_(owner) {}

protected:
    void mousePressEvent(QMouseEvent* e) override {
        // Comparing the current item before and after the press leaves out presses that select
        // nothing new.
        QTreeWidgetItem* before = currentItem();
        QTreeWidget::mousePressEvent(e);
        if (currentItem() != before && owner_->dropped_) owner_->Notify(CBN_SELCHANGE);
    }
    void keyPressEvent(QKeyEvent* e) override {
        QTreeWidgetItem* before = currentItem();
        QTreeWidget::keyPressEvent(e);
        if (currentItem() != before && owner_->dropped_) owner_->Notify(CBN_SELCHANGE);
    }

private:
    ComboTree* owner_;
};

// The popup window around the tree. The toolkit sends it every press while it
// is open, also those outside it: a press on the control's button or field
// applies, any other closes the tree as cancelled (and reaches what it hit).
class ComboTreePopup : public QFrame {
public:
    explicit ComboTreePopup(ComboTree* owner) : QFrame(nullptr, Qt::Popup), owner_(owner) {
        setFrameShape(QFrame::NoFrame);
    }

protected:
    void mousePressEvent(QMouseEvent* e) override {
        if (rect().contains(e->position().toPoint())) {
            QFrame::mousePressEvent(e);
            return;
        }
        // The control handles the press itself: it must not reach the button
        // again, which would open the tree once more.
        setAttribute(Qt::WA_NoMouseReplay, owner_->OnOutsidePress(e->globalPosition().toPoint()));
        close();
    }
    void hideEvent(QHideEvent* e) override {
        QFrame::hideEvent(e);
        owner_->HideTip();
        // Hidden while open, not by the control: the application lost the
        // focus or the toolkit closed the popup.
        if (owner_->dropped_) owner_->KillFocusCancel();
    }

private:
    ComboTree* owner_;
};

ComboTree::ComboTree(QWidget* parent)
    : QWidget(parent),
      popup_(new ComboTreePopup(this)),
      tree_(new ComboTreeDropList(this, popup_)),
      edit_(new QLineEdit(this)),
      button_(new QToolButton(this)) {
    auto* layout = new QVBoxLayout(popup_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tree_);
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(true);
    popup_->resize(dropW_, dropH_);
    // Keys arrive at the tree itself but mouse events at its viewport, so both need the filter.
    tree_->installEventFilter(this);
    tree_->viewport()->installEventFilter(this);
    edit_->setReadOnly(true);
    edit_->installEventFilter(this);
    // Focus given to the control lands in its field, whose key filter handles Tab.
    setFocusProxy(edit_);
    tree_->viewport()->setMouseTracking(true);
    tip_ = new QLabel(this, Qt::ToolTip);
    tip_->setMargin(2);
    tipTimer_ = new QTimer(this);
    tipTimer_->setSingleShot(true);
    tipTimer_->setInterval(200);
    connect(tipTimer_, &QTimer::timeout, tip_, &QWidget::show);
    button_->setArrowType(Qt::DownArrow);
    connect(button_, &QToolButton::clicked, this, [this] {
        if (dropped_)
            ApplySelection();
        else
            OpenDrop();
    });
    connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this] {
        Notify(CBN_DBLCLK);
        if (dropped_) ApplySelection();
    });
    // A click on an item's label (a click on its branch sign only opens or
    // closes the branch and is no click of the item).
    connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        if (pickOnClick_ && dropped_ && item == tree_->currentItem()) ApplySelection();
    });
    connect(tree_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
        // A click on the box: Qt toggled it, the relatives follow.
        if (inCheck_ || !checks_) return;
        // Qt has changed the mark, but the stored state still holds the old value. When they
        // differ, SetCheck stores the new one and carries it to the children and parents.
        const int shown = item->checkState(0) == Qt::Checked ? 2 : 1;
        if (shown != GetCheck(item)) SetCheck(item, shown == 2 ? 0 : 1);
    });
    resize(160, 22);
}

ComboTree::~ComboTree() {
    WatchParent(false);
    // The popup is not our child: stop filtering its events before it goes, or
    // the filter would ask a half-destroyed view for its viewport.
    tree_->viewport()->removeEventFilter(this);
    tree_->removeEventFilter(this);
    // The popup has no parent, so it is deleted here together with the tree inside it. With
    // dropped_ false, its hiding cannot be taken for a cancel that notifies the owner.
    dropped_ = false;
    delete popup_;
}

QWidget* ComboTree::DropWindow() const { return popup_; }

bool ComboTree::Create(const QRect& rect, int dropWidth, int dropHeight, HWND notifyParent,
                       int id) {
    setGeometry(rect);
    dropW_ = dropWidth;
    dropH_ = dropHeight;
    popup_->resize(dropW_, dropH_);
    notify_ = {notifyParent, id};
    return true;
}

bool ComboTree::SetHasCheckboxes(bool on) {
    // Items made without boxes would have no state to start from.
    if (tree_->topLevelItemCount() > 0) return false;
    checks_ = on;
    return true;
}

void ComboTree::resizeEvent(QResizeEvent*) {
    const int bw = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    edit_->setGeometry(0, 0, width() - bw, height());
    button_->setGeometry(width() - bw, 0, bw, height());
}

void ComboTree::Notify(uint16_t code) {
    BeforeNotify(code);
    if (notify_.parent)
        window::post(notify_.parent, ui::WM_COMMAND, ui::MAKEWPARAM(uint16_t(notify_.id), code),
                     reinterpret_cast<intptr_t>(this));
}

// Searches first and the siblings after it, not those before it. A null first means the whole top
// level; below the top level, first must be an item with a parent.
ComboTree::Item ComboTree::FindPart(Item first, const std::string& text, bool topLevel) const {
    if (topLevel) {
        int i = first ? tree_->indexOfTopLevelItem(first) : 0;
        for (; i >= 0 && i < tree_->topLevelItemCount(); ++i)
            if (tree_->topLevelItem(i)->text(0).toStdString() == text)
                return tree_->topLevelItem(i);
        return nullptr;
    }
    Item parent = first->parent();
    for (int i = parent->indexOfChild(first); i < parent->childCount(); ++i)
        if (parent->child(i)->text(0).toStdString() == text) return parent->child(i);
    return nullptr;
}

ComboTree::Item ComboTree::FindString(const std::string& path, Item start) const {
    if (path.empty()) return nullptr;
    auto [part, rest] = ComboTreeSplitPath(path);
    // The start item matters for the first part only; deeper parts are searched from the first
    // child. The first match on each level is followed, with no return to a later sibling of the
    // same name.
    Item found = FindPart(start, part, !start || !start->parent());
    while (found && !rest.empty()) {
        std::tie(part, rest) = ComboTreeSplitPath(rest);
        found = found->childCount() ? FindPart(found->child(0), part, false) : nullptr;
    }
    return found;
}

ComboTree::Item ComboTree::AddString(const std::string& path) {
    if (path.empty()) return nullptr;
    Item parent = nullptr;
    std::string rest = path;
    bool added = false;
    // Known parts are walked; from the first unknown one on, everything is created without a
    // search, since a new item has no children. With "A" present, "A/b/c" finds A, creates b and c
    // and returns c; the same call again creates nothing and returns null.
    while (!rest.empty() || !added) {
        auto [part, tail] = ComboTreeSplitPath(rest);
        Item found = nullptr;
        if (!added) {
            if (!parent)
                found = FindPart(nullptr, part, true);
            else if (parent->childCount())
                found = FindPart(parent->child(0), part, false);
        }
        if (!found) {
            found = new QTreeWidgetItem(QStringList(QString::fromStdString(part)));
            if (parent)
                parent->addChild(found);
            else
                tree_->addTopLevelItem(found);
            if (checks_) {
                inCheck_ = true;
                found->setData(0, kStateRole, 1);
                found->setCheckState(0, Qt::Unchecked);
                inCheck_ = false;
            }
            added = true;
        }
        parent = found;
        rest = tail;
        if (rest.empty()) break;
    }
    return added ? parent : nullptr;
}

ComboTree::Item ComboTree::SelectString(const std::string& path, Item start) {
    Item item = FindString(path, start);
    if (item) tree_->setCurrentItem(item);
    return item;
}

std::string ComboTree::GetItemPath(Item item) const {
    std::string path;
    for (; item; item = item->parent())
        path = item->text(0).toStdString() + (path.empty() ? "" : "/" + path);
    return path;
}

intptr_t ComboTree::GetItemData(Item item) const {
    return item ? item->data(0, kDataRole).value<qlonglong>() : 0;
}

int ComboTree::SetItemData(Item item, intptr_t data) {
    if (!item) return -1;
    item->setData(0, kDataRole, qlonglong(data));
    return 0;
}

void ComboTree::ExpandAll(Item item) {
    if (!item) return;
    item->setExpanded(true);
    for (int i = 0; i < item->childCount(); ++i) ExpandAll(item->child(i));
    if (tree_->currentItem()) tree_->scrollToItem(tree_->currentItem());
}

ComboTree::Item ComboTree::GetCurSel() const { return tree_->currentItem(); }
ComboTree::Item ComboTree::GetParentItem(Item item) const {
    return item ? item->parent() : nullptr;
}
void ComboTree::SetDisplayText(const std::string& text) {
    edit_->setText(QString::fromStdString(text));
}
std::string ComboTree::GetDisplayText() const { return edit_->text().toStdString(); }

int ComboTree::GetCheck(Item item) const { return item ? item->data(0, kStateRole).toInt() : 0; }

void ComboTree::SetCheck(Item item, int mode) {
    if (!checks_ || !item) return;
    // The changes below raise itemChanged. Without inCheck_, the handler would read a partly
    // checked parent as unchecked and clear its whole branch.
    inCheck_ = true;
    auto put = [](Item i, int s) {
        i->setData(0, kStateRole, s);
        i->setCheckState(0, s == 2 ? Qt::Checked : s == 3 ? Qt::PartiallyChecked : Qt::Unchecked);
    };
    const int state = ComboTreeCheckState(GetCheck(item), mode);
    put(item, state);
    // Only the full states spread down; 3 is derived from children. The parents follow from the
    // nearest up, since each needs its child's new state: with two unchecked children, checking
    // one gives the parent 3, and checking the other gives it 2.
    if (state == 1 || state == 2) TreeForEachDescendant(item, [&](Item i) { put(i, state); });
    for (Item p = item->parent(); p; p = p->parent()) {
        std::vector<int> states;
        for (int c = 0; c < p->childCount(); ++c) states.push_back(GetCheck(p->child(c)));
        put(p, ComboTreeParentState(states));
    }
    inCheck_ = false;
    if (mode <= 2) Notify(CTN_CHECKCHANGED);
}

void ComboTree::OpenDrop() {
    if (dropped_) return;
    edit_->setFocus();
    // The tree opens below the control, or above it when it would pass the bottom of the screen.
    // On a screen 1080 high, a control at y 1000 that is 22 high, with a tree 200 high, would
    // reach 1221, past 1079, so the tree's bottom moves to 999.
    QRect r(mapToGlobal(QPoint(0, height())), QSize(dropW_, dropH_));
    const QRect screen = this->screen() ? this->screen()->geometry() : QRect(0, 0, 1920, 1080);
    if (r.bottom() > screen.bottom()) r.moveBottom(mapToGlobal(QPoint(0, 0)).y() - 1);
    if (r.right() > screen.right()) r.moveRight(mapToGlobal(QPoint(width(), 0)).x());
    popup_->setGeometry(r);
    popup_->show();
    tree_->setFocus(Qt::PopupFocusReason);
    // CancelDrop goes back to this path. Being text and not an item pointer, it cannot dangle when
    // items are removed while the tree is open.
    openPath_ = GetItemPath(tree_->currentItem());
    dropped_ = true;
    Notify(CBN_DROPDOWN);
    WatchParent(true);
}

void ComboTree::CloseDrop() {
    // Cleared before the hide: the popup's hideEvent would otherwise take it for a close from
    // outside and send a cancel after the selection was applied.
    dropped_ = false;
    WatchParent(false);
    popup_->hide();
    update();
}

void ComboTree::WatchParent(bool on) {
    for (const QPointer<QWidget>& w : watched_)
        if (w) w->removeEventFilter(this);
    watched_.clear();
    if (!on) return;
    if (QWidget* p = parentWidget()) watched_.push_back(p);
    if (QWidget* top = window(); top != this && top != parentWidget()) watched_.push_back(top);
    for (const QPointer<QWidget>& w : watched_) w->installEventFilter(this);
}

void ComboTree::KillFocusCancel() {
    // A press outside and the hiding that follows can both lead here; the guard lets only the
    // first send CBN_KILLFOCUS and then CBN_SELENDCANCEL.
    if (!dropped_) return;
    Notify(CBN_KILLFOCUS);
    CancelDrop();
}

bool ComboTree::OnOutsidePress(const QPoint& global) {
    if (!dropped_) return false;
    for (QWidget* own : {static_cast<QWidget*>(button_), static_cast<QWidget*>(edit_)}) {
        if (own->isVisible() && own->rect().contains(own->mapFromGlobal(global))) {
            ApplySelection();
            return true;
        }
    }
    KillFocusCancel();
    return false;
}

// The field's text is set before CBN_SELENDOK, so BeforeNotify can already read the new one, and
// the tree closes after it. Without a current item, the tree closes with no notice and the text
// stays.
void ComboTree::ApplySelection() {
    if (Item sel = tree_->currentItem()) {
        SetDisplayText(ComboTreeDisplayText(
            sel->parent() ? sel->parent()->text(0).toStdString() : "", sel->text(0).toStdString()));
        Notify(CBN_SELENDOK);
    }
    CloseDrop();
}

void ComboTree::CancelDrop() {
    // The old selection returns before the notice, so BeforeNotify already finds it current. The
    // field needs no reset, because moving through the tree does not touch its text.
    SelectString(openPath_, nullptr);
    Notify(CBN_SELENDCANCEL);
    CloseDrop();
}

void ComboTree::keyPressEvent(QKeyEvent* e) {
    const bool alt = e->modifiers() & Qt::AltModifier;
    // Tab leaves the control (applying an open tree first); the key filter on
    // the field would otherwise swallow it before focus could move.
    if (e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab) {
        if (dropped_) ApplySelection();
        // The next stop outside the control: its own field and button are skipped.
        const bool forward = e->key() == Qt::Key_Tab;
        QWidget* w = this;
        for (int guard = 0; guard < 1000; ++guard) {
            w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
            if (!w || w == this) break;
            if (isAncestorOf(w) || w == tree_ || tree_->isAncestorOf(w)) continue;
            if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisible()) {
                w->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                break;
            }
        }
        return;
    }
    if (!dropped_) {
        if (e->key() == Qt::Key_F4 || (alt && e->key() == Qt::Key_Down))
            OpenDrop();
        else
            QWidget::keyPressEvent(e);
        return;
    }
    // Other keys go on to the tree. Its event filter sends Return, Enter, Escape, F4 and Tab back
    // here, but those are dealt with before the forwarding, so the two cannot call each other
    // endlessly.
    if (e->key() == Qt::Key_F4 || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter ||
        (alt && e->key() == Qt::Key_Up))
        ApplySelection();
    else if (e->key() == Qt::Key_Escape)
        CancelDrop();
    else
        QApplication::sendEvent(tree_, e);
}

QWidget* ComboTree::TipWindow() const { return tip_; }

void ComboTree::HideTip() {
    tipTimer_->stop();
    tip_->hide();
}

void ComboTree::OnTreeHover(const QPoint& pos) {
    QTreeWidgetItem* item = tree_->itemAt(pos);
    // Moves within one item must not restart the 200 ms delay, or the tip would stay away for as
    // long as the mouse keeps moving.
    if (item == tipItem_ && item && (tip_->isVisible() || tipTimer_->isActive())) return;
    HideTip();
    tipItem_ = item;
    tipText_.clear();
    if (!item) return;
    const QRect row = tree_->visualItemRect(item);
    int left = row.left() + 3;  // the view's text margin
    if (checks_) left += tree_->style()->pixelMetric(QStyle::PM_IndicatorWidth) + 4;
    const QString text = item->text(0);
    const int width = tree_->fontMetrics().horizontalAdvance(text);
    if (!ComboTreeTipNeeded(left, width, tree_->viewport()->rect().right())) return;
    tipText_ = text;
    tip_->setText(text);
    // The tip lies over the label itself, widened by three pixels on each side. With row.left() at
    // 20 and a box 13 wide, the text starts at 20 + 3 + 13 + 4 = 40.
    const QRect textRect(left, row.top(), width, row.height());
    tip_->setGeometry(QRect(tree_->viewport()->mapToGlobal(textRect.topLeft()), textRect.size())
                          .adjusted(-3, 0, 3, 0));
    tipTimer_->start();
}

bool ComboTree::eventFilter(QObject* o, QEvent* e) {
    if (dropped_ && o->isWidgetType() &&
        std::find(watched_.begin(), watched_.end(), static_cast<QWidget*>(o)) != watched_.end()) {
        // The parent moved, was resized, clicked (also on its frame) or had a
        // system key while the tree was open.
        switch (e->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::MouseButtonPress:
            case QEvent::NonClientAreaMouseButtonPress:
            case QEvent::WindowStateChange:
                KillFocusCancel();
                break;
            case QEvent::KeyPress:
                if (static_cast<QKeyEvent*>(e)->modifiers() & Qt::AltModifier) KillFocusCancel();
                break;
            default:
                break;
        }
        return QWidget::eventFilter(o, e);
    }
    if (o == tree_->viewport()) {
        if (e->type() == QEvent::MouseMove)
            OnTreeHover(static_cast<QMouseEvent*>(e)->position().toPoint());
        else if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::Leave)
            HideTip();
    }
    if (o == edit_ && e->type() == QEvent::MouseButtonPress) {
        // Opening takes pickOnClick_, a closed tree and the left button; any other press applies
        // the current item. Either way the field itself does not get the press.
        if (pickOnClick_ && !dropped_ && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton)
            OpenDrop();
        else
            ApplySelection();
        return true;
    }
    if (o == edit_ && e->type() == QEvent::KeyPress) {
        keyPressEvent(static_cast<QKeyEvent*>(e));
        return true;
    }
    if (o == tree_ && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // The event stops here because the tree toggles the box on Space as well, which would undo
        // this change.
        if (k->key() == Qt::Key_Space && checks_) {
            SetCheck(tree_->currentItem(), 2);
            return true;
        }
        if (k->key() == Qt::Key_Escape || k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter ||
            k->key() == Qt::Key_F4 || k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
            keyPressEvent(k);
            return true;
        }
    }
    return QWidget::eventFilter(o, e);
}

void CDeviceComboTree::InitDeviceTree(const std::vector<Device>& online,
                                      const std::string& channel_text) {
    for (const Device& d : online) {
        // The device goes in before its channels. Otherwise the first channel's path would create
        // the device item, and AddString would then return null for the device, leaving it without
        // its record and mark. The record is kept as a bare pointer, so it has to outlive its use
        // through the tree.
        if (Item dev = AddString(d.name)) {
            SetItemData(dev, reinterpret_cast<intptr_t>(d.record));
            dev->setData(0, kDeviceRole, true);
        }
        for (int i = 0; i < d.channels; ++i)
            if (Item ch = AddString(ChannelPath(d.name, channel_text, i))) SetItemData(ch, i);
        ExpandAll(FindString(d.name));
    }
}

std::string CDeviceComboTree::ChannelPath(const std::string& device,
                                          const std::string& channel_text, int channel) {
    char number[16];
    // The number is one more than the channel index, with at least two digits: index 0 gives "01",
    // 9 gives "10" and 99 gives "100".
    std::snprintf(number, sizeof number, "%02d", channel + 1);
    return device + "/" + channel_text + number;
}

const void* CDeviceComboTree::GetSelectedDevice(int& channel) const {
    // Device items are marked: a device named with "/" sits below other items,
    // and is still a device, not a channel.
    Item sel = GetCurSel();
    if (!sel) return nullptr;
    // A device item reports channel 0, the same result as its first channel. A channel item
    // reports its stored index, so the one numbered 03 gives 2, with the record taken from its
    // parent. For an item that is neither, the result is null and channel keeps its value.
    if (sel->data(0, kDeviceRole).toBool()) {
        channel = 0;
        return reinterpret_cast<const void*>(GetItemData(sel));
    }
    Item parent = GetParentItem(sel);
    if (!parent || !parent->data(0, kDeviceRole).toBool()) return nullptr;
    channel = int(GetItemData(sel));
    return reinterpret_cast<const void*>(GetItemData(parent));
}
