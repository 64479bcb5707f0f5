// Live recordings of streams packetised by FFmpeg's RTP muxer (not by this project): the
// packets are received on loopback, assembled by the RTP framers with the SDP's
// parameters, written by the record writer, and the file is read back with ffprobe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "base/base64.h"
#include "h264_framer.h"
#include "record_writer.h"
#include "test_support.h"

using namespace vexel_test;

namespace {

using Bytes = std::vector<uint8_t>;

// The value of `key` in the SDP's fmtp line of the media at `port`, up to ';' or the end.
std::string fmtp(const std::string& sdp, const char* key) {
    size_t at = sdp.find(key);
    if (at == std::string::npos) return {};
    at += strlen(key);
    size_t end = sdp.find_first_of(";\r\n", at);
    return sdp.substr(at, end - at);
}

Bytes base64(const std::string& text) {
    auto bytes = base::base64_decode(text);
    return bytes ? Bytes(bytes->begin(), bytes->end()) : Bytes();
}

Bytes hex(const std::string& text) {
    Bytes out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

struct Recording {
    size_t video_frames = 0, audio_frames = 0;
    bool ok = false;
};

// Receives one FFmpeg stream (H.264 with its parameter sets only in the SDP, AAC with
// several access units per packet) and records it to `path`.
Recording record(const std::string& name, const std::string& path, double seconds, int fps,
                 int bframes) {
    Recording r;
    const std::string secs = std::to_string(seconds);
    const testclips::RtpCapture cap = testclips::rtp_capture(
        "rtp_record/" + name,
        "-f lavfi -i testsrc=size=320x240:rate=" + std::to_string(fps) + ":duration=" + secs +
            " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=" + secs,
        {"-map 0:v -c:v libx264 -pix_fmt yuv420p -g " + std::to_string(fps) + " -bf " +
             std::to_string(bframes) + " -flags:v +global_header",
         "-map 1:a -c:a aac -ar 48000 -ac 2"});
    const std::string& sdp = cap.sdp;
    if (cap.packets.empty() || sdp.empty()) return r;

    // What the session takes from the SDP.
    std::string sets = fmtp(sdp, "sprop-parameter-sets=");
    const size_t comma = sets.find(',');
    const Bytes sps = base64(sets.substr(0, comma)), pps = base64(sets.substr(comma + 1));
    aac_rtp_config cfg{};
    const Bytes asc = hex(fmtp(sdp, "config="));
    memcpy(cfg.asc, asc.data(), std::min(asc.size(), sizeof cfg.asc));
    cfg.asc_len = static_cast<uint32_t>(std::min(asc.size(), sizeof cfg.asc));
    cfg.size_length = static_cast<uint32_t>(atoi(fmtp(sdp, "sizelength=").c_str()));
    cfg.index_length = static_cast<uint32_t>(atoi(fmtp(sdp, "indexlength=").c_str()));
    cfg.index_delta_length = static_cast<uint32_t>(atoi(fmtp(sdp, "indexdeltalength=").c_str()));

    frm_ctx* framer = _frm_init();
    h264_frm_set_params(framer, false, nullptr, 0, sps.data(), uint32_t(sps.size()), pps.data(),
                        uint32_t(pps.size()));
    auto* writer = new CRawDataToMP4;
    bool opened = writer->Open(path.c_str(), "wb+") == 0;
    Bytes audio_out(65536);
    for (const testclips::RtpPacket& p : cap.packets) {
        if (p.rtcp) continue;
        if (p.media == 0) {
            frm_t* frame = nullptr;
            if (h264_frm_fill(framer, p.data.data(), uint32_t(p.data.size()), &frame, false) != 1)
                continue;
            uint32_t total = 0;
            _NET_DEV_MEDIA_FRAME* h = frame->frm_get(frame, &total);
            if (writer->WriteFrame(h, int(total)) > 0) ++r.video_frames;
            frame->frm_unref(frame);
        } else {
            _NET_DEV_MEDIA_FRAME h{};
            aac_rtp_units units;
            if (h264_aac_units_begin(&units, p.data.data(), uint32_t(p.data.size()), &cfg) < 1)
                continue;
            while (h264_aac_units_next(&units, &h, audio_out.data(), uint32_t(audio_out.size())) ==
                   1)
                if (writer->WriteFrame(&h, int(h.length) + NET_DEV_MEDIA_FRAME_HEADER_LEN) > 0)
                    ++r.audio_frames;
        }
    }
    r.ok = opened && writer->Close() == 0;
    writer->Release();
    _frm_fin(framer);
    return r;
}

std::vector<double> list(const std::string& cmd) {
    std::vector<double> out;
    std::istringstream in(run(cmd));
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line != "N/A") out.push_back(atof(line.c_str()));
    return out;
}

std::string entry(const std::string& path, const char* stream, const char* key) {
    std::string v = run("ffprobe -v error -select_streams " + std::string(stream) +
                        " -show_entries stream=" + key + " -of csv=p=0 '" + path + "' 2>&1");
    while (!v.empty() && (v.back() == '\n' || v.back() == ',')) v.pop_back();
    return v;
}

}  // namespace

