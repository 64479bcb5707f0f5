// P2P devices (log-in type 3) through the API: the simulated P2P camera (tools/p2psim, in
// process) behind the in-process session transport. Log-in outcomes and losses as events,
// version and capabilities, PTZ codes the camera records, record search with its
// completion, live video to a recording window, and the service settings kept out of the log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Device/P2PGlinkDeviceObj.h"
#include "NET_CU_API.h"
#include "P2PClient/GlnkClientMgr.h"
#include "base/log_limit.h"
#include "family_serves.h"
#include "bodies/pt_control_capabilities.h"
#include "glnk_memory_transport.h"
#include "net_cu_events.h"
#include "net_cu_handles.h"
#include "p2p_camera.h"
#include "testing/test_clips.h"
#include "window/testing/recording_window.h"

namespace {

using namespace std::chrono_literals;

// These go into the settings file and, by default, into each camera; the client is authorised only
// where both sides agree.
const char* const kVendor = "qvxa";
const char* const kCode = "40027118";
const char* const kKey = "8133920567";

// The tests rely on these values: the version query reads name, product and comid back, and the
// clip's 320x240 is the size expected of a decoded picture.
p2psim::CameraConfig camera_config(const char* gid, const char* key = kKey) {
    p2psim::CameraConfig c;
    c.settings = {gid, "admin", "p2p-pass", kVendor, kCode, key};
    c.name = "Garden";
    c.product = "GL-2000";
    c.comid = "glink-co";
    c.clip = testclips::h264(320, 240, 2.0);
    return c;
}

// Runs the library and the cameras in one process, joined by a single memory transport. Log-ins
// made through Login are logged out by TearDown unless the test does so itself and takes the
// handle out of devices_.
class NetCuP2P : public testing::Test {
protected:
    void SetUp() override {
        // The record tests compute their days in UTC; tzset makes the running process take up the
        // new zone.
        setenv("TZ", "UTC", 1);
        tzset();
        // The state folder is the library's to make, at its first line: a fresh tree has none yet.
        std::filesystem::create_directories(std::string(SUITE_BINARY_DIR) + "/netcu_state");
        // The process id keeps test processes that run side by side from overwriting each other's
        // settings.
        settings_ =
            std::string(SUITE_BINARY_DIR) + "/netcu_state/p2p-" + std::to_string(getpid()) + ".ini";
        std::ofstream(settings_) << "[p2p]\nvendor=" << kVendor << "\ncode=" << kCode
                                 << "\nkey=" << kKey << "\nservers=unused-here\n";
        setenv("LINKARD_P2P_CONFIG", settings_.c_str(), 1);
        transport_ = std::make_shared<glnk::MemoryTransport>();
        // The transport and the settings path must both be in place before NET_CU_INIT, because
        // the client is started there.
        glnk::set_default_transport(transport_);
        ASSERT_EQ(NET_CU_INIT(), 1);
    }
    // Goes from the users down to the transport: devices, library, cameras. Only when these have
    // let go can Users() be 0, so that check catches a session left behind by a test.
    void TearDown() override {
        for (auto h : devices_) NET_CU_LOGOUT(h);
        NET_CU_RELEASE();
        for (auto& c : cameras_) c->Stop();
        glnk::set_default_transport(nullptr);
        EXPECT_EQ(transport_->Users(), 0);
        unlink(settings_.c_str());
        unsetenv("LINKARD_P2P_CONFIG");
    }

    // The camera is held by unique_ptr, so the returned reference stays valid when cameras_ grows
    // with a second camera.
    p2psim::Camera& StartCamera(p2psim::CameraConfig c) {
        cameras_.push_back(std::make_unique<p2psim::Camera>(std::move(c)));
        EXPECT_TRUE(cameras_.back()->Load());
        EXPECT_EQ(cameras_.back()->Start(transport_, ""), 0);
        return *cameras_.back();
    }

    // Returns once the log-in has been accepted, not when it has succeeded; the outcome arrives in
    // ev, and the caller has to wait for it there.
    NET_CU_HANDLE Login(const char* gid, Events* ev, const char* password = "p2p-pass") {
        _NET_CU_LOGIN_INFO info{};
        info.ProtocolType = NET_CU_PROTOCOL_GLINK_P2P;
        strcpy(info.Address, "203.0.113.9");  // not used for P2P devices
        strcpy(info.UserName, "admin");
        strcpy(info.Password, password);
        strcpy(info.P2PId, gid);
        info.TimeoutS = 5;
        info.User = ev;
        info.EventCallback = &Events::on_event;
        NET_CU_HANDLE h = 0;
        EXPECT_EQ(NET_CU_LOGIN(&info, &h), 1);
        EXPECT_NE(h, 0u);
        devices_.push_back(h);
        return h;
    }

