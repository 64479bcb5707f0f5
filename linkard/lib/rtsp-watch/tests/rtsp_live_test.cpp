// Receives every codec from GStreamer's RTSP server (tools/rtspserver) on loopback,
// over interleaved TCP and over UDP, through the message library, the Digest/Basic
// credentials and the framers, and decodes the assembled frames with libavcodec.
// The clips last half a second and each stream plays in real time, so the suite
// takes some seconds.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "rtsp_play_client.h"

namespace {

using namespace rtsp_play;

// SetUpTestSuite sets this before the first test body runs. The servers are started on this
// directory and clip_packets probes the same files, so the expected counts and the streams come
// from one set.
std::string g_clips;

int clip_packets(const std::string& file) {
    // ffprobe reads the whole file and counts the packets of its first stream. atoi turns output
    // that is not a number into 0, so a failed probe shows up as a wrong count.
    return atoi(run("ffprobe -v error -select_streams 0 -count_packets -show_entries "
                    "stream=nb_read_packets -of csv=p=0 " + g_clips + "/" + file)
                    .c_str());
}

// Decodes the frames; returns the number of pictures (video) or samples (audio).
int decode(AVCodecID id, const std::vector<Bytes>& frames, int* width, int* height) {
    const AVCodec* codec = avcodec_find_decoder(id);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    // G.711 data carries no header of its own, so the decoder has to be told the rate and the
    // single channel before it is opened.
    if (id == AV_CODEC_ID_PCM_ALAW || id == AV_CODEC_ID_PCM_MULAW) {
        c->sample_rate = 8000;
        av_channel_layout_default(&c->ch_layout, 1);
    }
    if (avcodec_open2(c, codec, nullptr) < 0) return -1;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int count = 0;
    // One packet may yield no picture or several, so this reads until the decoder has nothing more
    // to give. The size left in width and height is that of the last frame; for audio only the
    // sample count matters.
    auto drain = [&] {
        while (avcodec_receive_frame(c, frame) == 0) {
            count += codec->type == AVMEDIA_TYPE_VIDEO ? 1 : frame->nb_samples;
            *width = frame->width;
            *height = frame->height;
        }
    };
    for (const Bytes& f : frames) {
        // av_new_packet adds the zeroed padding behind the data that libavcodec's readers may
        // touch, which the frame's own buffer does not promise.
        av_new_packet(pkt, static_cast<int>(f.size()));
        memcpy(pkt->data, f.data(), f.size());
        avcodec_send_packet(c, pkt);
        av_packet_unref(pkt);
        drain();
    }
    // A null packet puts the decoder in draining mode. Pictures it still holds back come out now;
    // without this step the count could fall short of the clip's.
    avcodec_send_packet(c, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&c);
    return count;
}

// Fixture of the live tests. It holds only the shared clips; each test starts its own server and
// clients.
class RtspLive : public testing::Test {
protected:
    // The clips are made once per build tree: each test case runs in a process of its
    // own under CTest, and encoding them takes longer than playing them.
    static void SetUpTestSuite() {
        // The set appears under this name through one rename of a finished directory, so finding a
        // single file of it means the other clips are there too.
        g_clips = std::string(SUITE_BINARY_DIR) + "/rtsp_live_clips";
        if (access((g_clips + "/pcmu.wav").c_str(), R_OK) == 0) return;
        std::string tmp = g_clips + ".XXXXXX";
        // mkdtemp writes the chosen name into the string itself. The directory lies beside the
        // final one, so the rename stays within one file system.
        ASSERT_NE(mkdtemp(tmp.data()), nullptr);
        // 25 pictures at 50 per second make the half second, and 25 is the count the video test
        // expects.
        const std::string video = " -f lavfi -i testsrc=size=320x240:rate=50 -frames:v 25 ";
        const std::string audio = " -f lavfi -i sine=frequency=440:sample_rate=8000 -t 0.5 -ac 1 ";
        const std::string pre = "cd " + tmp + " && ffmpeg -loglevel error -y";
        // A key frame comes at least every 10 pictures, and there are no B-frames, so pictures are
        // sent in the order they are shown.
        ASSERT_EQ(system((pre + video + "-pix_fmt yuv420p -c:v libx264 -g 10 -bf 0 h264.mkv").c_str()), 0);
        ASSERT_EQ(system((pre + video + "-pix_fmt yuv420p -c:v libx265 -x265-params log-level=error:bframes=0 -g 10 h265.mkv").c_str()), 0);
        ASSERT_EQ(system((pre + video + "-pix_fmt yuvj420p -c:v mjpeg mjpeg.mkv").c_str()), 0);
        ASSERT_EQ(system((pre + audio + "-c:a aac aac.mkv").c_str()), 0);
        ASSERT_EQ(system((pre + audio + "-c:a pcm_alaw pcma.wav").c_str()), 0);
        ASSERT_EQ(system((pre + audio + "-c:a pcm_mulaw pcmu.wav").c_str()), 0);
        // Another test process may have finished first; either set will do.
        if (rename(tmp.c_str(), g_clips.c_str()) != 0) run("rm -rf " + tmp);
    }
};

// One row of the video test: the stream's path on the server, the libavcodec decoder, and the
// codec number expected in the frame headers.
struct VideoCase {
    const char* path;
    AVCodecID codec;
    uint16_t frame_codec;
};

TEST_F(RtspLive, VideoOverTcpAndUdpDecodesToClipFrameCount) {
    Server server(g_clips, "digest");
    ASSERT_GT(server.port, 0);
    const int expected = clip_packets("h264.mkv");
    // Pins the probe's result, so that a failed probe giving 0 cannot pass by matching a stream
    // that delivered nothing.
    ASSERT_EQ(expected, 25);
    for (const VideoCase& vc : {VideoCase{"h264", AV_CODEC_ID_H264, NET_DEV_MEDIA_CODEC_H264},
                                VideoCase{"h265", AV_CODEC_ID_HEVC, NET_DEV_MEDIA_CODEC_H265},
                                VideoCase{"mjpeg", AV_CODEC_ID_MJPEG, NET_DEV_MEDIA_CODEC_JPEG}}) {
        for (bool tcp : {true, false}) {
            SCOPED_TRACE(std::string(vc.path) + (tcp ? " tcp" : " udp"));
            Client client(server.port, "admin", "s3cret");
            Received got = client.play(vc.path, tcp);
            ASSERT_EQ(got.status, 200);
            // One assembled frame per clip packet: a lost or split frame changes the count. It is
            // an ASSERT because the checks below index the first two headers.
            ASSERT_EQ(static_cast<int>(got.frames.size()), expected);
            EXPECT_EQ(got.headers[0].frame_type, NET_DEV_MEDIA_FRAME_TYPE_I);
            EXPECT_EQ(got.headers[0].codec, vc.frame_codec);
            EXPECT_EQ(got.headers[0].width, 320);
            EXPECT_EQ(got.headers[0].height, 240);
            EXPECT_EQ(got.headers[1].frame_no, got.headers[0].frame_no + 1);
            int w = 0, h = 0;
            EXPECT_EQ(decode(vc.codec, got.frames, &w, &h), expected);
            EXPECT_EQ(w, 320);
            EXPECT_EQ(h, 240);
        }
    }
}

TEST_F(RtspLive, AudioDecodesWhole) {
    Server server(g_clips, "none");
    ASSERT_GT(server.port, 0);
    struct AudioCase {
        const char* path;
        AVCodecID codec;
        uint16_t frame_codec;
        // AAC carries 1024 samples a frame, and one frame is allowed for the encoder's start: 5
        // packets ask for at least 4096 samples. For G.711, 0.5 s at 8000 Hz gives 4000.
        int min_samples;
    } cases[] = {{"aac", AV_CODEC_ID_AAC, NET_DEV_MEDIA_CODEC_AAC, 1024 * (clip_packets("aac.mkv") - 1)},
                 {"pcma", AV_CODEC_ID_PCM_ALAW, NET_DEV_MEDIA_CODEC_G711A, 4000},
                 {"pcmu", AV_CODEC_ID_PCM_MULAW, NET_DEV_MEDIA_CODEC_G711U, 4000}};
    for (const AudioCase& ac : cases) {
        for (bool tcp : {true, false}) {
            SCOPED_TRACE(std::string(ac.path) + (tcp ? " tcp" : " udp"));
            Client client(server.port, nullptr, nullptr);
            Received got = client.play(ac.path, tcp);
            ASSERT_EQ(got.status, 200);
            ASSERT_FALSE(got.frames.empty());
            EXPECT_EQ(got.headers[0].codec, ac.frame_codec);
            // An AAC packet of the clip arrives as one frame, so the counts can be compared. For
            // G.711 only the total of samples is checked, not how they are divided.
            if (ac.codec == AV_CODEC_ID_AAC) {
                EXPECT_EQ(static_cast<int>(got.frames.size()), clip_packets("aac.mkv"));
            }
            int w = 0, h = 0;
            EXPECT_GE(decode(ac.codec, got.frames, &w, &h), ac.min_samples);
        }
    }
}

TEST_F(RtspLive, Credentials) {
    struct Case {
        const char* password;
        int status;
    };
    // Each server is started with one scheme and asked with the right and a wrong password; the
    // digest server is also asked with a null password.
    const std::pair<const char*, std::vector<Case>> servers[] = {
        {"digest", {{"s3cret", 200}, {"wrong", 401}, {nullptr, 401}}},
        {"basic", {{"s3cret", 200}, {"wrong", 401}}},
    };
    for (const auto& [auth, cases] : servers) {
        Server server(g_clips, auth);
        ASSERT_GT(server.port, 0);
        for (const Case& c : cases) {
            // The null password needs its own text here, since a null pointer cannot be appended
            // to a std::string.
            SCOPED_TRACE(std::string(auth) + " " + (c.password ? c.password : "(none)"));
            Client client(server.port, "admin", c.password);
            EXPECT_EQ(client.play("pcma", true, true).status, c.status);
        }
    }
}

}  // namespace
