// A playback's reports come from inside the media stack (the play control, the player, the
// display card): with no lock of the stack held, so the caller's callback may call any export
// and wait for the pictures to go on. And a second thread of the caller may change the speed,
// take snapshots and record while the pictures flow (the thread sanitizer's rows).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "NET_CU_API.h"
#include "bodies/pt_settings_net.h"
#include "devsim.h"
#include "net_cu_login.h"
#include "net_cu_probe.h"
#include "record_server.h"
#include "window/testing/recording_window.h"
#include "base/testing/run_dir.h"
#include "base/testing/time_scale.h"
#include "base/testing/wait_until.h"

namespace {

using std::chrono::milliseconds;

constexpr uint32_t kT0 = 1714989600;

// Every report of the playback, in order; `during` runs inside the callback first.
struct Reports {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<int, int>> list;  // m
    std::function<void(int code, int value)> during;

    static void on(void* user, int code, int value) {
        auto* self = static_cast<Reports*>(user);
        if (self->during) self->during(code, value);
        std::lock_guard<std::mutex> g(self->m);
        self->list.push_back({code, value});
        self->cv.notify_all();
    }
    std::vector<int> values(int code) {
        std::lock_guard<std::mutex> g(m);
        std::vector<int> out;
        for (auto& [c, v] : list)
            if (c == code) out.push_back(v);
        return out;
    }
    bool wait(int code, size_t n = 1) {
        return base::testing::wait_until([&] { return values(code).size() >= n; },
                                         std::chrono::seconds(20));
    }
};

bool is_jpeg(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    unsigned char head[2] = {0, 0};
    const bool read = fread(head, 1, 2, f) == 2;
    fclose(f);
    return read && head[0] == 0xFF && head[1] == 0xD8;
}

class NetCuMediaLocks : public testing::Test {
protected:
    void SetUp() override {
        dir = base::testing::run_dir(SUITE_BINARY_DIR, "netcu_media_locks").string();
        ASSERT_GT(rec.start(), 0);
        ASSERT_GT(dev.start(), 0);
        _NET_DEV_SERVICECFG ports{dev.port(), rec.port(), 80, 1935};
        auto* b = reinterpret_cast<char*>(&ports);
        dev.set_param(5, 0, std::vector<char>(b, b + sizeof ports));
        dev.set_recordings(0, {{2, kT0, kT0 + 600, ""}});
        ASSERT_EQ(NET_CU_INIT(), 1);
        ASSERT_TRUE(login_online(dev.port(), &online, &device));
    }
    void TearDown() override {
        if (device) NET_CU_LOGOUT(device);
        NET_CU_RELEASE();
        dev.stop();
        rec.stop();
        std::filesystem::remove_all(dir);
    }
    // A playback of the device's recording into `window`, playing.
    NET_CU_HANDLE Play(window::RecordingWindow& window, Reports* reports) {
        _NET_CU_RECORD_PLAY_INFO p{};
        p.Channel = 0;
        p.BeginTime = kT0;
        p.EndTime = kT0 + 600;
        p.Window = window.handle();
        p.Callback = &Reports::on;
        p.User = reports;
        NET_CU_HANDLE h = 0;
        EXPECT_EQ(NET_CU_START_RECORD_PLAY(device, &p, &h), 1);
        EXPECT_TRUE(reports->wait(NET_CU_PLAYBACK_PLAYING));
        EXPECT_TRUE(window.wait_pictures(5, base::testing::scaled_ms(15000)));
        return h;
    }

