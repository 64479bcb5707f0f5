// The searcher against simulated devices, between two network namespaces.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../../../tools/lansim/lansim_record.h"
#include "NET_CU_API.h"
#include "base/log_limit.h"
#include "base/testing/wait_until.h"
#include "net/testing/net_pair.h"
#include "sadp/sadp_lib.h"

namespace {

// lansim in a namespace, given its own run time besides `args`; started once it listens.
struct Sims : nettest::Peers {
    bool start(const std::string& ns, std::vector<std::string> args) {
        // The run time goes in front of the caller's options. A test has to be done with its
        // devices within these 60 seconds.
        args.insert(args.begin(), {"--seconds", "60"});
        return Peers::start(ns, std::string(SUITE_BINARY_DIR) + "/bin", "lansim", args, "ready");
    }
};

// Collects what a search delivers. Answers arrive on another thread while the test sleeps or
// waits, so add takes the mutex; a test that reads during a search must take it too. After the
// search has been stopped the maps can be read without it. Set `older` before the search starts,
// since it selects how each body is read.
struct Found {
    std::mutex mutex;
    std::map<std::string, std::string> address;   // device id -> reported address
    std::map<std::string, std::set<bool>> forms;  // device id -> raw or not
    bool older = false;                           // answers of the older build
    void add(const mb_rsp& a) {
        std::lock_guard<std::mutex> lock(mutex);
        std::string addr;
        _NET_CU_SEARCH_RESULT r;
        // A body too short for its build leaves the address empty, but the device is still
        // recorded below. A test therefore sees it in the count even when no address could be
        // read.
        if (older && a.body_len >= sadp::vyr::answer::kMinSize) {
            const char* ip = reinterpret_cast<const char*>(a.body + sadp::vyr::answer::kIp);
            // The field runs up to the next one, 352 - 288 = 64 bytes, and a text may fill it
            // without a terminator, so the length is bounded by that distance.
            addr.assign(ip, strnlen(ip, sadp::vyr::answer::kMask - sadp::vyr::answer::kIp));
        } else if (!older && a.body_len >= sizeof r) {
            // Copied into a local record because a byte pointer into a message promises no
            // alignment for the struct.
            memcpy(&r, a.body, sizeof r);
            const char* ip = r.EthCfg.NICs[0].IPAddr.IpV4;
            addr.assign(ip, strnlen(ip, sizeof r.EthCfg.NICs[0].IPAddr.IpV4));
        }
        // The last answer decides the address, while the forms add up. A device heard both raw and
        // over multicast ends with {false, true}, so a comparison with {true} also shows that no
        // multicast answer was delivered.
        address[a.src_id] = addr;
        forms[a.src_id].insert(a.raw);
    }
};

// Searches for `seconds` with a started searcher.
void search(sadp::Searcher& s, Found& found, int ms) {
    // The wait is given in milliseconds. The callback refers to `found`, which must outlive the
    // search; the stop below ends the deliveries before this function returns. A fatal assertion
    // here leaves just this helper, and the calling test goes on.
    uint32_t seq = s.Search([&](const mb_rsp& a) { found.add(a); });
    ASSERT_NE(seq, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    EXPECT_EQ(s.StopSearch(seq), 0);
    // The first stop forgets the number, so a second one has to report it as unknown instead of
    // succeeding again.
    EXPECT_EQ(s.StopSearch(seq), sadp::kErrUnknown);
}

// Builds the record as raw bytes, with the credentials inside it as well as in the arguments that
// the tests pass to SetInfo. The record starts zeroed and each copy stops one byte before the end
// of its field, so every text stays terminated; a longer one is cut without notice.
std::vector<uint8_t> set_record(const char* dst, const char* user, const char* password,
                                const char* address) {
    _NET_CU_SET_DEV_INFO rec{};
    strncpy(rec.DeviceId, dst, sizeof rec.DeviceId - 1);
    strncpy(rec.UserName, user, sizeof rec.UserName - 1);
    strncpy(rec.Password, password, sizeof rec.Password - 1);
    strncpy(rec.EthCfg.NICs[0].IPAddr.IpV4, address, sizeof rec.EthCfg.NICs[0].IPAddr.IpV4 - 1);
    const auto* b = reinterpret_cast<const uint8_t*>(&rec);
    return std::vector<uint8_t>(b, b + sizeof rec);
}

// Reads the current sets first so that the other capabilities are kept. Version 3 of the interface
// passes two 32-bit halves, and CAP_NET_RAW lies in the first. It is cleared from the permitted
// set too, as otherwise it could be raised again. Capabilities belong to a thread and are
// inherited by threads it starts later, so call this before the searcher is created.
void drop_raw_capability() {
    __user_cap_header_struct h{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct d[2]{};
    syscall(SYS_capget, &h, d);
    d[0].effective &= ~(1u << CAP_NET_RAW);
    d[0].permitted &= ~(1u << CAP_NET_RAW);
    syscall(SYS_capset, &h, d);
}

#define NEED_NAMESPACES NETTEST_NEED_NAMESPACES

}  // namespace

TEST(SadpLan, FindsDevicesOfBothBuildsAndFormsOnceAndDropsBadAnswers) {
    nettest::NetPair net("sdpa", 1);
    NEED_NAMESPACES(net);
    Sims sims;
    const std::string& ifd = net.veth_d;
    // One device per way of answering: DEV-A only raw, DEV-B only over multicast, VYR-C with the
    // older build. Each has its own address, so a mix-up between them shows in the checks below.
    ASSERT_TRUE(sims.start(net.device, {"--ifname", ifd, "--id", "DEV-A#v1", "--forms", "raw",
                                        "--ip", "192.168.1.10"}));
    ASSERT_TRUE(sims.start(net.device, {"--ifname", ifd, "--id", "DEV-B#v2", "--forms", "mc",
                                        "--ip", "192.168.1.11"}));
    ASSERT_TRUE(sims.start(net.device, {"--ifname", ifd, "--id", "VYR-C", "--build", "older",
                                        "--ip", "192.168.1.12"}));
    // Adds eight misbehaving devices, four kinds for each of the two builds. Their ids appear in
    // no expectation: one delivered answer from any of them would raise the device counts checked
    // at the end.
    for (const char* bad : {"unterminated", "oversized", "foreign", "flood"}) {
        std::string id = std::string("BAD-") + bad;
        ASSERT_TRUE(sims.start(net.device, {"--ifname", ifd, "--id", id, "--misbehave", bad}));
        ASSERT_TRUE(sims.start(net.device, {"--ifname", ifd, "--id", id + "-old", "--build",
                                            "older", "--misbehave", bad}));
    }

    Found current, older;
    older.older = true;
    int mode = 0;
    // A fatal assertion inside the lambda leaves only the lambda. The results live outside it and
    // are checked after it, where values that were never set, such as a mode of 0, fail the test.
    ASSERT_TRUE(nettest::run_in(net.client, [&] {
        sadp::Searcher s({});
        ASSERT_EQ(s.Start(), 0);
        // Starting a searcher that already runs is accepted and reports success.
        EXPECT_EQ(s.Start(), 0);
        mode = s.mode();
        search(s, current, 2500);
        // The first searcher is stopped before the second one starts, so the two builds are
        // searched one after the other, each into its own Found.
        s.Stop();
        sadp::Config oc;
        oc.build = sadp::Build::kOlder;
        sadp::Searcher o(oc);
        ASSERT_EQ(o.Start(), 0);
        search(o, older, 2500);
    }));
    EXPECT_EQ(mode, sadp::kModeRaw | sadp::kModeMulticast);
    // The size has to be checked before the lookups: operator[] on a map inserts a missing key, so
    // a lookup of an absent device would itself raise the count.
    ASSERT_EQ(current.address.size(), 2u);
    EXPECT_EQ(current.address["DEV-A#v1"], "192.168.1.10");
    EXPECT_EQ(current.address["DEV-B#v2"], "192.168.1.11");
    EXPECT_EQ(current.forms["DEV-A#v1"], std::set<bool>{true});
    EXPECT_EQ(current.forms["DEV-B#v2"], std::set<bool>{false});
    ASSERT_EQ(older.address.size(), 1u);
    EXPECT_EQ(older.address["VYR-C"], "192.168.1.12");
}

// Any host of the network can send answers as fast as it likes: 500 repeats of an answer
// and broken ones write a few lines of the searcher's log, not one each.
TEST(SadpLan, RepeatedBadAnswersWriteAFewLines) {
    nettest::NetPair net("sdpl", 1);
    NEED_NAMESPACES(net);
    Sims sims;
    const std::string& ifd = net.veth_d;
    ASSERT_TRUE(sims.start(net.device, {"--ifname", ifd, "--id", "BAD-repeat", "--forms", "mc",
                                        "--misbehave", "repeat"}));
    ASSERT_TRUE(sims.start(net.device, {"--ifname", ifd, "--id", "BAD-cut", "--forms", "mc",
                                        "--misbehave", "unterminated"}));
    ASSERT_TRUE(sims.start(net.device, {"--ifname", ifd, "--id", "DEV-A#v1", "--forms", "mc",
                                        "--ip", "192.168.1.10"}));
    std::mutex m;
    std::vector<std::string> lines;
    // Counts the lines about bad answers under the mutex, because the searcher may still be
    // logging. A line that holds both phrases counts once.
    auto bad_lines = [&] {
        std::lock_guard<std::mutex> g(m);
        int n = 0;
        for (const std::string& l : lines)
            n += l.find("check Invalid src_id") != std::string::npos ||
                 l.find("cu bad answer") != std::string::npos;
        return n;
    };
    Found found;
    ASSERT_TRUE(nettest::run_in(net.client, [&] {
        sadp::Config c;
        c.log = [&](const char* line) {
            std::lock_guard<std::mutex> g(m);
            lines.emplace_back(line);
        };
        sadp::Searcher s(c);
        ASSERT_EQ(s.Start(), 0);
        uint32_t seq = s.Search([&](const mb_rsp& a) { found.add(a); });
        ASSERT_NE(seq, 0u);
        // On a loaded machine the misbehaving devices may answer after the good one.
        EXPECT_TRUE(base::testing::wait_until([&] {
            std::lock_guard<std::mutex> g(found.mutex);
            return found.address.count("DEV-A#v1") == 1;
        }));
        EXPECT_TRUE(base::testing::wait_until([&] { return bad_lines() >= 1; }));
        s.StopSearch(seq);
        s.Stop();
    }));
    // Counted after Stop, so late lines are included. The two kinds of message are added together,
    // and their sum must stay within one burst of the limiter.
    const int n = bad_lines();
    EXPECT_GE(n, 1) << "no bad answer was heard";
    EXPECT_LE(n, int(base::LogLimit::kBurst));
}

// A stop returns once no answer of the search is on its way to the caller's function any more:
// the LAN search frees its results right after the stop, and an answer the receiver had taken
// before it was still being delivered into them (the thread sanitizer saw the results freed
// under the delivery). A stop from inside the delivery does not wait for itself.
TEST(SadpLan, AStopWaitsForAnAnswerUnderWay) {
    nettest::NetPair net("sdps", 13);
    NEED_NAMESPACES(net);
    Sims sims;
    ASSERT_TRUE(
        sims.start(net.device, {"--ifname", net.veth_d, "--id", "DEV-S#v1", "--forms", "mc"}));
    ASSERT_TRUE(nettest::run_in(net.client, [&] {
        sadp::Searcher s({});
        ASSERT_EQ(s.Start(), 0);
        std::mutex m;
        std::condition_variable cv;
        bool entered = false, release = false, stopped = false;  // m
        std::vector<std::string> order;                          // m
        // The first delivery is held open here until the test sets `release`. The wait gives up m
        // while it sleeps, so the main thread and the stopper can still take it.
        uint32_t seq = s.Search([&](const mb_rsp&) {
            std::unique_lock<std::mutex> g(m);
            if (entered) return;  // a repeat of the search, answered again
            entered = true;
            cv.notify_all();
            cv.wait(g, [&] { return release; });
            order.push_back("delivered");
        });
        ASSERT_NE(seq, 0u);
        {
            // The stop must not begin before a delivery is under way, or there would be nothing
            // for it to wait for.
            std::unique_lock<std::mutex> g(m);
            ASSERT_TRUE(cv.wait_for(g, base::testing::scaled(std::chrono::seconds(10)),
                                    [&] { return entered; }));
        }
        // The stop runs on its own thread because it is expected to block; on the main thread it
        // would wait for a delivery that only the main thread can release.
        std::thread stopper([&] {
            EXPECT_EQ(s.StopSearch(seq), 0);
            std::lock_guard<std::mutex> g(m);
            stopped = true;
            order.push_back("stopped");
            cv.notify_all();
        });
        {
            // Time for a stop that does not wait to return while the answer is held.
            std::unique_lock<std::mutex> g(m);
            // If the stop returned early, `stopped` would become true within these 500 ms and the
            // wait would return true. Only then is the delivery released, which fixes the order
            // checked below.
            EXPECT_FALSE(cv.wait_for(g, std::chrono::milliseconds(500), [&] { return stopped; }));
            release = true;
            cv.notify_all();
        }
        stopper.join();
        EXPECT_EQ(order, (std::vector<std::string>{"delivered", "stopped"}));
        // From inside a delivery the stop returns at once.
        std::atomic<int> inner{-1};
        uint32_t again = 0;
        std::atomic<bool> started{false};
        again = s.Search([&](const mb_rsp&) {
            // An answer can come before Search returned the number: it waits for it (the
            // device answers a search once, so one dropped here would be the last).
            started.wait(false);
            int expected = -1;
            // Keeps the first result only. Should another delivery get this far, its stop would
            // find the number already gone, and its error would otherwise replace the 0.
            inner.compare_exchange_strong(expected, s.StopSearch(again));
        });
        ASSERT_NE(again, 0u);
        // Set after `again` has been assigned. The atomic store and the wait in the callback order
        // the two threads, so the callback reads the finished number although `again` is a plain
        // variable.
        started = true;
        started.notify_all();
        EXPECT_TRUE(base::testing::wait_until([&] { return inner.load() != -1; }));
        EXPECT_EQ(inner.load(), 0);
        s.Stop();
    }));
}

// A device that sends every answer twice in a row is delivered once per search by each
// build: the duplicate filter drops the repeat (same sequence number and source).
TEST(SadpLan, AnAnswerRepeatedInARowIsDeliveredOnce) {
    nettest::NetPair net("sdpr", 12);
    NEED_NAMESPACES(net);
    Sims sims;
    const std::string& ifd = net.veth_d;
    ASSERT_TRUE(sims.start(net.device, {"--ifname", ifd, "--id", "DEV-R#v2", "--forms", "mc",
                                        "--misbehave", "twice"}));
    ASSERT_TRUE(sims.start(net.device, {"--ifname", ifd, "--id", "VYR-R", "--build", "older",
                                        "--misbehave", "twice"}));
    std::map<std::string, int> current, older;
    std::mutex m;
    ASSERT_TRUE(nettest::run_in(net.client, [&] {
        // Each round uses a new searcher and its own map, so a repeat dropped for one build cannot
        // hide a repeat delivered by the other.
        for (bool old_build : {false, true}) {
            sadp::Config c;
            if (old_build) c.build = sadp::Build::kOlder;
            sadp::Searcher s(c);
            ASSERT_EQ(s.Start(), 0);
            auto& count = old_build ? older : current;
            uint32_t seq = s.Search([&](const mb_rsp& a) {
                std::lock_guard<std::mutex> g(m);
                ++count[a.src_id];
            });
            ASSERT_NE(seq, 0u);
            // Long enough for both copies of every answer to arrive over the veth pair: what
            // is checked is that no second delivery comes.
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            s.StopSearch(seq);
            s.Stop();
        }
    }));
    std::lock_guard<std::mutex> g(m);
    // Compares whole maps: a count of 2 would mean the repeat came through, an empty map that the
    // device was not heard, and another key that a different device answered.
    EXPECT_EQ(current, (std::map<std::string, int>{{"DEV-R#v2", 1}}));
    EXPECT_EQ(older, (std::map<std::string, int>{{"VYR-R", 1}}));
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
    Found before, after;
    int ok = 1, refused = 1, absent = 1, bad = 1;
    ASSERT_TRUE(nettest::run_in(net.client, [&] {
        sadp::Config c;
        // Shortened because the request to the absent device below waits for the full time.
        c.set_info_timeout_ms = 1500;
        sadp::Searcher s(c);
        // Before Start the call has to fail on the state alone; the one-byte record is merely
        // something to point at.
        uint8_t none[1] = {};
        EXPECT_EQ(s.SetInfo(none, 1, "DEV-S#v1", "", ""), sadp::kErrNotStarted);
        ASSERT_EQ(s.Start(), 0);
        search(s, before, 1500);
        // Only the password is wrong here, and the address .66 is used nowhere else. If the
        // refused request had been applied, the last search would show it unless a later change
        // covered it.
        auto wrong = set_record("DEV-S#v1", "admin", "guess", "192.168.1.66");
        refused = s.SetInfo(wrong.data(), wrong.size(), "DEV-S#v1", "admin", "guess");
        // The credentials are right this time, so the refusal can only come from the address text
        // in the record.
        auto junk = set_record("DEV-S#v1", "admin", "s3cret", "not-an-address");
        bad = s.SetInfo(junk.data(), junk.size(), "DEV-S#v1", "admin", "s3cret");
        auto rec = set_record("DEV-S#v1", "admin", "s3cret", "192.168.1.77");
        ok = s.SetInfo(rec.data(), rec.size(), "DEV-S#v1", "admin", "s3cret");
        // No device is named DEV-X, but DEV-I answers in its place. The expected result is a
        // timeout, which shows that an answer from the wrong device does not end the wait.
        auto other = set_record("DEV-X#v1", "admin", "s3cret", "192.168.1.78");
        absent = s.SetInfo(other.data(), other.size(), "DEV-X#v1", "admin", "s3cret");
        // A second search reads back what the device now reports. Only the accepted request, with
        // .77, may have changed it from .20.
        search(s, after, 1500);
    }));
    EXPECT_EQ(before.address["DEV-S#v1"], "192.168.1.20");
    EXPECT_EQ(refused, int(lansim::kResultRefused));
    EXPECT_EQ(bad, int(lansim::kResultBadRecord));
    EXPECT_EQ(ok, int(lansim::kResultOk));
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
        // Far above the 10 seconds allowed at the end, so a quick return can only come from Stop
        // and not from the timeout. No device runs in this test that could answer.
        c.set_info_timeout_ms = 30000;
        sadp::Searcher s(c);
        ASSERT_EQ(s.Start(), 0);
        auto rec = set_record("DEV-Z#v1", "admin", "x", "192.168.1.5");
        auto t0 = std::chrono::steady_clock::now();
        std::thread waiter([&] {
            rc = s.SetInfo(rec.data(), rec.size(), "DEV-Z#v1", "admin", "x");
            waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        });
        // Gives the waiter time to enter SetInfo, so that Stop meets a call that is already
        // waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        s.Stop();
        // rc and waited are plain variables written by the waiter; the join makes them readable
        // afterwards.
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
    Found found;
    int mode = 0;
    std::vector<std::string> lines;
    ASSERT_TRUE(nettest::run_in(net.client, [&] {
        // Has to come before Start, since the right is needed when the raw socket is opened.
        // Sockets that are already open would keep working without it.
        drop_raw_capability();
        sadp::Config c;
        c.mode = sadp::kModeRaw;  // asked for raw alone: still searches
        c.log = [&](const char* line) { lines.push_back(line); };
        sadp::Searcher s(c);
        ASSERT_EQ(s.Start(), 0);
        mode = s.mode();
        search(s, found, 1500);
    }));
    // Compared for equality, so the raw bit must be missing from the reported mode and not just
    // joined by the multicast one.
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
    // A plain socket plays the device here, so the test sees each request as it was sent, repeats
    // included, and no simulator stands in between.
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
            // Set only when both the bind and the group join succeed. Otherwise the loop is
            // skipped and the check after the join fails on this flag, instead of on a missing
            // request.
            listening = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                        setsockopt(s, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) == 0;
            uint8_t buf[2048];
            // Four seconds cover the 300 ms head start and the 2300 ms search, with time left over
            // for starting the searcher.
            auto end = std::chrono::steady_clock::now() + std::chrono::seconds(4);
            while (listening && std::chrono::steady_clock::now() < end) {
                pollfd p{s, POLLIN, 0};
                // The short poll brings the loop back to its deadline even when nothing arrives.
                if (poll(&p, 1, 100) != 1) continue;
                ssize_t n = recv(s, buf, sizeof buf, 0);
                sadp::vyr::Message req;
                if (n > 0 && sadp::vyr::decode_request(buf, size_t(n), req) == sadp::kOk)
                    heard.push_back(req);
            }
            close(s);
        });
    });
    // Lets the device join the group first. Multicast sent before that is not delivered to it, and
    // the first transmission is one of those to be checked.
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
        // An equal sequence number shows that these are repeats of one search and not several
        // searches.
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
    Found found;
    ASSERT_TRUE(nettest::run_in(net.client, [&] {
        sadp::Searcher s({});
        ASSERT_EQ(s.Start(), 0);
        search(s, found, 5000);
    }));
    // 128 raw and 128 multicast devices. The simulator numbers the ids from .0 to .127, so the two
    // lookups below test the last of one group and the first of the other. The suffix follows the
    // version: version_of stops at the dot and still reads 1 from "RAW#v1.127".
    EXPECT_EQ(found.address.size(), 256u);
    EXPECT_EQ(found.address.count("RAW#v1.127"), 1u);
    EXPECT_EQ(found.address.count("MC#v2.0"), 1u);
}

