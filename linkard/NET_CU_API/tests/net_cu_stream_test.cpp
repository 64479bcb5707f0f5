// Live streams through the API: the simulated device names its media URL, its
// media side (the GStreamer RTSP test server behind the device's RTSP front)
// plays a clip, and the pictures reach a recording window or the frames the
// raw-data callback.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../../../network/rtsp/tests/rtsp_auth_server.h"
#include "../../../network/rtsp/tests/rtsp_play_client.h"
#include "../../../network/rtsp/tests/rtsp_relay.h"
#include "NET_CU_API.h"
#include "net_cu_events.h"
#include "net_cu_login.h"
#include "RTVideoStream/QivRTVideoStreamObj.h"
#include "RTVideoStream/StreamQueueBound.h"
#include "bodies/pt_settings_net.h"
#include "devsim.h"
#include "frame/media_frame.h"
#include "media_proxy.h"
#include "testing/test_clips.h"
#include "window/testing/recording_window.h"
#include "net_cu_handles.h"
#include "net_cu_worker.h"
#include "base/testing/wait_until.h"

namespace {

std::string g_clips;

void on_event(int, void*) {}

class NetCuStream : public testing::Test {
protected:
    static void SetUpTestSuite() {
        g_clips = std::string(SUITE_BINARY_DIR) + "/netcu_clips";
        if (access((g_clips + "/h264.mkv").c_str(), R_OK) == 0) return;
        std::string tmp = g_clips + ".XXXXXX";
        ASSERT_NE(mkdtemp(tmp.data()), nullptr);
        ASSERT_EQ(system(("cd " + tmp +
                          " && ffmpeg -loglevel error -y -f lavfi"
                          " -i testsrc=size=320x240:rate=50 -frames:v 500 -pix_fmt yuv420p"
                          " -c:v libx264 -g 25 -bf 0 h264.mkv")
                             .c_str()),
                  0);
        if (rename(tmp.c_str(), g_clips.c_str()) != 0) rtsp_play::run("rm -rf " + tmp);
    }
    void SetUp() override {
        ASSERT_GT(server.port, 0);
        ASSERT_GT(media.start(uint16_t(server.port), "h264"), 0);
        ASSERT_GT(dev.start(), 0);
        _NET_DEV_SERVICECFG ports{dev.port(), media.port(), 80, 1935};
        dev.set_param(5, 0,
                      std::vector<char>(reinterpret_cast<char*>(&ports),
                                        reinterpret_cast<char*>(&ports) + sizeof ports));
        ASSERT_EQ(NET_CU_INIT(), 1);
        ASSERT_TRUE(login_online(dev.port(), &wait, &device));
    }
    void TearDown() override {
        NET_CU_LOGOUT(device);
        NET_CU_RELEASE();
        dev.stop();
        media.stop();
    }
    _NET_CU_PREVIEW_INFO preview(StreamEvents* ev, NET_CU_HWND window, bool raw) {
        _NET_CU_PREVIEW_INFO p{};
        p.Window = window;
        p.StreamCallback = &StreamEvents::on_stream;
        p.StreamUser = ev;
        p.RawData = raw;
        p.RawCallback = &StreamEvents::on_raw;
        p.RawUser = ev;
        return p;
    }

