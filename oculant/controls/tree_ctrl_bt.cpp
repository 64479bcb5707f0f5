/*
 * Measures, paints and steers a tree whose rows are drawn by its own code. TextLeft is the common
 * base: the delegate, RowWidth and drawRow take the start of the text from it, so the measured
 * width and the painted text stay in step. Pictures travel as item data set in InsertItemEx, and
 * the hovered item is shared state that the mouse handlers write and drawRow reads. Key moves go
 * through moveCursor, which picks a page, and the change of the current item then reaches the
 * callback given to OnRowChosen.
 */
#include "tree_ctrl_bt.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTreeWidgetItemIterator>
#include <algorithm>

#include "ui/bitmap_slider.h"

namespace {
// The picture lives in the item, so it goes when the item is deleted.
constexpr int kPictureRole = Qt::UserRole + 1;

// Counts ancestors: a top-level item gives 0, its child 1. The item must not be null.
int Depth(const QTreeWidgetItem* item) {
    int d = 0;
    for (auto* i = item->parent(); i; i = i->parent()) ++d;
    return d;
}

// The view's own measure of a row (what fits, what scrolls) is the drawn one.
class RowSize : public QStyledItemDelegate {
public:
    explicit RowSize(CTreeCtrlBT* tree) : QStyledItemDelegate(tree), tree_(tree) {}
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const QTreeWidgetItem* item = tree_->itemFromIndex(index);
        if (!item) return {};
        // The view accounts for the indentation itself, so it is taken off the full width here.
        // With an indentation of 16 and a decorated root, a child row gives up 16 * (1 + 1) = 32
        // pixels.
        const int start = tree_->indentation() * (Depth(item) + (tree_->rootIsDecorated() ? 1 : 0));
        return QSize(std::max(0, tree_->RowWidth(item) - start), CTreeCtrlBT::kItemHeight);
    }

private:
    CTreeCtrlBT* tree_;
};
}  // namespace

CTreeCtrlBT::CTreeCtrlBT(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setMouseTracking(true);
    // The view may measure one row and use that height for the rest; this holds because RowSize
    // gives kItemHeight for every item.
    setUniformRowHeights(true);
    setIndentation(16);
    setExpandsOnDoubleClick(true);
    bold_ = QFont(QStringLiteral("WenQuanYi Micro Hei"));
    bold_.setPixelSize(18);
    // Copied before the weight is set, so both fonts share family and size and only bold_ turns
    // bold.
    normal_ = bold_;
    bold_.setWeight(QFont::Bold);
    setFont(normal_);
    setStyleSheet(QStringLiteral("QTreeView::item { height: %1px; }").arg(kItemHeight));
    // A view does not take ownership of its delegate; the tree deletes this one as its QObject
    // parent.
    setItemDelegate(new RowSize(this));
}

int CTreeCtrlBT::TextLeft(const QTreeWidgetItem* item) const {
    // For a child row without a picture the text starts at 1 * 16 + 16 + 4 = 36; a picture 20 wide
    // moves it to 36 + 20 + 4 = 60. The fixed 16 leaves room for the open/closed sign.
    int x = Depth(item) * indentation() + 16 + kGap;
    if (HasPicture(item)) x += item->data(0, kPictureRole).value<QImage>().width() + kGap;
    return x;
}

int CTreeCtrlBT::RowWidth(const QTreeWidgetItem* item) const {
    // The font must be chosen as in drawRow, by parent and not by IsGroupRow: a nested group is
    // measured and drawn in the normal font.
    const QFontMetrics fm(item->parent() ? normal_ : bold_);
    return TextLeft(item) + fm.horizontalAdvance(item->text(0)) + kGap;
}

int CTreeCtrlBT::WidestRow() const {
    int widest = 0;
    // The iterator wants a non-const tree, but nothing is changed here. Without flags it also
    // visits the children of closed groups.
    for (QTreeWidgetItemIterator it(const_cast<CTreeCtrlBT*>(this)); *it; ++it)
        widest = std::max(widest, RowWidth(*it));
    return widest;
}

