// Media sessions against GStreamer's RTSP server (tools/rtspserver) on loopback: frames
// reach the owner whole, and a live session re-opens itself after the server comes back.
#include "vcx_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "../../../network/rtsp/tests/rtp_forms.h"
#include "../../../network/rtsp/tests/rtsp_play_client.h"
#include "../../../network/rtsp/tests/rtsp_relay.h"
#include "../../../network/rtsp/tests/rtsp_script_server.h"
#include "devsim.h"
#include "media_proxy.h"
#include "record_writer.h"
#include "rtp_stream.h"
#include "testing/test_clips.h"
#include "base/byte_reader.h"
#include "base/handle_table.h"
#include "base/testing/call_hook.h"
#include "base/testing/closed_port.h"
#include "base/testing/wait_until.h"

struct rtsp_session;

namespace {

// This program is linked with the RTSP session's open wrapped (CMakeLists.txt): a test may
// hold the open's return until the server has seen a request, as a loaded machine may.
base::testing::CallHook g_after_open;  // runs after the open, before it returns

}  // namespace

extern "C" int real_rtsp_session_open(
    rtsp_session* s, const char* url, int transport, const char* user,
    const char* password) __asm__("__real__Z17rtsp_session_openP12rtsp_sessionPKciS2_S2_");
extern "C" int wrapped_rtsp_session_open(
    rtsp_session* s, const char* url, int transport, const char* user,
    const char* password) __asm__("__wrap__Z17rtsp_session_openP12rtsp_sessionPKciS2_S2_");
extern "C" int wrapped_rtsp_session_open(rtsp_session* s, const char* url, int transport,
                                         const char* user, const char* password) {
    const int r = real_rtsp_session_open(s, url, transport, user, password);
    g_after_open.run();
    return r;
}

namespace {

using rtsp_play::Server;

std::string g_clips;

// The library may still run a callback that was under way when vcx_net_st_close returned (it
// never waits for its loop threads: a callback may close its own session), so an owner is
// found by handle, as the device library finds its streams. An owner that goes leaves the
// table and waits for a call of its handler still under way; a late frame of a closed session
// then reaches nothing (not the next case's owner on the same stack slot). No lock is held
// while the handler runs.
class OwnerRecord {
public:
    explicit OwnerRecord(std::function<void(vcx_conn_event*)> handler)
        : entry_(std::make_shared<Entry>()) {
        entry_->handler = std::move(handler);
        handle_ = table().add(0, entry_);
        rec = {reinterpret_cast<void*>(uintptr_t(handle_)), &route};
    }
    ~OwnerRecord() {
        table().remove(handle_, 0, true);
        std::unique_lock<std::mutex> l(entry_->m);
        entry_->gone = true;
        entry_->idle.wait(l, [&] { return entry_->busy == 0; });
    }
    OwnerRecord(const OwnerRecord&) = delete;
    OwnerRecord& operator=(const OwnerRecord&) = delete;

    vcx_stream_cb rec{};

private:
    struct Entry {
        std::function<void(vcx_conn_event*)> handler;
        std::mutex m;
        std::condition_variable idle;
        bool gone = false;  // m
        int busy = 0;       // m: calls of the handler under way
    };
    static void route(vcx_stream_cb* rec, vcx_conn_event* ev) {
        auto e = table().find(uint32_t(reinterpret_cast<uintptr_t>(rec->user)), 0, true);
        if (!e) return;
        {
            std::lock_guard<std::mutex> g(e->m);
            if (e->gone) return;
            ++e->busy;
        }
        e->handler(ev);
        {
            std::lock_guard<std::mutex> g(e->m);
            --e->busy;
        }
        e->idle.notify_all();
    }
    static base::HandleTable<Entry>& table() {
        static auto* t = new base::HandleTable<Entry>;
        return *t;
    }
    std::shared_ptr<Entry> entry_;
    uint32_t handle_ = 0;
};

struct Owner {
    std::mutex m;
    std::condition_variable cv;
    std::vector<uint32_t> events;  // ids in arrival order (frames collapsed below)
    int heads = 0, opened = 0, closes = 0, errors = 0, video = 0, bad_size = 0;
    uint16_t codec = 0;
    std::string sdp;                  // the description the last stream head carried
    std::function<void()> on_opened;  // run after OPENED is counted, without the lock
    // Last: it leaves the table before the members its handler touches go.
    OwnerRecord record{[this](vcx_conn_event* ev) {
        count(ev);
        if (ev->id == VCX_STREAM_OPENED && on_opened) on_opened();
    }};
    vcx_stream_cb& rec = record.rec;

    void count(vcx_conn_event* ev) {
        std::lock_guard<std::mutex> lock(m);
        if (ev->id == VCX_STREAM_HEAD) {
            ++heads;
            const auto* info = static_cast<const rtp_stream_info*>(ev->data);
            sdp.assign(info->sdp_text, strnlen(info->sdp_text, sizeof info->sdp_text));
        }
        if (ev->id == VCX_STREAM_ERR) ++errors;
        if (ev->id == VCX_STREAM_OPENED) ++opened;
        if (ev->id == VCX_STREAM_CLOSE) ++closes;
        if (ev->id == VCX_STREAM_FRAME) {
            auto* f = static_cast<_NET_DEV_MEDIA_FRAME*>(ev->data);
            if (f->frame_type >= NET_DEV_MEDIA_FRAME_TYPE_I &&
                f->frame_type <= NET_DEV_MEDIA_FRAME_TYPE_B) {
                ++video;
                codec = f->codec;
                if (f->width != 320 || f->height != 240 || f->length == 0) ++bad_size;
            }
        }
        if (events.empty() || events.back() != ev->id || ev->id != VCX_STREAM_FRAME)
            events.push_back(ev->id);
        cv.notify_all();
    }
    template <class F>
    bool wait(F&& ok, int ms = 10000) {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return ok(); });
    }
};

class VcxStream : public testing::Test {
protected:
    static void SetUpTestSuite() {
        g_clips = testclips::stream_clips();
        ASSERT_FALSE(g_clips.empty());
    }
    // A folder of its own holding one second of 48 kHz stereo AAC as aac.mkv (the shared
    // clips' AAC is 8 kHz mono); empty on failure.
    static std::string aac48_clips() {
        std::string path = testclips::clip("vcx_stream_aac48/aac.mkv",
                                           "-f lavfi -i sine=frequency=440:sample_rate=48000 "
                                           "-t 1 -ac 2 -c:a aac");
        return path.empty() ? path : path.substr(0, path.rfind('/'));
    }
    static std::string url(int port, const char* path) {
        return "rtsp://127.0.0.1:" + std::to_string(port) + "/" + path;
    }
    // Two seconds of H.264 from FFmpeg's RTP muxer: 50 frames, a key frame every 25.
    static const testclips::RtpCapture& ffmpeg_video() {
        static const testclips::RtpCapture capture = testclips::rtp_capture(
            "vcx_stream/h264_2s", "-f lavfi -i testsrc=size=320x240:rate=25:duration=2",
            {"-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 25 -bf 0"});
        return capture;
    }
};

