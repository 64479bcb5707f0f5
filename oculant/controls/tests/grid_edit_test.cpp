// Editing, focus column, column limits and the look of the grid, driven as a
// user drives it: clicks, keys and header drags.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <gtest/gtest.h>
#include <tuple>

#include "ui/control_notify.h"
#include "grid_list_ctrl.h"
#include "grid_list_groups.h"
#include "control_texts.h"
#include "language.h"
#include "test_app.h"

namespace {

class GridUse : public testing::Test {
protected:
    void SetUp() override {
        test_app();
        InitXmlString(std::string(SUITE_SOURCE_DIR) + "/data/Language/ENU.xml");
        grid = std::make_unique<CGridListCtrlEx>();
        grid->resize(420, 200);
        grid->InsertHiddenLabelColumn();
        grid->InsertTraitColumn(1, "Name", 100, new CGridColumnTraitEdit);
        combo = new CGridColumnTraitCombo;
        for (auto [key, text] : {std::pair{1, "Low"}, {2, "High"}, {3, "Highest"}})
            combo->AddItem(key, text);
        grid->InsertTraitColumn(2, "Level", 90, combo);
        grid->InsertTraitColumn(3, "Note", 80, new CGridColumnTraitText);
        const char* rows[][3] = {{"cam", "Medium", "a"}, {"door", "high", "b"}, {"gate", "", "c"}};
        for (int r = 0; r < 3; ++r) {
            grid->InsertItem(r, "");
            for (int c = 0; c < 3; ++c) grid->SetItemText(r, c + 1, rows[r][c]);
        }
        grid->onEndLabelEdit = [this](int row, int col, const std::string& text, int key) {
            ends.emplace_back(row, col, text, key);
        };
        grid->show();
        QApplication::setActiveWindow(grid.get());
        grid->setFocus();
    }
    void TearDown() override { grid.reset(); }
    QPoint cell(int row, int col) const {
        return grid->visualRect(grid->model()->index(row, col)).center();
    }
    void click(int row, int col, Qt::KeyboardModifiers keys = {}) {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, keys, cell(row, col));
    }
    // The toolkit would open an editor for a click on a selected row only
    // after the double-click time: wait past it before looking.
    bool editorAfterClick() {
        QTest::qWait(QApplication::doubleClickInterval() + 100);
        return grid->IsEditing();
    }
    template <class T>
    T* editor() const {
        return grid->viewport()->findChild<T*>();
    }
    std::unique_ptr<CGridListCtrlEx> grid;
    CGridColumnTraitCombo* combo = nullptr;
    std::vector<std::tuple<int, int, std::string, int>> ends;
};

TEST_F(GridUse, ComboEditorKeepsTextsThatAreNoExactChoice) {
    struct Case {
        int row;
        const char* cell;   // the cell before the edit
        int shown;          // the choice the editor starts on, -1 none
        const char* after;  // the cell after Enter
    } cases[] = {{0, "Medium", -1, "Medium"}, {1, "high", 1, "high"}, {2, "", 0, ""}};
    for (const Case& c : cases) {
        ASSERT_TRUE(grid->StartCellEdit(c.row, 2)) << c.cell;
        auto* box = editor<QComboBox>();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->currentIndex(), c.shown) << c.cell;
        QTest::keyClick(box, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !grid->IsEditing(); }, 1000));
        EXPECT_EQ(grid->GetItemText(c.row, 2), c.after);
    }
    EXPECT_TRUE(ends.empty());  // nothing was changed, nothing is reported

    // A choice the user makes is stored with its key.
    ASSERT_TRUE(grid->StartCellEdit(1, 2));
    QTest::keyClick(editor<QComboBox>(), Qt::Key_Down);
    QTest::keyClick(editor<QComboBox>(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !grid->IsEditing(); }, 1000));
    EXPECT_EQ(grid->GetItemText(1, 2), "Highest");
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0], std::make_tuple(1, 2, std::string("Highest"), 3));
}

