// The last NET_CU_RELEASE after a stress round: eight threads of the caller log own-protocol
// devices in and out and start and stop live streams, playbacks, downloads, talks, upgrades
// and snapshots at random, each callback stopping what called it or another object or logging
// a device out, and the release comes while they go on. It must return; from its start on
// every start is refused; and once it has returned (and the threads it joined are gone from
// the process's list) the process holds no thread, descriptor or file of the library beyond
// what a quiet start and release leave (the header's few), whatever the round did, round after
// round.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "NET_CU_API.h"
#include "base/testing/hold_watchdog.h"
#include "base/testing/no_hang.h"
#include "base/testing/process_counts.h"
#include "base/testing/thread_sleeps.h"
#include "base/testing/wait_until.h"
#include "net_cu_events.h"
#include "net_cu_family_peers.h"
#include "net_cu_handles.h"
#include "net_cu_last_error.h"
#include "net_cu_search_exports.h"
#include "net_cu_threads.h"
#include "onvif_sim.h"
#include "window/testing/recording_window.h"

namespace {

using base::testing::wait_until;
using std::chrono::milliseconds;

using base::testing::beyond;
using Counts = base::testing::ProcessCounts;

Counts counts() { return base::testing::process_counts(); }

// The sockets of the process at one moment, each with the kernel's entry for it (TCP, UDP or
// local; its ports; its TCP state), so that those of the in-process peers can be told from the
// library's: the peers share the process with the library.
struct Socket {
    std::string inode, kind;  // kind: "tcp", "udp", "unix", "netlink", or "other" (in no table)
    int local_port = 0, remote_port = 0;
    int state = 0;  // TCP: 10 listening, 1 established, 6-9 and 11 closing
    std::string text() const {
        return kind + " " + std::to_string(local_port) + "->" + std::to_string(remote_port) +
               " state " + std::to_string(state);
    }
};

// The inodes of the process's sockets.
std::set<std::string> socket_inodes() {
    std::set<std::string> out;
    std::error_code e;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", e);
         !e && it != std::filesystem::directory_iterator(); it.increment(e)) {
        std::error_code r;
        const std::string t = std::filesystem::read_symlink(it->path(), r).string();
        if (!r && t.rfind("socket:[", 0) == 0) out.insert(t.substr(8, t.size() - 9));
    }
    return out;
}

// The sockets open all through the call (listed before and after the kernel's tables are read).
std::vector<Socket> sockets_now() {
    const std::set<std::string> inodes = socket_inodes();
    std::map<std::string, Socket> known;
    auto port = [](const std::string& address) {
        const size_t colon = address.rfind(':');
        return colon == std::string::npos ? 0
                                          : int(strtol(address.c_str() + colon + 1, nullptr, 16));
    };
    for (const char* kind : {"tcp", "udp"})
        for (const std::string& table :
             {std::string("/proc/net/") + kind, std::string("/proc/net/") + kind + "6"}) {
            std::ifstream in(table);
            std::string line;
            std::getline(in, line);  // the heading
            while (std::getline(in, line)) {
                std::istringstream f(line);
                std::string sl, local, remote, state, queues, timer, retr, uid, timeout, inode;
                f >> sl >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >>
                    inode;
                known[inode] = {inode, kind, port(local), port(remote),
                                int(strtol(state.c_str(), nullptr, 16))};
            }
        }
    std::ifstream in("/proc/net/unix");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string num, refs, protocol, flags, type, state, inode;
        f >> num >> refs >> protocol >> flags >> type >> state >> inode;
        known[inode] = {inode, "unix"};
    }
    std::ifstream netlink("/proc/net/netlink");
    std::getline(netlink, line);
    while (std::getline(netlink, line)) {
        std::istringstream f(line);
        std::string sk, eth, pid, groups, rmem, wmem, dump, locks, drops, inode;
        f >> sk >> eth >> pid >> groups >> rmem >> wmem >> dump >> locks >> drops >> inode;
        known[inode] = {inode, "netlink"};
    }
    const std::set<std::string> still = socket_inodes();
    std::vector<Socket> out;
    for (const std::string& inode : inodes) {
        if (!still.count(inode)) continue;
        auto it = known.find(inode);
        out.push_back(it == known.end() ? Socket{inode, "other"} : it->second);
    }
    return out;
}

