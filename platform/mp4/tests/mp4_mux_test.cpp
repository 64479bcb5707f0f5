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

namespace {

struct AudioPacket {
    int64_t pts;   // samples
    bool silence;  // every byte is the codec's silence
    bool operator==(const AudioPacket&) const = default;
};

std::ostream& operator<<(std::ostream& out, const AudioPacket& p) {
    return out << "{" << p.pts << (p.silence ? ", silence}" : "}");
}

// The audio packets of a file as a reader sees them and where the track ends, in samples
// of the track's rate.
std::vector<AudioPacket> audio_packets(const fs::path& path, uint8_t silence, int64_t* end) {
    std::vector<AudioPacket> out;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, ("file:" + path.string()).c_str(), nullptr, nullptr) < 0)
        return out;
    if (avformat_find_stream_info(fmt, nullptr) >= 0 && fmt->nb_streams == 1) {
        const AVStream* st = fmt->streams[0];
        const AVRational samples{1, st->codecpar->sample_rate};
        *end = av_rescale_q(st->duration, st->time_base, samples);
        AVPacket* pkt = av_packet_alloc();
        while (av_read_frame(fmt, pkt) >= 0) {
            bool quiet = pkt->size > 0;
            for (int i = 0; i < pkt->size; ++i) quiet = quiet && pkt->data[i] == silence;
            out.push_back({av_rescale_q(pkt->pts, st->time_base, samples), quiet});
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
    }
    avformat_close_input(&fmt);
    return out;
}

}  // namespace

// Audio written with its time stamps is placed by them: where packets were lost, G.711
// gets silence and the AAC frame before the gap plays on over it; audio whose times lag
// is written after what came before and placed by its times from there on; a step beyond
// the clock's range follows on.
TEST(Mp4Mux, TimedAudioIsPlacedByItsTimes) {
    struct Case {
        const char* name;
        int codec;
        std::vector<uint32_t> times;  // ms of each block written
        std::vector<AudioPacket> read;
        int64_t end;  // samples
    } const cases[] = {
        {"A-law, two blocks lost",
         VLCMP4_CODEC_G711A,
         {1000, 1020, 1040, 1100, 1120},
         {{0, false}, {160, false}, {320, false}, {480, true}, {800, false}, {960, false}},
         1120},
        {"mu-law, one block lost",
         VLCMP4_CODEC_G711U,
         {0, 20, 60},
         {{0, false}, {160, false}, {320, true}, {480, false}},
         640},
        {"A-law, clock break",
         VLCMP4_CODEC_G711A,
         {5000, 5020, 65040, 65060},
         {{0, false}, {160, false}, {320, false}, {480, false}},
         640},
        {"A-law, times that lag",
         VLCMP4_CODEC_G711A,
         {0, 20, 25, 45, 105},
         {{0, false}, {160, false}, {320, false}, {480, false}, {640, true}, {960, false}},
         1120},
        // 48 kHz frames of 1024 samples at their times in whole ms; frames 3 and 4 lost.
        {"AAC, two frames lost",
         VLCMP4_CODEC_AAC,
         {0, 21, 42, 106, 128},
         {{0, false}, {1024, false}, {2048, false}, {5120, false}, {6144, false}},
         7168},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool aac = c.codec == VLCMP4_CODEC_AAC;
        auto path = out_dir() / (std::string("timed_") + c.name + (aac ? ".mp4" : ".mov"));
        void* m = vlcmp4_mux_open(path.c_str());
        ASSERT_NE(m, nullptr);
        VLCMP4_AUDIO_TRACK t{c.codec, 1, 16, 50, 160};
        ASSERT_EQ(vlcmp4_mux_add_audio(m, &t), 0);
        // G.711: 20 ms of 8 kHz; AAC: an ADTS frame of 48 kHz mono (low complexity).
        std::vector<uint8_t> block(160, 0x55);
        if (aac)  // a silent mono frame behind its ADTS header
            block = {0xFF, 0xF1, 0x4C, 0x40, 16 >> 3, (16 & 7) << 5 | 0x1F,
                     0xFC, 0x21, 0x00, 0x49, 0x90,    0x02,
                     0x19, 0x00, 0x23, 0x80};
        for (uint32_t ms : c.times)
            ASSERT_EQ(
                vlcmp4_mux_write_timed(m, block.data(), int(block.size()), VLCMP4_KIND_AUDIO, ms),
                0);
        ASSERT_EQ(vlcmp4_mux_close(m), 0);
        int64_t end = -1;
        EXPECT_EQ(audio_packets(path, c.codec == VLCMP4_CODEC_G711U ? 0xFF : 0xD5, &end), c.read);
        EXPECT_EQ(end, c.end);
    }
}
