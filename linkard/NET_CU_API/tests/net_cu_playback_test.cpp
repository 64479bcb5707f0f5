// Record playback through the API: the simulated device names the record URL,
// its RTSP front hands it to the GStreamer test server, which plays a clip into
// a recording window.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../../../network/rtsp/tests/rtsp_play_client.h"
#include "../../../network/rtsp/tests/rtsp_relay.h"
#include "HisRecordStream/HisRecordStreamObj.h"
#include "NET_CU_API.h"
#include "bodies/pt_settings_net.h"
#include "devsim.h"
#include "media_proxy.h"
#include "net_cu_events.h"
#include "net_cu_handles.h"
#include "net_cu_login.h"
#include "net_cu_probe.h"
#include "record_server.h"
#include "time_picture.h"
#include "testing/test_clips.h"
#include "window/testing/recording_window.h"
#include "base/byte_reader.h"
#include "base/testing/wait_until.h"

namespace {

using std::chrono::milliseconds;

struct Codes {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<int, int>> codes;  // m
    static void on(void* user, int code, int value) {
        auto* c = static_cast<Codes*>(user);
        std::lock_guard<std::mutex> g(c->m);
        c->codes.push_back({code, value});
        c->cv.notify_all();
    }
    bool wait(int code, int ms = 15000) {
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, milliseconds(ms), [&] {
            for (auto& c : codes)
                if (c.first == code) return true;
            return false;
        });
    }
};

std::string folder_of(const std::string& path) { return path.substr(0, path.rfind('/')); }

class NetCuPlayback : public testing::Test {
protected:
    // A folder of clips for the RTSP server: 250 frames (5 s), or the 25-frame clips.
    static std::string clips(bool short_clip) {
        if (short_clip) return testclips::stream_clips();
        return folder_of(testclips::clip(
            "netcu_playback/h264.mkv",
            "-f lavfi -i testsrc=size=320x240:rate=50 -frames:v 250 -pix_fmt yuv420p "
            "-c:v libx264 -g 25 -bf 0"));
    }
    void Begin(bool short_clip) {
        server = std::make_unique<rtsp_play::Server>(clips(short_clip), "none");
        ASSERT_GT(server->port, 0);
        ASSERT_GT(media.start(uint16_t(server->port), "h264"), 0);
        Login(media.port());
    }
    // The device with its RTSP side on this port, logged in.
    void Login(uint16_t rtsp_port) {
        ASSERT_GT(dev.start(), 0);
        _NET_DEV_SERVICECFG ports{dev.port(), rtsp_port, 80, 1935};
        auto* b = reinterpret_cast<char*>(&ports);
        dev.set_param(5, 0, std::vector<char>(b, b + sizeof ports));
        ASSERT_EQ(NET_CU_INIT(), 1);
        ASSERT_TRUE(login_online(dev.port(), &wait, &device));
    }
    void TearDown() override {
        if (device) NET_CU_LOGOUT(device);
        NET_CU_RELEASE();
        dev.stop();
        rec.stop();  // before the front: its sessions may be the playback's
        media.stop();
    }
    NET_CU_HANDLE Play(NET_CU_HWND window, Codes* codes, uint32_t begin, uint32_t channel = 1) {
        _NET_CU_RECORD_PLAY_INFO p{};
        p.Channel = channel;
        p.BeginTime = begin;
        p.EndTime = begin + 3600;
        p.Window = window;
        p.Callback = &Codes::on;
        p.User = codes;
        NET_CU_HANDLE h = 0;
        EXPECT_EQ(NET_CU_START_RECORD_PLAY(device, &p, &h), 1);
        return h;
    }
    // The recording time of the picture a window shows (second 0 for none).
    static devsim::TimeCode Shown(window::RecordingWindow& w) {
        devsim::TimeCode code;
        auto pic = w.last_picture();
        if (pic) devsim::ReadTimeCode(pic->pixels.data(), pic->width, pic->height, &code);
        return code;
    }

    std::unique_ptr<rtsp_play::Server> server;
    devsim::MediaProxy media;
    devsim::Device dev;
    devsim::RecordServer rec{dev};  // the device's own playback, when a test starts it
    NET_CU_HANDLE device = 0;
    OnlineWait wait;
};