// Who holds the sockets of the in-process peers: a TCP socket on the local port of a socket
// of this process that listens (the listeners and the connections they took), one that a
// peer opened to a server of its own (`upstream`: the own device's media front to the RTSP
// test server), and a UDP socket on a port a peer held before the library started (the Vyr
// device's searches, bound to their numbers again when it starts again).
struct PeerPorts {
    std::set<int> upstream, udp;
    bool holds(const Socket& s, const std::set<int>& listening) const {
        if (s.kind == "tcp") return listening.count(s.local_port) || upstream.count(s.remote_port);
        return s.kind == "udp" && udp.count(s.local_port);
    }
};

// The sockets of `all` that the library holds (no peer's).
std::vector<Socket> library_sockets(const std::vector<Socket>& all, const PeerPorts& peers) {
    std::set<int> listening;
    for (const Socket& s : all)
        if (s.kind == "tcp" && s.state == 10) listening.insert(s.local_port);
    std::vector<Socket> out;
    for (const Socket& s : all)
        if (!peers.holds(s, listening)) out.push_back(s);
    return out;
}

// The descriptors `now` holds beyond `base` past what the header names as the few that live
// until the process ends: the runtime's timer loop, the RTSP client's two loops and the device
// SDK's copy's two (a socket pair and an epoll descriptor each), and the log's three files when
// no sink is installed. "" when none. Sockets are judged apart when `sockets` is false (the
// in-process peers' come and go).
std::string past_the_few(const Counts& now, const Counts& base, bool sockets = true) {
    std::string out;
    for (auto [kind, count] : now.files) {
        if (kind == "socket:" && !sockets) continue;
        const bool log_file = kind.find("/QivDvrClient/log/Trellan_") != std::string::npos;
        const int most = kind == "socket:" ? 10 : kind == "anon_inode:" ? 5 : log_file ? 1 : 0;
        if (count > base.of(kind) + most)
            out += std::to_string(count - base.of(kind)) + " x " + kind + "; ";
    }
    return out;
}

// The handles the stress round's threads share, each taken out before it is stopped.
class Pool {
public:
    void Put(NET_CU_HANDLE h) {
        std::lock_guard<std::mutex> g(lock_);
        handles_.push_back(h);
    }
    // A random handle of `kind` taken out of the pool (0: none), never under the lock while
    // an export runs.
    NET_CU_HANDLE Take(netcu::Kind kind, std::mt19937& random) {
        std::lock_guard<std::mutex> g(lock_);
        std::vector<size_t> of_kind;
        for (size_t i = 0; i < handles_.size(); ++i)
            if (netcu::kind_of(handles_[i]) == kind) of_kind.push_back(i);
        if (of_kind.empty()) return 0;
        const size_t at = of_kind[random() % of_kind.size()];
        const NET_CU_HANDLE h = handles_[at];
        handles_.erase(handles_.begin() + long(at));
        return h;
    }
    // Any handle, for a callback's action on another object.
    NET_CU_HANDLE TakeAny(std::mt19937& random) {
        std::lock_guard<std::mutex> g(lock_);
        if (handles_.empty()) return 0;
        const size_t at = random() % handles_.size();
        const NET_CU_HANDLE h = handles_[at];
        handles_.erase(handles_.begin() + long(at));
        return h;
    }
    size_t Size(netcu::Kind kind) {
        std::lock_guard<std::mutex> g(lock_);
        size_t n = 0;
        for (NET_CU_HANDLE h : handles_) n += netcu::kind_of(h) == kind;
        return n;
    }
    void Clear() {
        std::lock_guard<std::mutex> g(lock_);
        handles_.clear();
    }

private:
    std::mutex lock_;
    std::vector<NET_CU_HANDLE> handles_;  // lock_
};

class NetCuRelease : public testing::Test {
protected:
    void SetUp() override {
        netcu_peers::end_at_canary_lines();
        ASSERT_TRUE(own_.Start());
        own_.MakeDir("netcu_release");
        window_ = window::create<window::RecordingWindow>(window::Size{320, 240});
    }
    void TearDown() override {
        if (window_) window_->close();
        netcu::log_outlet().Install(nullptr);
    }

