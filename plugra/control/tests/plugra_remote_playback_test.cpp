// Remote playback and the local record play of the control, with the suite's main window
// (offscreen). The search worker's hand-over is fed with made-up result pages; the flows
// against a simulated device are the host's Chromium test.
#include "plugra_remote_playback.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "codec/testing/test_clips.h"
#include "lantra.h"
#include "main_dlg.h"
#include "main_playback.h"
#include "plugra_ctrl.h"
#include "plugra_live.h"
#include "storage_folder.h"
#include "ctrl_fixture.h"
#include "ui/tests/ui_test_app.h"
#include "ui/ui_window.h"

namespace {

using plugra::Variant;

time_t at(int hour, int minute, int second, int day = 17) {
    return plugra::MakeLocalTime(2026, 12, day, hour, minute, second);
}

p2p_record_item_t item(time_t start, time_t end) {
    p2p_record_item_t r{};
    r.start_ms = uint64_t(start) * 1000;
    r.end_ms = uint64_t(end) * 1000;
    return r;
}

TEST(RemotePlaybackDay, DatesCarryOverAsTheLocalTimeConversionDoes) {
    const struct {
        int year, month, day;
        int want_year, want_month, want_day;
    } cases[] = {
        {2026, 12, 17, 2026, 12, 17},
        {2026, 13, 5, 2027, 1, 5},  // month 13: January of the next year
        {2026, 3, 0, 2026, 2, 28},  // day 0: the last day of the month before
        {2024, 3, 0, 2024, 2, 29},  // ... in a leap year
        {2026, 1, 32, 2026, 2, 1},
    };
    for (const auto& c : cases) {
        const plugra::SearchDay d = plugra::MakeSearchDay(c.year, c.month, c.day);
        EXPECT_EQ(d.year, c.want_year) << c.year << "-" << c.month << "-" << c.day;
        EXPECT_EQ(d.month, c.want_month) << c.year << "-" << c.month << "-" << c.day;
        EXPECT_EQ(d.day, c.want_day) << c.year << "-" << c.month << "-" << c.day;
        EXPECT_EQ(d.start, plugra::MakeLocalTime(c.want_year, c.want_month, c.want_day, 0, 0, 0));
        EXPECT_EQ(d.end, plugra::MakeLocalTime(c.want_year, c.want_month, c.want_day, 23, 59, 59));
    }
}

TEST(RemotePlaybackDay, PositionStaysOnTheSearchedDay) {
    const plugra::SearchDay d = plugra::MakeSearchDay(2026, 12, 17);
    EXPECT_EQ(plugra::DayPosition(d, at(10, 20, 30)), (plugra::TlTime{10, 20, 30}));
    // A recording that began the day before, or runs past midnight.
    EXPECT_EQ(plugra::DayPosition(d, at(23, 0, 0, 16)), (plugra::TlTime{0, 0, 0}));
    EXPECT_EQ(plugra::DayPosition(d, at(0, 0, 5, 18)), (plugra::TlTime{23, 59, 59}));
    EXPECT_EQ(plugra::DayPosition(d, d.end), (plugra::TlTime{23, 59, 59}));
}

TEST(RemotePlaybackDay, NextResultIsBounded) {
    EXPECT_EQ(plugra::NextResultAfterEnd(0, 3), 1);
    EXPECT_EQ(plugra::NextResultAfterEnd(2, 3), -1);  // the last: nothing follows
    EXPECT_EQ(plugra::NextResultAfterEnd(-1, 3), -1);
    EXPECT_EQ(plugra::NextResultAfterEnd(7, 3), -1);
    const std::vector<plugra::RecordRange> r = {{1000'000, 1100'000}, {2000'000, 2100'000}};
    EXPECT_EQ(plugra::NextResultAfterTime(r, 1050), 1);
    EXPECT_EQ(plugra::NextResultAfterTime(r, 2050), -1);  // held by the last
    EXPECT_EQ(plugra::NextResultAfterTime(r, 500), -1);   // held by none
    EXPECT_EQ(plugra::NextResultAfterTime({}, 500), -1);
}

TEST(RemotePlaybackDay, AtMostTheTableOfResults) {
    auto page = std::make_unique<p2p_record_page_t>();
    page->count = 4000;  // the device found more than the table holds
    page->items[P2P_RECORD_PAGE_ITEMS - 1] = item(5, 6);
    const auto results = plugra::TakeResults(*page);
    ASSERT_EQ(results.size(), size_t(P2P_RECORD_PAGE_ITEMS));
    EXPECT_EQ(results.back().start_ms, 5000u);
    page->count = 2;
    EXPECT_EQ(plugra::TakeResults(*page).size(), 2u);
}

class RemotePlaybackTest : public ::testing::Test {
protected:
    void SetUp() override {
        test_app();
        folder = test_folder("plugra_rp_");
        std::filesystem::create_directories(folder / "store");
        plugra::plugra_use_main_dlg(PLUGRA_DATA_DIR);
        CPlugraCtrl::Options o;
        o.settings_folder = folder.string();
        o.login_wait_ms = 300;
        ctrl = make_ctrl(o, fired);
        ctrl->widget()->resize(900, 640);
        call("SetControlWidthAndHeight", {898, 640});
    }
    void TearDown() override {
        ctrl.reset();
        CPlugraCtrl::set_main_window_factory(nullptr);
        if (client) unsetenv("NEWP2P_CONFIG");
        std::filesystem::remove_all(folder);
    }
    Variant call(const char* name, std::vector<Variant> args = {}) {
        Variant r;
        EXPECT_EQ(ctrl->Invoke(name, args, &r), "") << name;
        return r;
    }
    plugra::CMainDlg* dlg() { return ctrl->main_window()->Dlg(); }
    plugra::CVideoRecordTimeCtrl* line() {
        auto* tl = dynamic_cast<plugra::CDlgPlaybackTimeSlider*>(dlg()->Playback()->Child(11));
        return tl ? tl->time_line() : nullptr;
    }
    // A search in play type 4 whose log-in wait ends (no platform): -11, no search event.
    uint64_t SearchWithoutPlatform() {
        call("SearchPlaybackVideo");
        ui::pump_until([&] { return !fired.empty(); }, 10000);
        EXPECT_EQ(fired.size(), 1u);
        if (!fired.empty()) {
            EXPECT_EQ(fired[0].name, "GetPlayStatus");
            EXPECT_EQ(fired[0].arg, Variant(int32_t(-11)));
        }
        fired.clear();
        std::lock_guard lock(ctrl->remote_playback().mutex);
        return ctrl->remote_playback().generation;
    }
    void Deliver(uint64_t generation, const std::vector<p2p_record_item_t>& items,
                 uint32_t count = 0) {
        auto page = std::make_unique<p2p_record_page_t>();
        std::copy(items.begin(), items.end(), page->items);
        page->count = count ? count : uint32_t(items.size());
        ctrl->DeliverSearch(generation, page.get());
        ui::pump_until([&] { return !fired.empty(); }, 10000);
    }
    // The control's own P2P client (no platform answers on loopback): local files open.
    void MakeClient() {
        const std::string ini = (folder / "newp2p.ini").string();
        std::ofstream(ini) << "platform_id=PLAT-000001-ABCDE\nkey=8133920567\n";
        setenv("NEWP2P_CONFIG", ini.c_str(), 1);
        call("SetNEWP2P_LoginPathformPram", {std::string("op"), std::string("127.0.0.1")});
        call("StartNewp2p");
        client = plugra_p2p_handle() != nullptr;
        ASSERT_TRUE(client);
    }
    std::filesystem::path folder;
    std::vector<Fired> fired;
    std::unique_ptr<CPlugraCtrl> ctrl;
    bool client = false;
};

// A day's results: the table, one span each on the time line, FinishSearch(1), the first
// result plays; the picked date is the searched day.
TEST_F(RemotePlaybackTest, ResultsBecomeSpansAndTheFirstPlays) {
    call("SelectType", {4});
    call("SetSearchParam", {std::string(), 1, 0, 2026, 12, 17, 0});
    const uint64_t g = SearchWithoutPlatform();
    ASSERT_NE(line(), nullptr);
    const std::vector<p2p_record_item_t> items = {
        item(at(1, 0, 0), at(1, 10, 0)),
        item(at(23, 30, 0, 16), at(0, 30, 0)),  // began the day before
        item(at(12, 0, 0), at(12, 5, 0))};
    Deliver(g, items);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].name, "FinishSearch");
    EXPECT_EQ(fired[0].arg, Variant(int32_t(1)));
    const plugra::RemotePlayback& rp = ctrl->remote_playback();
    ASSERT_EQ(rp.results.size(), 3u);
    EXPECT_EQ(rp.results[2].start_ms, items[2].start_ms);
    EXPECT_EQ(rp.current, 0);
    EXPECT_EQ(rp.span_of_result, (std::vector<int>{0, 1, 2}));
    ASSERT_EQ(line()->GetSpanCount(0), 3);
    plugra::RecSpanBlock span{};
    ASSERT_TRUE(line()->GetSpan(&span, 0, 1));
    EXPECT_EQ(span.start.hour, 0);  // the part on the searched day
    EXPECT_EQ(span.end.hour, 0);
    EXPECT_EQ(span.end.minute, 30);
    const time_t picked = line()->GetClickedTime();
    std::tm tm{};
    localtime_r(&picked, &tm);
    EXPECT_EQ(tm.tm_mday, 17);
    EXPECT_EQ(tm.tm_mon + 1, 12);
    // No client: the play does not start, so no position moves.
    EXPECT_EQ(dlg()->RemoteHandle(), nullptr);
    fired.clear();

    // A newer search makes the old results and spans go; a stale hand-over is dropped.
    call("SetSearchParam", {std::string(), 1, 0, 2026, 13, 0, 0});
    const uint64_t g2 = SearchWithoutPlatform();
    EXPECT_EQ(line()->GetSpanCount(0), 0);
    EXPECT_TRUE(ctrl->remote_playback().results.empty());
    EXPECT_EQ(rp.day.month, 12);  // 2026-13-00 is 2026-12-31
    EXPECT_EQ(rp.day.day, 31);
    ctrl->DeliverSearch(g, nullptr);  // the old generation
    Deliver(g2, {});
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].name, "FinishSearch");
    EXPECT_EQ(fired[0].arg, Variant(int32_t(0)));  // and not SearchFailed from the old one
    EXPECT_EQ(line()->GetSpanCount(0), 0);
    EXPECT_EQ(ctrl->remote_playback().current, -1);
}