// A 15 fps stream with AAC 48 kHz stereo, and one with B-frames: the files have the
// stream's rate and duration (within one frame), the audio's real rate and channels, and
// presentation times that rise frame by frame at the stream's spacing.
TEST(RtpRecording, FfmpegStreamsKeepRateDurationAndOrder) {
    struct Case {
        const char* name;
        int fps;
        int bframes;
    } cases[] = {{"ffmpeg_15fps_aac48k", 15, 0}, {"ffmpeg_bframes", 30, 2}};
    const double seconds = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = out_dir() / (std::string(c.name) + ".mp4");
        Recording r = record(c.name, path, seconds, c.fps, c.bframes);
        ASSERT_TRUE(r.ok);
        // Every frame of the stream: parameter sets only in the SDP do not keep the first
        // key frame (and so the recording) from starting.
        EXPECT_EQ(r.video_frames, size_t(seconds * c.fps));
        EXPECT_GT(r.audio_frames, 0u);

        const std::string rate = std::to_string(c.fps) + "/1";
        EXPECT_EQ(entry(path, "v", "r_frame_rate"), rate);
        EXPECT_EQ(entry(path, "v", "avg_frame_rate"), rate);
        EXPECT_NEAR(atof(entry(path, "v", "duration").c_str()), seconds, 1.0 / c.fps);
        EXPECT_EQ(entry(path, "a", "sample_rate"), "48000");
        EXPECT_EQ(entry(path, "a", "channels"), "2");
        EXPECT_NEAR(atof(entry(path, "a", "duration").c_str()), seconds, 0.05);

        // Decoded pictures in presentation order: one per frame spacing, never backwards.
        std::vector<double> pts =
            list("ffprobe -v error -select_streams v -show_entries frame=pts_time -of csv=p=0 '" +
                 path + "' 2>&1");
        ASSERT_EQ(pts.size(), size_t(seconds * c.fps));
        for (size_t i = 1; i < pts.size(); ++i)
            EXPECT_NEAR(pts[i] - pts[i - 1], 1.0 / c.fps, 0.002) << i;
        // No packet is presented before it is decoded.
        std::string packets =
            run("ffprobe -v error -select_streams v -show_entries "
                "packet=pts_time,dts_time -of csv=p=0 '" +
                path + "' 2>&1");
        std::istringstream in(packets);
        size_t n = 0;
        for (std::string line; std::getline(in, line); ++n) {
            double p = 0, d = 0;
            ASSERT_EQ(sscanf(line.c_str(), "%lf,%lf", &p, &d), 2) << line;
            EXPECT_LE(d, p + 1e-6) << line;
        }
        EXPECT_EQ(n, size_t(seconds * c.fps));
        EXPECT_EQ(decode_errors(path), "");
    }
}

