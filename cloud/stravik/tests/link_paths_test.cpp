// Links started through the connection race (CKiroStartConn) against the
// whole simulated cloud: over the LAN path won in the race, the punched P2P
// path (reliable UDP) and the relay (TCP), commands and media work alike.
// The LAN set-up takes about 2 s: the clean joins a P2P racer that punches
// without answer.
#include <gtest/gtest.h>

#include <cstring>

#include "camera.h"
#include "cloud_fixture.h"
#include "link.h"
#include "testing/test_clips.h"

namespace {

enum class Path { lan, p2p, relay };

struct Case {
    const char* name;
    Path path;
    uint32_t flag;
    int conn_type;
};

class LinkPaths : public stravik_test::SimCloud, public ::testing::WithParamInterface<Case> {};

kirosim::Clip small_clip() {
    kirosim::Clip c;
    for (auto& u : testclips::video_units(testclips::h264(160, 120, 0.5)))
        c.video.push_back({u.data, u.key});
    for (int i = 0; i < 10; ++i) c.audio.push_back(std::vector<uint8_t>(320, uint8_t(i)));
    c.picture.assign(70000, 0x3C);
    c.extend = {{1, 2, 3}};
    return c;
}

}  // namespace

TEST_P(LinkPaths, CommandsAndMediaOverTheRacedPath) {
    const Case& c = GetParam();
    const std::string id = "KIROSIM-CAM-0077";
    StartCloud(id, "0.0.6", int(c.flag));
    kirosim::Camera::Options options;
    options.encrypt_flag = int(c.flag);
    kirosim::Clip clip = small_clip();
    kirosim::Camera camera(clip, options);
    auto config = DeviceBase(id, "0.0.6", c.flag);
    switch (c.path) {
        case Path::lan:  // same public address as the client; punching answered by nobody
            config.p2p_server = p2p_->Address();
            config.punch_ip = kiro_ip_of("127.0.0.1");
            config.punch_answers = false;
            config.relay_server = relay_->Address();
            break;
        case Path::p2p:
            config.p2p_server = p2p_->Address();
            break;
        case Path::relay:
            config.relay_server = relay_->Address();
            break;
    }
    StartDevice(config, camera.Handler());
    // The connection layer is up already; the library takes it as it is.
    ASSERT_EQ(CKiroLIB_StravikInit("ignored", int(c.flag), 0), 0);

    // The NAT check behind the export, with the account and without it.
    EXPECT_EQ(CKiroUpdateNetStatus(kUser, kPass), 0);
    EXPECT_EQ(CKiroUpdateNetStatus(kUser, "wrong"), 8004);

    stravik_callbacks cb{nullptr, nullptr};
    stravik* h = CKiroInit(0, nullptr, id.c_str(), kUser, kPass, 0, &cb, 0, 0, 0, 0, 0);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(CKiroStartConn(h), 0);
    conn_quality q;
    ASSERT_EQ(CKiroGetConnQuality(h, &q), 0);
    EXPECT_EQ(q.conn_type, c.conn_type);

    EXPECT_EQ(CKiroSetFlip(h, 0, 1), 0);
    GetFlip_RpcResponse flip{};
    EXPECT_EQ(CKiroGetFlip(h, 0, &flip), 0);
    EXPECT_EQ(flip.info1, 1u);
    StartVideo_RpcResponse sv{};
    ASSERT_EQ(CKiroStartVideo(h, 0, 0, 0, 0, &sv), 0);
    size_t got = 0;
    EXPECT_TRUE(WaitFor(
        [&] {
            while (stravik_frame* f = CKiroReadVideo_V2(h)) {
                if (got < clip.video.size()) {
                    EXPECT_EQ(std::vector<uint8_t>(f->data, f->data + f->data_len),
                              clip.video[got].data);
                }
                ++got;
                CKiroDestroyAVData_v2(f);
            }
            return got >= clip.video.size();
        },
        5000));
    EXPECT_EQ(got, clip.video.size());
    screen_data* s = CKiroGetScreen_v2(h, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->size, clip.picture.size());
    CKiroDestroyScreenData_v2(s);
    CKiroClean(h);
    CKiroLIB_StravikUnInit();
    EXPECT_EQ(camera.stats().refused, 0u);
}

INSTANTIATE_TEST_SUITE_P(Paths, LinkPaths,
                         ::testing::Values(Case{"lan_race", Path::lan, 0, 4},
                                           Case{"p2p", Path::p2p, 0, 1},
                                           Case{"p2p_enciphered", Path::p2p, 1, 1},
                                           Case{"relay", Path::relay, 0, 2},
                                           Case{"relay_enciphered", Path::relay, 1, 2}),
                         [](const auto& info) { return std::string(info.param.name); });