    rtsp_play::Server server{g_clips, "none"};
    devsim::MediaProxy media;
    devsim::Device dev;
    NET_CU_HANDLE device = 0;
    OnlineWait wait;
};

// A frame that comes while the stream's worker waits for a picture's time (the
// paced play mode) neither ends that wait nor wakes the thread: one wake-up per
// picture, not one more per frame. The stop ends the wait at once.
TEST(NetCuWorker, WakesLeaveAWaitForTimeAsleepAndTheStopEndsIt) {
    // This thread's voluntary context switches so far.
    auto own_switches = [] {
        std::ifstream status("/proc/thread-self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
        return -1L;
    };
    auto owner = std::make_shared<int>();  // what the bodies run on
    netcu::Worker worker;
    std::atomic<long> switches{-1};
    std::atomic<bool> waited{false}, stopping{true};
    std::chrono::steady_clock::duration took{};
    worker.Start(owner, [&] {
        const long before = own_switches();
        const auto t0 = std::chrono::steady_clock::now();
        stopping = worker.WaitStop(300);
        took = std::chrono::steady_clock::now() - t0;
        switches = own_switches() - before;
        waited = true;
    });
    while (!waited) {  // frames every 2 ms
        worker.Wake();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    worker.Stop();
    EXPECT_FALSE(stopping);
    EXPECT_GE(took, std::chrono::milliseconds(300));
    EXPECT_LE(switches.load(), 3);

    netcu::Worker long_wait;
    std::atomic<bool> stopped{false};
    long_wait.Start(owner, [&] { stopped = long_wait.WaitStop(60000); });
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    long_wait.Stop();
    EXPECT_TRUE(stopped);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
}

TEST_F(NetCuStream, PreviewShowsPicturesInTheWindow) {
    auto window = window::create<window::RecordingWindow>(window::Size{320, 240});
    StreamEvents ev;
    auto p = preview(&ev, window->handle(), false);
    NET_CU_HANDLE st = 0;
    ASSERT_EQ(NET_CU_START_PREVIEW(device, &p, &st), 1);
    ASSERT_NE(st, 0u);
    EXPECT_TRUE(ev.wait([&] { return ev.heard(NET_CU_STREAM_OPENED); }));
    EXPECT_TRUE(window->wait_pictures(25, 15000)) << window->picture_count();
    auto pic = window->last_picture();
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->width, 320);
    EXPECT_EQ(pic->height, 240);
    // The test pattern is colourful: a decoded picture is not one flat colour.
    uint32_t first = pic->at(0, 0);
    bool varied = false;
    for (int x = 0; x < pic->width && !varied; x += 7) varied = pic->at(x, 120) != first;
    EXPECT_TRUE(varied);
    EXPECT_GT(NET_CU_GET_PREVIEW_BITRATE(st), 0);
    NET_CU_OPEN_SOUND(st);
    NET_CU_CLOSE_SOUND(st);
    NET_CU_STOP_PREVIEW(st);
    size_t shown = window->picture_count();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(window->picture_count(), shown);     // nothing after the stop
    EXPECT_EQ(NET_CU_GET_PREVIEW_BITRATE(st), 0);  // stale
    NET_CU_STOP_PREVIEW(st);                       // twice: harmless
    window->close();
}

// A window that notes when each picture came and on which thread.
class TimedWindow : public window::RecordingWindow {
public:
    struct Shown {
        std::chrono::steady_clock::time_point at;
        std::thread::id thread;
    };
    using RecordingWindow::RecordingWindow;
    void show_picture(std::shared_ptr<const window::Picture> picture) override {
        {
            std::lock_guard<std::mutex> g(shown_lock_);
            shown_.push_back({std::chrono::steady_clock::now(), std::this_thread::get_id()});
        }
        RecordingWindow::show_picture(std::move(picture));
    }
    std::vector<Shown> shown() const {
        std::lock_guard<std::mutex> g(shown_lock_);
        return shown_;
    }

private:
    mutable std::mutex shown_lock_;
    std::vector<Shown> shown_;  // shown_lock_
};

// The thread that reported the stream opened (202): the stream's worker.
struct OpenedOn {
    std::mutex m;
    std::thread::id thread;  // m
    static void on_stream(void* user, int code, int) {
        auto* o = static_cast<OpenedOn*>(user);
        std::lock_guard<std::mutex> g(o->m);
        if (code == NET_CU_STREAM_OPENED) o->thread = std::this_thread::get_id();
    }
};

// What each play mode promises, set through the API before the first frame:
// - 0 shows each picture as soon as its frame came;
// - 1 hands the frames to the play control at the pace of their time stamps (the
//   stream's worker waits between them, a little faster while frames queue up);
// - 2 starts the play control's smooth play: pictures are drawn by its pacing thread, one
//   time-stamp interval after the other.
// A camera that sends eight frames of 400 ms each at once tells them apart. A wait never
// ends early, so the paced modes take at least 0.6 of the time stamps' span whatever the
// load; the other bounds leave the load seconds: mode 0 (no wait) shows the burst in less
// than 0.9 of the span, which a mode that waits cannot, and the paced modes in less than 1.8
// times it, which time stamps read at twice their spacing cannot. Then, against the
// real-time server, the paced and smooth modes go on showing a live stream's pictures
// (three seconds' worth once they flow; the rate they keep is netcu_bench --mode's figure).
// About 15 s: each paced burst takes 3 s.
TEST_F(NetCuStream, PacedAndSmoothModesShowPicturesAtTheStreamsPace) {
    constexpr size_t kFrames = 8;
    constexpr double kSpanMs = 400.0 * (kFrames - 2);  // from the second picture to the last
    const testclips::RtpCapture& burst = testclips::rtp_capture(
        "netcu_stream/h264_burst", "-f lavfi -i testsrc=size=320x240:rate=2.5:duration=3.2",
        {"-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 25 -bf 0"});
    ASSERT_FALSE(burst.packets.empty());
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE("burst, mode " + std::to_string(mode));
        script_rtsp::Relay camera(burst);
        devsim::Device cam;
        ASSERT_GT(cam.start(), 0);
        cam.set_media_port(uint16_t(camera.server.port));
        OnlineWait online;
        NET_CU_HANDLE cam_device = 0;
        ASSERT_TRUE(login_online(cam.port(), &online, &cam_device));
        auto window = window::create<TimedWindow>(window::Size{320, 240});
        OpenedOn opened;
        _NET_CU_PREVIEW_INFO p{};
        p.Window = window->handle();
        p.StreamCallback = &OpenedOn::on_stream;
        p.StreamUser = &opened;
        NET_CU_HANDLE st = 0;
        ASSERT_EQ(NET_CU_START_PREVIEW(cam_device, &p, &st), 1);
        NET_CU_SET_PLAY_MODE(st, mode);  // the camera sends nothing before its PLAY is answered
        EXPECT_TRUE(camera.play(nullptr, 15000));
        EXPECT_TRUE(window->wait_pictures(kFrames, 30000)) << window->picture_count();
        NET_CU_STOP_PREVIEW(st);
        window->close();
        NET_CU_LOGOUT(cam_device);
        const auto shown = window->shown();
        ASSERT_GE(shown.size(), kFrames);
        std::thread::id worker;
        {
            std::lock_guard<std::mutex> g(opened.m);
            worker = opened.thread;
        }
        ASSERT_NE(worker, std::thread::id());
        // The first picture waits for the decoder's start; the span is taken after it.
        const double span_ms =
            std::chrono::duration<double, std::milli>(shown[kFrames - 1].at - shown[1].at).count();
        if (mode == 0) {
            EXPECT_LT(span_ms, 0.9 * kSpanMs);
        } else {
            EXPECT_GT(span_ms, 0.6 * kSpanMs);
            EXPECT_LT(span_ms, 1.8 * kSpanMs);
        }
        // Smooth play draws on its pacing thread; the other modes on the stream's worker.
        const auto on_worker = std::count_if(shown.begin(), shown.begin() + kFrames,
                                             [&](const auto& s) { return s.thread == worker; });
        EXPECT_EQ(on_worker, mode == 2 ? 0 : ptrdiff_t(kFrames)) << "pictures drawn by the worker";
    }

    constexpr double kStreamRate = 50;
    for (int mode : {1, 2}) {
        SCOPED_TRACE("real time, mode " + std::to_string(mode));
        auto window = window::create<window::RecordingWindow>(window::Size{320, 240});
        StreamEvents ev;
        auto p = preview(&ev, window->handle(), false);
        NET_CU_HANDLE st = 0;
        ASSERT_EQ(NET_CU_START_PREVIEW(device, &p, &st), 1);
        NET_CU_SET_PLAY_MODE(st, mode);
        ASSERT_TRUE(window->wait_pictures(25, 15000)) << window->picture_count();
        const size_t first = window->picture_count();
        EXPECT_TRUE(window->wait_pictures(first + size_t(3 * kStreamRate), 60000))
            << window->picture_count() - first << " more pictures";
        NET_CU_STOP_PREVIEW(st);
        window->close();
    }
}

TEST_F(NetCuStream, RawDataModeHandsEveryFrameToTheCaller) {
    StreamEvents ev;
    auto p = preview(&ev, nullptr, true);
    NET_CU_HANDLE st = 0;
    ASSERT_EQ(NET_CU_START_PREVIEW(device, &p, &st), 1);
    ASSERT_TRUE(ev.wait([&] { return ev.frames >= 100; })) << ev.frames;
    int64_t bitrate = NET_CU_GET_PREVIEW_BITRATE(st);
    NET_CU_STOP_PREVIEW(st);
    std::lock_guard<std::mutex> g(ev.m);
    EXPECT_EQ(ev.first_type, NET_DEV_MEDIA_FRAME_TYPE_I);
    EXPECT_EQ(ev.bad, 0);
    EXPECT_FALSE(ev.heard(NET_CU_STREAM_OPENED));  // raw mode sends no 202
    // Measured over the last seconds: within a broad band around what arrived.
    EXPECT_GT(bitrate, 1000);
    EXPECT_LT(bitrate, 100 * 1000 * 1000);
}

// The stream queue's bound: sound goes first, pictures a group at a time (a group still
// coming with all its pictures: those that follow wait for the next key picture). Frames are
// written as kind, bytes and arrival: K key picture, P other picture, A sound.
TEST(StreamQueueBound, SoundGoesFirstThenPicturesByTheirGroup) {
    struct Frame {
        _NET_DEV_MEDIA_FRAME head{};
        int64_t arrived_ms = 0;
        char kind = 0;
    };
    struct In {
        char kind;
        uint32_t bytes;
        int64_t arrived_ms;
    };
    struct Case {
        const char* name;
        netcu::StreamQueueLimits limits;
        std::vector<In> frames;
        std::string left;  // the kinds kept, oldest first
        bool skip_to_key;
    } const cases[] = {
        {"within the bounds",
         {1000, 10, 100},
         {{'K', 100, 0}, {'A', 5, 1}, {'P', 50, 2}},
         "KAP",
         false},
        {"too many entries: sound",
         {1000, 4, 100},
         {{'K', 100, 0}, {'A', 5, 1}, {'A', 5, 2}, {'P', 50, 3}, {'A', 5, 4}, {'P', 50, 5}},
         "KPAP",
         false},
        {"too many bytes: the sound, then the oldest group",
         {300, 10, 100},
         {{'K', 100, 0},
          {'P', 50, 1},
          {'A', 5, 2},
          {'K', 100, 3},
          {'P', 50, 4},
          {'A', 5, 5},
          {'P', 50, 6}},
         "KPP",
         false},
        {"too many bytes: the oldest sound alone brings them back under",
         {300, 10, 100},
         {{'K', 100, 0}, {'A', 60, 1}, {'P', 100, 2}, {'A', 60, 3}},
         "KPA",
         false},
        {"waited too long: the sound, then the oldest group",
         {1000, 10, 100},
         {{'K', 100, 0}, {'A', 5, 10}, {'P', 50, 20}, {'K', 100, 60}, {'A', 5, 90}, {'P', 50, 150}},
         "KP",
         false},
        {"a group still coming",
         {120, 10, 100},
         {{'K', 100, 0}, {'P', 50, 1}, {'A', 5, 2}},
         "",
         true},
        {"the rest of a group handed on in part",
         {120, 10, 100},
         {{'P', 50, 0}, {'P', 50, 1}, {'K', 100, 2}},
         "K",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::deque<std::unique_ptr<Frame>> queue;
        for (const In& in : c.frames) {
            auto f = std::make_unique<Frame>();
            f->kind = in.kind;
            f->head.frame_type = in.kind == 'K'   ? NET_DEV_MEDIA_FRAME_TYPE_I
                                 : in.kind == 'P' ? NET_DEV_MEDIA_FRAME_TYPE_P
                                                  : NET_DEV_MEDIA_FRAME_TYPE_AUDIO;
            f->head.length = in.bytes;
            f->arrived_ms = in.arrived_ms;
            queue.push_back(std::move(f));
        }
        bool skip = false;
        const netcu::StreamQueueDropped dropped = netcu::bound_stream_queue(queue, c.limits, &skip);
        std::string left;
        for (const auto& f : queue) left += f->kind;
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(skip, c.skip_to_key);
        EXPECT_EQ(dropped.sound + dropped.pictures + left.size(), c.frames.size());
        const size_t sound_in = size_t(std::count_if(c.frames.begin(), c.frames.end(),
                                                     [](const In& i) { return i.kind == 'A'; }));
        // Sound never stays while a picture goes.
        if (dropped.pictures) {
            EXPECT_EQ(dropped.sound, sound_in);
        }
    }
}

// A camera that sends its sound a frame per AAC unit, many units to a packet, to a caller that
// takes the frames slower than they come (its raw-data callback holds the first frame until
// the camera has sent all): every picture reaches it. The queue's 50 frames were cleared
// whole when they overflowed, and pictures went with the sound.
TEST_F(NetCuStream, SoundNeverPushesPicturesOutOfTheQueue) {
    const testclips::RtpCapture& capture = testclips::rtp_capture(
        "netcu_stream/many_units",
        "-f lavfi -i testsrc=size=160x120:rate=25:duration=10 "
        "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=10",
        {"-map 0:v -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 25 -bf 0",
         "-map 1:a -c:a aac -ar 48000 -ac 1 -b:a 24k"});
    ASSERT_FALSE(capture.packets.empty());
    script_rtsp::Relay camera(capture);
    devsim::Device cam;
    ASSERT_GT(cam.start(), 0);
    cam.set_media_port(uint16_t(camera.server.port));
    OnlineWait online;
    NET_CU_HANDLE cam_device = 0;
    ASSERT_TRUE(login_online(cam.port(), &online, &cam_device));
    struct Slow {
        std::mutex m;
        std::condition_variable cv;
        bool released = false;  // m
        int pictures = 0;       // m
        int sound = 0;          // m
        static void on_raw(_NET_DEV_MEDIA_FRAME* f, void* user) {
            auto* s = static_cast<Slow*>(user);
            std::unique_lock<std::mutex> g(s->m);
            s->cv.wait(g, [&] { return s->released; });
            if (f->frame_type == NET_DEV_MEDIA_FRAME_TYPE_AUDIO)
                ++s->sound;
            else
                ++s->pictures;
            s->cv.notify_all();
        }
    } slow;
    _NET_CU_PREVIEW_INFO p{};
    p.RawData = true;
    p.RawCallback = &Slow::on_raw;
    p.RawUser = &slow;
    NET_CU_HANDLE st = 0;
    ASSERT_EQ(NET_CU_START_PREVIEW(cam_device, &p, &st), 1);
    EXPECT_TRUE(camera.play(nullptr, 15000));
    {
        std::unique_lock<std::mutex> g(slow.m);
        slow.released = true;
        slow.cv.notify_all();
        EXPECT_TRUE(slow.cv.wait_for(g, std::chrono::seconds(30), [&] {
            return slow.pictures >= 250;
        })) << slow.pictures;
    }
    NET_CU_STOP_PREVIEW(st);
    NET_CU_LOGOUT(cam_device);
    std::lock_guard<std::mutex> g(slow.m);
    EXPECT_EQ(slow.pictures, 250);
    EXPECT_GT(slow.sound, 0);
}

// Stops at random moments while frames arrive, in raw and in window mode.
TEST_F(NetCuStream, StopWhileFramesArrive) {
    auto window = window::create<window::RecordingWindow>(window::Size{320, 240});
    std::mt19937 rng(25);
    for (int i = 0; i < 12; ++i) {
        StreamEvents ev;
        auto p = preview(&ev, window->handle(), i % 2);
        NET_CU_HANDLE st = 0;
        ASSERT_EQ(NET_CU_START_PREVIEW(device, &p, &st), 1);
        if (i % 3 == 0) ev.wait([&] { return ev.frames > 5 || ev.heard(NET_CU_STREAM_OPENED); });
        std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 400));
        NET_CU_OPEN_SOUND(st);  // racing the worker's play control
        NET_CU_STOP_PREVIEW(st);
        NET_CU_OPEN_SOUND(st);  // stale now
    }
    window->close();
}

