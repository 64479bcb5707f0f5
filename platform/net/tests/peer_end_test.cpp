// What a test leaves behind when it crashes: its peers end with it and its namespaces go.
// Each row forks a stand-in for a test process, which starts its peers or makes its
// namespaces as the test helpers do, reports them and aborts; then the peers must be dead
// (ctest would wait for them: they hold the test's output) and the namespaces gone.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/testing/peer_process.h"
#include "base/testing/wait_until.h"
#include "net/testing/net_pair.h"

namespace {

// Gone, or killed and not reaped yet (its parent crashed: init reaps it).
bool dead(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

std::string program_of(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

bool namespace_exists(const std::string& name) {
    return access(("/run/netns/" + name).c_str(), F_OK) == 0;
}

struct Left {
    std::vector<pid_t> peers;
    std::vector<std::string> namespaces;
};

// Runs `setup` in a child that then aborts; what it reported it made.
Left crash_after(const std::function<void(Left&)>& setup) {
    int report[2];
    EXPECT_EQ(pipe(report), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        Left made;
        setup(made);
        // Each peer has started its program (a child that has not yet asked to die with its
        // parent would see the stand-in gone and leave on its own).
        for (pid_t p : made.peers)
            base::testing::wait_until([&] { return program_of(p) == "sleep"; });
        std::ostringstream text;
        for (pid_t p : made.peers) text << "pid " << p << "\n";
        for (const std::string& n : made.namespaces) text << "ns " << n << "\n";
        text << "end\n";
        const std::string t = text.str();
        if (write(report[1], t.data(), t.size()) != ssize_t(t.size())) _exit(3);
        abort();
    }
    close(report[1]);
    // Read up to the end of the report only: a peer that outlived the stand-in still holds
    // the pipe.
    std::string text;
    char buf[256];
    base::testing::wait_until([&] {
        pollfd p{report[0], POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            const ssize_t n = read(report[0], buf, sizeof buf);
            if (n <= 0) return true;
            text.append(buf, size_t(n));
        }
        return text.find("end\n") != std::string::npos;
    });
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << "the stand-in crashed";
    EXPECT_NE(text.find("end\n"), std::string::npos) << "the stand-in reported what it made";
    Left left;
    std::istringstream lines(text);
    for (std::string kind, value; lines >> kind && kind != "end";) {
        lines >> value;
        if (kind == "pid") left.peers.push_back(pid_t(std::stoi(value)));
        if (kind == "ns") left.namespaces.push_back(value);
    }
    return left;
}

TEST(PeerEnd, PeersDieAndNamespacesGoWithACrashedTest) {
    const bool root = geteuid() == 0;
    struct Row {
        const char* what;
        bool needs_root;
        std::function<void(Left&)> setup;
    } const rows[] = {
        {"a peer started by start_peer", false,
         [](Left& made) {
             made.peers.push_back(base::testing::start_peer({"sleep", "60"}));
         }},
        {"a child forked and started by hand (die_with_parent)", false,
         [](Left& made) {
             const pid_t parent = getpid();
             const pid_t pid = fork();
             if (pid == 0) {
                 base::testing::die_with_parent(parent);
                 execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
                 _exit(127);
             }
             made.peers.push_back(pid);
         }},
        {"the namespaces of a NetPair and a peer in one", true,
         [](Left& made) {
             // Never destroyed: the stand-in crashes with them made.
             auto* net = new nettest::NetPair("pe", 77);
             auto* peers = new nettest::Peers;
             if (!net->ok || !peers->start(net->device, "/usr/bin", "sleep", {"60"})) return;
             made.namespaces = {net->client, net->device};
             made.peers = peers->pids;
         }},
    };
    std::string skipped;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.needs_root && !root) {
            skipped += std::string(skipped.empty() ? "" : ", ") + row.what;
            continue;
        }
        const Left left = crash_after(row.setup);
        EXPECT_FALSE(left.peers.empty()) << "the stand-in started no peer";
        for (pid_t p : left.peers) {
            ASSERT_GT(p, 0);
            EXPECT_TRUE(base::testing::wait_until([&] { return dead(p); }))
                << "peer " << p << " outlived its test";
            if (!dead(p)) kill(p, SIGKILL);
        }
        for (const std::string& n : left.namespaces) {
            EXPECT_TRUE(base::testing::wait_until([&] { return !namespace_exists(n); }))
                << "namespace " << n << " outlived its test";
            if (namespace_exists(n)) nettest::sh("ip netns del " + n);
        }
    }
    if (!skipped.empty()) GTEST_SKIP() << "not run without root (namespaces): " << skipped;
}

}  // namespace
