// The manager against the simulated device on loopback: adding and logging
// in, automatic log-in, log-in again after the device restarts, refusals,
// device events and alarms, the clock set after a log-in, rights, PTZ and talk.
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <tuple>

#include "audio/testing/no_sound_card.h"
#include "base/testing/wait_until.h"
#include "data_server.h"
#include "device_time.h"
#include "mgr_fixture.h"
#include "request_runner.h"

namespace {

using mgrtest::ManagerTest;
using namespace std::chrono_literals;

TEST_F(ManagerTest, AddedDeviceGoesOnlineWithItsCapabilitiesAndClock) {
    dev.set_param(3, 0, {});  // no clock record yet (the simulator reads zeros otherwise)
    _SERVER_INFO__* rec = mgr->AddDeviceAndLogin(mgrtest::device_data(7, dev.port()));
    EXPECT_EQ(calls.count("AddDevice 7"), 1u);
    EXPECT_EQ(rec->LoginStarted, 1);
    ASSERT_TRUE(wait_state(7, NET_CU_EVENT_LOGGED_IN));
    EXPECT_EQ(rec->Online, 1);
    EXPECT_STREQ(rec->Capability.ProductName, "SIM-4");
    EXPECT_EQ(mgr->GetStreamCountOfDevice(7), 2);
    std::vector<_SERVER_INFO__*> online;
    mgr->GetLoginDevices(online);
    ASSERT_EQ(online.size(), 1u);
    EXPECT_EQ(online[0], rec);
    for (auto* w : {&tree, &grid, &playback})
        EXPECT_TRUE(wait_message(*w, {WM_DEVICE_ONLINE, 7, 0}));
    // The first log-in of a device added by the operator opens its video.
    EXPECT_TRUE(wait_message(grid, {WM_DEVICE_OPEN_FIRST, 7, 0}));
    EXPECT_TRUE(of(grid, WM_DEVICE_REOPEN).empty());
    EXPECT_EQ(rec->OpenVideoAfterLogin, 0);

    // The device's clock was set to the local time.
    std::vector<char> clock;
    EXPECT_TRUE(base::testing::wait_until([&] { return !(clock = dev.param(3, 0)).empty(); }));
    ASSERT_EQ(clock.size(), sizeof(_NET_DEV_TIME_EX));
    _NET_DEV_TIME_EX sent, now;
    memcpy(&sent, clock.data(), sizeof sent);
    ASSERT_TRUE(BuildDeviceTimeRecord(time(nullptr), &now));
    EXPECT_EQ(sent.Year, now.Year);
    EXPECT_EQ(sent.Zone, now.Zone);

    // A later log-in reopens the panes instead.
    mgr->LogoutDevice(7);
    EXPECT_EQ(rec->LoginHandle, 0u);
    EXPECT_EQ(rec->Online, 0);
    mgr->LoginDevice(7);
    ASSERT_TRUE(wait_state(7, NET_CU_EVENT_LOGGED_IN));
    EXPECT_TRUE(wait_message(grid, {WM_DEVICE_REOPEN, 7, 0}));
}

TEST_F(ManagerTest, ClockIsSetOnlyWhenWantedAndNeverOnARecorder) {
    struct {
        int dev_type;
        int update;
        bool set;
    } cases[] = {{2, 1, true}, {1, 1, false}, {2, 0, false}};
    int id = 10;
    for (auto& c : cases) {
        SCOPED_TRACE(id);
        dev.set_param(3, 0, {});
        std::vector<char> caps(sizeof(_NET_DEV_CAPABILITIES), 0);
        caps[offsetof(_NET_DEV_CAPABILITIES, DevType)] = char(c.dev_type);
        dev.set_param(1002, 0, caps);
        DeviceMgrSettings s;
        s.UpdateDeviceTime = c.update;
        mgr->SetSettings(s);
        add(id);
        mgr->LoginDevice(id);
        ASSERT_TRUE(wait_state(id, NET_CU_EVENT_LOGGED_IN));
        ASSERT_TRUE(round_trip(id));
        mgr->FlushClockSets();
        EXPECT_EQ(dev.param(3, 0).size(), c.set ? sizeof(_NET_DEV_TIME_EX) : 0u);
        mgr->LogoutDevice(id);
        ++id;
    }
}

TEST_F(ManagerTest, ADeviceThatDoesNotAnswerTheClockHoldsNoLogInUp) {
    // The clock write waits for the device's answer (up to the log-in
    // time-out); here it never comes until the test lets it go.
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, open = false, left = false;  // m
    mgr->clock_call = [&](NET_CU_HANDLE h, _NET_CU_PARAM_SET* set) {
        {
            std::unique_lock<std::mutex> l(m);
            entered = true;
            cv.notify_all();
            // Bounded, so that a manager that waits here fails the test, not hangs it.
            cv.wait_for(l, 30s, [&] { return open; });
            left = true;
        }
        return NET_CU_SET_PARAM(h, set);
    };
    auto release = [&] {
        std::lock_guard<std::mutex> l(m);
        open = true;
        cv.notify_all();
    };
    dev.set_param(3, 0, {});
    add(40);
    add(41);
    mgr->LoginDevice(40);
    // The GUI thread's handling of the log-in (this thread plays it) returns
    // while the clock write still waits, and the grid hears of the device.
    ASSERT_TRUE(wait_state(40, NET_CU_EVENT_LOGGED_IN));
    {
        std::unique_lock<std::mutex> l(m);
        ASSERT_TRUE(cv.wait_for(l, 20s, [&] { return entered; }));
        EXPECT_FALSE(left);  // still held: the log-in's handling did not wait for it
    }
    EXPECT_TRUE(wait_message(grid, {WM_DEVICE_REOPEN, 40, 0}));
    // Another device logs in meanwhile, and the lists stay free.
    mgr->LoginDevice(41);
    ASSERT_TRUE(wait_state(41, NET_CU_EVENT_LOGGED_IN));
    EXPECT_EQ(mgr->FindDevice(41)->Online, 1);
    release();
    mgr->FlushClockSets();
    EXPECT_EQ(dev.param(3, 0).size(), sizeof(_NET_DEV_TIME_EX));
}

TEST_F(ManagerTest, AutoLoginLogsInOnlyTheMarkedDevices) {
    for (int id : {1, 2, 3}) {
        auto d = mgrtest::device_data(id, dev.port());
        d.AutoLogin = id != 2;
        mgr->AddDevice(d);
    }
    mgr->StartAutoLogin();
    ASSERT_TRUE(wait_state(1, NET_CU_EVENT_LOGGED_IN));
    ASSERT_TRUE(wait_state(3, NET_CU_EVENT_LOGGED_IN));
    mgr->StopAutoLogin();
    EXPECT_NE(mgr->FindDevice(1)->LoginHandle, 0u);
    EXPECT_EQ(mgr->FindDevice(2)->LoginHandle, 0u);
    EXPECT_EQ(mgr->FindDevice(2)->LoginStarted, 0);
    EXPECT_EQ(dev.counters().logins_ok, 2);
}

// A call of the library held at a gate until the test opens it: the test sees what the
// manager does meanwhile.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, open = false;  // m

    void pass() {
        std::unique_lock<std::mutex> l(m);
        entered = true;
        cv.notify_all();
        cv.wait_for(l, std::chrono::seconds(60), [&] { return open; });
    }
    bool wait_entered() {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, std::chrono::seconds(20), [&] { return entered; });
    }
    void release() {
        std::lock_guard<std::mutex> l(m);
        open = true;
        cv.notify_all();
    }
};

// The library's log-in, held for one device.
struct LoginGate : Gate {
    int32_t held_dev = 0;
    int call(_NET_CU_LOGIN_INFO* info, NET_CU_HANDLE* out) {
        if (info->User == CLocalDeviceObjMgr::DeviceUser(held_dev)) pass();
        return NET_CU_LOGIN(info, out);
    }
};

