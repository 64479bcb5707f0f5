#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <memory>

#include "ui/control_notify.h"
#include "grid_drop.h"
#include "grid_list_groups.h"
#include "test_app.h"

namespace {

TEST(GridGroupList, InsertFindStatesAndIds) {
    CGridGroupList list;
    EXPECT_EQ(list.Insert(0, 5, "Gate", LVGS_COLLAPSIBLE, 0), 0);
    EXPECT_EQ(list.Insert(-1, 7, "Yard", LVGS_NORMAL, 0), 1);  // appended
    EXPECT_EQ(list.Insert(1, 6, "Hall", LVGS_NORMAL, 0), 1);
    EXPECT_EQ(list.Insert(0, 6, "Again", LVGS_NORMAL, 0), -1);  // id taken
    EXPECT_EQ(list.Insert(0, -3, "Bad", LVGS_NORMAL, 0), -1);
    EXPECT_EQ(list.Ids(), (std::vector<int>{5, 6, 7}));
    EXPECT_EQ(list.NewId(), 4);
    ASSERT_NE(list.Find(6), nullptr);
    EXPECT_EQ(list.Find(6)->header, "Hall");

    // Collapsing keeps the collapsible state; normal opens the group again.
    ASSERT_TRUE(list.SetState(5, LVGS_COLLAPSED));
    EXPECT_TRUE(list.HasState(5, LVGS_COLLAPSED | LVGS_COLLAPSIBLE));
    ASSERT_TRUE(list.SetState(5, LVGS_NORMAL));
    EXPECT_FALSE(list.HasState(5, LVGS_COLLAPSED));
    EXPECT_TRUE(list.HasState(5, LVGS_COLLAPSIBLE));
    EXPECT_FALSE(list.HasState(6, LVGS_COLLAPSIBLE));
    EXPECT_FALSE(list.SetState(99, LVGS_COLLAPSED));

    ASSERT_TRUE(list.Remove(6));
    EXPECT_FALSE(list.Remove(6));
    EXPECT_EQ(list.Ids(), (std::vector<int>{5, 7}));
}

TEST(GridGroupList, NewIdAvoidsTakenIds) {
    CGridGroupList list;
    EXPECT_EQ(list.NewId(), 1);
    list.Insert(0, 1, "a", 0, 0);
    list.Insert(1, 3, "b", 0, 0);
    // count + 1 would be 3, which is taken: a new group must not steal its rows.
    EXPECT_EQ(list.NewId(), 4);
    list.Remove(3);
    EXPECT_EQ(list.NewId(), 2);
}

TEST(GridGroupList, SortByHeaderIsStable) {
    CGridGroupList list;
    const char* headers[] = {"10", "9", "b", "9", "A"};
    for (int i = 0; i < 5; ++i) list.Insert(i, i + 1, headers[i], 0, 0);
    CGridColumnTraitText numbers;
    numbers.SetSortFormatNumber(true);
    list.SortByHeader([&](const std::string& a, const std::string& b) {
        return numbers.CompareItems(-1, a, -1, b, true);
    });
    // "b" and "A" count as 0; equal headers keep their order.
    EXPECT_EQ(list.Ids(), (std::vector<int>{3, 5, 2, 4, 1}));
    // As texts, "10" comes before "9"; descending turns the order round again.
    CGridColumnTraitText texts;
    for (const auto& [ascending, want] : {std::pair{true, std::vector<int>{1, 2, 4, 5, 3}},
                                          std::pair{false, std::vector<int>{3, 5, 2, 4, 1}}}) {
        list.SortByHeader([&, asc = ascending](const std::string& a, const std::string& b) {
            return texts.CompareItems(-1, a, -1, b, asc);
        });
        EXPECT_EQ(list.Ids(), want) << ascending;
    }
}

TEST(GridGroupLayout, OrderBandsAndCollapsedGroups) {
    CGridGroupList groups;
    groups.Insert(0, 2, "Hall", 0, 0);
    groups.Insert(1, 1, "Gate", LVGS_COLLAPSED, 0);
    groups.Insert(2, 3, "Empty", 0, 0);
    const std::vector<int> rows{1, 2, 1, 9, 2, I_GROUPIDNONE};
    const std::vector<GridGroupPlace> want{
        {1, 2, true, false},  {4, 2, false, false},              // Hall first
        {0, 1, true, true},   {2, 1, false, true},               // Gate collapsed
        {3, 9, false, false}, {5, I_GROUPIDNONE, false, false},  // unknown: last, no band
    };
    EXPECT_EQ(GridGroupLayout(groups, rows), want);
    EXPECT_TRUE(GridGroupLayout(groups, {}).empty());
    // A footer goes with the last row of its open group; a collapsed group and
    // one without rows show none.
    for (int id : {1, 2, 3}) groups.Find(id)->footer = "2 cameras";
    std::vector<GridGroupPlace> footed = want;
    footed[1].footer = true;
    EXPECT_EQ(GridGroupLayout(groups, rows), footed);
}

class GroupsGrid : public testing::Test {
protected:
    void SetUp() override {
        test_app();
        grid = std::make_unique<CGridListCtrlGroups>();
        grid->resize(420, 420);
        grid->InsertHiddenLabelColumn();
        grid->InsertTraitColumn(1, "Name", 100, new CGridColumnTraitEdit);
        grid->InsertTraitColumn(2, "Site", 80, new CGridColumnTraitText);
        auto* port = new CGridColumnTraitText;
        port->SetSortFormatNumber(true);
        grid->InsertTraitColumn(3, "Port", 60, port);
        const char* rows[][3] = {{"cam1", "Gate", "80"},
                                 {"door", "Hall", "9"},
                                 {"cam2", "Gate", "554"},
                                 {"lift", "Yard", "21"},
                                 {"hall2", "Hall", "8000"}};
        for (int r = 0; r < 5; ++r) {
            grid->InsertItem(r, "");
            for (int c = 0; c < 3; ++c) grid->SetItemText(r, c + 1, rows[r][c]);
        }
        grid->show();
    }
    void TearDown() override { grid.reset(); }
    // Names of the shown rows, top to bottom.
    std::vector<std::string> shown() const {
        std::vector<std::pair<int, std::string>> rows;
        for (int r = 0; r < grid->rowCount(); ++r)
            if (!grid->isRowHidden(r))
                rows.emplace_back(grid->rowViewportPosition(r), grid->GetItemText(r, 1));
        std::sort(rows.begin(), rows.end());
        std::vector<std::string> out;
        for (auto& [y, name] : rows) out.push_back(name);
        return out;
    }
    int rowOf(const std::string& name) const {
        for (int r = 0; r < grid->rowCount(); ++r)
            if (grid->GetItemText(r, 1) == name) return r;
        return -1;
    }
    // A point inside a group's band, and inside a row's cell below any band.
    QPoint band(const std::string& hostName) const {
        return QPoint(200, grid->rowViewportPosition(rowOf(hostName)) + grid->BandHeight() / 2);
    }
    QPoint cell(const std::string& name) const {
        const int r = rowOf(name);
        return QPoint(50, grid->rowViewportPosition(r) + grid->rowHeight(r) - 4);
    }
    std::unique_ptr<CGridListCtrlGroups> grid;
};

TEST_F(GroupsGrid, GroupByColumnShowsRowsUnderTheirBands) {
    ASSERT_TRUE(grid->GroupByColumn(2));
    std::vector<int> ids;
    ASSERT_TRUE(grid->GetGroupIds(ids));
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(grid->GetGroupHeader(2), "Hall");
    EXPECT_EQ(grid->GetGroupByColumn(), 2);
    EXPECT_TRUE(grid->HasGroupState(1, LVGS_COLLAPSIBLE));
    const int want[] = {1, 2, 1, 3, 2};
    for (int r = 0; r < 5; ++r) EXPECT_EQ(grid->GetRowGroupId(r), want[r]) << r;
    // Shown grouped while the row indexes stay.
    EXPECT_EQ(shown(), (std::vector<std::string>{"cam1", "cam2", "door", "hall2", "lift"}));
    EXPECT_EQ(grid->GetItemText(1, 1), "door");
    const int plain = grid->verticalHeader()->defaultSectionSize();
    EXPECT_EQ(grid->rowHeight(rowOf("door")), plain + grid->BandHeight());
    EXPECT_EQ(grid->rowHeight(rowOf("hall2")), plain);

    grid->SetRowHeightFactor(2.0);  // taller rows keep their bands
    const int tall = grid->verticalHeader()->defaultSectionSize();
    EXPECT_GT(tall, plain);
    EXPECT_EQ(grid->rowHeight(rowOf("door")), tall + grid->BandHeight());
    EXPECT_EQ(grid->rowHeight(rowOf("hall2")), tall);

    EXPECT_EQ(grid->GroupHitTest(band("door")), 2);
    EXPECT_EQ(grid->GroupHitTest(cell("door")), -1);  // the row below the band
    EXPECT_EQ(grid->GroupHitTest(band("lift")), 3);

    // The band is drawn: its rule in the header line colour, over the host row.
    const QImage img = grid->viewport()->grab().toImage();
    const int top = grid->rowViewportPosition(rowOf("door"));
    int ruled = 0;
    for (int y = top; y < top + grid->BandHeight(); ++y)
        for (int x = 0; x < img.width(); ++x)
            ruled += img.pixelColor(x, y) == QColorOfRef(CGridListCtrlGroups::kHeaderLineColor);
    EXPECT_GT(ruled, 100);
    // The host row's cell sits below the band with its text colour background.
    EXPECT_NE(img.pixelColor(cell("door")), QColorOfRef(CGridListCtrlGroups::kHeaderLineColor));

    grid->EnableGroupView(false);
    EXPECT_EQ(shown(), (std::vector<std::string>{"cam1", "door", "cam2", "lift", "hall2"}));
    EXPECT_EQ(grid->rowHeight(rowOf("door")), tall);
    EXPECT_EQ(grid->GroupHitTest(band("door")), -1);
    EXPECT_FALSE(grid->GetGroupIds(ids));
}

TEST_F(GroupsGrid, EmptyGridCannotGroup) {
    CGridListCtrlGroups empty;
    empty.InsertTraitColumn(0, "Name", 100, nullptr);
    EXPECT_FALSE(empty.GroupByColumn(0));
    EXPECT_FALSE(empty.IsGroupViewEnabled());
    EXPECT_FALSE(grid->GroupByColumn(9));
}

TEST_F(GroupsGrid, HeaderClicksSortGroupsOrRowsInsideThem) {
    ASSERT_TRUE(grid->GroupByColumn(2));
    grid->OnColumnClick(2);  // the group-by column: the groups sort
    EXPECT_EQ(grid->GetGroupSortDirection(), 1);
    grid->OnColumnClick(2);
    EXPECT_EQ(grid->GetGroupSortDirection(), 0);
    EXPECT_EQ(shown(), (std::vector<std::string>{"lift", "door", "hall2", "cam1", "cam2"}));
    // Another column sorts the rows inside the groups, which keep their order.
    grid->OnColumnClick(3);
    grid->OnColumnClick(3);
    EXPECT_FALSE(grid->IsSortAscending());
    EXPECT_EQ(shown(), (std::vector<std::string>{"lift", "hall2", "door", "cam2", "cam1"}));
    EXPECT_EQ(grid->GetGroupByColumn(), 2);
    EXPECT_EQ(grid->GetRowGroupId(rowOf("hall2")), 2);  // group ids move with their rows

    // Secondary mode 0: any column groups.
    grid->SetSecondarySortMode(0);
    grid->OnColumnClick(3);
    EXPECT_EQ(grid->GetGroupByColumn(), 3);
    std::vector<int> ids;
    grid->GetGroupIds(ids);
    ASSERT_EQ(ids.size(), 5u);
    // Numeric port headers in ascending order.
    std::vector<std::string> headers;
    for (int id : ids) headers.push_back(grid->GetGroupHeader(id));
    EXPECT_EQ(headers, (std::vector<std::string>{"9", "21", "80", "554", "8000"}));
}

TEST_F(GroupsGrid, CollapseExpandAndBandClicks) {
    EXPECT_FALSE(grid->CollapseAllGroups());  // no group view yet
    ASSERT_TRUE(grid->GroupByColumn(2));
    ASSERT_TRUE(grid->CollapseAllGroups());
    EXPECT_EQ(shown(), (std::vector<std::string>{"cam1", "door", "lift"}));  // the band rows
    EXPECT_EQ(grid->rowHeight(rowOf("door")), grid->BandHeight());
    ASSERT_TRUE(grid->ExpandAllGroups());
    EXPECT_EQ(shown().size(), 5u);

    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, band("door"));
    EXPECT_TRUE(grid->HasGroupState(2, LVGS_COLLAPSED));
    EXPECT_EQ(shown(), (std::vector<std::string>{"cam1", "cam2", "door", "lift"}));
    EXPECT_TRUE(grid->selectionModel()->selectedRows().isEmpty());  // the band selects nothing
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, band("door"));
    EXPECT_FALSE(grid->HasGroupState(2, LVGS_COLLAPSED));
    EXPECT_EQ(shown().size(), 5u);

    // A group without the collapsible state ignores band clicks.
    ASSERT_EQ(grid->InsertGroupHeader(-1, 9, "Spare"), 3);
    ASSERT_TRUE(grid->SetRowGroupId(rowOf("lift"), 9));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, band("lift"));
    EXPECT_FALSE(grid->HasGroupState(9, LVGS_COLLAPSED));
    EXPECT_TRUE(grid->SetGroupState(9, LVGS_COLLAPSED));
    EXPECT_TRUE(grid->HasGroupState(9, LVGS_COLLAPSED));
}

