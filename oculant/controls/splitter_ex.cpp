/*
 * Divides a widget into a grid of panes with draggable bars between them. A SplitterAxis turns
 * stored sizes into spans for one direction; CSplitterEx keeps one for rows and one for columns,
 * and RecalcLayout applies both to panes, grips and painting. Hiding, showing or dragging first
 * changes an axis's records, then lays everything out again. Records and spans go by visible slot,
 * while panes are keyed by their fixed row and column, so IndexOfSlot translates between the two.
 */
#include "splitter_ex.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "ui/control_notify.h"

// Only stores the sizes; they take effect at the next Layout. While a column is hidden the index
// means a visible slot: with column 0 hidden, index 0 reaches column 1.
void SplitterAxis::SetIdeal(int index, int ideal, int min) {
    if (index < 0 || index >= int(records_.size())) return;
    records_[size_t(index)].ideal = ideal;
    records_[size_t(index)].min = min;
}

bool SplitterAxis::Hide(int index) {
    if (hidden_ >= 0 || index < 0 || index >= visible_ || visible_ < 2) return false;
    hidden_ = index;
    // The records after the hidden slot move down one place, so the remaining
    // columns keep their own sizes; the last record keeps the hidden one's for the return.
    const Record kept = records_[size_t(index)];
    for (int i = index; i + 1 < visible_; ++i) records_[size_t(i)] = records_[size_t(i + 1)];
    records_[size_t(visible_ - 1)].ideal = kept.ideal;
    records_[size_t(visible_ - 1)].min = kept.min;
    --visible_;
    return true;
}

bool SplitterAxis::Show() {
    if (hidden_ < 0) return false;
    // Hide parked the hidden record just past the visible ones, which is where visible_ points
    // until it is raised.
    const Record kept = records_[size_t(visible_)];
    ++visible_;
    // Runs downwards so that each record is read before it is overwritten. The moved slots take
    // the size last laid out as their ideal, not their earlier ideal.
    for (int i = visible_ - 1; i > hidden_; --i) {
        records_[size_t(i)].ideal = records_[size_t(i - 1)].cur;
        records_[size_t(i)].min = records_[size_t(i - 1)].min;
    }
    records_[size_t(hidden_)].ideal = kept.ideal;
    records_[size_t(hidden_)].min = kept.min;
    hidden_ = -1;
    return true;
}

int SplitterAxis::IndexOfSlot(int slot) const {
    // With index 1 of three hidden, slots 0 and 1 give indexes 0 and 2.
    return hidden_ >= 0 && slot >= hidden_ ? slot + 1 : slot;
}

std::vector<std::pair<int, int>> SplitterAxis::Layout(int length, int bar) {
    std::vector<std::pair<int, int>> spans;
    int at = 0;
    for (int i = 0; i < visible_; ++i) {
        Record& r = records_[size_t(i)];
        // Length 100, bar 1 and ideals 30 and 50 give (0,30), (31,50) and, for the last slot,
        // (82,18).
        int size = i + 1 == visible_ ? length - at : std::min(r.ideal, std::max(0, length - at));
        size = std::max(size, 0);
        // A slot squeezed below its minimum is not shown at all.
        if (i + 1 < visible_ && size < r.min) size = 0;
        r.cur = size;
        spans.emplace_back(at, size);
        // A slot of size 0 still gets its bar, so it can be dragged open again.
        at += size + bar;
    }
    return spans;
}

class CSplitterEx::Grip : public QWidget {
public:
    Grip(CSplitterEx* split, bool column) : QWidget(split), split_(split), column_(column) {
        setCursor(column ? Qt::SplitHCursor : Qt::SplitVCursor);
        // The layout check's word for a widget that lies over others and draws nothing.
        setProperty("draws_nothing", true);
    }
    int slot = 0;

protected:
    void mousePressEvent(QMouseEvent* e) override { dragging_ = e->button() == Qt::LeftButton; }
    void mouseMoveEvent(QMouseEvent* e) override {
        // The grip moves with the bar during a drag, so the point is taken in the splitter's
        // coordinates, which stay put.
        if (dragging_)
            split_->DragBar(column_, slot, split_->mapFromGlobal(e->globalPosition().toPoint()));
    }
    void mouseReleaseEvent(QMouseEvent*) override { dragging_ = false; }

private:
    CSplitterEx* split_;
    bool column_;
    bool dragging_ = false;
};

