// ONVIF devices through the device access API: the simulated ONVIF device on
// loopback (tools/onvifsim, in process, with WS-Security required) names the
// GStreamer RTSP test server as its stream URI; the API logs in with type 1,
// reads and writes the mapped parameters, steers PTZ and plays live video.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "../../../network/rtsp/tests/rtsp_play_client.h"
#include "../../../network/rtsp/tests/rtsp_relay.h"
#include "Device/OnvifDeviceObj.h"
#include "Device/OnvifParamMap.h"
#include "family_serves.h"
#include "NET_CU_API.h"
#include "RTVideoStream/OnvifRTVideoStreamObj.h"
#include "base/byte_reader.h"
#include "base/testing/closed_port.h"
#include "base/testing/wait_until.h"
#include "bodies/pt_control_capabilities.h"
#include "bodies/pt_dev_login.h"
#include "bodies/pt_settings_link.h"
#include "bodies/pt_settings_net.h"
#include "net_cu_events.h"
#include "net_cu_probe.h"
#include "net_cu_families.h"
#include "net_cu_handles.h"
#include "onvif_sim.h"
#include "rtp_header.h"
#include "testing/test_clips.h"
#include "window/testing/recording_window.h"

// The encoding and video-input records come from the message core, whose header also
// declares a PTZ record of its own that clashes with the API's: it is read into a namespace.
#include "pt_codec.h"
namespace ptbody {
#include "bodies/pt_control_ptz_encode.h"
}
using ptbody::_NET_DEV_ENCODE_STREAM;
using ptbody::_NET_DEV_ENCODECFG;
using ptbody::_NET_DEV_VIDEO_INPUT_EFFECT;

namespace {

constexpr const char* kPassword = "s3cret";  // the RTSP test server's password too

// Frames counted by a stream's raw-data callback.
int frames(StreamEvents* ev) {
    std::lock_guard<std::mutex> g(ev->m);
    return ev->frames;
}

_NET_CU_PREVIEW_INFO preview(StreamEvents* f, NET_CU_HWND window) {
    _NET_CU_PREVIEW_INFO p{};
    p.Window = window;
    p.StreamCallback = &StreamEvents::on_stream;
    p.StreamUser = f;
    p.RawData = window == nullptr;
    p.RawCallback = &StreamEvents::on_raw;
    p.RawUser = f;
    return p;
}

_NET_CU_LOGIN_INFO onvif_login(const char* address, int port, const char* password, Events* events,
                               uint32_t timeout = 3) {
    _NET_CU_LOGIN_INFO info{};
    info.ProtocolType = NET_CU_PROTOCOL_ONVIF;
    strcpy(info.Address, address);
    info.Port = uint16_t(port);
    strcpy(info.UserName, "admin");
    strcpy(info.Password, password);
    info.TimeoutS = timeout;
    info.User = events;
    info.EventCallback = &Events::on_event;
    return info;
}

OnvifSimConfig sim_config(const std::string& uri, const char* host = "127.0.0.1", int port = 0) {
    OnvifSimConfig cfg;
    cfg.host = host;
    cfg.port = port;
    cfg.password = kPassword;
    cfg.require_auth = true;
    cfg.stream_uris = {uri, uri};
    cfg.name = "OnvifCam-7";
    return cfg;
}

// Logs in to a simulated camera at `host` and waits until it is online: its handle, 0 (a
// failure already reported) when it did not come online.
NET_CU_HANDLE online(const OnvifSim& cam, const char* host, Events* ev) {
    auto info = onvif_login(host, cam.port(), kPassword, ev);
    NET_CU_HANDLE dev = 0;
    EXPECT_EQ(NET_CU_LOGIN(&info, &dev), 1);
    if (!ev->wait(NET_CU_EVENT_LOGGED_IN)) {
        ADD_FAILURE() << "the camera at " << host << " did not come online";
        NET_CU_LOGOUT(dev);
        return 0;
    }
    return dev;
}

// Starts a raw-data live stream of the device's main profile whose events `f` hears: its
// handle (0 when the start was refused, reported).
NET_CU_HANDLE raw_stream(NET_CU_HANDLE dev, StreamEvents* f) {
    auto p = preview(f, nullptr);
    NET_CU_HANDLE st = 0;
    EXPECT_EQ(NET_CU_START_PREVIEW(dev, &p, &st), 1);
    return st;
}

std::shared_ptr<CDeviceObj> device_object(NET_CU_HANDLE h) {
    return netcu::handles().find_as<CDeviceObj>(h, netcu::Kind::Device, true);
}

bool no_codes(Events* e) {
    std::lock_guard<std::mutex> g(e->m);
    return e->codes.empty();
}

class NetCuOnvif : public testing::Test {
protected:
    static void SetUpTestSuite() { clips_ = testclips::stream_clips(); }
    void SetUp() override {
        ASSERT_FALSE(clips_.empty());
        server_ = std::make_unique<rtsp_play::Server>(clips_, "digest");
        ASSERT_GT(server_->port, 0);
        uri_ = "rtsp://127.0.0.1:" + std::to_string(server_->port) + "/h264";
        sim_ = std::make_unique<OnvifSim>(sim_config(uri_, "127.0.0.1", held_.port()));
        ASSERT_TRUE(sim_->start());
        ASSERT_EQ(NET_CU_INIT(), 1);
    }
    void TearDown() override {
        if (device_) NET_CU_LOGOUT(device_);
        NET_CU_RELEASE();
        if (sim_) sim_->stop();
    }
    void login() {
        const size_t before = events_.count(NET_CU_EVENT_LOGGED_IN);
        auto info = onvif_login("127.0.0.1", sim_->port(), kPassword, &events_);
        ASSERT_EQ(NET_CU_LOGIN(&info, &device_), 1);
        ASSERT_TRUE(events_.wait(NET_CU_EVENT_LOGGED_IN, before + 1));
    }
    // The camera names `url` (a relay's) as its stream: logged in, a preview into `window`
    // whose events `ev` hears is started; its handle, 0 (reported) when it did not start.
    // Each call logs in to a camera of its own (the one before is logged out).
    NET_CU_HANDLE preview_of(const std::string& url, NET_CU_HWND window, StreamEvents* ev) {
        if (device_) NET_CU_LOGOUT(device_);
        device_ = 0;
        sim_->stop();
        sim_ = std::make_unique<OnvifSim>(sim_config(url));
        EXPECT_TRUE(sim_->start());
        login();
        _NET_CU_PREVIEW_INFO p = preview(ev, window);
        NET_CU_HANDLE st = 0;
        EXPECT_EQ(NET_CU_START_PREVIEW(device_, &p, &st), 1);
        return st;
    }
    // A preview of the relay's stream into `window` recording into `mp4`, asked for once the
    // camera answered PLAY and before it sends anything; its handle, 0 (reported) when it did
    // not start.
    NET_CU_HANDLE recorded_preview(script_rtsp::Relay& relay, window::RecordingWindow& window,
                                   StreamEvents* ev, const std::string& mp4) {
        const NET_CU_HANDLE st = preview_of(relay.url(), window.handle(), ev);
        if (st == 0 || !relay.server.wait_method("PLAY", 10000)) {
            ADD_FAILURE() << "the preview did not start";
            return 0;
        }
        EXPECT_EQ(NET_CU_START_LOCAL_RECORD(st, mp4.c_str(), 0, 128), 1);
        return st;
    }
    template <class F>
    auto sim(F&& f) {
        return sim_->with_state(std::forward<F>(f));
    }
    int calls(const char* op) {
        return sim([&](OnvifSimState& st) { return st.calls[op]; });
    }

    static std::string clips_;
    std::unique_ptr<rtsp_play::Server> server_;
    std::string uri_;
    // The camera's number: stopped, it refuses there, and it comes back on it.
    const base::testing::ClosedPort held_{base::testing::ClosedPort::Share::with_server};
    std::unique_ptr<OnvifSim> sim_;
    NET_CU_HANDLE device_ = 0;
    Events events_;
};
std::string NetCuOnvif::clips_;

TEST_F(NetCuOnvif, LoginReportsOnlineThroughTheEventCallback) {
    auto info = onvif_login("127.0.0.1", sim_->port(), kPassword, &events_);
    ASSERT_EQ(NET_CU_LOGIN(&info, &device_), 1);
    ASSERT_NE(device_, 0u);
    ASSERT_TRUE(events_.wait(NET_CU_EVENT_LOGGED_IN));
    auto obj = device_object(device_);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->FamilyEntry().protocol, uint32_t(NET_CU_PROTOCOL_ONVIF));
    EXPECT_TRUE(obj->IsOnline());
    EXPECT_EQ(events_.count(NET_CU_EVENT_LOGGED_IN), 1u);
    EXPECT_EQ(events_.count(NET_CU_EVENT_LOGIN_REFUSED), 0u);
    // The device was read as a client must: capabilities (anonymous first, then with a
    // token after the refusal), then profiles.
    EXPECT_EQ(calls("GetCapabilities"), 2);
    EXPECT_EQ(calls("GetProfiles"), 1);
    EXPECT_EQ(sim([](OnvifSimState& st) { return st.auth_failures; }), 1);  // the first, anonymous
    NET_CU_LOGOUT(device_);
    EXPECT_FALSE(obj->IsOnline());
    device_ = 0;
}

TEST_F(NetCuOnvif, WrongPasswordIsRefusedOnceThroughTheEventCallback) {
    auto info = onvif_login("127.0.0.1", sim_->port(), "wrong", &events_);
    ASSERT_EQ(NET_CU_LOGIN(&info, &device_), 1);
    ASSERT_TRUE(events_.wait(NET_CU_EVENT_LOGIN_REFUSED));
    // Refused credentials are not tried again: no more requests come.
    int tried = calls("GetCapabilities");
    std::this_thread::sleep_for(std::chrono::milliseconds(COnvifDeviceObj::kReopenMs + 500));
    EXPECT_EQ(calls("GetCapabilities"), tried);
    EXPECT_EQ(events_.count(NET_CU_EVENT_LOGGED_IN), 0u);
    EXPECT_EQ(events_.count(NET_CU_EVENT_LOGIN_REFUSED), 1u);
    EXPECT_FALSE(device_object(device_)->IsOnline());
    // Operations on the unopened device fail; they do not wait.
    _NET_DEV_VERSION v{};
    _NET_CU_PARAM_QUERY q{0, 1, 0, 0, &v, sizeof v, 0, 5};
    EXPECT_EQ(NET_CU_QUERY_PARAM(device_, &q), 0);
}

// Each failed attempt is told (3), at the pace of the attempts; said nothing before.
TEST_F(NetCuOnvif, UnreachableDeviceReportsEachAttemptAndKeepsTrying) {
    int port = sim_->port();
    sim_->stop();
    auto info = onvif_login("127.0.0.1", port, kPassword, &events_);
    ASSERT_EQ(NET_CU_LOGIN(&info, &device_), 1);
    EXPECT_TRUE(events_.wait(NET_CU_EVENT_CONNECTION_LOST));
    EXPECT_EQ(events_.count(NET_CU_EVENT_CONNECTION_LOST), 1u) << "the next waits 3 s";
    EXPECT_EQ(events_.count(NET_CU_EVENT_LOGIN_REFUSED), 0u);
    EXPECT_FALSE(device_object(device_)->IsOnline());
    // The device comes up later: the next attempt opens it.
    sim_ = std::make_unique<OnvifSim>(sim_config(uri_, "127.0.0.1", port));
    ASSERT_TRUE(sim_->start());
    EXPECT_TRUE(events_.wait(NET_CU_EVENT_LOGGED_IN, 1, 2 * COnvifDeviceObj::kReopenMs + 5000));
    EXPECT_TRUE(device_object(device_)->IsOnline());
}

