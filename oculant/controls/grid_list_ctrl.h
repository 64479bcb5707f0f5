// The editable grid of the configuration pages: a report list in which every
// column carries a trait that decides how its cells compare, edit and draw;
// sorting by header click, hidden columns, copying the selection as text,
// type-ahead search and dragging rows to another place in the grid. The grid
// the dialogs use, with its rows shown in groups, is in grid_list_groups.h.
#pragma once

#include <QIcon>
#include <QTableWidget>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CGridListCtrlEx;
class QMenu;
class QMimeData;
class QStyleOptionViewItem;
class QPoint;

// --- Logic without a widget ---------------------------------------------------

// Case-insensitive (or integer with sortNumbers) comparison, negative when a
// comes first in the given direction.
int GridCompareTexts(const std::string& a, const std::string& b, bool ascending, bool sortNumbers);
// New row order after moving the selected rows to a drop row (-1: after the
// last). Empty when refused: no selection, or the only selected row is the drop row.
std::vector<int> GridMoveOrder(const std::vector<bool>& selected, int dropRow);
// Group id (1-based, order of first appearance) of every row's text.
std::vector<int> GridGroupIds(const std::vector<std::string>& texts);
// First row from start (wrapping) whose text begins with prefix, ignoring case; -1 none.
int GridFindPrefix(const std::vector<std::string>& texts, int start, const std::string& prefix);
int GridClampWidth(int width, int minWidth, int maxWidth);
// Width of a choice list's drop-down: the widest choice capped at maxWidth, the
// scroll bar when not every choice shows, and a little room ("0" wide); never
// narrower than the field itself.
int GridComboDropWidth(int widestText, int maxWidth, bool scrolls, int scrollBarWidth,
                       int zeroWidth, int fieldWidth);

// --- Column traits ----------------------------------------------------------------

class CGridColumnTrait {
public:
    struct ColumnState {
        bool visible = true;
        int savedWidth = 0;
        int savedPosition = -1;
        bool alwaysHidden = false;
        bool alwaysVisible = false;
        bool sortable = true;
        bool editable = true;
        bool resizable = true;
        int minWidth = -1, maxWidth = -1;
        int metaFlags = 0;
    };
    virtual ~CGridColumnTrait() = default;
    ColumnState& GetColumnState() { return state_; }
    const ColumnState& GetColumnState() const { return state_; }
    virtual int CompareTexts(const std::string&, const std::string&, bool) const { return 0; }
    // Sorting compares whole cells: the image index (-1 none) and the text.
    virtual int CompareItems(int /*imageA*/, const std::string& a, int /*imageB*/,
                             const std::string& b, bool ascending) const {
        return CompareTexts(a, b, ascending);
    }
    // Editor for a cell, or null when the column is read-only.
    virtual QWidget* CreateEditor(QWidget*) { return nullptr; }
    virtual void SetEditorText(QWidget*, const std::string&) {}
    // The text (and choice key, -1 none) an editor ends with.
    virtual std::pair<std::string, int> EditorResult(QWidget*) const { return {"", -1}; }
    // Whether the user changed anything in the editor; an untouched edit
    // stores and reports nothing.
    virtual bool EditorModified(QWidget*) const { return true; }
    virtual void DrawCell(const CGridListCtrlEx&, int /*row*/, int /*col*/, QPainter&, const QRect&,
                          bool /*selected*/) const {}
    virtual bool DrawsCell() const { return false; }

protected:
    ColumnState state_;
};

class CGridColumnTraitText : public CGridColumnTrait {
public:
    int CompareTexts(const std::string& a, const std::string& b, bool asc) const override {
        return GridCompareTexts(a, b, asc, sortNumbers_);
    }
    void SetSortFormatNumber(bool on) { sortNumbers_ = on; }
    // Colours of the whole column (0x00BBGGRR, kColorUnset for none); they
    // override the row's, the grid's GetCellColors overrides them.
    void SetTextColor(uint32_t color) { textColor_ = color; }
    void SetBackColor(uint32_t color) { backColor_ = color; }
    uint32_t GetTextColor() const { return textColor_; }
    uint32_t GetBackColor() const { return backColor_; }

private:
    bool sortNumbers_ = false;
    uint32_t textColor_ = 0xFF000000, backColor_ = 0xFF000000;
};

