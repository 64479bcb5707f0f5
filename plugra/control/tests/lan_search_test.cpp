// The LAN search against simulated cameras. The control lives in a network namespace of the
// test's own with one link (two addresses on it); the cameras sit in a second namespace at
// the link's other end, so a probe reaches them once per socket, as on a real LAN.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "../lan_search.h"
#include "base/testing/peer_process.h"
#include "net/testing/net_pair.h"
#include "plugra_ctrl.h"
#include "ui/tests/ui_test_app.h"
#include "ui/ui_window.h"

namespace {

bool run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

class LanSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
        test_app();
        cams = "plugra_cams_" + std::to_string(getpid());
        run("ip netns del " + cams);
        guard = std::make_unique<nettest::NamespaceGuard>(std::vector<std::string>{cams});
        // The test's thread (the control's GUI thread) moves to a namespace of its own.
        ASSERT_EQ(unshare(CLONE_NEWNET), 0);
        ASSERT_TRUE(run("ip netns add " + cams));
        const std::string in_cams = "ip -n " + cams + " ";
        for (const std::string& cmd :
             {std::string("ip link set lo up"),
              "ip link add pva type veth peer name pvb netns " + cams,
              std::string("ip addr add 10.77.0.1/24 dev pva"),
              std::string("ip addr add 10.78.0.1/24 dev pva"), std::string("ip link set pva up"),
              in_cams + "link set lo up", in_cams + "addr add 10.77.0.9/24 dev pvb",
              in_cams + "addr add 10.77.0.10/24 dev pvb",
              in_cams + "addr add 10.77.0.11/24 dev pvb",
              in_cams + "addr add 10.77.0.12/24 dev pvb", in_cams + "link set pvb up",
              in_cams + "route add default dev pvb"})
            ASSERT_TRUE(run(cmd)) << cmd;
        CPlugraCtrl::Options o;
        o.settings_folder = "/nonexistent";
        ctrl = std::make_unique<CPlugraCtrl>(o);
        ctrl->set_event_sink([this](const plugra::DispEvent& ev, const plugra::Variant& arg) {
            if (std::string(ev.name) == "GetIPCNum") texts.push_back(std::get<std::string>(arg));
        });
    }
    void TearDown() override {
        ctrl.reset();
        for (pid_t p : sims) {
            kill(p, SIGTERM);
            waitpid(p, nullptr, 0);
        }
        if (!cams.empty()) run("ip netns del " + cams);
        guard.reset();
    }
    // Starts a camera in the cameras' namespace and waits for its "ready".
    void camera(std::vector<std::string> args) {
        int out[2];
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        std::vector<std::string> all = {
            "ip", "netns", "exec", cams, std::getenv("PLUGRASIM"), "--seconds", "60"};
        all.insert(all.end(), args.begin(), args.end());
        const pid_t pid = base::testing::start_peer(all, {out[1]});
        close(out[1]);
        ASSERT_GT(pid, 0);
        sims.push_back(pid);
        char buf[16] = {};
        ssize_t n = read(out[0], buf, sizeof buf - 1);  // blocks until the camera listens
        close(out[0]);
        ASSERT_GT(n, 0);
        ASSERT_EQ(std::string(buf, 5), "ready");
    }
    bool wait_texts(size_t n) {
        ui::pump_until([&] { return texts.size() >= n; }, 20000);
        return texts.size() >= n;
    }
    size_t count(const std::string& text) const {
        return size_t(std::count(texts.begin(), texts.end(), text));
    }
    std::string cams;
    std::unique_ptr<nettest::NamespaceGuard> guard;
    std::vector<pid_t> sims;
    std::unique_ptr<CPlugraCtrl> ctrl;
    std::vector<std::string> texts;
};

// Two local addresses: two sockets, one probe from each, so every camera answers twice.
// Answers are reported with their sender's address; a camera that claims another address,
// one of another kind and one with an oversized answer are each handled as they must be.
TEST_F(LanSearchTest, CamerasAnswerEachProbe) {
    camera({"--address", "10.77.0.9", "--name", "door", "--flag", "1"});
    camera({"--address", "10.77.0.10", "--claim", "192.168.1.1", "--name", "forged"});
    camera({"--address", "10.77.0.11", "--kind", "IPCAMERA ", "--name", "other"});
    camera({"--address", "10.77.0.12", "--misbehave", "oversized"});
    plugra::Variant r;
    ASSERT_EQ(ctrl->Invoke("Search", {}, &r), "");
    ASSERT_TRUE(wait_texts(6)) << texts.size();
    EXPECT_EQ(count("10.77.0.9|door|1"), 2u);
    EXPECT_EQ(count("10.77.0.10|forged|1"), 2u);
    // 37 bytes of the name: the alphabet from offset 175, the control bytes made '?'.
    std::string name;
    for (size_t i = 175; i < 212; ++i) name += char('A' + i % 26);
    name[5] = name[6] = name[7] = '?';
    EXPECT_EQ(count("10.77.0.12|" + name + "|1"), 2u) << texts.back();
    EXPECT_EQ(ctrl->lan_search_threads(), 1);

    // A second search opens no further socket and runs no second thread.
    ASSERT_EQ(ctrl->Invoke("Search", {}, &r), "");
    ASSERT_TRUE(wait_texts(12)) << texts.size();
    EXPECT_EQ(ctrl->lan_search_threads(), 1);
    for (const std::string& t : texts) EXPECT_EQ(t.find("other"), std::string::npos) << t;
}

// A search after StopSearch hears answers again.
TEST_F(LanSearchTest, SearchAfterStopHearsAgain) {
    camera({"--address", "10.77.0.9", "--name", "door"});
    plugra::Variant r;
    ASSERT_EQ(ctrl->Invoke("StopSearch", {}, &r), "");  // before any search: harmless
    ASSERT_EQ(ctrl->Invoke("Search", {}, &r), "");
    ASSERT_TRUE(wait_texts(2));
    ASSERT_EQ(ctrl->Invoke("StopSearch", {}, &r), "");
    EXPECT_EQ(ctrl->lan_search_threads(), 0);
    texts.clear();
    ASSERT_EQ(ctrl->Invoke("Search", {}, &r), "");
    ASSERT_TRUE(wait_texts(2));
    EXPECT_EQ(count("10.77.0.9|door|1"), 2u);
    EXPECT_EQ(ctrl->lan_search_threads(), 1);
}

}  // namespace
