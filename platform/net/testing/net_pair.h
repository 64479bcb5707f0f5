#pragma once
// Test helper: two network namespaces joined by a veth pair, a client side
// (10.213.N.1) and a device side (10.213.N.2), removed again on destruction.
// Needs root and iproute2; `ok` is false where they cannot be made, and the
// test says so and skips.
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

extern char** environ;

namespace nettest {

inline int sh(const std::string& cmd) { return system((cmd + " >/dev/null 2>&1").c_str()); }

struct NetPair {
    std::string client, device, veth_c, veth_d, client_ip, device_ip;
    bool ok = false;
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

// Programs of the build (test peers) run inside a namespace, ended on destruction.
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
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (ready.empty()) {
            if (posix_spawnp(&pid, "ip", nullptr, nullptr, argv.data(), environ) != 0) return false;
            pids.push_back(pid);
            return true;
        }
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        int spawned = posix_spawnp(&pid, "ip", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (spawned != 0) {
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
