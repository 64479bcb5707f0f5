// Receives every codec from GStreamer's RTSP server (tools/rtspserver) on loopback,
// over interleaved TCP and over UDP, through the message library, the Digest/Basic
// credentials and the framers, and decodes the assembled frames with libavcodec.
// The clips last half a second and each stream plays in real time, so the suite
// takes some seconds.
#include <gtest/gtest.h>
#include <sched.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "log_capture.h"
#include "rtsp_play_client.h"
#include "rtsp_session.h"
#include "testing/test_clips.h"

namespace {

using namespace rtsp_play;

// Directory of the clips, set once before the first test. The server and the ffprobe calls both
// read from it, so the expected counts come from the files being served.
std::string g_clips;

// Counts the packets of the file's first stream with ffprobe. atoi gives 0 when nothing is
// printed, so a caller must not take a 0 as a real count.
int clip_packets(const std::string& file) {
    return atoi(run("ffprobe -v error -select_streams 0 -count_packets -show_entries "
                    "stream=nb_read_packets -of csv=p=0 " +
                    g_clips + "/" + file)
                    .c_str());
}

// Decodes the frames; returns the number of pictures (video) or samples (audio).
int decode(AVCodecID id, const std::vector<Bytes>& frames, int* width, int* height) {
    const AVCodec* codec = avcodec_find_decoder(id);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    // G.711 data has no header that tells the rate or the number of channels, so both must be set
    // before the decoder is opened.
    if (id == AV_CODEC_ID_PCM_ALAW || id == AV_CODEC_ID_PCM_MULAW) {
        c->sample_rate = 8000;
        av_channel_layout_default(&c->ch_layout, 1);
    }
    if (avcodec_open2(c, codec, nullptr) < 0) return -1;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int count = 0;
    // Takes out everything the decoder has ready. One packet may yield no frame, one or several,
    // so it reads until the decoder has no more to give.
    auto drain = [&] {
        while (avcodec_receive_frame(c, frame) == 0) {
            count += codec->type == AVMEDIA_TYPE_VIDEO ? 1 : frame->nb_samples;
            *width = frame->width;
            *height = frame->height;
        }
    };
    for (const Bytes& f : frames) {
        // av_new_packet adds the zeroed padding that decoders may read beyond the data; passing
        // the frame's own buffer would not provide it.
        av_new_packet(pkt, static_cast<int>(f.size()));
        memcpy(pkt->data, f.data(), f.size());
        avcodec_send_packet(c, pkt);
        // Releases the payload and leaves the packet itself ready for the next frame.
        av_packet_unref(pkt);
        drain();
    }
    // A null packet tells the decoder that the input has ended, and it then gives out the pictures
    // it held back for reordering. Without this the count could fall short.
    avcodec_send_packet(c, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&c);
    return count;
}

class RtspLive : public testing::Test {
protected:
    // The clips are made once per build tree: each test case runs in a process of its
    // own under CTest, and encoding them takes longer than playing them.
    static void SetUpTestSuite() {
        g_clips = testclips::stream_clips();
        ASSERT_FALSE(g_clips.empty());
    }
};

// One mount of the server, with the decoder for its frames and the codec number expected in the
// frame headers.
struct VideoCase {
    const char* path;
    AVCodecID codec;
    uint16_t frame_codec;
};

TEST_F(RtspLive, VideoOverTcpAndUdpDecodesToClipFrameCount) {
    Server server(g_clips, "digest");
    ASSERT_GT(server.port, 0);
    const int expected = clip_packets("h264.mkv");
    // Checks the count against a known number, so that a failed ffprobe, which counts as 0, cannot
    // become the expectation for the streams below.
    ASSERT_EQ(expected, 25);
    for (const VideoCase& vc : {VideoCase{"h264", AV_CODEC_ID_H264, NET_DEV_MEDIA_CODEC_H264},
                                VideoCase{"h265", AV_CODEC_ID_HEVC, NET_DEV_MEDIA_CODEC_H265},
                                VideoCase{"mjpeg", AV_CODEC_ID_MJPEG, NET_DEV_MEDIA_CODEC_JPEG}}) {
        for (bool tcp : {true, false}) {
            SCOPED_TRACE(std::string(vc.path) + (tcp ? " tcp" : " udp"));
            Client client(server.port, "admin", "s3cret");
            Received got = client.play(vc.path, tcp);
            ASSERT_EQ(got.status, 200);
            // Fatal, because the checks below index the first two headers.
            ASSERT_EQ(static_cast<int>(got.frames.size()), expected);
            // A decoder can only start at a key frame, so the first frame delivered has to be one.
            EXPECT_EQ(got.headers[0].frame_type, NET_DEV_MEDIA_FRAME_TYPE_I);
            EXPECT_EQ(got.headers[0].codec, vc.frame_codec);
            EXPECT_EQ(got.headers[0].width, 320);
            EXPECT_EQ(got.headers[0].height, 240);
            EXPECT_EQ(got.headers[1].frame_no, got.headers[0].frame_no + 1);
            int w = 0, h = 0;
            // Decoding shows that the frames were put together whole: equal counts alone would not
            // notice damaged data.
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
        int min_samples;
    } cases[] = {
        {"aac", AV_CODEC_ID_AAC, NET_DEV_MEDIA_CODEC_AAC, 1024 * (clip_packets("aac.mkv") - 1)},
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
            // Only AAC has a frame count to compare with the clip. The G.711 cases are judged by
            // their total of samples, however these are divided into frames.
            if (ac.codec == AV_CODEC_ID_AAC) {
                EXPECT_EQ(static_cast<int>(got.frames.size()), clip_packets("aac.mkv"));
            }
            int w = 0, h = 0;
            EXPECT_GE(decode(ac.codec, got.frames, &w, &h), ac.min_samples);
        }
    }
}

// With --loop the server starts each clip again at its end (the Matroska and the WAV
// demuxer alike): a client that stays for several lengths of the clip keeps receiving
// frames. The time they cover is added up step by step: on a loaded machine a round has
// been seen to start its time stamps over (once, at load 12 on two cores), which the
// clients take as any server's restart.
TEST_F(RtspLive, LoopedClipPlaysOnForSeveralLengths) {
    Server server(g_clips, "none", {"--loop"});
    ASSERT_GT(server.port, 0);
    for (const char* file : {"h264.mkv", "pcma.wav"}) {
        SCOPED_TRACE(file);
        const double seconds = testclips::probe_duration(g_clips + "/" + file);
        // A probe that failed with 0 would make the minimum below 0 as well, and almost any stream
        // would then pass.
        ASSERT_GT(seconds, 0.1);
        Client client(server.port, nullptr, nullptr);
        client.max_seconds = 8;  // the stream does not end: the player stops it
        // The mount is named like the file without its extension: "h264.mkv" is played as "h264".
        Received got = client.play(std::string(file, strchr(file, '.')), true);
        ASSERT_EQ(got.status, 200);
        ASSERT_GT(got.headers.size(), 2u);
        uint64_t played_ms = 0;
        for (size_t i = 1; i < got.headers.size(); ++i) {
            // The signed 32-bit difference stays right when the time stamp wraps: from 0xFFFFFFF0
            // to 0x10 is a step of 32. A restart from 5000 to 0 gives -5000 and is left out, as is
            // a jump of a second or more.
            const int32_t step = int32_t(got.headers[i].time_stamp - got.headers[i - 1].time_stamp);
            if (step > 0 && step < 1000) played_ms += uint64_t(step);
        }
        // A clip of 0.5 s has to play for more than 1500 ms, which a single pass cannot reach.
        EXPECT_GT(played_ms, uint64_t(3 * seconds * 1000)) << "clip of " << seconds << " s";
    }
}

TEST_F(RtspLive, Credentials) {
    struct Case {
        const char* password;
        int status;
    };
    // For each authentication scheme, the passwords to try and the status that the client should
    // end with. A null password leaves the client nothing to answer a challenge with, so the
    // server's 401 stands.
    const std::pair<const char*, std::vector<Case>> servers[] = {
        {"digest", {{"s3cret", 200}, {"wrong", 401}, {nullptr, 401}}},
        {"basic", {{"s3cret", 200}, {"wrong", 401}}},
    };
    for (const auto& [auth, cases] : servers) {
        Server server(g_clips, auth);
        ASSERT_GT(server.port, 0);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(auth) + " " + (c.password ? c.password : "(none)"));
            Client client(server.port, "admin", c.password);
            EXPECT_EQ(client.play("pcma", true, true).status, c.status);
        }
    }
}

