/*
 * Turns a Qt table widget into a grid that leaves much of its behaviour to trait objects: column
 * traits make editors, compare cells for sorting and may paint them, while the row trait supplies
 * colours and a second painting pass. The delegate is the bridge, since Qt asks it to paint or
 * edit and it consults the traits and the grid's hooks. Cell contents live in table items or, in
 * owner-data mode, come from callbacks. Traits are indexed by logical column, while copying and
 * saved layouts follow the header's visual order. The layout passes through an attached store,
 * with a loading flag that keeps header changes made in code from being handled as the user's.
 */
#include "grid_list_ctrl.h"
#include "ui/control_notify.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QScrollBar>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QContextMenuEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <strings.h>

// Returns a negative, zero or positive number as strcmp does, with the sign turned for a
// descending sort. Numeric mode reads only the leading number, so "12 MB" counts as 12 and a text
// that does not begin with a number counts as 0. Such texts compare equal to one another, and the
// stable sort in SortColumn then keeps their previous order.
int GridCompareTexts(const std::string& a, const std::string& b, bool ascending, bool sortNumbers) {
    if (sortNumbers) {
        // Compared, not subtracted: the difference of two large numbers overflows.
        const long long x = std::strtoll(a.c_str(), nullptr, 10);
        const long long y = std::strtoll(b.c_str(), nullptr, 10);
        // Gives 1, 0 or -1. For "9" and "10" it is 0 - 1 = -1, so 9 sorts first, where a text
        // comparison would put "10" first.
        const int order = (x > y) - (x < y);
        return ascending ? order : -order;
    }
    return ascending ? strcasecmp(a.c_str(), b.c_str()) : strcasecmp(b.c_str(), a.c_str());
}

// Returns the new arrangement as old row numbers: entry k names the row that moves to position k,
// which is the form ApplyOrder takes. An empty result means that nothing moves: no row is
// selected, the drop row lies past the end, or a single row is dropped on itself. Both groups are
// collected from top to bottom, so scattered selected rows end up together in their old relative
// order.
std::vector<int> GridMoveOrder(const std::vector<bool>& selected, int dropRow) {
    const int n = int(selected.size());
    std::vector<int> block, others;
    for (int i = 0; i < n; ++i) (selected[size_t(i)] ? block : others).push_back(i);
    if (block.empty() || dropRow >= n) return {};
    if (block.size() == 1 && block[0] == dropRow) return {};
    // Position within others at which the block is inserted. If rows 1 and 3 of five are dropped
    // on row 3, others is 0, 2, 4 and two of these lie before row 3, so the result is 0, 2, 1, 3,
    // 4.
    size_t at;
    // A drop below the last row arrives as -1 from rowAt and puts the block at the end.
    if (dropRow < 0) {
        at = others.size();
    } else if (selected[size_t(dropRow)]) {
        // The selection spans the drop row: the block closes up around it.
        at =
            size_t(std::count_if(others.begin(), others.end(), [&](int r) { return r < dropRow; }));
    } else {
        // Row 1 of five dropped on row 3: others is 0, 2, 3, 4, row 3 sits at index 2, and coming
        // from above raises that to 3, giving 0, 2, 3, 1, 4. Row 4 dropped on row 1 stays at index
        // 1 and gives 0, 4, 1, 2, 3.
        at = size_t(std::find(others.begin(), others.end(), dropRow) - others.begin());
        // Rows coming from above land after the drop row, rows from below before it.
        if (block.front() < dropRow) ++at;
    }
    std::vector<int> order(others.begin(), others.begin() + long(at));
    order.insert(order.end(), block.begin(), block.end());
    order.insert(order.end(), others.begin() + long(at), others.end());
    return order;
}

// Numbers the distinct texts from 1 in the order they first appear, with case taken into account:
// "b", "a", "b" gives 1, 2, 1.
std::vector<int> GridGroupIds(const std::vector<std::string>& texts) {
    std::map<std::string, int> ids;
    std::vector<int> out;
    for (const auto& t : texts) {
        auto it = ids.find(t);
        // The size is read while the arguments are built, before the insertion, so the first text
        // gets 0 + 1 = 1.
        if (it == ids.end()) it = ids.emplace(t, int(ids.size()) + 1).first;
        out.push_back(it->second);
    }
    return out;
}

// Tries start first, runs to the end and wraps round to the rows above it: with four rows and
// start 2 the order is 2, 3, 0, 1. A start out of range becomes 0, which lets the key search pass
// the row after the last one. An empty prefix matches the first row tried, and -1 means no match.
int GridFindPrefix(const std::vector<std::string>& texts, int start, const std::string& prefix) {
    const int n = int(texts.size());
    if (n == 0) return -1;
    if (start < 0 || start >= n) start = 0;
    for (int k = 0; k < n; ++k) {
        const int row = (start + k) % n;
        const std::string& t = texts[size_t(row)];
        if (t.size() >= prefix.size() && strncasecmp(t.c_str(), prefix.c_str(), prefix.size()) == 0)
            return row;
    }
    return -1;
}

// A negative limit means no limit on that side. The maximum is applied last, so it wins if the two
// contradict each other.
int GridClampWidth(int width, int minWidth, int maxWidth) {
    if (minWidth >= 0 && width < minWidth) width = minWidth;
    if (maxWidth >= 0 && width > maxWidth) width = maxWidth;
    return width;
}

// The cap applies to the text alone; the scroll bar and one digit's width of margin are added
// afterwards, and the list is never narrower than the field. A widest text of 300 with a cap of
// 200, a 16-pixel bar, a digit of 8 and a field of 100 gives 200 + 16 + 8 = 224.
int GridComboDropWidth(int widestText, int maxWidth, bool scrolls, int scrollBarWidth,
                       int zeroWidth, int fieldWidth) {
    const int text = maxWidth >= 0 ? std::min(widestText, maxWidth) : widestText;
    return std::max(fieldWidth, text + (scrolls ? scrollBarWidth : 0) + zeroWidth);
}

QWidget* CGridColumnTraitEdit::CreateEditor(QWidget* parent) {
    auto* e = new QLineEdit(parent);
    // Zero or less means no limit of the trait's own; handing 0 to the line edit would let nothing
    // be typed.
    if (maxLength_ > 0) e->setMaxLength(maxLength_);
    return e;
}
void CGridColumnTraitEdit::SetEditorText(QWidget* editor, const std::string& text) {
    static_cast<QLineEdit*>(editor)->setText(QString::fromStdString(text));
}
std::pair<std::string, int> CGridColumnTraitEdit::EditorResult(QWidget* editor) const {
    // The -1 says that free text has no choice key; the delegate passes it on to onEndLabelEdit.
    return {static_cast<QLineEdit*>(editor)->text().toStdString(), -1};
}
bool CGridColumnTraitEdit::EditorModified(QWidget* editor) const {
    // setText resets the line edit's modified flag, so loading the cell's text through
    // SetEditorText does not count as an edit.
    return static_cast<QLineEdit*>(editor)->isModified();
}

namespace {
// The choice list editor: remembers the cell's text (shown while no choice
// matches it) and whether the user picked anything; its drop-down is as wide
// as the widest choice up to the trait's cap.
class GridComboEditor : public QComboBox {
public:
    GridComboEditor(QWidget* parent, int maxDropWidth)
        : QComboBox(parent), maxDropWidth_(maxDropWidth) {
        // A plain list below the field, at most the visible-item count high,
        // whatever the style's own combo popup would do.
        setStyleSheet("QComboBox { combobox-popup: 0; }");
        // The activated signal comes from a pick by the user, also of the entry that is already
        // current, and not from setCurrentIndex. Presetting the choice in SetEditorText therefore
        // does not raise the flag.
        connect(this, &QComboBox::activated, this, [this] { modified = true; });
    }
    void showPopup() override {
        QComboBox::showPopup();
        const QFontMetrics fm = fontMetrics();
        int widest = 0;
        for (int i = 0; i < count(); ++i)
            widest = std::max(widest, fm.horizontalAdvance(itemText(i)));
        // The list's window can be widened only after the base call has laid it out and placed it.
        // The height chosen there is kept, and the scroll bar's width is counted only when there
        // are more choices than visible rows.
        QWidget* popup = view()->window();
        popup->resize(GridComboDropWidth(widest, maxDropWidth_, count() > maxVisibleItems(),
                                         style()->pixelMetric(QStyle::PM_ScrollBarExtent),
                                         fm.horizontalAdvance(QLatin1Char('0')), width()),
                      popup->height());
    }
    std::string cellText;
    bool modified = false;

private:
    int maxDropWidth_;
};
}  // namespace

QWidget* CGridColumnTraitCombo::CreateEditor(QWidget* parent) {
    auto* c = new GridComboEditor(parent, maxDropWidth_);
    // The key travels as the entry's user data, so EditorResult can return it without looking the
    // text up again.
    for (const auto& [key, text] : items_) c->addItem(QString::fromStdString(text), key);
    c->setMaxVisibleItems(7);
    return c;
}
void CGridColumnTraitCombo::SetEditorText(QWidget* editor, const std::string& text) {
    auto* c = static_cast<GridComboEditor*>(editor);
    c->cellText = text;
    // The first choice the cell's text begins, ignoring case ("high" finds
    // "High"); with none the field shows the cell's text and keeps it.
    const int at = c->findText(QString::fromStdString(text), Qt::MatchStartsWith);
    // A combo box shows its placeholder only while no entry is current, so setting it does not
    // disturb a choice that was found.
    c->setPlaceholderText(QString::fromStdString(text));
    c->setCurrentIndex(at);
    // From here on only a pick by the user sets the flag; without one, setModelData leaves the
    // cell as it was.
    c->modified = false;
}
std::pair<std::string, int> CGridColumnTraitCombo::EditorResult(QWidget* editor) const {
    auto* c = static_cast<GridComboEditor*>(editor);
    // With no choice matched or picked, the cell's own text goes back unchanged, so a value
    // outside the list is not lost.
    if (c->currentIndex() < 0) return {c->cellText, -1};
    return {c->currentText().toStdString(), c->currentData().toInt()};
}
bool CGridColumnTraitCombo::EditorModified(QWidget* editor) const {
    return static_cast<GridComboEditor*>(editor)->modified;
}

