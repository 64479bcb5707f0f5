// A playback pane's record download list against the simulated device: the
// pane's search fills it, ticked rows download one at a time (each file
// checked with ffprobe), a stop midway leaves no file under a final name, a
// queued row stopped while another downloads, refused and too long starts,
// reports of an earlier start, and playing a row. The test thread plays the
// GUI thread: it hands the list its messages and its 500 ms timer ticks.
#include <sys/stat.h>

#include <filesystem>

#include "base/testing/files_below.h"
#include "base/testing/wait_until.h"
#include "download_clip.h"
#include "file_downloader.h"
#include "file_names.h"
#include "playback_fixture.h"
#include "rec_file_down.h"
#include "testing/test_clips.h"

namespace pbtest {
namespace {

namespace fs = std::filesystem;
using ::playback::CRecFileDown;
using ::playback::kDownIdle;
using ::playback::kDownQueued;
using ::playback::kDownRunning;

std::string LocalText(time_t t) {
    struct tm tm {};
    localtime_r(&t, &tm);
    char out[32];
    strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &tm);
    return out;
}

int refuse_start(NET_CU_HANDLE, _NET_CU_DOWNLOAD_INFO*, NET_CU_HANDLE*) { return 0; }

class RecDown : public PlaybackTest {
protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        ASSERT_GT(data.start(), 0);
        // The device's data side serves the downloads, its RTSP side the playbacks.
        if (!play_side) set_media_port(data.port());
        const auto frames = DownloadClip();
        ASSERT_FALSE(frames.empty());
        for (const char* name : {"a", "b", "c"}) data.add_recording(name, frames, 320, 240);
        data.set_chunk(4000);
        dev.set_recordings(0, {{2, uint32_t(day + 3600), uint32_t(day + 3603), "a"},
                               {2, uint32_t(day + 7200), uint32_t(day + 7203), "b"},
                               {4, uint32_t(day + 9000), uint32_t(day + 9003), "c"}});
        root = fs::path(files_dir) / "down";
        events = window::create<window::RecordingWindow>(window::Size{16, 16}, 1);
        AddOnline();
        pb->SetWndChannel(0, 1, 101);
        PumpAll();  // the search runs on the request worker
        ASSERT_EQ(pb->time_line().GetSpanCount(0), 3);
    }
    void TearDown() override {
        list.reset();
        data.stop();
        fs::remove_all(root);
        PlaybackTest::TearDown();
    }
    void MakeList(files::DownloadCalls calls = {}) {
        CRecFileDown::Hooks hooks;
        hooks.download_folder = [this] { return root.string() + "/"; };
        hooks.file_notice = [this](int kind, const std::string& path) {
            saved.push_back({kind, path});
        };
        hooks.balloon = [this](int text) { balloons.push_back(text); };
        list = std::make_unique<CRecFileDown>(0, *pb, events->handle(), std::move(hooks), calls);
        list->ShowRecordList();
    }
    // The GUI thread's share for the list: its messages, and a timer tick.
    bool Downloads(const std::function<bool()>& done, int ms = 30000) {
        return Until(
            [&] {
                auto msgs = events->messages();
                for (; handled < msgs.size(); ++handled)
                    list->HandleMessage(msgs[handled].msg, msgs[handled].wparam,
                                        msgs[handled].lparam);
                list->OnTimer();
                return done();
            },
            ms);
    }
    std::string State(int row) const { return list->rows()[size_t(row)].texts[4]; }
    int32_t Stored(int row) const {
        return pb->time_line().row(0).records[size_t(row)].download_state;
    }
    std::string Target(int row, const char* suffix = "") const {
        const auto& r = pb->time_line().row(0).records[size_t(row)].item;
        return root.string() + "/127.0.0.1/CH1/" + files::TimeDigits(r.BeginTime) + "-" +
               files::TimeDigits(r.EndTime) + suffix + ".mp4";
    }
    bool Idle() const {
        for (const auto& r : list->rows())
            if (r.data != kDownIdle) return false;
        return !list->active();
    }