TEST_F(NetCuPlayback, PlaysPausesResumesAndSeeks) {
    Begin(false);
    auto window = window::create<window::RecordingWindow>(window::Size{320, 240});
    Codes codes;
    const uint32_t begin = 1700000000;
    NET_CU_HANDLE h = Play(window->handle(), &codes, begin);
    ASSERT_TRUE(codes.wait(NET_CU_PLAYBACK_PLAYING));
    EXPECT_TRUE(window->wait_pictures(25, 15000)) << window->picture_count();
    EXPECT_GE(uint32_t(NET_CU_GET_CURRENT_PLAY_TIME(h)), begin);

    // Snapshot and local recording of what is playing.
    std::string dir = std::string(SUITE_BINARY_DIR) + "/netcu_playback." + std::to_string(getpid());
    mkdir(dir.c_str(), 0755);
    std::string shot = dir + "/shot.bmp", rec = dir + "/rec.mp4";
    NET_CU_RECORD_CAPTURE(h, shot.c_str());
    EXPECT_TRUE(codes.wait(NET_CU_PLAYBACK_SNAPSHOT));
    NET_CU_RECORD_START_LOCAL_RECORD(h, rec.c_str(), 0, 128);
    std::this_thread::sleep_for(milliseconds(1500));
    NET_CU_RECORD_STOP_LOCAL_RECORD(h);
    struct stat st {};
    EXPECT_EQ(stat(shot.c_str(), &st), 0);
    EXPECT_GT(st.st_size, 320 * 240);
    EXPECT_EQ(stat(rec.c_str(), &st), 0);
    EXPECT_GT(st.st_size, 1000);
    rtsp_play::run("rm -rf '" + dir + "'");

    EXPECT_EQ(NET_CU_IS_PAUSE(h), 0);
    NET_CU_PAUSE(h);
    EXPECT_EQ(NET_CU_IS_PAUSE(h), 1);
    NET_CU_RESUME(h);
    EXPECT_EQ(NET_CU_IS_PAUSE(h), 0);
    size_t shown = window->picture_count();
    EXPECT_TRUE(window->wait_pictures(shown + 10, 10000));  // playing on from the pause time

    // A new position is the current time at once. (The test server does not play from a
    // clock time, so pictures after the seek are not checked here.)
    uint32_t target = begin + 2;
    NET_CU_REPOS_RECORD_DATA(h, &target);
    EXPECT_EQ(uint32_t(NET_CU_GET_CURRENT_PLAY_TIME(h)), target);

    // Sound needs the play control, which is open now.
    NET_CU_RECORD_OPEN_SOUND(h);
    EXPECT_EQ(NET_CU_RECORD_IS_SOUND_OPEN(h), 1);
    NET_CU_RECORD_CLOSE_SOUND(h);
    EXPECT_EQ(NET_CU_RECORD_IS_SOUND_OPEN(h), 0);
    NET_CU_SET_PLAY_SPEED(h, 9);  // outside 1..8: nothing is sent
    NET_CU_STOP_RECORD_PLAY(h);
    EXPECT_EQ(NET_CU_IS_PAUSE(h), 0);  // the handle is gone
}