    std::string settings_;
    std::shared_ptr<glnk::MemoryTransport> transport_;
    std::vector<std::unique_ptr<p2psim::Camera>> cameras_;
    // Handles still to be logged out. A test that logs one out by hand must also pop it, or
    // TearDown would log it out a second time.
    std::vector<NET_CU_HANDLE> devices_;
};

TEST_F(NetCuP2P, LoginOutcomesArriveAsEvents) {
    StartCamera(camera_config("QVXA-000101-ABCDE"));
    // Differs from kKey in the last digit only, so the service settings are refused although the
    // user name and password are right.
    StartCamera(camera_config("QVXA-000102-ABCDE", "8133920568"));  // another service key
    struct Case {
        const char* what;
        const char* gid;
        const char* password;
        int code;
    } cases[] = {
        {"right password", "QVXA-000101-ABCDE", "p2p-pass", NET_CU_EVENT_LOGGED_IN},
        {"wrong password", "QVXA-000101-ABCDE", "p2p-past", NET_CU_EVENT_LOGIN_REFUSED},
        {"service settings refused", "QVXA-000102-ABCDE", "p2p-pass", NET_CU_EVENT_P2P_AUTH_FAILED},
    };
    for (const auto& c : cases) {
        Events ev;
        Login(c.gid, &ev, c.password);
        ASSERT_TRUE(ev.wait(c.code)) << c.what;
        // Gives a second, unwanted event time to arrive, so the comparison below shows that the
        // outcome was told exactly once.
        std::this_thread::sleep_for(100ms);
        std::lock_guard<std::mutex> g(ev.m);
        EXPECT_EQ(ev.codes, std::vector<int>{c.code}) << c.what;
        // Logged out within the loop because ev ends with this round and the next row may use the
        // same gid.
        NET_CU_LOGOUT(devices_.back());
        devices_.pop_back();
    }
}

// No camera is started under this gid. NET_CU_LOGIN accepts it all the same, and for the half
// second watched, well inside the 5 s time-out, nothing is reported.
TEST_F(NetCuP2P, AnUnreachableGidGivesNoEvent) {
    Events ev;
    Login("QVXA-000999-ABCDE", &ev);
    std::this_thread::sleep_for(500ms);
    std::lock_guard<std::mutex> g(ev.m);
    EXPECT_TRUE(ev.codes.empty());
}

TEST_F(NetCuP2P, ALostCameraIsReportedAndComesBack) {
    StartCamera(camera_config("QVXA-000103-ABCDE"));
    Events ev;
    Login("QVXA-000103-ABCDE", &ev);
    ASSERT_TRUE(ev.wait(NET_CU_EVENT_LOGGED_IN));
    // Breaks the session without a log-out. The test makes no second Login call, so the later
    // logged-in event comes from the library connecting again by itself.
    transport_->Cut();
    ASSERT_TRUE(ev.wait(NET_CU_EVENT_CONNECTION_LOST));
    // The second argument is how many such events must have come: the first log-in is already
    // counted, so 2 waits for the new one.
    ASSERT_TRUE(ev.wait(NET_CU_EVENT_LOGGED_IN, 2));
    std::lock_guard<std::mutex> g(ev.m);
    EXPECT_EQ(ev.codes, (std::vector<int>{101, 3, 101}));
}

// Follows the user count of one gid from 2 to 1 to 0. Logging out one device must neither end the
// other's session nor leave its callback on the list for a loss.
TEST_F(NetCuP2P, AGidSharedByTwoDevicesCountsItsUsers) {
    StartCamera(camera_config("QVXA-000104-ABCDE"));
    Events first, second;
    Login("QVXA-000104-ABCDE", &first);
    NET_CU_HANDLE other = Login("QVXA-000104-ABCDE", &second);
    ASSERT_TRUE(first.wait(NET_CU_EVENT_LOGGED_IN));
    ASSERT_TRUE(second.wait(NET_CU_EVENT_LOGGED_IN));
    EXPECT_EQ(CP2PGlinkDeviceObj::GidUsers("QVXA-000104-ABCDE"), 2);
    NET_CU_LOGOUT(other);
    // The handle of the second log-in was pushed last, so this drops the one just logged out and
    // leaves the first at the back.
    devices_.pop_back();
    EXPECT_EQ(CP2PGlinkDeviceObj::GidUsers("QVXA-000104-ABCDE"), 1);
    // The remaining device still hears of the loss.
    transport_->Cut();
    EXPECT_TRUE(first.wait(NET_CU_EVENT_CONNECTION_LOST));
    EXPECT_EQ(second.count(NET_CU_EVENT_CONNECTION_LOST), 0u);
    NET_CU_LOGOUT(devices_.back());
    devices_.pop_back();
    EXPECT_EQ(CP2PGlinkDeviceObj::GidUsers("QVXA-000104-ABCDE"), 0);
}

TEST_F(NetCuP2P, VersionAndCapabilities) {
    StartCamera(camera_config("QVXA-000105-ABCDE"));
    Events ev;
    NET_CU_HANDLE h = Login("QVXA-000105-ABCDE", &ev);
    ASSERT_TRUE(ev.wait(NET_CU_EVENT_LOGGED_IN));
    _NET_DEV_VERSION v;
    memset(&v, 0x5A, sizeof v);  // fields the camera does not give stay as they were
    _NET_CU_PARAM_QUERY q{};
    q.ParamId = 1;
    q.Buffer = &v;
    q.BufferSize = sizeof v;
    ASSERT_EQ(NET_CU_QUERY_PARAM(h, &q), 1);
    // The record's fields do not match the camera's by name: its name fills ProductName, its
    // product fills SerialNo and its comid fills CompanyName.
    EXPECT_EQ(v.DevType, 2);
    EXPECT_STREQ(v.ProductName, "Garden");
    EXPECT_STREQ(v.SerialNo, "GL-2000");
    EXPECT_STREQ(v.SoftwareDate, "2017-03-05");
    EXPECT_STREQ(v.CompanyName, "glink-co");
    EXPECT_EQ(uint8_t(v.HardwareVer[0]), 0x5A);

    // One byte short is enough to be refused. The full size is put back before ParamId 2 is tried,
    // so that the id is then the only reason for the failure.
    q.BufferSize = sizeof v - 1;
    EXPECT_EQ(NET_CU_QUERY_PARAM(h, &q), 0) << "a buffer too small for the record";
    EXPECT_EQ(NET_CU_GET_LAST_ERROR(), NET_CU_ERR_BAD_RECORD);
    q.BufferSize = sizeof v;
    q.ParamId = 2;
    EXPECT_EQ(NET_CU_QUERY_PARAM(h, &q), 0);

    // The call is given no size, so the caller must supply the whole structure. The 0x77 fill
    // shows that it writes all 116 bytes: the one at StreamCount becomes 2 and the rest become 0.
    uint8_t caps[116];
    memset(caps, 0x77, sizeof caps);
    ASSERT_EQ(NET_CU_GET_DEV_CAPABILITIES(h, caps), 1);
    const size_t streams = offsetof(_NET_DEV_CAPABILITIES, StreamCount);
    for (size_t i = 0; i < sizeof caps; ++i) EXPECT_EQ(caps[i], i == streams ? 2 : 0) << i;
}

TEST_F(NetCuP2P, PtzSendsTheMappedCodeAndStopsOnFlagZero) {
    auto& camera = StartCamera(camera_config("QVXA-000106-ABCDE"));
    Events ev;
    NET_CU_HANDLE h = Login("QVXA-000106-ABCDE", &ev);
    ASSERT_TRUE(ev.wait(NET_CU_EVENT_LOGGED_IN));
    struct Case {
        uint32_t action, flag;
        int result;
    } cases[] = {
        {1, 1, 1},   // code 15
        {1, 0, 1},   // stop: code 0
        {13, 1, 1},  // code 6
        {18, 1, 1},  // code 14
        {13, 0, 1},  // stop
        {19, 1, 0},  // unmapped: refused, nothing sent
        {25, 0, 0},
    };
    // The camera logs five codes for seven calls, as actions 19 and 25 are refused before sending.
    // The last row shows that flag 0 does not turn an unmapped action into a stop. Speed 5 is
    // logged as 4 for each code, stops included.
    for (const auto& c : cases) {
        _NET_DEV_PTZ_CTRL p{};
        p.Action = c.action;
        p.Flag = c.flag;
        p.Speed = 5;
        EXPECT_EQ(NET_CU_PTZ_CONTROL(h, 0, &p), c.result) << c.action << "/" << c.flag;
    }
    EXPECT_EQ(camera.PtzLog(),
              (std::vector<std::pair<int, int>>{{15, 4}, {0, 4}, {6, 4}, {14, 4}, {0, 4}}));
    // Runs after the comparison above, so whatever it sends cannot appear in the list compared
    // there.
    ExpectTheFamilyTableAsTheExportsServe(h, NET_CU_PROTOCOL_GLINK_P2P, 0, true);
}

// Sorts the search callback's three kinds of call: with a user value, an entry is a recording and
// a null entry is a failure carrying its code; without a user value it is the completion.
struct RecordCalls {
    std::vector<_NET_CU_RECORD_ENTRY> entries;
    std::vector<int> failures;
    // Starts at -1 so that a search completed with 0 entries can be told from one that never
    // completed.
    int completions = 0, completed_with = -1;
    static void on_record(void* entry, void* user, int value) {
        if (!user) {  // the completion: the entry table, no user value, the count
            // With no user value given, the object is reached through the query: entry is the
            // address of its Entries member, so taking off that member's offset gives the query,
            // whose User is this object. User must therefore never be null with this callback, or
            // each recording would be taken for a completion.
            auto* self = static_cast<RecordCalls*>(
                static_cast<_NET_CU_RECORD_QUERY*>(
                    static_cast<void*>(static_cast<char*>(entry) -
                                       offsetof(_NET_CU_RECORD_QUERY, Entries)))
                    ->User);
            ++self->completions;
            self->completed_with = value;
            return;
        }
        auto* self = static_cast<RecordCalls*>(user);
        if (!entry)
            self->failures.push_back(value);
        else
            self->entries.push_back(*static_cast<_NET_CU_RECORD_ENTRY*>(entry));
    }
};

TEST_F(NetCuP2P, RecordSearchCoversWholeHoursAndCompletes) {
    // The division drops the part of the day: 1700000000 / 86400 is 19675, and times 86400 that is
    // 1699920000.
    const int64_t day = 1700000000 / 86400 * 86400;  // 2023-11-14 00:00 UTC
    auto c = camera_config("QVXA-000107-ABCDE");
    // The rows test both ends of the widened span. The first ends before the 10:25 asked for and
    // the second begins after 11:05, yet both lie in hours the query touches; the third begins one
    // second past 11:59:59 and must be left out.
    c.recordings = {
        {1, day + 10 * 3600, day + 10 * 3600 + 600, 111},                // 10:00-10:10
        {2, day + 11 * 3600 + 50 * 60, day + 11 * 3600 + 55 * 60, 222},  // 11:50-11:55
        {1, day + 12 * 3600, day + 12 * 3600 + 600, 333},                // 12:00-12:10
    };
    StartCamera(c);
    Events ev;
    NET_CU_HANDLE h = Login("QVXA-000107-ABCDE", &ev);
    ASSERT_TRUE(ev.wait(NET_CU_EVENT_LOGGED_IN));

    auto query = std::make_unique<_NET_CU_RECORD_QUERY>();
    memset(query.get(), 0, sizeof *query);
    RecordCalls calls;
    query->BeginTime = uint32_t(day + 10 * 3600 + 25 * 60);  // 10:25
    query->EndTime = uint32_t(day + 11 * 3600 + 5 * 60);     // 11:05
    query->User = &calls;
    query->Callback = &RecordCalls::on_record;
    // The results are checked with no wait, so the callbacks, completion included, must have run
    // by the time this returns.
    ASSERT_EQ(NET_CU_QUERY_RECORD(h, query.get()), 1);
    // 10:00:00 to 11:59:59 was asked for: the first two recordings.
    ASSERT_EQ(calls.entries.size(), 2u);
    EXPECT_EQ(calls.entries[0].Size, 111u);
    EXPECT_EQ(calls.entries[0].BeginTime, uint32_t(day + 10 * 3600));
    EXPECT_EQ(calls.entries[0].EndTime, uint32_t(day + 10 * 3600 + 600));
    EXPECT_EQ(calls.entries[1].RecordType, 2u);
    EXPECT_EQ(calls.entries[1].Size, 222u);
    EXPECT_EQ(calls.completions, 1);
    EXPECT_EQ(calls.completed_with, 2);
    EXPECT_EQ(query->Total, 2u);
    EXPECT_TRUE(calls.failures.empty());

    // A span the camera refuses: one failure call and the completion with nothing.
    RecordCalls refused;
    query->User = &refused;
    query->BeginTime = uint32_t(day + 12 * 3600);
    // The end lies before the beginning, and widening to whole hours does not mend that: 12:00:00
    // to 10:59:59 is still backwards. The completion comes even so, so a caller can rely on it to
    // end a search.
    query->EndTime = uint32_t(day + 10 * 3600);
    EXPECT_EQ(NET_CU_QUERY_RECORD(h, query.get()), 1) << "the failure goes to the callback";
    EXPECT_EQ(refused.failures, std::vector<int>{-1});
    EXPECT_EQ(refused.completions, 1);
    EXPECT_EQ(refused.completed_with, 0);
}

// A camera may answer a search with as many broken items as it likes: 60 items of a size no
// file has are left out with a few lines, not a line each (the P2P row of the lines a peer
// can repeat; the others are Places/PeerLines.*).
TEST_F(NetCuP2P, BrokenRecordItemsAreLeftOutUnderALogLimit) {
    const int64_t day = 1700000000 / 86400 * 86400;
    auto c = camera_config("QVXA-000120-ABCDE");
    // The items begin 10 s apart and last 5 s, so the last ends 595 s after 10:00 and all 60 lie
    // within the span asked for. Their times are good; only the size makes them broken.
    for (int i = 0; i < 60; ++i)
        c.recordings.push_back({1, day + 10 * 3600 + i * 10, day + 10 * 3600 + i * 10 + 5,
                                0xFFFFFFFFu});  // read as a negative size
    StartCamera(c);
    Events ev;
    NET_CU_HANDLE h = Login("QVXA-000120-ABCDE", &ev);
    ASSERT_TRUE(ev.wait(NET_CU_EVENT_LOGGED_IN));
    // Made after the log-in, so the count below concerns the search.
    LogLines lines;
    auto query = std::make_unique<_NET_CU_RECORD_QUERY>();
    memset(query.get(), 0, sizeof *query);
    RecordCalls calls;
    query->BeginTime = uint32_t(day + 10 * 3600);
    query->EndTime = uint32_t(day + 10 * 3600 + 1800);
    query->User = &calls;
    query->Callback = &RecordCalls::on_record;
    ASSERT_EQ(NET_CU_QUERY_RECORD(h, query.get()), 1);
    EXPECT_EQ(calls.completions, 1);
    EXPECT_TRUE(calls.entries.empty());
    // Both bounds matter: no line would mean the items vanished unnoticed, and without the limit
    // there would be 60.
    const size_t n = lines.count("with a bad time or size left out");
    EXPECT_GE(n, 1u) << "no broken item was heard";
    EXPECT_LE(n, size_t(base::LogLimit::kBurst));
}

TEST_F(NetCuP2P, LiveVideoReachesTheWindow) {
    StartCamera(camera_config("QVXA-000108-ABCDE"));
    Events ev;
    NET_CU_HANDLE h = Login("QVXA-000108-ABCDE", &ev);
    ASSERT_TRUE(ev.wait(NET_CU_EVENT_LOGGED_IN));
    auto window = window::create<window::RecordingWindow>(window::Size{320, 240});
    StreamEvents st_ev;
    _NET_CU_PREVIEW_INFO p{};
    p.Window = window->handle();
    p.StreamCallback = &StreamEvents::on_stream;
    p.StreamUser = &st_ev;
    NET_CU_HANDLE st = 0;
    ASSERT_EQ(NET_CU_START_PREVIEW(h, &p, &st), 1);
    // The opening is awaited by itself, so a stream that never opens can be told from one that
    // opens but shows nothing.
    EXPECT_TRUE(st_ev.wait([&] { return st_ev.heard(NET_CU_STREAM_OPENED); }));
    EXPECT_TRUE(window->wait_pictures(25, 15000)) << window->picture_count();
    auto pic = window->last_picture();
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->width, 320);
    EXPECT_EQ(pic->height, 240);
    uint32_t first = pic->at(0, 0);
    bool varied = false;
    // Samples every seventh pixel of the middle row against the top left corner; one difference is
    // enough. The size checks alone would also pass for a blank picture.
    for (int x = 0; x < pic->width && !varied; x += 7) varied = pic->at(x, 120) != first;
    EXPECT_TRUE(varied) << "a decoded test pattern, not a flat picture";
    NET_CU_STOP_PREVIEW(st);
    // Read after the stop has returned. The count must then stand still for 200 ms, so the stop
    // has to end delivery before it returns, not some time later.
    size_t shown = window->picture_count();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(window->picture_count(), shown);
    window->close();
}

