#include "mp4/mp4_mux.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "out_dir.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace fs = std::filesystem;

namespace {

// The sample rate of the file's first audio stream, as a reader sees it.
int sample_rate(const fs::path& path) {
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, ("file:" + path.string()).c_str(), nullptr, nullptr) < 0)
        return -1;
    int rate = -1;
    if (avformat_find_stream_info(fmt, nullptr) >= 0)
        for (unsigned i = 0; i < fmt->nb_streams; ++i)
            if (fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
                rate = fmt->streams[i]->codecpar->sample_rate;
                break;
            }
    avformat_close_input(&fmt);
    return rate;
}

}  // namespace

// Declarations are checked before anything reaches the file, and a file
// whose tracks never got a sample is removed at close.
TEST(Mp4Mux, RefusesBadTracksAndUndeclaredWrites) {
    auto dir = out_dir();
    EXPECT_EQ(vlcmp4_mux_open(nullptr), nullptr);
    EXPECT_EQ(vlcmp4_mux_open((dir / "no/such/dir.mp4").c_str()), nullptr);
    // A path is a file name, never a URL of another protocol.
    auto cwd = fs::current_path();
    fs::current_path(dir);
    void* named = vlcmp4_mux_open("pipe:1");
    fs::current_path(cwd);
    ASSERT_NE(named, nullptr);
    EXPECT_TRUE(fs::exists(dir / "pipe:1.part"));
    vlcmp4_mux_close(named);

    auto path = dir / "refused.mp4";
    void* m = vlcmp4_mux_open(path.c_str());
    ASSERT_NE(m, nullptr);
    uint8_t data[16] = {};
    EXPECT_EQ(vlcmp4_mux_write(m, data, sizeof data, 0, VLCMP4_KIND_KEY), -1);
    EXPECT_EQ(vlcmp4_mux_write(m, data, sizeof data, 0, VLCMP4_KIND_AUDIO), -1);

    const VLCMP4_VIDEO_TRACK bad_video[] = {
        {0, 320, 240, 25, 0, nullptr},
        {VLCMP4_CODEC_H264, -1, 240, 25, 0, nullptr},
        {VLCMP4_CODEC_H265, 320, 70000, 25, 0, nullptr},
    };
    for (const auto& t : bad_video) EXPECT_EQ(vlcmp4_mux_add_video(m, &t), -1);
    const VLCMP4_AUDIO_TRACK bad_audio[] = {
        {6, 1, 16, 25, 320},
        {VLCMP4_CODEC_G711A, 0, 16, 25, 320},
    };
    for (const auto& t : bad_audio) EXPECT_EQ(vlcmp4_mux_add_audio(m, &t), -1);

    VLCMP4_AUDIO_TRACK aac{VLCMP4_CODEC_AAC, 1, 16, 0, 100};
    EXPECT_EQ(vlcmp4_mux_add_audio(m, &aac), 0);
    EXPECT_EQ(vlcmp4_mux_add_audio(m, &aac), -1);  // once only
    // Bytes that are no ADTS frame are not taken.
    EXPECT_EQ(vlcmp4_mux_write(m, data, sizeof data, 0, VLCMP4_KIND_AUDIO), -1);
    EXPECT_EQ(vlcmp4_mux_write(m, nullptr, 4, 0, VLCMP4_KIND_AUDIO), -1);
    // No header yet: nothing under the final name.
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(vlcmp4_mux_close(m), -1);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(path.string() + ".part"));
    EXPECT_EQ(vlcmp4_mux_close(nullptr), -1);
}

// G.711 tracks are declared with whole blocks per second; the file must still
// carry the stream's real rate when the block does not divide it.
TEST(Mp4Mux, G711RateSurvivesBlocksThatDoNotDivideIt) {
    struct Case {
        int blocks_per_second, block;
        int rate;
    } const cases[] = {
        {25, 320, 8000},  // divides: as declared
        {16, 480, 8000},  // 7680 rounded down
        {17, 480, 8000},  // 8160 rounded up
        {7, 1024, 8000},  // 7168
        {50, 320, 16000}, {12, 1000, 12000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.blocks_per_second) + " x " + std::to_string(c.block));
        auto path = out_dir() / ("g711_" + std::to_string(c.block) + "_" +
                                 std::to_string(c.blocks_per_second) + ".mov");
        void* m = vlcmp4_mux_open(path.c_str());
        ASSERT_NE(m, nullptr);
        VLCMP4_AUDIO_TRACK t{VLCMP4_CODEC_G711A, 1, 16, c.blocks_per_second, c.block};
        ASSERT_EQ(vlcmp4_mux_add_audio(m, &t), 0);
        std::vector<uint8_t> block(size_t(c.block), 0xD5);
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(vlcmp4_mux_write(m, block.data(), c.block, 0, VLCMP4_KIND_AUDIO), 0);
        ASSERT_EQ(vlcmp4_mux_close(m), 0);
        EXPECT_EQ(sample_rate(path), c.rate);
    }
}