// A recording of 25 frames (fewer than the 31 the hand-over waits for) still plays.
TEST_F(NetCuPlayback, ShortRecordingStartsPlaying) {
    Begin(true);
    auto window = window::create<window::RecordingWindow>(window::Size{320, 240});
    Codes codes;
    NET_CU_HANDLE h = Play(window->handle(), &codes, 1000);
    ASSERT_TRUE(codes.wait(NET_CU_PLAYBACK_PLAYING));
    auto obj = netcu::handles().find_as<CQivHisRecordStreamObj>(h, netcu::Kind::Playback);
    ASSERT_TRUE(obj);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (obj->HandedOver() < 20 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(milliseconds(20));
    EXPECT_GE(obj->HandedOver(), 20);
    EXPECT_TRUE(window->wait_pictures(15, 10000)) << window->picture_count();
    NET_CU_STOP_RECORD_PLAY(h);
}

// The device's own playback (devsim's record server, pictures that carry their
// recording time): the play state of every end reaches the caller once, the
// device's refusal with its RTSP status.
TEST_F(NetCuPlayback, EachEndIsReportedOnceWithItsReason) {
    const uint32_t kT0 = 1714989600;
    ASSERT_GT(rec.start(), 0);
    Login(rec.port());
    dev.set_recordings(0, {{2, kT0, kT0 + 60, ""}});
    struct Case {
        const char* what;
        uint32_t begin;
        int refusal;  // of the DESCRIBE
        bool drop;    // the device's media side goes away while playing
        bool plays;   // a picture comes first
        int end;
    } cases[] = {
        {"the recording's end", kT0 + 58, 0, false, true, NET_CU_PLAY_ENDED},
        {"no recording from then", kT0 + 120, 0, false, false, -457},
        {"the description refused", kT0, 503, false, false, NET_CU_PLAY_REFUSED},
        {"the connection lost", kT0, 0, true, true, NET_CU_PLAY_LOST},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rec.set_refusal(c.refusal);
        auto window = window::create<window::RecordingWindow>(window::Size{176, 144});
        Codes codes;
        NET_CU_HANDLE h = Play(window->handle(), &codes, c.begin, 0);
        if (c.plays) {
            ASSERT_TRUE(codes.wait(NET_CU_PLAYBACK_PLAYING));
            ASSERT_TRUE(window->wait_pictures(1, 10000));
            EXPECT_EQ(Shown(*window).second, c.begin);
        }
        if (c.drop) rec.drop();
        ASSERT_TRUE(codes.wait(NET_CU_PLAYBACK_END));
        std::this_thread::sleep_for(milliseconds(300));  // a second report would come by now
        NET_CU_STOP_RECORD_PLAY(h);
        std::lock_guard<std::mutex> g(codes.m);
        std::vector<int> ends;
        bool played = false;
        for (auto& [code, value] : codes.codes) {
            if (code == NET_CU_PLAYBACK_END) ends.push_back(value);
            played = played || code == NET_CU_PLAYBACK_PLAYING;
        }
        EXPECT_EQ(ends, std::vector<int>{c.end});
        EXPECT_EQ(played, c.plays);
    }
}

// A seek the device refuses (no recording from the target on: 457) changes nothing: the
// play time is the one played, not the target (paused, no picture comes to correct it),
// playing resumes from where it was, and the end of the recording is still reported, once,
// as the end. After it a speed is not asked for (it would start the pictures again); a new
// position still is.
TEST_F(NetCuPlayback, RefusedSeekAndSpeedAfterTheEndChangeNothing) {
    const uint32_t kT0 = 1714989600;
    ASSERT_GT(rec.start(), 0);
    Login(rec.port());
    dev.set_recordings(0, {{2, kT0, kT0 + 4, ""}});
    auto window = window::create<window::RecordingWindow>(window::Size{176, 144});
    Codes codes;
    NET_CU_HANDLE h = Play(window->handle(), &codes, kT0, 0);
    ASSERT_TRUE(codes.wait(NET_CU_PLAYBACK_PLAYING));
    ASSERT_TRUE(window->wait_pictures(1, 10000));
    auto play_time = [&] { return uint32_t(NET_CU_GET_CURRENT_PLAY_TIME(h)); };
    ASSERT_TRUE(base::testing::wait_until([&] { return play_time() >= kT0; }));
    NET_CU_PAUSE(h);
    const uint32_t paused_at = play_time();
    const int plays = rec.plays();
    uint32_t target = kT0 + 120;
    NET_CU_REPOS_RECORD_DATA(h, &target);
    ASSERT_TRUE(
        base::testing::wait_until([&] { return play_time() != target; }, std::chrono::seconds(10)));
    EXPECT_GE(play_time(), paused_at);  // pictures queued before the pause may still show
    EXPECT_LE(play_time(), paused_at + 1);
    EXPECT_EQ(rec.plays(), plays);
    NET_CU_RESUME(h);
    const size_t shown = window->picture_count();
    EXPECT_TRUE(window->wait_pictures(shown + 10, 10000));
    EXPECT_GE(Shown(*window).second, paused_at);
    ASSERT_TRUE(codes.wait(NET_CU_PLAYBACK_END));
    EXPECT_LE(play_time(), kT0 + 4);
    {
        std::lock_guard<std::mutex> g(codes.m);
        std::vector<int> ends;
        for (auto& [code, value] : codes.codes)
            if (code == NET_CU_PLAYBACK_END) ends.push_back(value);
        EXPECT_EQ(ends, std::vector<int>{NET_CU_PLAY_ENDED});
    }

    // Ended: a speed goes nowhere. The seek after it is answered, and the device's PLAY
    // count shows it was the one request sent (requests keep their order).
    const int before = rec.plays();
    NET_CU_SET_PLAY_SPEED(h, 3);
    uint32_t again = kT0 + 1;
    NET_CU_REPOS_RECORD_DATA(h, &again);
    ASSERT_TRUE(
        base::testing::wait_until([&] { return rec.plays() > before; }, std::chrono::seconds(10)));
    EXPECT_EQ(rec.plays(), before + 1);
    NET_CU_STOP_RECORD_PLAY(h);
}

// At every speed the play time is the recording time of the picture shown (the device's time
// stamps then run at the wall clock's pace, not the recording's), and a resume after a pause
// goes on from that picture, however many pictures were still queued at the pause.
TEST_F(NetCuPlayback, AtEverySpeedThePlayTimeIsThePicturesAndAResumeGoesOnFromIt) {
    const uint32_t kT0 = 1714989600;
    ASSERT_GT(rec.start(), 0);
    Login(rec.port());
    dev.set_recordings(0, {{2, kT0, kT0 + 600, ""}});
    struct Row {
        int code;        // the API's speed code (5 the normal speed)
        uint32_t ahead;  // recording seconds played at that speed before the pause
    };
    const Row rows[] = {{4, 4}, {3, 8}, {2, 16}, {6, 2}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "speed code " << r.code);
        auto window = window::create<window::RecordingWindow>(window::Size{176, 144});
        Codes codes;
        NET_CU_HANDLE h = Play(window->handle(), &codes, kT0, 0);
        ASSERT_TRUE(codes.wait(NET_CU_PLAYBACK_PLAYING));
        auto play_time = [&] { return uint32_t(NET_CU_GET_CURRENT_PLAY_TIME(h)); };
        ASSERT_TRUE(base::testing::wait_until([&] { return play_time() >= kT0 + 1; }));
        NET_CU_SET_PLAY_SPEED(h, r.code);
        ASSERT_TRUE(base::testing::wait_until([&] { return rec.last_scale() == r.code; }));
        const uint32_t from = play_time();
        ASSERT_TRUE(base::testing::wait_until([&] { return play_time() >= from + r.ahead; },
                                              std::chrono::seconds(30)));
        NET_CU_PAUSE(h);
        // What was queued is shown; then the picture holds.
        size_t count = window->picture_count();
        ASSERT_TRUE(base::testing::wait_until(
            [&] {
                std::this_thread::sleep_for(milliseconds(base::testing::scaled_ms(400)));
                const size_t now = window->picture_count();
                return std::exchange(count, now) == now;
            },
            std::chrono::seconds(20)));
        const devsim::TimeCode held = Shown(*window);
        ASSERT_GE(held.second, kT0 + 1);
        EXPECT_LE(std::max(play_time(), held.second) - std::min(play_time(), held.second), 1u)
            << "play time " << play_time() << ", picture " << held.second;
        NET_CU_RESUME(h);
        const size_t before = window->picture_count();
        ASSERT_TRUE(window->wait_pictures(before + 1, base::testing::scaled_ms(10000)));
        const devsim::TimeCode resumed = Shown(*window);
        EXPECT_GE(resumed.second + 1, held.second) << resumed.second << " after " << held.second;
        EXPECT_LE(resumed.second, held.second + 1) << resumed.second << " after " << held.second;
        NET_CU_STOP_RECORD_PLAY(h);
    }
}