TEST_F(GridUse, UntouchedTextEditReportsNothing) {
    ASSERT_TRUE(grid->StartCellEdit(0, 1));
    QTest::keyClick(editor<QLineEdit>(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !grid->IsEditing(); }, 1000));
    EXPECT_EQ(grid->GetItemText(0, 1), "cam");
    EXPECT_TRUE(ends.empty());
    ASSERT_TRUE(grid->StartCellEdit(0, 1));
    QTest::keyClicks(editor<QLineEdit>(), "era");
    QTest::keyClick(editor<QLineEdit>(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !grid->IsEditing(); }, 1000));
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(std::get<2>(ends[0]), grid->GetItemText(0, 1));
    EXPECT_NE(grid->GetItemText(0, 1), "cam");
}

TEST(GridComboDrop, WidthCappedAndSevenRows) {
    // Widest text, cap, scroll bar, "0" and the field's own width.
    EXPECT_EQ(GridComboDropWidth(600, 200, true, 15, 7, 90), 222);
    EXPECT_EQ(GridComboDropWidth(600, 200, false, 15, 7, 90), 207);
    EXPECT_EQ(GridComboDropWidth(50, 200, false, 15, 7, 90), 90);
    EXPECT_EQ(GridComboDropWidth(150, 200, true, 15, 7, 90), 172);

    test_app();
    CGridListCtrlEx grid;
    grid.resize(300, 200);
    auto* t = new CGridColumnTraitCombo;
    for (int i = 0; i < 12; ++i)
        t->AddItem(i, "Choice " + std::to_string(i) + std::string(80, 'W'));
    grid.InsertTraitColumn(0, "Mode", 90, t);
    grid.InsertItem(0, "Choice 3");
    grid.show();
    ASSERT_TRUE(grid.StartCellEdit(0, 0));
    auto* box = grid.viewport()->findChild<QComboBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->currentIndex(), 3);
    box->showPopup();
    QWidget* popup = box->view()->window();
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->isVisible(); }, 1000));
    const int cap = 200 + box->style()->pixelMetric(QStyle::PM_ScrollBarExtent) +
                    box->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    // As wide as the choices up to the cap, so they show; never beyond it.
    EXPECT_LE(popup->width(), cap);
    EXPECT_GE(popup->width(), 200);
    const int rows = box->view()->viewport()->height() / box->view()->sizeHintForRow(0);
    EXPECT_LE(rows, 7);
    EXPECT_GE(rows, 6);
    box->hidePopup();
}

TEST_F(GridUse, OnlyAPlainClickOnTheFocusCellEdits) {
    click(0, 1);  // selects the row, the focus cell becomes (0, Name)
    EXPECT_FALSE(editorAfterClick());
    EXPECT_EQ(grid->GetFocusColumn(), 1);
    click(0, 3);  // another cell of the selected row: the focus moves, no edit
    EXPECT_FALSE(editorAfterClick());
    EXPECT_EQ(grid->GetFocusColumn(), 3);
    EXPECT_EQ(grid->currentColumn(), 3);
    click(0, 1, Qt::ControlModifier);  // Ctrl never edits
    EXPECT_FALSE(editorAfterClick());
    click(0, 1);
    click(0, 1, Qt::ShiftModifier);  // nor Shift, also on the focus cell
    EXPECT_FALSE(editorAfterClick());
    click(0, 1);
    EXPECT_TRUE(grid->IsEditing());  // a plain click on the focus cell does
    EXPECT_NE(editor<QLineEdit>(), nullptr);
}