// A failed search tells the page SearchFailed; a day of 4000 recordings keeps 3072 results
// and as many spans as the time line holds.
TEST_F(RemotePlaybackTest, FailedAndFullSearches) {
    call("SelectType", {4});
    call("SetSearchParam", {std::string(), 1, 0, 2026, 12, 17, 0});
    uint64_t g = SearchWithoutPlatform();
    ctrl->DeliverSearch(g, nullptr);
    ui::pump_until([&] { return !fired.empty(); }, 10000);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].name, "SearchFailed");
    fired.clear();

    g = SearchWithoutPlatform();
    std::vector<p2p_record_item_t> items;
    for (int i = 0; i < P2P_RECORD_PAGE_ITEMS; ++i)
        items.push_back(item(at(0, 0, 0) + i * 28, at(0, 0, 0) + i * 28 + 20));
    Deliver(g, items, 4000);
    const plugra::RemotePlayback& rp = ctrl->remote_playback();
    EXPECT_EQ(rp.results.size(), size_t(P2P_RECORD_PAGE_ITEMS));
    EXPECT_EQ(line()->GetSpanCount(0), int(plugra::kTlMaxSpans));
    EXPECT_EQ(rp.span_of_result[plugra::kTlMaxSpans - 1], int(plugra::kTlMaxSpans) - 1);
    EXPECT_EQ(rp.span_of_result[plugra::kTlMaxSpans], -1);
}