bool CTreeCtrlBT::SetCheckBitmaps(const std::string& closed, const std::string& open,
                                  uint32_t maskColour) {
    QImage a(QString::fromStdString(closed)), b(QString::fromStdString(open));
    // Both pictures are checked before signs_ is touched, so a refused pair leaves the earlier
    // signs in place.
    if (a.isNull() || b.isNull() || a.size() != b.size()) return false;
    signs_[0] = CBitmapSlider::PrepareMask(a, maskColour, 0, 0).scaled(11, 11);
    signs_[1] = CBitmapSlider::PrepareMask(b, maskColour, 0, 0).scaled(11, 11);
    return true;
}

QTreeWidgetItem* CTreeCtrlBT::InsertItemEx(QTreeWidgetItem* parent, const std::string& text,
                                           const std::string& pictureFile, uint32_t backColour,
                                           intptr_t data) {
    auto* item = new QTreeWidgetItem(QStringList(QString::fromStdString(text)));
    if (parent)
        parent->addChild(item);
    else
        addTopLevelItem(item);
    if (!pictureFile.empty() && QFileInfo::exists(QString::fromStdString(pictureFile))) {
        QImage pic(QString::fromStdString(pictureFile));
        // White is the picture's transparent colour; the back colour shows through.
        if (!pic.isNull()) {
            // The picture is flattened onto the back colour once, here. drawRow then just copies
            // it, and the back colour stays the same under a hover or selection band.
            QImage shown(pic.size(), QImage::Format_RGB32);
            shown.fill(QColorOfRef(backColour));
            // The temporary painter ends with this statement, so painting is finished before the
            // image is stored in the item.
            QPainter(&shown).drawImage(0, 0, CBitmapSlider::PrepareMask(pic, 0xFFFFFF, 0, 0));
            item->setData(0, kPictureRole, shown);
        }
    }
    item->setData(0, Qt::UserRole, qlonglong(data));
    return item;
}

bool CTreeCtrlBT::HasPicture(const QTreeWidgetItem* item) const {
    return item && item->data(0, kPictureRole).isValid();
}

void CTreeCtrlBT::drawRow(QPainter* p, const QStyleOptionViewItem& opt,
                          const QModelIndex& index) const {
    const QTreeWidgetItem* item = itemFromIndex(index);
    if (!item) return;
    // The band starts at 0 and spans the viewport, so it covers the indentation too. It is one
    // pixel short: a 25 pixel row gets a 24 pixel band, and the separator takes the last line.
    const QRect band(0, opt.rect.top(), viewport()->width(), opt.rect.height() - 1);
    const bool group = IsGroupRow(item);
    const bool selected = item->isSelected();
    const bool hot = item == hover_;
    if (group) {
        if (gradient) {
            QLinearGradient g(band.topLeft(), band.topRight());
            g.setColorAt(0, QColorOfRef(clrGradStart));
            g.setColorAt(1, QColorOfRef(clrGradEnd));
            p->fillRect(band, g);
        } else if (hot) {
            p->fillRect(band, QColorOfRef(clrHover));
        }
        // A group's band that holds the highlight (a click on it, Left from a page) says so.
        if (selected) {
            p->setPen(QPen(QColorOfRef(clrSelect), 2));
            p->drawRect(band.adjusted(1, 1, -1, -1));
        }
    } else if (selected) {
        p->fillRect(band, QColorOfRef(clrSelect));
    } else if (hot) {
        p->fillRect(band, QColorOfRef(clrHover));
    }
    if (separators) {
        p->setPen(QColorOfRef(clrLine));
        p->drawLine(band.bottomLeft() + QPoint(0, 1), band.bottomRight() + QPoint(0, 1));
    }
    const int x = TextLeft(item);
    const int midY = band.top() + band.height() / 2;
    const int picture_x = Depth(item) * indentation() + 16 + kGap;
    if (group && HasSigns()) {
        const QImage& sign = signs_[item->isExpanded() ? 1 : 0];
        p->drawImage(picture_x - sign.width() - kGap, midY - sign.height() / 2, sign);
    }
    if (HasPicture(item)) {
        const QImage pic = item->data(0, kPictureRole).value<QImage>();
        p->drawImage(picture_x, midY - pic.height() / 2, pic);
    }
    p->setFont(item->parent() ? normal_ : bold_);
    // White text only on the selection band of a leaf row.
    p->setPen(QColorOfRef(selected && !group && gradient ? clrSelText : clrText));
    p->drawText(QRect(x, band.top(), band.right() - x, band.height()),
                Qt::AlignVCenter | Qt::AlignLeft, item->text(0));
}

