/*
 * Checks the G.711 conversions by value, and playback and capture through their handles. The
 * playback comparison hooks an observer into the null device, feeds encoded blocks and compares
 * the reported samples with ffmpeg's decode of the same clip. The capture tests register a
 * callback, wait for three blocks, close the handle and then look at what the callback stored. The
 * observer is not tied to a handle and writes into a local of the test, so it is set before the
 * open and cleared after the close. The null device has to be selected through SUITE_AUDIO_DEVICE,
 * which the tests do not set.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/voice.h"
#include "testing/test_clips.h"
#include "base/testing/wait_until.h"

namespace {

struct Played {
    std::vector<int16_t> samples;
    int rate = 0, channels = 0;
};

// Samples are appended in the order the blocks come, while rate and channels keep the values of
// the last block. A frame holds one sample per channel, so frames * channels values are read.
void observe(const int16_t* s, int frames, int rate, int channels, void* user) {
    auto* p = static_cast<Played*>(user);
    p->samples.insert(p->samples.end(), s, s + size_t(frames) * channels);
    p->rate = rate;
    p->channels = channels;
}

std::vector<int16_t> as_pcm(const std::vector<uint8_t>& b) {
    std::vector<int16_t> s(b.size() / 2);
    std::memcpy(s.data(), b.data(), s.size() * 2);
    return s;
}

// Half a second at 8000 Hz gives 4000 samples. Codec options are appended directly, hence the
// trailing space.
const char* kSine = "-f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.5 -ac 1 ";

// ffmpeg's own decode of an audio clip as 16-bit PCM.
std::vector<int16_t> reference_pcm(const std::string& input_format, const std::string& clip,
                                   const std::string& name) {
    return as_pcm(
        testclips::file_bytes(testclips::clip(name, input_format + " -i '" + clip + "' -ac 1")));
}

}  // namespace

TEST(G711, KnownCodesAndRoundTrip) {
    // A-law has no code for zero: its smallest values are +8 and -8, and a zero sample encodes to
    // the positive one, 0xD5.
    EXPECT_EQ(audio::alaw_to_pcm(0xD5), 8);
    EXPECT_EQ(audio::alaw_to_pcm(0x55), -8);
    EXPECT_EQ(audio::ulaw_to_pcm(0xFF), 0);
    EXPECT_EQ(audio::ulaw_to_pcm(0x80), 32124);
    EXPECT_EQ(audio::pcm_to_ulaw(0), 0xFF);
    EXPECT_EQ(audio::pcm_to_alaw(0), 0xD5);
    // Every code decodes to a value that encodes back to the same code.
    for (int c = 0; c < 256; ++c) {
        EXPECT_EQ(audio::pcm_to_alaw(audio::alaw_to_pcm(uint8_t(c))), c);
        // µ-law has two codes for zero. 0x7F is the negative one: it decodes to 0, which encodes
        // to 0xFF, so it cannot come back as itself.
        if (c != 0x7F) {
            EXPECT_EQ(audio::pcm_to_ulaw(audio::ulaw_to_pcm(uint8_t(c))), c);
        }
    }
}

TEST(AudioPlay, G711AndAacMatchFfmpegsDecode) {
    struct Case {
        int codec;
        std::string clip, name, input_format;
    };
    // Raw A-law and µ-law files carry no header, so ffmpeg has to be told format, rate and
    // channels to read them back. ADTS frames state their own, so the AAC case passes nothing.
    const Case cases[] = {
        {FF_AUDIO_G711A, testclips::clip("sine.alaw", std::string(kSine) + "-ar 8000"), "sine.alaw",
         "-f alaw -ar 8000 -ac 1"},
        {FF_AUDIO_G711U, testclips::clip("sine.ulaw", std::string(kSine) + "-ar 8000"), "sine.ulaw",
         "-f mulaw -ar 8000 -ac 1"},
        {FF_AUDIO_AAC, testclips::clip("sine.aac", std::string(kSine) + "-c:a aac -b:a 32k"),
         "sine.aac", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = testclips::file_bytes(c.clip);
        ASSERT_FALSE(bytes.empty());
        auto ref = reference_pcm(c.input_format, c.clip, c.name + ".s16");
        ASSERT_FALSE(ref.empty());
        Played played;
        audio::set_null_sink_observer(observe, &played);
        ST_FF_AUDIO_FORMAT f{c.codec, 1, 8000, 16, 320};
        void* h = FFOpenAudio(&f);
        ASSERT_NE(h, nullptr);
        size_t pos = 0;
        while (pos < bytes.size()) {
            // At one byte per sample, 160 bytes are 20 ms at 8 kHz.
            size_t n = 160;
            if (c.codec == FF_AUDIO_AAC) {  // one ADTS frame per block
                ASSERT_GE(bytes.size() - pos, 7u);
                // The frame length is 13 bits: the low two of byte 3, all of byte 4 and the top
                // three of byte 5. With 0, 0x20 and 0xA0 there it is 32 * 8 + 5 = 261. It counts
                // the 7-byte header too.
                n = size_t(bytes[pos + 3] & 3) << 11 | size_t(bytes[pos + 4]) << 3 |
                    bytes[pos + 5] >> 5;
                ASSERT_GT(n, 7u);
            }
            n = std::min(n, bytes.size() - pos);
            ASSERT_EQ(FFInputAudio(h, bytes.data() + pos, long(n)), 0);
            pos += n;
        }
        FFCloseAudio(h);
        audio::set_null_sink_observer(nullptr, nullptr);
        EXPECT_EQ(played.rate, 8000);
        EXPECT_EQ(played.channels, 1);
        // AAC: the live decoder never flushes, so the last frame may be missing.
        ASSERT_LE(played.samples.size(), ref.size());
        ASSERT_GE(played.samples.size() + (c.codec == FF_AUDIO_AAC ? 1024 : 0), ref.size());
        int worst = 0;
        for (size_t i = 0; i < played.samples.size(); ++i)
            worst = std::max(worst, std::abs(played.samples[i] - ref[i]));
        EXPECT_LE(worst, c.codec == FF_AUDIO_AAC ? 2 : 0);
    }
}

TEST(AudioPlay, BadInputIsRefused) {
    ST_FF_AUDIO_FORMAT bad{9, 1, 8000, 16, 320};
    EXPECT_EQ(FFOpenAudio(&bad), nullptr);
    EXPECT_EQ(FFOpenAudio(nullptr), nullptr);
    ST_FF_AUDIO_FORMAT aac{FF_AUDIO_AAC, 1, 8000, 16, 320};
    void* h = FFOpenAudio(&aac);
    ASSERT_NE(h, nullptr);
    // A run of 0x5A never contains the 0xFFF sync word that starts an ADTS header, so there is no
    // frame to decode.
    std::vector<uint8_t> junk(200, 0x5A);
    EXPECT_EQ(FFInputAudio(h, junk.data(), long(junk.size())), -1);
    EXPECT_EQ(FFInputAudio(h, nullptr, 10), -1);
    EXPECT_EQ(FFInputAudio(h, junk.data(), 0), -1);
    EXPECT_EQ(FFInputAudio(nullptr, junk.data(), 10), -1);
    FFCloseAudio(h);
}

TEST(AudioCapture, NullDeviceDeliversEncodedSilenceBlocks) {
    struct Got {
        std::atomic<int> blocks{0};
        std::atomic<unsigned long> length{0};
        std::atomic<int> first{-1};
    } got;
    ST_FF_AUDIO_FORMAT f{FF_AUDIO_G711U, 1, 8000, 16, 320};
    void* h = FFOpenAudioSpeak(&f);
    ASSERT_NE(h, nullptr);
    FFRegisterSampleCB(
        h,
        [](void* data, unsigned long length, unsigned long user) {
            auto* g = reinterpret_cast<Got*>(user);
            g->length = length;
            g->first = static_cast<uint8_t*>(data)[0];
            // Counted last, so that once the waiting thread sees three blocks, length and first
            // have been stored as well.
            ++g->blocks;
            return 1;
        },
        reinterpret_cast<unsigned long>(&got));
    base::testing::wait_until([&] { return got.blocks >= 3; });
    FFCloseAudioSpeak(h);
    EXPECT_GE(got.blocks, 3);
    EXPECT_EQ(got.length, 160u);  // 320 bytes of PCM, one byte per sample
    EXPECT_EQ(got.first, 0xFF);
}

TEST(AudioCapture, AacCaptureGivesAdtsFramesThatPlayBack) {
    struct Got {
        std::mutex m;
        std::vector<std::vector<uint8_t>> frames;
    } got;
    // 640 bytes are 320 samples and a frame takes 1024, so each frame spans more than three
    // captured blocks.
    ST_FF_AUDIO_FORMAT f{FF_AUDIO_AAC, 1, 8000, 16, 640};
    void* h = FFOpenAudioSpeak(&f);
    ASSERT_NE(h, nullptr);
    FFRegisterSampleCB(
        h,
        [](void* data, unsigned long length, unsigned long user) {
            auto* g = reinterpret_cast<Got*>(user);
            std::lock_guard<std::mutex> l(g->m);
            auto* b = static_cast<uint8_t*>(data);
            g->frames.emplace_back(b, b + length);
            return 1;
        },
        reinterpret_cast<unsigned long>(&got));
    // 1024 samples per frame at 8 kHz, plus the encoder's delay: about half a second for three.
    base::testing::wait_until([&] {
        std::lock_guard<std::mutex> l(got.m);
        return got.frames.size() >= 3;
    });
    // Closed before the frames are examined: from here on they are read without the lock, which
    // relies on the capture thread making no further callbacks.
    FFCloseAudioSpeak(h);
    ASSERT_GE(got.frames.size(), 3u);
    Played played;
    audio::set_null_sink_observer(observe, &played);
    ST_FF_AUDIO_FORMAT play{FF_AUDIO_AAC, 1, 8000, 16, 640};
    void* p = FFOpenAudio(&play);
    ASSERT_NE(p, nullptr);
    for (auto& fr : got.frames) {
        ASSERT_GT(fr.size(), 7u);
        EXPECT_EQ(fr[0], 0xFF);
        // The mask keeps the rest of the sync word and the two layer bits, which are zero, and
        // ignores the MPEG version and checksum bits: 0xF1 and 0xF9 both pass.
        EXPECT_EQ(fr[1] & 0xF6, 0xF0);
        EXPECT_EQ(size_t(fr[3] & 3) << 11 | size_t(fr[4]) << 3 | fr[5] >> 5, fr.size());
        EXPECT_EQ(FFInputAudio(p, fr.data(), long(fr.size())), 0);
    }
    FFCloseAudio(p);
    audio::set_null_sink_observer(nullptr, nullptr);
    EXPECT_EQ(played.rate, 8000);
    EXPECT_GE(played.samples.size(), 1024u);
    for (int16_t s : played.samples) EXPECT_LE(std::abs(s), 64);  // silence in, silence out
}
