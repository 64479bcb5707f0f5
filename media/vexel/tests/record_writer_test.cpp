#include "record_writer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "base/pending_file.h"
#include "base/testing/peer_process.h"
#include "test_support.h"

using namespace vexel_test;
namespace fs = std::filesystem;

namespace {

struct Writer {
    CRawDataToMP4* w = new CRawDataToMP4;
    ~Writer() { w->Release(); }
    CRawDataToMP4* operator->() { return w; }
};

}  // namespace

// Live streams of both video codecs with each kind of audio: the files hold
// the right codecs, every frame, the stream's duration, and decode cleanly.
TEST(RecordWriter, LiveStreamsGivePlayableFiles) {
    struct Case {
        const char* name;
        uint16_t video, audio;
        const char* vname;
        const char* aname;
    };
    const Case cases[] = {
        {"h264_alaw", NET_DEV_MEDIA_CODEC_H264, NET_DEV_MEDIA_CODEC_G711A, "h264", "pcm_alaw"},
        {"h265_ulaw", NET_DEV_MEDIA_CODEC_H265, NET_DEV_MEDIA_CODEC_G711U, "hevc", "pcm_mulaw"},
        {"h264_aac", NET_DEV_MEDIA_CODEC_H264, NET_DEV_MEDIA_CODEC_AAC, "h264", "aac"},
        {"h265_aac", NET_DEV_MEDIA_CODEC_H265, NET_DEV_MEDIA_CODEC_AAC, "hevc", "aac"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto clip = c.video == NET_DEV_MEDIA_CODEC_H264 ? testclips::h264(320, 240)
                                                        : testclips::h265(320, 240);
        auto video = video_frames(clip, c.video, 320, 240);
        auto audio = audio_frames(c.audio);
        ASSERT_EQ(video.size(), 25u);
        ASSERT_FALSE(audio.empty());
        auto path = (out_dir() / (std::string(c.name) + ".mp4")).string();
        Writer w;
        ASSERT_EQ(w->Open(path.c_str(), "wb+"), 0);
        // A P-frame and audio of the time before the first key frame stay out of the file.
        Frame early_p = video[1];
        Frame early_a = audio[0];
        early_a.header.time_stamp -= audio[1].header.time_stamp;  // one block before
        EXPECT_EQ(w->WriteFrame(early_a.get(), early_a.total()), 0);
        EXPECT_EQ(w->WriteFrame(early_p.get(), early_p.total()), 0);
        for (Frame* f : interleave(video, audio))
            EXPECT_EQ(w->WriteFrame(f->get(), f->total()), int(f->payload.size()));
        EXPECT_EQ(w->Close(), 0);

        auto s = probe(path);
        ASSERT_EQ(s.count("video"), 1u);
        ASSERT_EQ(s.count("audio"), 1u);
        EXPECT_EQ(s["video"]["codec_name"], c.vname);
        EXPECT_EQ(s["video"]["width"], "320");
        EXPECT_EQ(s["video"]["nb_read_packets"], "25");
        EXPECT_NEAR(num(s["video"], "duration"), 1.0, 0.04);
        EXPECT_EQ(s["audio"]["codec_name"], c.aname);
        EXPECT_EQ(s["audio"]["sample_rate"], "8000");
        EXPECT_EQ(num(s["audio"], "nb_read_packets"), double(audio.size()));
        EXPECT_NEAR(num(s["audio"], "duration"), audio_seconds(audio), 0.04);
        EXPECT_EQ(decode_errors(path), "");
    }
}

namespace {

// Writes `video_frames` video frames (and the audio between them) in a child
// process that is then killed.
void record_and_die(const std::string& path, std::vector<Frame*> order, int video_frames) {
    const pid_t parent = getpid();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        base::testing::die_with_parent(parent);
        auto* w = new CRawDataToMP4;
        if (w->Open(path.c_str(), "wb+") != 0) _exit(1);
        int videos = 0;
        for (Frame* f : order) {
            if (f->header.frame_type != NET_DEV_MEDIA_FRAME_TYPE_AUDIO && ++videos > video_frames)
                break;
            w->WriteFrame(f->get(), f->total());
        }
        kill(getpid(), SIGKILL);
        _exit(2);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
}

}  // namespace

// A recording whose process dies mid-way plays up to its last frame; one that
// dies before its file had a header leaves nothing under the final name.
TEST(RecordWriter, KilledRecordingPlaysToItsLastFrame) {
    auto video = video_frames(testclips::h264(320, 240), NET_DEV_MEDIA_CODEC_H264, 320, 240);
    auto audio = audio_frames(NET_DEV_MEDIA_CODEC_G711A);
    auto path = (out_dir() / "killed.mp4").string();
    record_and_die(path, interleave(video, audio), 12);
    auto s = probe(path);
    EXPECT_EQ(s["video"]["codec_name"], "h264");
    EXPECT_EQ(s["video"]["nb_read_packets"], "12");
    EXPECT_EQ(s["audio"]["codec_name"], "pcm_alaw");
    EXPECT_EQ(decode_errors(path), "");

    // Video alone is held back until the writer knows no audio comes.
    std::vector<Frame> none;
    auto early = (out_dir() / "killed_early.mp4").string();
    record_and_die(early, interleave(video, none), 10);
    EXPECT_FALSE(fs::exists(early));
}

TEST(RecordWriter, WhichFramesAreWritten) {
    auto video = video_frames(testclips::h264(320, 240), NET_DEV_MEDIA_CODEC_H264, 320, 240);
    auto path = (out_dir() / "rules.mp4").string();
    Writer w;
    // Nothing is written to a closed writer.
    EXPECT_EQ(w->WriteFrame(video[0].get(), video[0].total()), 0);
    ASSERT_EQ(w->Open(path.c_str(), "wb+"), 0);
    // A video kind without an MP4 track kind does not open the file.
    Frame mjpeg = video[0];
    mjpeg.header.codec = NET_DEV_MEDIA_CODEC_JPEG;
    EXPECT_EQ(w->WriteFrame(mjpeg.get(), mjpeg.total()), 0);
    // A total length shorter than the payload is refused.
    EXPECT_EQ(w->WriteFrame(video[0].get(), 40), 0);
    EXPECT_EQ(w->WriteFrame(video[0].get(), video[0].total()), int(video[0].payload.size()));
    Frame third = video[1];
    third.header.frame_type = NET_DEV_MEDIA_FRAME_TYPE_B;
    EXPECT_EQ(w->WriteFrame(third.get(), third.total()), 0);
    // An audio codec the file cannot carry leaves the track undeclared, and an
    // empty audio block (no length to derive a rate from) is skipped.
    uint8_t pcm[320] = {};
    Frame odd = audio_frame(NET_DEV_MEDIA_CODEC_META, pcm, sizeof pcm, 0);
    EXPECT_EQ(w->WriteFrame(odd.get(), odd.total()), 0);
    Frame empty = audio_frame(NET_DEV_MEDIA_CODEC_G711A, pcm, 0, 0);
    EXPECT_EQ(w->WriteFrame(empty.get(), empty.total()), 0);
    for (size_t i = 1; i < video.size(); ++i) w->WriteFrame(video[i].get(), video[i].total());
    EXPECT_EQ(w->Close(), 0);
    auto s = probe(path);
    EXPECT_EQ(s.count("audio"), 0u);
    EXPECT_EQ(s["video"]["nb_read_packets"], "25");

    // Reopened, the writer declares its tracks again from the new stream.
    auto path2 = (out_dir() / "rules_h265.mp4").string();
    auto hevc = video_frames(testclips::h265(320, 240), NET_DEV_MEDIA_CODEC_H265, 320, 240);
    ASSERT_EQ(w->Open(path2.c_str(), "wb+"), 0);
    for (auto& f : hevc) {
        f.header.width = f.header.height = 0;  // a sender that did not know the size
        w->WriteFrame(f.get(), f.total());
    }
    EXPECT_EQ(w->Close(), 0);
    auto s2 = probe(path2);
    EXPECT_EQ(s2["video"]["codec_name"], "hevc");
    EXPECT_EQ(s2["video"]["width"], "320");
    EXPECT_EQ(s2["video"]["height"], "240");
    EXPECT_EQ(s2["video"]["nb_read_packets"], "25");
    EXPECT_EQ(decode_errors(path2), "");

    EXPECT_EQ(w->Open((out_dir() / "no/such/dir.mp4").c_str(), "wb+"), -1);
}

// Talk-only or audio-only streams still give a file, with an audio track
// only; a writer that got nothing leaves no empty file behind.
TEST(RecordWriter, AudioOnlyStreamsAreRecorded) {
    for (uint16_t codec : {NET_DEV_MEDIA_CODEC_G711U, NET_DEV_MEDIA_CODEC_AAC}) {
        SCOPED_TRACE(codec);
        auto audio = audio_frames(codec);
        auto path = (out_dir() / ("audio_only_" + std::to_string(codec) + ".mp4")).string();
        Writer w;
        ASSERT_EQ(w->Open(path.c_str(), "wb+"), 0);
        for (auto& f : audio) w->WriteFrame(f.get(), f.total());
        EXPECT_EQ(w->Close(), 0);
        auto s = probe(path);
        EXPECT_EQ(s.count("video"), 0u);
        EXPECT_EQ(num(s["audio"], "nb_read_packets"), double(audio.size()));
        EXPECT_NEAR(num(s["audio"], "duration"), audio_seconds(audio), 0.04);
        EXPECT_EQ(decode_errors(path), "");
    }
    auto path = (out_dir() / "nothing.mp4").string();
    Writer w;
    ASSERT_EQ(w->Open(path.c_str(), "wb+"), 0);
    EXPECT_EQ(w->Close(), RECORD_NO_FILE);
    EXPECT_FALSE(fs::exists(path));
}

// Sound that arrives before the first key frame (a sender sends it ahead of the pictures
// of its moment; a stream may begin with sound alone or between key frames) is held: the
// file starts with the key frame and the sound of its moment beside it, none from before it.
// Sound on a clock of its own cannot be placed against the picture and is left out.
TEST(RecordWriter, SoundThatArrivesBeforeTheFirstPicture) {
    const uint32_t kClock = 70000;  // the sender's clock at the first picture, in ms
    struct Case {
        const char* name;
        uint16_t codec;
        bool pictures_first;   // P-frames of the GOP before come ahead of the key frame
        uint32_t sound_clock;  // the sound's clock at the first picture
    } const cases[] = {
        {"A-law before any picture", NET_DEV_MEDIA_CODEC_G711A, false, kClock},
        {"AAC before any picture", NET_DEV_MEDIA_CODEC_AAC, false, kClock},
        {"A-law between key frames", NET_DEV_MEDIA_CODEC_G711A, true, kClock},
        {"AAC between key frames", NET_DEV_MEDIA_CODEC_AAC, true, kClock},
        {"A-law on a clock of its own", NET_DEV_MEDIA_CODEC_G711A, true, 900000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto video = video_frames(testclips::h264(320, 240), NET_DEV_MEDIA_CODEC_H264, 320, 240);
        auto audio = audio_frames(c.codec);  // 1 s from the picture's time - 0.3 s
        const double block = double(audio[1].header.time_stamp - audio[0].header.time_stamp) / 1000;
        // (the time it arrives, the frame): pictures at their times, sound 0.2 s ahead.
        std::vector<std::pair<double, Frame*>> sent;
        for (Frame& v : video) {
            sent.push_back({v.header.time_stamp / 1000.0, &v});
            v.header.time_stamp += kClock;
        }
        std::vector<Frame> before;  // the P-frames of the GOP before
        if (c.pictures_first)
            for (size_t i = 1; i < 5; ++i) {
                before.push_back(video[i]);
                before.back().header.time_stamp = kClock - 200 + 40 * uint32_t(i);
            }
        for (Frame& b : before) sent.push_back({-0.2 + (&b - before.data()) * 0.04, &b});
        double kept = 0;  // s of sound from the picture on: G.711 cut there, AAC in whole frames
        for (Frame& a : audio) {
            const double t = a.header.time_stamp / 1000.0 - 0.3;
            a.header.time_stamp = c.sound_clock + uint32_t(std::lround(t * 1000));
            sent.push_back({t - 0.2, &a});
            kept += c.codec == NET_DEV_MEDIA_CODEC_AAC ? (t >= -block / 2 ? block : 0)
                                                       : std::clamp(t + block, 0.0, block);
        }
        std::stable_sort(sent.begin(), sent.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        auto path = (out_dir() / (std::string("sound_first_") + c.name + ".mp4")).string();
        Writer w;
        ASSERT_EQ(w->Open(path.c_str(), "wb+"), 0);
        size_t after_key = 0;  // sound frames that arrive after the key frame
        bool key = false;
        for (auto& [t, f] : sent) {
            EXPECT_GE(w->WriteFrame(f->get(), f->total()), 0);
            key = key || f == &video[0];
            if (key && f->header.frame_type == NET_DEV_MEDIA_FRAME_TYPE_AUDIO) ++after_key;
        }
        ASSERT_EQ(w->Close(), 0);
        auto s = probe(path);
        EXPECT_EQ(s["video"]["nb_read_packets"], "25");
        EXPECT_EQ(s["audio"]["sample_rate"], "8000");
        // The sound begins with the picture (an AAC frame less than half before it counts),
        // and none is missing after it (a G.711 gap would be filled with silence).
        EXPECT_NEAR(testclips::sound_start(path), 0.0, block / 2 + 0.001);
        if (c.codec == NET_DEV_MEDIA_CODEC_G711A) {
            EXPECT_EQ(run("ffmpeg -nostdin -v info -i '" + path +
                          "' -map 0:a -af silencedetect=n=-30dB:d=0.03 -f null - 2>&1")
                          .find("silence_start"),
                      std::string::npos);
        }
        // From the picture's moment on, or (on a clock of its own) what came after it.
        const double seconds = c.sound_clock == kClock ? kept : double(after_key) * block;
        EXPECT_NEAR(num(s["audio"], "duration"), seconds, 0.002);
        EXPECT_EQ(decode_errors(path), "");
    }
}

// A frame the multiplexer refuses (an AAC payload that is itself an ADTS frame, as the
// track's first) ends the recording: the writer reports it (-1, the recording stops), and
// the file closes whole up to there.
TEST(RecordWriter, AFrameTheMultiplexerRefusesEndsTheRecordingAndTheFileStaysWhole) {
    auto video = video_frames(testclips::h264(320, 240), NET_DEV_MEDIA_CODEC_H264, 320, 240);
    auto audio = audio_frames(NET_DEV_MEDIA_CODEC_AAC);
    audio[0] = nested_adts(audio[0]);
    auto path = (out_dir() / "refused_frame.mp4").string();
    Writer w;
    ASSERT_EQ(w->Open(path.c_str(), "wb+"), 0);
    int stopped = -1, written = 0;
    for (Frame* f : interleave(video, audio)) {
        const int n = w->WriteFrame(f->get(), f->total());
        if (n < 0 && stopped < 0) stopped = written;
        if (n > 0) ++written;
    }
    EXPECT_GE(stopped, 0);  // reported once the frame reached the multiplexer
    EXPECT_EQ(w->Close(), 0);
    for (const auto& e : fs::directory_iterator(out_dir()))
        EXPECT_NE(base::temporary_writer(e.path().filename().string(), "refused_frame.mp4"),
                  getpid())
            << e.path();
    auto s = probe(path);
    EXPECT_EQ(s["video"]["codec_name"], "h264");
    EXPECT_GE(num(s["video"], "nb_read_packets"), 1);
    EXPECT_EQ(decode_errors(path), "");
}

// Video is written at its time stamps, whatever rate the frames declare: a 15 fps stream
// that says 25 keeps its length; the RTP clock's wrap (2^32 ticks of 90 kHz) mid-way
// leaves no gap; times that never advance fall back to the declared rate.
TEST(RecordWriter, VideoKeepsItsTimeStamps) {
    struct Case {
        const char* name;
        double seconds;
        uint32_t (*time)(size_t i);
    } cases[] = {
        {"15fps_declared_25", 25.0 / 15, [](size_t i) { return uint32_t(i * 1000 / 15); }},
        {"rtp_clock_wrap", 1.0,
         [](size_t i) {
             const uint32_t ticks = uint32_t(0xFFFFFFFFu - 7 * 3600 + i * 3600);
             return ticks / 90;
         }},
        {"no_clock", 1.0, [](size_t) { return 0u; }},
    };
    auto clip = testclips::h264(320, 240);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto video = video_frames(clip, NET_DEV_MEDIA_CODEC_H264, 320, 240);
        auto path = (out_dir() / (std::string(c.name) + ".mp4")).string();
        Writer w;
        ASSERT_EQ(w->Open(path.c_str(), "wb+"), 0);
        for (size_t i = 0; i < video.size(); ++i) {
            video[i].header.time_stamp = c.time(i);
            EXPECT_EQ(w->WriteFrame(video[i].get(), video[i].total()),
                      int(video[i].payload.size()));
        }
        EXPECT_EQ(w->Close(), 0);
        auto s = probe(path);
        EXPECT_EQ(s["video"]["nb_read_packets"], "25");
        EXPECT_NEAR(num(s["video"], "duration"), c.seconds, 0.04);
        EXPECT_EQ(decode_errors(path), "");
        // Every frame one spacing after the one before.
        std::istringstream pts(
            run("ffprobe -v error -select_streams v -show_entries "
                "packet=pts_time -of csv=p=0 '" +
                path + "' 2>&1"));
        double prev = -1;
        int n = 0;
        for (std::string line; std::getline(pts, line); ++n) {
            const double t = std::atof(line.c_str());
            if (prev >= 0) {
                EXPECT_NEAR(t - prev, c.seconds / 25, 0.002) << line;
            }
            prev = t;
        }
        EXPECT_EQ(n, 25);
    }
}

// Sound and pictures keep the distance their time stamps give, as a sender makes them: a
// picture every 40 ms with a flash at each whole second, its sound beeping at each whole
// second, sent as a device sends it (AAC eight frames to a packet, sent once the last is
// encoded, the first frame the encoder's delay ahead of the pictures; G.711 in 20 ms
// blocks), every time on one clock. The recording begins at the key frame of second 2,
// where the first packets of sound after it carry sound from before it: each beep must
// still start with its flash.
TEST(RecordWriter, SoundStaysWithThePicturesItsTimeStampsGive) {
    auto video = video_frames(testclips::clip("avsync/flash.h264", testclips::flash_source(4) +
                                                                       "-c:v libx264 -g 25 -bf 0"),
                              NET_DEV_MEDIA_CODEC_H264, 320, 240);
    ASSERT_EQ(video.size(), 100u);
    struct Case {
        const char* name;
        uint16_t codec;
        std::string clip;
        double tolerance;  // s: AAC frames are whole (1024 samples)
    } cases[] = {
        {"aac", NET_DEV_MEDIA_CODEC_AAC,
         testclips::clip("avsync/beep.aac",
                         testclips::beep_source(48000, "stereo", 4) + "-c:a aac"),
         0.025},
        {"alaw", NET_DEV_MEDIA_CODEC_G711A,
         testclips::clip("avsync/beep.alaw", testclips::beep_source(8000, "mono", 4)), 0.005},
    };
    const uint32_t kClock = 70000;  // the sender's clock at the first picture, in ms
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = testclips::file_bytes(c.clip);
        ASSERT_FALSE(bytes.empty());
        // Packets of sound: (the time it is sent, the frame), times from the first picture.
        std::vector<std::pair<double, Frame>> sound;
        if (c.codec == NET_DEV_MEDIA_CODEC_AAC) {
            // ADTS frames of 1024 samples at 48 kHz; the first is the encoder's delay.
            std::vector<std::pair<size_t, size_t>> units;
            for (size_t off = 0; off + 7 <= bytes.size();) {
                const size_t len = (size_t(bytes[off + 3] & 3) << 11) |
                                   (size_t(bytes[off + 4]) << 3) | (bytes[off + 5] >> 5);
                if (len < 7 || off + len > bytes.size()) break;
                units.push_back({off, len});
                off += len;
            }
            ASSERT_GT(units.size(), 180u);
            for (size_t k = 0; k + 8 <= units.size(); k += 8) {
                const double begins = (double(k) - 1) * 1024 / 48000;
                Frame f = audio_frame(c.codec, bytes.data() + units[k].first, 0,
                                      kClock + uint32_t(std::llround(begins * 1000)));
                for (size_t u = k; u < k + 8; ++u)
                    f.payload.insert(f.payload.end(), bytes.begin() + long(units[u].first),
                                     bytes.begin() + long(units[u].first + units[u].second));
                sound.push_back({begins + 8 * 1024.0 / 48000, std::move(f)});
            }
        } else {
            for (size_t off = 0; off + 160 <= bytes.size(); off += 160)
                sound.push_back(
                    {(double(off) + 160) / 8000,
                     audio_frame(c.codec, bytes.data() + off, 160, kClock + uint32_t(off / 8))});
        }
        // Everything sent from second 2 on, in the order it is sent.
        std::vector<std::pair<double, Frame*>> sent;
        for (Frame& v : video) {
            const double t = double(v.header.time_stamp) / 1000;
            v.header.time_stamp += kClock;
            if (t >= 2) sent.push_back({t, &v});
        }
        for (auto& [t, f] : sound)
            if (t >= 2) sent.push_back({t, &f});
        std::stable_sort(sent.begin(), sent.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        const auto path = (out_dir() / ("avsync_" + std::string(c.name) + ".mp4")).string();
        Writer w;
        ASSERT_EQ(w->Open(path.c_str(), "wb+"), 0);
        for (auto& [t, f] : sent) w->WriteFrame(f->get(), f->total());
        ASSERT_EQ(w->Close(), 0);
        for (Frame& v : video) v.header.time_stamp -= kClock;

        // Each beep after a silence (second 3 of the source; the end of the sound also ends
        // a silence, far from any flash) starts with the flash of its second.
        const std::vector<double> shown = testclips::flash_times(path);
        int paired = 0;
        for (double b : testclips::beep_times(path))
            for (double f : shown)
                if (std::abs(b - f) < 0.5) {
                    EXPECT_NEAR(b - f, 0.0, c.tolerance) << "beep at " << b;
                    ++paired;
                }
        EXPECT_EQ(paired, 1);
        EXPECT_EQ(decode_errors(path), "");
    }
}
