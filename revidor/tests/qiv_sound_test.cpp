// The play library's sound: files with an A-law track (fragmented, as the
// record writer stores G.711) and with AAC play their samples out through the
// audio output (the null device, observed) at the pictures' pace: all of
// them, never ahead of the pictures, none while paused or at another speed
// or with the sound closed. The cases watch real time pass (a few seconds
// each): the pace is what they check.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>

#include "audio/voice.h"
#include "base/testing/wait_until.h"
#include "local_recording.h"
#include "qiv_play_ex.h"
#include "testing/sound_recording.h"
#include "testing/test_clips.h"

using namespace revidor_test;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// What the null device played, with the wall time of each block.
struct Heard {
    struct Block {
        Clock::time_point at;
        int frames, rate, channels;
    };
    std::mutex lock;
    std::vector<Block> blocks;  // lock

    static void Observe(const int16_t*, int frames, int rate, int channels, void* user) {
        auto* self = static_cast<Heard*>(user);
        std::lock_guard<std::mutex> g(self->lock);
        self->blocks.push_back({Clock::now(), frames, rate, channels});
    }
    std::vector<Block> copy() {
        std::lock_guard<std::mutex> g(lock);
        return blocks;
    }
    int64_t frames() {
        int64_t n = 0;
        for (const Block& b : copy()) n += b.frames;
        return n;
    }
};

struct SoundFile {
    const char* name;
    const char* args;
    int rate;
    int64_t frames;     // of the whole file
    int64_t tolerance;  // AAC: the encoder's priming and last frame
};

const SoundFile kFiles[] = {
    // Fragments of 40 ms, as the record writer stores a picture or a block per fragment.
    {"revidor/alaw3f.mov",
     "-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=8000 "
     "-t 3 -pix_fmt yuv420p -c:v libx264 -preset ultrafast -bf 0 -g 25 -c:a pcm_alaw -ac 1 "
     "-frag_duration 40000 -movflags empty_moov+default_base_moof",
     8000, 24000, 0},
    // Fragments of a second with the sound stored before the pictures: the sound is
    // read up to a second early and must wait for its pictures.
    {"revidor/aac3first.mp4",
     "-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 "
     "-t 3 -map 1:a -map 0:v -pix_fmt yuv420p -c:v libx264 -preset ultrafast -bf 0 -g 25 "
     "-c:a aac -ac 1 -frag_duration 1000000 -movflags empty_moov+default_base_moof",
     48000, 144000, 2048},
};

class SoundPlay : public testing::Test {
protected:
    // Opens the file in a new play instance that shows into a recording window.
    void Open(const std::string& path) {
        ASSERT_FALSE(path.empty());
        path_ = path;
        QivPlayInitPlayLib();
        audio::set_null_sink_observer(&Heard::Observe, &heard_);
        window_ = window::create<window::RecordingWindow>(window::Size{kWidth, kHeight}, 2);
        h_ = QivPlayCreatePlayInstance(0);
        ASSERT_NE(h_, 0u);
        ASSERT_EQ(QivPlayOpenPlayFile(h_, path_.c_str()), 0);
        QivPlaySetCallbackMessageEx(h_, &SoundPlay::OnMessage, this);
        QivPlaySetPlayWnd(h_, window_->handle());
    }
    void TearDown() override {
        if (!h_) return;
        QivPlayDestroyPlayInstance(h_);
        QivPlayDeinitPlayLib();
        audio::set_null_sink_observer(nullptr, nullptr);
    }
    static void OnMessage(int message, void* user) {
        if (message == QIVPLAY_MSG_END) static_cast<SoundPlay*>(user)->ends_++;
    }
    // Waits until nothing more comes for `quiet` (the reading thread settled).
    int64_t Settled(int quiet_ms = 300) {
        int64_t n = heard_.frames();
        for (;;) {
            std::this_thread::sleep_for(milliseconds(quiet_ms));
            const int64_t now = heard_.frames();
            if (now == n) return n;
            n = now;
        }
    }

    std::string path_;
    Heard heard_;
    std::shared_ptr<window::RecordingWindow> window_;
    QIVPLAY_HANDLE h_ = 0;
    std::atomic<int> ends_{0};
};

class QivSound : public SoundPlay, public testing::WithParamInterface<SoundFile> {
protected:
    void SetUp() override { Open(testclips::clip(GetParam().name, GetParam().args)); }
};

