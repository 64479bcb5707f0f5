#include "mp4/mp4_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mp4/mp4_mux.h"
#include "out_dir.h"
#include "testing/test_clips.h"

namespace fs = std::filesystem;

namespace {

// A recording as the record writers make it: the clip's access units, 40 ms apart.
std::string recorded(const std::string& clip, const fs::path& path) {
    auto units = testclips::video_units(clip);
    if (units.empty() || !units[0].key) return {};
    void* m = vlcmp4_mux_open(path.c_str());
    if (!m) return {};
    VLCMP4_VIDEO_TRACK v{VLCMP4_CODEC_H264,   320, 240, 25, int32_t(units[0].data.size()),
                         units[0].data.data()};
    bool ok = vlcmp4_mux_add_video(m, &v) == 0;
    for (size_t i = 0; ok && i < units.size(); ++i)
        ok = vlcmp4_mux_write_timed(m, units[i].data.data(), int(units[i].data.size()),
                                    units[i].key ? VLCMP4_KIND_KEY : VLCMP4_KIND_VIDEO,
                                    uint32_t(i * 40)) == 0;
    ok = vlcmp4_mux_close(m) == 0 && ok;
    return ok ? path.string() : std::string();
}

std::vector<mp4::VideoFrame> read_all(mp4::Reader& r) {
    std::vector<mp4::VideoFrame> frames;
    mp4::VideoFrame f;
    while (r.next(&f) == 1) frames.push_back(f);
    return frames;
}

bool annex_b(const std::vector<uint8_t>& d) {
    return d.size() > 4 && d[0] == 0 && d[1] == 0 && (d[2] == 1 || (d[2] == 0 && d[3] == 1));
}

struct ReaderCase {
    const char* name;
    int codec;
};

class Mp4Reader : public testing::TestWithParam<ReaderCase> {};

// Every frame comes back in order as Annex B with its time and key flag; the length is the
// last frame's end whether the header declares it (ffmpeg's files) or not (our fragments);
// seeking lands on the key frame at or before the time.
TEST_P(Mp4Reader, ReadsEveryFrameAndSeeksToKeyFrames) {
    const std::string name = GetParam().name;
    std::string path;
    if (name == "fragmented")
        path = recorded(testclips::h264(320, 240, 2.0), out_dir() / "fragmented.mp4");
    else if (name == "plain_h264")
        path = testclips::clip("reader/plain_h264.mp4",
                               "-f lavfi -i testsrc2=size=320x240:rate=25 -t 2 -pix_fmt yuv420p "
                               "-c:v libx264 -preset ultrafast -bf 0 -g 25");
    else
        path = testclips::clip("reader/plain_h265.mp4",
                               "-f lavfi -i testsrc2=size=320x240:rate=25 -t 2 -pix_fmt yuv420p "
                               "-c:v libx265 -preset ultrafast "
                               "-x265-params bframes=0:keyint=25:log-level=error -tag:v hvc1");
    ASSERT_FALSE(path.empty());
    auto r = mp4::Reader::open(path);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->info().codec, GetParam().codec);
    EXPECT_EQ(r->info().width, 320);
    EXPECT_EQ(r->info().height, 240);
    EXPECT_NEAR(double(r->info().duration_ms), 2000.0, 1.0);
    auto frames = read_all(*r);
    ASSERT_EQ(frames.size(), 50u);
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_TRUE(annex_b(frames[i].data)) << i;
        EXPECT_EQ(frames[i].key, i % 25 == 0) << i;
        EXPECT_NEAR(double(frames[i].time_ms), double(i * 40), 1.0) << i;
    }
    mp4::VideoFrame f;
    EXPECT_EQ(r->next(&f), 0);  // stays at the end

    const struct {
        int64_t to, key_at;
    } seeks[] = {{1000, 1000}, {1500, 1000}, {999, 0}, {0, 0}, {5000, 1000}};
    for (const auto& s : seeks) {
        ASSERT_TRUE(r->seek(s.to)) << s.to;
        ASSERT_EQ(r->next(&f), 1) << s.to;
        EXPECT_TRUE(f.key) << s.to;
        EXPECT_NEAR(double(f.time_ms), double(s.key_at), 1.0) << s.to;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, Mp4Reader,
                         testing::Values(ReaderCase{"fragmented", VLCMP4_CODEC_H264},
                                         ReaderCase{"plain_h264", VLCMP4_CODEC_H264},
                                         ReaderCase{"plain_h265", VLCMP4_CODEC_H265}),
                         [](const auto& info) { return std::string(info.param.name); });

// Files that hold no readable video are refused at open; a recording cut short gives its
// frames up to the cut and then ends, never more.
TEST(Mp4ReaderBad, RefusesWhatHoldsNoVideoAndEndsAtACut) {
    auto dir = out_dir();
    EXPECT_EQ(mp4::Reader::open((dir / "missing.mp4").string()), nullptr);
    std::ofstream(dir / "noise.mp4") << std::string(4096, 'x');
    EXPECT_EQ(mp4::Reader::open((dir / "noise.mp4").string()), nullptr);
    std::string audio = testclips::clip("reader/audio_only.mp4",
                                        "-f lavfi -i sine=frequency=440:duration=1 -c:a aac");
    ASSERT_FALSE(audio.empty());
    EXPECT_EQ(mp4::Reader::open(audio), nullptr);
    // A path is a file name, never a URL of another protocol.
    EXPECT_EQ(mp4::Reader::open("pipe:0"), nullptr);

    std::string whole = recorded(testclips::h264(320, 240, 2.0), dir / "whole.mp4");
    ASSERT_FALSE(whole.empty());
    auto size = fs::file_size(whole);
    fs::copy_file(whole, dir / "cut.mp4", fs::copy_options::overwrite_existing);
    fs::resize_file(dir / "cut.mp4", size / 2);
    auto r = mp4::Reader::open((dir / "cut.mp4").string());
    ASSERT_NE(r, nullptr);
    EXPECT_GT(r->info().duration_ms, 0);
    EXPECT_LT(r->info().duration_ms, 2000);
    auto frames = read_all(*r);
    EXPECT_GT(frames.size(), 0u);
    EXPECT_LT(frames.size(), 50u);
}

}  // namespace