// No stream callback arrives once NET_CU_STOP_PREVIEW has returned, in raw-data and in
// window mode, and none is still running then. The raw-data callback is slower than the
// stream (30 ms a frame), so the worker is in it when the stop comes. A second stream of
// the device, left playing, shows that frames went on coming after each stop.
TEST_F(NetCuStream, NoCallbackAfterStopPreviewReturns) {
    struct Watch {
        std::atomic<bool> stopped{false};
        std::atomic<int> calls{0}, inside{0}, late{0};
        void call(int ms) {
            ++inside;
            if (stopped) ++late;
            ++calls;
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            --inside;
        }
        static void on_stream(void* user, int, int) { static_cast<Watch*>(user)->call(1); }
        static void on_raw(_NET_DEV_MEDIA_FRAME*, void* user) {
            static_cast<Watch*>(user)->call(30);
        }
    };
    auto window = window::create<window::RecordingWindow>(window::Size{320, 240});
    StreamEvents witness_events;
    auto w = preview(&witness_events, nullptr, true);
    NET_CU_HANDLE witness = 0;
    ASSERT_EQ(NET_CU_START_PREVIEW(device, &w, &witness), 1);
    // Kept to the end: a late callback must find its watch.
    std::vector<std::unique_ptr<Watch>> watches;
    for (int i = 0; i < 6; ++i) {
        const bool raw = i % 2 == 0;
        SCOPED_TRACE(raw ? "raw data" : "window");
        auto& watch = *watches.emplace_back(std::make_unique<Watch>());
        _NET_CU_PREVIEW_INFO p{};
        p.Window = raw ? nullptr : window->handle();
        p.StreamCallback = &Watch::on_stream;
        p.StreamUser = &watch;
        p.RawData = raw;
        p.RawCallback = &Watch::on_raw;
        p.RawUser = &watch;
        NET_CU_HANDLE st = 0;
        ASSERT_EQ(NET_CU_START_PREVIEW(device, &p, &st), 1);
        ASSERT_TRUE(base::testing::wait_until([&] { return watch.calls >= (raw ? 3 : 1); },
                                              std::chrono::seconds(15)));
        NET_CU_STOP_PREVIEW(st);
        EXPECT_EQ(watch.inside.load(), 0);
        watch.stopped = true;
        int seen;
        {
            std::lock_guard<std::mutex> g(witness_events.m);
            seen = witness_events.frames;
        }
        EXPECT_TRUE(witness_events.wait([&] { return witness_events.frames >= seen + 25; }));
        EXPECT_EQ(watch.late.load(), 0);
    }
    NET_CU_STOP_PREVIEW(witness);
    window->close();
}

