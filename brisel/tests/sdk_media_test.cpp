// XML-family live video and playback over RTSP against the simulated device's own RTSP
// server (tools/vyrsim), which takes requests only in the device's forms and sends its
// private RTP header extension; the frames are decoded with libavcodec.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "base/byte_reader.h"
#include "base/testing/wait_until.h"
#include "digest_peer.h"
#include "rtp_forms.h"
#include "rtsp_play_client.h"
#include "rtsp_relay.h"
#include "rtsp_script_server.h"
#include "rtsp_tap.h"
#include "sdk_fixture.h"
#include "testing/test_clips.h"
#include "vx_stream_kwz.h"

using namespace sdktest;

namespace {

std::vector<testclips::Unit> g_units;  // 25 pictures of 320x240 at 25 fps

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

// Caller holds r.mu.
size_t count_locked(Recorder& r, bool audio) {
    size_t n = 0;
    for (auto& f : r.frames) n += (base::le32(f.data() + 8) == ZOLT_FRAME_AUDIO) == audio;
    return n;
}
std::vector<std::vector<uint8_t>> frames_of(Recorder& r, bool audio) {
    std::lock_guard<std::mutex> g(r.mu);
    std::vector<std::vector<uint8_t>> v;
    for (auto& f : r.frames)
        if ((base::le32(f.data() + 8) == ZOLT_FRAME_AUDIO) == audio) v.push_back(f);
    return v;
}
std::vector<std::vector<uint8_t>> video_of(Recorder& r) { return frames_of(r, false); }

// The header lines of a request the device received, "Name: value", Date left out (the
// client's writer adds one to every request).
std::vector<std::string> fields(const vyrsim::RtspRequest& r) {
    std::vector<std::string> out;
    for (auto& [k, v] : r.headers)
        if (k != "Date") out.push_back(k + ": " + v);
    return out;
}

// A plain TCP client for requests our client would never send.
struct RawRtsp {
    int fd = -1;
    explicit RawRtsp(int port) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~RawRtsp() {
        if (fd >= 0) close(fd);
    }
    // The status of the answer, 0 when the device closed the connection, -1 on time-out.
    int Ask(const std::string& request, std::string* answer = nullptr) {
        send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        std::string in;
        for (;;) {
            pollfd q{fd, POLLIN, 0};
            if (poll(&q, 1, 5000) <= 0) return -1;
            char buf[4096];
            ssize_t k = recv(fd, buf, sizeof buf, 0);
            if (k <= 0) return 0;
            in.append(buf, size_t(k));
            size_t end = in.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            size_t len = in.find("Content-Length: ");
            if (len != std::string::npos && len < end &&
                in.size() < end + 4 + size_t(atoi(in.c_str() + len + 16)))
                continue;
            if (answer) *answer = in;
            return atoi(in.c_str() + 9);
        }
    }
};

}  // namespace

class SdkMedia : public Sdk {
protected:
    static void SetUpTestSuite() {
        g_units = testclips::video_units(testclips::h264(320, 240));
        ASSERT_EQ(g_units.size(), 25u);
    }
    vyrsim::Options SimOptions() override {
        vyrsim::Options o;
        for (const auto& u : g_units) o.bin_video.push_back({u.data, u.key});
        o.bin_video_width = 320;
        o.bin_video_height = 240;
        Adjust(o);
        return o;
    }
    virtual void Adjust(vyrsim::Options&) {}
    std::string DeviceUrl(int channel, int level) const {
        return "rtsp://127.0.0.1:" + std::to_string(sim.options().rtsp_port) +
               vyrsim::rtsp_device_path(channel, level);
    }
    std::vector<vyrsim::RtspRequest> Requests(const char* method) {
        std::vector<vyrsim::RtspRequest> out;
        for (auto& r : sim.rtsp_requests())
            if (r.method == method) out.push_back(r);
        return out;
    }
    bool WaitRequests(const char* method, size_t n) {
        return base::testing::wait_until([&] { return Requests(method).size() >= n; });
    }
};