    // The own device logged in, its events to `events`; true once it is online.
    bool LogInOnline(Events* events, NET_CU_HANDLE* device) {
        _NET_CU_LOGIN_INFO info = own_.Login();
        info.User = events;
        info.EventCallback = &Events::on_event;
        return NET_CU_LOGIN(&info, device) == 1 && events->wait(NET_CU_EVENT_LOGGED_IN);
    }

    // What a callback does, now and then: stops another object of the pool or logs a device
    // out (the one that called is stopped by its own thread's next action or the release).
    static void Act() {
        thread_local std::mt19937 random(std::random_device{}());
        if (!g_self || random() % 8) return;
        const NET_CU_HANDLE h = g_self->pool_.TakeAny(random);
        if (h) netcu_peers::stop_handle(h);
    }
    static void OnEvent(int, void*) { Act(); }
    static void OnAlarm(void*, void*) { Act(); }
    static void OnStream(void*, int, int) { Act(); }
    static void OnRaw(_NET_DEV_MEDIA_FRAME*, void*) { Act(); }
    static void OnProgress(int, int, void*) { Act(); }
    static void OnCapture(int, void*, int, void*) { Act(); }

    // One random action of a thread of the round; its starts may be refused.
    void Step(std::mt19937& random) {
        const NET_CU_HANDLE device = [&] {
            const NET_CU_HANDLE d = pool_.Take(netcu::Kind::Device, random);
            if (d) pool_.Put(d);  // a device stays listed while objects start over it
            return d;
        }();
        NET_CU_HANDLE out = 0;
        switch (random() % 10) {
            case 0: {
                if (pool_.Size(netcu::Kind::Device) >= 4) {
                    netcu_peers::stop_handle(pool_.Take(netcu::Kind::Device, random));
                    break;
                }
                _NET_CU_LOGIN_INFO info = own_.Login();
                info.EventCallback = &OnEvent;
                info.AlarmCallback = &OnAlarm;
                if (NET_CU_LOGIN(&info, &out) == 1) pool_.Put(out);
                break;
            }
            case 1: {
                _NET_CU_PREVIEW_INFO p{};
                p.StreamCallback = &OnStream;
                p.RawData = random() % 2;
                p.RawCallback = &OnRaw;
                p.Window = p.RawData ? nullptr : window_->handle();
                if (NET_CU_START_PREVIEW(device, &p, &out) == 1) pool_.Put(out);
                break;
            }
            case 2: {
                _NET_CU_RECORD_PLAY_INFO p{};
                p.BeginTime = netcu_peers::OwnPeers::kT0 + 50;
                p.EndTime = p.BeginTime + 3600;
                p.Window = window_->handle();
                p.Callback = &OnStream;
                if (NET_CU_START_RECORD_PLAY(device, &p, &out) == 1) pool_.Put(out);
                break;
            }
            case 3: {
                _NET_CU_DOWNLOAD_INFO info{};
                snprintf(info.SavePath, sizeof info.SavePath, "%s/%u.mp4", own_.dir.c_str(),
                         ++files_);
                info.Channel = 1;
                snprintf(info.Entry.Property, sizeof info.Entry.Property, "rec");
                info.Entry.Size = own_.RecordingSize();
                info.Callback = &OnProgress;
                if (NET_CU_START_DOWNLOAD_RECORD(device, &info, &out) == 1) pool_.Put(out);
                break;
            }
            case 4: {
                _NET_CU_TALK_INFO info{};
                if (NET_CU_START_DUALTALK(device, &info, &out) == 1) pool_.Put(out);
                break;
            }
            case 5: {
                _NET_CU_UPGRADE_INFO info{};
                snprintf(info.FilePath, sizeof info.FilePath, "%s", own_.firmware.c_str());
                info.Callback = &OnProgress;
                if (NET_CU_START_REMOTE_UPGRADE(device, &info, &out) == 1) pool_.Put(out);
                break;
            }
            case 6: {
                _NET_CU_CAPTURE_INFO info{1, 0, nullptr, &OnCapture};
                NET_CU_CAPTURE(device, &info);
                break;
            }
            case 7:
                own_.PushAlarm();
                break;
            default: {
                // A stop of anything listed.
                if (const NET_CU_HANDLE h = pool_.TakeAny(random)) {
                    if (netcu::kind_of(h) == netcu::Kind::Device)
                        pool_.Put(h);  // log-outs are case 0's
                    else
                        netcu_peers::stop_handle(h);
                }
                break;
            }
        }
        std::this_thread::sleep_for(milliseconds(random() % 20));
    }