// Draws the row's item data as a progress bar: -1 shows the cell's text instead of a bar, 0 to 100
// fills that share, and other values count as failed. The number belongs to the row and not to the
// cell, so two such columns in one grid would show the same value.
void CGridColumnTraitProgress::DrawCell(const CGridListCtrlEx& grid, int row, int col, QPainter& p,
                                        const QRect& r, bool selected) const {
    const QPalette& pal = grid.palette();
    const intptr_t value = grid.GetItemData(row);
    p.fillRect(r, pal.color(selected ? QPalette::Highlight : QPalette::Base));
    p.setPen(pal.color(QPalette::Text));
    // Tested before the failure check, which would otherwise claim -1 as a negative value and
    // paint the bar red.
    if (value == -1) {
        p.fillRect(r, pal.color(QPalette::Base));
        p.drawText(r, Qt::AlignCenter, QString::fromStdString(grid.GetItemText(row, col)));
        return;
    }
    const QRect frame = r.adjusted(2, 1, -2, -1);
    p.fillRect(frame, Qt::white);
    // An outline drawn with a one-pixel pen reaches one pixel beyond the rectangle's width and
    // height, so both are reduced to keep it inside the frame.
    p.drawRect(frame.adjusted(0, 0, -1, -1));
    const QRect inner = frame.adjusted(1, 1, -1, -1);
    // Beyond 0..100 (a negative value read as unsigned is beyond 100) the job
    // failed: the whole bar is red, so also a negative value shows it.
    const bool failed = value < 0 || value > 100;
    // Multiplied before dividing, so that whole-number division does not cut each percentage to 0:
    // an inner width of 150 at 40 percent gives 150 * 40 / 100 = 60 pixels.
    const int split = failed ? inner.width() : int(inner.width() * value / 100);
    p.fillRect(inner, pal.color(QPalette::Base));
    p.fillRect(QRect(inner.left(), inner.top(), split, inner.height()),
               QColorOfRef(failed ? kFailedColor : kBarColor));
    const QString text = failed ? QString::fromStdString(failed_)
                                : QString::asprintf("%s: %d%%", running_.c_str(), int(value));
    p.setPen(Qt::black);
    p.drawText(inner, Qt::AlignCenter, text);
}

namespace {
// Keeps the picture's index in the item beside its icon, because the index cannot be read back
// from the icon.
constexpr int kImageRole = Qt::UserRole + 1;
// A colour is real when its top byte is zero. kColorUnset carries 0xFF there, whereas black is
// 0x00000000 and so counts as set.
bool ColorSet(uint32_t c) { return (c & 0xFF000000) == 0; }
// Rows 1, 3, 5 and so on, counted from 0, take the alternate colour if one is set, and the others
// the plain one. The output is overwritten in either case; the result tells whether it holds a
// real colour.
bool PickRowColor(int row, uint32_t plain, uint32_t alt, uint32_t& color) {
    color = (row % 2 == 1 && ColorSet(alt)) ? alt : plain;
    return ColorSet(color);
}
}  // namespace

bool CGridRowTraitText::GetRowTextColor(int row, uint32_t& color) const {
    return PickRowColor(row, text_, altText_, color);
}
bool CGridRowTraitText::GetRowBackColor(int row, uint32_t& color) const {
    return PickRowColor(row, back_, altBack_, color);
}

// The trait's colours are filled in first and the grid's GetRowColors hook runs last on the same
// variables, so it can replace them. DrawRow and DrawCellAfter both come here, which keeps the
// background behind a redrawn picture equal to the row's own.
void CGridRowTraitText::GetRecordColors(const CGridListCtrlEx& grid, int row, uint32_t& text,
                                        uint32_t& back) const {
    text = back = kColorUnset;
    GetRowTextColor(row, text);
    GetRowBackColor(row, back);
    grid.GetRowColors(row, text, back);
}

void CGridRowTraitText::DrawRow(const CGridListCtrlEx& grid, int row, int col,
                                QStyleOptionViewItem& opt) const {
    uint32_t text = kColorUnset, back = kColorUnset;
    GetRecordColors(grid, row, text, back);
    if (ColorSet(text)) opt.palette.setColor(QPalette::Text, QColorOfRef(text));
    if (ColorSet(back)) opt.backgroundBrush = QBrush(QColorOfRef(back));
    // Dropping the selected state gives the focus cell its ordinary look within a selected row.
    // This changes the drawing option only; the selection itself is not touched.
    if (hideFocusCellSelection_ && col >= 0 && col == grid.GetFocusColumn() &&
        row == grid.GetFocusRow())
        opt.state &= ~QStyle::State_Selected;
}

// Decides what is painted behind a redrawn picture or box; None leaves the first painting as it
// is. The order of the tests is the order of precedence: a hot row beats the selection, and an
// active grid beats showSelectionAlways. A selected cell in an inactive full-row grid thus gets
// the button face if that flag is set, and None if it is not.
GridXPBack GridXPImageBack(const GridXPCell& c) {
    const bool realBack = ColorSet(c.rowBack);
    if (c.hot) return GridXPBack::HotLight;
    if (!c.selected) return realBack ? GridXPBack::RowBack : GridXPBack::None;
    if (!c.fullRowSelect) return GridXPBack::None;
    if (c.focusCell && c.hideFocusCellSelection)
        return realBack ? GridXPBack::RowBack : GridXPBack::None;
    if (c.gridActive) return GridXPBack::Highlight;
    return c.showSelectionAlways ? GridXPBack::ButtonFace : GridXPBack::None;
}

namespace {
// An open editor takes the keyboard focus away from the grid, so editing has to count as active;
// otherwise the selection would lose its colour as soon as an edit begins.
bool GridActive(const CGridListCtrlEx& grid) { return grid.hasFocus() || grid.IsEditing(); }
}  // namespace

void CGridRowTraitXP::DrawRow(const CGridListCtrlEx& grid, int row, int col,
                              QStyleOptionViewItem& opt) const {
    CGridRowTraitText::DrawRow(grid, row, col, opt);
    // A selection the grid keeps while inactive shows in the button face, as
    // the pictures drawn again behind it do.
    if (!GridActive(grid)) {
        opt.palette.setColor(QPalette::Highlight, opt.palette.color(QPalette::Button));
        opt.palette.setColor(QPalette::HighlightedText, opt.palette.color(QPalette::ButtonText));
    }
}

// Second pass over a cell that is already painted: fills the background behind its box and picture
// afresh and draws them again. Nothing is redrawn when the cell has no room, has neither box nor
// picture, or when GridXPImageBack answers None.
void CGridRowTraitXP::DrawCellAfter(const CGridListCtrlEx& grid, int row, int col, QPainter& p,
                                    const QStyleOptionViewItem& opt) const {
    const bool hasImage = (opt.features & QStyleOptionViewItem::HasDecoration) &&
                          !opt.icon.isNull() && grid.GetCellImage(row, col) >= 0;
    const bool hasBox = col == 0 && grid.HasCheckBoxes();
    if (opt.rect.isEmpty() || (!hasImage && !hasBox)) return;
    GridXPCell cell;
    cell.hot = grid.GetHotItem() == row;
    cell.selected = opt.state & QStyle::State_Selected;
    cell.fullRowSelect = grid.selectionBehavior() == QAbstractItemView::SelectRows;
    cell.focusCell = col == grid.GetFocusColumn() && row == grid.GetFocusRow();
    cell.hideFocusCellSelection = GetHideFocusCellSelection();
    uint32_t text = kColorUnset;
    GetRecordColors(grid, row, text, cell.rowBack);
    cell.gridActive = GridActive(grid);
    QColor back;
    switch (GridXPImageBack(cell)) {
        case GridXPBack::None:
            return;
        case GridXPBack::HotLight:
            back = opt.palette.color(QPalette::Link);
            break;
        case GridXPBack::RowBack:
            back = QColorOfRef(cell.rowBack);
            break;
        case GridXPBack::Highlight:
            back = opt.palette.color(QPalette::Active, QPalette::Highlight);
            break;
        case GridXPBack::ButtonFace:
            back = opt.palette.color(QPalette::Button);
            break;
    }
    QStyle* style = grid.style();
    // Column 0 leaves two pixels free at its left edge while it is also the first visible column
    // on display.
    const int left = opt.rect.left() + (col == 0 && grid.GetFirstVisibleColumn() == 0 ? 2 : 0);
    auto fillTo = [&](const QRect& r) {
        p.fillRect(QRect(QPoint(left, opt.rect.top()), QPoint(r.right() + 2, opt.rect.bottom())),
                   back);
    };
    if (hasBox) {
        const QRect box = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, &grid);
        fillTo(box);
        QStyleOptionViewItem o = opt;
        o.rect = box;
        // Both state flags are cleared before one is set, so the style never sees the two
        // together. The value comes from GetCheck, which also answers for owner-data rows.
        o.state = (o.state & ~(QStyle::State_On | QStyle::State_Off)) |
                  (grid.GetCheck(row) ? QStyle::State_On : QStyle::State_Off);
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &o, &p, &grid);
    }
    if (hasImage) {
        const QRect icon = style->subElementRect(QStyle::SE_ItemViewItemDecoration, &opt, &grid);
        fillTo(icon);
        // Normal mode keeps the picture's own colours, where the first painting may have tinted it
        // for a selected row.
        opt.icon.paint(&p, icon, opt.decorationAlignment, QIcon::Normal, QIcon::Off);
    }
}

void CGridColumnTraitImage::AddImageIndex(int image, const std::string& text, bool editable) {
    images_.push_back({image, text, editable});
}

const CGridColumnTraitImage::Entry* CGridColumnTraitImage::Find(int image) const {
    for (const Entry& e : images_)
        if (e.image == image) return &e;
    return nullptr;
}

// Steps through the pictures in the order they were added and wraps round: with 4, 7 and 9
// registered, 7 leads to 9 and 9 back to 4. The answer is -1 with fewer than two pictures or when
// the current one is not registered, and FlipImage then does nothing.
int CGridColumnTraitImage::NextImage(int current) const {
    if (images_.size() < 2) return -1;
    for (size_t i = 0; i < images_.size(); ++i)
        if (images_[i].image == current) return images_[(i + 1) % images_.size()].image;
    return -1;
}

int CGridColumnTraitImage::CompareItems(int imageA, const std::string& a, int imageB,
                                        const std::string& b, bool ascending) const {
    // The picture decides first if the column sorts by it; the texts are compared only between
    // equal pictures.
    if (sortByImage_ && imageA != imageB) return ascending ? imageA - imageB : imageB - imageA;
    return CompareTexts(a, b, ascending);
}

