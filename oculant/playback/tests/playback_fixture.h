// The playback manager against the simulated device on loopback: the device
// answers record searches from its recordings and plays them through its
// RTSP side (time pictures, tools/devsim), the panes' video windows are
// recording windows whose pictures tell the recording time they show, and
// the test thread plays the GUI thread (it hands the manager's window
// messages to the playback manager and the tree's state messages to the
// device manager).
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../../config/testing/manual_runner.h"
#include "base/testing/time_scale.h"
#include "language.h"
#include "mgr_fixture.h"
#include "play_back_mng.h"
#include "record_server.h"
#include "time_picture.h"

namespace pbtest {

using ::playback::CPlayBackMng;

// The recording time the picture of a window shows; false when it shows none.
inline bool ShownTime(const window::RecordingWindow& w, devsim::TimeCode* code) {
    auto p = w.last_picture();
    return p && devsim::ReadTimeCode(p->pixels.data(), p->width, p->height, code);
}

class PlaybackTest : public mgrtest::ManagerTest {
protected:
    static void SetUpTestSuite() { InitXmlString(OCULANT_DATA_DIR "/Language/ENU.xml"); }

    void SetUp() override {
        ManagerTest::SetUp();
        ASSERT_GT(rec.start(), 0);
        set_media_port(rec.port());
        SetDisks(1);
        day = ::playback::DayStart(2024, 5, 6);
        for (auto& w : video)
            w = window::create<window::RecordingWindow>(window::Size{176, 144}, kKeptPictures);
        CPlayBackMng::Hooks hooks;
        hooks.video_window = [this](int i) { return video[size_t(i)]->handle(); };
        hooks.search_criteria = [this](int* type, time_t* d) {
            *type = record_type;
            *d = day;
            return true;
        };
        hooks.notice = [this](const std::string& text) { notices.push_back(text); };
        hooks.file_notice = [this](int kind, const std::string& path) {
            files.push_back({kind, path});
        };
        files_dir = std::string(SUITE_BINARY_DIR) + "/playback_files." + std::to_string(getpid());
        mkdir(files_dir.c_str(), 0700);
        hooks.capture_file = [this](int32_t, int32_t) {
            if (next_file) return *std::exchange(next_file, std::nullopt);
            return files_dir + "/shot" + std::to_string(++made_) + ".bmp";
        };
        hooks.clip_file = [this](int32_t, int32_t) {
            if (next_file) return *std::exchange(next_file, std::nullopt);
            return files_dir + "/clip" + std::to_string(++made_) + ".mp4";
        };
        hooks.show_left_view = [this](bool show) { left_shown = show; };
        hooks.left_view_shown = [this] { return left_shown; };
        hooks.requests = &requests;
        hooks.selected_searching = [this](bool on) { searching_states.push_back(on); };
        pb = std::make_unique<CPlayBackMng>(*mgr, playback->handle(), std::move(hooks));
        pb->SetClientRect(RECT{0, 0, 1000, 700});
    }
    void TearDown() override {
        pb.reset();  // stops its playbacks through the library
        rec.stop();
        ManagerTest::TearDown();
        for (int i = 1; i <= made_; ++i)
            for (const char* kind : {"/shot", "/clip"}) {
                const std::string stem = files_dir + kind + std::to_string(i);
                unlink((stem + ".bmp").c_str());
                unlink((stem + ".mp4").c_str());
            }
        DIR* d = opendir(files_dir.c_str());
        for (dirent* e; d && (e = readdir(d));)  // the clips renamed with their end time
            if (e->d_name[0] != '.') unlink((files_dir + "/" + e->d_name).c_str());
        if (d) closedir(d);
        rmdir(files_dir.c_str());
    }

    void SetDisks(int disks) { set_capabilities(uint8_t(disks)); }
    // The device with its four channels, logged in.
    void AddOnline(int id = 1) {
        add(id);
        mgr->LoginDevice(id);
        ASSERT_TRUE(wait_state(id, NET_CU_EVENT_LOGGED_IN));
    }
    // A recording of the test day from h0:m0 to h1:m1.
    devsim::Recording At(int h0, int m0, int h1, int m1, int32_t type = 2) const {
        return {type, uint32_t(day + h0 * 3600 + m0 * 60), uint32_t(day + h1 * 3600 + m1 * 60), ""};
    }

    // The GUI thread's share: the requests (searches run here, whole), the
    // manager's messages, then the playback's.
    void PumpAll() {
        requests.Drain();
        pump();
        auto msgs = playback->messages();
        for (; pb_handled_ < msgs.size(); ++pb_handled_) {
            const window::Message& m = msgs[pb_handled_];
            if (pb) pb->HandleMessage(m.msg, m.wparam, m.lparam);
        }
    }
    bool Until(const std::function<bool()>& done, int ms = 15000) {
        auto until = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(base::testing::scaled_ms(ms));
        for (;;) {
            PumpAll();
            if (done()) return true;
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    void Wait(int ms) {
        Until([] { return false; }, ms);
    }
    bool Playing(int i) { return pb->pane(i).play == ::playback::PlayState::Playing; }
    // Waits until pane i shows a time picture that `ok` accepts.
    bool Shows(int i, const std::function<bool(const devsim::TimeCode&)>& ok, int ms = 10000,
               devsim::TimeCode* seen = nullptr) {
        devsim::TimeCode c;
        bool got = Until([&] { return ShownTime(*video[size_t(i)], &c) && ok(c); }, ms);
        if (seen) *seen = c;
        return got;
    }
    // The time of picture number n (from 0) that pane i was ever shown; false
    // when it is not (or no longer) kept.
    bool PictureTime(int i, size_t n, devsim::TimeCode* code) {
        const auto kept = video[size_t(i)]->pictures();
        const size_t total = video[size_t(i)]->picture_count();
        if (n >= total || total - n > kept.size()) return false;
        const auto& p = kept[kept.size() - (total - n)];
        return devsim::ReadTimeCode(p->pixels.data(), p->width, p->height, code);
    }
    static constexpr size_t kKeptPictures = 32;
    uint64_t DayMs(int h, int m, int s) const {
        return (uint64_t(day) + uint64_t(h * 3600 + m * 60 + s)) * 1000;
    }

    devsim::RecordServer rec{dev};
    config::testing::ManualRunner requests;
    std::vector<bool> searching_states;  // what the search bar's button was told
    time_t day = 0;
    int record_type = -1;
    bool left_shown = true;
    std::vector<std::string> notices;
    std::vector<std::pair<int, std::string>> files;
    std::string files_dir;
    // The path the next snapshot or clip is given, when set ("" for none).
    std::optional<std::string> next_file;
    int made_ = 0;
    std::array<std::shared_ptr<window::RecordingWindow>, 4> video;
    std::unique_ptr<CPlayBackMng> pb;
    size_t pb_handled_ = 0;
};

}  // namespace pbtest
