/*
 * Implements two table lists and the colour tables that the first paints from. In the check list,
 * a changed item in column 0 or a click on the first header leads to OnItemChanged, which works
 * out the header box from the rows and posts the result to the owner. The flag bulk_ holds that
 * path back while the list edits its own items. Init has to come first: without it
 * SetHeaderCheckBox does nothing and nothing is posted. The column picker keeps one state per
 * column and toggles columns from a header menu.
 */
#include "check_list_ctrl.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionButton>
#include <algorithm>

#include "skin_list_ctrl.h"

void CListColorTables::SetRow(int row, uint32_t c) { rows_.push_back({c, row, -1}); }
void CListColorTables::SetColumn(int col, uint32_t c) { cols_.push_back({c, -1, col}); }
void CListColorTables::SetCell(int row, int col, uint32_t c) { cells_.push_back({c, row, col}); }

// Entries at or after the new row move down with their rows: after an insert at row 2, a colour on
// row 2 belongs to row 3 and one on row 1 stays. Column colours have no row and are left out.
void CListColorTables::OnInsert(int row) {
    for (auto* t : {&rows_, &cells_})
        for (Entry& e : *t)
            if (e.row >= row) ++e.row;
}

void CListColorTables::OnDelete(int row) {
    for (auto* t : {&rows_, &cells_}) {
        // The deleted row's entries go before the others move up. The other way round, deleting
        // row 2 would first turn row 3 into row 2 and then erase its colour too.
        t->erase(std::remove_if(t->begin(), t->end(), [&](const Entry& e) { return e.row == row; }),
                 t->end());
        for (Entry& e : *t)
            if (e.row > row) --e.row;
    }
}

void CListColorTables::OnDeleteAll() {
    rows_.clear();
    cols_.clear();
    cells_.clear();
}

std::optional<uint32_t> CListColorTables::Find(int row, int col) const {
    for (const Entry& e : cells_)
        if (e.row == row && e.col == col) return e.colour;
    for (const Entry& e : rows_)
        if (e.row == row) return e.colour;
    for (const Entry& e : cols_)
        if (e.col == col) return e.colour;
    return std::nullopt;
}

// The header draws no boxes of its own: the box is the header item's icon.
QIcon CheckBoxIcon(bool checked, const QWidget* w) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    QStyleOptionButton opt;
    opt.rect = pm.rect();
    opt.state = QStyle::State_Enabled | (checked ? QStyle::State_On : QStyle::State_Off);
    (w ? w->style() : QApplication::style())
        ->drawPrimitive(QStyle::PE_IndicatorCheckBox, &opt, &p, w);
    return QIcon(pm);
}

bool AllChecked(const std::vector<bool>& checks) {
    return std::all_of(checks.begin(), checks.end(), [](bool c) { return c; });
}

CCheckListCtrl::CCheckListCtrl(QWidget* parent) : QTableWidget(parent) {
    verticalHeader()->hide();
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // itemChanged also fires for text and background changes, so edits of column 0 that are no
    // check change have to run under bulk_, or they would post to the owner.
    connect(this, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (item->column() == 0 && !bulk_) OnItemChanged();
    });
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int col) { OnHeaderClick(col); });
}

bool CCheckListCtrl::Init() {
    init_ = true;
    return true;
}

void CCheckListCtrl::SetHeaderCheckBox(int column) {
    if (!init_ || column != 0) return;
    headerImage_ = 1;
    if (auto* h = horizontalHeaderItem(0)) h->setIcon(CheckBoxIcon(false, this));
}

void CCheckListCtrl::SetRowColors(bool on, uint32_t odd, uint32_t even) {
    alternate_ = on;
    odd_ = odd;
    even_ = even;
    ApplyColors();
}

bool CCheckListCtrl::InsertColumns(const std::string& text) {
    AppendColumnPairs(*this, text);
    return true;
}

// The row is clamped, so with 3 rows -1 inserts at 0 and 10 at 3; the row used is returned. At
// least one column must exist, because the item in column 0 takes the text and the box. The colour
// tables shift before ApplyColors, which would otherwise paint by the old row numbers.
int CCheckListCtrl::InsertItem(int row, const std::string& text) {
    row = std::clamp(row, 0, rowCount());
    bulk_ = true;
    insertRow(row);
    for (int c = 0; c < columnCount(); ++c) setItem(row, c, new QTableWidgetItem);
    item(row, 0)->setText(QString::fromStdString(text));
    item(row, 0)->setCheckState(Qt::Unchecked);
    bulk_ = false;
    colors_.OnInsert(row);
    ApplyColors();
    return row;
}

bool CCheckListCtrl::DeleteItem(int row) {
    if (row < 0 || row >= rowCount()) return false;
    removeRow(row);
    colors_.OnDelete(row);
    ApplyColors();
    return true;
}

void CCheckListCtrl::DeleteAllItems() {
    setRowCount(0);
    colors_.OnDeleteAll();
}

bool CCheckListCtrl::GetCheck(int row) const {
    const QTableWidgetItem* it = item(row, 0);
    return it && it->checkState() == Qt::Checked;
}