// Every pair of words the callers pass to the two local-record starts (the operator
// program's live pane 0 and 128, its playback clip 1 and the record file length, earlier
// 1 and 0) records what is shown until its stop, well past its first second: the live
// export's limits are what the header says (0 or less is none), the playback export reads
// neither word. Each row records while 100 pictures are shown (2 s of the 50 fps clip; the
// file begins at the next key picture, at most half a second later) and checks the file.
TEST_F(NetCuPlayback, EveryLocalRecordingRunsUntilItsStop) {
    Begin(false);
    const std::string dir =
        std::string(SUITE_BINARY_DIR) + "/netcu_local_record." + std::to_string(getpid());
    rtsp_play::run("rm -rf '" + dir + "' && mkdir -p '" + dir + "'");
    struct Row {
        const char* who;
        bool live;
        int first, second;
    };
    const Row rows[] = {
        {"live pane (0, 128)", true, 0, 128},        {"live, an hour (1, 60)", true, 1, 60},
        {"live, no size (0, 0)", true, 0, 0},        {"live, no minutes (1, 0)", true, 1, 0},
        {"playback clip (1, 30)", false, 1, 30},     {"old playback clip (1, 0)", false, 1, 0},
        {"playback (0, 128)", false, 0, 128},        {"playback (0, 0)", false, 0, 0},
        {"playback, an hour (1, 60)", false, 1, 60},
    };
    int n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.who);
        const std::string mp4 = dir + "/rec" + std::to_string(++n) + ".mp4";
        auto window = window::create<window::RecordingWindow>(window::Size{320, 240}, 4);
        StreamEvents live;
        Codes played;
        NET_CU_HANDLE h = 0;
        if (r.live) {
            _NET_CU_PREVIEW_INFO p{};
            p.Window = window->handle();
            p.StreamCallback = &StreamEvents::on_stream;
            p.StreamUser = &live;
            ASSERT_EQ(NET_CU_START_PREVIEW(device, &p, &h), 1);
        } else {
            h = Play(window->handle(), &played, 1700000000);
        }
        ASSERT_TRUE(window->wait_pictures(5, 15000)) << window->picture_count();
        EXPECT_EQ(r.live ? NET_CU_START_LOCAL_RECORD(h, mp4.c_str(), r.first, r.second)
                         : NET_CU_RECORD_START_LOCAL_RECORD(h, mp4.c_str(), r.first, r.second),
                  1);
        const size_t shown = window->picture_count();
        EXPECT_TRUE(window->wait_pictures(shown + 100, 15000)) << window->picture_count();
        if (r.live) {
            NET_CU_STOP_LOCAL_RECORD(h);
            EXPECT_TRUE(live.wait([&] { return live.heard(NET_CU_STREAM_RECORD_CLOSED); }));
            EXPECT_EQ(live.arguments_of(NET_CU_STREAM_RECORD_CLOSED), std::vector<int>{1});
            NET_CU_STOP_PREVIEW(h);
        } else {
            NET_CU_RECORD_STOP_LOCAL_RECORD(h);
            EXPECT_TRUE(played.wait(NET_CU_PLAYBACK_RECORD_STOPPED));
            NET_CU_STOP_RECORD_PLAY(h);
        }
        window->close();
        const netcu_test::Probe rec = netcu_test::probe(mp4);
        EXPECT_EQ(rec.codec, "h264");
        EXPECT_GE(rec.frames, 70);
        EXPECT_GE(rec.duration, 1.4);
    }
    rtsp_play::run("rm -rf '" + dir + "'");
}