// Cells showing an image from a small map of image indexes (each with a text and
// whether cells showing it can be edited); a click on the image flips it.
class CGridColumnTraitImage : public CGridColumnTraitText {
public:
    void AddImageIndex(int image, const std::string& text, bool editable);
    void SetSortImageIndex(bool on) { sortByImage_ = on; }
    // A flip also flips every other selected row, and a click on a row's check
    // box (column 0) gives every other selected row the same check.
    void SetToggleSelection(bool on) { toggleSelection_ = on; }
    bool GetToggleSelection() const { return toggleSelection_; }
    // A plain click on any cell of the column edits it, not only a click on
    // the focus cell.
    void SetEditOnSingleClick(bool on) { editOnSingleClick_ = on; }
    bool GetEditOnSingleClick() const { return editOnSingleClick_; }
    // A click that edits, landing on the picture of a column with at most one
    // image, opens the editor (otherwise such a click opens nothing).
    void SetEditWithOneImage(bool on) { editWithOneImage_ = on; }
    bool GetEditWithOneImage() const { return editWithOneImage_; }
    // When the row is selected, every other selected row takes its check state.
    static void SpreadCheckToSelection(CGridListCtrlEx& grid, int row);
    // The map entry after current, wrapping; -1 with fewer than two images or
    // when current is not in the map.
    int NextImage(int current) const;
    int CompareItems(int imageA, const std::string& a, int imageB, const std::string& b,
                     bool ascending) const override;
    // Read-only when the column is, or when the image is a non-editable entry.
    bool IsCellReadOnly(int image) const;
    // Moves the cell to the next image (its text too when the image has another
    // one) and reports it through the grid's end-edit callback (key = image).
    bool FlipImage(CGridListCtrlEx& grid, int row, int col) const;
    int ImageCount() const { return int(images_.size()); }
    // Adds the unchecked and checked box pictures to the grid's image list so
    // cells can show check boxes as images; the index of the first.
    static int AppendStateImages(CGridListCtrlEx& grid);

private:
    struct Entry {
        int image;
        std::string text;
        bool editable;
    };
    const Entry* Find(int image) const;
    std::vector<Entry> images_;
    bool sortByImage_ = false, toggleSelection_ = false;
    bool editOnSingleClick_ = false, editWithOneImage_ = false;
};

class CGridColumnTraitEdit : public CGridColumnTraitImage {
public:
    void SetLimitText(int max) { maxLength_ = max; }
    QWidget* CreateEditor(QWidget* parent) override;
    void SetEditorText(QWidget* editor, const std::string& text) override;
    std::pair<std::string, int> EditorResult(QWidget* editor) const override;
    bool EditorModified(QWidget* editor) const override;

private:
    int maxLength_ = -1;
};

// A list of choices. The editor selects the first choice that begins with the
// cell's text (ignoring case); a text no choice begins with stays as it is.
class CGridColumnTraitCombo : public CGridColumnTraitImage {
public:
    void AddItem(int key, const std::string& text) { items_.emplace_back(key, text); }
    void SetMaxDropWidth(int pixels) { maxDropWidth_ = pixels; }
    int GetMaxDropWidth() const { return maxDropWidth_; }
    QWidget* CreateEditor(QWidget* parent) override;
    void SetEditorText(QWidget* editor, const std::string& text) override;
    std::pair<std::string, int> EditorResult(QWidget* editor) const override;
    bool EditorModified(QWidget* editor) const override;

private:
    std::vector<std::pair<int, std::string>> items_;
    int maxDropWidth_ = 200;
};