// The client session on the runtime's loops, fed into the framers from its data callback.
struct Owner {
    // Guards the fields below: the callbacks write them on a loop thread while the test reads them
    // on its own.
    std::mutex m;
    std::condition_variable cv;
    std::string rtpmap;
    // Belongs to this struct and is used by on_data, so an Owner must outlive its session. That is
    // why the tests wait for the report of the release before the Owner goes out of scope.
    frm_ctx* framer = _frm_init();
    int frames = 0;
    int infos = 0;
    // The reasons reported, in the order they came. RTSP_WHY_DESTROYED is the last one, after any
    // failure.
    std::vector<int> why;
    ~Owner() { _frm_fin(framer); }

    static void on_exception(void* user, int why) {
        auto* o = static_cast<Owner*>(user);
        std::lock_guard<std::mutex> lock(o->m);
        o->why.push_back(why);
        o->cv.notify_all();
    }
    // Called for two things: with info set it delivers the stream's description, otherwise one RTP
    // packet for the framer.
    static void on_data(void* user, const rtp_packet* pkt, const rtp_stream_info* info, int) {
        auto* o = static_cast<Owner*>(user);
        std::lock_guard<std::mutex> lock(o->m);
        if (info) {
            ++o->infos;
            // Keeps only the first rtpmap line, up to its line end. The packets that follow are
            // read as H.265 or H.264 by what it says, so the description has to come before them.
            const char* map = strstr(info->sdp_text, "a=rtpmap:");
            o->rtpmap = map ? std::string(map, strcspn(map, "\r\n")) : "";
            return;
        }
        frm_t* frame = nullptr;
        bool h265 = o->rtpmap.find("H265") != std::string::npos;
        // Most packets only add to the picture being built; a result of 1 means that this one
        // completed a frame. The frame is then in the callback's hands and has to be given back
        // with frm_unref.
        if (h264_frm_fill(o->framer, pkt->data, pkt->length, &frame, h265) == 1) {
            ++o->frames;
            frame->frm_unref(frame);
            o->cv.notify_all();
        }
    }
    // Waits until ok returns true, and returns false if that takes longer than ms. ok runs with m
    // held, so it may read the fields but must not lock m, and the caller must not hold it either.
    // Finished frames and reported reasons wake the wait; a description alone does not.
    template <class F>
    bool wait(F&& ok, int ms = 10000) {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return ok(); });
    }
};

