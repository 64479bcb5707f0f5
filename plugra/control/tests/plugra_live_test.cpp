// Live play over the P2P interface, on the offscreen platform with the suite's main window:
// the client's statuses as the control acts on them, the play members' refusals and starts,
// the pane maps, a play that ends by itself, the live start's time-out and the captions.
// The interface stands in as a recorder (plugra::set_p2p_calls): these tests look at what the
// control asks of it; the flows against the simulated platform and camera are the host's
// Chromium test.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <thread>

#include "main_dlg.h"
#include "main_window_link.h"
#include "plugra_ctrl.h"
#include "plugra_live.h"
#include "plugra_remote_playback.h"
#include "ctrl_fixture.h"
#include "tool_dlgs.h"
#include "ui/picture_ex.h"
#include "ui/tests/ui_test_app.h"
#include "ui/ui_window.h"
#include "view_dlgs.h"

// Freed memory that still holds a secret: while a watch is on, this test program's own
// operator delete looks for the watched text in every block it frees (the default allocator's
// malloc and free otherwise). Not under the address sanitizer, which brings its own allocator.
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cstring>

#include "base/log_sink.h"
#include "base/pending_file.h"
#include "base/secret_wipe.h"

#if defined(__SANITIZE_ADDRESS__)
#define PLUGRA_FREED_WATCH 0
#else
#define PLUGRA_FREED_WATCH 1
#endif

namespace freed_watch {
std::string text;             // set before the watch is on
std::atomic<bool> on{false};  // the watch
std::atomic<int> found{0};    // blocks freed while it was on that held the text
[[maybe_unused]] void look(void* block, size_t size) {
    if (block && on.load(std::memory_order_acquire) &&
        memmem(block, size, text.data(), text.size()))
        found.fetch_add(1);
}
}  // namespace freed_watch

// Memory that still holds a secret while the process runs: every writable mapping of this
// process is read (through /proc/self/mem) and searched for the text that `masked` gives
// when each byte is XORed with `mask`; the text itself is never made by the search, so the
// search does not find its own copy. The number of places found. Not under the address or
// thread sanitizer, whose shadow mappings span terabytes.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PLUGRA_MEMORY_LOOK 0
#else
#define PLUGRA_MEMORY_LOOK 1
#endif
namespace memory_look {
[[maybe_unused]] int copies(const std::string& masked, uint8_t mask) {
    const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    std::ifstream maps("/proc/self/maps");
    if (mem < 0 || !maps || masked.empty()) {
        ADD_FAILURE() << "cannot read this process's memory";
        if (mem >= 0) ::close(mem);
        return -1;
    }
    std::vector<uint8_t> chunk(1 << 20);
    const size_t n = masked.size();
    int found = 0;
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long begin = 0, end = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &begin, &end, perms) != 3) continue;
        if (perms[0] != 'r' || perms[1] != 'w' || line.find(" /dev/") != std::string::npos)
            continue;
        for (unsigned long at = begin; at < end;) {
            const size_t want = std::min<unsigned long>(chunk.size(), end - at);
            const ssize_t got = ::pread(mem, chunk.data(), want, off_t(at));
            if (got <= 0) break;
            const size_t len = size_t(got);
            for (size_t i = 0; i + n <= len; ++i) {
                size_t k = 0;
                while (k < n && uint8_t(chunk[i + k] ^ mask) == uint8_t(masked[k])) ++k;
                if (k == n) ++found;
            }
            // A text across the chunk's end is read again with the next one.
            at += len > n ? len - n + 1 : len;
            if (len < want) break;
        }
    }
    base::wipe(chunk.data(), chunk.size());
    ::close(mem);
    return found;
}
}  // namespace memory_look

#if PLUGRA_FREED_WATCH
void operator delete(void* block) noexcept {
    freed_watch::look(block, block ? malloc_usable_size(block) : 0);
    std::free(block);
}
void operator delete(void* block, size_t size) noexcept {
    freed_watch::look(block, size);
    std::free(block);
}
#endif

