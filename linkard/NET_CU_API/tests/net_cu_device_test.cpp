// The device exports against the simulated own-protocol device on loopback:
// log-in events, refusals, loss and log-in again, handles, and every device
// parameter read and written through the API.
#include <dirent.h>
#include <glog/logging.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "Device/VyrDeviceObj.h"
#include "NET_CU_API.h"
#include "bodies/pt_image_users.h"
#include "bodies/pt_settings_host.h"
#include "bodies/pt_settings_link.h"
#include "bodies/pt_settings_net.h"
#include "brisel.h"
#include "devsim.h"
#include "net_cu_events.h"
#include "net_cu_families.h"
#include "net_cu_handles.h"
#include "net_cu_log.h"
#include "pt_registry.h"
#include "runtime/vx_log.h"
#include "vyrsim.h"

namespace {

std::string file_listing(const std::string& folder) {
    std::string names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) names += std::string(e->d_name) + " ";
        closedir(d);
    }
    return names;
}

class NetCuDevice : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_GT(dev.start(), 0);
        _NET_DEV_SERVICECFG ports{dev.port(), 8554, 80, 1935};
        dev.set_param(5, 0, bytes(&ports, sizeof ports));
        std::vector<char> caps(116, 0);
        strcpy(caps.data(), "SIM-4");
        caps[33] = 4;  // encoder channels
        dev.set_param(1002, 0, caps);
        ASSERT_EQ(NET_CU_INIT(), 1);
    }
    void TearDown() override {
        NET_CU_RELEASE();
        dev.stop();
    }
    static std::vector<char> bytes(const void* p, size_t n) {
        auto* b = static_cast<const char*>(p);
        return std::vector<char>(b, b + n);
    }
    _NET_CU_LOGIN_INFO login_info(const char* password, Events* events) {
        _NET_CU_LOGIN_INFO info{};
        info.ProtocolType = NET_CU_PROTOCOL_OWN;
        strcpy(info.Address, "127.0.0.1");
        info.Port = dev.port();
        strcpy(info.UserName, "admin");
        strcpy(info.Password, password);
        info.TimeoutS = 3;
        info.User = events;
        info.EventCallback = &Events::on_event;
        return info;
    }
    NET_CU_HANDLE login(Events* events, const char* password = "admin") {
        auto info = login_info(password, events);
        NET_CU_HANDLE h = 0;
        EXPECT_EQ(NET_CU_LOGIN(&info, &h), 1);
        EXPECT_NE(h, 0u);
        return h;
    }

    devsim::Device dev;
};

TEST_F(NetCuDevice, LogInOutsideInitAndReleaseIsRefused) {
    NET_CU_RELEASE();
    LogLines log;
    Events ev;
    auto info = login_info("admin", &ev);
    NET_CU_HANDLE h = 0;
    EXPECT_EQ(NET_CU_LOGIN(&info, &h), 0);
    EXPECT_EQ(h, 0u);
    EXPECT_TRUE(log.said("NET_CU_INIT was not called"));
    ASSERT_EQ(NET_CU_INIT(), 1);
    h = login(&ev);
    EXPECT_TRUE(ev.wait(NET_CU_EVENT_LOGGED_IN));
    NET_CU_LOGOUT(h);
}

TEST_F(NetCuDevice, LogInIsHeardAs101WithCapabilitiesCached) {
    Events ev;
    NET_CU_HANDLE h = login(&ev);
    ASSERT_TRUE(ev.wait(NET_CU_EVENT_LOGGED_IN));
    uint8_t caps[116] = {};
    EXPECT_EQ(NET_CU_GET_DEV_CAPABILITIES(h, caps), 1);
    EXPECT_STREQ(reinterpret_cast<char*>(caps), "SIM-4");
    EXPECT_EQ(caps[33], 4);
    NET_CU_LOGOUT(h);
    EXPECT_EQ(ev.count(NET_CU_EVENT_LOGIN_REFUSED), 0u);
}

TEST_F(NetCuDevice, WrongPasswordIsRefusedOnceAndNeverOnline) {
    Events ev;
    NET_CU_HANDLE h = login(&ev, "wrong");
    ASSERT_TRUE(ev.wait(NET_CU_EVENT_LOGIN_REFUSED));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(ev.count(NET_CU_EVENT_LOGGED_IN), 0u);
    _NET_CU_DEV_CONTROL c{4, 0};
    EXPECT_EQ(NET_CU_DEVICE_CONTROL(h, &c), 0);  // nothing is sent while logged out
    NET_CU_LOGOUT(h);
}

