// Every connect, reconnect and retry loop of the suite against a peer that refuses (nothing
// listens: a reset, or an ICMP unreachable for UDP), one that closes each connection at once,
// and one that never answers (a listener whose queue is full drops the SYN; a UDP socket that
// reads nothing): over a window of 10 s, the attempts that reach the peer (counted on the wire
// of the test's own network namespace), what the caller is told, the lines the libraries write
// and the process's CPU time. An attempt goes out at a bounded pace, the caller hears of each
// once as its header says, the lines stay within the log limit, and the waits cost next to
// nothing.
//
// One process per row (ctest runs each alone): the process moves into a network namespace
// of its own before any thread starts, so every port of 127.0.0.1 is the row's, the fixed
// ports of the protocols (the Vyr talk port, the P2P servers' port) included. Needs root;
// skipped otherwise. The list of loops and which were paced before is in tools/tests/NOTES.md.
// A second table (Loops/BackOff, at the end) times the attempts of each loop whose pause grows.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Device/OnvifDeviceObj.h"
#include "NET_CU_API.h"
#include "base/log_limit.h"
#include "base/log_sink.h"
#include "base/testing/closed_port.h"
#include "base/testing/run_dir.h"
#include "base/testing/wait_until.h"
#include "brisel.h"
#include "devsim.h"
#include "facade.h"
#include "luntro.h"
#include "net/testing/open_sockets.h"
#include "net/testing/wire_attempts.h"
#include "net_cu_log.h"
#include "newp2p.h"
#include "log.h"
#include "nimbra.h"
#include "np_log.h"
#include "onvif_sim.h"
#include "qel_global.h"
#include "quorin.h"
#include "quorin_log.h"
#include "stravik.h"
#include "stravik_log.h"
#include "test_secrets.h"
#include "vcx_conn.h"
#include "vx_conn_sock.h"
#include "vx_stream_kwz.h"
#include "vyrsim.h"
#include "window/testing/recording_window.h"

namespace {

using namespace std::chrono_literals;
using base::testing::wait_until;

std::string g_network;  // why the process has no network of its own; empty when it has

class OwnNetwork : public testing::Environment {
public:
    void SetUp() override { g_network = nettest::enter_own_network(); }
};
const auto* const g_env = testing::AddGlobalTestEnvironment(new OwnNetwork);

constexpr auto kWindow = 10s;
// Two windows of the log limit can meet within one of ours, each with its burst and the line
// that says how many were held back.
constexpr int kLines = 2 * (int(base::LogLimit::kBurst) + 1);
// CPU time of the whole process (the simulators included) over the window: waits cost next to
// nothing, a loop that spins costs a core.
constexpr double kCpuSeconds = 2.5;

// A refusal: nothing listens (a reset), or a listener that closes each connection at once.
enum class Peer { kRefuses, kClosesAtOnce, kSilent };
enum class Wire { kTcp, kUdp };

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The peer a row's loop is pointed at, on 127.0.0.1: a TCP port where nothing listens, whose
// listener closes every connection at once or never takes one, or a UDP port where nothing is
// bound or whose socket never answers. `fixed`: the protocol's own port instead of a free one.
class FaultPeer {
public:
    FaultPeer(Peer peer, Wire wire, uint16_t fixed) {
        int type = wire == Wire::kTcp ? SOCK_STREAM : SOCK_DGRAM;
        if (peer == Peer::kRefuses && wire == Wire::kTcp && !fixed) {
            closed_ = std::make_unique<base::testing::ClosedPort>();
            port_ = closed_->port();
            return;
        }
        if (peer == Peer::kRefuses) {
            port_ = fixed ? fixed : 9;  // nothing of the namespace binds it
            return;
        }
        fd_ = socket(AF_INET, type | SOCK_CLOEXEC, 0);
        sockaddr_in a = nettest::loopback(fixed);
        socklen_t n = sizeof a;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) != 0)
            return;
        if (peer == Peer::kClosesAtOnce) {
            if (listen(fd_, SOMAXCONN) != 0) return;
            closer_ = std::jthread([fd = fd_](std::stop_token stop) {
                while (!stop.stop_requested()) {
                    pollfd p{fd, POLLIN, 0};
                    if (poll(&p, 1, 100) > 0) {
                        int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
                        if (c >= 0) close(c);
                    }
                }
            });
        } else if (wire == Wire::kTcp) {
            // A queue of one connection, taken by the filler: every later SYN is dropped.
            if (listen(fd_, 0) != 0) return;
            filler_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (connect(filler_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
        }
        port_ = ntohs(a.sin_port);
    }
    ~FaultPeer() {
        closer_ = std::jthread();
        if (filler_ >= 0) close(filler_);
        if (fd_ >= 0) close(fd_);
    }
    uint16_t port() const { return port_; }

private:
    std::unique_ptr<base::testing::ClosedPort> closed_;
    int fd_ = -1, filler_ = -1;
    std::jthread closer_;
    uint16_t port_ = 0;
};

// What one window saw.
struct Counts {
    int attempts = 0;             // connects or datagrams that reached the peer's port
    int events = 0;               // reports to the caller of the row's kind
    int lines = 0;                // log lines of the library under test that wrote the most
    double cpu = 0;               // seconds of the process's CPU
    std::vector<int64_t> starts;  // when each connect reached the peer (ms into the window)
};

// A row's run: its own peers and log-ins first, then the window around the call that starts
// the loop, then its clean-up. The row counts what it is told in `events` and the lines of
// its libraries in `lines`.
class Window {
public:
    Window(Peer peer, Wire wire, uint16_t fixed) : wire_(wire), fault_(peer, wire, fixed) {}

    uint16_t port() const { return fault_.port(); }
    std::atomic<int> events{0};
    // Lines of the library the row calls (0) and of the one below it that keeps its own log
    // (1: the Vyr SDK under the device library); each has its own limits.
    std::atomic<int> lines[2] = {0, 0};