// A local recording asked for while the playback has no picture yet (no play control: the
// device answered PLAY but sends nothing until the test lets it) is not lost: it starts with
// the first picture and the file holds the playback. One asked for a playback that then ends
// without a picture is reported closed without a file, and a playback that ended takes none.
TEST_F(NetCuPlayback, LocalRecordingAskedBeforeTheFirstPictureStartsWithIt) {
    auto relay = std::make_unique<script_rtsp::Relay>(testclips::rtp_capture(
        "netcu_playback_early/h264", "-f lavfi -i testsrc=size=320x240:rate=25:duration=2",
        {"-map 0:v -c:v libx264 -pix_fmt yuv420p -g 25 -bf 0"}));
    Login(uint16_t(relay->server.port));
    const std::string dir =
        std::string(SUITE_BINARY_DIR) + "/netcu_playback_early." + std::to_string(getpid());
    rtsp_play::run("rm -rf '" + dir + "' && mkdir -p '" + dir + "'");
    auto plays = [&] {
        int n = 0;
        for (const std::string& m : relay->server.methods()) n += m == "PLAY";
        return n;
    };
    auto closed = [](Codes& codes) {
        std::lock_guard<std::mutex> g(codes.m);
        std::vector<int> v;
        for (auto& [code, value] : codes.codes)
            if (code == NET_CU_PLAYBACK_RECORD_STOPPED) v.push_back(value);
        return v;
    };

    auto window = window::create<window::RecordingWindow>(window::Size{320, 240}, 100);
    Codes codes;
    NET_CU_HANDLE h = Play(window->handle(), &codes, 1700000000);
    ASSERT_TRUE(base::testing::wait_until([&] { return plays() == 1; }, milliseconds(10000)));
    const std::string mp4 = dir + "/early.mp4";
    EXPECT_EQ(NET_CU_RECORD_START_LOCAL_RECORD(h, mp4.c_str(), 0, 128), 1);
    EXPECT_EQ(window->picture_count(), 0u);  // asked before any picture
    ASSERT_TRUE(relay->play());
    EXPECT_TRUE(window->wait_pictures(45, 15000)) << window->picture_count();
    NET_CU_RECORD_STOP_LOCAL_RECORD(h);
    EXPECT_TRUE(codes.wait(NET_CU_PLAYBACK_RECORD_STOPPED));
    EXPECT_EQ(closed(codes), std::vector<int>{1});  // a file was written
    NET_CU_STOP_RECORD_PLAY(h);
    window->close();
    const netcu_test::Probe rec = netcu_test::probe(mp4);
    EXPECT_EQ(rec.codec, "h264");
    EXPECT_GE(rec.frames, 40);  // of the 50 pictures sent

    // The device answers PLAY, then goes away before any picture.
    auto second = window::create<window::RecordingWindow>(window::Size{320, 240});
    Codes lost;
    NET_CU_HANDLE again = Play(second->handle(), &lost, 1700000000);
    ASSERT_TRUE(base::testing::wait_until([&] { return plays() == 2; }, milliseconds(10000)));
    const std::string none = dir + "/none.mp4";
    EXPECT_EQ(NET_CU_RECORD_START_LOCAL_RECORD(again, none.c_str(), 0, 128), 1);
    relay.reset();
    ASSERT_TRUE(lost.wait(NET_CU_PLAYBACK_RECORD_STOPPED));
    EXPECT_EQ(closed(lost), std::vector<int>{0});
    EXPECT_EQ(NET_CU_RECORD_START_LOCAL_RECORD(again, none.c_str(), 0, 128), 0);
    NET_CU_STOP_RECORD_PLAY(again);
    struct stat st {};
    EXPECT_NE(stat(none.c_str(), &st), 0);
    EXPECT_EQ(closed(lost), std::vector<int>{0});
    rtsp_play::run("rm -rf '" + dir + "'");
}

