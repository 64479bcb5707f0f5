/*
 * Checks a grid list control and a splitter, from pure helper functions up to rendered pixels and
 * simulated input. The helper tests call sort, move, search and layout functions directly and need
 * no window. The widget tests first call test_app(), build a grid from column and row traits,
 * drive it with clicks, keys, menu commands or drags, and then read back cell texts, header state
 * or grabbed images. Small subclasses and an in-memory store stand in for the grid's hooks and
 * saved settings, so a test can see what the grid asked for or wrote.
 */
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>
#include <map>
#include <tuple>

#include <QScrollBar>
#include <QTimer>

#include "grid_drop.h"
#include "grid_list_ctrl.h"
#include "ui/control_notify.h"
#include "splitter_ex.h"
#include "test_app.h"

namespace {

TEST(GridLogic, CompareTexts) {
    // The third argument selects ascending order and the fourth compares as numbers. Only the sign
    // of the result counts: "alpha" against "Beta" is negative ascending and positive descending,
    // whatever the letter case.
    EXPECT_LT(GridCompareTexts("alpha", "Beta", true, false), 0);
    EXPECT_GT(GridCompareTexts("alpha", "Beta", false, false), 0);
    // Texts that differ only in case are equal, so a sort has no preference between them.
    EXPECT_EQ(GridCompareTexts("ABC", "abc", true, false), 0);
    // As text "10" sorts before "9"; as numbers after it.
    EXPECT_LT(GridCompareTexts("10", "9", true, false), 0);
    EXPECT_GT(GridCompareTexts("10", "9", true, true), 0);
    EXPECT_LT(GridCompareTexts("10", "9", false, true), 0);
    // Numbers far apart, or beyond the int range, keep their order.
    EXPECT_GT(GridCompareTexts("2000000000", "-2000000000", true, true), 0);
    // The two values lie 4000000000 apart, more than a 32-bit int holds, so a comparison by int
    // subtraction would come out with the wrong sign.
    EXPECT_LT(GridCompareTexts("2000000000", "-2000000000", false, true), 0);
    // 4294967297 is 2^32 + 1. Cut down to 32 bits it would become 1 and sort before 2.
    EXPECT_GT(GridCompareTexts("4294967297", "2", true, true), 0);
}

TEST(GridLogic, MoveOrder) {
    // With no row selected the result is empty, which stands for "nothing to move" rather than for
    // an empty grid.
    const std::vector<bool> none(5, false);
    EXPECT_TRUE(GridMoveOrder(none, 2).empty());
    // The wanted vector holds old row numbers in their new order. With rows 3 and 4 selected and
    // drop row 1, {0, 3, 4, 1, 2} puts old row 3 at position 1. Selected rows keep their order
    // among themselves, and a drop row of -1 sends them to the end.
    struct Case {
        std::vector<bool> sel;
        int drop;
        std::vector<int> want;
    } cases[] = {
        {{false, false, false, true, true}, 1, {0, 3, 4, 1, 2}},  // from below: before
        {{true, true, false, false, false}, 3, {2, 3, 0, 1, 4}},  // from above: after
        {{false, true, false, false, false}, -1, {0, 2, 3, 4, 1}},
        {{true, false, true, false, false}, 2, {1, 0, 2, 3, 4}},  // spans the drop row
        {{false, false, true, false, false}, 2, {}},              // the only row on itself
    };
    for (const auto& c : cases) EXPECT_EQ(GridMoveOrder(c.sel, c.drop), c.want) << c.drop;
}

TEST(GridLogic, GroupsPrefixAndWidth) {
    // Ids start at 1 and are given out by first appearance: "b" gets 1, "a" gets 2, "c" gets 3,
    // and repeats reuse the id of their text.
    EXPECT_EQ(GridGroupIds({"b", "a", "b", "c", "a"}), (std::vector<int>{1, 2, 1, 3, 2}));
    const std::vector<std::string> texts{"Apple", "banana", "avocado", "Cherry"};
    // The search begins at the given row and ignores case. From row 1, "banana" fails and
    // "avocado" at row 2 matches, although "Apple" at row 0 would match as well.
    EXPECT_EQ(GridFindPrefix(texts, 1, "a"), 2);
    EXPECT_EQ(GridFindPrefix(texts, 3, "A"), 0);  // wraps to the top
    EXPECT_EQ(GridFindPrefix(texts, 0, "che"), 3);
    // No match gives -1, also for an empty list, so callers must test the result before using it
    // as a row.
    EXPECT_EQ(GridFindPrefix(texts, 0, "x"), -1);
    EXPECT_EQ(GridFindPrefix({}, 0, "a"), -1);
    // The arguments are the width, the minimum and the maximum; -1 as a limit means there is none.
    EXPECT_EQ(GridClampWidth(5, 20, -1), 20);
    EXPECT_EQ(GridClampWidth(500, 20, 300), 300);
    EXPECT_EQ(GridClampWidth(50, -1, -1), 50);
}

// Gives each test a fresh shown grid with a hidden label column 0, an editable Name, a numerically
// sorted Port and a fixed Kind column. The three rows start in neither name nor port order, so a
// sort by either column visibly rearranges them.
class Grid : public testing::Test {
protected:
    void SetUp() override {
        // Qt needs a QApplication before the first QWidget is constructed, so this call has to
        // come ahead of the grid.
        test_app();
        grid = std::make_unique<CGridListCtrlEx>();
        grid->resize(400, 200);
        grid->InsertHiddenLabelColumn();
        grid->InsertTraitColumn(1, "Name", 100, new CGridColumnTraitEdit);
        auto* num = new CGridColumnTraitText;
        // Sorted as text the ports would come out as 554, 80, 9; the number format makes it 9, 80,
        // 554.
        num->SetSortFormatNumber(true);
        grid->InsertTraitColumn(2, "Port", 60, num);
        auto* fixed = new CGridColumnTraitText;
        fixed->GetColumnState().sortable = false;
        fixed->GetColumnState().alwaysVisible = true;
        // This minimum is what a header resize to 10 is later held to.
        fixed->GetColumnState().minWidth = 30;
        grid->InsertTraitColumn(3, "Kind", 60, fixed);
        const char* rows[][3] = {{"cam", "80", "x"}, {"Door", "9", "y"}, {"alarm", "554", "z"}};
        for (int r = 0; r < 3; ++r) {
            grid->InsertItem(r, "");
            // The data columns start at 1 because column 0 is the hidden label column, hence the
            // offset.
            for (int c = 0; c < 3; ++c) grid->SetItemText(r, c + 1, rows[r][c]);
        }
        grid->show();
    }
    void TearDown() override { grid.reset(); }
    // Reads one column from top to bottom in the current row order, so comparing the whole vector
    // checks both the contents and the order after a sort or move.
    std::vector<std::string> column(int col) {
        std::vector<std::string> out;
        for (int r = 0; r < grid->rowCount(); ++r) out.push_back(grid->GetItemText(r, col));
        return out;
    }
    std::unique_ptr<CGridListCtrlEx> grid;
};

TEST_F(Grid, HeaderClicksSortAndFlip) {
    grid->OnColumnClick(1);
    // The order ignores case. By character code "Door" would come first, since capitals precede
    // small letters.
    EXPECT_EQ(column(1), (std::vector<std::string>{"alarm", "cam", "Door"}));
    grid->OnColumnClick(1);
    EXPECT_EQ(column(1), (std::vector<std::string>{"Door", "cam", "alarm"}));
    EXPECT_FALSE(grid->IsSortAscending());
    // A click on another column starts ascending again, even though the Name column was last
    // sorted descending.
    grid->OnColumnClick(2);
    EXPECT_EQ(column(2), (std::vector<std::string>{"9", "80", "554"}));
    EXPECT_EQ(column(3), (std::vector<std::string>{"y", "x", "z"}));  // rows move whole
    grid->OnColumnClick(3);                                           // not sortable
    EXPECT_EQ(grid->GetSortColumn(), 2);
    EXPECT_EQ(column(2), (std::vector<std::string>{"9", "80", "554"}));
}

TEST_F(Grid, HiddenColumnsAndWidths) {
    EXPECT_FALSE(grid->IsColumnVisible(0));
    EXPECT_FALSE(grid->SetColumnVisible(0, true));   // always hidden
    EXPECT_FALSE(grid->SetColumnVisible(3, false));  // always visible
    // A width set by dragging the header passes through the same limits: 10 is raised to the
    // column's minimum of 30.
    grid->horizontalHeader()->resizeSection(3, 10);
    EXPECT_EQ(grid->columnWidth(3), 30);
    ASSERT_TRUE(grid->SetColumnVisible(2, false));
    // Row -1 stands for the heading row. The text holds the visible columns in their on-screen
    // order, which makes it a short check of visibility and order together.
    EXPECT_EQ(grid->GetRowCopyText(-1), "Name\tKind");
    ASSERT_TRUE(grid->SetColumnVisible(2, true));
    // The width survives hiding: the column comes back at the 60 it had before.
    EXPECT_EQ(grid->columnWidth(2), 60);
    EXPECT_EQ(grid->GetRowCopyText(-1), "Name\tPort\tKind");
    EXPECT_FALSE(grid->SetColumnWidth(0, 40));

    // No column is dropped in front of the hidden label column; a header drag
    // forgets the focus and sort columns.
    grid->OnColumnClick(1);
    // Sort and focus column are both set before the move, so the -1 values checked afterwards show
    // a real reset.
    grid->SetFocusColumn(1);
    QHeaderView* header = grid->horizontalHeader();
    // moveSection takes visual positions, not column numbers. The target 0 is where the hidden
    // label column sits, so the grid has to push Kind back to position 1.
    header->moveSection(header->visualIndex(3), 0);
    EXPECT_EQ(header->visualIndex(0), 0);
    EXPECT_EQ(header->visualIndex(3), 1);
    EXPECT_EQ(grid->GetRowCopyText(-1), "Kind\tName\tPort");
    EXPECT_EQ(grid->GetSortColumn(), -1);
    EXPECT_EQ(grid->GetFocusColumn(), -1);
}

// Keeps a column layout in a map so that a test can inspect or preset single keys. A missing key
// yields the caller's default, and the optional defaults store is only borrowed.
struct MapStore : CColumnStateStore {
    std::map<std::string, int> values;
    MapStore* defaults = nullptr;
    int ReadInt(const std::string& key, int def) override {
        auto it = values.find(key);
        return it == values.end() ? def : it->second;
    }
    void WriteInt(const std::string& key, int value) override { values[key] = value; }
    void ClearSection() override { values.clear(); }
    CColumnStateStore* GetDefaultStore() override { return defaults; }
    // An empty default map counts as no default. That is how attaching the store to a freshly
    // built grid gets to write the built layout into it.
    bool HasDefault() override { return defaults && !defaults->values.empty(); }
};

TEST_F(Grid, ColumnStoreKeepsLayoutAcrossGrids) {
    MapStore defaults;
    auto* store = new MapStore;
    store->defaults = &defaults;
    // The second argument hands the store to the grid, so the test must not delete it. The local
    // defaults object is not handed over.
    grid->AttachColumnStore(store, true);
    // The built layout becomes the default; the always-hidden label column is left out.
    EXPECT_EQ(defaults.values["ColumnCount"], 3);
    // The number in a key is the position in the saved order and the ColumnData value is the grid
    // column. Position 0 holds column 1 (Name), so ColumnWidth_1 is the width of column 2 (Port).
    EXPECT_EQ(defaults.values["ColumnData_0"], 1);
    EXPECT_EQ(defaults.values["ColumnWidth_1"], 60);
    // An empty store does not blank the grid.
    EXPECT_TRUE(grid->IsColumnVisible(1) && grid->IsColumnVisible(2));

    // Visual position 1 is the first place behind the hidden label column, so the order becomes
    // Kind, Name, Port.
    grid->horizontalHeader()->moveSection(grid->horizontalHeader()->visualIndex(3), 1);
    grid->horizontalHeader()->resizeSection(1, 120);
    ASSERT_TRUE(grid->SetColumnVisible(2, false));
    // Only visible columns are saved: with Port hidden, two entries remain, Kind at position 0 and
    // Name at position 1. ColumnWidth_1 is therefore Name's 120.
    EXPECT_EQ(store->values["ColumnCount"], 2);
    EXPECT_EQ(store->values["ColumnData_0"], 3);
    EXPECT_EQ(store->values["ColumnData_1"], 1);
    EXPECT_EQ(store->values["ColumnWidth_1"], 120);

    // Another grid with the same columns takes the stored layout; junk entries
    // (unknown, repeated or always-hidden columns) are skipped.
    const auto saved = store->values;
    // Running the set-up again assigns a new grid to the pointer, which destroys the old one and
    // leaves freshly built columns with their original widths.
    SetUp();
    auto* copy = new MapStore;
    copy->values = saved;
    // The count is raised from 2 to 5 so that the three junk entries at positions 2 to 4 are read
    // at all: the always-hidden column 0, column 1 a second time, and the unknown column 99.
    copy->values["ColumnCount"] = 5;
    copy->values["ColumnData_2"] = 0;
    copy->values["ColumnData_3"] = 1;
    copy->values["ColumnData_4"] = 99;
    grid->AttachColumnStore(copy, true);
    EXPECT_EQ(grid->GetRowCopyText(-1), "Kind\tName");
    EXPECT_EQ(grid->columnWidth(1), 120);
    EXPECT_FALSE(grid->IsColumnVisible(0));
    EXPECT_FALSE(grid->IsColumnVisible(2));
    ASSERT_TRUE(grid->SetColumnVisible(2, true));
    // The stored layout has no entry for Port, so its width is still the one it was built with.
    EXPECT_EQ(grid->columnWidth(2), 60);
    // A store missing the always-visible column still shows it.
    auto* partial = new MapStore;
    // The layout names only Port. Kind is added behind it because it must stay visible, while
    // Name, which has no such rule, is hidden.
    partial->values = {{"ColumnCount", 1}, {"ColumnData_0", 2}, {"ColumnWidth_0", 70}};
    grid->AttachColumnStore(partial, true);  // the previous owned store is deleted
    EXPECT_EQ(grid->GetRowCopyText(-1), "Port\tKind");
    EXPECT_EQ(grid->columnWidth(2), 70);
}

// A store with two named layouts, the active one in values.
struct ProfileStore : MapStore {
    std::string active = "Full";
    // A std::map iterates in key order, so "Compact" is listed before "Full". The menu ids 8 and 9
    // expected below depend on this.
    std::map<std::string, std::map<std::string, int>> profiles{{"Compact", {}}, {"Full", {}}};
    void ListProfiles(std::vector<std::string>& names) override {
        names.clear();
        for (auto& [name, layout] : profiles) names.push_back(name);
    }
    std::string GetActiveProfile() override { return active; }
    bool SelectProfile(const std::string& name) override {
        // The current values are put away under the old name before the new ones are loaded. In
        // the other order the old profile would receive the new layout, and changes made since the
        // last switch would be lost.
        profiles[active] = values;
        active = name;
        values = profiles[name];
        return true;
    }
    // Copies the default layout into the active values, so a defaults store must be attached
    // before this is called.
    bool ResetToDefault() override {
        values = defaults->values;
        return true;
    }
};

// Answers the grid's menu hooks with fixed titles and records the column whose editor was opened.
// The return value decides whether an entry appears; the picker hook fills in its title even when
// it returns false.
struct HookGrid : CGridListCtrlEx {
    bool picker = false;
    int editorOpened = -1;
    bool GetColumnEditorTitle(int col, std::string& title) const override {
        // Only column 2 offers an editor, so the same menu differs depending on which column it is
        // built for.
        if (col != 2) return false;
        title = "Edit ports...";
        return true;
    }
    void OpenColumnEditor(int col) override { editorOpened = col; }
    bool GetColumnPickerTitle(std::string& title) const override {
        title = "Choose columns...";
        return picker;
    }
};

// Flattens a menu into text and id pairs that can be compared in one go. A submenu gives its title
// with ">" followed by its entries, and a separator gives "-". Check marks are shown as "*" only
// inside submenus, so a checked column in the main list looks the same as an unchecked one.
std::vector<std::pair<std::string, int>> MenuEntries(const QMenu& m) {
    std::vector<std::pair<std::string, int>> out;
    for (QAction* a : m.actions()) {
        if (a->menu()) {
            out.emplace_back(a->text().toStdString() + ">", 0);
            for (QAction* s : a->menu()->actions())
                out.emplace_back((s->isChecked() ? "*" : "") + s->text().toStdString(),
                                 s->data().toInt());
        } else {
            out.emplace_back(a->isSeparator() ? "-" : a->text().toStdString(), a->data().toInt());
        }
    }
    return out;
}

TEST(GridHeaderMenu, EditorPickerProfilesAndReset) {
    test_app();
    using Menu = std::vector<std::pair<std::string, int>>;
    HookGrid g;
    g.InsertHiddenLabelColumn();
    g.InsertTraitColumn(1, "Name", 100, nullptr);
    g.InsertTraitColumn(2, "Port", 60, nullptr);
    {
        QMenu m;
        // The second argument is the clicked column. Without a store there are no profiles and no
        // reset entry, just the editor entry and the column list with ids from 5.
        g.BuildHeaderMenu(m, 2);
        EXPECT_EQ(MenuEntries(m), (Menu{{"Edit ports...", 1}, {"-", 0}, {"Name", 5}, {"Port", 6}}));
    }
    ASSERT_TRUE(g.OnHeaderMenuCommand(1, 2));
    EXPECT_EQ(g.editorOpened, 2);
    g.picker = true;
    {
        QMenu m;
        g.BuildHeaderMenu(m, 1);
        // With the picker on, its single entry replaces the whole column list.
        EXPECT_EQ(MenuEntries(m), (Menu{{"Choose columns...", 2}}));
    }
    g.picker = false;

    MapStore defaults;
    auto* store = new ProfileStore;
    store->defaults = &defaults;
    // The defaults map is empty at this point, so attaching fills it with the built layout. The
    // reset further down returns to that layout.
    g.AttachColumnStore(store, true);
    {
        QMenu m;
        g.BuildHeaderMenu(m, 1);
        EXPECT_EQ(MenuEntries(m), (Menu{{"Name", 5},
                                        {"Port", 6},
                                        {"-", 0},
                                        {"Column Profiles>", 0},
                                        {"Compact", 8},
                                        {"*Full", 9},
                                        {"Reset columns", 3}}));
    }
    ASSERT_TRUE(g.SetColumnVisible(2, false));  // saved into "Full"
    ASSERT_TRUE(g.OnHeaderMenuCommand(8, 1));   // "Compact": no layout yet, columns stay
    EXPECT_EQ(store->active, "Compact");
    // Leaving "Compact" stores its values under that name, and "Full" comes back with the layout
    // saved when Port was hidden.
    ASSERT_TRUE(g.OnHeaderMenuCommand(9, 1));  // back to "Full": Port hidden
    EXPECT_EQ(store->active, "Full");
    EXPECT_FALSE(g.IsColumnVisible(2));
    // The two profiles use the ids 8 and 9, so 10 is the first id past them and is refused.
    EXPECT_FALSE(g.OnHeaderMenuCommand(10, 1));  // no such profile
    ASSERT_TRUE(g.OnHeaderMenuCommand(3, 1));    // reset to the built layout
    EXPECT_TRUE(g.IsColumnVisible(2));
}

TEST(GridRowTrait, AlternateColours) {
    CGridRowTraitText t;
    uint32_t c = 0;
    // The return value tells whether the trait sets a colour. On false the caller must use its own
    // and not read the output.
    EXPECT_FALSE(t.GetRowBackColor(0, c));  // nothing set: the list's own colours
    t.SetRowColor(0x111111, 0x00FFFF);
    EXPECT_TRUE(t.GetRowBackColor(1, c));  // no alternate yet: odd rows take the plain one
    EXPECT_EQ(c, 0x00FFFFu);
    // kColorUnset leaves the text colour of alternate rows alone while the background changes.
    // Rows count from 0, so rows 1 and 3 are alternate rows and rows 0 and 2 are plain.
    t.SetAltRowColor(kColorUnset, 0xFF0000);
    EXPECT_TRUE(t.GetRowBackColor(3, c));
    EXPECT_EQ(c, 0xFF0000u);
    EXPECT_TRUE(t.GetRowBackColor(2, c));
    EXPECT_EQ(c, 0x00FFFFu);
    EXPECT_TRUE(t.GetRowTextColor(1, c));  // unset alternate text: the plain text colour
    EXPECT_EQ(c, 0x111111u);
    t.SetRowColor(kColorUnset, 0x00FFFF);
    // With the plain text colour unset again, row 0 has no text colour of its own, even though a
    // background is still set.
    EXPECT_FALSE(t.GetRowTextColor(0, c));
}

TEST_F(Grid, RowTraitColoursReachTheScreen) {
    auto* t = new CGridRowTraitText;
    // Red sits in the lowest byte: 0x00FFFF has red and green full and blue 0, which is yellow,
    // and 0xFF0000 is pure blue.
    t->SetRowColor(kColorUnset, 0x00FFFF);     // yellow
    t->SetAltRowColor(kColorUnset, 0xFF0000);  // blue
    grid->SetDefaultRowTrait(t);
    // Selection and focus have to go first, since a selected cell is painted in the selection
    // colour instead of the row's colour.
    grid->clearSelection();
    grid->setCurrentCell(-1, -1);
    const QImage img = grid->viewport()->grab().toImage();
    auto at = [&](int row) {
        const QRect r = grid->visualRect(grid->model()->index(row, 1));
        return img.pixelColor(r.right() - 3, r.center().y());  // clear of the text
    };
    EXPECT_EQ(at(0), QColor(255, 255, 0));
    EXPECT_EQ(at(1), QColor(0, 0, 255));
    EXPECT_EQ(at(2), QColor(255, 255, 0));

    // The focus cell of a selected row is drawn unselected, in the row's colour.
    grid->SetFocusColumn(1);
    grid->setCurrentCell(1, 1);
    grid->SelectRow(1, true);
    const QImage sel = grid->viewport()->grab().toImage();
    const QRect focus = grid->visualRect(grid->model()->index(1, 1));
    const QRect other = grid->visualRect(grid->model()->index(1, 2));
    EXPECT_EQ(sel.pixelColor(focus.right() - 3, focus.center().y()), QColor(0, 0, 255));
    // The neighbouring cell in the same row does show the selection, so the blue focus cell is an
    // exception and not a sign that the selection failed.
    EXPECT_NE(sel.pixelColor(other.right() - 3, other.center().y()), QColor(0, 0, 255));
}

// Records which menu was asked for and where, instead of opening one, so no popup waits for input
// during the test.
struct MenuGrid : CGridListCtrlEx {
    std::string last;
    QPoint at;
    void ShowHeaderMenu(const QPoint& p, int col) override {
        record(p, "header " + std::to_string(col));
    }
    void ShowCellMenu(const QPoint& p, int row, int col) override {
        record(p, "cell " + std::to_string(row) + "," + std::to_string(col));
    }
    void ShowGridMenu(const QPoint& p) override { record(p, "grid"); }
    void record(const QPoint& p, std::string what) {
        at = p;
        last = std::move(what);
    }
};

TEST(GridMenus, ContextMenuGoesToHeaderCellOrEmptyArea) {
    test_app();
    MenuGrid g;
    g.resize(300, 200);
    g.InsertTraitColumn(0, "Name", 100, nullptr);
    g.InsertTraitColumn(1, "Port", 80, nullptr);
    for (int r = 0; r < 2; ++r) g.InsertItem(r, "x");
    g.show();
    auto send = [&](QWidget* w, QPoint local) {
        // The event needs the position twice, in the widget's own coordinates and on the screen.
        // sendEvent delivers it before returning, so the recorded text is ready to be read right
        // away.
        QContextMenuEvent e(QContextMenuEvent::Mouse, local, w->mapToGlobal(local));
        QApplication::sendEvent(w, &e);
        return g.last;
    };
    const QRect cell = g.visualRect(g.model()->index(1, 1));
    EXPECT_EQ(send(g.viewport(), cell.center()), "cell 1,1");
    // The y value lies about 10 pixels above the bottom of the 200 pixel high grid once the header
    // is taken off, well below the two rows.
    EXPECT_EQ(send(g.viewport(), QPoint(10, 190 - g.horizontalHeader()->height())), "grid");
    // The first column is 100 pixels wide and the second 80, so x = 120 falls into column 1.
    EXPECT_EQ(send(g.horizontalHeader()->viewport(), QPoint(120, 5)), "header 1");

    // The menu key: the grid menu at the view's corner without a focused row,
    // else the focus cell's menu inside that cell.
    auto key = [&] {
        // The position passed here is the corner of the first cell. The expected results name the
        // grid and then cell 1,1, so for the keyboard the focus decides and not this point.
        QContextMenuEvent e(QContextMenuEvent::Keyboard, QPoint(0, 0),
                            g.viewport()->mapToGlobal(QPoint(0, 0)));
        QApplication::sendEvent(g.viewport(), &e);
        return g.last;
    };
    g.setCurrentCell(-1, -1);
    EXPECT_EQ(key(), "grid");
    EXPECT_EQ(g.at, g.viewport()->mapToGlobal(QPoint(0, 0)));
    g.SetFocusColumn(1);
    g.setCurrentCell(1, 1);
    EXPECT_EQ(key(), "cell 1,1");
    EXPECT_TRUE(cell.contains(g.viewport()->mapFromGlobal(g.at)));
}

TEST(GridImageTrait, NextImageSortAndReadOnly) {
    CGridColumnTraitImage t;
    EXPECT_EQ(t.NextImage(0), -1);  // no map
    // The arguments are the image, the text that goes with it and whether a cell showing it may be
    // edited. Images flip in the order they were added.
    t.AddImageIndex(4, "Off", true);
    EXPECT_EQ(t.NextImage(4), -1);  // one image: nothing to flip to
    t.AddImageIndex(7, "On", false);
    t.AddImageIndex(9, "On", true);
    // The cycle runs 4, 7, 9 and back to 4. An image outside the map, or no image at all, has no
    // successor.
    const std::pair<int, int> next[] = {{4, 7}, {7, 9}, {9, 4}, {5, -1}, {-1, -1}};
    for (auto [from, to] : next) EXPECT_EQ(t.NextImage(from), to) << from;
    EXPECT_TRUE(t.IsCellReadOnly(7));
    EXPECT_FALSE(t.IsCellReadOnly(9));
    // A cell without an image is not locked by the image map; only image 7, added as not editable,
    // is.
    EXPECT_FALSE(t.IsCellReadOnly(-1));
    // The column's own setting overrides the images: image 9 was editable a moment ago and is now
    // read-only.
    t.GetColumnState().editable = false;
    EXPECT_TRUE(t.IsCellReadOnly(9));
    // Texts decide unless sorting by image is on and the images differ.
    EXPECT_LT(t.CompareItems(9, "a", 4, "b", true), 0);
    t.SetSortImageIndex(true);
    // Image 9 ranks behind image 4 although "a" comes before "b". Descending order turns the sign
    // around, and equal images fall back to the texts.
    EXPECT_GT(t.CompareItems(9, "a", 4, "b", true), 0);
    EXPECT_LT(t.CompareItems(9, "a", 4, "b", false), 0);
    EXPECT_LT(t.CompareItems(4, "a", 4, "b", true), 0);
}

TEST_F(Grid, ImageClickFlipsSelectedRowsAndReports) {
    auto* t = new CGridColumnTraitImage;
    t->AddImageIndex(0, "Off", true);
    t->AddImageIndex(1, "On", true);
    // With this on, a flip applies to the selected rows and not just to the clicked cell. The
    // clicked cell decides the new image for the rest.
    t->SetToggleSelection(true);
    grid->InsertTraitColumn(4, "Rec", 60, t);
    for (int r = 0; r < 3; ++r) {
        grid->SetCellImage(r, 4, 0);
        grid->SetItemText(r, 4, "Off");
    }
    grid->SetCellImage(2, 4, 1);
    std::vector<std::tuple<int, std::string, int>> ends;
    grid->onEndLabelEdit = [&](int row, int, const std::string& text, int key) {
        ends.emplace_back(row, text, key);
    };
    grid->SelectRow(0, true);
    grid->SelectRow(2, true);
    const QRect cell = grid->visualRect(grid->model()->index(0, 4));
    // Three pixels from the cell's left edge is on the picture; a click further right could land
    // on the text instead.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      QPoint(cell.left() + 3, cell.center().y()));
    // Row 0 flips; row 2 (selected, already "On") is left; row 1 is not selected.
    EXPECT_EQ(grid->GetCellImage(0, 4), 1);
    EXPECT_EQ(grid->GetItemText(0, 4), "On");
    EXPECT_EQ(grid->GetCellImage(1, 4), 0);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0], std::make_tuple(0, std::string("On"), 1));
    grid->SelectRow(1, true);
    ends.clear();
    // This text belongs to no image, so finding "Off" in the cell afterwards shows that the flip
    // rewrites the text along with the picture.
    grid->SetItemText(2, 4, "Lit");
    ASSERT_TRUE(t->FlipImage(*grid, 0, 4));  // 1 -> 0 on every selected row not yet at 0
    EXPECT_EQ(grid->GetCellImage(0, 4), 0);
    EXPECT_EQ(grid->GetCellImage(2, 4), 0);
    EXPECT_EQ(grid->GetItemText(2, 4), "Off");
    ASSERT_EQ(ends.size(), 2u);  // row 1 was already there
    EXPECT_EQ(std::get<0>(ends[1]), 2);
    EXPECT_FALSE(t->FlipImage(*grid, 1, 0));  // a cell without a known image

    // Check boxes as cell pictures: two different pictures appended to the list.
    grid->SetImageList({QIcon()});
    const int first = CGridColumnTraitImage::AppendStateImages(*grid);
    EXPECT_EQ(first, 1);
    grid->SetCellImage(0, 4, first);
    grid->SetCellImage(1, 4, first + 1);
    const QImage off = grid->item(0, 4)->icon().pixmap(16).toImage();
    const QImage on = grid->item(1, 4)->icon().pixmap(16).toImage();
    ASSERT_FALSE(off.isNull());
    EXPECT_NE(off, on);
}

