#include "mp4/mp4_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/wait_until.h"
#include "mp4/mp4_mux.h"
#include "out_dir.h"
#include "testing/sound_recording.h"
#include "testing/test_clips.h"

namespace fs = std::filesystem;

namespace {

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
        path = mp4test::recorded(testclips::h264(320, 240, 2.0), out_dir() / "fragmented.mp4");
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

// What is no regular file is refused at once: a FIFO (whose open would wait for a writer), a
// device, a folder. An open that waits fails the test within seconds: the FIFO is then
// opened for writing and closed, which lets the open go on.
TEST(Mp4ReaderBad, RefusesWhatIsNoRegularFileWithoutWaiting) {
    const fs::path fifo = out_dir() / "fifo.mp4";
    fs::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo.string(), std::string("/dev/zero"), out_dir().string()}) {
        SCOPED_TRACE(path);
        std::atomic<bool> done{false}, refused{false};
        std::thread open([&] {
            refused = mp4::Reader::open(path) == nullptr;
            done = true;
        });
        const bool at_once = base::testing::wait_until([&] { return done.load(); });
        if (!at_once) {
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) ::close(writer);
        }
        open.join();
        EXPECT_TRUE(at_once) << "the open waited";
        EXPECT_TRUE(refused);
    }
    fs::remove(fifo);
}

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

    std::string whole = mp4test::recorded(testclips::h264(320, 240, 2.0), dir / "whole.mp4");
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

// Every audio sample the reader kept while the video was read, and the errors.
struct Heard {
    std::vector<mp4::AudioSample> samples;
    std::vector<std::string> errors;
};
Heard read_with_sound(mp4::Reader& r) {
    Heard h;
    r.keep_audio(true);
    mp4::VideoFrame f;
    for (;;) {
        const int got = r.next(&f);
        mp4::AudioSample s;
        std::string error;
        for (int a; (a = r.next_audio(&s, &error)) != 0;) {
            if (a == 1)
                h.samples.push_back(s);
            else
                h.errors.push_back(error);
        }
        if (got != 1) break;
    }
    return h;
}

// The sound of our G.711 recordings comes back byte for byte at its times; AAC (from
// ffmpeg) as ADTS frames whose headers carry the track's configuration and their length;
// a seek drops what was kept and the sound goes on from the new place.
TEST(Mp4ReaderAudio, GivesTheSoundTrackAlongWithTheVideo) {
    auto dir = out_dir();
    std::vector<uint8_t> written;
    const std::string g711 =
        mp4test::recorded(testclips::h264(320, 240, 2.0), dir / "sound.mp4", &written);
    ASSERT_FALSE(g711.empty());
    auto r = mp4::Reader::open(g711);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->audio_info().codec, mp4::kAudioG711A);
    EXPECT_EQ(r->audio_info().sample_rate, 8000);
    EXPECT_EQ(r->audio_info().channels, 1);
    Heard h = read_with_sound(*r);
    EXPECT_TRUE(h.errors.empty());
    std::vector<uint8_t> bytes;
    int64_t last = -1;
    for (const auto& s : h.samples) {
        EXPECT_GE(s.time_ms, last);
        EXPECT_NEAR(double(s.time_ms), double(bytes.size() / 8), 1.0);  // 8 bytes a millisecond
        last = s.time_ms;
        bytes.insert(bytes.end(), s.data.begin(), s.data.end());
    }
    EXPECT_EQ(bytes, written);
    ASSERT_TRUE(r->seek(1000));
    mp4::VideoFrame f;
    ASSERT_EQ(r->next(&f), 1);
    ASSERT_EQ(r->next(&f), 1);  // the sound stored after the first frame is read on the way
    mp4::AudioSample s;
    std::string error;
    ASSERT_EQ(r->next_audio(&s, &error), 1);
    EXPECT_NEAR(double(s.time_ms), 1000.0, 50.0);

    const std::string aac = testclips::clip(
        "reader/with_aac.mp4",
        "-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i "
        "sine=frequency=440:sample_rate=48000 "
        "-t 2 -pix_fmt yuv420p -c:v libx264 -preset ultrafast -bf 0 -g 25 -c:a aac -ac 1");
    ASSERT_FALSE(aac.empty());
    r = mp4::Reader::open(aac);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->audio_info().codec, mp4::kAudioAac);
    EXPECT_EQ(r->audio_info().sample_rate, 48000);
    h = read_with_sound(*r);
    EXPECT_TRUE(h.errors.empty());
    EXPECT_NEAR(double(h.samples.size()), 2 * 48000 / 1024.0, 3.0);
    last = -100;  // the encoder's priming lies before the start
    for (const auto& a : h.samples) {
        ASSERT_GT(a.data.size(), 7u);
        EXPECT_EQ(a.data[0], 0xFF);
        EXPECT_EQ(a.data[1], 0xF1);
        EXPECT_EQ((a.data[2] >> 2) & 0x0F, 3);  // 48 kHz
        const size_t length =
            (size_t(a.data[3] & 3) << 11) | (size_t(a.data[4]) << 3) | (a.data[5] >> 5);
        EXPECT_EQ(length, a.data.size());
        EXPECT_GE(a.time_ms, last);
        last = a.time_ms;
    }
    // Without asking, nothing is kept (other users read video only).
    r = mp4::Reader::open(aac);
    read_all(*r);
    EXPECT_EQ(r->next_audio(&s, &error), 0);
}