    // Reports the header promises at least; an end told after a time-out longer than the
    // window is waited for (and then counted) before the row goes on.
    int told_at_least = 0;
    std::chrono::milliseconds span = kWindow;  // the window's length

    // Counts from here on, runs `start`, and keeps what came within the window: 10 s from the
    // start's call, or until it returns when it blocks longer (one exchange that waits out its
    // connects).
    void Observe(const std::function<void()>& start) {
        wire_count_.reset();
        events = 0;
        lines[0] = lines[1] = 0;
        double cpu = cpu_seconds();
        auto until = std::chrono::steady_clock::now() + span;
        start();
        // The window itself: what the loop does in it is what is counted.
        std::this_thread::sleep_until(until);
        counts_.attempts =
            wire_ == Wire::kTcp ? wire_count_.connects(port()) : wire_count_.datagrams(port());
        if (wire_ == Wire::kTcp) counts_.starts = wire_count_.connect_times(port());
        counts_.lines = std::max(lines[0].load(), lines[1].load());
        counts_.cpu = cpu_seconds() - cpu;
        if (told_at_least > 0) wait_until([&] { return events.load() >= told_at_least; }, 20s);
        counts_.events = events;
        observed_ = true;
    }
    bool observed() const { return observed_; }
    const Counts& counts() const { return counts_; }
    bool ready() const { return port() != 0 && wire_count_.ok(); }

