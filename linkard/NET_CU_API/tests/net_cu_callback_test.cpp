// Stops, log-outs and releases made from the library's own callbacks: a live stream, a
// playback, a download or a firmware upgrade stopped from its open-failed, data (progress)
// or end callback, its device logged out from there, or the library released from there,
// for each family that serves the object (the own protocol against devsim, ONVIF against
// onvifsim, Vyr against vyrsim, Glink P2P against p2psim over the in-process transport);
// and a device logged out or the library released from the device's own online event.
//
// What must hold: the call returns (a wait for the thread the callback runs on would hang
// for good: the test then fails and ends its process); the object the callback came from is
// not used after it is freed (the worker's body holds it until the body returns: freed
// memory is filled here, so a use shows in the plain build too, and the sanitizer build
// reports it); no callback of a stopped object follows the stop; a release that only
// counts down completes, and the release that would stop the library is refused with
// NET_CU_ERR_IN_CALLBACK, leaving everything running for the caller's own release.
#include <gtest/gtest.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../../../network/rtsp/tests/rtsp_play_client.h"
#include "NET_CU_API.h"
#include "base/testing/closed_port.h"
#include "base/testing/no_hang.h"
#include "base/testing/wait_until.h"
#include "bodies/pt_control_queries.h"
#include "bodies/pt_settings_net.h"
#include "data_server.h"
#include "devsim.h"
#include "glnk_memory_transport.h"
#include "media_proxy.h"
#include "net_cu_events.h"
#include "net_cu_handles.h"
#include "net_cu_worker.h"
#include "onvif_sim.h"
#include "p2p_camera.h"
#include "record_server.h"
#include "testing/test_clips.h"
#include "vcx_data.h"
#include "vyrsim.h"
#include "window/testing/recording_window.h"

namespace {

using base::testing::wait_until;
using std::chrono::milliseconds;

// ---- the worker alone ---------------------------------------------------------------------

// An object whose worker's body calls out, and the call drops every other reference to the
// object and stops its worker (as a callback that stops and releases what called it). The
// body goes on using the object; it is destroyed only once the body has returned, on the
// worker's thread, and the stop did not wait for the thread it ran on.
TEST(NetCuWorker, TheBodyHoldsItsObjectUntilItReturns) {
    struct Obj {
        netcu::Worker worker;
        std::atomic<bool>* destroyed;
        std::atomic<bool>* body_done;
        int used = 0;
        std::function<void()> call_out;
        ~Obj() {
            EXPECT_TRUE(body_done->load()) << "destroyed while its body ran";
            *destroyed = true;
        }
    };
    std::atomic<bool> destroyed{false}, body_done{false};
    auto obj = std::make_shared<Obj>();
    obj->destroyed = &destroyed;
    obj->body_done = &body_done;
    std::weak_ptr<Obj> weak = obj;
    std::shared_ptr<Obj>* owner = &obj;  // the caller's one reference
    obj->call_out = [owner] {
        (*owner)->worker.Stop();
        owner->reset();
    };
    Obj* raw = obj.get();
    raw->worker.Start(weak, [raw, &body_done] {
        raw->call_out();
        raw->used = 1;  // after its last other reference went
        body_done = true;
    });
    base::testing::returns_or_end([&] { return destroyed.load(); }, "the body");
    EXPECT_TRUE(body_done);
    netcu::threads().wait();
}

// ---- the exports, per family ---------------------------------------------------------------

enum class Family { Own, Onvif, Vyr, P2P };
enum class Obj { Live, Playback, Download, Upgrade, Device };
enum class Cb { OpenFailed, Data, End, Event };
enum class Act { Stop, Logout, Release };

struct Case {
    Family family;
    Obj obj;
    Cb cb;
    Act act;
};

std::string case_name(const testing::TestParamInfo<Case>& info) {
    static const char* const families[] = {"Own", "Onvif", "Vyr", "P2P"};
    static const char* const objs[] = {"Live", "Playback", "Download", "Upgrade", "Device"};
    static const char* const cbs[] = {"OpenFailed", "Data", "End", "Event"};
    static const char* const acts[] = {"Stop", "Logout", "Release"};
    const Case& c = info.param;
    return std::string(families[int(c.family)]) + objs[int(c.obj)] + "From" + cbs[int(c.cb)] +
           acts[int(c.act)];
}

netcu::Kind kind_of(Obj o) {
    switch (o) {
        case Obj::Live:
            return netcu::Kind::Stream;
        case Obj::Playback:
            return netcu::Kind::Playback;
        case Obj::Download:
            return netcu::Kind::Download;
        case Obj::Upgrade:
            return netcu::Kind::Upgrade;
        case Obj::Device:
            break;
    }
    return netcu::Kind::Device;
}

// Does the case's action from the first callback of the case's kind, once.
struct Hook {
    static constexpr int kRawFrame = -1;  // a live stream's raw-data callback
    explicit Hook(const Case& c) : c(c) {}
    const Case c;
    NET_CU_HANDLE device = 0;
    NET_CU_HANDLE object = 0;  // written by the start export before its first callback
    // Set once the start export returned: the action waits for it, so a stop drops the
    // table's reference, the last one the worker does not hold (the export holds one of its
    // own until it returns).
    std::atomic<bool> started{false};
    std::atomic<bool> fired{false}, returned{false};
    std::atomic<int> after{0};  // callbacks of the object once the action returned
    std::atomic<int> counted_error{-1}, last_error{-1};  // of the two releases