TEST_F(NetCuP2P, LogoutFromTheEventCallback) {
    StartCamera(camera_config("QVXA-000109-ABCDE"));
    // The callback gets one user pointer but needs the recorder, the handle and the counter, so
    // they travel together.
    struct Out {
        Events ev;
        NET_CU_HANDLE h = 0;
        std::atomic<int> logouts{0};  // written on the client's thread
    } out;
    // Filled in here and not through Login, which would put the handle in devices_ and have
    // TearDown log it out again.
    _NET_CU_LOGIN_INFO info{};
    info.ProtocolType = NET_CU_PROTOCOL_GLINK_P2P;
    strcpy(info.UserName, "admin");
    strcpy(info.Password, "p2p-pass");
    strcpy(info.P2PId, "QVXA-000109-ABCDE");
    info.User = &out;
    // Without captures the lambda converts to the plain function pointer the API takes. The event
    // is recorded before the log-out, and o->h must already hold the handle that NET_CU_LOGIN
    // stores.
    info.EventCallback = [](int code, void* user) {
        auto* o = static_cast<Out*>(user);
        Events::on_event(code, &o->ev);
        if (code == NET_CU_EVENT_LOGGED_IN) {
            NET_CU_LOGOUT(o->h);
            ++o->logouts;
        }
    };
    ASSERT_EQ(NET_CU_LOGIN(&info, &out.h), 1);
    ASSERT_TRUE(out.ev.wait(NET_CU_EVENT_LOGGED_IN));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(out.logouts, 1);
    EXPECT_EQ(out.ev.count(NET_CU_EVENT_LOGGED_IN), 1u);
    // A log-out made from the device's own callback must still give up the gid completely.
    EXPECT_EQ(CP2PGlinkDeviceObj::GidUsers("QVXA-000109-ABCDE"), 0);
}