TEST_F(NetCuStream, OfflineDeviceReportsOpenFailed) {
    NET_CU_LOGOUT(device);
    _NET_CU_LOGIN_INFO info{};
    strcpy(info.Address, "127.0.0.1");
    info.Port = 1;  // nothing listens
    info.EventCallback = &on_event;
    ASSERT_EQ(NET_CU_LOGIN(&info, &device), 1);
    StreamEvents ev;
    auto p = preview(&ev, nullptr, true);
    NET_CU_HANDLE st = 0;
    ASSERT_EQ(NET_CU_START_PREVIEW(device, &p, &st), 1);
    EXPECT_TRUE(ev.wait([&] { return ev.heard(NET_CU_STREAM_OPEN_FAILED); }));
    NET_CU_STOP_PREVIEW(st);
}

TEST_F(NetCuStream, StreamHandleIsForeignToDeviceExports) {
    StreamEvents ev;
    auto p = preview(&ev, nullptr, true);
    NET_CU_HANDLE st = 0;
    ASSERT_EQ(NET_CU_START_PREVIEW(device, &p, &st), 1);
    uint8_t caps[116];
    EXPECT_EQ(NET_CU_GET_DEV_CAPABILITIES(st, caps), 0);
    NET_CU_LOGOUT(st);  // refused: the stream goes on
    EXPECT_TRUE(ev.wait([&] { return ev.frames >= 10; }));
    NET_CU_HANDLE again = 0;
    EXPECT_EQ(NET_CU_START_PREVIEW(st, &p, &again), 0);
    NET_CU_STOP_PREVIEW(st);
}

