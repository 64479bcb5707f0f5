// The P2P port-map hooks against a hook recorder and the simulated device: a
// connection through the hooks logs in on the local end of its mapped command
// port, each media URL maps the media port (the last one given back first), a
// failed mapping names the device's own port with -1, and the logout gives back
// every port still mapped. Direct connections never reach the hooks.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "devsim.h"
#include "vcx_net_api.h"
#include "vcx_recorder.h"

using namespace vcx_testing;

namespace {

constexpr int kCommandPort = 6000;  // the device's own ports, behind the P2P layer
constexpr int kMediaPort = 554;
constexpr int kFirstMediaLocal = 40554;

// Records every hook call; the command port maps to the simulated device, media
// ports to fresh local ports (or fail while fail_media is set).
struct HookRecorder {
    struct Map {
        void* ctx;
        std::string dev;
        int remote, local;
    };
    std::mutex m;
    int inits = 0, uninits = 0;
    int device_port = 0;
    bool fail_command = false, fail_media = false;
    int next_media = kFirstMediaLocal;
    std::vector<Map> maps;
    std::vector<std::pair<int, void*>> umaps;

    std::vector<int> mapped_locals() {
        std::lock_guard<std::mutex> g(m);
        std::vector<int> out;
        for (const Map& x : maps)
            if (x.local > 0) out.push_back(x.local);
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<int> unmapped() {
        std::lock_guard<std::mutex> g(m);
        std::vector<int> out;
        for (auto& u : umaps) out.push_back(u.first);
        std::sort(out.begin(), out.end());
        return out;
    }
};
HookRecorder* g_rec;

const vcx_p2p_fun kRecorderHooks{
    [] {
        std::lock_guard<std::mutex> g(g_rec->m);
        return ++g_rec->inits, 0;
    },
    [] {
        std::lock_guard<std::mutex> g(g_rec->m);
        return ++g_rec->uninits, 0;
    },
    [](void* ctx, const char* dev, int remote, int) {
        std::lock_guard<std::mutex> g(g_rec->m);
        int local = remote == kCommandPort ? (g_rec->fail_command ? -1 : g_rec->device_port)
                    : g_rec->fail_media    ? -1
                                           : g_rec->next_media++;
        g_rec->maps.push_back({ctx, dev, remote, local});
        return local;
    },
    [](int local, void* ctx) {
        std::lock_guard<std::mutex> g(g_rec->m);
        g_rec->umaps.emplace_back(local, ctx);
        return 0;
    },
};

struct Url {
    std::string text;
    int32_t error = 99;
    static void cb(vcx_req_cb* rec, vcx_conn_event* ev) {
        auto* u = static_cast<Url*>(rec->user);
        u->text.assign(static_cast<const char*>(ev->data), ev->size);
        u->error = ev->error;
    }
};

class VcxP2p : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(dev.start(), 0);
        rec.device_port = dev.port();
        g_rec = &rec;
        vcx_p2p_set_fun(&kRecorderHooks);
        vcx_net_init();
    }
    void TearDown() override {
        vcx_net_uninit();
        const vcx_p2p_fun none{};
        vcx_p2p_set_fun(&none);
        g_rec = nullptr;
        dev.stop();
    }
    // The URL of live view of channel 2, stream 1, and the call's result.
    int url(vcx_conn* c, Url* out) {
        vcx_url_req live{kMediaPort, 0, 2, 1, 0, 0, nullptr};
        vcx_req_cb cb{0, out, Url::cb};
        return vcx_net_dev_url_get(c, &live, &cb);
    }
    static std::string live_url(int port) {
        return "rtsp://127.0.0.1:" + std::to_string(port) + "/0/2/1/start=0&end=0&property=&";
    }

    HookRecorder rec;
    devsim::Device dev;
    int ctx = 0;  // the P2P layer's context, passed through untouched
};

}  // namespace

TEST_F(VcxP2p, EveryMappedPortIsGivenBackOnce) {
    EXPECT_EQ(rec.inits, 1);
    Recorder status;
    vcx_conn* c = vcx_net_dev_p2p_login(&ctx, "P2P-DEV-7", kCommandPort, "admin", "admin", 2,
                                        &status, Recorder::cb);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(status.wait(1, 0));  // logged in through the command port's local end
    ASSERT_EQ(rec.maps.size(), 1u);
    EXPECT_EQ(rec.maps[0].ctx, &ctx);
    EXPECT_EQ(rec.maps[0].dev, "P2P-DEV-7");
    EXPECT_EQ(rec.maps[0].remote, kCommandPort);

    Url u;
    EXPECT_EQ(url(c, &u), 0);
    EXPECT_EQ(u.error, 0);
    EXPECT_EQ(u.text, live_url(kFirstMediaLocal));
    EXPECT_EQ(rec.maps.back().remote, kMediaPort);
    EXPECT_TRUE(rec.umaps.empty());

    // The next URL gives the last one's port back before it maps again.
    EXPECT_EQ(url(c, &u), 0);
    EXPECT_EQ(u.text, live_url(kFirstMediaLocal + 1));
    ASSERT_EQ(rec.umaps.size(), 1u);
    EXPECT_EQ(rec.umaps[0], std::make_pair(kFirstMediaLocal, static_cast<void*>(&ctx)));

    // A failed mapping: the device's own port, and -1 in the event and the result;
    // the last URL's port was given back all the same.
    rec.fail_media = true;
    EXPECT_EQ(url(c, &u), -1);
    EXPECT_EQ(u.error, -1);
    EXPECT_EQ(u.text, live_url(kMediaPort));
    ASSERT_EQ(rec.umaps.size(), 2u);
    EXPECT_EQ(rec.umaps[1].first, kFirstMediaLocal + 1);
    rec.fail_media = false;
    EXPECT_EQ(url(c, &u), 0);
    EXPECT_EQ(u.text, live_url(kFirstMediaLocal + 2));

    // The logout gives back the command port and the media port still mapped.
    EXPECT_EQ(vcx_net_logout(c), 0);
    EXPECT_EQ(rec.unmapped(), rec.mapped_locals());
    for (auto& u : rec.umaps) EXPECT_EQ(u.second, &ctx);
    vcx_net_uninit();
    EXPECT_EQ(rec.uninits, 1);
    vcx_net_init();  // for TearDown's
}

TEST_F(VcxP2p, NoMappingNoConnectionAndDirectOnesNeverMap) {
    Recorder status;
    rec.fail_command = true;
    EXPECT_EQ(vcx_net_dev_p2p_login(&ctx, "P2P-DEV-7", kCommandPort, "admin", "admin", 2, &status,
                                    Recorder::cb),
              nullptr);
    rec.fail_command = false;
    // Ids a P2P layer could not be asked for are refused before any mapping.
    for (const std::string& id : {std::string(), std::string(64, 'P')})
        EXPECT_EQ(vcx_net_dev_p2p_login(&ctx, id.c_str(), kCommandPort, "admin", "admin", 2,
                                        &status, Recorder::cb),
                  nullptr);
    EXPECT_EQ(rec.maps.size(), 1u);
    EXPECT_TRUE(rec.umaps.empty());

    vcx_conn* direct =
        vcx_net_dev_login("127.0.0.1", dev.port(), "admin", "admin", 2, &status, Recorder::cb);
    ASSERT_TRUE(status.wait(1, 0));
    Url u;
    EXPECT_EQ(url(direct, &u), 0);
    EXPECT_EQ(u.text, live_url(kMediaPort));
    vcx_net_logout(direct);
    EXPECT_EQ(rec.maps.size(), 1u);
    EXPECT_TRUE(rec.umaps.empty());
}