TEST_F(ManagerTest, AutoLoginHoldsNoListLockWhileALogInRuns) {
    LoginGate gate;
    gate.held_dev = 2;
    mgr->login_call = [&](_NET_CU_LOGIN_INFO* i, NET_CU_HANDLE* h) { return gate.call(i, h); };
    for (int id : {1, 2, 3}) mgr->AddDevice(mgrtest::device_data(id, dev.port()));
    mgr->StartAutoLogin();
    ASSERT_TRUE(gate.wait_entered());
    // The GUI thread's list work goes on while device 2 logs in.
    auto gui = std::async(std::launch::async, [&] {
        mgr->AddDevice(mgrtest::device_data(4, dev.port()));
        return mgr->FindDevice(1) != nullptr && mgr->GetStreamCountOfDevice(3) == 0;
    });
    const bool done = gui.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    gate.release();
    ASSERT_TRUE(done) << "a list lock was held across the log-in";
    EXPECT_TRUE(gui.get());
    for (int id : {1, 2, 3}) ASSERT_TRUE(wait_state(id, NET_CU_EVENT_LOGGED_IN)) << id;
    mgr->StopAutoLogin();
    EXPECT_EQ(mgr->FindDevice(4)->LoginHandle, 0u) << "added after the pass had its list";
}

TEST_F(ManagerTest, ADeviceRemovedWhileItLogsInIsLoggedOutAfterwards) {
    LoginGate gate;
    gate.held_dev = 1;
    std::mutex out_lock;
    std::vector<NET_CU_HANDLE> logged_out;
    mgr->login_call = [&](_NET_CU_LOGIN_INFO* i, NET_CU_HANDLE* h) { return gate.call(i, h); };
    mgr->logout_call = [&](NET_CU_HANDLE h) {
        std::lock_guard<std::mutex> l(out_lock);
        logged_out.push_back(h);
        return NET_CU_LOGOUT(h);
    };
    add(1);
    mgr->StartAutoLogin();
    ASSERT_TRUE(gate.wait_entered());
    std::atomic<bool> removing{false};
    auto removal = std::async(std::launch::async, [&] {
        removing = true;
        return mgr->RemoveDevice(1);
    });
    for (int i = 0; i < 2000 && !removing; ++i) std::this_thread::sleep_for(1ms);
    // Time for the removal to reach the device before its log-in ends; the handle must come
    // back whichever comes first, this only makes the harder order the likely one.
    std::this_thread::sleep_for(200ms);
    gate.release();
    ASSERT_EQ(removal.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(removal.get());
    mgr->StopAutoLogin();
    EXPECT_EQ(mgr->FindDevice(1), nullptr);
    std::lock_guard<std::mutex> l(out_lock);
    ASSERT_EQ(logged_out.size(), 1u) << "the finished log-in's handle is given back";
    EXPECT_NE(logged_out[0], 0u);
}

// The library's log-out, held for one handle; every handle logged out is kept.
struct LogoutGate : Gate {
    NET_CU_HANDLE held = 0;
    std::vector<NET_CU_HANDLE> done;  // m: handles whose log-out returned

    int call(NET_CU_HANDLE h) {
        if (h != 0 && h == held) pass();
        const int r = NET_CU_LOGOUT(h);
        std::lock_guard<std::mutex> l(m);
        done.push_back(h);
        return r;
    }
    bool logged_out(NET_CU_HANDLE h) {
        return base::testing::wait_until([&] {
            std::lock_guard<std::mutex> l(m);
            return std::find(done.begin(), done.end(), h) != done.end();
        });
    }
};

// The manager with the program's request worker: its log-ins and log-outs run there.
class WorkerTest : public ManagerTest {
protected:
    void SetUp() override {
        ManagerTest::SetUp();
        runner = std::make_unique<config::ThreadRunner>([](std::function<void()> f) { f(); });
        mgr->SetRequestRunner(runner.get());
    }
    void TearDown() override {
        // The gates of the test go with it: the library's own calls end the run.
        mgr->SetRequestRunner(nullptr);
        runner.reset();
        mgr->login_call = NET_CU_LOGIN;
        mgr->logout_call = NET_CU_LOGOUT;
        ManagerTest::TearDown();
    }
    // The caller's operation, on a thread of its own: whether it returned while the
    // device's log-out is still held (it is released either way before this returns).
    bool ReturnsWhileHeld(LogoutGate& gate, const std::function<void()>& op) {
        auto caller = std::async(std::launch::async, op);
        const bool returned = caller.wait_for(20s) == std::future_status::ready;
        const bool entered = gate.wait_entered();
        if (!returned) gate.release();
        caller.wait();
        return returned && entered;
    }
    std::unique_ptr<config::ThreadRunner> runner;
    std::unique_ptr<LogoutGate> gate;  // the test's; outlives its log-out calls
};

// A device whose log-out waits (an ONVIF device in the middle of a request) holds no
// caller: log-out, removal and editing the log-in values return while the library's
// log-out is held on the worker, with the device shown logged out and its panes closed;
// the log-out completes once the device lets go, and an edit's new log-in follows it.
TEST_F(WorkerTest, ALogOutThatWaitsForTheDeviceHoldsNoCaller) {
    struct Row {
        const char* what;
        std::function<void(CLocalDeviceObjMgr&, int)> op;
        bool removed, relogin;
    };
    const uint16_t port = dev.port();
    const Row rows[] = {
        {"log-out", [](CLocalDeviceObjMgr& m, int id) { m.LogoutDevice(id); }, false, false},
        {"removal", [](CLocalDeviceObjMgr& m, int id) { EXPECT_TRUE(m.RemoveDevice(id)); }, true,
         false},
        {"log-in values",
         [port](CLocalDeviceObjMgr& m, int id) {
             DeviceData d = mgrtest::device_data(id, port);
             d.LoginName = "admin2";
             EXPECT_TRUE(m.ModifyDevice(d));
         },
         false, true},
    };
    // The library's log-ins and log-outs in the order they were made.
    std::mutex order_lock;
    std::vector<std::string> order;
    auto note = [&](const std::string& what) {
        std::lock_guard<std::mutex> l(order_lock);
        order.push_back(what);
    };
    mgr->login_call = [&](_NET_CU_LOGIN_INFO* i, NET_CU_HANDLE* h) {
        const int r = NET_CU_LOGIN(i, h);
        note("log-in " + std::to_string(*h));
        return r;
    };
    int id = 60;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ++id;
        add(id);
        mgr->LoginDevice(id);
        ASSERT_TRUE(wait_state(id, NET_CU_EVENT_LOGGED_IN));
        const NET_CU_HANDLE h = mgr->FindDevice(id)->LoginHandle;
        ASSERT_NE(h, 0u);
        gate = std::make_unique<LogoutGate>();
        gate->held = h;
        mgr->logout_call = [&](NET_CU_HANDLE x) {
            const int r = gate->call(x);
            note("log-out " + std::to_string(x));
            return r;
        };
        calls.log.clear();
        order.clear();
        if (!ReturnsWhileHeld(*gate, [&] { row.op(*mgr, id); })) {
            ADD_FAILURE() << "the caller waited for the device's log-out";
            continue;
        }
        EXPECT_EQ(calls.count("CloseVideo " + std::to_string(id * 100 + 1)), 1u);
        if (row.removed) {
            EXPECT_EQ(mgr->FindDevice(id), nullptr);
        } else {
            EXPECT_EQ(mgr->FindDevice(id)->Online, 0);
            EXPECT_EQ(mgr->FindDevice(id)->LoginHandle, 0u) << "still logged in meanwhile";
        }
        gate->release();
        EXPECT_TRUE(gate->logged_out(h));
        // An edit's new log-in comes after the old one's log-out, with a new handle.
        std::vector<std::string> want = {"log-out " + std::to_string(h)};
        if (row.relogin) {
            ASSERT_TRUE(base::testing::wait_until([&] {
                std::lock_guard<std::mutex> l(order_lock);
                return order.size() == 2;
            }));
            const NET_CU_HANDLE again = mgr->FindDevice(id)->LoginHandle;
            EXPECT_NE(again, 0u);
            EXPECT_NE(again, h);
            want.push_back("log-in " + std::to_string(again));
        }
        std::lock_guard<std::mutex> l(order_lock);
        EXPECT_EQ(order, want);
    }
}

