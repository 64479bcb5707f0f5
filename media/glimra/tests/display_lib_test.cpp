/*
 * Runs the display library's exported functions against made-up monitor layouts and checks the
 * monitor table, screen rectangles, window lookup, device cache and log file. Record 0 of the
 * table stands for the primary display driver, so monitor n is record n + 1, and that record index
 * also picks the adapter and its cache slot. Monitors, cached devices and the log path outlive a
 * single test, so the fixture resets them after each of its tests. The log is read back as text to
 * prove how often something happened, not just that it did.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/log_sink.h"
#include "direct_d3d.h"
#include "display_log.h"
#include "glimra.h"
#include "test_util.h"
#include "window/testing/placed_window.h"

namespace glimra {
namespace {

// The log path is cleared before the folder is removed, so that a later message is not aimed at a
// deleted folder.
struct DisplayLib : ::testing::Test {
    void SetUp() override {
        dir = test::scratch_dir();
        display_log_set_path(dir + "/Glimra.log");
    }
    void TearDown() override {
        DisplayUninit();
        window::set_monitors({});
        display_log_set_path("");
        test::run("rm -rf " + dir);
    }
    std::string log_text() const {
        auto d = test::read_file(dir + "/Glimra.log");
        return std::string(d.begin(), d.end());
    }
    // Restarts one character after each match, so overlapping matches count too: "aa" is found
    // twice in "aaa".
    static size_t count(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
        return n;
    }
    // The second monitor touches the right edge of the first and is 3200 - 1920 = 1280 wide and
    // 1024 high; the expected numbers in the tests come from these rectangles.
    void two_monitors() {
        window::set_monitors(
            {{window::Rect{0, 0, 1920, 1080}, true}, {window::Rect{1920, 0, 3200, 1024}, false}});
    }
    std::string dir;
};

TEST_F(DisplayLib, MonitorTableListsThePrimaryDriverThenEachMonitor) {
    ASSERT_EQ(DisplayInit(), 0);
    ST_MONITOR_INFO m[4];
    // The fill pattern makes an entry the call did not write recognisable afterwards.
    std::memset(m, 0xEE, sizeof m);
    ASSERT_EQ(DDGetMonitorInfo(m, 4), 2);
    EXPECT_EQ(m[0].hMonitor, nullptr);
    EXPECT_EQ(m[0].index, 0);
    EXPECT_STREQ(m[0].deviceName, "display");
    const DisplayGuid zero{};
    EXPECT_EQ(std::memcmp(&m[0].guid, &zero, sizeof zero), 0);
    EXPECT_EQ(m[0].rcMonitor.right, 1920);
    EXPECT_EQ(m[0].rcMonitor.bottom, 1080);
    EXPECT_EQ(m[1].hMonitor, window::monitor_handle(0));
    EXPECT_EQ(m[1].index, 1);
    EXPECT_STREQ(m[1].deviceName, "\\\\.\\DISPLAY1");
    EXPECT_NE(std::memcmp(&m[1].guid, &zero, sizeof zero), 0);
    EXPECT_EQ(m[2].index, int32_t(0xEEEEEEEE));  // nothing past the count

    two_monitors();
    std::memset(m, 0xEE, sizeof m);
    EXPECT_EQ(DDGetMonitorInfo(m, 1), 3);  // all devices counted, one written
    EXPECT_EQ(m[1].index, int32_t(0xEEEEEEEE));
    // The card count includes the driver's record, the screen counts do not: 1 + 2 against 2.
    EXPECT_EQ(GetCardCount(), 3);
    EXPECT_EQ(GetScreenCount(), 2);
    EXPECT_EQ(GetScreenCountEx(), 2);
    EXPECT_NE(log_text().find("==display=="), std::string::npos);
}

TEST_F(DisplayLib, ScreenRectsAndDisplayChannels) {
    // There is no DisplayInit in this test: rectangles and channels must be available without it.
    two_monitors();
    RECT r{-1, -1, -1, -1};
    GetScreenRect(1, &r);
    EXPECT_EQ(r.left, 1920);
    EXPECT_EQ(r.right, 3200);
    EXPECT_EQ(r.bottom, 1024);
    RECT untouched{7, 7, 7, 7};
    // With two monitors the valid indexes are 0 and 1, so 2 is the first one past the end. A
    // refused index must leave the caller's rectangle as it was.
    for (long bad : {-1L, 2L, 99L}) {
        GetScreenRect(bad, &untouched);
        EXPECT_EQ(untouched.left, 7);
    }
    // There is no result to compare; the test only has to get past this call.
    GetScreenRect(0, nullptr);

    EXPECT_EQ(GetDisplayChannelInfo(nullptr, nullptr), -1);
    std::vector<ST_DISPLAY_CHANNEL> seen;
    // The lambda captures nothing so that it converts to a plain function pointer; the vector
    // travels through the user argument instead. Each record is copied, so the checks below do not
    // depend on the pointer after the callback returns.
    auto cb = [](ST_DISPLAY_CHANNEL* const rec, void* user) {
        static_cast<std::vector<ST_DISPLAY_CHANNEL>*>(user)->push_back(*rec);
    };
    EXPECT_EQ(GetDisplayChannelInfo(cb, &seen), 2);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].index, 1);
    EXPECT_EQ(seen[1].hasSettings, 1);
    EXPECT_EQ(seen[1].rcDisplay.left, 1920);
    EXPECT_EQ(std::u16string(seen[1].deviceName), u"\\\\.\\DISPLAY2");
}

TEST_F(DisplayLib, FindMonitorByWindow) {
    two_monitors();
    ASSERT_EQ(DisplayInit(), 0);
    // Columns 2000 to 2400 lie inside the second monitor's 1920 to 3200, while 9000 is beyond both
    // monitors.
    auto on_second = window::create<window::PlacedWindow>(window::Rect{2000, 100, 2400, 400});
    auto nowhere = window::create<window::PlacedWindow>(window::Rect{9000, 9000, 9100, 9100});
    ST_MONITOR_INFO* m = FindMonitorByWndEx(on_second->handle());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->index, 2);
    EXPECT_EQ(m->rcMonitor.left, 1920);
    // The same monitor has two numbers: record index 2 in the table, but handle 1 in the window
    // layer, which does not count the driver's record.
    EXPECT_EQ(FindMonitorByWnd(on_second->handle()), window::monitor_handle(1));
    // A window on no monitor gets the primary display driver's record.
    ST_MONITOR_INFO* p = FindMonitorByWndEx(nowhere->handle());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->index, 0);
    // Record 0 carries a null handle, so this agrees with the record found above.
    EXPECT_EQ(FindMonitorByWnd(nowhere->handle()), nullptr);
}

TEST_F(DisplayLib, DeviceCacheKeepsOneDevicePerMonitorInsideItsSlots) {
    // Before the monitor table is read there is no record to choose an adapter from.
    EXPECT_EQ(GetD3DDevice(nullptr), nullptr);
    two_monitors();
    ASSERT_EQ(DisplayInit(), 0);
    ST_MONITOR_INFO m[3];
    ASSERT_EQ(DDGetMonitorInfo(m, 3), 3);
    auto* first = static_cast<SurfaceDevice*>(GetD3DDevice(nullptr));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->adapter(), 0);  // no monitor given: the first record
    EXPECT_EQ(first->back_buffer_width(), 1920);
    EXPECT_EQ(first->back_buffer_height(), 1080);
    // A null monitor and record 0 must share one slot, otherwise a second device would be made for
    // the same adapter.
    EXPECT_EQ(GetD3DDevice(&m[0]), first);  // cached
    auto* second = static_cast<SurfaceDevice*>(GetD3DDevice(&m[2]));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->adapter(), 2);  // a record's index names the adapter
    EXPECT_EQ(second->back_buffer_width(), 1280);
    EXPECT_EQ(count(log_text(), "DXVA2 (Memory surface device, adapter 2, vendor 0(Unknown)"), 1u);
    ST_MONITOR_INFO far = m[0];
    // The index comes from the caller's record and selects a slot, so values past the slots and
    // below zero must be refused before they are used.
    for (int index : {64, 1000, -1}) {
        far.index = index;
        EXPECT_EQ(GetD3DDevice(&far), nullptr);
    }
    EXPECT_EQ(GetD3DDevice2(nullptr), nullptr);
    // A monitor whose back buffer cannot be made fails once and stays failed.
    ST_MONITOR_INFO empty = m[1];
    // Only the rectangle is changed; index 1 stays, so the failure is recorded in the slot that
    // the real record uses next.
    empty.rcMonitor = RECT{0, 0, 0, 0};
    EXPECT_EQ(GetD3DDevice(&empty), nullptr);
    // The record is good this time, yet the slot remembers the failure. The single log line below
    // shows that no second attempt was made.
    EXPECT_EQ(GetD3DDevice(&m[1]), nullptr);
    EXPECT_EQ(count(log_text(), "IDirect3D9_CreateDevice failed"), 1u);
    EXPECT_EQ(DisplayUninit(), 0);
    ASSERT_EQ(DisplayInit(), 0);
    EXPECT_NE(GetD3DDevice(&m[1]), nullptr);  // emptied slot: made again
}

TEST(DisplayVendor, NamesByPciId) {
    // 0x10DF is one above NVIDIA's id, which shows that the match is exact and not by range.
    const std::pair<uint32_t, const char*> cases[] = {
        {0x1002, "ATI"},         {0x10DE, "NVIDIA"}, {0x1106, "VIA"},     {0x8086, "Intel"},
        {0x5333, "S3 Graphics"}, {0, "Unknown"},     {0x10DF, "Unknown"},
    };
    for (const auto& [id, name] : cases) EXPECT_STREQ(vendor_name(id), name) << id;
}

TEST_F(DisplayLib, InstalledSinkTakesThePlaceOfTheFile) {
    std::vector<std::string> lines;
    // The sink holds a reference to the local vector, so it has to be removed before the test
    // returns.
    display_log_set_sink(
        base::make_log_sink([&](const base::LogRecord& r) { lines.push_back(r.text); }));
    display_log("card %d lost", 2);
    display_log_set_sink(nullptr);
    // The sink gets the formatted text alone, without the line break and time that the file puts
    // in front.
    EXPECT_EQ(lines, std::vector<std::string>{"card 2 lost"});
    EXPECT_EQ(log_text(), "");
    display_log("back");
    // The bracket closes the time stamp, so this match shows that the file format is back along
    // with the message.
    EXPECT_NE(log_text().find("] back"), std::string::npos);
}

TEST_F(DisplayLib, LogLinesRotationAndConcurrentWriters) {
    display_log("display card input param error[%d, %d]", 3, -4);
    std::string text = log_text();
    EXPECT_TRUE(
        std::regex_match(text, std::regex("\r\n\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\] "
                                          "display card input param error\\[3, -4\\]")))
        << text;

    // Exactly 10 MiB is appended to; one byte more and the next message moves it.
    const std::string path = dir + "/Glimra.log";
    // Growing the file by truncate gives the exact limit, 10 * 1024 * 1024 bytes, without logging
    // that much.
    ASSERT_EQ(::truncate(path.c_str(), 10485760), 0);
    display_log("a");
    EXPECT_FALSE(test::exists(path + ".bak"));
    auto size = test::read_file(path).size();
    EXPECT_GT(size, 10485760u);
    // The previous message took the file over the limit, so it must be moved before this one is
    // written: the .bak keeps the earlier size and the new file holds just this line.
    display_log("b");
    EXPECT_EQ(test::read_file(path + ".bak").size(), size);
    EXPECT_LT(test::read_file(path).size(), 100u);

    ::unlink(path.c_str());
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t)
        writers.emplace_back([t] {
            // Eight threads with 100 messages each make the 800 lines expected below. The closing
            // word lets the check notice a line that was cut short.
            for (int i = 0; i < 100; ++i) display_log("writer %d message %d end", t, i);
        });
    for (auto& w : writers) w.join();
    text = log_text();
    EXPECT_EQ(count(text, "\r\n["), 800u);
    // Counting line starts alone would miss text mixed inside a line; this pattern needs the
    // start, the time and the whole message in one piece.
    std::regex line("\r\n\\[[^\\]]+\\] writer \\d message \\d+ end");
    size_t whole = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it) ++whole;
    EXPECT_EQ(whole, 800u);
}

}  // namespace
}  // namespace glimra
