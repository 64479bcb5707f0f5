// Two callbacks that act on each other's objects at once: the callback of one object (a
// device's state event, its alarm, a live stream's raw data, a playback's start, a download's
// or an upgrade's progress, the Vyr multicast search's result) stops the other object (its
// stop export; a device's or an alarm's log-out; the search's stop) while the other's
// callback, on another thread of the library, does the same to the first. Each row is a pair of the
// library's callback threads: the device session of every family (the own-protocol client's, the
// ONVIF session thread, the Vyr SDK's event thread, the Glink session thread), the own client's
// alarm worker and data loop, the stream and playback workers of every family, the search's SDK
// threads.
//
// The two callbacks meet: each waits in its callback until the other has come too, then acts.
// Neither may wait for the other's thread (a stop that joins a session thread in its callback,
// a close that waits for the Vyr event thread's delivery): both must return. A pair that does
// not end within the watchdog's limit fails the row and ends the process (the hung threads
// cannot be joined), naming the pair. Each row runs several times (NETCU_PAIR_RUNS), and after
// its last run the caller stops everything and releases: the release joins every thread the
// callbacks let go, and no object's worker went under its body.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "NET_CU_API.h"
#include "base/testing/hold_watchdog.h"
#include "base/testing/no_hang.h"
#include "base/testing/wait_until.h"
#include "net_cu_events.h"
#include "net_cu_family_peers.h"
#include "net_cu_handles.h"
#include "net_cu_threads.h"
#include "net_cu_worker.h"
#include "vcx_data.h"
#include "window/testing/recording_window.h"

namespace {

using base::testing::wait_until;
using std::chrono::milliseconds;

enum class Family { Own, Onvif, Vyr, P2P };

// What calls back, and on which thread: a device's own state event (its log-in's 101), an
// own-protocol device's alarm, a live stream's raw data (the stream's worker), a playback's
// start (its worker), a download's and an upgrade's progress, the Vyr multicast search's
// result.
enum class Party {
    OwnDevice,
    OwnAlarm,
    OwnLive,
    OwnPlayback,
    OwnDownload,
    OwnUpgrade,
    OnvifDevice,
    OnvifLive,
    VyrDevice,
    VyrLive,
    VyrPlayback,
    VyrUpgrade,
    P2PDevice,
    P2PLive,
    Search
};
constexpr const char* kPartyNames[] = {"OwnDevice",   "OwnAlarm",   "OwnLive",     "OwnPlayback",
                                       "OwnDownload", "OwnUpgrade", "OnvifDevice", "OnvifLive",
                                       "VyrDevice",   "VyrLive",    "VyrPlayback", "VyrUpgrade",
                                       "P2PDevice",   "P2PLive",    "Search"};

struct Pair {
    Party first, second;
};

Family family_of(Party p) {
    switch (p) {
        case Party::OnvifDevice:
        case Party::OnvifLive:
            return Family::Onvif;
        case Party::VyrDevice:
        case Party::VyrLive:
        case Party::VyrPlayback:
        case Party::VyrUpgrade:
        case Party::Search:
            return Family::Vyr;
        case Party::P2PDevice:
        case Party::P2PLive:
            return Family::P2P;
        default:
            return Family::Own;
    }
}

// The device itself calls back: its log-in is the party's start.
bool is_device(Party p) {
    return p == Party::OwnDevice || p == Party::OnvifDevice || p == Party::VyrDevice ||
           p == Party::P2PDevice || p == Party::OwnAlarm;
}

std::string pair_name(const testing::TestParamInfo<Pair>& info) {
    return std::string(kPartyNames[int(info.param.first)]) + "And" +
           kPartyNames[int(info.param.second)];
}

struct Side;
void stop_of(Side& other);

// One party of a run: its device and object, and its callback, which waits for the other
// side's callback and then acts on the other side.
struct Side {
    Party party{};
    Side* other = nullptr;
    NET_CU_HANDLE device = 0;
    NET_CU_HANDLE object = 0;
    std::thread::id starter;
    std::atomic<bool> started{false};   // its handles are written
    std::atomic<bool> claimed{false};   // the first callback of its kind is under way
    std::atomic<bool> fired{false};     // it waits for the other side's
    std::atomic<bool> met{false};       // the other side's callback had come meanwhile
    std::atomic<bool> returned{false};  // its action returned

