#include "mp4/mp4_mux.h"
#include "mp4/mp4_mux_testing.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/pending_file.h"
#include "out_dir.h"
#include "testing/test_clips.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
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

// Whether a temporary of the file `name` stands in `dir`.
bool has_temporary(const fs::path& dir, const std::string& name) {
    for (const auto& e : fs::directory_iterator(dir))
        if (base::temporary_writer(e.path().filename().string(), name) != 0) return true;
    return false;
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
    EXPECT_TRUE(has_temporary(dir, "pipe:1"));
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
    EXPECT_EQ(vlcmp4_mux_close(m), VLCMP4_ERR_EMPTY);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(has_temporary(dir, "refused.mp4"));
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

namespace {

// What libavformat says at warning level or worse while a test runs (it warns before it
// moves a time below 0, and logs what it refuses).
struct AvLog {
    static std::mutex& lock() {
        static std::mutex m;
        return m;
    }
    static std::string& lines() {
        static std::string s;
        return s;
    }
    AvLog() {
        lines().clear();
        av_log_set_callback([](void* avcl, int level, const char* fmt, va_list vl) {
            if (level > AV_LOG_WARNING) return;
            char line[1024];
            int prefix = 1;
            av_log_format_line(avcl, level, fmt, vl, line, sizeof line, &prefix);
            std::lock_guard<std::mutex> g(lock());
            lines() += line;
        });
    }
    ~AvLog() { av_log_set_callback(av_log_default_callback); }
    std::string said() {
        std::lock_guard<std::mutex> g(lock());
        return lines();
    }
};

// A file's tracks as a reader sees them: where each begins, and whether its decoding times
// start at 0 or later and rise packet by packet.
struct Track {
    int packets = 0;
    double first_pts = -1;
    bool rising = true;
    int width = 0, height = 0;  // video
};

std::map<std::string, Track> tracks(const fs::path& path) {
    std::map<std::string, Track> out;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, ("file:" + path.string()).c_str(), nullptr, nullptr) < 0)
        return out;
    if (avformat_find_stream_info(fmt, nullptr) >= 0) {
        std::vector<int64_t> last(fmt->nb_streams, INT64_MIN);
        AVPacket* pkt = av_packet_alloc();
        while (av_read_frame(fmt, pkt) >= 0) {
            const AVStream* st = fmt->streams[pkt->stream_index];
            const bool video = st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
            Track& t = out[video ? "video" : "audio"];
            t.width = st->codecpar->width;
            t.height = st->codecpar->height;
            const double tb = av_q2d(st->time_base);
            if (t.packets++ == 0) t.first_pts = double(pkt->pts) * tb;
            if (pkt->dts < 0 || pkt->dts <= last[size_t(pkt->stream_index)]) t.rising = false;
            last[size_t(pkt->stream_index)] = pkt->dts;
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
    }
    avformat_close_input(&fmt);
    return out;
}

// A silent 48 kHz mono AAC frame behind its ADTS header.
const std::vector<uint8_t> kAacFrame = {0xFF, 0xF1, 0x4C, 0x40, 16 >> 3, (16 & 7) << 5 | 0x1F,
                                        0xFC, 0x21, 0x00, 0x49, 0x90,    0x02,
                                        0x19, 0x00, 0x23, 0x80};

struct Write {
    bool video;
    uint32_t ms;
};

// A multiplexer on `path` with an H.264 track (320x240, 25 fps, parameter sets from `key`)
// and an audio track of `codec`; null (reported) when one of them fails.
void* open_with_tracks(const fs::path& path, const testclips::Unit& key, int codec,
                       int first_length) {
    void* m = vlcmp4_mux_open(path.c_str());
    EXPECT_NE(m, nullptr);
    if (!m) return nullptr;
    VLCMP4_VIDEO_TRACK vt{VLCMP4_CODEC_H264, 320, 240, 25, int(key.data.size()), key.data.data()};
    VLCMP4_AUDIO_TRACK at{codec, 1, 16, 50, first_length};
    if (vlcmp4_mux_add_video(m, &vt) == VLCMP4_OK && vlcmp4_mux_add_audio(m, &at) == VLCMP4_OK)
        return m;
    ADD_FAILURE() << "tracks refused";
    vlcmp4_mux_close(m);
    return nullptr;
}

}  // namespace