// The whole sound plays, block after block at the pictures' pace: no block
// comes before the pictures reached its time (a loaded machine may only be late).
TEST_P(QivSound, PlaysTheWholeSoundAtThePicturesPace) {
    const SoundFile& f = GetParam();
    ASSERT_EQ(QivPlayOpenSound(h_), 0);
    const Clock::time_point start = Clock::now();
    ASSERT_EQ(QivPlayStartPlay(h_), 0);
    ASSERT_TRUE(base::testing::wait_until([&] { return ends_ == 1; }, milliseconds(30000)));
    Settled();
    const auto blocks = heard_.copy();
    ASSERT_FALSE(blocks.empty());
    int64_t played = 0;
    for (const auto& b : blocks) {
        EXPECT_EQ(b.rate, f.rate);
        EXPECT_EQ(b.channels, 1);
        const double sound_at = double(played) / f.rate;  // the block's time in the file
        const double wall = std::chrono::duration<double>(b.at - start).count();
        EXPECT_LE(sound_at, wall + 0.1) << "a block " << sound_at - wall << " s ahead";
        played += b.frames;
    }
    EXPECT_NEAR(double(played), double(f.frames), double(f.tolerance));
    // Spread over the play, not poured out at once.
    EXPECT_GE(std::chrono::duration<double>(blocks.back().at - blocks.front().at).count(), 2.5);
}

// Closed sound, pause and speeds other than the normal one play nothing; the
// sound comes back with the normal pace.
TEST_P(QivSound, SilentWhileClosedPausedOrAtAnotherSpeed) {
    ASSERT_EQ(QivPlayStartPlay(h_), 0);
    ASSERT_TRUE(base::testing::wait_until([&] { return QivPlayGetCurPlayedTime(h_) >= 400; },
                                          milliseconds(15000)));
    EXPECT_EQ(heard_.frames(), 0);  // the sound is closed
    ASSERT_EQ(QivPlayOpenSound(h_), 0);
    ASSERT_TRUE(
        base::testing::wait_until([&] { return heard_.frames() > 0; }, milliseconds(15000)));
    ASSERT_EQ(QivPlaySetPlayMode(h_, QIVPLAY_MODE_PAUSE), 0);
    const int64_t paused = Settled();
    std::this_thread::sleep_for(milliseconds(400));
    EXPECT_EQ(heard_.frames(), paused);
    ASSERT_EQ(QivPlaySetPlayMode(h_, QIVPLAY_MODE_FAST2), 0);
    const int64_t at = QivPlayGetCurPlayedTime(h_);
    ASSERT_TRUE(base::testing::wait_until([&] { return QivPlayGetCurPlayedTime(h_) >= at + 600; },
                                          milliseconds(15000)));
    EXPECT_EQ(heard_.frames(), paused);
    ASSERT_EQ(QivPlaySetPlayMode(h_, QIVPLAY_MODE_NORMAL), 0);
    ASSERT_TRUE(
        base::testing::wait_until([&] { return heard_.frames() > paused; }, milliseconds(15000)));
}

INSTANTIATE_TEST_SUITE_P(Files, QivSound, testing::ValuesIn(kFiles), [](const auto& info) {
    return std::string(info.param.name).substr(8, 4);
});

// A recording of the record writer with one damaged sample: the play goes on with the
// rest of the sound and says what it skipped.
TEST_F(SoundPlay, ADamagedSampleIsSkippedAndSaid) {
    std::vector<uint8_t> written;
    const std::string path = mp4test::recorded(testclips::h264(320, 240, 2.0),
                                               out_dir() + "/sound_damaged.mp4", &written);
    ASSERT_TRUE(mp4test::set_audio_sample_size(path, 10, 0x7FFFFF));
    std::mutex lock;
    std::vector<std::string> said;
    QivPlaySetLogSink(base::make_log_sink([&](const base::LogRecord& r) {
        std::lock_guard<std::mutex> g(lock);
        said.push_back(r.text);
    }));
    Open(path);
    ASSERT_EQ(QivPlayOpenSound(h_), 0);
    ASSERT_EQ(QivPlayStartPlay(h_), 0);
    ASSERT_TRUE(base::testing::wait_until([&] { return ends_ == 1; }, milliseconds(30000)));
    EXPECT_EQ(Settled(), int64_t(written.size()) - 320);
    QivPlaySetLogSink(nullptr);
    std::lock_guard<std::mutex> g(lock);
    EXPECT_EQ(said, std::vector<std::string>{"sound skipped: a truncated audio sample at 400 ms"});
}

}  // namespace