// A camera that offers only HTTP Basic on plain HTTP has the password with every request: the
// caller hears 107 once per device, the first time, with one warning line, however many
// requests follow and after the device was lost and opened again; a camera that asks Digest
// is told nothing. Before, nothing said so.
TEST(NetCuOnvifClear, ADeviceThatOffersOnlyBasicOverHttpIsToldOncePerDevice) {
    struct Camera {
        std::unique_ptr<OnvifSim> sim;
        Events events;
        NET_CU_HANDLE device = 0;
    };
    auto camera = [](bool basic) {
        digest_peer::Config c;
        c.basic = basic;
        c.qop = !basic;
        c.user = "admin";
        c.password = kPassword;
        OnvifSimConfig cfg;
        cfg.password = kPassword;
        cfg.http_auth = std::make_shared<digest_peer::Peer>(c);
        return cfg;
    };
    // The first camera's number: stopped, it refuses there, and it comes back on it.
    const base::testing::ClosedPort held{base::testing::ClosedPort::Share::with_server};
    ASSERT_EQ(NET_CU_INIT(), 1);
    {
        LogLines log;
        Camera cams[3];
        const bool basic[3] = {true, true, false};
        for (int i = 0; i < 3; ++i) {
            OnvifSimConfig cfg = camera(basic[i]);
            if (i == 0) cfg.port = held.port();
            cams[i].sim = std::make_unique<OnvifSim>(cfg);
            ASSERT_TRUE(cams[i].sim->start());
            auto info = onvif_login("127.0.0.1", cams[i].sim->port(), kPassword, &cams[i].events);
            ASSERT_EQ(NET_CU_LOGIN(&info, &cams[i].device), 1);
            ASSERT_TRUE(cams[i].events.wait(NET_CU_EVENT_LOGGED_IN));
            for (int k = 0; k < 5; ++k) {  // each with the credentials
                _NET_DEV_VERSION v{};
                _NET_CU_PARAM_QUERY q{0, 1, 0, 0, &v, sizeof v, 0, 5};
                EXPECT_EQ(NET_CU_QUERY_PARAM(cams[i].device, &q), 1);
            }
        }
        // The first camera is lost and comes back: opened again, still told once.
        cams[0].sim->stop();
        ASSERT_TRUE(cams[0].events.wait(NET_CU_EVENT_CONNECTION_LOST, 1, 20000));
        OnvifSimConfig again = camera(true);
        again.port = held.port();
        cams[0].sim = std::make_unique<OnvifSim>(again);
        ASSERT_TRUE(cams[0].sim->start());
        ASSERT_TRUE(cams[0].events.wait(NET_CU_EVENT_LOGGED_IN, 2, 30000));
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(cams[i].events.count(NET_CU_EVENT_PASSWORD_IN_CLEAR), basic[i] ? 1u : 0u);
        }
        EXPECT_EQ(log.count("asks HTTP Basic over plain HTTP"), 2u);
        for (Camera& c : cams) {
            NET_CU_LOGOUT(c.device);
            c.sim->stop();
        }
    }
    NET_CU_RELEASE();
}

// A device that takes the request and never answers holds up its own session only.
TEST_F(NetCuOnvif, SlowDeviceDoesNotHoldUpTheCallerOrOtherDevices) {
    int hole = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(hole, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(hole, 4), 0);
    socklen_t len = sizeof a;
    getsockname(hole, reinterpret_cast<sockaddr*>(&a), &len);

    Events slow_events;
    NET_CU_HANDLE slow = 0;
    auto slow_info = onvif_login("127.0.0.1", ntohs(a.sin_port), kPassword, &slow_events, 4);
    ASSERT_EQ(NET_CU_LOGIN(&slow_info, &slow), 1);
    // The slow device's request is still waiting for its answer when NET_CU_LOGIN has
    // returned, and another device logs in meanwhile.
    pollfd pfd{hole, POLLIN, 0};
    ASSERT_EQ(poll(&pfd, 1, 5000), 1);
    int conn = accept(hole, nullptr, nullptr);
    ASSERT_GE(conn, 0);
    login();
    std::string request;
    char buf[4096];
    bool closed = false;
    for (pollfd c{conn, POLLIN, 0}; poll(&c, 1, 200) == 1;) {
        ssize_t n = read(conn, buf, sizeof buf);
        if (n <= 0) {
            closed = true;
            break;
        }
        request.append(buf, size_t(n));
    }
    EXPECT_FALSE(closed) << "the slow device's request was given up before the other log-in";
    EXPECT_NE(request.find("GetCapabilities"), std::string::npos);
    EXPECT_TRUE(no_codes(&slow_events));
    close(conn);
    close(hole);
    NET_CU_LOGOUT(slow);
    EXPECT_TRUE(no_codes(&slow_events));  // a device that never answered is not refused
}

// The device stops answering: loss reported, online cleared (and each open that fails while
// it is away is 3 too); it comes back: open again.
TEST_F(NetCuOnvif, DeviceLostAndBackIsReportedAndOpenedAgain) {
    login();
    auto obj = device_object(device_);
    int port = sim_->port();
    sim_->stop();
    ASSERT_TRUE(
        events_.wait(NET_CU_EVENT_CONNECTION_LOST, 1,
                     (COnvifDeviceObj::kLossAfter + 1) * COnvifDeviceObj::kKeepAliveMs + 5000));
    EXPECT_FALSE(obj->IsOnline());
    _NET_DEV_VERSION v{};
    _NET_CU_PARAM_QUERY q{0, 1, 0, 0, &v, sizeof v, 0, 5};
    EXPECT_EQ(NET_CU_QUERY_PARAM(device_, &q), 0);
    const size_t lost = events_.count(NET_CU_EVENT_CONNECTION_LOST);
    sim_ = std::make_unique<OnvifSim>(sim_config(uri_, "127.0.0.1", port));
    ASSERT_TRUE(sim_->start());
    ASSERT_TRUE(events_.wait(NET_CU_EVENT_LOGGED_IN, 2, 2 * COnvifDeviceObj::kReopenMs + 5000));
    EXPECT_TRUE(obj->IsOnline());
    EXPECT_EQ(NET_CU_QUERY_PARAM(device_, &q), 1);
    // At most the open under way as the device came back failed since.
    EXPECT_LE(events_.count(NET_CU_EVENT_CONNECTION_LOST), lost + 1);
}

TEST_F(NetCuOnvif, LogoutFromTheEventCallbackEndsTheSession) {
    struct Self {
        NET_CU_HANDLE h = 0;
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    } self;
    auto info = onvif_login("127.0.0.1", sim_->port(), kPassword, nullptr);
    info.User = &self;
    info.EventCallback = [](int code, void* user) {
        auto* s = static_cast<Self*>(user);
        if (code != NET_CU_EVENT_LOGGED_IN) return;
        std::unique_lock<std::mutex> g(s->m);
        s->cv.wait(g, [&] { return s->h != 0; });
        NET_CU_LOGOUT(s->h);
        s->done = true;
        s->cv.notify_all();
    };
    NET_CU_HANDLE h = 0;
    ASSERT_EQ(NET_CU_LOGIN(&info, &h), 1);
    {
        std::unique_lock<std::mutex> g(self.m);
        self.h = h;
        self.cv.notify_all();
        ASSERT_TRUE(self.cv.wait_for(g, std::chrono::seconds(10), [&] { return self.done; }));
    }
    EXPECT_EQ(device_object(h), nullptr);
}

// Every mapped parameter: written through NET_CU_SET_PARAM, seen in the device, read back
// through NET_CU_QUERY_PARAM.
struct ParamCase {
    const char* name;
    uint32_t id;
    size_t size;
    std::function<void(void*)> change;                   // on the record as read
    std::function<void(OnvifSimState&)> check_device;    // after the write
    std::function<void(const void*, const void*)> read;  // (written, read back)
};

TEST_F(NetCuOnvif, EveryMappedParameterIsWrittenAndReadBack) {
    login();
    const time_t soon = time(nullptr) + 60;
    tm want{};
    gmtime_r(&soon, &want);
    const ParamCase cases[] = {
        {"time", 3, sizeof(_NET_DEV_TIME_EX),
         [&](void* r) {
             auto* t = static_cast<_NET_DEV_TIME_EX*>(r);
             t->Year = uint16_t(want.tm_year + 1900);
             t->Month = uint8_t(want.tm_mon + 1);
             t->Date = uint8_t(want.tm_mday);
             t->Hour = uint8_t(want.tm_hour);
             t->Minute = uint8_t(want.tm_min);
             t->Second = uint8_t(want.tm_sec);
         },
         [](OnvifSimState& st) { EXPECT_NEAR(double(st.clock_offset), 60.0, 3.0); },
         [&](const void*, const void* r) {
             auto* t = static_cast<const _NET_DEV_TIME_EX*>(r);
             tm got{};
             got.tm_year = t->Year - 1900;
             got.tm_mon = t->Month - 1;
             got.tm_mday = t->Date;
             got.tm_hour = t->Hour;
             got.tm_min = t->Minute;
             got.tm_sec = t->Second;
             EXPECT_NEAR(double(timegm(&got) - soon), 0.0, 3.0);
         }},
        {"network", 4, sizeof(_NET_DEV_ETHCFG),
         [](void* r) {
             auto& nic = static_cast<_NET_DEV_ETHCFG*>(r)->NICs[0];
             strcpy(nic.IPAddr.IpV4, "192.168.7.70");
             strcpy(nic.Netmask.IpV4, "255.255.0.0");
             strcpy(nic.Gateway.IpV4, "192.168.7.1");
             strcpy(nic.DNS1.IpV4, "192.168.7.2");
             nic.EnableDHCP = 0;
             nic.EnableAutoDNS = 0;
         },
         [](OnvifSimState& st) {
             EXPECT_EQ(st.ip, "192.168.7.70");
             EXPECT_EQ(st.prefix, 16);
             EXPECT_EQ(st.gateway, "192.168.7.1");
             ASSERT_FALSE(st.dns.empty());
             EXPECT_EQ(st.dns[0], "192.168.7.2");
         },
         [&](const void* w, const void* r) {
             auto& a = static_cast<const _NET_DEV_ETHCFG*>(w)->NICs[0];
             auto* e = static_cast<const _NET_DEV_ETHCFG*>(r);
             auto& b = e->NICs[0];
             EXPECT_EQ(e->NICCount, 1);
             EXPECT_STREQ(b.IPAddr.IpV4, a.IPAddr.IpV4);
             EXPECT_STREQ(b.Netmask.IpV4, a.Netmask.IpV4);
             EXPECT_STREQ(b.Gateway.IpV4, a.Gateway.IpV4);
             EXPECT_STREQ(b.DNS1.IpV4, a.DNS1.IpV4);
             EXPECT_EQ(b.EnableDHCP, 0);
             EXPECT_STREQ(b.MACAddr, sim([](OnvifSimState& st) { return st.mac; }).c_str());
         }},
        {"service ports", 5, sizeof(_NET_DEV_SERVICECFG),
         [](void* r) {
             auto* p = static_cast<_NET_DEV_SERVICECFG*>(r);
             p->RtspPort = 8554;
             p->HttpPort = 8080;
             p->RtmpPort = 1935;
         },
         [](OnvifSimState& st) {
             EXPECT_EQ(st.rtsp_port, 8554);
             EXPECT_EQ(st.http_port, 8080);
         },
         [](const void*, const void* r) {
             auto* p = static_cast<const _NET_DEV_SERVICECFG*>(r);
             EXPECT_EQ(p->RtspPort, 8554);
             EXPECT_EQ(p->HttpPort, 8080);
             EXPECT_EQ(p->RtmpPort, 1935);  // no counterpart: left as the caller had it
         }},
        {"video-input effect", 10, sizeof(_NET_DEV_VIDEO_INPUT_EFFECT),
         [](void* r) {
             auto* e = static_cast<_NET_DEV_VIDEO_INPUT_EFFECT*>(r);
             e->Bright = 204;
             e->Contrast = 51;
             e->Saturation = 255;
             e->Sharpness = 0;
             e->Hue = 77;
         },
         [](OnvifSimState& st) {
             EXPECT_NEAR(st.brightness, 80, 1);
             EXPECT_NEAR(st.contrast, 20, 1);
             EXPECT_NEAR(st.saturation, 100, 1);
             EXPECT_NEAR(st.sharpness, 0, 1);
         },
         [](const void*, const void* r) {
             auto* e = static_cast<const _NET_DEV_VIDEO_INPUT_EFFECT*>(r);
             EXPECT_NEAR(e->Bright, 204, 1);
             EXPECT_NEAR(e->Contrast, 51, 1);
             EXPECT_NEAR(e->Saturation, 255, 1);
             EXPECT_NEAR(e->Sharpness, 0, 1);
             EXPECT_EQ(e->Hue, 0);
             EXPECT_EQ(e->EffectMode, 0);
         }},
        {"encoding", 13, sizeof(_NET_DEV_ENCODECFG),
         [](void* r) {
             auto* c = static_cast<_NET_DEV_ENCODECFG*>(r);
             c->Main.ImageResolution = 12;  // 1280 x 720
             c->Main.FrameRate = 15;
             c->Main.IframeInterval = 30;
             c->Main.QPValue = 60;
             c->Main.BitRate = 2048;
             c->Main.EncodeLevel = 2;        // High
             c->Second.ImageResolution = 6;  // 640 x 480
             c->Second.FrameRate = 10;
             c->Second.IframeInterval = 20;
             c->Second.QPValue = 40;
             c->Second.BitRate = 512;
             c->Second.EncodeLevel = 0;  // Baseline
             c->Third.BitRate = 4321;    // the device has two profiles: never written or read
         },
         [](OnvifSimState& st) {
             ASSERT_EQ(st.encoders.size(), 2u);
             const OnvifSimEncoder& m = st.encoders[0];
             EXPECT_EQ(m.width, 1280);
             EXPECT_EQ(m.height, 720);
             EXPECT_EQ(m.frame_rate, 15);
             EXPECT_EQ(m.gov_length, 30);
             EXPECT_EQ(m.bitrate, 2048);
             EXPECT_EQ(m.h264_profile, 3);
             EXPECT_EQ(m.encoding, 2);     // kept: H.264
             EXPECT_EQ(m.quality, 60.0f);  // the simulator's scale is 0..100
             const OnvifSimEncoder& s = st.encoders[1];
             EXPECT_EQ(s.width, 640);
             EXPECT_EQ(s.height, 480);
             EXPECT_EQ(s.frame_rate, 10);
             EXPECT_EQ(s.gov_length, 20);
             EXPECT_EQ(s.bitrate, 512);
             EXPECT_EQ(s.h264_profile, 0);
             EXPECT_EQ(s.quality, 40.0f);
         },
         [](const void* w, const void* r) {
             auto* a = static_cast<const _NET_DEV_ENCODECFG*>(w);
             auto* b = static_cast<const _NET_DEV_ENCODECFG*>(r);
             for (auto [x, y] : {std::pair{&a->Main, &b->Main}, {&a->Second, &b->Second}}) {
                 EXPECT_EQ(y->ImageResolution, x->ImageResolution);
                 EXPECT_EQ(y->FrameRate, x->FrameRate);
                 EXPECT_EQ(y->IframeInterval, x->IframeInterval);
                 EXPECT_EQ(y->QPValue, x->QPValue);
                 EXPECT_EQ(y->BitRate, x->BitRate);
                 EXPECT_EQ(y->EncodeLevel, x->EncodeLevel);
                 EXPECT_EQ(y->AudioEncodeType, 0);  // G.711
                 EXPECT_EQ(y->StreamMixType, 0);
             }
             EXPECT_EQ(b->Third.BitRate, 4321);
         }},
        {"NTP server", 41, sizeof(_NET_DEV_NTPCFG),
         [](void* r) { strcpy(static_cast<_NET_DEV_NTPCFG*>(r)->NTPServer, "10.0.0.123"); },
         [](OnvifSimState& st) { EXPECT_EQ(st.ntp, "10.0.0.123"); },
         [](const void*, const void* r) {
             EXPECT_STREQ(static_cast<const _NET_DEV_NTPCFG*>(r)->NTPServer, "10.0.0.123");
         }},
    };
    for (const ParamCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> record(c.size, 0), back(c.size, 0);
        _NET_CU_PARAM_QUERY q{0, c.id, 0, 0, record.data(), uint32_t(c.size), 0, 5};
        ASSERT_EQ(NET_CU_QUERY_PARAM(device_, &q), 1);
        c.change(record.data());
        _NET_CU_PARAM_SET s{0, c.id, record.data(), uint32_t(c.size), 5};
        ASSERT_EQ(NET_CU_SET_PARAM(device_, &s), 1);
        sim([&](OnvifSimState& st) { c.check_device(st); });
        back = record;  // fields without a counterpart keep what the caller had
        _NET_CU_PARAM_QUERY again{0, c.id, 0, 0, back.data(), uint32_t(c.size), 0, 5};
        ASSERT_EQ(NET_CU_QUERY_PARAM(device_, &again), 1);
        c.read(record.data(), back.data());
    }
}