    bool play_side = false;
    devsim::DataServer data;
    fs::path root;
    std::shared_ptr<window::RecordingWindow> events;
    size_t handled = 0;
    std::unique_ptr<CRecFileDown> list;
    std::vector<std::pair<int, std::string>> saved;
    std::vector<int> balloons;
};

TEST_F(RecDown, SizeTextIsInMegabytesWithTwoDecimals) {
    EXPECT_EQ(::playback::SizeInMegabytes(1610612736), "1536.00M");
    EXPECT_EQ(::playback::SizeInMegabytes(0), "0.00M");
    EXPECT_EQ(::playback::SizeInMegabytes(0xFFFFFFFF), "4096.00M");
}

// The rows mirror the pane's records; three ticked rows download one after
// the other under their names, each announced, and a second download of the
// same record keeps the first file.
TEST_F(RecDown, TickedRowsDownloadOneAtATime) {
    MakeList();
    ASSERT_EQ(list->rows().size(), 3u);
    EXPECT_EQ(list->title(), "Download sim 1-CH1");
    const auto& r0 = list->rows()[0];
    EXPECT_EQ(r0.texts[1], "1");
    EXPECT_EQ(r0.texts[2], LocalText(day + 3600));
    EXPECT_EQ(State(0), "Waiting");
    EXPECT_EQ(r0.texts[6] + ".mp4", Target(0));

    list->OnStartDownload({0, 1, 2});
    EXPECT_EQ(State(0), "Downloading");  // the first queued while nothing runs
    EXPECT_EQ(State(1), "Queued");
    EXPECT_EQ(State(2), "Queued");
    EXPECT_EQ(Stored(2), kDownQueued);
    list->OnTimer();
    EXPECT_EQ(list->active_row(), 0);
    EXPECT_EQ(Stored(0), kDownRunning);
    list->OnTimer();
    EXPECT_EQ(list->rows()[1].data, kDownQueued);  // one at a time

    // Filled again meanwhile, the rows keep their states.
    list->ShowRecordList();
    EXPECT_EQ(list->rows()[0].data, kDownRunning);
    EXPECT_EQ(list->rows()[2].data, kDownQueued);

    ASSERT_TRUE(Downloads([&] { return saved.size() == 3 && Idle(); }));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(State(i), "Finished");
        EXPECT_EQ(Stored(i), kDownIdle);
        EXPECT_EQ(saved[size_t(i)], std::make_pair(2, Target(i)));
        EXPECT_NEAR(testclips::probe_duration(Target(i)), 3.0, 0.1) << Target(i);
    }
    EXPECT_EQ(base::testing::files_below(root).size(), 3u);  // nothing hidden left behind
    list->ShowRecordList();
    EXPECT_EQ(State(0), "Waiting");  // an ended download is idle again

    list->OnStartDownload({0});
    ASSERT_TRUE(Downloads([&] { return saved.size() == 4 && Idle(); }));
    EXPECT_EQ(saved.back().second, Target(0, "_2"));
    EXPECT_NEAR(testclips::probe_duration(Target(0, "_2")), 3.0, 0.1);
}

