/*
 * Checks the skinned list, its scroll bars and header, and the sort list that stores its column
 * layout. Column parsing and thumb arithmetic are tested as plain functions, the painted lists by
 * grabbing them and reading pixels. WriteSkin makes skin bitmaps whose colours differ between
 * kinds of part, and Has looks for such a colour in an area, which tells what was drawn where. The
 * sort list reaches its storage through reader and writer callbacks, here backed by a map.
 */
#include <QDir>
#include <QHeaderView>
#include <QTest>
#include <gtest/gtest.h>
#include <map>

#include "ui/control_notify.h"
#include "png_button.h"
#include "skin_list_ctrl.h"
#include "test_app.h"

namespace {

TEST(SkinList, ColumnPairs) {
    using P = std::vector<std::pair<std::string, int>>;
    EXPECT_EQ(ParseColumnPairs("A,100;B,50"), (P{{"A", 100}, {"B", 50}}));
    EXPECT_EQ(ParseColumnPairs("A,100;B,50;"), (P{{"A", 100}, {"B", 50}}));
    // A pair without its number is dropped and those before it are kept.
    EXPECT_EQ(ParseColumnPairs("A,100;B"), (P{{"A", 100}}));
    EXPECT_EQ(ParseColumnPairs(""), P{});
}

TEST(SkinList, ThumbPositions) {
    // Arguments are bar length, range and position. The thumb starts at 17 and travels W - 34 =
    // 200 pixels over the range: 17 + 200 * 50 / 100 = 117. At 100 the sum is 217, hence the
    // clamp.
    EXPECT_EQ(SkinHorizontalThumb(234, 100, 0), 17);
    EXPECT_EQ(SkinHorizontalThumb(234, 100, 50), 117);
    EXPECT_EQ(SkinHorizontalThumb(234, 100, 100), 200);  // clamped to W - 34
    EXPECT_EQ(SkinVerticalThumb(324, 10, 0, 0), 16);
    EXPECT_EQ(SkinVerticalThumb(324, 10, 5, 0), 116);
    EXPECT_EQ(SkinVerticalThumb(324, 10, 10, 0), 216);
    EXPECT_EQ(SkinVerticalThumb(100, 10, 0, 0), 16);  // H - 106 is below 16
    EXPECT_EQ(SkinVerticalThumb(324, 0, 0, 50), 50);  // no range keeps the thumb
    // The reverse way: ten steps share 200 pixels at this height, so a thumb at 116, 100 pixels
    // past its start, means 5 rows of 21 pixels. With the span taken as 1, (20 - 16) * 10 / 1
    // gives 40 rows.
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
    // x 250 is right of the columns, which end at 220, and rows are 21 pixels high, so y 26 is in
    // row 1. The stripes go on past the last column and the last row.
    EXPECT_EQ(img.pixel(250, 5), QColorOfRef(CSkinListCtrl::kEven).rgb());
    EXPECT_EQ(img.pixel(250, 26), QColorOfRef(CSkinListCtrl::kOdd).rgb());
    EXPECT_EQ(img.pixel(250, 5 * 21 + 5), QColorOfRef(CSkinListCtrl::kOdd).rgb());  // no row there

    // The cast is unchecked and relies on the list having put its own bar type here.
    auto* bar = static_cast<CSkinScrollBar*>(list.verticalScrollBar());
    bar->setRange(0, 10);
    bar->setPageStep(3);
    bar->resize(16, 324);
    // At value 0 the thumb starts at y 16, and the last 16 pixels, from y 308, belong to the
    // arrow. So y 300 pages by 3 and y 310 steps by 1.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(8, 300));  // track below the thumb
    EXPECT_EQ(bar->value(), 3);
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(8, 310));  // the down arrow
    EXPECT_EQ(bar->value(), 4);
}

