// lansearch_bench [rounds]: milliseconds from Search until 256 distinct devices are listed.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "net/testing/net_pair.h"
#include "sadp/sadp_lib.h"

// Two child processes simulate 128 devices each in the device namespace of a virtual network pair,
// and a searcher in the client namespace looks for them. In each round the search callback gathers
// distinct ids in a set under a mutex and wakes the waiting round when the set is full. Full
// rounds leave their time in a list, which is sorted and summarised once the children have been
// stopped.
extern char** environ;

int main(int argc, char** argv) {
    int rounds = argc > 1 ? atoi(argv[1]) : 9;
    nettest::NetPair net("sdpz", 9);
    if (!net.ok) {
        fprintf(stderr, "lansearch_bench: network namespaces cannot be made here (needs root)\n");
        return 1;
    }
    std::string sim = std::string(SUITE_BINARY_DIR) + "/bin/lansim";
    std::vector<pid_t> pids;
    for (auto [id, form] : {std::pair{"RAW#v1", "raw"}, std::pair{"MC#v2", "mc"}}) {
        std::vector<std::string> a = {"ip",       "netns",    "exec", net.device,  sim,
                                      "--ifname", net.veth_d, "--id", id,          "--forms",
                                      form,       "--count",  "128",  "--seconds", "600"};
        // These pointers refer to the strings in a, which must outlive the spawn call; argv has to
        // end with a null pointer.
        std::vector<char*> v;
        for (auto& s : a) v.push_back(s.data());
        v.push_back(nullptr);
        pid_t pid;
        if (posix_spawnp(&pid, "ip", nullptr, nullptr, v.data(), environ) == 0) pids.push_back(pid);
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::vector<double> ms;
    nettest::run_in(net.client, [&] {
        sadp::Searcher s({});
        // A failed start leaves ms empty, so the children are still stopped below and the exit
        // code is 1.
        if (s.Start() != 0) return;
        for (int r = 0; r < rounds; ++r) {
            std::mutex m;
            std::condition_variable cv;
            std::set<std::string> seen;
            auto t0 = std::chrono::steady_clock::now();
            uint32_t seq = s.Search([&](const mb_rsp& a) {
                std::lock_guard<std::mutex> l(m);
                // Repeated answers from one device do not grow the set, so only the 256th new id
                // notifies.
                if (seen.insert(a.src_id).second && seen.size() == 256) cv.notify_all();
            });
            std::unique_lock<std::mutex> l(m);
            // The predicate also covers a set that filled before the wait began.
            bool all = cv.wait_for(l, std::chrono::seconds(5), [&] { return seen.size() >= 256; });
            double t =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                    .count();
            size_t n = seen.size();
            // Unlocked first so that a callback waiting for m can finish while the search stops.
            l.unlock();
            s.StopSearch(seq);
            printf("round %d: %zu devices in %.1f ms%s\n", r, n, t, all ? "" : " (window ended)");
            if (all) ms.push_back(t);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    });
    for (pid_t p : pids) {
        kill(p, SIGTERM);
        waitpid(p, nullptr, 0);
    }
    if (ms.empty()) return 1;
    std::sort(ms.begin(), ms.end());
    // With an even count the median is the upper middle value: of 8 times, index 4, the fifth
    // smallest.
    printf("all 256 listed in %zu/%d rounds; ms min / median / max: %.1f / %.1f / %.1f\n",
           ms.size(), rounds, ms.front(), ms[ms.size() / 2], ms.back());
    return 0;
}