TEST_F(NetCuStream, SnapshotLocalRecordingAndSound) {
    auto window = window::create<window::RecordingWindow>(window::Size{320, 240});
    StreamEvents ev;
    auto p = preview(&ev, window->handle(), false);
    NET_CU_HANDLE st = 0;
    ASSERT_EQ(NET_CU_START_PREVIEW(device, &p, &st), 1);
    ASSERT_TRUE(ev.wait([&] { return ev.heard(NET_CU_STREAM_OPENED); }));
    ASSERT_TRUE(window->wait_pictures(5, 10000));
    auto obj = netcu::handles().find_as<CRTVideoStreamObjBase>(st, netcu::Kind::Stream);
    ASSERT_NE(obj, nullptr);
    NET_CU_CLOSE_SOUND(st);
    EXPECT_FALSE(obj->IsSoundOpen());
    NET_CU_OPEN_SOUND(st);
    EXPECT_TRUE(obj->IsSoundOpen());
    NET_CU_CLOSE_SOUND(st);
    EXPECT_FALSE(obj->IsSoundOpen());

    std::string dir = std::string(SUITE_BINARY_DIR) + "/netcu_out";
    rtsp_play::run("rm -rf " + dir + " && mkdir -p " + dir);
    std::string jpg = dir + "/shot.jpg", mp4 = dir + "/live.mp4";
    NET_CU_STREAM_CAPTURE(st, jpg.c_str());
    EXPECT_TRUE(ev.wait([&] { return ev.heard(NET_CU_STREAM_SNAPSHOT); }));
    NET_CU_START_LOCAL_RECORD(st, mp4.c_str(), 0, 128);
    EXPECT_TRUE(obj->IsLocalRecording());
    // 1.5 s of the stream, counted in pictures shown: a busy machine may deliver them late.
    const size_t shown = window->picture_count();
    EXPECT_TRUE(base::testing::wait_until([&] { return window->picture_count() >= shown + 75; }));
    NET_CU_STOP_LOCAL_RECORD(st);
    EXPECT_TRUE(ev.wait([&] { return ev.heard(NET_CU_STREAM_RECORD_CLOSED); }));
    obj.reset();
    NET_CU_STOP_PREVIEW(st);
    window->close();

    std::string shot =
        rtsp_play::run("ffprobe -v error -show_entries stream=width,height -of csv=p=0 " + jpg);
    EXPECT_NE(shot.find("320,240"), std::string::npos) << shot;
    std::string rec = rtsp_play::run(
        "ffprobe -v error -select_streams v -count_frames -show_entries "
        "stream=codec_name,width,height,nb_read_frames -of csv=p=0 " +
        mp4);
    EXPECT_EQ(rec.rfind("h264,320,240,", 0), 0u) << rec;
    int frames = atoi(rec.c_str() + rec.rfind(',') + 1);
    EXPECT_GT(frames, 25) << rec;  // 1.5 s at 50 frames a second
}

// The entries of a folder of /proc/self: the process's threads ("task") or descriptors ("fd").
size_t proc_entries(const char* what) {
    size_t n = 0;
    std::error_code e;
    for (auto it = std::filesystem::directory_iterator(std::string("/proc/self/") + what, e);
         !e && it != std::filesystem::directory_iterator(); it.increment(e))
        ++n;
    return n;
}

// 64 streams started and stopped again and again leave nothing behind: each stream object is
// gone once stopped (its worker's thread destroys it when its body returned), and the process's
// threads and descriptors come back to what they were after the first round, when the client's
// and the simulators' own threads and sockets had been made; a stream that kept its session, its
// worker or a socket grows them every round. Counted, not read from the resident memory, which
// other work on a loaded machine moves (that check failed 2 of 10 label runs at -j2).
TEST_F(NetCuStream, SixtyFourStreamsStartedAndStoppedInALoop) {
    auto round = [&] {
        std::vector<StreamEvents> ev(64);
        std::vector<NET_CU_HANDLE> st(64);
        std::vector<std::weak_ptr<const void>> made;
        for (int i = 0; i < 64; ++i) {
            auto p = preview(&ev[size_t(i)], nullptr, true);
            ASSERT_EQ(NET_CU_START_PREVIEW(device, &p, &st[size_t(i)]), 1);
            made.push_back(netcu::handles().find(st[size_t(i)], netcu::Kind::Stream, true));
        }
        // The device's media side serves one session at a time: some stream of
        // each round plays before the round is stopped.
        EXPECT_TRUE(base::testing::wait_until([&] {
            for (auto& e : ev) {
                std::lock_guard<std::mutex> g(e.m);
                if (e.frames > 0) return true;
            }
            return false;
        }));
        for (NET_CU_HANDLE h : st) NET_CU_STOP_PREVIEW(h);
        EXPECT_TRUE(base::testing::wait_until([&] {
            return std::all_of(made.begin(), made.end(), [](auto& w) { return w.expired(); });
        })) << "a stopped stream's object is left";
    };
    round();
    const size_t threads = proc_entries("task"), descriptors = proc_entries("fd");
    for (int i = 0; i < 4 && !HasFailure(); ++i) round();
    // A joined thread stays listed a moment after its joiner wakes; a peer closes its side of a
    // connection after the stream's close.
    EXPECT_TRUE(base::testing::wait_until([&] { return proc_entries("task") <= threads; }))
        << proc_entries("task") << " threads, " << threads << " after the first round";
    EXPECT_TRUE(base::testing::wait_until([&] { return proc_entries("fd") <= descriptors; }))
        << proc_entries("fd") << " descriptors, " << descriptors << " after the first round";
}

