// P2P devices through the API for real: the simulated P2P camera (the p2psim program) and
// the P2P server (p2pserver) in network namespaces of their own, this process's API in the
// client's namespace, over Luntro's sessions: log-in, version, PTZ, record search, live video,
// refused credentials and the camera's loss. Each case builds its namespaces and skips where
// it cannot (needs root, iproute2 and iptables).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>

#include "NET_CU_API.h"
#include "glnk_transport.h"
#include "net/testing/nat_net.h"
#include "p2p_camera_peers.h"
#include "net_cu_events.h"
#include "testing/test_clips.h"
#include "window/testing/recording_window.h"

namespace {

// Given both to the camera peer and to the log-in's P2PId; the two must be the same for the device
// to find its camera.
const char* const kGid = "QVXA-000301-ABCDE";

// The name becomes part of the test name and of the tag the peers start under, so it must be
// unique and hold only letters, digits or underscores.
struct SetupCase {
    nettest::NatSetup setup;
    const char* name;
};

// gtest finds this by argument-dependent lookup and prints the name in failures instead of the
// struct's bytes.
void PrintTo(const SetupCase& c, std::ostream* os) { *os << c.name; }

class NetCuP2PNetwork : public testing::TestWithParam<SetupCase> {};

TEST_P(NetCuP2PNetwork, LoginVersionPtzSearchAndLiveVideoThroughTheServer) {
    nettest::NatNet net(GetParam().setup, "gp");
    NETTEST_NEED_NAMESPACES(net);
    std::string clip = testclips::h264(320, 240, 2.0);
    ASSERT_FALSE(clip.empty());
    P2PCameraPeers cam;
    // The process id and case name keep the tags of parallel runs apart. The three recordings
    // asked for here are the ones the search below must find.
    ASSERT_TRUE(cam.start(net, std::to_string(getpid()) + GetParam().name, kGid, clip,
                          {"--recordings", "3"}));
    const std::string& client_settings = cam.client_settings;
    nettest::Peers& peers = cam.peers;

    // The checks inside are EXPECT: an ASSERT would return from the lambda and skip the log-out,
    // release and unsetenv at its end.
    bool entered = nettest::run_in(net.client, [&] {
        // Must be set before NET_CU_INIT, which is when the client reads its settings.
        setenv("LINKARD_P2P_CONFIG", client_settings.c_str(), 1);
        glnk::set_default_transport(nullptr);  // the library puts Luntro's in place
        LogLines log;
        EXPECT_EQ(NET_CU_INIT(), 1);
        Events ev;
        _NET_CU_LOGIN_INFO info{};
        info.ProtocolType = NET_CU_PROTOCOL_GLINK_P2P;
        strcpy(info.UserName, "admin");
        strcpy(info.Password, "p2p-pass");
        strcpy(info.P2PId, kGid);
        info.TimeoutS = 10;
        info.User = &ev;
        info.EventCallback = &Events::on_event;
        NET_CU_HANDLE h = 0;
        // The time is only printed, since it differs with the network layout; the 40 s wait is the
        // only limit on it.
        auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(NET_CU_LOGIN(&info, &h), 1);
        EXPECT_TRUE(ev.wait(NET_CU_EVENT_LOGGED_IN, 1, 40000)) << GetParam().name;
        auto connected = std::chrono::steady_clock::now() - started;
        printf("[ %s ] logged in after %lld ms\n", GetParam().name,
               (long long)std::chrono::duration_cast<std::chrono::milliseconds>(connected).count());
        // Without a log-in the remaining steps could only fail in its wake, so the captured log is
        // printed instead.
        if (ev.count(NET_CU_EVENT_LOGGED_IN) != 1) {
            std::lock_guard<std::mutex> g(log.m);
            for (auto& line : log.lines) printf("  log: %s\n", line.c_str());
        } else {
            // The query refuses a buffer smaller than the version record, so this must be large
            // enough for a whole one.
            char version[388] = {};
            _NET_CU_PARAM_QUERY q{};
            q.ParamId = 1;
            q.Buffer = version;
            q.BufferSize = sizeof version;
            EXPECT_EQ(NET_CU_QUERY_PARAM(h, &q), 1);
            EXPECT_STREQ(version + 4, "P2P camera");  // the product name field
            _NET_DEV_PTZ_CTRL ptz{};
            ptz.Action = 1;
            ptz.Flag = 1;
            EXPECT_EQ(NET_CU_PTZ_CONTROL(h, 0, &ptz), 1);
            ptz.Flag = 0;
            EXPECT_EQ(NET_CU_PTZ_CONTROL(h, 0, &ptz), 1);

            // No callback is set, so the result is read from Total alone. The span reaches four
            // hours back from now to take in the camera's recordings.
            auto query = std::make_unique<_NET_CU_RECORD_QUERY>();
            memset(query.get(), 0, sizeof *query);
            query->BeginTime = uint32_t(time(nullptr) - 4 * 3600);
            query->EndTime = uint32_t(time(nullptr));
            EXPECT_EQ(NET_CU_QUERY_RECORD(h, query.get()), 1);
            EXPECT_EQ(query->Total, 3u);

            // Refused credentials reach a second device object as 104.
            Events refused;
            // The copy keeps gid and callback but needs its own User, or the refusal would be
            // recorded in ev. NET_CU_LOGIN still returns 1, because the refusal comes later as an
            // event.
            _NET_CU_LOGIN_INFO wrong = info;
            strcpy(wrong.Password, "p2p-past");
            wrong.User = &refused;
            NET_CU_HANDLE h2 = 0;
            EXPECT_EQ(NET_CU_LOGIN(&wrong, &h2), 1);
            EXPECT_TRUE(refused.wait(NET_CU_EVENT_LOGIN_REFUSED, 1, 30000));
            NET_CU_LOGOUT(h2);

            auto window = window::create<window::RecordingWindow>(window::Size{320, 240});
            StreamEvents st_ev;
            _NET_CU_PREVIEW_INFO p{};
            p.Window = window->handle();
            p.StreamCallback = &StreamEvents::on_stream;
            p.StreamUser = &st_ev;
            NET_CU_HANDLE st = 0;
            EXPECT_EQ(NET_CU_START_PREVIEW(h, &p, &st), 1);
            EXPECT_TRUE(window->wait_pictures(50, 30000)) << window->picture_count();
            // The preview ends before its window closes, so no picture is delivered to a closed
            // window.
            NET_CU_STOP_PREVIEW(st);
            window->close();

            // The camera goes away: the logged-in device hears 3.
            peers.stop(peers.pids.back());
            // The stop above relies on the camera's process being the last in the pid list.
            EXPECT_TRUE(ev.wait(NET_CU_EVENT_CONNECTION_LOST, 1, 20000));
        }
        // Reached on both branches: the device holds the address of ev, a local of this lambda.
        NET_CU_LOGOUT(h);
        NET_CU_RELEASE();
        unsetenv("LINKARD_P2P_CONFIG");
    });
    // If the lambda never ran, no check in it could fail, so entering the namespace is checked by
    // itself.
    EXPECT_TRUE(entered);
}

INSTANTIATE_TEST_SUITE_P(P2P, NetCuP2PNetwork,
                         testing::Values(SetupCase{nettest::NatSetup::SameLan, "SameLan"},
                                         SetupCase{nettest::NatSetup::ConeNats, "ConeNats"},
                                         SetupCase{nettest::NatSetup::SymmetricNat,
                                                   "SymmetricNat"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
