#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/voice.h"
#include "base/testing/call_elsewhere.h"
#include "base/testing/wait_until.h"
#include "player_channel.h"
#include "test_support.h"
#include "vidrel_log.h"
#include "window/testing/recording_window.h"

using namespace vidrel;
using namespace vidrel_test;

namespace {

struct Clip {
    const char* name;
    std::string path;
    uint16_t codec;
    int use_ffmpeg;
};

// Largest and mean channel difference between two 32-bit pictures.
void rgb_diff(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int* worst,
              double* mean) {
    *worst = 0;
    double sum = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        for (int s = 0; s < 24; s += 8) {
            int d = std::abs(int((a[i] >> s) & 0xFF) - int((b[i] >> s) & 0xFF));
            *worst = std::max(*worst, d);
            sum += d;
        }
    *mean = sum / (a.size() * 3.0);
}

// A 320x240 clip of each codec through either decoder.
std::vector<Clip> decoder_clips() {
    return {
        {"h264 vendor", testclips::h264(320, 240), NET_DEV_MEDIA_CODEC_H264, 0},
        {"h264 ffmpeg", testclips::h264(320, 240), NET_DEV_MEDIA_CODEC_H264, 1},
        {"h265 vendor", testclips::h265(320, 240), NET_DEV_MEDIA_CODEC_H265, 0},
        {"h265 ffmpeg", testclips::h265(320, 240), NET_DEV_MEDIA_CODEC_H265, 1},
        {"mjpeg vendor", testclips::mjpeg(320, 240), NET_DEV_MEDIA_CODEC_JPEG, 0},
        {"mjpeg ffmpeg", testclips::mjpeg(320, 240), NET_DEV_MEDIA_CODEC_JPEG, 1},
    };
}

}  // namespace

TEST(PlayerChannel, ClipsThroughEitherDecoderReachTheWindow) {
    for (const auto& c : decoder_clips()) {
        SCOPED_TRACE(c.name);
        auto units = testclips::video_units(c.path);
        auto ref = testclips::reference_rgb(c.path, 320, 240);
        ASSERT_EQ(units.size(), 25u);
        ASSERT_EQ(ref.size(), 25u);
        auto w = window::create<window::RecordingWindow>(window::Size{320, 240}, 32);
        auto hdr = stream_header();
        CPlayerChannel ch;
        ASSERT_EQ(ch.PC_CreatePlayer(w->handle(), hdr.data(), int(hdr.size()), 0, c.use_ffmpeg), 0);
        for (size_t i = 0; i < units.size(); ++i) {
            auto f = video_frame(units[i], c.codec, 320, 240, uint16_t(i));
            ASSERT_EQ(ch.PC_InputData(&f, total(f)), 0);
            // Each picture is drawn during the input call; the first one is
            // followed by the aspect refresh, which paints the window black once.
            ASSERT_EQ(w->picture_count(), i + 2);
        }
        auto shown = w->pictures();
        ASSERT_EQ(shown.size(), 26u);
        for (size_t i : {size_t(0), size_t(12), size_t(24)}) {
            const auto& p = shown[i == 0 ? 0 : i + 1];
            ASSERT_EQ(p->width, 320);
            ASSERT_EQ(p->height, 240);
            int worst;
            double mean;
            rgb_diff(p->pixels, ref[i], &worst, &mean);
            EXPECT_LT(mean, 2.0) << "picture " << i;
            EXPECT_LE(worst, 48) << "picture " << i;
        }
        int width = 0, height = 0;
        ASSERT_TRUE(ch.HeaderSize(&width, &height));
        EXPECT_EQ(width, 320);
        EXPECT_EQ(height, 240);
        ch.PC_Close();
    }
}