std::string local_url(int port, const char* path) {
    return "rtsp://127.0.0.1:" + std::to_string(port) + "/" + path;
}

// Makes a session that reports to o, but does not open it. The callbacks are set before the caller
// can open the session, so no event can come before them. The caller destroys the session, and o
// has to stay until that is reported.
rtsp_session* start_session(Owner& o) {
    rtsp_session_mgr_init(1);
    rtsp_session* s = rtsp_session_new();
    if (!s) return nullptr;
    s->user = &o;
    s->exception_cb = Owner::on_exception;
    s->data_cb = Owner::on_data;
    return s;
}

TEST_F(RtspLive, ClientSessionPlaysOverTcpAndUdp) {
    Server server(g_clips, "digest");
    ASSERT_GT(server.port, 0);
    const int expected = clip_packets("h264.mkv");
    for (int transport : {RTSP_TRANSPORT_TCP, RTSP_TRANSPORT_UDP}) {
        SCOPED_TRACE(transport);
        for (const char* path : {"h264", "h265"}) {
            Owner o;
            rtsp_session* s = start_session(o);
            ASSERT_NE(s, nullptr);
            std::string url = local_url(server.port, path);
            rtsp_session_set_started(s);
            ASSERT_EQ(rtsp_session_open(s, url.c_str(), transport, "admin", "s3cret"), 0);
            // Asked before the set-up is done: goes out once it is.
            ASSERT_EQ(rtsp_session_play(s, 0, 0), 0);
            EXPECT_TRUE(o.wait([&] { return o.frames >= expected; })) << o.frames;
            EXPECT_EQ(o.infos, 1);
            // Returning 0 only means that the release has been accepted; its completion arrives
            // later through the exception callback.
            EXPECT_EQ(rtsp_session_destroy(s), 0);
            EXPECT_TRUE(
                o.wait([&] { return !o.why.empty() && o.why.back() == RTSP_WHY_DESTROYED; }));
            // Taken only after the last wait, which locks the same mutex. Being declared after o,
            // the lock is also released before o is destroyed.
            std::lock_guard<std::mutex> lock(o.m);
            // The end of the clip and the release must add no other reason: the one entry is the
            // destruction.
            EXPECT_EQ(o.why, std::vector<int>{RTSP_WHY_DESTROYED});
            EXPECT_EQ(o.frames, expected);
        }
    }
}

