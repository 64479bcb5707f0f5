// End to end: the stream URI read through the ONVIF client from the simulated device
// plays with the RTSP client session against GStreamer's RTSP server on loopback.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "../../../network/rtsp/tests/rtsp_play_client.h"
#include "onvif/nvc_device.h"
#include "onvif/nvc_media.h"
#include "onvif_sim.h"
#include "rtsp_session.h"
#include "testing/test_clips.h"

namespace {

// Receives the session's callbacks and lets the test thread wait for them. The counters and
// destroyed change under m, and each change is followed by a notify, so wait never misses one. A
// Player must outlive its session, whose user pointer refers to it.
struct Player {
    std::mutex m;
    std::condition_variable cv;
    frm_ctx* framer = _frm_init();
    int frames = 0, wrong_size = 0;
    bool destroyed = false;

    ~Player() { _frm_fin(framer); }
    static void on_exception(void* user, int why) {
        auto* p = static_cast<Player*>(user);
        std::lock_guard<std::mutex> lock(p->m);
        // Other reasons only wake the waiter, which then tests its condition again.
        if (why == RTSP_WHY_DESTROYED) p->destroyed = true;
        p->cv.notify_all();
    }
    static void on_data(void* user, const rtp_packet* pkt, const rtp_stream_info* info, int) {
        auto* p = static_cast<Player*>(user);
        // Only video packets that come without stream info go to the framer.
        if (info || !pkt || pkt->kind != RTP_KIND_VIDEO) return;
        frm_t* frame = nullptr;
        // One packet may hold just part of a picture; frames counts a picture only when the framer
        // hands one out.
        if (h264_frm_fill(p->framer, pkt->data, pkt->length, &frame, false) != 1 || !frame) return;
        uint32_t total = 0;
        _NET_DEV_MEDIA_FRAME* hdr = frame->frm_get(frame, &total);
        std::lock_guard<std::mutex> lock(p->m);
        ++p->frames;
        if (hdr->width != 320 || hdr->height != 240) ++p->wrong_size;
        // The header points into the frame, so the size is read before the reference is given
        // back.
        frame->frm_unref(frame);
        p->cv.notify_all();
    }
    // Evaluates ok with m held, so the condition may read the fields directly but must not lock m
    // itself. Returns false if it does not hold within ms.
    template <class F>
    bool wait(F&& ok, int ms = 10000) {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return ok(); });
    }
};

}  // namespace

TEST(NvcPlay, StreamUriFromDevicePlaysThroughRtspClient) {
    const std::string clips = testclips::stream_clips();
    ASSERT_FALSE(clips.empty());
    rtsp_play::Server server(clips, "digest");
    ASSERT_GT(server.port, 0);
    const std::string uri = "rtsp://127.0.0.1:" + std::to_string(server.port) + "/h264";

    OnvifSimConfig cfg;
    cfg.stream_uris = {uri, uri};
    OnvifSim sim(cfg);
    ASSERT_TRUE(sim.start());
    nvc_device* d = nvc_alloc_device();
    ASSERT_EQ(nvc_open_device(d, "127.0.0.1", sim.port(), "admin", "admin", 2), 0);
    char url[256];
    ASSERT_EQ(nvc_get_media_url(d, "profile_main", url), 0);
    nvc_close_device(d);
    EXPECT_EQ(std::string(url), uri);

    Player p;
    rtsp_session_mgr_init(1);
    rtsp_session* s = rtsp_session_new();
    ASSERT_NE(s, nullptr);
    // The user pointer and callbacks are in place before the session opens, so no early event is
    // lost.
    s->user = &p;
    s->exception_cb = Player::on_exception;
    s->data_cb = Player::on_data;
    rtsp_session_set_started(s);
    // These credentials are for the RTSP server and differ from those the simulated device took
    // above.
    ASSERT_EQ(rtsp_session_open(s, url, RTSP_TRANSPORT_TCP, "admin", "s3cret"), 0);
    ASSERT_EQ(rtsp_session_play(s, 0, 0), 0);
    EXPECT_TRUE(p.wait([&] { return p.frames >= 25; })) << p.frames;
    EXPECT_EQ(rtsp_session_destroy(s), 0);
    // Waiting for the destroyed event keeps p alive until the session has reported its end; only
    // then is the frame total final, and the exact count of 25 can be checked.
    EXPECT_TRUE(p.wait([&] { return p.destroyed; }));
    std::lock_guard<std::mutex> lock(p.m);
    EXPECT_EQ(p.frames, 25);
    EXPECT_EQ(p.wrong_size, 0);
}