TEST(PlayerChannel, SizeChangeDropsFramesUntilKeyFrame) {
    auto small = testclips::video_units(testclips::h264(320, 240));
    auto big = testclips::video_units(testclips::h264(640, 480, 2.0));
    ASSERT_EQ(big.size(), 50u);
    ASSERT_TRUE(big[25].key);
    auto w = window::create<window::RecordingWindow>(window::Size{400, 300}, 4);
    auto hdr = stream_header();
    CPlayerChannel ch;
    ASSERT_EQ(ch.PC_CreatePlayer(w->handle(), hdr.data(), int(hdr.size()), 0, 1), 0);
    ASSERT_EQ(ch.PC_SetScreenScale(w->handle(), 1), 0);
    // Header 0 x 0: everything up to the first key frame counts as a size change.
    uint16_t n = 0;
    auto p_frame = video_frame(small[1], NET_DEV_MEDIA_CODEC_H264, 320, 240, n++);
    EXPECT_EQ(ch.PC_InputData(&p_frame, total(p_frame)), 0);
    EXPECT_EQ(w->picture_count(), 0u);
    for (auto& u : small) {
        auto f = video_frame(u, NET_DEV_MEDIA_CODEC_H264, 320, 240, n++);
        ASSERT_EQ(ch.PC_InputData(&f, total(f)), 0);
    }
    // Every picture, and one black paint by the aspect refresh after the first
    // picture of each size.
    EXPECT_EQ(w->picture_count(), 26u);
    // The bigger stream joins without its first key frame: its frames wait for the next.
    for (size_t i = 1; i < big.size(); ++i) {
        auto f = video_frame(big[i], NET_DEV_MEDIA_CODEC_H264, 640, 480, n++);
        ASSERT_EQ(ch.PC_InputData(&f, total(f)), 0);
        if (i == 24) {
            EXPECT_EQ(w->picture_count(), 26u);
        }
    }
    EXPECT_EQ(w->picture_count(), 52u);
    int width = 0, height = 0;
    ch.HeaderSize(&width, &height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    // The aspect mode survives the size change: 640x480 in 400x300 fills it
    // exactly, so check letterboxing on the drawn picture is absent and the
    // mode is still 1.
    QIV_VIDEO_INFO info{};
    EXPECT_EQ(ch.PC_GetVideoInfo(&info, w->handle()), 0);
    EXPECT_EQ(info.aspect_mode, 1);
    EXPECT_EQ(info.width, 640);
}

// A device's frame header may claim another size than the stream holds;
// pictures must carry the size of the planes the decoder made.
TEST(VendorDecoder, PicturesCarryTheDecodedSizeNotTheRecords) {
    struct Seen {
        int pictures = 0, width = 0, height = 0;
        static int cb(void*, ST_FF_PICTURE_INFO* info, BYTE**, int*, void* user) {
            auto* s = static_cast<Seen*>(user);
            ++s->pictures;
            s->width = info->width;
            s->height = info->height;
            return 0;
        }
    };
    const Clip clips[] = {
        {"h264", testclips::h264(320, 240), DECODER_H264, 0},
        {"h265", testclips::h265(320, 240), DECODER_H265, 0},
        {"mjpeg", testclips::mjpeg(320, 240), DECODER_MJPEG, 0},
    };
    for (const auto& c : clips) {
        SCOPED_TRACE(c.name);
        auto units = testclips::video_units(c.path);
        Seen seen;
        auto* codec = new CHWVideoCodec;
        ASSERT_EQ(codec->Open(nullptr, OUTPUT_PLANAR, &Seen::cb, &seen), 0);
        for (size_t i = 0; i < 3; ++i) {
            ST_FF_VIDEO_FRAME f{
                uint16_t(i), c.codec, NET_DEV_MEDIA_FRAME_TYPE_I,     0,
                1280,        720,     uint32_t(units[i].data.size()), units[i].data.data()};
            ASSERT_EQ(codec->Decode(&f), 0);
        }
        EXPECT_GE(seen.pictures, 1);
        EXPECT_EQ(seen.width, 320);
        EXPECT_EQ(seen.height, 240);
        codec->Release();
    }
}

TEST(PlayerChannel, BrokenDataResetsTheDecoderAndWaitsForAKeyFrame) {
    auto units = testclips::video_units(testclips::mjpeg(320, 240));
    std::vector<std::string> lines;
    set_log_sink([&](const std::string&, const std::string& m) { lines.push_back(m); });
    auto w = window::create<window::RecordingWindow>(window::Size{320, 240}, 4);
    auto hdr = stream_header(320, 240);
    CPlayerChannel ch;
    ASSERT_EQ(ch.PC_CreatePlayer(w->handle(), hdr.data(), int(hdr.size()), 0, 0), 0);
    testclips::Unit junk{std::vector<uint8_t>(500, 0x33), true, 0};
    auto bad = video_frame(junk, NET_DEV_MEDIA_CODEC_JPEG, 320, 240, 0);
    EXPECT_EQ(ch.PC_InputData(&bad, total(bad)), 0);
    // Not a key frame: dropped while the reset waits.
    auto good = video_frame(units[1], NET_DEV_MEDIA_CODEC_JPEG, 320, 240, 1);
    good.frame_type = NET_DEV_MEDIA_FRAME_TYPE_P;
    EXPECT_EQ(ch.PC_InputData(&good, total(good)), 0);
    EXPECT_EQ(w->picture_count(), 0u);
    good.frame_type = NET_DEV_MEDIA_FRAME_TYPE_I;
    EXPECT_EQ(ch.PC_InputData(&good, total(good)), 0);
    EXPECT_EQ(w->picture_count(), 1u);
    set_log_sink(nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("decode fail, reset codec.................", 0), 0u) << lines[0];
}

TEST(PlayerChannel, FramesThatLieAboutTheirLengthAreRefused) {
    auto units = testclips::video_units(testclips::h264(320, 240));
    auto w = window::create<window::RecordingWindow>(window::Size{320, 240}, 4);
    auto hdr = stream_header(320, 240);
    CPlayerChannel ch;
    ASSERT_EQ(ch.PC_CreatePlayer(w->handle(), hdr.data(), int(hdr.size()), 0, 1), 0);
    auto f = video_frame(units[0], NET_DEV_MEDIA_CODEC_H264, 320, 240, 0);
    EXPECT_EQ(ch.PC_InputData(&f, total(f) - 1), -100);
    auto no_data = f;
    no_data.data = nullptr;
    EXPECT_EQ(ch.PC_InputData(&no_data, total(no_data)), -100);
    EXPECT_EQ(ch.PC_InputData(nullptr, 100), 0);
    EXPECT_EQ(w->picture_count(), 0u);
    EXPECT_EQ(ch.PC_InputData(&f, total(f)), 0);
    EXPECT_EQ(w->picture_count(), 1u);
}

TEST(PlayerChannel, StoppedWindowsStopDecodingAndAudio) {
    auto units = testclips::video_units(testclips::h264(320, 240));
    auto w = window::create<window::RecordingWindow>(window::Size{320, 240}, 4);
    auto hdr = stream_header(320, 240);
    CPlayerChannel ch;
    ASSERT_EQ(ch.PC_CreatePlayer(w->handle(), hdr.data(), int(hdr.size()), 0, 1), 0);
    ASSERT_EQ(ch.PC_InterceptShow(w->handle(), 1), 0);
    auto f = video_frame(units[0], NET_DEV_MEDIA_CODEC_H264, 320, 240, 0);
    EXPECT_EQ(ch.PC_InputData(&f, total(f)), 0);
    uint8_t pcm[160] = {};
    _NET_DEV_MEDIA_FRAME a{};
    a.codec = NET_DEV_MEDIA_CODEC_G711A;
    a.frame_type = NET_DEV_MEDIA_FRAME_TYPE_AUDIO;
    a.length = 160;
    a.data = pcm;
    int played = 0;
    audio::set_null_sink_observer(
        [](const int16_t*, int frames, int, int, void* u) { *static_cast<int*>(u) += frames; },
        &played);
    EXPECT_EQ(ch.PC_InputData(&a, total(a)), 0);
    EXPECT_EQ(played, 0);
    EXPECT_EQ(w->picture_count(), 0u);
    ASSERT_EQ(ch.PC_InterceptShow(w->handle(), 0), 0);
    EXPECT_EQ(ch.PC_InputData(&a, total(a)), 0);
    EXPECT_EQ(played, 160);
    EXPECT_EQ(ch.PC_InputData(&f, total(f)), 0);
    EXPECT_EQ(w->picture_count(), 1u);
    // Removing the last window has the same effect as stopping it.
    ch.PC_CloseClone(w->handle());
    EXPECT_EQ(ch.PC_InputData(&a, total(a)), 0);
    EXPECT_EQ(played, 160);
    audio::set_null_sink_observer(nullptr, nullptr);
}

TEST(PlayerChannel, WindowGetsItsCardOnceVisibleAndNotEmpty) {
    auto units = testclips::video_units(testclips::h264(320, 240));
    // No client area at open: no card yet.
    auto w = window::create<window::RecordingWindow>(window::Size{0, 0}, 4);
    auto extra = window::create<window::RecordingWindow>(window::Size{160, 120}, 4);
    auto hdr = stream_header();
    CPlayerChannel ch;
    ASSERT_EQ(ch.PC_CreatePlayer(w->handle(), hdr.data(), int(hdr.size()), 0, 1), 0);
    // Header still 0 x 0: a visible window cannot get its card yet.
    EXPECT_EQ(ch.PC_ClonePlayer(extra->handle()), -1);
    window::Event hide{window::EventKind::Show, {}, {}, false};
    w->notify(hide);
    w->resize({320, 240});
    auto f0 = video_frame(units[0], NET_DEV_MEDIA_CODEC_H264, 320, 240, 0);
    EXPECT_EQ(ch.PC_InputData(&f0, total(f0)), 0);
    EXPECT_EQ(w->picture_count(), 0u);
    window::Event show{window::EventKind::Show, {}, {}, true};
    w->notify(show);
    auto f1 = video_frame(units[1], NET_DEV_MEDIA_CODEC_H264, 320, 240, 1);
    EXPECT_EQ(ch.PC_InputData(&f1, total(f1)), 0);
    EXPECT_EQ(w->picture_count(), 1u);
    // Now the header knows the size, so another window can join.
    EXPECT_EQ(ch.PC_ClonePlayer(extra->handle()), 0);
    auto f2 = video_frame(units[2], NET_DEV_MEDIA_CODEC_H264, 320, 240, 2);
    EXPECT_EQ(ch.PC_InputData(&f2, total(f2)), 0);
    EXPECT_EQ(w->picture_count(), 2u);
    ASSERT_EQ(extra->picture_count(), 1u);
    EXPECT_EQ(extra->last_picture()->width, 160);
}

TEST(PlayerChannel, AudioFramesOpenTheOutputByCodec) {
    std::vector<uint8_t> aac = testclips::file_bytes(
        testclips::clip("tone.aac",
                        "-f lavfi -i sine=frequency=300:sample_rate=8000:duration=0.3 "
                        "-ac 1 -c:a aac"));
    ASSERT_GT(aac.size(), 7u);
    struct Played {
        int frames = 0, rate = 0;
    } played;
    audio::set_null_sink_observer(
        [](const int16_t*, int frames, int rate, int, void* u) {
            static_cast<Played*>(u)->frames += frames;
            static_cast<Played*>(u)->rate = rate;
        },
        &played);
    auto w = window::create<window::RecordingWindow>();
    auto hdr = stream_header();
    CPlayerChannel ch;
    ASSERT_EQ(ch.PC_CreatePlayer(w->handle(), hdr.data(), int(hdr.size()), 0, 1), 0);
    size_t pos = 0;
    while (pos + 7 <= aac.size()) {
        size_t n = size_t(aac[pos + 3] & 3) << 11 | size_t(aac[pos + 4]) << 3 | aac[pos + 5] >> 5;
        ASSERT_GT(n, 7u);
        ASSERT_LE(pos + n, aac.size());
        _NET_DEV_MEDIA_FRAME a{};
        a.codec = NET_DEV_MEDIA_CODEC_AAC;
        a.frame_type = NET_DEV_MEDIA_FRAME_TYPE_AUDIO;
        a.length = uint32_t(n);
        a.data = aac.data() + pos;
        EXPECT_EQ(ch.PC_InputData(&a, total(a)), 0);
        pos += n;
    }
    audio::set_null_sink_observer(nullptr, nullptr);
    EXPECT_EQ(played.rate, 8000);
    EXPECT_GE(played.frames, 1024);
}

namespace {

// A clock that only moves when the pacing thread waits, so draw times are
// exact. It holds the thread at its first look at the time until released.
class FakeClock : public PacingClock {
public:
    int64_t NowMs() override {
        Hold(nullptr);
        return now_.load();
    }
    bool Wait(StopEvent& stop, int ms) override {
        ++waits;
        Hold(&stop);
        now_ += ms + late_ms;
        std::this_thread::yield();
        return stop.IsSet();
    }
    std::atomic<int> waits{0};  // the pacing thread's wake-ups
    int late_ms = 0;            // each wait ends this much after its time, as on a loaded machine
    void Run() {
        std::lock_guard<std::mutex> l(m_);
        running_ = true;
        cv_.notify_all();
    }

private:
    void Hold(StopEvent* stop) {
        std::unique_lock<std::mutex> l(m_);
        cv_.wait(l, [&] { return running_ || (stop && stop->IsSet()); });
    }

    std::atomic<int64_t> now_{1000000};
    std::mutex m_;
    std::condition_variable cv_;
    bool running_ = false;
};

// A display that records when each picture was shown.
class TimingDisplay : public IDisplay {
public:
    explicit TimingDisplay(PacingClock* clock) : clock_(clock) {}
    Card CreateCard(const void*, long, long, long, long, HWND) override { return this; }
    long FillCardYUV2(Card, const uint8_t* y, const uint8_t*, const uint8_t*, const int*, RECT*,
                      RECT*) override {
        std::lock_guard<std::mutex> l(m);
        times.push_back(clock_->NowMs());
        firsts.push_back(y[0]);
        return 0;
    }
    long ShowCard(Card) override { return 0; }
    long CloseCard(Card) override { return 0; }
    long SetCardSurfaceDC_CB(Card, QIV_DrawFun, void*) override { return 0; }
    long SetDigitalZoom(Card, RECT*) override { return 0; }
    long SetRateMode(Card, unsigned long) override { return 0; }
    unsigned long GetRateMode(Card) override { return 0; }
    long CaptureVideo2(Card, const char*, int, QIV_SnapshotFun, void*) override { return 0; }
    int RefreshCard(Card) override { return 0; }

    size_t Count() {
        std::lock_guard<std::mutex> l(m);
        return times.size();
    }

    std::mutex m;
    std::vector<int64_t> times;
    std::vector<uint8_t> firsts;

private:
    PacingClock* clock_;
};

}  // namespace

// A 16 x 8 channel in smooth play on the fake clock, fed decoded pictures
// whose luma is their number, 40 ms apart.
struct SmoothRig {
    FakeClock clock;
    TimingDisplay display{&clock};
    std::shared_ptr<window::RecordingWindow> w = window::create<window::RecordingWindow>();
    CPlayerChannel ch;

    SmoothRig() {
        auto hdr = stream_header(16, 8);
        ch.SetDisplay(&display);
        ch.SetClock(&clock);
        EXPECT_EQ(ch.PC_CreatePlayer(w->handle(), hdr.data(), int(hdr.size()), 0, 0), 0);
        EXPECT_EQ(ch.PC_StartSmooth(), 0);
    }
    void Feed(int from, int to) {
        std::vector<uint8_t> y(16 * 8), uv(8 * 4, 128);
        for (int i = from; i <= to; ++i) {
            std::fill(y.begin(), y.end(), uint8_t(i));
            BYTE* planes[3] = {y.data(), uv.data(), uv.data()};
            int strides[3] = {16, 8, 8};
            ST_FF_PICTURE_INFO info{uint16_t(i), 3, uint64_t(i) * 40000, 16, 8};
            // The vendor decoder has no handle before its first frame.
            EXPECT_EQ(ch.OnPicture(nullptr, &info, planes, strides), 0);
        }
    }
    size_t Drawn(size_t n) {
        for (int i = 0; i < 500 && display.Count() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return display.Count();
    }
};

TEST(PlayerChannel, SmoothPlayPacesPicturesByTheirStamps) {
    SmoothRig rig;
    rig.Feed(1, 12);
    rig.clock.Run();
    rig.Drawn(12);
    ASSERT_EQ(rig.ch.PC_StopSmooth(), 0);
    const auto& display = rig.display;
    ASSERT_EQ(display.times.size(), 12u);
    std::vector<int64_t> gaps;
    for (size_t i = 1; i < display.times.size(); ++i)
        gaps.push_back(display.times[i] - display.times[i - 1]);
    // 11 waiting behind the second picture: 0.90 of 40 ms, then slower as the ring drains.
    EXPECT_EQ(gaps, (std::vector<int64_t>{36, 36, 37, 38, 39, 40, 40, 40, 40, 41, 42}));
    for (int i = 0; i < 12; ++i) EXPECT_EQ(display.firsts[size_t(i)], i + 1);
}

// Wake-ups that come late do not add up: each picture is due one interval
// after the previous one was due, so a run of pictures ends one lateness
// after its time, not one per picture.
TEST(PlayerChannel, SmoothPlayKeepsItsScheduleWhenWakeUpsComeLate) {
    std::vector<int64_t> spans;
    for (int late : {0, 5}) {
        SmoothRig rig;
        rig.clock.late_ms = late;
        rig.Feed(1, 12);
        rig.clock.Run();
        ASSERT_EQ(rig.Drawn(12), 12u);
        ASSERT_EQ(rig.ch.PC_StopSmooth(), 0);
        spans.push_back(rig.display.times.back() - rig.display.times.front());
    }
    EXPECT_EQ(spans[1], spans[0] + 5);
}

// The pacing thread wakes once per picture, for the time it is due, and not
// at all while the ring is empty.
TEST(PlayerChannel, SmoothPlayWakesOncePerPictureAndSleepsWhileIdle) {
    SmoothRig rig;
    rig.Feed(1, 8);
    rig.clock.Run();
    ASSERT_EQ(rig.Drawn(8), 8u);
    // The first picture is due at once; each later one costs one wait.
    EXPECT_EQ(rig.clock.waits.load(), 7);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(rig.clock.waits.load(), 7);
    // A picture after the idle time wakes the thread without polling.
    rig.Feed(9, 10);
    ASSERT_EQ(rig.Drawn(10), 10u);
    EXPECT_EQ(rig.clock.waits.load(), 9);
}

// Smooth play of a stream that sends nothing costs no thread: the pacing
// thread starts with the first picture and ends with smooth play.
TEST(PlayerChannel, SmoothPlayStartsItsPacingThreadWithTheFirstPicture) {
    auto count = [] {
        return long(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                  std::filesystem::directory_iterator{}));
    };
    // The count once it is `want`, or after 5 s: a thread just joined leaves
    // the list a moment after the join, when the kernel reaps it.
    auto threads = [&](long want) {
        for (int i = 0; i < 500 && count() != want; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return count();
    };
    SmoothRig rig;  // in smooth play from the start
    // The test's, the window layer's and the library's threads, once the
    // threads of earlier tests have left: no pacing thread among them.
    long alone = count();
    for (long before = -1; alone != before;) {
        before = alone;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        alone = count();
    }
    rig.Feed(1, 2);
    rig.clock.Run();
    ASSERT_EQ(rig.Drawn(2), 2u);
    EXPECT_EQ(threads(alone + 1), alone + 1);
    ASSERT_EQ(rig.ch.PC_StopSmooth(), 0);
    EXPECT_EQ(threads(alone), alone);
    // Started again, it waits for a picture again.
    ASSERT_EQ(rig.ch.PC_StartSmooth(), 0);
    EXPECT_EQ(threads(alone), alone);
    rig.Feed(3, 3);
    ASSERT_EQ(rig.Drawn(3), 3u);
    EXPECT_EQ(threads(alone + 1), alone + 1);
}

namespace {

// A draw routine that hands a window operation to another thread and waits
// for its result, as a GUI that paints through its own thread would.
struct WindowOpFromDraw {
    CPlayerChannel* channel = nullptr;
    HWND window = nullptr, other = nullptr;
    std::mutex m;
    std::condition_variable cv;
    bool asked = false, done = false;
    std::vector<int> results;

    static int draw(HDC, RECT*, void* user) {
        auto* self = static_cast<WindowOpFromDraw*>(user);
        std::unique_lock<std::mutex> l(self->m);
        if (self->asked) return 1;
        self->asked = true;
        self->cv.notify_all();
        self->cv.wait_for(l, std::chrono::seconds(2), [&] { return self->done; });
        return 1;
    }
    // The other thread: waits for the request, then runs the operations.
    void serve() {
        {
            std::unique_lock<std::mutex> l(m);
            if (!cv.wait_for(l, std::chrono::seconds(2), [&] { return asked; })) return;
        }
        QIV_VIDEO_INFO info{};
        // The display itself holds the drawing window's card during the
        // routine: the card operations go to the other window.
        std::vector<int> r{channel->PC_SetScreenScale(other, 1),
                           channel->PC_GetVideoInfo(&info, window),
                           channel->PC_InterceptShow(window, 0), channel->PC_RefreshHwnd(other)};
        std::lock_guard<std::mutex> l(m);
        results = r;
        done = true;
        cv.notify_all();
    }
};

}  // namespace

// The draw routine runs inside the display's fill; the channel's lock is not
// held there, so a window operation on another thread goes through at once.
TEST(PlayerChannel, DrawRoutineMayWaitForWindowOperationsOnAnotherThread) {
    auto units = testclips::video_units(testclips::h264(320, 240));
    for (bool smooth : {false, true}) {
        SCOPED_TRACE(smooth ? "smooth" : "direct");
        auto w = window::create<window::RecordingWindow>(window::Size{320, 240}, 4);
        auto other = window::create<window::RecordingWindow>(window::Size{160, 120}, 4);
        auto hdr = stream_header(320, 240);
        CPlayerChannel ch;
        ASSERT_EQ(ch.PC_CreatePlayer(w->handle(), hdr.data(), int(hdr.size()), 0, 1), 0);
        ASSERT_EQ(ch.PC_ClonePlayer(other->handle()), 0);
        if (smooth) {
            ASSERT_EQ(ch.PC_StartSmooth(), 0);
        }
        WindowOpFromDraw op;
        op.channel = &ch;
        op.window = w->handle();
        op.other = other->handle();
        ASSERT_EQ(ch.PC_RegisterDrawFun(w->handle(), &WindowOpFromDraw::draw, &op), 0);
        std::thread gui([&] { op.serve(); });
        for (size_t i = 0; i < 3; ++i) {
            auto f = video_frame(units[i], NET_DEV_MEDIA_CODEC_H264, 320, 240, uint16_t(i + 1));
            ASSERT_EQ(ch.PC_InputData(&f, total(f)), 0);
        }
        gui.join();
        ch.PC_Close();
        EXPECT_EQ(op.results, (std::vector<int>{0, 0, 0, 0}));
    }
}

namespace {

// The caller's function of a window (its draw routine, a snapshot's completion) that waits for
// another thread's operation on its window, as a GUI that works through its own thread would.
// The operation (by default a window operation, which takes the channel's lock for 100 ms at
// most, then -101, and the window's card's lock) gets through only when no lock it needs is
// held across the function.
struct WaitsForItsWindow {
    std::function<int()> operation;
    std::atomic<int> calls{0};
    std::atomic<bool> through{true};
    base::testing::CallsElsewhere others;

    void wait_for_other_thread() {
        if (calls++ > 0) return;  // a draw routine runs for every picture: the first waits
        int r = 0;
        through = others.call(operation, std::chrono::milliseconds(2000), &r) && r != -101;
    }
    static int draw(HDC, RECT*, void* user) {
        static_cast<WaitsForItsWindow*>(user)->wait_for_other_thread();
        return 1;
    }
    static int shot(const char*, int, int, void* user) {
        static_cast<WaitsForItsWindow*>(user)->wait_for_other_thread();
        return 1;
    }
};

// Hands the channel a decoded 320 x 240 picture, numbered `n`, 40 ms after the one before.
int picture_to(CPlayerChannel& ch, int n) {
    std::vector<uint8_t> y(320 * 240, uint8_t(16 + n)), uv(160 * 120, 128);
    BYTE* planes[3] = {y.data(), uv.data(), uv.data()};
    int strides[3] = {320, 160, 160};
    ST_FF_PICTURE_INFO info{uint16_t(n), 3, uint64_t(n) * 40000, 320, 240};
    // The vendor decoder has no handle before its first frame.
    return ch.OnPicture(nullptr, &info, planes, strides);
}

}  // namespace

// The display library, but a fill fails while `fail_fills` is set (a card that could not draw:
// smooth play makes its display object again with a later picture).
struct FailingFills : IDisplay {
    IDisplay* d = library_display();
    std::atomic<bool> fail_fills{false};
    Card CreateCard(const void* m, long w, long h, long k, long mode, HWND win) override {
        return d->CreateCard(m, w, h, k, mode, win);
    }
    long FillCardYUV2(Card c, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                      const int strides[3], RECT* dst, RECT* src) override {
        if (fail_fills.exchange(false)) return -2;
        return d->FillCardYUV2(c, y, u, v, strides, dst, src);
    }
    long ShowCard(Card c) override { return d->ShowCard(c); }
    long CloseCard(Card c) override { return d->CloseCard(c); }
    long SetCardSurfaceDC_CB(Card c, QIV_DrawFun f, void* u) override {
        return d->SetCardSurfaceDC_CB(c, f, u);
    }
    long SetDigitalZoom(Card c, RECT* r) override { return d->SetDigitalZoom(c, r); }
    long SetRateMode(Card c, unsigned long m) override { return d->SetRateMode(c, m); }
    unsigned long GetRateMode(Card c) override { return d->GetRateMode(c); }
    long CaptureVideo2(Card c, const char* path, int type, QIV_SnapshotFun done,
                       void* user) override {
        return d->CaptureVideo2(c, path, type, done, user);
    }
    int RefreshCard(Card c) override { return d->RefreshCard(c); }
};

// Every callback of a window runs with no lock of the channel held, nor its card's: the draw
// routine on the input thread and on the pacing thread, a snapshot served by a picture, one a
// later snapshot replaced, one pending when its window or the channel closes or when smooth play
// makes the window's display object again after a failed fill. Each waits for
// another thread's operation on its window, which gets through at once; with a lock held
// across the callback it waited 100 ms and gave up (-101), or waited for the callback. The
// draw routine of a picture drawn as smooth play starts waits for the pacing thread's first
// picture, which a lock over the input thread's drawing kept out.
TEST(PlayerChannel, CallbacksMayWaitForAnotherThreadsOperationOnTheirWindow) {
    const std::string dir =
        std::string(SUITE_BINARY_DIR) + "/vidrel_callbacks." + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    const std::string shot = dir + "/shot.jpg", other = dir + "/other.jpg";
    struct Rig {
        std::shared_ptr<window::RecordingWindow> main, clone;
        FailingFills display;  // outlives the channel
        CPlayerChannel ch;
        WaitsForItsWindow waits;
    };
    struct Row {
        const char* what;
        bool smooth, pictures;  // smooth play; pictures come after `act`
        std::function<void(Rig&)> act;
    };
    const Row rows[] = {
        {"draw routine", false, true,
         [](Rig& r) {
             r.ch.PC_RegisterDrawFun(r.main->handle(), &WaitsForItsWindow::draw, &r.waits);
         }},
        {"draw routine, smooth play", true, true,
         [](Rig& r) {
             r.ch.PC_RegisterDrawFun(r.main->handle(), &WaitsForItsWindow::draw, &r.waits);
         }},
        {"draw routine, smooth play starting", false, true,
         [](Rig& r) {
             r.ch.PC_RegisterDrawFun(r.main->handle(), &WaitsForItsWindow::draw, &r.waits);
             r.waits.operation = [&r] {
                 const size_t shown = r.main->picture_count();
                 if (r.ch.PC_StartSmooth() != 0 || picture_to(r.ch, 2) != 0) return -1;
                 return r.main->wait_pictures(shown + 1, base::testing::scaled_ms(4000)) ? 0 : -101;
             };
         }},
        {"snapshot served by a picture", false, true,
         [&](Rig& r) {
             r.ch.PC_Snapshot(r.main->handle(), shot.c_str(), 1, &WaitsForItsWindow::shot,
                              &r.waits);
         }},
        {"snapshot replaced", false, false,
         [&](Rig& r) {
             r.ch.PC_Snapshot(r.main->handle(), shot.c_str(), 1, &WaitsForItsWindow::shot,
                              &r.waits);
             r.ch.PC_Snapshot(r.main->handle(), other.c_str(), 1, nullptr, nullptr);
         }},
        {"snapshot of a window that closes", false, false,
         [&](Rig& r) {
             r.ch.PC_Snapshot(r.clone->handle(), shot.c_str(), 1, &WaitsForItsWindow::shot,
                              &r.waits);
             r.ch.PC_CloseClone(r.clone->handle());
         }},
        {"snapshot of a display object made again after a failed fill", true, true,
         [&](Rig& r) {
             r.ch.PC_Snapshot(r.main->handle(), shot.c_str(), 1, &WaitsForItsWindow::shot,
                              &r.waits);
             r.display.fail_fills = true;
         }},
        {"snapshot of a channel that closes", false, false,
         [&](Rig& r) {
             r.ch.PC_Snapshot(r.main->handle(), shot.c_str(), 1, &WaitsForItsWindow::shot,
                              &r.waits);
             r.ch.PC_Close();
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Rig r;
        r.ch.SetDisplay(&r.display);
        r.main = window::create<window::RecordingWindow>(window::Size{320, 240}, 4);
        r.clone = window::create<window::RecordingWindow>(window::Size{160, 120}, 4);
        auto hdr = stream_header(320, 240);
        ASSERT_EQ(r.ch.PC_CreatePlayer(r.main->handle(), hdr.data(), int(hdr.size()), 0, 0), 0);
        ASSERT_EQ(r.ch.PC_ClonePlayer(r.clone->handle()), 0);
        if (row.smooth) {
            ASSERT_EQ(r.ch.PC_StartSmooth(), 0);
        }
        r.waits.operation = [&r] { return r.ch.PC_SetScreenScale(r.main->handle(), 0); };
        row.act(r);
        if (row.pictures) {
            ASSERT_EQ(picture_to(r.ch, 1), 0);
        }
        EXPECT_TRUE(base::testing::wait_until([&] { return r.waits.calls > 0; }));
        r.ch.PC_Close();
        r.waits.others.join();
        EXPECT_TRUE(r.waits.through);
    }
    std::filesystem::remove_all(dir);
}

// Window operations during smooth play of a slow stream: the pacing thread
// waits for each picture's time without holding the channel, so none of them
// runs into the 100 ms limit. (Real time: pictures 400 ms apart, about a second.)
TEST(PlayerChannel, WindowOperationsGoThroughWhileSmoothPlayWaits) {
    auto w = window::create<window::RecordingWindow>(window::Size{32, 16}, 4);
    auto hdr = stream_header(16, 8);
    CPlayerChannel ch;
    ASSERT_EQ(ch.PC_CreatePlayer(w->handle(), hdr.data(), int(hdr.size()), 0, 0), 0);
    ASSERT_EQ(ch.PC_StartSmooth(), 0);
    std::vector<uint8_t> y(16 * 8, 100), uv(8 * 4, 128);
    BYTE* planes[3] = {y.data(), uv.data(), uv.data()};
    int strides[3] = {16, 8, 8};
    for (int i = 1; i <= 4; ++i) {
        ST_FF_PICTURE_INFO info{uint16_t(i), 3, uint64_t(i) * 400000, 16, 8};
        ASSERT_EQ(ch.OnPicture(nullptr, &info, planes, strides), 0);
    }
    ASSERT_TRUE(w->wait_pictures(1));
    std::vector<int> results;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(900);
    while (std::chrono::steady_clock::now() < end) {
        results.push_back(ch.PC_SetScreenScale(w->handle(), 0));
        results.push_back(ch.PC_InterceptShow(w->handle(), 0));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    ASSERT_EQ(ch.PC_StopSmooth(), 0);
    EXPECT_GE(w->picture_count(), 2u);
    EXPECT_EQ(std::count(results.begin(), results.end(), 0), std::ptrdiff_t(results.size()));
}

// The input thread decodes and draws (or fills the ring that the pacing
// thread draws from) while another thread changes the windows, smooth play,
// drawing routines and audio. Run under ThreadSanitizer, this is the race check
// of the channel; everywhere, nothing may deadlock or refuse an operation for
// a busy lock.
TEST(PlayerChannel, InputDrawingAndWindowOperationsAtOnce) {
    auto units = testclips::video_units(testclips::h264(320, 240));
    auto main_w = window::create<window::RecordingWindow>(window::Size{320, 240}, 2);
    auto extra = window::create<window::RecordingWindow>(window::Size{160, 120}, 2);
    auto hdr = stream_header(320, 240);
    CPlayerChannel ch;
    ASSERT_EQ(ch.PC_CreatePlayer(main_w->handle(), hdr.data(), int(hdr.size()), 0, 1), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> draws{0};
    struct Reentry {
        CPlayerChannel* ch;
        HWND w;
        std::atomic<int>* draws;
    } reentry{&ch, main_w->handle(), &draws};
    auto draw = [](HDC, RECT*, void* user) {
        auto* r = static_cast<Reentry*>(user);
        QIV_VIDEO_INFO info{};
        r->ch->PC_GetVideoInfo(&info, r->w);  // back into the channel from the drawing thread
        ++*r->draws;
        return 1;
    };
    std::thread input([&] {
        uint8_t alaw[160];
        std::memset(alaw, 0xD5, sizeof alaw);
        uint32_t n = 0;
        while (!stop) {
            for (size_t i = 0; i < units.size() && !stop; ++i, ++n) {
                units[i].pts_ms = int64_t(n) * 4;  // paced 4 ms apart in smooth play
                auto f = video_frame(units[i], NET_DEV_MEDIA_CODEC_H264, 320, 240, uint16_t(n));
                EXPECT_EQ(ch.PC_InputData(&f, total(f)), 0);
                _NET_DEV_MEDIA_FRAME a{};
                a.codec = NET_DEV_MEDIA_CODEC_G711A;
                a.frame_type = NET_DEV_MEDIA_FRAME_TYPE_AUDIO;
                a.length = sizeof alaw;
                a.data = alaw;
                EXPECT_EQ(ch.PC_InputData(&a, total(a)), 0);
            }
        }
    });
    std::vector<int> results;
    for (int round = 0; round < 40; ++round) {
        QIV_VIDEO_INFO info{};
        results.push_back(round % 8 == 0   ? ch.PC_StartSmooth()
                          : round % 8 == 4 ? ch.PC_StopSmooth()
                                           : 0);
        results.push_back(ch.PC_ClonePlayer(extra->handle()));
        results.push_back(ch.PC_SetScreenScale(extra->handle(), round % 3));
        results.push_back(ch.PC_InterceptShow(extra->handle(), round % 2));
        results.push_back(
            ch.PC_RegisterDrawFun(main_w->handle(), round % 2 ? +draw : nullptr, &reentry));
        RECT zoom{0, 0, 160, 120};
        results.push_back(ch.PC_ShowRect(main_w->handle(), round % 2 ? &zoom : nullptr));
        results.push_back(ch.PC_GetVideoInfo(&info, main_w->handle()));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (round % 5 == 4) ch.PC_CloseClone(extra->handle());
    }
    stop = true;
    input.join();
    ch.PC_Close();
    EXPECT_EQ(std::count(results.begin(), results.end(), 0), std::ptrdiff_t(results.size()));
    EXPECT_GT(main_w->picture_count(), 0u);
    EXPECT_GT(extra->picture_count(), 0u);
}

namespace {

// A display that compares every picture it is given with the next reference
// picture of the same size.
class CheckingDisplay : public TimingDisplay {
public:
    CheckingDisplay() : TimingDisplay(steady_pacing_clock()) {}
    std::map<int, std::vector<std::vector<uint8_t>>> refs;  // by width
    std::map<int, size_t> next;
    std::vector<std::pair<int, int>> sizes;
    std::vector<int> diffs;
    long FillCardYUV2(Card, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                      const int* strides, RECT*, RECT* src) override {
        std::lock_guard<std::mutex> l(m);
        const int w = src->right, h = src->bottom;
        sizes.emplace_back(w, h);
        auto& list = refs[w];
        size_t i = next[w]++;
        const uint8_t* planes[3] = {y, u, v};
        diffs.push_back(i < list.size() ? testclips::max_yuv_diff(planes, strides, w, h, list[i])
                                        : 999);
        return 0;
    }
    size_t Checked() {
        std::lock_guard<std::mutex> l(m);
        return sizes.size();
    }
};

}  // namespace

// Smooth play keeps what the decoder gave out: the vendor decoder's pictures
// are held by reference (the decoder reuses a buffer once nothing holds it),
// the FFmpeg channel's are copied. The decoder runs a ring's worth of
// pictures ahead of the pacing thread, which is held until every frame is in.
TEST(PlayerChannel, SmoothPlayShowsEachPictureAsDecodedWhileTheDecoderRunsAhead) {
    for (const auto& c : decoder_clips()) {
        SCOPED_TRACE(c.name);
        auto units = testclips::video_units(c.path);
        ASSERT_GE(units.size(), size_t(CPictureBuffer::kCapacity));
        units.resize(CPictureBuffer::kCapacity);
        FakeClock clock;
        CheckingDisplay display;
        display.refs[320] = testclips::reference_yuv(c.path, 320, 240);
        auto w = window::create<window::RecordingWindow>();
        auto hdr = stream_header(320, 240);
        CPlayerChannel ch;
        ch.SetDisplay(&display);
        ch.SetClock(&clock);
        ASSERT_EQ(ch.PC_CreatePlayer(w->handle(), hdr.data(), int(hdr.size()), 0, c.use_ffmpeg), 0);
        ASSERT_EQ(ch.PC_StartSmooth(), 0);
        uint16_t n = 1;
        for (auto& u : units) {
            auto f = video_frame(u, c.codec, 320, 240, n++);
            ASSERT_EQ(ch.PC_InputData(&f, total(f)), 0);
        }
        clock.Run();
        for (int i = 0; i < 500 && display.Checked() < units.size(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(ch.PC_StopSmooth(), 0);
        ASSERT_EQ(display.diffs.size(), units.size());
        for (size_t i = 0; i < units.size(); ++i) EXPECT_EQ(display.diffs[i], 0) << "picture " << i;
        ch.PC_Close();
    }
}

TEST(PlayerChannel, ResolutionChangeMidStreamGivesFfmpegsPictures) {
    for (int use_ffmpeg : {0, 1}) {
        SCOPED_TRACE(use_ffmpeg ? "ffmpeg" : "vendor");
        auto small_clip = testclips::h264(320, 240), big_clip = testclips::h264(640, 480, 2.0);
        auto small = testclips::video_units(small_clip), big = testclips::video_units(big_clip);
        CheckingDisplay display;
        display.refs[320] = testclips::reference_yuv(small_clip, 320, 240);
        display.refs[640] = testclips::reference_yuv(big_clip, 640, 480);
        auto w = window::create<window::RecordingWindow>();
        auto hdr = stream_header();
        CPlayerChannel ch;
        ch.SetDisplay(&display);
        ASSERT_EQ(ch.PC_CreatePlayer(w->handle(), hdr.data(), int(hdr.size()), 0, use_ffmpeg), 0);
        uint16_t n = 0;
        for (auto& u : small) {
            auto f = video_frame(u, NET_DEV_MEDIA_CODEC_H264, 320, 240, n++);
            ASSERT_EQ(ch.PC_InputData(&f, total(f)), 0);
        }
        for (auto& u : big) {
            auto f = video_frame(u, NET_DEV_MEDIA_CODEC_H264, 640, 480, n++);
            ASSERT_EQ(ch.PC_InputData(&f, total(f)), 0);
        }
        ASSERT_EQ(display.sizes.size(), 75u);
        for (size_t i = 0; i < display.sizes.size(); ++i) {
            EXPECT_EQ(display.sizes[i],
                      i < 25 ? std::make_pair(320, 240) : std::make_pair(640, 480));
            EXPECT_EQ(display.diffs[i], 0) << "picture " << i;
        }
    }
}

TEST(PlayerChannel, MillisecondStampsPastTwoToThe32MicrosecondsKeepTheirOrder) {
    // Stamps of a stream that has run for 72 minutes: in microseconds they
    // pass 2^32 between the first and the second picture.
    auto units = testclips::video_units(testclips::h264(320, 240));
    FakeClock clock;
    TimingDisplay display(&clock);
    auto w = window::create<window::RecordingWindow>();
    auto hdr = stream_header();
    CPlayerChannel ch;
    ch.SetDisplay(&display);
    ch.SetClock(&clock);
    ASSERT_EQ(ch.PC_CreatePlayer(w->handle(), hdr.data(), int(hdr.size()), 0, 1), 0);
    ASSERT_EQ(ch.PC_StartSmooth(), 0);
    const uint32_t stamps[3] = {4294900, 4295000, 4295100};
    for (int i = 0; i < 3; ++i) {
        units[size_t(i)].pts_ms = stamps[i];
        auto f = video_frame(units[size_t(i)], NET_DEV_MEDIA_CODEC_H264, 320, 240, uint16_t(i + 1));
        ASSERT_EQ(ch.PC_InputData(&f, total(f)), 0);
    }
    clock.Run();
    for (int i = 0; i < 500 && display.Count() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(ch.PC_StopSmooth(), 0);
    ASSERT_EQ(display.times.size(), 3u);
    // 100 ms apart, 1.04 and 1.06 as the ring drains.
    EXPECT_EQ(display.times[1] - display.times[0], 104);
    EXPECT_EQ(display.times[2] - display.times[1], 106);
}

TEST(LibraryDisplay, ChromaRowsOfAnyStrideShowTheSamePicture) {
    // 30 x 16 with padded rows whose chroma stride is not half the luma
    // stride, against the same picture packed tightly.
    const int w = 30, h = 16;
    auto plane = [](int width, int height, int stride, int seed) {
        std::vector<uint8_t> p(size_t(stride) * height, 0xEE);
        for (int r = 0; r < height; ++r)
            for (int x = 0; x < width; ++x)
                p[size_t(r) * stride + x] = uint8_t(seed + 7 * x + 11 * r);
        return p;
    };
    struct Layout {
        int strides[3];
    } layouts[] = {{{30, 15, 15}}, {{48, 32, 40}}};
    std::vector<std::vector<uint32_t>> shown;
    for (const auto& l : layouts) {
        auto y = plane(w, h, l.strides[0], 16), u = plane(w / 2, h / 2, l.strides[1], 90),
             v = plane(w / 2, h / 2, l.strides[2], 140);
        auto win = window::create<window::RecordingWindow>(window::Size{w, h}, 2);
        IDisplay* d = library_display();
        Card card = d->CreateCard(nullptr, w, h, 1, 3, win->handle());
        ASSERT_NE(card, nullptr);
        RECT dst{0, 0, w, h}, src{0, 0, w, h};
        EXPECT_EQ(d->FillCardYUV2(card, y.data(), u.data(), v.data(), l.strides, &dst, &src), 0);
        EXPECT_EQ(d->ShowCard(card), 0);
        d->CloseCard(card);
        ASSERT_EQ(win->picture_count(), 1u);
        shown.push_back(win->last_picture()->pixels);
    }
    EXPECT_EQ(shown[0], shown[1]);
}