TEST_F(NetCuP2P, ServiceSettingsNeverReachTheLog) {
    // Listens before the library is started again, because SetUp has already started it once and
    // the lines written while the settings are read would otherwise be missed.
    LogLines log;
    NET_CU_RELEASE();
    ASSERT_EQ(NET_CU_INIT(), 1);  // the client starts again with the settings file
    auto& camera = StartCamera(camera_config("QVXA-000110-ABCDE"));
    Events ev;
    NET_CU_HANDLE h = Login("QVXA-000110-ABCDE", &ev);
    ASSERT_TRUE(ev.wait(NET_CU_EVENT_LOGGED_IN));
    _NET_DEV_VERSION v{};
    _NET_CU_PARAM_QUERY q{};
    q.ParamId = 1;
    q.Buffer = &v;
    q.BufferSize = sizeof v;
    EXPECT_EQ(NET_CU_QUERY_PARAM(h, &q), 1);
    // Two lines that must be there come first: they show that the log was really captured, without
    // which the absence of the secrets would prove nothing.
    EXPECT_TRUE(log.said("onAuthorized:1"));
    EXPECT_TRUE(log.said("GlnkClientMgr, GlnkCVersion"));
    for (const char* secret : {kVendor, kCode, kKey, "p2p-pass"})
        EXPECT_FALSE(log.said(secret)) << secret;
    (void)camera;
}