TEST(SkinList, ThumbDragOnABarWithoutTrackKeepsThePosition) {
    test_app();
    // W - 34 is -4 and 0 here, so the thumb has no distance to travel and a drag can't be turned
    // into a position.
    for (int width : {30, 34}) {
        CSkinScrollBar bar(Qt::Horizontal, "");
        bar.resize(width, 16);
        bar.setRange(0, 10);
        bar.setValue(5);
        bar.show();
        QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(20, 8));  // the thumb, held at 17
        QTest::mouseMove(&bar, QPoint(25, 8));
        EXPECT_EQ(bar.value(), 5) << width;
        QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(20, 8));
    }
}

// Skin pictures in a folder of each test's own (tests run in parallel), each part
// in a colour of its own.
const QRgb kHeadStart = qRgb(0x10, 0x20, 0xF0), kHeadSpan = qRgb(0x30, 0x60, 0x90),
           kHeadEnd = qRgb(0xF0, 0x20, 0x10), kBarArrow = qRgb(0x20, 0xC0, 0x20),
           kBarSpan = qRgb(0x50, 0x50, 0x70), kBarThumb = qRgb(0xE0, 0xE0, 0x40);
std::string WriteSkin(const char* test) {
    const QString dir = QString(SUITE_BINARY_DIR) + "/controls_skin_list/" + test + "/";
    QDir().mkpath(dir);
    const struct {
        const char* name;
        int w, h;
        QRgb colour;
    } pics[] = {
        {"ColumnHeaderStart.bmp", 2, 21, kHeadStart},
        {"ColumnHeaderSpan.bmp", 1, 21, kHeadSpan},
        {"ColumnHeaderEnd.bmp", 2, 21, kHeadEnd},
        {"VerticleScrollBarUpArrow.bmp", 16, 16, kBarArrow},
        {"VerticleScrollBarSpan.bmp", 16, 1, kBarSpan},
        {"VerticleScrollBarDownArrow.bmp", 16, 16, kBarThumb},  // also the vertical thumb
        {"HorizontalScrollBarLeftArrow.bmp", 17, 17, kBarArrow},
        {"HorizontalScrollBarSpan.bmp", 1, 17, kBarSpan},
        {"HorizontalScrollBarRightArrow.bmp", 17, 17, kBarArrow},
        {"HorizontalScrollBarThumb.bmp", 17, 17, kBarThumb},
    };
    for (const auto& pic : pics) {
        QImage img(pic.w, pic.h, QImage::Format_RGB32);
        img.fill(pic.colour);
        img.save(dir + pic.name, "BMP");
    }
    return dir.toStdString();
}

bool Has(const QImage& img, const QRect& area, QRgb colour) {
    // bottom() and right() are the last pixels inside the area, hence <=. The area must lie within
    // img, in its coordinates.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (img.pixel(x, y) == colour) return true;
    return false;
}

TEST(SkinList, SkinnedHeaderAboveTheStripes) {
    test_app();
    CSkinListCtrl list(WriteSkin("header"));
    list.resize(300, 200);
    list.InsertColumns("Time,120;Device,100");
    list.AddRow({"12:00", "Gate"});
    list.show();
    auto* header = dynamic_cast<CSkinHeaderCtrl*>(list.horizontalHeader());
    ASSERT_NE(header, nullptr);
    ASSERT_TRUE(header->isVisible());
    const QRect head = header->geometry(), rows = list.viewport()->geometry();
    EXPECT_EQ(head.height(), 21);
    EXPECT_EQ(rows.top(), head.bottom() + 1);  // rows start right under the header
    const QImage img = list.grab().toImage();
    const int mid = head.center().y();
    // The first column is 120 wide, so 0 and 119 are its outer pixels and 60 is in its middle.
    EXPECT_EQ(img.pixel(head.left() + 60, mid), kHeadSpan);
    EXPECT_EQ(img.pixel(head.left(), mid), kHeadStart);
    EXPECT_EQ(img.pixel(head.left() + 119, mid), kHeadEnd);
    EXPECT_EQ(img.pixel(head.left() + 260, mid), kHeadSpan);  // beyond the last item
    EXPECT_TRUE(Has(img, head, qRgb(255, 255, 255)));         // the titles
    // The stripes start below the header and do not paint over it.
    EXPECT_FALSE(Has(img, head, QColorOfRef(CSkinListCtrl::kEven).rgb()));
    EXPECT_FALSE(Has(img, head, QColorOfRef(CSkinListCtrl::kOdd).rgb()));
    EXPECT_EQ(img.pixel(rows.left() + 250, rows.top()), QColorOfRef(CSkinListCtrl::kEven).rgb());
}