// Times that start before the first picture, go back or wrap around never reach
// libavformat as times below the file's start or times that do not rise: sound that starts
// after the first picture while the pictures wait to be put in order (libavformat moved the
// pictures below 0 and aborted the process), sound timed before it, times that step back
// and times across the 32-bit wrap. The file keeps the sound where its times put it, and
// reads back whole.
TEST(Mp4Mux, LibavformatNeverGetsATimeBelowTheStartOrOneThatGoesBack) {
    const std::vector<testclips::Unit> video = testclips::video_units(testclips::h264(320, 240));
    ASSERT_EQ(video.size(), 25u);
    // The stream: pictures every 40 ms from `first`, sound blocks from `first + lead`
    // (AAC 1024 samples at 48 kHz, G.711 160 samples at 8 kHz); `back` ms are taken off
    // every time from the 10th picture and the sound's middle on.
    struct Case {
        const char* name;
        int codec;
        uint32_t first;
        int lead, back;
        double sound_at;  // s from the first picture
    } const cases[] = {
        {"AAC after the first picture", VLCMP4_CODEC_AAC, 70000, 100, 0, 0.100},
        {"A-law after the first picture", VLCMP4_CODEC_G711A, 70000, 100, 0, 0.100},
        {"AAC timed before the first picture", VLCMP4_CODEC_AAC, 70000, -120, 0, 0},
        {"A-law timed before the first picture", VLCMP4_CODEC_G711A, 70000, -125, 0, 0},
        {"times that step back", VLCMP4_CODEC_AAC, 70000, 50, 300, 0.050},
        {"times across the wrap", VLCMP4_CODEC_G711A, 0xFFFFFF00u, 60, 0, 0.060},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool aac = c.codec == VLCMP4_CODEC_AAC;
        const double block = aac ? 1024.0 / 48000 : 0.020;
        const std::vector<uint8_t> sound = aac ? kAacFrame : std::vector<uint8_t>(160, 0x55);
        std::vector<std::pair<double, Write>> order;
        for (size_t i = 0; i < video.size(); ++i)
            order.push_back(
                {i * 0.040, {true, c.first + uint32_t(i * 40) - (i >= 10 ? uint32_t(c.back) : 0)}});
        const int blocks = int(1.0 / block);
        for (int k = 0; k < blocks; ++k) {
            const double t = c.lead / 1000.0 + k * block;
            const uint32_t ms = c.first + uint32_t(std::lround(t * 1000)) -
                                (k >= blocks / 2 ? uint32_t(c.back) : 0);
            order.push_back({t, {false, ms}});
        }
        std::stable_sort(order.begin(), order.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });

        AvLog log;
        auto path = out_dir() / (std::string("times_") + c.name + (aac ? ".mp4" : ".mov"));
        void* m = open_with_tracks(path, video[0], c.codec, 160);
        ASSERT_NE(m, nullptr);
        size_t v = 0;
        for (auto& [t, w] : order) {
            const std::vector<uint8_t>& data = w.video ? video[v].data : sound;
            const int kind = !w.video       ? VLCMP4_KIND_AUDIO
                             : video[v].key ? VLCMP4_KIND_KEY
                                            : VLCMP4_KIND_VIDEO;
            if (w.video) ++v;
            EXPECT_EQ(vlcmp4_mux_write_timed(m, data.data(), int(data.size()), kind, w.ms),
                      VLCMP4_OK)
                << t;
        }
        EXPECT_EQ(vlcmp4_mux_close(m), VLCMP4_OK);
        EXPECT_EQ(log.said(), "");

        auto read = tracks(path);
        ASSERT_EQ(read.count("video"), 1u);
        ASSERT_EQ(read.count("audio"), 1u);
        EXPECT_EQ(read["video"].packets, 25);
        EXPECT_EQ(read["video"].first_pts, 0.0);
        EXPECT_TRUE(read["video"].rising);
        EXPECT_TRUE(read["audio"].rising);
        EXPECT_GT(read["audio"].packets, 0);
        EXPECT_NEAR(testclips::sound_start(path.string()), c.sound_at, block / 2 + 0.001);
    }
}