// A live stream that brings no picture is told: each time the library opens it again for want
// of media, the stream callback hears NET_CU_STREAM_NO_MEDIA with the re-opens since the last
// picture. Rows: a camera that logs the stream in and sends nothing (the client would keep that
// session for ever: the stream opens it again after its silence time); a gid no camera
// answers (the channel's own re-opens, each after a connect's 10 s time-out); a camera that
// falls silent after its pictures, and again once they came back (the count starts over).
enum class NoMedia { CameraSendsNothing, NoCamera, SilentAfterPictures };

class NetCuP2PNoMedia : public NetCuP2P, public testing::WithParamInterface<NoMedia> {};

// Indexed by the enum's value, so the names must keep its order and a new value needs its name at
// the same place.
const char* name_of(NoMedia n) {
    static const char* const names[] = {"CameraSendsNothing", "NoCamera", "SilentAfterPictures"};
    return names[int(n)];
}
std::string no_media_name(const testing::TestParamInfo<NoMedia>& info) {
    return name_of(info.param);
}
void PrintTo(NoMedia n, std::ostream* out) { *out << name_of(n); }

TEST_P(NetCuP2PNoMedia, EveryReopenForWantOfMediaIsTold) {
    const char* gid = "QVXA-000112-ABCDE";
    // Stays null in the NoCamera row; the code that uses it unchecked further down is reached only
    // by SilentAfterPictures, which has a camera.
    p2psim::Camera* camera = nullptr;
    if (GetParam() != NoMedia::NoCamera) camera = &StartCamera(camera_config(gid));
    if (GetParam() == NoMedia::CameraSendsNothing) camera->SendMedia(false);
    Events ev;
    NET_CU_HANDLE h = Login(gid, &ev);
    // Without a camera there is no log-in to wait for. The preview is started on the unconnected
    // device all the same and must be accepted.
    if (camera) {
        ASSERT_TRUE(ev.wait(NET_CU_EVENT_LOGGED_IN));
    }
    StreamEvents st_ev;
    // No window is given: the raw callback counts the frames, so the test does not depend on
    // decoding.
    _NET_CU_PREVIEW_INFO p{};
    p.StreamCallback = &StreamEvents::on_stream;
    p.StreamUser = &st_ev;
    p.RawData = 1;
    p.RawCallback = &StreamEvents::on_raw;
    p.RawUser = &st_ev;
    NET_CU_HANDLE st = 0;
    ASSERT_EQ(NET_CU_START_PREVIEW(h, &p, &st), 1);
    auto told = [&] { return st_ev.arguments_of(NET_CU_STREAM_NO_MEDIA); };
    // Inside a wait (its lock held): how many times it was told.
    auto times_told = [&] {
        return size_t(std::count(st_ev.codes.begin(), st_ev.codes.end(), NET_CU_STREAM_NO_MEDIA));
    };
    // Takes st_ev.m itself, and a std::mutex cannot be locked twice by one thread, so the
    // conditions inside a wait read st_ev.frames directly instead.
    auto frames = [&] {
        std::lock_guard<std::mutex> g(st_ev.m);
        return st_ev.frames;
    };
    if (GetParam() != NoMedia::SilentAfterPictures) {
        // Two notices are needed to see the count rise from 1 to 2. In the NoCamera row each
        // follows a 10 s time-out, which 60 s leaves room for.
        EXPECT_TRUE(st_ev.wait([&] { return times_told() >= 2; }, 60000));
        NET_CU_STOP_PREVIEW(st);
        EXPECT_EQ(told(), (std::vector<int>{1, 2}));
        EXPECT_EQ(frames(), 0);
        return;
    }
    ASSERT_TRUE(st_ev.wait([&] { return st_ev.frames >= 25; }, 30000));
    camera->SendMedia(false);
    ASSERT_TRUE(st_ev.wait([&] { return times_told() >= 2; }, 60000));
    camera->SendMedia(true);
    // The next re-open brings pictures again.
    const int before = frames();
    // Counts from the frames already there, so those from before the silence cannot satisfy it.
    ASSERT_TRUE(st_ev.wait([&] { return st_ev.frames > before + 25; }, 60000));
    // At least 2 here, but more if another re-open came before the pictures did. It marks where
    // the second count begins.
    const size_t until_pictures = told().size();
    camera->SendMedia(false);
    ASSERT_TRUE(st_ev.wait([&] { return times_told() > until_pictures; }, 60000));
    NET_CU_STOP_PREVIEW(st);
    const std::vector<int> args = told();
    ASSERT_GT(args.size(), until_pictures);
    // With two notices before the pictures and one after, the arguments are 1, 2, 1:
    // until_pictures is 2, the loop checks the first two and args[2] must be 1 again, not 3.
    for (size_t i = 0; i < until_pictures; ++i) EXPECT_EQ(args[i], int(i) + 1) << i;
    EXPECT_EQ(args[until_pictures], 1) << "the pictures between start the count over";
}