TEST_F(RtspLive, ClientSessionReportsFailures) {
    Server server(g_clips, "digest");
    ASSERT_GT(server.port, 0);
    {
        // Wrong password: the second 401 fails the DESCRIBE of a started session.
        Owner o;
        rtsp_session* s = start_session(o);
        std::string url = local_url(server.port, "h264");
        rtsp_session_set_started(s);
        // Opening succeeds even with a wrong password, because the server's refusal only arrives
        // later, through the callback.
        ASSERT_EQ(rtsp_session_open(s, url.c_str(), RTSP_TRANSPORT_TCP, "admin", "wrong"), 0);
        EXPECT_TRUE(o.wait([&] { return !o.why.empty(); }));
        EXPECT_EQ(rtsp_session_destroy(s), 0);
        // Waits for exactly two reports: the failure does not release the session, which still has
        // to be destroyed by its user.
        EXPECT_TRUE(o.wait([&] { return o.why.size() == 2; }));
        EXPECT_EQ(o.why, (std::vector<int>{RTSP_WHY_DESCRIBE_FAILED, RTSP_WHY_DESTROYED}));
        // The session is already gone, so a second release is turned down.
        EXPECT_EQ(rtsp_session_destroy(s), -1);
    }
    {
        // Nothing listens: the refusal is reported, and the release still is.
        Owner o;
        rtsp_session* s = start_session(o);
        // The connection is made in the background, so open returns 0 and the refusal reaches the
        // callback as the system's error number.
        ASSERT_EQ(
            rtsp_session_open(s, "rtsp://127.0.0.1:1/x", RTSP_TRANSPORT_TCP, nullptr, nullptr), 0);
        EXPECT_TRUE(o.wait([&] { return !o.why.empty(); }));
        rtsp_session_destroy(s);
        EXPECT_TRUE(o.wait([&] { return o.why.size() == 2; }));
        EXPECT_EQ(o.why, (std::vector<int>{ECONNREFUSED, RTSP_WHY_DESTROYED}));
    }
    {
        Owner o;
        rtsp_session* s = start_session(o);
        LogCapture log;
        testing::internal::CaptureStderr();
        // This URL has no path and is refused. The attempt still counts as the session's one
        // opening, so the complete URL in the next call is refused too, with a different message.
        EXPECT_EQ(rtsp_session_open(s, "rtsp://10.0.0.1", RTSP_TRANSPORT_TCP, nullptr, nullptr),
                  RTSP_EINVAL);
        EXPECT_EQ(rtsp_session_open(s, "rtsp://10.0.0.1/x", RTSP_TRANSPORT_TCP, nullptr, nullptr),
                  RTSP_EINVAL);
        // The messages go to the log and not to stderr, so stderr is captured to show that it
        // stays empty.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        std::string err = log.lines();
        EXPECT_NE(err.find("[FC] Invalid URL given."), std::string::npos);
        EXPECT_NE(err.find("[FC] Session already opened."), std::string::npos);
        rtsp_session_destroy(s);
        EXPECT_TRUE(o.wait([&] { return !o.why.empty(); }));
    }
}

TEST_F(RtspLive, ClientSessionReportsServerGoingAway) {
    // Held by pointer so that the test can stop the server while the session is still playing.
    auto server = std::make_unique<Server>(g_clips, "none");
    ASSERT_GT(server->port, 0);
    Owner o;
    rtsp_session* s = start_session(o);
    std::string url = local_url(server->port, "h264");
    ASSERT_EQ(rtsp_session_open(s, url.c_str(), RTSP_TRANSPORT_TCP, nullptr, nullptr), 0);
    rtsp_session_play(s, 0, 0);
    // Waits for a picture first, so that what is tested is the loss of a running stream and not a
    // failed set-up.
    ASSERT_TRUE(o.wait([&] { return o.frames > 0; }));
    server.reset();
    // The closed connection must be the first thing reported, ahead of the release that follows.
    EXPECT_TRUE(o.wait([&] { return !o.why.empty() && o.why.front() == RTSP_ECONNCLOSED; }));
    rtsp_session_destroy(s);
    EXPECT_TRUE(o.wait([&] { return o.why.back() == RTSP_WHY_DESTROYED; }));
}