// 307 carries 1 only when the stopped recording left a file: a recording that starts with the
// playback's first picture leaves one; one asked for between key pictures and stopped before
// the next leaves none and says 0.
TEST_F(NetCuPlayback, RecordStoppedSaysWhetherAFileWasWritten) {
    script_rtsp::Relay relay(testclips::rtp_capture(
        "netcu_playback_record_closed/h264", "-f lavfi -i testsrc=size=320x240:rate=25:duration=4",
        {"-map 0:v -c:v libx264 -pix_fmt yuv420p -g 250 -bf 0"}));
    Login(uint16_t(relay.server.port));
    const std::string dir =
        std::string(SUITE_BINARY_DIR) + "/netcu_playback_closed." + std::to_string(getpid());
    rtsp_play::run("rm -rf '" + dir + "' && mkdir -p '" + dir + "'");
    struct Case {
        const char* name;
        unsigned start_after;  // pictures shown when the recording is asked for
        int argument;
    } const cases[] = {{"from the first picture", 0, 1}, {"between key pictures", 20, 0}};
    int plays = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = window::create<window::RecordingWindow>(window::Size{320, 240}, 100);
        Codes codes;
        const NET_CU_HANDLE h = Play(window->handle(), &codes, 1700000000);
        ASSERT_NE(h, 0u);
        ++plays;
        const std::string mp4 = dir + "/" + std::to_string(c.start_after) + ".mp4";
        std::thread sender([&] {
            // At the pace of the pictures' times: the recording is asked for mid-stream.
            const auto start = std::chrono::steady_clock::now();
            uint32_t first = 0;
            relay.play(
                [&](int, size_t n, std::vector<uint8_t>& p) {
                    const uint32_t ts = base::be32(&p[4]);
                    if (n == 0) first = ts;
                    std::this_thread::sleep_until(
                        start + std::chrono::duration<double>(int32_t(ts - first) / 90000.0));
                    return true;
                },
                10000, plays);
        });
        if (c.start_after == 0) {
            ASSERT_TRUE(relay.server.wait_method("PLAY", 10000));
            EXPECT_EQ(NET_CU_RECORD_START_LOCAL_RECORD(h, mp4.c_str(), 0, 128), 1);
        } else {
            EXPECT_TRUE(window->wait_pictures(c.start_after, 15000)) << window->picture_count();
            EXPECT_EQ(NET_CU_RECORD_START_LOCAL_RECORD(h, mp4.c_str(), 0, 128), 1);
        }
        EXPECT_TRUE(window->wait_pictures(c.start_after + 40, 15000)) << window->picture_count();
        NET_CU_RECORD_STOP_LOCAL_RECORD(h);
        EXPECT_TRUE(codes.wait(NET_CU_PLAYBACK_RECORD_STOPPED));
        sender.join();
        NET_CU_STOP_RECORD_PLAY(h);
        window->close();
        std::vector<int> closed;
        {
            std::lock_guard<std::mutex> g(codes.m);
            for (auto& [code, value] : codes.codes)
                if (code == NET_CU_PLAYBACK_RECORD_STOPPED) closed.push_back(value);
        }
        EXPECT_EQ(closed, std::vector<int>{c.argument});
        struct stat file {};
        EXPECT_EQ(stat(mp4.c_str(), &file) == 0, c.argument == 1);
    }
    rtsp_play::run("rm -rf '" + dir + "'");
}