// A recording started mid-stream of an open-GOP stream (x265's defaults; x264 told to) begins
// at a key picture that pictures after it in the stream are shown before (they refer to the
// GOP before, which the file lacks): those are left out, and the file's pictures are shown
// from its key picture on, one frame spacing apart. They were kept with times that stepped
// back, squeezed apart by the multiplexer, one at the key picture's time.
TEST(RtpRecording, MidStreamOpenGopLeavesOutThePicturesShownBeforeItsKeyPicture) {
    struct Case {
        const char* name;
        bool h265;
        const char* encoder;
    } const cases[] = {
        {"x265_defaults", true, "-c:v libx265 -x265-params keyint=25:min-keyint=25:log-level=0"},
        {"x264_open_gop", false,
         "-c:v libx264 -x264-params open-gop=1:keyint=25:min-keyint=25 -bf 3"},
    };
    constexpr double kSpacing = 0.04;  // 25 fps
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testclips::RtpCapture cap =
            testclips::rtp_capture(std::string("rtp_record/open_gop_") + c.name,
                                   "-f lavfi -i testsrc=size=320x240:rate=25:duration=4",
                                   {std::string("-map 0:v -pix_fmt yuv420p ") + c.encoder});
        ASSERT_FALSE(cap.packets.empty());
        const std::string path = out_dir() / (std::string("open_gop_") + c.name + ".mp4");
        frm_ctx* framer = _frm_init();
        auto* writer = new CRawDataToMP4;
        ASSERT_EQ(writer->Open(path.c_str(), "wb+"), 0);
        size_t frames = 0;
        for (const testclips::RtpPacket& p : cap.packets) {
            if (p.rtcp) continue;
            frm_t* frame = nullptr;
            if (h264_frm_fill(framer, p.data.data(), uint32_t(p.data.size()), &frame, c.h265) != 1)
                continue;
            uint32_t total = 0;
            _NET_DEV_MEDIA_FRAME* h = frame->frm_get(frame, &total);
            // Mid-stream: from the 10th frame, within the first GOP (x264 opens the GOP of
            // its first key picture after the first).
            if (++frames >= 10) writer->WriteFrame(h, int(total));
            frame->frm_unref(frame);
        }
        EXPECT_EQ(writer->Close(), RECORD_CLOSED);
        writer->Release();
        _frm_fin(framer);
        ASSERT_GE(frames, 90u);

        // The packets as stored, in decoding order: the first is the key picture, shown
        // first; presentation times one spacing apart, each once.
        std::istringstream in(
            run("ffprobe -v error -select_streams v -show_entries "
                "packet=pts_time,flags -of csv=p=0 '" +
                path + "' 2>&1"));
        std::vector<double> pts;
        std::string first_flags;
        for (std::string line; std::getline(in, line);) {
            double t = 0;
            char flags[8] = {};
            ASSERT_EQ(sscanf(line.c_str(), "%lf,%7s", &t, flags), 2) << line;
            if (pts.empty()) first_flags = flags;
            pts.push_back(t);
        }
        ASSERT_GE(pts.size(), 40u);
        EXPECT_EQ(first_flags.substr(0, 1), "K");
        EXPECT_EQ(*std::min_element(pts.begin(), pts.end()), pts[0]);
        std::sort(pts.begin(), pts.end());
        for (size_t i = 1; i < pts.size(); ++i)
            EXPECT_NEAR(pts[i] - pts[i - 1], kSpacing, 0.002) << i;
        // A later H.264 picture's memory-management command may name a leading picture that
        // was a reference (x264's B-pyramid): the decoder says it has no such picture and goes
        // on. Nothing else may be said.
        std::istringstream said(decode_errors(path));
        std::string other;
        for (std::string line; std::getline(said, line);)
            if (line.find("mmco: unref short failure") == std::string::npos) other += line + "\n";
        EXPECT_EQ(other, "");
    }
}