TEST_F(Grid, HeaderMenuListsAndTogglesColumns) {
    QMenu menu;
    grid->BuildHeaderMenu(menu);
    ASSERT_EQ(menu.actions().size(), 3);  // the hidden label column is not listed
    EXPECT_EQ(menu.actions()[0]->text(), "Name");
    EXPECT_EQ(menu.actions()[0]->data().toInt(), 5);
    EXPECT_TRUE(menu.actions()[0]->isChecked());
    EXPECT_FALSE(menu.actions()[2]->isEnabled());  // always visible
    ASSERT_TRUE(grid->OnHeaderMenuCommand(6));
    EXPECT_FALSE(grid->IsColumnVisible(2));
    ASSERT_TRUE(grid->OnHeaderMenuCommand(6));
    EXPECT_TRUE(grid->IsColumnVisible(2));
    // The entry is greyed out in the menu, but the command checks the rule itself, so sending its
    // id directly changes nothing.
    EXPECT_FALSE(grid->OnHeaderMenuCommand(7));  // always visible: refused
    EXPECT_FALSE(grid->OnHeaderMenuCommand(40));
}

TEST_F(Grid, CopyOneCellOrRowsWithHeadings) {
    std::string text;
    EXPECT_FALSE(grid->GetSelectionCopyText(text, true));
    grid->SelectRow(1, true);
    grid->SetFocusColumn(2);
    // With one selected row and a focus column only that cell is copied, and without headings even
    // though they were asked for.
    ASSERT_TRUE(grid->GetSelectionCopyText(text, true));
    EXPECT_EQ(text, "9");
    grid->SelectRow(2, true);
    grid->CopySelectionToClipboard();
    // With two rows selected the visible columns are copied with tabs between cells and CR LF
    // between lines. No line end follows the last row.
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
              "Name\tPort\tKind\r\nDoor\t9\ty\r\nalarm\t554\tz");
}