TEST_F(NetCuDevice, LostDeviceIsHeardAs3AndLoggedInAgain) {
    Events ev;
    NET_CU_HANDLE h = login(&ev);
    ASSERT_TRUE(ev.wait(NET_CU_EVENT_LOGGED_IN));
    dev.drop();
    ASSERT_TRUE(ev.wait(NET_CU_EVENT_CONNECTION_LOST));
    ASSERT_TRUE(ev.wait(NET_CU_EVENT_LOGGED_IN, 2, 15000));
    NET_CU_LOGOUT(h);
}

// A log-in whose capability or port fetch fails is reported, not left silent.
TEST_F(NetCuDevice, FailedFetchAfterLogInIsHeardAs3) {
    for (int32_t id : {1002, 5}) {
        SCOPED_TRACE(id);
        dev.set_error(id, -5);
        Events ev;
        NET_CU_HANDLE h = login(&ev);
        ASSERT_TRUE(ev.wait(NET_CU_EVENT_CONNECTION_LOST));
        EXPECT_EQ(ev.count(NET_CU_EVENT_LOGGED_IN), 0u);
        NET_CU_LOGOUT(h);
        dev.set_error(id, 0);
    }
}

// A failed attempt is told once, whatever ends it: an own-protocol log-in whose fetch the
// device's drop cuts short (the fetch's failure and the drop are one loss), a Vyr log-in the
// device refuses and then closes the connection of (the refusal and the close are one attempt).
TEST_F(NetCuDevice, AFailedAttemptIsToldOnce) {
    struct Row {
        const char* name;
        int vyr_family;  // -1: the own protocol
    };
    for (const Row& row :
         {Row{"own: the drop cuts the fetch", -1}, Row{"Vyr XML: refused, then closed", 0},
          Row{"Vyr binary: refused, then closed", 1}}) {
        SCOPED_TRACE(row.name);
        Events ev;
        if (row.vyr_family < 0) {
            std::atomic<bool> dropped{false};
            devsim::Device cutting;
            cutting.set_param(1002, 0, std::vector<char>(116, 0));
            cutting.set_command_hook([&](int32_t id, int32_t, const std::vector<char>&) {
                if (id == 1002 && !dropped.exchange(true)) cutting.drop();
            });
            ASSERT_GT(cutting.start(), 0);
            auto info = login_info("admin", &ev);
            info.Port = cutting.port();
            NET_CU_HANDLE h = 0;
            ASSERT_EQ(NET_CU_LOGIN(&info, &h), 1);
            // Logged in again after the loss: by then both the fetch and the drop were heard.
            EXPECT_TRUE(ev.wait(NET_CU_EVENT_LOGGED_IN, 1, 20000));
            EXPECT_EQ(ev.count(NET_CU_EVENT_CONNECTION_LOST), 1u);
            NET_CU_LOGOUT(h);
            cutting.stop();
            continue;
        }
        vyrsim::Sim sim;
        ASSERT_TRUE(sim.Start(vyrsim::Options()));
        _NET_CU_LOGIN_INFO info = login_info("wrong", &ev);
        info.ProtocolType = NET_CU_PROTOCOL_VYR;
        info.VyrFamily = uint8_t(row.vyr_family);
        info.Port = uint16_t(row.vyr_family == 0 ? sim.options().xml_port : sim.options().bin_port);
        NET_CU_HANDLE h = 0;
        ASSERT_EQ(NET_CU_LOGIN(&info, &h), 1);
        // The device closes a refused connection at its next keep-alive; the SDK tries again.
        ASSERT_TRUE(ev.wait(NET_CU_EVENT_CONNECTION_LOST, 2, 30000));
        EXPECT_LE(ev.count(NET_CU_EVENT_CONNECTION_LOST), size_t(sim.stats().refused_logins))
            << "told more often than the device refused";
        NET_CU_LOGOUT(h);
        sim.Stop();
    }
}

