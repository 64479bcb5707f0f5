// The device library's objects that two loops or threads serve, each opened and closed many
// times through the API against its family's simulator while its loops act on it: the rows of
// the suite's two-loop table that live in the device library (linkard/NET_CU_API/NOTES.md, "Who
// owns what"; the Vyr SDK's own rows are brisel's `Sdk/TwoLoops.*`). A media session's RTSP
// session tells its description on one loop and reads its packets on another now and then (a
// timer tick between the answer and its delivery); the seam of
// network/rtsp/tests/description_elsewhere.h makes that happen at every session whose timer
// runs on another loop. What must hold: every open plays pictures and sound, and the thread
// sanitizer reports nothing (each row was reported there with its fix undone: the description
// gave the framer its parameter sets on the timer's loop while the packet loop read them).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "../../../network/rtsp/tests/description_elsewhere.h"
#include "NET_CU_API.h"
#include "net_cu_events.h"
#include "net_cu_family_peers.h"

namespace {

using rtsp_testing::DescriptionElsewhere;

// Counts what a stream's raw data brings: pictures and sound.
struct Media {
    std::mutex m;
    std::condition_variable cv;
    int pictures = 0, sound = 0;
    static void on_raw(_NET_DEV_MEDIA_FRAME* f, void* user) {
        auto* self = static_cast<Media*>(user);
        std::lock_guard<std::mutex> g(self->m);
        if (f->frame_type == NET_DEV_MEDIA_FRAME_TYPE_AUDIO)
            ++self->sound;
        else if (f->frame_type >= NET_DEV_MEDIA_FRAME_TYPE_I &&
                 f->frame_type <= NET_DEV_MEDIA_FRAME_TYPE_B)
            ++self->pictures;
        self->cv.notify_all();
    }
    bool wait_both(int n) {
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, std::chrono::seconds(20),
                           [&] { return pictures >= n && sound >= n; });
    }
};

// A family's peer, started, and the log-in record of its device.
struct Peer {
    virtual ~Peer() = default;
    virtual bool Start() = 0;
    virtual _NET_CU_LOGIN_INFO Login() = 0;
};

struct Own : Peer {
    // The device's media front relays the RTSP test server's video with AAC sound.
    bool Start() override {
        if (own.live.port <= 0 || own.dev.start() <= 0) return false;
        if (own.media.start(uint16_t(own.live.port), "h264-aac") <= 0) return false;
        own.dev.set_media_port(own.media.port());
        return true;
    }
    _NET_CU_LOGIN_INFO Login() override { return own.Login(); }
    netcu_peers::OwnPeers own;
};

struct Onvif : Peer {
    bool Start() override {
        camera =
            peers.Camera({"rtsp://127.0.0.1:" + std::to_string(peers.server.port) + "/h264-pcma",
                          "rtsp://127.0.0.1:" + std::to_string(peers.server.port) + "/h264-pcma"});
        return camera != nullptr;
    }
    _NET_CU_LOGIN_INFO Login() override { return netcu_peers::OnvifPeers::Login(*camera); }
    netcu_peers::OnvifPeers peers;
    OnvifSim* camera = nullptr;
};

struct Row {
    const char* name;
    std::function<std::unique_ptr<Peer>()> make;
};

class TwoLoops : public testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        ASSERT_EQ(NET_CU_INIT(), 1);
        DescriptionElsewhere::Install();
    }
    void TearDown() override {
        NET_CU_RELEASE();
        DescriptionElsewhere::Remove();
    }
};

TEST_P(TwoLoops, LiveStreamsWithSoundOpenAndCloseManyTimes) {
    std::unique_ptr<Peer> peer = GetParam().make();
    ASSERT_TRUE(peer->Start());
    Events events;
    _NET_CU_LOGIN_INFO info = peer->Login();
    info.User = &events;
    info.EventCallback = &Events::on_event;
    NET_CU_HANDLE device = 0;
    ASSERT_EQ(NET_CU_LOGIN(&info, &device), 1);
    ASSERT_TRUE(events.wait(NET_CU_EVENT_LOGGED_IN));
    const int moved = DescriptionElsewhere::moved();
    for (int i = 0; i < 12 && !HasFailure(); ++i) {
        SCOPED_TRACE("round " + std::to_string(i));
        Media media;
        const NET_CU_HANDLE stream = netcu_peers::start_raw_preview(device, &Media::on_raw, &media);
        ASSERT_NE(stream, 0u);
        const bool both = media.wait_both(3);
        NET_CU_STOP_PREVIEW(stream);
        std::lock_guard<std::mutex> g(media.m);
        EXPECT_TRUE(both) << "pictures " << media.pictures << ", sound " << media.sound;
    }
    // The seam made the timer's loop tell the description at least once.
    EXPECT_GT(DescriptionElsewhere::moved(), moved);
    NET_CU_LOGOUT(device);
}

INSTANTIATE_TEST_SUITE_P(
    Families, TwoLoops,
    testing::Values(Row{"OwnLive", [] { return std::make_unique<Own>(); }},
                    Row{"OnvifLive", [] { return std::make_unique<Onvif>(); }}),
    [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