// The check before libavformat on its own: payloads handed on with times the multiplexer's
// spacing never makes (below the file's start, going back on their track, shown before they
// are decoded, without length, a file that does not start at 0) end the recording before
// libavformat sees them; it says nothing, and the file reads back whole with times that rise.
TEST(Mp4Mux, TimesLibavformatWouldNotTakeEndTheRecordingBeforeItGetsThem) {
    const std::vector<testclips::Unit> video = testclips::video_units(testclips::h264(320, 240));
    ASSERT_EQ(video.size(), 25u);
    const std::vector<uint8_t> sound(160, 0x55);  // 20 ms of A-law at 8 kHz
    struct Write {
        bool video;
        int64_t dts, pts, duration;  // 90 kHz for video, 8 kHz for sound
    };
    struct Case {
        const char* name;
        bool from_zero;  // a first picture and sound at 0 before the write
        Write write;
        int rc;
    } const cases[] = {
        {"pictures that follow on", true, {true, 3600, 3600, 3600}, VLCMP4_OK},
        {"sound that follows on", true, {false, 160, 160, 160}, VLCMP4_OK},
        {"a picture before the start", true, {true, -3600, -3600, 3600}, VLCMP4_ERR_ENDED},
        {"a picture that goes back", true, {true, 1800, 1800, 3600}, VLCMP4_ERR_ENDED},
        {"a picture shown before it is decoded", true, {true, 3600, 0, 3600}, VLCMP4_ERR_ENDED},
        {"a picture without length", true, {true, 3600, 3600, 0}, VLCMP4_ERR_ENDED},
        {"sound before the start", true, {false, -160, -160, 160}, VLCMP4_ERR_ENDED},
        {"sound that goes back", true, {false, 80, 80, 160}, VLCMP4_ERR_ENDED},
        {"a file that starts after 0", false, {true, 3600, 3600, 3600}, VLCMP4_ERR_ENDED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AvLog log;
        auto path = out_dir() / (std::string("at_") + c.name + ".mov");
        fs::remove(path);
        void* m = open_with_tracks(path, video[0], VLCMP4_CODEC_G711A, 160);
        ASSERT_NE(m, nullptr);
        auto put = [&](const Write& w, const testclips::Unit& picture) {
            const std::vector<uint8_t>& data = w.video ? picture.data : sound;
            const int kind = !w.video      ? VLCMP4_KIND_AUDIO
                             : picture.key ? VLCMP4_KIND_KEY
                                           : VLCMP4_KIND_VIDEO;
            return vlcmp4_mux_write_at(m, data.data(), int(data.size()), kind, w.dts, w.pts,
                                       w.duration);
        };
        int written = 0;
        if (c.from_zero) {
            ASSERT_EQ(put({true, 0, 0, 3600}, video[0]), VLCMP4_OK);
            ASSERT_EQ(put({false, 0, 0, 160}, video[0]), VLCMP4_OK);
            ++written;
        } else {
            // The sound sets the tracks, so the picture is the file's first.
            ASSERT_EQ(put({false, 0, 0, 160}, video[0]), VLCMP4_OK);
        }
        const testclips::Unit& picture = c.from_zero ? video[1] : video[0];
        EXPECT_EQ(put(c.write, picture), c.rc);
        if (c.rc == VLCMP4_OK && c.write.video) ++written;
        // A file whose first picture was refused holds none: it is not left.
        EXPECT_EQ(vlcmp4_mux_close(m), written ? VLCMP4_OK : VLCMP4_ERR_EMPTY);
        EXPECT_EQ(log.said(), "");
        if (!written) {
            EXPECT_FALSE(fs::exists(path));
            continue;
        }
        auto read = tracks(path);
        EXPECT_EQ(read["video"].packets, written);
        EXPECT_TRUE(read["video"].rising);
        EXPECT_TRUE(read["audio"].rising);
    }
}

// A sample libavformat refuses (an AAC payload that is itself an ADTS frame, as the first
// of its track) ends the recording with the multiplexer's own code, not the process: every
// later write gets it too, and the file closes whole up to there.
TEST(Mp4Mux, ASampleLibavformatRefusesEndsTheRecordingAndTheFileStaysWhole) {
    const std::vector<testclips::Unit> video = testclips::video_units(testclips::h264(320, 240));
    ASSERT_EQ(video.size(), 25u);
    std::vector<uint8_t> nested = {0xFF, 0xF1, 0x4C, 0x40, 0, 0, 0xFC};
    nested.insert(nested.end(), kAacFrame.begin(), kAacFrame.end());
    const size_t len = nested.size();
    nested[3] = uint8_t(0x40 | len >> 11);
    nested[4] = uint8_t(len >> 3);
    nested[5] = uint8_t((len & 7) << 5 | 0x1F);

    AvLog log;
    auto path = out_dir() / "refused_sample.mp4";
    void* m = open_with_tracks(path, video[0], VLCMP4_CODEC_AAC, int(nested.size()));
    ASSERT_NE(m, nullptr);
    // Pictures every 40 ms; after the third the nested frame, after the fourth a good one.
    int ended_at = -1;
    for (size_t i = 0; i < video.size(); ++i) {
        const uint32_t ms = uint32_t(1000 + 40 * i);
        const int kind = video[i].key ? VLCMP4_KIND_KEY : VLCMP4_KIND_VIDEO;
        std::vector<int> rc = {
            vlcmp4_mux_write_timed(m, video[i].data.data(), int(video[i].data.size()), kind, ms)};
        if (i == 2 || i == 3) {
            const std::vector<uint8_t>& a = i == 2 ? nested : kAacFrame;
            rc.push_back(vlcmp4_mux_write_timed(m, a.data(), int(a.size()), VLCMP4_KIND_AUDIO, ms));
        }
        for (int r : rc) {
            if (r == VLCMP4_OK && ended_at < 0) continue;
            EXPECT_EQ(r, VLCMP4_ERR_ENDED) << i;
            if (ended_at < 0) ended_at = int(i);
        }
    }
    // The refusal shows once the frame is handed over: when the pictures it waits for are
    // in (the first ones wait to be put in order).
    EXPECT_GE(ended_at, 2);
    EXPECT_LT(ended_at, 25);
    EXPECT_EQ(vlcmp4_mux_close(m), VLCMP4_OK);
    EXPECT_NE(log.said().find("Malformed AAC bitstream"), std::string::npos) << log.said();
    EXPECT_FALSE(has_temporary(path.parent_path(), path.filename().string()));
    auto read = tracks(path);
    ASSERT_EQ(read.count("video"), 1u);
    EXPECT_GT(read["video"].packets, 0);
    EXPECT_LE(read["video"].packets, ended_at + 1);
    EXPECT_TRUE(read["video"].rising);
    EXPECT_EQ(read.count("audio"), 0u);  // its only frame was the refused one
    const std::string errors = [&] {
        std::string out;
        FILE* p = popen(
            ("ffmpeg -nostdin -v error -i '" + path.string() + "' -f null - 2>&1").c_str(), "r");
        char buf[256];
        while (p && fgets(buf, sizeof buf, p)) out += buf;
        if (p) pclose(p);
        return out;
    }();
    EXPECT_EQ(errors, "");
}

// Sound that waits for the file's first picture is not held without bound: pictures that
// stopped inside the window that orders them (a few, then sound alone) go into the file
// once the sound held for them is long, and the sound follows them there before the close.
TEST(Mp4Mux, SoundWaitingForPicturesThatStoppedIsNotHeldWithoutBound) {
    const std::vector<testclips::Unit> video = testclips::video_units(testclips::h264(320, 240));
    auto path = out_dir() / "pictures_stopped.mp4";
    void* m = open_with_tracks(path, video[0], VLCMP4_CODEC_AAC, int(kAacFrame.size()));
    ASSERT_NE(m, nullptr);
    for (size_t i = 0; i < 3; ++i)
        ASSERT_EQ(vlcmp4_mux_write_timed(m, video[i].data.data(), int(video[i].data.size()),
                                         i ? VLCMP4_KIND_VIDEO : VLCMP4_KIND_KEY,
                                         uint32_t(1000 + 40 * i)),
                  VLCMP4_OK);
    // About two minutes of sound alone.
    for (int k = 0; k < 5000; ++k)
        ASSERT_EQ(vlcmp4_mux_write_timed(m, kAacFrame.data(), int(kAacFrame.size()),
                                         VLCMP4_KIND_AUDIO, uint32_t(1000 + k * 64 / 3)),
                  VLCMP4_OK);
    auto open = tracks(path);  // what a player reads while the recording goes on
    EXPECT_EQ(open["video"].packets, 3);
    EXPECT_GT(open["audio"].packets, 4000);
    EXPECT_TRUE(open["audio"].rising);
    EXPECT_EQ(vlcmp4_mux_close(m), VLCMP4_OK);
}

// A timed video track declared without its size takes it from the first key frame, also
// when sound beside it sets the tracks while that frame still waits to be put in order.
TEST(Mp4Mux, AVideoTrackOfUnknownSizeTakesItFromTheKeyFrameWithSoundBeside) {
    const std::vector<testclips::Unit> video = testclips::video_units(testclips::h264(320, 240));
    ASSERT_EQ(video.size(), 25u);
    for (int codec : {VLCMP4_CODEC_G711A, VLCMP4_CODEC_AAC}) {
        const bool aac = codec == VLCMP4_CODEC_AAC;
        SCOPED_TRACE(aac ? "AAC" : "A-law");
        const std::vector<uint8_t> sound = aac ? kAacFrame : std::vector<uint8_t>(160, 0x55);
        auto path = out_dir() / (std::string("unknown_size") + (aac ? ".mp4" : ".mov"));
        void* m = vlcmp4_mux_open(path.c_str());
        ASSERT_NE(m, nullptr);
        VLCMP4_VIDEO_TRACK vt{VLCMP4_CODEC_H264,   0, 0, 25, int(video[0].data.size()),
                              video[0].data.data()};
        VLCMP4_AUDIO_TRACK at{codec, 1, 16, 50, int(sound.size())};
        ASSERT_EQ(vlcmp4_mux_add_video(m, &vt), VLCMP4_OK);
        ASSERT_EQ(vlcmp4_mux_add_audio(m, &at), VLCMP4_OK);
        for (size_t i = 0; i < video.size(); ++i) {
            const uint32_t ms = uint32_t(1000 + 40 * i);
            const int kind = video[i].key ? VLCMP4_KIND_KEY : VLCMP4_KIND_VIDEO;
            EXPECT_EQ(vlcmp4_mux_write_timed(m, video[i].data.data(), int(video[i].data.size()),
                                             kind, ms),
                      VLCMP4_OK)
                << i;
            for (uint32_t at_ms : {ms, ms + 20})
                EXPECT_EQ(vlcmp4_mux_write_timed(m, sound.data(), int(sound.size()),
                                                 VLCMP4_KIND_AUDIO, at_ms),
                          VLCMP4_OK)
                    << i;
        }
        EXPECT_EQ(vlcmp4_mux_close(m), VLCMP4_OK);
        auto read = tracks(path);
        EXPECT_EQ(read["video"].packets, 25);
        EXPECT_EQ(read["video"].width, 320);
        EXPECT_EQ(read["video"].height, 240);
        EXPECT_GT(read["audio"].packets, 0);
    }
}

namespace {

// The presentation and decoding times of a file's video packets, in the track's units.
std::vector<std::pair<int64_t, int64_t>> video_times(const fs::path& path) {
    std::vector<std::pair<int64_t, int64_t>> out;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, ("file:" + path.string()).c_str(), nullptr, nullptr) < 0)
        return out;
    if (avformat_find_stream_info(fmt, nullptr) >= 0) {
        AVPacket* pkt = av_packet_alloc();
        while (av_read_frame(fmt, pkt) >= 0) {
            if (fmt->streams[pkt->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
                out.push_back({pkt->pts, pkt->dts});
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
    }
    avformat_close_input(&fmt);
    return out;
}

}  // namespace

// A stream with B-pyramids (presentation I0 P4 B2 b1 b3 P8 B6 b5 b7 ... in decoding order)
// stopped after each of its pictures: the recording holds every picture that came, each
// decoded no later than it is shown, and no two shown at one time. A stop that came before
// a picture shown earlier than the ones already in (b7 after P8 B6 b5) left a hole in the
// presentation times the decoding times were taken from: the last picture was decoded after
// its time and shown at the time of the one before.
TEST(Mp4Mux, ARecordingStoppedInsideItsReorderedPicturesShowsEachOnceAfterItsDecoding) {
    const std::vector<testclips::Unit> video = testclips::video_units(testclips::h264(320, 240));
    ASSERT_EQ(video.size(), 25u);
    // Pictures in decoding order as presentation frame numbers: groups of four after the I.
    std::vector<int> shown = {0};
    for (int p = 4; p <= 24; p += 4)
        for (int d : {0, -2, -3, -1}) shown.push_back(p + d);
    ASSERT_EQ(shown.size(), 25u);
    for (size_t stop = 2; stop <= shown.size(); ++stop) {
        SCOPED_TRACE("stopped after " + std::to_string(stop) + " pictures");
        AvLog log;
        const auto path = out_dir() / ("reordered_stop_" + std::to_string(stop) + ".mp4");
        void* m = vlcmp4_mux_open(path.c_str());
        ASSERT_NE(m, nullptr);
        VLCMP4_VIDEO_TRACK vt{VLCMP4_CODEC_H264,   320, 240, 25, int(video[0].data.size()),
                              video[0].data.data()};
        ASSERT_EQ(vlcmp4_mux_add_video(m, &vt), VLCMP4_OK);
        for (size_t i = 0; i < stop; ++i) {
            const int kind = i == 0 ? VLCMP4_KIND_KEY : VLCMP4_KIND_VIDEO;
            ASSERT_EQ(vlcmp4_mux_write_timed(m, video[i].data.data(), int(video[i].data.size()),
                                             kind, uint32_t(5000 + 40 * shown[i])),
                      VLCMP4_OK);
        }
        EXPECT_EQ(vlcmp4_mux_close(m), VLCMP4_OK);
        EXPECT_EQ(log.said(), "");
        const auto times = video_times(path);
        ASSERT_EQ(times.size(), stop);
        std::vector<int64_t> pts;
        for (size_t i = 0; i < times.size(); ++i) {
            EXPECT_GE(times[i].first, times[i].second)
                << "picture " << i << " shown before it is decoded";
            if (i > 0) {
                EXPECT_GT(times[i].second, times[i - 1].second) << "picture " << i;
            }
            pts.push_back(times[i].first);
        }
        std::sort(pts.begin(), pts.end());
        EXPECT_EQ(std::adjacent_find(pts.begin(), pts.end()), pts.end())
            << "two pictures shown at one time";
        // The presentation order is the stream's.
        for (size_t i = 1; i < times.size(); ++i) {
            for (size_t j = 0; j < i; ++j) {
                EXPECT_EQ(times[i].first < times[j].first, shown[i] < shown[j]) << i << " " << j;
            }
        }
    }
}

// The path is the caller's, chosen and claimed: the early commit replaces a file that stood
// there when the recording began (the caller's own temporary, handed as the path), never a
// file another writer put there since (another process's recording of the same name): that
// one keeps its bytes, the recording is lost, and no temporary is left.
TEST(Mp4Mux, TheFileTakesItsPathOverTheCallersOwnFileNeverOverAnotherWritersFile) {
    const std::vector<testclips::Unit> video = testclips::video_units(testclips::h264(320, 240));
    ASSERT_FALSE(video.empty());
    for (const bool since : {false, true}) {
        SCOPED_TRACE(since ? "a file put there since" : "the caller's own file");
        const fs::path path = out_dir() / "taken.mp4";
        fs::remove(path);
        if (!since) base::write_file(path.string(), "the caller's", base::OnTaken::replace);
        void* m = vlcmp4_mux_open(path.c_str());
        ASSERT_NE(m, nullptr);
        if (since) base::write_file(path.string(), "another writer's", base::OnTaken::replace);
        VLCMP4_VIDEO_TRACK vt{VLCMP4_CODEC_H264,   320, 240, 25, int(video[0].data.size()),
                              video[0].data.data()};
        ASSERT_EQ(vlcmp4_mux_add_video(m, &vt), VLCMP4_OK);
        int last = VLCMP4_OK;
        for (const testclips::Unit& u : video)
            last = vlcmp4_mux_write(m, u.data.data(), int(u.data.size()), 0,
                                    u.key ? VLCMP4_KIND_KEY : VLCMP4_KIND_VIDEO);
        const int closed = vlcmp4_mux_close(m);
        EXPECT_FALSE(has_temporary(path.parent_path(), path.filename().string()));
        if (since) {
            EXPECT_TRUE(last != VLCMP4_OK || closed != VLCMP4_OK) << "the recording says nothing";
            std::ifstream in(path, std::ios::binary);
            EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == "another writer's")
                << "the recording replaced another writer's file";
        } else {
            EXPECT_EQ(closed, VLCMP4_OK);
            EXPECT_EQ(tracks(path)["video"].packets, int(video.size()));
        }
    }
}

// A file that cannot be made or written says why, in the system's own error number: a folder
// that is not there (the open), a device that takes no byte (the header's write), and a limit
// reached in the middle of the writing (a fragment's write). What was written before the
// failure stays a file that plays.
TEST(Mp4Mux, AFileThatCannotBeWrittenSaysWhy) {
    const std::vector<testclips::Unit> video = testclips::video_units(testclips::h264(320, 240));
    ASSERT_FALSE(video.empty());
    errno = 0;
    EXPECT_EQ(vlcmp4_mux_open((out_dir() / "no/such/folder.mp4").c_str()), nullptr);
    EXPECT_EQ(errno, ENOENT);

    // The file's size is bounded after `limit_after` pictures (-1: never) to what it holds
    // then and `room` bytes more.
    struct Row {
        const char* name;
        std::string path;
        int limit_after, room;
        int error;
        bool kept;  // a file stands under the path afterwards
    } const rows[] = {
        {"a device that takes nothing", "/dev/full", -1, 0, ENOSPC, true},
        {"a size limit reached midway", (out_dir() / "size_limit.mp4").string(), 30, 2000, EFBIG,
         true},
        // Room for the header and none for the first fragment (a disk with a few KiB free: the
        // header of this file is over 1 KiB, its first key picture 8.7 KB).
        {"room for the header alone", (out_dir() / "header_only.mp4").string(), 0, 4096, EFBIG,
         false},
    };
    const uint8_t alaw[160] = {};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.limit_after >= 0) fs::remove(row.path);
        void* m = open_with_tracks(row.path, video[0], VLCMP4_CODEC_G711A, sizeof alaw);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(vlcmp4_mux_error(m), 0);
        struct rlimit was {};
        getrlimit(RLIMIT_FSIZE, &was);
        void (*was_signal)(int) = signal(SIGXFSZ, SIG_IGN);
        int lost_at = -1;
        for (size_t i = 0; i < 4 * video.size() && lost_at < 0; ++i) {
            if (int(i) == row.limit_after) {
                std::error_code ec;
                const uintmax_t size = fs::file_size(row.path, ec);
                const struct rlimit bound {
                    rlim_t((ec ? 0 : size) + uintmax_t(row.room)), was.rlim_max
                };
                setrlimit(RLIMIT_FSIZE, &bound);
            }
            const testclips::Unit& u = video[i % video.size()];
            const uint32_t ms = uint32_t(40 * i);
            int rc = vlcmp4_mux_write_timed(m, u.data.data(), int(u.data.size()),
                                            u.key ? VLCMP4_KIND_KEY : VLCMP4_KIND_VIDEO, ms);
            if (rc == VLCMP4_OK)
                rc = vlcmp4_mux_write_timed(m, alaw, sizeof alaw, VLCMP4_KIND_AUDIO, ms);
            if (rc != VLCMP4_OK) {
                EXPECT_EQ(rc, VLCMP4_ERR_LOST);
                lost_at = int(i);
            }
        }
        EXPECT_GE(lost_at, 0) << "every write was taken";
        EXPECT_EQ(vlcmp4_mux_error(m), row.error);
        errno = 0;
        const bool limited = row.limit_after >= 0;
        if (limited && row.kept) {
            EXPECT_EQ(vlcmp4_mux_close(m), VLCMP4_ERR_REFUSED);
            EXPECT_EQ(errno, row.error);
        } else {
            // No frame went in (not even the header, on the device): no file is left.
            EXPECT_EQ(vlcmp4_mux_close(m), VLCMP4_ERR_EMPTY);
        }
        setrlimit(RLIMIT_FSIZE, &was);
        signal(SIGXFSZ, was_signal);
        if (limited && !row.kept) {
            // Neither under the path nor as a temporary beside it.
            EXPECT_FALSE(fs::exists(row.path));
            const std::string stem = fs::path(row.path).stem().string();
            for (const auto& e : fs::directory_iterator(fs::path(row.path).parent_path()))
                EXPECT_EQ(e.path().filename().string().find(stem), std::string::npos) << e.path();
        }
        if (limited && row.kept) {
            auto read = tracks(row.path);
            EXPECT_GE(read["video"].packets, 25);  // the pictures before the limit
            EXPECT_TRUE(read["video"].rising);
            // Whole: no part of a fragment the limit cut is left at its end.
            std::string errors;
            FILE* p = popen(
                ("ffmpeg -nostdin -v error -i '" + row.path + "' -f null - 2>&1").c_str(), "r");
            char buf[256];
            while (p && fgets(buf, sizeof buf, p)) errors += buf;
            if (p) pclose(p);
            EXPECT_EQ(errors, "");
        }
    }
}
