// The searcher against simulated devices, between two network namespaces.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../../../tools/lansim/lansim_record.h"
#include "net/testing/net_pair.h"
#include "sadp/sadp_lib.h"

extern char** environ;

namespace {

struct Sims {
    std::vector<pid_t> pids;
    ~Sims() {
        for (pid_t p : pids) {
            kill(p, SIGTERM);
            waitpid(p, nullptr, 0);
        }
    }
    bool start(const std::string& ns, std::vector<std::string> args) {
        std::string sim = std::string(SUITE_BINARY_DIR) + "/bin/lansim";
        std::vector<std::string> all = {"ip", "netns", "exec", ns, sim, "--seconds", "60"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawnp(&pid, "ip", nullptr, nullptr, argv.data(), environ) != 0) return false;
        pids.push_back(pid);
        return true;
    }
};

struct Found {
    std::mutex mutex;
    std::map<std::string, std::string> address;   // device id -> reported address
    std::map<std::string, std::set<bool>> forms;  // device id -> raw or not
    void add(const sadp::Answer& a) {
        std::lock_guard<std::mutex> lock(mutex);
        std::string addr;
        if (a.body.size() >= lansim::kAnswerAddressAt + lansim::kAddressSize)
            addr.assign(
                reinterpret_cast<const char*>(a.body.data() + lansim::kAnswerAddressAt),
                strnlen(reinterpret_cast<const char*>(a.body.data() + lansim::kAnswerAddressAt),
                        lansim::kAddressSize));
        address[a.src_id] = addr;
        forms[a.src_id].insert(a.raw);
    }
};

// Searches for `seconds` with a started searcher.
void search(sadp::Searcher& s, Found& found, int ms) {
    uint32_t seq = s.Search([&](const sadp::Answer& a) { found.add(a); });
    ASSERT_NE(seq, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    EXPECT_EQ(s.StopSearch(seq), 0);
    EXPECT_EQ(s.StopSearch(seq), sadp::kErrUnknown);
}

std::vector<uint8_t> set_record(const char* dst, const char* user, const char* password,
                                const char* address) {
    std::vector<uint8_t> r(sadp::kSetInfoSize, 0);
    strncpy(reinterpret_cast<char*>(r.data()), dst, 63);
    strncpy(reinterpret_cast<char*>(r.data() + 64), user, 31);
    strncpy(reinterpret_cast<char*>(r.data() + 96), password, 15);
    strncpy(reinterpret_cast<char*>(r.data() + lansim::kSetAddressAt), address,
            lansim::kAddressSize - 1);
    return r;
}

void drop_raw_capability() {
    __user_cap_header_struct h{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct d[2]{};
    syscall(SYS_capget, &h, d);
    d[0].effective &= ~(1u << CAP_NET_RAW);
    d[0].permitted &= ~(1u << CAP_NET_RAW);
    syscall(SYS_capset, &h, d);
}

#define NEED_NAMESPACES(net)                                                                 \
    if (!(net).ok)                                                                           \
    GTEST_SKIP() << "network namespaces cannot be made here (needs root and iproute2): the " \
                    "LAN search runs only inside namespaces of its own"

}  // namespace

TEST(SadpLan, FindsDevicesOfBothBuildsAndFormsOnceAndDropsBadAnswers) {
    nettest::NetPair net("sdpa", 1);
    NEED_NAMESPACES(net);
    Sims sims;
    const std::string& ifd = net.veth_d;
    ASSERT_TRUE(sims.start(net.device, {"--ifname", ifd, "--id", "DEV-A#v1", "--forms", "raw",
                                        "--ip", "192.168.1.10"}));
    ASSERT_TRUE(sims.start(net.device, {"--ifname", ifd, "--id", "DEV-B#v2", "--forms", "mc",
                                        "--ip", "192.168.1.11"}));
    ASSERT_TRUE(sims.start(net.device, {"--ifname", ifd, "--id", "VYR-C", "--build", "older",
                                        "--ip", "192.168.1.12"}));
    for (const char* bad : {"unterminated", "oversized", "foreign", "flood"}) {
        std::string id = std::string("BAD-") + bad;
        ASSERT_TRUE(sims.start(net.device, {"--ifname", ifd, "--id", id, "--misbehave", bad}));
        ASSERT_TRUE(sims.start(net.device, {"--ifname", ifd, "--id", id + "-old", "--build",
                                            "older", "--misbehave", bad}));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(800));  // the simulators start

    Found current, older;
    int mode = 0;
    ASSERT_TRUE(nettest::run_in(net.client, [&] {
        sadp::Searcher s({});
        ASSERT_EQ(s.Start(), 0);
        EXPECT_EQ(s.Start(), 0);
        mode = s.mode();
        search(s, current, 2500);
        s.Stop();
        sadp::Config oc;
        oc.build = sadp::Build::kOlder;
        sadp::Searcher o(oc);
        ASSERT_EQ(o.Start(), 0);
        search(o, older, 2500);
    }));
    EXPECT_EQ(mode, sadp::kModeRaw | sadp::kModeMulticast);
    ASSERT_EQ(current.address.size(), 2u);
    EXPECT_EQ(current.address["DEV-A#v1"], "192.168.1.10");
    EXPECT_EQ(current.address["DEV-B#v2"], "192.168.1.11");
    EXPECT_EQ(current.forms["DEV-A#v1"], std::set<bool>{true});
    EXPECT_EQ(current.forms["DEV-B#v2"], std::set<bool>{false});
    ASSERT_EQ(older.address.size(), 1u);
    EXPECT_EQ(older.address["VYR-C"], "192.168.1.12");
}

TEST(SadpLan, SetInformationChangesAddressAndReportsRefusalAndTimeOut) {
    nettest::NetPair net("sdpb", 2);
    NEED_NAMESPACES(net);
    Sims sims;
    ASSERT_TRUE(
        sims.start(net.device, {"--ifname", net.veth_d, "--id", "DEV-S#v1", "--ip", "192.168.1.20",
                                "--user", "admin", "--password", "s3cret"}));
    // Answers every set-information addressed to another device as if it were that device.
    ASSERT_TRUE(sims.start(
        net.device, {"--ifname", net.veth_d, "--id", "DEV-I#v1", "--misbehave", "impostor"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    Found before, after;
    int ok = 1, refused = 1, absent = 1, bad = 1;
    uint32_t ok_result = 99, refused_result = 99, bad_result = 99;
    ASSERT_TRUE(nettest::run_in(net.client, [&] {
        sadp::Config c;
        c.set_info_timeout_ms = 1500;
        sadp::Searcher s(c);
        uint8_t none[1] = {};
        EXPECT_EQ(s.SetInfo(none, 1, "DEV-S#v1", "", "", nullptr), sadp::kErrNotStarted);
        ASSERT_EQ(s.Start(), 0);
        search(s, before, 1500);
        auto wrong = set_record("DEV-S#v1", "admin", "guess", "192.168.1.66");
        refused =
            s.SetInfo(wrong.data(), wrong.size(), "DEV-S#v1", "admin", "guess", &refused_result);
        auto junk = set_record("DEV-S#v1", "admin", "s3cret", "not-an-address");
        bad = s.SetInfo(junk.data(), junk.size(), "DEV-S#v1", "admin", "s3cret", &bad_result);
        auto rec = set_record("DEV-S#v1", "admin", "s3cret", "192.168.1.77");
        ok = s.SetInfo(rec.data(), rec.size(), "DEV-S#v1", "admin", "s3cret", &ok_result);
        auto other = set_record("DEV-X#v1", "admin", "s3cret", "192.168.1.78");
        absent = s.SetInfo(other.data(), other.size(), "DEV-X#v1", "admin", "s3cret", nullptr);
        search(s, after, 1500);
    }));
    EXPECT_EQ(before.address["DEV-S#v1"], "192.168.1.20");
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(refused_result, lansim::kResultRefused);
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(bad_result, lansim::kResultBadRecord);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(ok_result, lansim::kResultOk);
    EXPECT_EQ(absent, sadp::kErrTimeout);
    EXPECT_EQ(after.address["DEV-S#v1"], "192.168.1.77");
}

TEST(SadpLan, ShutDownWakesSetInformationWaiter) {
    nettest::NetPair net("sdpc", 3);
    NEED_NAMESPACES(net);
    int rc = 1;
    double waited = 0;
    ASSERT_TRUE(nettest::run_in(net.client, [&] {
        sadp::Config c;
        c.set_info_timeout_ms = 30000;
        sadp::Searcher s(c);
        ASSERT_EQ(s.Start(), 0);
        auto rec = set_record("DEV-Z#v1", "admin", "x", "192.168.1.5");
        auto t0 = std::chrono::steady_clock::now();
        std::thread waiter([&] {
            rc = s.SetInfo(rec.data(), rec.size(), "DEV-Z#v1", "admin", "x", nullptr);
            waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        s.Stop();
        waiter.join();
    }));
    EXPECT_EQ(rc, sadp::kErrShutdown);
    EXPECT_LT(waited, 10.0);
}

TEST(SadpLan, WithoutRawCapabilityFallsBackToMulticastAndSaysSo) {
    nettest::NetPair net("sdpd", 4);
    NEED_NAMESPACES(net);
    Sims sims;
    ASSERT_TRUE(sims.start(net.device,
                           {"--ifname", net.veth_d, "--id", "DEV-M#v1", "--ip", "192.168.1.30"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    Found found;
    int mode = 0;
    std::vector<std::string> lines;
    ASSERT_TRUE(nettest::run_in(net.client, [&] {
        drop_raw_capability();
        sadp::Config c;
        c.mode = sadp::kModeRaw;  // asked for raw alone: still searches
        c.log = [&](const char* line) { lines.push_back(line); };
        sadp::Searcher s(c);
        ASSERT_EQ(s.Start(), 0);
        mode = s.mode();
        search(s, found, 1500);
    }));
    EXPECT_EQ(mode, sadp::kModeMulticast);
    bool said = false;
    for (auto& l : lines) said |= l.find("falling back to multicast") != std::string::npos;
    EXPECT_TRUE(said);
    EXPECT_EQ(found.address["DEV-M#v1"], "192.168.1.30");
    EXPECT_EQ(found.forms["DEV-M#v1"], std::set<bool>{false});
}

// The older build's search goes out with empty credentials, first transmission and repeats.
TEST(SadpLan, OlderSearchCarriesNoCredentials) {
    nettest::NetPair net("sdpe", 5);
    NEED_NAMESPACES(net);
    std::vector<sadp::vyr::Message> heard;
    bool listening = false;
    std::thread device([&] {
        nettest::run_in(net.device, [&] {
            int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            int one = 1;
            setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(sadp::vyr::kPort);
            ip_mreq m{};
            inet_pton(AF_INET, sadp::vyr::kGroup, &m.imr_multiaddr);
            inet_pton(AF_INET, net.device_ip.c_str(), &m.imr_interface);
            listening = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                        setsockopt(s, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) == 0;
            uint8_t buf[2048];
            auto end = std::chrono::steady_clock::now() + std::chrono::seconds(4);
            while (listening && std::chrono::steady_clock::now() < end) {
                pollfd p{s, POLLIN, 0};
                if (poll(&p, 1, 100) != 1) continue;
                ssize_t n = recv(s, buf, sizeof buf, 0);
                sadp::vyr::Message req;
                if (n > 0 && sadp::vyr::decode_request(buf, size_t(n), req) == sadp::kOk)
                    heard.push_back(req);
            }
            close(s);
        });
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(nettest::run_in(net.client, [&] {
        sadp::Config c;
        c.build = sadp::Build::kOlder;
        sadp::Searcher s(c);
        ASSERT_EQ(s.Start(), 0);
        Found none;
        search(s, none, 2300);
    }));
    device.join();
    ASSERT_TRUE(listening);
    ASSERT_GE(heard.size(), 2u) << "the first search and at least one repetition";
    for (const auto& m : heard) {
        EXPECT_STREQ(m.user, "");
        EXPECT_STREQ(m.password, "");
        EXPECT_STREQ(m.dst_id, sadp::vyr::kAllDevices);
        EXPECT_EQ(m.seq, heard[0].seq);
    }
}

// 256 devices in one namespace, both forms, all listed within one five-second search.
TEST(SadpLan, ListsTwoHundredFiftySixDevicesInOneSearch) {
    nettest::NetPair net("sdpf", 6);
    NEED_NAMESPACES(net);
    Sims sims;
    ASSERT_TRUE(sims.start(net.device, {"--ifname", net.veth_d, "--id", "RAW#v1", "--forms", "raw",
                                        "--count", "128"}));
    ASSERT_TRUE(sims.start(
        net.device, {"--ifname", net.veth_d, "--id", "MC#v2", "--forms", "mc", "--count", "128"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    Found found;
    ASSERT_TRUE(nettest::run_in(net.client, [&] {
        sadp::Searcher s({});
        ASSERT_EQ(s.Start(), 0);
        search(s, found, 5000);
    }));
    EXPECT_EQ(found.address.size(), 256u);
    EXPECT_EQ(found.address.count("RAW#v1.127"), 1u);
    EXPECT_EQ(found.address.count("MC#v2.0"), 1u);
}