TEST_F(NetCuDevice, LoggedOutHandleIsRefusedAndHearsNothing) {
    Events ev;
    NET_CU_HANDLE h = login(&ev);
    ASSERT_TRUE(ev.wait(NET_CU_EVENT_LOGGED_IN));
    NET_CU_LOGOUT(h);
    NET_CU_LOGOUT(h);  // twice: harmless
    dev.drop();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(ev.count(NET_CU_EVENT_CONNECTION_LOST), 0u);
    uint8_t caps[116];
    uint32_t buf[4];
    _NET_CU_PARAM_QUERY q{0, 3, 0, 0, buf, sizeof buf, 0, 5};
    LogLines log;
    EXPECT_EQ(NET_CU_GET_DEV_CAPABILITIES(h, caps), 0);
    EXPECT_EQ(NET_CU_QUERY_PARAM(h, &q), 0);
    EXPECT_EQ(NET_CU_QUERY_PARAM(0, &q), 0);
    EXPECT_TRUE(log.said("stale handle"));
    EXPECT_TRUE(log.said("zero handle"));
}

TEST_F(NetCuDevice, DeviceHandleIsForeignToOtherKinds) {
    Events ev;
    NET_CU_HANDLE h = login(&ev);
    ASSERT_TRUE(ev.wait(NET_CU_EVENT_LOGGED_IN));
    LogLines log;
    NET_CU_STOP_PREVIEW(h);
    NET_CU_STOP_RECORD_PLAY(h);
    NET_CU_STOP_DOWNLOAD_RECORD(h);
    NET_CU_STOP_DUALTALK(h);
    EXPECT_TRUE(log.said("handle of another kind"));
    uint8_t caps[116];
    EXPECT_EQ(NET_CU_GET_DEV_CAPABILITIES(h, caps), 1);  // still the device's
    NET_CU_LOGOUT(h);
}

TEST_F(NetCuDevice, ProtocolTypesWithoutADeviceClass) {
    struct {
        uint32_t type;
        bool logged;
    } cases[] = {{NET_CU_PROTOCOL_TUTK_P2P, false}, {7, true}};  // the others: their own tests
    for (auto& c : cases) {
        SCOPED_TRACE(c.type);
        LogLines log;
        _NET_CU_LOGIN_INFO info{};
        info.ProtocolType = c.type;
        NET_CU_HANDLE h = 0xABCD;
        EXPECT_EQ(NET_CU_LOGIN(&info, &h), 0);
        EXPECT_EQ(h, 0xABCDu);  // no handle written
        EXPECT_EQ(log.said("unsupported protocol type: " + std::to_string(c.type)), c.logged);
        if (!c.logged) {
            EXPECT_EQ(log.size(), 0u);
        }
    }
}