INSTANTIATE_TEST_SUITE_P(Faults, NetCuP2PNoMedia,
                         testing::Values(NoMedia::CameraSendsNothing, NoMedia::NoCamera,
                                         NoMedia::SilentAfterPictures),
                         no_media_name);

TEST_F(NetCuP2P, WithoutSettingsTheClientDoesNotStart) {
    // SetUp has started the client with good settings; it has to be released first for the new
    // path to be read.
    NET_CU_RELEASE();
    setenv("LINKARD_P2P_CONFIG", "/nonexistent/p2p.ini", 1);
    LogLines log;
    // Still returns 1: missing P2P settings do not fail the whole library. Only the log tells of
    // it, until a P2P log-in is refused at once.
    ASSERT_EQ(NET_CU_INIT(), 1);
    EXPECT_TRUE(log.said("s_pClient->init failed"));
    _NET_CU_LOGIN_INFO info{};
    info.ProtocolType = NET_CU_PROTOCOL_GLINK_P2P;
    strcpy(info.P2PId, "QVXA-000111-ABCDE");
    NET_CU_HANDLE h = 0;
    EXPECT_EQ(NET_CU_LOGIN(&info, &h), 0);
    EXPECT_NE(h, 0u) << "the handle stays the caller's to log out";
    // This handle did not come from Login and is not in devices_, so it is logged out here.
    NET_CU_LOGOUT(h);
}

}  // namespace