// A log-out asked for while the device's log-in runs returns at once; the log-in's
// handle is logged out once it ends.
TEST_F(WorkerTest, ALogOutDuringALogInReturnsAndLogsItsHandleOut) {
    LoginGate login;
    login.held_dev = 1;
    gate = std::make_unique<LogoutGate>();
    mgr->login_call = [&](_NET_CU_LOGIN_INFO* i, NET_CU_HANDLE* h) { return login.call(i, h); };
    mgr->logout_call = [&](NET_CU_HANDLE x) { return gate->call(x); };
    add(1);
    mgr->StartAutoLogin();
    ASSERT_TRUE(login.wait_entered());
    auto caller = std::async(std::launch::async, [&] { mgr->LogoutDevice(1); });
    const bool returned = caller.wait_for(20s) == std::future_status::ready;
    login.release();
    caller.wait();
    EXPECT_TRUE(returned) << "the log-out waited for the log-in";
    mgr->StopAutoLogin();
    ASSERT_TRUE(base::testing::wait_until([&] {
        std::lock_guard<std::mutex> l(gate->m);
        return gate->done.size() == 1;
    }));
    EXPECT_NE(gate->done[0], 0u);
    EXPECT_EQ(mgr->FindDevice(1)->LoginHandle, 0u);
}

// The program's end stops the worker first: a log-out it dropped is done by the
// log-out of every device that follows.
TEST_F(WorkerTest, ALogOutTheStoppedWorkerDroppedIsDoneAtTheEnd) {
    add(2);
    mgr->LoginDevice(2);
    ASSERT_TRUE(wait_state(2, NET_CU_EVENT_LOGGED_IN));
    const NET_CU_HANDLE h = mgr->FindDevice(2)->LoginHandle;
    gate = std::make_unique<LogoutGate>();
    mgr->logout_call = [&](NET_CU_HANDLE x) { return gate->call(x); };
    // The worker busy with another device's request: the log-out waits behind it.
    std::promise<void> busy_entered, busy_open;
    runner->Run(
        [&] {
            busy_entered.set_value();
            busy_open.get_future().wait();
        },
        {});
    busy_entered.get_future().wait();
    mgr->LogoutDevice(2);
    mgr->SetRequestRunner(nullptr);
    runner->Stop();
    mgr->LogoutAllDevices();
    EXPECT_TRUE(gate->logged_out(h));
    busy_open.set_value();
    runner.reset();
    std::lock_guard<std::mutex> l(gate->m);
    EXPECT_EQ(std::count(gate->done.begin(), gate->done.end(), h), 1);
}

// The library may report a log-in before the call that started it has returned its handle
// (the log-in completes on the library's threads while the caller's thread waits, as an
// auto-login thread does on a loaded machine): the device still goes online with its
// capabilities once the handle is kept, reported again by that call.
TEST_F(ManagerTest, ALogInReportedBeforeItsHandleIsKeptStillGetsItsCapabilities) {
    set_capabilities(3);
    add(7);
    std::mutex m;
    std::condition_variable cv;
    bool handled = false;
    mgr->login_call = [&](_NET_CU_LOGIN_INFO* i, NET_CU_HANDLE* h) {
        const int r = NET_CU_LOGIN(i, h);
        // Held until the GUI thread has handled the log-in's report.
        std::unique_lock<std::mutex> l(m);
        cv.wait_for(l, 20s, [&] { return handled; });
        return r;
    };
    std::thread caller([&] { mgr->LoginDevice(7); });
    const bool reported = wait_state(7, NET_CU_EVENT_LOGGED_IN);
    {
        std::lock_guard<std::mutex> l(m);
        handled = true;
    }
    cv.notify_all();
    caller.join();
    ASSERT_TRUE(reported);
    // The report handled without a handle waits for it; the call reports it again.
    EXPECT_TRUE(base::testing::wait_until([&] {
        pump();
        return mgr->FindDevice(7)->Capability.DiskCount == 3;
    })) << "the device went online without its capabilities";
    EXPECT_EQ(mgr->FindDevice(7)->Online, 1);
    EXPECT_NE(mgr->FindDevice(7)->LoginHandle, 0u);
}

TEST_F(ManagerTest, DeviceThatRestartsIsOfflineThenOnlineAgain) {
    _SERVER_INFO__* rec = add(4);
    mgr->LoginDevice(4);
    ASSERT_TRUE(wait_state(4, NET_CU_EVENT_LOGGED_IN));
    ASSERT_GT(dev.restart(), 0);
    ASSERT_TRUE(wait_state(4, NET_CU_EVENT_CONNECTION_LOST));
    EXPECT_EQ(rec->Online, 0);
    for (auto* w : {&tree, &grid, &playback})
        EXPECT_TRUE(wait_message(*w, {WM_DEVICE_OFFLINE, 4, 0}));
    ASSERT_TRUE(wait_state(4, NET_CU_EVENT_LOGGED_IN, 30000));
    EXPECT_EQ(rec->Online, 1);
    EXPECT_TRUE(wait_count(grid, WM_DEVICE_ONLINE, 2));
}

TEST_F(ManagerTest, RefusedLogInReachesThePreviewGrid) {
    add(5, "wrong");
    mgr->LoginDevice(5);
    ASSERT_TRUE(wait_state(5, NET_CU_EVENT_LOGIN_REFUSED));
    EXPECT_TRUE(wait_message(grid, {WM_DEVICE_LOGIN_REFUSED, 5, NET_CU_EVENT_LOGIN_REFUSED}));
    EXPECT_EQ(mgr->FindDevice(5)->Online, 0);
}