// What a family does not serve is refused at once: 0, no handle written, nothing left in
// the table, one log line naming it.
TEST_F(NetCuDevice, FamiliesRefuseWhatTheyDoNotServe) {
    // No P2P client: a log-in of that family goes nowhere.
    NET_CU_RELEASE();
    setenv("LINKARD_P2P_CONFIG", "/nonexistent/p2p.ini", 1);
    ASSERT_EQ(NET_CU_INIT(), 1);
    using Start = int (*)(NET_CU_HANDLE device, NET_CU_HANDLE * out);
    const struct {
        const char* what;
        Start start;
    } services[] = {
        {"playback",
         [](NET_CU_HANDLE d, NET_CU_HANDLE* out) {
             _NET_CU_RECORD_PLAY_INFO play{};
             return NET_CU_START_RECORD_PLAY(d, &play, out);
         }},
        {"download",
         [](NET_CU_HANDLE d, NET_CU_HANDLE* out) {
             _NET_CU_DOWNLOAD_INFO info{};
             return NET_CU_START_DOWNLOAD_RECORD(d, &info, out);
         }},
        {"download",
         [](NET_CU_HANDLE d, NET_CU_HANDLE* out) {
             _NET_CU_DOWNLOAD_INFO_V2 info{};
             return NET_CU_START_DOWNLOAD_RECORD_V2(d, &info, out);
         }},
        {"download",
         [](NET_CU_HANDLE d, NET_CU_HANDLE* out) {
             _NET_CU_DOWNLOAD_PIC_INFO info{};
             return NET_CU_START_DOWNLOAD_PICTURE(d, &info, out);
         }},
        {"talk", [](NET_CU_HANDLE d,
                    NET_CU_HANDLE* out) { return NET_CU_START_DUALTALK(d, nullptr, out); }},
        {"firmware upgrade",
         [](NET_CU_HANDLE d, NET_CU_HANDLE* out) {
             _NET_CU_UPGRADE_INFO info{};
             return NET_CU_START_REMOTE_UPGRADE(d, &info, out);
         }},
    };
    const struct {
        uint32_t protocol;
        const char* family;
        std::vector<std::string> refused;
    } cases[] = {
        {NET_CU_PROTOCOL_ONVIF, "ONVIF", {"playback", "download", "talk", "firmware upgrade"}},
        {NET_CU_PROTOCOL_VYR, "Vyr SDK", {"download"}},
        {NET_CU_PROTOCOL_GLINK_P2P,
         "Glink P2P",
         {"playback", "download", "talk", "firmware upgrade"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family);
        _NET_CU_LOGIN_INFO info{};
        info.ProtocolType = c.protocol;
        strcpy(info.Address, "127.0.0.1");
        info.Port = 1;  // nothing answers
        strcpy(info.P2PId, "QVXA-000300-ABCDE");
        NET_CU_HANDLE dev = 0;
        NET_CU_LOGIN(&info, &dev);
        ASSERT_NE(dev, 0u);
        int refusals = 0;
        for (const auto& s : services) {
            if (std::find(c.refused.begin(), c.refused.end(), s.what) == c.refused.end()) continue;
            SCOPED_TRACE(s.what);
            LogLines log;
            const size_t live = netcu::handles().live();
            NET_CU_HANDLE out = 0xABCD;
            EXPECT_EQ(s.start(dev, &out), 0);
            EXPECT_EQ(out, 0xABCDu);
            EXPECT_EQ(netcu::handles().live(), live);
            EXPECT_EQ(
                log.count(std::string(s.what) + " is not served for " + c.family + " devices"), 1u);
            ++refusals;
        }
        EXPECT_EQ(refusals, c.refused.size() == 1 ? 3 : 6);  // every download export refused
        NET_CU_LOGOUT(dev);
    }
    unsetenv("LINKARD_P2P_CONFIG");
}

// A client's event names a device of its own family: one that names another family's
// device finds nothing.
TEST_F(NetCuDevice, SdkEventForAnOwnProtocolDeviceIsDropped) {
    Events ev;
    NET_CU_HANDLE h = login(&ev);
    ASSERT_TRUE(ev.wait(NET_CU_EVENT_LOGGED_IN));
    CVyrDeviceObj::OnSdkEvent(1, ZOLT_EV_LOGIN_OK, 0, nullptr, 0,
                              reinterpret_cast<void*>(uintptr_t(h)));
    CVyrDeviceObj::OnSdkEvent(1, ZOLT_EV_LOGIN_FAIL, 0, nullptr, 0,
                              reinterpret_cast<void*>(uintptr_t(h)));
    EXPECT_EQ(ev.count(NET_CU_EVENT_LOGGED_IN), 1u);
    EXPECT_EQ(ev.count(NET_CU_EVENT_CONNECTION_LOST), 0u);
    NET_CU_LOGOUT(h);
}

// Every device parameter with a GET and a SET of one record: written through
// the API, stored by the device as it decoded it, read back through the API.
// The device checks its clock and ports and keeps its user table itself
// (ParameterAnswersCarryTheDevicesErr, DeviceUserTableChangesOneAccountAtATime).
TEST_F(NetCuDevice, EveryParameterIsWrittenAndReadThroughTheApi) {
    Events ev;
    NET_CU_HANDLE h = login(&ev);
    ASSERT_TRUE(ev.wait(NET_CU_EVENT_LOGGED_IN));
    int tried = 0;
    for (int32_t id = 1; id < 100; ++id) {
        const pt_handler* get = pt_handler_find_by_id(id, PT_GET);
        const pt_handler* set = pt_handler_find_by_id(id, PT_SET);
        if (!get || !set || !get->rsp || !set->req || get->rsp->size != set->req->size ||
            get->rsp->size == 0 || id == 3 || (id >= 5 && id <= 9))
            continue;
        SCOPED_TRACE(id);
        uint32_t size = get->rsp->size;
        std::vector<char> record(size, 0);
        int32_t mark = 0x31;  // "1" as a text, 49 as a number: every first field carries it
        memcpy(record.data(), &mark, std::min<size_t>(4, size));
        _NET_CU_PARAM_SET s{1, uint32_t(id), record.data(), size, 5};
        ASSERT_EQ(NET_CU_SET_PARAM(h, &s), 1);
        std::vector<char> back(size + 16, char(0x5A));
        _NET_CU_PARAM_QUERY q{1, uint32_t(id), uint32_t(id), 1, back.data(), size, 0, 5};
        ASSERT_EQ(NET_CU_QUERY_PARAM(h, &q), 1);
        std::vector<char> stored = dev.param(id, 1);
        ASSERT_EQ(stored.size(), size);
        EXPECT_EQ(memcmp(back.data(), stored.data(), size), 0);
        for (size_t i = size; i < back.size(); ++i) ASSERT_EQ(back[i], char(0x5A));  // bounded
        ++tried;
    }
    EXPECT_GT(tried, 40);
    NET_CU_LOGOUT(h);
}

TEST_F(NetCuDevice, QueryIntoASmallerBufferFillsExactlyIt) {
    Events ev;
    NET_CU_HANDLE h = login(&ev);
    ASSERT_TRUE(ev.wait(NET_CU_EVENT_LOGGED_IN));
    std::vector<char> rec(dev.param(3, 0).size(), 0x11);
    dev.set_param(3, 0, rec);
    std::vector<char> out(rec.size(), 0);
    _NET_CU_PARAM_QUERY q{0, 3, 0, 0, out.data(), 4, 0, 5};
    ASSERT_EQ(NET_CU_QUERY_PARAM(h, &q), 1);
    auto stored = dev.param(3, 0);
    EXPECT_EQ(memcmp(out.data(), stored.data(), 4), 0);
    for (size_t i = 4; i < out.size(); ++i) EXPECT_EQ(out[i], 0);
    NET_CU_LOGOUT(h);
}

// A refused read reports failure and leaves the buffer alone.
TEST_F(NetCuDevice, RefusedQueryFailsAndLeavesTheBuffer) {
    Events ev;
    NET_CU_HANDLE h = login(&ev);
    ASSERT_TRUE(ev.wait(NET_CU_EVENT_LOGGED_IN));
    dev.set_error(3, -3);
    std::vector<char> out(16, 0x22);
    _NET_CU_PARAM_QUERY q{0, 3, 0, 0, out.data(), 16, 0, 5};
    EXPECT_EQ(NET_CU_QUERY_PARAM(h, &q), 0);
    for (char c : out) EXPECT_EQ(c, 0x22);
    NET_CU_LOGOUT(h);
}

// A parameter request waits for the device: its result says whether the
// device took it, and the thread's last error says why not.
TEST_F(NetCuDevice, ParameterAnswersCarryTheDevicesErr) {
    Events ev;
    NET_CU_HANDLE h = login(&ev);
    ASSERT_TRUE(ev.wait(NET_CU_EVENT_LOGGED_IN));
    _NET_DEV_SERVICECFG ports{dev.port(), 554, 80, 1935};
    _NET_DEV_SERVICECFG no_rtsp{dev.port(), 0, 80, 1935};
    _NET_DEV_TIME_EX leap{8, 2024, 2, 29, 23, 59, 59, 5, 0};
    _NET_DEV_TIME_EX past_month{8, 2023, 2, 29, 12, 0, 0, 4, 0};
    _NET_DEV_TIME_EX unset{0, 0xFFFF, 255, 255, 255, 255, 255, 0, 0};
    _NET_DEV_FTPUPLOAD_CFG ftp{};
    struct {
        const char* what;
        uint32_t id;
        void* record;
        uint32_t size;
        int32_t device_err;  // set before the request (stays)
        int result;
        int last_error;
    } cases[] = {
        {"ports taken", 5, &ports, sizeof ports, 0, 1, 0},
        {"a port of 0 refused", 5, &no_rtsp, sizeof no_rtsp, 0, 0, -15},
        {"a leap day taken", 3, &leap, sizeof leap, 0, 1, 0},
        {"a day past its month refused", 3, &past_month, sizeof past_month, 0, 0, -15},
        {"no clock at all refused", 3, &unset, sizeof unset, 0, 0, -15},
        {"the device's own Err", 42, &ftp, sizeof ftp, -7, 0, -7},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.device_err) dev.set_error(int32_t(c.id), c.device_err);
        _NET_CU_PARAM_SET s{0, c.id, c.record, c.size, 5};
        EXPECT_EQ(NET_CU_SET_PARAM(h, &s), c.result);
        EXPECT_EQ(NET_CU_GET_LAST_ERROR(), c.last_error);
    }
    // What the device refused is not what it stores.
    auto stored = dev.param(5, 0);
    EXPECT_EQ(memcmp(stored.data(), &ports, sizeof ports), 0);

    uint8_t buf[16];
    _NET_CU_PARAM_QUERY q{0, 42, 0, 0, buf, sizeof buf, 0, 5};
    EXPECT_EQ(NET_CU_QUERY_PARAM(h, &q), 0);
    EXPECT_EQ(NET_CU_GET_LAST_ERROR(), -7);
    // A device that answers nothing: the request ends after the log-in's
    // time-out (3 s here), reported as such.
    dev.set_silent(true);
    _NET_CU_PARAM_SET s{0, 5, &ports, sizeof ports, 5};
    EXPECT_EQ(NET_CU_SET_PARAM(h, &s), 0);
    EXPECT_EQ(NET_CU_GET_LAST_ERROR(), NET_CU_ERR_NO_ANSWER);
    NET_CU_LOGOUT(h);
    EXPECT_EQ(NET_CU_SET_PARAM(h, &s), 0);
    EXPECT_EQ(NET_CU_GET_LAST_ERROR(), NET_CU_ERR_NOT_CONNECTED);
}

