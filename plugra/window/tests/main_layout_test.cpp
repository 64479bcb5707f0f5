// The layout file's entries and their rectangles as tables: scaling by the control's width
// alone, missing edges derived by layout mode, bad values clamped, a missing file placing
// nothing.
#include "main_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "test_owner.h"

using namespace plugra;

TEST(MainLayout, EntryRectangles) {
    struct Case {
        const char* name;
        LayoutEntry e;  // id, width, height, top, bottom, right, left, layout
        int control_width;
        LayoutRect want;
    } cases[] = {
        {"left anchored, right from width", {1, 200, 0, 10, 20, 0, 100, 0}, 960, {50, 5, 150, 10}},
        {"left anchored, left from right",
         {1, 200, 0, 10, 20, 400, 0, 0},
         1920,
         {200, 10, 400, 20}},
        {"right anchored, left from right",
         {1, 200, 0, 10, 20, 1920, 0, 2},
         960,
         {860, 5, 960, 10}},
        {"right anchored, right from left",
         {1, 200, 0, 10, 20, 0, 100, 2},
         1920,
         {100, 10, 300, 20}},
        {"bottom from height", {1, 0, 80, 100, 0, 300, 10, 0}, 1920, {10, 100, 300, 180}},
        {"top from bottom", {1, 0, 80, 0, 500, 300, 10, 2}, 1920, {10, 420, 300, 500}},
        {"vertical values scale by the width",
         {1, 0, 0, 1000, 1080, 1920, 1, 1},
         1920,
         {1, 1000, 1920, 1080}},
        {"other layouts keep the edges", {1, 500, 500, 60, 0, 0, 40, 1}, 960, {20, 30, 20, 30}},
        {"no width: empty, never negative", {1, 0, 0, 10, 20, 0, 0, 2}, 960, {0, 5, 0, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EntryRect(c.e, c.control_width), c.want);
    }
}

TEST(MainLayout, ScalingIsIntegerInTheFileOrder) {
    EXPECT_EQ(ScaleLayout(1000, 1920), 1000);
    EXPECT_EQ(ScaleLayout(100, 960), 50);
    // value * (width * 100) / 1920 / 100: 7 * 100000 / 1920 = 364, / 100 = 3
    EXPECT_EQ(ScaleLayout(7, 1000), 3);
    EXPECT_EQ(ScaleLayout(kLayoutMax, 1 << 20), ScaleLayout(kLayoutMax, 1 << 16));
}

TEST(MainLayout, ReadsTwentyEntriesAndClampsBadValues) {
    base::KvText text = base::kv_parse(
        "[POSITION]\nBTN1ID=5\nBTN1LEFT=-40\nBTN1RIGHT=99999999999\nBTN1TOP=12abc\n"
        "BTN1BOTTOM=x\nBTN20ID=9\nBTN20WIDTH=300\nBTN21ID=1\n[OTHER]\nBTN2ID=1\n");
    LayoutTable t = ReadLayout(text);
    EXPECT_EQ(t[0].id, 5);
    EXPECT_EQ(t[0].left, 0);
    EXPECT_EQ(t[0].right, kLayoutMax);
    EXPECT_EQ(t[0].top, 12);
    EXPECT_EQ(t[0].bottom, 0);
    EXPECT_EQ(t[1].id, 0);  // another section
    EXPECT_EQ(t[19].id, 9);
    EXPECT_EQ(t[19].width, 300);
}

TEST(MainLayout, MissingFilePlacesNothing) {
    std::string folder = plugra_test::module_folder("no_layout", nullptr);
    for (const LayoutEntry& e : ReadLayoutFile(folder)) EXPECT_EQ(e.id, 0);
    folder = plugra_test::module_folder("layout");
    EXPECT_EQ(ReadLayoutFile(folder)[5].id, kKindPlayTool);
}

// The layout file shipped with the control places the video, the tool bars and the playback
// time line inside a control of the common sizes, none of them empty.
TEST(MainLayout, ShippedFilePlacesEveryPart) {
    const LayoutTable t = ReadLayoutFile(std::string(SUITE_SOURCE_DIR) + "/data/plugra");
    for (int width : {640, 1280, 1920}) {
        SCOPED_TRACE(width);
        std::vector<int> kinds;
        for (const LayoutEntry& e : t) {
            if (e.id == 0) continue;
            kinds.push_back(e.id);
            const LayoutRect r = EntryRect(e, width);
            EXPECT_GT(r.width(), 0) << e.id;
            EXPECT_GT(r.height(), 0) << e.id;
            EXPECT_GE(r.left, 0) << e.id;
            EXPECT_LE(r.right, width) << e.id;
        }
        for (int kind : {kKindLiveView, kKindMultiView, kKindPlayTool, kKindPlaybackTimeLine})
            EXPECT_NE(std::find(kinds.begin(), kinds.end(), kind), kinds.end()) << kind;
    }
}