// A log-in the device refuses for its user name or password is told once (one row for the
// alarm list and the log) and logged out, so the library does not try the same words again
// every few seconds; the manager tries again after a minute, doubling up to an hour, by its
// own clock (moved here by hand). The operator's log-in and edit try at once, the right
// password logs in and ends the refusal, the operator's log-out ends the tries.
TEST_F(ManagerTest, ARefusedLogInIsToldOnceAndTriedAgainAtAGrowingPace) {
    int64_t now = 1'000'000;
    mgr->clock_ms = [&now] { return now; };
    DeviceMgrSettings quick;
    quick.KeepAliveInterval = 1;  // the library's own next try would come 2 s later
    mgr->SetSettings(quick);
    _SERVER_INFO__* rec = add(5, "wrong");
    auto refused_rows = [&] { return of(grid, WM_DEVICE_LOGIN_REFUSED).size(); };
    auto tried = [&] { return dev.counters().logins_refused; };
    mgr->LoginDevice(5);
    ASSERT_TRUE(wait_state(5, NET_CU_EVENT_LOGIN_REFUSED));
    EXPECT_TRUE(wait_message(grid, {WM_DEVICE_LOGIN_REFUSED, 5, NET_CU_EVENT_LOGIN_REFUSED}));
    EXPECT_EQ(rec->LoginHandle, 0u);
    EXPECT_EQ(rec->LoginStarted, 0);
    EXPECT_EQ(rec->Online, 0);
    EXPECT_EQ(calls.count("Refused 5"), 1u);
    // Three seconds on purpose: a try the library made of itself would have come.
    std::this_thread::sleep_for(3s);
    pump();
    EXPECT_EQ(tried(), 1);

    int tries = 1;
    for (int64_t delay :
         {60'000, 120'000, 240'000, 480'000, 960'000, 1'920'000, 3'600'000, 3'600'000}) {
        SCOPED_TRACE(delay);
        EXPECT_EQ(RefusedLoginRetryMs(tries), delay);
        now += delay - 1;
        mgr->RetryRefusedLogins();
        EXPECT_EQ(rec->LoginStarted, 0) << "tried too early";
        now += 1;
        mgr->RetryRefusedLogins();
        EXPECT_EQ(rec->LoginStarted, 1);
        ASSERT_TRUE(wait_state(5, NET_CU_EVENT_LOGIN_REFUSED));
        EXPECT_EQ(tried(), ++tries);
        EXPECT_EQ(rec->LoginHandle, 0u);
    }
    EXPECT_EQ(refused_rows(), 1u) << "told once";

    // The operator's log-in: at once, the pace afresh, told again.
    mgr->LoginDevice(5);
    ASSERT_TRUE(wait_state(5, NET_CU_EVENT_LOGIN_REFUSED));
    EXPECT_EQ(tried(), ++tries);
    EXPECT_TRUE(wait_count(grid, WM_DEVICE_LOGIN_REFUSED, 2));
    EXPECT_EQ(rec->LoginRetryAt, now + 60'000);
    // An edit that leaves the log-in values as they are: at once too.
    auto wrong = mgrtest::device_data(5, dev.port(), "wrong");
    wrong.ServerName = "renamed";
    ASSERT_TRUE(mgr->ModifyDevice(wrong));
    ASSERT_TRUE(wait_state(5, NET_CU_EVENT_LOGIN_REFUSED));
    EXPECT_EQ(tried(), ++tries);
    // The right password: logged in, no longer refused, nothing more to try.
    ASSERT_TRUE(mgr->ModifyDevice(mgrtest::device_data(5, dev.port())));
    ASSERT_TRUE(wait_state(5, NET_CU_EVENT_LOGGED_IN));
    EXPECT_EQ(rec->Online, 1);
    EXPECT_EQ(rec->LoginRefusals, 0);
    EXPECT_EQ(rec->LoginRetryAt, 0);
    EXPECT_GE(calls.count("NotRefused 5"), 1u);
    now += 10 * 3'600'000;
    const NET_CU_HANDLE handle = rec->LoginHandle;
    mgr->RetryRefusedLogins();
    EXPECT_EQ(rec->LoginHandle, handle);

    // Refused again, then logged out by the operator: no further try.
    ASSERT_TRUE(mgr->ModifyDevice(wrong));
    ASSERT_TRUE(wait_state(5, NET_CU_EVENT_LOGIN_REFUSED));
    ASSERT_NE(rec->LoginRetryAt, 0);
    mgr->LogoutDevice(5);
    EXPECT_EQ(rec->LoginRetryAt, 0);
    const int before = tried();
    now += 10 * 3'600'000;
    mgr->RetryRefusedLogins();
    EXPECT_EQ(rec->LoginStarted, 0);
    EXPECT_EQ(tried(), before);
}

// The library takes 15 password characters: a longer password is refused
// here, never cut (a cut one would log in with a password nobody gave).
class LongPasswordTest : public ManagerTest {
protected:
    LongPasswordTest() : ManagerTest(devsim::Config{{{"admin", "abcdefghijklmno"}}, 4}) {}
};

TEST_F(LongPasswordTest, PasswordLongerThanFifteenIsRefusedBeforeTheLogIn) {
    _SERVER_INFO__* rec = add(6, "abcdefghijklmnoX");
    mgr->LoginDevice(6);
    ASSERT_TRUE(wait_state(6, NET_CU_EVENT_LOGIN_REFUSED, 3000));
    EXPECT_EQ(rec->LoginHandle, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pump();
    EXPECT_EQ(rec->Online, 0);
    EXPECT_EQ(dev.counters().logins_ok, 0);
    // Fifteen characters reach the device whole.
    _SERVER_INFO__* ok = add(16, "abcdefghijklmno");
    mgr->LoginDevice(16);
    ASSERT_TRUE(wait_state(16, NET_CU_EVENT_LOGGED_IN));
    EXPECT_EQ(ok->Online, 1);
}

// A protocol the library does not serve starts no log-in: reported as a
// failed log-in, never left as requested.
TEST_F(ManagerTest, LogInTheLibraryCannotStartIsAFailure) {
    auto d = mgrtest::device_data(17, dev.port());
    d.ProtocolType = 9;
    _SERVER_INFO__* rec = mgr->AddDevice(d);
    mgr->LoginDevice(17);
    ASSERT_TRUE(wait_state(17, 4, 3000));
    EXPECT_EQ(rec->LoginHandle, 0u);
    EXPECT_EQ(rec->LoginStarted, 0);
    EXPECT_TRUE(wait_message(grid, {WM_DEVICE_LOGIN_FAILED, 17, 4}));
}

TEST_F(ManagerTest, PushedAlarmsAreQueuedWithTheirDevice) {
    add(8);
    mgr->LoginDevice(8);
    ASSERT_TRUE(wait_state(8, NET_CU_EVENT_LOGGED_IN));
    _alarm_info_t body{};
    body.Channel = 2;
    body.AlarmType = 0;
    body.AlarmSubType = 3;
    body.Time = 1700000000;
    std::list<_alarm_info_t> got;
    for (int i = 0; i < 100 && got.empty(); ++i) {
        dev.push(1012, &body, 84);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        got = TakeQueuedAlarms();
    }
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front().DevID, 8);
    EXPECT_EQ(got.front().Channel, 2);
    EXPECT_EQ(got.front().AlarmSubType, 3);
    EXPECT_EQ(got.front().Time, 1700000000u);
}

TEST(ManagerCallbacks, AlarmWithoutDeviceIsQueuedWithDeviceZero) {
    TakeQueuedAlarms();
    uint8_t record[84] = {7};
    CLocalDeviceObjMgr::AlarmCallback(record, nullptr);
    auto got = TakeQueuedAlarms();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got.front().DevID, 0);
    EXPECT_EQ(got.front().Channel, 7);
}

// The library tells of the alarms it dropped on its own threads, while the full queue turns
// alarms away on others and the worker takes the count: every loss is counted once. The count
// is the queue's, under its lock (under the thread sanitizer a count without it is reported;
// in a plain build increments get lost).
TEST(ManagerCallbacks, DropsToldOnSeveralThreadsAreAllCounted) {
    TakeQueuedAlarms();
    uint8_t record[84] = {1};
    for (size_t i = 0; i < kMaxQueuedAlarms; ++i)
        CLocalDeviceObjMgr::AlarmCallback(record, nullptr);
    constexpr int kEach = 20000;
    std::atomic<int> ready{0};
    auto together = [&] {
        ++ready;
        while (ready.load() < 3) std::this_thread::yield();
    };
    std::thread library([&] {
        together();
        for (int i = 0; i < kEach; ++i)
            CLocalDeviceObjMgr::LoginStateCallback(NET_CU_EVENT_ALARM_DROPPED,
                                                   CLocalDeviceObjMgr::DeviceUser(0));
    });
    std::thread device([&] {
        together();
        for (int i = 0; i < kEach; ++i) CLocalDeviceObjMgr::AlarmCallback(record, nullptr);
    });
    uint64_t counted = 0;
    together();
    for (int i = 0; i < 200; ++i) {
        uint64_t d = 0;
        TakeQueuedAlarms(0, &d);
        counted += d;
    }
    library.join();
    device.join();
    uint64_t rest = 0;
    EXPECT_EQ(TakeQueuedAlarms(SIZE_MAX, &rest).size(), kMaxQueuedAlarms);
    EXPECT_EQ(counted + rest, uint64_t(2 * kEach));
}

// The state message names the device by id: a message still queued when its
// device goes is dropped, not acted on.
TEST_F(ManagerTest, StateMessageOfARemovedDeviceIsDropped) {
    add(9);
    mgr->LoginDevice(9);
    ASSERT_TRUE(tree->wait_messages(1, 10000));
    auto msgs = of(tree, WM_DEVICE_LOGIN_STATE);
    ASSERT_FALSE(msgs.empty());
    EXPECT_EQ(msgs[0].lparam, 9);
    EXPECT_EQ(msgs[0].wparam, uintptr_t(NET_CU_EVENT_LOGGED_IN));
    ASSERT_TRUE(mgr->RemoveDevice(9));
    EXPECT_EQ(mgr->FindDevice(9), nullptr);
    size_t before = grid->messages().size();
    pump();  // the queued 101 finds no record
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(grid->messages().size(), before);
}

TEST_F(ManagerTest, RightsGuardDeletingAddressingAndParameters) {
    add(11);
    mgr->LoginDevice(11);
    ASSERT_TRUE(wait_state(11, NET_CU_EVENT_LOGGED_IN));
    uint32_t record[4] = {1, 2, 3, 4};
    auto moved = mgrtest::device_data(11, dev.port());
    moved.DevIP = "127.0.0.2";
    struct {
        uint32_t rights;
        bool allowed;
    } cases[] = {
        {0, false}, {RightBit(kRightConfigure), false}, {RightBit(kRightDeviceManage), true}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.rights);
        mgr->SetUserRights({c.rights});
        ASSERT_NE(mgr->FindDevice(11), nullptr);
        EXPECT_EQ(mgr->ModifyDevice(moved), c.allowed);
        EXPECT_STREQ(mgr->FindDevice(11)->DevIP, c.allowed ? "127.0.0.2" : "127.0.0.1");
        if (!c.allowed) {
            EXPECT_FALSE(mgr->RemoveAllDevices());
        }
        EXPECT_EQ(mgr->DeleteAreas({1}), c.allowed);
        EXPECT_EQ(mgr->FindDevice(11) == nullptr, c.allowed);
    }
    // Parameters: only with their own right.
    add(12);
    mgr->LoginDevice(12);
    ASSERT_TRUE(wait_state(12, NET_CU_EVENT_LOGGED_IN));
    dev.set_param(40, 0, {});
    mgr->SetUserRights({RightBit(kRightDeviceManage)});
    EXPECT_FALSE(mgr->SetDeviceParam(12, 0, 40, record, sizeof record));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(dev.param(40, 0).empty());
    mgr->SetUserRights({RightBit(kRightConfigure)});
    EXPECT_TRUE(mgr->SetDeviceParam(12, 0, 40, record, sizeof record));
    EXPECT_TRUE(base::testing::wait_until([&] { return !dev.param(40, 0).empty(); }));
    mgr->SetUserRights({});
    EXPECT_FALSE(mgr->RemoveDevice(12));
    EXPECT_NE(mgr->FindDevice(12), nullptr);
}