// The capture device is the adapter of that exact name: eth1 is not eth10, and a
// name that only begins another adapter's name names nothing.
TEST(SadpLan, CaptureDeviceIsMatchedByExactName) {
    nettest::NetPair net("sdpg", 7);
    NEED_NAMESPACES(net);
    // The two ends of one veth pair provide both names, one of which is the beginning of the
    // other.
    ASSERT_EQ(nettest::sh("ip -n " + net.client + " link add sdx10 type veth peer name sdx1"), 0);
    nettest::sh("ip -n " + net.client + " link set sdx10 up");
    nettest::sh("ip -n " + net.client + " link set sdx1 up");
    std::map<std::string, std::string> found;
    ASSERT_TRUE(nettest::run_in(net.client, [&] {
        // Two exact names, then "sdx", which begins both, and "dx1", which is the tail of one. The
        // last two catch a match by prefix or by substring.
        for (const char* name : {"sdx1", "sdx10", "sdx", "dx1"}) {
            std::string dev = "(none)";
            // The return value decides, so whatever the call may have left in dev after a failure
            // is not mistaken for a match.
            found[name] = sadp::__pcap_dev_name(name, &dev) ? dev : "(none)";
        }
    }));
    EXPECT_EQ(found["sdx1"], "sdx1");
    EXPECT_EQ(found["sdx10"], "sdx10");
    EXPECT_EQ(found["sdx"], "(none)");
    EXPECT_EQ(found["dx1"], "(none)");
}

