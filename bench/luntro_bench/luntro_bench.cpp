// Luntro figures (root only; namespaces of its own):
//   - time to connect by device id in each network set-up (same LAN, cone NATs,
//     symmetric NATs through the relay), `--rounds` connects each;
//   - throughput and CPU per MiB of one reliable channel between two namespaces on a
//     veth link, beside iperf3's UDP figures on the same link.
//
//   luntro_bench [--rounds N] [--mib N]
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "net/testing/nat_net.h"
#include "qel_global.h"

namespace {

// Compiled in from the build tree, so the peer programs are run from there whatever the working
// directory is.
const std::string kBin = SUITE_BINARY_DIR "/bin";
const char* kDid = "BNCH-000001-ABCD";

// Runs a command and gives its standard output.
std::string capture(const std::string& cmd) {
    // The command goes through the shell, so a redirection in cmd works. The exit status is
    // dropped: callers judge a run by its text alone, and a command that could not be started
    // gives an empty string.
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// The number after `key` in `text` (from the line starting with `line`), or -1.
double field(const std::string& text, const std::string& key, const std::string& line = "") {
    // The search for key begins where line first occurs and may run on past that line's end. With
    // line "connected" and key " ms ", the text "connected ms 37.5" gives 37.5. Text after the key
    // that is no number gives 0, not -1.
    size_t from = line.empty() ? 0 : text.find(line);
    if (from == std::string::npos) return -1;
    size_t at = text.find(key, from);
    if (at == std::string::npos) return -1;
    return atof(text.c_str() + at + key.size());
}

// The shell splits args, so no value in it may hold spaces or shell characters.
std::string peer_cmd(const std::string& ns, const std::string& args) {
    return "ip netns exec " + ns + " " + kBin + "/luntro_peer " + args;
}

struct Stats {
    double min, median, max;
};
// Sorts its own copy, so the caller's order stays. An even count takes the upper of the two middle
// values: 4 values give v[2], the third smallest.
Stats stats(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return {-1, -1, -1};
    return {v.front(), v[v.size() / 2], v.back()};
}

void connect_times(int rounds) {
    struct Setup {
        nettest::NatSetup setup;
        const char* name;
        // Passed to the connecting side only; the device side gets 1 in every set-up.
        int flag;
    } setups[] = {{nettest::NatSetup::SameLan, "same LAN (LAN search)", 1},
                  {nettest::NatSetup::ConeNats, "cone NATs (hole punching)", 0},
                  {nettest::NatSetup::SymmetricNat, "symmetric NATs (relay)", 0}};
    printf(
        "| set-up | connects | ms to connect min / median / max | direct |\n|---|---|---|---|\n");
    for (const Setup& s : setups) {
        nettest::NatNet net(s.setup, "lb");
        if (!net.ok) {
            printf("namespaces cannot be made here (root, iproute2, iptables)\n");
            return;
        }
        std::string init = luntro::make_init_string({net.server1, net.server2});
        // Declared after net, so it is destroyed before the namespaces its processes run in.
        nettest::Peers servers;
        servers.start(net.pub, kBin, "p2pserver",
                      {"--ip", net.server1, "--ip", net.server2, "--alt-port", "32101"});
        nettest::NatNet::wait_udp(net.pub, 32100);
        std::vector<double> ms;
        int direct = 0;
        // Each round has a device process of its own, destroyed at the end of the round, so no
        // connect reuses the one before.
        for (int r = 0; r < rounds; ++r) {
            nettest::Peers device;
            device.start(net.device, kBin, "luntro_peer",
                         {"--init", init, "--did", kDid, "--listen", "--flag", "1", "--timeout",
                          "30", "--echo"},
                         {}, nettest::Peers::unjudged);
            nettest::NatNet::wait_udp(net.device, 32108);
            // Let the device's log-in reach the server first.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            std::string out = capture(
                peer_cmd(net.client, "--init " + init + " --did " + kDid + " --connect --flag " +
                                         std::to_string(s.flag) + " --timeout 20"));
            // A failed connect prints no "connected" and gives -1. It stays out of the times but
            // shows in the connects column, as in 4/5.
            double t = field(out, " ms ", "connected");
            if (t >= 0) ms.push_back(t);
            // A missing nettype gives -1, so only a reported 0 counts as direct.
            if (field(out, "nettype ") == 0) ++direct;
        }
        Stats st = stats(ms);
        printf("| %s | %zu/%d | %.0f / %.0f / %.0f | %d |\n", s.name, ms.size(), rounds, st.min,
               st.median, st.max, direct);
    }
}

void throughput(int mib) {
    nettest::NetPair pair("lbt", 11);
    if (!pair.ok) return;
    std::string init = luntro::make_init_string({"192.0.2.1"});
    // Widened before the shift: 2048 MiB is 2^31 bytes, too many for an int.
    long long bytes = (long long)mib << 20;
    printf("\nOne reliable channel, %d MiB, %s -> %s (veth, no loss):\n\n", mib,
           pair.device_ip.c_str(), pair.client_ip.c_str());
    printf("| queue packets | MiB/s | CPU s per MiB (sender + receiver) |\n|---|---|---|\n");
    for (int queue : {128, 1024}) {
        std::string q = std::to_string(queue);
        std::string devOut;
        // Both ends must run at once, and capture blocks until its peer exits, so the sending side
        // gets a thread. That thread writes devOut, which may be read only after the join.
        std::thread device([&] {
            devOut = capture(peer_cmd(pair.device, "--init " + init + " --did " + kDid +
                                                       " --listen --flag 0 --timeout 20 --queue " +
                                                       q + " --source " + std::to_string(bytes)));
        });
        nettest::NatNet::wait_udp(pair.device, 32108);
        std::string out = capture(peer_cmd(
            pair.client, "--init " + init + " --did " + kDid + " --connect-ip " + pair.device_ip +
                             " --timeout 20 --queue " + q + " --sink " + std::to_string(bytes)));
        device.join();
        double ms = field(out, " ms ", "received"), cpu = field(out, " cpu ", "received"),
               devCpu = field(devOut, " cpu ", "sent");
        // Output without "received" gives ms = -1, so this test also keeps the division below from
        // a zero or negative time.
        if (ms <= 0 || out.find(" ok ") == std::string::npos) {
            printf("| %d | failed: %s | |\n", queue, out.c_str());
            continue;
        }
        // For example, 50 MiB in 2000 ms is 25 MiB/s, and 0.3 s + 0.2 s of CPU is 0.01 s per MiB.
        printf("| %d | %.2f | %.4f |\n", queue, mib / (ms / 1000.0), (cpu + devCpu) / mib);
    }
    printf("\niperf3 UDP on the same link (5 s each):\n\n```\n");
    // With --one-off the server exits after one client, so the loop starts it again after each
    // rate; -D puts it in the background so that system returns.
    std::string srv = "ip netns exec " + pair.device + " iperf3 -s -D -p 5201 --one-off";
    system(srv.c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // For iperf3, a rate of 0 means no limit.
    for (const char* rate : {"2M", "100M", "0"}) {
        std::string out = capture("ip netns exec " + pair.client + " iperf3 -u -c " +
                                  pair.device_ip + " -p 5201 -t 5 -b " + rate + " -l 1032 2>&1");
        // The two summary lines: the sender's and the receiver's.
        size_t at = out.find("- - -");
        // Without the separator the whole output is printed, iperf3's error text included.
        printf("-b %s\n%s", rate, at == std::string::npos ? out.c_str() : out.c_str() + at);
        system(srv.c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    printf("```\n");
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5, mib = 50;
    // Options are read in pairs: a last option without its value is ignored, and an unknown one is
    // skipped together with its value.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--rounds"))
            rounds = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--mib"))
            mib = atoi(argv[i + 1]);
    }
    if (geteuid() != 0) {
        fprintf(stderr, "luntro_bench: needs root (network namespaces)\n");
        return 1;
    }
    double load[1] = {0};
    getloadavg(load, 1);
    printf("load average %.1f\n\n", load[0]);
    connect_times(rounds);
    throughput(mib);
    return 0;
}