    // A round: the library started, eight threads acting for `ms`, the release while they go
    // on; the threads end once it has returned. Starts that began after the release returned
    // are counted into `late` (each must have been refused).
    void Round(int ms) {
        ASSERT_EQ(NET_CU_INIT(), 1);
        std::atomic<bool> stop{false}, released{false};
        std::atomic<int> late{0};
        std::vector<std::jthread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&, i] {
                std::mt19937 random(unsigned(i) * 7919u + std::random_device{}());
                while (!stop) {
                    const bool after = released.load();
                    NET_CU_HANDLE out = 0;
                    if (after) {
                        // Once released, every start is refused.
                        _NET_CU_LOGIN_INFO info = own_.Login();
                        if (NET_CU_LOGIN(&info, &out) == 1) {
                            ++late;
                            NET_CU_LOGOUT(out);
                        }
                    }
                    Step(random);
                }
            });
        std::this_thread::sleep_for(milliseconds(ms));
        {
            base::testing::HoldWatchdog deadline(
                [] {
                    base::testing::fail_and_end(
                        "the release did not return while the caller's threads went on");
                },
                milliseconds(60000));
            NET_CU_RELEASE();
        }
        released = true;
        std::this_thread::sleep_for(milliseconds(300));  // the threads try after the release
        stop = true;
        threads.clear();
        pool_.Clear();
        EXPECT_EQ(late, 0) << "a log-in was accepted after the release returned";
        EXPECT_TRUE(netcu::handles().entries().empty()) << "an object outlived the release";
        EXPECT_EQ(netcu::threads().held(), 0u) << "a thread let go outlived the release";
    }

    netcu_peers::OwnPeers own_;
    std::shared_ptr<window::RecordingWindow> window_;
    Pool pool_;
    std::atomic<unsigned> files_{0};
    static NetCuRelease* g_self;
};

NetCuRelease* NetCuRelease::g_self = nullptr;

// How long each round's threads act (NETCU_STRESS_MS for longer hunts).
int stress_ms() {
    const char* env = getenv("NETCU_STRESS_MS");
    return env && atoi(env) > 0 ? atoi(env) : 4000;
}

// A first cycle (the library started, a live stream played and stopped, the release) leaves
// the few that live until the process ends, as the header says: the networking runtime's
// timer loop and the RTSP client's two loops, one thread, one epoll descriptor and one socket
// pair each. Two stress rounds leave nothing more (a joined thread stays listed a moment: the
// counts are waited for).
TEST_F(NetCuRelease, AStressRoundLeavesNoThreadOrDescriptorOfTheLibrary) {
    g_self = this;
    const Counts before = counts();
    ASSERT_EQ(NET_CU_INIT(), 1);
    {
        Events events;
        NET_CU_HANDLE device = 0, stream = 0;
        ASSERT_TRUE(LogInOnline(&events, &device));
        StreamEvents frames;
        _NET_CU_PREVIEW_INFO p{};
        p.RawData = 1;
        p.RawCallback = &StreamEvents::on_raw;
        p.RawUser = &frames;
        ASSERT_EQ(NET_CU_START_PREVIEW(device, &p, &stream), 1);
        EXPECT_TRUE(frames.wait([&] { return frames.frames > 0; }));
        NET_CU_STOP_PREVIEW(stream);
        NET_CU_LOGOUT(device);
    }
    NET_CU_RELEASE();
    Counts first;
    EXPECT_TRUE(wait_until([&] {
        first = counts();
        return base::testing::within(first, before, 3, 6, 3);
    })) << "a first cycle left more than its few: "
        << beyond(first, before);
    for (int round = 0; round < 2 && !HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Round(stress_ms());
        Counts now;
        const bool back = wait_until(
            [&] {
                now = counts();
                return beyond(now, first).empty();
            },
            milliseconds(15000));
        EXPECT_TRUE(back) << "left after the release: " << beyond(now, first);
    }
    g_self = nullptr;
}