// With port 23888 held by another program, the searcher listens on 23889, says so
// in its requests, and still hears the devices.
TEST(SadpLan, MovesToTheNextPortWhenTheUsualOneIsTaken) {
    nettest::NetPair net("sdph", 8);
    NEED_NAMESPACES(net);
    Sims sims;
    ASSERT_TRUE(sims.start(net.device, {"--ifname", net.veth_d, "--id", "DEV-P#v1", "--forms", "mc",
                                        "--ip", "192.168.1.40"}));
    Found found;
    uint16_t port = 0;
    bool held = false;
    ASSERT_TRUE(nettest::run_in(net.client, [&] {
        int other = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(sadp::kPort);
        // The socket is bound without SO_REUSEADDR. Linux shares a UDP port only when both sockets
        // ask for it, so the searcher cannot bind this one, whatever options it sets itself.
        held = bind(other, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        sadp::Config c;
        // With raw frames switched off, the device can only be heard through the UDP socket, so
        // finding it shows that the moved port works.
        c.mode = sadp::kModeMulticast;
        sadp::Searcher s(c);
        ASSERT_EQ(s.Start(), 0);
        port = s.port();
        search(s, found, 1500);
        s.Stop();
        close(other);
    }));
    ASSERT_TRUE(held);
    EXPECT_EQ(port, sadp::kPort + 1);
    EXPECT_EQ(found.address["DEV-P#v1"], "192.168.1.40");
}

// The process-wide interface over one searcher: start-up, a search with and
// without callback, deletion, set-information before start-up, the selector.
TEST(SadpLan, ProceduralInterface) {
    nettest::NetPair net("sdpi", 9);
    NEED_NAMESPACES(net);
    Sims sims;
    ASSERT_TRUE(sims.start(net.device,
                           {"--ifname", net.veth_d, "--id", "DEV-Q#v1", "--ip", "192.168.1.50"}));
    // An unknown selector is refused with -22 and the one in use, 0, stays as it was.
    EXPECT_EQ(sadp_set_proto(2), -22);
    EXPECT_EQ(sadp_get_proto(), 0) << "the selector is kept";
    EXPECT_EQ(sadp_ether_type(), sadp::kEtherType);
    EXPECT_EQ(sadp_set_proto(1), 0);
    EXPECT_EQ(sadp_ether_type(), sadp::kEtherTypeAlt);
    // The selector applies to the whole process, so it is put back before the searches below use
    // it.
    EXPECT_EQ(sadp_set_proto(0), 0);
    EXPECT_EQ(sadp_cu_uninit_v2(), 0) << "not started: nothing to do";
    uint8_t body[sadp::kSetInfoSize] = {};
    EXPECT_EQ(sadp_cu_set_info_v2(body, "DEV-Q#v1", "admin", "", nullptr, 1), -1);
    mb_cb none{nullptr, nullptr};
    EXPECT_EQ(sadp_cu_search_v2(&none), nullptr) << "not started";

    Found found;
    // These start at 1, a value that none of the checks expects, so a step that was not reached
    // fails the test.
    int mode = 0, deleted = 1, again = 1, silent_deleted = 1;
    ASSERT_TRUE(nettest::run_in(net.client, [&] {
        sadp_pcap_load();
        ASSERT_EQ(sadp_cu_init_v2(), 0);
        EXPECT_EQ(sadp_cu_init_v2(), 0) << "already started";
        mode = sadp_get_mode();
        // A lambda without captures converts to a plain function pointer, so the Found travels
        // through the user pointer. The callback receives the address of that pointer, hence the
        // extra dereference.
        mb_cb cb{&found, [](void** user, const mb_rsp* rsp) {
                     static_cast<Found*>(*user)->add(*rsp);
                     return 0;
                 }};
        mb_req* req = sadp_cu_search_v2(&cb);
        mb_req* silent = sadp_cu_search_v2(&none);  // goes out and is repeated all the same
        ASSERT_NE(req, nullptr);
        ASSERT_NE(silent, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        deleted = sadp_cu_req_del_v2(req);
        // Deletes the same request again on purpose. The pointer is stale by now, so the call must
        // recognise it without reading through it.
        again = sadp_cu_req_del_v2(req);
        silent_deleted = sadp_cu_req_del_v2(silent);
        // Ends the process-wide searcher, which would otherwise still be running for the tests
        // that come after.
        sadp_cu_uninit_v2();
    }));
    EXPECT_EQ(mode, sadp::kModeRaw | sadp::kModeMulticast);
    EXPECT_EQ(found.address["DEV-Q#v1"], "192.168.1.50");
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(again, -1) << "a deleted request is refused, not followed";
    EXPECT_EQ(silent_deleted, 0);
    EXPECT_EQ(sadp_cu_req_del_v2(nullptr), -1);
}

// The simulated device applies a set-information once: the same requester and
// sequence number again, even with another address, changes nothing and gets no answer.
TEST(SadpLan, SimulatorRefusesReplayedSetInformation) {
    nettest::NetPair net("sdpj", 10);
    NEED_NAMESPACES(net);
    Sims sims;
    ASSERT_TRUE(sims.start(net.device, {"--ifname", net.veth_d, "--id", "DEV-R#v1", "--forms", "mc",
                                        "--ip", "192.168.1.60", "--password", "pw"}));
    std::vector<uint32_t> answers;
    Found after;
    ASSERT_TRUE(nettest::run_in(net.client, [&] {
        // The test sends its requests by hand, because it has to reuse a sequence number and read
        // each answer itself.
        int s = sadp::__listen_mc(sadp::kGroup, sadp::kPort, net.client_ip.c_str());
        ASSERT_GE(s, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(sadp::kPort);
        inet_pton(AF_INET, sadp::kGroup, &to.sin_addr);
        const char* me = "#02:00:00:00:00:01#5#v1";
        // The first request is applied, the second is an exact replay, and the third keeps the
        // sequence number but asks for .62.
        for (const char* address : {"192.168.1.61", "192.168.1.61", "192.168.1.62"}) {
            sadp::Message m;
            strcpy(m.src_id, me);
            strcpy(m.dst_id, "DEV-R#v1");
            m.msg_id = sadp::kMsgSetInfo;
            // Requester id and sequence number stay the same in all three rounds; together they
            // mark the later two as replays.
            m.seq = 77;
            m.target = sadp::kTargetOne;
            m.direction = sadp::kRequest;
            m.port = sadp::kPort;
            strcpy(m.user, "admin");
            strcpy(m.password, "pw");
            m.body = set_record("DEV-R#v1", "admin", "pw", address);
            std::vector<uint8_t> wire;
            ASSERT_EQ(sadp::encode(m, wire), sadp::kOk);
            sendto(s, wire.data(), wire.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            // Each round listens for its full 700 ms, even after an answer, so a second answer to
            // the same request would be recorded as well.
            auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
            while (std::chrono::steady_clock::now() < end) {
                pollfd p{s, POLLIN, 0};
                if (poll(&p, 1, 50) != 1) continue;
                uint8_t buf[2048];
                ssize_t n = recv(s, buf, sizeof buf, 0);
                sadp::Message a;
                // The socket is a member of the group it sends to and can hear its own requests,
                // so only answers addressed to this requester count.
                if (n > 0 && sadp::decode(buf, size_t(n), a) == sadp::kOk &&
                    a.direction == sadp::kAnswer && strcmp(a.dst_id, me) == 0)
                    answers.push_back(a.result);
            }
        }
        // Closed before the searcher starts, which frees the port for it.
        close(s);
        sadp::Searcher searcher({});
        ASSERT_EQ(searcher.Start(), 0);
        search(searcher, after, 1500);
    }));
    // One entry for three requests: the first was accepted and the two replays got no answer. The
    // address must then be .61; .62 would mean that the third one was applied.
    EXPECT_EQ(answers, std::vector<uint32_t>{lansim::kResultOk});
    EXPECT_EQ(after.address["DEV-R#v1"], "192.168.1.61");
}

// Two adapters between the client and the devices: a search goes out on each
// adapter that is up, and each adapter hears the device on its own segment.
TEST(SadpLan, SearchesOnEveryAdapterThatIsUp) {
    nettest::NetPair net("sdpk", 11);
    NEED_NAMESPACES(net);
    // The process id keeps the names of parallel runs apart. Interface names hold at most 15
    // characters, which these prefixes leave room for.
    const std::string c2 = "sdk" + std::to_string(getpid()) + "c",
                      d2 = "sdk" + std::to_string(getpid()) + "d";
    ASSERT_EQ(nettest::sh("ip link add " + c2 + " netns " + net.client + " type veth peer name " +
                          d2 + " netns " + net.device),
              0);
    // The second pair gets its own subnet and addresses on both ends. It has to be up before the
    // searcher starts, since a search goes out on adapters that are up.
    nettest::sh("ip -n " + net.client + " addr add 10.214.11.1/24 dev " + c2);
    nettest::sh("ip -n " + net.device + " addr add 10.214.11.2/24 dev " + d2);
    nettest::sh("ip -n " + net.client + " link set " + c2 + " up");
    nettest::sh("ip -n " + net.device + " link set " + d2 + " up");
    Sims sims;
    // Places a raw and a multicast device on each segment, so every combination of adapter and
    // form has an id of its own.
    for (const char* form : {"raw", "mc"}) {
        ASSERT_TRUE(sims.start(net.device,
                               {"--ifname", net.veth_d, "--id", std::string("ONE-") + form + "#v1",
                                "--forms", form, "--ip", "192.168.1.1"}));
        ASSERT_TRUE(
            sims.start(net.device, {"--ifname", d2, "--id", std::string("TWO-") + form + "#v1",
                                    "--forms", form, "--ip", "192.168.2.1"}));
    }
    Found found;
    ASSERT_TRUE(nettest::run_in(net.client, [&] {
        sadp::Searcher s({});
        ASSERT_EQ(s.Start(), 0);
        search(s, found, 1500);
    }));
    // Two adapters times two forms. A search that left by one adapter alone would find just the
    // ONE or just the TWO devices, and a missing form would likewise halve the count.
    EXPECT_EQ(found.address.size(), 4u);
    EXPECT_EQ(found.address["ONE-raw#v1"], "192.168.1.1");
    EXPECT_EQ(found.address["ONE-mc#v1"], "192.168.1.1");
    EXPECT_EQ(found.address["TWO-raw#v1"], "192.168.2.1");
    EXPECT_EQ(found.address["TWO-mc#v1"], "192.168.2.1");
}