    // A log sink that counts into `lines`.
    std::shared_ptr<base::LogSink> LineSink() {
        return base::make_log_sink([this](const base::LogRecord& r) { Line(r.text, 0); });
    }
    void Line(const char* text, int library) {
        ++lines[library];
        if (getenv("RETRY_PACE_TEST_LOG")) fprintf(stderr, "line %d: %s\n", library, text);
    }

private:
    const Wire wire_;
    FaultPeer fault_;
    nettest::WireAttempts wire_count_;
    Counts counts_;
    bool observed_ = false;
};

// What the row's header promises for one window: attempts, and reports to the caller (a report
// per attempt, or a fixed range).
struct Expect {
    int min_attempts, max_attempts;
    // kPerAttempt: one report per attempt; kAtMostPerAttempt: none or one per attempt.
    enum { kPerAttempt, kAtMostPerAttempt, kRange } told;
    int min_events = 0, max_events = 0;
};

struct Row {
    const char* name;
    Wire wire;
    uint16_t fixed_port;  // 0: a free one
    std::function<void(Window&)> run;
    Expect refused, silent;  // refused: also a peer that closes each connection at once
};

// ---- the device library (NET_CU_*) ------------------------------------------------------------

// Every line of the device library and of the Vyr SDK's own log (which the library keeps in a
// file of its own beside its log).
std::atomic<Window*> g_sdk_window{nullptr};
std::atomic<int> g_sdk_library{0};
void sdk_line(const char* text) {
    if (Window* w = g_sdk_window.load()) w->Line(text, g_sdk_library.load());
}

class NetCuLines {
public:
    explicit NetCuLines(Window& w) {
        netcu::log_outlet().Install(w.LineSink());
        g_sdk_window = &w;
        g_sdk_library = 1;
        ZoltSetLogHook(sdk_line);
    }
    ~NetCuLines() {
        ZoltSetLogHook(nullptr);
        g_sdk_window = nullptr;
        netcu::log_outlet().Install(nullptr);
    }
};

// A device's state codes; `code` counted into `counted` (the window's events) when set.
struct DeviceEvents {
    std::atomic<bool> online{false};
    std::atomic<int>* counted = nullptr;
    int code = 0;
    static void on_event(int code, void* user) {
        auto* d = static_cast<DeviceEvents*>(user);
        if (code == NET_CU_EVENT_LOGGED_IN) d->online = true;
        if (d->counted && code == d->code) ++*d->counted;
    }
};

_NET_CU_LOGIN_INFO login_info(uint32_t protocol, uint16_t port, const std::string& password,
                              DeviceEvents* events, uint32_t timeout_s = 3) {
    _NET_CU_LOGIN_INFO info{};
    info.ProtocolType = protocol;
    strcpy(info.Address, "127.0.0.1");
    info.Port = port;
    strcpy(info.UserName, "admin");
    snprintf(info.Password, sizeof info.Password, "%s", password.c_str());
    info.TimeoutS = timeout_s;
    info.User = events;
    info.EventCallback = &DeviceEvents::on_event;
    return info;
}

// A log-in to the fault port. The header promises 3 per failed attempt (a loss, or a device
// not reached).
void netcu_login(Window& w, uint32_t protocol, uint8_t vyr_family, uint32_t timeout_s) {
    ASSERT_EQ(NET_CU_INIT(), 1);
    {
        NetCuLines lines(w);
        DeviceEvents events;
        events.counted = &w.events;
        events.code = NET_CU_EVENT_CONNECTION_LOST;
        _NET_CU_LOGIN_INFO info = login_info(protocol, w.port(), "admin", &events, timeout_s);
        info.VyrFamily = vyr_family;
        NET_CU_HANDLE device = 0;
        w.Observe([&] { EXPECT_EQ(NET_CU_LOGIN(&info, &device), 1); });
        NET_CU_LOGOUT(device);
    }
    NET_CU_RELEASE();
}

// Logs in to a device whose log-in port answers, then runs `run` with its handle and with the
// library's lines counted.
void with_device(Window& w, const _NET_CU_LOGIN_INFO& base,
                 const std::function<void(NET_CU_HANDLE)>& run) {
    ASSERT_EQ(NET_CU_INIT(), 1);
    {
        DeviceEvents events;
        _NET_CU_LOGIN_INFO info = base;
        info.User = &events;
        NET_CU_HANDLE device = 0;
        ASSERT_EQ(NET_CU_LOGIN(&info, &device), 1);
        EXPECT_TRUE(wait_until([&] { return events.online.load(); }, 20s));
        if (events.online) {
            NetCuLines lines(w);
            run(device);
        }
        NET_CU_LOGOUT(device);
    }
    NET_CU_RELEASE();
}

// The own-protocol device (devsim) whose media port (RTSP and data transfers) is the fault.
void with_own_device(Window& w, const std::function<void(NET_CU_HANDLE)>& run) {
    devsim::Device dev;
    ASSERT_GT(dev.start(), 0);
    dev.set_media_port(w.port());
    with_device(w, login_info(NET_CU_PROTOCOL_OWN, dev.port(), "admin", nullptr), run);
    dev.stop();
}

// A live stream's codes: 211 (a re-open for want of media) counted.
void on_stream_code(void* user, int code, int) {
    if (code == NET_CU_STREAM_NO_MEDIA) ++*static_cast<std::atomic<int>*>(user);
}
void on_raw_frame(_NET_DEV_MEDIA_FRAME*, void*) {}

void netcu_live(Window& w, NET_CU_HANDLE device) {
    _NET_CU_PREVIEW_INFO p{};
    p.StreamCallback = &on_stream_code;
    p.StreamUser = &w.events;
    p.RawData = 1;
    p.RawCallback = &on_raw_frame;
    NET_CU_HANDLE stream = 0;
    w.Observe([&] { EXPECT_EQ(NET_CU_START_PREVIEW(device, &p, &stream), 1); });
    NET_CU_STOP_PREVIEW(stream);
}

// A playback's end codes (300) counted.
void on_playback_code(void* user, int code, int) {
    if (code == NET_CU_PLAYBACK_END) ++*static_cast<std::atomic<int>*>(user);
}

void netcu_playback(Window& w, NET_CU_HANDLE device) {
    auto window = window::create<window::RecordingWindow>(window::Size{160, 120}, 100);
    _NET_CU_RECORD_PLAY_INFO p{};
    p.Channel = 1;
    p.BeginTime = 1796083200;
    p.EndTime = 1796083200 + 3600;
    p.Window = window->handle();
    p.Callback = &on_playback_code;
    p.User = &w.events;
    NET_CU_HANDLE playback = 0;
    w.Observe([&] { EXPECT_EQ(NET_CU_START_RECORD_PLAY(device, &p, &playback), 1); });
    NET_CU_STOP_RECORD_PLAY(playback);
    window->close();
}

void on_download_code(int code, int, void* user) {
    if (code == NET_CU_DOWNLOAD_END) ++*static_cast<std::atomic<int>*>(user);
}

// A recording's or a picture's download over the device's data port.
void own_download(Window& w, bool picture) {
    with_own_device(w, [&](NET_CU_HANDLE device) {
        std::string path = base::testing::run_dir(SUITE_BINARY_DIR, "retry_pace").string() +
                           (picture ? "/p.jpg" : "/d.mp4");
        _NET_CU_DOWNLOAD_INFO record{};
        _NET_CU_DOWNLOAD_PIC_INFO pic{};
        snprintf(record.SavePath, sizeof record.SavePath, "%s", path.c_str());
        snprintf(pic.SavePath, sizeof pic.SavePath, "%s", path.c_str());
        record.Channel = pic.Channel = 1;
        record.Entry = {1, 100000, 1000, 1001, "rec1"};
        pic.Entry = {1000, 2, 10000, "P01"};
        record.User = pic.User = &w.events;
        record.Callback = pic.Callback = &on_download_code;
        NET_CU_HANDLE download = 0;
        w.Observe([&] {
            if (picture)
                NET_CU_START_DOWNLOAD_PICTURE(device, &pic, &download);
            else
                NET_CU_START_DOWNLOAD_RECORD(device, &record, &download);
        });
        NET_CU_STOP_DOWNLOAD_RECORD(download);
    });
}

// The device's snapshot: its picture (211) or the failure (212), once.
void on_capture(int, void*, int, void* user) { ++*static_cast<std::atomic<int>*>(user); }
void own_snapshot(Window& w) {
    with_own_device(w, [&](NET_CU_HANDLE device) {
        _NET_CU_CAPTURE_INFO info{1, 0, &w.events, &on_capture};
        w.Observe([&] { EXPECT_EQ(NET_CU_CAPTURE(device, &info), 1); });
    });
}

// The upgrade's end: its failure, or 100 (a peer that takes the connection and closes it may
// have had the whole file written before its reset came).
void on_upgrade_code(int kind, int value, void* user) {
    if (kind == 1 || value == 100) ++*static_cast<std::atomic<int>*>(user);
}

void netcu_upgrade(Window& w, NET_CU_HANDLE device) {
    std::string path = base::testing::run_dir(SUITE_BINARY_DIR, "retry_pace").string() + "/fw.bin";
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::vector<char> bytes(64 * 1024, 'x');
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    _NET_CU_UPGRADE_INFO info{};
    snprintf(info.FilePath, sizeof info.FilePath, "%s", path.c_str());
    info.User = &w.events;
    info.Callback = &on_upgrade_code;
    NET_CU_HANDLE upgrade = 0;
    w.Observe([&] { EXPECT_EQ(NET_CU_START_REMOTE_UPGRADE(device, &info, &upgrade), 1); });
    NET_CU_STOP_REMOTE_UPGRADE(upgrade);
}

// The API's talk has no callback: the caller is told nothing.
void netcu_talk(Window& w, NET_CU_HANDLE device) {
    NET_CU_HANDLE talk = 0;
    w.Observe([&] { NET_CU_START_DUALTALK(device, nullptr, &talk); });
    NET_CU_STOP_DUALTALK(talk);
}

// An ONVIF camera (onvifsim) that names the fault port in its stream URIs.
void onvif_live(Window& w) {
    OnvifSimConfig cfg;
    std::string uri = "rtsp://127.0.0.1:" + std::to_string(w.port()) + "/h264";
    cfg.stream_uris = {uri, uri};
    cfg.password = "s3cret";
    OnvifSim cam(cfg);
    ASSERT_TRUE(cam.start());
    with_device(w, login_info(NET_CU_PROTOCOL_ONVIF, uint16_t(cam.port()), "s3cret", nullptr),
                [&](NET_CU_HANDLE device) { netcu_live(w, device); });
}

// A Vyr device of `family` (0 XML, 1 binary) logged in through the library.
void with_vyr_device(Window& w, uint8_t family, vyrsim::Options options,
                     const std::function<void(NET_CU_HANDLE)>& run) {
    vyrsim::Sim sim;
    ASSERT_TRUE(sim.Start(options));
    _NET_CU_LOGIN_INFO info =
        login_info(NET_CU_PROTOCOL_VYR,
                   uint16_t(family == 0 ? sim.options().xml_port : sim.options().bin_port),
                   options.password, nullptr);
    info.VyrFamily = family;
    with_device(w, info, run);
    sim.Stop();
}

vyrsim::Options vyr_rtsp_at(uint16_t port) {
    vyrsim::Options o;
    o.rtsp_base = "rtsp://127.0.0.1:" + std::to_string(port);
    return o;
}

// ---- the Vyr SDK's own exports -----------------------------------------------------------------

int count_event(int, int type, int, void*, int, void* user) {
    auto* e = static_cast<std::pair<int, std::atomic<int>*>*>(user);
    if (type == e->first) ++*e->second;
    return 0;
}
int drop_frame(int, void*, int, void*) { return 0; }

class SdkLines {
public:
    explicit SdkLines(Window& w) {
        g_sdk_window = &w;
        g_sdk_library = 0;
        ZoltSetLogHook(sdk_line);
    }
    ~SdkLines() {
        ZoltSetLogHook(nullptr);
        g_sdk_window = nullptr;
    }
};

std::string media_params(int protocol, uint16_t port) {
    char p[256];
    snprintf(p, sizeof p,
             "Protocol=0x%x;DevIP=127.0.0.1;DevPort=%u;UserName=admin;Password=secret;DevChn=0;"
             "StreamID=0;Breath=5",
             unsigned(protocol), unsigned(port));
    return p;
}

// A binary-family live stream opened by its address (the export that takes the port): each
// failed attempt is one ZOLT_EV_STREAM_FAIL.
void vyr_binary_live(Window& w) {
    ASSERT_EQ(ZoltInit(nullptr), 0);
    {
        SdkLines lines(w);
        std::pair<int, std::atomic<int>*> told{ZOLT_EV_STREAM_FAIL, &w.events};
        std::string params = media_params(ZOLT_PROTOCOL_BINARY, w.port());
        int stream = 0;
        w.Observe([&] {
            ZoltStreamOpenEx(params.c_str(), drop_frame, nullptr, count_event, &told, &stream);
        });
        ZoltStreamClose(stream);
    }
    ZoltCleanup();
}

// A binary-family talk opened by its address; the export gives it no event callback.
void vyr_binary_talk(Window& w) {
    ASSERT_EQ(ZoltInit(nullptr), 0);
    {
        SdkLines lines(w);
        std::string params = media_params(ZOLT_PROTOCOL_BINARY, w.port());
        int talk = 0;
        w.Observe([&] { ZoltTalkOpenEx(params.c_str(), 0, 1, 0, 16, drop_frame, nullptr, &talk); });
        ZoltTalkClose(talk);
    }
    ZoltCleanup();
}

// A log-in by device id through the dispatch server at the fault port: each failed look-up is
// a failed attempt, told as ZOLT_EV_LOGIN_FAIL.
void vyr_dispatch(Window& w) {
    ASSERT_EQ(ZoltInit(nullptr), 0);
    {
        SdkLines lines(w);
        ZOLT_LOGIN_EXTRA extra{};
        extra.dispatch_enable = 1;
        strcpy(extra.dispatch_server, "127.0.0.1");
        extra.dispatch_port = w.port();
        strcpy(extra.dispatch_allow, "127.0.0.1");
        std::pair<int, std::atomic<int>*> told{ZOLT_EV_LOGIN_FAIL, &w.events};
        int login = 0;
        w.Observe([&] {
            ZoltLogin("VYR-SIM-0001", 0, "admin", "secret", 3, count_event, &told,
                      ZOLT_PROTOCOL_XML, &login, &extra);
        });
        ZoltLogout(login);
    }
    ZoltCleanup();
}

// The XML family's talk through the SDK's own exports: its failures reach the log-in's event
// callback, one ZOLT_EV_TALK_FAIL per attempt.
struct SdkLogin {
    std::atomic<bool> online{false};
    std::pair<int, std::atomic<int>*> told{0, nullptr};
    static int on_event(int, int type, int, void*, int, void* user) {
        auto* l = static_cast<SdkLogin*>(user);
        if (type == ZOLT_EV_LOGIN_OK) l->online = true;
        if (l->told.second && type == l->told.first) ++*l->told.second;
        return 0;
    }
};

void vyr_xml_talk_events(Window& w) {
    vyrsim::Sim sim;
    ASSERT_TRUE(sim.Start(vyrsim::Options()));
    ASSERT_EQ(ZoltInit(nullptr), 0);
    {
        // What is counted is set before the log-in: the SDK's event thread reads it from then
        // on (no talk fails before the window's, which counts from 0).
        SdkLogin login;
        login.told = {ZOLT_EV_TALK_FAIL, &w.events};
        int h = 0;
        ZoltLogin("127.0.0.1", sim.options().xml_port, "admin", "secret", 3, SdkLogin::on_event,
                  &login, ZOLT_PROTOCOL_XML, &h, nullptr);
        EXPECT_TRUE(wait_until([&] { return login.online.load(); }));
        if (login.online) {
            SdkLines lines(w);
            int talk = 0;
            w.Observe([&] { ZoltTalkOpen(h, 0, 1, 1, 16, drop_frame, nullptr, &talk); });
            ZoltTalkClose(talk);
        }
        ZoltLogout(h);
    }
    ZoltCleanup();
    sim.Stop();
}

// The multicast search of a family sent to a unicast "group": one request per search call.
int on_search(int, int, int, int, void*, void*, int, void*) { return 0; }
void vyr_search(Window& w) {
    ASSERT_EQ(ZoltInit(nullptr), 0);
    {
        SdkLines lines(w);
        int search = 0;
        ASSERT_GT(ZoltMBOpen("127.0.0.1", w.port(), on_search, nullptr, ZOLT_PROTOCOL_XML, &search),
                  0);
        w.Observe([&] { ZoltMBSearch(search, 3); });
        ZoltMBClose(search);
    }
    ZoltCleanup();
}

// ---- P2P: the Glink client through the device library, newp2p, Luntro ----------------------

const char* const kGid = "QVXA-000301-ABCDE";
// Luntro's servers listen on its one port; the row's servers are 127.0.0.1's.
constexpr uint16_t kLuntroPort = 32100;
std::string luntro_servers() { return luntro::encode_init_string("1;127.0.0.1") + "-retry"; }

// The Glink client's settings file, named for the device library by LINKARD_P2P_CONFIG.
class P2PSettings {
public:
    P2PSettings() {
        path_ = base::testing::run_dir(SUITE_BINARY_DIR, "retry_pace").string() + "/p2p.ini";
        std::ofstream(path_) << "vendor=qvxa\ncode=40027118\nkey=8133920567\nservers="
                             << luntro_servers() << "\n";
        setenv("LINKARD_P2P_CONFIG", path_.c_str(), 1);
    }
    ~P2PSettings() {
        unsetenv("LINKARD_P2P_CONFIG");
        unlink(path_.c_str());
    }

private:
    std::string path_;
};

_NET_CU_LOGIN_INFO p2p_login_info(DeviceEvents* events) {
    _NET_CU_LOGIN_INFO info = login_info(NET_CU_PROTOCOL_GLINK_P2P, 0, "p2p-pass", events, 10);
    info.Address[0] = 0;
    strcpy(info.P2PId, kGid);
    return info;
}

// A P2P device whose servers refuse or never answer: its log-in channel tries again.
void glink_login(Window& w) {
    P2PSettings settings;
    ASSERT_EQ(NET_CU_INIT(), 1);
    {
        NetCuLines lines(w);
        DeviceEvents events;
        events.counted = &w.events;
        events.code = NET_CU_EVENT_CONNECTION_LOST;
        _NET_CU_LOGIN_INFO info = p2p_login_info(&events);
        NET_CU_HANDLE device = 0;
        w.Observe([&] { EXPECT_EQ(NET_CU_LOGIN(&info, &device), 1); });
        NET_CU_LOGOUT(device);
    }
    NET_CU_RELEASE();
}

// Its live stream: the stream's channel tries again, and each re-open is a 211.
void glink_live(Window& w) {
    P2PSettings settings;
    ASSERT_EQ(NET_CU_INIT(), 1);
    {
        DeviceEvents events;
        _NET_CU_LOGIN_INFO info = p2p_login_info(&events);
        NET_CU_HANDLE device = 0;
        EXPECT_EQ(NET_CU_LOGIN(&info, &device), 1);
        {
            NetCuLines lines(w);
            netcu_live(w, device);
        }
        NET_CU_LOGOUT(device);
    }
    NET_CU_RELEASE();
}

// The newp2p client's platform session, whose P2P server refuses or never answers.
void on_np_status(HWND, int status, p2p_status_t*, void* context) {
    if (status == NEWP2P_STATUS_PLATFORM_LOST) ++*static_cast<std::atomic<int>*>(context);
}
void newp2p_platform(Window& w) {
    std::string ini =
        base::testing::run_dir(SUITE_BINARY_DIR, "retry_pace").string() + "/newp2p.ini";
    std::ofstream(ini) << "platform_id=PLAT-000001-ABCDE\nkey=8133920567\n";
    setenv("NEWP2P_CONFIG", ini.c_str(), 1);
    np::set_log_sink(w.LineSink());
    ASSERT_EQ(NEWP2P_InitClientSDK(), 0);
    p2p_create_param_t p;
    p.platform_user = "operator";
    p.platform_address = "127.0.0.1";
    p.client_version = "1.0.0.1";
    p.callback = &on_np_status;
    p.context = &w.events;
    NEWP2P_CONTEXT c = 0;
    w.Observe([&] { c = NEWP2P_CreateNewP2P(&p); });
    EXPECT_NE(c, NEWP2P_CONTEXT(0));
    if (c) NEWP2P_ReleaseNewP2P(c);
    NEWP2P_CleanupClientSDK();
    np::set_log_sink(nullptr);
    unsetenv("NEWP2P_CONFIG");
}

// Luntro's own connect and listen (the device's registration), one call each. Luntro writes
// no line of an attempt but verbose ones (and its outlet is inside its shared library).
void luntro_call(Window& w, bool listen) {
    ASSERT_EQ(P2P_Init(luntro_servers().c_str(), 8, 8, 128, 1024, "retry"), 0);
    w.Observe([&] {
        int r = listen ? P2P_Listen(kGid, 8, 0, 1) : P2P_Connect(kGid, 0, 0, 8);
        EXPECT_LT(r, 0);
    });
    P2P_DeInit();
}

// ---- the cloud links ---------------------------------------------------------------------

void on_link_error(void* user) { ++*static_cast<std::atomic<int>*>(user); }

// The cloud-device link to a camera on the LAN (its address given), and through the cloud
// (the lookup server at the fault).
void stravik_link(Window& w, bool lan) {
    stravik_test::TestSecrets secrets;
    stravik_log_outlet().Install(w.LineSink());
    std::string server = lan ? "127.0.0.2:1" : "127.0.0.1:" + std::to_string(w.port());
    ASSERT_EQ(CKiroLIB_StravikInit(server.c_str(), 0, 0), 0);
    stravik_callbacks cb{on_link_error, nullptr};
    stravik* h = lan ? CKiroLocalInit(&w.events, "CAM-1", "user", "pass", &cb)
                     : CKiroInit(0, &w.events, "CAM-1", "user", "pass", 0, &cb, 0, 0, 0, 0, 0);
    ASSERT_NE(h, nullptr);
    w.Observe([&] {
        EXPECT_NE(lan ? CKiroStartLocalConn(h, "127.0.0.1", w.port()) : CKiroStartConn(h), 0);
    });
    CKiroClean(h);
    CKiroLIB_StravikUnInit();
    stravik_log_outlet().Install(nullptr);
}

// The cloud account's log-in: one exchange per call.
void nimbra_login(Window& w) {
    std::string url = "https://127.0.0.1:" + std::to_string(w.port()) + "/";
    setenv("NIMBRA_SERVICE_URL", url.c_str(), 1);
    setenv("NIMBRA_TIMEOUT_MS", "9000", 1);
    nimbra::log_outlet().Install(w.LineSink());
    {
        nimbra::Main account;
        char id[KIRO_USER_ID_SIZE] = {};
        w.Observe([&] { EXPECT_NE(account.log_in("user", "pass", id), KIRO_OK); });
    }
    nimbra::log_outlet().Install(nullptr);
    unsetenv("NIMBRA_SERVICE_URL");
    unsetenv("NIMBRA_TIMEOUT_MS");
}

// The browser control's direct-device open: at most two attempts within its wait.
void quorin_open(Window& w) {
    ASSERT_EQ(Quorin_Startup(), QUORIN_OK);
    Quorin_SetOption(4, -1, 3);
    quorin_set_log_sink(w.LineSink());
    DirectOpenParam p{};
    strcpy(p.address, "127.0.0.1/h264");
    p.rtsp_port = w.port();
    strcpy(p.user, "admin");
    strcpy(p.password, "admin");
    uint32_t h = 0;
    w.Observe([&] { h = Quorin_Open(&p, 0); });
    EXPECT_EQ(h, 0u);
    if (h) Quorin_Close(h);
    quorin_set_log_sink(nullptr);
    Quorin_Cleanup();
}

// ---- the table ---------------------------------------------------------------------------

// The header's pace of 211: own protocol and ONVIF every 5 to 10 s, Vyr 2 to 10 s, P2P 2 to
// 12 s; each re-open is one connect.
constexpr Expect kNoMediaOwn{1, 3, Expect::kPerAttempt};
constexpr Expect kNoMediaVyr{1, 6, Expect::kPerAttempt};
// One attempt, its end told once.
constexpr Expect kOnceTold{1, 1, Expect::kRange, 1, 1};
// One attempt (or two), nothing told.
constexpr Expect kOnceSilent{1, 2, Expect::kRange, 0, 0};

const Row kRows[] = {
    // The device library: log-ins of every family.
    // The own and ONVIF devices tell 3 per failed attempt (they said nothing before).
    {"OwnLogin",
     Wire::kTcp,
     0,
     [](Window& w) { netcu_login(w, NET_CU_PROTOCOL_OWN, 0, 3); },
     {1, 6, Expect::kPerAttempt},
     {1, 6, Expect::kPerAttempt}},
    {"OwnLoginWithoutATimeOut",
     Wire::kTcp,
     0,
     [](Window& w) { netcu_login(w, NET_CU_PROTOCOL_OWN, 0, 0); },
     {1, 6, Expect::kPerAttempt},
     {1, 6, Expect::kPerAttempt}},
    {"OnvifLogin",
     Wire::kTcp,
     0,
     [](Window& w) { netcu_login(w, NET_CU_PROTOCOL_ONVIF, 0, 3); },
     {1, 6, Expect::kPerAttempt},
     {1, 6, Expect::kPerAttempt}},
    {"VyrXmlLogin",
     Wire::kTcp,
     0,
     [](Window& w) { netcu_login(w, NET_CU_PROTOCOL_VYR, 0, 3); },
     {1, 6, Expect::kAtMostPerAttempt},
     {1, 6, Expect::kAtMostPerAttempt}},
    {"VyrBinaryLogin",
     Wire::kTcp,
     0,
     [](Window& w) { netcu_login(w, NET_CU_PROTOCOL_VYR, 1, 3); },
     {1, 6, Expect::kAtMostPerAttempt},
     {1, 6, Expect::kAtMostPerAttempt}},
    {"GlinkLogin",
     Wire::kUdp,
     kLuntroPort,
     glink_login,
     {1, 40, Expect::kAtMostPerAttempt},
     {1, 40, Expect::kAtMostPerAttempt}},
    // Live streams: each re-open for want of media is a 211.
    {"OwnLive", Wire::kTcp, 0,
     [](Window& w) { with_own_device(w, [&](NET_CU_HANDLE d) { netcu_live(w, d); }); }, kNoMediaOwn,
     kNoMediaOwn},
    {"OnvifLive", Wire::kTcp, 0, onvif_live, kNoMediaOwn, kNoMediaOwn},
    {"VyrXmlLive", Wire::kTcp, 0,
     [](Window& w) {
         with_vyr_device(w, 0, vyr_rtsp_at(w.port()), [&](NET_CU_HANDLE d) { netcu_live(w, d); });
     },
     kNoMediaVyr, kNoMediaVyr},
    {"VyrBinaryLive", Wire::kTcp, 0, vyr_binary_live, kNoMediaVyr, kNoMediaVyr},
    // The first re-open comes after the channel's 10 s connect: 2 to 12 s, as the header says.
    {"GlinkLive",
     Wire::kUdp,
     kLuntroPort,
     glink_live,
     {1, 40, Expect::kRange, 0, 6},
     {1, 40, Expect::kRange, 0, 6}},
    // Playback, download, talk and upgrade: one attempt each, its end told once.
    {"OwnPlayback", Wire::kTcp, 0,
     [](Window& w) { with_own_device(w, [&](NET_CU_HANDLE d) { netcu_playback(w, d); }); },
     kOnceTold, kOnceTold},
    {"VyrXmlPlayback", Wire::kTcp, 0,
     [](Window& w) {
         with_vyr_device(w, 0, vyr_rtsp_at(w.port()),
                         [&](NET_CU_HANDLE d) { netcu_playback(w, d); });
     },
     kOnceTold, kOnceTold},
    {"OwnDownload", Wire::kTcp, 0, [](Window& w) { own_download(w, false); }, kOnceTold, kOnceTold},
    {"OwnPictureDownload", Wire::kTcp, 0, [](Window& w) { own_download(w, true); }, kOnceTold,
     kOnceTold},
    {"OwnSnapshot", Wire::kTcp, 0, own_snapshot, kOnceTold, kOnceTold},
    {"OwnTalk", Wire::kTcp, 0,
     [](Window& w) { with_own_device(w, [&](NET_CU_HANDLE d) { netcu_talk(w, d); }); }, kOnceSilent,
     kOnceSilent},
    // The XML family talks on the device's talk port, the protocol's 3322.
    {"VyrXmlTalk",
     Wire::kTcp,
     3322,
     [](Window& w) {
         with_vyr_device(w, 0, vyrsim::Options(), [&](NET_CU_HANDLE d) { netcu_talk(w, d); });
     },
     {1, 2, Expect::kRange, 0, 0},
     {1, 2, Expect::kRange, 0, 0}},
    {"VyrXmlTalkThroughTheSdk",
     Wire::kTcp,
     3322,
     vyr_xml_talk_events,
     {1, 2, Expect::kPerAttempt},
     {1, 2, Expect::kPerAttempt}},
    {"VyrBinaryTalk",
     Wire::kTcp,
     0,
     vyr_binary_talk,
     {1, 2, Expect::kRange, 0, 0},
     {1, 2, Expect::kRange, 0, 0}},
    {"OwnUpgrade", Wire::kTcp, 0,
     [](Window& w) { with_own_device(w, [&](NET_CU_HANDLE d) { netcu_upgrade(w, d); }); },
     kOnceTold, kOnceTold},
    {"VyrXmlUpgrade", Wire::kTcp, 0,
     [](Window& w) {
         vyrsim::Options o;
         o.xml_upg_announced = w.port();
         with_vyr_device(w, 0, o, [&](NET_CU_HANDLE d) { netcu_upgrade(w, d); });
     },
     kOnceTold, kOnceTold},
    // The Vyr SDK's dispatch look-up and its search.
    {"VyrDispatchLookUp",
     Wire::kTcp,
     0,
     vyr_dispatch,
     {1, 6, Expect::kAtMostPerAttempt},
     {1, 6, Expect::kAtMostPerAttempt}},
    {"VyrSearch",
     Wire::kUdp,
     0,
     vyr_search,
     {1, 3, Expect::kRange, 0, 0},
     {1, 3, Expect::kRange, 0, 0}},
    // P2P sessions.
    {"NewP2PPlatform",
     Wire::kUdp,
     kLuntroPort,
     newp2p_platform,
     {1, 40, Expect::kRange, 1, 1},
     {1, 40, Expect::kRange, 1, 1}},
    {"LuntroConnect",
     Wire::kUdp,
     kLuntroPort,
     [](Window& w) { luntro_call(w, false); },
     {1, 30, Expect::kRange, 0, 0},
     {1, 30, Expect::kRange, 0, 0}},
    {"LuntroListen",
     Wire::kUdp,
     kLuntroPort,
     [](Window& w) { luntro_call(w, true); },
     {1, 6, Expect::kRange, 0, 0},
     {1, 6, Expect::kRange, 0, 0}},
    // The cloud links.
    {"StravikLan",
     Wire::kTcp,
     0,
     [](Window& w) { stravik_link(w, true); },
     {1, 4, Expect::kRange, 0, 1},
     {1, 4, Expect::kRange, 0, 1}},
    {"StravikCloud",
     Wire::kTcp,
     0,
     [](Window& w) { stravik_link(w, false); },
     {1, 4, Expect::kRange, 0, 1},
     {1, 4, Expect::kRange, 0, 1}},
    {"NimbraLogin",
     Wire::kTcp,
     0,
     nimbra_login,
     {1, 1, Expect::kRange, 0, 0},
     {1, 1, Expect::kRange, 0, 0}},
    // The browser control's direct device.
    {"QuorinOpen",
     Wire::kTcp,
     0,
     quorin_open,
     {1, 2, Expect::kRange, 0, 0},
     {1, 2, Expect::kRange, 0, 0}},
};

struct Cell {
    const Row* row;
    Peer peer;
};

std::vector<Cell> cells() {
    std::vector<Cell> v;
    for (const Row& r : kRows)
        for (Peer p : {Peer::kRefuses, Peer::kClosesAtOnce, Peer::kSilent})
            if (p != Peer::kClosesAtOnce || r.wire == Wire::kTcp) v.push_back({&r, p});
    return v;
}

std::string cell_name(const testing::TestParamInfo<Cell>& info) {
    return std::string(info.param.row->name) + (info.param.peer == Peer::kRefuses ? "PortRefuses"
                                                : info.param.peer == Peer::kClosesAtOnce
                                                    ? "PortClosesAtOnce"
                                                    : "PeerNeverAnswers");
}

void PrintTo(const Cell& c, std::ostream* os) { *os << c.row->name; }

class RetryPace : public testing::TestWithParam<Cell> {};

TEST_P(RetryPace, AttemptsReportsLinesAndCpuStayWithinThePace) {
    if (!g_network.empty()) GTEST_SKIP() << g_network;
    const Cell& c = GetParam();
    Window w(c.peer, c.row->wire, c.row->fixed_port);
    ASSERT_TRUE(w.ready()) << "no fault peer or no packet socket";
    // A peer that closes at once refuses too: the same promise.
    const Expect& e = c.peer == Peer::kSilent ? c.row->silent : c.row->refused;
    if (e.told == Expect::kRange) w.told_at_least = e.min_events;
    c.row->run(w);
    ASSERT_TRUE(w.observed()) << "the row did not reach its window";
    const Counts& n = w.counts();
    RecordProperty("attempts", n.attempts);
    RecordProperty("events", n.events);
    RecordProperty("lines", n.lines);
    std::printf("attempts %d events %d lines %d cpu %.2f s\n", n.attempts, n.events, n.lines,
                n.cpu);
    EXPECT_GE(n.attempts, e.min_attempts) << "attempts at the peer";
    EXPECT_LE(n.attempts, e.max_attempts) << "attempts at the peer";
    if (e.told == Expect::kPerAttempt) {
        EXPECT_GE(n.events, n.attempts - 1) << "reports: one per attempt";
        EXPECT_LE(n.events, n.attempts + 1) << "reports: one per attempt";
    } else if (e.told == Expect::kAtMostPerAttempt) {
        EXPECT_LE(n.events, n.attempts + 1) << "reports: at most one per attempt";
    } else {
        EXPECT_GE(n.events, e.min_events) << "reports";
        EXPECT_LE(n.events, e.max_events) << "reports";
    }
    EXPECT_LE(n.lines, kLines) << "log lines";
    EXPECT_LT(n.cpu, kCpuSeconds) << "CPU seconds";
}

INSTANTIATE_TEST_SUITE_P(Loops, RetryPace, testing::ValuesIn(cells()), cell_name);

// ---- the pauses grow ------------------------------------------------------------------

// Each loop that waits a base::RetryPace between attempts names its longest pause: the pause
// doubles with every attempt that fails, from its first one, until a success (no loop set a
// longest one before, so none grew). Against a peer that fails every attempt, the starts of the
// attempts on the wire over a window long enough for three of them: each pause at least the
// one before it times 1.6, the first its loop's first pause. The UDP loops (Glink, newp2p)
// send several datagrams an attempt and have no row.
struct Growth {
    const char* name;
    Peer peer;
    uint16_t fixed_port;
    std::chrono::seconds span;
    int64_t first_ms;  // the loop's first pause
    std::function<void(Window&)> run;
};

const Growth kGrowth[] = {
    {"OwnLogin", Peer::kRefuses, 0, 16s, VCX_CONN_RETRY_MS,
     [](Window& w) { netcu_login(w, NET_CU_PROTOCOL_OWN, 0, 0); }},
    {"OnvifLogin", Peer::kRefuses, 0, 12s, COnvifDeviceObj::kReopenMs,
     [](Window& w) { netcu_login(w, NET_CU_PROTOCOL_ONVIF, 0, 3); }},
    {"VyrXmlLogin", Peer::kClosesAtOnce, 0, 16s, brisel::CVxConnSock::kReconnectPauseMs,
     [](Window& w) { netcu_login(w, NET_CU_PROTOCOL_VYR, 0, 3); }},
    {"VyrXmlLive", Peer::kClosesAtOnce, 0, 16s, brisel::CVxStreamTcpKWZ::kRetryPauseMs,
     [](Window& w) {
         with_vyr_device(w, 0, vyr_rtsp_at(w.port()), [&](NET_CU_HANDLE d) { netcu_live(w, d); });
     }},
    // The XML family talks on the protocol's port 3322; its first gap is 10 s.
    {"VyrXmlTalk", Peer::kRefuses, 3322, 32s, brisel::CVxTalkTcpKWZ::kAttemptGapMs,
     [](Window& w) {
         with_vyr_device(w, 0, vyrsim::Options(), [&](NET_CU_HANDLE d) { netcu_talk(w, d); });
     }},
};

void PrintTo(const Growth& g, std::ostream* os) { *os << g.name; }

class BackOff : public testing::TestWithParam<Growth> {};

TEST_P(BackOff, EveryPauseDoublesTheOneBefore) {
    if (!g_network.empty()) GTEST_SKIP() << g_network;
    const Growth& g = GetParam();
    Window w(g.peer, Wire::kTcp, g.fixed_port);
    ASSERT_TRUE(w.ready()) << "no fault peer or no packet socket";
    w.span = g.span;
    g.run(w);
    ASSERT_TRUE(w.observed()) << "the row did not reach its window";
    const std::vector<int64_t>& at = w.counts().starts;
    std::string seen;
    for (int64_t t : at) seen += std::to_string(t) + " ";
    RecordProperty("starts", seen);
    ASSERT_GE(at.size(), 3u) << "attempts at (ms): " << seen;
    const int64_t first = at[1] - at[0];
    EXPECT_GE(first, g.first_ms * 8 / 10) << seen;
    EXPECT_LE(first, g.first_ms * 3 / 2 + 500) << seen;
    for (size_t i = 2; i < at.size(); ++i)
        EXPECT_GE(10 * (at[i] - at[i - 1]), 16 * (at[i - 1] - at[i - 2]))
            << "pause " << i << " of the attempts at (ms): " << seen;
}

INSTANTIATE_TEST_SUITE_P(Loops, BackOff, testing::ValuesIn(kGrowth),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