TEST_F(RtspLive, ClientSessionPausesAndResumes) {
    Server server(g_clips, "none");
    ASSERT_GT(server.port, 0);
    Owner o;
    rtsp_session* s = start_session(o);
    std::string url = local_url(server.port, "h264");
    ASSERT_EQ(rtsp_session_open(s, url.c_str(), RTSP_TRANSPORT_TCP, nullptr, nullptr), 0);
    rtsp_session_play(s, 0, 0);
    ASSERT_TRUE(o.wait([&] { return o.frames >= 3; }));
    ASSERT_EQ(rtsp_session_pause(s), 0);
    // Packets already on their way when the pause is asked for may still arrive, so the count is
    // taken only after they have had time to do so.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int paused = 0;
    {
        std::lock_guard<std::mutex> lock(o.m);
        paused = o.frames;
    }
    // The clip's 25 pictures last half a second, so a stream that had not paused would add to the
    // count in this time.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    {
        std::lock_guard<std::mutex> lock(o.m);
        EXPECT_EQ(o.frames, paused);
        // Shows that the clip was not yet at its end; otherwise the count would stand still
        // without any pause.
        EXPECT_LT(o.frames, clip_packets("h264.mkv"));
    }
    ASSERT_EQ(rtsp_session_play(s, 0, 0), 0);
    // More frames than at the pause can only come from the resumed stream.
    EXPECT_TRUE(o.wait([&] { return o.frames > paused + 5; }));
    rtsp_session_destroy(s);
    EXPECT_TRUE(o.wait([&] { return !o.why.empty() && o.why.back() == RTSP_WHY_DESTROYED; }));
}

// Multicast between two network namespaces joined by a veth pair: the server's side
// holds the group ports, so the receiver lives in the other namespace. Needs the
// right to make namespaces (skipped without it) and a process without loop threads
// yet (each test runs in its own process under CTest).
// A server that refuses UDP (461): the session takes interleaved TCP on its own and plays
// the whole clip; interleaved TCP asked for directly plays as before.
TEST_F(RtspLive, ClientSessionFallsBackToTcpWhenUdpIsRefused) {
    Server server(g_clips, "none");
    ASSERT_GT(server.port, 0);
    const int expected = clip_packets("h264.mkv");
    for (int transport : {RTSP_TRANSPORT_UDP, RTSP_TRANSPORT_TCP}) {
        SCOPED_TRACE(transport);
        Owner o;
        rtsp_session* s = start_session(o);
        // This mount refuses UDP set-up, so the first round has to change its transport and the
        // second does not.
        std::string url = local_url(server.port, "h264-tcp-only");
        rtsp_session_set_started(s);
        ASSERT_EQ(rtsp_session_open(s, url.c_str(), transport, nullptr, nullptr), 0);
        ASSERT_EQ(rtsp_session_play(s, 0, 0), 0);
        EXPECT_TRUE(o.wait([&] { return o.frames >= expected; })) << o.frames;
        EXPECT_EQ(rtsp_session_destroy(s), 0);
        EXPECT_TRUE(o.wait([&] { return !o.why.empty() && o.why.back() == RTSP_WHY_DESTROYED; }));
        std::lock_guard<std::mutex> lock(o.m);
        // The refused UDP set-up stays inside the session: no failure is reported to the user,
        // only the release.
        EXPECT_EQ(o.why, std::vector<int>{RTSP_WHY_DESTROYED});
    }
}

