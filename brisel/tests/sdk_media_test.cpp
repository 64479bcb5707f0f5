// XML-family live video and playback over RTSP: the simulator hands out URLs of the
// GStreamer test server (tools/rtspserver), and the frames are decoded with libavcodec.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstring>

#include "base/byte_reader.h"
#include "rtsp_play_client.h"
#include "sdk_fixture.h"
#include "testing/test_clips.h"

using namespace sdktest;

namespace {

std::string g_clips;

// Pictures that the H.264 frames (32-byte header stripped) decode to.
int decode_h264(const std::vector<std::vector<uint8_t>>& frames) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    avcodec_open2(c, codec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* pic = av_frame_alloc();
    int pictures = 0;
    auto drain = [&] {
        while (avcodec_receive_frame(c, pic) == 0) ++pictures;
    };
    for (const auto& f : frames) {
        std::vector<uint8_t> data(f.begin() + 32, f.end());
        data.resize(data.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        pkt->data = data.data();
        pkt->size = int(f.size() - 32);
        if (avcodec_send_packet(c, pkt) == 0) drain();
    }
    avcodec_send_packet(c, nullptr);
    drain();
    av_frame_free(&pic);
    av_packet_free(&pkt);
    avcodec_free_context(&c);
    return pictures;
}

std::vector<std::vector<uint8_t>> video_of(Recorder& r) {
    std::lock_guard<std::mutex> g(r.mu);
    std::vector<std::vector<uint8_t>> v;
    for (auto& f : r.frames)
        if (base::le32(f.data() + 8) != ZOLT_FRAME_AUDIO) v.push_back(f);
    return v;
}

}  // namespace

class SdkMedia : public Sdk {
protected:
    static void SetUpTestSuite() {
        g_clips = testclips::stream_clips();
        ASSERT_FALSE(g_clips.empty());
    }
    void SetUp() override {
        server = std::make_unique<rtsp_play::Server>(g_clips, "none");
        ASSERT_GT(server->port, 0);
        Sdk::SetUp();
    }
    void TearDown() override {
        Sdk::TearDown();
        server.reset();
    }
    vyrsim::Options SimOptions() override {
        vyrsim::Options o;
        o.rtsp_base = "rtsp://127.0.0.1:" + std::to_string(server->port);
        return o;
    }
    std::unique_ptr<rtsp_play::Server> server;
};

TEST_F(SdkMedia, LiveVideoOnTheCallersChannelDecodesToTheClip) {
    Recorder r;
    int h = Login(ZOLT_PROTOCOL_XML, &r);
    ASSERT_TRUE(r.WaitEvent(ZOLT_EV_LOGIN_OK));
    int out = 0;
    EXPECT_EQ(ZoltStreamOpen(h, 32, 0, 0, Recorder::OnFrame, &r, &out), 0);
    int s = ZoltStreamOpen(h, 3, 0, 0, Recorder::OnFrame, &r, &out);
    ASSERT_GT(s, 0);
    ASSERT_TRUE(r.Wait([&] { return r.frames.size() >= 25; }, 20s)) << r.frames.size();
    EXPECT_TRUE(r.WaitEvent(ZOLT_EV_STREAM_OPEN));
    EXPECT_EQ(sim.url_channels(), std::vector<int>{3});
    EXPECT_EQ(ZoltStreamCtrl(s, 0, 0, 0), 0);
    auto video = video_of(r);
    ASSERT_EQ(video.size(), 25u);
    const uint8_t* first = video[0].data();
    EXPECT_EQ(base::le32(first), ZOLT_FRAME_TAG);
    EXPECT_EQ(base::le32(first + 8), uint32_t(ZOLT_FRAME_I));
    EXPECT_EQ(base::le32(first + 12), uint32_t(ZOLT_ENC_H264));
    EXPECT_EQ(base::le16(first + 16), 320);
    EXPECT_EQ(base::le16(first + 18), 240);
    for (auto& f : video) EXPECT_EQ(base::le32(f.data() + 28) + 32, f.size());
    // The clip runs at 50 frames per second: its last frame is 480 ms after the first.
    const uint8_t* last = video.back().data();
    int64_t span = (int64_t(base::le32(last + 20)) - base::le32(first + 20)) * 1000000 +
                   int32_t(base::le32(last + 24)) - int32_t(base::le32(first + 24));
    EXPECT_NEAR(double(span), 480000.0, 25000.0);
    EXPECT_EQ(decode_h264(video), 25);
    EXPECT_EQ(ZoltStreamClose(s), 0);
    EXPECT_TRUE(r.Has(ZOLT_EV_STREAM_CLOSE));
    ZoltLogout(h);
}

TEST_F(SdkMedia, TextOpenPlaysTheUrlGiven) {
    Recorder r;
    std::string params = "Protocol=0x20000004;URL=rtsp://127.0.0.1:" +
                         std::to_string(server->port) + "/h264;";
    int out = 0;
    int s = ZoltStreamOpenEx(params.c_str(), Recorder::OnFrame, &r, Recorder::OnEvent, &r, &out);
    ASSERT_GT(s, 0);
    ASSERT_TRUE(r.Wait([&] { return r.frames.size() >= 25; }, 20s));
    EXPECT_EQ(decode_h264(video_of(r)), 25);
    EXPECT_EQ(ZoltStreamClose(s), 0);
}

TEST_F(SdkMedia, PlaybackStartsOnRequestAndEndsWithItsEvents) {
    Recorder r, ev;
    int h = Login(ZOLT_PROTOCOL_XML, &r);
    ASSERT_TRUE(r.WaitEvent(ZOLT_EV_LOGIN_OK));
    char url[128];
    ASSERT_EQ(ZoltGetRecPlayUrl(h, 1, 0, 0, url, sizeof url), 0);
    EXPECT_EQ(std::string(url), "rtsp://127.0.0.1:" + std::to_string(server->port) + "/h264?record");
    EXPECT_EQ(ZoltGetRecPlayUrl(h, 32, 0, 0, url, sizeof url), -1);
    int out = 0;
    int p = ZoltRecOpen4Time(h, 0, 1, 0, "20261217120000", "20261217120100", 1, 0,
                             Recorder::OnFrame, &r, &out);
    ASSERT_GT(p, 0);
    ASSERT_TRUE(r.WaitEvent(ZOLT_EV_REC_OPEN));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(r.FrameCount(), 0u);  // nothing plays before the start
    ASSERT_EQ(ZoltRecCtrl(p, ZOLT_PB_CTRL_START, 0), 0);
    ASSERT_TRUE(r.Wait([&] { return r.frames.size() >= 25; }, 20s));
    EXPECT_EQ(decode_h264(video_of(r)), 25);
    for (int code : {ZOLT_PB_CTRL_PAUSE, ZOLT_PB_CTRL_RESUME, ZOLT_PB_CTRL_FAST, 7})
        EXPECT_EQ(ZoltRecCtrl(p, code, 1), 0) << code;
    EXPECT_EQ(ZoltRecCtrl(p, ZOLT_PB_CTRL_STOP, 0), 0);
    EXPECT_EQ(ZoltRecClose(p), ZOLT_ERR_HANDLE);
    EXPECT_TRUE(r.Has(ZOLT_EV_REC_START));
    ZoltLogout(h);
}