// Peer processes held stopped (SIGSTOP) while the object lives: a device that hangs, whose
// connections stay open and answer nothing. Started again when it goes.
class Frozen {
public:
    explicit Frozen(std::vector<pid_t> pids) : pids_(std::move(pids)) {
        for (pid_t p : pids_) kill(p, SIGSTOP);
    }
    ~Frozen() {
        for (pid_t p : pids_) kill(p, SIGCONT);
    }
    // Whether every one is stopped now (the kernel says so).
    bool Taken() const {
        for (pid_t p : pids_) {
            std::ifstream stat("/proc/" + std::to_string(p) + "/stat");
            std::string pid, name, state;
            stat >> pid >> name >> state;
            if (state != "T") return false;
        }
        return true;
    }

private:
    std::vector<pid_t> pids_;
};

// Devices of every family with a live stream each are killed and started again while the
// library runs: it sees each connection lost, tries again meanwhile, logs in and plays again;
// the last release then comes while the devices' RTSP servers hang (a TEARDOWN that no one
// answers). At the moment it returns, the process holds nothing of the library beyond the
// header's few: the five loops' socket pairs and epoll descriptors, and the log's three files
// (glog's: no sink is installed here), round after round. The in-process peers' sockets are
// told from the library's by the kernel's tables (PeerPorts).
//
// Its waits follow from the header's pauses: a lost device is tried again, and a stream opened
// again, at most a minute after the last attempt began (the pause doubles with each failure),
// so after the devices came back the next log-in, and the next open after it, may come that
// late, and on a loaded machine a moment later still (base::testing::pause_bound).
TEST_F(NetCuRelease, DevicesKilledAndStartedAgainLeaveOnlyTheFewAtTheRelease) {
    constexpr std::chrono::milliseconds kLongestPause{60000};
    const int back_ms = int(base::testing::pause_bound(kLongestPause).count());
    // A closed connection is seen at once, the ONVIF device after two clock requests missed.
    const int lost_ms = int(base::testing::scaled(milliseconds(30000)).count());
    netcu::log_outlet().Install(nullptr);  // the lines go to the log's own files
    netcu_peers::OnvifPeers onvif;
    netcu_peers::VyrPeers vyr;
    // The XML family's streams come from an RTSP server of their own (no credentials, as the
    // SDK opens them), a process that can hang.
    rtsp_play::Server vyr_live(testclips::stream_clips(), "none");
    ASSERT_GT(vyr_live.port, 0);
    vyr.rtsp_base = "rtsp://127.0.0.1:" + std::to_string(vyr_live.port);
    // The devices' numbers are held: stopped, they refuse there, and come back on them.
    vyr.HoldNumbers();
    const base::testing::ClosedPort camera_held(base::testing::ClosedPort::Share::with_server);
    const int camera_port = camera_held.port();
    OnvifSim* camera = onvif.Camera({}, camera_port);
    ASSERT_NE(camera, nullptr);
    ASSERT_TRUE(vyr.Start());
    std::unique_ptr<OnvifSim> again;  // the camera started again, on its number
    const std::vector<pid_t> servers = {own_.live.pid, onvif.server.pid, vyr_live.pid};
    PeerPorts peers;
    peers.upstream.insert(own_.live.port);
    std::set<std::string> before_inodes;  // the process's own, before the library started
    for (const Socket& s : sockets_now()) {
        if (s.kind == "udp") peers.udp.insert(s.local_port);
        before_inodes.insert(s.inode);
    }
    const Counts before = counts();
    // The release, judged at its return.
    auto release = [&](const char* what) {
        NET_CU_RELEASE();
        std::vector<Socket> left;
        for (const Socket& s : library_sockets(sockets_now(), peers))
            if (!before_inodes.count(s.inode)) left.push_back(s);
        const Counts now = counts();
        int pairs = 0;
        std::string named;
        for (const Socket& s : left)
            if (s.kind == "unix")
                ++pairs;
            else
                named += s.text() + "; ";
        EXPECT_LE(pairs, 10) << what << ": local sockets past the loops' pairs";
        EXPECT_EQ(named, "") << what << ": the library's sockets at the release's return";
        EXPECT_EQ(past_the_few(now, before, false), "") << what;
    };
    struct Open {
        Events events;
        StreamEvents frames;
        NET_CU_HANDLE device = 0, stream = 0;
        size_t Frames() {
            std::lock_guard<std::mutex> g(frames.m);
            return size_t(frames.frames);
        }
    };
    // Every family's device logged in with a live stream that delivers.
    auto open_all = [&](std::vector<std::unique_ptr<Open>>* all) {
        const _NET_CU_LOGIN_INFO logins[] = {own_.Login(), onvif.Login(*camera), vyr.Login(false),
                                             vyr.Login(true)};
        for (const _NET_CU_LOGIN_INFO& l : logins) {
            auto o = std::make_unique<Open>();
            _NET_CU_LOGIN_INFO info = l;
            info.User = &o->events;
            info.EventCallback = &Events::on_event;
            ASSERT_EQ(NET_CU_LOGIN(&info, &o->device), 1);
            ASSERT_TRUE(o->events.wait(NET_CU_EVENT_LOGGED_IN));
            o->stream =
                netcu_peers::start_raw_preview(o->device, &StreamEvents::on_raw, &o->frames);
            ASSERT_NE(o->stream, 0u);
            all->push_back(std::move(o));
        }
        for (auto& o : *all) EXPECT_TRUE(o->frames.wait([&] { return o->frames.frames > 0; }));
    };
    // What the streams' and the devices' callbacks write into goes only after the release,
    // also when a step fails (a first form of this test let it go before, and the raw-data
    // callbacks wrote into freed memory): declared after the records, it ends first.
    struct ReleaseAtEnd {
        bool done = false;
        ~ReleaseAtEnd() {
            if (!done) NET_CU_RELEASE();
        }
    };
    // A first cycle: the few that live until the process ends.
    ASSERT_EQ(NET_CU_INIT(), 1);
    {
        std::vector<std::unique_ptr<Open>> all;
        ReleaseAtEnd at_end;
        open_all(&all);
        if (HasFailure()) return;
        at_end.done = true;
        release("a first cycle");
    }
    for (int round = 0; round < 3 && !HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(NET_CU_INIT(), 1);
        std::vector<std::unique_ptr<Open>> all;
        ReleaseAtEnd at_end;
        open_all(&all);
        std::vector<size_t> logins;
        for (auto& a : all) logins.push_back(a->events.count(NET_CU_EVENT_LOGGED_IN));
        {
            // Killed: the devices end (their connections close), their RTSP servers hang.
            own_.dev.stop();
            camera->stop();
            vyr.sim.Stop();
            Frozen hung(servers);
            ASSERT_TRUE(wait_until([&] { return hung.Taken(); }));
            // The library sees each device lost (the ONVIF one by its keep-alive).
            for (auto& a : all)
                EXPECT_TRUE(a->events.wait(NET_CU_EVENT_CONNECTION_LOST, 1, lost_ms));
            // Started again, on their numbers.
            ASSERT_EQ(own_.dev.start(own_.dev.port()), own_.dev.port());
            OnvifSimConfig cfg = camera->config();
            cfg.port = camera_port;
            again = std::make_unique<OnvifSim>(cfg);
            ASSERT_TRUE(again->start());
            camera = again.get();
            vyrsim::Options o = vyr.sim.options();
            ASSERT_TRUE(vyr.sim.Start(o));
        }
        // The library back at work: every device logged in again, every stream delivers.
        for (size_t i = 0; i < all.size(); ++i) {
            EXPECT_TRUE(all[i]->events.wait(NET_CU_EVENT_LOGGED_IN, logins[i] + 1, back_ms))
                << "device " << i << " not logged in again";
            const size_t had = all[i]->Frames();
            EXPECT_TRUE(
                all[i]->frames.wait([&] { return size_t(all[i]->frames.frames) > had; }, back_ms))
                << "device " << i << ": no frame after its log-in";
        }
        // The release, while the devices' RTSP servers hang again.
        Frozen hung(servers);
        ASSERT_TRUE(wait_until([&] { return hung.Taken(); }));
        at_end.done = true;
        release("the release after devices killed and started again");
    }
}