TEST_F(Grid, MoveSelectedRowsAndTypeAhead) {
    grid->SelectRow(2, true);
    // The row comes from below the drop row and is therefore placed in front of it, giving
    // "alarm", "cam", "Door".
    ASSERT_TRUE(grid->MoveSelectedRowsTo(0));
    EXPECT_EQ(column(1), (std::vector<std::string>{"alarm", "cam", "Door"}));
    EXPECT_FALSE(grid->MoveSelectedRowsTo(0));  // the only selected row is the drop row

    grid->InsertItem(3, "");
    grid->SetItemText(3, 1, "attic");
    grid->clearSelection();
    grid->setCurrentCell(0, 1);
    grid->SetFocusColumn(1);
    // The rows are now alarm, cam, Door, attic. The search starts behind row 0, so "attic" at row
    // 3 is found before "alarm".
    QTest::keyClick(grid.get(), Qt::Key_A);
    EXPECT_EQ(grid->currentRow(), 3);  // from the row after the focused one
    QTest::keyClick(grid.get(), Qt::Key_A);
    EXPECT_EQ(grid->currentRow(), 0);  // same letter again steps on, wrapping
    QTest::keyClick(grid.get(), Qt::Key_Z);
    EXPECT_EQ(grid->currentRow(), 0);  // "aaz" matches nothing

    // A repeated letter of more than one byte: "é", "é" again, then "b" looks for "ééb".
    grid->SetItemText(1, 1, "\u00e9\u00e9b");
    // After this the rows are "alarm", "ééb", "éa", "attic". Starting from row 3, the first "é"
    // wraps to row 1 and the second steps on to row 2. The "b" then completes "ééb" and leads back
    // to row 1. Since "é" takes two bytes in UTF-8, a test for a repeated single byte would not
    // recognise it as the same letter.
    grid->SetItemText(2, 1, "\u00e9a");
    grid->setCurrentCell(3, 1);
    auto eacute = [&] {
        QKeyEvent e(QEvent::KeyPress, Qt::Key_Eacute, Qt::NoModifier, QString::fromUtf8("\u00e9"));
        QApplication::sendEvent(grid.get(), &e);
    };
    eacute();
    EXPECT_EQ(grid->currentRow(), 1);
    eacute();
    EXPECT_EQ(grid->currentRow(), 2);
    QTest::keyClick(grid.get(), Qt::Key_B);
    EXPECT_EQ(grid->currentRow(), 1);
}