void CCheckListCtrl::SetCheck(int row, bool checked) {
    if (QTableWidgetItem* it = item(row, 0))
        it->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void CCheckListCtrl::OnHeaderClick(int column) {
    if (column != 0 || (headerImage_ != 1 && headerImage_ != 2)) return;
    headerImage_ = headerImage_ == 1 ? 2 : 1;
    if (auto* h = horizontalHeaderItem(0)) h->setIcon(CheckBoxIcon(headerImage_ == 2, this));
    // The loop reads headerImage_ on each pass, so OnItemChanged must stay out of it. With three
    // unchecked rows and a new state of 2, the first checked row would otherwise put headerImage_
    // back to 1, and the other two would stay unchecked.
    bulk_ = true;
    for (int r = 0; r < rowCount(); ++r) SetCheck(r, headerImage_ == 2);
    bulk_ = false;
    OnItemChanged();
}

// Recomputes from all rows and posts after each change, even when the result is the same as
// before. A list without a header box stays at state 0 but still posts.
void CCheckListCtrl::OnItemChanged() {
    if (!init_) return;
    std::vector<bool> checks;
    for (int r = 0; r < rowCount(); ++r) checks.push_back(GetCheck(r));
    const bool all = AllChecked(checks);
    if (headerImage_) {
        headerImage_ = all ? 2 : 1;
        if (auto* h = horizontalHeaderItem(0)) h->setIcon(CheckBoxIcon(all, this));
    }
    notify_.Post(WM_CHECKLIST_ALLCHECKED, all ? 1 : 0);
}

// A colour from the tables wins over the alternation. Rows count from 0, so the first row takes
// even_ and the second odd_.
QColor CCheckListCtrl::CellBackground(int row, int col) const {
    if (auto c = colors_.Find(row, col)) return QColorOfRef(*c);
    if (alternate_) return QColorOfRef(row % 2 ? odd_ : even_);
    return palette().color(QPalette::Base);
}

void CCheckListCtrl::ApplyColors() {
    bulk_ = true;
    for (int r = 0; r < rowCount(); ++r)
        for (int c = 0; c < columnCount(); ++c)
            if (QTableWidgetItem* it = item(r, c)) it->setBackground(CellBackground(r, c));
    bulk_ = false;
}

CListCtrl_Column_Picker::CListCtrl_Column_Picker(QWidget* parent) : QTableWidget(parent) {
    verticalHeader()->hide();
    setSelectionBehavior(QAbstractItemView::SelectRows);
    horizontalHeader()->setSectionsMovable(true);
    setShowGrid(true);
    // The header is a view of its own: its right clicks never reach the list's
    // context-menu handler (which sees only the rows), so it asks through the signal.
    QHeaderView* header = horizontalHeader();
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QHeaderView::customContextMenuRequested, this,
            [this, header](const QPoint& pos) {
                ShowHeaderMenu(header->viewport()->mapToGlobal(pos));
            });
}

void CListCtrl_Column_Picker::InsertColumns(const std::string& text) {
    states_.resize(states_.size() + size_t(AppendColumnPairs(*this, text)));
}

bool CListCtrl_Column_Picker::IsColumnVisible(int column) const {
    return column >= 0 && column < int(states_.size()) && states_[size_t(column)].visible;
}

bool CListCtrl_Column_Picker::ShowColumn(int column, bool show) {
    if (column < 0 || column >= int(states_.size())) return true;
    State& s = states_[size_t(column)];
    // Without this return, hiding a hidden column again would save its reported width of 0, and it
    // would come back with no width.
    if (show == s.visible) return true;
    // The toolkit keeps a hidden section in its place, so it comes back where it was.
    if (!show) {
        s.savedWidth = columnWidth(column);
        setColumnHidden(column, true);
    } else {
        setColumnHidden(column, false);
        setColumnWidth(column, s.savedWidth);
    }
    s.visible = show;
    return true;
}

void CListCtrl_Column_Picker::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Plus && (e->modifiers() & Qt::ControlModifier) &&
        (e->modifiers() & Qt::KeypadModifier)) {
        for (int c = 0; c < columnCount(); ++c)
            if (IsColumnVisible(c)) resizeColumnToContents(c);
        return;
    }
    QTableWidget::keyPressEvent(e);
}

void CListCtrl_Column_Picker::ShowHeaderMenu(const QPoint& global) {
    QMenu menu(this);
    for (int c = 0; c < columnCount(); ++c) {
        const QTableWidgetItem* title = horizontalHeaderItem(c);
        QAction* a = menu.addAction(title ? title->text() : QString());
        a->setCheckable(true);
        a->setChecked(IsColumnVisible(c));
        a->setData(c);
    }
    // The new state comes from IsColumnVisible, because the action's own check mark has already
    // flipped when exec returns. A dismissed menu gives null and changes nothing.
    if (QAction* chosen = menu.exec(global))
        ShowColumn(chosen->data().toInt(), !IsColumnVisible(chosen->data().toInt()));
}