    void on() {
        if (claimed.exchange(true)) return;
        // A callback made inside the start export (none should be) runs before it returns.
        if (std::this_thread::get_id() != starter) wait_until([&] { return started.load(); });
        fired = true;
        met = wait_until([&] { return other->fired.load(); }, milliseconds(15000));
        stop_of(*other);
        returned = true;
    }

    static void on_event(int code, void* user) {
        if (code == NET_CU_EVENT_LOGGED_IN) static_cast<Side*>(user)->on();
    }
    static void on_alarm(void*, void* user) { static_cast<Side*>(user)->on(); }
    static void on_raw(_NET_DEV_MEDIA_FRAME*, void* user) { static_cast<Side*>(user)->on(); }
    static void on_stream(void* user, int code, int) {
        if (code == NET_CU_PLAYBACK_PLAYING) static_cast<Side*>(user)->on();
    }
    static void on_progress(int code, int value, void* user) {
        auto* self = static_cast<Side*>(user);
        const bool upgrade = self->party == Party::OwnUpgrade || self->party == Party::VyrUpgrade;
        if (upgrade ? code == 0 && value < 100 : code == NET_CU_DOWNLOAD_PROGRESS) self->on();
    }
    static void on_search(void* result, void* user) {
        if (result) static_cast<Side*>(user)->on();
    }
};

// The stop of a party's object: its stop export (for a device or an alarm its log-out).
void stop_of(Side& other) {
    if (other.party == Party::Search)
        NET_CU_STOP_SEARCH();
    else
        netcu_peers::stop_handle(is_device(other.party) ? other.device : other.object);
}

// The peers of the families a row needs, started once for the row.
class World {
public:
    // Starts a family's peers (before NET_CU_INIT: the P2P client reads its settings there).
    bool Need(Family f) {
        switch (f) {
            case Family::Own:
                if (own_) return true;
                own_ = std::make_unique<netcu_peers::OwnPeers>();
                if (!own_->Start()) return false;
                own_->MakeDir("netcu_pairs");
                vcx_upg_set_chunks_per_tick(4);  // progress every tick for a while
                return true;
            case Family::Onvif:
                if (camera_) return true;
                onvif_ = std::make_unique<netcu_peers::OnvifPeers>();
                return (camera_ = onvif_->Camera()) != nullptr;
            case Family::Vyr:
                if (vyr_) return true;
                vyr_ = std::make_unique<netcu_peers::VyrPeers>();
                return vyr_->Start();
            case Family::P2P:
                if (p2p_) return true;
                p2p_ = std::make_unique<netcu_peers::P2PPeers>();
                return p2p_->Start();
        }
        return false;
    }

    _NET_CU_LOGIN_INFO Login(Family f) {
        switch (f) {
            case Family::Own:
                return own_->Login();
            case Family::Onvif:
                return netcu_peers::OnvifPeers::Login(*camera_);
            case Family::Vyr:
                return vyr_->Login();
            case Family::P2P:
                return netcu_peers::P2PPeers::Login();
        }
        return {};
    }