// The first picture shown is the clip's first picture as FFmpeg decodes it.
TEST_F(NetCuStream, FirstPictureMatchesFfmpegsDecode) {
    std::string raw = std::string(SUITE_BINARY_DIR) + "/netcu_clips/first.bgra";
    ASSERT_EQ(system(("ffmpeg -loglevel error -y -i " + g_clips +
                      "/h264.mkv -frames:v 1 -f rawvideo -pix_fmt bgra " + raw)
                         .c_str()),
              0);
    std::vector<uint8_t> ref(320 * 240 * 4);
    FILE* f = fopen(raw.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fread(ref.data(), 1, ref.size(), f), ref.size());
    fclose(f);

    auto window = window::create<window::RecordingWindow>(window::Size{320, 240}, 1000);
    StreamEvents ev;
    auto p = preview(&ev, window->handle(), false);
    NET_CU_HANDLE st = 0;
    ASSERT_EQ(NET_CU_START_PREVIEW(device, &p, &st), 1);
    ASSERT_TRUE(window->wait_pictures(1, 15000));
    auto first = window->pictures().front();
    NET_CU_STOP_PREVIEW(st);
    window->close();
    ASSERT_EQ(first->width, 320);
    ASSERT_EQ(first->height, 240);
    // Colour conversions differ a little: compare the mean difference per channel.
    uint64_t diff = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            uint32_t got = first->at(x, y);
            const uint8_t* want = &ref[size_t(y * 320 + x) * 4];  // B, G, R, A
            diff += uint64_t(std::abs(int(got & 0xFF) - want[0]) +
                             std::abs(int((got >> 8) & 0xFF) - want[1]) +
                             std::abs(int((got >> 16) & 0xFF) - want[2]));
        }
    double mean = double(diff) / (320.0 * 240.0 * 3.0);
    EXPECT_LT(mean, 3.0);  // about 0.3 here; the clip's picture 40 gives about 9
}

// The plain C program (its own process, the library loaded as a shared
// object) logs in to this simulated device and pulls 100 live frames.
TEST_F(NetCuStream, PlainCProgramPullsLiveFrames) {
    std::string cmd = std::string(SUITE_BINARY_DIR) + "/bin/netcu_c_client 127.0.0.1 " +
                      std::to_string(dev.port()) + " 100";
    EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
}