// Status -12 moves on to the next result, never past the last; status 1024 moves to the
// result after the one holding the current play time.
TEST_F(RemotePlaybackTest, StatusesMoveOnWithinTheResults) {
    call("SelectType", {4});
    call("SetSearchParam", {std::string(), 1, 0, 2026, 12, 17, 0});
    const uint64_t g = SearchWithoutPlatform();
    const std::vector<p2p_record_item_t> items = {item(at(1, 0, 0), at(1, 10, 0)),
                                                  item(at(2, 0, 0), at(2, 10, 0)),
                                                  item(at(3, 0, 0), at(3, 10, 0))};
    Deliver(g, items);
    fired.clear();
    plugra::RemotePlayback& rp = ctrl->remote_playback();
    ASSERT_EQ(rp.current, 0);
    // A status from the client's side, then an end marker (twice: the main window's seek is
    // posted while the first is handled, and runs before the second).
    auto status = [&](int s) {
        plugra::p2p::status_callback()(nullptr, s, nullptr, ctrl->handle());
        for (int round = 0; round < 2; ++round) {
            const size_t n = fired.size();
            plugra::on_control(ctrl->handle(), [](CPlugraCtrl& c) {
                window::post(c.handle(), PLUGRA_WM_PLAYSTATUS, 77, 0);
            });
            ui::pump_until([&] { return fired.size() > n; }, 10000);
        }
    };
    // Timer 103 of the main window moves the marker on from a seek's time (a second a tick).
    auto near = [](int got, int want) { return got >= want && got <= want + 10; };
    status(-12);
    EXPECT_EQ(rp.current, 1);
    EXPECT_PRED2(near, line()->position_seconds(0), 2 * 3600);
    status(-12);
    EXPECT_EQ(rp.current, 2);
    status(-12);  // the last ended: nothing starts
    EXPECT_EQ(rp.current, 2);
    EXPECT_PRED2(near, line()->position_seconds(0), 3 * 3600);

    dlg()->StopTimer(103);                      // its ticks would set the play time
    ctrl->SetCurrentPlaybackTime(at(1, 5, 0));  // inside result 0
    status(1024);
    EXPECT_EQ(rp.current, 1);
    dlg()->StopTimer(103);
    ctrl->SetCurrentPlaybackTime(at(3, 5, 0));  // inside the last
    status(1024);
    EXPECT_EQ(rp.current, 1);
    ctrl->SetCurrentPlaybackTime(at(9, 0, 0));  // inside none
    status(1024);
    EXPECT_EQ(rp.current, 1);
    for (const Fired& f : fired) EXPECT_EQ(f.arg, Variant(int32_t(77))) << f.name;

    // Outside play type 4 the statuses move nothing.
    call("SelectType", {1});
    status(-12);
    EXPECT_TRUE(ctrl->remote_playback().results.empty());
}