namespace {

using plugra::Variant;

// What the control asked of the interface.
struct Start {
    HWND window;
    int live_flag, pane, channel, quality;
    bool has_callback;
};
// An act on a play: what and the window it reached.
struct Act {
    std::string what;
    HWND window;
    bool operator==(const Act&) const = default;
    friend void PrintTo(const Act& a, std::ostream* os) { *os << a.what << " in " << a.window; }
};
struct Fake {
    std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<Start> starts;
    std::vector<p2p_handle_t*> stopped;
    p2p_play_param_t mix{};
    // The client as the interface keeps it: each play's handle names its window; the client's
    // handle acts on its current window (that of the last start or SetHwnd).
    std::map<p2p_handle_t*, HWND> plays;
    HWND current = nullptr;
    std::set<HWND> recording;
    std::vector<Act> acts;
    int login_result = 0;
    // A refused log-in is also reported as the device's loss, as the client does.
    bool report_refusal = false;
    // The device parameters last given to the client; when `camera` is set, a log-in succeeds
    // only with its device id, user and password (as the camera decides).
    struct Identity {
        std::string id, user, password;
        bool operator==(const Identity&) const = default;
    };
    Identity given;
    std::optional<Identity> camera;
    // Starts wait while held (the start is recorded first): a page may leave meanwhile.
    size_t entered = 0;  // starts that reached the interface
    bool hold_starts = false;
    std::condition_variable held;
    void release_starts() {
        {
            std::lock_guard g(mutex);
            hold_starts = false;
        }
        held.notify_all();
    }
    void wait_held(std::unique_lock<std::mutex>& lock) {
        held.wait_for(lock, std::chrono::seconds(30), [&] { return !hold_starts; });
    }
    uint8_t offer[3] = {1, 1, 1};
    int next = 0;
    // The process-wide P2P type, as the interface keeps it: it serves plays under 2 only.
    std::atomic<int> type{P2P_TYPE_NEWP2P};
    // The platforms the clients were made for, in order.
    std::vector<std::pair<std::string, std::string>> made;
    void call(const std::string& c) {
        std::lock_guard g(mutex);
        calls.push_back(c);
    }
    int count(const std::string& c) {
        std::lock_guard g(mutex);
        return int(std::count(calls.begin(), calls.end(), c));
    }
    size_t start_count() {
        std::lock_guard g(mutex);
        return starts.size();
    }
    p2p_handle_t* started(p2p_handle_t* h, HWND window) {
        std::erase_if(plays, [&](const auto& p) { return p.second == window; });
        plays[h] = window;
        current = window;
        return h;
    }
    bool shows(HWND window) const {
        return std::any_of(plays.begin(), plays.end(),
                           [&](const auto& p) { return p.second == window; });
    }
    // The window a call with `h` acts on (mutex held): null for none.
    HWND window_of(p2p_handle_t* h) const {
        if (h == client()) return shows(current) ? current : nullptr;
        auto it = plays.find(h);
        return it == plays.end() ? nullptr : it->second;
    }
    // A stop: the play that `h` reaches ends.
    int stop(p2p_handle_t* h) {
        if (type != P2P_TYPE_NEWP2P) return -2;
        std::lock_guard g(mutex);
        stopped.push_back(h);
        const HWND w = window_of(h);
        std::erase_if(plays, [&](const auto& p) { return p.second == w; });
        return w ? 0 : -1;
    }
    int act(const char* what, p2p_handle_t* h) {
        std::lock_guard g(mutex);
        const HWND w = window_of(h);
        if (!w) return -1;
        acts.push_back({what, w});
        return 0;
    }
    std::vector<Act> take_acts() {
        std::lock_guard g(mutex);
        return std::exchange(acts, {});
    }
    static p2p_handle_t* client() {
        return reinterpret_cast<p2p_handle_t*>(uintptr_t(0x7100 + 1000));
    }
};
Fake* g_fake = nullptr;

p2p_handle_t* fake_handle(int n) { return reinterpret_cast<p2p_handle_t*>(uintptr_t(0x7100 + n)); }

const plugra::P2PCalls kFakeApi = {
    .SetP2PType = [](int type) { return g_fake->type = type, 0; },
    .GetP2PType = [] { return g_fake->type.load(); },
    .Initializ = [] { return 0; },
    .DeInitialize = [] { return g_fake->call("DeInitialize"), 0; },
    .CreateNewP2P =
        [](p2p_create_param_t* c, int*) {
            g_fake->call("CreateNewP2P");
            std::lock_guard g(g_fake->mutex);
            g_fake->made.emplace_back(c->platform_address, c->platform_user);
            return Fake::client();
        },
    // The release ends every play of the client, and their recordings' data with them.
    .ReleaseNewP2P =
        [](p2p_handle_t*) {
            g_fake->call("ReleaseNewP2P");
            std::lock_guard g(g_fake->mutex);
            g_fake->plays.clear();
            g_fake->recording.clear();
            return 0;
        },
    .SetDeviceParam =
        [](p2p_handle_t*, p2p_create_param_t* c) {
            g_fake->call("SetDeviceParam");
            std::lock_guard g(g_fake->mutex);
            g_fake->given = {c->device_id, c->device_user, c->device_password};
            return 0;
        },
    .LoginDev =
        [](p2p_handle_t*, int) {
            g_fake->call("LoginDev");
            int result = g_fake->login_result;
            {
                std::lock_guard g(g_fake->mutex);
                if (g_fake->camera && g_fake->given != *g_fake->camera) result = -1;
            }
            if (result != 0 && g_fake->report_refusal) {
                p2p_status_t r{};
                plugra::p2p::status_callback()(nullptr, NEWP2P_STATUS_DEVICE_LOST, &r,
                                               plugra::p2p::client_context());
            }
            return result;
        },
    .LogOutDev = [](p2p_handle_t*) { return g_fake->call("LogOutDev"), 0; },
    .GetStreamType =
        [](p2p_handle_t*, uint8_t* offered) {
            g_fake->call("GetStreamType");
            std::copy(g_fake->offer, g_fake->offer + 3, offered);
            return 0;
        },
    .GetPlayState =
        [](p2p_handle_t*) {
            std::lock_guard g(g_fake->mutex);
            return g_fake->plays.empty() ? 0 : 1;
        },
    .SetHwnd =
        [](p2p_handle_t* h, HWND window) {
            std::lock_guard g(g_fake->mutex);
            if (!g_fake->shows(window)) return -1;
            if (h == Fake::client()) {
                g_fake->current = window;
                return 0;
            }
            return g_fake->window_of(h) == window ? 0 : -1;
        },
    .SetShowChannel =
        [](p2p_handle_t* h, uint8_t show) {
            g_fake->call("SetShowChannel");
            return g_fake->act(show ? "show name" : "hide name", h);
        },
    .DeleteMapHwnd = [](HWND) { return 0; },
    .RealPlayStart =
        [](p2p_play_param_t* p, int*) {
            std::unique_lock g(g_fake->mutex);
            ++g_fake->entered;
            if (g_fake->type != P2P_TYPE_NEWP2P) return static_cast<p2p_handle_t*>(nullptr);
            g_fake->starts.push_back(
                {p->live_window, p->live_flag, p->pane, p->channel, p->quality,
                 p->create.callback != nullptr && p->create.context != nullptr});
            g_fake->wait_held(g);
            return g_fake->started(fake_handle(g_fake->next++), p->live_window);
        },
    .RealPlayStop = [](p2p_handle_t* h) { return g_fake->stop(h); },
    .RefreshHandle = [](p2p_handle_t*) { return 0; },
    .SwitchStreamType = [](p2p_handle_t* h,
                           p2p_play_param_t*) { return g_fake->act("stream switch", h); },
    .PtzControl = [](p2p_handle_t* h, p2p_play_param_t*, int) { return g_fake->act("ptz", h); },
    .MixingRealPlayStart =
        [](p2p_play_param_t* p, int*) {
            std::unique_lock g(g_fake->mutex);
            ++g_fake->entered;
            if (g_fake->type != P2P_TYPE_NEWP2P) return static_cast<p2p_handle_t*>(nullptr);
            g_fake->mix = *p;
            g_fake->calls.push_back("MixingRealPlayStart");
            g_fake->wait_held(g);
            return g_fake->started(fake_handle(90), p->mix_window);
        },
    .MixingRealPlayStop = [](p2p_handle_t* h) { return g_fake->stop(h); },
    .StopRecord = [](p2p_handle_t* h) { return g_fake->stop(h); },
    .OpenRecFile =
        [](p2p_play_param_t* p, int*) {
            std::lock_guard g(g_fake->mutex);
            if (g_fake->type != P2P_TYPE_NEWP2P) return static_cast<p2p_handle_t*>(nullptr);
            return g_fake->started(fake_handle(95), p->file_window);
        },
    .CloseRecFile = [](p2p_handle_t* h) { return g_fake->stop(h); },
    .GetLocalFileTotalTime = [](p2p_handle_t*, p2p_play_param_t*) { return -1; },
    .StartPictrueRecord =
        [](p2p_handle_t* h, p2p_play_param_t* p) {
            if (g_fake->act("record", h) != 0) return -1;
            std::lock_guard g(g_fake->mutex);
            g_fake->recording.insert(g_fake->window_of(h));
            // The main window names it; it comes as the record writer commits its file.
            base::write_file(p->record.path, "recording", base::OnTaken::replace_prior);
            return 0;
        },
    .StopPictrueRecord =
        [](p2p_handle_t* h) {
            if (g_fake->type != P2P_TYPE_NEWP2P) return -2;
            {
                std::lock_guard g(g_fake->mutex);
                if (!g_fake->recording.erase(g_fake->window_of(h))) return -1;
            }
            return g_fake->act("stop recording", h);
        },
    .CapturePicture = [](p2p_handle_t* h, p2p_play_param_t*) { return g_fake->act("capture", h); },
};

class LiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        test_app();
        g_fake = &fake;
        plugra::set_p2p_calls(&kFakeApi);
        folder = test_folder("plugra_live_");
        plugra::plugra_use_main_dlg(std::string(SUITE_SOURCE_DIR) + "/data/plugra");
        Make(60000);
    }
    CPlugraCtrl::Options Options(int live_start_timeout_ms = 60000) const {
        CPlugraCtrl::Options o;
        o.settings_folder = folder.string();
        o.login_wait_ms = 300;
        o.live_start_timeout_ms = live_start_timeout_ms;
        return o;
    }
    void Make(int live_start_timeout_ms) {
        ctrl.reset();
        ctrl = make_ctrl(Options(live_start_timeout_ms), fired);
        call("SetControlWidthAndHeight", {958, 600});
    }
    // The page's device values and the single view (play type 1).
    static void Give(CPlugraCtrl& c, const Fake::Identity& who) {
        Variant r;
        EXPECT_EQ(c.Invoke("SetNEWP2P_LoginDevParam",
                           std::vector<Variant>{who.id, who.user, who.password, int32_t(0)}, &r),
                  "");
        EXPECT_EQ(c.Invoke("SelectType", std::vector<Variant>{1}, &r), "");
    }
    void TearDown() override {
        // The stand-in handle is no client of the interface: it goes before the control.
        plugra::p2p::context() = nullptr;
        ctrl.reset();
        // What the gone controls' workers handed over is ended now, on this test's stand-in
        // (a call queued behind them runs after them).
        bool drained = false;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&] { drained = true; }, Qt::QueuedConnection);
        ui::pump_until([&] { return drained; }, 10000);
        plugra::p2p::platform_logged_in() = false;
        plugra::p2p::device_logged_in() = false;
        CPlugraCtrl::set_main_window_factory(nullptr);
        plugra::set_p2p_calls(nullptr);
        g_fake = nullptr;
        std::filesystem::remove_all(folder);
    }
    Variant call(const char* name, std::vector<Variant> args = {}) {
        Variant r;
        EXPECT_EQ(ctrl->Invoke(name, args, &r), "") << name;
        return r;
    }
    // The client set up and logged in to the platform (and the device when asked).
    void LoggedIn(bool device) {
        plugra::p2p::context() = Fake::client();
        plugra::p2p::platform_logged_in() = true;
        plugra::p2p::device_logged_in() = device;
    }
    plugra::CMainDlg* dlg() { return ctrl->main_window()->Dlg(); }
    plugra::CtrlMainOwner* link() { return ctrl->main_window()->Link(); }
    // A status as the client reports it to control `c`, from another thread.
    static void ReportTo(CPlugraCtrl& c, int status, HWND window, int channel = 0, int stream = 0,
                         int pane = 0) {
        p2p_status_t r{};
        r.window = window;
        r.kind = NEWP2P_PLAY_LIVE;
        r.channel = channel;
        r.stream = stream;
        r.pane = pane;
        std::thread([&] { plugra::p2p::status_callback()(window, status, &r, c.handle()); }).join();
    }
    void Report(int status, HWND window, int channel = 0, int stream = 0, int pane = 0) {
        ReportTo(*ctrl, status, window, channel, stream, pane);
    }
    // A status of the client itself (platform, device), from another thread.
    void ClientReports(int status) {
        std::thread([status] {
            p2p_status_t r{};
            plugra::p2p::status_callback()(nullptr, status, &r, plugra::p2p::client_context());
        }).join();
    }
    // Every event `c` fires after the ones it fired so far has been handled: a marker posted
    // behind them comes back.
    std::vector<Variant> Settled(CPlugraCtrl& c, std::vector<Fired>& heard) {
        window::post(c.handle(), PLUGRA_WM_PLAYSTATUS, 4321, 0);
        ui::pump_until([&] { return !heard.empty() && heard.back().arg == Variant(int32_t(4321)); },
                       10000);
        std::vector<Variant> v;
        for (const Fired& f : heard)
            if (f.arg != Variant(int32_t(4321)))
                v.push_back(f.name == "TimeOut" ? Variant(std::string("TimeOut")) : f.arg);
        return v;
    }
    // Pumps until the page heard `n` events (or 10 s).
    bool Heard(size_t n) {
        ui::pump_until([&] { return fired.size() >= n; }, 10000);
        return fired.size() >= n;
    }
    std::vector<Variant> PlayStatuses() {
        std::vector<Variant> v;
        for (const Fired& f : fired)
            if (f.name == "GetPlayStatus") v.push_back(f.arg);
        return v;
    }
    void SelectPane(int pane) {
        dlg()->MultiView()->ClickPane(pane);
        dlg()->SetVideoWnd(dlg()->PaneWnd(pane));
    }

    Fake fake;
    std::filesystem::path folder;
    std::vector<Fired> fired;
    std::unique_ptr<CPlugraCtrl> ctrl;
};

// Every status of the client, as the page hears it and as the process-wide log-in flags
// follow it. A status with no event is followed by a marker so the test knows it was handled.
TEST_F(LiveTest, StatusTable) {
    call("SelectType", {3});
    LoggedIn(true);
    const HWND pane0 = dlg()->PaneWnd(0);
    struct Row {
        int status;
        std::vector<Variant> page;
        int platform, device;  // flag after the status: 1 set, 0 clear, -1 unchanged
        int logouts;
    } rows[] = {
        {0, {int32_t(0)}, -1, -1, 0},
        {-1, {int32_t(-2)}, -1, -1, 0},
        {-2, {int32_t(-10)}, 0, -1, 0},
        {4096, {}, 1, -1, 0},
        {-3, {int32_t(-11)}, -1, 0, 1},
        // A refused log-in of this control leaves the log-in other controls hold.
        {-4, {int32_t(-12)}, -1, 1, 0},
        {-5, {int32_t(-13)}, -1, -1, 0},
        {-10, {int32_t(-3)}, -1, -1, 0},
        {-11, {}, -1, -1, 0},
        {-12, {}, -1, -1, 0},
        {1024, {}, -1, -1, 0},
        {77, {}, -1, -1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status);
        fired.clear();
        plugra::p2p::device_logged_in() = true;
        const int logouts = fake.count("LogOutDev");
        Report(row.status, pane0);
        // The marker goes after anything the status posts in turn (-10 posts the stop).
        ui::pump_until([&] { return fired.size() >= row.page.size(); }, 10000);
        window::post(ctrl->handle(), PLUGRA_WM_PLAYSTATUS, 1234, 0);
        ASSERT_TRUE(Heard(row.page.size() + 1));
        std::vector<Variant> want = row.page;
        want.push_back(int32_t(1234));
        EXPECT_EQ(PlayStatuses(), want);
        if (row.platform >= 0) {
            EXPECT_EQ(plugra::p2p::platform_logged_in().load(), row.platform == 1);
        }
        if (row.device >= 0) {
            EXPECT_EQ(plugra::p2p::device_logged_in().load(), row.device == 1);
        }
        EXPECT_EQ(fake.count("LogOutDev") - logouts, row.logouts);
    }
}