// The column's own flag outranks the entries. In an editable column a picture without an entry
// leaves the cell editable, and only an entry marked otherwise locks it.
bool CGridColumnTraitImage::IsCellReadOnly(int image) const {
    if (!GetColumnState().editable) return true;
    const Entry* e = Find(image);
    return e && !e->editable;
}

// Moves one cell on to its next picture and, with the toggle flag, brings the other selected rows
// to that same picture. A mixed selection therefore ends up uniform instead of each row stepping
// on from its own state. Returns false and changes nothing when there is no next picture.
bool CGridColumnTraitImage::FlipImage(CGridListCtrlEx& grid, int row, int col) const {
    const int current = grid.GetCellImage(row, col);
    const int next = NextImage(current);
    if (next < 0) return false;
    const Entry* from = Find(current);
    const Entry* to = Find(next);
    // If both entries carry the same text, each row keeps the text it has; only a change of text
    // between the entries overwrites the cells.
    const bool newText = !from || from->text != to->text;
    // The given row comes first. The other rows join only if they are selected and do not show the
    // target picture yet, so rows that would not change cause no notification.
    std::vector<int> rows{row};
    if (toggleSelection_ && grid.selectionModel()->isRowSelected(row, QModelIndex())) {
        for (int r = 0; r < grid.rowCount(); ++r)
            if (r != row && grid.selectionModel()->isRowSelected(r, QModelIndex()) &&
                grid.GetCellImage(r, col) != next)
                rows.push_back(r);
    }
    for (int r : rows) {
        const std::string text = newText ? to->text : grid.GetItemText(r, col);
        // An owner-data grid holds no cells: its owner stores what it is told.
        if (!grid.IsOwnerData()) {
            grid.SetCellImage(r, col, next);
            grid.SetItemText(r, col, text);
        }
        // The new picture's index is passed in the argument that carries the choice key after an
        // edit in a combo column.
        if (grid.onEndLabelEdit) grid.onEndLabelEdit(r, col, text, next);
    }
    return true;
}

// The given row's check is the source for the others, so it must be set before the call. If that
// row is not itself selected, nothing spreads.
void CGridColumnTraitImage::SpreadCheckToSelection(CGridListCtrlEx& grid, int row) {
    QItemSelectionModel* sel = grid.selectionModel();
    if (row < 0 || row >= grid.rowCount() || !sel->isRowSelected(row, QModelIndex())) return;
    const bool check = grid.GetCheck(row);
    for (int r = 0; r < grid.rowCount(); ++r)
        if (r != row && sel->isRowSelected(r, QModelIndex())) grid.SetCheck(r, check);
}

// Draws the style's check box into two pictures, first unchecked and then checked, and returns the
// index AddImage gave the unchecked one.
int CGridColumnTraitImage::AppendStateImages(CGridListCtrlEx& grid) {
    const int size = grid.style()->pixelMetric(QStyle::PM_SmallIconSize);
    int first = -1;
    for (bool checked : {false, true}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        QStyleOptionButton box;
        box.rect = QRect(0, 0, size, size);
        box.state = QStyle::State_Enabled | (checked ? QStyle::State_On : QStyle::State_Off);
        grid.style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, &p, &grid);
        // Painting has to end before the pixmap is copied into an icon, because copies of a pixmap
        // share its data.
        p.end();
        const int index = grid.AddImage(QIcon(pm));
        if (first < 0) first = index;
    }
    return first;
}

// Shared path for painting, editing and hit-testing a cell. An edit runs through createEditor and
// setEditorData, and setModelData follows when it is committed. Painting and CheckRect build their
// options with the same initStyleOption and CellRect, so a box is hit where it is drawn. The grid
// is also the delegate's parent object and must outlive it.
class CGridDelegate : public QStyledItemDelegate {
public:
    explicit CGridDelegate(CGridListCtrlEx* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    // Returning null is how Qt learns that there is no edit. The column's flag is asked first,
    // then the cell's picture, and last the owner, whose callback returns true to refuse. By then
    // the editor exists, so a refusal has to delete it here.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex& index) const override {
        CGridColumnTrait* t = grid_->GetColumnTrait(index.column());
        if (!t || !t->GetColumnState().editable) return nullptr;
        if (auto* img = dynamic_cast<CGridColumnTraitImage*>(t);
            img && img->IsCellReadOnly(grid_->GetCellImage(index.row(), index.column())))
            return nullptr;
        QWidget* editor = t->CreateEditor(parent);
        // The owner sees the edit coming and may refuse it before the editor shows.
        if (editor && grid_->onBeginLabelEdit &&
            grid_->onBeginLabelEdit(index.row(), index.column(), grid_->GetItemData(index.row()))) {
            delete editor;
            return nullptr;
        }
        return editor;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        grid_->GetColumnTrait(index.column())
            ->SetEditorText(editor, grid_->GetItemText(index.row(), index.column()));
    }
    // Boxes toggle on the grid's own press (mousePressEvent); the toolkit's
    // toggle on the release would undo it.
    bool editorEvent(QEvent* e, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        const bool mouse = e->type() == QEvent::MouseButtonPress ||
                           e->type() == QEvent::MouseButtonRelease ||
                           e->type() == QEvent::MouseButtonDblClick;
        if (mouse && CheckRect(index).contains(static_cast<QMouseEvent*>(e)->position().toPoint()))
            return true;
        return QStyledItemDelegate::editorEvent(e, model, option, index);
    }
    // The check box of a cell (column 0 of a grid with boxes), else empty.
    QRect CheckRect(const QModelIndex& index) const {
        if (index.column() != 0 || !grid_->HasCheckBoxes()) return {};
        QStyleOptionViewItem opt;
        // Supplies the font, palette and widget of the view; the style needs them to place the box
        // exactly as it does when painting.
        grid_->initViewItemOption(&opt);
        opt.rect = CellRect(grid_->visualRect(index), index.row());
        initStyleOption(&opt, index);
        if (!(opt.features & QStyleOptionViewItem::HasCheckIndicator)) return {};
        return grid_->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, grid_);
    }
    void setModelData(QWidget* editor, QAbstractItemModel*,
                      const QModelIndex& index) const override {
        CGridColumnTrait* t = grid_->GetColumnTrait(index.column());
        // An edit that changed nothing leaves the cell and tells nobody.
        if (!t->EditorModified(editor)) return;
        auto [text, key] = t->EditorResult(editor);
        // The item is updated before the callback, so the owner already reads the new text from
        // the grid. An owner-data grid has no item to write to, and its owner learns the result
        // through the callback alone.
        if (!grid_->IsOwnerData()) grid_->SetItemText(index.row(), index.column(), text);
        if (grid_->onEndLabelEdit) grid_->onEndLabelEdit(index.row(), index.column(), text, key);
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        opt.rect = CellRect(option.rect, index.row());
        if (opt.rect.isEmpty()) return;  // a row shown only as its band
        CGridColumnTrait* t = grid_->GetColumnTrait(index.column());
        // A trait that draws its own cells replaces the standard painting and the row trait's
        // second pass as well.
        if (t && t->DrawsCell()) {
            t->DrawCell(*grid_, index.row(), index.column(), *p, opt.rect,
                        opt.state & QStyle::State_Selected);
            return;
        }
        QStyledItemDelegate::paint(p, opt, index);
        if (const CGridRowTrait* rt = grid_->GetDefaultRowTrait()) {
            // The base painting resolves the style option on a copy of its own, so it is built
            // again here for DrawCellAfter, which needs the final icon, features and palette.
            QStyleOptionViewItem full = opt;
            initStyleOption(&full, index);
            p->save();
            rt->DrawCellAfter(*grid_, index.row(), index.column(), *p, full);
            p->restore();
        }
    }
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        opt.rect = CellRect(option.rect, index.row());
        QStyledItemDelegate::updateEditorGeometry(editor, opt, index);
    }

protected:
    // Builds the cell's look in layers, each able to replace the one before: the item, the owner's
    // hooks, the row trait, the column's colours, the per-cell hooks and finally the drop mark.
    // The toolkit's painting calls this override too, so a change in the order shows on screen and
    // in CheckRect alike.
    void initStyleOption(QStyleOptionViewItem* opt, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(opt, index);
        if (grid_->IsOwnerData()) OwnerDataOption(opt, index.row(), index.column());
        if (const CGridRowTrait* rt = grid_->GetDefaultRowTrait())
            rt->DrawRow(*grid_, index.row(), index.column(), *opt);
        // Column colours over the row's, the grid's per-cell hooks over both.
        uint32_t text = kColorUnset, back = kColorUnset;
        if (auto* t =
                dynamic_cast<const CGridColumnTraitText*>(grid_->GetColumnTrait(index.column()))) {
            text = t->GetTextColor();
            back = t->GetBackColor();
        }
        grid_->GetCellColors(index.row(), index.column(), text, back);
        // A colour still unset at this point leaves the row's choice in the option untouched.
        if ((text & 0xFF000000) == 0) opt->palette.setColor(QPalette::Text, QColorOfRef(text));
        if ((back & 0xFF000000) == 0) opt->backgroundBrush = QBrush(QColorOfRef(back));
        QFont font = opt->font;
        if (grid_->GetCellLogFont(index.row(), index.column(), font)) opt->font = font;
        // The row under a drag only looks selected. The real selection must stay as it is, because
        // the drop reads from it which rows to move.
        if (index.row() == grid_->dropRow_) opt->state |= QStyle::State_Selected;
    }

private:
    // The part of a row's space the cell takes: below a group's band, above its footer.
    QRect CellRect(QRect r, int row) const {
        r.setTop(r.top() + grid_->RowBandHeight(row));
        r.setBottom(r.bottom() - grid_->RowFooterHeight(row));
        return r;
    }
    // An owner-data cell shows what the owner's hooks give.
    void OwnerDataOption(QStyleOptionViewItem* opt, int row, int col) const {
        std::string text;
        if (grid_->GetCallbackCellText(row, col, text)) {
            opt->text = QString::fromStdString(text);
            opt->features |= QStyleOptionViewItem::HasDisplay;
        }
        const int image = grid_->GetCellImage(row, col);
        // An index outside the picture list leaves the cell without an icon instead of reading
        // past the end.
        if (image >= 0 && image < int(grid_->images_.size())) {
            opt->icon = grid_->images_[size_t(image)];
            const int size = grid_->style()->pixelMetric(QStyle::PM_SmallIconSize);
            opt->decorationSize = QSize(size, size);
            opt->features |= QStyleOptionViewItem::HasDecoration;
        }
        if (col == 0 && grid_->HasCheckBoxes()) {
            opt->features |= QStyleOptionViewItem::HasCheckIndicator;
            opt->checkState = grid_->GetVirtualRowCheck(row) ? Qt::Checked : Qt::Unchecked;
        }
    }
    CGridListCtrlEx* grid_;
};