// A percentage bar from the row's item data (SetItemData): a green bar with
// "<running>: n%", a red one with the failed text when the value lies beyond
// 0..100 (the job failed), the cell's own text for -1.
class CGridColumnTraitProgress : public CGridColumnTraitText {
public:
    CGridColumnTraitProgress(std::string running, std::string failed)
        : running_(std::move(running)), failed_(std::move(failed)) {}
    void DrawCell(const CGridListCtrlEx& grid, int row, int col, QPainter& p, const QRect& r,
                  bool selected) const override;
    bool DrawsCell() const override { return true; }
    static constexpr uint32_t kBarColor = 0x00FF00, kFailedColor = 0x0000FF;

private:
    std::string running_, failed_;
};

// --- Row traits ---------------------------------------------------------------------

// Decides the colours a row is drawn with; the grid owns one.
class CGridRowTrait {
public:
    virtual ~CGridRowTrait() = default;
    // Adjusts the drawing of one cell of a row.
    virtual void DrawRow(const CGridListCtrlEx&, int /*row*/, int /*col*/,
                         QStyleOptionViewItem&) const {}
    // Draws over a cell after the toolkit drew it; opt is the cell's full option.
    virtual void DrawCellAfter(const CGridListCtrlEx&, int /*row*/, int /*col*/, QPainter&,
                               const QStyleOptionViewItem& /*opt*/) const {}
};

// Plain and alternate (odd row) colours, 0x00BBGGRR (a set high byte means
// unset, as kColorUnset), and the
// focus cell drawn unselected so the caret cell stands out in a selected row.
class CGridRowTraitText : public CGridRowTrait {
public:
    void SetRowColor(uint32_t text, uint32_t back) {
        text_ = text;
        back_ = back;
    }
    void SetAltRowColor(uint32_t text, uint32_t back) {
        altText_ = text;
        altBack_ = back;
    }
    void SetHideFocusCellSelection(bool on) { hideFocusCellSelection_ = on; }
    bool GetHideFocusCellSelection() const { return hideFocusCellSelection_; }
    // The colours a row is drawn with: the trait's, then the grid's override.
    void GetRecordColors(const CGridListCtrlEx& grid, int row, uint32_t& text,
                         uint32_t& back) const;
    // Even rows (every row while the alternate colour is unset) take the plain
    // colour, odd rows the alternate one; false when the chosen one is unset.
    bool GetRowTextColor(int row, uint32_t& color) const;
    bool GetRowBackColor(int row, uint32_t& color) const;
    void DrawRow(const CGridListCtrlEx& grid, int row, int col,
                 QStyleOptionViewItem& opt) const override;

private:
    uint32_t text_ = 0xFF000000, back_ = 0xFF000000;
    uint32_t altText_ = 0xFF000000, altBack_ = 0xFF000000;
    bool hideFocusCellSelection_ = true;
};

// Which colour the picture of a cell is drawn on again, so the row's selection
// or colour reaches behind it.
struct GridXPCell {
    bool hot = false;  // the hot row of a tracking grid (the drop row)
    bool selected = false;
    bool fullRowSelect = true;
    bool focusCell = false;  // the focus cell of the focused row
    bool hideFocusCellSelection = true;
    uint32_t rowBack = 0xFF000000;  // the row's back colour, unset when none
    bool gridActive = false;        // the grid has the focus or an editor open
    bool showSelectionAlways = true;
};
enum class GridXPBack { None, HotLight, RowBack, Highlight, ButtonFace };
GridXPBack GridXPImageBack(const GridXPCell& cell);

// The text trait, and cell pictures (and check boxes in column 0) drawn again on
// the colour the row shows, so selected rows keep their pictures untinted.
class CGridRowTraitXP : public CGridRowTraitText {
public:
    void DrawRow(const CGridListCtrlEx& grid, int row, int col,
                 QStyleOptionViewItem& opt) const override;
    void DrawCellAfter(const CGridListCtrlEx& grid, int row, int col, QPainter& p,
                       const QStyleOptionViewItem& opt) const override;
};

// --- Column layout store --------------------------------------------------------------