// Status 0 makes its window the video window and keeps one window-to-channel entry with the
// latest channel and stream; the pane's channel enters the pane map (counted from 1); -1 for
// the window takes its entry out.
TEST_F(LiveTest, StartedPlaysKeepOneEntryPerWindow) {
    call("SelectType", {3});
    const HWND pane1 = dlg()->PaneWnd(1);
    Report(0, pane1, 2, 1, 1);
    Report(0, pane1, 2, 0, 1);
    ASSERT_TRUE(Heard(2));
    ui::pump_until([&] { return link()->PaneChannel(1, nullptr); }, 10000);
    EXPECT_EQ(link()->WindowChannels(), (std::vector<std::pair<int, int>>{{2, 0}}));
    EXPECT_EQ(dlg()->VideoWnd(), pane1);
    int channel = 0;
    ASSERT_TRUE(link()->PaneChannel(1, &channel));
    EXPECT_EQ(channel, 3);
    EXPECT_FALSE(link()->PaneChannel(0, nullptr));
    Report(-1, pane1);
    ASSERT_TRUE(Heard(3));
    EXPECT_TRUE(link()->WindowChannels().empty());
    EXPECT_EQ(PlayStatuses(), (std::vector<Variant>{int32_t(0), int32_t(0), int32_t(-2)}));
}

// StartPlay refuses before it logs in or starts anything: no video window (-1), a play type
// other than the four panes (-2, through the status path), a channel already in a pane (1).
TEST_F(LiveTest, StartPlayRefusals) {
    LoggedIn(true);
    call("SelectType", {3});
    call("StartPlay");  // nothing selected, no video window
    call("SelectType", {1});
    dlg()->SetVideoWnd(dlg()->LiveVideoWnd());
    dlg()->SetSelectedPaneWnd(dlg()->PaneWnd(0));
    call("StartPlay");
    call("SelectType", {3});
    Report(0, dlg()->PaneWnd(0), 1, 2, 0);  // channel 2 plays in pane 0
    ASSERT_TRUE(Heard(1));
    SelectPane(2);
    call("SetChannel", {2});
    call("StartPlay");
    ASSERT_TRUE(Heard(4));
    EXPECT_EQ(PlayStatuses(),
              (std::vector<Variant>{int32_t(-1), int32_t(-2), int32_t(0), int32_t(1)}));
    EXPECT_EQ(fake.start_count(), 0u);
    EXPECT_EQ(fake.count("LoginDev"), 0);
    EXPECT_EQ(fake.count("GetStreamType"), 0);
}

// A refused device log-in tells the page -12 and leaves the device flag clear: the next start
// logs in again, and then plays channel 2 in the selected pane at the best offered stream.
TEST_F(LiveTest, RefusedDeviceLogInIsTriedAgain) {
    LoggedIn(false);
    call("SelectType", {3});
    SelectPane(1);
    dlg()->SetVideoWnd(dlg()->PaneWnd(0));  // the video window of an earlier play
    call("SetChannel", {2});
    fake.login_result = -1;
    call("StartPlay");
    ASSERT_TRUE(Heard(1));
    EXPECT_EQ(fired[0].arg, Variant(int32_t(-12)));
    EXPECT_TRUE(dlg()->MultiView()->PanePicture(1)->isHidden());
    EXPECT_FALSE(plugra::p2p::device_logged_in());
    EXPECT_EQ(fake.start_count(), 0u);

    fake.login_result = 0;
    fake.offer[2] = 0;  // streams 0 and 1
    call("StartPlay");
    ui::pump_until([&] { return fake.start_count() == 1; }, 10000);
    ASSERT_EQ(fake.start_count(), 1u);
    EXPECT_EQ(fake.count("LoginDev"), 2);
    EXPECT_TRUE(plugra::p2p::device_logged_in());
    const Start s = fake.starts[0];
    EXPECT_EQ(s.window, dlg()->PaneWnd(1));
    EXPECT_EQ(s.live_flag, 1);
    EXPECT_EQ(s.pane, 1);
    EXPECT_EQ(s.channel, 1);
    EXPECT_EQ(s.quality, 1);
    EXPECT_TRUE(s.has_callback);
    ui::pump_until([&] { return dlg()->PaneLiveHandle(1) != nullptr; }, 10000);
    EXPECT_EQ(dlg()->PaneLiveHandle(1), fake_handle(0));
    EXPECT_EQ(ctrl->m_StreamOffer, (std::array<uint8_t, 3>{0, 1, 1}));
    // The pane that starts shows the loading animation until its first status.
    EXPECT_FALSE(dlg()->MultiView()->PanePicture(1)->isHidden());
    EXPECT_TRUE(dlg()->MultiView()->PanePicture(0)->isHidden());
    Report(0, dlg()->PaneWnd(1), 1, 1, 1);
    ASSERT_TRUE(Heard(2));
    EXPECT_TRUE(dlg()->MultiView()->PanePicture(1)->isHidden());
}

// AutoPlay: a device that offers no stream is told -2 and nothing starts; an offer of streams
// 0 and 1 plays stream 1 in the live view, and once it plays the tool bar offers stream 0
// only (stream 1 shows, stream 2 is not offered).
TEST_F(LiveTest, AutoPlayPicksTheOfferedStream) {
    LoggedIn(false);
    call("SelectType", {1});
    fake.offer[0] = fake.offer[1] = fake.offer[2] = 0;
    call("AutoPlay");
    ASSERT_TRUE(Heard(1));
    EXPECT_EQ(fired[0].arg, Variant(int32_t(-2)));
    EXPECT_EQ(fake.count("GetStreamType"), 1);
    EXPECT_EQ(fake.start_count(), 0u);

    fake.offer[0] = fake.offer[1] = 1;
    call("AutoPlay");
    ui::pump_until([&] { return fake.start_count() == 1; }, 10000);
    ASSERT_EQ(fake.start_count(), 1u);
    EXPECT_EQ(fake.starts[0].window, dlg()->LiveVideoWnd());
    EXPECT_EQ(fake.starts[0].live_flag, 0);
    EXPECT_EQ(fake.starts[0].quality, 1);
    EXPECT_EQ(fake.count("LoginDev"), 1) << "logged in once for both starts";
    Report(0, dlg()->LiveVideoWnd(), 0, 1, 0);
    ASSERT_TRUE(Heard(2));
    ui::pump_until([&] { return dlg()->PlayTool()->Button(plugra::kBtnStream0)->isEnabled(); },
                   10000);
    EXPECT_TRUE(dlg()->PlayTool()->Button(plugra::kBtnStream0)->isEnabled());
    EXPECT_FALSE(dlg()->PlayTool()->Button(plugra::kBtnStream1)->isEnabled());
    EXPECT_FALSE(dlg()->PlayTool()->Button(plugra::kBtnStream2)->isEnabled());
    EXPECT_TRUE(dlg()->PlayTool()->Button(plugra::kBtnRecord)->isEnabled());
    EXPECT_EQ(link()->WindowChannels(), (std::vector<std::pair<int, int>>{{0, 1}}));
}

// The main window's play button in P2P live mode starts the play as AutoPlay does.
TEST_F(LiveTest, ThePlayButtonOfTheLiveViewStartsThePlay) {
    LoggedIn(false);
    call("SelectType", {1});
    fake.offer[0] = fake.offer[1] = 1;
    link()->StartLivePlay();
    ui::pump_until([&] { return fake.start_count() == 1; }, 10000);
    ASSERT_EQ(fake.start_count(), 1u);
    EXPECT_EQ(fake.starts[0].window, dlg()->LiveVideoWnd());
}

// MultiScreenAutoPlay then StartPlay fills the four panes with channels 0 to 3; the next
// StartPlay plays the selected pane alone. A play that ends by itself stops its own pane only.
TEST_F(LiveTest, FourPanesThenOneAndAnEndedPaneStopsAlone) {
    LoggedIn(true);
    call("SelectType", {3});
    call("MultiScreenAutoPlay");
    EXPECT_EQ(ctrl->m_nMultiStart, 1);
    EXPECT_EQ(dlg()->SelectedPane(), 0);
    call("StartPlay");
    ui::pump_until([&] { return ctrl->m_nMultiStart == 2; }, 10000);
    ASSERT_EQ(fake.start_count(), 4u);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fake.starts[size_t(i)].window, dlg()->PaneWnd(i));
        EXPECT_EQ(fake.starts[size_t(i)].pane, i);
        EXPECT_EQ(fake.starts[size_t(i)].channel, i);
        EXPECT_EQ(dlg()->PaneLiveHandle(i), fake_handle(i));
    }
    SelectPane(2);
    call("SetChannel", {7});
    call("StartPlay");
    ui::pump_until([&] { return fake.start_count() == 5; }, 10000);
    ASSERT_EQ(fake.start_count(), 5u);
    EXPECT_EQ(fake.starts[4].window, dlg()->PaneWnd(2));
    EXPECT_EQ(fake.starts[4].channel, 6);
    ui::pump_until([&] { return dlg()->PaneLiveHandle(2) == fake_handle(4); }, 10000);

    EXPECT_FALSE(dlg()->MultiView()->PanePicture(3)->isHidden());  // loading
    for (int i = 0; i < 4; ++i) Report(0, dlg()->PaneWnd(i), i, 2, i);
    ASSERT_TRUE(Heard(4));
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(dlg()->MultiView()->PanePicture(i)->isHidden()) << i;
    Report(-10, dlg()->PaneWnd(1), 1, 2, 1);
    ASSERT_TRUE(Heard(5));
    EXPECT_EQ(fired.back().arg, Variant(int32_t(-3)));
    EXPECT_EQ(fake.stopped, (std::vector<p2p_handle_t*>{fake_handle(1)}));
    EXPECT_EQ(dlg()->PaneLiveHandle(1), nullptr);
    EXPECT_EQ(dlg()->PaneLiveHandle(0), fake_handle(0));
    EXPECT_EQ(dlg()->PaneLiveHandle(3), fake_handle(3));
    EXPECT_EQ(link()->WindowChannels().size(), 3u);
}