// Keys move between the rows that show: the first row of a collapsed group is covered by
// its band (a highlight there cannot be seen), so the arrows, the page keys and Home and End
// pass it by in their direction; with nothing to land on the current row stays.
TEST_F(GroupsGrid, KeysPassCollapsedGroupsBy) {
    ASSERT_TRUE(grid->GroupByColumn(2));  // Gate: cam1 cam2, Hall: door hall2, Yard: lift
    for (int id : {1, 2, 3}) ASSERT_TRUE(grid->SetGroupState(id, LVGS_COLLAPSIBLE));
    grid->setFocus();
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        const char* lands;
    };
    struct Case {
        std::vector<int> collapsed;
        const char* from;
        std::vector<Step> steps;
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier, ctrl = Qt::ControlModifier;
    const Case cases[] = {
        {{2},
         "cam1",
         {{Qt::Key_Down, none, "cam2"},
          {Qt::Key_Down, none, "lift"},
          {Qt::Key_Up, none, "cam2"},
          {Qt::Key_End, ctrl, "lift"},
          {Qt::Key_Home, ctrl, "cam1"},
          {Qt::Key_PageDown, none, "lift"},
          {Qt::Key_PageUp, none, "cam1"}}},
        {{1, 2},
         "lift",
         {{Qt::Key_Home, ctrl, "lift"},
          {Qt::Key_Up, none, "lift"},
          {Qt::Key_PageUp, none, "lift"},
          {Qt::Key_Home, none, "lift"}}},
        {{3},
         "door",
         {{Qt::Key_End, ctrl, "hall2"},
          {Qt::Key_Home, ctrl, "cam1"},
          {Qt::Key_PageDown, none, "hall2"},
          {Qt::Key_Down, none, "hall2"},
          {Qt::Key_End, none, "hall2"}}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(grid->ExpandAllGroups());
        for (int id : c.collapsed) ASSERT_TRUE(grid->SetGroupState(id, LVGS_COLLAPSED));
        grid->setCurrentCell(rowOf(c.from), 1);
        for (const Step& s : c.steps) {
            SCOPED_TRACE(std::string("from ") + c.from + ", " +
                         QKeySequence(int(s.mods) | s.key).toString().toStdString());
            QTest::keyClick(grid.get(), s.key, s.mods);
            ASSERT_GE(grid->currentRow(), 0);
            EXPECT_EQ(grid->GetItemText(grid->currentRow(), 1), s.lands);
        }
    }
}

TEST_F(GroupsGrid, GroupMenusAndTheirCommands) {
    auto texts = [](const QMenu& m) {
        std::vector<std::pair<std::string, int>> out;
        for (QAction* a : m.actions())
            out.emplace_back(a->isSeparator() ? "-" : a->text().toStdString(), a->data().toInt());
        return out;
    };
    using Menu = std::vector<std::pair<std::string, int>>;
    {
        QMenu m;
        grid->BuildGridMenu(m);
        EXPECT_TRUE(m.isEmpty());  // no group view: no grid menu
    }
    ASSERT_TRUE(grid->GroupByColumn(2));
    {
        QMenu m;
        grid->BuildGroupMenu(m, 2);
        EXPECT_EQ(
            texts(m),
            (Menu{{"Expand all groups", 5}, {"Collapse all groups", 6}, {"Disable grouping", 7}}));
    }
    grid->SetCheckBoxes(true);
    {
        QMenu m;
        grid->BuildGroupMenu(m, 2);
        EXPECT_EQ(texts(m), (Menu{{"Check group: Hall", 3},
                                  {"Uncheck group: Hall", 4},
                                  {"-", 0},
                                  {"Expand all groups", 5},
                                  {"Collapse all groups", 6},
                                  {"Disable grouping", 7}}));
    }
    ASSERT_TRUE(grid->OnGroupMenuCommand(CGridListCtrlGroups::kCheckGroup, 2));
    for (int r = 0; r < 5; ++r) EXPECT_EQ(grid->GetCheck(r), grid->GetRowGroupId(r) == 2) << r;
    ASSERT_TRUE(grid->OnGroupMenuCommand(CGridListCtrlGroups::kUncheckGroup, 2));
    EXPECT_FALSE(grid->GetCheck(rowOf("door")));
    ASSERT_TRUE(grid->OnGroupMenuCommand(CGridListCtrlGroups::kGroupCollapseAll, 2));
    EXPECT_TRUE(grid->HasGroupState(1, LVGS_COLLAPSED));
    {
        QMenu m;
        grid->BuildGridMenu(m);
        EXPECT_EQ(
            texts(m),
            (Menu{{"Expand all groups", 1}, {"Collapse all groups", 2}, {"Disable grouping", 3}}));
    }
    ASSERT_TRUE(grid->OnGridMenuCommand(CGridListCtrlGroups::kExpandAll));
    EXPECT_FALSE(grid->HasGroupState(1, LVGS_COLLAPSED));
    {
        QMenu m;
        grid->BuildGroupHeaderMenu(m, 3);
        EXPECT_EQ(texts(m), (Menu{{"Group by: Port", 3},
                                  {"Disable grouping", 4},
                                  {"-", 0},
                                  {"Name", 7},
                                  {"Site", 8},
                                  {"Port", 9}}));
    }
    ASSERT_TRUE(grid->OnGroupHeaderMenuCommand(9, 3));  // column toggle, shifted by two
    EXPECT_FALSE(grid->IsColumnVisible(3));
    ASSERT_TRUE(grid->OnGroupHeaderMenuCommand(CGridListCtrlGroups::kGroupBy, 1));
    EXPECT_EQ(grid->GetGroupByColumn(), 1);
    ASSERT_TRUE(grid->OnGroupHeaderMenuCommand(CGridListCtrlGroups::kHeaderDisable, -1));
    EXPECT_FALSE(grid->IsGroupViewEnabled());
    EXPECT_EQ(grid->GetGroupByColumn(), -1);
    EXPECT_EQ(shown(), (std::vector<std::string>{"cam1", "door", "cam2", "lift", "hall2"}));
    {
        QMenu m;
        grid->BuildGroupHeaderMenu(m, -1);  // no column hit, no group view: the column list
        EXPECT_EQ(texts(m).front(), (std::pair<std::string, int>{"Name", 7}));
    }
}

struct MenuGroups : CGridListCtrlGroups {
    std::string last;
    void ShowGroupMenu(const QPoint&, int groupId) override {
        last = "group " + std::to_string(groupId);
    }
    void ShowCellMenu(const QPoint&, int row, int) override {
        last = "cell " + std::to_string(row);
    }
    void ShowGridMenu(const QPoint&) override { last = "grid"; }
};

TEST(GroupsGridMenus, RightClickOnABandAsksForTheGroupMenu) {
    test_app();
    MenuGroups g;
    g.resize(300, 240);
    g.InsertTraitColumn(0, "Site", 100, nullptr);
    for (const char* site : {"Gate", "Hall", "Gate"}) g.InsertItem(g.rowCount(), site);
    g.show();
    ASSERT_TRUE(g.GroupByColumn(0));
    auto send = [&](QPoint local) {
        QContextMenuEvent e(QContextMenuEvent::Mouse, local, g.viewport()->mapToGlobal(local));
        QApplication::sendEvent(g.viewport(), &e);
        return g.last;
    };
    const int hall = g.rowViewportPosition(1);
    EXPECT_EQ(send(QPoint(40, hall + 3)), "group 2");
    EXPECT_EQ(send(QPoint(40, hall + g.rowHeight(1) - 3)), "cell 1");
    EXPECT_EQ(send(QPoint(40, 230 - g.horizontalHeader()->height())), "grid");
    g.EnableGroupView(false);
    EXPECT_EQ(send(QPoint(40, g.rowViewportPosition(1) + 3)), "cell 1");
}

TEST_F(GroupsGrid, PlaceDeleteAndResetGroups) {
    EXPECT_EQ(grid->PlaceRowInGroup(0), -1);  // no group-by column
    ASSERT_TRUE(grid->GroupByColumn(2));
    grid->SetItemText(rowOf("lift"), 2, "Hall");
    EXPECT_EQ(grid->PlaceRowInGroup(rowOf("lift")), 2);
    grid->SetItemText(rowOf("cam2"), 2, "Roof");
    const int roof = grid->PlaceRowInGroup(rowOf("cam2"));
    EXPECT_EQ(roof, 4);
    EXPECT_EQ(grid->GetGroupHeader(roof), "Roof");
    EXPECT_EQ(shown(), (std::vector<std::string>{"cam1", "door", "lift", "hall2", "cam2"}));

    ASSERT_TRUE(grid->DeleteGroup(2));
    EXPECT_FALSE(grid->DeleteGroup(2));
    EXPECT_EQ(shown(), (std::vector<std::string>{"cam1", "cam2"}));
    EXPECT_EQ(grid->rowCount(), 2);

    // Footer, task, subtitle and title image stay with the group.
    ASSERT_TRUE(grid->SetGroupFooter(roof, "1 camera", LVGA_HEADER_RIGHT));
    ASSERT_TRUE(grid->SetGroupSubtitle(roof, "north"));
    ASSERT_TRUE(grid->SetGroupTask(roof, "Open"));
    ASSERT_TRUE(grid->SetGroupTitleImage(roof, 2, "top", "bottom"));
    const CGridGroup* g = grid->GetGroup(roof);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->footer, "1 camera");
    EXPECT_EQ(g->subtitle, "north");
    EXPECT_EQ(g->titleImage, 2);
    EXPECT_FALSE(grid->SetGroupTask(77, "x"));

    // A header drag forgets the group-by column; removing all groups too.
    grid->horizontalHeader()->moveSection(grid->horizontalHeader()->visualIndex(3), 1);
    EXPECT_EQ(grid->GetGroupByColumn(), -1);
    grid->OnColumnClick(2);
    EXPECT_EQ(grid->GetGroupSortDirection(), 1);
    grid->RemoveAllGroups();
    EXPECT_EQ(grid->GetGroupByColumn(), -1);
    EXPECT_EQ(grid->GetGroupSortDirection(), -1);
    EXPECT_TRUE(grid->IsGroupViewEnabled());
    EXPECT_EQ(shown().size(), 2u);  // rows of no group still show
    EXPECT_FALSE(grid->SetGroupFooter(roof, "x", 0));
}

