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
// thread.
struct Peers {
    std::vector<pid_t> pids;
    std::vector<std::thread> relays;  // pass a peer's output on to the test's standard error
    ~Peers() {
        for (pid_t p : pids) {
            kill(p, SIGTERM);
            waitpid(p, nullptr, 0);
        }
        for (auto& t : relays) t.join();
    }
    // Starts `bin_dir`/`program` `args` in the namespace `ns`; false when it cannot be spawned.
    // With `ready`, also waits until the program has written a line that holds that text on
    // its standard output or error (at most 20 s), and is false when it never does: a peer
    // that has to bind and join first is not sent to before it says it is there.
    bool start(const std::string& ns, const std::string& bin_dir, const std::string& program,
               std::vector<std::string> args, const std::string& ready = {}) {
        std::vector<std::string> all = {"ip", "netns", "exec", ns, bin_dir + "/" + program};
        all.insert(all.end(), args.begin(), args.end());
        pid_t pid = 0;
        if (ready.empty()) {
            if ((pid = base::testing::start_peer(all)) < 0) return false;
            pids.push_back(pid);
            return true;
        }
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return false;
        pid = base::testing::start_peer(all, {out[1], -2});
        close(out[1]);
        if (pid < 0) {
            close(out[0]);
            return false;
        }
        pids.push_back(pid);
        auto seen = std::make_shared<Seen>();
        relays.emplace_back([fd = out[0], ready, seen] {
            std::string line;
            char buf[512];
            ssize_t n;
            while ((n = read(fd, buf, sizeof buf)) > 0) {
                [[maybe_unused]] ssize_t shown = write(2, buf, size_t(n));
                line.append(buf, size_t(n));
                if (line.find(ready) != std::string::npos) seen->set();
                size_t end = line.rfind('\n');
                if (end != std::string::npos) line.erase(0, end + 1);
            }
            close(fd);
            seen->set(false);
        });
        return seen->wait();
    }

private:
    // Whether the ready text came, or the output ended without it.
    struct Seen {
        std::mutex m;
        std::condition_variable cv;
        int state = 0;  // 0 waiting, 1 seen, 2 ended without it
        void set(bool found = true) {
            std::lock_guard<std::mutex> g(m);
            if (state == 0) state = found ? 1 : 2;
            cv.notify_all();
        }
        bool wait() {
            std::unique_lock<std::mutex> g(m);
            cv.wait_for(g, std::chrono::seconds(20), [&] { return state != 0; });
            return state == 1;
        }
    };
};

}  // namespace nettest

// In a test: skips, saying why, where the namespaces of `net` could not be made.
#define NETTEST_NEED_NAMESPACES(net)                                                         \
    if (!(net).ok)                                                                           \
    GTEST_SKIP() << "network namespaces cannot be made here (needs root and iproute2): the " \
                    "test runs only inside namespaces of its own"