// ClickVideoToPlay makes the four-pane main window when there is none; with the P2P client
// it ends the selected pane's P2P play and hides the channel name (the page starts the next
// play); with P2P type 0 it opens the auto-play device in the pane, here one that does not
// answer (-2).
TEST_F(LiveTest, ClickVideoToPlayEndsThePanesPlay) {
    LoggedIn(true);
    EXPECT_EQ(call("ClickVideoToPlay"), Variant(int32_t(0)));
    ASSERT_NE(ctrl->main_window(), nullptr);
    EXPECT_EQ(ctrl->m_nPlayType, PLAY_MULTI_SCREEN);
    EXPECT_EQ(ctrl->m_nMultiPlayType, 1);
    EXPECT_EQ(fake.count("SetShowChannel"), 0) << "no play of its own to hide the name on";
    SelectPane(2);
    dlg()->SetPaneLiveHandle(2, fake_handle(50));
    dlg()->SetPaneLiveHandle(3, fake_handle(51));
    call("ClickVideoToPlay");
    EXPECT_EQ(fake.count("SetShowChannel"), 1) << "pane 3's";
    EXPECT_EQ(fake.stopped, (std::vector<p2p_handle_t*>{fake_handle(50)}));
    EXPECT_EQ(dlg()->PaneLiveHandle(2), nullptr);
    EXPECT_EQ(dlg()->PaneLiveHandle(3), fake_handle(51));

    call("SetP2PType", {0});
    call("SetAutoPlayIp", {std::string("127.0.0.1")});
    call("SetAutoPlayRtspPort", {1});
    call("ClickVideoToPlay");
    EXPECT_EQ(ctrl->m_nMultiPlayType, 0);
    ASSERT_TRUE(Heard(1));
    EXPECT_EQ(PlayStatuses(), (std::vector<Variant>{int32_t(-2)}));
    EXPECT_EQ(dlg()->PaneDirectHandle(2), 0);
}

// No status within the live start's time (here 2 s, long enough for the start's handle to be
// kept first on a loaded machine): the plays stop and the page hears TimeOut.
TEST_F(LiveTest, SilentStartTimesOut) {
    Make(2000);
    LoggedIn(true);
    call("SelectType", {3});
    SelectPane(3);
    call("StartPlay");
    ASSERT_TRUE(Heard(1));
    EXPECT_EQ(fired[0].name, "TimeOut");
    EXPECT_EQ(fake.stopped, (std::vector<p2p_handle_t*>{fake_handle(0)}));
    EXPECT_EQ(dlg()->PaneLiveHandle(3), nullptr);
    EXPECT_TRUE(dlg()->MultiView()->PanePicture(3)->isHidden());
}

// A start ends in one outcome, on time: a status of the client that ends no start (its log-in
// to the platform) does not stop the start's clock, and each pane of a four-pane start that
// never answers is waited for; the word of a start that timed out comes too late to count.
TEST_F(LiveTest, TimeOutIsNotLost) {
    Make(1500);
    LoggedIn(true);
    call("SelectType", {1});
    call("AutoPlay");
    ui::pump_until([&] { return fake.start_count() == 1; }, 10000);
    ClientReports(NEWP2P_STATUS_PLATFORM_LOGGED_IN);
    ASSERT_TRUE(Heard(1));
    EXPECT_EQ(fired[0].name, "TimeOut");
    Report(0, dlg()->LiveVideoWnd());  // the timed-out play answers at last
    EXPECT_EQ(Settled(*ctrl, fired), (std::vector<Variant>{std::string("TimeOut")}));

    fired.clear();
    call("SelectType", {3});
    call("MultiScreenAutoPlay");
    call("StartPlay");
    ui::pump_until([&] { return fake.start_count() == 5; }, 10000);
    for (int pane = 0; pane < 3; ++pane) Report(0, dlg()->PaneWnd(pane), pane, 2, pane);
    ASSERT_TRUE(Heard(4));
    EXPECT_EQ(Settled(*ctrl, fired),
              (std::vector<Variant>{int32_t(0), int32_t(0), int32_t(0), std::string("TimeOut")}));
}

// A failure the client also reports on its own is told once: a refused device log-in (the
// client reports the device lost too) is -12 alone, a platform log-in waited for in vain (the
// client reports the platform lost too) is -10 alone.
TEST_F(LiveTest, FailuresAreToldOnce) {
    LoggedIn(false);
    plugra::p2p::use_client(ctrl->handle(), p2p_create_param_t{});
    call("SelectType", {1});
    fake.login_result = -1;
    fake.report_refusal = true;
    call("AutoPlay");
    ui::pump_until([&] { return ctrl->live_starts_pending() == 0; }, 10000);
    EXPECT_EQ(Settled(*ctrl, fired), (std::vector<Variant>{int32_t(-12)}));

    fired.clear();
    plugra::p2p::platform_logged_in() = false;
    call("AutoPlay");  // waits 300 ms for the platform
    ClientReports(NEWP2P_STATUS_PLATFORM_LOST);
    ui::pump_until([&] { return ctrl->live_starts_pending() == 0; }, 10000);
    EXPECT_EQ(Settled(*ctrl, fired), (std::vector<Variant>{int32_t(-10)}));
}

// The process's client and device log-in live while any control uses them: a direct-device
// control that releases itself, and a control that plays and leaves, end nothing of another
// control's; the client's own statuses reach every control that uses it, the device's loss
// those whose plays rode on the log-in; the last control logs the device out.
TEST_F(LiveTest, SharedLogInLivesWhileAnyControlUsesIt) {
    LoggedIn(false);
    CPlugraCtrl::Options o;
    o.settings_folder = folder.string();
    o.login_wait_ms = 300;
    std::vector<Fired> other_heard, direct_heard;
    auto other = make_ctrl(o, other_heard);
    auto direct = make_ctrl(o, direct_heard);
    Variant r;
    call("SelectType", {1});
    call("AutoPlay");
    ui::pump_until([&] { return fake.start_count() == 1; }, 10000);
    other->Invoke("SelectType", std::vector<Variant>{1}, &r);
    other->Invoke("AutoPlay", {}, &r);
    ui::pump_until([&] { return fake.start_count() == 2; }, 10000);
    ASSERT_EQ(fake.start_count(), 2u);
    EXPECT_EQ(fake.count("LoginDev"), 1);  // the second control joins the log-in

    direct->Invoke("SelectType", std::vector<Variant>{0}, &r);
    direct->Invoke("ReleaseRec", {}, &r);
    direct.reset();
    call("ReleaseRec");
    call("DeInitOCX");
    EXPECT_EQ(fake.count("LogOutDev"), 0);
    EXPECT_NE(plugra::p2p::context().load(), nullptr);
    EXPECT_TRUE(plugra::p2p::device_logged_in());

    ClientReports(NEWP2P_STATUS_PLATFORM_LOST);
    ClientReports(NEWP2P_STATUS_DEVICE_LOST);
    EXPECT_EQ(Settled(*other, other_heard), (std::vector<Variant>{int32_t(-10), int32_t(-11)}));
    EXPECT_EQ(Settled(*ctrl, fired), std::vector<Variant>{});  // it let go of the client
    EXPECT_EQ(fake.count("LogOutDev"), 1);                     // the lost session, once

    // Logged in again, the last control's release logs out.
    plugra::p2p::platform_logged_in() = true;
    other->Invoke("AutoPlay", {}, &r);
    ui::pump_until([&] { return fake.start_count() == 3; }, 10000);
    EXPECT_EQ(fake.count("LoginDev"), 2);
    other->Invoke("ReleaseRec", {}, &r);
    EXPECT_EQ(fake.count("LogOutDev"), 2);
    EXPECT_FALSE(plugra::p2p::device_logged_in());
}

// Two controls play on the one client, the second's start last (the client's current window
// is its). Each control's capture, recording (start and stop), PTZ and stream switch act on its
// own play, in the single view and in a pane; where it has no play they fail (the capture
// tells -1, the record button goes back) and reach nothing of the other's.
TEST_F(LiveTest, EachControlActsOnItsOwnPlayOnly) {
    const std::filesystem::path store = folder / "store";
    std::filesystem::create_directories(store);
    std::ofstream(folder / "storagefilepath.ini") << "[FilePath]\nDir=" << store.string() << "\n";
    LoggedIn(true);
    CPlugraCtrl::Options o;
    o.settings_folder = folder.string();
    o.login_wait_ms = 300;
    std::vector<Fired> other_heard;
    auto other = make_ctrl(o, other_heard);
    Variant r;
    other->Invoke("SetControlWidthAndHeight", std::vector<Variant>{958, 600}, &r);
    plugra::CMainDlg* b = nullptr;
    // Each plays channel 1 at stream 2 in its single view; the other's start comes last.
    auto play_single = [&](CPlugraCtrl& c, size_t starts) {
        c.Invoke("SelectType", std::vector<Variant>{1}, &r);
        c.Invoke("AutoPlay", {}, &r);
        plugra::CMainDlg* d = c.main_window()->Dlg();
        ui::pump_until([&] { return d->LiveHandle() != nullptr; }, 10000);
        EXPECT_EQ(fake.start_count(), starts);
        ReportTo(c, 0, d->LiveVideoWnd(), 0, 2);
        return d;
    };
    play_single(*ctrl, 1);
    b = play_single(*other, 2);
    const HWND a_view = dlg()->LiveVideoWnd(), b_view = b->LiveVideoWnd();
    ui::pump_until([&] { return link()->WindowChannels().size() == 1; }, 10000);
    auto done = [](plugra::CMainDlg* d) { ui::pump_until([&] { return d->ClicksDone(); }, 10000); };
    auto captured = [&](std::vector<Fired>& heard) {
        ui::pump_until([&] { return !heard.empty() && heard.back().name == "GetCaptureStatus"; },
                       10000);
        return heard.empty() ? Variant() : heard.back().arg;
    };

    dlg()->StartCapture();
    EXPECT_EQ(captured(fired), Variant(int32_t(0)));
    dlg()->StartRecordThread();
    done(dlg());
    b->StartRecordThread();
    done(b);
    dlg()->StartStopRecordThread();
    done(dlg());
    EXPECT_EQ(fake.recording, std::set<HWND>{b_view}) << "the other's recording goes on";
    call("PtzControl", {21});
    dlg()->SwitchStream(1);
    b->StartStopRecordThread();
    done(b);
    EXPECT_EQ(fake.take_acts(), (std::vector<Act>{{"capture", a_view},
                                                  {"record", a_view},
                                                  {"record", b_view},
                                                  {"stop recording", a_view},
                                                  {"ptz", a_view},
                                                  {"stream switch", a_view},
                                                  {"stop recording", b_view}}));

    // Its play stopped, it has none: nothing reaches the other's play.
    dlg()->StartStopThread();
    done(dlg());
    fired.clear();
    dlg()->StartCapture();
    EXPECT_EQ(captured(fired), Variant(int32_t(-1)));
    dlg()->PlayTool()->SetRecording(true);
    dlg()->StartRecordThread();
    done(dlg());
    ui::pump_until([&] { return !dlg()->PlayTool()->Recording(); }, 10000);
    EXPECT_FALSE(dlg()->PlayTool()->Recording()) << "the record button went back";
    dlg()->StartStopRecordThread();
    done(dlg());
    call("PtzControl", {21});
    dlg()->SwitchStream(0);
    EXPECT_EQ(fake.take_acts(), std::vector<Act>{});

    // In the four panes: pane 1 plays; the other starts again and is the current window.
    call("SelectType", {3});
    SelectPane(1);
    call("SetChannel", {2});
    call("StartPlay");
    ui::pump_until([&] { return dlg()->PaneLiveHandle(1) != nullptr; }, 10000);
    const HWND pane1 = dlg()->PaneWnd(1);
    Report(0, pane1, 1, 2, 1);
    play_single(*other, 4);
    ui::pump_until([&] { return link()->WindowChannels().size() == 1; }, 10000);
    fired.clear();
    dlg()->StartCapture();
    EXPECT_EQ(captured(fired), Variant(int32_t(0)));
    dlg()->StartRecordThread();
    done(dlg());
    dlg()->StartStopRecordThread();
    done(dlg());
    call("PtzControl", {22});
    SelectPane(2);  // no play there
    fired.clear();
    dlg()->StartCapture();
    EXPECT_EQ(captured(fired), Variant(int32_t(-1)));
    dlg()->StartRecordThread();
    done(dlg());
    EXPECT_FALSE(dlg()->PaneRecording(2));
    EXPECT_EQ(
        fake.take_acts(),
        (std::vector<Act>{
            {"capture", pane1}, {"record", pane1}, {"stop recording", pane1}, {"ptz", pane1}}));
    EXPECT_TRUE(fake.recording.empty());
    EXPECT_TRUE(other_heard.end() ==
                std::find_if(other_heard.begin(), other_heard.end(),
                             [](const Fired& f) { return f.name == "GetCaptureStatus"; }));
}