    // Starts the party's object over its device (already online), its callbacks to `side`.
    bool StartObject(Side& side, NET_CU_HWND window) {
        switch (side.party) {
            case Party::OwnLive:
            case Party::OnvifLive:
            case Party::VyrLive:
            case Party::P2PLive: {
                _NET_CU_PREVIEW_INFO p{};
                p.RawData = 1;
                p.RawCallback = &Side::on_raw;
                p.RawUser = &side;
                return NET_CU_START_PREVIEW(side.device, &p, &side.object) == 1;
            }
            case Party::OwnPlayback:
            case Party::VyrPlayback: {
                const bool own = side.party == Party::OwnPlayback;
                _NET_CU_RECORD_PLAY_INFO p{};
                p.Channel = own ? 0 : 1;
                p.BeginTime = own ? netcu_peers::OwnPeers::kT0 + 50 : netcu_peers::VyrPeers::kDay;
                p.EndTime = p.BeginTime + 3600;
                p.Window = window;
                p.Callback = &Side::on_stream;
                p.User = &side;
                return NET_CU_START_RECORD_PLAY(side.device, &p, &side.object) == 1;
            }
            case Party::OwnDownload: {
                _NET_CU_DOWNLOAD_INFO info{};
                snprintf(info.SavePath, sizeof info.SavePath, "%s/%u.mp4", own_->dir.c_str(),
                         ++files_);
                info.Channel = 1;
                snprintf(info.Entry.Property, sizeof info.Entry.Property, "rec");
                info.Entry.Size = own_->RecordingSize();
                info.User = &side;
                info.Callback = &Side::on_progress;
                return NET_CU_START_DOWNLOAD_RECORD(side.device, &info, &side.object) == 1;
            }
            case Party::OwnUpgrade:
            case Party::VyrUpgrade: {
                _NET_CU_UPGRADE_INFO info{};
                const std::string& file =
                    side.party == Party::OwnUpgrade ? own_->firmware : vyr_->firmware;
                snprintf(info.FilePath, sizeof info.FilePath, "%s", file.c_str());
                info.User = &side;
                info.Callback = &Side::on_progress;
                return NET_CU_START_REMOTE_UPGRADE(side.device, &info, &side.object) == 1;
            }
            case Party::Search: {
                _NET_CU_SEARCH_INFO info{};
                info.Kind = NET_CU_SEARCH_KIND_VYR;
                info.User = &side;
                info.Callback = &Side::on_search;
                return NET_CU_SEARCH_DEV(&info) == 0;
            }
            default:
                return false;
        }
    }
    void Nudge() {
        if (own_) own_->PushAlarm();
    }

private:
    std::unique_ptr<netcu_peers::OwnPeers> own_;
    std::unique_ptr<netcu_peers::OnvifPeers> onvif_;
    OnvifSim* camera_ = nullptr;
    std::unique_ptr<netcu_peers::VyrPeers> vyr_;
    std::unique_ptr<netcu_peers::P2PPeers> p2p_;
    std::atomic<unsigned> files_{0};
};

int pair_runs() {
    const char* env = getenv("NETCU_PAIR_RUNS");
    return env && atoi(env) > 0 ? atoi(env) : 3;
}

class NetCuCallbackPairs : public testing::TestWithParam<Pair> {
protected:
    static void SetUpTestSuite() { mallopt(M_PERTURB, 0x5A); }
    void SetUp() override {
        netcu_peers::end_at_canary_lines();
        ASSERT_TRUE(world_.Need(family_of(GetParam().first)));
        ASSERT_TRUE(world_.Need(family_of(GetParam().second)));
        ASSERT_EQ(NET_CU_INIT(), 1);
        started_ = true;
        window_ = window::create<window::RecordingWindow>(window::Size{320, 240});
    }
    void TearDown() override {
        if (started_) NET_CU_RELEASE();
        if (window_) window_->close();
        netcu::log_outlet().Install(nullptr);
        sides_.clear();
    }

    // Logs the device of a party that runs over one in (waiting until it is online), or, for a
    // party that is a device, logs it in with its callbacks to the side (its start).
    bool LogIn(Side& side) {
        _NET_CU_LOGIN_INFO info = world_.Login(family_of(side.party));
        if (is_device(side.party)) {
            // The alarms and the events share the log-in's user value: the alarm's side hears
            // no event.
            info.User = &side;
            if (side.party == Party::OwnAlarm)
                info.AlarmCallback = &Side::on_alarm;
            else
                info.EventCallback = &Side::on_event;
            return NET_CU_LOGIN(&info, &side.device) == 1;
        }
        info.User = &events_;
        info.EventCallback = &Events::on_event;
        const size_t before = events_.count(NET_CU_EVENT_LOGGED_IN);
        return NET_CU_LOGIN(&info, &side.device) == 1 &&
               events_.wait(NET_CU_EVENT_LOGGED_IN, before + 1);
    }