// The device's credentials go only to the host the device was logged in at.
TEST(NetCuStreamUrl, CredentialsOnlyForTheDevicesHost) {
    struct {
        const char* url;
        const char* address;
        bool same;
    } cases[] = {
        {"rtsp://127.0.0.1:554/0/0/0/start=0&end=0&", "127.0.0.1", true},
        {"rtsp://127.0.0.2:554/0/0/0/", "127.0.0.1", false},
        {"rtsp://10.1.2.3:554/0/0/0/", "127.0.0.1", false},
        {"rtsp://127.0.0.10:554/0/0/0/", "127.0.0.1", false},
        {"rtsp://127.0.0.1/0/0/0/", "127.0.0.1", false},    // no port: not a device URL
        {"rtsp://127.0.0.1:0/0/0/0/", "127.0.0.1", false},  // a port no stream is on
        {"not a url", "127.0.0.1", false},
        {"rtsp://127.0.0.1:554/0/0/0/", "", false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(CQivRTVideoStreamObj::SameHost(c.url, c.address), c.same);
    }
}

// A stream whose session is the test: the frames it pushes are what a device sent.
class PushedStream : public CRTVideoStreamObjBase {
public:
    PushedStream() : CRTVideoStreamObjBase(nullptr) {}

protected:
    std::string GetStreamUrl() override { return "pushed"; }
    bool OpenStream(const std::string&) override { return true; }
    void CloseStream() override {}
};

// A pushed stream started on a window of its own, its events heard; End() stops it and closes
// the window (the library's release comes after).
struct PushedRun {
    std::shared_ptr<window::RecordingWindow> window =
        window::create<window::RecordingWindow>(window::Size{320, 240});
    StreamEvents ev;
    std::shared_ptr<PushedStream> st = std::make_shared<PushedStream>();
    PushedRun() {
        st->SetDataCallback(&StreamEvents::on_stream, &ev);
        RTStreamStartInfo info;
        info.window = window->handle();
        st->Start(info);
    }
    void End() {
        st->Stop();
        st.reset();
        window->close();
    }
};

// Every recording asked for gets its report of the file closed (210), one asked for before
// the stream's play control exists too (a slow PLAY answer, the first picture still to come):
// stopped before it, or replaced by another start, it is reported closed without a file. It
// got no report at all, and the operator program, which names each file when its report comes
// in the order the recordings started, took the next recording's report for it.
TEST(NetCuStreamQueue, ARecordingKeptForItsFirstPictureIsReportedClosedWhenStoppedOrReplaced) {
    const std::string dir = std::string(SUITE_BINARY_DIR) + "/netcu_kept_record";
    rtsp_play::run("rm -rf " + dir + " && mkdir -p " + dir);
    ASSERT_EQ(NET_CU_INIT(), 1);
    PushedRun run;
    StreamEvents& ev = run.ev;
    std::shared_ptr<PushedStream>& st = run.st;
    auto closed = [&] { return ev.arguments_of(NET_CU_STREAM_RECORD_CLOSED); };
    EXPECT_TRUE(st->StartLocalRecord((dir + "/stopped.mp4").c_str(), 0, 128));
    st->StopLocalRecord();
    EXPECT_EQ(closed(), std::vector<int>{0}) << "a stop before the first picture";
    EXPECT_TRUE(st->StartLocalRecord((dir + "/replaced.mp4").c_str(), 0, 128));
    EXPECT_TRUE(st->StartLocalRecord((dir + "/last.mp4").c_str(), 0, 128));
    EXPECT_EQ(closed(), (std::vector<int>{0, 0})) << "a start over one kept";
    st->StopLocalRecord();
    EXPECT_EQ(closed(), (std::vector<int>{0, 0, 0}));
    st->StopLocalRecord();  // nothing records: nothing to report
    EXPECT_EQ(closed().size(), 3u);
    run.End();
    NET_CU_RELEASE();
    EXPECT_EQ(rtsp_play::run("ls -A " + dir), "");
}

// A device that sends more sound before its first picture than the queue holds (G.711 blocks
// of 20 ms, timed from the picture on, as an encoder's look-ahead sends them): the play
// control is handed the newest of them with the picture, as many as the queue's bound leaves
// (the pictures that follow may push a few more out while the worker takes them), and a
// recording asked for before the picture holds them. Read from the recording's sound packets.
TEST(NetCuStreamQueue, SoundBeforeTheFirstKeyFrameKeepsOnlyTheNewest) {
    constexpr int kKept = int(CRTVideoStreamObjBase::kQueueLimits.entries), kAhead = kKept + 45;
    constexpr uint32_t kKeyMs = 1000;
    const auto units = testclips::video_units(testclips::h264(320, 240));
    ASSERT_GT(units.size(), 2u);
    ASSERT_TRUE(units[0].key);
    const std::string dir = std::string(SUITE_BINARY_DIR) + "/netcu_sound_ahead";
    rtsp_play::run("rm -rf " + dir + " && mkdir -p " + dir);
    const std::string mp4 = dir + "/ahead.mp4";
    ASSERT_EQ(NET_CU_INIT(), 1);
    PushedRun run;
    auto& window = run.window;
    StreamEvents& ev = run.ev;
    std::shared_ptr<PushedStream>& st = run.st;
    EXPECT_TRUE(st->StartLocalRecord(mp4.c_str(), 0, 128)) << "kept for the first picture";
    st->ResetStreamHeader(nullptr, 0);  // the session reports itself opened
    auto push = [&](uint8_t type, uint16_t codec, uint16_t no, uint32_t ms,
                    const std::vector<uint8_t>& payload) {
        _NET_DEV_MEDIA_FRAME f{};
        f.frame_no = no;
        f.codec = codec;
        f.time_stamp = ms;
        f.frame_type = type;
        if (type == NET_DEV_MEDIA_FRAME_TYPE_AUDIO) {
            f.frame_rate = 50;
            media_frame_set_audio_format(f, 8, 16, 1);
        } else {
            f.frame_rate = 25;
            f.width = 320;
            f.height = 240;
        }
        f.length = uint32_t(payload.size());
        f.data = const_cast<uint8_t*>(payload.data());
        st->PushFrame(&f);
    };
    const std::vector<uint8_t> block(160, 0xD5);  // 20 ms of A-law silence
    for (int i = 0; i < kAhead; ++i)
        push(NET_DEV_MEDIA_FRAME_TYPE_AUDIO, NET_DEV_MEDIA_CODEC_G711A, uint16_t(i),
             kKeyMs + uint32_t(i) * 20, block);
    for (size_t i = 0; i < units.size(); ++i) {
        push(units[i].key ? NET_DEV_MEDIA_FRAME_TYPE_I : NET_DEV_MEDIA_FRAME_TYPE_P,
             NET_DEV_MEDIA_CODEC_H264, uint16_t(i), kKeyMs + uint32_t(i) * 40, units[i].data);
        if (i == 0) {
            ASSERT_TRUE(ev.wait([&] { return ev.heard(NET_CU_STREAM_OPENED); }));
        }
    }
    EXPECT_TRUE(window->wait_pictures(units.size(), 15000)) << window->picture_count();
    st->StopLocalRecord();  // the file is complete when it returns
    run.End();
    NET_CU_RELEASE();
    const std::string packets = rtsp_play::run(
        "ffprobe -v error -select_streams a -count_packets -show_entries "
        "stream=codec_name,nb_read_packets -of csv=p=0 '" +
        mp4 + "' 2>&1");
    ASSERT_EQ(packets.rfind("pcm_alaw,", 0), 0u) << packets;
    const int kept = std::atoi(packets.c_str() + 9);
    EXPECT_LE(kept, kKept) << "sound past the queue's bound was kept";
    EXPECT_GE(kept, kKept - int(units.size())) << "sound within the bound was dropped";
    rtsp_play::run("rm -rf " + dir);
}

// Raw delivery starts at the first key picture with a size: the pictures before it, and its
// leading pictures after it (an open GOP's: shown before it), are left out; the picture shown
// next ends them (a B-picture after it with a time between stays), and a later key picture's
// leading pictures are the stream's own (its decoder has what they refer to).
TEST(NetCuStreamQueue, RawDeliveryStartsAtTheFirstKeyPictureWithoutItsLeadingPictures) {
    ASSERT_EQ(NET_CU_INIT(), 1);
    StreamEvents ev;
    auto st = std::make_shared<PushedStream>();
    st->SetRawDataCallback(&StreamEvents::on_raw, &ev);
    st->Start(RTStreamStartInfo{});
    st->ResetStreamHeader(nullptr, 0);
    const uint8_t I = NET_DEV_MEDIA_FRAME_TYPE_I, P = NET_DEV_MEDIA_FRAME_TYPE_P;
    const std::vector<uint8_t> payload(64, 0x11);
    const struct {
        uint8_t type;
        uint32_t ms;
    } pushed[] = {{P, 500},  {I, 1000}, {P, 920},  {P, 960}, {P, 1080},
                  {P, 1040}, {I, 2000}, {P, 1960}, {P, 2080}};
    uint16_t no = 0;
    for (const auto& x : pushed) {
        _NET_DEV_MEDIA_FRAME f{};
        f.frame_no = no++;
        f.codec = NET_DEV_MEDIA_CODEC_H264;
        f.time_stamp = x.ms;
        f.frame_type = x.type;
        f.width = 320;
        f.height = 240;
        f.length = uint32_t(payload.size());
        f.data = const_cast<uint8_t*>(payload.data());
        st->PushFrame(&f);
    }
    EXPECT_TRUE(ev.wait([&] { return ev.frames >= 6; })) << ev.frames;
    st->Stop();
    st.reset();
    NET_CU_RELEASE();
    std::vector<uint32_t> times;
    for (const auto& h : ev.heads) times.push_back(h.time_stamp);
    EXPECT_EQ(times, (std::vector<uint32_t>{1000, 1080, 1040, 2000, 1960, 2080}));
}

// The stream's credentials are the device's user name and password: a user name with a quote
// goes escaped and the camera's RTSP server, which checks the digest itself, reads it back
// and plays (it got no credentials at all before, and the stream was opened again for ever
// with nothing said). One the library cannot send (a colon in a user name the camera asks in
// Basic, RFC 7617; a control character would not even log in, the log-in being XML) is a
// log-in failure the caller can show, told once as 208 with NET_CU_STREAM_ERROR_LOGIN, and
// the stream is not opened again (no 211): the camera hears one DESCRIBE. A password the
// camera refuses is told so too and tried again, as the camera's accounts may change. The
// rows wait out a re-open's pace (5 s and more) to see that none comes.
TEST(NetCuStreamLogin, TheDevicesUserNameIsSentOrTheLogInFailureIsToldOnce) {
    struct Row {
        const char* name;
        std::string user, password;
        bool basic, plays, opened_again;
    };
    const Row rows[] = {
        {"a quote in the user name", "ad\"min", "admin", false, true, false},
        {"a backslash and quotes", "C:\\cam \"e\"", "admin", false, true, false},
        {"a quote in the user name, in Basic", "ad\"min", "admin", true, true, false},
        {"a colon in the user name, in Basic", "ad:min", "admin", true, false, false},
        {"a password the camera refuses", "ad\"min", "wrong", false, false, true},
    };
    ASSERT_EQ(NET_CU_INIT(), 1);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        digest_peer::Config config;
        config.basic = row.basic;
        config.qop = !row.basic;
        config.user = row.user;
        config.password = "admin";
        digest_peer::Peer peer(config);
        std::atomic<int> describes{0};
        script_rtsp::Server camera([&](const script_rtsp::Request& r) {
            if (r.method == "DESCRIBE") ++describes;
            if (std::optional<script_rtsp::Answer> refused =
                    script_rtsp::unless_authorised(peer, r))
                return *refused;
            return script_rtsp::standard_answer(r);
        });
        devsim::Device cam(devsim::Config{{{row.user, row.password}}});
        ASSERT_GT(cam.start(), 0);
        cam.set_media_port(uint16_t(camera.port));
        Events ev;
        _NET_CU_LOGIN_INFO info{};
        strcpy(info.Address, "127.0.0.1");
        info.Port = cam.port();
        snprintf(info.UserName, sizeof info.UserName, "%s", row.user.c_str());
        snprintf(info.Password, sizeof info.Password, "%s", row.password.c_str());
        info.TimeoutS = 3;
        info.User = &ev;
        info.EventCallback = &Events::on_event;
        NET_CU_HANDLE device = 0;
        ASSERT_EQ(NET_CU_LOGIN(&info, &device), 1);
        ASSERT_TRUE(ev.wait(NET_CU_EVENT_LOGGED_IN));
        StreamEvents st_ev;
        _NET_CU_PREVIEW_INFO p = raw_preview(&st_ev);
        NET_CU_HANDLE st = 0;
        ASSERT_EQ(NET_CU_START_PREVIEW(device, &p, &st), 1);
        if (row.plays) {
            // DESCRIBE, SETUP and PLAY each with the credentials the camera took.
            EXPECT_TRUE(camera.wait_answered("PLAY", 15000, 1, 200)) << peer.last_refusal();
            EXPECT_GE(peer.authorised(), 3);
            EXPECT_EQ(peer.refused(), 0) << peer.last_refusal();
            EXPECT_TRUE(st_ev.arguments_of(NET_CU_STREAM_ERROR).empty());
        } else {
            EXPECT_TRUE(st_ev.wait([&] { return st_ev.heard(NET_CU_STREAM_ERROR); }));
            // A re-open comes 5 s after the last open began: wait past it.
            const bool again = base::testing::wait_until([&] { return describes.load() > 1; },
                                                         std::chrono::milliseconds(8000));
            EXPECT_EQ(again, row.opened_again) << describes.load() << " DESCRIBEs";
            const std::vector<int> told = st_ev.arguments_of(NET_CU_STREAM_ERROR);
            ASSERT_FALSE(told.empty());
            EXPECT_EQ(told[0], NET_CU_STREAM_ERROR_LOGIN);
            if (!row.opened_again) {
                EXPECT_EQ(told.size(), 1u) << "told once";
                EXPECT_TRUE(st_ev.arguments_of(NET_CU_STREAM_NO_MEDIA).empty());
            }
            EXPECT_EQ(st_ev.frames, 0);
        }
        NET_CU_STOP_PREVIEW(st);
        NET_CU_LOGOUT(device);
        cam.stop();
    }
    NET_CU_RELEASE();
}

}  // namespace
