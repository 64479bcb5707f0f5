#include <QHeaderView>
#include <QTest>
#include <gtest/gtest.h>
#include <map>

#include "control_notify.h"
#include "skin_list_ctrl.h"
#include "test_app.h"

namespace {

TEST(SkinList, ColumnPairs) {
    using P = std::vector<std::pair<std::string, int>>;
    EXPECT_EQ(ParseColumnPairs("A,100;B,50"), (P{{"A", 100}, {"B", 50}}));
    EXPECT_EQ(ParseColumnPairs("A,100;B,50;"), (P{{"A", 100}, {"B", 50}}));
    EXPECT_EQ(ParseColumnPairs("A,100;B"), (P{{"A", 100}}));
    EXPECT_EQ(ParseColumnPairs(""), P{});
}

TEST(SkinList, ThumbPositions) {
    EXPECT_EQ(SkinHorizontalThumb(234, 100, 0), 17);
    EXPECT_EQ(SkinHorizontalThumb(234, 100, 50), 117);
    EXPECT_EQ(SkinHorizontalThumb(234, 100, 100), 200);  // clamped to W - 34
    EXPECT_EQ(SkinVerticalThumb(324, 10, 0, 0), 16);
    EXPECT_EQ(SkinVerticalThumb(324, 10, 5, 0), 116);
    EXPECT_EQ(SkinVerticalThumb(324, 10, 10, 0), 216);
    EXPECT_EQ(SkinVerticalThumb(100, 10, 0, 0), 16);     // H - 106 is below 16
    EXPECT_EQ(SkinVerticalThumb(324, 0, 0, 50), 50);     // no range keeps the thumb
    EXPECT_EQ(SkinVerticalDragPixels(324, 10, 0, 116), 5 * 21);
    EXPECT_EQ(SkinVerticalDragPixels(100, 10, 0, 20), 40 * 21);  // span taken as 1
}

TEST(SkinList, StripesAndTrackPaging) {
    test_app();
    CSkinListCtrl list;
    list.resize(300, 200);
    ASSERT_EQ(list.InsertColumns("Time,120;Device,100"), 1);
    EXPECT_EQ(list.columnCount(), 2);
    EXPECT_EQ(list.columnWidth(0), 120);
    list.AddRow({"12:00", "Gate"});
    list.AddRow({"12:01", "Hall"});
    list.show();
    const QImage img = list.viewport()->grab().toImage();
    EXPECT_EQ(img.pixel(250, 5), QColorOfRef(CSkinListCtrl::kEven).rgb());
    EXPECT_EQ(img.pixel(250, 26), QColorOfRef(CSkinListCtrl::kOdd).rgb());
    EXPECT_EQ(img.pixel(250, 5 * 21 + 5), QColorOfRef(CSkinListCtrl::kOdd).rgb());  // no row there

    auto* bar = static_cast<CSkinScrollBar*>(list.verticalScrollBar());
    bar->setRange(0, 10);
    bar->setPageStep(3);
    bar->resize(16, 324);
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(8, 300));  // track below the thumb
    EXPECT_EQ(bar->value(), 3);
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(8, 310));  // the down arrow
    EXPECT_EQ(bar->value(), 4);
}

TEST(SortList, EmptyLayoutValueUnderListCtrlsOnDestruction) {
    test_app();
    std::map<std::pair<std::string, std::string>, std::vector<unsigned char>> profile;
    auto reader = [&](const std::string& sec, const std::string& key, std::vector<unsigned char>& b) {
        auto it = profile.find({sec, key});
        if (it == profile.end()) return false;
        b = it->second;
        return true;
    };
    auto writer = [&](const std::string& sec, const std::string& key,
                      const std::vector<unsigned char>& b) { profile[{sec, key}] = b; };
    {
        CSortListCtrl list;
        list.SetProfile(1234, reader, writer);
        list.InsertColumns("A,50;B,70");
        EXPECT_FALSE(list.LoadColumnInfo());
        EXPECT_TRUE(profile.empty());
    }
    ASSERT_EQ(profile.size(), 1u);
    const auto key = std::make_pair(std::string("ListCtrls"), std::string("1234"));
    ASSERT_TRUE(profile.count(key));
    EXPECT_TRUE(profile[key].empty());
    CSortListCtrl again;
    again.SetProfile(1234, reader, writer);
    again.InsertColumns("A,50;B,70");
    EXPECT_TRUE(again.LoadColumnInfo());
    EXPECT_EQ(again.columnWidth(1), 70);  // nothing to restore
}

TEST(SortList, RowCopiesAndHeaderClicks) {
    test_app();
    CSortListCtrl list;
    list.InsertColumns("No.,40;Preset,80;Dwell,60");
    EXPECT_EQ(list.AddItem({"1", "P3", "5"}), 0);
    EXPECT_EQ(list.AddItem({"2", "P1", "10"}), 1);
    EXPECT_EQ(list.AddItem({"3", "P2"}), -1);
    EXPECT_EQ(list.item(1, 2)->text(), "10");
    EXPECT_EQ(list.RowCopy(0), (std::vector<std::string>{"1", "P3", "5"}));
    list.show();
    QTest::mouseClick(list.horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(60, 5));
    EXPECT_EQ(list.item(0, 1)->text(), "P3");
    EXPECT_TRUE(list.DeleteAllItems());
    EXPECT_EQ(list.rowCount(), 0);
}

}  // namespace