// The device's user table changes one account at a time, each change checked
// as a device checks it; the table read back holds what was accepted.
TEST_F(NetCuDevice, DeviceUserTableChangesOneAccountAtATime) {
    Events ev;
    NET_CU_HANDLE h = login(&ev);
    ASSERT_TRUE(ev.wait(NET_CU_EVENT_LOGGED_IN));
    auto account = [](const char* name, const char* password) {
        _NET_DEV_USER_INFO u{};
        strcpy(u.UserName, name);
        strcpy(u.PassWord, password);
        u.LocalRight = 5;
        u.RemoteRight = 0x80;
        return u;
    };
    auto change = [](const char* old_name, const char* old_password, const char* name,
                     const char* password) {
        _NET_DEV_MODIFY_USER_CFG m{};
        strcpy(m.OldUserName, old_name);
        strcpy(m.OldPassWord, old_password);
        strcpy(m.NewUserName, name);
        strcpy(m.NewPassWord, password);
        m.LocalRight = 1;
        return m;
    };
    auto removal = [](const char* name) {
        _NET_DEV_USER_DEL d{};
        strcpy(d.UserName, name);
        return d;
    };
    _NET_DEV_USER_INFO guard = account("guard", "pw1"), nameless = account("", "x");
    _NET_DEV_MODIFY_USER_CFG wrong = change("guard", "nope", "guard2", "pw2"),
                             renamed = change("guard", "pw1", "guard2", ""),
                             clash = change("guard2", "pw1", "admin", "");
    _NET_DEV_USER_DEL nobody = removal("nobody"), gone = removal("guard2"), last = removal("admin");
    struct {
        const char* what;
        uint32_t id;
        const void* record;
        uint32_t size;
        int last_error;
    } cases[] = {
        {"add", 8, &guard, sizeof guard, 0},
        {"add again", 8, &guard, sizeof guard, -11},
        {"add without a name", 8, &nameless, sizeof nameless, -15},
        {"wrong old password", 7, &wrong, sizeof wrong, -13},
        {"rename, password kept", 7, &renamed, sizeof renamed, 0},
        {"rename onto another account", 7, &clash, sizeof clash, -11},
        {"delete an unknown account", 9, &nobody, sizeof nobody, -12},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        _NET_CU_PARAM_SET s{0, c.id, const_cast<void*>(c.record), c.size, 5};
        EXPECT_EQ(NET_CU_SET_PARAM(h, &s), c.last_error == 0 ? 1 : 0);
        EXPECT_EQ(NET_CU_GET_LAST_ERROR(), c.last_error);
    }
    using Users = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(dev.users(), (Users{{"admin", "admin"}, {"guard2", "pw1"}}));
    _NET_DEV_USERSET table{};
    _NET_CU_PARAM_QUERY q{0, 6, 0, 0, &table, sizeof table, 0, 5};
    ASSERT_EQ(NET_CU_QUERY_PARAM(h, &q), 1);
    ASSERT_EQ(table.UserCount, 2u);
    EXPECT_STREQ(table.Users[1].UserName, "guard2");
    EXPECT_EQ(table.Users[1].LocalRight, 1);

    _NET_CU_PARAM_SET del{0, 9, &gone, sizeof gone, 5};
    EXPECT_EQ(NET_CU_SET_PARAM(h, &del), 1);
    _NET_CU_PARAM_SET del_last{0, 9, &last, sizeof last, 5};
    EXPECT_EQ(NET_CU_SET_PARAM(h, &del_last), 0);  // never the last account
    EXPECT_EQ(dev.users(), (Users{{"admin", "admin"}}));
    NET_CU_LOGOUT(h);
}