// Timer 12135 counts the seconds of the record playing from its start.
TEST_F(RemotePlaybackTest, PositionCountsFromTheRecordStart) {
    call("SelectType", {4});
    call("SetSearchParam", {std::string(), 1, 0, 2026, 12, 17, 0});
    Deliver(SearchWithoutPlatform(), {item(at(10, 0, 0), at(10, 10, 0))});
    plugra::RemotePlayback& rp = ctrl->remote_playback();
    rp.clock.Start();
    for (int i = 0; i < 3; ++i) ctrl->OnTimer(plugra::kTimerPlaybackPosition);
    EXPECT_EQ(rp.play_time.load(), at(10, 0, 3));  // 1, 2, 3
    EXPECT_EQ(line()->position_seconds(0), 10 * 3600 + 3);
}

// Timer 3 (a recording in play type 4) writes its time on the playback tool bar's record
// button.
TEST_F(RemotePlaybackTest, RecordButtonShowsTheRecordTime) {
    call("SelectType", {4});
    auto* tools = dynamic_cast<plugra::CDlgPlaybackPlayTools*>(dlg()->Playback()->Child(10));
    ASSERT_NE(tools, nullptr);
    for (int i = 0; i < 60; ++i) dlg()->OnTimer(3);
    EXPECT_EQ(tools->record_text(), "00:01:00");
}

// ReleaseRec ends a running search: the log-in wait ends at once, and nothing is told.
TEST_F(RemotePlaybackTest, ReleaseRecEndsARunningSearch) {
    ctrl.reset();
    CPlugraCtrl::Options o;
    o.settings_folder = folder.string();  // the log-in wait: 15 s
    ctrl = make_ctrl(o, fired);
    call("SelectType", {4});
    call("SearchPlaybackVideo");
    const auto started = std::chrono::steady_clock::now();
    call("ReleaseRec");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_FALSE(ctrl->remote_playback().search.joinable());
    ui::pump_until([&] { return !fired.empty(); }, 300);  // nothing comes late
    EXPECT_TRUE(fired.empty()) << fired[0].name;
}