TEST_F(GridUse, ArrowsMoveTheFocusColumnWithTheFrame) {
    click(1, 1);
    ASSERT_EQ(grid->GetFocusColumn(), 1);
    QTest::keyClick(grid.get(), Qt::Key_Right);
    EXPECT_EQ(grid->GetFocusColumn(), 2);
    EXPECT_EQ(grid->currentColumn(), 2);  // the frame is on the focus cell
    // Ctrl+C copies the framed cell, type-ahead searches its column.
    QTest::keyClick(grid.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "high");
    QTest::keyClick(grid.get(), Qt::Key_M);
    EXPECT_EQ(grid->currentRow(), 0);  // "Medium" in the Level column
    QTest::keyClick(grid.get(), Qt::Key_Right);
    QTest::keyClick(grid.get(), Qt::Key_Right);  // the last column: it stays
    EXPECT_EQ(grid->GetFocusColumn(), 3);
    for (int i = 0; i < 3; ++i) QTest::keyClick(grid.get(), Qt::Key_Left);
    EXPECT_EQ(grid->GetFocusColumn(), -1);  // left of the first shown column: the whole row
    QTest::keyClick(grid.get(), Qt::Key_Right);
    EXPECT_EQ(grid->GetFocusColumn(), 1);  // the first shown column, not the hidden label

    grid->setRowCount(0);
    QTest::keyClick(grid.get(), Qt::Key_Right);
    EXPECT_EQ(grid->GetFocusColumn(), -1);
}

TEST_F(GridUse, FixedColumnsRefuseHeaderResizes) {
    // Marked fixed after it was inserted, as dialogs do.
    grid->GetColumnTrait(3)->GetColumnState().resizable = false;
    grid->GetColumnTrait(1)->GetColumnState().maxWidth = 120;
    QHeaderView* header = grid->horizontalHeader();
    auto dragDivider = [&](int col, int by) {
        const int x = header->sectionViewportPosition(col) + header->sectionSize(col) - 1;
        const int y = header->height() / 2;
        QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(x, y));
        QTest::mouseMove(header->viewport(), QPoint(x + by / 2, y));
        QTest::mouseMove(header->viewport(), QPoint(x + by, y));
        QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(x + by, y));
    };
    dragDivider(3, 40);
    EXPECT_EQ(grid->columnWidth(3), 80);
    dragDivider(1, 60);
    EXPECT_EQ(grid->columnWidth(1), 120);  // resizable, up to its maximum
    EXPECT_FALSE(grid->SetColumnWidth(3, 150));
    grid->AutoSizeColumn(-1, true);
    EXPECT_EQ(grid->columnWidth(3), 80);
}

TEST_F(GridUse, AscendingSortMarkPointsUp) {
    QHeaderView* header = grid->horizontalHeader();
    auto marked = [&](bool ascending) {
        grid->ShowSortMark(1, ascending);
        return header->grab().toImage();
    };
    const QImage asc = marked(true), desc = marked(false);
    // Where only one of the two marks is dark: an up mark's own pixels are its
    // wide bottom, a down mark's its wide top.
    auto meanY = [](const QImage& a, const QImage& b) {
        long sum = 0, n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                if (qGray(a.pixel(x, y)) < 160 && qGray(b.pixel(x, y)) >= 160) sum += y, ++n;
        return n ? double(sum) / double(n) : -1.0;
    };
    const double ascOnly = meanY(asc, desc), descOnly = meanY(desc, asc);
    ASSERT_GE(ascOnly, 0);
    ASSERT_GE(descOnly, 0);
    EXPECT_GT(ascOnly, descOnly);
    EXPECT_TRUE(grid->IsSortAscending());
}

TEST_F(GridUse, ProgressBarFromItemData) {
    auto* bar = NewProgressTrait();
    grid->InsertTraitColumn(4, "Done", 100, bar);
    struct Case {
        intptr_t value;
        int green, red;  // share of the inner width in percent, roughly
        bool cellText;
    } cases[] = {{50, 50, 0, false},   {100, 100, 0, false}, {0, 0, 0, false},
                 {101, 0, 100, false}, {-7, 0, 100, false},  {-1, 0, 0, true}};
    grid->SetItemText(0, 4, "idle");
    for (const Case& c : cases) {
        grid->SetItemData(0, c.value);
        const QImage img = grid->viewport()->grab().toImage();
        const QRect r = grid->visualRect(grid->model()->index(0, 4));
        const int y = r.top() + 3;  // above the text
        int green = 0, red = 0, inner = 0;
        for (int x = r.left() + 4; x <= r.right() - 4; ++x, ++inner) {
            green += (img.pixel(x, y) & 0xFFFFFF) == 0x00FF00;
            red += (img.pixel(x, y) & 0xFFFFFF) == 0xFF0000;
        }
        EXPECT_NEAR(100 * green / inner, c.green, 4) << c.value;
        EXPECT_NEAR(100 * red / inner, c.red, 4) << c.value;
        int dark = 0;
        for (int x = r.left(); x <= r.right(); ++x)
            dark += qGray(img.pixel(x, r.center().y())) < 100;
        EXPECT_GT(dark, 0) << c.value;  // a text in every state
    }
    // The text: "<text 900>: 50%" or text 901, not the bare number.
    EXPECT_EQ(GetXmlString(900), "Formatting");
}