namespace {

// The client manager, the stream-format reader, the PTZ table and the listeners, without a
// camera.
class P2PParts : public testing::Test {
protected:
    void SetUp() override { glnk::set_default_transport(transport_); }
    // The manager is one for the whole process, so it is released after each test, while the
    // transport its client was made with is still the default.
    void TearDown() override {
        GlnkClientMgr::ReleaseInstance();
        glnk::set_default_transport(nullptr);
    }
    std::shared_ptr<glnk::MemoryTransport> transport_ = std::make_shared<glnk::MemoryTransport>();
};

TEST_F(P2PParts, OneManagerUntilItIsReleased) {
    GlnkClientMgr::ReleaseInstance();  // none yet: nothing happens
    GlnkClientMgr* first = GlnkClientMgr::GetInstance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GlnkClientMgr::GetInstance(), first);
    // Only the handle's value is kept, to be tried again once its client has gone.
    glnk_cclient_t old = first->GetClient()->handle();
    ASSERT_NE(old, nullptr);
    GlnkClientMgr::ReleaseInstance();
    EXPECT_EQ(glnk_cclient_addGID(old, "QVXA-000001-ABCDE"), -1) << "the old client is gone";
    GlnkClientMgr* second = GlnkClientMgr::GetInstance();
    ASSERT_NE(second, nullptr);
    // The new client must not get the old handle value, or a caller still holding that would reach
    // the wrong client instead of getting -1.
    EXPECT_NE(second->GetClient()->handle(), old);
}

TEST_F(P2PParts, NoChannelWithoutAClientHandle) {
    // A working listener that does nothing, so that only the missing client can be the reason for
    // the null channel.
    struct Quiet : DataSourceListener {
        void onConnected(int, const char*, uint16_t) override {}
        void onDisconnected(int) override {}
        void onAuthorized(int) override {}
    } listener;
    GlnkClient none(nullptr);
    EXPECT_EQ(GlnkChannel::create(&none, &listener), nullptr);
    EXPECT_EQ(GlnkChannel::create(nullptr, &listener), nullptr);
    EXPECT_EQ(none.start(), -1);
    EXPECT_EQ(none.addGID("QVXA-000001-ABCDE"), -1);
}