TEST_F(NetCuOnvif, VersionIsReadAndNeverWritten) {
    sim([](OnvifSimState& st) {
        st.serial = "SN-4711";
        st.firmware = "V5.5.0 build 250101 with a long tail";
    });
    login();
    _NET_DEV_VERSION v{};
    strcpy(v.CompanyName, "kept");
    _NET_CU_PARAM_QUERY q{0, 1, 0, 0, &v, sizeof v, 0, 5};
    ASSERT_EQ(NET_CU_QUERY_PARAM(device_, &q), 1);
    EXPECT_EQ(v.DevType, 2);
    EXPECT_STREQ(v.ProductName, "OnvifCam-7");
    EXPECT_STREQ(v.SerialNo, "SN-4711");
    EXPECT_STREQ(v.SoftwareVer, "V5.5.0 build 250101 with a long");  // 31 characters
    EXPECT_STREQ(v.CompanyName, "kept");
    LogLines log;
    _NET_CU_PARAM_SET s{0, 1, &v, sizeof v, 5};
    EXPECT_EQ(NET_CU_SET_PARAM(device_, &s), 0);
    EXPECT_TRUE(log.said("unsupported parameter id: 1"));
    for (uint32_t id : {2u, 6u, 20u, 9999u}) {
        q.ParamId = id;
        EXPECT_EQ(NET_CU_QUERY_PARAM(device_, &q), 0) << id;
        EXPECT_TRUE(log.said("unsupported parameter id: " + std::to_string(id))) << id;
    }
}

// Values ONVIF has no counterpart for are refused before anything is written.
TEST_F(NetCuOnvif, UnknownResolutionsAndLevelsAreRefused) {
    sim([](OnvifSimState& st) {
        st.encoders[0].width = 1366;
        st.encoders[0].height = 768;
        st.encoders[1].width = 640;
        st.encoders[1].height = 480;
        st.encoders[1].h264_profile = 2;  // Extended
    });
    login();
    _NET_DEV_ENCODECFG cfg{};
    _NET_CU_PARAM_QUERY q{0, 13, 0, 0, &cfg, sizeof cfg, 0, 5};
    ASSERT_EQ(NET_CU_QUERY_PARAM(device_, &q), 1);
    EXPECT_EQ(cfg.Main.ImageResolution, onvif_param::kResolutionUnknown);
    EXPECT_EQ(cfg.Main.ImageResolution, 23);
    EXPECT_EQ(cfg.Second.EncodeLevel, -1);

    struct {
        const char* what;
        int32_t _NET_DEV_ENCODE_STREAM::*field;
        int32_t value;
    } bad[] = {
        {"resolution code 20", &_NET_DEV_ENCODE_STREAM::ImageResolution, 20},
        {"unknown size for a stream read as 640x480", &_NET_DEV_ENCODE_STREAM::ImageResolution, 23},
        {"negative resolution code", &_NET_DEV_ENCODE_STREAM::ImageResolution, -1},
        {"encoding level 7", &_NET_DEV_ENCODE_STREAM::EncodeLevel, 7},
    };
    for (auto& b : bad) {
        SCOPED_TRACE(b.what);
        LogLines log;
        _NET_DEV_ENCODECFG w = cfg;
        w.Main.ImageResolution = 14;
        w.Second.*b.field = b.value;
        _NET_CU_PARAM_SET s{0, 13, &w, sizeof w, 5};
        EXPECT_EQ(NET_CU_SET_PARAM(device_, &s), 0);
        EXPECT_TRUE(log.said("parameter id 13"));
        EXPECT_EQ(calls("SetVideoEncoderConfiguration"), 0);
    }
    // Extended reads as -1 and is written back as Extended.
    cfg.Main.ImageResolution = 14;
    cfg.Second.ImageResolution = 6;
    _NET_CU_PARAM_SET s{0, 13, &cfg, sizeof cfg, 5};
    EXPECT_EQ(NET_CU_SET_PARAM(device_, &s), 1);
    sim([](OnvifSimState& st) {
        EXPECT_EQ(st.encoders[0].width, 1920);
        EXPECT_EQ(st.encoders[1].h264_profile, 2);
    });
    // A record shorter than the parameter's is refused; a short answer buffer gets what fits.
    _NET_CU_PARAM_SET short_set{0, 13, &cfg, sizeof cfg - 1, 5};
    EXPECT_EQ(NET_CU_SET_PARAM(device_, &short_set), 0);
    _NET_DEV_SERVICECFG ports{1, 2, 3, 4};
    _NET_CU_PARAM_QUERY part{0, 5, 0, 0, &ports, 4, 0, 5};
    EXPECT_EQ(NET_CU_QUERY_PARAM(device_, &part), 1);
    EXPECT_EQ(ports.MsgPort, 0);  // the ONVIF client never reads a command port
    EXPECT_EQ(ports.RtspPort, 554);
    EXPECT_EQ(ports.HttpPort, 3);  // past the buffer: untouched
}

// A video-only camera (no profile has an audio encoder) with a 640x360 sub-stream, a size the
// table has no code for: the encoding reads with no audio, is written back unchanged (the
// sub-stream keeps its own size), takes a size of the table, and refuses only an unknown
// size the caller chose, with its reason.
TEST_F(NetCuOnvif, VideoOnlyCameraWithAnOddSubStreamSizeReadsAndWritesBack) {
    sim([](OnvifSimState& st) {
        for (auto& e : st.encoders) e.audio = false;
        st.encoders[0].width = 1920;
        st.encoders[0].height = 1080;
        st.encoders[1].width = 640;
        st.encoders[1].height = 360;
    });
    login();
    _NET_DEV_ENCODECFG cfg{};
    _NET_CU_PARAM_QUERY q{0, 13, 0, 0, &cfg, sizeof cfg, 0, 5};
    ASSERT_EQ(NET_CU_QUERY_PARAM(device_, &q), 1) << std::hex << NET_CU_GET_LAST_ERROR();
    EXPECT_EQ(NET_CU_GET_LAST_ERROR(), 0);
    EXPECT_EQ(cfg.Main.ImageResolution, 14);
    EXPECT_EQ(cfg.Second.ImageResolution, onvif_param::kResolutionUnknown);
    EXPECT_EQ(cfg.Main.AudioEncodeType, onvif_param::kNoAudio);
    EXPECT_EQ(cfg.Second.AudioEncodeType, onvif_param::kNoAudio);
    EXPECT_EQ(cfg.Second.FrameRate, 25);
    EXPECT_EQ(calls("GetAudioEncoderConfiguration"), 0);

    auto set = [&](const _NET_DEV_ENCODECFG& c) {
        _NET_CU_PARAM_SET s{0, 13, const_cast<_NET_DEV_ENCODECFG*>(&c), sizeof c, 5};
        return NET_CU_SET_PARAM(device_, &s);
    };
    auto sizes = [&] {
        return sim([](OnvifSimState& st) {
            return std::tuple{st.encoders[0].width, st.encoders[0].height, st.encoders[1].width,
                              st.encoders[1].height};
        });
    };
    // Another field changed, the sub-stream's code as read: its own size stays.
    cfg.Main.BitRate = 3000;
    ASSERT_EQ(set(cfg), 1) << std::hex << NET_CU_GET_LAST_ERROR();
    EXPECT_EQ(sizes(), std::tuple(1920, 1080, 640, 360));
    EXPECT_EQ(sim([](OnvifSimState& st) { return st.encoders[0].bitrate; }), 3000);
    // A size of the table replaces it.
    cfg.Second.ImageResolution = 5;
    ASSERT_EQ(set(cfg), 1);
    EXPECT_EQ(sizes(), std::tuple(1920, 1080, 320, 240));
    // An unknown size the caller chose has nothing to be written as: refused, nothing sent.
    const int writes = calls("SetVideoEncoderConfiguration");
    LogLines log;
    cfg.Main.ImageResolution = onvif_param::kResolutionUnknown;
    EXPECT_EQ(set(cfg), 0);
    EXPECT_EQ(NET_CU_GET_LAST_ERROR(), NET_CU_ERR_BAD_RECORD);
    EXPECT_TRUE(log.said("encoding stream 0: resolution code 23 names no picture size"));
    EXPECT_EQ(calls("SetVideoEncoderConfiguration"), writes);
    EXPECT_EQ(sizes(), std::tuple(1920, 1080, 320, 240));
}

// The encoding's quality (0 to 100) lies on each camera's own quality scale, the QualityRange
// of its encoder options: a camera at 4 of 0..10 reads 40, and a record written back
// unchanged leaves it at 4 exactly (not 20, nor 4.0000x). A level the caller changed is
// placed on the scale in its whole steps; one outside 0..100 is refused, nothing written.
TEST_F(NetCuOnvif, QualityLiesOnTheCamerasOwnScaleAndWritesBackExactly) {
    login();
    struct {
        int min, max;
        float camera;   // the camera's Quality before
        int32_t read;   // the record's quality as read
        int32_t write;  // the record's quality written; -1: as read
        float after;    // the camera's Quality after the write
        int result;
    } cases[] = {
        {0, 10, 4.0f, 40, -1, 4.0f, 1},    {0, 10, 4.3f, 43, -1, 4.3f, 1},
        {0, 10, 4.0f, 40, 79, 8.0f, 1},    {0, 10, 4.0f, 40, 0, 0.0f, 1},
        {0, 100, 60.0f, 60, -1, 60.0f, 1}, {0, 100, 60.0f, 60, 100, 100.0f, 1},
        {1, 5, 3.0f, 50, -1, 3.0f, 1},     {1, 5, 3.0f, 50, 0, 1.0f, 1},
        {-10, 10, 2.5f, 63, -1, 2.5f, 1},  {0, 10, 4.0f, 40, 101, 4.0f, 0},
        {0, 10, 4.0f, 40, -5, 4.0f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.min) + ".." + std::to_string(c.max) + " at " +
                     std::to_string(c.camera) + " written as " + std::to_string(c.write));
        sim([&](OnvifSimState& st) {
            st.encoders[0].quality_min = c.min;
            st.encoders[0].quality_max = c.max;
            st.encoders[0].quality = c.camera;
            st.encoders[1].quality = 80;  // of the usual 0..100
        });
        _NET_DEV_ENCODECFG cfg{};
        _NET_CU_PARAM_QUERY q{0, 13, 0, 0, &cfg, sizeof cfg, 0, 5};
        ASSERT_EQ(NET_CU_QUERY_PARAM(device_, &q), 1) << std::hex << NET_CU_GET_LAST_ERROR();
        EXPECT_EQ(cfg.Main.QPValue, c.read);
        EXPECT_EQ(cfg.Second.QPValue, 80);
        if (c.write >= 0 || c.result == 0) cfg.Main.QPValue = c.write;
        _NET_CU_PARAM_SET set{0, 13, &cfg, sizeof cfg, 5};
        EXPECT_EQ(NET_CU_SET_PARAM(device_, &set), c.result) << std::hex << NET_CU_GET_LAST_ERROR();
        if (c.result == 0) {
            EXPECT_EQ(NET_CU_GET_LAST_ERROR(), NET_CU_ERR_BAD_RECORD);
        }
        EXPECT_EQ(sim([](OnvifSimState& st) { return st.encoders[0].quality; }), c.after);
        EXPECT_EQ(sim([](OnvifSimState& st) { return st.encoders[1].quality; }), 80.0f);
    }
}