CGridListCtrlEx::CGridListCtrlEx(QWidget* parent)
    : QTableWidget(parent), rowTrait_(std::make_unique<CGridRowTraitText>()) {
    setItemDelegate(new CGridDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Edits start from the grid's own rules (a click on the focus cell, F2,
    // Space on a picture), never from the toolkit's triggers: those open an
    // editor on Ctrl- and Shift-clicks and on any cell of a selected row.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    verticalHeader()->hide();
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setHighlightSections(false);
    // Rows are dragged as text; drops are taken only from the grid itself.
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    dragScrollTimer_.setInterval(kDragScrollMs);
    connect(&dragScrollTimer_, &QTimer::timeout, this, [this] { OnDragScrollTick(); });
    // Runs for moves by the user and in code alike. The flag shuts out the rearranging done by
    // LoadColumnState and the correcting move made further down, which would otherwise enter this
    // slot again.
    connect(horizontalHeader(), &QHeaderView::sectionMoved, this, [this](int col, int, int to) {
        if (loadingState_) return;
        // Hidden columns stay in front: nothing is dropped before them.
        QHeaderView* header = horizontalHeader();
        // Counts the hidden columns at the front, leaving out the moved one. With two of them and
        // a visible column dropped at position 0, lead is 2 and the column is moved on from 0 to
        // 2.
        int lead = 0;
        for (int v = 0; v < columnCount(); ++v) {
            const int c = header->logicalIndex(v);
            if (c == col) continue;
            if (IsColumnVisible(c)) break;
            ++lead;
        }
        if (to < lead) {
            loadingState_ = true;
            header->moveSection(to, lead);
            loadingState_ = false;
        }
        OnHeaderEndDrag();
    });
    // The header is a view of its own: its right clicks never reach the grid's
    // context-menu handler, so it asks for its menu through the signal.
    horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(horizontalHeader(), &QHeaderView::customContextMenuRequested, this,
            [this](const QPoint& pos) {
                setFocus(Qt::OtherFocusReason);
                ShowHeaderMenu(horizontalHeader()->mapToGlobal(pos),
                               horizontalHeader()->logicalIndexAt(pos));
            });
    // Mouse events reach the header's viewport and not the header itself, so the filter has to sit
    // there.
    horizontalHeader()->viewport()->installEventFilter(this);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int col) { OnColumnClick(col); });
    connect(horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int col, int, int width) {
                CGridColumnTrait* t = GetColumnTrait(col);
                // Hiding a section is reported as a resize to 0. Passing over invisible columns
                // keeps the minimum width from being forced back onto a column that is being
                // hidden.
                if (!t || !t->GetColumnState().visible) return;
                const auto& s = t->GetColumnState();
                const int w = GridClampWidth(width, s.minWidth, s.maxWidth);
                // Correcting the width raises this signal again with the allowed value, and that
                // second pass does the saving. With a minimum of 40, a drag to 10 arrives first as
                // 10 and then as 40.
                if (w != width)
                    horizontalHeader()->resizeSection(col, w);
                else if (!loadingState_)
                    SaveColumnState();
            });
}

// Only a visible column marked resizable can be dragged; the others are fixed. The mode is
// compared first, because this runs on mouse moves and should touch the header only after a
// change.
void CGridListCtrlEx::SyncResizeModes() {
    QHeaderView* header = horizontalHeader();
    for (int c = 0; c < columnCount(); ++c) {
        const CGridColumnTrait* t = GetColumnTrait(c);
        const bool resizable = t && t->GetColumnState().resizable && t->GetColumnState().visible;
        const auto mode = resizable ? QHeaderView::Interactive : QHeaderView::Fixed;
        if (header->sectionResizeMode(c) != mode) header->setSectionResizeMode(c, mode);
    }
}

bool CGridListCtrlEx::eventFilter(QObject* o, QEvent* e) {
    // The owner may mark a column fixed at any time: before the header acts on
    // the mouse (divider cursor, drag, double click) its sections follow.
    if (o == horizontalHeader()->viewport() &&
        (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseMove ||
         e->type() == QEvent::MouseButtonDblClick))
        SyncResizeModes();
    // The event is passed on in either case; the filter prepares the header but consumes nothing.
    return QTableWidget::eventFilter(o, e);
}

// Takes ownership and destroys the previous trait, so pointers kept to that one become invalid.
// Null brings back the plain text trait, so the grid is not left without one.
void CGridListCtrlEx::SetDefaultRowTrait(CGridRowTrait* trait) {
    rowTrait_.reset(trait ? trait : new CGridRowTraitText);
    viewport()->update();
}

CGridListCtrlEx::~CGridListCtrlEx() {
    if (storeOwned_) delete store_;
}

namespace {
std::string IndexedKey(const char* name, int i) { return name + std::to_string(i); }
}  // namespace

// Insert the columns first: the default layout is written from them and the stored one is applied
// to them. The default goes out before the load, so that it records the columns as built and not
// as the user left them. An owned earlier store is deleted unless the same one is attached again;
// null just detaches.
void CGridListCtrlEx::AttachColumnStore(CColumnStateStore* store, bool owned) {
    if (storeOwned_ && store_ != store) delete store_;
    store_ = store;
    storeOwned_ = store && owned;
    if (!store_) return;
    if (!store_->HasDefault()) {
        if (CColumnStateStore* def = store_->GetDefaultStore()) WriteColumnState(*def, true);
    }
    LoadColumnState();
}

// Writes numbered entries without gaps, in display order. With allColumns, as for the default,
// only always-hidden columns are left out; otherwise just the visible ones are written.
// LoadColumnState relies on both: the position in the list is the display order, and a missing
// column is a hidden one.
void CGridListCtrlEx::WriteColumnState(CColumnStateStore& store, bool allColumns) const {
    // Cleared first, so that entries of an earlier, longer layout do not remain behind the new
    // ones.
    store.ClearSection();
    int i = 0;
    for (int v = 0; v < columnCount(); ++v) {
        const int col = horizontalHeader()->logicalIndex(v);
        const CGridColumnTrait* t = GetColumnTrait(col);
        if (!t) continue;
        const auto& s = t->GetColumnState();
        if (allColumns ? s.alwaysHidden : !s.visible) continue;
        store.WriteInt(IndexedKey("ColumnData_", i), col);
        // Qt reports a width of 0 for a hidden column, so the width remembered when it was hidden
        // is written instead.
        store.WriteInt(IndexedKey("ColumnWidth_", i), s.visible ? columnWidth(col) : s.savedWidth);
        ++i;
    }
    store.WriteInt("ColumnCount", i);
}

void CGridListCtrlEx::SaveColumnState() {
    if (store_) WriteColumnState(*store_, false);
}

// Applies the stored layout in three steps: the stored columns are shown in their order,
// always-visible columns missing from the store are added behind them, and the rest are hidden.
// Finally the header is rearranged with the hidden columns in front.
void CGridListCtrlEx::LoadColumnState() {
    // A store that holds no layout yet (first run) leaves the columns as built
    // instead of hiding every one of them.
    if (!store_ || store_->ReadInt("ColumnCount", 0) <= 0) return;
    // While this is set, the header's slots neither save the half-applied layout nor take the
    // moves below for a drag by the user, which would clear the focus column and the sort.
    loadingState_ = true;
    setUpdatesEnabled(false);
    const int n = columnCount();
    std::vector<bool> placed(n, false);
    std::vector<int> shown;
    // Stored entries come in display order; an entry naming an unknown,
    // repeated or always-hidden column is skipped rather than trusted.
    const int count = store_->ReadInt("ColumnCount", 0);
    for (int i = 0; i < count && i < n; ++i) {
        const int col = store_->ReadInt(IndexedKey("ColumnData_", i), -1);
        CGridColumnTrait* t = GetColumnTrait(col);
        // A number out of range yields a null trait, and the test stops there before placed is
        // indexed with it.
        if (!t || placed[col] || t->GetColumnState().alwaysHidden) continue;
        auto& s = t->GetColumnState();
        s.visible = true;
        setColumnHidden(col, false);
        const int width = store_->ReadInt(IndexedKey("ColumnWidth_", i), columnWidth(col));
        // A column of fixed width ignores the stored value and takes its remembered width only if
        // it measures 0 now.
        if (s.resizable && width > 0)
            setColumnWidth(col, GridClampWidth(width, s.minWidth, s.maxWidth));
        else if (columnWidth(col) == 0 && s.savedWidth > 0)
            setColumnWidth(col, s.savedWidth);
        placed[col] = true;
        shown.push_back(col);
    }
    for (int col = 0; col < n; ++col) {
        CGridColumnTrait* t = GetColumnTrait(col);
        if (!placed[col] && t && t->GetColumnState().alwaysVisible) {
            placed[col] = true;
            shown.push_back(col);
        }
    }
    std::vector<int> order;
    for (int col = 0; col < n; ++col) {
        if (placed[col]) continue;
        CGridColumnTrait* t = GetColumnTrait(col);
        if (t) {
            auto& s = t->GetColumnState();
            // Read before the column is hidden below, and only if it was visible: a hidden column
            // measures 0 and would wipe out the remembered width.
            if (s.visible) s.savedWidth = columnWidth(col);
            s.visible = false;
            s.savedPosition = -1;
        }
        setColumnHidden(col, true);
        order.push_back(col);
    }
    // With columns 0 to 3 and a stored order of 2, 0, the hidden ones are 1 and 3, so the display
    // order becomes 1, 3, 2, 0. Positions are then filled from the left; each section comes from
    // its place or further right, so those already placed do not shift.
    order.insert(order.end(), shown.begin(), shown.end());
    for (int v = 0; v < int(order.size()); ++v)
        horizontalHeader()->moveSection(horizontalHeader()->visualIndex(order[v]), v);
    setUpdatesEnabled(true);
    loadingState_ = false;
}

