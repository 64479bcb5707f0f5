// A process that leaves with its handles open: tests/netcu_exit_host.cpp logs in to a
// device of each family, opens live streams, playbacks, record downloads and talks, waits
// until they run and leaves main (by return or exit()) without stopping anything or
// calling NET_CU_RELEASE. The library closes what was left and the process ends with
// status 0, never with a signal.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../../../network/rtsp/tests/rtsp_play_client.h"
#include "bodies/pt_control_queries.h"
#include "bodies/pt_settings_net.h"
#include "data_server.h"
#include "devsim.h"
#include "media_proxy.h"
#include "net/testing/nat_net.h"
#include "net/testing/net_pair.h"
#include "onvif_sim.h"
#include "p2p_camera_peers.h"
#include "record_server.h"
#include "testing/test_clips.h"
#include "vyrsim.h"

namespace {

const std::string kBin = SUITE_BINARY_DIR "/bin";

template <class T>
std::vector<char> bytes_of(const T& v) {
    auto* b = reinterpret_cast<const char*>(&v);
    return std::vector<char>(b, b + sizeof v);
}

// Runs the host (behind `prefix`, e.g. a namespace's "ip netns exec"): "" when it ended
// with status 0, else what went wrong with what it printed.
std::string leave_open(const std::string& args, const std::string& prefix = "") {
    const std::string out =
        std::string(SUITE_BINARY_DIR) + "/netcu_exit_host." + std::to_string(getpid()) + ".out";
    const std::string cmd = prefix + kBin + "/netcu_exit_host " + args + " > " + out + " 2>&1";
    const int status = system(cmd.c_str());
    std::ifstream f(out);
    const std::string printed((std::istreambuf_iterator<char>(f)),
                              std::istreambuf_iterator<char>());
    unlink(out.c_str());
    if (status == -1) return "not run";
    if (WIFSIGNALED(status))
        return "ended by signal " + std::to_string(WTERMSIG(status)) + ": " + printed;
    if (WEXITSTATUS(status) != 0)
        return "status " + std::to_string(WEXITSTATUS(status)) + ": " + printed;
    return "";
}

// Every line of the library's log files under the state folder `state`.
std::string log_text(const std::string& state) {
    std::string all;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(state + "/QivDvrClient/log", ec)) {
        std::ifstream f(e.path());
        all.append(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    return all;
}

// A clip server that plays its clips for as long as a client stays.
std::unique_ptr<rtsp_play::Server> looping_server(const char* auth) {
    return std::make_unique<rtsp_play::Server>(testclips::stream_clips(), auth,
                                               std::vector<std::string>{"--loop"});
}

class NetCuExit : public testing::Test {
protected:
    void SetUp() override { setenv("SUITE_AUDIO_DEVICE", "null", 1); }
};

// Own protocol: a live stream and a playback through the device's media front, left by
// return and by exit(); then a paused record download and a talk on the data side.
TEST_F(NetCuExit, OwnProtocolDeviceWithStreamsPlaybackDownloadAndTalkOpen) {
    auto server = looping_server("none");
    ASSERT_GT(server->port, 0);
    devsim::Device dev;
    devsim::RecordServer rec{dev};
    devsim::MediaProxy media;
    media.set_playback(&rec);
    ASSERT_GT(media.start(uint16_t(server->port), "h264"), 0);
    ASSERT_GT(dev.start(), 0);
    dev.set_param(5, 0, bytes_of(_NET_DEV_SERVICECFG{dev.port(), media.port(), 80, 1935}));
    dev.set_recordings(1, {{1, 1796083200, 1796083200 + 3600, ""}});
    const std::string at = "own 127.0.0.1 " + std::to_string(dev.port()) + " admin admin ";
    for (const char* how : {"return", "exit"}) {
        SCOPED_TRACE(how);
        EXPECT_EQ(leave_open(at + "stream,playback " + how), "");
    }
    media.stop();

    devsim::DataServer data;
    devsim::Device data_dev;
    ASSERT_GT(data.start(), 0);
    ASSERT_GT(data_dev.start(), 0);
    data_dev.set_param(5, 0, bytes_of(_NET_DEV_SERVICECFG{data_dev.port(), data.port(), 80, 1935}));
    std::vector<devsim::DataServer::Frame> frames;
    for (auto& u : testclips::video_units(testclips::h264(320, 240)))
        frames.push_back({u.data, u.key, u.pts_ms});
    data.add_recording("long", frames, 320, 240, 400);
    _NET_DEV_RECORD_QUERY_RSP page{};
    page.SessionId = 1;
    page.TotalCount = page.RspCount = 1;
    page.Items[0].RecordType = 1;
    page.Items[0].RecordSize = 400 * 20000;
    snprintf(page.Items[0].Property, sizeof page.Items[0].Property, "long");
    data_dev.set_param(1006, 1, bytes_of(page));
    // The paused download's part file is removed when the library closes it: nothing is
    // left in the folder it saves to.
    const std::string dir =
        std::string(SUITE_BINARY_DIR) + "/netcu_exit." + std::to_string(getpid());
    ASSERT_EQ(system(("rm -rf " + dir + " && mkdir -p " + dir).c_str()), 0);
    EXPECT_EQ(leave_open("own 127.0.0.1 " + std::to_string(data_dev.port()) +
                             " admin admin download,talk return",
                         "env TMPDIR=" + dir + " "),
              "");
    EXPECT_EQ(rtsp_play::run("ls -A " + dir), "");
    rtsp_play::run("rm -rf " + dir);
    data.stop();
}

// Vyr SDK (XML wire family): its live stream and playback from the simulator's own RTSP
// server.
TEST_F(NetCuExit, VyrDeviceWithStreamAndPlaybackOpen) {
    vyrsim::Options o;
    o.password = "s3cret";
    for (const auto& u : testclips::video_units(testclips::h264(320, 240)))
        o.bin_video.push_back({u.data, u.key});
    o.bin_video_width = 320;
    o.bin_video_height = 240;
    vyrsim::Sim sim;
    ASSERT_TRUE(sim.Start(o));
    EXPECT_EQ(leave_open("vyr 127.0.0.1 " + std::to_string(sim.options().xml_port) +
                         " admin s3cret stream,playback exit"),
              "");
    sim.Stop();
}

// ONVIF: the live stream of the device's first profile (the clip server, with the
// device's credentials).
TEST_F(NetCuExit, OnvifDeviceWithStreamOpen) {
    auto server = looping_server("digest");
    ASSERT_GT(server->port, 0);
    OnvifSimConfig cfg;
    cfg.password = "s3cret";
    cfg.require_auth = true;
    const std::string uri = "rtsp://127.0.0.1:" + std::to_string(server->port) + "/h264";
    cfg.stream_uris = {uri, uri};
    OnvifSim sim(cfg);
    ASSERT_TRUE(sim.start());
    EXPECT_EQ(
        leave_open("onvif 127.0.0.1 " + std::to_string(sim.port()) + " admin s3cret stream return"),
        "");
    sim.stop();
}

// Glink P2P: the host in a client namespace reaches the simulated camera through the P2P
// server on one LAN (needs namespaces: skipped without them).
TEST_F(NetCuExit, P2PDeviceWithStreamOpen) {
    nettest::NatNet net(nettest::NatSetup::SameLan, "gx");
    NETTEST_NEED_NAMESPACES(net);
    const std::string clip = testclips::h264(320, 240, 2.0);
    ASSERT_FALSE(clip.empty());
    const char* gid = "QVXA-000302-ABCDE";
    P2PCameraPeers cam;
    ASSERT_TRUE(cam.start(net, "exit-" + std::to_string(getpid()), gid, clip));
    EXPECT_EQ(leave_open(std::string("p2p 0.0.0.0 0 admin p2p-pass stream return ") + gid,
                         nettest::NatNet::in(net.client) +
                             "env LINKARD_P2P_CONFIG=" + cam.client_settings + " "),
              "");
}

}  // namespace

namespace {

// A LAN search left to the exit, after NET_CU_INIT: the search object is made at the first
// search, after the library registered its exit handler, and that handler releases it. The
// object must still be there then, whatever the order the process's statics go in. The canary
// (the process itself ends with 0 either way): the release of a search object that has ended
// writes a line to the host's log, which each row reads. One row leaves a search of a kind
// that ends at once (no network: it runs everywhere), the other a LAN search still waiting for
// answers once a device answered (in namespaces, skipped without them); each by return and by
// exit().
TEST_F(NetCuExit, ASearchLeftUnderWayOrEnded) {
    const std::string state =
        std::string(SUITE_BINARY_DIR) + "/netcu_exit_search." + std::to_string(getpid());
    for (bool lan : {false, true}) {
        std::unique_ptr<nettest::NetPair> net;
        nettest::Peers peers;
        std::string prefix;
        if (lan) {
            net = std::make_unique<nettest::NetPair>("xs", 23);
            if (!net->ok) {
                GTEST_LOG_(INFO) << "the running search's row is skipped: no namespaces";
                continue;
            }
            ASSERT_TRUE(peers.start(net->device, kBin, "lansim",
                                    {"--seconds", "60", "--ifname", net->veth_d, "--id", "DEV-X#v1",
                                     "--forms", "mc", "--ip", "192.168.1.10"},
                                    "ready"));
            prefix = nettest::NatNet::in(net->client);
        }
        for (const char* how : {"return", "exit"}) {
            SCOPED_TRACE(std::string(lan ? "LAN search under way, " : "ended search, ") + how);
            ASSERT_EQ(system(("rm -rf " + state).c_str()), 0);
            EXPECT_EQ(
                leave_open(std::string("none - 0 - - ") + (lan ? "search " : "short-search ") + how,
                           prefix + "env XDG_STATE_HOME=" + state + " "),
                "");
            const std::string log = log_text(state);
            EXPECT_NE(log, "") << "the host wrote no log";
            EXPECT_EQ(log.find("released after its end"), std::string::npos)
                << "the exit handler reached an ended search object";
        }
    }
    rtsp_play::run("rm -rf " + state);
}

}  // namespace
