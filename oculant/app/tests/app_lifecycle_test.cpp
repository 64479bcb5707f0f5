/*
 * Checks the order of steps AppLifecycle takes at start and shutdown, using a host that only
 * records its calls and returns preset answers. A test sets switches on the host or rows in its
 * fake store, runs Start and usually Shutdown, then compares the call list, exit code, rights or
 * error text. Shutdown is given a start result, because the steps expected of it depend on how far
 * the start came.
 */
#include "app_lifecycle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_user_store.h"

namespace app {
namespace {

// Records the order of the host's steps; each step can be made to fail.
class RecordingHost : public IStartupHost {
public:
    std::vector<std::string> calls;
    // With no rows added, a start is expected to register a user; with one row it is expected to
    // ask for a log-in.
    testing::FakeUserStore store;
    // All off gives a full start. The cancel switch serves both registration and log-in.
    bool other_instance = false, cancel = false, frame_fails = false, restart_fails = false;
    // Used by RunLogin only; registration hands out 255 whatever is set here.
    int session_right = 255;
    int error_text = 0;

    void InstallCrashHandler() override { calls.push_back("crash"); }
    void LoadSettings() override { calls.push_back("settings"); }
    void LoadLanguage() override { calls.push_back("language"); }
    // The call is recorded before the answer, so a refused lock still shows in the list.
    bool AcquireInstance() override {
        calls.push_back("instance");
        return !other_instance;
    }
    bool HandOverToRunning() override {
        calls.push_back("hand-over");
        return true;
    }
    // Each fetch is recorded, and the expected lists hold "users" once, so fetching the store a
    // second time would fail the comparison.
    IUserStore& Users() override {
        calls.push_back("users");
        return store;
    }
    // The session is filled in even when cancelled, so the lifecycle has to go by the return value
    // and not by a user name being present.
    bool RunRegistration(Session& s) override {
        calls.push_back("register");
        s.user = "admin";
        s.right = 255;
        return !cancel;
    }
    bool RunLogin(Session& s) override {
        calls.push_back("login");
        s.user = "user";
        s.right = session_right;
        return !cancel;
    }
    void ShowStartupError(int text, const std::string&) override {
        calls.push_back("error");
        error_text = text;
    }
    void StartDeviceLayer() override { calls.push_back("devices"); }
    bool CreateMainFrame() override {
        calls.push_back("frame");
        return !frame_fails;
    }
    bool SaveSettings() override {
        calls.push_back("save");
        return true;
    }
    void FreeQueuedAlarms() override { calls.push_back("alarms"); }
    void StopDeviceLayer() override { calls.push_back("stop-devices"); }
    void TellSecondStart() override { calls.push_back("tell-second"); }
    void ClearLeftFiles() override { calls.push_back("left-files"); }
    void ReleaseInstance() override { calls.push_back("release"); }
    bool StartNewCopy() override {
        calls.push_back("new-copy");
        return !restart_fails;
    }
};

// Puts the space before each entry but the first: {"save", "alarms"} gives "save alarms", and an
// empty list gives "".
std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& c : v) s += (s.empty() ? "" : " ") + c;
    return s;
}