// Takes ownership of the trait, or makes a text trait for null, and returns the column's actual
// index after clamping. Existing columns from that index on move up by one.
int CGridListCtrlEx::InsertTraitColumn(int col, const std::string& heading, int width,
                                       CGridColumnTrait* trait) {
    std::unique_ptr<CGridColumnTrait> owned(trait ? trait : new CGridColumnTraitText);
    // The reference stays valid after the move below, since only the owning pointer changes hands
    // and the trait object stays where it is.
    auto& s = owned->GetColumnState();
    if (s.alwaysHidden) {
        s.visible = false;
        width = 0;
    }
    col = std::clamp(col, 0, columnCount());
    // The traits must stay parallel to the logical columns. The trait goes in before the column,
    // so a lookup made during the insertion already finds it.
    traits_.insert(traits_.begin() + col, std::move(owned));
    insertColumn(col);
    setHorizontalHeaderItem(col, new QTableWidgetItem(QString::fromStdString(heading)));
    if (s.alwaysHidden)
        setColumnHidden(col, true);
    else
        setColumnWidth(col, width);
    // Keeps the sort column on the same data: with column 2 sorted, a column inserted at 0 makes
    // it 3.
    if (sortColumn_ >= col) ++sortColumn_;
    return col;
}

// Adds a column 0 that cannot be shown. Column 0 also carries each row's item data, and the
// columns already present move up by one, so this is best called before the others are inserted.
int CGridListCtrlEx::InsertHiddenLabelColumn() {
    auto* t = new CGridColumnTrait;
    t->GetColumnState().alwaysHidden = true;
    return InsertTraitColumn(0, "", 0, t);
}

CGridColumnTrait* CGridListCtrlEx::GetColumnTrait(int col) const {
    if (col < 0 || col >= int(traits_.size())) return nullptr;
    return traits_[size_t(col)].get();
}

void CGridListCtrlEx::SetOwnerData(bool on) {
    if (on == ownerData_) return;
    // The two modes keep their contents in different places, so the rows of the old mode are
    // dropped before the switch.
    setRowCount(0);
    ownerData_ = on;
}

bool CGridListCtrlEx::SetItemCount(int rows) {
    if (!ownerData_ || rows < 0) return false;
    setRowCount(rows);
    // An unchanged count gives Qt no reason to repaint, although the owner's data may have
    // changed.
    viewport()->update();
    return true;
}

// Clamps the row, so a number past the end appends, and returns the index used. Every cell gets an
// item at once, and the row starts with item data 0 and, in a grid with boxes, an unchecked box.
int CGridListCtrlEx::InsertItem(int row, const std::string& text) {
    if (ownerData_) return -1;  // rows come from SetItemCount
    row = std::clamp(row, 0, rowCount());
    insertRow(row);
    for (int c = 0; c < columnCount(); ++c) setItem(row, c, new QTableWidgetItem);
    SetItemText(row, 0, text);
    SetItemData(row, 0);
    if (checkBoxes_ && item(row, 0)) {
        item(row, 0)->setFlags(item(row, 0)->flags() | Qt::ItemIsUserCheckable);
        item(row, 0)->setCheckState(Qt::Unchecked);
    }
    return row;
}

namespace {
constexpr int kItemDataRole = Qt::UserRole + 3;
}  // namespace

// The number belongs to the row but is kept in the item of column 0. It therefore moves with the
// row when ApplyOrder carries the items over, and it cannot be stored while the grid has no
// columns.
void CGridListCtrlEx::SetItemData(int row, intptr_t data) {
    if (row < 0 || row >= rowCount() || columnCount() == 0) return;
    QTableWidgetItem* it = item(row, 0);
    if (!it) setItem(row, 0, it = new QTableWidgetItem);
    it->setData(kItemDataRole, qlonglong(data));
}

intptr_t CGridListCtrlEx::GetItemData(int row) const {
    const QTableWidgetItem* it = item(row, 0);
    // A row without an item answers 0, which is also the value InsertItem sets, so the two cannot
    // be told apart.
    return it ? intptr_t(it->data(kItemDataRole).toLongLong()) : 0;
}

void CGridListCtrlEx::SetItemText(int row, int col, const std::string& text) {
    QTableWidgetItem* it = item(row, col);
    if (!it) {
        if (row < 0 || row >= rowCount() || col < 0 || col >= columnCount()) return;
        setItem(row, col, it = new QTableWidgetItem);
    }
    it->setText(QString::fromStdString(text));
}

std::string CGridListCtrlEx::GetItemText(int row, int col) const {
    if (ownerData_) {
        std::string text;
        // Cleared when the owner's hook declines, in case it wrote something before returning
        // false.
        if (row < 0 || row >= rowCount() || !GetCallbackCellText(row, col, text)) text.clear();
        return text;
    }
    const QTableWidgetItem* it = item(row, col);
    return it ? it->text().toStdString() : std::string();
}

bool CGridListCtrlEx::DeleteItem(int row) {
    if (row < 0 || row >= rowCount()) return false;
    removeRow(row);
    return true;
}

void CGridListCtrlEx::SetRowHeightFactor(double factor) {
    // Rows grow, the text keeps its size.
    rowHeightFactor_ = factor;
    // A font 16 pixels high with a factor of 1.5 gives 16 * 1.5 + 4 = 28 pixels. The same size
    // sets the depth of the scrolling zones in DragScrollDirection.
    verticalHeader()->setDefaultSectionSize(int(QFontMetrics(font()).height() * factor + 4));
}

// A negative row stands for all rows. The change is added to the existing selection and the
// current cell stays where it is, so callers that want a single row selected clear the selection
// first.
void CGridListCtrlEx::SelectRow(int row, bool select) {
    auto flag = select ? QItemSelectionModel::Select : QItemSelectionModel::Deselect;
    if (row < 0) {
        for (int r = 0; r < rowCount(); ++r)
            selectionModel()->select(model()->index(r, 0), flag | QItemSelectionModel::Rows);
        return;
    }
    selectionModel()->select(model()->index(row, 0), flag | QItemSelectionModel::Rows);
}

void CGridListCtrlEx::SetFocusRow(int row) {
    if (row < 0 || row >= rowCount()) return;
    // NoUpdate moves the caret without touching the selection. A focus column of -1 means that the
    // whole row has the focus, but Qt needs a real column, so 0 stands in.
    selectionModel()->setCurrentIndex(model()->index(row, std::max(focusColumn_, 0)),
                                      QItemSelectionModel::NoUpdate);
}

// The focus is kept twice: as Qt's current cell and as focusColumn_, which can also be -1 for the
// whole row. Qt's cell follows when the column is valid and stays put otherwise. The repaint is
// needed because the row trait may draw the focus cell differently.
void CGridListCtrlEx::SetFocusColumn(int col) {
    focusColumn_ = col;
    const int row = currentRow();
    if (col >= 0 && col < columnCount() && row >= 0 && currentColumn() != col)
        selectionModel()->setCurrentIndex(model()->index(row, col), QItemSelectionModel::NoUpdate);
    viewport()->update();
}

// Steps by display position and not by logical number. To the right, the column stays if there is
// no visible neighbour; to the left, it becomes -1 for the whole row. From there a step to the
// right returns to the first visible column.
void CGridListCtrlEx::MoveFocusColumn(bool forward) {
    if (rowCount() == 0) {
        focusColumn_ = -1;
        return;
    }
    QHeaderView* header = horizontalHeader();
    int col = focusColumn_;
    if (col >= 0) {
        const int at = header->visualIndex(col) + (forward ? 1 : -1);
        const int next = at >= 0 && at < columnCount() ? header->logicalIndex(at) : -1;
        if (next >= 0 && IsColumnVisible(next))
            col = next;
        else if (!forward)
            col = -1;  // hidden columns lie in front: the whole row has the focus
    } else if (forward) {
        col = GetFirstVisibleColumn();
    }
    if (col >= 0) ScrollColumnIntoView(col, false);
    SetFocusColumn(col);
}

// Returns false only for a column that cannot be shown. With partialOk a column that is partly in
// view counts as visible and nothing scrolls.
bool CGridListCtrlEx::ScrollColumnIntoView(int col, bool partialOk) {
    if (!IsColumnVisible(col) || col >= columnCount()) return false;
    const int left = columnViewportPosition(col), right = left + columnWidth(col);
    const int width = viewport()->width();
    if (left >= 0 && right <= width) return true;
    if (partialOk && right > 0 && left < width) return true;
    QScrollBar* bar = horizontalScrollBar();
    if (horizontalScrollMode() == QAbstractItemView::ScrollPerPixel) {
        // A column cut off on the left moves right by the missing part. On the other side the
        // shift is capped at left, so a column wider than the view shows its beginning: a view of
        // 300 and a column from 250 to 350 give min(250, 50) = 50.
        bar->setValue(bar->value() + (left < 0 ? left : std::min(left, right - width)));
    } else {
        // In this mode the bar counts columns and not pixels, so the pixel sum above would not
        // fit.
        scrollTo(model()->index(std::max(currentRow(), 0), col));
    }
    return true;
}

// A negative column means all of them. Hidden columns and those of fixed width are passed over.
// Setting the width raises the header's resize signal, so the new widths are saved like those the
// user drags.
void CGridListCtrlEx::AutoSizeColumn(int col, bool withHeader) {
    for (int c = col < 0 ? 0 : col; c < (col < 0 ? columnCount() : col + 1); ++c) {
        const CGridColumnTrait* t = GetColumnTrait(c);
        if (!t || !t->GetColumnState().visible || !t->GetColumnState().resizable) continue;
        int width = sizeHintForColumn(c);
        if (withHeader) width = std::max(width, horizontalHeader()->sectionSizeHint(c));
        const auto& s = t->GetColumnState();
        setColumnWidth(c, GridClampWidth(width, s.minWidth, s.maxWidth));
    }
}

bool CGridListCtrlEx::GetCellTipText(int row, int col, std::string& text) const {
    if (row < 0 || col < 0) return false;
    text = GetItemText(row, col);
    return true;
}