// A picture for a look by eye, beside the control gallery's.
TEST(SkinList, GalleryAlarmList) {
    test_app();
    const QString dir = gallery_dir();
    CSkinListCtrl list(WriteSkin("gallery"));
    list.resize(320, 180);
    list.InsertColumns("Time,90;Device,90;Alarm,160");
    // Twelve rows of 21 pixels need 252, more than the list's 180, so the vertical bar appears.
    for (int i = 0; i < 12; ++i)
        list.AddRow({"12:00:" + std::to_string(10 + i), "Camera " + std::to_string(i + 1),
                     i % 3 ? "Motion detection" : "Video loss"});
    list.show();
    const QImage img = list.grab().toImage();
    EXPECT_TRUE(img.save(dir + "/skin_list.png"));
    const QRect head = list.horizontalHeader()->geometry();
    EXPECT_TRUE(Has(img, head, kHeadSpan));
    EXPECT_TRUE(Has(img, head, qRgb(255, 255, 255)));
    const QRect rows = list.viewport()->geometry();
    EXPECT_TRUE(Has(img, rows, QColorOfRef(CSkinListCtrl::kEven).rgb()));
    EXPECT_TRUE(Has(img, rows, QColorOfRef(CSkinListCtrl::kOdd).rgb()));
    ASSERT_TRUE(list.verticalScrollBar()->isVisible());
    QScrollBar* vbar = list.verticalScrollBar();
    // The bar may sit in a container inside the list, so its place is mapped rather than taken
    // from geometry().
    const QRect bar(vbar->mapTo(&list, QPoint(0, 0)), vbar->size());
    EXPECT_TRUE(Has(img, bar, kBarArrow));
    EXPECT_TRUE(Has(img, bar, kBarThumb));
}

TEST(SortList, EmptyLayoutValueUnderListCtrlsOnDestruction) {
    test_app();
    // Declared before the lists because their destruction writes through the callbacks, which
    // refer to it.
    std::map<std::pair<std::string, std::string>, std::vector<unsigned char>> profile;
    auto reader = [&](const std::string& sec, const std::string& key,
                      std::vector<unsigned char>& b) {
        auto it = profile.find({sec, key});
        // A missing entry gives false, while a stored but empty one gives true; the test depends
        // on that difference.
        if (it == profile.end()) return false;
        b = it->second;
        return true;
    };
    auto writer = [&](const std::string& sec, const std::string& key,
                      const std::vector<unsigned char>& b) {
        profile[{sec, key}] = b;
    };
    {
        CSortListCtrl list;
        list.SetProfile(1234, reader, writer);
        list.InsertColumns("A,50;B,70");
        EXPECT_FALSE(list.LoadColumnInfo());
        EXPECT_TRUE(profile.empty());
    }
    // The end of the block destroyed the list, and that is when the layout was written; the number
    // 1234 became the key.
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
    // x 60 is in the second column, 40 to 119. An ascending sort would bring P1 to the top, so P3
    // staying there shows the click leaves the order alone.
    QTest::mouseClick(list.horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(60, 5));
    EXPECT_EQ(list.item(0, 1)->text(), "P3");
    EXPECT_TRUE(list.DeleteAllItems());
    EXPECT_EQ(list.rowCount(), 0);
}

}  // namespace