TEST_F(NetCuDevice, PushedAlarmReachesTheAlarmCallback) {
    struct Alarms {
        std::mutex m;
        std::condition_variable cv;
        std::vector<std::vector<char>> records;
    } alarms;
    Events ev;
    auto info = login_info("admin", &ev);
    info.User = &alarms;
    info.EventCallback = nullptr;
    info.AlarmCallback = [](void* record, void* user) {
        auto* a = static_cast<Alarms*>(user);
        std::lock_guard<std::mutex> g(a->m);
        a->records.emplace_back(static_cast<char*>(record), static_cast<char*>(record) + 84);
        a->cv.notify_all();
    };
    NET_CU_HANDLE h = 0;
    ASSERT_EQ(NET_CU_LOGIN(&info, &h), 1);
    std::vector<char> body(84, 0);
    int32_t channel = 2;
    memcpy(body.data(), &channel, 4);
    std::unique_lock<std::mutex> g(alarms.m);
    for (int i = 0; i < 100 && alarms.records.empty(); ++i) {
        g.unlock();
        dev.push(1012, body.data(), uint32_t(body.size()));
        g.lock();
        alarms.cv.wait_for(g, std::chrono::milliseconds(100),
                           [&] { return !alarms.records.empty(); });
    }
    ASSERT_FALSE(alarms.records.empty());
    int32_t got;
    memcpy(&got, alarms.records[0].data(), 4);
    EXPECT_EQ(got, 2);
    g.unlock();
    NET_CU_LOGOUT(h);
}