TEST_F(Grid, InPlaceEditStoresAndReports) {
    int seenRow = -1;
    std::string seen;
    grid->onEndLabelEdit = [&](int row, int, const std::string& text, int) {
        seenRow = row;
        seen = text;
    };
    grid->setCurrentCell(1, 1);
    grid->editItem(grid->item(1, 1));
    // The editor is created as a child widget of the grid when editing starts, which is why it can
    // be looked up by type.
    auto* editor = grid->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    // Selecting the old text makes the typed letters replace "Door" instead of being added to it.
    editor->selectAll();
    QTest::keyClicks(editor, "Gate");
    ASSERT_EQ(editor->text().toStdString(), "Gate");
    // What the editor's Enter key does in a focused window.
    emit grid->itemDelegate()->commitData(editor);
    EXPECT_EQ(grid->GetItemText(1, 1), "Gate");
    EXPECT_EQ(seenRow, 1);
    EXPECT_EQ(seen, "Gate");
    // The number column is read-only: no editor opens.
    grid->editItem(grid->item(1, 2));
    EXPECT_EQ(grid->GetItemText(1, 2), "9");
}

TEST_F(Grid, DraggedRowsCarryTextAndMoveWithinTheGrid) {
    auto at = [&](int row) { return grid->visualRect(grid->model()->index(row, 1)).center(); };
    {
        // The second argument marks the drag as coming from this grid. The braces end one
        // simulated drag before the next one starts.
        GridDragSim none(*grid, true);
        EXPECT_FALSE(none.HasData());  // nothing selected: nothing to drag
    }
    grid->SelectRow(1, true);
    {
        GridDragSim drag(*grid, true);
        EXPECT_EQ(drag.Text(), "Door\t9\ty");
    }
    grid->clearSelection();
    grid->SelectRow(2, true);
    ASSERT_TRUE(DropOnGrid(*grid, at(0)));  // upward: in front of the drop row
    EXPECT_EQ(column(1), (std::vector<std::string>{"alarm", "cam", "Door"}));
    EXPECT_EQ(grid->currentRow(), 0);
    // The selection has moved along with its row, so this drop picks up "alarm" from row 0 without
    // selecting it again.
    ASSERT_TRUE(DropOnGrid(*grid, at(2)));  // downward: after it
    EXPECT_EQ(column(1), (std::vector<std::string>{"cam", "Door", "alarm"}));

    // Dropping the only selected row on itself moves nothing, and the caret
    // returns to the row it was on before the drag.
    grid->setCurrentCell(1, 1);
    // Clearing the selection leaves the current cell at row 1, so the caret and the selected row
    // differ and the restored caret can be told from the dragged row.
    grid->clearSelection();
    grid->SelectRow(2, true);
    EXPECT_FALSE(DropOnGrid(*grid, at(2)));
    EXPECT_EQ(column(1), (std::vector<std::string>{"cam", "Door", "alarm"}));
    EXPECT_EQ(grid->currentRow(), 1);
    // Rows from another window are refused.
    EXPECT_FALSE(DropOnGrid(*grid, at(0), false));
    EXPECT_EQ(column(1), (std::vector<std::string>{"cam", "Door", "alarm"}));
}