bool CGridListCtrlEx::viewportEvent(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const QModelIndex at = indexAt(help->pos());
        std::string text;
        if (at.isValid() && GetCellTipText(at.row(), at.column(), text) && !text.empty())
            QToolTip::showText(help->globalPos(), QString::fromStdString(text), viewport(),
                               visualRect(at));
        else
            QToolTip::hideText();
        // Reported as handled, so that the toolkit does not look for a tip of its own. The cell's
        // rectangle given with the text makes the tip vanish when the pointer leaves the cell.
        return true;
    }
    return QTableWidget::viewportEvent(e);
}

bool CGridListCtrlEx::StartCellEdit(int row, int col) {
    if (row < 0 || row >= rowCount() || col < 0 || col >= columnCount()) return false;
    const QModelIndex at = model()->index(row, col);
    // The constructor switched the toolkit's triggers off; AllEditTriggers forces the edit
    // regardless. Whether an editor opens is then up to the delegate's createEditor.
    if (!edit(at, QAbstractItemView::AllEditTriggers, nullptr)) return false;
    return state() == QAbstractItemView::EditingState;
}

int CGridListCtrlEx::GetFirstVisibleColumn() const {
    for (int v = 0; v < columnCount(); ++v) {
        const int col = horizontalHeader()->logicalIndex(v);
        if (IsColumnVisible(col)) return col;
    }
    return -1;
}

// A box is drawn for an item that holds a check state, so switching off must clear the state as
// well as the flag. Switching on keeps a state that is already there. An owner-data grid has no
// items and only repaints.
void CGridListCtrlEx::SetCheckBoxes(bool on) {
    checkBoxes_ = on;
    viewport()->update();
    for (int r = 0; r < rowCount() && columnCount() > 0 && !ownerData_; ++r) {
        QTableWidgetItem* it = item(r, 0);
        if (!it) setItem(r, 0, it = new QTableWidgetItem);
        if (on) {
            it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
            if (!it->data(Qt::CheckStateRole).isValid()) it->setCheckState(Qt::Unchecked);
        } else {
            it->setFlags(it->flags() & ~Qt::ItemIsUserCheckable);
            it->setData(Qt::CheckStateRole, QVariant());
        }
    }
}

QRect CGridListCtrlEx::GetCheckBoxRect(int row) const {
    if (row < 0 || row >= rowCount() || columnCount() == 0) return {};
    // The cast relies on the delegate installed by the constructor; setting a delegate of another
    // class would break it.
    return static_cast<CGridDelegate*>(itemDelegate())->CheckRect(model()->index(row, 0));
}

bool CGridListCtrlEx::GetCheck(int row) const {
    if (ownerData_) return checkBoxes_ && row >= 0 && row < rowCount() && GetVirtualRowCheck(row);
    const QTableWidgetItem* it = checkBoxes_ ? item(row, 0) : nullptr;
    return it && it->checkState() == Qt::Checked;
}

// False means there was no box to set. In owner-data mode, true says only that the wish was handed
// to SetVirtualRowCheck.
bool CGridListCtrlEx::SetCheck(int row, bool check) {
    if (ownerData_) {
        if (!checkBoxes_ || row < 0 || row >= rowCount()) return false;
        SetVirtualRowCheck(row, check);
        return true;
    }
    QTableWidgetItem* it = checkBoxes_ ? item(row, 0) : nullptr;
    if (!it) return false;
    it->setCheckState(check ? Qt::Checked : Qt::Unchecked);
    return true;
}

// Rearranges the rows by moving their items, so text, picture, check and item data travel
// together. The order must name each row exactly once. All rows are taken out before the first is
// put back, because setItem deletes an item it finds in the cell.
void CGridListCtrlEx::ApplyOrder(const std::vector<int>& order) {
    std::vector<std::vector<QTableWidgetItem*>> rows;
    std::vector<bool> sel;
    const int current = currentRow();
    int newCurrent = -1;
    for (int r : order) {
        std::vector<QTableWidgetItem*> items;
        for (int c = 0; c < columnCount(); ++c) items.push_back(takeItem(r, c));
        rows.push_back(std::move(items));
        // Selection and caret belong to positions and not to items, so they are noted under the
        // old row numbers here and set again under the new ones. With the order 2, 0, 1 and the
        // caret on row 0, newCurrent becomes 1.
        sel.push_back(selectionModel()->isRowSelected(r, QModelIndex()));
        if (r == current) newCurrent = int(rows.size()) - 1;
    }
    clearSelection();
    for (int r = 0; r < int(rows.size()); ++r) {
        for (int c = 0; c < columnCount(); ++c) setItem(r, c, rows[size_t(r)][size_t(c)]);
        if (sel[size_t(r)]) SelectRow(r, true);
    }
    if (newCurrent >= 0)
        selectionModel()->setCurrentIndex(model()->index(newCurrent, std::max(focusColumn_, 0)),
                                          QItemSelectionModel::NoUpdate);
}

// Only puts the rows in order; the remembered sort column and the mark are up to OnColumnClick.
// Texts and pictures are read once beforehand, which spares a cell lookup in each comparison. Rows
// that compare equal keep their order, so sorting by one column and then by another nests the two.
bool CGridListCtrlEx::SortColumn(int col, bool ascending) {
    CGridColumnTrait* t = GetColumnTrait(col);
    if (!t || ownerData_) return false;  // the owner keeps the rows in its order
    std::vector<int> order(static_cast<size_t>(rowCount()));
    for (int i = 0; i < rowCount(); ++i) order[size_t(i)] = i;
    std::vector<std::string> texts;
    std::vector<int> images;
    for (int i = 0; i < rowCount(); ++i) {
        texts.push_back(GetItemText(i, col));
        images.push_back(GetCellImage(i, col));
    }
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return t->CompareItems(images[size_t(a)], texts[size_t(a)], images[size_t(b)],
                               texts[size_t(b)], ascending) < 0;
    });
    ApplyOrder(order);
    return true;
}

// A second click on the sorted column turns the direction, and another column starts ascending.
// The new state is recorded only after the sort succeeded, so a refused sort leaves the old state
// alone.
void CGridListCtrlEx::OnColumnClick(int col) {
    CGridColumnTrait* t = GetColumnTrait(col);
    if (!t || !t->GetColumnState().sortable) return;
    const bool ascending = col == sortColumn_ ? !sortAscending_ : true;
    if (!SortColumn(col, ascending)) return;
    sortColumn_ = col;
    sortAscending_ = ascending;
    ShowSortMark(col, ascending);
}

