// The alarm sound's file reading (every length checked) and its playing on
// the null audio device without making the caller wait.
#include "alarm_sound.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "audio/audio_log.h"
#include "audio/testing/no_sound_card.h"
#include "audio/voice.h"
#include "base/log_sink.h"

namespace app {
namespace {

void Put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}
void Put16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}

// A WAV file: the format chunk, then the data chunk of body (its length as
// given, or the body's own).
std::vector<uint8_t> Wav(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits,
                         const std::vector<uint8_t>& body, int64_t data_len = -1) {
    std::vector<uint8_t> v = {'R', 'I', 'F', 'F'};
    Put32(v, 0);
    v.insert(v.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(v, 16);
    Put16(v, format);
    Put16(v, channels);
    Put32(v, rate);
    Put32(v, rate * channels * bits / 8);
    Put16(v, uint16_t(channels * bits / 8));
    Put16(v, bits);
    v.insert(v.end(), {'d', 'a', 't', 'a'});
    Put32(v, data_len < 0 ? uint32_t(body.size()) : uint32_t(data_len));
    v.insert(v.end(), body.begin(), body.end());
    return v;
}

TEST(AlarmSoundTest, WavFilesAreReadWithEveryLengthChecked) {
    WavSound s;
    std::string error;
    // 16-bit: little-endian samples; 8-bit: unsigned around 128.
    ASSERT_TRUE(ParseWav(Wav(1, 2, 8000, 16, {0x01, 0x00, 0xFF, 0xFF}), s, error)) << error;
    EXPECT_EQ(s.rate, 8000);
    EXPECT_EQ(s.channels, 2);
    EXPECT_EQ(s.samples, (std::vector<int16_t>{1, -1}));
    ASSERT_TRUE(ParseWav(Wav(1, 1, 11025, 8, {128, 255, 0}), s, error)) << error;
    EXPECT_EQ(s.samples, (std::vector<int16_t>{0, 127 << 8, -128 << 8}));

    std::vector<uint8_t> good = Wav(1, 1, 8000, 16, {1, 0, 2, 0});
    std::vector<uint8_t> no_data(good.begin(), good.begin() + 36);
    std::vector<uint8_t> cut_header(good.begin(), good.begin() + 30);
    std::vector<uint8_t> not_riff = good;
    not_riff[0] = 'X';
    const struct {
        const char* name;
        std::vector<uint8_t> data;
    } bad[] = {
        {"empty", {}},
        {"not RIFF", not_riff},
        {"data longer than the file", Wav(1, 1, 8000, 16, {1, 0}, 0x7FFFFFF0)},
        {"format chunk cut", cut_header},
        {"no data chunk", no_data},
        {"compressed", Wav(2, 1, 8000, 16, {1, 0})},
        {"24 bits", Wav(1, 1, 8000, 24, {1, 0, 0})},
        {"no channels", Wav(1, 0, 8000, 16, {1, 0})},
        {"rate zero", Wav(1, 1, 0, 16, {1, 0})},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.name);
        error.clear();
        EXPECT_FALSE(ParseWav(b.data, s, error));
        EXPECT_FALSE(error.empty());
    }
}

struct Heard {
    std::mutex m;
    size_t frames = 0;
    int rate = 0;
};

void Observe(const int16_t*, int frames, int rate, int, void* user) {
    auto* h = static_cast<Heard*>(user);
    std::lock_guard<std::mutex> g(h->m);
    h->frames += size_t(frames);
    h->rate = rate;
}

bool WaitFinished(AlarmSound& sound, int n) {
    for (int i = 0; i < 500 && sound.finished() < n; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return sound.finished() >= n;
}

TEST(AlarmSoundTest, PlaysOnItsOwnThreadAndSkipsBadFiles) {
    char tmpl[] = "/tmp/oculant_sound_XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    // 0.2 s at 8000 Hz: 1600 frames.
    std::vector<uint8_t> body(3200, 0);
    const std::vector<uint8_t> wav = Wav(1, 1, 8000, 16, body);
    std::ofstream(dir + "/alarm.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
    std::ofstream(dir + "/broken.wav") << "RIFF....WAVEjunk";
    Heard heard;
    audio::set_null_sink_observer(Observe, &heard);
    {
        AlarmSound sound;
        sound.Play(dir + "/alarm.wav");
        // Returned while the sound still plays (the null device plays in real time).
        EXPECT_EQ(sound.finished(), 0);
        ASSERT_TRUE(WaitFinished(sound, 1));
        {
            std::lock_guard<std::mutex> g(heard.m);
            EXPECT_EQ(heard.frames, 1600u);
            EXPECT_EQ(heard.rate, 8000);
        }
        sound.Play(dir + "/broken.wav");
        ASSERT_TRUE(WaitFinished(sound, 2));
        sound.Play(dir + "/missing.wav");
        ASSERT_TRUE(WaitFinished(sound, 3));
        std::lock_guard<std::mutex> g(heard.m);
        EXPECT_EQ(heard.frames, 1600u);
    }
    audio::set_null_sink_observer(nullptr, nullptr);
    std::system(("rm -rf " + dir).c_str());
}

// An alarm flood on a machine without a sound card: the device is tried once, not for every
// alarm (it was, about 34 times a second, with nine lines of the audio layer and ALSA each),
// and the layer's lines stay those of that one try.
TEST(AlarmSoundTest, AFloodWithoutASoundCardTriesTheDeviceAtABoundedPace) {
    char tmpl[] = "/tmp/oculant_sound_XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::vector<uint8_t> wav = Wav(1, 1, 8000, 16, std::vector<uint8_t>(320, 0));
    std::ofstream(dir + "/alarm.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
    audiotest::NoSoundCard no_card;
    ASSERT_TRUE(no_card.ok());
    std::mutex m;
    int lines = 0;
    audio::set_log_sink(base::make_log_sink([&](const base::LogRecord&) {
        std::lock_guard<std::mutex> g(m);
        ++lines;
    }));
    const auto start = std::chrono::steady_clock::now();
    int tries = 0;
    {
        AlarmSound sound;
        for (int i = 1; i <= 300; ++i) {
            sound.Play(dir + "/alarm.wav");
            ASSERT_TRUE(WaitFinished(sound, i)) << i;
        }
        tries = sound.device_tries();
    }
    const auto spent = std::chrono::steady_clock::now() - start;
    audio::set_log_sink(nullptr);
    EXPECT_GE(tries, 1);
    EXPECT_LE(tries, 1 + int(spent / AlarmSound::kDeviceRetry)) << "of 300 alarms";
    std::lock_guard<std::mutex> g(m);
    EXPECT_GE(lines, 1);
    EXPECT_LE(lines, 9 * tries);
    std::system(("rm -rf " + dir).c_str());
}

}  // namespace
}  // namespace app