// Outside play type 4 (P2P type 2) a search ends without any event.
TEST_F(RemotePlaybackTest, SearchOutsidePlayType4FiresNothing) {
    call("SelectType", {1});
    call("SearchPlaybackVideo");
    plugra::RemotePlayback& rp = ctrl->remote_playback();
    ui::pump_until(
        [&] {
            std::lock_guard lock(rp.mutex);
            return rp.delivered > 0;
        },
        10000);
    EXPECT_EQ(rp.delivered, 1);
    EXPECT_TRUE(fired.empty());
}

// ClickPicToPlay plays only a record inside the storage folder; the record plays with its
// length and position on the slider, and deleting it closes it first.
TEST_F(RemotePlaybackTest, LocalRecordPlaysAndIsClosedBeforeItIsDeleted) {
    const std::string clip =
        testclips::clip("plugra/record_2s.mp4",
                        "-f lavfi -i testsrc2=size=320x240:rate=25 -t 2 -pix_fmt yuv420p "
                        "-c:v libx264 -preset ultrafast -bf 0 -g 25");
    ASSERT_FALSE(clip.empty());
    const auto store = folder / "store";
    const auto day = store / "RecordFiles" / "2026-12-17";
    std::filesystem::create_directories(day);
    const auto record = day / "camT-101010-101012.avi";
    std::filesystem::copy_file(clip, record);
    const auto outside = folder / "camT-101010-101012.avi";
    std::filesystem::copy_file(clip, outside);
    ctrl->storage_folder().pick_folder = [&](QWidget*, const std::string&,
                                             plugra::StorageFolder::Done done) {
        done(store.string());
    };
    call("BrowseDir");
    ui::pump_until([&] { return !fired.empty(); }, 10000);  // the picked folder's event
    call("SetSavePathFile", {store.string()});
    fired.clear();
    call("SelectType", {2});
    MakeClient();

    for (const std::string& bad :
         {outside.string(), (day / ".." / ".." / ".." / "camT-101010-101012.avi").string(),
          std::string("RecordFiles/2026-12-17/camT-101010-101012.avi")}) {
        call("ClickPicToPlay", {bad});
        EXPECT_EQ(ctrl->LocalRecordFile(), "") << bad;
    }
    ui::pump_until([&] { return false; }, 200);
    EXPECT_EQ(dlg()->LocalFileHandle(), nullptr);

    // The page's "//" form of the path.
    std::string page_path = record.string();
    for (size_t i = 0; (i = page_path.find('/', i)) != std::string::npos; i += 2)
        page_path.insert(i, "/");
    call("ClickPicToPlay", {page_path});
    EXPECT_EQ(ctrl->LocalRecordFile(), std::filesystem::canonical(record).string());
    ui::pump_until([&] { return dlg()->LocalFileHandle() != nullptr; }, 10000);
    ASSERT_NE(dlg()->LocalFileHandle(), nullptr);
    ui::Window* slider = dlg()->Playback()->Child(7);
    ui::pump_until([&] { return slider->item_text(plugra::kIdLengthLabel) == "00:00:02"; }, 10000);
    EXPECT_EQ(slider->item_text(plugra::kIdLengthLabel), "00:00:02");
    ui::pump_until([&] { return slider->item_text(plugra::kIdPosLabel) == "00:00:01"; }, 10000);
    EXPECT_EQ(slider->item_text(plugra::kIdPosLabel), "00:00:01");
    // The page reads the position too (the clip lasts 2 s).
    const int32_t position = std::get<int32_t>(call("GetFileTotalTime"));
    EXPECT_GE(position, 1);
    EXPECT_LE(position, 2);

    call("DeleteFilePath", {page_path, std::string(), 0});
    EXPECT_EQ(dlg()->LocalFileHandle(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(record));
    EXPECT_TRUE(std::filesystem::exists(outside));
}

}  // namespace