// A camera that answers its encoder options with a fault keeps its encoding readable and
// writable on the usual 0..100 scale, its own value written back exactly when left as read.
TEST_F(NetCuOnvif, EncodingOfACameraWithoutOptionsStaysOnTheUsualScale) {
    login();
    sim([](OnvifSimState& st) {
        st.encoders[0].options_refused = true;
        st.encoders[0].quality = 60.5f;
    });
    for (int32_t write : {-1, 30}) {
        SCOPED_TRACE(write);
        _NET_DEV_ENCODECFG cfg{};
        _NET_CU_PARAM_QUERY q{0, 13, 0, 0, &cfg, sizeof cfg, 0, 5};
        ASSERT_EQ(NET_CU_QUERY_PARAM(device_, &q), 1) << std::hex << NET_CU_GET_LAST_ERROR();
        EXPECT_EQ(cfg.Main.QPValue, 61);
        if (write >= 0) cfg.Main.QPValue = write;
        _NET_CU_PARAM_SET set{0, 13, &cfg, sizeof cfg, 5};
        EXPECT_EQ(NET_CU_SET_PARAM(device_, &set), 1) << std::hex << NET_CU_GET_LAST_ERROR();
        EXPECT_EQ(sim([](OnvifSimState& st) { return st.encoders[0].quality; }),
                  write < 0 ? 60.5f : 30.0f);
        sim([](OnvifSimState& st) { st.encoders[0].quality = 60.5f; });
    }
}

// Every failed query or set of an ONVIF device says why in the thread's last error.
TEST_F(NetCuOnvif, FailuresLeaveTheirReasonAsTheLastError) {
    login();
    _NET_DEV_ENCODECFG cfg{};
    _NET_CU_PARAM_QUERY enc{0, 13, 0, 0, &cfg, sizeof cfg, 0, 5};
    ASSERT_EQ(NET_CU_QUERY_PARAM(device_, &enc), 1);
    _NET_CU_PARAM_SET enc_set{0, 13, &cfg, sizeof cfg, 5};
    _NET_CU_PARAM_SET short_set{0, 13, &cfg, sizeof cfg - 1, 5};
    _NET_CU_PARAM_QUERY unknown{0, 9999, 0, 0, &cfg, sizeof cfg, 0, 5};
    struct {
        const char* what;
        std::function<int()> call;
        int error;
    } cases[] = {
        {"a parameter ONVIF has not", [&] { return NET_CU_QUERY_PARAM(device_, &unknown); },
         NET_CU_ERR_NOT_SERVED},
        {"a record too short", [&] { return NET_CU_SET_PARAM(device_, &short_set); },
         NET_CU_ERR_BAD_RECORD},
        {"the device refuses the read",
         [&] {
             sim([](OnvifSimState& st) { st.encoders[0].token = "gone"; });
             return NET_CU_QUERY_PARAM(device_, &enc);
         },
         NET_CU_ERR_REFUSED},
        {"the device refuses the write", [&] { return NET_CU_SET_PARAM(device_, &enc_set); },
         NET_CU_ERR_REFUSED},
        {"the device is gone",
         [&] {
             sim_->stop();
             return NET_CU_QUERY_PARAM(device_, &enc);
         },
         NET_CU_ERR_NO_ANSWER},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), 0);
        EXPECT_EQ(NET_CU_GET_LAST_ERROR(), c.error) << std::hex << NET_CU_GET_LAST_ERROR();
    }
}

// An NTP server given by name reads back as that name and is written as a name (never as
// an address, never looked up), with SetNTP alone: a device without SetNetworkProtocols
// takes it. Addresses go as addresses; a text that is neither is refused before sending.
TEST_F(NetCuOnvif, NtpServerByNameIsReadAndWrittenAsAName) {
    sim([](OnvifSimState& st) {
        st.ntp = "ntp.example.net";
        st.ntp_type = 2;
        st.network_protocols = false;
    });
    login();
    _NET_DEV_NTPCFG ntp{};
    _NET_CU_PARAM_QUERY q{0, 41, 0, 0, &ntp, sizeof ntp, 0, 5};
    ASSERT_EQ(NET_CU_QUERY_PARAM(device_, &q), 1);
    EXPECT_STREQ(ntp.NTPServer, "ntp.example.net");
    struct {
        const char* server;
        int type;  // as the device keeps it; -1: refused
    } cases[] = {{"time.example.org", 2},
                 {"pool.ntp.org", 2},
                 {"3com.example", 2},  // a label may begin with a digit
                 {"ntp1", 2},
                 {"10.0.0.9", 0},
                 {"2001:db8::7", 1},
                 {"no name here", -1},
                 {"-bad.example", -1},
                 // All digits and dots but no IPv4 address: not a name either (no top label
                 // is all digits), never sent as one.
                 {"300.1.1.1", -1},
                 {"1.2.3", -1},
                 {"1.2.3.4.5", -1},
                 {"01.2.3.4", -1},
                 {"123", -1},
                 {"time.example.123", -1}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.server);
        const int sets = calls("SetNTP");
        _NET_DEV_NTPCFG w{};
        strcpy(w.NTPServer, c.server);
        _NET_CU_PARAM_SET s{0, 41, &w, sizeof w, 5};
        ASSERT_EQ(NET_CU_SET_PARAM(device_, &s), c.type < 0 ? 0 : 1)
            << std::hex << NET_CU_GET_LAST_ERROR();
        if (c.type < 0) {
            EXPECT_EQ(NET_CU_GET_LAST_ERROR(), NET_CU_ERR_BAD_RECORD);
            EXPECT_EQ(calls("SetNTP"), sets);
            continue;
        }
        sim([&](OnvifSimState& st) {
            EXPECT_EQ(st.ntp, c.server);
            EXPECT_EQ(st.ntp_type, c.type);
            EXPECT_FALSE(st.ntp_from_dhcp);
        });
        _NET_DEV_NTPCFG back{};
        _NET_CU_PARAM_QUERY again{0, 41, 0, 0, &back, sizeof back, 0, 5};
        ASSERT_EQ(NET_CU_QUERY_PARAM(device_, &again), 1);
        EXPECT_STREQ(back.NTPServer, c.server);
    }
    EXPECT_EQ(calls("SetNetworkProtocols"), 0);
}

TEST(OnvifParam, ResolutionTable) {
    struct {
        int width, height, code;
    } sizes[] = {{176, 144, 0},    {176, 120, 0},    {352, 240, 1},   {704, 240, 2},
                 {704, 480, 3},    {704, 576, 3},    {160, 112, 4},   {1280, 720, 12},
                 {1920, 1080, 14}, {3840, 2160, 18}, {1366, 768, 23}, {0, 0, 23}};
    for (auto& s : sizes) EXPECT_EQ(onvif_param::ResolutionCode(s.width, s.height), s.code);
    uint16_t w = 1, h = 1;
    for (int code : {19, 20, 22, 23, 24, -1})
        EXPECT_FALSE(onvif_param::ResolutionSize(code, &w, &h));
    ASSERT_TRUE(onvif_param::ResolutionSize(17, &w, &h));
    EXPECT_EQ(w, 2592);
    EXPECT_EQ(h, 1944);
    ASSERT_TRUE(onvif_param::ResolutionSize(3, &w, &h));
    EXPECT_EQ(w, 704);
    EXPECT_EQ(h, 576);
}

TEST_F(NetCuOnvif, PtzMovesAndStopsAsTheDeviceRecordsThem) {
    login();
    struct {
        uint32_t action;
        float pan, tilt, zoom;  // direction of the move
    } moves[] = {
        {2, -1, 0, 0},  {3, 1, 0, 0}, {4, 0, 1, 0},  {5, 0, -1, 0}, {6, -1, 1, 0},
        {7, -1, -1, 0}, {8, 1, 1, 0}, {9, 1, -1, 0}, {13, 0, 0, 1}, {14, 0, 0, -1},
    };
    for (auto& m : moves) {
        SCOPED_TRACE(m.action);
        _NET_DEV_PTZ_CTRL start{m.action, 1, 55, 0, 0, {}};
        ASSERT_EQ(NET_CU_PTZ_CONTROL(device_, 0, &start), 1);
        auto [pan, tilt, zoom, stops_pt, stops_z] = sim([](OnvifSimState& st) {
            return std::tuple{st.pan_speed, st.tilt_speed, st.zoom_speed, st.stops_pan_tilt,
                              st.stops_zoom};
        });
        EXPECT_FLOAT_EQ(pan, 0.5f * m.pan);  // speed 55 gives 0.5
        EXPECT_FLOAT_EQ(tilt, 0.5f * m.tilt);
        EXPECT_FLOAT_EQ(zoom, 0.5f * m.zoom);
        int moves_before = calls("ContinuousMove");
        _NET_DEV_PTZ_CTRL stop{m.action, 0, 55, 0, 0, {}};
        ASSERT_EQ(NET_CU_PTZ_CONTROL(device_, 0, &stop), 1);
        sim([&](OnvifSimState& st) {
            EXPECT_EQ(st.calls["ContinuousMove"], moves_before);  // a stop is no move
            bool zooming = m.zoom != 0;
            EXPECT_EQ(st.stops_pan_tilt, stops_pt + (zooming ? 0 : 1));
            EXPECT_EQ(st.stops_zoom, stops_z + (zooming ? 1 : 0));
            EXPECT_EQ(st.pan_speed, 0);
            EXPECT_EQ(st.tilt_speed, 0);
            EXPECT_EQ(st.zoom_speed, 0);
        });
    }
    // Actions with no ONVIF movement are refused: nothing reaches the device.
    int sent = calls("ContinuousMove") + calls("Stop");
    for (uint32_t action : {0u, 1u, 10u, 11u, 12u, 15u, 99u}) {
        LogLines log;
        for (uint32_t flag : {0u, 1u}) {
            _NET_DEV_PTZ_CTRL c{action, flag, 50, 0, 0, {}};
            EXPECT_EQ(NET_CU_PTZ_CONTROL(device_, 0, &c), 0) << action;
        }
        EXPECT_TRUE(log.said("PTZ action " + std::to_string(action))) << action;
    }
    EXPECT_EQ(calls("ContinuousMove") + calls("Stop"), sent);
    // A speed past the generic space's edge moves at full speed.
    _NET_DEV_PTZ_CTRL fast{3, 1, 255, 0, 0, {}};
    ASSERT_EQ(NET_CU_PTZ_CONTROL(device_, 0, &fast), 1);
    EXPECT_FLOAT_EQ(sim([](OnvifSimState& st) { return st.pan_speed; }), 1.0f);
    ExpectTheFamilyTableAsTheExportsServe(device_, NET_CU_PROTOCOL_ONVIF, 0, true);
}

TEST_F(NetCuOnvif, UnservedOperationsFail) {
    login();
    uint8_t caps[116];
    memset(caps, 0xA5, sizeof caps);
    EXPECT_EQ(NET_CU_GET_DEV_CAPABILITIES(device_, caps), 1);
    EXPECT_EQ(caps[0], 0xA5);  // left as it was
    _NET_CU_DEV_CONTROL control{};
    EXPECT_EQ(NET_CU_DEVICE_CONTROL(device_, &control), 0);
    _NET_CU_FORMAT_DISK format{};
    EXPECT_EQ(NET_CU_FORMAT_DISK(device_, &format), 0);
    auto obj = device_object(device_);
    EXPECT_EQ(obj->GetRtspPort(), 0);
    // Stream type 2 names a profile the device does not have.
    EXPECT_EQ(obj->GetStreamUrl(0, 2, 1, nullptr, 0, 0), "");
    EXPECT_EQ(obj->GetStreamUrl(0, 1, 1, nullptr, 0, 0), uri_);
}