TEST(AppLifecycleTest, OrderOfEveryPath) {
    // The calls text covers Start and Shutdown together, which is why "save" stands twice where
    // the start got past the log-in. "release" is absent only for the second instance, which never
    // got the lock, while "alarms" ends up in every path. A frame that fails comes after the
    // devices were started, so that path still has to stop them.
    struct Case {
        const char* what;
        std::function<void(RecordingHost&)> set;
        StartResult result;
        int exit_code;
        const char* calls;
    } cases[] = {
        {"first run", [](RecordingHost&) {}, StartResult::Started, 0,
         "crash settings language instance left-files users register save devices frame "
         "save alarms stop-devices release"},
        {"log-in",
         [](RecordingHost& h) {
             h.store.rows["user"] = {"pw", 3, 0};
         },
         StartResult::Started, 0,
         "crash settings language instance left-files users login save devices frame "
         "save alarms stop-devices release"},
        // The second start hands over, says so and ends without writing the settings or
        // touching what the running copy writes.
        {"second instance", [](RecordingHost& h) { h.other_instance = true; },
         StartResult::SecondInstance, 0,
         "crash settings language instance hand-over tell-second alarms"},
        // A store that cannot be read never opens the first-run registration.
        {"store error", [](RecordingHost& h) { h.store.broken = true; },
         StartResult::UserStoreError, 1,
         "crash settings language instance left-files users error alarms release"},
        {"store does not open", [](RecordingHost& h) { h.store.open_fails = true; },
         StartResult::UserStoreError, 1,
         "crash settings language instance left-files users error alarms release"},
        {"cancelled", [](RecordingHost& h) { h.cancel = true; }, StartResult::Cancelled, 1,
         "crash settings language instance left-files users register alarms release"},
        {"half-built frame", [](RecordingHost& h) { h.frame_fails = true; },
         StartResult::MainFrameFailed, 1,
         "crash settings language instance left-files users register save devices frame error "
         "save alarms stop-devices release"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh host for each case keeps calls and switches from carrying over to the next.
        RecordingHost host;
        c.set(host);
        AppLifecycle life(host);
        const StartResult r = life.Start();
        EXPECT_EQ(r, c.result);
        // Shutdown appends to the same list, so the comparison of calls has to come after it.
        EXPECT_EQ(life.Shutdown(r), c.exit_code);
        EXPECT_EQ(joined(host.calls), c.calls);
    }
}

// The order test sees only that an error was shown; this one checks which text number was passed.
TEST(AppLifecycleTest, StartErrorsNameTheirText) {
    RecordingHost broken;
    broken.store.broken = true;
    AppLifecycle a(broken);
    a.Start();
    EXPECT_EQ(broken.error_text, text::kUserStoreError);

    RecordingHost frame;
    frame.frame_fails = true;
    AppLifecycle b(frame);
    b.Start();
    EXPECT_EQ(frame.error_text, text::kMainFrameFailed);
}

TEST(AppLifecycleTest, RightsComeFromTheSession) {
    RecordingHost host;
    // The row is there to lead the start to the log-in, where RunLogin sets the right checked
    // below.
    host.store.rows["user"] = {"pw", 0, 0};
    // 0x05 has bits 0 and 2 set and bit 1 clear, so the test can see a refused right as well as
    // granted ones.
    host.session_right = 0x05;
    AppLifecycle life(host);
    ASSERT_EQ(life.Start(), StartResult::Started);
    EXPECT_TRUE(life.rights().Has(kRightDeviceManage));
    EXPECT_FALSE(life.rights().Has(kRightConfigure));
    EXPECT_TRUE(life.rights().Has(kRightUserManage));
    life.Shutdown(StartResult::Started);
}

// A switch of user restarts after the instance lock is given up, so the new
// copy does not find the old one still holding it.
TEST(AppLifecycleTest, RestartComesAfterTheInstanceIsReleased) {
    for (bool fails : {false, true}) {
        RecordingHost host;
        host.restart_fails = fails;
        AppLifecycle life(host);
        ASSERT_EQ(life.Start(), StartResult::Started);
        life.RequestRestart();
        // Drops the calls of the start, so the list compared below is that of the shutdown alone.
        host.calls.clear();
        // A new copy that fails to start turns the exit code from 0 to 1, though the steps before
        // it are the same.
        EXPECT_EQ(life.Shutdown(StartResult::Started), fails ? 1 : 0);
        EXPECT_EQ(joined(host.calls), "save alarms stop-devices release new-copy");
    }
    // A start that did not finish never restarts.
    RecordingHost cancelled;
    cancelled.cancel = true;
    AppLifecycle life(cancelled);
    const StartResult r = life.Start();
    life.RequestRestart();
    life.Shutdown(r);
    // Looking for this one name is enough, as the full list of a cancelled start is already fixed
    // in OrderOfEveryPath.
    EXPECT_EQ(joined(cancelled.calls).find("new-copy"), std::string::npos);
}

}  // namespace
}  // namespace app