// Where a grid keeps its column layout (which columns show, in what order, how
// wide). The grid only reads and writes integers under its own keys.
class CColumnStateStore {
public:
    virtual ~CColumnStateStore() = default;
    virtual int ReadInt(const std::string& key, int defaultValue) = 0;
    virtual void WriteInt(const std::string& key, int value) = 0;
    virtual void ClearSection() = 0;
    // The store holding the layout the grid started with; null when none.
    virtual CColumnStateStore* GetDefaultStore() { return nullptr; }
    virtual bool HasDefault() { return false; }
    virtual bool ResetToDefault() { return false; }
    virtual void ListProfiles(std::vector<std::string>& profiles) { profiles.clear(); }
    virtual std::string GetActiveProfile() { return {}; }
    virtual bool SelectProfile(const std::string&) { return false; }
};

// --- The grid ---------------------------------------------------------------------

// Command numbers of the header menu's entries; derived grids put their own
// entries in front and shift these.
struct GridHeaderMenuIds {
    int editor = 1, picker = 2, reset = 3;
    int firstColumn = 4;           // + column
    int profilesAfterColumns = 5;  // + column count + profile index
};

class CGridListCtrlEx : public QTableWidget {
public:
    explicit CGridListCtrlEx(QWidget* parent = nullptr);
    ~CGridListCtrlEx() override;

    int InsertTraitColumn(int col, const std::string& heading, int width, CGridColumnTrait* trait);
    int InsertHiddenLabelColumn();
    CGridColumnTrait* GetColumnTrait(int col) const;
    int GetColumnTraitCount() const { return int(traits_.size()); }

    int InsertItem(int row, const std::string& text);
    // The value a row carries for its owner (0 until set); it moves with the row.
    void SetItemData(int row, intptr_t data);
    intptr_t GetItemData(int row) const;
    void SetItemText(int row, int col, const std::string& text);
    std::string GetItemText(int row, int col) const;
    bool DeleteItem(int row);
    // Image index of a cell, -1 for none; shown from the image list when it has one.
    void SetCellImage(int row, int col, int image);
    int GetCellImage(int row, int col) const;
    void SetImageList(std::vector<QIcon> images) { images_ = std::move(images); }
    int AddImage(const QIcon& icon) {
        images_.push_back(icon);
        return int(images_.size()) - 1;
    }
    // A picture of the image list; null for none.
    const QIcon* GetImage(int index) const {
        return index >= 0 && index < int(images_.size()) ? &images_[size_t(index)] : nullptr;
    }

    // Takes ownership; null restores the plain text trait.
    void SetDefaultRowTrait(CGridRowTrait* trait);
    CGridRowTrait* GetDefaultRowTrait() const { return rowTrait_.get(); }
    // Colours of a row that override the row trait's; false leaves them.
    virtual bool GetRowColors(int /*row*/, uint32_t& /*text*/, uint32_t& /*back*/) const {
        return false;
    }

    virtual void SetRowHeightFactor(double factor);
    // The focus column and the toolkit's current cell (the frame) move together.
    void SetFocusColumn(int col);
    int GetFocusColumn() const { return focusColumn_; }
    int GetFocusRow() const { return currentRow(); }
    // Moves the focus (caret) row without touching the selection.
    void SetFocusRow(int row);
    void SelectRow(int row, bool select);
    int GetFirstVisibleColumn() const;
    // Left/Right: the focus column moves to the neighbouring shown column;
    // left of the first one the whole row is focused, right of the last it stays.
    void MoveFocusColumn(bool forward);
    // Opens the cell's editor (a read-only cell opens none); false when none opened.
    bool StartCellEdit(int row, int col);
    // Scrolls sideways so the column shows; with partialOk a partly shown one
    // is left alone. False for a bad or hidden column.
    bool ScrollColumnIntoView(int col, bool partialOk);
    // Sizes a shown, resizable column (-1: every one) to its cells, and to its
    // heading too when asked.
    void AutoSizeColumn(int col, bool withHeader);
    // The tip a cell shows under the mouse: its text; false for none.
    virtual bool GetCellTipText(int row, int col, std::string& text) const;
    // Per-cell colours (0x00BBGGRR) and font over the row's and column's;
    // false leaves them.
    virtual bool GetCellColors(int /*row*/, int /*col*/, uint32_t& /*text*/,
                               uint32_t& /*back*/) const {
        return false;
    }
    virtual bool GetCellLogFont(int /*row*/, int /*col*/, QFont& /*font*/) const { return false; }
    bool IsEditing() const { return state() == QAbstractItemView::EditingState; }