// The combined play draws into the live view with the page's values; the main window reads
// the same values.
TEST_F(LiveTest, CombinedPlayTakesThePagesValues) {
    LoggedIn(true);
    call("SelectType", {1});
    call("StartMixingRealPlay", {2, 1, 4});
    ui::pump_until([&] { return dlg()->PaneMixHandle(0) != nullptr; }, 10000);
    EXPECT_EQ(dlg()->PaneMixHandle(0), fake_handle(90));
    EXPECT_EQ(fake.mix.mix_channel_id, 2);
    EXPECT_EQ(fake.mix.mix_stream_id, 1);
    EXPECT_EQ(fake.mix.mix_total_channels, 4);
    EXPECT_EQ(fake.mix.mix_window, dlg()->LiveVideoWnd());
    EXPECT_TRUE(fake.mix.create.callback && fake.mix.create.context);
    EXPECT_TRUE(fake.mix.create.device_password.empty());
    int id = 0, stream = 0, total = 0;
    link()->MixingParams(&id, &stream, &total);
    EXPECT_EQ(std::make_tuple(id, stream, total), std::make_tuple(2, 1, 4));
}

// The loading animation is found by pane in the four-pane view only; the captions are the
// page's whole names.
TEST_F(LiveTest, PanePicturesAndCaptions) {
    call("SelectType", {1});
    EXPECT_FALSE(ctrl->MultiScreenView_PictureEx(true, dlg()->LiveVideoWnd()));
    call("SelectType", {3});
    EXPECT_FALSE(ctrl->MultiScreenView_PictureEx(true, dlg()->LiveVideoWnd()));
    EXPECT_TRUE(ctrl->MultiScreenView_PictureEx(true, dlg()->PaneWnd(2)));
    EXPECT_FALSE(dlg()->MultiView()->PanePicture(2)->isHidden());
    EXPECT_TRUE(ctrl->MultiScreenView_PictureEx(false, dlg()->PaneWnd(2)));
    EXPECT_TRUE(dlg()->MultiView()->PanePicture(2)->isHidden());

    call("SetDisChName", {std::string("通道名称")});
    EXPECT_EQ(dlg()->PlayTool()->CheckBox()->text().toStdString(), "通道名称");
    call("setDefinitionNames",
         {std::string("Smooth"), std::string("Standard"), std::string("High definition")});
    EXPECT_EQ(dlg()->PlayTool()->Button(plugra::kBtnStream0)->Text(), "Smooth");
    EXPECT_EQ(dlg()->PlayTool()->Button(plugra::kBtnStream1)->Text(), "Standard");
    EXPECT_EQ(dlg()->PlayTool()->Button(plugra::kBtnStream2)->Text(), "High definition");
}