// Live video into a recording window: every frame of the clip shown, the first picture as
// FFmpeg decodes it.
TEST_F(NetCuOnvif, PreviewShowsTheClipInTheWindow) {
    login();
    const std::string clip = clips_ + "/h264.mkv";
    auto reference = testclips::reference_rgb(clip, 320, 240);
    ASSERT_EQ(reference.size(), 25u);
    auto window = window::create<window::RecordingWindow>(window::Size{320, 240}, 1000);
    StreamEvents f;
    auto p = preview(&f, window->handle());
    NET_CU_HANDLE st = 0;
    ASSERT_EQ(NET_CU_START_PREVIEW(device_, &p, &st), 1);
    EXPECT_TRUE(f.wait([&] { return f.heard(NET_CU_STREAM_OPENED); }));
    EXPECT_TRUE(window->wait_pictures(25, 15000)) << window->picture_count();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    NET_CU_STOP_PREVIEW(st);
    EXPECT_EQ(window->picture_count(), 25u);
    auto first = window->pictures().front();
    window->close();
    ASSERT_EQ(first->width, 320);
    ASSERT_EQ(first->height, 240);
    EXPECT_LT(mean_rgb_difference(*first, reference[0]), 3.0);
    // The device was asked for the main profile's URI over RTSP.
    EXPECT_EQ(calls("GetStreamUri"), 1);
}

namespace {

// The camera plays its stream to the recording preview `st` until `pictures` are shown; then
// the recording stops (210 heard), the preview stops and the window closes.
void play_recorded(script_rtsp::Relay& relay, NET_CU_HANDLE st, StreamEvents* ev,
                   window::RecordingWindow& window, unsigned pictures) {
    ASSERT_TRUE(relay.play());
    EXPECT_TRUE(window.wait_pictures(pictures, 15000)) << window.picture_count();
    NET_CU_STOP_LOCAL_RECORD(st);
    EXPECT_TRUE(ev->wait([&] { return ev->heard(NET_CU_STREAM_RECORD_CLOSED); }));
    NET_CU_STOP_PREVIEW(st);
    window.close();
}

}  // namespace

// A local recording asked for while the stream has no picture yet (no play control: the
// camera answered PLAY but sends nothing until the test lets it) is not lost: it starts
// with the first picture and the file holds the stream.
TEST_F(NetCuOnvif, LocalRecordingAskedBeforeTheFirstPictureStartsWithIt) {
    script_rtsp::Relay relay(testclips::rtp_capture(
        "netcu_record_early/h264", "-f lavfi -i testsrc=size=320x240:rate=25:duration=2",
        {"-map 0:v -c:v libx264 -pix_fmt yuv420p -g 25 -bf 0"}));
    auto window = window::create<window::RecordingWindow>(window::Size{320, 240}, 100);
    StreamEvents ev;
    const NET_CU_HANDLE st = preview_of(relay.url(), window->handle(), &ev);
    ASSERT_NE(st, 0u);
    ASSERT_TRUE(relay.server.wait_method("PLAY", 10000));
    const std::string dir = std::string(SUITE_BINARY_DIR) + "/netcu_record_early";
    rtsp_play::run("rm -rf " + dir + " && mkdir -p " + dir);
    const std::string mp4 = dir + "/early.mp4";
    EXPECT_EQ(NET_CU_START_LOCAL_RECORD(st, mp4.c_str(), 0, 128), 1);
    EXPECT_EQ(window->picture_count(), 0u);  // asked before any picture
    play_recorded(relay, st, &ev, *window, 50);
    const netcu_test::Probe rec = netcu_test::probe(mp4);
    EXPECT_EQ(rec.codec, "h264");
    EXPECT_GE(rec.frames, 45);  // the 50 pictures sent
    // A raw-data stream shows nothing to record: refused.
    StreamEvents raw_ev;
    _NET_CU_PREVIEW_INFO raw = preview(&raw_ev, nullptr);
    NET_CU_HANDLE raw_st = 0;
    ASSERT_EQ(NET_CU_START_PREVIEW(device_, &raw, &raw_st), 1);
    EXPECT_EQ(NET_CU_START_LOCAL_RECORD(raw_st, (dir + "/raw.mp4").c_str(), 0, 128), 0);
    NET_CU_STOP_PREVIEW(raw_st);
    rtsp_play::run("rm -rf " + dir);
}

// Stream code 210 says whether the stopped recording left a file: 1 for one that began with
// a key frame, 0 for one stopped before its first key frame came (no file; it said 1). The
// camera sends one key frame, at the start, at the pace of the pictures' times.
TEST_F(NetCuOnvif, RecordClosedSaysWhetherAFileWasWritten) {
    testclips::RtpCapture cap = testclips::rtp_capture(
        "netcu_record_closed/h264", "-f lavfi -i testsrc=size=320x240:rate=25:duration=4",
        {"-map 0:v -c:v libx264 -pix_fmt yuv420p -g 250 -bf 0"});
    ASSERT_FALSE(cap.packets.empty());
    struct Case {
        const char* name;
        unsigned start_after;  // pictures shown when the recording is asked for
        int argument;
    } const cases[] = {{"from the first picture", 0, 1}, {"between key frames", 20, 0}};
    const std::string dir = std::string(SUITE_BINARY_DIR) + "/netcu_record_closed";
    rtsp_play::run("rm -rf " + dir + " && mkdir -p " + dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script_rtsp::Relay relay(cap);
        auto window = window::create<window::RecordingWindow>(window::Size{320, 240}, 100);
        StreamEvents ev;
        const NET_CU_HANDLE st = preview_of(relay.url(), window->handle(), &ev);
        ASSERT_NE(st, 0u);
        ASSERT_TRUE(relay.server.wait_method("PLAY", 10000));
        const std::string mp4 = dir + "/" + std::to_string(c.start_after) + ".mp4";
        if (c.start_after == 0) {
            EXPECT_EQ(NET_CU_START_LOCAL_RECORD(st, mp4.c_str(), 0, 128), 1);
        }
        const auto start = std::chrono::steady_clock::now();
        uint32_t first = 0;
        std::thread sender([&] {
            relay.play([&](int, size_t n, std::vector<uint8_t>& p) {
                const uint32_t ts = base::be32(&p[4]);
                if (n == 0) first = ts;
                std::this_thread::sleep_until(
                    start + std::chrono::duration<double>(int32_t(ts - first) / 90000.0));
                return true;
            });
        });
        if (c.start_after > 0) {
            EXPECT_TRUE(window->wait_pictures(c.start_after, 15000)) << window->picture_count();
            EXPECT_EQ(NET_CU_START_LOCAL_RECORD(st, mp4.c_str(), 0, 128), 1);
        }
        EXPECT_TRUE(window->wait_pictures(c.start_after + 40, 15000)) << window->picture_count();
        NET_CU_STOP_LOCAL_RECORD(st);
        EXPECT_TRUE(ev.wait([&] { return ev.heard(NET_CU_STREAM_RECORD_CLOSED); }));
        sender.join();
        NET_CU_STOP_PREVIEW(st);
        window->close();
        EXPECT_EQ(ev.arguments_of(NET_CU_STREAM_RECORD_CLOSED), std::vector<int>{c.argument});
        struct stat file {};
        EXPECT_EQ(stat(mp4.c_str(), &file) == 0, c.argument == 1);
    }
    rtsp_play::run("rm -rf " + dir);
}

namespace {

// ffprobe's reading of a recording: per stream kind ("video", "audio") its codec and packet
// count; where the pictures and the sound begin; and what ffmpeg complains of while
// decoding it.
struct Recorded {
    std::map<std::string, std::string> codec;
    std::map<std::string, int> packets;
    double video_at = -1;
    double sound_at = -1;  // testclips::sound_start
    int sample_rate = 0;
    int channels = 0;
    bool rising = true;  // every stream's decoding times rise packet by packet
    std::string errors;
};

Recorded recorded(const std::string& path) {
    Recorded r;
    auto rows = [&](const std::string& args) {
        std::vector<std::vector<std::string>> out;
        std::istringstream in(
            rtsp_play::run("ffprobe -v error " + args + " -of csv=p=0 '" + path + "' 2>&1"));
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> row;
            std::istringstream fields(line);
            for (std::string f; std::getline(fields, f, ',');) row.push_back(f);
            out.push_back(row);
        }
        return out;
    };
    for (auto& row : rows("-count_packets -show_entries stream=codec_name,codec_type,"
                          "sample_rate,channels,start_time,nb_read_packets")) {
        if (row.size() == 4 && row[1] == "video") {
            r.codec["video"] = row[0];
            r.video_at = atof(row[2].c_str());
            r.packets["video"] = atoi(row[3].c_str());
        } else if (row.size() == 6 && row[1] == "audio") {
            r.codec["audio"] = row[0];
            r.sample_rate = atoi(row[2].c_str());
            r.channels = atoi(row[3].c_str());
            r.packets["audio"] = atoi(row[5].c_str());
        } else {
            for (auto& f : row) r.errors += f + " ";
        }
    }
    r.sound_at = testclips::sound_start(path);
    std::map<std::string, double> last;
    for (auto& row : rows("-show_entries packet=stream_index,dts_time")) {
        if (row.size() != 2) continue;
        const double dts = atof(row[1].c_str());
        if (last.count(row[0]) && dts <= last[row[0]]) r.rising = false;
        last[row[0]] = dts;
    }
    r.errors += rtsp_play::run("ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1");
    return r;
}

// Stops the local recording and the preview, and reads the file: it holds at least
// `pictures` H.264 pictures from 0 and the sound (`codec` at `rate`) beside the first one,
// none from before it and none lost after it (within an AAC frame, 21 ms); every stream's
// times rise, and it decodes cleanly.
void expect_sound_with_the_pictures(NET_CU_HANDLE st, StreamEvents* ev, const std::string& mp4,
                                    int pictures, const char* codec, int rate) {
    NET_CU_STOP_LOCAL_RECORD(st);
    EXPECT_TRUE(ev->wait([&] { return ev->heard(NET_CU_STREAM_RECORD_CLOSED); }));
    NET_CU_STOP_PREVIEW(st);
    Recorded rec = recorded(mp4);
    EXPECT_EQ(rec.codec["video"], "h264");
    EXPECT_GE(rec.packets["video"], pictures);
    EXPECT_EQ(rec.codec["audio"], codec);
    EXPECT_EQ(rec.sample_rate, rate);
    EXPECT_GT(rec.packets["audio"], 1);
    EXPECT_EQ(rec.video_at, 0.0);
    EXPECT_NEAR(rec.sound_at, rec.video_at, 0.022);
    EXPECT_TRUE(rec.rising);
    EXPECT_EQ(rec.errors, "");
}

}  // namespace

namespace {

// An H.265 CRA picture's units made BLA_W_LP (a splice): single units, fragments and
// aggregation packets.
void cra_to_bla(std::vector<uint8_t>& p) {
    rtp_header h;
    if (rtp_header_read(p.data(), p.size(), &h) != RTP_HEADER_OK || h.payload_len < 3) return;
    uint8_t* u = p.data() + h.payload_at;
    auto retype = [](uint8_t* header) {
        if (((header[0] >> 1) & 0x3F) == 21) header[0] = uint8_t((header[0] & 0x81) | 16 << 1);
    };
    const int type = (u[0] >> 1) & 0x3F;
    if (type == 49) {
        if ((u[2] & 0x3F) == 21) u[2] = uint8_t((u[2] & 0xC0) | 16);
    } else if (type == 48) {
        for (uint32_t at = 2; at + 4 <= h.payload_len;) {
            const uint32_t size = base::be16(u + at);
            retype(u + at + 2);
            at += 2 + size;
        }
    } else {
        retype(u);
    }
}

}  // namespace