    bool matches(int code, int value) {
        switch (c.obj) {
            case Obj::Live:
                if (c.cb == Cb::Data) return code == kRawFrame;
                if (c.cb == Cb::OpenFailed) return code == NET_CU_STREAM_OPEN_FAILED;
                return code == NET_CU_STREAM_CLOSED || code == NET_CU_STREAM_ERROR;
            case Obj::Playback:
                if (c.cb == Cb::Data) return code == NET_CU_PLAYBACK_PLAYING;
                // The recording's end, or a start that failed (no URL, no session).
                return code == NET_CU_PLAYBACK_END &&
                       (c.cb == Cb::End
                            ? value == NET_CU_PLAY_ENDED
                            : value == NET_CU_PLAY_NO_URL || value == NET_CU_PLAY_NO_SESSION);
            case Obj::Download:
                if (c.cb == Cb::Data) return code == NET_CU_DOWNLOAD_PROGRESS;
                return code == NET_CU_DOWNLOAD_END &&
                       (c.cb == Cb::End ? value == 0 : value == NET_CU_DOWNLOAD_UNREACHABLE);
            case Obj::Upgrade:  // code: the kind, 0 progress or 1 failure
                if (c.cb == Cb::OpenFailed)
                    return code == 1 && value == NET_CU_UPGRADE_NO_CONNECTION;
                return code == 0 && (c.cb == Cb::End ? value == 100 : value < 100);
            case Obj::Device:
                return code == NET_CU_EVENT_LOGGED_IN;
        }
        return false;
    }
    void on(int code, int value) {
        if (returned) ++after;
        if (!matches(code, value) || fired.exchange(true)) return;
        wait_until([&] { return started.load(); });
        switch (c.act) {
            case Act::Stop:
                if (c.obj == Obj::Live) NET_CU_STOP_PREVIEW(object);
                if (c.obj == Obj::Playback) NET_CU_STOP_RECORD_PLAY(object);
                if (c.obj == Obj::Download) NET_CU_STOP_DOWNLOAD_RECORD(object);
                if (c.obj == Obj::Upgrade) NET_CU_STOP_REMOTE_UPGRADE(object);
                break;
            case Act::Logout:
                NET_CU_LOGOUT(device);
                break;
            case Act::Release:
                // The test started the library twice: the first release counts down, the
                // second would stop the library under the callback.
                NET_CU_RELEASE();
                counted_error = NET_CU_GET_LAST_ERROR();
                NET_CU_RELEASE();
                last_error = NET_CU_GET_LAST_ERROR();
                break;
        }
        returned = true;
    }
    static void on_stream(void* user, int code, int value) {
        static_cast<Hook*>(user)->on(code, value);
    }
    static void on_raw(_NET_DEV_MEDIA_FRAME*, void* user) {
        static_cast<Hook*>(user)->on(kRawFrame, 0);
    }
    static void on_download(int code, int value, void* user) {
        static_cast<Hook*>(user)->on(code, value);
    }
    static void on_event(int code, void* user) { static_cast<Hook*>(user)->on(code, 0); }
    bool raw_data() const { return c.obj == Obj::Live && c.cb == Cb::Data; }
};

using base::testing::closed_port;

_NET_CU_PREVIEW_INFO preview_info(Hook* h, NET_CU_HWND window) {
    _NET_CU_PREVIEW_INFO p{};
    p.Window = window;
    p.StreamCallback = &Hook::on_stream;
    p.StreamUser = h;
    p.RawData = h->raw_data();
    p.RawCallback = &Hook::on_raw;
    p.RawUser = h;
    return p;
}

_NET_CU_RECORD_PLAY_INFO play_info(Hook* h, NET_CU_HWND window, uint32_t channel, uint32_t begin) {
    _NET_CU_RECORD_PLAY_INFO p{};
    p.Channel = channel;
    p.BeginTime = begin;
    p.EndTime = begin + 3600;
    p.Window = window;
    p.Callback = &Hook::on_stream;
    p.User = h;
    return p;
}

// A family's peers and devices. Before(): peers that must exist before NET_CU_INIT; Login():
// the log-in record of a device for the case, one that comes online unless *online is
// cleared (a device never reached, for an open that fails); Start(): starts the case's
// object with the hook's callbacks (its handle into hook->object).
class Rig {
public:
    virtual ~Rig() = default;
    virtual void Before() {}
    virtual _NET_CU_LOGIN_INFO Login(const Case& c, bool* online) = 0;
    virtual void Start(const Case& c, Hook* h, NET_CU_HWND window) = 0;
    virtual void After() {}
};

_NET_CU_LOGIN_INFO login_record(uint32_t protocol, uint16_t port, const char* password) {
    _NET_CU_LOGIN_INFO info{};
    info.ProtocolType = protocol;
    strcpy(info.Address, "127.0.0.1");
    info.Port = port;
    strcpy(info.UserName, "admin");
    strcpy(info.Password, password);
    info.TimeoutS = 3;
    return info;
}

// Logs the case's device in: its events go to the hook when the device is the case's
// object, else to `events`, and the log-in waits until the device is online.
void log_in(Rig& rig, const Case& c, Hook* h, Events* events) {
    bool online = true;
    _NET_CU_LOGIN_INFO info = rig.Login(c, &online);
    const bool hooked = c.obj == Obj::Device;
    info.User = hooked ? static_cast<void*>(h) : events;
    info.EventCallback = hooked ? &Hook::on_event : &Events::on_event;
    ASSERT_EQ(NET_CU_LOGIN(&info, &h->device), 1);
    if (online && !hooked) {
        ASSERT_TRUE(events->wait(NET_CU_EVENT_LOGGED_IN)) << "the device did not come online";
    }
}

// The own protocol: the device, its media front with the live clip, its own playback and its
// data side behind it; a second device whose media port is closed (a download that cannot
// connect); a device that never comes online (no URL: the stream and the playback fail).
class OwnRig : public Rig {
public:
    static constexpr uint32_t kT0 = 1714989600;
    OwnRig() : live_(testclips::stream_clips(), "none"), rec_(dev_) {}
    ~OwnRig() override {
        dev_.stop();
        broken_.stop();
        rec_.stop();
        media_.stop();
        data_.stop();
    }
    void Before() override {
        ASSERT_GT(live_.port, 0);
        ASSERT_GT(data_.start(), 0);
        ASSERT_GT(rec_.start(), 0);
        media_.set_playback(&rec_);
        media_.set_data(&data_);
        ASSERT_GT(media_.start(uint16_t(live_.port), "h264"), 0);
        ASSERT_GT(dev_.start(), 0);
        dev_.set_media_port(media_.port());
        // Recordings of channel 0: two seconds are left to play from where the playback
        // starts, so its end comes soon.
        dev_.set_recordings(0, {{2, kT0, kT0 + 60, ""}});
        ASSERT_GT(broken_.start(), 0);
        broken_.set_media_port(closed_port());
        std::string clip = testclips::clip(
            "netcu_callback/g5.h264",
            "-f lavfi -i testsrc=size=320x240:rate=25 -t 1 -pix_fmt yuv420p -c:v libx264 "
            "-preset ultrafast -bf 0 -g 5");
        ASSERT_FALSE(clip.empty());
        for (auto& u : testclips::video_units(clip)) frames_.push_back({u.data, u.key, u.pts_ms});
        data_.add_recording("rec", frames_, 320, 240);
        data_.set_chunk(2000);  // many progress reports
    }
    _NET_CU_LOGIN_INFO Login(const Case& c, bool* online) override {
        const char* kPassword = "admin";
        if (c.cb != Cb::OpenFailed)
            return login_record(NET_CU_PROTOCOL_OWN, dev_.port(), kPassword);
        if (c.obj == Obj::Download || c.obj == Obj::Upgrade)
            return login_record(NET_CU_PROTOCOL_OWN, broken_.port(), kPassword);
        *online = false;
        return login_record(NET_CU_PROTOCOL_OWN, 1, kPassword);  // nothing listens there
    }
    void Start(const Case& c, Hook* h, NET_CU_HWND window) override {
        if (c.obj == Obj::Live) {
            auto p = preview_info(h, window);
            ASSERT_EQ(NET_CU_START_PREVIEW(h->device, &p, &h->object), 1);
        } else if (c.obj == Obj::Playback) {
            auto p = play_info(h, window, 0, kT0 + 58);
            ASSERT_EQ(NET_CU_START_RECORD_PLAY(h->device, &p, &h->object), 1);
        } else if (c.obj == Obj::Upgrade) {
            // 1 MiB at 16 blocks a tick: progress every tick, the end within a second.
            std::ofstream(Dir() + "/fw.bin", std::ios::binary)
                .write(reinterpret_cast<const char*>(firmware_.data()),
                       std::streamsize(firmware_.size()));
            vcx_upg_set_chunks_per_tick(16);
            _NET_CU_UPGRADE_INFO info{};
            snprintf(info.FilePath, sizeof info.FilePath, "%s/fw.bin", dir_.c_str());
            info.User = h;
            info.Callback = &Hook::on_download;
            ASSERT_EQ(NET_CU_START_REMOTE_UPGRADE(h->device, &info, &h->object), 1);
        } else {
            _NET_CU_DOWNLOAD_INFO info{};
            snprintf(info.SavePath, sizeof info.SavePath, "%s/d.mp4", Dir().c_str());
            info.Channel = 1;
            snprintf(info.Entry.Property, sizeof info.Entry.Property, "rec");
            uint32_t size = 0;
            for (auto& f : frames_) size += uint32_t(f.data.size());
            info.Entry.Size = size;
            info.User = h;
            info.Callback = &Hook::on_download;
            ASSERT_EQ(NET_CU_START_DOWNLOAD_RECORD(h->device, &info, &h->object), 1);
        }
    }
    void After() override {
        vcx_upg_set_chunks_per_tick(1);
        if (!dir_.empty()) rtsp_play::run("rm -rf '" + dir_ + "'");
    }

private:
    const std::string& Dir() {
        dir_ = std::string(SUITE_BINARY_DIR) + "/netcu_callback." + std::to_string(getpid());
        rtsp_play::run("mkdir -p '" + dir_ + "'");
        return dir_;
    }