TEST_F(P2PParts, StreamFormatIsReadOnlyFromFortyBytes) {
    uint8_t src[41];
    // Each byte holds its offset plus one, so a value read from it shows where it came from. The
    // 41st byte is there for the length that is one too long.
    for (int i = 0; i < 41; ++i) src[i] = uint8_t(i + 1);
    uint32_t d[10];
    for (int length : {39, 41, 0}) {
        // Refilled for each length to show that a refused call leaves the output alone.
        std::fill(std::begin(d), std::end(d), 0xEEEEEEEEu);
        EXPECT_EQ(ParseAVStreamFormat(d, src, length), -1) << length;
        EXPECT_EQ(d[0], 0xEEEEEEEEu) << length;
    }
    EXPECT_EQ(ParseAVStreamFormat(d, nullptr, 40), -1);
    EXPECT_EQ(ParseAVStreamFormat(nullptr, src, 40), -1);
    ASSERT_EQ(ParseAVStreamFormat(d, src, 40), 0);
    // The 16- and 32-bit fields are read low byte first: 0x08070605 comes from offsets 4 to 7 and
    // 0x0E0D from 12 and 13. The output does not follow the source's order: 17 is the single byte
    // at offset 16, yet it stands before the pair from offset 12.
    const uint32_t expect[10] = {3,  0x08070605u, 17,     0x0E0D,      0x100F,
                                 19, 0x1E1D,      0x201F, 0x18171615u, 0x2423};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(d[i], expect[i]) << i;
}

TEST_F(P2PParts, PtzCodesByAction) {
    // The index is the action, so action 13 gives 6. Action 0 gives 0, the same code as a stop.
    const int codes[19] = {0, 15, 11, 12, 9, 10, 21, 22, 23, 24, 17, 16, 18, 6, 5, 7, 8, 13, 14};
    for (uint32_t a = 0; a < 19; ++a) {
        EXPECT_EQ(CP2PGlinkDeviceObj::PtzCode(a, 1), codes[a]) << a;
        EXPECT_EQ(CP2PGlinkDeviceObj::PtzCode(a, 0), 0) << "stop for " << a;
    }
    // Action 19 is the first past the table, and 0xFFFFFFFF would pass a check that took it as a
    // signed -1. The answer is -1 whatever the flag, because 0 is a real code.
    for (uint32_t a : {19u, 25u, 0xFFFFFFFFu}) {
        EXPECT_EQ(CP2PGlinkDeviceObj::PtzCode(a, 1), -1) << a;
        EXPECT_EQ(CP2PGlinkDeviceObj::PtzCode(a, 0), -1) << a;
    }
}

TEST_F(P2PParts, AuthorisationResultsAndStatusesBecomeEvents) {
    LogLines log;
    Events ev;
    // Made and entered in the handle table by hand, without NET_CU_LOGIN, so the test can call the
    // device's listener methods directly.
    auto dev = std::make_shared<CP2PGlinkDeviceObj>();
    NET_CU_HANDLE h = netcu::handles().add(netcu::Kind::Device, dev);
    dev->SetHandle(h);
    _NET_CU_LOGIN_INFO info{};
    info.ProtocolType = NET_CU_PROTOCOL_GLINK_P2P;
    strcpy(info.P2PId, "QVXA-000200-ABCDE");
    info.User = &ev;
    info.EventCallback = &Events::on_event;
    // The log-in fails, yet it leaves the callback and gid registered, and the rest of the test
    // depends on both.
    EXPECT_FALSE(dev->Login(&info)) << "no client was started";
    EXPECT_EQ(CP2PGlinkDeviceObj::GidUsers("QVXA-000200-ABCDE"), 1);

    struct Case {
        int result;
        std::vector<int> codes;
    } auth[] = {{1, {101}}, {2, {104}}, {-10, {105}}, {0, {}}, {3, {}}};
    // The clearing has a block of its own, so ev.m is free again before onAuthorized calls back on
    // this same thread. Results 0 and 3 must produce no event at all.
    for (const auto& c : auth) {
        {
            std::lock_guard<std::mutex> g(ev.m);
            ev.codes.clear();
        }
        dev->onAuthorized(c.result);
        std::lock_guard<std::mutex> g(ev.m);
        EXPECT_EQ(ev.codes, c.codes) << c.result;
    }
    struct Status {
        int status;
        std::vector<int> codes;
    } statuses[] = {{1, {}}, {0, {3}}, {-1, {3}}};
    for (const auto& s : statuses) {
        {
            std::lock_guard<std::mutex> g(ev.m);
            ev.codes.clear();
        }
        // Finds the device by its gid alone. Status 1 is no news to the caller, as a log-in is
        // told by the authorisation; 0 and -1 both count as a loss.
        CP2PGlinkDeviceObj::StatusChanged("QVXA-000200-ABCDE", s.status);
        std::lock_guard<std::mutex> g(ev.m);
        EXPECT_EQ(ev.codes, s.codes) << s.status;
    }
    CP2PGlinkDeviceObj::StatusChanged("QVXA-000201-ABCDE", 0);
    EXPECT_TRUE(log.said("could not find device gid: QVXA-000201-ABCDE"));
    EXPECT_FALSE(dev->IsOnline());

    // The table and dev each hold the device, so both must let go before it is destroyed and its
    // gid is no longer counted.
    netcu::handles().remove(h, netcu::Kind::Device);
    dev.reset();
    EXPECT_EQ(CP2PGlinkDeviceObj::GidUsers("QVXA-000200-ABCDE"), 0);
}

}  // namespace
