#pragma once
// Test helper: two network namespaces joined by a veth pair, a client side
// (10.213.N.1) and a device side (10.213.N.2), removed again on destruction.
// Needs root and iproute2; `ok` is false where they cannot be made, and the
// test says so and skips. A test process that ends without its destructor still has them
// deleted (NamespaceGuard).
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/peer_process.h"

// Test programs (they link GoogleTest, whose target defines GTEST_HAS_PTHREAD) fail the test on
// a peer's unclean end; the benchmarks that start peers say it on their error output.
#ifdef GTEST_HAS_PTHREAD
#include <gtest/gtest.h>
#define NETTEST_UNCLEAN_PEER(what) ADD_FAILURE() << (what)
#else
#include <cstdio>
#define NETTEST_UNCLEAN_PEER(what) std::fprintf(stderr, "%s\n", std::string(what).c_str())
#endif

namespace nettest {

inline int sh(const std::string& cmd) { return system((cmd + " >/dev/null 2>&1").c_str()); }

// Deletes named namespaces when the test process ends without doing so itself (a crash, a
// kill): a shell started aside (reparented, its output nowhere, so ctest waits for nothing)
// reads a pipe whose only writer is this process. The end of the pipe without "done" deletes
// the namespaces; the owner's destructor deletes them itself and then says "done".
class NamespaceGuard {
public:
    explicit NamespaceGuard(const std::vector<std::string>& names) {
        int p[2];
        if (pipe2(p, O_CLOEXEC) != 0) return;
        std::vector<std::string> args = {
            "sh", "-c", "read -r w; [ \"$w\" = done ] || for n; do ip netns del \"$n\"; done",
            "sh"};
        args.insert(args.end(), names.begin(), names.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        const pid_t child = fork();
        if (child == 0) {
            // The grandchild is nobody's child in the test's tree: a kill of that tree at a
            // time-out leaves it to do its work.
            if (fork() != 0) _exit(0);
            setsid();
            dup2(p[0], 0);
            if (null >= 0) {
                dup2(null, 1);
                dup2(null, 2);
            }
            execvp("sh", argv.data());
            _exit(127);
        }
        close(p[0]);
        if (null >= 0) close(null);
        if (child > 0) {
            waitpid(child, nullptr, 0);
            fd_ = p[1];
        } else {
            close(p[1]);
        }
    }
    ~NamespaceGuard() {
        if (fd_ < 0) return;
        [[maybe_unused]] ssize_t n = write(fd_, "done\n", 5);
        close(fd_);
    }
    NamespaceGuard(const NamespaceGuard&) = delete;
    NamespaceGuard& operator=(const NamespaceGuard&) = delete;

private:
    int fd_ = -1;
};

struct NetPair {
    std::string client, device, veth_c, veth_d, client_ip, device_ip;
    bool ok = false;
    std::unique_ptr<NamespaceGuard> guard;
    // `tag`: a few letters that keep the names of concurrent tests apart; `subnet`: N.
    explicit NetPair(const std::string& tag = "nvc", int subnet = 0) {
        std::string id = std::to_string(getpid());
        client = tag + "c" + id;
        device = tag + "d" + id;
        veth_c = tag + id + "c";
        veth_d = tag + id + "d";
        std::string net = "10.213." + std::to_string(subnet) + ".";
        client_ip = net + "1";
        device_ip = net + "2";
        if (geteuid() != 0) return;
        guard = std::make_unique<NamespaceGuard>(std::vector<std::string>{client, device});
        ok = sh("ip netns add " + client) == 0 && sh("ip netns add " + device) == 0 &&
             sh("ip link add " + veth_c + " netns " + client + " type veth peer name " + veth_d +
                " netns " + device) == 0 &&
             sh("ip -n " + client + " addr add " + client_ip + "/24 dev " + veth_c) == 0 &&
             sh("ip -n " + device + " addr add " + device_ip + "/24 dev " + veth_d) == 0 &&
             sh("ip -n " + client + " link set " + veth_c + " up") == 0 &&
             sh("ip -n " + device + " link set " + veth_d + " up") == 0 &&
             sh("ip -n " + client + " route add 224.0.0.0/4 dev " + veth_c) == 0 &&
             sh("ip -n " + device + " route add 224.0.0.0/4 dev " + veth_d) == 0;
    }
    ~NetPair() {
        sh("ip netns del " + client);
        sh("ip netns del " + device);
    }
    NetPair(const NetPair&) = delete;
    NetPair& operator=(const NetPair&) = delete;
};

// Runs `fn` on a thread of its own inside the namespace `name` (threads it starts
// stay there too); false when the namespace cannot be entered.
template <typename Fn>
bool run_in(const std::string& name, Fn&& fn) {
    bool entered = false;
    std::thread t([&] {
        int fd = open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        entered = fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
        if (fd >= 0) close(fd);
        if (entered) fn();
    });
    t.join();
    return entered;
}

// Programs of the build (test peers) run inside a namespace, ended on destruction, and with
// the test process if it ends first (base::testing::start_peer): start them on the test's
// thread. Their output and errors pass on to the test's error output. A peer is asked to end
// with SIGTERM (at the destruction, or by `stop`) and must end cleanly: exit code 0 and no
// sanitizer report in what it wrote (base::testing::unclean_end), else the test fails. A test's
// own helper program that cannot end so (it is killed by the signal) is started `unjudged`.
struct Peers {
    enum Judged { judged, unjudged };
    std::vector<pid_t> pids;  // the peers still running, in the order they started
    ~Peers() {
        for (pid_t p : pids) end(p);
    }
    // Starts `bin_dir`/`program` `args` in the namespace `ns`; false when it cannot be spawned.
    // With `ready`, also waits until the program has written a line that holds that text on
    // its standard output or error (at most 20 s), and is false when it never does: a peer
    // that has to bind and join first is not sent to before it says it is there.
    bool start(const std::string& ns, const std::string& bin_dir, const std::string& program,
               std::vector<std::string> args, const std::string& ready = {},
               Judged judge = judged) {
        std::vector<std::string> all = {"ip", "netns", "exec", ns, bin_dir + "/" + program};
        all.insert(all.end(), args.begin(), args.end());
        auto peer = std::make_unique<Peer>();
        peer->program = program;
        peer->judged = judge == judged;
        const pid_t pid = base::testing::start_peer(all, {peer->tap.fd(), -2});
        peer->tap.started();
        if (pid < 0) return false;
        peer->pid = pid;
        pids.push_back(pid);
        peers_.push_back(std::move(peer));
        return ready.empty() || peers_.back()->tap.wait_for(ready, std::chrono::seconds(20));
    }
    // Asks the peer to end now and judges its end (as the destruction does).
    void stop(pid_t pid) {
        end(pid);
        std::erase(pids, pid);
    }

private:
    struct Peer {
        pid_t pid = -1;
        std::string program;
        bool judged = true;
        bool ended = false;
        base::testing::ErrorTap tap;
    };
    void end(pid_t pid) {
        for (auto& p : peers_) {
            if (p->pid != pid || p->ended) continue;
            p->ended = true;
            const std::string why = base::testing::stop_and_judge(pid, p->tap);
            if (p->judged && !why.empty())
                NETTEST_UNCLEAN_PEER(p->program + " did not end cleanly: " + why);
        }
    }
    std::vector<std::unique_ptr<Peer>> peers_;
};

}  // namespace nettest

// In a test: skips, saying why, where the namespaces of `net` could not be made.
#define NETTEST_NEED_NAMESPACES(net)                                                         \
    if (!(net).ok)                                                                           \
    GTEST_SKIP() << "network namespaces cannot be made here (needs root and iproute2): the " \
                    "test runs only inside namespaces of its own"