void CGridListCtrlEx::ShowSortMark(int col, bool ascending) {
    horizontalHeader()->setSortIndicatorShown(col >= 0);
    // The toolkit's header draws its ascending indicator pointing down; the
    // grid's mark points up for ascending (the direction itself is the grid's
    // sortAscending_, never read back from the header).
    horizontalHeader()->setSortIndicator(col, ascending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

// A new column order gives the focus back to the whole row and forgets the sort, so the next
// header click sorts ascending, even on the column sorted before.
void CGridListCtrlEx::OnHeaderEndDrag() {
    focusColumn_ = -1;
    sortColumn_ = -1;
    sortAscending_ = true;
}

bool CGridListCtrlEx::IsColumnVisible(int col) const {
    const CGridColumnTrait* t = GetColumnTrait(col);
    return t && t->GetColumnState().visible;
}

// Returns true also when the column already is in the wanted state, and false for an unknown
// column or one locked into the opposite state.
bool CGridListCtrlEx::SetColumnVisible(int col, bool show) {
    CGridColumnTrait* t = GetColumnTrait(col);
    if (!t) return false;
    auto& s = t->GetColumnState();
    if ((show && s.alwaysHidden) || (!show && s.alwaysVisible)) return false;
    if (show == s.visible) return true;
    if (!show) {
        // The width must be read before hiding, after which Qt reports 0. The visible flag is
        // cleared before setColumnHidden, since hiding raises a resize to 0 that the header's slot
        // ignores only for columns already marked invisible.
        s.savedWidth = columnWidth(col);
        s.savedPosition = horizontalHeader()->visualIndex(col);
        s.visible = false;
        setColumnHidden(col, true);
    } else {
        // Qt keeps the hidden section in its place, so it returns where it was.
        s.visible = true;
        setColumnHidden(col, false);
        setColumnWidth(col, s.savedWidth);
    }
    SaveColumnState();
    return true;
}

// Refuses columns of fixed width, and for a hidden column accepts only 0. The limits are not
// checked here: the header's resize slot corrects the width of a visible column.
bool CGridListCtrlEx::SetColumnWidth(int col, int width) {
    CGridColumnTrait* t = GetColumnTrait(col);
    if (!t) return false;
    const auto& s = t->GetColumnState();
    if (!s.resizable || (!s.visible && width != 0)) return false;
    setColumnWidth(col, width);
    return true;
}

std::string CGridListCtrlEx::GetColumnHeading(int col) const {
    const QTableWidgetItem* h = horizontalHeaderItem(col);
    return h ? h->text().left(255).toStdString() : std::string();
}

// Joins the visible cells by tabs in display order; a negative row gives the headings.
std::string CGridListCtrlEx::GetRowCopyText(int row) const {
    std::string out;
    bool first = true;
    for (int v = 0; v < columnCount(); ++v) {
        const int col = horizontalHeader()->logicalIndex(v);
        if (!IsColumnVisible(col)) continue;
        // A separate flag is used instead of testing for an empty result, so that an empty first
        // cell still gets its tab and the columns stay aligned.
        if (!first) out += "\t";
        first = false;
        out += row < 0 ? GetColumnHeading(col) : GetItemText(row, col);
    }
    return out;
}

// With one selected row and a focus column, only that cell's text is given, and no header even if
// asked for. Otherwise whole rows are given, and false means that nothing is selected.
bool CGridListCtrlEx::GetSelectionCopyText(std::string& text, bool withHeader) const {
    std::vector<int> rows;
    for (const QModelIndex& i : selectionModel()->selectedRows()) rows.push_back(i.row());
    // The selection model does not promise its rows from top to bottom, so they are sorted into
    // display order.
    std::sort(rows.begin(), rows.end());
    if (rows.size() == 1 && focusColumn_ >= 0) {
        text = GetItemText(rows[0], focusColumn_);
        return true;
    }
    if (rows.empty()) return false;
    std::vector<std::string> lines;
    if (withHeader) lines.push_back(GetRowCopyText(-1));
    for (int r : rows) lines.push_back(GetRowCopyText(r));
    text.clear();
    for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\r\n" : "") + lines[i];
    return true;
}

void CGridListCtrlEx::CopySelectionToClipboard() {
    std::string text;
    if (GetSelectionCopyText(text, true))
        QApplication::clipboard()->setText(QString::fromStdString(text));
}

// Reads the whole column on each call; in owner-data mode that asks the owner for every row.
int CGridListCtrlEx::FindRowByPrefix(int col, int start, const std::string& text) const {
    std::vector<std::string> texts;
    for (int r = 0; r < rowCount(); ++r) texts.push_back(GetItemText(r, col));
    return GridFindPrefix(texts, start, text);
}

bool CGridListCtrlEx::MoveSelectedRowsTo(int row) {
    if (ownerData_) return false;
    std::vector<bool> sel(static_cast<size_t>(rowCount()));
    for (int r = 0; r < rowCount(); ++r) sel[size_t(r)] = selectionModel()->isRowSelected(r, {});
    const std::vector<int> order = GridMoveOrder(sel, row);
    if (order.empty()) return false;
    ApplyOrder(order);
    return true;
}

bool CGridListCtrlEx::GetDragText(std::string& text) const {
    return GetSelectionCopyText(text, false);
}

// A negative row or one past the end removes the mark. The caret follows the marked row during the
// drag, which is why BeginDragRows remembers where it was.
void CGridListCtrlEx::HighlightDropRow(int row) {
    if (row >= rowCount()) row = -1;
    const int old = dropRow_;
    dropRow_ = row;
    hotRow_ = row;
    trackSelect_ = row >= 0;
    if (row >= 0) SetFocusRow(row);
    if (old != row) viewport()->update();
}

QMimeData* CGridListCtrlEx::BeginDragRows() {
    // The caret row comes back if the drag ends without a drop.
    if (currentRow() >= 0) update(currentIndex());
    dragRow_ = currentRow();
    // Must come before GetDragText: with a focus column and a single selected row,
    // GetSelectionCopyText would return just that cell instead of the row.
    focusColumn_ = -1;
    dragFromSelf_ = true;
    std::string text;
    if (!GetDragText(text)) return nullptr;
    auto* data = new QMimeData;
    data->setText(QString::fromStdString(text));
    return data;
}

// Takes back what BeginDragRows and the drag events set up, so it must run after each
// BeginDragRows, also when that returned no data. An ignored drop sends the caret back to its row;
// after a successful one it stays where the drop put it.
void CGridListCtrlEx::EndDragRows(Qt::DropAction result) {
    HighlightDropRow(-1);
    if (result == Qt::IgnoreAction && dragRow_ >= 0) SetFocusRow(dragRow_);
    dragRow_ = -1;
    dragFromSelf_ = dragInside_ = false;
    dragScrollTimer_.stop();
}

// Replaces the toolkit's version, which removes the selected rows after a move; here the drop has
// already moved them. The exec call runs its own event loop in which this grid's drag and drop
// handlers are called, so the state of the drag must be set before it and reset only afterwards.
void CGridListCtrlEx::startDrag(Qt::DropActions) {
    QMimeData* data = BeginDragRows();
    if (!data) {
        EndDragRows(Qt::IgnoreAction);
        return;
    }
    auto* drag = new QDrag(this);  // the toolkit deletes it after the loop
    drag->setMimeData(data);
    EndDragRows(drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::MoveAction));
}

int CGridListCtrlEx::RowAtPoint(const QPoint& pos) const { return rowAt(pos.y()); }

// The scrolling zones are one row high at either edge and work only while the bar can still move
// that way; at the ends of the list the outermost rows can therefore be dropped on. With a view
// 300 high and rows of 20, y below 20 scrolls up and y from 280 scrolls down.
int CGridListCtrlEx::DragScrollDirection(const QPoint& pos) const {
    if (rowCount() == 0) return 0;
    const int step = verticalHeader()->defaultSectionSize();
    const QScrollBar* bar = verticalScrollBar();
    if (pos.y() < step && bar->value() > bar->minimum()) return -1;
    if (pos.y() >= viewport()->height() - step && bar->value() < bar->maximum()) return 1;
    return 0;
}

void CGridListCtrlEx::OnDragScrollTick() {
    // Works from the last known pointer position, so scrolling goes on while the pointer rests,
    // and the timer stops itself at the end of the list.
    const int dir = DragScrollDirection(dragPos_);
    if (dir == 0) {
        dragScrollTimer_.stop();
        return;
    }
    verticalScrollBar()->triggerAction(dir < 0 ? QAbstractSlider::SliderSingleStepSub
                                               : QAbstractSlider::SliderSingleStepAdd);
    viewport()->update();
}

// Any kind of drag is let in, without the toolkit's check of the data's format; whether it is
// taken is decided in dropEvent.
void CGridListCtrlEx::dragEnterEvent(QDragEnterEvent* e) {
    dragInside_ = true;
    e->setDropAction(Qt::MoveAction);
    e->accept();
}

void CGridListCtrlEx::dragMoveEvent(QDragMoveEvent* e) {
    dragPos_ = e->position().toPoint();
    // Near the top or bottom edge the rows scroll, one per timer tick; there
    // is nothing to drop on while they do.
    if (DragScrollDirection(dragPos_) != 0) {
        if (!dragScrollTimer_.isActive()) dragScrollTimer_.start();
        e->ignore();
        return;
    }
    dragScrollTimer_.stop();
    // Below the last row this gives -1: no row is marked, but the drop is still accepted and means
    // the end of the list.
    HighlightDropRow(RowAtPoint(dragPos_));
    e->setDropAction(Qt::MoveAction);
    e->accept();
}

void CGridListCtrlEx::dragLeaveEvent(QDragLeaveEvent* e) {
    dragScrollTimer_.stop();
    dragInside_ = false;
    e->accept();
}

// The base version is not called, as it would move items in its own way. Ignoring a drop from the
// grid itself makes the drag end with IgnoreAction, upon which EndDragRows restores the caret.
void CGridListCtrlEx::dropEvent(QDropEvent* e) {
    dragScrollTimer_.stop();
    dragInside_ = false;
    const QPoint pos = e->position().toPoint();
    if (dragFromSelf_ ? OnDropFromSelf(pos) : OnDropFromOutside(pos)) {
        e->setDropAction(Qt::MoveAction);
        e->accept();
    } else {
        e->ignore();
    }
}

bool CGridListCtrlEx::OnDropFromSelf(const QPoint& pos) {
    const int row = RowAtPoint(pos);
    if (!MoveSelectedRowsTo(row)) return false;
    // After a drop below the last row the caret stays where ApplyOrder put it.
    if (row >= 0) {
        scrollTo(model()->index(row, 0));
        SetFocusRow(row);
    }
    return true;
}

namespace {
QAction* AddMenuCommand(QMenu& menu, int command, const std::string& text) {
    QAction* a = menu.addAction(QString::fromStdString(text));
    a->setData(command);
    return a;
}
}  // namespace

// Column c gets the command ids.firstColumn + c, and profile i gets columnCount() +
// ids.profilesAfterColumns + i, so profile 2 in a grid of five columns is profilesAfterColumns +
// 7. OnHeaderMenuCommand reverses the same sums, so the two methods must change together. A picker
// title replaces the list of columns by one entry.
void CGridListCtrlEx::BuildHeaderMenu(QMenu& menu, int col, const GridHeaderMenuIds& ids) const {
    std::string title;
    if (GetColumnEditorTitle(col, title)) AddMenuCommand(menu, ids.editor, title);
    if (GetColumnPickerTitle(title)) {
        AddMenuCommand(menu, ids.picker, title);
    } else {
        if (!menu.isEmpty()) menu.addSeparator();
        for (int c = 0; c < columnCount(); ++c) {
            CGridColumnTrait* t = GetColumnTrait(c);
            if (!t || t->GetColumnState().alwaysHidden) continue;
            QAction* a = AddMenuCommand(menu, ids.firstColumn + c, GetColumnHeading(c));
            a->setCheckable(true);
            a->setChecked(t->GetColumnState().visible);
            a->setEnabled(!t->GetColumnState().alwaysVisible);
        }
    }
    std::vector<std::string> profiles;
    std::string active;
    const bool withProfiles = GetColumnProfiles(profiles, active, title) && !profiles.empty();
    if (withProfiles) {
        menu.addSeparator();
        QMenu* sub = menu.addMenu(QString::fromStdString(title));
        for (size_t i = 0; i < profiles.size(); ++i) {
            QAction* a = AddMenuCommand(*sub, columnCount() + ids.profilesAfterColumns + int(i),
                                        profiles[i]);
            a->setCheckable(true);
            a->setChecked(profiles[i] == active);
        }
    }
    if (GetColumnResetTitle(title)) {
        // With profiles shown, the reset entry joins their section; otherwise it needs a separator
        // of its own.
        if (!withProfiles) menu.addSeparator();
        AddMenuCommand(menu, ids.reset, title);
    }
}

// The fixed commands are tested first, and every number from firstProfile up then counts as a
// profile. Column commands must therefore lie below it, which holds as long as ids.firstColumn is
// not greater than ids.profilesAfterColumns.
bool CGridListCtrlEx::OnHeaderMenuCommand(int command, int col, const GridHeaderMenuIds& ids) {
    if (command == ids.editor) {
        OpenColumnEditor(col);
        return true;
    }
    if (command == ids.picker) {
        OpenColumnPicker();
        return true;
    }
    if (command == ids.reset) {
        ResetColumnState();
        return true;
    }
    const int firstProfile = columnCount() + ids.profilesAfterColumns;
    if (command >= firstProfile) {
        std::vector<std::string> profiles;
        std::string active, title;
        const size_t i = size_t(command - firstProfile);
        // The list is fetched anew, so an entry that has since disappeared is refused.
        if (!GetColumnProfiles(profiles, active, title) || i >= profiles.size()) return false;
        SelectColumnProfile(profiles[i]);
        return true;
    }
    const int c = command - ids.firstColumn;
    if (c < 0 || c >= columnCount()) return false;
    return SetColumnVisible(c, !IsColumnVisible(c));
}

bool CGridListCtrlEx::GetColumnResetTitle(std::string& title) const {
    if (!store_ || !store_->HasDefault()) return false;
    title = "Reset columns";
    return true;
}

void CGridListCtrlEx::ResetColumnState() {
    if (!store_) return;
    store_->ResetToDefault();
    LoadColumnState();
}

bool CGridListCtrlEx::GetColumnProfiles(std::vector<std::string>& profiles, std::string& active,
                                        std::string& title) const {
    if (!store_) return false;
    title = "Column Profiles";
    store_->ListProfiles(profiles);
    active = store_->GetActiveProfile();
    return true;
}

// The order matters: the present layout is saved while the old profile is still active, and only
// then is the new one selected and loaded. A profile without a stored layout leaves the columns as
// they are.
void CGridListCtrlEx::SelectColumnProfile(const std::string& name) {
    if (!store_) return;
    SaveColumnState();
    store_->SelectProfile(name);
    LoadColumnState();
}

void CGridListCtrlEx::contextMenuEvent(QContextMenuEvent* e) {
    setFocus(Qt::OtherFocusReason);
    // A menu opened from the keyboard belongs to the focus cell, wherever the pointer happens to
    // be.
    if (e->reason() == QContextMenuEvent::Keyboard) {
        ShowKeyboardMenu();
        return;
    }
    const QPoint global = e->globalPos();
    const QPoint inView = viewport()->mapFromGlobal(global);
    const int row = rowAt(inView.y());
    // rowAt looks at the height alone, so the rectangle test is needed to rule out points beside
    // the view.
    if (row >= 0 && viewport()->rect().contains(inView))
        ShowCellMenu(global, row, columnAt(inView.x()));
    else
        ShowGridMenu(global);
}

void CGridListCtrlEx::ShowKeyboardMenu() {
    const int row = currentRow();
    if (row < 0) {
        ShowGridMenu(viewport()->mapToGlobal(QPoint(0, 0)));
        return;
    }
    QRect r;
    if (focusColumn_ >= 0 && focusColumn_ < columnCount()) {
        r = visualRect(model()->index(row, focusColumn_));
    } else {
        r = visualRect(model()->index(row, 0))
                .united(visualRect(model()->index(row, columnCount() - 1)));
    }
    // Half the row's height in from the left, but not past the middle of a narrow cell: 100 wide
    // and 20 high gives 10 across and 10 down.
    const QPoint at(r.left() + std::min(r.height() / 2, r.width() / 2), r.top() + r.height() / 2);
    ShowCellMenu(viewport()->mapToGlobal(at), row, focusColumn_);
}

void CGridListCtrlEx::ShowHeaderMenu(const QPoint& global, int col) {
    QMenu menu(this);
    BuildHeaderMenu(menu, col);
    if (QAction* chosen = menu.exec(global)) OnHeaderMenuCommand(chosen->data().toInt(), col);
}

void CGridListCtrlEx::SetCellImage(int row, int col, int image) {
    QTableWidgetItem* it = item(row, col);
    if (!it) {
        if (row < 0 || row >= rowCount() || col < 0 || col >= columnCount()) return;
        it = new QTableWidgetItem;
        setItem(row, col, it);
    }
    // The index is stored even if no picture has that number, and the cell then shows no icon.
    // GetCellImage still returns it, so the traits can work with it as a state.
    it->setData(kImageRole, image);
    it->setIcon(image >= 0 && image < int(images_.size()) ? images_[size_t(image)] : QIcon());
}

int CGridListCtrlEx::GetCellImage(int row, int col) const {
    if (ownerData_) {
        int image = -1;
        if (row < 0 || row >= rowCount() || !GetCallbackCellImage(row, col, image)) return -1;
        return image;
    }
    const QTableWidgetItem* it = item(row, col);
    if (!it) return -1;
    const QVariant v = it->data(kImageRole);
    return v.isValid() ? v.toInt() : -1;
}

// The order of the tests decides what a press means: first the check box, then the picture, and
// only then selection, focus and perhaps an edit. The first two return before the toolkit sees the
// press, so they leave the selection as it is.
void CGridListCtrlEx::mousePressEvent(QMouseEvent* e) {
    // Ctrl- and Shift-clicks only select: no edit, no flip.
    const bool plain = e->button() == Qt::LeftButton &&
                       !(e->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier));
    // A click on a cell's picture flips it instead of starting an edit.
    const QModelIndex at = indexAt(e->position().toPoint());
    auto* img =
        at.isValid() ? dynamic_cast<CGridColumnTraitImage*>(GetColumnTrait(at.column())) : nullptr;
    const int iconWidth =
        iconSize().isValid() ? iconSize().width() : style()->pixelMetric(QStyle::PM_SmallIconSize);
    // A press on a row's box toggles it and leaves the selection, so that with
    // the toggle flag the new check can spread to every selected row.
    if (at.isValid() && e->button() == Qt::LeftButton &&
        GetCheckBoxRect(at.row()).contains(e->position().toPoint()) && at.column() == 0) {
        // The base handler is skipped for a box, so the keyboard focus has to be taken here.
        setFocus(Qt::MouseFocusReason);
        SetCheck(at.row(), !GetCheck(at.row()));
        if (plain && img && img->GetToggleSelection())
            CGridColumnTraitImage::SpreadCheckToSelection(*this, at.row());
        // Tells mouseReleaseEvent to swallow the release that belongs to this press.
        boxPress_ = true;
        return;
    }
    const bool onImage = img && GetCellImage(at.row(), at.column()) >= 0 &&
                         e->position().x() < visualRect(at).left() + iconWidth + 4;
    if (onImage && plain && img->ImageCount() > 1) {
        img->FlipImage(*this, at.row(), at.column());
        return;
    }
    // A click on the cell that already was the focus cell edits it (any cell
    // of a column that edits on a single click); a click on another cell (also
    // of the selected row) moves the focus there.
    const bool onFocusCell =
        at.isValid() && at.row() == currentRow() && at.column() == focusColumn_;
    // The base handler makes the pressed cell current, so whether it already was the focus cell
    // had to be worked out before this call; afterwards the row would match in any case.
    QTableWidget::mousePressEvent(e);
    if (!at.isValid()) return;
    SetFocusColumn(at.column());
    if (!plain || !(onFocusCell || (img && img->GetEditOnSingleClick()))) return;
    // The picture of a one-image column opens the editor only when asked to.
    if (onImage && !img->GetEditWithOneImage()) return;
    StartCellEdit(at.row(), at.column());
}