CSplitterEx::CSplitterEx(int rows, int cols, QWidget* parent)
    : QWidget(parent), rows_(rows), cols_(cols) {}

void CSplitterEx::SetPane(int row, int col, QWidget* pane) {
    pane->setParent(this);
    panes_[{row, col}] = pane;
    RecalcLayout();
}

void CSplitterEx::HideColumn(int col) {
    if (cols_.Hide(col)) RecalcLayout();
}
void CSplitterEx::ShowColumn(bool redraw) {
    // Without redraw the old layout stays in place until the next RecalcLayout or resize.
    if (cols_.Show() && redraw) RecalcLayout();
}
void CSplitterEx::HideRow(int row) {
    if (rows_.Hide(row)) RecalcLayout();
}
void CSplitterEx::ShowRow(bool redraw) {
    if (rows_.Show() && redraw) RecalcLayout();
}

void CSplitterEx::resizeEvent(QResizeEvent*) { RecalcLayout(); }

void CSplitterEx::RecalcLayout() {
    colSpans_ = cols_.Layout(width(), kBar);
    rowSpans_ = rows_.Layout(height(), kBar);
    // The loop below reaches visible slots only, so panes of a hidden row or column must be hidden
    // here.
    for (auto& [rc, pane] : panes_) pane->hide();
    for (size_t r = 0; r < rowSpans_.size(); ++r)
        for (size_t c = 0; c < colSpans_.size(); ++c) {
            auto it = panes_.find({rows_.IndexOfSlot(int(r)), cols_.IndexOfSlot(int(c))});
            if (it == panes_.end()) continue;
            const auto [x, w] = colSpans_[c];
            const auto [y, h] = rowSpans_[r];
            it->second->setGeometry(x, y, w, h);
            it->second->setVisible(w > 0 && h > 0);
        }
    PlaceGrips();
    update();
}

void CSplitterEx::PlaceGrips() {
    for (const bool column : {true, false}) {
        const auto& spans = column ? colSpans_ : rowSpans_;
        std::vector<Grip*>& grips = column ? col_grips_ : row_grips_;
        // The subtraction is unsigned and would wrap round on an empty list.
        const size_t bars = spans.empty() ? 0 : spans.size() - 1;
        while (grips.size() < bars) grips.push_back(new Grip(this, column));
        for (size_t i = 0; i < grips.size(); ++i) {
            Grip* grip = grips[i];
            grip->setVisible(i < bars);
            if (i >= bars) continue;
            grip->slot = int(i);
            // The bar starts where its slot ends; the grip starts 2 pixels earlier and is 1 + 2 *
            // 2 = 5 wide.
            const int at = spans[i].first + spans[i].second - kGripMargin;
            const int across = kBar + 2 * kGripMargin;
            grip->setGeometry(column ? QRect(at, 0, across, height())
                                     : QRect(0, at, width(), across));
            // Panes set after the grip was made would otherwise lie over it and take its mouse
            // events.
            grip->raise();
        }
    }
}

// Tests isHidden, not isVisible, so grips in use are listed even before the splitter itself is
// shown.
std::vector<QWidget*> CSplitterEx::Grips() const {
    std::vector<QWidget*> out;
    for (const auto* grips : {&col_grips_, &row_grips_})
        for (Grip* g : *grips)
            if (!g->isHidden()) out.push_back(g);
    return out;
}

void CSplitterEx::DragBar(bool column, int slot, const QPoint& at) {
    SplitterAxis& axis = column ? cols_ : rows_;
    const auto& spans = column ? colSpans_ : rowSpans_;
    if (slot < 0 || size_t(slot) + 1 >= spans.size()) return;
    const int along = column ? at.x() : at.y();
    // A slot starting at 31 with the pointer at 90 gets ideal 59. An ideal below the minimum is
    // stored too, and Layout then collapses the slot to 0.
    axis.SetIdeal(slot, std::max(0, along - spans[size_t(slot)].first), axis.At(slot).min);
    RecalcLayout();
}

void CSplitterEx::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor bar = QColorOfRef(kBarColor);
    for (size_t c = 0; c + 1 < colSpans_.size(); ++c)
        p.fillRect(colSpans_[c].first + colSpans_[c].second, 0, kBar, height(), bar);
    for (size_t r = 0; r + 1 < rowSpans_.size(); ++r)
        p.fillRect(0, rowSpans_[r].first + rowSpans_[r].second, width(), kBar, bar);
}
