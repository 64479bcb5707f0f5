/*
 * Checks how a window's rectangle is matched to a monitor and how monitor handles resolve, against
 * a fixed list of two side-by-side monitors of different heights. The list is shared by the whole
 * process, so the fixture sets it before each test and empties it afterwards.
 */
#include "window/monitor.h"

#include <gtest/gtest.h>

#include "window/testing/placed_window.h"

namespace {

struct MonitorList : ::testing::Test {
    void SetUp() override {
        window::set_monitors(
            {{window::Rect{0, 0, 1920, 1080}, true}, {window::Rect{1920, 0, 3200, 1024}, false}});
    }
    // With an empty list, monitors() reports its single default monitor again.
    void TearDown() override { window::set_monitors({}); }
};

TEST_F(MonitorList, WindowBelongsToTheMonitorHoldingMostOfIt) {
    struct Case {
        // The fourth rectangle spans x 1700 to 2000: 220 columns on the first monitor and 80 on
        // the second, so the first wins.
        window::Rect rect;
        bool nearest;
        int expected;  // position in the list, -1 for none
    } cases[] = {
        {{100, 100, 500, 400}, false, 0},    {{2000, 10, 2400, 300}, false, 1},
        {{1800, 0, 2100, 200}, false, 1},  // 120 on the first, 180 on the second
        {{1700, 0, 2000, 200}, false, 0},    {{5000, 5000, 5100, 5100}, false, -1},
        {{5000, 5000, 5100, 5100}, true, 0},  // nearest falls back to the primary
    };
    for (const auto& c : cases) {
        auto w = window::create<window::PlacedWindow>(c.rect);
        HMONITOR m = window::monitor_from_window(w->handle(), c.nearest);
        if (c.expected < 0) {
            EXPECT_EQ(m, nullptr);
        } else {
            EXPECT_EQ(m, window::monitor_handle(size_t(c.expected)));
        }
    }
}

TEST_F(MonitorList, RectanglesByHandleAndStaleInput) {
    window::Rect r;
    ASSERT_TRUE(window::monitor_rect(window::monitor_handle(1), &r));
    EXPECT_EQ(r, (window::Rect{1920, 0, 3200, 1024}));
    EXPECT_EQ(window::monitor_handle(2), nullptr);
    EXPECT_FALSE(window::monitor_rect(nullptr, &r));
    EXPECT_FALSE(window::monitor_rect(reinterpret_cast<HMONITOR>(uintptr_t(3)), &r));
    HWND stale;
    {
        auto w = window::create<window::RecordingWindow>();
        stale = w->handle();
    }
    // Asking for the nearest does not rescue a stale handle: the result is null, not the primary.
    EXPECT_EQ(window::monitor_from_window(stale, true), nullptr);
}

}  // namespace
