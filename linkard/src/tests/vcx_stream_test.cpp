// Media sessions against GStreamer's RTSP server (tools/rtspserver) on loopback: frames
// reach the owner whole, and a live session re-opens itself after the server comes back.
#include "vcx_stream.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "../../lib/rtsp-watch/tests/rtsp_play_client.h"
#include "devsim.h"
#include "media_proxy.h"
#include "testing/test_clips.h"

namespace {

using rtsp_play::Server;

std::string g_clips;

struct Owner {
    std::mutex m;
    std::condition_variable cv;
    std::vector<uint32_t> events;  // ids in arrival order (frames collapsed below)
    int heads = 0, opened = 0, closes = 0, video = 0, bad_size = 0;
    uint16_t codec = 0;
    vcx_stream_cb rec{this, on_event};

    static void on_event(vcx_stream_cb* rec, vcx_conn_event* ev) {
        auto* o = static_cast<Owner*>(rec->user);
        std::lock_guard<std::mutex> lock(o->m);
        if (ev->id == VCX_STREAM_HEAD) ++o->heads;
        if (ev->id == VCX_STREAM_OPENED) ++o->opened;
        if (ev->id == VCX_STREAM_CLOSE) ++o->closes;
        if (ev->id == VCX_STREAM_FRAME) {
            auto* f = static_cast<_NET_DEV_MEDIA_FRAME*>(ev->data);
            if (f->frame_type >= NET_DEV_MEDIA_FRAME_TYPE_I &&
                f->frame_type <= NET_DEV_MEDIA_FRAME_TYPE_B) {
                ++o->video;
                o->codec = f->codec;
                if (f->width != 320 || f->height != 240 || f->length == 0) ++o->bad_size;
            }
        }
        if (o->events.empty() || o->events.back() != ev->id || ev->id != VCX_STREAM_FRAME)
            o->events.push_back(ev->id);
        o->cv.notify_all();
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
    static std::string url(int port, const char* path) {
        return "rtsp://127.0.0.1:" + std::to_string(port) + "/" + path;
    }
};

TEST_F(VcxStream, LiveSessionDeliversWholeFramesOverTcpAndUdp) {
    Server server(g_clips, "digest");
    ASSERT_GT(server.port, 0);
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
    EXPECT_EQ(vcx_stream_list_count(), 1);
    st->refs.fetch_add(1);  // keep it for the second close
    EXPECT_EQ(vcx_net_st_close(st), 0);
    EXPECT_EQ(vcx_stream_list_count(), 0);
    EXPECT_EQ(vcx_net_st_close(st), 0);  // not listed: nothing happens
    // The RTSP context lets go of its reference once the client destroys its session.
    for (int i = 0; i < 200 && st->refs.load() > 1; ++i) usleep(10000);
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
    auto server = std::make_unique<Server>(g_clips, "none");
    const int port = server->port;
    ASSERT_GT(port, 0);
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

}  // namespace