void CGridListCtrlEx::mouseReleaseEvent(QMouseEvent* e) {
    if (boxPress_) {  // the press toggled the box; the release has nothing left to do
        boxPress_ = false;
        return;
    }
    QTableWidget::mouseReleaseEvent(e);
}

void CGridListCtrlEx::focusOutEvent(QFocusEvent* e) {
    // Ending a header drag does not save the new column order by itself; it reaches the store here
    // or with the next change of a width or of a column's visibility.
    SaveColumnState();
    QTableWidget::focusOutEvent(e);
}

// Handles copying and the grid's own keys first, and treats a remaining printable character as a
// search in the focus column. Keys that fit neither go to the toolkit.
void CGridListCtrlEx::keyPressEvent(QKeyEvent* e) {
    if (e->matches(QKeySequence::Copy)) {
        CopySelectionToClipboard();
        return;
    }
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    switch (e->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
            MoveFocusColumn(e->key() == Qt::Key_Right);
            return;
        case Qt::Key_F2:
            StartCellEdit(currentRow(), focusColumn_);
            return;
        case Qt::Key_Space:
            if (!ctrl && ownerData_ && checkBoxes_ && currentRow() >= 0) {
                SetCheck(currentRow(), !GetCheck(currentRow()));
                return;
            }
            // Space on the focus cell's picture flips it, as a click on it does.
            if (!ctrl && currentRow() >= 0 && focusColumn_ >= 0) {
                auto* img = dynamic_cast<CGridColumnTraitImage*>(GetColumnTrait(focusColumn_));
                if (img && GetCellImage(currentRow(), focusColumn_) >= 0 &&
                    !img->IsCellReadOnly(GetCellImage(currentRow(), focusColumn_))) {
                    img->FlipImage(*this, currentRow(), focusColumn_);
                    return;
                }
            }
            break;
        case Qt::Key_Plus:
            if (ctrl && (e->modifiers() & Qt::KeypadModifier)) {
                AutoSizeColumn(-1, false);
                return;
            }
            break;
        default:
            break;
    }
    const QString t = e->text();
    // The search needs a focus column beyond column 0 and exactly one printable character.
    if (focusColumn_ <= 0 || t.size() != 1 || !t[0].isPrint()) {
        QTableWidget::keyPressEvent(e);
        // Keys that move the frame (Home, End, Tab) move the focus column too.
        if (focusColumn_ >= 0 && currentIndex().isValid() && currentColumn() != focusColumn_)
            focusColumn_ = currentColumn();
        return;
    }
    if (e->modifiers() & Qt::ControlModifier) {
        search_.clear();
        return;
    }
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // The search text lives on only while the keys follow quickly, the column stays the same and
    // the caret is still on the row of the last hit. Time is counted in whole seconds, so a pause
    // of little more than one second can already read as two.
    if (now - searchTime_ >= 2 || focusColumn_ != searchCol_ || currentRow() != searchRow_)
        search_.clear();
    searchTime_ = now;
    searchCol_ = focusColumn_;
    const std::string ch = t.toStdString();
    if (search_.empty()) searchRepeat_ = 0;
    // One letter typed again steps through the rows that start with it; a
    // different letter after it searches for the repeated letters and the new one.
    if (search_ == ch) {
        ++searchRepeat_;
    } else {
        // Repeats follow only a one-letter text, so that text is the letter,
        // however many bytes it takes.
        const std::string first = search_;
        // Typing a, a, b: the second a is only counted and search_ stays "a"; the b first writes
        // the counted letter back and then adds itself, which gives "aab".
        for (; searchRepeat_ > 0; --searchRepeat_) search_ += first;
        search_ += ch;
    }
    int start = std::max(currentRow(), 0);
    // A single letter starts below the current row, so that typing it again moves on. A longer
    // text starts at the current row, which may still match as the text grows. GridFindPrefix
    // wraps round at the end.
    if (search_.size() == ch.size()) start += 1;
    const int found = FindRowByPrefix(focusColumn_, start, search_);
    // Without a match, the selection and the caret stay where they are.
    if (found < 0) return;
    clearSelection();
    SelectRow(found, true);
    selectionModel()->setCurrentIndex(model()->index(found, focusColumn_),
                                      QItemSelectionModel::NoUpdate);
    scrollToItem(item(found, focusColumn_));
    // Lets the next key tell whether the caret has been moved by other means since this hit.
    searchRow_ = found;
}