// A recording with sound cut short: what lies before the cut is given, nothing past it,
// and reading ends without a fault.
TEST(Mp4ReaderAudio, ACutRecordingGivesItsSoundUpToTheCut) {
    auto dir = out_dir();
    std::vector<uint8_t> written;
    const std::string whole =
        mp4test::recorded(testclips::h264(320, 240, 2.0), dir / "sound_whole.mp4", &written);
    ASSERT_FALSE(whole.empty());
    fs::copy_file(whole, dir / "sound_cut.mp4", fs::copy_options::overwrite_existing);
    fs::resize_file(dir / "sound_cut.mp4", fs::file_size(whole) / 2 + 77);
    auto r = mp4::Reader::open((dir / "sound_cut.mp4").string());
    ASSERT_NE(r, nullptr);
    Heard h = read_with_sound(*r);
    size_t bytes = 0;
    for (const auto& s : h.samples) {
        EXPECT_FALSE(s.data.empty());
        EXPECT_EQ(0, memcmp(s.data.data(), written.data() + bytes,
                            std::min(s.data.size(), written.size() - bytes)));
        bytes += s.data.size();
    }
    EXPECT_GT(bytes, 0u);
    EXPECT_LT(bytes, written.size());
}

// A sample whose stated length runs past the file's end (a damaged file) is given as an
// error that says so, and the sound around it comes through unchanged; a file that
// gives a sample no length at all is refused at open.
TEST(Mp4ReaderAudio, BadSamplesAreRefusedWithTheirReason) {
    const struct {
        uint32_t size;
        const char* reason;  // null: the file is refused
    } cases[] = {
        {0x7FFFFF, "a truncated audio sample at 400 ms"},
        {0, nullptr},
    };
    auto dir = out_dir();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        std::vector<uint8_t> written;
        const std::string path =
            mp4test::recorded(testclips::h264(320, 240, 2.0), dir / "sound_bad.mp4", &written);
        ASSERT_FALSE(path.empty());
        ASSERT_TRUE(mp4test::set_audio_sample_size(path, 10, c.size));
        auto r = mp4::Reader::open(path);
        if (!c.reason) {
            EXPECT_EQ(r, nullptr);
            continue;
        }
        ASSERT_NE(r, nullptr);
        Heard h = read_with_sound(*r);
        ASSERT_EQ(h.errors, std::vector<std::string>{c.reason});
        ASSERT_EQ(h.samples.size(), 49u);
        std::vector<uint8_t> expected = written;
        expected.erase(expected.begin() + 10 * 320, expected.begin() + 11 * 320);
        std::vector<uint8_t> bytes;
        for (const auto& s : h.samples) bytes.insert(bytes.end(), s.data.begin(), s.data.end());
        EXPECT_EQ(bytes, expected);
    }
}

}  // namespace