// A stop under way on a thread of the caller while the release runs: it took the stream out
// of the table before the release looked, and waits for the stream's raw-data callback, which
// returns only once the release waits (or has returned). The stop then lets the worker go, as
// its body is in the session's close. The release must wait for that stop and join the worker:
// it used to return first, the worker running on after it (the thread sanitizer's thread leak).
TEST_F(NetCuRelease, AStopUnderWayIsWaitedForAndWhatItLetsGoJoined) {
    ASSERT_EQ(NET_CU_INIT(), 1);
    Events events;
    NET_CU_HANDLE device = 0, stream = 0;
    ASSERT_TRUE(LogInOnline(&events, &device));
    struct Callback {
        std::atomic<bool> in{false}, out{false};
        std::atomic<pid_t> releaser{0};
        std::atomic<bool> released{false};
        static void on_raw(_NET_DEV_MEDIA_FRAME*, void* user) {
            auto* self = static_cast<Callback*>(user);
            if (self->in.exchange(true)) return;
            // Until the release has waited for a while in the count's wait (for this stop to
            // end), or has returned.
            auto since = std::chrono::steady_clock::now();
            wait_until([&] {
                const bool in_wait = self->releaser && netcu::threads().waiting() > 0 &&
                                     base::testing::thread_sleeps(self->releaser);
                if (!in_wait) since = std::chrono::steady_clock::now();
                return self->released ||
                       std::chrono::steady_clock::now() - since > milliseconds(300);
            });
            self->out = true;
        }
    } cb;
    _NET_CU_PREVIEW_INFO p{};
    p.RawData = 1;
    p.RawCallback = &Callback::on_raw;
    p.RawUser = &cb;
    ASSERT_EQ(NET_CU_START_PREVIEW(device, &p, &stream), 1);
    ASSERT_TRUE(wait_until([&] { return cb.in.load(); }, milliseconds(20000)));
    std::atomic<pid_t> stopper{0};
    std::atomic<bool> stopped{false};
    std::jthread caller([&] {
        stopper = pid_t(syscall(SYS_gettid));
        NET_CU_STOP_PREVIEW(stream);  // waits for the callback under way
        stopped = true;
    });
    ASSERT_TRUE(wait_until([&] { return stopper && base::testing::thread_sleeps(stopper); }));
    {
        base::testing::HoldWatchdog deadline(
            [] { base::testing::fail_and_end("the release and the stop under way hang"); },
            milliseconds(30000));
        cb.releaser = pid_t(syscall(SYS_gettid));
        NET_CU_RELEASE();
        cb.released = true;
    }
    const bool stop_returned_first = stopped.load();
    const size_t held = netcu::threads().held();
    caller.join();
    EXPECT_TRUE(cb.out);
    EXPECT_TRUE(stop_returned_first) << "the release returned before the stop under way";
    EXPECT_EQ(held, 0u) << "the release returned while a thread the stop let go was held";
    EXPECT_TRUE(netcu::handles().entries().empty());
}