// The test server's mounts that send parameter sets only in the SDP: the description gives
// them (sprop-parameter-sets, sprop-vps/sps/pps) and the stream never does.
TEST_F(RtspLive, ParameterSetsOnlyInTheSdpAreReadFromIt) {
    Server server(g_clips, "none");
    ASSERT_GT(server.port, 0);
    for (bool h265 : {false, true}) {
        SCOPED_TRACE(h265 ? "h265" : "h264");
        // What the data callback collects. m guards it, as the callback runs on a loop thread.
        struct Seen {
            std::mutex m;
            std::condition_variable cv;
            std::string sdp;
            int packets = 0, in_band_sets = 0;
            bool h265 = false;
        } seen;
        // Set before the session exists, so the callback finds the right codec from its first
        // packet on.
        seen.h265 = h265;
        rtsp_session_mgr_init(1);
        rtsp_session* s = rtsp_session_new();
        ASSERT_NE(s, nullptr);
        s->user = &seen;
        s->exception_cb = [](void*, int) {};
        s->data_cb = [](void* user, const rtp_packet* pkt, const rtp_stream_info* info, int) {
            auto* x = static_cast<Seen*>(user);
            std::lock_guard<std::mutex> lock(x->m);
            if (info) {
                x->sdp = info->sdp_text;
            } else if (pkt->length > 13) {
                ++x->packets;
                // The unit type of a single unit, or of the one a fragment carries.
                const uint8_t* p = pkt->data + 12;
                // H.265 keeps the type in the six bits after the top one, so 0x42 gives 33; H.264
                // keeps it in the low five, so 0x67 gives 7.
                int type = x->h265 ? p[0] >> 1 & 0x3F : p[0] & 0x1F;
                // Types 49 (H.265) and 28 (H.264) are fragments. The type of the unit they carry
                // is in the byte after the payload header, which is two bytes long for H.265 and
                // one for H.264.
                if (x->h265 && type == 49 && pkt->length > 14) type = p[2] & 0x3F;
                if (!x->h265 && type == 28) type = p[1] & 0x1F;
                // Types 32 to 34 are the VPS, SPS and PPS of H.265; 7 and 8 are the SPS and PPS of
                // H.264.
                bool set = x->h265 ? type >= 32 && type <= 34 : type == 7 || type == 8;
                x->in_band_sets += set;
            }
            x->cv.notify_all();
        };
        std::string url = local_url(server.port, h265 ? "h265-sdp-sets" : "h264-sdp-sets");
        rtsp_session_set_started(s);
        ASSERT_EQ(rtsp_session_open(s, url.c_str(), RTSP_TRANSPORT_TCP, nullptr, nullptr), 0);
        rtsp_session_play(s, 0, 0);
        {
            std::unique_lock<std::mutex> lock(seen.m);
            EXPECT_TRUE(seen.cv.wait_for(lock, std::chrono::seconds(10), [&] {
                // Enough packets to have seen the start of the stream, where a server that sends
                // the sets in band would put them.
                return seen.packets >= 20;
            })) << seen.packets;
        }
        rtsp_session_destroy(s);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::lock_guard<std::mutex> lock(seen.m);
        EXPECT_EQ(seen.in_band_sets, 0);
        sdp_message* sdp = nullptr;
        sdp_message_new(&sdp);
        // The length includes the string's terminator.
        sdp_message_parse_buffer(seen.sdp.c_str(), static_cast<uint32_t>(seen.sdp.size() + 1), sdp);
        ASSERT_GE(sdp_message_medias_len(sdp), 1u);
        sdp_param_sets sets;
        EXPECT_TRUE(sdp_media_get_param_sets(sdp_message_get_media(sdp, 0), h265, &sets));
        EXPECT_GT(sets.pps_len, 0u);
        // Only H.265 has a VPS, so one must be found there and must be absent for H.264.
        EXPECT_EQ(sets.vps_len > 0, h265);
        sdp_message_free(sdp);
    }
}