// A live stream joined between key pictures (the camera had been sending for 0.48 s) starts
// at the next picture a decoder may start from, of every kind: an H.264 IDR or I picture with
// a recovery point (x264's open GOPs, the parameter sets only in the description), an H.265
// IDR, CRA or BLA picture (a spliced CRA). Live view shows from it, raw delivery begins with
// it and with the sound beside it, and a recording begins with it; its leading pictures
// (after it in the stream, shown before it) are left out everywhere: all 50 pictures from
// 1 s on, none before. The x264 stream showed, handed on and recorded nothing, and its sound
// waited with the pictures; H.265 leading pictures reached the raw consumer.
TEST_F(NetCuOnvif, AStreamJoinedMidGopStartsAtEveryKindOfStartPicture) {
    struct Case {
        const char* name;
        const char* encoder;  // FFmpeg's options for the pictures, a key picture every second
        bool h265;
        bool bla;  // the CRA pictures spliced into BLA ones
    } const cases[] = {
        {"h264-idr", "-c:v libx264 -x264-params keyint=25:min-keyint=25:scenecut=0 -bf 3", false,
         false},
        {"h264-recovery-point",
         "-c:v libx264 -x264-params open-gop=1:keyint=25:min-keyint=25:scenecut=0 -bf 3 "
         "-flags +global_header",
         false, false},
        {"h265-idr",
         "-c:v libx265 -x265-params keyint=25:min-keyint=25:scenecut=0:open-gop=0:log-level=0",
         true, false},
        {"h265-cra", "-c:v libx265 -x265-params keyint=25:min-keyint=25:scenecut=0:log-level=0",
         true, false},
        {"h265-bla", "-c:v libx265 -x265-params keyint=25:min-keyint=25:scenecut=0:log-level=0",
         true, true},
    };
    const std::string dir = std::string(SUITE_BINARY_DIR) + "/netcu_start_points";
    rtsp_play::run("rm -rf " + dir + " && mkdir -p " + dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testclips::RtpCapture cap = testclips::rtp_capture(
            std::string("netcu_start_points/") + (c.bla ? "h265-cra" : c.name),
            "-f lavfi -i testsrc=size=320x240:rate=25:duration=3 "
            "-f lavfi -i sine=frequency=440:sample_rate=8000:samples_per_frame=160:duration=3",
            {std::string("-map 0:v -pix_fmt yuv420p ") + c.encoder, "-map 1:a -c:a pcm_alaw"});
        ASSERT_FALSE(cap.packets.empty());
        uint32_t first[2] = {};
        bool seen[2] = {};
        for (const testclips::RtpPacket& p : cap.packets)
            if (!p.rtcp && !seen[p.media]) {
                seen[p.media] = true;
                first[p.media] = base::be32(&p.data[4]);
            }
        // Joined at 0.48 s: the video from its first packet of that time on (the pictures
        // come in decoding order), the sound of that time on.
        auto joined = [&] {
            return [&c, &first, video = false](int media, size_t, std::vector<uint8_t>& p) mutable {
                const int32_t since = int32_t(base::be32(&p[4]) - first[media]);
                if (media == 1) return since >= int32_t(0.48 * 8000);
                video = video || since >= int32_t(0.48 * 90000);
                if (video && c.bla) cra_to_bla(p);
                return video;
            };
        };
        // Raw delivery: pictures from the start picture on, and the sound beside them.
        {
            script_rtsp::Relay relay(cap);
            StreamEvents ev;
            const NET_CU_HANDLE st = preview_of(relay.url(), nullptr, &ev);
            ASSERT_NE(st, 0u);
            ASSERT_TRUE(relay.play(joined()));
            auto pictures = [&] {
                std::vector<_NET_DEV_MEDIA_FRAME> v;
                std::lock_guard<std::mutex> g(ev.m);
                for (const auto& h : ev.heads)
                    if (h.frame_type != NET_DEV_MEDIA_FRAME_TYPE_AUDIO) v.push_back(h);
                return v;
            };
            EXPECT_TRUE(base::testing::wait_until([&] { return pictures().size() >= 50; }))
                << pictures().size();
            NET_CU_STOP_PREVIEW(st);
            const auto v = pictures();
            EXPECT_EQ(v.size(), 50u);
            if (!v.empty()) {
                EXPECT_EQ(v[0].frame_type, NET_DEV_MEDIA_FRAME_TYPE_I);
                EXPECT_EQ(v[0].codec, c.h265 ? NET_DEV_MEDIA_CODEC_H265 : NET_DEV_MEDIA_CODEC_H264);
                size_t earlier = 0;
                for (const auto& h : v) earlier += int32_t(h.time_stamp - v[0].time_stamp) < 0;
                EXPECT_EQ(earlier, 0u) << "pictures shown before the start picture";
            }
            std::lock_guard<std::mutex> g(ev.m);
            EXPECT_GT(ev.heads.size() - v.size(), 50u) << "sound frames";
        }
        // Live view and a recording asked for before the first picture.
        script_rtsp::Relay relay(cap);
        auto window = window::create<window::RecordingWindow>(window::Size{320, 240}, 100);
        StreamEvents ev;
        const std::string mp4 = dir + "/" + c.name + ".mp4";
        const NET_CU_HANDLE st = recorded_preview(relay, *window, &ev, mp4);
        ASSERT_NE(st, 0u);
        ASSERT_TRUE(relay.play(joined()));
        // The decoder holds the last pictures of a stream with B-frames until more come.
        EXPECT_TRUE(window->wait_pictures(45, 15000)) << window->picture_count();
        NET_CU_STOP_LOCAL_RECORD(st);
        EXPECT_TRUE(ev.wait([&] { return ev.heard(NET_CU_STREAM_RECORD_CLOSED); }));
        NET_CU_STOP_PREVIEW(st);
        window->close();
        EXPECT_LE(window->picture_count(), 50u);
        Recorded rec = recorded(mp4);
        EXPECT_EQ(rec.codec["video"], c.h265 ? "hevc" : "h264");
        // Up to where the stop came.
        EXPECT_GE(rec.packets["video"], 45);
        EXPECT_LE(rec.packets["video"], 50);
        EXPECT_EQ(rec.codec["audio"], "pcm_alaw");
        EXPECT_TRUE(rec.rising);
        // The file's first picture is its key picture, shown first.
        std::istringstream packets(rtsp_play::run(
            "ffprobe -v error -select_streams v -show_entries packet=pts_time,flags -of csv=p=0 '" +
            mp4 + "' 2>&1"));
        std::vector<double> pts;
        std::string first_flags;
        for (std::string line; std::getline(packets, line);) {
            double t = 0;
            char f[8] = {};
            if (sscanf(line.c_str(), "%lf,%7s", &t, f) != 2) break;  // no file
            if (pts.empty()) first_flags = f;
            pts.push_back(t);
        }
        EXPECT_FALSE(pts.empty());
        if (!pts.empty()) {
            EXPECT_EQ(first_flags.substr(0, 1), "K");
            EXPECT_EQ(*std::min_element(pts.begin(), pts.end()), pts[0]);
        }
        // A later H.264 picture's memory-management command may name a leading picture that
        // was a reference (x264's B-pyramid): the decoder says it has no such picture and goes
        // on. Nothing else may be said.
        std::istringstream said(rec.errors);
        std::string other;
        for (std::string line; std::getline(said, line);)
            if (line.find("mmco: unref short failure") == std::string::npos) other += line + "\n";
        EXPECT_EQ(other, "");
    }
    rtsp_play::run("rm -rf " + dir);
}

// G.711 that a camera sends with a dynamic payload type (FFmpeg's packetiser: always for
// stereo, or when told a type) is recorded as G.711 with its channels: the codec comes from
// the rtpmap's name, not the type's number. Such sound was labelled AAC and the recordings
// had no audio track. The static type stays as it was.
TEST_F(NetCuOnvif, RecordingOfG711WithADynamicPayloadTypeKeepsItsSound) {
    struct Case {
        const char* name;
        const char* audio;  // FFmpeg's options for the sound's output
        const char* codec;  // ffprobe's name of the recorded sound
        int channels;
    } const cases[] = {
        {"pcma-dynamic-mono", "-c:a pcm_alaw -ac 1 -payload_type 97", "pcm_alaw", 1},
        {"pcma-stereo", "-c:a pcm_alaw -ac 2", "pcm_alaw", 2},
        {"pcmu-stereo", "-c:a pcm_mulaw -ac 2", "pcm_mulaw", 2},
        {"pcma-static", "-c:a pcm_alaw -ac 1", "pcm_alaw", 1},
    };
    const std::string dir = std::string(SUITE_BINARY_DIR) + "/netcu_record_g711";
    rtsp_play::run("rm -rf " + dir + " && mkdir -p " + dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script_rtsp::Relay relay(testclips::rtp_capture(
            std::string("netcu_record_g711/") + c.name,
            "-f lavfi -i testsrc=size=320x240:rate=25:duration=2 "
            "-f lavfi -i sine=frequency=440:sample_rate=8000:samples_per_frame=160:duration=2",
            {"-map 0:v -c:v libx264 -pix_fmt yuv420p -g 25 -bf 0",
             std::string("-map 1:a -ar 8000 ") + c.audio}));
        auto window = window::create<window::RecordingWindow>(window::Size{320, 240}, 100);
        StreamEvents ev;
        const std::string mp4 = dir + "/" + c.name + ".mp4";
        const NET_CU_HANDLE st = recorded_preview(relay, *window, &ev, mp4);
        ASSERT_NE(st, 0u);
        play_recorded(relay, st, &ev, *window, 50);
        Recorded rec = recorded(mp4);
        EXPECT_EQ(rec.codec["video"], "h264");
        EXPECT_EQ(rec.codec["audio"], c.codec);
        EXPECT_EQ(rec.channels, c.channels);
        EXPECT_EQ(rec.sample_rate, 8000);
        EXPECT_GT(rec.packets["audio"], 1);
        EXPECT_EQ(rec.errors, "");
    }
    rtsp_play::run("rm -rf " + dir);
}

// Sound of an encoding the frame header has no codec for (MP4A-LATM, Opus, G.726) never
// reaches the raw consumer under another's number (it came as AAC, codec 7): the pictures
// come, the sound does not, and the log says why once a stream.
TEST_F(NetCuOnvif, SoundWithoutACodecOfItsOwnIsToldOnceAndNeverPassedAsAnother) {
    struct Case {
        const char* name;
        const char* audio;  // FFmpeg's options for the sound's output
        const char* encoding;
    } const cases[] = {
        {"aac-latm", "-ar 8000 -c:a aac -ac 1 -rtpflags latm", "mp4a-latm"},
        {"opus", "-ar 48000 -c:a libopus -ac 1", "opus"},
        {"g726", "-ar 8000 -c:a g726 -b:a 32k -ac 1", "aal2-g726-32"},  // FFmpeg's name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script_rtsp::Relay relay(
            testclips::rtp_capture(std::string("netcu_sound_without_codec/") + c.name,
                                   "-f lavfi -i testsrc=size=320x240:rate=25:duration=2 "
                                   "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2",
                                   {"-map 0:v -c:v libx264 -pix_fmt yuv420p -g 25 -bf 0",
                                    std::string("-map 1:a ") + c.audio}));
        LogLines log;
        StreamEvents ev;
        const NET_CU_HANDLE st = preview_of(relay.url(), nullptr, &ev);
        ASSERT_NE(st, 0u);
        ASSERT_TRUE(relay.play());
        EXPECT_TRUE(ev.wait([&] { return ev.frames >= 50; })) << ev.frames;
        NET_CU_STOP_PREVIEW(st);
        std::lock_guard<std::mutex> g(ev.m);
        size_t sound = 0;
        for (const auto& h : ev.heads) sound += h.frame_type == NET_DEV_MEDIA_FRAME_TYPE_AUDIO;
        EXPECT_EQ(sound, 0u);
        EXPECT_EQ(ev.heads.size(), 50u);
        EXPECT_EQ(log.count(std::string("sound \"") + c.encoding + "\" has no codec here"), 1u);
    }
}

// A local recording asked for right after the preview starts, before the first picture, of a
// camera whose sound comes 0.3 s before its pictures (GStreamer's server, both on one clock):
// the sound before the first picture is left out, the file starts with the picture and the
// sound beside it, and the process goes on. Each kind of sound is played several times: the
// multiplexer was handed a time below the file's start and libavformat ended the process in
// each of four runs. About 3 s a run: the clip plays in real time.
TEST_F(NetCuOnvif, RecordingAskedBeforeThePicturesOfSoundThatComesFirstStartsWithThem) {
    struct Case {
        const char* mount;
        const char* codec;
        int rate;
    } const cases[] = {{"h264-aac", "aac", 48000}, {"h264-pcma", "pcm_alaw", 8000}};
    constexpr int kRuns = 4;
    const std::string dir = std::string(SUITE_BINARY_DIR) + "/netcu_record_sound_first";
    rtsp_play::run("rm -rf " + dir + " && mkdir -p " + dir);
    for (const Case& c : cases) {
        OnvifSim cam(
            sim_config("rtsp://127.0.0.1:" + std::to_string(server_->port) + "/" + c.mount));
        ASSERT_TRUE(cam.start());
        Events ev;
        NET_CU_HANDLE dev = online(cam, "127.0.0.1", &ev);
        ASSERT_NE(dev, 0u);
        for (int run = 0; run < kRuns; ++run) {
            SCOPED_TRACE(std::string(c.mount) + " run " + std::to_string(run));
            auto window = window::create<window::RecordingWindow>(window::Size{320, 240}, 100);
            StreamEvents f;
            auto p = preview(&f, window->handle());
            NET_CU_HANDLE st = 0;
            ASSERT_EQ(NET_CU_START_PREVIEW(dev, &p, &st), 1);
            const std::string mp4 = dir + "/" + c.mount + "-" + std::to_string(run) + ".mp4";
            EXPECT_EQ(NET_CU_START_LOCAL_RECORD(st, mp4.c_str(), 0, 128), 1);
            // Every picture of the clip.
            EXPECT_TRUE(window->wait_pictures(25, 15000)) << window->picture_count();
            expect_sound_with_the_pictures(st, &f, mp4, 24, c.codec, c.rate);
            window->close();
        }
        NET_CU_LOGOUT(dev);
        cam.stop();
    }
    rtsp_play::run("rm -rf " + dir);
}

namespace {

// How far each beep of a recording of the flash-and-beep source starts after the flash of
// its second (s).
std::vector<double> beep_offsets(const std::string& path) {
    const std::vector<double> flashes = testclips::flash_times(path);
    std::vector<double> out;
    for (double b : testclips::beep_times(path))
        for (double f : flashes)
            if (std::abs(b - f) < 0.5) out.push_back(b - f);
    return out;
}

}  // namespace

