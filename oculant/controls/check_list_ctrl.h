// Lists of the file manager, download, path-settings, user and server
// dialogs: a list with item check boxes and a check-all box in the first
// header (CCheckListCtrl), and a list whose columns the user hides and shows
// from the header's context menu (CListCtrl_Column_Picker).
#pragma once

#include <QTableWidget>
#include <optional>
#include <string>
#include <vector>

#include "ui/control_notify.h"

inline constexpr uint32_t WM_CHECKLIST_ALLCHECKED = 2348;

// Per-row, per-column and per-cell colours kept in step with inserted and deleted rows.
class CListColorTables {
public:
    void SetRow(int row, uint32_t c);
    void SetColumn(int col, uint32_t c);
    void SetCell(int row, int col, uint32_t c);
    void OnInsert(int row);
    void OnDelete(int row);
    void OnDeleteAll();
    // Cell first, then row, then column.
    std::optional<uint32_t> Find(int row, int col) const;
    size_t RowEntries() const { return rows_.size(); }
    int RowOf(size_t i) const { return rows_.at(i).row; }

private:
    struct Entry {
        uint32_t colour;
        int row, col;
    };
    std::vector<Entry> rows_, cols_, cells_;
};

// All checked unless some item is unchecked; an empty list counts as all checked.
bool AllChecked(const std::vector<bool>& checks);

// A header's check box: a picture of one (headers draw no boxes), in the
// style of `w` (the application's without one).
QIcon CheckBoxIcon(bool checked, const QWidget* w = nullptr);

class CCheckListCtrl : public QTableWidget {
public:
    explicit CCheckListCtrl(QWidget* parent = nullptr);
    void SetNotify(HWND parent, int id) { notify_ = {parent, id}; }
    bool Init();
    void SetHeaderCheckBox(int column);
    void SetRowColors(bool on, uint32_t odd, uint32_t even);
    bool InsertColumns(const std::string& text);
    int InsertItem(int row, const std::string& text);
    bool DeleteItem(int row);
    void DeleteAllItems();
    bool GetCheck(int row) const;
    void SetCheck(int row, bool checked);
    // 0 none, 1 unchecked, 2 checked.
    int HeaderImage() const { return headerImage_; }
    void OnHeaderClick(int column);
    CListColorTables& Colors() { return colors_; }
    QColor CellBackground(int row, int col) const;

private:
    void OnItemChanged();
    void ApplyColors();
    bool init_ = false, alternate_ = false, bulk_ = false;
    uint32_t odd_ = 0, even_ = 0;
    int headerImage_ = 0;
    CListColorTables colors_;
    CControlNotify notify_;
};

class CListCtrl_Column_Picker : public QTableWidget {
public:
    explicit CListCtrl_Column_Picker(QWidget* parent = nullptr);
    void InsertColumns(const std::string& text);
    bool ShowColumn(int column, bool show);
    bool IsColumnVisible(int column) const;

protected:
    // Ctrl with the keypad plus sizes every shown column to its content.
    void keyPressEvent(QKeyEvent*) override;

private:
    // Lists every column, checked when shown; the chosen one is hidden or shown.
    void ShowHeaderMenu(const QPoint& global);
    struct State {
        bool visible = true;
        int savedWidth = 0;
    };
    std::vector<State> states_;
};