    std::string dir;
    devsim::Device dev;
    devsim::RecordServer rec{dev};
    NET_CU_HANDLE device = 0;
    OnlineWait online;
};

// Two captures back to back on a paused playback: the second replaces the first, whose report
// (306, -1) comes from inside the second's capture. The caller's callback waits there for the
// pictures to go on (the playback resumed meanwhile) and then starts a local recording: the
// report holds none of the media stack's locks. With the display card's lock held across it,
// the pictures waited for the callback (and the recording's start took the play controls' lock
// under the card's, the order the stream's own drawing takes the other way round); with the
// player's channel lock held, the pictures were dropped.
TEST_F(NetCuMediaLocks, TwoCapturesBackToBackWhoseReportStartsALocalRecording) {
    auto window = window::create<window::RecordingWindow>(window::Size{176, 144}, 100);
    Reports reports;
    NET_CU_HANDLE h = 0;
    const std::string first = dir + "/first.jpg", second = dir + "/second.jpg";
    const std::string mp4 = dir + "/from_the_report.mp4";
    std::atomic<bool> replaced{false}, pictures_went_on{false};
    std::atomic<int> started{-99};
    reports.during = [&](int code, int value) {
        if (code != NET_CU_PLAYBACK_SNAPSHOT || value != -1 || replaced.exchange(true)) return;
        const size_t shown = window->picture_count();
        pictures_went_on = window->wait_pictures(shown + 3, base::testing::scaled_ms(6000));
        // Waited out, a drawing may be holding what a start needs until this returns.
        if (pictures_went_on) started = NET_CU_RECORD_START_LOCAL_RECORD(h, mp4.c_str(), 0, 128);
    };
    h = Play(*window, &reports);

    // Paused: what was queued is shown, then the picture holds and no fill serves a capture.
    NET_CU_PAUSE(h);
    size_t count = window->picture_count();
    ASSERT_TRUE(base::testing::wait_until(
        [&] {
            std::this_thread::sleep_for(milliseconds(base::testing::scaled_ms(400)));
            return std::exchange(count, window->picture_count()) == count;
        },
        std::chrono::seconds(20)));
    NET_CU_RECORD_CAPTURE(h, first.c_str());
    NET_CU_RECORD_CAPTURE(h, second.c_str());
    // The captures reach the display from threads of their own: one replaces the other.
    ASSERT_TRUE(base::testing::wait_until([&] { return replaced.load(); }));
    NET_CU_RESUME(h);
    ASSERT_TRUE(reports.wait(NET_CU_PLAYBACK_SNAPSHOT, 2));
    EXPECT_TRUE(pictures_went_on);
    EXPECT_EQ(started.load(), 1);
    std::vector<int> shots = reports.values(NET_CU_PLAYBACK_SNAPSHOT);
    std::sort(shots.begin(), shots.end());
    EXPECT_EQ(shots, (std::vector<int>{-1, 0}));
    EXPECT_NE(is_jpeg(first), is_jpeg(second));  // the capture that stood was written

    const size_t shown = window->picture_count();
    EXPECT_TRUE(window->wait_pictures(shown + 25, base::testing::scaled_ms(15000)));
    NET_CU_RECORD_STOP_LOCAL_RECORD(h);
    ASSERT_TRUE(reports.wait(NET_CU_PLAYBACK_RECORD_STOPPED));
    EXPECT_EQ(reports.values(NET_CU_PLAYBACK_RECORD_STOPPED), std::vector<int>{1});
    NET_CU_STOP_RECORD_PLAY(h);
    window->close();
    const netcu_test::Probe file = netcu_test::probe(mp4);
    EXPECT_EQ(file.codec, "h264");
    EXPECT_GE(file.frames, 20);
}

// While the pictures flow, a second thread of the caller changes the speed, takes snapshots
// (each waited for: its report comes from the picture that serves it) and starts and stops
// local recordings, round after round, and the caller's own thread asks the play state: every
// snapshot is written and reported once, every recording leaves its file, the device was asked
// for the last speed, and the pictures went on. Under the thread sanitizer this is the race row
// of the play control and the display with the playback's threads.
TEST_F(NetCuMediaLocks, SpeedSnapshotsAndLocalRecordingFromASecondThreadWhileFramesFlow) {
    auto window = window::create<window::RecordingWindow>(window::Size{176, 144}, 100);
    Reports reports;
    const NET_CU_HANDLE h = Play(*window, &reports);
    const int speeds[] = {4, 6, 3, 5};
    constexpr int kRounds = 8;
    std::vector<std::string> shots, recordings;
    std::atomic<bool> done{false};
    std::thread second([&] {
        for (int round = 0; round < kRounds; ++round) {
            NET_CU_SET_PLAY_SPEED(h, speeds[round % 4]);
            const std::string shot = dir + "/shot" + std::to_string(round) + ".jpg";
            shots.push_back(shot);
            NET_CU_RECORD_CAPTURE(h, shot.c_str());
            if (round % 2 == 0) {
                recordings.push_back(dir + "/rec" + std::to_string(round) + ".mp4");
                EXPECT_EQ(NET_CU_RECORD_START_LOCAL_RECORD(h, recordings.back().c_str(), 0, 128),
                          1);
            }
            EXPECT_TRUE(reports.wait(NET_CU_PLAYBACK_SNAPSHOT, shots.size())) << round;
            const size_t shown = window->picture_count();
            EXPECT_TRUE(window->wait_pictures(shown + 5, base::testing::scaled_ms(10000)));
            if (round % 2 == 1) {
                NET_CU_RECORD_STOP_LOCAL_RECORD(h);
                EXPECT_TRUE(reports.wait(NET_CU_PLAYBACK_RECORD_STOPPED, recordings.size()));
            }
        }
        done = true;
    });
    // The caller's own thread reads what the pictures update meanwhile.
    while (!done) {
        NET_CU_GET_CURRENT_PLAY_TIME(h);
        NET_CU_IS_PAUSE(h);
        window->wait_pictures(window->picture_count() + 1, base::testing::scaled_ms(1000));
    }
    second.join();
    EXPECT_TRUE(base::testing::wait_until([&] { return rec.last_scale() == speeds[3]; }));
    NET_CU_STOP_RECORD_PLAY(h);
    window->close();

    EXPECT_EQ(reports.values(NET_CU_PLAYBACK_SNAPSHOT), std::vector<int>(kRounds, 0));
    for (const std::string& shot : shots) EXPECT_TRUE(is_jpeg(shot)) << shot;
    EXPECT_EQ(reports.values(NET_CU_PLAYBACK_RECORD_STOPPED),
              std::vector<int>(recordings.size(), 1));
    for (const std::string& mp4 : recordings) {
        SCOPED_TRACE(mp4);
        const netcu_test::Probe file = netcu_test::probe(mp4);
        EXPECT_EQ(file.codec, "h264");
        EXPECT_GE(file.frames, 5);
    }
}

}  // namespace