// A log-in and a search before NET_CU_INIT, and after the last release, are refused with the
// header's code: the log-in returned 0 with no code and the search started (0) and ended with an
// empty final call. While the release runs they give NET_CU_ERR_STOPPING
// (`NetCuReleaseMeetsCallback.StartsFromACallbackTheReleaseWaitsForAreRefused`).
TEST_F(NetCuRelease, ALogInAndASearchOfALibraryNotStartedAreRefusedWithTheirCode) {
    for (const bool released : {false, true}) {
        SCOPED_TRACE(released ? "after the release" : "before the start");
        if (released) {
            ASSERT_EQ(NET_CU_INIT(), 1);
            NET_CU_RELEASE();
        }
        _NET_CU_LOGIN_INFO info = own_.Login();
        NET_CU_HANDLE device = 0;
        netcu::set_last_error(0);
        EXPECT_EQ(NET_CU_LOGIN(&info, &device), 0);
        EXPECT_EQ(NET_CU_GET_LAST_ERROR(), NET_CU_ERR_NOT_STARTED);
        std::atomic<int> calls{0};
        _NET_CU_SEARCH_INFO search{};
        search.User = &calls;
        search.Callback = [](void*, void* user) { ++*static_cast<std::atomic<int>*>(user); };
        netcu::set_last_error(0);
        EXPECT_EQ(NET_CU_SEARCH_DEV(&search), NET_CU_ERR_NOT_STARTED);
        EXPECT_EQ(NET_CU_GET_LAST_ERROR(), NET_CU_ERR_NOT_STARTED);
        NET_CU_STOP_SEARCH();
        EXPECT_EQ(calls, 0) << "a refused search called back";
        EXPECT_TRUE(netcu::search_running().expired());
    }
}

}  // namespace