// A device that sends alarms faster than its caller takes them: the library drops
// what its queue cannot hold, and tells the event callback of each alarm it dropped,
// so the alarms received and the alarms told dropped add up to the alarms sent.
class NetCuAlarmFlood : public NetCuDevice {
protected:
    // The caller's side. Its alarm callback holds the library's thread until the test
    // lets it go (a caller slower than any flood); the teardown lets it go before the
    // library stops, and the fixture outlives the library's threads.
    struct Slow {
        std::mutex m;
        std::condition_variable cv;
        bool open = false;     // m
        uint64_t alarms = 0;   // m
        uint64_t dropped = 0;  // m
        bool online = false;   // m

        static void on_event(int code, void* user) {
            auto* s = static_cast<Slow*>(user);
            std::lock_guard<std::mutex> g(s->m);
            if (code == NET_CU_EVENT_ALARM_DROPPED) ++s->dropped;
            if (code == NET_CU_EVENT_LOGGED_IN) s->online = true;
            s->cv.notify_all();
        }
        static void on_alarm(void*, void* user) {
            auto* s = static_cast<Slow*>(user);
            std::unique_lock<std::mutex> g(s->m);
            s->cv.wait(g, [&] { return s->open; });
            ++s->alarms;
            s->cv.notify_all();
        }
        void let_go() {
            std::lock_guard<std::mutex> g(m);
            open = true;
            cv.notify_all();
        }
    } slow;

    void TearDown() override {
        slow.let_go();
        NetCuDevice::TearDown();
    }
};