// A queued row stopped while another downloads goes back to idle and the
// download goes on; the running row stopped midway leaves no file at all.
TEST_F(RecDown, StopsLeaveNoFileUnderAFinalName) {
    data.set_fault(devsim::DataServer::Fault::Slow);
    MakeList();
    list->OnStartDownload({0, 1});
    list->OnTimer();
    ASSERT_TRUE(Downloads([&] { return State(0).back() == '%'; }));  // progress came
    // A new speed reaches the running download when its row is ticked.
    list->OnSelchangeSpeed(5, {1});
    list->OnSelchangeSpeed(4, {0, 1});
    EXPECT_TRUE(base::testing::wait_until(
        [&] { return !data.speeds().empty() && data.speeds().back() == 5; },
        std::chrono::seconds(10)));
    const auto speeds = data.speeds();
    EXPECT_EQ(std::count(speeds.begin(), speeds.end(), 6), 0);
    list->OnStopDownload({1});
    EXPECT_EQ(State(1), "Waiting");
    EXPECT_EQ(Stored(1), kDownIdle);
    EXPECT_EQ(list->active_row(), 0);
    EXPECT_EQ(list->rows()[0].data, kDownRunning);

    list->OnStopDownload({0});
    EXPECT_TRUE(Idle());
    EXPECT_EQ(State(0), "Waiting");
    EXPECT_EQ(Stored(0), kDownIdle);
    EXPECT_FALSE(fs::exists(Target(0)));
    EXPECT_EQ(base::testing::files_below(root), std::vector<std::string>{});
    Wait(300);  // nothing of the stopped download reaches the list
    Downloads([] { return false; }, 100);
    EXPECT_TRUE(saved.empty());
    EXPECT_EQ(State(0), "Waiting");

    // The manager's stop for the pane ends queued and running rows alike.
    list->OnStartDownload({0, 1, 2});
    list->OnTimer();
    ASSERT_TRUE(Downloads([&] { return State(0).back() == '%'; }));
    list->StopAll();
    EXPECT_TRUE(Idle());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Stored(i), kDownIdle);
    EXPECT_EQ(base::testing::files_below(root), std::vector<std::string>{});
}

TEST_F(RecDown, RefusedAndTooLongStartsLeaveTheRowIdle) {
    files::DownloadCalls calls;
    calls.start_record = &refuse_start;
    MakeList(calls);
    list->OnStartDownload({0, 1});
    ASSERT_TRUE(Downloads([&] { return Idle(); }, 10000));
    // No handle: the start itself failed.
    EXPECT_EQ(State(0), "Download failed: the download could not start");
    EXPECT_EQ(State(1), "Download failed: the download could not start");  // the next one too
    EXPECT_TRUE(saved.empty());

    // A folder that makes the target 260 bytes or more.
    root = root / std::string(250, 'd');
    MakeList();
    list->OnStartDownload({2});
    list->OnTimer();
    EXPECT_TRUE(Idle());
    EXPECT_EQ(State(2), "Waiting");
    EXPECT_EQ(balloons, std::vector<int>{::playback::kTextPathTooLong});
    EXPECT_FALSE(fs::exists(root));
    root = root.parent_path();
}

// A failure of the device's data side says why in words; a report of an
// earlier start never touches the running one.
TEST_F(RecDown, FailuresSayWhyAndStaleReportsAreDropped) {
    data.set_fault(devsim::DataServer::Fault::Drop);
    MakeList();
    list->OnStartDownload({0});
    ASSERT_TRUE(Downloads([&] { return Idle(); }));
    EXPECT_EQ(State(0), "Download failed: the connection was lost");
    EXPECT_TRUE(saved.empty());
    EXPECT_EQ(base::testing::files_below(root), std::vector<std::string>{});

    data.set_fault(devsim::DataServer::Fault::Slow);
    list->OnStartDownload({1});
    list->OnTimer();
    ASSERT_EQ(list->active_row(), 1);
    EXPECT_TRUE(list->HandleMessage(::playback::WM_RECDOWN_ENDED, 0, 1));  // the first start's
    EXPECT_EQ(list->active_row(), 1);
    EXPECT_TRUE(saved.empty());
    list->StopAll();
}

class RecDownPlay : public RecDown {
protected:
    RecDownPlay() { play_side = true; }
};

// Play: the pane plays the row's record from its begin.
TEST_F(RecDownPlay, PlayingARowStartsThePaneAtItsRecord) {
    MakeList();
    EXPECT_FALSE(list->PlayRow(5));
    ASSERT_TRUE(list->PlayRow(1));
    ASSERT_TRUE(Until([&] { return Playing(0); }));
    EXPECT_TRUE(
        Shows(0, [&](const devsim::TimeCode& c) { return c.second >= uint64_t(day + 7200); }));
    EXPECT_EQ(pb->pane(0).record_type, 2);
}

}  // namespace
}  // namespace pbtest
