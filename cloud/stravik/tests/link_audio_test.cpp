// Talk audio: G.711, the block prefix rule, the player's hold-back and its
// refusal of over-long blocks, the target groups of the sender, and the
// audio exports. Output goes to the audio layer's null device.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "audio/voice.h"
#include "link_audio.h"

using namespace strav;

namespace {

// Counts the sample frames that reach the null device. The observer adds and the test body reads
// under the same mutex, so the two may run on different threads.
struct PlayedSamples {
    std::mutex mutex;
    size_t frames = 0;
    // Static, so that it can be passed as a plain function pointer; the object to count in comes
    // back through user.
    static void observe(const int16_t*, int frames, int, int, void* user) {
        auto* self = static_cast<PlayedSamples*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->frames += size_t(frames);
    }
    size_t get() {
        std::lock_guard<std::mutex> lock(mutex);
        return frames;
    }
};

class NullDevice : public ::testing::Test {
protected:
    // Both settings have to be in place before a test opens a player, otherwise a real device
    // could be opened or the first frames missed in the count.
    void SetUp() override {
        setenv("SUITE_AUDIO_DEVICE", "null", 1);
        audio::set_null_sink_observer(PlayedSamples::observe, &played);
    }
    // The observer holds a pointer to played, which dies with the fixture, so it is taken out
    // first.
    void TearDown() override { audio::set_null_sink_observer(nullptr, nullptr); }
    PlayedSamples played;
};

}  // namespace

TEST(LinkAudio, G711CodecsAndTheirRefusals) {
    // 960 bytes are 480 samples of 16 bits, and G.711 makes one byte of each: hence 480 codes
    // below.
    std::vector<uint8_t> pcm(960, 0);
    std::vector<uint8_t> out(480);
    EXPECT_EQ(g711_encode(960, g711_state{kCodecG711A}, out.data(), pcm.data()), 480);
    // A zero sample is 0xD5 in A-law and 0xFF in mu-law, so the first byte tells which table was
    // used.
    EXPECT_EQ(out[0], 0xD5);
    EXPECT_EQ(g711_encode(960, g711_state{kCodecG711U}, out.data(), pcm.data()), 480);
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(g711_encode(960, g711_state{102}, out.data(), pcm.data()), -1);

    // Round trip within one quantisation step of the largest segment.
    for (int codec : {kCodecG711A, kCodecG711U}) {
        for (int16_t s : {int16_t(0), int16_t(1000), int16_t(-1000), int16_t(32000)}) {
            // The sample goes in low byte first: -1000 is 0xFC18 and becomes 0x18, 0xFC. The cast
            // to uint16_t makes the shift work on the bit pattern and not on a negative number.
            uint8_t in[2] = {uint8_t(s), uint8_t(uint16_t(s) >> 8)}, code, back[2];
            ASSERT_EQ(g711_encode(2, g711_state{codec}, &code, in), 1);
            ASSERT_EQ(g711_decode(g711_state{codec}, &code, 1, back), 2);
            int16_t r = int16_t(back[0] | back[1] << 8);
            // In the top segment, 16384 to 32767 in 16 steps, a step is 1024 wide, so 1100 leaves
            // a little slack for 32000. For 0 and 1000 the bound is loose.
            EXPECT_LE(std::abs(r - s), 1100) << codec << " " << s;
        }
    }
    uint8_t code = 0;
    uint8_t back[2];
    EXPECT_EQ(g711_decode(g711_state{0}, &code, 1, back), -1);
}

TEST(LinkAudio, DecodeExportSkipsOnlyARealPrefix) {
    // In the first row 324 is 4 prefix bytes and 320 codes, and the third byte, 160, is half of
    // 320: 320 codes give 640 bytes. With 10 there instead, the 324 bytes are decoded whole to
    // 648. The 100-byte row has a fitting 48 (half of 96) and is still decoded whole, to 200.
    struct Case {
        int length;
        uint8_t third;
        int codec;
        int result;
    } cases[] = {
        {324, 160, 101, 640}, {324, 10, 101, 648}, {484, 240, 103, 960},
        {484, 10, 103, 968},  {100, 48, 101, 200}, {324, 160, 102, -1},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> data(size_t(c.length), 0xD5);
        data[2] = c.third;
        // Two bytes per input byte is enough even when no prefix is skipped. The 0xEE filling
        // shows whether a refused call wrote to the buffer.
        std::vector<uint8_t> pcm(size_t(c.length) * 2, 0xEE);
        EXPECT_EQ(CAudioDecode(data.data(), c.length, pcm.data(), c.codec), c.result)
            << c.length << " " << int(c.third);
        if (c.result == -1) {
            EXPECT_EQ(pcm[0], 0xEE);  // nothing written
        }
    }
    std::vector<uint8_t> pcm(960, 0), out(480);
    EXPECT_EQ(CAudioEncode(pcm.data(), 960, out.data(), 101), 480);
    EXPECT_EQ(CAudioEncode(pcm.data(), 960, out.data(), 102), -1);
}