    rtsp_play::Server live_;
    devsim::DataServer data_;
    devsim::Device dev_, broken_;
    devsim::RecordServer rec_;
    devsim::MediaProxy media_;
    std::vector<devsim::DataServer::Frame> frames_;
    const std::vector<uint8_t> firmware_ = devsim::make_firmware(1u << 20, 7);
    std::string dir_;
};

// ONVIF: the camera names the RTSP test server (a clip of a second, then silence: the media
// session's time-out ends the stream), or, for an open that fails, a URI without a usable port.
class OnvifRig : public Rig {
public:
    OnvifRig() : server_(testclips::stream_clips(), "digest") {}
    void Before() override {
        ASSERT_GT(server_.port, 0);
        OnvifSimConfig cfg;
        cfg.host = "127.0.0.1";
        cfg.password = "s3cret";  // the RTSP test server's too
        cfg.require_auth = true;
        cfg.name = "OnvifCam-7";
        const std::string uri = "rtsp://127.0.0.1:" + std::to_string(server_.port) + "/h264";
        cfg.stream_uris = {uri, uri};
        sim_ = std::make_unique<OnvifSim>(cfg);
        cfg.stream_uris = {"rtsp://127.0.0.1:-1/h264", "rtsp://127.0.0.1:-1/h264"};
        bad_ = std::make_unique<OnvifSim>(cfg);
        ASSERT_TRUE(sim_->start());
        ASSERT_TRUE(bad_->start());
    }
    ~OnvifRig() override {
        if (sim_) sim_->stop();
        if (bad_) bad_->stop();
    }
    _NET_CU_LOGIN_INFO Login(const Case& c, bool*) override {
        OnvifSim& cam = c.cb == Cb::OpenFailed ? *bad_ : *sim_;
        return login_record(NET_CU_PROTOCOL_ONVIF, uint16_t(cam.port()), "s3cret");
    }
    void Start(const Case&, Hook* h, NET_CU_HWND window) override {
        auto p = preview_info(h, window);
        ASSERT_EQ(NET_CU_START_PREVIEW(h->device, &p, &h->object), 1);
    }

private:
    rtsp_play::Server server_;
    std::unique_ptr<OnvifSim> sim_, bad_;
};

// Vyr: the XML family's device streams its clip once (a recorded span: it ends), the binary
// family serves no playback (its start fails), and a device never logged in opens no stream.
class VyrRig : public Rig {
public:
    void Before() override {
        vyrsim::Options o;
        o.password = "s3cret";
        const std::string clip = testclips::h264(320, 240);
        ASSERT_FALSE(clip.empty());
        for (const auto& u : testclips::video_units(clip)) o.bin_video.push_back({u.data, u.key});
        o.bin_video_width = 320;
        o.bin_video_height = 240;
        ASSERT_TRUE(sim_.Start(o));
    }
    ~VyrRig() override { sim_.Stop(); }
    _NET_CU_LOGIN_INFO Login(const Case& c, bool* online) override {
        const bool binary = c.obj == Obj::Playback && c.cb == Cb::OpenFailed;
        *online = !(c.obj == Obj::Live && c.cb == Cb::OpenFailed);
        const uint16_t port = !*online ? closed_port()
                              : binary ? uint16_t(sim_.options().bin_port)
                                       : uint16_t(sim_.options().xml_port);
        _NET_CU_LOGIN_INFO info = login_record(NET_CU_PROTOCOL_VYR, port, "s3cret");
        info.VyrFamily = binary ? 1 : 0;
        return info;
    }
    void Start(const Case& c, Hook* h, NET_CU_HWND window) override {
        if (c.obj == Obj::Live) {
            auto p = preview_info(h, window);
            ASSERT_EQ(NET_CU_START_PREVIEW(h->device, &p, &h->object), 1);
        } else {
            auto p = play_info(h, window, 1, 1796083200);
            ASSERT_EQ(NET_CU_START_RECORD_PLAY(h->device, &p, &h->object), 1);
        }
    }

private:
    vyrsim::Sim sim_;
};

// Glink P2P: the simulated camera in process, over the in-process transport.
class P2PRig : public Rig {
public:
    static constexpr const char* kGid = "QVXA-000401-ABCDE";
    void Before() override {
        settings_ = std::string(SUITE_BINARY_DIR) + "/netcu_state/p2p-cb-" +
                    std::to_string(getpid()) + ".ini";
        std::ofstream(settings_) << "[p2p]\nvendor=qvxa\ncode=40027118\nkey=8133920567\n"
                                    "servers=unused-here\n";
        setenv("LINKARD_P2P_CONFIG", settings_.c_str(), 1);
        transport_ = std::make_shared<glnk::MemoryTransport>();
        glnk::set_default_transport(transport_);
        p2psim::CameraConfig c;
        c.settings = {kGid, "admin", "p2p-pass", "qvxa", "40027118", "8133920567"};
        c.clip = testclips::h264(320, 240, 2.0);
        camera_ = std::make_unique<p2psim::Camera>(c);
        ASSERT_TRUE(camera_->Load());
        ASSERT_EQ(camera_->Start(transport_, ""), 0);
    }
    ~P2PRig() override {
        if (camera_) camera_->Stop();
        glnk::set_default_transport(nullptr);
        unlink(settings_.c_str());
        unsetenv("LINKARD_P2P_CONFIG");
    }
    _NET_CU_LOGIN_INFO Login(const Case&, bool*) override {
        _NET_CU_LOGIN_INFO info = login_record(NET_CU_PROTOCOL_GLINK_P2P, 0, "p2p-pass");
        strcpy(info.P2PId, kGid);
        info.TimeoutS = 5;
        return info;
    }
    void Start(const Case&, Hook* h, NET_CU_HWND window) override {
        auto p = preview_info(h, window);
        ASSERT_EQ(NET_CU_START_PREVIEW(h->device, &p, &h->object), 1);
    }

private:
    std::string settings_;
    std::shared_ptr<glnk::MemoryTransport> transport_;
    std::unique_ptr<p2psim::Camera> camera_;
};

std::unique_ptr<Rig> rig_for(Family f) {
    switch (f) {
        case Family::Own:
            return std::make_unique<OwnRig>();
        case Family::Onvif:
            return std::make_unique<OnvifRig>();
        case Family::Vyr:
            return std::make_unique<VyrRig>();
        case Family::P2P:
            return std::make_unique<P2PRig>();
    }
    return nullptr;
}

class NetCuFromCallback : public testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite() {
        // Freed memory is filled: an object used after it was freed shows as a crash.
        mallopt(M_PERTURB, 0x5A);
    }
    void SetUp() override {
        rig_ = rig_for(GetParam().family);
        rig_->Before();
        if (HasFatalFailure()) return;
        ASSERT_EQ(NET_CU_INIT(), 1);
        started_ = true;
    }
    void TearDown() override {
        if (started_) {
            NET_CU_STOP_PREVIEW(hook_.object);  // whichever the case made; harmless otherwise
            NET_CU_STOP_RECORD_PLAY(hook_.object);
            NET_CU_STOP_DOWNLOAD_RECORD(hook_.object);
            NET_CU_LOGOUT(hook_.device);
            NET_CU_RELEASE();
        }
        if (window_) window_->close();
        if (rig_) rig_->After();
        rig_.reset();
    }