TEST_F(Grid, MouseDragRunsTheToolkitDragAndCleansUp) {
    grid->setCurrentCell(1, 1);
    grid->SelectRow(1, true);
    grid->SetFocusColumn(2);
    const QPoint from = grid->visualRect(grid->model()->index(1, 1)).center();
    // Escape ends the toolkit's drag loop should it wait for the pointer.
    QTimer escape;
    escape.setSingleShot(true);
    QObject::connect(&escape, &QTimer::timeout, [] {
        if (QWidget* w = QApplication::focusWidget()) QTest::keyClick(w, Qt::Key_Escape);
    });
    // The timer must be running before the moves are sent, because a toolkit drag can hold
    // sendEvent in its own loop until the drag ends.
    escape.start(50);
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, from);
    // The first move arms the drag, the next one past the drag distance starts it.
    for (int dy : {5, 40}) {
        const QPointF to = from + QPoint(0, dy);
        // A move event names no pressed button of its own but must list the left one as held down;
        // otherwise it counts as plain hovering and no drag begins.
        QMouseEvent move(QEvent::MouseMove, to, grid->viewport()->mapToGlobal(to), Qt::NoButton,
                         Qt::LeftButton, {});
        QApplication::sendEvent(grid->viewport(), &move);
    }
    // The focus column was set to 2 above, so -1 shows that the start of the drag cleared it.
    EXPECT_EQ(grid->GetFocusColumn(), -1);  // the drag began
    EXPECT_FALSE(grid->IsDragFromSelf());   // and is over
    EXPECT_EQ(grid->GetDropRow(), -1);
    EXPECT_EQ(grid->currentRow(), 1);
    EXPECT_EQ(column(1), (std::vector<std::string>{"cam", "Door", "alarm"}));
}

