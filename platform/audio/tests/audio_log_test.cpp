// The audio layer on a machine without a sound card: nothing opens, and what
// ALSA has to say goes to the layer's log sink, never to the console.
#include "audio/audio_log.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "audio/testing/no_sound_card.h"
#include "audio/voice.h"
#include "base/log_sink.h"

namespace {

struct Line {
    int level;
    std::string function, text;
};

class AudioLog : public ::testing::Test {
protected:
    void Install() {
        audio::set_log_sink(base::make_log_sink([this](const base::LogRecord& r) {
            std::lock_guard<std::mutex> g(mutex_);
            lines_.push_back({r.level, r.function, r.text});
        }));
    }
    void TearDown() override { audio::set_log_sink(nullptr); }
    std::vector<Line> Lines() {
        std::lock_guard<std::mutex> g(mutex_);
        return lines_;
    }
    static bool Has(const std::vector<Line>& lines, int level, const std::string& function,
                    const std::string& part) {
        for (const Line& l : lines)
            if (l.level == level && l.function == function &&
                l.text.find(part) != std::string::npos)
                return true;
        return false;
    }

    std::mutex mutex_;
    std::vector<Line> lines_;
};

// A talk's capture and playback opened without a sound card: neither opens,
// and nothing of it reaches the console.
void OpenBothInSilence() {
    const auto printed = audiotest::printed_without_sound_card([] {
        const ST_FF_AUDIO_FORMAT talk{FF_AUDIO_G711A, 1, 8000, 16, 320};
        EXPECT_EQ(FFOpenAudioSpeak(&talk), nullptr);
        EXPECT_EQ(FFOpenAudio(&talk), nullptr);
    });
    ASSERT_TRUE(printed);
    EXPECT_EQ(printed->find("ALSA"), std::string::npos) << *printed;
}

// The layer says which device did not open and why, and ALSA's own lines come
// with it at their level.
TEST_F(AudioLog, NoSoundCardIsLoggedNotPrinted) {
    Install();
    OpenBothInSilence();
    const auto lines = Lines();
    EXPECT_TRUE(Has(lines, 1, "open_pcm", "the capture device \"default\" does not open"));
    EXPECT_TRUE(Has(lines, 1, "open_pcm", "the playback device \"default\" does not open"));
    EXPECT_TRUE(Has(lines, 2, "ALSA", "NoSuchCard")) << lines.size() << " lines";
}

// Without a sink of the program the lines are dropped, still never printed:
// the first open routes ALSA's handler by itself.
TEST_F(AudioLog, WithoutASinkNothingIsPrinted) { OpenBothInSilence(); }

// A device that keeps failing is said once until it opens: twenty openings of the playback
// device without a sound card write the lines of the first one alone (ALSA's and the layer's).
TEST_F(AudioLog, ADeviceThatKeepsFailingIsSaidOnce) {
    Install();
    audiotest::NoSoundCard no_card;
    ASSERT_TRUE(no_card.ok());
    // A device of this test's own: another test of the process may have said "default".
    setenv("SUITE_AUDIO_DEVICE", "plughw:CARD=NoSuchCard,DEV=7", 1);
    const ST_FF_AUDIO_FORMAT sound{FF_AUDIO_PCM16, 1, 8000, 16, 320};
    EXPECT_EQ(FFOpenAudio(&sound), nullptr);
    const size_t first = Lines().size();
    ASSERT_GE(first, 1u);
    for (int i = 0; i < 19; ++i) EXPECT_EQ(FFOpenAudio(&sound), nullptr);
    const auto lines = Lines();
    EXPECT_EQ(lines.size(), first);
    int said = 0;
    for (const Line& l : lines) said += l.function == "open_pcm";
    EXPECT_EQ(said, 1);
}

}  // namespace