// The client holds one device log-in: another control's start (AutoPlay, the combined play)
// joins it only with the same device id, user and password, each compared in full. Anything
// else is refused (-12) while the log-in runs: nothing reaches the client (its device parameters
// stay those of the plays on it) and nothing starts. A control that joined and leaves logs nobody
// out; the last user out does.
TEST_F(LiveTest, ALogInIsJoinedByTheSameIdentityOnly) {
    LoggedIn(false);
    const Fake::Identity camera{"QVXA-000601-ABCDE", "admin", "s3cret"};
    fake.camera = camera;
    Give(*ctrl, camera);
    call("AutoPlay");
    ui::pump_until([&] { return fake.start_count() == 1; }, 10000);
    ASSERT_EQ(fake.start_count(), 1u);
    ASSERT_EQ(fake.count("LoginDev"), 1);
    const struct {
        const char* what;
        Fake::Identity who;
        bool joins;
        bool combined = false;  // the combined play's start, else AutoPlay
    } cases[] = {
        {"the same three", camera, true},
        {"a wrong password", {camera.id, camera.user, "s3creT"}, false},
        {"the password's start", {camera.id, camera.user, "s3cre"}, false},
        {"a longer password", {camera.id, camera.user, "s3crets"}, false},
        {"no password", {camera.id, camera.user, ""}, false},
        {"another device", {"QVXA-000602-ABCDE", camera.user, camera.password}, false},
        {"another user", {camera.id, "guest", camera.password}, false},
        {"nothing given", {"", "", ""}, false},
        {"the same three, combined play", camera, true, true},
        {"a wrong password, combined play", {camera.id, camera.user, "s3creT"}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Fired> heard;
        auto other = make_ctrl(Options(), heard);
        Give(*other, c.who);
        auto started = [&] {
            return c.combined ? size_t(fake.count("MixingRealPlayStart")) : fake.start_count();
        };
        const size_t starts = started();
        Variant r;
        if (c.combined)
            other->Invoke("StartMixingRealPlay", std::vector<Variant>{0, 1, 4}, &r);
        else
            other->Invoke("AutoPlay", {}, &r);
        if (c.joins) {
            ui::pump_until([&] { return started() == starts + 1; }, 10000);
            EXPECT_EQ(started(), starts + 1);
            EXPECT_TRUE(plugra::p2p::uses_device(other->handle()));
        } else {
            ui::pump_until([&] { return other->live_starts_pending() == 0; }, 10000);
            EXPECT_EQ(Settled(*other, heard), std::vector<Variant>{int32_t(-12)});
            EXPECT_EQ(started(), starts);
            EXPECT_FALSE(plugra::p2p::uses_device(other->handle()));
        }
        EXPECT_EQ(fake.count("SetDeviceParam"), 1);
        EXPECT_EQ(fake.count("LoginDev"), 1);
        other.reset();
        EXPECT_EQ(fake.count("LogOutDev"), 0) << "the first control's log-in stays";
        EXPECT_TRUE(plugra::p2p::device_logged_in());
    }
    call("ReleaseRec");
    EXPECT_EQ(fake.count("LogOutDev"), 1);
    EXPECT_FALSE(plugra::p2p::device_logged_in());
}

// A control whose log-in failed, left open, blocks no other control's log-in: the next one
// logs in with its own device values, also when it did not make the client (its StartNewp2p
// finds the platform logged in). The failed control leaving logs nobody out.
TEST_F(LiveTest, AFailedLogInBlocksNoOtherControls) {
    LoggedIn(false);
    plugra::p2p::use_client(ctrl->handle(), p2p_create_param_t{});
    const Fake::Identity camera{"QVXA-000601-ABCDE", "admin", "s3cret"};
    fake.camera = camera;
    fake.report_refusal = true;
    Give(*ctrl, {camera.id, camera.user, "wrong"});
    call("AutoPlay");
    ui::pump_until([&] { return ctrl->live_starts_pending() == 0; }, 10000);
    EXPECT_EQ(Settled(*ctrl, fired), std::vector<Variant>{int32_t(-12)});

    std::vector<Fired> heard;
    auto other = make_ctrl(Options(), heard);
    Give(*other, camera);
    Variant r;
    other->Invoke("StartNewp2p", {}, &r);
    other->Invoke("AutoPlay", {}, &r);
    ui::pump_until([&] { return fake.start_count() == 1; }, 10000);
    EXPECT_EQ(fake.start_count(), 1u);
    EXPECT_EQ(fake.given, camera);
    EXPECT_TRUE(plugra::p2p::uses_device(other->handle()));
    EXPECT_FALSE(plugra::p2p::uses_device(ctrl->handle()));
    ctrl.reset();
    EXPECT_EQ(fake.count("LogOutDev"), 0);
    EXPECT_TRUE(plugra::p2p::device_logged_in());
}

// The client holds one platform, which the first page's StartNewp2p chose: a page joins it only
// with the same platform address and user, each compared in full. Another platform's page is
// refused at once (-13), is no user of the client, and its start is refused at once too (-10)
// without reaching the client (its device log-in would go through the other platform). Once
// the first page has gone the client is let go, and the refused page starts afresh and plays.
TEST_F(LiveTest, AClientIsJoinedByThePagesOfItsPlatformOnly) {
    const std::string address = "10.79.0.1", user = "operator";
    const struct {
        const char* what;
        std::string address, user;
        bool joins;
    } cases[] = {
        {"the same address and user", address, user, true},
        {"another address", "10.79.0.2", user, false},
        {"a longer address", "10.79.0.10", user, false},
        {"another user", address, "intruder", false},
        {"the user's start", address, "operato", false},
        {"a longer user", address, "operators", false},
        {"the user in capitals", address, "OPERATOR", false},
        {"no user", address, "", false},
    };
    Variant r;
    auto prepare = [&](CPlugraCtrl& c, const std::string& a, const std::string& u) {
        Give(c, {"QVXA-000601-ABCDE", "admin", "s3cret"});
        EXPECT_EQ(c.Invoke("SetNEWP2P_LoginPathformPram", std::vector<Variant>{u, a}, &r), "");
        EXPECT_EQ(c.Invoke("StartNewp2p", {}, &r), "");
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Make(60000);
        fired.clear();
        const int made = fake.count("CreateNewP2P");
        prepare(*ctrl, address, user);
        ASSERT_EQ(fake.count("CreateNewP2P"), made + 1);
        ASSERT_EQ(plugra::p2p::context().load(), Fake::client());
        plugra::p2p::platform_logged_in() = true;  // as the client reports it

        std::vector<Fired> heard;
        auto other = make_ctrl(Options(), heard);
        prepare(*other, c.address, c.user);
        EXPECT_EQ(fake.count("CreateNewP2P"), made + 1) << "one client";
        EXPECT_EQ(plugra::p2p::uses_client(other->handle()), c.joins);
        EXPECT_EQ(Settled(*other, heard),
                  c.joins ? std::vector<Variant>{} : std::vector<Variant>{int32_t(-13)});
        heard.clear();
        const size_t starts = fake.start_count();
        const int logins = fake.count("SetDeviceParam");
        other->Invoke("AutoPlay", {}, &r);
        if (c.joins) {
            ui::pump_until([&] { return fake.start_count() == starts + 1; }, 10000);
            EXPECT_EQ(fake.start_count(), starts + 1);
            EXPECT_TRUE(plugra::p2p::uses_device(other->handle()));
            continue;
        }
        ui::pump_until([&] { return other->live_starts_pending() == 0; }, 10000);
        EXPECT_EQ(Settled(*other, heard), std::vector<Variant>{int32_t(-10)});
        EXPECT_EQ(fake.count("SetDeviceParam"), logins) << "its log-in reached the client";
        EXPECT_EQ(fake.start_count(), starts);
        EXPECT_FALSE(plugra::p2p::uses_client(other->handle()));

        // The first page goes: the client with it. The refused page starts afresh and plays.
        ctrl.reset();
        EXPECT_EQ(plugra::p2p::context().load(), nullptr) << "the client stays";
        heard.clear();
        other->Invoke("StartNewp2p", {}, &r);
        EXPECT_EQ(fake.count("CreateNewP2P"), made + 2);
        {
            std::lock_guard g(fake.mutex);
            EXPECT_EQ(fake.made.back(), std::make_pair(c.address, c.user));
        }
        plugra::p2p::platform_logged_in() = true;
        other->Invoke("AutoPlay", {}, &r);
        ui::pump_until([&] { return fake.start_count() == starts + 1; }, 10000);
        EXPECT_EQ(fake.start_count(), starts + 1);
        EXPECT_EQ(Settled(*other, heard), std::vector<Variant>{});
    }
}

// A client let go of (its last page left) may still report while its release runs; the next
// client is another: the old one's platform log-in, platform loss and device loss change
// nothing of the new one's, and reach none of its pages.
TEST_F(LiveTest, AClientLetGoOfSpeaksNoMoreForTheNext) {
    const struct {
        const char* what;
        int status;
        bool platform, device;  // the new client's state when the old one speaks
    } cases[] = {
        {"its platform log-in", NEWP2P_STATUS_PLATFORM_LOGGED_IN, false, false},
        {"its platform loss", NEWP2P_STATUS_PLATFORM_LOST, true, false},
        {"its device loss", NEWP2P_STATUS_DEVICE_LOST, true, true},
    };
    Variant r;
    auto start = [&](CPlugraCtrl& c) {
        Give(c, {"QVXA-000601-ABCDE", "admin", "s3cret"});
        c.Invoke("SetNEWP2P_LoginPathformPram",
                 std::vector<Variant>{std::string("operator"), std::string("10.79.0.1")}, &r);
        c.Invoke("StartNewp2p", {}, &r);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Make(60000);
        start(*ctrl);
        ASSERT_EQ(plugra::p2p::context().load(), Fake::client());
        void* old = plugra::p2p::client_context();
        ctrl.reset();  // the last page left: its client is let go of
        ASSERT_EQ(plugra::p2p::context().load(), nullptr);

        std::vector<Fired> heard;
        auto next = make_ctrl(Options(), heard);
        start(*next);
        ASSERT_EQ(plugra::p2p::context().load(), Fake::client());
        if (c.platform) ClientReports(NEWP2P_STATUS_PLATFORM_LOGGED_IN);
        if (c.device) {
            next->Invoke("AutoPlay", {}, &r);
            ui::pump_until([&] { return plugra::p2p::uses_device(next->handle()); }, 10000);
            ASSERT_TRUE(plugra::p2p::uses_device(next->handle()));
        }
        std::thread([&] {
            p2p_status_t record{};
            plugra::p2p::status_callback()(nullptr, c.status, &record, old);
        }).join();
        EXPECT_EQ(plugra::p2p::platform_logged_in().load(), c.platform);
        EXPECT_EQ(plugra::p2p::device_logged_in().load(), c.device);
        EXPECT_EQ(plugra::p2p::uses_device(next->handle()), c.device);
        EXPECT_EQ(Settled(*next, heard), std::vector<Variant>{})
            << "the old client's word reached the page";
    }
}

// A play whose start was under way when its control went (a page that left while its play
// started) is stopped once the control is gone: the hand-over to the control's window is
// dropped with the window, and the play with it.
TEST_F(LiveTest, APlayStartedForAControlThatIsGoneIsStopped) {
    const struct {
        const char* what;
        int play_type;
        void (*start)(CPlugraCtrl&);
    } cases[] = {
        {"AutoPlay", 1,
         [](CPlugraCtrl& c) {
             Variant r;
             c.Invoke("AutoPlay", {}, &r);
         }},
        {"StartPlay", 3,
         [](CPlugraCtrl& c) {
             plugra::CMainDlg* d = c.main_window()->Dlg();
             d->MultiView()->ClickPane(1);
             d->SetVideoWnd(d->PaneWnd(1));
             Variant r;
             c.Invoke("StartPlay", {}, &r);
         }},
        {"StartMixingRealPlay", 1,
         [](CPlugraCtrl& c) {
             Variant r;
             c.Invoke("StartMixingRealPlay", std::vector<Variant>{2, 1, 4}, &r);
         }},
    };
    LoggedIn(true);
    // Another page keeps the client (its release would end every play).
    plugra::p2p::use_client(ctrl->handle(), p2p_create_param_t{});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Fired> heard;
        auto leaving = make_ctrl(Options(), heard);
        Variant r;
        leaving->Invoke("SetControlWidthAndHeight", std::vector<Variant>{958, 600}, &r);
        leaving->Invoke("SelectType", std::vector<Variant>{c.play_type}, &r);
        const size_t entered = fake.entered;
        {
            std::lock_guard g(fake.mutex);
            fake.hold_starts = true;
        }
        c.start(*leaving);
        ui::pump_until(
            [&] {
                std::lock_guard g(fake.mutex);
                return fake.entered > entered;
            },
            10000);
        // The start is in the interface: the page leaves before it returns.
        fake.release_starts();
        leaving.reset();
        ui::pump_until(
            [&] {
                std::lock_guard g(fake.mutex);
                return fake.entered > entered && fake.plays.empty();
            },
            10000);
        std::lock_guard g(fake.mutex);
        EXPECT_GT(fake.entered, entered);
        EXPECT_TRUE(fake.plays.empty()) << "the started play goes on";
    }
}