TEST_F(Grid, DropRowIsMarkedWhileDragging) {
    grid->clearSelection();
    grid->setCurrentCell(0, 1);
    const QRect cell = grid->visualRect(grid->model()->index(1, 2));
    const QColor highlight = grid->palette().color(QPalette::Active, QPalette::Highlight);
    auto shade = [&] {
        return grid->viewport()->grab().toImage().pixelColor(cell.right() - 3, cell.center().y());
    };
    // Only row 0 is selected. A highlight found at row 1 can therefore come from nothing but the
    // drop mark.
    grid->SelectRow(0, true);
    GridDragSim drag(*grid, true);
    EXPECT_TRUE(drag.Move(cell.center()));
    EXPECT_EQ(grid->GetDropRow(), 1);
    EXPECT_EQ(grid->GetHotItem(), 1);
    // While dragging, the current row follows the drop row. The end of the drag sets it back to
    // row 0.
    EXPECT_EQ(grid->currentRow(), 1);
    EXPECT_EQ(shade(), highlight);
    drag.End(Qt::IgnoreAction);
    EXPECT_EQ(grid->GetDropRow(), -1);
    EXPECT_EQ(grid->GetHotItem(), -1);
    EXPECT_NE(shade(), highlight);
    EXPECT_EQ(grid->currentRow(), 0);
}