TEST_F(NullDevice, PlayerHoldsBackThreeBlocksAndRefusesOverLongOnes) {
    audio_player player;
    ASSERT_TRUE(player.open());
    std::vector<uint8_t> block(160, 0xD5);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(player.write(block.data(), block.size()));
    EXPECT_EQ(player.held(), 3u);
    EXPECT_EQ(played.get(), 0u);
    // The fourth block releases the three held ones along with itself, so 4 times 160 samples
    // arrive at once and nothing stays held.
    ASSERT_TRUE(player.write(block.data(), block.size()));
    EXPECT_EQ(player.held(), 0u);
    EXPECT_EQ(played.get(), 4u * 160u);

    // One byte over the limit is refused, as is an empty block, and the unchanged count shows that
    // no part of either was played. A block of exactly the limit passes.
    std::vector<uint8_t> huge(kMaxPlayBlock + 1, 0xD5);
    EXPECT_FALSE(player.write(huge.data(), huge.size()));
    EXPECT_FALSE(player.write(block.data(), 0));
    EXPECT_EQ(played.get(), 4u * 160u);
    std::vector<uint8_t> largest(kMaxPlayBlock, 0xD5);
    EXPECT_TRUE(player.write(largest.data(), largest.size()));
    EXPECT_EQ(played.get(), 4u * 160u + kMaxPlayBlock);
}

TEST_F(NullDevice, PlaybackExportsKeepTheirOwner) {
    ASSERT_EQ(CKiroInitAudioAndPlay(42, 101), 0);
    EXPECT_EQ(CKiroInitAudioAndPlay(7, 101), -1);  // the first owner stays
    std::vector<uint8_t> block(320, 0xD5);
    stravik_frame frame{};
    frame.data = block.data();
    frame.data_len = uint32_t(block.size());
    // Four blocks would be enough to get past the hold-back, so a count of 0 means that frames
    // from a handle other than the owner's are dropped.
    for (int i = 0; i < 4; ++i) CKiroPlayAudio(7, &frame, 101);
    EXPECT_EQ(played.get(), 0u);
    for (int i = 0; i < 4; ++i) CKiroPlayAudio(42, &frame, 101);
    EXPECT_EQ(played.get(), 4u * 320u);
    CKiroPlayAudio(42, nullptr, 101);
    EXPECT_EQ(CKiroUnInitAudioAndPlay(), 0);
    // The uninit gives up the ownership, so the handle refused above can now take the player, and
    // with another codec.
    EXPECT_EQ(CKiroInitAudioAndPlay(7, 103), 0);
    EXPECT_EQ(CKiroUnInitAudioAndPlay(), 0);
}

TEST(LinkAudio, TargetGroupsAddAndRemoveOnce) {
    audio_sender sender;
    CDuvAudioTarget a, b, other_link;
    // The link pointers are only identities and point at no object, so adding and removing targets
    // must not dereference them.
    a.bind(reinterpret_cast<stravik*>(uintptr_t(1)));
    b.bind(reinterpret_cast<stravik*>(uintptr_t(1)));
    other_link.bind(reinterpret_cast<stravik*>(uintptr_t(2)));
    EXPECT_EQ(sender.add_target(&a), 1);
    EXPECT_EQ(sender.add_target(&a), 0);
    EXPECT_EQ(sender.add_target(&b), 0);  // same kind, same link
    EXPECT_EQ(sender.add_target(&other_link), 1);
    EXPECT_EQ(sender.remove_target(&a), 1);
    EXPECT_EQ(sender.remove_target(&a), 0);
    // The targets are destroyed before the sender, as they were declared after it; with this
    // removal it holds no pointer to them.
    EXPECT_EQ(sender.remove_target(&other_link), 1);
}