// A grid that colours and fonts one cell through the hooks and has no tip on
// its Note column.
struct HookedGrid : CGridListCtrlEx {
    bool GetCellColors(int row, int col, uint32_t& text, uint32_t& back) const override {
        if (row != 1 || col != 3) return false;
        text = 0x0000FF;
        back = 0x00FFFF;  // yellow
        return true;
    }
    bool GetCellLogFont(int row, int col, QFont& font) const override {
        if (row != 0 || col != 3) return false;
        font.setBold(true);
        return true;
    }
    bool GetCellTipText(int row, int col, std::string& text) const override {
        return col != 3 && CGridListCtrlEx::GetCellTipText(row, col, text);
    }
};

TEST(GridHooks, ColoursFontsTipsAndColumnSizes) {
    test_app();
    HookedGrid grid;
    grid.resize(260, 150);
    auto* name = new CGridColumnTraitText;
    name->SetBackColor(0xFF0000);  // the whole column blue
    grid.InsertTraitColumn(0, "Name", 80, name);
    grid.InsertTraitColumn(1, "Long", 200, new CGridColumnTraitText);
    grid.InsertTraitColumn(2, "Fixed", 60, new CGridColumnTraitText);
    grid.InsertTraitColumn(3, "Note", 60, new CGridColumnTraitText);
    grid.GetColumnTrait(2)->GetColumnState().resizable = false;
    for (int r = 0; r < 2; ++r) {
        grid.InsertItem(r, "row" + std::to_string(r));
        grid.SetItemText(r, 1, "x");
        grid.SetItemText(r, 2, std::string(40, 'W'));
        grid.SetItemText(r, 3, "note");
    }
    grid.show();
    // Colours: the column's back colour, the hook's on one cell.
    grid.ScrollColumnIntoView(3, false);
    const QImage img = grid.viewport()->grab().toImage();
    auto at = [&](int row, int col) {
        const QRect r = grid.visualRect(grid.model()->index(row, col));
        return img.pixel(r.right() - 2, r.top() + 2) & 0xFFFFFF;
    };
    EXPECT_EQ(at(1, 3), 0xFFFF00u);
    EXPECT_NE(at(0, 3), 0xFFFF00u);
    grid.ScrollColumnIntoView(0, false);
    const QImage left = grid.viewport()->grab().toImage();
    const QRect c0 = grid.visualRect(grid.model()->index(0, 0));
    EXPECT_EQ(left.pixel(c0.right() - 2, c0.top() + 2) & 0xFFFFFF, 0x0000FFu);

    // Scrolling a column into view: the Note column lies beyond the right edge.
    EXPECT_FALSE(grid.ScrollColumnIntoView(9, false));
    EXPECT_GT(grid.columnViewportPosition(3) + grid.columnWidth(3), grid.viewport()->width());
    ASSERT_TRUE(grid.ScrollColumnIntoView(3, false));
    EXPECT_LE(grid.columnViewportPosition(3) + grid.columnWidth(3), grid.viewport()->width());
    ASSERT_TRUE(grid.ScrollColumnIntoView(0, true));
    EXPECT_GE(grid.columnViewportPosition(0) + grid.columnWidth(0), 0);

    // Tips: the cell's text, none where the hook refuses.
    std::string tip;
    EXPECT_TRUE(grid.GetCellTipText(0, 1, tip));
    EXPECT_EQ(tip, "x");
    EXPECT_FALSE(grid.GetCellTipText(-1, 1, tip));
    EXPECT_FALSE(grid.GetCellTipText(0, 3, tip));

    // Auto size: the long column shrinks to its content, the fixed one stays;
    // Ctrl with the keypad plus does every column.
    grid.AutoSizeColumn(1, false);
    EXPECT_LT(grid.columnWidth(1), 60);
    grid.setColumnWidth(1, 200);
    QTest::keyClick(&grid, Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_LT(grid.columnWidth(1), 60);
    EXPECT_EQ(grid.columnWidth(2), 60);
}

TEST_F(GridUse, SpaceFlipsTheFocusCellsPicture) {
    auto* t = new CGridColumnTraitImage;
    t->AddImageIndex(0, "Off", true);
    t->AddImageIndex(1, "On", true);
    grid->InsertTraitColumn(4, "Rec", 60, t);
    grid->SetCellImage(0, 4, 0);
    click(0, 4);  // beside the picture: the cell becomes the focus cell
    ASSERT_EQ(grid->GetFocusColumn(), 4);
    ASSERT_EQ(grid->GetCellImage(0, 4), 0);
    QTest::keyClick(grid.get(), Qt::Key_Space);
    EXPECT_EQ(grid->GetCellImage(0, 4), 1);
    EXPECT_EQ(grid->GetItemText(0, 4), "On");
    QTest::keyClick(grid.get(), Qt::Key_Left);
    QTest::keyClick(grid.get(), Qt::Key_Space);  // a cell without a picture: nothing
    EXPECT_FALSE(grid->IsEditing());
    EXPECT_EQ(grid->GetCellImage(0, 4), 1);
}

TEST_F(GridUse, BeginEditAsksTheOwnerWhoMayRefuse) {
    grid->SetItemData(1, 77);
    std::vector<std::tuple<int, int, intptr_t>> asked;
    grid->onBeginLabelEdit = [&](int row, int col, intptr_t data) {
        asked.emplace_back(row, col, data);
        return row == 1;  // row 1 stays as it is
    };
    EXPECT_FALSE(grid->StartCellEdit(1, 1));
    EXPECT_FALSE(grid->IsEditing());
    EXPECT_EQ(editor<QLineEdit>(), nullptr);
    EXPECT_FALSE(grid->StartCellEdit(2, 3));  // a text column opens no editor: nobody is asked
    EXPECT_TRUE(grid->StartCellEdit(0, 2));
    EXPECT_NE(editor<QComboBox>(), nullptr);
    EXPECT_EQ(asked, (std::vector<std::tuple<int, int, intptr_t>>{{1, 1, 77}, {0, 2, 0}}));
    EXPECT_TRUE(ends.empty());
}

// A grid whose rows live with its owner: texts, pictures, checks and groups
// come from the hooks.
struct OwnerGrid : CGridListCtrlGroups {
    std::vector<std::string> names{"cam", "door", "gate"};
    std::vector<int> images{0, -1, 0}, groups{2, 1, -1};
    std::vector<bool> checks{false, true, false};
    bool GetCallbackCellText(int row, int col, std::string& text) const override {
        if (col != 1) return false;
        text = names.at(size_t(row));
        return true;
    }
    bool GetCallbackCellImage(int row, int col, int& image) const override {
        if (col != 1) return false;
        image = images.at(size_t(row));
        return true;
    }
    bool GetVirtualRowCheck(int row) const override { return checks.at(size_t(row)); }
    void SetVirtualRowCheck(int row, bool checked) override {
        checks.at(size_t(row)) = checked;
        CGridListCtrlGroups::SetVirtualRowCheck(row, checked);
    }
    bool GetCallbackCellGroup(int row, int, int& groupId) const override {
        groupId = groups.at(size_t(row));
        return groupId >= 0;
    }
};

TEST(GridOwnerData, RowsComeFromTheOwnerAndStayWithIt) {
    test_app();
    OwnerGrid grid;
    grid.resize(400, 240);
    grid.InsertTraitColumn(0, "", 30, new CGridColumnTraitText);
    auto* nameTrait = new CGridColumnTraitEdit;
    nameTrait->AddImageIndex(0, "cam", true);
    nameTrait->AddImageIndex(1, "dome", true);
    grid.InsertTraitColumn(1, "Name", 120, nameTrait);
    grid.AddImage(QIcon(QPixmap::fromImage([] {
        QImage red(16, 16, QImage::Format_RGB32);
        red.fill(qRgb(255, 0, 0));
        return red;
    }())));
    std::vector<std::pair<int, std::string>> ends;
    grid.onEndLabelEdit = [&](int row, int, const std::string& text, int) {
        ends.emplace_back(row, text);
    };
    grid.SetOwnerData(true);
    EXPECT_EQ(grid.InsertItem(0, "x"), -1);  // rows come from the count
    ASSERT_TRUE(grid.SetItemCount(3));
    grid.SetCheckBoxes(true);
    grid.show();
    EXPECT_EQ(grid.GetItemText(1, 1), "door");
    EXPECT_EQ(grid.GetItemText(1, 0), "");
    EXPECT_EQ(grid.GetCellImage(0, 1), 0);
    EXPECT_EQ(grid.GetCellImage(1, 1), -1);
    EXPECT_EQ((std::vector<bool>{grid.GetCheck(0), grid.GetCheck(1), grid.GetCheck(2)}),
              (std::vector<bool>{false, true, false}));
    EXPECT_TRUE(has_colour(grid.viewport()->grab().toImage(), qRgb(255, 0, 0)));  // the picture

    // Copying reads the owner's texts; sorting and moving rows are refused.
    grid.SelectRow(0, true);
    grid.SelectRow(2, true);
    std::string copied;
    ASSERT_TRUE(grid.GetSelectionCopyText(copied, false));
    EXPECT_EQ(copied, "\tcam\r\n\tgate");
    EXPECT_FALSE(grid.SortColumn(1, true));
    grid.OnColumnClick(1);
    EXPECT_EQ(grid.GetSortColumn(), -1);
    EXPECT_FALSE(grid.MoveSelectedRowsTo(1));
    EXPECT_EQ(grid.names, (std::vector<std::string>{"cam", "door", "gate"}));

    // Space checks the focused row through the owner; a box click too.
    grid.SetFocusRow(2);
    grid.setFocus();
    QTest::keyClick(&grid, Qt::Key_Space);
    EXPECT_EQ(grid.checks, (std::vector<bool>{false, true, true}));
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.GetCheckBoxRect(1).center());
    EXPECT_EQ(grid.checks, (std::vector<bool>{false, false, true}));

    // An edit is reported, not stored: the owner keeps its rows.
    ASSERT_TRUE(grid.StartCellEdit(0, 1));
    auto* edit = grid.viewport()->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), "cam");
    edit->end(false);  // the editor opens with its text selected
    QTest::keyClicks(edit, "era");
    emit grid.itemDelegate()->commitData(edit);  // what Enter does in a focused window
    EXPECT_EQ(ends, (std::vector<std::pair<int, std::string>>{{0, "camera"}}));
    EXPECT_EQ(grid.names[0], "cam");
    // So is a flip of the picture.
    EXPECT_TRUE(nameTrait->FlipImage(grid, 2, 1));
    EXPECT_EQ(ends.back(), (std::pair<int, std::string>{2, "dome"}));
    EXPECT_EQ(grid.images[2], 0);
    EXPECT_EQ(grid.names[2], "gate");

    // Groups from the owner: Gate's row first, then Hall's, the ungrouped row last.
    grid.InsertGroupHeader(0, 1, "Gate");
    grid.InsertGroupHeader(1, 2, "Hall");
    grid.EnableGroupView(true);
    EXPECT_EQ(grid.GetRowGroupId(0), 2);
    EXPECT_EQ(grid.GetRowGroupId(2), I_GROUPIDNONE);
    EXPECT_FALSE(grid.SetRowGroupId(2, 1));  // the owner keeps the groups
    EXPECT_LT(grid.rowViewportPosition(1), grid.rowViewportPosition(0));
    EXPECT_LT(grid.rowViewportPosition(0), grid.rowViewportPosition(2));
    EXPECT_FALSE(grid.MoveSelectedRowsTo(1));
}

}  // namespace