    // Check boxes in column 0 of every row.
    void SetCheckBoxes(bool on);
    // Where a row's box shows (viewport coordinates); empty without boxes.
    QRect GetCheckBoxRect(int row) const;
    bool HasCheckBoxes() const { return checkBoxes_; }
    bool GetCheck(int row) const;
    bool SetCheck(int row, bool check);

    virtual bool SortColumn(int col, bool ascending);
    // A header click: flips the direction on the sort column, else sorts ascending.
    void OnColumnClick(int col);
    int GetSortColumn() const { return sortColumn_; }
    bool IsSortAscending() const { return sortAscending_; }
    // The header's sort mark on one column; -1 removes it.
    void ShowSortMark(int col, bool ascending);

    bool SetColumnVisible(int col, bool show);
    bool IsColumnVisible(int col) const;
    bool SetColumnWidth(int col, int width);

    // Attaches a layout store (deleted with the grid or the next attach when
    // owned), records the current layout as its default when it has none, and
    // applies the stored layout.
    void AttachColumnStore(CColumnStateStore* store, bool owned);
    void SaveColumnState();
    void LoadColumnState();

    std::string GetColumnHeading(int col) const;
    std::string GetRowCopyText(int row) const;
    bool GetSelectionCopyText(std::string& text, bool withHeader) const;
    void CopySelectionToClipboard();
    int FindRowByPrefix(int col, int start, const std::string& text) const;
    virtual bool MoveSelectedRowsTo(int row);

    // Dragging rows: the text a drag carries (the selection without headings).
    bool GetDragText(std::string& text) const;
    // The drop mark: the row is drawn highlighted, focused and hot; -1 removes it.
    void HighlightDropRow(int row);
    int GetDropRow() const { return dropRow_; }
    // The hot row while the grid tracks one (during a drag), else -1.
    int GetHotItem() const { return trackSelect_ ? hotRow_ : -1; }
    // The two ends of a drag of the selected rows, around the toolkit's drag
    // loop: the data to drag (null without a selection) and the loop's result.
    QMimeData* BeginDragRows();
    void EndDragRows(Qt::DropAction result);
    bool IsDragFromSelf() const { return dragFromSelf_; }
    virtual bool OnDropFromSelf(const QPoint& pos);
    // Rows from other windows are not taken.
    virtual bool OnDropFromOutside(const QPoint&) { return false; }
    // Edge scrolling during a drag: one row per tick of this interval.
    static constexpr int kDragScrollMs = 100;

    // The header menu for the column hit (-1 none): the column editor and picker
    // entries when the hooks give titles, else one entry per column that is not
    // always hidden (checked when visible, greyed when always visible); the
    // store's profiles as a sub-menu; the reset entry.
    void BuildHeaderMenu(QMenu& menu, int col = -1, const GridHeaderMenuIds& ids = {}) const;
    // Runs a command of that menu; false for an unknown or refused one.
    bool OnHeaderMenuCommand(int command, int col = -1, const GridHeaderMenuIds& ids = {});

    // Header menu hooks: an extra entry for a column's editor and a column
    // picker in place of the column list; none here.
    virtual bool GetColumnEditorTitle(int /*col*/, std::string& /*title*/) const { return false; }
    virtual void OpenColumnEditor(int /*col*/) {}
    virtual bool GetColumnPickerTitle(std::string& /*title*/) const { return false; }
    virtual void OpenColumnPicker() {}
    // With a store that holds a default layout: "Reset columns".
    virtual bool GetColumnResetTitle(std::string& title) const;
    virtual void ResetColumnState();
    // With a store: its profile names, the active one and the sub-menu title.
    virtual bool GetColumnProfiles(std::vector<std::string>& profiles, std::string& active,
                                   std::string& title) const;
    virtual void SelectColumnProfile(const std::string& name);