// AutoPlay again replaces the single view's play: the earlier play stops, also when the new
// start goes no further than the device's offer or the log-in (it would be left open, shown
// to nobody, until the client goes).
TEST_F(LiveTest, AutoPlayAgainStopsTheEarlierPlay) {
    const struct {
        const char* what;
        void (*before)(Fake&, CPlugraCtrl&);
        std::vector<Variant> page;  // the new start's outcome; none: it plays
    } cases[] = {
        {"the new start plays", [](Fake&, CPlugraCtrl&) {}, {}},
        {"no stream offered",
         [](Fake& f, CPlugraCtrl&) { std::fill_n(f.offer, 3, 0); },
         {int32_t(-2)}},
        {"another device, refused",
         [](Fake&, CPlugraCtrl& c) {
             Give(c, {"QVXA-000602-ABCDE", "admin", "s3cret"});
         },
         {int32_t(-12)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Make(60000);
        LoggedIn(false);
        std::fill_n(fake.offer, 3, 1);
        fired.clear();
        call("SelectType", {1});
        call("AutoPlay");
        ui::pump_until([&] { return dlg()->LiveHandle() != nullptr; }, 10000);
        p2p_handle_t* first = dlg()->LiveHandle();
        ASSERT_NE(first, nullptr);
        Report(0, dlg()->LiveVideoWnd());
        ASSERT_TRUE(Heard(1));
        fired.clear();
        const size_t starts = fake.start_count();
        {
            std::lock_guard g(fake.mutex);
            fake.stopped.clear();
        }
        c.before(fake, *ctrl);
        call("AutoPlay");
        if (c.page.empty()) {
            ui::pump_until(
                [&] { return dlg()->LiveHandle() != nullptr && dlg()->LiveHandle() != first; },
                10000);
            EXPECT_EQ(fake.start_count(), starts + 1);
        } else {
            ui::pump_until([&] { return ctrl->live_starts_pending() == 0; }, 10000);
            EXPECT_EQ(Settled(*ctrl, fired), c.page);
            EXPECT_EQ(fake.start_count(), starts);
        }
        std::lock_guard g(fake.mutex);
        EXPECT_EQ(fake.stopped, std::vector<p2p_handle_t*>{first});
        EXPECT_FALSE(fake.plays.count(first));
    }
}

// A play the control or its main window keeps is a P2P play until it stops, whatever P2P type
// the page sets meanwhile: every way the control and the main window end a kept play stops it
// by its own kind, also after SetP2PType(0) (the interface, which serves its calls under the
// newp2p type only, has been set to 0 by then, as a start of the page's new type does).
TEST_F(LiveTest, AKeptPlayIsStoppedByItsOwnKindWhateverTheTypeNow) {
    const HWND none = nullptr;
    // Where the kept play is: the single view's live play, a pane's (1) live or combined play,
    // the remote playback, the local file.
    enum Slot { single, pane_live, pane_mix, remote, file };
    const std::filesystem::path clip = folder / "TT-101010-101020.avi";
    std::ofstream(clip) << "a record";
    auto click = [&](void (plugra::CMainDlg::*which)()) {
        (dlg()->*which)();
        ui::pump_until([&] { return dlg()->ClicksDone(); }, 10000);
    };
    const struct {
        const char* what;
        int play_type;
        Slot slot;
        std::function<void()> act;
        int live_start_timeout_ms = 60000;
    } cases[] = {
        {"AutoPlay again", 1, single, [&] { call("AutoPlay"); }},
        {"the live start's time-out", 3, pane_live,
         [&] {
             // A start into pane 2 is in the interface while its time runs out.
             {
                 std::lock_guard g(fake.mutex);
                 fake.hold_starts = true;
             }
             call("SetP2PType", {2});
             SelectPane(2);
             call("StartPlay");
             call("SetP2PType", {0});
             ui::pump_until([&] { return fake.start_count() == 1; }, 10000);
             fake.type = 0;
             ui::pump_until([&] { return !fired.empty() && fired.back().name == "TimeOut"; },
                            10000);
             EXPECT_EQ(fired.empty() ? std::string() : fired.back().name, "TimeOut");
             fake.release_starts();
         },
         1500},
        {"the play ended by itself", 3, pane_live, [&] { Report(-10, dlg()->PaneWnd(1)); }},
        {"ClickVideoToPlay in its pane", 3, pane_live,
         [&] {
             call("SetAutoPlayIp", {std::string("127.0.0.1")});
             call("SetAutoPlayRtspPort", {1});
             call("ClickVideoToPlay");
         }},
        {"ClickVideoToPlay in its pane, combined", 3, pane_mix,
         [&] {
             call("SetAutoPlayIp", {std::string("127.0.0.1")});
             call("SetAutoPlayRtspPort", {1});
             call("ClickVideoToPlay");
         }},
        {"ReleaseRec", 1, single, [&] { call("ReleaseRec"); }},
        {"SelectType, its pane's live play", 3, pane_live, [&] { call("SelectType", {1}); }},
        {"SelectType, its pane's combined play", 3, pane_mix, [&] { call("SelectType", {1}); }},
        {"SelectType, the remote playback", 4, remote, [&] { call("SelectType", {1}); }},
        {"SelectType, the local file", 1, file, [&] { call("SelectType", {3}); }},
        {"the tool bar's stop", 1, single, [&] { click(&plugra::CMainDlg::StartStopThread); }},
        {"the tool bar's stop in its pane", 3, pane_live,
         [&] { click(&plugra::CMainDlg::StartStopThread); }},
        {"the tool bar's stop in its pane, combined", 3, pane_mix,
         [&] { click(&plugra::CMainDlg::StartStopThread); }},
        {"the tool bar's play in its pane, combined", 3, pane_mix,
         [&] { click(&plugra::CMainDlg::StartPlayThread); }},
        {"a new search", 4, remote, [&] { call("SearchPlaybackVideo"); }},
        {"the day's results delivered (the first plays)", 4, remote,
         [&] {
             uint64_t generation;
             {
                 std::lock_guard lock(ctrl->remote_playback().mutex);
                 generation = ctrl->remote_playback().generation;
             }
             auto page = std::make_unique<p2p_record_page_t>();
             page->items[0].start_ms = 1767261600000;  // 2026-01-01 10:00 UTC
             page->items[0].end_ms = 1767262200000;
             page->count = 1;
             ctrl->DeliverSearch(generation, page.get());
         }},
        {"another local file", 1, file, [&] { dlg()->PlayLocalFile(clip.string()); }},
        {"the local file closed (its delete)", 1, file, [&] { dlg()->CloseLocalFile(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Make(c.live_start_timeout_ms);
        LoggedIn(true);
        fake.type = P2P_TYPE_NEWP2P;
        fired.clear();
        call("SelectType", {c.play_type});
        // The play it keeps, started under the newp2p type.
        p2p_handle_t* kept = fake_handle(300);
        HWND window = none;
        switch (c.slot) {
            case single:
                window = dlg()->LiveVideoWnd();
                dlg()->SetLiveHandle(kept);
                break;
            case pane_live:
            case pane_mix:
                SelectPane(1);
                window = dlg()->PaneWnd(1);
                if (c.slot == pane_live)
                    dlg()->SetPaneLiveHandle(1, kept);
                else
                    dlg()->SetPaneMixHandle(1, kept);
                break;
            case remote:
                window = dlg()->LiveVideoWnd();
                dlg()->SetRemoteHandle(kept);
                break;
            case file:
                dlg()->PlayLocalFile(clip.string());
                ui::pump_until([&] { return dlg()->LocalFileHandle() != nullptr; }, 10000);
                ASSERT_NE(dlg()->LocalFileHandle(), nullptr);
                kept = dlg()->LocalFileHandle();
                break;
        }
        {
            std::lock_guard g(fake.mutex);
            if (window) fake.started(kept, window);
            fake.stopped.clear();
        }
        call("SetP2PType", {0});
        fake.type = 0;
        c.act();
        auto stopped = [&] {
            std::lock_guard g(fake.mutex);
            return std::count(fake.stopped.begin(), fake.stopped.end(), kept);
        };
        ui::pump_until([&] { return stopped() > 0; }, 10000);
        EXPECT_EQ(stopped(), 1) << "the kept play was not stopped";
        fake.release_starts();
    }
}

// The other way round: a pane's direct-device stream is closed when the pane's play ends,
// also while the P2P type is 2 (the page played the device under type 0, then changed it).
TEST_F(LiveTest, APanesDirectStreamIsClosedWhateverTheTypeNow) {
    const struct {
        const char* what;
        std::function<void()> act;
    } cases[] = {
        {"ClickVideoToPlay in its pane", [&] { call("ClickVideoToPlay"); }},
        {"the tool bar's stop in its pane, after a P2P ClickVideoToPlay",
         [&] {
             ctrl->m_nMultiPlayType = 1;
             dlg()->StartStopThread();
             ui::pump_until([&] { return dlg()->ClicksDone(); }, 10000);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Make(60000);
        LoggedIn(true);
        call("SelectType", {3});
        SelectPane(1);
        dlg()->SetPaneDirectHandle(1, 4242);  // as the device library's open gave it
        call("SetP2PType", {2});
        c.act();
        EXPECT_EQ(dlg()->PaneDirectHandle(1), 0) << "the direct stream plays on";
    }
}

// A start the interface refuses (here under P2P type 0, where it serves no play) is the start's
// outcome at once: the page hears -2 for each window, not the live start's time-out.
TEST_F(LiveTest, AStartTheInterfaceRefusesIsToldAtOnce) {
    const struct {
        const char* what;
        int play_type;
        std::function<void()> start;
        std::vector<Variant> page;
    } cases[] = {
        {"AutoPlay", 1, [&] { call("AutoPlay"); }, {int32_t(-2)}},
        {"StartPlay in a pane",
         3,
         [&] {
             SelectPane(2);
             call("StartPlay");
         },
         {int32_t(-2)}},
        {"StartPlay in the four panes",
         3,
         [&] {
             SelectPane(0);
             ctrl->m_nMultiStart = 1;
             call("StartPlay");
         },
         {int32_t(-2), int32_t(-2), int32_t(-2), int32_t(-2)}},
        {"StartMixingRealPlay",
         1,
         [&] {
             call("StartMixingRealPlay", {0, 1, 4});
         },
         {int32_t(-2)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Make(60000);
        LoggedIn(true);
        fired.clear();
        call("SelectType", {c.play_type});
        call("SetP2PType", {0});
        fake.type = 0;
        const size_t entered = fake.entered;
        c.start();
        ui::pump_until([&] { return ctrl->live_starts_pending() == 0; }, 10000);
        EXPECT_EQ(Settled(*ctrl, fired), c.page);
        EXPECT_EQ(fake.entered, entered + c.page.size()) << "each start reached the interface";
        EXPECT_EQ(fake.start_count(), 0u);
    }
}

// A play the control replaces (AutoPlay again) or lets go of with the client (DeInitOCX; the
// last user's release ends every play's data) has its recording ended first: the file takes
// its final name with the recording's end, not when the page leaves; also when the page set
// another P2P type since the play began.
TEST_F(LiveTest, ARecordingEndsUnderItsFinalNameBeforeItsPlayGoes) {
    const std::filesystem::path store = folder / "store";
    const std::regex final_name(R"(TT-\d{6}-\d{6}\.avi)");
    const struct {
        const char* what;
        const char* member;
        int p2p_type = P2P_TYPE_NEWP2P;  // the page's type by then
    } cases[] = {{"AutoPlay again", "AutoPlay"},
                 {"DeInitOCX", "DeInitOCX"},
                 {"AutoPlay again after SetP2PType(0)", "AutoPlay", 0},
                 {"DeInitOCX after SetP2PType(0)", "DeInitOCX", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(store);
        std::filesystem::create_directories(store);
        std::ofstream(folder / "storagefilepath.ini")
            << "[FilePath]\nDir=" << store.string() << "\n";
        Make(60000);
        LoggedIn(false);
        call("SelectType", {1});
        call("AutoPlay");
        ui::pump_until([&] { return dlg()->LiveHandle() != nullptr; }, 10000);
        ASSERT_NE(dlg()->LiveHandle(), nullptr);
        const HWND view = dlg()->LiveVideoWnd();
        Report(0, view);
        fake.take_acts();
        dlg()->PlayTool()->SetRecording(true);
        dlg()->StartRecordThread();
        ui::pump_until([&] { return dlg()->ClicksDone(); }, 10000);
        auto records = [&] {
            std::vector<std::string> names;
            for (const auto& f : std::filesystem::recursive_directory_iterator(store))
                if (f.is_regular_file()) names.push_back(f.path().filename().string());
            return names;
        };
        ASSERT_EQ(records().size(), 1u);
        ASSERT_FALSE(std::regex_match(records()[0], final_name)) << records()[0];

        call("SetP2PType", {c.p2p_type});
        fake.type = c.p2p_type;
        call(c.member);
        const std::vector<std::string> names = records();
        ASSERT_EQ(names.size(), 1u);
        EXPECT_TRUE(std::regex_match(names[0], final_name)) << names[0];
        const std::vector<Act> acts = fake.take_acts();
        EXPECT_TRUE(std::find(acts.begin(), acts.end(), Act{"stop recording", view}) != acts.end())
            << "the recording was stopped while its play ran";
        EXPECT_FALSE(dlg()->PlayTool()->Recording());
    }
}

// A page's recording goes into its origin's folder of the storage folder, and one that cannot
// start there (the origin's folder a link to another folder) is told to the page as
// RecordFailed and in the control's trace, and nothing reaches where the link points (nor lists
// what lies there, which the trace says too): the control hands the main window the storage folder
// and its origin's folder apart, so that every level below the storage folder is looked at.
TEST_F(LiveTest, ARecordingThatCannotStartInItsOriginsFolderIsToldAndTraced) {
    const std::filesystem::path store = folder / "store", elsewhere = folder / "elsewhere";
    const std::string origin_folder = "http_3A_2F_2Fa.example";
    std::vector<std::string> traced;
    std::mutex traced_mutex;
    plugra_log().Install(base::make_log_sink([&](const base::LogRecord& r) {
        std::lock_guard g(traced_mutex);
        traced.emplace_back(r.text);
    }));
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "the origin's folder a link" : "the origin's folder made");
        std::filesystem::remove_all(store);
        std::filesystem::remove_all(elsewhere);
        std::filesystem::create_directories(store);
        std::filesystem::create_directories(elsewhere);
        if (linked) std::filesystem::create_directory_symlink(elsewhere, store / origin_folder);
        std::ofstream(folder / "storagefilepath.ini")
            << "[FilePath]\nDir=" << store.string() << "\n";
        CPlugraCtrl::Options o = Options();
        o.origin = "http://a.example";
        ctrl.reset();
        fired.clear();
        ctrl = make_ctrl(o, fired);
        call("SetControlWidthAndHeight", {958, 600});
        LoggedIn(false);
        call("SelectType", {1});
        call("AutoPlay");
        ui::pump_until([&] { return dlg()->LiveHandle() != nullptr; }, 10000);
        ASSERT_NE(dlg()->LiveHandle(), nullptr);
        Report(0, dlg()->LiveVideoWnd());
        dlg()->PlayTool()->SetRecording(true);
        dlg()->StartRecordThread();
        ui::pump_until([&] { return dlg()->ClicksDone(); }, 10000);
        const auto told = [&] {
            for (const Fired& f : fired)
                if (f.name == "RecordFailed") return true;
            return false;
        };
        if (!linked) {
            EXPECT_TRUE(std::filesystem::exists(store / origin_folder / "RecordFiles"));
            EXPECT_FALSE(told());
            call("DeInitOCX");
            continue;
        }
        ui::pump_until(told, 10000);
        EXPECT_TRUE(told()) << "the page was not told";
        EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
        // Nor does the page's listing reach where the link points: a picture of another
        // origin's folder there is not listed, and the trace says why.
        const std::filesystem::path theirs = elsewhere / "CaptureFiles" / "2014-06-25";
        std::filesystem::create_directories(theirs);
        std::ofstream(theirs / "camT-103131.jpg") << "JPG";
        EXPECT_EQ(call("ShowCapture"), Variant(std::string()));
        std::lock_guard g(traced_mutex);
        EXPECT_TRUE(std::any_of(traced.begin(), traced.end(), [&](const std::string& line) {
            return line.find("recording not started: " + (store / origin_folder).string() +
                             " is a link, not a folder") != std::string::npos;
        }));
        EXPECT_TRUE(std::any_of(traced.begin(), traced.end(), [&](const std::string& line) {
            return line.find("listing: " + (store / origin_folder).string() +
                             " is a link, not a folder: nothing in it listed") != std::string::npos;
        }));
    }
    plugra_log().Install(nullptr);
}

// The device password leaves no copy of it behind: each start's worker gets the create record,
// and whichever way the start goes (it logs in; its P2P type needs no log-in; there is no
// client to log in to), no block freed until the control is gone holds the password.
TEST_F(LiveTest, NoFreedMemoryKeepsTheDevicePassword) {
    if (!PLUGRA_FREED_WATCH) GTEST_SKIP() << "the address sanitizer keeps its own allocator";
    // Longer than a short text's own buffer: each copy is a block of its own.
    const std::string secret = "pw-" + std::string(29, 'q') + "-of-this-test";
    auto auto_play = [](CPlugraCtrl& c) {
        Variant r;
        c.Invoke("AutoPlay", {}, &r);
    };
    auto pane_play = [](CPlugraCtrl& c) {
        Variant r;
        c.Invoke("SelectType", std::vector<Variant>{3}, &r);
        plugra::CMainDlg* d = c.main_window()->Dlg();
        d->MultiView()->ClickPane(1);
        d->SetVideoWnd(d->PaneWnd(1));
        c.Invoke("StartPlay", {}, &r);
    };
    auto combined_play = [](CPlugraCtrl& c) {
        Variant r;
        c.Invoke("StartMixingRealPlay", std::vector<Variant>{0, 1, 4}, &r);
    };
    const struct {
        const char* what;
        int p2p_type;
        bool client;
        void (*start)(CPlugraCtrl&);
    } cases[] = {
        {"AutoPlay that logs in", 2, true, auto_play},
        {"AutoPlay of another P2P type", 1, true, auto_play},
        {"StartPlay that logs in", 2, true, pane_play},
        {"StartPlay of another P2P type", 1, true, pane_play},
        {"the combined play that logs in", 2, true, combined_play},
        {"the combined play without a client", 2, false, combined_play},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Make(60000);
        LoggedIn(false);
        if (!c.client) plugra::p2p::context() = nullptr;
        {
            std::lock_guard g(fake.mutex);
            fake.given = {};  // the stand-in's copy of an earlier log-in
        }
        Give(*ctrl, {"QVXA-000601-ABCDE", "admin", secret});
        call("SetP2PType", {c.p2p_type});
        const size_t entered = fake.entered;
        freed_watch::text = secret;
        freed_watch::found = 0;
        freed_watch::on = true;
        c.start(*ctrl);
        ui::pump_until(
            [&] {
                std::lock_guard g(fake.mutex);
                return fake.entered > entered;
            },
            10000);
        ctrl.reset();  // its workers joined, their records freed
        bool drained = false;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&] { drained = true; }, Qt::QueuedConnection);
        ui::pump_until([&] { return drained; }, 10000);
        freed_watch::on = false;
        {
            std::lock_guard g(fake.mutex);
            EXPECT_GT(fake.entered, entered) << "the start reached the interface";
        }
        EXPECT_EQ(freed_watch::found, 0) << "blocks freed with the password in them";
    }
}

// The client's kept copy of a device log-in's identity (for joining it) is wiped when the
// log-in ends, however it ends: the last page on it releases it, lets go of the client or is
// closed, or the client reports the device lost. No memory of the process holds the password
// afterwards (the page's own values were replaced, where the page stays). Another page keeps
// the client, so only the log-in's end wipes, except where the last page takes the client along.
TEST_F(LiveTest, NoMemoryKeepsTheDevicePasswordOnceItsLogInEnds) {
    if (!PLUGRA_MEMORY_LOOK) GTEST_SKIP() << "the sanitizers' shadow memory spans terabytes";
    constexpr uint8_t kMask = 0x5a;
    std::string masked;
    for (int i = 0; i < 40; ++i) masked += char(uint8_t('a' + (i * 7) % 26) ^ kMask);
    // The password, made only to be handed to the control (moved, never copied, then wiped).
    auto password = [&] {
        std::string text(masked.size(), '\0');
        for (size_t i = 0; i < masked.size(); ++i) text[i] = char(uint8_t(masked[i]) ^ kMask);
        return text;
    };
    auto give = [&](CPlugraCtrl& c, bool secret) {
        std::vector<Variant> args;
        args.reserve(4);
        args.emplace_back(std::string("QVXA-000601-ABCDE"));
        args.emplace_back(std::string("admin"));
        args.emplace_back(secret ? password() : std::string("another-password-given-since-then"));
        args.emplace_back(int32_t(0));
        Variant r;
        EXPECT_EQ(c.Invoke("SetNEWP2P_LoginDevParam", args, &r), "");
        base::wipe(std::get<std::string>(args[2]));
    };
    Variant r;
    const struct {
        const char* what;
        bool keeper;  // another page keeps the client
        std::function<void(std::unique_ptr<CPlugraCtrl>&)> end;
    } cases[] = {
        {"its ReleaseRec", true,
         [&](std::unique_ptr<CPlugraCtrl>& page) { page->Invoke("ReleaseRec", {}, &r); }},
        {"its DeInitOCX", true,
         [&](std::unique_ptr<CPlugraCtrl>& page) { page->Invoke("DeInitOCX", {}, &r); }},
        {"the page closed", true, [](std::unique_ptr<CPlugraCtrl>& page) { page.reset(); }},
        {"the device lost", true,
         [&](std::unique_ptr<CPlugraCtrl>&) { ClientReports(NEWP2P_STATUS_DEVICE_LOST); }},
        {"the last page closed, the client with it", false,
         [](std::unique_ptr<CPlugraCtrl>& page) { page.reset(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Make(60000);
        LoggedIn(false);
        std::vector<Fired> keeper_heard, heard;
        auto keeper = make_ctrl(Options(), keeper_heard);
        if (c.keeper) plugra::p2p::use_client(keeper->handle(), p2p_create_param_t{});
        auto page = make_ctrl(Options(), heard);
        give(*page, true);
        page->Invoke("SelectType", std::vector<Variant>{1}, &r);
        const size_t starts = fake.start_count();
        page->Invoke("AutoPlay", {}, &r);
        ui::pump_until([&] { return fake.start_count() == starts + 1; }, 10000);
        ASSERT_TRUE(plugra::p2p::uses_device(page->handle()));
        {
            std::lock_guard g(fake.mutex);
            base::wipe(fake.given.password);  // the stand-in's own copy
        }
        c.end(page);
        if (page) give(*page, false);
        EXPECT_FALSE(plugra::p2p::device_logged_in());
        EXPECT_EQ(memory_look::copies(masked, kMask), 0) << "copies of the password are left";
    }
}

}  // namespace