std::vector<QTreeWidgetItem*> CTreeCtrlBT::Pages() const {
    std::vector<QTreeWidgetItem*> out;
    for (QTreeWidgetItemIterator it(const_cast<CTreeCtrlBT*>(this)); *it; ++it)
        if (!IsGroupRow(*it)) out.push_back(*it);
    return out;
}

QModelIndex CTreeCtrlBT::moveCursor(CursorAction action, Qt::KeyboardModifiers mods) {
    const std::vector<QTreeWidgetItem*> pages = Pages();
    const bool forward = action == MoveDown || action == MoveNext || action == MovePageDown;
    const bool back = action == MoveUp || action == MovePrevious || action == MovePageUp;
    if (pages.empty() || !(forward || back || action == MoveHome || action == MoveEnd))
        return QTreeWidget::moveCursor(action, mods);
    // Where the highlight stands among the pages: on one, or on a group's band (between the
    // pages before it and its own).
    QTreeWidgetItem* current = currentItem();
    // With pages P0 and P1 in one group and P2 in the next, a highlight on the second group's band
    // gives 1. Down goes to 1 + 1 = P2, Up to 1 - 1 + 1 = P1. From P2 itself (2), Up goes to 2 - 1
    // = P1.
    long at = -1;  // the last page at or before the highlight
    bool on_page = false;
    for (QTreeWidgetItemIterator it(this); *it; ++it) {
        if (!IsGroupRow(*it)) ++at;
        if (*it == current) {
            on_page = !IsGroupRow(*it);
            break;
        }
    }
    // Without a current item the loop runs to the end and leaves the last page's number; -1 makes
    // Down start at page 0.
    if (!current) at = -1;
    const long last = long(pages.size()) - 1;
    // A page step keeps one row in common: a viewport 260 high moves 260 / 25 - 1 = 9 pages. The
    // minimum of 1 keeps the keys working in a very low view.
    const long step = action == MovePageDown || action == MovePageUp
                          ? std::max(1, viewport()->height() / kItemHeight - 1)
                          : 1;
    long target = action == MoveHome  ? 0
                  : action == MoveEnd ? last
                  : forward           ? at + step
                  : on_page           ? at - step
                                      : at - step + 1;
    target = std::clamp(target, 0L, last);
    QTreeWidgetItem* page = pages[size_t(target)];
    // The groups above are opened first, so the returned index belongs to a row that can be shown.
    for (QTreeWidgetItem* p = page->parent(); p; p = p->parent()) p->setExpanded(true);
    return indexFromItem(page);
}

void CTreeCtrlBT::mouseMoveEvent(QMouseEvent* e) {
    // Null over the empty space below the rows, which clears the hover band.
    QTreeWidgetItem* now = itemAt(e->position().toPoint());
    if (now != hover_) {
        hover_ = now;
        viewport()->update();
    }
    QTreeWidget::mouseMoveEvent(e);
}

void CTreeCtrlBT::leaveEvent(QEvent* e) {
    hover_ = nullptr;
    viewport()->update();
    QTreeWidget::leaveEvent(e);
}

// Another call adds a further callback and does not replace the earlier one. A single click can
// report the same row twice, as the new current item and as the clicked one, so `chosen` must bear
// repeats; group rows are passed to it as well.
void CTreeCtrlBT::OnRowChosen(std::function<void(QTreeWidgetItem*)> chosen) {
    auto run = [chosen = std::move(chosen)](QTreeWidgetItem* item) {
        if (item) chosen(item);
    };
    connect(this, &QTreeWidget::itemClicked, this, run);
    connect(this, &QTreeWidget::itemActivated, this, run);
    // The keys' moves; the program's own choice of a row (with the tree not in use) is
    // not the operator's.
    connect(this, &QTreeWidget::currentItemChanged, this, [this, run](QTreeWidgetItem* item) {
        if (hasFocus()) run(item);
    });
}