TEST_F(ManagerTest, EditingLogInValuesLogsInAgainAndNameOnlyDoesNot) {
    add(13);
    mgr->LoginDevice(13);
    ASSERT_TRUE(wait_state(13, NET_CU_EVENT_LOGGED_IN));
    struct {
        const char* what;
        void (*edit)(DeviceData&);
        bool relogin;
    } cases[] = {
        {"name", [](DeviceData& d) { d.ServerName = "renamed"; }, false},
        {"area", [](DeviceData& d) { d.AreaID = 2; }, false},
        {"password", [](DeviceData& d) { d.LoginPsw = "other"; }, true},
        {"user", [](DeviceData& d) { d.LoginName = "someone"; }, true},
        {"address", [](DeviceData& d) { d.DevIP = "127.0.0.3"; }, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto d = mgrtest::device_data(13, dev.port());
        NET_CU_HANDLE before = mgr->FindDevice(13)->LoginHandle;
        c.edit(d);
        ASSERT_TRUE(mgr->ModifyDevice(d));
        EXPECT_EQ(mgr->FindDevice(13)->LoginHandle != before, c.relogin);
        // Back to the values that log in.
        ASSERT_TRUE(mgr->ModifyDevice(mgrtest::device_data(13, dev.port())));
    }
    EXPECT_EQ(calls.count("ModifyDevice 13"), 10u);
}

TEST_F(ManagerTest, ADeviceMovedToAWrongPortIsShownOfflineAndStartsNoStream) {
    add(15);
    mgr->LoginDevice(15);
    ASSERT_TRUE(wait_state(15, NET_CU_EVENT_LOGGED_IN));
    EXPECT_EQ(mgr->FindDevice(15)->Online, 1);
    // A port where nothing listens: the device logs in again and is offline
    // meanwhile, for the tree and the panes alike.
    auto d = mgrtest::device_data(15, 1);
    ASSERT_TRUE(mgr->ModifyDevice(d));
    ASSERT_TRUE(wait_state(15, NET_CU_EVENT_CONNECTION_LOST));
    EXPECT_EQ(mgr->FindDevice(15)->Online, 0);
    EXPECT_TRUE(wait_message(grid, {WM_DEVICE_OFFLINE, 15, 0}));
    EXPECT_TRUE(wait_message(tree, {WM_DEVICE_OFFLINE, 15, 0}));
}

TEST_F(ManagerTest, PtzCommandGoesToTheDeviceOnlyWhileLoggedIn) {
    // The clock set after a log-in goes out on its own worker, at no fixed
    // time: it is off here so that only the PTZ traffic is counted.
    DeviceMgrSettings s;
    s.UpdateDeviceTime = false;
    mgr->SetSettings(s);
    add(14);
    PtzTarget t;
    t.DevID = 14;
    t.ChannelID = 1402;
    t.Command.Action = 10;
    t.Command.Speed = 5;
    int before = dev.counters().requests;
    mgr->PtzControl(t);  // not logged in: nothing is sent
    mgr->LoginDevice(14);
    ASSERT_TRUE(wait_state(14, NET_CU_EVENT_LOGGED_IN));
    ASSERT_TRUE(round_trip(14));  // what the log-in sent is counted
    before = dev.counters().requests;
    EXPECT_EQ(mgr->PtzControl(t), 1);
    t.ChannelID = 9999;  // no such channel
    EXPECT_EQ(mgr->PtzControl(t), 0);
    ASSERT_TRUE(base::testing::wait_until([&] { return mgr->PtzIdle(); }));
    ASSERT_TRUE(round_trip(14));
    EXPECT_EQ(dev.counters().requests - before, 2) << "the command and the read";
}

// The caller never waits for a device's PTZ answer: commands are queued per
// device, reach the library in the order given, and a device that holds its
// answer holds up no other device's commands.
TEST_F(ManagerTest, PtzCommandsQueuePerDeviceInTheirOrder) {
    for (int id : {14, 15}) {
        add(id);
        mgr->LoginDevice(id);
        ASSERT_TRUE(wait_state(id, NET_CU_EVENT_LOGGED_IN));
    }
    const NET_CU_HANDLE slow = mgr->FindDevice(14)->LoginHandle;
    std::mutex m;
    std::condition_variable cv;
    bool answer = false;
    int held = 0;
    std::atomic<int> slow_sent{0}, other_sent{0};
    std::vector<std::tuple<NET_CU_HANDLE, uint32_t, uint32_t>> seen;  // handle, action, flag
    // However the test ends, the held command is answered and every command has
    // run before what they use goes.
    struct Release {
        std::function<void()> run;
        ~Release() { run(); }
    } release{[&] {
        {
            std::lock_guard<std::mutex> l(m);
            answer = true;
        }
        cv.notify_all();
        base::testing::wait_until([&] { return mgr->PtzIdle(); });
    }};
    mgr->ptz_call = [&](NET_CU_HANDLE h, int, _NET_DEV_PTZ_CTRL* c) {
        std::unique_lock<std::mutex> l(m);
        seen.emplace_back(h, c->Action, c->Flag);
        if (h == slow) {
            // A device that keeps its answer (bounded, so a caller that waited for it ends).
            ++held;
            cv.wait_for(l, 20s, [&] { return answer; });
            --held;
        }
        return 1;
    };
    auto command = [&](int dev_id, uint32_t action, uint32_t flag, PtzSent sent = nullptr) {
        PtzTarget t;
        t.DevID = dev_id;
        t.ChannelID = dev_id * 100 + 1;
        t.Command.Action = action;
        t.Command.Flag = flag;
        return mgr->PtzControl(t, std::move(sent));
    };
    auto locked = [&](auto f) {
        std::lock_guard<std::mutex> l(m);
        return f();
    };
    ASSERT_EQ(command(14, 4, 1), 1);
    // Returned while the device still holds the move's answer.
    ASSERT_TRUE(base::testing::wait_until([&] { return locked([&] { return held == 1; }); }));
    ASSERT_EQ(command(14, 0, 0), 1);
    ASSERT_EQ(command(14, 2, 1), 1);
    ASSERT_EQ(command(14, 0, 0, [&](bool ok) { slow_sent = ok ? 1 : -1; }), 1);
    ASSERT_EQ(command(15, 3, 1, [&](bool ok) { other_sent = ok ? 1 : -1; }), 1);
    ASSERT_TRUE(base::testing::wait_until([&] { return other_sent != 0; }));
    EXPECT_EQ(other_sent, 1);
    EXPECT_EQ(locked([&] { return held; }), 1);
    EXPECT_EQ(locked([&] { return seen.size(); }), 2u) << "the held move and the other device's";
    release.run();  // the device answers
    ASSERT_TRUE(mgr->PtzIdle());
    EXPECT_EQ(slow_sent, 1);
    std::vector<std::pair<uint32_t, uint32_t>> order;
    for (const auto& [h, action, flag] : seen)
        if (h == slow) order.emplace_back(action, flag);
    const std::vector<std::pair<uint32_t, uint32_t>> want = {{4, 1}, {0, 0}, {2, 1}, {0, 0}};
    EXPECT_EQ(order, want);
}

TEST_F(ManagerTest, RemovingADeviceClosesItsPanesAndPlaybackBeforeTheRecordGoes) {
    add(15);
    mgr->FindChannel(1502)->PlaybackWndIndex = 3;
    mgr->LoginDevice(15);
    ASSERT_TRUE(wait_state(15, NET_CU_EVENT_LOGGED_IN));
    ASSERT_TRUE(mgr->RemoveDevice(15));
    std::vector<std::string> want = {"CloseVideo 1501", "CloseVideo 1502", "CloseVideo 1503",
                                     "CloseVideo 1504", "StopPlay 3",      "StopDownload 3",
                                     "DeleteDevice 15"};
    EXPECT_EQ(calls.log, want);
    EXPECT_EQ(mgr->FindChannel(1501), nullptr);
    EXPECT_EQ(mgr->FindDevice(15), nullptr);
}

}  // namespace

