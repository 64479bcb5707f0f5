#include "intercom.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "audio/testing/no_sound_card.h"
#include "test_support.h"

namespace {

struct Captured {
    std::mutex m;
    std::vector<_NET_DEV_MEDIA_FRAME> headers;
    std::vector<std::vector<uint8_t>> payloads;
    std::vector<int> sizes;
    static void cb(_NET_DEV_MEDIA_FRAME* f, int size, void* user) {
        auto* self = static_cast<Captured*>(user);
        std::lock_guard<std::mutex> lock(self->m);
        self->headers.push_back(*f);
        self->payloads.emplace_back(f->data, f->data + f->length);
        self->sizes.push_back(size);
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(m);
        return headers.size();
    }
    bool wait(size_t n) {
        for (int i = 0; i < 400 && count() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return count() >= n;
    }
};

struct Played {
    std::mutex m;
    std::vector<int16_t> samples;
    int rate = 0;
    static void observe(const int16_t* s, int frames, int rate, int channels, void* user) {
        auto* self = static_cast<Played*>(user);
        std::lock_guard<std::mutex> lock(self->m);
        self->samples.insert(self->samples.end(), s, s + frames * channels);
        self->rate = rate;
    }
};

}  // namespace

// Opened as the talk objects open it, the intercom captures blocks in each
// codec kind and labels them as the device expects.
TEST(Intercom, CapturesBlocksInEachCodecKind) {
    const struct {
        int kind;
        uint16_t codec;
        int rate;
    } cases[] = {
        {0, NET_DEV_MEDIA_CODEC_G711A, 8000},  {1, NET_DEV_MEDIA_CODEC_G711U, 8000},
        {2, NET_DEV_MEDIA_CODEC_G711A, 8000},  {5, NET_DEV_MEDIA_CODEC_AAC, 8000},
        {1, NET_DEV_MEDIA_CODEC_G711U, 16000}, {5, NET_DEV_MEDIA_CODEC_AAC, 16000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        IIntercomObj* obj = new CIntercomObjImple;
        ASSERT_NE(obj, nullptr);
        Captured got;
        obj->SetCallback(&Captured::cb, &got);
        INTERCOM_AUDIO_FORMAT fmt{1, 16, c.rate, 320, c.kind};
        EXPECT_TRUE(obj->Open(&fmt));
        EXPECT_TRUE(obj->Open(&fmt));  // the open sides stay as they are
        ASSERT_TRUE(got.wait(2));
        obj->Close();
        size_t n = got.count();
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        EXPECT_EQ(got.count(), n);  // nothing after Close
        const auto& h = got.headers[0];
        EXPECT_EQ(got.sizes[0], 32);
        EXPECT_EQ(h.codec, c.codec);
        EXPECT_EQ(h.frame_type, NET_DEV_MEDIA_FRAME_TYPE_AUDIO);
        EXPECT_EQ(h.frame_no, 0);
        EXPECT_EQ(h.time_stamp, 0u);
        EXPECT_EQ(h.frame_rate, 0);
        EXPECT_EQ(media_frame_audio_rate_khz(h), 8);  // talk is captured at 8 kHz
        EXPECT_EQ(media_frame_audio_bits(h), 16);
        EXPECT_EQ(media_frame_audio_channels(h), 1);
        EXPECT_GT(h.length, 0u);
        if (c.kind == 0 || c.kind == 1) {
            EXPECT_EQ(h.length, 160u);  // 320 bytes of PCM, one byte per sample
        } else if (c.kind == 2) {
            EXPECT_EQ(h.length, 320u);
        } else {
            ASSERT_GE(got.payloads[0].size(), 7u);  // an ADTS frame
            EXPECT_EQ(got.payloads[0][0], 0xFF);
            EXPECT_EQ(got.payloads[0][1] & 0xF0, 0xF0);
            // Encoded at 8 kHz whatever rate the talk was opened with: rate index 11.
            EXPECT_EQ((got.payloads[0][2] >> 2) & 0x0F, 11);
        }
        delete obj;
    }
}

// Without a sound card the open says the microphone does not capture, and
// nothing is captured.
TEST(Intercom, OpenWithoutASoundCardSaysSo) {
    audiotest::NoSoundCard no_card;
    ASSERT_TRUE(no_card.ok());
    CIntercomObjImple obj;
    Captured got;
    obj.SetCallback(&Captured::cb, &got);
    INTERCOM_AUDIO_FORMAT fmt{1, 16, 8000, 320, 0};
    EXPECT_FALSE(obj.Open(&fmt));
    EXPECT_FALSE(obj.Open(nullptr));
    obj.Close();
    EXPECT_EQ(got.count(), 0u);
}

TEST(Intercom, PlaysWhatItIsFed) {
    Played played;
    audio::set_null_sink_observer(&Played::observe, &played);
    CIntercomObjImple obj;
    uint8_t block[160];
    for (int i = 0; i < 160; ++i) block[i] = uint8_t(i * 7);
    obj.InputAudio(block, sizeof block);  // not open: nothing
    INTERCOM_AUDIO_FORMAT fmt{1, 16, 8000, 320, 0};
    obj.Open(&fmt);
    obj.InputAudio(block, sizeof block);
    obj.InputAudio(nullptr, 10);
    obj.Close();
    obj.InputAudio(block, sizeof block);  // closed again: nothing
    audio::set_null_sink_observer(nullptr, nullptr);
    std::lock_guard<std::mutex> lock(played.m);
    ASSERT_EQ(played.samples.size(), 160u);
    EXPECT_EQ(played.rate, 8000);
    for (int i = 0; i < 160; ++i) EXPECT_EQ(played.samples[i], audio::alaw_to_pcm(block[i])) << i;
}

TEST(Intercom, CaptureBufferGrowsOnceAndWithoutCallbackBlocksAreDropped) {
    CIntercomObjImple obj;
    auto user = reinterpret_cast<unsigned long>(&obj);
    std::vector<uint8_t> small(320, 1), big(640, 2);
    EXPECT_EQ(CIntercomObjImple::OnCapturedSamples(small.data(), small.size(), user), 0);
    Captured got;
    obj.SetCallback(&Captured::cb, &got);
    EXPECT_EQ(CIntercomObjImple::OnCapturedSamples(small.data(), small.size(), user), 1);
    EXPECT_EQ(CIntercomObjImple::OnCapturedSamples(big.data(), big.size(), user), 1);
    EXPECT_EQ(CIntercomObjImple::OnCapturedSamples(small.data(), small.size(), user), 1);
    ASSERT_EQ(got.count(), 3u);
    EXPECT_NE(got.headers[0].data, got.headers[1].data);  // replaced for the larger block
    EXPECT_EQ(got.headers[1].data, got.headers[2].data);  // then reused
    EXPECT_EQ(got.headers[2].length, 320u);
    EXPECT_EQ(got.payloads[1], big);
    EXPECT_EQ(got.payloads[2], small);
}

// The owner's callback runs with no lock of the intercom held: it may replace
// the callback (here: remove itself) from inside.
TEST(Intercom, CallbackMayChangeTheCallback) {
    struct Owner {
        CIntercomObjImple obj;
        std::atomic<int> calls{0};
        std::atomic<bool> returned{false};
        static void cb(_NET_DEV_MEDIA_FRAME*, int, void* user) {
            auto* self = static_cast<Owner*>(user);
            ++self->calls;
            self->obj.SetCallback(nullptr, nullptr);
        }
    };
    // Shared with the capture thread, which a callback run under the
    // intercom's lock would leave stuck for good.
    auto owner = std::make_shared<Owner>();
    owner->obj.SetCallback(&Owner::cb, owner.get());
    std::thread capture([owner] {
        std::vector<uint8_t> block(320, 1);
        auto user = reinterpret_cast<unsigned long>(&owner->obj);
        CIntercomObjImple::OnCapturedSamples(block.data(), block.size(), user);
        CIntercomObjImple::OnCapturedSamples(block.data(), block.size(), user);
        owner->returned = true;
    });
    for (int i = 0; i < 200 && !owner->returned; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!owner->returned) {
        capture.detach();
        FAIL() << "the callback did not come back";
    }
    capture.join();
    EXPECT_EQ(owner->calls, 1);
}