    // Called after an in-place edit stored its value (the end-edit notification).
    std::function<void(int row, int col, const std::string& text, int key)> onEndLabelEdit;
    // Asked when an editor is about to open, with the row's item data; true
    // refuses the edit (no editor opens, StartCellEdit returns false).
    std::function<bool(int row, int col, intptr_t data)> onBeginLabelEdit;

    // Owner data: the grid keeps no cells, only a row count; texts, pictures,
    // check states (and in the groups grid the group ids) come from the hooks
    // below. Such a grid is not sorted, its rows are not moved, and edits are
    // reported through onEndLabelEdit without being stored.
    void SetOwnerData(bool on);
    bool IsOwnerData() const { return ownerData_; }
    // The number of rows of an owner-data grid.
    bool SetItemCount(int rows);
    virtual bool GetCallbackCellText(int /*row*/, int /*col*/, std::string& /*text*/) const {
        return false;
    }
    virtual bool GetCallbackCellImage(int /*row*/, int /*col*/, int& /*image*/) const {
        return false;
    }
    // The check state of an owner-data grid's rows; setting only repaints here.
    virtual bool GetVirtualRowCheck(int /*row*/) const { return false; }
    virtual void SetVirtualRowCheck(int /*row*/, bool /*checked*/) { viewport()->update(); }

protected:
    // Context menus by place: the header (col -1 when none hit), a cell, the
    // empty area. The plain grid has only the header menu.
    virtual void ShowHeaderMenu(const QPoint& global, int col);
    virtual void ShowCellMenu(const QPoint& /*global*/, int /*row*/, int /*col*/) {}
    virtual void ShowGridMenu(const QPoint& /*global*/) {}
    // The menu key: the focus cell's menu, or the grid menu when no row has focus.
    void ShowKeyboardMenu();
    void contextMenuEvent(QContextMenuEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void startDrag(Qt::DropActions) override;
    void dragEnterEvent(QDragEnterEvent*) override;
    void dragMoveEvent(QDragMoveEvent*) override;
    void dragLeaveEvent(QDragLeaveEvent*) override;
    void dropEvent(QDropEvent*) override;
    // The row under a viewport point, -1 for none.
    virtual int RowAtPoint(const QPoint& pos) const;
    // Height at the top of a row's space that the view keeps for its own
    // drawing (a group header); the cell is drawn below it.
    virtual int RowBandHeight(int /*row*/) const { return 0; }
    // Height at the bottom of a row's space kept the same way (a group footer).
    virtual int RowFooterHeight(int /*row*/) const { return 0; }
    // The columns were reordered by a header drag.
    virtual void OnHeaderEndDrag();
    bool eventFilter(QObject* o, QEvent* e) override;
    bool viewportEvent(QEvent* e) override;

private:
    friend class CGridDelegate;
    // -1 up, 1 down when a drag at pos should scroll the rows, else 0.
    int DragScrollDirection(const QPoint& pos) const;
    void OnDragScrollTick();
    void ApplyOrder(const std::vector<int>& order);
    // Columns not marked resizable (or hidden) get a fixed header section, so
    // the user cannot drag or double-click their divider.
    void SyncResizeModes();
    void WriteColumnState(CColumnStateStore& store, bool allColumns) const;
    CColumnStateStore* store_ = nullptr;
    bool storeOwned_ = false;
    bool loadingState_ = false;
    std::vector<std::unique_ptr<CGridColumnTrait>> traits_;
    std::unique_ptr<CGridRowTrait> rowTrait_;
    std::vector<QIcon> images_;
    int focusColumn_ = -1, sortColumn_ = -1;
    bool checkBoxes_ = false, ownerData_ = false, boxPress_ = false;
    int dropRow_ = -1, hotRow_ = -1, dragRow_ = -1;
    bool trackSelect_ = false, dragFromSelf_ = false, dragInside_ = false;
    QTimer dragScrollTimer_;
    QPoint dragPos_;
    bool sortAscending_ = true;
    double rowHeightFactor_ = 1.0;
    std::string search_;
    qint64 searchTime_ = 0;
    int searchRow_ = -1, searchCol_ = -1, searchRepeat_ = 0;
};