TEST_F(NetCuAlarmFlood, EveryAlarmTheLibraryDropsIsTold) {
    auto info = login_info("admin", nullptr);
    info.User = &slow;
    info.EventCallback = &Slow::on_event;
    info.AlarmCallback = &Slow::on_alarm;
    NET_CU_HANDLE h = 0;
    ASSERT_EQ(NET_CU_LOGIN(&info, &h), 1);
    std::unique_lock<std::mutex> g(slow.m);
    ASSERT_TRUE(slow.cv.wait_for(g, std::chrono::seconds(10), [&] { return slow.online; }));
    g.unlock();

    // 2,000 alarms in 100 ms, all to a caller that takes none meanwhile: far more than
    // the library holds for it.
    std::vector<char> body(84, 0);
    const uint64_t sent = dev.flood(1012, body.data(), uint32_t(body.size()), 20000, 100);
    ASSERT_GE(sent, 1000u);
    g.lock();
    ASSERT_TRUE(slow.cv.wait_for(g, std::chrono::seconds(20), [&] { return slow.dropped > 0; }))
        << "no alarm told dropped";
    g.unlock();
    slow.let_go();
    g.lock();
    EXPECT_TRUE(slow.cv.wait_for(g, std::chrono::seconds(20),
                                 [&] { return slow.alarms + slow.dropped >= sent; }))
        << slow.alarms << " alarms and " << slow.dropped << " told dropped of " << sent;
    g.unlock();
    NET_CU_LOGOUT(h);
    g.lock();
    EXPECT_EQ(slow.alarms + slow.dropped, sent);
    EXPECT_GT(slow.alarms, 0u);
    EXPECT_GT(slow.dropped, 0u);
}

// Without a sink of the host the lines go to the three severity files under
// the state folder, which the library creates.
TEST(NetCuLog, FilesGoUnderTheStateFolder) {
    const char* state = getenv("XDG_STATE_HOME");
    ASSERT_NE(state, nullptr) << "the test runs with its own state folder";
    std::string folder = netcu::log_start();
    EXPECT_EQ(folder, std::string(state) + "/QivDvrClient/log/");
    NETCU_LOG(kError, "a line for the files");
    google::FlushLogFiles(google::GLOG_INFO);
    std::string listing = file_listing(folder);
    for (const char* base : {"Trellan_Info.log", "Trellan_Warning.log", "Trellan_Error.log"})
        EXPECT_NE(listing.find(base), std::string::npos) << base << " in " << listing;
}

// The own-protocol client's lines join the device access API's log once it started, with
// their severity; its default (nothing but fatal lines) would lose them.
TEST_F(NetCuDevice, ClientLinesJoinTheLog) {
    std::mutex m;
    std::vector<std::pair<int, std::string>> seen;
    netcu::log_outlet().Install(base::make_log_sink([&](const base::LogRecord& r) {
        std::lock_guard<std::mutex> g(m);
        seen.emplace_back(r.level, std::string(r.file) + "|" + r.text);
    }));
    vx_log_text(1, "vcx_conn_IOFin", "vcx_conn", 12, "a client error");
    vx_log_text(4, "vcx_conn_IOFin", "vcx_conn", 13, "below the client's level");
    netcu::log_outlet().Install(nullptr);
    std::lock_guard<std::mutex> g(m);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, netcu::kError);
    EXPECT_EQ(seen[0].second, "vcx_conn|a client error");
}

}  // namespace

// An outside host (tests/netcu_host.cpp: only the public header, the library loaded at run
// time) that ends its process without NET_CU_RELEASE, releases once after two starts, or
// releases without a start: the process ends cleanly (no signal), the library prints
// nothing and leaves FFmpeg's log level as the host set it, and unbalanced releases are
// refused without breaking the next start.
TEST(NetCuLifecycle, AnyStartAndStopOrderEndsTheProcessCleanly) {
    devsim::Device dev;
    ASSERT_GT(dev.start(), 0);
    _NET_DEV_SERVICECFG ports{dev.port(), 8554, 80, 1935};
    dev.set_param(5, 0,
                  std::vector<char>(reinterpret_cast<char*>(&ports),
                                    reinterpret_cast<char*>(&ports) + sizeof ports));
    std::vector<char> caps(116, 0);
    caps[33] = 4;
    dev.set_param(1002, 0, caps);
    const std::string out = std::string(SUITE_BINARY_DIR) + "/netcu_host.out";
    for (const char* scenario :
         {"exit-without-release", "init-twice-release-once", "unbalanced-release"}) {
        std::string cmd = std::string(SUITE_BINARY_DIR) + "/bin/netcu_host " + SUITE_BINARY_DIR +
                          "/bin/liblinkard.so " + scenario + " 127.0.0.1 " +
                          std::to_string(dev.port()) + " > " + out + " 2>&1";
        int status = system(cmd.c_str());
        ASSERT_NE(status, -1);
        EXPECT_TRUE(WIFEXITED(status)) << scenario << ": ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << scenario;
        std::ifstream f(out);
        std::string printed((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        EXPECT_EQ(printed, "") << scenario;
    }
    unlink(out.c_str());
}
