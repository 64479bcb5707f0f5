/*
 * Drives the list controls through their public calls: the colour tables, the check list whose
 * header box mirrors its items, and the column picker. The check list reports to a recording
 * window, whose stored messages are read back in order. The picker tests describe columns as
 * "name,width" text, then hide and show them by call and by menu. Widget tests call test_app()
 * first, because Qt needs an application object before a widget exists.
 */
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "check_list_ctrl.h"
#include "test_app.h"

namespace {

// A cell colour wins over its row's, and the keys move with the rows. Deleting row 3 drops that
// entry and pulls row 5 up to 4 together with its cell colour; inserting at 0 pushes it back to 5.
TEST(ListColorTables, RowsFollowInsertAndDelete) {
    CListColorTables t;
    t.SetRow(3, 0x111111);
    t.SetRow(5, 0x222222);
    t.SetCell(5, 1, 0x333333);
    t.SetColumn(2, 0x444444);
    t.OnDelete(3);
    ASSERT_EQ(t.RowEntries(), 1u);
    EXPECT_EQ(t.RowOf(0), 4);
    EXPECT_EQ(t.Find(4, 1), 0x333333u);  // cell before row
    EXPECT_EQ(t.Find(4, 0), 0x222222u);
    EXPECT_EQ(t.Find(0, 2), 0x444444u);
    EXPECT_FALSE(t.Find(0, 0));
    t.OnInsert(0);
    EXPECT_EQ(t.RowOf(0), 5);
    t.OnDeleteAll();
    // Row 5 and column 2 both had a colour before, so this shows that the column entries are
    // cleared along with the rows.
    EXPECT_FALSE(t.Find(5, 2));
    EXPECT_TRUE(AllChecked({}));
    EXPECT_FALSE(AllChecked({true, false}));
}

TEST(CheckListCtrl, HeaderBoxFollowsItemsAndChecksAll) {
    test_app();
    auto parent = window::create<window::RecordingWindow>();
    CCheckListCtrl list;
    list.SetNotify(parent->handle(), 1050);
    ASSERT_TRUE(list.InsertColumns("Name,120;Size,80"));
    EXPECT_EQ(list.columnWidth(1), 80);
    list.Init();
    list.SetHeaderCheckBox(0);
    for (int i = 0; i < 3; ++i) list.InsertItem(i, "file" + std::to_string(i));
    EXPECT_EQ(list.HeaderImage(), 1);
    list.OnHeaderClick(0);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(list.GetCheck(i));
    EXPECT_EQ(list.HeaderImage(), 2);
    list.SetCheck(1, false);
    EXPECT_EQ(list.HeaderImage(), 1);
    list.SetCheck(1, true);
    EXPECT_EQ(list.HeaderImage(), 2);
    list.OnHeaderClick(0);
    EXPECT_FALSE(list.GetCheck(2));
    // Four changes of the all-checked state give four messages: header click 1, unchecking an item
    // 0, checking it again 1, second header click 0. A click that checks three items still sends
    // one message, and the inserts send none.
    ASSERT_TRUE(parent->wait_messages(4, 2000));
    const auto msgs = parent->messages();
    std::vector<intptr_t> all;
    for (const auto& m : msgs) {
        EXPECT_EQ(m.msg, WM_CHECKLIST_ALLCHECKED);
        EXPECT_EQ(m.wparam, 1050u);
        all.push_back(m.lparam);
    }
    EXPECT_EQ(all, (std::vector<intptr_t>{1, 0, 1, 0}));

    list.SetRowColors(true, 0xA0A0A0, 0xB4B4B4);
    list.Colors().SetCell(0, 1, 0x0000FF);
    EXPECT_EQ(list.CellBackground(1, 0), QColor(0xA0, 0xA0, 0xA0));
    // Colours are 0x00BBGGRR, so 0x0000FF is red; the cell's own entry wins over the row colours.
    EXPECT_EQ(list.CellBackground(0, 1), QColor(0xFF, 0, 0));
}

TEST(ColumnPicker, HideAndShowKeepWidthAndPlace) {
    test_app();
    CListCtrl_Column_Picker list;
    list.InsertColumns("A,50;B,70;C,60;D,40");
    // The visual order becomes D, A, B, C: column 1 sits at visual place 2, while ShowColumn goes
    // on taking the logical index.
    list.horizontalHeader()->moveSection(3, 0);  // D first
    ASSERT_TRUE(list.ShowColumn(1, false));
    EXPECT_FALSE(list.IsColumnVisible(1));
    EXPECT_TRUE(list.isColumnHidden(1));
    ASSERT_TRUE(list.ShowColumn(1, true));
    EXPECT_EQ(list.columnWidth(1), 70);
    EXPECT_EQ(list.horizontalHeader()->visualIndex(1), 2);
    EXPECT_TRUE(list.ShowColumn(9, false));  // out of range: nothing to do
}

TEST(ColumnPicker, CtrlKeypadPlusSizesShownColumnsToContent) {
    test_app();
    CListCtrl_Column_Picker list;
    list.InsertColumns("A,50;B,70");
    list.setRowCount(1);
    list.setItem(0, 0, new QTableWidgetItem(QString(40, 'W')));
    list.setItem(0, 1, new QTableWidgetItem(QString(40, 'W')));
    ASSERT_TRUE(list.ShowColumn(1, false));
    QTest::keyClick(&list, Qt::Key_Plus);  // the main keyboard's plus does nothing
    EXPECT_EQ(list.columnWidth(0), 50);
    QTest::keyClick(&list, Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_GT(list.columnWidth(0), 150);
    EXPECT_TRUE(list.isColumnHidden(1));
    ASSERT_TRUE(list.ShowColumn(1, true));
    EXPECT_EQ(list.columnWidth(1), 70);
}

// A right click's menu request at pos of w; returns the texts of the menu it opened
// (none when it opened nothing) after choosing entry `choose` (-1 closes the menu).
QStringList RightClick(QWidget* w, const QPoint& pos, int choose) {
    QStringList texts;
    // Queued before the event is sent, since sending may not return until the menu closes; the
    // timer can then fire inside the menu's own event loop.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        for (QAction* a : menu->actions()) texts << a->text();
        if (choose < 0) {
            menu->close();
            return;
        }
        menu->setActiveAction(menu->actions()[choose]);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QContextMenuEvent e(QContextMenuEvent::Mouse, pos, w->mapToGlobal(pos));
    QApplication::sendEvent(w, &e);
    // If no menu opened, the timer fires here. It has to run before the return because the lambda
    // holds the locals by reference.
    QTest::qWait(20);
    return texts;
}

TEST(ColumnPicker, HeaderRightClickListsColumnsRowsOpenNothing) {
    test_app();
    CListCtrl_Column_Picker list;
    list.resize(300, 120);
    list.InsertColumns("Name,100;IP,90;Port,60");
    list.setRowCount(3);
    list.show();
    QHeaderView* header = list.horizontalHeader();
    const QPoint onHeader(header->sectionViewportPosition(0) + 10, header->height() / 2);
    EXPECT_EQ(RightClick(header->viewport(), onHeader, 1), (QStringList{"Name", "IP", "Port"}));
    EXPECT_FALSE(list.IsColumnVisible(1));
    // The hidden column is still listed, so choosing the same entry brings it back.
    EXPECT_EQ(RightClick(header->viewport(), onHeader, 1), (QStringList{"Name", "IP", "Port"}));
    EXPECT_TRUE(list.IsColumnVisible(1));
    // The first row lies as high in the rows' own coordinates as the header does in the list's.
    EXPECT_TRUE(RightClick(list.viewport(), QPoint(20, 5), -1).isEmpty());
    EXPECT_TRUE(RightClick(list.viewport(), QPoint(20, 60), -1).isEmpty());
    EXPECT_TRUE(list.IsColumnVisible(1));
}

}  // namespace