TEST_F(Grid, DragNearAnEdgeScrollsOneRowPerTick) {
    for (int r = 3; r < 40; ++r) grid->InsertItem(r, "");
    // Without this the scroll bar would still have the range for three rows, and the check on its
    // maximum below would fail.
    QApplication::processEvents();  // the scroll range follows the rows lazily
    QScrollBar* bar = grid->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 3);
    grid->SelectRow(0, true);
    GridDragSim drag(*grid, true);
    const int bottom = grid->viewport()->height() - 2;
    // Nothing to drop on at the edge, and no scrolling before the first tick.
    EXPECT_FALSE(drag.Move(QPoint(50, bottom)));
    EXPECT_EQ(bar->value(), 0);
    // No further move is sent while waiting, so reaching 2 shows that the scrolling repeats by
    // itself as long as the pointer rests at the edge.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->value() >= 2; }, 2000));
    // Away from the edge the rows stay put and the row under the cursor is marked.
    EXPECT_TRUE(drag.Move(QPoint(50, grid->viewport()->height() / 2)));
    const int stopped = bar->value();
    // Three tick lengths are enough for a timer that was still running to move the bar and be
    // noticed.
    QTest::qWait(3 * CGridListCtrlEx::kDragScrollMs);
    EXPECT_EQ(bar->value(), stopped);
    // The bar's value is the number of the first visible row, so the row under the cursor cannot
    // be smaller.
    EXPECT_GE(grid->GetDropRow(), stopped);
    // At the top edge, scrolled down: back up until the first row shows.
    EXPECT_FALSE(drag.Move(QPoint(50, 2)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->value() == 0; }, 3000));
    EXPECT_TRUE(drag.Move(QPoint(50, 2)));  // at the top: a drop row again
    EXPECT_EQ(grid->GetDropRow(), 0);
}

TEST(GridRowTraitXP, PictureBackground) {
    using B = GridXPBack;
    // The table fixes which rule wins. A hot cell is HotLight even when selected. An unselected
    // cell, or a focus cell whose selection is hidden, takes the row colour if there is one. A
    // selection without full-row select paints nothing. Otherwise an active grid gives Highlight,
    // and an inactive one gives ButtonFace or, if the selection is not kept visible, None.
    struct Case {
        bool hot, selected, fullRow, focusCell, hideFocus;
        uint32_t back;
        bool active, showAlways;
        B want;
    } cases[] = {
        {true, true, true, false, true, kColorUnset, true, true, B::HotLight},
        {false, false, true, false, true, 0x00FFFF, true, true, B::RowBack},
        {false, false, true, false, true, kColorUnset, true, true, B::None},
        {false, true, false, false, true, 0x00FFFF, true, true, B::None},
        {false, true, true, true, true, 0x00FFFF, true, true, B::RowBack},
        {false, true, true, true, true, kColorUnset, true, true, B::None},
        {false, true, true, true, false, 0x00FFFF, true, true, B::Highlight},
        {false, true, true, false, true, kColorUnset, true, true, B::Highlight},
        {false, true, true, false, true, kColorUnset, false, true, B::ButtonFace},
        {false, true, true, false, true, kColorUnset, false, false, B::None},
    };
    int i = 0;
    for (const Case& c : cases) {
        GridXPCell cell;
        cell.hot = c.hot;
        cell.selected = c.selected;
        cell.fullRowSelect = c.fullRow;
        cell.focusCell = c.focusCell;
        cell.hideFocusCellSelection = c.hideFocus;
        cell.rowBack = c.back;
        cell.gridActive = c.active;
        cell.showSelectionAlways = c.showAlways;
        EXPECT_EQ(GridXPImageBack(cell), c.want) << "case " << i++;
    }
}