TEST_F(GroupsGrid, DroppedRowsJoinTheTargetGroup) {
    ASSERT_TRUE(grid->GroupByColumn(2));
    auto drop = [&](QPoint at) { return DropOnGrid(*grid, at); };
    grid->SelectRow(rowOf("cam1"), true);
    grid->SelectRow(rowOf("lift"), true);
    ASSERT_TRUE(drop(cell("hall2")));  // onto a row: that row's group
    EXPECT_EQ(grid->GetRowGroupId(rowOf("cam1")), 2);
    EXPECT_EQ(grid->GetRowGroupId(rowOf("lift")), 2);
    EXPECT_EQ(grid->currentRow(), rowOf("hall2"));
    EXPECT_EQ(shown(), (std::vector<std::string>{"cam2", "cam1", "door", "lift", "hall2"}));

    grid->clearSelection();
    grid->SelectRow(rowOf("door"), true);
    ASSERT_TRUE(drop(band("cam2")));  // onto a band: that group
    EXPECT_EQ(grid->GetRowGroupId(rowOf("door")), 1);
    EXPECT_FALSE(
        drop(QPoint(50, grid->viewport()->height() - 2)));  // below the rows: no group, refused
    EXPECT_EQ(grid->GetRowGroupId(rowOf("door")), 1);

    // With the group view off the rows move as in the plain grid.
    grid->EnableGroupView(false);
    ASSERT_TRUE(drop(cell("cam1")));
    EXPECT_EQ(grid->GetItemText(0, 1), "door");
}