    std::unique_ptr<Rig> rig_;
    Hook hook_{GetParam()};
    std::shared_ptr<window::RecordingWindow> window_;
    Events events_;  // of the device, when the case's object is not the device
    bool started_ = false;
};

TEST_P(NetCuFromCallback, ReturnsAndLeavesNothingFreedInUse) {
    const Case& c = GetParam();
    // The release from the callback counts down once, then is refused.
    if (c.act == Act::Release) {
        ASSERT_EQ(NET_CU_INIT(), 1);
    }
    log_in(*rig_, c, &hook_, &events_);
    if (HasFatalFailure()) return;
    if (c.obj == Obj::Device) {
        hook_.object = hook_.device;
    } else {
        if (c.obj == Obj::Live ? !hook_.raw_data() : c.obj == Obj::Playback) {
            window_ = window::create<window::RecordingWindow>(window::Size{320, 240});
        }
        rig_->Start(c, &hook_, window_ ? window_->handle() : nullptr);
    }
    // No reference to the object is kept here (not even a weak one: the object's memory would
    // stay with it), so the worker's use of a freed object shows.
    hook_.started = true;
    ASSERT_TRUE(wait_until([&] { return hook_.fired.load(); }, milliseconds(20000)))
        << "the callback did not come";
    base::testing::returns_or_end([&] { return hook_.returned.load(); },
                                  "the call from the callback");
    switch (c.act) {
        case Act::Stop:
            EXPECT_FALSE(netcu::handles().find(hook_.object, kind_of(c.obj), true));
            // No callback followed, once the release has waited for every thread.
            NET_CU_RELEASE();
            started_ = false;
            EXPECT_EQ(hook_.after, 0);
            break;
        case Act::Logout:
            EXPECT_FALSE(netcu::handles().find(hook_.device, netcu::Kind::Device, true));
            break;
        case Act::Release:
            EXPECT_EQ(hook_.counted_error, 0) << "a release that counts down completes";
            EXPECT_EQ(hook_.last_error, NET_CU_ERR_IN_CALLBACK);
            // Still started: the object runs until the caller's own stop.
            EXPECT_TRUE(netcu::handles().find(hook_.object, kind_of(c.obj), true));
            EXPECT_TRUE(netcu::handles().find(hook_.device, netcu::Kind::Device, true));
            break;
    }
}