namespace {

// Every report of a stream's or a playback's callback with the thread it came on.
struct Reports {
    struct One {
        int code, argument;
        std::thread::id thread;
    };
    std::mutex m;
    std::condition_variable cv;
    std::vector<One> list;  // m
    static void on(void* user, int code, int argument) {
        auto* r = static_cast<Reports*>(user);
        std::lock_guard<std::mutex> g(r->m);
        r->list.push_back({code, argument, std::this_thread::get_id()});
        r->cv.notify_all();
    }
    bool wait(int code) {
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, milliseconds(15000), [&] {
            return std::any_of(list.begin(), list.end(),
                               [&](const One& o) { return o.code == code; });
        });
    }
    std::vector<One> copy() {
        std::lock_guard<std::mutex> g(m);
        return list;
    }
};

}  // namespace

// Every file the library writes for a stream or a playback that cannot be made or written
// says why (NET_CU_WRITE_FAILED with the system's error number) once, right before the
// report that ends the file, on the same thread: a recording and a snapshot of each, in a
// folder that is not there (the recording's start is refused, both reports come before it
// returns), and a recording on a device that takes no byte (the file fails at its first
// picture, after the start said yes).
TEST_F(NetCuPlayback, EveryFileThatCannotBeWrittenSaysWhyRightBeforeItsEnd) {
    Begin(false);
    const std::string dir =
        std::string(SUITE_BINARY_DIR) + "/netcu_write_failed." + std::to_string(getpid());
    rtsp_play::run("rm -rf '" + dir + "' && mkdir -p '" + dir + "'");
    enum class What { Recording, Snapshot };
    struct Row {
        const char* name;
        bool live;
        What what;
        std::string path;
        int error, end;
        int started;  // a recording's start: 1, or 0 refused
    };
    const std::string missing = dir + "/no such folder/";
    const Row rows[] = {
        {"live recording, no folder", true, What::Recording, missing + "r.mp4", ENOENT,
         NET_CU_STREAM_RECORD_CLOSED, 0},
        {"live recording, a full device", true, What::Recording, "/dev/full", ENOSPC,
         NET_CU_STREAM_RECORD_CLOSED, 1},
        {"playback clip, no folder", false, What::Recording, missing + "c.mp4", ENOENT,
         NET_CU_PLAYBACK_RECORD_STOPPED, 0},
        {"playback clip, a full device", false, What::Recording, "/dev/full", ENOSPC,
         NET_CU_PLAYBACK_RECORD_STOPPED, 1},
        {"live snapshot, no folder", true, What::Snapshot, missing + "s.jpg", ENOENT,
         NET_CU_STREAM_SNAPSHOT, 1},
        {"playback snapshot, no folder", false, What::Snapshot, missing + "p.jpg", ENOENT,
         NET_CU_PLAYBACK_SNAPSHOT, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto window = window::create<window::RecordingWindow>(window::Size{320, 240}, 4);
        Reports reports;
        NET_CU_HANDLE h = 0;
        if (r.live) {
            _NET_CU_PREVIEW_INFO p{};
            p.Window = window->handle();
            p.StreamCallback = &Reports::on;
            p.StreamUser = &reports;
            ASSERT_EQ(NET_CU_START_PREVIEW(device, &p, &h), 1);
        } else {
            _NET_CU_RECORD_PLAY_INFO p{};
            p.Channel = 1;
            p.BeginTime = 1700000000;
            p.EndTime = p.BeginTime + 3600;
            p.Window = window->handle();
            p.Callback = &Reports::on;
            p.User = &reports;
            ASSERT_EQ(NET_CU_START_RECORD_PLAY(device, &p, &h), 1);
        }
        ASSERT_TRUE(window->wait_pictures(5, 15000)) << window->picture_count();
        int started = 1;  // the snapshot exports give no result
        if (r.what == What::Recording) {
            started = r.live ? NET_CU_START_LOCAL_RECORD(h, r.path.c_str(), 0, 128)
                             : NET_CU_RECORD_START_LOCAL_RECORD(h, r.path.c_str(), 0, 128);
            EXPECT_EQ(started, r.started);
        } else if (r.live) {
            NET_CU_STREAM_CAPTURE(h, r.path.c_str());
        } else {
            NET_CU_RECORD_CAPTURE(h, r.path.c_str());
        }
        if (!started) {
            // Refused for its file: both reports came before the call returned.
            const auto before = reports.copy();
            EXPECT_TRUE(std::any_of(before.begin(), before.end(),
                                    [&](const Reports::One& o) { return o.code == r.end; }));
        }
        ASSERT_TRUE(reports.wait(r.end));
        if (r.live)
            NET_CU_STOP_PREVIEW(h);
        else
            NET_CU_STOP_RECORD_PLAY(h);
        window->close();
        const auto got = reports.copy();
        const auto end = std::find_if(got.begin(), got.end(),
                                      [&](const Reports::One& o) { return o.code == r.end; });
        ASSERT_NE(end, got.begin()) << "nothing came before the end";
        const Reports::One& why = *(end - 1);
        EXPECT_EQ(why.code, NET_CU_WRITE_FAILED);
        EXPECT_EQ(why.argument, r.error);
        EXPECT_EQ(why.thread, end->thread);
        EXPECT_EQ(
            std::count_if(got.begin(), got.end(),
                          [](const Reports::One& o) { return o.code == NET_CU_WRITE_FAILED; }),
            1);
        // A recording that wrote nothing says so; a snapshot's end carries the reason.
        EXPECT_EQ(end->argument, r.what == What::Recording ? 0 : r.error);
    }
    rtsp_play::run("rm -rf '" + dir + "'");
}

// The demo device's one RTSP port: its media front hands playback URLs to the
// device's own playback and everything else to the live server.
TEST_F(NetCuPlayback, PlaybackThroughTheMediaFront) {
    const uint32_t kT0 = 1714989600;
    media.set_playback(&rec);
    ASSERT_GT(media.start(1, "h264"), 0);  // no live server behind it: live is not asked for
    Login(media.port());
    dev.set_recordings(2, {{4, kT0, kT0 + 60, ""}});
    auto window = window::create<window::RecordingWindow>(window::Size{352, 288});
    Codes codes;
    NET_CU_HANDLE h = Play(window->handle(), &codes, kT0 + 10, 2);
    ASSERT_TRUE(codes.wait(NET_CU_PLAYBACK_PLAYING));
    ASSERT_TRUE(window->wait_pictures(1, 10000));
    const devsim::TimeCode code = Shown(*window);
    EXPECT_EQ(code.second, kT0 + 10);
    EXPECT_EQ(code.channel, 2);
    EXPECT_EQ(rec.sessions(), 1);
    NET_CU_STOP_RECORD_PLAY(h);
}

TEST(NetCuPlaybackPacing, FactorFollowsTheQueueLength) {
    struct Case {
        size_t n;
        double factor;
    };
    for (Case c :
         {Case{1, 1.1}, Case{9, 1.1}, Case{10, 1.05}, Case{15, 1.05}, Case{20, 1.02}, Case{27, 1.0},
          Case{32, 1.0}, Case{33, 0.98}, Case{38, 0.95}, Case{45, 0.9}, Case{200, 0.9}})
        EXPECT_DOUBLE_EQ(CQivHisRecordStreamObj::Factor(c.n), c.factor) << c.n;
}

}  // namespace