TEST_F(GroupsGrid, FootersAndTitlePicturesShow) {
    ASSERT_TRUE(grid->GroupByColumn(2));  // Gate: cam1, cam2; Hall: door, hall2; Yard: lift
    const int line = grid->verticalHeader()->defaultSectionSize();
    const int plainBand = grid->BandHeight();
    ASSERT_TRUE(grid->SetGroupFooter(1, "2 cameras", LVGA_FOOTER_RIGHT));
    const int last = rowOf("cam2");
    EXPECT_EQ(grid->rowHeight(last), line + grid->FooterHeight());
    EXPECT_EQ(grid->rowHeight(rowOf("cam1")), plainBand + line);
    // The footer's text stands at its right end, below the row's cells.
    const QImage img = grid->viewport()->grab().toImage();
    const int top = grid->rowViewportPosition(last) + line;
    auto inked = [&](int x0, int x1) {
        int n = 0;
        for (int y = top; y < top + grid->FooterHeight(); ++y)
            for (int x = x0; x < x1; ++x)
                n += img.pixel(x, y) != grid->palette().color(QPalette::Base).rgb();
        return n;
    };
    EXPECT_EQ(inked(0, grid->viewport()->width() / 2), 0);
    EXPECT_GT(inked(grid->viewport()->width() / 2, grid->viewport()->width()), 0);
    // A click there selects no row.
    grid->clearSelection();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(30, top + 3));
    EXPECT_TRUE(grid->selectionModel()->selectedRows().isEmpty());
    // Collapsed, the group shows its band alone.
    ASSERT_TRUE(grid->SetGroupState(1, LVGS_COLLAPSED));
    EXPECT_TRUE(grid->isRowHidden(last));
    ASSERT_TRUE(grid->SetGroupState(1, LVGS_NORMAL));

    // A title picture with two descriptions: that group's band grows by two lines.
    QPixmap swatch(16, 16);
    swatch.fill(QColor(0x20, 0x80, 0xC0));
    const int picture = grid->AddImage(QIcon(swatch));
    ASSERT_TRUE(grid->SetGroupTitleImage(2, picture, "north side", "4 cameras"));
    EXPECT_EQ(grid->GroupBandHeight(2), plainBand + 2 * grid->fontMetrics().height());
    EXPECT_EQ(grid->rowHeight(rowOf("door")), grid->GroupBandHeight(2) + line);
    EXPECT_EQ(grid->rowHeight(rowOf("lift")), plainBand + line);
    const QImage withPicture = grid->viewport()->grab().toImage();
    const int bandTop = grid->rowViewportPosition(rowOf("door"));
    EXPECT_EQ(withPicture.pixel(16, bandTop + grid->GroupBandHeight(2) / 2),
              qRgb(0x20, 0x80, 0xC0));
    EXPECT_FALSE(grid->SetGroupTitleImage(9, picture, "", ""));
    grid->EnableGroupView(false);
    EXPECT_FALSE(grid->SetGroupFooter(1, "x", 0));
}

}  // namespace