TEST_F(RtspLive, ClientSessionMulticastBetweenNamespaces) {
    // unshare moves only the calling thread into the new namespace, and fork copies only that
    // thread. The loop threads therefore have to be started afterwards, in the child itself.
    if (rtsp_session_mgr_scheduler()) GTEST_SKIP() << "loop threads exist already in this process";
    // Both pipes are made before the forks so that both children inherit them. The order is: the
    // receiver sends its pid, the server joins the namespaces and sends 1, then its port, and the
    // receiver sends 2 when it has finished.
    int b_to_a[2], a_to_b[2];
    ASSERT_EQ(pipe(b_to_a), 0);
    ASSERT_EQ(pipe(a_to_b), 0);
    auto say = [](int fd, int v) { return write(fd, &v, sizeof v) == sizeof v; };
    // Returns the next number, or -1 if none arrives within 20 seconds, so that a child does not
    // wait for ever for one that has failed.
    auto hear = [](int fd) {
        int v = -1;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20000) <= 0 || read(fd, &v, sizeof v) != sizeof v) return -1;
        return v;
    };
    const pid_t parent = getpid();
    pid_t b = fork();
    if (b == 0) {  // receiver
        base::testing::die_with_parent(parent);
        // The exit codes tell the parent what went wrong: 77 no right to make a namespace, 78 a
        // network command failed, 79 no server port, 80 no word from the server's side.
        if (unshare(CLONE_NEWNET) != 0) _exit(77);
        // Sent only after unshare: the server's side uses the pid to find the namespace that is to
        // get the other end of the pair.
        say(b_to_a[1], getpid());
        if (hear(a_to_b[0]) != 1) _exit(80);
        // vb exists here only once the server's side has moved it, which the 1 just received
        // confirms. The route is needed because a new namespace has none for the multicast groups.
        if (system("ip link set lo up && ip addr add 10.99.0.2/24 dev vb && "
                   "ip link set vb multicast on up && ip route add 224.0.0.0/4 dev vb") != 0)
            _exit(78);
        int port = hear(a_to_b[0]);
        if (port <= 0) _exit(79);
        int code = 1;
        {
            Owner o;
            rtsp_session* s = start_session(o);
            std::string url = "rtsp://10.99.0.1:" + std::to_string(port) + "/h264";
            if (rtsp_session_open(s, url.c_str(), RTSP_TRANSPORT_MULTICAST, nullptr, nullptr) ==
                0) {
                rtsp_session_play(s, 0, 0);
                const int expected = clip_packets("h264.mkv");
                if (o.wait([&] { return o.frames >= expected; }))
                    code = 0;
                else
                    fprintf(stderr, "multicast frames: %d of %d\n", o.frames, expected);
            }
            rtsp_session_destroy(s);
            // The Owner ends with this block, so the session has to report before that.
            o.wait([&] { return !o.why.empty(); });
        }
        // Sent after a failure to play as well, so that the server can stop without waiting for
        // its time limit.
        say(b_to_a[1], 2);
        _exit(code);
    }
    pid_t a = fork();
    if (a == 0) {  // server
        base::testing::die_with_parent(parent);
        if (unshare(CLONE_NEWNET) != 0) _exit(77);
        int pid_b = hear(b_to_a[0]);
        // Makes the pair in this namespace, hands vb to the receiver's, and sets up va with the
        // address that the server listens on.
        std::string cmd =
            "ip link set lo up && ip link add va type veth peer name vb && "
            "ip link set vb netns " +
            std::to_string(pid_b) +
            " && ip addr add 10.99.0.1/24 dev va && ip link set va multicast on up && "
            "ip route add 224.0.0.0/4 dev va";
        if (pid_b <= 0 || system(cmd.c_str()) != 0) _exit(78);
        say(a_to_b[1], 1);
        int code = 79;
        {
            // _exit skips destructors: the server must be stopped before it.
            Server server(g_clips, "none", {"--address", "10.99.0.1", "--multicast"});
            // The port is sent even if the server did not start; the receiver then leaves at once
            // with 79.
            say(a_to_b[1], server.port);
            // Keeps the server running until the receiver has finished or the wait runs out. The
            // value itself does not matter.
            hear(b_to_a[0]);
            if (server.port > 0) code = 0;
        }
        _exit(code);
    }
    int status_b = 0, status_a = 0;
    // Both children are collected before any check can end the test, so none is left behind.
    waitpid(b, &status_b, 0);
    waitpid(a, &status_a, 0);
    ASSERT_TRUE(WIFEXITED(status_b));
    if (WEXITSTATUS(status_b) == 77) GTEST_SKIP() << "no right to make network namespaces";
    EXPECT_EQ(WEXITSTATUS(status_b), 0);
    EXPECT_TRUE(WIFEXITED(status_a) && WEXITSTATUS(status_a) == 0);
}

}  // namespace