namespace {

// How a camera ties its streams' clocks: RTP-Info in the PLAY answer (with sender reports
// beside it), sender reports of both streams, of one, or nothing.
enum class Ties { kRtpInfo, kReports, kVideoReports, kAudioReports, kNone };
// What the test's RTP rewriter does to the stream's times on the way (times in s of each
// stream from its first packet).
enum class Change {
    kAsSent,
    kAudioThenVideoWrap,  // the audio's RTP time passes 2^32 at 0.5 s, the video's at 3.5 s
    kVideoThenAudioWrap,  // the other way round
    // 26 h pass for each stream (its reports too), in steps of 6.5 h at its frames (RTP times)
    // after the first, each step half a second of the sender's pause; a stream that its
    // reports tie drifts by a fifth of a second (half a second each, a second apart, was a beep
    // that a second's flash hid).
    kADayPasses,
    kReportOff,  // the reports of the video (of the audio when it alone sends them) from 2.5 s
                 // on put it 3 s later: the sender's clock stepped for that stream alone
    // The sender's wall clock steps an hour ahead at 0.5 s and stays (the reports of both
    // streams from then on); then, after 2.5 s, a day passes as in kADayPasses, over which a
    // stream that its reports tie drifts by a tenth of a second: only reports taken after
    // the step tell it.
    kStepThenADay,
    // After 1.5 s an hour passes (a step at the next frame, half a second's pause); then the
    // audio's RTP time passes 2^32 at 2.5 s and the video's at 3.5 s: wraps late in the
    // stream, after the ties of an hour.
    kLateWraps,
};
struct ClockCase {
    Ties ties;
    Change change;
};

std::string clock_case_text(const ClockCase& c) {
    static const char* const ties[] = {"RtpInfo", "Reports", "VideoReports", "AudioReports",
                                       "NoTies"};
    static const char* const changes[] = {"AsSent",     "AudioThenVideoWrap", "VideoThenAudioWrap",
                                          "ADayPasses", "ReportOff",          "StepThenADay",
                                          "LateWraps"};
    return std::string(ties[int(c.ties)]) + "_" + changes[int(c.change)];
}
std::string clock_case_name(const testing::TestParamInfo<ClockCase>& info) {
    return clock_case_text(info.param);
}
void PrintTo(const ClockCase& c, std::ostream* os) { *os << clock_case_text(c); }

std::vector<ClockCase> clock_cases() {
    std::vector<ClockCase> out;
    for (Ties t :
         {Ties::kRtpInfo, Ties::kReports, Ties::kVideoReports, Ties::kAudioReports, Ties::kNone})
        for (Change c : {Change::kAsSent, Change::kAudioThenVideoWrap, Change::kVideoThenAudioWrap,
                         Change::kADayPasses, Change::kReportOff})
            if (c != Change::kReportOff || (t != Ties::kRtpInfo && t != Ties::kNone))
                out.push_back({t, c});
    for (Ties t : {Ties::kReports, Ties::kVideoReports, Ties::kAudioReports})
        out.push_back({t, Change::kStepThenADay});
    for (Ties t : {Ties::kRtpInfo, Ties::kReports}) out.push_back({t, Change::kLateWraps});
    return out;
}

// A sender report's NTP time (32.32) and RTP time.
uint64_t report_ntp(const std::vector<uint8_t>& r) {
    return uint64_t{base::be32(&r[8])} << 32 | base::be32(&r[12]);
}
void set_report(std::vector<uint8_t>& r, uint64_t ntp, uint32_t rtp) {
    base::put_be32(&r[8], uint32_t(ntp >> 32));
    base::put_be32(&r[12], uint32_t(ntp));
    base::put_be32(&r[16], rtp);
}

// The stream a camera of `ties` sends, FFmpeg's packets with their times changed as `change`
// says, the pictures sent 0.3 s after the sound of their moment (an encoder's look-ahead
// holds them back), each packet at its time. The camera's sender reports are its own, one a
// second of each stream from its first packet on, on one clock whose instants are the
// streams' times: FFmpeg writes its reports by its wall clock while it makes the capture
// faster than real time, so that they tie the streams as the load of the machine let it (the
// sound's first packet lay 4 ms after the first picture by them on a quiet machine, 23 to
// 53 ms on a loaded one, and a recording asked for before the first picture began its sound
// that much after the picture, as FFmpeg's receiver put it too).
struct ClockStream {
    testclips::RtpCapture cap;            // in sending order
    std::vector<std::vector<double>> at;  // each media's RTP packets' sending times (s)
    uint32_t first_ts[2] = {}, first_seq[2] = {};
};

ClockStream clock_stream(const testclips::RtpCapture& in, Ties ties, Change change) {
    ClockStream out;
    const double rate[2] = {90000, 48000}, late[2] = {0.3, 0};
    bool seen[2] = {};
    uint32_t ssrc[2] = {};
    for (const testclips::RtpPacket& p : in.packets) {
        if (p.rtcp || seen[p.media]) continue;
        seen[p.media] = true;
        out.first_ts[p.media] = base::be32(&p.data[4]);
        out.first_seq[p.media] = base::be16(&p.data[2]);
        ssrc[p.media] = base::be32(&p.data[8]);
    }
    const bool reports[2] = {ties != Ties::kNone && ties != Ties::kAudioReports,
                             ties != Ties::kNone && ties != Ties::kVideoReports};
    auto time_of = [&](int m, uint32_t ts) { return int32_t(ts - out.first_ts[m]) / rate[m]; };
    // FFmpeg's RTP packets, and a report of each media that sends them at each whole second
    // of its time, sent with its first packet at or after it.
    std::vector<testclips::RtpPacket> packets;
    double next[2] = {0, 0};
    const uint64_t ntp0 = uint64_t{3900000000u} << 32;
    // The report of media m at `t` s of its time (NTP time ntp0 + t) with RTP time `rtp`.
    auto make_report = [&](int m, double t, uint32_t rtp) {
        testclips::RtpPacket r{m, std::vector<uint8_t>(28, 0), true};
        r.data[0] = 0x80;
        r.data[1] = 200;
        r.data[3] = 6;
        base::put_be32(&r.data[4], ssrc[m]);
        set_report(r.data, ntp0 + uint64_t(llround(t * 4294967296.0)), rtp);
        return r;
    };
    for (const testclips::RtpPacket& p : in.packets) {
        const int m = p.media;
        if (p.rtcp) continue;
        for (; reports[m] && time_of(m, base::be32(&p.data[4])) >= next[m]; next[m] += 1)
            packets.push_back(
                make_report(m, next[m], out.first_ts[m] + uint32_t(next[m] * rate[m])));
        packets.push_back(p);
    }
    // The change, and the sending times by the times as sent. Time that passes: `steps` steps
    // of `hours` at the frames after `from` s, the streams that reports tie drifting apart by
    // twice `drift` s over them.
    struct Passing {
        int steps = 0;
        double hours = 0, from = 0, drift = 0;
    };
    const Passing passing = change == Change::kADayPasses     ? Passing{4, 6.5, 0, 0.2}  // 2^31
                            : change == Change::kStepThenADay ? Passing{4, 6.5, 2.5, 0.1}
                            : change == Change::kLateWraps    ? Passing{1, 1, 1.5, 0}
                                                              : Passing{};
    const double kStepHours = passing.hours;  // 2^31 ticks of 90 kHz are 6.6 h
    const int kSteps = passing.steps;
    // Over the day the clock of a stream that its reports tie drifts from true time, the
    // audio's ahead, the video's behind; the reports tell it (RTP-Info holds).
    const bool tied[2] = {reports[0] && ties != Ties::kRtpInfo,
                          reports[1] && ties != Ties::kRtpInfo};
    const double drift[2] = {tied[0] ? -passing.drift : 0, tied[1] ? passing.drift : 0};
    int steps[2] = {0, 0};
    uint32_t step_ts[2] = {};
    const int off = reports[0] ? 0 : 1;  // the stream whose reports go off
    uint32_t add[2] = {0, 0};            // to each media's RTP times: where they wrap
    if (change == Change::kAudioThenVideoWrap || change == Change::kVideoThenAudioWrap)
        for (int m : {0, 1}) {
            const double wrap_at = (m == 1) == (change == Change::kAudioThenVideoWrap) ? 0.5 : 3.5;
            add[m] = 0u - out.first_ts[m] - uint32_t(wrap_at * rate[m]);
        }
    if (change == Change::kLateWraps)
        for (int m : {0, 1})
            add[m] = 0u - out.first_ts[m] - uint32_t(((m == 1 ? 2.5 : 3.5) + 3600) * rate[m]);
    std::vector<std::pair<double, testclips::RtpPacket>> sending;
    std::vector<testclips::RtpPacket> waiting[2];  // reports, sent with their media's next packet
    double last[2] = {0, 0};
    for (testclips::RtpPacket& p : packets) {
        const int m = p.media;
        const bool report = p.rtcp;
        uint32_t ts = base::be32(&p.data[report ? 16 : 4]);
        const double t = time_of(m, ts);
        uint64_t ntp = report ? report_ntp(p.data) : 0;
        ts += add[m];
        if (kSteps > 0) {
            // A step at each of the first frames (RTP times) after `from`.
            bool stepped = false;
            if (!report && t > passing.from && steps[m] < kSteps &&
                (steps[m] == 0 || ts != step_ts[m])) {
                ++steps[m];
                step_ts[m] = ts;
                stepped = true;
            }
            // A sender reports its stream's time as it is: none amid its steps, one at once
            // after them.
            if (report && steps[m] > 0 && steps[m] < kSteps) continue;
            const double passed = steps[m] * kStepHours * 3600;
            ts += uint32_t(
                uint64_t(llround((passed + (steps[m] == kSteps ? drift[m] : 0)) * rate[m])));
            if (report) ntp += uint64_t(passed) << 32;
            if (stepped && steps[m] == kSteps && reports[m]) {
                waiting[m].push_back(make_report(m, t + passed, ts));
                if (change == Change::kStepThenADay)  // the wall clock's step holds
                    set_report(waiting[m].back().data,
                               report_ntp(waiting[m].back().data) + (uint64_t{3600} << 32), ts);
            }
        } else if (change == Change::kReportOff && report && m == off && t >= 2.5) {
            ntp += uint64_t{3} << 32;
        }
        if (change == Change::kStepThenADay && report && t >= 0.5) ntp += uint64_t{3600} << 32;
        if (report) {
            set_report(p.data, ntp, ts);
            waiting[m].push_back(std::move(p));
            continue;
        }
        base::put_be32(&p.data[4], ts);
        // The receiver paces its pictures by their times, waiting at most half a second
        // where they step.
        last[m] = std::max(last[m], t + 0.5 * steps[m]);
        for (auto& r : waiting[m]) sending.push_back({last[m] + late[m], std::move(r)});
        waiting[m].clear();
        sending.push_back({last[m] + late[m], std::move(p)});
    }
    if (steps[0] != kSteps || steps[1] != kSteps) ADD_FAILURE() << "the time did not pass";
    std::stable_sort(sending.begin(), sending.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    out.cap.sdp = in.sdp;
    out.at.resize(2);
    for (auto& [t, packet] : sending) {
        if (!packet.rtcp) out.at[size_t(packet.media)].push_back(t);
        out.cap.packets.push_back(std::move(packet));
    }
    for (int m : {0, 1}) out.first_ts[m] += add[m];
    return out;
}

class NetCuOnvifClocks : public NetCuOnvif, public testing::WithParamInterface<ClockCase> {};

}  // namespace

// A recording of a camera that sends AAC several access units to a packet (FFmpeg's
// packetiser; each unit is a frame with its own time), the pictures 0.3 s after the sound of
// their moment: it begins at a key frame with the sound of that moment, though that sound
// came ahead of the picture, and every beep of the source starts with its flash, whether the
// recording starts mid-stream or is asked for before the first picture, however the camera
// ties its clocks (RTP-Info, sender reports of both streams, of one, none), wherever an RTP
// time passes 2^32 (before the mid-stream recording or during either), after a day of the
// session (its ticks since the start pass 2^32: each stream's times had wrapped at 2^32
// ticks, apart, and the sound of a later recording was placed with the file's first
// picture, 0.35 s early) over which the clocks of the streams that reports tie drift apart
// by 0.4 s (the reports tie them again, the last report before the day 26 h before the first
// after it), when a stream's reports go 3 s off (not taken, until three agree: a step of its
// clock), and late in the stream: when the sender's wall clock steps an hour and stays
// before a day passes (the reports after the step, once three agreed, tie the streams
// again: every one had been refused, and the day's drift stayed), and when the RTP times
// wrap after an hour of the stream. A stream that
// neither ties is placed as FFmpeg's receiver places it, its first packet with the other
// stream's first (the sound of a camera that sent reports for its video alone was 0.35 s
// early). FFmpeg's own receiver of the stream as sent is the reference (its places do not
// change where an RTP time wraps; it is not right across the day, nor with the reports that
// go off, which it takes). Sent at the pace of its times: about 5 s a recording (8 s late in
// the stream) and 5 s for FFmpeg.
TEST_P(NetCuOnvifClocks, RecordingPutsTheSoundWithThePicturesByRtpInfoOrSenderReports) {
    const ClockCase& c = GetParam();
    // The changes late in the stream: 8 s, and the mid-stream recording starts after them (a
    // recording that spans the day or the hour holds its gap).
    const bool late = c.change == Change::kStepThenADay || c.change == Change::kLateWraps;
    const double seconds = late ? 8 : 5;
    const testclips::RtpCapture cap = testclips::rtp_capture(
        late ? "netcu_record_midstream/av_reports_8s" : "netcu_record_midstream/av_reports",
        testclips::flash_source(seconds) + testclips::beep_source(48000, "stereo", seconds),
        {"-map 0:v -c:v libx264 -pix_fmt yuv420p -g 25 -bf 0", "-map 1:a -c:a aac -ac 2"});
    ASSERT_FALSE(cap.packets.empty());
    const ClockStream stream = clock_stream(cap, c.ties, c.change);
    auto rtp_info = [&](const script_rtsp::Request& r) -> std::optional<script_rtsp::Answer> {
        if (r.method != "PLAY") return std::nullopt;
        script_rtsp::Answer a = script_rtsp::standard_answer(r);
        std::string info = "RTP-Info: ";
        for (int m = 0; m < 2; ++m)
            info += std::string(m ? "," : "") + "url=" + r.uri + "/trackID=" + std::to_string(m) +
                    ";seq=" + std::to_string(stream.first_seq[m]) +
                    ";rtptime=" + std::to_string(stream.first_ts[m]);
        a.headers.push_back(info);
        return a;
    };
    const script_rtsp::Relay::Before before =
        c.ties == Ties::kRtpInfo ? script_rtsp::Relay::Before(rtp_info) : nullptr;
    // Sends the stream at its pace once PLAY is answered.
    auto paced = [&](script_rtsp::Relay& relay, bool* played) {
        ASSERT_TRUE(relay.server.wait_answered("PLAY", 10000));
        const auto start = std::chrono::steady_clock::now();
        *played = relay.play([&](int media, size_t n, std::vector<uint8_t>&) {
            std::this_thread::sleep_until(
                start + std::chrono::duration<double>(stream.at[size_t(media)][n]));
            return true;
        });
    };
    const std::string dir = std::string(SUITE_BINARY_DIR) + "/netcu_record_clocks/" +
                            clock_case_text(c) + "." + std::to_string(getpid());
    rtsp_play::run("rm -rf " + dir + " && mkdir -p " + dir);

    // FFmpeg's receiver of the same stream.
    std::vector<double> reference;
    const bool with_ffmpeg = c.change == Change::kAsSent;
    if (with_ffmpeg) {
        auto relay = std::make_unique<script_rtsp::Relay>(stream.cap, before);
        const std::string mkv = dir + "/ffmpeg.mkv";
        const std::string url = relay->url();
        std::thread receiver([&] {
            rtsp_play::run("timeout 60 ffmpeg -nostdin -v error -rtsp_transport tcp -i '" + url +
                           "' -c copy -y '" + mkv + "' 2>&1");
        });
        bool played = false;
        paced(*relay, &played);
        EXPECT_TRUE(played);
        relay.reset();  // the connection closes: FFmpeg's input ends
        receiver.join();
        reference = beep_offsets(mkv);
        ASSERT_GE(reference.size(), 3u);
    }
    double worst = 0, mean_reference = 0;
    for (double o : reference) {
        worst = std::max(worst, std::abs(o));
        mean_reference += o / double(reference.size());
    }
    // A stream that neither RTP-Info nor its reports tie is placed as FFmpeg places it.
    const bool untied =
        c.ties == Ties::kNone || c.ties == Ties::kVideoReports || c.ties == Ties::kAudioReports;
    for (bool early : {false, true}) {
        SCOPED_TRACE(early ? "before the first picture" : "mid-stream");
        script_rtsp::Relay relay(stream.cap, before);
        auto window = window::create<window::RecordingWindow>(window::Size{320, 240}, 200);
        StreamEvents ev;
        const NET_CU_HANDLE st = preview_of(relay.url(), window->handle(), &ev);
        ASSERT_NE(st, 0u);
        const std::string mp4 = dir + (early ? "/early.mp4" : "/mid.mp4");
        if (early) {
            EXPECT_EQ(NET_CU_START_LOCAL_RECORD(st, mp4.c_str(), 0, 128), 1);
        }
        bool played = false;
        std::thread sender([&] { paced(relay, &played); });
        if (!early) {
            // Mid-stream: at the 30th picture of 125 (1.2 s), between key frames; or at the
            // 105th of 200 (4.2 s).
            EXPECT_TRUE(window->wait_pictures(late ? 105 : 30, 15000)) << window->picture_count();
            EXPECT_EQ(NET_CU_START_LOCAL_RECORD(st, mp4.c_str(), 0, 128), 1);
        }
        sender.join();
        EXPECT_TRUE(played);
        EXPECT_TRUE(window->wait_pictures(late ? 200 : 125, 15000)) << window->picture_count();
        // Mid-stream from a key frame at 2 s (5 s) or later.
        expect_sound_with_the_pictures(st, &ev, mp4, early ? 120 : 25, "aac", 48000);
        window->close();
        // Each beep starts with the flash of its second, within a frame of sound and the
        // encoder's delay that the sender's time stamps carry (its first frame), as near as
        // FFmpeg's receiver puts it or nearer; a stream that nothing ties as FFmpeg puts it,
        // within a frame of sound.
        const std::vector<double> offsets = beep_offsets(mp4);
        EXPECT_GE(offsets.size(), early ? 4u : 2u);
        double mean = 0;
        for (double o : offsets) {
            EXPECT_NEAR(o, 0.0, 0.045);
            if (with_ffmpeg) {
                EXPECT_LE(std::abs(o), worst + 0.022) << "FFmpeg: " << worst;
            }
            mean += o / double(offsets.size());
        }
        if (with_ffmpeg && untied) {
            EXPECT_NEAR(mean, mean_reference, 0.022);
        }
        std::printf(
            "%s: beeps %s after their flashes (FFmpeg's receiver: %.3f on average)\n",
            early ? "before the first picture" : "mid-stream",
            [&] {
                std::string t;
                for (double o : offsets) t += std::to_string(o) + " ";
                return t;
            }()
                .c_str(),
            mean_reference);
    }
    rtsp_play::run("rm -rf " + dir);
}

INSTANTIATE_TEST_SUITE_P(Ties, NetCuOnvifClocks, testing::ValuesIn(clock_cases()), clock_case_name);

TEST(OnvifStreamUri, CredentialsOnlyForTheDevicesHost) {
    struct {
        const char* url;
        const char* address;
        bool same;
    } cases[] = {
        {"rtsp://127.0.0.1:8554/h264", "127.0.0.1", true},
        {"rtsp://127.0.0.1/h264", "127.0.0.1", true},
        {"rtsp://localhost:554/live", "127.0.0.1", true},
        {"rtsp://127.0.0.2:8554/h264", "127.0.0.1", false},
        {"rtsp://10.1.2.3/x", "127.0.0.1", false},
        {"rtsp://admin:pw@127.0.0.2/x", "127.0.0.1", false},
        {"rtsp://127.0.0.1@127.0.0.2/x", "127.0.0.1", false},
        {"rtsp://[::1]:554/x", "127.0.0.1", false},
        {"", "127.0.0.1", false},
        {"rtsp://127.0.0.1:554/x", "", false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(COnvifRTVideoStreamObj::SameHost(c.url, c.address), c.same);
    }
}

// A stream URI on another host is opened without the device's credentials: the server there
// asks for them and never gets them. The same server named by the device's own host plays.
TEST_F(NetCuOnvif, CredentialsGoOnlyToTheDevicesOwnHost) {
    rtsp_play::Server other(clips_, "digest", {"--address", "127.0.0.2"});
    ASSERT_GT(other.port, 0);
    const std::string elsewhere = "rtsp://127.0.0.2:" + std::to_string(other.port) + "/h264";
    OnvifSim here(sim_config(elsewhere));
    ASSERT_TRUE(here.start());
    Events ev;
    NET_CU_HANDLE dev = online(here, "127.0.0.1", &ev);
    ASSERT_NE(dev, 0u);
    LogLines log;
    StreamEvents f;
    NET_CU_HANDLE st = raw_stream(dev, &f);
    EXPECT_TRUE(f.wait([&] { return f.heard(NET_CU_STREAM_ERROR) || f.frames > 0; }));
    EXPECT_EQ(frames(&f), 0);
    EXPECT_TRUE(log.said("another host than the device 127.0.0.1"));
    NET_CU_STOP_PREVIEW(st);
    NET_CU_LOGOUT(dev);

    // The device on 127.0.0.2 itself: its credentials open the same server.
    OnvifSim there(sim_config(elsewhere, "127.0.0.2"));
    ASSERT_TRUE(there.start());
    Events ev2;
    dev = online(there, "127.0.0.2", &ev2);
    ASSERT_NE(dev, 0u);
    StreamEvents g;
    st = raw_stream(dev, &g);
    EXPECT_TRUE(g.wait([&] { return g.frames >= 25; })) << frames(&g);
    NET_CU_STOP_PREVIEW(st);
    NET_CU_LOGOUT(dev);
}

// A stream URI whose port names none of 1-65535 is refused at once (203): read as a 16-bit
// number, -1 would be port 65535, refused by nobody listening there, and the media session
// would try it again and again while the pane stayed blank without a word.
TEST_F(NetCuOnvif, StreamUriWithoutAUsablePortFailsAtOnce) {
    for (const char* port : {"-1", "-65535", "0", "65536", "99999", "+554"}) {
        SCOPED_TRACE(port);
        OnvifSim cam(sim_config(std::string("rtsp://127.0.0.1:") + port + "/h264"));
        ASSERT_TRUE(cam.start());
        Events ev;
        NET_CU_HANDLE dev = online(cam, "127.0.0.1", &ev);
        ASSERT_NE(dev, 0u);
        LogLines log;
        StreamEvents f;
        NET_CU_HANDLE st = raw_stream(dev, &f);
        EXPECT_TRUE(f.wait([&] { return f.heard(NET_CU_STREAM_OPEN_FAILED); }, 10000));
        EXPECT_TRUE(log.said("no port 1-65535"));
        {
            std::lock_guard<std::mutex> g(f.m);
            EXPECT_FALSE(f.heard(NET_CU_STREAM_OPENED));
        }
        NET_CU_STOP_PREVIEW(st);
        NET_CU_LOGOUT(dev);
        cam.stop();
    }
}

// The whole device goes away mid-stream (its ONVIF service and its RTSP server) and comes
// back on the same ports: the loss is reported on both handles and the stream plays again.
// Takes about 20 s: the media session's 5 s silence time-out and its re-open, and the
// device's keep-alive.
TEST_F(NetCuOnvif, DeviceStoppedMidStreamIsLostAndPlaysAgainWhenBack) {
    const std::string long_clip =
        testclips::clip("netcu_onvif_long/h264.mkv",
                        "-f lavfi -i testsrc=size=320x240:rate=25 -t 60 -pix_fmt yuv420p "
                        "-c:v libx264 -g 25 -bf 0");
    ASSERT_FALSE(long_clip.empty());
    const std::string dir = long_clip.substr(0, long_clip.rfind('/'));
    const base::testing::ClosedPort rtsp_held(base::testing::ClosedPort::Share::with_server);
    const int rtsp_port = rtsp_held.port();
    server_ = std::make_unique<rtsp_play::Server>(
        dir, "digest", std::vector<std::string>{"--port", std::to_string(rtsp_port)});
    ASSERT_GT(rtsp_port, 0);
    ASSERT_EQ(server_->port, rtsp_port);
    uri_ = "rtsp://127.0.0.1:" + std::to_string(rtsp_port) + "/h264";
    sim_->stop();
    sim_ = std::make_unique<OnvifSim>(sim_config(uri_, "127.0.0.1", held_.port()));
    ASSERT_TRUE(sim_->start());
    const int port = sim_->port();
    login();

    StreamEvents f;
    auto p = preview(&f, nullptr);
    NET_CU_HANDLE st = 0;
    ASSERT_EQ(NET_CU_START_PREVIEW(device_, &p, &st), 1);
    ASSERT_TRUE(f.wait([&] { return f.frames >= 25; }));
    sim_->stop();
    server_.reset();
    EXPECT_TRUE(f.wait([&] { return f.heard(NET_CU_STREAM_CLOSED); }, 15000));
    EXPECT_TRUE(events_.wait(NET_CU_EVENT_CONNECTION_LOST, 1, 15000));
    EXPECT_FALSE(device_object(device_)->IsOnline());

    server_ = std::make_unique<rtsp_play::Server>(
        dir, "digest", std::vector<std::string>{"--port", std::to_string(rtsp_port)});
    ASSERT_EQ(server_->port, rtsp_port);
    sim_ = std::make_unique<OnvifSim>(sim_config(uri_, "127.0.0.1", port));
    ASSERT_TRUE(sim_->start());
    EXPECT_TRUE(events_.wait(NET_CU_EVENT_LOGGED_IN, 2, 15000));
    int before = frames(&f);
    EXPECT_TRUE(f.wait([&] { return f.frames >= before + 25; }, 20000)) << frames(&f);
    NET_CU_STOP_PREVIEW(st);
}

}  // namespace