// Every family with each object it serves, and each callback that object gives.
std::vector<Case> cases() {
    struct Served {
        Family family;
        Obj obj;
        std::vector<Cb> cbs;
    };
    const Served served[] = {
        {Family::Own, Obj::Live, {Cb::OpenFailed, Cb::Data, Cb::End}},
        {Family::Own, Obj::Playback, {Cb::OpenFailed, Cb::Data, Cb::End}},
        {Family::Own, Obj::Download, {Cb::OpenFailed, Cb::Data, Cb::End}},
        {Family::Own, Obj::Upgrade, {Cb::OpenFailed, Cb::Data, Cb::End}},
        {Family::Onvif, Obj::Live, {Cb::OpenFailed, Cb::Data, Cb::End}},
        // Vyr and P2P live streams report no end of their own.
        {Family::Vyr, Obj::Live, {Cb::OpenFailed, Cb::Data}},
        // A Vyr playback reports no end yet: the SDK ends the span with its close event,
        // which the device object only logs.
        {Family::Vyr, Obj::Playback, {Cb::OpenFailed, Cb::Data}},
        // A P2P stream's open fails only without a P2P client.
        {Family::P2P, Obj::Live, {Cb::Data}},
    };
    std::vector<Case> out;
    for (const Served& s : served)
        for (Cb cb : s.cbs)
            for (Act act : {Act::Stop, Act::Logout, Act::Release})
                out.push_back({s.family, s.obj, cb, act});
    // A device's own event callback (online): its log-out (its stop) and the release.
    for (Family f : {Family::Own, Family::Onvif, Family::Vyr, Family::P2P})
        for (Act act : {Act::Logout, Act::Release}) out.push_back({f, Obj::Device, Cb::Event, act});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Cases, NetCuFromCallback, testing::ValuesIn(cases()), case_name);

}  // namespace