TEST_F(SdkMedia, LiveVideoOnTheCallersChannelDecodesToTheClip) {
    Recorder r;
    int h = Login(ZOLT_PROTOCOL_XML, &r);
    ASSERT_TRUE(r.WaitEvent(ZOLT_EV_LOGIN_OK));
    int out = 0;
    EXPECT_EQ(ZoltStreamOpen(h, 32, 0, 0, Recorder::OnFrame, &r, &out), 0);
    int s = ZoltStreamOpen(h, 3, 0, 0, Recorder::OnFrame, &r, &out);
    ASSERT_GT(s, 0);
    bool got = r.Wait([&] { return count_locked(r, false) >= 25; }, 20s);
    if (!got)
        for (auto& q : sim.rtsp_requests()) {
            fprintf(stderr, "%s %s -> %d\n", q.method.c_str(), q.uri.c_str(), q.status);
            for (auto& f : fields(q)) fprintf(stderr, "   %s\n", f.c_str());
        }
    ASSERT_TRUE(got) << r.frames.size();
    EXPECT_TRUE(r.WaitEvent(ZOLT_EV_STREAM_OPEN));
    EXPECT_EQ(sim.url_channels(), std::vector<int>{3});
    auto video = video_of(r);
    ASSERT_EQ(video.size(), 25u);
    const uint8_t* first = video[0].data();
    EXPECT_EQ(base::le32(first), ZOLT_FRAME_TAG);
    EXPECT_EQ(base::le32(first + 8), uint32_t(ZOLT_FRAME_I));
    EXPECT_EQ(base::le32(first + 12), uint32_t(ZOLT_ENC_H264));
    EXPECT_EQ(base::le16(first + 16), 320);
    EXPECT_EQ(base::le16(first + 18), 240);
    for (auto& f : video) EXPECT_EQ(base::le32(f.data() + 28) + 32, f.size());
    // 25 frames a second: the last frame is 960 ms after the first.
    const uint8_t* last = video.back().data();
    int64_t span = (int64_t(base::le32(last + 20)) - base::le32(first + 20)) * 1000000 +
                   int32_t(base::le32(last + 24)) - int32_t(base::le32(first + 24));
    EXPECT_NEAR(double(span), 960000.0, 25000.0);
    EXPECT_EQ(decode_h264(video), 25);
    // The live PLAY in the device's form.
    auto plays = Requests("PLAY");
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0].uri, DeviceUrl(3, 0));
    EXPECT_EQ(fields(plays[0]), (std::vector<std::string>{"CSeq: " + plays[0].header("CSeq"),
                                                          "Session: " + plays[0].header("Session"),
                                                          "Range: npt=0.000-0.000"}));
    // The stream control is one SET_PARAMETER on the session.
    EXPECT_EQ(ZoltStreamCtrl(s, 0, 0, 0), 0);
    ASSERT_TRUE(WaitRequests("SET_PARAMETER", 1));
    auto set = Requests("SET_PARAMETER")[0];
    EXPECT_EQ(set.status, 200);
    EXPECT_EQ(set.uri, DeviceUrl(3, 0));
    EXPECT_EQ(fields(set), (std::vector<std::string>{"CSeq: " + set.header("CSeq"),
                                                     "Session: " + plays[0].header("Session")}));
    EXPECT_EQ(sim.stats().rtsp_refused, 0);
    EXPECT_EQ(ZoltStreamClose(s), 0);
    EXPECT_TRUE(r.Has(ZOLT_EV_STREAM_CLOSE));
    ZoltLogout(h);
}

TEST_F(SdkMedia, TextOpenPlaysTheUrlGiven) {
    Recorder r;
    std::string params = "Protocol=0x20000004;URL=" + DeviceUrl(1, 1) + ";";
    int out = 0;
    int s = ZoltStreamOpenEx(params.c_str(), Recorder::OnFrame, &r, Recorder::OnEvent, &r, &out);
    ASSERT_GT(s, 0);
    ASSERT_TRUE(r.Wait([&] { return count_locked(r, false) >= 25; }, 20s));
    EXPECT_EQ(decode_h264(video_of(r)), 25);
    EXPECT_EQ(ZoltStreamClose(s), 0);
}

// Playback: nothing plays before the start; every control goes out in the device's form and
// is taken; the seek names the span's start plus the value, in UTC. After the clip the
// device's end frame ends the playback with progress 1 and the closing event.
TEST_F(SdkMedia, PlaybackControlsGoOutInTheDevicesForms) {
    Recorder r, ev;
    int h = Login(ZOLT_PROTOCOL_XML, &r);
    ASSERT_TRUE(r.WaitEvent(ZOLT_EV_LOGIN_OK));
    char url[128];
    ASSERT_EQ(ZoltGetRecPlayUrl(h, 1, 0, 0, url, sizeof url), 0);
    EXPECT_EQ(std::string(url), DeviceUrl(1, 0));
    EXPECT_EQ(ZoltGetRecPlayUrl(h, 32, 0, 0, url, sizeof url), -1);
    int out = 0;
    int p = ZoltRecOpen4Time(h, 0, 1, 0, "20261217120000", "20261217130000", 1, 0,
                             Recorder::OnFrame, &r, &out);
    ASSERT_GT(p, 0);
    ASSERT_TRUE(r.WaitEvent(ZOLT_EV_REC_OPEN));
    const std::string span_url =
        DeviceUrl(1, 0) + "/recordType=1&startTime=20261217120000&endTime=20261217130000";
    EXPECT_TRUE(Requests("PLAY").empty());  // nothing plays before the start
    ASSERT_EQ(ZoltRecCtrl(p, ZOLT_PB_CTRL_PAUSE, 0), 0);
    ASSERT_TRUE(WaitRequests("PAUSE", 1));
    struct Step {
        int code, value;
        std::vector<std::string> fields;  // after CSeq and Session
    } const steps[] = {
        {ZOLT_PB_CTRL_START, 0, {"Range: npt=0.000-0.000"}},
        {ZOLT_PB_CTRL_RESUME, 0, {"Scale: -1.0", "Range: npt=0.000-0.000"}},
        {ZOLT_PB_CTRL_FAST, 1, {"Scale: 16.0"}},
        {ZOLT_PB_CTRL_SLOW, 7, {"Scale: 0.2"}},   // 0.25 with one decimal
        {ZOLT_PB_CTRL_SPEED, 9, {"Scale: 0.1"}},  // 0.0625
        {ZOLT_PB_CTRL_SET_TIME, 90, {"Range: clock=20261217T120130.000Z-"}},
    };
    const std::string session = Requests("PAUSE")[0].header("Session");
    long long cseq = atoll(Requests("PAUSE")[0].header("CSeq").c_str());
    size_t n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.code);
        ASSERT_EQ(ZoltRecCtrl(p, step.code, step.value), 0);
        ASSERT_TRUE(WaitRequests("PLAY", ++n));
        vyrsim::RtspRequest play = Requests("PLAY").back();
        EXPECT_EQ(play.status, 200);
        EXPECT_EQ(play.uri, span_url);
        std::vector<std::string> want = {"CSeq: " + std::to_string(++cseq), "Session: " + session};
        want.insert(want.end(), step.fields.begin(), step.fields.end());
        EXPECT_EQ(fields(play), want);
    }
    EXPECT_EQ(sim.stats().rtsp_refused, 0);
    ASSERT_TRUE(r.Wait([&] { return count_locked(r, false) >= 25; }, 20s));
    EXPECT_EQ(decode_h264(video_of(r)), 25);
    // The end frame is not delivered: it ends the playback.
    ASSERT_TRUE(r.WaitEvent(ZOLT_EV_REC_CLOSE));
    EXPECT_EQ(video_of(r).size(), 25u);
    {
        std::lock_guard<std::mutex> g(r.mu);
        const Event* progress = nullptr;
        for (auto& e : r.events)
            if (e.type == ZOLT_EV_REC_PROGRESS) progress = &e;
        ASSERT_NE(progress, nullptr);
        float value = 0;
        ASSERT_EQ(progress->data.size(), sizeof value);
        memcpy(&value, progress->data.data(), sizeof value);
        EXPECT_EQ(value, 1.0f);
    }
    EXPECT_EQ(ZoltRecCtrl(p, ZOLT_PB_CTRL_STOP, 0), 0);
    EXPECT_EQ(ZoltRecClose(p), ZOLT_ERR_HANDLE);
    ZoltLogout(h);
}