namespace {

// Every observer call is made with no manager lock held: another thread can
// use the lists while the observer runs (as a panel's worker might).
struct LockProbe : mgrtest::Calls {
    int blocked = 0;
    std::vector<std::thread> waiting;  // probes that found a lock held; joined at the end
    ~LockProbe() override {
        for (auto& t : waiting) t.join();
    }
    void probe() {
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::thread other([this, done] {
            mgr->FindDevice(1);
            mgr->FindChannel(101);
            *done = true;
        });
        for (int i = 0; i < 200 && !*done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (*done) {
            other.join();
        } else {
            ++blocked;
            waiting.push_back(std::move(other));
        }
    }
    void DeleteDeviceItem(int32_t id) override { probe(), Calls::DeleteDeviceItem(id); }
    void ModifyDeviceItem(const DeviceData& d) override { probe(), Calls::ModifyDeviceItem(d); }
    void ModifyChannelItem(const ChannelData& c) override { probe(), Calls::ModifyChannelItem(c); }
    void DeleteChannelItem(int32_t id) override { probe(), Calls::DeleteChannelItem(id); }
    void SetChannelIcon(int32_t id, int p) override { probe(), Calls::SetChannelIcon(id, p); }
    void RebuildTree() override { probe(), Calls::RebuildTree(); }
    void CloseVideoOfChannel(int32_t id) override { probe(), Calls::CloseVideoOfChannel(id); }
    void StopPlayOfWnd(int32_t w) override { probe(), Calls::StopPlayOfWnd(w); }
};

TEST_F(ManagerTest, ObserversRunWithoutTheManagersLocks) {
    LockProbe probe;
    probe.mgr = mgr.get();
    mgr->SetDevTreeDlg(&probe);
    mgr->SetVideoMngDlg(&probe);
    mgr->SetPlayBackMngDlg(&probe);
    add(1);
    add(2);
    mgr->FindChannel(201)->PlaybackWndIndex = 0;
    mgr->LoginDevice(1);
    mgr->LoginDevice(2);
    ASSERT_TRUE(wait_state(1, NET_CU_EVENT_LOGGED_IN));
    ASSERT_TRUE(wait_state(2, NET_CU_EVENT_LOGGED_IN));
    mgr->ModifyDevice(mgrtest::device_data(1, dev.port()));
    mgr->ModifyChannel(mgrtest::channel_data(1, 2));
    mgr->RemoveChannel(103);
    mgr->RemoveDevice(2);
    mgr->RemoveAllDevices();
    EXPECT_EQ(probe.blocked, 0);
    EXPECT_GE(probe.log.size(), 8u);
    EXPECT_EQ(probe.count("Rebuild 0"), 1u);
    EXPECT_EQ(probe.count("StopPlay 0"), 1u);
    mgr->SetDevTreeDlg(&calls);
    mgr->SetVideoMngDlg(&calls);
    mgr->SetPlayBackMngDlg(&calls);
}

}  // namespace

namespace {

// What each library callback posts, and to which window.
TEST_F(ManagerTest, CallbacksPostByCodeToTheirWindows) {
    struct {
        int code;
        uint32_t msg;  // 0: nothing
        bool tree, grid;
    } cases[] = {
        {NET_CU_STREAM_OPENED, WM_STREAM_STARTED, true, true},
        {NET_CU_STREAM_CLOSED, WM_STREAM_STOPPED, true, true},
        {NET_CU_STREAM_ERROR, WM_STREAM_ERROR, true, true},
        {NET_CU_STREAM_OPEN_FAILED, WM_STREAM_ERROR, true, true},  // the pane must not wait
        // A file's end says how it ended above the channel (FileEndParam).
        {NET_CU_STREAM_SNAPSHOT, WM_SNAPSHOT_DONE, false, true},
        {NET_CU_STREAM_RECORD_CLOSED, WM_RECORD_DONE, false, true},
        // Why a file could not be written goes with its end, not as a message of its own.
        {NET_CU_WRITE_FAILED, 0, false, false},
        {NET_CU_STREAM_NO_MEDIA, WM_STREAM_NO_MEDIA, false, true},  // the stream stays started
        {205, 0, false, false},
        {207, 0, false, false},
    };
    int channel = 5000;
    for (auto& c : cases) {
        SCOPED_TRACE(c.code);
        ++channel;
        CLocalDeviceObjMgr::StreamEventCallback(CLocalDeviceObjMgr::ChannelUser(77, channel),
                                                c.code, 0);
        // Markers after it: a window takes its messages in order, each window on its own.
        CLocalDeviceObjMgr::LoginStateCallback(-1, nullptr);
        const window::Message marker{0x7FFE, 0, channel};  // a code no message of ours has
        ASSERT_TRUE(window::post(grid->handle(), marker.msg, marker.wparam, marker.lparam));
        ASSERT_TRUE(wait_count(tree, WM_DEVICE_LOGIN_STATE, size_t(channel - 5000)));
        ASSERT_TRUE(wait_message(grid, marker));
        window::Message want{c.msg, 77, channel};
        // The snapshot's argument 0 is a picture saved; the recording's, no file written.
        if (c.msg == WM_SNAPSHOT_DONE) want.lparam = FileEndParam(channel, {true, 0});
        if (c.msg == WM_RECORD_DONE) want.lparam = FileEndParam(channel, {false, 0});
        auto has = [&](auto& w) {
            auto all = w->messages();
            return std::find(all.begin(), all.end(), want) != all.end();
        };
        EXPECT_EQ(has(tree), c.tree);
        EXPECT_EQ(has(grid), c.grid);
        if (c.msg == 0) {
            auto all = grid->messages();
            EXPECT_TRUE(std::none_of(all.begin(), all.end(), [&](const window::Message& m) {
                return int32_t(m.lparam) == channel && m.msg != marker.msg;
            }));
        }
    }
    // The reason reported right before a file's end, on the same thread, goes with that end.
    for (const auto& [end, msg, argument, written] :
         {std::tuple{NET_CU_STREAM_RECORD_CLOSED, WM_RECORD_DONE, 1, true},
          std::tuple{NET_CU_STREAM_SNAPSHOT, WM_SNAPSHOT_DONE, ENOSPC, false}}) {
        SCOPED_TRACE(end);
        ++channel;
        void* user = CLocalDeviceObjMgr::ChannelUser(77, channel);
        CLocalDeviceObjMgr::StreamEventCallback(user, NET_CU_WRITE_FAILED, ENOSPC);
        CLocalDeviceObjMgr::StreamEventCallback(user, end, argument);
        // The next end owes it nothing.
        CLocalDeviceObjMgr::StreamEventCallback(user, end, argument);
        const window::Message with{msg, 77, FileEndParam(channel, {written, ENOSPC})};
        const window::Message without{msg, 77, FileEndParam(channel, {written, 0})};
        ASSERT_TRUE(wait_message(grid, without));
        auto all = grid->messages();
        const auto first = std::find(all.begin(), all.end(), with);
        ASSERT_NE(first, all.end());
        EXPECT_EQ(std::find(all.begin(), all.end(), without) - first, 1);
        const FileEnd told = FileEndOf(first->lparam);
        EXPECT_EQ(told.error, ENOSPC);
        EXPECT_EQ(told.written, written);
        EXPECT_EQ(int32_t(first->lparam), channel);
    }
    size_t tree_before = tree->messages().size();
    // State codes: the low 16 bits, with the device id.
    CLocalDeviceObjMgr::LoginStateCallback(0x10000 + NET_CU_EVENT_LOGGED_IN,
                                           CLocalDeviceObjMgr::DeviceUser(42));
    EXPECT_TRUE(wait_message(tree, {WM_DEVICE_LOGIN_STATE, NET_CU_EVENT_LOGGED_IN, 42}));
    EXPECT_EQ(tree->messages().size(), tree_before + 1);
}

// Log-in failures 4 to 7 and refusals go to the grid with their code.
TEST_F(ManagerTest, LogInFailuresReachTheGridWithTheirCode) {
    add(30)->LoginStarted = 1;  // a log-in under way: a refusal of it is told
    for (int code : {4, 5, 6, 7, int(NET_CU_EVENT_LOGIN_REFUSED)}) {
        SCOPED_TRACE(code);
        mgr->HandleLoginState(30, code);
        uint32_t msg =
            code == NET_CU_EVENT_LOGIN_REFUSED ? WM_DEVICE_LOGIN_REFUSED : WM_DEVICE_LOGIN_FAILED;
        EXPECT_TRUE(wait_message(grid, {msg, 30, code}));
    }
    mgr->HandleLoginState(30, 42);  // any other code: nothing
    mgr->HandleLoginState(31, 4);   // no such device: nothing
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(grid->messages().size(), 5u);
    EXPECT_TRUE(tree->messages().empty());
}

// The answers of the talk worker that reached the tree window: number and result.
std::vector<std::pair<uint32_t, int>> talk_answers(
    const std::shared_ptr<window::RecordingWindow>& tree) {
    std::vector<std::pair<uint32_t, int>> out;
    for (const window::Message& m : tree->messages())
        if (m.msg == WM_DEVICE_TALK_STARTED) out.emplace_back(uint32_t(m.wparam), int(m.lparam));
    return out;
}

// What a device goes through that ends its talk, besides a stop: its log-out, removal, new
// log-in values and loss.
struct TalkEnd {
    const char* what;
    std::function<void(CLocalDeviceObjMgr&, int)> op;
};
std::vector<TalkEnd> DeviceEndsOfTalk(uint16_t port) {
    return {
        {"log-out", [](CLocalDeviceObjMgr& m, int id) { m.LogoutDevice(id); }},
        {"removal", [](CLocalDeviceObjMgr& m, int id) { EXPECT_TRUE(m.RemoveDevice(id)); }},
        {"log-in values",
         [port](CLocalDeviceObjMgr& m, int id) {
             DeviceData d = mgrtest::device_data(id, port);
             d.LoginPsw = "changed";
             EXPECT_TRUE(m.ModifyDevice(d));
         }},
        {"loss", [](CLocalDeviceObjMgr& m,
                    int id) { m.HandleLoginState(id, NET_CU_EVENT_CONNECTION_LOST); }},
    };
}

// Device 31 logged in, with the device's data side, where its talks go.
class TalkTest : public ManagerTest {
protected:
    void SetUp() override {
        ManagerTest::SetUp();
        ASSERT_GT(data.start(), 0);
        set_media_port(data.port());  // the device names its data side by its media port
        add(31);
        mgr->LoginDevice(31);
        ASSERT_TRUE(wait_state(31, NET_CU_EVENT_LOGGED_IN));
    }
    void TearDown() override {
        ManagerTest::TearDown();
        data.stop();
    }
    // Device `id` logged in (added first unless it is 31), its talk started and running.
    void TalkOf(int id) {
        if (id != 31) {
            add(id);
            mgr->LoginDevice(id);
            ASSERT_TRUE(wait_state(id, NET_CU_EVENT_LOGGED_IN));
        }
        const size_t answers = talk_answers(tree).size();
        ASSERT_EQ(mgr->StartDualTalk(id), 1);
        ASSERT_TRUE(
            base::testing::wait_until([&] { return talk_answers(tree).size() == answers + 1; }));
        const auto [number, result] = talk_answers(tree).back();
        ASSERT_EQ(mgr->HandleTalkStarted(number, result), TalkStart::Running);
        ASSERT_TRUE(base::testing::wait_until([&] { return data.talks_open() == 1; }));
    }
    devsim::DataServer data;
};

// Talk through the manager reaches the device's data side in blocks of one
// channel; one talk at a time, and only the talking device's stop ends it.
TEST_F(TalkTest, TalkReachesTheDeviceAndEndsWithItsDevice) {
    EXPECT_EQ(mgr->StartDualTalk(31), 1);
    EXPECT_EQ(mgr->TalkingDevice(), 31);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (data.talk_block_sizes().size() < 10 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto sizes = data.talk_block_sizes();
    ASSERT_GE(sizes.size(), 10u);
    for (uint32_t s : sizes) EXPECT_EQ(s, 160u);  // 20 ms of 8 kHz mono, G.711
    mgr->StopDualTalkOfDevice(32);
    EXPECT_EQ(mgr->TalkingDevice(), 31);
    mgr->StopDualTalkOfDevice(31);
    EXPECT_EQ(mgr->TalkingDevice(), 0);
    ASSERT_TRUE(base::testing::wait_until([&] { return mgr->TalkIdle(); }));  // the stop ran
    const size_t heard = data.talk_received().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(data.talk_received().size(), heard);
}

// Only the talking device's log-out, removal, new log-in values or loss end the talk;
// those of another device leave it running.
TEST_F(TalkTest, OnlyTheTalkingDevicesLogOutRemovalOrLossEndsTheTalk) {
    int other = 40;
    for (const TalkEnd& row : DeviceEndsOfTalk(dev.port()))
        for (const bool talking : {false, true}) {
            SCOPED_TRACE(std::string(row.what) +
                         (talking ? " of the talking device" : " of another"));
            // The talking device, and another one that is logged in as well.
            const int talker = talking ? ++other : 31;
            const int target = talking ? talker : ++other;
            if (!talking) {
                add(target);
                mgr->LoginDevice(target);
                ASSERT_TRUE(wait_state(target, NET_CU_EVENT_LOGGED_IN));
            }
            ASSERT_NO_FATAL_FAILURE(TalkOf(talker));
            row.op(*mgr, target);
            if (talking) {
                EXPECT_EQ(mgr->TalkingDevice(), 0);
                EXPECT_TRUE(base::testing::wait_until([&] { return data.talks_open() == 0; }));
            } else {
                EXPECT_EQ(mgr->TalkingDevice(), talker);
                // Still heard at the device after the other device's operation.
                const size_t heard = data.talk_received().size();
                EXPECT_TRUE(base::testing::wait_until(
                    [&] { return data.talk_received().size() > heard + 4; }));
                EXPECT_EQ(data.talks_open(), 1);
                mgr->StopDualTalk();
                ASSERT_TRUE(base::testing::wait_until([&] { return data.talks_open() == 0; }));
            }
        }
}

// The start, which asks the device and opens the microphone, runs on the talk worker:
// the caller's thread is back at once while the start is held, and a stop meanwhile ends
// the talk that start then makes (its late answer changes nothing).
TEST_F(TalkTest, TalkStartsOffTheCallersThreadAndAStopMeanwhileEndsIt) {
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, open = false;
    std::atomic<bool> session_seen{false};
    mgr->talk_start_call = [&](NET_CU_HANDLE device) {
        {
            std::unique_lock<std::mutex> l(m);
            entered = true;
            cv.notify_all();
            cv.wait_for(l, 60s, [&] { return open; });
        }
        const auto t = CLocalDeviceObjMgr::StartTalkOfLibrary(device);
        // The talk's session is open at the device before the manager decides.
        session_seen = base::testing::wait_until([&] { return data.talks_open() == 1; });
        return t;
    };
    EXPECT_EQ(mgr->StartDualTalk(31), 1);
    {
        std::unique_lock<std::mutex> l(m);
        ASSERT_TRUE(cv.wait_for(l, 20s, [&] { return entered; }));
    }
    // Returned while the start waits: asked for, not yet answered.
    EXPECT_EQ(mgr->TalkingDevice(), 31);
    EXPECT_FALSE(mgr->TalkIdle());
    EXPECT_TRUE(talk_answers(tree).empty());
    mgr->StopDualTalk();
    EXPECT_EQ(mgr->TalkingDevice(), 0);
    {
        std::lock_guard<std::mutex> l(m);
        open = true;
        cv.notify_all();
    }
    ASSERT_TRUE(base::testing::wait_until([&] { return talk_answers(tree).size() == 1; }));
    EXPECT_TRUE(session_seen);
    // The worker stopped what it started: the device's session closes.
    EXPECT_TRUE(base::testing::wait_until([&] { return data.talks_open() == 0; }))
        << data.talks_open();
    const auto [number, result] = talk_answers(tree)[0];
    EXPECT_EQ(result, 0);
    EXPECT_EQ(mgr->HandleTalkStarted(number, result), TalkStart::Stale);
    EXPECT_EQ(mgr->TalkingDevice(), 0);
}

// The library's talk stop may wait for the device (a Vyr talk's session closing while the
// device holds it): every way the GUI thread ends a talk returns while that stop is held, the
// talk reads ended at once, and the stop runs on the talk worker; a talk started meanwhile
// starts only after it.
TEST_F(TalkTest, ATalkStopThatWaitsForTheDeviceHoldsNoCaller) {
    std::vector<TalkEnd> rows = {
        {"the menu's stop", [](CLocalDeviceObjMgr& m, int) { m.StopDualTalk(); }},
        {"a pane's sound", [](CLocalDeviceObjMgr& m, int id) { m.OpenSound(id, id * 100 + 1); }},
    };
    for (TalkEnd& end : DeviceEndsOfTalk(dev.port())) rows.push_back(std::move(end));
    std::mutex order_lock;
    std::vector<std::string> order;      // the library's talk starts and stops, as made
    std::vector<NET_CU_HANDLE> started;  // order_lock
    mgr->talk_start_call = [&](NET_CU_HANDLE device) {
        const auto t = CLocalDeviceObjMgr::StartTalkOfLibrary(device);
        std::lock_guard<std::mutex> l(order_lock);
        order.push_back("start");
        started.push_back(t.handle);
        return t;
    };
    std::vector<Gate> gates(rows.size());
    std::atomic<NET_CU_HANDLE> held{0};
    std::atomic<Gate*> gate{nullptr};
    mgr->talk_stop_call = [&](NET_CU_HANDLE h) {
        if (h == held) gate.load()->pass();
        {
            std::lock_guard<std::mutex> l(order_lock);
            order.push_back("stop " + std::to_string(h));
        }
        return NET_CU_STOP_DUALTALK(h);
    };
    int id = 40;
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].what);
        ASSERT_NO_FATAL_FAILURE(TalkOf(++id));
        {
            std::lock_guard<std::mutex> l(order_lock);
            ASSERT_EQ(started.size(), 1u);
            held = started[0];
            order.clear();
        }
        gate = &gates[i];
        auto caller = std::async(std::launch::async, [&] { rows[i].op(*mgr, id); });
        const bool returned = caller.wait_for(20s) == std::future_status::ready;
        const bool entered = gates[i].wait_entered();
        if (!returned) gates[i].release();
        caller.wait();
        EXPECT_TRUE(returned) << "the caller waited for the library's talk stop";
        EXPECT_TRUE(entered) << "the library's stop was not made";
        EXPECT_EQ(mgr->TalkingDevice(), 0);
        EXPECT_FALSE(mgr->TalkIdle());
        // A talk asked for now (of device 31) starts only after the stop under way.
        ASSERT_EQ(mgr->StartDualTalk(31), 1);
        gates[i].release();
        ASSERT_TRUE(base::testing::wait_until([&] { return mgr->TalkIdle(); }));
        {
            std::lock_guard<std::mutex> l(order_lock);
            const std::vector<std::string> want = {"stop " + std::to_string(held), "start"};
            EXPECT_EQ(order, want);
        }
        mgr->StopDualTalk();
        ASSERT_TRUE(base::testing::wait_until([&] { return mgr->TalkIdle(); }));
        EXPECT_TRUE(base::testing::wait_until([&] { return data.talks_open() == 0; }));
        std::lock_guard<std::mutex> l(order_lock);
        started.clear();
    }
}

// Without a sound card the start's answer names the microphone; the talk is no longer
// asked for, and the device was asked for nothing.
TEST_F(TalkTest, TalkWithoutAMicrophoneIsAFailureOfItsOwn) {
    audiotest::NoSoundCard no_card;
    ASSERT_TRUE(no_card.ok());
    EXPECT_EQ(mgr->StartDualTalk(31), 1);
    ASSERT_TRUE(base::testing::wait_until([&] { return talk_answers(tree).size() == 1; }));
    const auto [number, result] = talk_answers(tree)[0];
    EXPECT_EQ(result, NET_CU_ERR_NO_MICROPHONE);
    EXPECT_EQ(mgr->TalkingDevice(), 31);  // until the GUI thread takes the answer
    EXPECT_EQ(mgr->HandleTalkStarted(number, result), TalkStart::NoMicrophone);
    EXPECT_EQ(mgr->TalkingDevice(), 0);
    EXPECT_EQ(mgr->HandleTalkStarted(number, result), TalkStart::Stale);  // taken once
    EXPECT_EQ(data.talks_open(), 0);
    EXPECT_TRUE(data.talk_received().empty());
}

}  // namespace