TEST_F(Grid, XPTraitDrawsSelectedRowPicturesUntinted) {
    QPixmap red(16, 16);
    // One solid colour makes tinting measurable: if the picture is blended with the selection, no
    // pure red pixel is left.
    red.fill(Qt::red);
    grid->SetImageList({QIcon(red)});
    for (int r = 0; r < 3; ++r) grid->SetCellImage(r, 1, 0);
    grid->clearSelection();
    grid->setCurrentCell(-1, -1);
    grid->SelectRow(1, true);
    const QRect cell = grid->visualRect(grid->model()->index(1, 1));
    // Samples one line of pixels through the middle of the cell, from its left to its right edge,
    // so an index in the result is an offset from the cell's left side.
    auto pictureRow = [&] {
        const QImage img = grid->viewport()->grab().toImage();
        std::vector<QColor> row;
        for (int x = cell.left(); x <= cell.right(); ++x)
            row.push_back(img.pixelColor(x, cell.center().y()));
        return row;
    };
    auto count = [](const std::vector<QColor>& row, QColor c) {
        return std::count(row.begin(), row.end(), c);
    };
    // The toolkit tints a selected row's picture.
    EXPECT_EQ(count(pictureRow(), QColor(Qt::red)), 0);

    grid->SetDefaultRowTrait(new CGridRowTraitXP);
    // Inactive grid: the selection and the picture's background are the button face.
    ASSERT_FALSE(grid->hasFocus());
    const QColor face = grid->palette().color(QPalette::Button);
    std::vector<QColor> row = pictureRow();
    // The picture is 16 pixels wide; up to two of them may be lost without failing the check.
    EXPECT_GE(count(row, QColor(Qt::red)), 14);
    const auto firstRed = std::find(row.begin(), row.end(), QColor(Qt::red)) - row.begin();
    // The end is worked out from the start and the count, which holds because the red pixels form
    // one unbroken run: a start at 4 with 16 red pixels ends at 19.
    const auto lastRed = firstRed + count(row, QColor(Qt::red)) - 1;
    EXPECT_EQ(row[size_t(lastRed + 1)], face);
    EXPECT_EQ(row.back(), face);
    // Focused: the highlight reaches behind the picture.
    QApplication::setActiveWindow(grid.get());
    grid->setFocus();
    // Focus arrives through window system events and not within the call above, so the test waits
    // for it before looking at the colours.
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->hasFocus(); }, 1000));
    row = pictureRow();
    EXPECT_EQ(row[size_t(lastRed + 1)],
              grid->palette().color(QPalette::Active, QPalette::Highlight));
    EXPECT_GE(count(row, QColor(Qt::red)), 14);
    // An unselected row keeps its own picture too.
    const QRect plain = grid->visualRect(grid->model()->index(0, 1));
    // Four pixels past the first red one is inside the picture, and row 0 has the same column
    // layout as the row that was measured.
    EXPECT_EQ(grid->viewport()->grab().toImage().pixelColor(plain.left() + int(firstRed) + 4,
                                                            plain.center().y()),
              QColor(Qt::red));
}

TEST(GridRowTraitXP, CheckBoxesOfSelectedRowsShowTheirState) {
    test_app();
    CGridListCtrlEx g;
    g.resize(300, 150);
    g.InsertTraitColumn(0, "Name", 120, nullptr);
    for (int r = 0; r < 2; ++r) g.InsertItem(r, "x");
    g.SetCheckBoxes(true);
    ASSERT_TRUE(g.SetCheck(1, true));
    EXPECT_TRUE(g.GetCheck(1));
    EXPECT_FALSE(g.GetCheck(0));
    g.SetDefaultRowTrait(new CGridRowTraitXP);
    g.show();
    auto box = [&](int row) {
        const QRect r = g.visualRect(g.model()->index(row, 0));
        // Cuts a square as wide as the row is high from the cell's left end, which is where the
        // check box is drawn.
        return g.viewport()->grab().toImage().copy(r.left(), r.top(), r.height(), r.height());
    };
    // Taken before the selection changes, so that the same checked box can be compared on both
    // backgrounds.
    const QImage unselected = box(1);
    g.SelectRow(0, true);
    g.SelectRow(1, true);
    // Both rows are selected alike; only the box's state tells them apart.
    EXPECT_NE(box(0), box(1));
    EXPECT_NE(box(1), unselected);  // drawn on the selection colour
    g.SetCheckBoxes(false);
    // Switching the boxes off makes row 1 read as unchecked, and setting a check is refused from
    // then on.
    EXPECT_FALSE(g.GetCheck(1));
    EXPECT_FALSE(g.SetCheck(1, true));
}

TEST(SplitterAxis, HideAndShowRestoreIdealSize) {
    SplitterAxis cols(2);
    cols.SetIdeal(0, 200);
    // The second argument is the bar thickness between two spans. Each span is a start and a
    // length.
    cols.Layout(600, 1);
    ASSERT_TRUE(cols.Hide(0));
    EXPECT_FALSE(cols.Hide(0));
    auto spans = cols.Layout(600, 1);
    ASSERT_EQ(spans.size(), 1u);
    // Slots count only the visible columns, so with column 0 hidden slot 0 stands for column 1. No
    // bar is needed, and the single span gets the full 600.
    EXPECT_EQ(cols.IndexOfSlot(0), 1);
    EXPECT_EQ(spans[0], std::make_pair(0, 600));
    ASSERT_TRUE(cols.Show());
    EXPECT_FALSE(cols.Show());
    spans = cols.Layout(600, 1);
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0], std::make_pair(0, 200));
    // The last column starts behind the first and the bar, at 200 + 1 = 201, and takes what is
    // left: 600 - 201 = 399.
    EXPECT_EQ(spans[1], std::make_pair(201, 399));

    SplitterAxis three(3);
    three.SetIdeal(0, 100);
    three.SetIdeal(1, 150);
    three.Layout(500, 1);
    ASSERT_TRUE(three.Hide(1));
    spans = three.Layout(500, 1);
    EXPECT_EQ(three.IndexOfSlot(1), 2);
    ASSERT_TRUE(three.Show());
    spans = three.Layout(500, 1);
    // The middle column returns to its own place with its ideal size: it starts at 100 + 1 = 101
    // and is 150 wide again.
    EXPECT_EQ(spans[1], std::make_pair(101, 150));
    EXPECT_FALSE(SplitterAxis(1).Hide(0));  // the last column stays
}

TEST(SplitterWidget, PanesFollowHiddenRowsAndColumns) {
    test_app();
    CSplitterEx split(2, 2);
    split.resize(401, 301);
    split.SetColumnInfo(0, 100);
    split.SetRowInfo(0, 200);
    QWidget panes[4];
    // Panes are numbered row by row: index 3 is row 1, column 1.
    for (int i = 0; i < 4; ++i) split.SetPane(i / 2, i % 2, &panes[i]);
    split.show();
    split.RecalcLayout();
    // The size 401 by 301 leaves room for one bar each way: 100 + 1 + 300 across and 200 + 1 + 100
    // down.
    EXPECT_EQ(panes[3].geometry(), QRect(101, 201, 300, 100));
    split.HideColumn(0);
    EXPECT_TRUE(panes[0].isHidden());
    // Pane 1 takes over the hidden column's width and the bar's pixel, while its height stays at
    // 200 until the lower row is hidden as well.
    EXPECT_EQ(panes[1].geometry(), QRect(0, 0, 401, 200));
    split.HideRow(1);
    EXPECT_EQ(panes[1].geometry(), QRect(0, 0, 401, 301));
    split.ShowRow();
    split.ShowColumn();
    EXPECT_EQ(panes[0].geometry(), QRect(0, 0, 100, 200));
    const QImage img = split.grab().toImage();
    // The first column covers x = 0 to 99, so x = 100 is the one-pixel bar.
    EXPECT_EQ(img.pixel(100, 50), QColorOfRef(CSplitterEx::kBarColor).rgb());
    // A QWidget deletes its children, but these panes live on the stack, so they are detached and
    // the splitter has none left to delete.
    for (auto& p : panes) p.setParent(nullptr);
}

}  // namespace