uint32_t rtp_time(const std::vector<uint8_t>& p) { return base::be32(&p[4]); }

TEST_F(VcxStream, LiveSessionDeliversWholeFramesOverTcpAndUdp) {
    Server server(g_clips, "digest");
    ASSERT_GT(server.port, 0);
    // The media path prints nothing on the host program's standard output.
    testing::internal::CaptureStdout();
    struct {
        const char* path;
        int protocol;
        uint16_t codec;
    } cases[] = {{"h264", 0, NET_DEV_MEDIA_CODEC_H264}, {"h265", 1, NET_DEV_MEDIA_CODEC_H265}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.path);
        Owner o;
        vcx_stream* st = vcx_net_st_open(url(server.port, c.path).c_str(), c.protocol, "admin",
                                         "s3cret", &o.rec);
        ASSERT_NE(st, nullptr);
        EXPECT_TRUE(o.wait([&] { return o.video >= 25; })) << o.video;
        EXPECT_EQ(vcx_net_st_close(st), 0);
        std::lock_guard<std::mutex> lock(o.m);
        ASSERT_GE(o.events.size(), 3u);
        EXPECT_EQ(o.events[0], VCX_STREAM_HEAD);
        EXPECT_EQ(o.events[1], VCX_STREAM_OPENED);
        EXPECT_EQ(o.events[2], VCX_STREAM_FRAME);
        EXPECT_EQ(o.opened, 1);
        EXPECT_EQ(o.codec, c.codec);
        EXPECT_EQ(o.bad_size, 0);
    }
    EXPECT_EQ(vcx_stream_list_count(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// The media URL the client builds for a logged-in device plays through the device's
// media side.
TEST_F(VcxStream, DeviceMediaUrlPlays) {
    Server server(g_clips, "none");
    ASSERT_GT(server.port, 0);
    devsim::Device dev;
    ASSERT_GT(dev.start(), 0);
    devsim::MediaProxy media;
    ASSERT_GT(media.start(uint16_t(server.port), "h264"), 0);
    ASSERT_EQ(vcx_net_init(), 0);

    struct Login {
        std::mutex m;
        std::condition_variable cv;
        int result = 1;  // 1 until the log-in result arrives
    } login;
    void* user = &login;
    vcx_conn* conn = vcx_net_dev_login("127.0.0.1", dev.port(), "admin", "admin", 5, user,
                                       [](void** u, vcx_conn_event* ev) {
                                           auto* l = static_cast<Login*>(*u);
                                           std::lock_guard<std::mutex> lock(l->m);
                                           if (ev->id == 1) l->result = ev->error;
                                           l->cv.notify_all();
                                       });
    {
        std::unique_lock<std::mutex> lock(login.m);
        ASSERT_TRUE(
            login.cv.wait_for(lock, std::chrono::seconds(10), [&] { return login.result != 1; }));
        ASSERT_EQ(login.result, 0);
    }
    std::string url;
    vcx_url_req req{media.port(), 0, 0, 0, 0, 0, nullptr};
    vcx_req_cb got{0, &url, [](vcx_req_cb* rec, vcx_conn_event* ev) {
                       *static_cast<std::string*>(rec->user) =
                           std::string(static_cast<char*>(ev->data), ev->size);
                   }};
    ASSERT_EQ(vcx_net_dev_url_get(conn, &req, &got), 0);
    EXPECT_EQ(url.rfind("rtsp://127.0.0.1:" + std::to_string(media.port()) + "/0/0/0/", 0), 0u)
        << url;

    Owner o;
    vcx_stream* st = vcx_net_st_open(url.c_str(), 0, "", "", &o.rec);
    EXPECT_TRUE(o.wait([&] { return o.video >= 25; })) << o.video;
    EXPECT_EQ(vcx_net_st_close(st), 0);
    {
        std::lock_guard<std::mutex> lock(o.m);
        EXPECT_EQ(o.codec, NET_DEV_MEDIA_CODEC_H264);
        EXPECT_EQ(o.bad_size, 0);
    }
    vcx_net_logout(conn);
    vcx_net_uninit();
}

TEST_F(VcxStream, WrongPasswordNeverOpensAndCloseIsOnce) {
    Server server(g_clips, "digest");
    ASSERT_GT(server.port, 0);
    Owner o;
    vcx_stream* st = vcx_net_st_open(url(server.port, "h264").c_str(), 0, "admin", "wrong", &o.rec);
    ASSERT_NE(st, nullptr);
    EXPECT_FALSE(o.wait([&] { return o.heads + o.video > 0; }, 1500));
    {
        // The refusal reaches the owner, once for the open.
        std::lock_guard<std::mutex> lock(o.m);
        EXPECT_EQ(o.events, std::vector<uint32_t>{VCX_STREAM_ERR});
    }
    EXPECT_EQ(vcx_stream_list_count(), 1);
    st->refs.fetch_add(1);  // keep it for the second close
    EXPECT_EQ(vcx_net_st_close(st), 0);
    EXPECT_EQ(vcx_stream_list_count(), 0);
    EXPECT_EQ(vcx_net_st_close(st), 0);  // not listed: nothing happens
    // The RTSP context lets go of its reference once the client destroys its session.
    base::testing::wait_until([&] { return st->refs.load() <= 1; });
    EXPECT_EQ(st->refs.load(), 1) << "the second close must not drop a reference";
    vcx_stream_unref(st);
}

TEST_F(VcxStream, PlaybackSessionControls) {
    Server server(g_clips, "none");
    ASSERT_GT(server.port, 0);
    Owner o;
    EXPECT_EQ(vcx_net_rec_open(url(server.port, "h264").c_str(), "", "", &o.rec, 0), nullptr);
    vcx_stream* st = vcx_net_rec_open(url(server.port, "h264").c_str(), "", "", &o.rec, 1);
    ASSERT_NE(st, nullptr);
    EXPECT_TRUE(o.wait([&] { return o.video > 0; }));
    EXPECT_EQ(vcx_net_rec_ctl(st, 5, 0), -1);
    EXPECT_EQ(vcx_stream_list_count(), 0);  // playback is not watched by the timer
    EXPECT_EQ(vcx_net_rec_close(st), 0);
}

// Takes about 12 s: silence is reported after the 5 s time-out and the re-open comes
// about 5 s after that.
TEST_F(VcxStream, LiveSessionReopensAfterServerRestart) {
    // The number stays the test's while the server is away, so that nobody else answers there.
    const base::testing::ClosedPort held(base::testing::ClosedPort::Share::with_server);
    const int port = held.port();
    auto server = std::make_unique<Server>(
        g_clips, "none", std::vector<std::string>{"--port", std::to_string(port)});
    ASSERT_GT(port, 0);
    ASSERT_EQ(server->port, port);
    Owner o;
    vcx_stream* st = vcx_net_st_open(url(port, "h264").c_str(), 0, "", "", &o.rec);
    ASSERT_TRUE(o.wait([&] { return o.video >= 25; }));
    server.reset();
    EXPECT_TRUE(o.wait([&] { return o.closes >= 1; }, 8000));
    int before;
    {
        std::lock_guard<std::mutex> lock(o.m);
        before = o.video;
    }
    server = std::make_unique<Server>(g_clips, "none",
                                      std::vector<std::string>{"--port", std::to_string(port)});
    ASSERT_EQ(server->port, port);
    EXPECT_TRUE(o.wait([&] { return o.opened == 2 && o.video >= before + 25; }, 10000))
        << o.opened << " " << o.video;
    EXPECT_EQ(vcx_net_st_close(st), 0);
}

// Streams of audio alone are watched by their audio, and a server that answers each
// request slowly (here the whole open takes about 6 s, beyond the 5 s silence time-out)
// is given the time: the session opens on its first connection, and no close is reported
// before it opened. Each case takes about 7 s.
TEST_F(VcxStream, AudioOnlyAndSlowServersStayOnOneConnection) {
    struct Case {
        const char* name;
        int answer_delay_ms;
        int audio_ms;
    } const cases[] = {
        {"audio alone for 6.5 s", 0, 6500},
        {"answers after 2 s each", 2000, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script_rtsp::Server server([&](const script_rtsp::Request& r) {
            script_rtsp::Answer a = script_rtsp::standard_answer(r);
            if (r.method == "DESCRIBE")
                a.body =
                    "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=mic\r\nt=0 0\r\n"
                    "m=audio 0 RTP/AVP 8\r\na=control:trackID=1\r\n";
            if (r.method == "DESCRIBE" || r.method == "SETUP" || r.method == "PLAY")
                a.delay_ms = c.answer_delay_ms;
            return a;
        });
        ASSERT_GT(server.port, 0);
        Owner o;
        vcx_stream* st = vcx_net_st_open(url(server.port, "mic").c_str(), 0, "", "", &o.rec);
        ASSERT_TRUE(server.wait_method("PLAY", 10000));
        std::this_thread::sleep_for(std::chrono::milliseconds(c.answer_delay_ms + 100));
        // A-law, 20 ms a packet, 160 bytes of payload.
        for (int i = 0; i * 20 < c.audio_ms; ++i) {
            std::vector<uint8_t> p = {0x80, 0x08, static_cast<uint8_t>(i >> 8),
                                      static_cast<uint8_t>(i)};
            uint32_t ts = static_cast<uint32_t>(i) * 160;
            for (int k = 3; k >= 0; --k) p.push_back(static_cast<uint8_t>(ts >> (8 * k)));
            p.insert(p.end(), {0, 0, 0x12, 0x34});
            p.resize(12 + 160, 0xD5);
            server.send_interleaved(0, p);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(vcx_net_st_close(st), 0);
        std::lock_guard<std::mutex> lock(o.m);
        EXPECT_EQ(o.opened, 1);
        EXPECT_EQ(o.closes, 0);
        EXPECT_EQ(server.connections.load(), 1);
        ASSERT_GE(o.events.size(), 3u);
        EXPECT_EQ(o.events[0], VCX_STREAM_HEAD);
        EXPECT_EQ(o.events[1], VCX_STREAM_OPENED);
        EXPECT_EQ(o.events[2], VCX_STREAM_FRAME);
    }
}

// The owner may close its media session from the session's own events: from a frame (on
// an RTSP loop thread) and from the silence close (on the timer thread). About 6 s.
TEST_F(VcxStream, OwnerClosesFromItsEvents) {
    for (uint32_t close_on : {uint32_t(VCX_STREAM_FRAME), uint32_t(VCX_STREAM_CLOSE)}) {
        SCOPED_TRACE(close_on);
        script_rtsp::Server server([&](const script_rtsp::Request& r) {
            script_rtsp::Answer a = script_rtsp::standard_answer(r);
            if (r.method == "DESCRIBE")
                a.body =
                    "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=mic\r\nt=0 0\r\n"
                    "m=audio 0 RTP/AVP 0\r\na=control:trackID=1\r\n";
            return a;
        });
        struct Closer {
            uint32_t on;
            std::atomic<vcx_stream*> st{nullptr};
            std::atomic<int> closed{0};
            OwnerRecord record{[this](vcx_conn_event* ev) {
                vcx_stream* s = st.load();
                if (ev->id != on || !s || closed) return;
                closed = 1;
                EXPECT_EQ(vcx_net_st_close(s), 0);
                closed = 2;
            }};
            vcx_stream_cb& rec = record.rec;
        } closer{close_on};
        closer.st = vcx_net_st_open(url(server.port, "mic").c_str(), 0, "", "", &closer.rec);
        ASSERT_TRUE(server.wait_method("PLAY", 10000));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (int i = 0; i < 5; ++i) {
            std::vector<uint8_t> p = {0x80, 0x00, 0, static_cast<uint8_t>(i), 0, 0, 0, 0, 0,
                                      0,    0,    9};
            p.resize(12 + 160, 0xFF);
            server.send_interleaved(0, p);
        }
        // The silence close comes 5 s after the last frame; a loaded machine gets slack.
        for (int i = 0; i < 1500 && closer.closed != 2; ++i) usleep(10000);
        EXPECT_EQ(closer.closed.load(), 2);
        EXPECT_EQ(vcx_stream_list_count(), 0);
        // The RTSP session goes (with its TEARDOWN) and lets go of the media session.
        EXPECT_TRUE(server.wait_method("TEARDOWN"));
    }
}

// Payload type 26 without an rtpmap line is JPEG (its static assignment), not H.264.
TEST_F(VcxStream, StaticJpegPayloadTypeWithoutRtpmap) {
    script_rtsp::Server server([&](const script_rtsp::Request& r) {
        script_rtsp::Answer a = script_rtsp::standard_answer(r);
        if (r.method == "DESCRIBE")
            a.body =
                "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=cam\r\nt=0 0\r\n"
                "m=video 0 RTP/AVP 26\r\na=control:trackID=0\r\n";
        return a;
    });
    Owner o;
    vcx_stream* st = vcx_net_st_open(url(server.port, "cam").c_str(), 0, "", "", &o.rec);
    ASSERT_TRUE(server.wait_method("PLAY"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (uint16_t seq = 1; seq <= 3; ++seq) {
        // One whole 320x240 picture a packet: RFC 2435 header (type 1, Q 50), then scan bytes.
        std::vector<uint8_t> p = {
            0x80, 0x80 | 26, 0, static_cast<uint8_t>(seq), 0, 0, static_cast<uint8_t>(seq), 0, 0,
            0,    0,         7};
        p.insert(p.end(), {0, 0, 0, 0, 1, 50, 320 / 8, 240 / 8});
        p.resize(p.size() + 200, 0x55);
        server.send_interleaved(0, p);
    }
    EXPECT_TRUE(o.wait([&] { return o.video >= 3; }, 3000));
    EXPECT_EQ(vcx_net_st_close(st), 0);
    std::lock_guard<std::mutex> lock(o.m);
    EXPECT_EQ(o.codec, NET_DEV_MEDIA_CODEC_JPEG);
    EXPECT_EQ(o.bad_size, 0);
}

// A record session whose server stops answering ends with an error once the RTSP session
// time-out (here 2 s) passes, instead of waiting for ever. About 4 s.
TEST_F(VcxStream, RecordSessionTimesOutWhenTheServerStopsAnswering) {
    script_rtsp::Server server([&](const script_rtsp::Request& r) {
        script_rtsp::Answer a = script_rtsp::standard_answer(r, "5e55101d", "2");
        a.silent = r.method == "PLAY";
        return a;
    });
    Owner o;
    vcx_stream* st = vcx_net_rec_open(url(server.port, "rec").c_str(), "", "", &o.rec, 1);
    ASSERT_NE(st, nullptr);
    EXPECT_TRUE(o.wait(
        [&] {
            return std::find(o.events.begin(), o.events.end(), VCX_STREAM_ERR) != o.events.end();
        },
        6000));
    EXPECT_EQ(vcx_net_rec_close(st), 0);
}

// Parameter sets only in the SDP (as FFmpeg's packetiser and many H.265 cameras send
// them): every frame is handed out with its picture size, the first as a key frame.
TEST_F(VcxStream, ParameterSetsOnlyInTheSdp) {
    Server server(g_clips, "none");
    ASSERT_GT(server.port, 0);
    struct Case {
        const char* path;
        uint16_t codec;
    } const cases[] = {{"h264-sdp-sets", NET_DEV_MEDIA_CODEC_H264},
                       {"h265-sdp-sets", NET_DEV_MEDIA_CODEC_H265}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Owner o;
        vcx_stream* st = vcx_net_st_open(url(server.port, c.path).c_str(), 0, "", "", &o.rec);
        EXPECT_TRUE(o.wait([&] { return o.video >= 25; })) << o.video;
        EXPECT_EQ(vcx_net_st_close(st), 0);
        std::lock_guard<std::mutex> lock(o.m);
        EXPECT_EQ(o.codec, c.codec);
        EXPECT_EQ(o.bad_size, 0);
        EXPECT_EQ(o.opened, 1);
    }
}

// On loopback the server may answer DESCRIBE before the open returns: the test holds the
// open until the client asked for SETUP (which it does once it has read the description).
// The description is kept all the same: the owner's stream head carries it, and every frame
// has its picture size.
TEST_F(VcxStream, ADescriptionAnsweredBeforeTheOpenReturnsIsKept) {
    script_rtsp::Relay relay(ffmpeg_video());
    std::atomic<bool> held{false};
    g_after_open.set([&] { held = relay.server.wait_method("SETUP", 15000); });
    Owner o;
    vcx_stream* st = vcx_net_st_open(relay.url().c_str(), 0, "", "", &o.rec);
    g_after_open.set(nullptr);
    ASSERT_NE(st, nullptr);
    EXPECT_TRUE(held) << "the client asked for no SETUP while its open was held";
    EXPECT_TRUE(relay.play());
    EXPECT_TRUE(o.wait([&] { return o.video >= 50; })) << o.video;
    EXPECT_EQ(vcx_net_st_close(st), 0);
    std::lock_guard<std::mutex> lock(o.m);
    EXPECT_EQ(o.heads, 1);
    EXPECT_NE(o.sdp.find("m=video"), std::string::npos) << "[" << o.sdp << "]";
    EXPECT_NE(o.sdp.find("a=rtpmap:96 H264/90000"), std::string::npos) << "[" << o.sdp << "]";
    EXPECT_EQ(o.bad_size, 0);
    EXPECT_EQ(o.opened, 1);
}

// AAC from the SDP's configuration: 48 kHz stereo is labelled so in every ADTS header.
TEST_F(VcxStream, AacTakesItsConfigurationFromTheSdp) {
    const std::string clips = aac48_clips();
    ASSERT_FALSE(clips.empty());
    Server server(clips, "none");
    ASSERT_GT(server.port, 0);
    struct Audio {
        std::mutex m;
        std::condition_variable cv;
        int frames = 0, wrong = 0;
        OwnerRecord record{[this](vcx_conn_event* ev) {
            if (ev->id != VCX_STREAM_FRAME) return;
            auto* f = static_cast<_NET_DEV_MEDIA_FRAME*>(ev->data);
            if (f->frame_type != NET_DEV_MEDIA_FRAME_TYPE_AUDIO) return;
            std::lock_guard<std::mutex> lock(m);
            ++frames;
            const uint8_t* d = static_cast<const uint8_t*>(f->data);
            bool adts = f->length >= 7 && d[0] == 0xFF && (d[1] & 0xF0) == 0xF0;
            int index = adts ? (d[2] >> 2) & 0xF : -1;
            int channels = adts ? ((d[2] & 1) << 2) | (d[3] >> 6) : -1;
            if (index != 3 || channels != 2) ++wrong;
            cv.notify_all();
        }};
        vcx_stream_cb& rec = record.rec;
    } audio;
    vcx_stream* st = vcx_net_st_open(url(server.port, "aac").c_str(), 0, "", "", &audio.rec);
    {
        std::unique_lock<std::mutex> lock(audio.m);
        EXPECT_TRUE(
            audio.cv.wait_for(lock, std::chrono::seconds(10), [&] { return audio.frames >= 10; }));
    }
    EXPECT_EQ(vcx_net_st_close(st), 0);
    std::lock_guard<std::mutex> lock(audio.m);
    EXPECT_EQ(audio.wrong, 0);
}

// Streams as other servers send them keep every frame: an encoder that restarts under a
// new SSRC, numbering its packets and its clock anew (over TCP the channel, over UDP the
// server port that SETUP named, says it is the same stream), and a packetiser that
// leaves the marker bit out of some frames (such a frame ends where the next one's first
// packet follows in sequence).
TEST_F(VcxStream, EveryFrameOfAnFfmpegStreamThroughAnEditingRelay) {
    const testclips::RtpCapture& capture = ffmpeg_video();
    ASSERT_FALSE(capture.packets.empty());
    std::set<uint32_t> times;
    for (const auto& p : capture.packets)
        if (!p.rtcp) times.insert(rtp_time(p.data));
    const int frames = int(times.size());
    ASSERT_EQ(frames, 50);
    struct Case {
        const char* name;
        int protocol;  // 0 TCP, 1 UDP
        bool restart;
        bool unmarked;
    } const cases[] = {
        {"encoder restarts, TCP", 0, true, false},
        {"encoder restarts, UDP", 1, true, false},
        {"frames without their marker bit", 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script_rtsp::Relay relay(capture);
        Owner o;
        vcx_stream* st = vcx_net_st_open(relay.url().c_str(), c.protocol, "", "", &o.rec);
        int marked = 0;
        ASSERT_TRUE(relay.play([&](int, size_t, std::vector<uint8_t>& p) {
            // The first key frame (of several packets) and every third frame after it in the
            // first group of pictures. A frame that a frame without its marker leaves
            // waiting goes out one packet late (one call hands out one frame): the next key
            // frame's packets catch up, so that the last frame is not left waiting.
            if (c.unmarked && (p[1] & 0x80) && (++marked == 1 || marked % 3 == 0) && marked < 25)
                p[1] &= 0x7F;
            return true;
        }));
        if (c.restart) {
            // What the restarted encoder sends: the same pictures, renumbered.
            ASSERT_TRUE(relay.play([](int, size_t, std::vector<uint8_t>& p) {
                const uint16_t seq = uint16_t((p[2] << 8 | p[3]) + 12345);
                const uint32_t ts = rtp_time(p) + 987654;
                p[2] = uint8_t(seq >> 8);
                p[3] = uint8_t(seq);
                for (int i = 0; i < 4; ++i) {
                    p[size_t(4 + i)] = uint8_t(ts >> (24 - 8 * i));
                    p[size_t(8 + i)] = uint8_t(0x5EC0FFEEu >> (24 - 8 * i));
                }
                return true;
            }));
        }
        const int want = c.restart ? 2 * frames : frames;
        EXPECT_TRUE(o.wait([&] { return o.video >= want; })) << o.video;
        EXPECT_EQ(vcx_net_st_close(st), 0);
        std::lock_guard<std::mutex> lock(o.m);
        EXPECT_EQ(o.video, want);
        EXPECT_EQ(o.opened, 1);
        EXPECT_EQ(o.closes, 0);
        EXPECT_EQ(o.bad_size, 0);
    }
}

// Every RTP header form (rtp_forms.h: CSRC lists, an extension behind them, padding, other
// versions and a foreign SSRC beside the stream, a new SSRC mid-stream) gives the owner the
// frames of the plain stream, sound and pictures byte for byte: a CSRC word had made every
// picture garbage, padding went into the frames, and the packets beside the stream cut its
// frames short.
TEST_F(VcxStream, EveryRtpHeaderFormGivesTheFramesOfThePlainStream) {
    const testclips::RtpCapture capture = testclips::rtp_capture(
        "vcx_stream/forms_h264_pcma",
        "-f lavfi -i testsrc=size=320x240:rate=25:duration=2 "
        "-f lavfi -i sine=frequency=440:sample_rate=8000:samples_per_frame=160:duration=2",
        {"-map 0:v -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 25 -bf 0",
         "-map 1:a -c:a pcm_alaw"});
    ASSERT_FALSE(capture.packets.empty());
    struct Frames {
        std::mutex m;
        std::vector<rtp_forms::Frame> got;  // m
        OwnerRecord record{[this](vcx_conn_event* ev) {
            if (ev->id != VCX_STREAM_FRAME) return;
            auto* h = static_cast<_NET_DEV_MEDIA_FRAME*>(ev->data);
            std::lock_guard<std::mutex> lock(m);
            got.push_back({h->codec, h->frame_type, h->time_stamp, h->length,
                           rtp_forms::digest(h->data, h->length)});
        }};
        std::vector<rtp_forms::Frame> frames() {
            std::lock_guard<std::mutex> lock(m);
            return got;
        }
    };
    auto run = [&](rtp_forms::Form form) {
        script_rtsp::Relay relay(capture);
        Frames f;
        vcx_stream* st = vcx_net_st_open(relay.url().c_str(), 0, "", "", &f.record.rec);
        rtp_forms::Rewriter rewrite(form);
        EXPECT_TRUE(relay.play_expanded(std::ref(rewrite)));
        // All 50 pictures and 100 blocks of sound, or what came of them.
        base::testing::wait_until([&] { return f.frames().size() >= 150; });
        EXPECT_EQ(vcx_net_st_close(st), 0);
        return f.frames();
    };
    const std::vector<rtp_forms::Frame> plain = run(rtp_forms::Form::kPlain);
    ASSERT_EQ(rtp_forms::count_frames(plain, NET_DEV_MEDIA_CODEC_H264), 50u);
    ASSERT_EQ(rtp_forms::count_frames(plain, NET_DEV_MEDIA_CODEC_G711A), 100u);
    for (const rtp_forms::Row& row : rtp_forms::rows()) {
        SCOPED_TRACE(row.name);
        const std::vector<rtp_forms::Frame> got = run(row.form);
        EXPECT_EQ(got.size(), plain.size());
        for (uint32_t codec : {NET_DEV_MEDIA_CODEC_H264, NET_DEV_MEDIA_CODEC_G711A})
            EXPECT_EQ(rtp_forms::same_frames(got, plain, codec),
                      rtp_forms::count_frames(plain, codec))
                << "codec " << codec << ": the first frame that differs";
    }
}

// A server that answers 404 without CSeq while its stream loads: the refusal reaches the
// owner and the session is opened again on the usual cadence, then plays. About 6 s: the
// second open comes 5 s after the refusal.
TEST_F(VcxStream, StreamStillLoadingIsOpenedAgainAfterA404WithoutCSeq) {
    std::atomic<int> describes{0};
    script_rtsp::Relay relay(
        ffmpeg_video(), [&](const script_rtsp::Request& r) -> std::optional<script_rtsp::Answer> {
            if (r.method != "DESCRIBE" || describes++ > 0) return std::nullopt;
            script_rtsp::Answer a;
            a.status = 404;
            a.with_cseq = false;
            return a;
        });
    Owner o;
    vcx_stream* st = vcx_net_st_open(relay.url().c_str(), 0, "", "", &o.rec);
    EXPECT_TRUE(o.wait([&] { return o.errors == 1; }, 3000));
    ASSERT_TRUE(relay.play(nullptr, 15000));
    EXPECT_TRUE(o.wait([&] { return o.video >= 50; })) << o.video;
    EXPECT_EQ(vcx_net_st_close(st), 0);
    EXPECT_EQ(describes.load(), 2);
    EXPECT_EQ(relay.server.connections.load(), 2);
    std::lock_guard<std::mutex> lock(o.m);
    EXPECT_EQ(o.opened, 1);
}

// A first frame that comes long after the open (a slow camera: its 4.5 s are spent as 45
// steps of the session timer, within the 5 s a PLAY's answer may wait for its first frame)
// opens the session, and no CLOSE follows at once, though the timer's next step comes while
// OPENED is delivered.
TEST_F(VcxStream, LateFirstFrameOpensWithoutAClose) {
    script_rtsp::Relay relay(ffmpeg_video());
    Owner o;
    o.on_opened = [] { vcx_stream_timer_step(); };
    vcx_stream* st = vcx_net_st_open(relay.url().c_str(), 0, "", "", &o.rec);
    ASSERT_TRUE(relay.server.wait_method("PLAY"));
    for (int i = 0; i < 45; ++i) vcx_stream_timer_step();
    ASSERT_TRUE(relay.play());
    EXPECT_TRUE(o.wait([&] { return o.video >= 50; })) << o.video;
    EXPECT_EQ(vcx_net_st_close(st), 0);
    std::lock_guard<std::mutex> lock(o.m);
    EXPECT_EQ(o.opened, 1);
    EXPECT_EQ(o.closes, 0);
}

// The owner is told the codec and channels of the sound its rtpmap names (FFmpeg's
// packetiser gives G.711 a dynamic type for stereo, or when told one): such sound was said to
// be AAC. The static type without rtpmap stays as it was. Sound of an encoding the frame
// header has no codec for (MP4A-LATM, Opus, G.726, G.722, L16, MPEG audio, Speex) is not
// passed on at all (it was passed on as AAC); the pictures play.
TEST_F(VcxStream, SoundIsTheCodecItsRtpmapNames) {
    constexpr uint16_t kNone = 0xFFFF;
    struct Case {
        const char* name;
        const char* audio;  // FFmpeg's options for the sound's output
        uint16_t codec;     // kNone: no sound reaches the owner
        int channels;
    } const cases[] = {
        {"pcma-dynamic-mono", "-ar 8000 -c:a pcm_alaw -ac 1 -payload_type 97",
         NET_DEV_MEDIA_CODEC_G711A, 1},
        {"pcma-stereo", "-ar 8000 -c:a pcm_alaw -ac 2", NET_DEV_MEDIA_CODEC_G711A, 2},
        {"pcmu-stereo", "-ar 8000 -c:a pcm_mulaw -ac 2", NET_DEV_MEDIA_CODEC_G711U, 2},
        {"pcma-static", "-ar 8000 -c:a pcm_alaw -ac 1", NET_DEV_MEDIA_CODEC_G711A, 1},
        {"pcmu-static", "-ar 8000 -c:a pcm_mulaw -ac 1", NET_DEV_MEDIA_CODEC_G711U, 1},
        {"aac-mpeg4-generic", "-ar 8000 -c:a aac -ac 1", NET_DEV_MEDIA_CODEC_AAC, 1},
        {"aac-latm", "-ar 8000 -c:a aac -ac 1 -rtpflags latm", kNone, 0},
        {"opus", "-ar 48000 -c:a libopus -ac 1", kNone, 0},
        {"g726", "-ar 8000 -c:a g726 -b:a 32k -ac 1", kNone, 0},
        {"g722-static", "-ar 16000 -c:a g722 -ac 1", kNone, 0},
        {"l16", "-ar 8000 -c:a pcm_s16be -ac 1", kNone, 0},
        {"mpeg-audio-static", "-ar 16000 -c:a mp2 -ac 1", kNone, 0},
        {"speex", "-ar 8000 -c:a libspeex -ac 1", kNone, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script_rtsp::Relay relay(testclips::rtp_capture(
            std::string("vcx_stream/sound-") + c.name,
            "-f lavfi -i testsrc=size=160x120:rate=25:duration=1 "
            "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1",
            {"-map 0:v -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 25 -bf 0",
             std::string("-map 1:a ") + c.audio}));
        struct Sound {
            std::mutex m;
            std::condition_variable cv;
            int pictures = 0;                              // m
            std::vector<std::pair<uint16_t, int>> frames;  // m: codec and channels
            OwnerRecord record{[this](vcx_conn_event* ev) {
                if (ev->id != VCX_STREAM_FRAME) return;
                auto* h = static_cast<_NET_DEV_MEDIA_FRAME*>(ev->data);
                std::lock_guard<std::mutex> lock(m);
                if (h->frame_type == NET_DEV_MEDIA_FRAME_TYPE_AUDIO)
                    frames.emplace_back(h->codec, media_frame_audio_channels(*h));
                else
                    ++pictures;
                cv.notify_all();
            }};
        } sound;
        vcx_stream* st = vcx_net_st_open(relay.url().c_str(), 0, "", "", &sound.record.rec);
        ASSERT_TRUE(relay.play());
        {
            // Every picture; the sound of the second came beside them.
            std::unique_lock<std::mutex> lock(sound.m);
            EXPECT_TRUE(sound.cv.wait_for(lock, std::chrono::seconds(20),
                                          [&] {
                                              return sound.pictures >= 25 &&
                                                     (c.codec == kNone || sound.frames.size() >= 5);
                                          }))
                << sound.pictures << " pictures, " << sound.frames.size() << " sound frames";
            if (c.codec == kNone) {
                EXPECT_TRUE(sound.frames.empty()) << "told as codec " << sound.frames[0].first;
            } else if (!sound.frames.empty()) {
                EXPECT_EQ(std::count(sound.frames.begin(), sound.frames.end(),
                                     std::make_pair(c.codec, c.channels)),
                          long(sound.frames.size()))
                    << "the first: codec " << sound.frames[0].first << ", channels "
                    << sound.frames[0].second;
            }
        }
        EXPECT_EQ(vcx_net_st_close(st), 0);
    }
}

// The server's RTP-Info puts a session's streams on one clock: frame times count from each
// stream's RTP time at the start of the play range (here video 500 ms and AAC 200 ms before
// their first packets), so they compare across the streams. An RTP-Info that leaves a
// stream out is not taken. Without it the sender reports tie the clocks: times count from
// 10 s before the session's first report, so the first frames' times differ as their
// instants in the reports do. A stream without either starts 10 s into the session's clock
// with its first packet, as FFmpeg's receiver puts every such stream's first packet at one
// instant (its own times had been taken, and the sound of a camera that sends reports for
// its video alone was not placed against the pictures).
TEST_F(VcxStream, RtpInfoOrSenderReportsPutTheStreamsOnOneClock) {
    const testclips::RtpCapture capture = testclips::rtp_capture(
        "vcx_stream/rtp_info_reports",
        "-f lavfi -i testsrc=size=320x240:rate=25:duration=1 "
        "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1",
        {"-map 0:v -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 25 -bf 0",
         "-map 1:a -c:a aac -ar 48000 -ac 2"});
    ASSERT_FALSE(capture.packets.empty());
    const double rate[2] = {90000, 48000};
    uint32_t first[2] = {0, 0};
    // Each stream's first sender report: its NTP time (s) and RTP time.
    double report_s[2] = {-1, -1};
    uint32_t report_rtp[2] = {0, 0};
    for (int media : {0, 1}) {
        for (const auto& p : capture.packets)
            if (p.media == media && !p.rtcp) {
                first[media] = rtp_time(p.data);
                break;
            }
        for (const auto& p : capture.packets)
            if (p.media == media && p.rtcp && p.data.size() >= 20 && p.data[1] == 200) {
                report_s[media] = base::be32(&p.data[8]) + base::be32(&p.data[12]) / 4294967296.0;
                report_rtp[media] = base::be32(&p.data[16]);
                break;
            }
    }
    ASSERT_GE(report_s[0], 0);
    ASSERT_GE(report_s[1], 0);
    // Where the first packets lie on the reports' clock (s): their times must differ so.
    double on_reports[2];
    for (int m : {0, 1}) on_reports[m] = report_s[m] + int32_t(first[m] - report_rtp[m]) / rate[m];
    const int32_t tied_ms = int32_t(std::lround((on_reports[1] - on_reports[0]) * 1000));
    enum Info { kNone, kBoth, kVideoOnly };
    enum Reports { kNoReports, kAllReports, kVideoReports, kAudioReports, kLateReports };
    // The capture with only the given media's sender reports.
    auto reports_of = [&](std::initializer_list<int> media) {
        testclips::RtpCapture c = capture;
        c.packets.clear();
        for (const auto& p : capture.packets)
            if (!p.rtcp || std::find(media.begin(), media.end(), p.media) != media.end())
                c.packets.push_back(p);
        return c;
    };
    // Each stream's first report half a second later by both its times, sent with its first
    // packet at or after it (a server that reports only after a while), and which stream's
    // comes first, and the last packet's RTP time of each (of its last AAC unit).
    testclips::RtpCapture late = reports_of({});
    int late_first = -1;
    uint32_t last_ts[2] = {0, 0};
    for (int m : {0, 1}) {
        std::vector<uint8_t> r;
        for (const auto& p : capture.packets)
            if (p.media == m && p.rtcp && p.data.size() >= 28 && p.data[1] == 200 && r.empty())
                r = p.data;
        ASSERT_FALSE(r.empty());
        const uint64_t ntp =
            (uint64_t{base::be32(&r[8])} << 32 | base::be32(&r[12])) + (uint64_t{1} << 31);
        base::put_be32(&r[8], uint32_t(ntp >> 32));
        base::put_be32(&r[12], uint32_t(ntp));
        base::put_be32(&r[16], base::be32(&r[16]) + uint32_t(rate[m] / 2));
        auto at = std::find_if(late.packets.begin(), late.packets.end(), [&](const auto& p) {
            return p.media == m && int32_t(rtp_time(p.data) - base::be32(&r[16])) >= 0;
        });
        ASSERT_NE(at, late.packets.end());
        late.packets.insert(at, {m, r, true});
    }
    for (const auto& p : late.packets) {
        if (p.rtcp && late_first < 0) late_first = p.media;
        if (p.rtcp) continue;
        last_ts[p.media] = rtp_time(p.data);
        if (p.media == 1) last_ts[1] += 1024 * (base::be16(&p.data[12]) / 16 - 1);
    }
    const testclips::RtpCapture sent[] = {reports_of({}), capture, reports_of({0}), reports_of({1}),
                                          late};
    // Where a stream's first packet lies from its first report, when that report is the
    // session's first (ms): the report lies 10 s into the session's clock.
    auto from_report = [&](int m) {
        return 10000 + std::lround(int32_t(first[m] - report_rtp[m]) * 1000 / rate[m]);
    };
    // The audio's first packet.
    std::vector<uint8_t> audio_packet;
    for (const auto& p : capture.packets)
        if (p.media == 1 && !p.rtcp && audio_packet.empty()) audio_packet = p.data;
    // The video's first sender report, as the interleaved packet it came in.
    std::vector<uint8_t> video_report;
    for (const auto& p : capture.packets)
        if (p.media == 0 && p.rtcp && p.data.size() >= 20 && p.data[1] == 200) {
            video_report = p.data;
            break;
        }
    struct Case {
        const char* what;
        Info info;
        Reports reports;    // the streams whose sender reports the server sends
        bool report_first;  // a sender report comes before the PLAY's answer
        bool packet_first;  // and an audio packet
    } const cases[] = {
        {"RTP-Info names both", kBoth, kAllReports, false, false},
        {"RTP-Info names both, a sender report before it", kBoth, kAllReports, true, false},
        {"RTP-Info names both, a sender report and a packet before it", kBoth, kAllReports, true,
         true},
        {"RTP-Info leaves the audio out, sender reports", kVideoOnly, kAllReports, false, false},
        {"no RTP-Info, sender reports", kNone, kAllReports, false, false},
        {"no RTP-Info, sender reports of the video", kNone, kVideoReports, false, false},
        {"no RTP-Info, sender reports of the audio", kNone, kAudioReports, false, false},
        {"RTP-Info leaves the audio out, no sender reports", kVideoOnly, kNoReports, false, false},
        {"no RTP-Info, no sender reports", kNone, kNoReports, false, false},
        {"no RTP-Info, sender reports from 0.5 s on", kNone, kLateReports, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string url;
        script_rtsp::Relay relay(
            sent[c.reports],
            [&](const script_rtsp::Request& r) -> std::optional<script_rtsp::Answer> {
                if (r.method != "PLAY" || c.info == kNone) return std::nullopt;
                script_rtsp::Answer a = script_rtsp::standard_answer(r);
                std::string info = "RTP-Info: url=" + url + "/trackID=0;seq=0;rtptime=" +
                                   std::to_string(first[0] - 90 * 500);
                if (c.info == kBoth)
                    info += ",url=" + url +
                            "/trackID=1;seq=0;rtptime=" + std::to_string(first[1] - 48 * 200);
                a.headers.push_back(info);
                // On the video's RTCP channel (its RTP channel is 0: the first SETUP's).
                if (c.report_first) a.first_interleaved.push_back({1, video_report});
                // On the audio's RTP channel (the second SETUP's).
                if (c.packet_first) a.first_interleaved.push_back({2, audio_packet});
                return a;
            });
        url = relay.url();
        struct Firsts {
            std::mutex m;
            std::condition_variable cv;
            std::optional<uint32_t> at[2];  // m: the first video and audio frame's time
            uint32_t last[2] = {0, 0};      // m: the last's
            OwnerRecord record{[this](vcx_conn_event* ev) {
                if (ev->id != VCX_STREAM_FRAME) return;
                auto* h = static_cast<_NET_DEV_MEDIA_FRAME*>(ev->data);
                std::lock_guard<std::mutex> lock(m);
                const bool audio = h->frame_type == NET_DEV_MEDIA_FRAME_TYPE_AUDIO;
                if (!at[audio]) at[audio] = h->time_stamp;
                last[audio] = h->time_stamp;
                cv.notify_all();
            }};
            vcx_stream_cb& rec = record.rec;
        } firsts;
        vcx_stream* st = vcx_net_st_open(relay.url().c_str(), 0, "", "", &firsts.rec);
        ASSERT_TRUE(relay.play());
        {
            std::unique_lock<std::mutex> lock(firsts.m);
            ASSERT_TRUE(firsts.cv.wait_for(lock, std::chrono::seconds(20),
                                           [&] { return firsts.at[0] && firsts.at[1]; }));
            const uint32_t video = *firsts.at[0], audio = *firsts.at[1];
            if (c.info == kBoth) {
                EXPECT_EQ(video, 500u);
                // The audio packet before the answer is placed as the first packets are; the
                // stream goes on by the answer's RTP-Info (its last unit shows it).
                if (!c.packet_first) {
                    EXPECT_EQ(audio, 200u);
                }
                const uint32_t last_audio =
                    200 + uint32_t(uint64_t(last_ts[1] - first[1]) * 1000 / 48000);
                EXPECT_TRUE(firsts.cv.wait_for(lock, std::chrono::seconds(20),
                                               [&] { return firsts.last[1] == last_audio; }))
                    << firsts.last[1] << " for " << last_audio;
            } else if (c.reports == kLateReports) {
                // Both at 10 s by their first packets; the stream whose report came first
                // keeps its times as they ran, the other is put where the reports say.
                EXPECT_EQ(video, 10000u);
                EXPECT_EQ(audio, 10000u);
                const int a = late_first, b = 1 - late_first;
                auto ms = [&](int m, uint32_t ts) {
                    return uint32_t(uint64_t(ts - first[m]) * 1000 / uint64_t(rate[m]));
                };
                auto on_clock = [&](int m, uint32_t ts) {
                    return report_s[m] + int32_t(ts - report_rtp[m]) / rate[m];
                };
                ASSERT_TRUE(
                    firsts.cv.wait_for(lock, std::chrono::seconds(20),
                                       [&] { return firsts.last[a] == 10000 + ms(a, last_ts[a]); }))
                    << firsts.last[a] << " for " << 10000 + ms(a, last_ts[a]);
                ASSERT_TRUE(firsts.cv.wait_for(
                    lock, std::chrono::seconds(20),
                    [&] {
                        return std::abs(int32_t(firsts.last[b] - firsts.last[a]) -
                                        (on_clock(b, last_ts[b]) - on_clock(a, last_ts[a])) *
                                            1000) <= 2;
                    }))
                    << int32_t(firsts.last[b] - firsts.last[a]) << " for "
                    << (on_clock(b, last_ts[b]) - on_clock(a, last_ts[a])) * 1000;
            } else if (c.reports != kAllReports) {
                // A stream without reports at 10 s with its first packet, one with them
                // by its report, the session's first.
                EXPECT_NEAR(video, c.reports == kVideoReports ? from_report(0) : 10000, 1);
                EXPECT_NEAR(audio, c.reports == kAudioReports ? from_report(1) : 10000, 1);
            } else {
                // 10 s after the first report's instant (the shared clock starts 10 s
                // before it), within a second, and apart as the reports say.
                EXPECT_GT(video, 9000u);
                EXPECT_LT(video, 11000u);
                EXPECT_NEAR(double(int32_t(audio - video)), double(tied_ms), 2.0);
            }
        }
        EXPECT_EQ(vcx_net_st_close(st), 0);
    }
}

// A recording of a stream that loses packets keeps its audio in step with its video: 2 %
// of the packets lost over 30 s (G.711 in 20 ms packets; AAC in FFmpeg's packets of
// several frames) leave the audio as long as the video. The streams are relayed as fast
// as the session takes them: a few seconds each.
TEST_F(VcxStream, RecordingOfALossyStreamKeepsAudioInStepWithVideo) {
    struct Case {
        const char* name;
        const char* audio_in;
        const char* audio_out;
        uint32_t rate;
    } const cases[] = {
        {"g711", "sine=frequency=440:sample_rate=8000:samples_per_frame=160:duration=30",
         "-map 1:a -c:a pcm_alaw -ar 8000 -ac 1", 8000},
        {"aac", "sine=frequency=440:sample_rate=48000:duration=30",
         "-map 1:a -c:a aac -ar 48000 -ac 2", 48000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testclips::RtpCapture capture = testclips::rtp_capture(
            std::string("vcx_stream/lossy_") + c.name,
            std::string("-f lavfi -i testsrc=size=320x240:rate=15:duration=30 -f lavfi -i ") +
                c.audio_in,
            {"-map 0:v -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 15 -bf 0", c.audio_out});
        ASSERT_FALSE(capture.packets.empty());
        // The frames the recording must have seen last: the last packets are never lost. An
        // AAC packet's last unit is 1024 samples a unit after its time (AU headers of 16 bits).
        // Without sender reports each stream's first packet is 10 s into the session's clock.
        std::vector<size_t> total(2, 0);
        uint32_t last_ms[2] = {0, 0};
        std::optional<uint32_t> first[2];
        for (const auto& p : capture.packets) {
            if (p.rtcp) continue;
            ++total[size_t(p.media)];
            uint32_t ts = rtp_time(p.data);
            if (!first[p.media]) first[p.media] = ts;
            if (p.media == 1 && std::string(c.name) == "aac" && p.data.size() > 14)
                ts += 1024 * (base::be16(&p.data[12]) / 16 - 1);
            last_ms[p.media] = 10000 + uint32_t(uint64_t(ts - *first[p.media]) * 1000 /
                                                (p.media == 0 ? 90000 : c.rate));
        }

        struct Recorder {
            std::mutex m;
            std::condition_variable cv;
            CRawDataToMP4* writer = new CRawDataToMP4;
            uint32_t last[2] = {0, 0};
            OwnerRecord record{[this](vcx_conn_event* ev) {
                if (ev->id != VCX_STREAM_FRAME) return;
                auto* f = static_cast<_NET_DEV_MEDIA_FRAME*>(ev->data);
                std::lock_guard<std::mutex> lock(m);
                if (!writer) return;  // a frame after the close
                writer->WriteFrame(f, int(f->length) + NET_DEV_MEDIA_FRAME_HEADER_LEN);
                last[f->frame_type == NET_DEV_MEDIA_FRAME_TYPE_AUDIO] = f->time_stamp;
                cv.notify_all();
            }};
            vcx_stream_cb& rec = record.rec;
        } recorder;
        const std::string path = std::string(SUITE_BINARY_DIR) + "/vcx_stream_lossy_" + c.name +
                                 "." + std::to_string(getpid()) + ".mp4";
        ASSERT_EQ(recorder.writer->Open(path.c_str(), "wb+"), 0);

        script_rtsp::Relay relay(capture);
        relay.reports = false;  // the frames' times are their packets' from the first
        vcx_stream* st = vcx_net_st_open(relay.url().c_str(), 0, "", "", &recorder.rec);
        std::minstd_rand loss(46);
        size_t dropped = 0;
        ASSERT_TRUE(relay.play([&](int media, size_t n, std::vector<uint8_t>&) {
            const bool lost = n >= 20 && n + 20 < total[size_t(media)] && loss() % 1000 < 20;
            dropped += lost;
            return !lost;
        }));
        EXPECT_GT(dropped, capture.packets.size() / 100);  // the loss did happen
        {
            std::unique_lock<std::mutex> lock(recorder.m);
            EXPECT_TRUE(recorder.cv.wait_for(lock, std::chrono::seconds(30), [&] {
                return recorder.last[0] == last_ms[0] && recorder.last[1] == last_ms[1];
            }));
        }
        EXPECT_EQ(vcx_net_st_close(st), 0);
        {
            std::lock_guard<std::mutex> lock(recorder.m);
            EXPECT_EQ(recorder.writer->Close(), 0);
            recorder.writer->Release();
            recorder.writer = nullptr;
        }
        auto duration = [&](const char* stream) {
            return atof(rtsp_play::run("ffprobe -v error -select_streams " + std::string(stream) +
                                       " -show_entries stream=duration -of csv=p=0 '" + path + "'")
                            .c_str());
        };
        const double video = duration("v"), audio = duration("a");
        EXPECT_NEAR(video, 30.0, 1.0);
        EXPECT_NEAR(audio, video, 0.1);
        unlink(path.c_str());
    }
}

}  // namespace