// The simulated device takes requests only in its own forms: what it does not take is
// answered with its error status, or ends the connection when the request itself is broken.
TEST_F(SdkMedia, DeviceRefusesRequestsOutsideItsForms) {
    const std::string path = DeviceUrl(0, 0) +
                             "/recordType=1&startTime=20261217120000"
                             "&endTime=20261217130000";
    auto prepare = [&](RawRtsp& c, std::string* session) {
        std::string a;
        if (c.Ask("DESCRIBE " + path + " RTSP/1.0\r\nCSeq: 1\r\n\r\n") != 200) return false;
        if (c.Ask("SETUP " + path +
                      "/trackID=0 RTSP/1.0\r\nCSeq: 2\r\nTransport: "
                      "RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n",
                  &a) != 200)
            return false;
        size_t at = a.find("Session: ");
        *session = a.substr(at + 9, a.find(';', at) - at - 9);
        return true;
    };
    struct Case {
        const char* name;
        std::string fields;  // of a PLAY with CSeq 3 on the session
        int status;
    } const cases[] = {
        {"start", "Range: npt=0.000-0.000\r\n", 200},
        {"seek", "Range: clock=20261217T121500.000Z-\r\n", 200},
        {"seek before the span", "Range: clock=20261217T115959.000Z-\r\n", 457},
        {"seek to no date", "Range: clock=20261317T120000.000Z-\r\n", 457},
        {"npt seek", "Range: npt=10.000-\r\n", 457},
        {"clock in seconds", "Range: clock_utc=1797508800\r\n", 457},
        {"scale of two decimals", "Scale: 0.25\r\n", 400},
        {"scale with a seek", "Scale: 2.0\r\nRange: clock=20261217T121500.000Z-\r\n", 457},
        {"no scale nor range", "", 400},
        {"wrong session", "Session: 0\r\nRange: npt=0.000-0.000\r\n", 454},
        {"CSeq not rising", "CSEQ-AGAIN", 0},
        {"header without name", ": x\r\n", 0},
        {"bad version", "VERSION", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawRtsp raw(sim.options().rtsp_port);
        ASSERT_GE(raw.fd, 0);
        std::string session;
        ASSERT_TRUE(prepare(raw, &session));
        std::string req;
        if (c.fields == "CSEQ-AGAIN")
            req = "PLAY " + path + " RTSP/1.0\r\nCSeq: 2\r\nSession: " + session +
                  "\r\nRange: npt=0.000-0.000\r\n\r\n";
        else if (c.fields == "VERSION")
            req = "PLAY " + path + " RTSP/2.0\r\nCSeq: 3\r\nSession: " + session +
                  "\r\nRange: npt=0.000-0.000\r\n\r\n";
        else if (c.fields.rfind("Session:", 0) == 0)
            req = "PLAY " + path + " RTSP/1.0\r\nCSeq: 3\r\n" + c.fields + "\r\n";
        else
            req = "PLAY " + path + " RTSP/1.0\r\nCSeq: 3\r\nSession: " + session + "\r\n" +
                  c.fields + "\r\n";
        EXPECT_EQ(raw.Ask(req), c.status);
    }
    // A live stream takes the start only.
    RawRtsp live(sim.options().rtsp_port);
    std::string a;
    ASSERT_EQ(live.Ask("DESCRIBE " + DeviceUrl(0, 0) + " RTSP/1.0\r\nCSeq: 1\r\n\r\n"), 200);
    ASSERT_EQ(live.Ask("SETUP " + DeviceUrl(0, 0) +
                       "/trackID=0 RTSP/1.0\r\nCSeq: 2\r\n"
                       "Transport: RTP/AVP;unicast;client_port=5000-5001\r\n\r\n"),
              461);
    EXPECT_EQ(live.Ask("DESCRIBE " + DeviceUrl(9, 0) + " RTSP/1.0\r\nCSeq: 3\r\n\r\n"), 455);
    RawRtsp other(sim.options().rtsp_port);
    EXPECT_EQ(other.Ask("DESCRIBE " + DeviceUrl(9, 0) + " RTSP/1.0\r\nCSeq: 1\r\n\r\n"), 404);
}

namespace {

std::mutex g_log_mu;
std::vector<std::string> g_log;  // guarded by g_log_mu
void keep_line(const char* line) {
    std::lock_guard<std::mutex> g(g_log_mu);
    g_log.emplace_back(line);
}
bool logged(const char* text) {
    std::lock_guard<std::mutex> g(g_log_mu);
    for (auto& l : g_log)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace

class SdkMediaDevice : public SdkMedia {
protected:
    // The simulator again with other options (its ports taken anew).
    void Restart(const std::function<void(vyrsim::Options&)>& adjust) {
        sim.Stop();
        vyrsim::Options o = SimOptions();
        adjust(o);
        ASSERT_TRUE(sim.Start(o));
    }
    // Frames of a live stream of channel 0 until `done` holds (caller's lock held in it).
    void Play(Recorder& r, const std::function<bool()>& done) {
        int h = Login(ZOLT_PROTOCOL_XML, &r);
        ASSERT_TRUE(r.WaitEvent(ZOLT_EV_LOGIN_OK));
        int out = 0;
        int s = ZoltStreamOpen(h, 0, 0, 0, Recorder::OnFrame, &r, &out);
        ASSERT_GT(s, 0);
        EXPECT_TRUE(r.Wait(done, 20s));
        EXPECT_EQ(ZoltStreamClose(s), 0);
        ZoltLogout(h);
    }
};

// What the device's header extension says of a frame reaches the caller's frame header: its
// number, its kind and its size, which stands before the size in the stream's SPS.
TEST_F(SdkMediaDevice, ExtensionValuesReachTheFrameHeader) {
    Restart([](vyrsim::Options& o) {
        o.bin_video_width = 640;  // the SPS says 320x240
        o.bin_video_height = 480;
    });
    Recorder r;
    Play(r, [&] { return count_locked(r, false) >= 25 && count_locked(r, true) >= 5; });
    auto video = video_of(r);
    ASSERT_EQ(video.size(), 25u);
    for (uint32_t n = 0; n < video.size(); ++n) {
        SCOPED_TRACE(n);
        const uint8_t* h = video[n].data();
        EXPECT_EQ(base::le32(h + 4), n);
        EXPECT_EQ(base::le32(h + 8), uint32_t(g_units[n].key ? ZOLT_FRAME_I : ZOLT_FRAME_P));
        EXPECT_EQ(base::le16(h + 16), 640);
        EXPECT_EQ(base::le16(h + 18), 480);
    }
    auto audio = frames_of(r, true);
    for (uint32_t n = 0; n < audio.size(); ++n) {
        EXPECT_EQ(base::le32(audio[n].data() + 4), n);
        EXPECT_EQ(base::le32(audio[n].data() + 12), uint32_t(ZOLT_ENC_G711A));
        EXPECT_EQ(audio[n].size(), 32u + 160u);
    }
}

// A packet whose extension reaches past its end is dropped with a log line (the RTSP
// client's: its header does not fit it); its frame is lost (the framer drops a frame with a
// missing packet), the stream goes on, and what is delivered is whole.
TEST_F(SdkMediaDevice, MalformedExtensionDropsThePacketOnly) {
    Restart([](vyrsim::Options& o) {
        auto clip = o.bin_video;
        o.bin_video.insert(o.bin_video.end(), clip.begin(), clip.end());
        o.rtsp_bad_ext_frame = 5;
    });
    {
        std::lock_guard<std::mutex> g(g_log_mu);
        g_log.clear();
    }
    ZoltSetLogHook(keep_line);
    Recorder r;
    Play(r, [&] {
        for (auto& f : r.frames)
            if (base::le32(f.data() + 8) != ZOLT_FRAME_AUDIO && base::le32(f.data() + 4) == 49)
                return true;
        return false;
    });
    ZoltSetLogHook(nullptr);
    EXPECT_TRUE(logged("a packet dropped (shorter than its header"));
    auto video = video_of(r);
    std::vector<uint32_t> numbers;
    for (auto& f : video) {
        numbers.push_back(base::le32(f.data() + 4));
        EXPECT_EQ(base::le32(f.data() + 28) + 32, f.size());
    }
    std::vector<uint32_t> want;
    for (uint32_t n = 0; n < 50; ++n)
        if (n != 5) want.push_back(n);
    EXPECT_EQ(numbers, want);
}

// The audio kind: the static payload types, a dynamic one by its rtpmap, and the device's
// own frame header in the extension; audio the SDK has no kind for is not delivered.
TEST_F(SdkMediaDevice, AudioKindFromPayloadTypeRtpmapOrTheDevicesHeader) {
    struct Case {
        const char* name;
        int pt;
        const char* rtpmap;
        uint32_t header_enc;
        uint32_t want;  // 0: none delivered
    } const cases[] = {
        {"PCMA", 8, "", 0, ZOLT_ENC_G711A},
        {"PCMU", 0, "", 0, ZOLT_ENC_G711U},
        {"dynamic PCMU", 97, "PCMU/8000", 0, ZOLT_ENC_G711U},
        {"dynamic PCMA stereo", 97, "PCMA/8000/2", 0, ZOLT_ENC_G711A},
        {"device header", 8, "", ZOLT_ENC_G711U, ZOLT_ENC_G711U},
        {"unknown", 97, "G726-32/8000", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart([&](vyrsim::Options& o) {
            o.rtsp_audio_pt = c.pt;
            o.rtsp_audio_rtpmap = c.rtpmap;
            o.rtsp_audio_header_enc = c.header_enc;
        });
        Recorder r;
        Play(r, [&] {
            return count_locked(r, false) >= 25 && (!c.want || count_locked(r, true) >= 5);
        });
        auto audio = frames_of(r, true);
        if (!c.want) {
            EXPECT_TRUE(audio.empty());
            continue;
        }
        ASSERT_FALSE(audio.empty());
        for (auto& f : audio) {
            EXPECT_EQ(base::le32(f.data() + 12), c.want);
            EXPECT_EQ(base::le32(f.data() + 28), 160u);
        }
    }
}

// A device whose stream URL names a standard RTSP server: GStreamer's (tools/rtspserver,
// its clip of 50 pictures a second in a loop), seen through a tap on the one interleaved
// connection of each RTSP session. The server reads the devices' start range
// "npt=0.000-0.000" as RFC 2326 does, 0 to 0: it answers that range, says BYE and sends
// nothing. The stream opens again at once with "npt=0.000-" and plays on, with the server's
// sender reports on the odd channel between the media and the SDK's receiver reports back.
class SdkStandardServer : public SdkMedia {
protected:
    void SetUp() override {
        server_ = std::make_unique<rtsp_play::Server>(testclips::stream_clips(), "none",
                                                      std::vector<std::string>{"--loop"});
        ASSERT_GT(server_->port, 0);
        tap_ = std::make_unique<RtspTap>(server_->port);
        ASSERT_GT(tap_->port, 0);
        SdkMedia::SetUp();
    }
    void TearDown() override {
        SdkMedia::TearDown();
        tap_.reset();
        server_.reset();
    }
    void Adjust(vyrsim::Options& o) override {
        o.rtsp_base = "rtsp://127.0.0.1:" + std::to_string(tap_->port);
        o.rtsp_mount = "/h264";
    }
    std::unique_ptr<rtsp_play::Server> server_;
    std::unique_ptr<RtspTap> tap_;
};

TEST_F(SdkStandardServer, LiveVideoPlaysWithSenderReportsInterleaved) {
    Recorder r;
    int h = Login(ZOLT_PROTOCOL_XML, &r);
    ASSERT_TRUE(r.WaitEvent(ZOLT_EV_LOGIN_OK));
    int out = 0;
    int s = ZoltStreamOpen(h, 1, 0, 0, Recorder::OnFrame, &r, &out);
    ASSERT_GT(s, 0);
    auto playing = [&] {
        auto c = tap_->connections();
        return c.empty() ? RtspTap::Connection{} : c.back();
    };
    // GStreamer sends a sender report about every 5 s: the wait covers the first one
    // behind the media, however the machine is loaded.
    ASSERT_TRUE(r.Wait([&] { return count_locked(r, false) >= 100; }, 60s))
        << count_locked(r, false) << " frames";
    ASSERT_TRUE(base::testing::wait_until(
        [&] { return playing().sender_reports >= 1 && playing().receiver_reports >= 1; }, 60s))
        << playing().sender_reports << " sender reports, " << playing().receiver_reports
        << " receiver reports";
    auto video = video_of(r);
    EXPECT_GE(video.size(), 100u);
    const uint8_t* first = video[0].data();
    EXPECT_EQ(base::le32(first + 8), uint32_t(ZOLT_FRAME_I));
    EXPECT_EQ(base::le32(first + 12), uint32_t(ZOLT_ENC_H264));
    EXPECT_EQ(base::le16(first + 16), 320);
    EXPECT_EQ(base::le16(first + 18), 240);
    for (auto& f : video) EXPECT_EQ(base::le32(f.data() + 28) + 32, f.size());
    EXPECT_EQ(decode_h264(video), int(video.size()));
    EXPECT_EQ(ZoltStreamClose(s), 0);
    // GStreamer names itself in its answers: one session, its PLAY in the RFCs' form from the
    // start (the fallback from the devices' form is SdkNoStreamInTheDevicesForm's); the
    // caller saw one stream open and none fail.
    auto c = tap_->connections();
    ASSERT_EQ(c.size(), 1u);
    ASSERT_GE(c[0].requests.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(c[0].requests.begin(), c[0].requests.begin() + 3),
              (std::vector<std::string>{"DESCRIBE", "SETUP", "PLAY npt=0.000-"}));
    std::vector<int> opens;
    for (int t : r.Types())
        if (t == ZOLT_EV_STREAM_START || t == ZOLT_EV_STREAM_OPEN || t == ZOLT_EV_STREAM_FAIL)
            opens.push_back(t);
    EXPECT_EQ(opens, (std::vector<int>{ZOLT_EV_STREAM_START, ZOLT_EV_STREAM_OPEN}));
    ZoltLogout(h);
}

// A server that plays nothing of the open range either is not asked again at once, over and
// over: the stream falls silent and opens again after the silence limit (10 s, which this
// test waits through), still with the open range.
TEST_F(Sdk, AServerThatPlaysNothingOfTheOpenRangeIsLeftToTheSilenceRule) {
    using Clock = std::chrono::steady_clock;
    const std::vector<uint8_t> sr_bye = {0x80, 200, 0, 6, 0,    0,   0xBE, 0xEF, 0, 0, 0,    0,
                                         0,    0,   0, 0, 0,    0,   0,    0,    0, 0, 0,    0,
                                         0,    0,   0, 0, 0x81, 203, 0,    1,    0, 0, 0xBE, 0xEF};
    std::mutex m;
    std::vector<std::pair<Clock::time_point, std::string>> plays;  // guarded by m
    script_rtsp::Server server([&](const script_rtsp::Request& q) {
        script_rtsp::Answer a = script_rtsp::standard_answer(q);
        if (q.method == "PLAY") {
            a.headers.push_back("Range: npt=0-0");
            a.then_interleaved = {{1, sr_bye}};
            std::lock_guard<std::mutex> g(m);
            plays.emplace_back(Clock::now(), q.header("Range"));
        }
        return a;
    });
    auto count = [&] {
        std::lock_guard<std::mutex> g(m);
        return plays.size();
    };
    Recorder r;
    std::string params = "Protocol=0x20000004;URL=" + server.url() + ";";
    int out = 0;
    int s = ZoltStreamOpenEx(params.c_str(), Recorder::OnFrame, &r, Recorder::OnEvent, &r, &out);
    ASSERT_GT(s, 0);
    // A hang guard only: the silence limit is judged below.
    ASSERT_TRUE(base::testing::wait_until([&] { return count() >= 3; }, 60s)) << count();
    EXPECT_EQ(ZoltStreamClose(s), 0);
    std::lock_guard<std::mutex> g(m);
    EXPECT_EQ(plays[0].second, "npt=0.000-0.000");
    EXPECT_EQ(plays[1].second, "npt=0.000-");
    EXPECT_EQ(plays[2].second, "npt=0.000-");
    // The re-open's PLAY: the silence limit after the last one, then a DESCRIBE and a SETUP.
    const auto silent =
        std::chrono::duration_cast<std::chrono::milliseconds>(plays[2].first - plays[1].first);
    EXPECT_GE(silent, 9s);
    EXPECT_LE(silent, base::testing::pause_bound(10s));
    EXPECT_EQ(r.FrameCount(), 0u);
}

// The first live PLAY to a server whose answers name a standard server (its Server field)
// takes the RFCs' open range: such a server reads the devices' "npt=0.000-0.000" as 0 to 0
// (GStreamer's aborts on file media with sound). A device, named or not, gets its own form.
TEST_F(Sdk, AServerNamedAsAStandardOneGetsTheOpenRangeFirst) {
    struct Row {
        const char* server;  // "" for no Server field
        const char* range;
    };
    const Row rows[] = {
        {"GStreamer RTSP server", "npt=0.000-"},
        {"LIVE555 Streaming Media v2023.01.11", "npt=0.000-"},
        {"Lavf58.76.100", "npt=0.000-"},
        {"VLC/3.0.18 (LIVE555 Streaming Media v2016.11.28)", "npt=0.000-"},
        {"Wowza Streaming Engine 4.8.21", "npt=0.000-"},
        {"", "npt=0.000-0.000"},
        {"VyrCam/2.1", "npt=0.000-0.000"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.server);
        script_rtsp::Server server([&](const script_rtsp::Request& q) {
            script_rtsp::Answer a = script_rtsp::standard_answer(q);
            if (row.server[0]) a.headers.push_back(std::string("Server: ") + row.server);
            return a;
        });
        ASSERT_GT(server.port, 0);
        Recorder r;
        std::string params =
            "Protocol=" + std::to_string(ZOLT_PROTOCOL_XML) + ";URL=" + server.url() + ";";
        int out = 0;
        int s =
            ZoltStreamOpenEx(params.c_str(), Recorder::OnFrame, &r, Recorder::OnEvent, &r, &out);
        ASSERT_GT(s, 0);
        EXPECT_TRUE(server.wait_method("PLAY", 10000));
        EXPECT_EQ(ZoltStreamClose(s), 0);
        std::string first;
        for (const script_rtsp::Request& q : server.requests())
            if (q.method == "PLAY" && first.empty()) first = q.header("Range");
        EXPECT_EQ(first, row.range);
    }
}

// An XML live stream's credentials: a user name with a quote goes escaped and a server that
// checks the digest itself reads it back and plays (it got no credentials at all before). One
// no Authorization carries (a colon in a user name the server asks in Basic) is told once
// (ZOLT_EV_STREAM_FAIL) and the stream is not opened again: the server hears one DESCRIBE
// with the retry's pause (2 s, doubling) waited out twice. Before, it was opened again every
// 2 s for ever.
TEST_F(Sdk, AnXmlStreamSendsItsUserNameOrFailsOnceWhenItCannot) {
    struct Row {
        const char* name;
        const char* user;
        bool basic, plays;
    };
    const Row rows[] = {
        {"a quote in Digest", "ad\"min", false, true},
        {"a quote in Basic", "ad\"min", true, true},
        {"a colon in Basic", "ad:min", true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        digest_peer::Config config;
        config.basic = row.basic;
        config.user = row.user;
        config.password = "secret";
        digest_peer::Peer peer(config);
        std::atomic<int> describes{0};
        script_rtsp::Server server([&](const script_rtsp::Request& q) {
            if (q.method == "DESCRIBE") ++describes;
            const digest_peer::Verdict v = peer.check(q.method, q.uri, q.header("Authorization"));
            if (v == digest_peer::Verdict::kOk || q.method == "OPTIONS")
                return script_rtsp::standard_answer(q);
            script_rtsp::Answer a;
            a.status = 401;
            for (const std::string& f : peer.challenge(false))
                a.headers.push_back("WWW-Authenticate: " + f);
            return a;
        });
        ASSERT_GT(server.port, 0);
        Recorder r;
        std::string params = "Protocol=" + std::to_string(ZOLT_PROTOCOL_XML) +
                             ";URL=" + server.url() + ";UserName=" + row.user + ";Password=secret;";
        int out = 0;
        int s =
            ZoltStreamOpenEx(params.c_str(), Recorder::OnFrame, &r, Recorder::OnEvent, &r, &out);
        ASSERT_GT(s, 0);
        if (row.plays) {
            EXPECT_TRUE(server.wait_answered("PLAY", 10000, 1, 200)) << peer.last_refusal();
            EXPECT_GE(peer.authorised(), 3);
            EXPECT_EQ(peer.refused(), 0) << peer.last_refusal();
        } else {
            EXPECT_TRUE(r.WaitEvent(ZOLT_EV_STREAM_FAIL));
            const bool again = base::testing::wait_until(
                [&] { return describes.load() > 1; },
                std::chrono::milliseconds(3 * brisel::CVxStreamTcpKWZ::kRetryPauseMs));
            EXPECT_FALSE(again) << describes.load() << " DESCRIBEs";
            std::lock_guard<std::mutex> g(r.mu);
            int fails = 0;
            for (const Event& e : r.events) fails += e.type == ZOLT_EV_STREAM_FAIL;
            EXPECT_EQ(fails, 1);
        }
        EXPECT_EQ(ZoltStreamClose(s), 0);
    }
}

// A live server that reads the devices' start range as RFC 2326 does and plays nothing of it
// without a BYE: after its answer (a live source's "npt=now-", or "npt=0-0") it sends a
// sender report alone, or a single picture, and then nothing. Once the stream has been silent
// for the limit (10 s, which each row waits through), it opens again at once with the open
// range and plays: the caller sees one stream open and none fail, the server two sessions.
struct NoStream {
    const char* name;
    const char* range;  // of the answer to the devices' form
    bool one_picture;   // else a sender report alone
};

void PrintTo(const NoStream& c, std::ostream* out) { *out << c.name; }

class SdkNoStreamInTheDevicesForm : public Sdk, public testing::WithParamInterface<NoStream> {};

TEST_P(SdkNoStreamInTheDevicesForm, OpensAgainWithTheOpenRangeAndPlays) {
    const NoStream& c = GetParam();
    static const testclips::RtpCapture capture = testclips::rtp_capture(
        "brisel_no_stream/h264_4s", "-f lavfi -i testsrc=size=320x240:rate=25:duration=4",
        {"-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 25 -bf 0"});
    ASSERT_FALSE(capture.packets.empty());
    const std::vector<uint8_t> sr = {0x80, 200, 0, 6, 0, 0, 0xBE, 0xEF, 0, 0, 0, 0, 0, 0,
                                     0,    0,   0, 0, 0, 0, 0,    0,    0, 0, 0, 0, 0, 0};
    script_rtsp::Relay relay(capture, [&](const script_rtsp::Request& q) {
        std::optional<script_rtsp::Answer> a;
        if (q.method != "PLAY" || q.header("Range") != "npt=0.000-0.000") return a;
        a = script_rtsp::standard_answer(q);
        a->headers.push_back(std::string("Range: ") + c.range);
        if (!c.one_picture) a->then_interleaved = {{1, sr}};
        return a;
    });
    std::atomic<bool> fed{false};
    std::thread feeder([&] {
        if (c.one_picture) {
            // The packets of the first picture (one RTP time) and nothing after them.
            uint32_t first = 0;
            relay.play(
                [&](int media, size_t n, std::vector<uint8_t>& p) {
                    if (n == 0) first = base::be32(p.data() + 4);
                    return media == 0 && base::be32(p.data() + 4) == first;
                },
                60000, 1);
        }
        fed = relay.play(nullptr, 60000, 2);
    });
    Recorder r;
    std::string params =
        "Protocol=" + std::to_string(ZOLT_PROTOCOL_XML) + ";URL=" + relay.url() + ";";
    int out = 0;
    int s = ZoltStreamOpenEx(params.c_str(), Recorder::OnFrame, &r, Recorder::OnEvent, &r, &out);
    EXPECT_GT(s, 0);
    EXPECT_TRUE(r.Wait([&] { return count_locked(r, false) >= 40; }, 60s))
        << count_locked(r, false) << " frames";
    feeder.join();
    EXPECT_TRUE(fed);
    EXPECT_EQ(ZoltStreamClose(s), 0);
    std::vector<std::string> ranges;
    for (const script_rtsp::Request& q : relay.server.requests())
        if (q.method == "PLAY") ranges.push_back(q.header("Range"));
    EXPECT_EQ(ranges, (std::vector<std::string>{"npt=0.000-0.000", "npt=0.000-"}));
    std::vector<int> opens;
    for (int t : r.Types())
        if (t == ZOLT_EV_STREAM_START || t == ZOLT_EV_STREAM_OPEN || t == ZOLT_EV_STREAM_FAIL)
            opens.push_back(t);
    EXPECT_EQ(opens, (std::vector<int>{ZOLT_EV_STREAM_START, ZOLT_EV_STREAM_OPEN}));
}

INSTANTIATE_TEST_SUITE_P(Rows, SdkNoStreamInTheDevicesForm,
                         testing::Values(NoStream{"SenderReportAlone", "npt=now-", false},
                                         NoStream{"OnePicture", "npt=0-0", true}),
                         [](const testing::TestParamInfo<NoStream>& i) {
                             return std::string(i.param.name);
                         });

// Every RTP header form (rtp_forms.h: CSRC lists, an extension behind them, padding, other
// versions and a foreign SSRC beside the stream, a new SSRC mid-stream) gives the caller the
// frames of the plain stream, pictures and sound byte for byte.
TEST_F(Sdk, EveryRtpHeaderFormGivesTheFramesOfThePlainStream) {
    static const testclips::RtpCapture capture = testclips::rtp_capture(
        "brisel_forms/h264_pcma",
        "-f lavfi -i testsrc=size=320x240:rate=25:duration=2 "
        "-f lavfi -i sine=frequency=440:sample_rate=8000:samples_per_frame=160:duration=2",
        {"-map 0:v -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 25 -bf 0",
         "-map 1:a -c:a pcm_alaw"});
    ASSERT_FALSE(capture.packets.empty());
    // Stream 0 pictures, 1 sound; the time of a picture from its header's clock.
    auto run = [&](rtp_forms::Form form) {
        script_rtsp::Relay relay(capture);
        Recorder r;
        std::string params =
            "Protocol=" + std::to_string(ZOLT_PROTOCOL_XML) + ";URL=" + relay.url() + ";";
        int out = 0;
        int s =
            ZoltStreamOpenEx(params.c_str(), Recorder::OnFrame, &r, Recorder::OnEvent, &r, &out);
        EXPECT_GT(s, 0);
        rtp_forms::Rewriter rewrite(form);
        EXPECT_TRUE(relay.play_expanded(std::ref(rewrite), 20000));
        r.Wait([&] { return r.frames.size() >= 150; });
        EXPECT_EQ(ZoltStreamClose(s), 0);
        std::vector<rtp_forms::Frame> frames;
        std::lock_guard<std::mutex> g(r.mu);
        for (const auto& f : r.frames) {
            const uint32_t kind = base::le32(f.data() + 8);
            const uint32_t ms = base::le32(f.data() + 20) * 1000 + base::le32(f.data() + 24) / 1000;
            frames.push_back({kind == ZOLT_FRAME_AUDIO ? 1u : 0u, kind, ms, uint32_t(f.size()),
                              rtp_forms::digest(f.data() + 32, f.size() - 32)});
        }
        return frames;
    };
    const std::vector<rtp_forms::Frame> plain = run(rtp_forms::Form::kPlain);
    ASSERT_EQ(rtp_forms::count_frames(plain, 0), 50u);
    ASSERT_EQ(rtp_forms::count_frames(plain, 1), 100u);
    for (const rtp_forms::Row& row : rtp_forms::rows()) {
        SCOPED_TRACE(row.name);
        const std::vector<rtp_forms::Frame> got = run(row.form);
        EXPECT_EQ(got.size(), plain.size());
        for (uint32_t stream : {0u, 1u})
            EXPECT_EQ(rtp_forms::same_frames(got, plain, stream),
                      rtp_forms::count_frames(plain, stream))
                << "stream " << stream << ": the first frame that differs";
    }
}

// A log-in's live stream answers the device's RTSP challenge with the log-in's user and
// password (the device's URL names the log-in's host): forms of other cameras, a nonce that
// goes stale after two requests, checked by the device from its own digest. The SDK's streams
// opened without credentials, and such a device never played.
class SdkMediaAuth : public SdkMedia, public ::testing::WithParamInterface<const char*> {
protected:
    void Adjust(vyrsim::Options& o) override {
        for (const digest_peer::Row& row : digest_peer::rows())
            if (row.name == GetParam()) {
                digest_peer::Config c = row.config;
                c.user = "admin";
                c.password = "secret";  // the log-in's
                o.rtsp_auth = peer = std::make_shared<digest_peer::Peer>(c);
            }
    }
    std::shared_ptr<digest_peer::Peer> peer;
};

TEST_P(SdkMediaAuth, ALogInsStreamAnswersTheDevicesChallenge) {
    ASSERT_NE(peer, nullptr);
    Recorder r;
    int h = Login(ZOLT_PROTOCOL_XML, &r);
    ASSERT_TRUE(r.WaitEvent(ZOLT_EV_LOGIN_OK));
    int out = 0;
    int s = ZoltStreamOpen(h, 0, 0, 0, Recorder::OnFrame, &r, &out);
    ASSERT_GT(s, 0);
    EXPECT_TRUE(r.Wait([&] { return count_locked(r, false) >= 25; }, 20s))
        << count_locked(r, false) << " frames; " << peer->last_refusal();
    EXPECT_GE(peer->authorised(), 3);
    EXPECT_EQ(peer->refused(), 0) << peer->last_refusal();
    EXPECT_EQ(ZoltStreamClose(s), 0);
}

INSTANTIATE_TEST_SUITE_P(Forms, SdkMediaAuth,
                         ::testing::Values("NonceFirst", "Sha256QopOpaque",
                                           "StaleAfterTwoRequests"));