    // One run: both parties started, their callbacks meet and each acts on the other.
    void Run() {
        const Pair& pair = GetParam();
        // Kept to the end of the test: a callback of a stopped object already under way (or
        // the next one, which returns at once) may still reach its side.
        sides_.push_back(std::make_unique<Side>());
        sides_.push_back(std::make_unique<Side>());
        Side& a = *sides_[sides_.size() - 2];
        Side& b = *sides_.back();
        a.party = pair.first;
        b.party = pair.second;
        a.other = &b;
        b.other = &a;
        a.starter = b.starter = std::this_thread::get_id();
        // What the caller does after them may not hang either (a stop waiting for a thread
        // the callbacks left waiting).
        base::testing::HoldWatchdog deadline(
            [] { base::testing::fail_and_end("the run did not end: a stop waits for good"); },
            milliseconds(90000));
        // The devices the objects run over are online before either party starts, so a
        // callback that waits for the other holds no thread that other's log-in needs.
        for (Side* s : {&a, &b}) {
            if (!is_device(s->party) && s->party != Party::Search) {
                ASSERT_TRUE(LogIn(*s)) << kPartyNames[int(s->party)] << ": device not online";
            }
        }
        for (Side* s : {&a, &b}) {
            const bool ok =
                is_device(s->party) ? LogIn(*s) : world_.StartObject(*s, window_->handle());
            ASSERT_TRUE(ok) << kPartyNames[int(s->party)] << " did not start";
            s->started = true;
        }
        ASSERT_TRUE(wait_until(
            [&] {
                if (!a.fired || !b.fired) world_.Nudge();
                return a.fired && b.fired;
            },
            milliseconds(30000)))
            << "a callback did not come";
        const std::string which = std::string("the callbacks of ") + kPartyNames[int(a.party)] +
                                  " and " + kPartyNames[int(b.party)] +
                                  ", each stopping the other's object,";
        base::testing::returns_or_end([&] { return a.returned && b.returned; }, which,
                                      milliseconds(25000));
        EXPECT_TRUE(a.met && b.met) << "the two callbacks never ran at once";
        // Whatever is left: the objects, the devices, the search.
        NET_CU_STOP_SEARCH();
        for (Side* s : {&a, &b})
            for (NET_CU_HANDLE h : {s->object, s->device})
                if (h) netcu_peers::stop_handle(h);
        deadline.answered();
    }

    World world_;
    Events events_;
    std::vector<std::unique_ptr<Side>> sides_;
    std::shared_ptr<window::RecordingWindow> window_;
    bool started_ = false;
};

TEST_P(NetCuCallbackPairs, BothCallbacksReturnAndTheReleaseJoinsWhatTheyLetGo) {
    for (int run = 0; run < pair_runs() && !HasFailure(); ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        Run();
    }
    started_ = false;
    {
        base::testing::HoldWatchdog deadline(
            [] {
                base::testing::fail_and_end(
                    "the release did not return: it waits for a thread the callbacks left "
                    "waiting");
            },
            milliseconds(30000));
        NET_CU_RELEASE();
    }
    EXPECT_EQ(netcu::threads().held(), 0u) << "a thread let go outlived the release";
    EXPECT_EQ(netcu::destroyed_while_running(), 0) << "a worker's object went under its body";
    EXPECT_EQ(vcx_closed_in_own_callback(), 0);
    EXPECT_TRUE(netcu::handles().entries().empty()) << "an object outlived the release";
}

// The one thread that delivers a party's callbacks whatever object they are of, or -1 for a
// thread of the object's own: the own client's data loop (downloads and upgrades) and the
// Vyr SDK's event thread (device events and upgrades).
int shared_thread(Party p) {
    switch (p) {
        case Party::OwnDownload:
        case Party::OwnUpgrade:
            return 0;
        case Party::VyrDevice:
        case Party::VyrUpgrade:
            return 1;
        default:
            return -1;
    }
}

// Every pair of parties on two threads of the library. Left out: pairs whose callbacks come
// on one thread (they cannot run at once: seen so, each waited for the other in vain), and
// two searches (one runs at a time).
std::vector<Pair> pairs() {
    std::vector<Pair> out;
    constexpr int n = int(Party::Search) + 1;
    for (int i = 0; i < n; ++i)
        for (int j = i; j < n; ++j) {
            const Party p = Party(i), q = Party(j);
            if (p == Party::Search && q == Party::Search) continue;
            if (shared_thread(p) >= 0 && shared_thread(p) == shared_thread(q)) continue;
            out.push_back({p, q});
        }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Pairs, NetCuCallbackPairs, testing::ValuesIn(pairs()), pair_name);

}  // namespace
