// Calls made from the library's own callbacks: every kind of callback the API makes (a live
// stream's, a playback's, a download's, an upgrade's; a device's state events and alarms; the
// answers of its record and picture searches, snapshots, format progress and NVR lists; the
// LAN search's results and final call), of each family that gives it (the own protocol
// against devsim, ONVIF against onvifsim, Vyr against vyrsim, Glink P2P against p2psim over
// the in-process transport), times the stop of what called, its device's log-out, the
// library's release and a new start of the same kind.
//
// What must hold: the call returns (a wait for the thread the callback runs on would hang
// for good: the test then fails and ends its process); what called back lives until its
// callback has returned (the canary: a weak reference taken in the callback, read when it
// returns, so a hold that went missing fails in the plain build, not only when the freed
// memory is used) and is gone once the caller has stopped everything and released; no
// callback of a stopped object follows the stop; a release that only counts down completes,
// and the release that would stop the library is refused with NET_CU_ERR_IN_CALLBACK,
// leaving everything running for the caller's own release; a new start completes.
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
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../../../network/rtsp/tests/rtsp_play_client.h"
#include "DeviceDiscovery/DeviceDiscovery.h"
#include "NET_CU_API.h"
#include "base/testing/closed_port.h"
#include "base/testing/hold_watchdog.h"
#include "base/testing/no_hang.h"
#include "base/testing/wait_until.h"
#include "bodies/pt_control_queries.h"
#include "bodies/pt_image_nvr.h"
#include "bodies/pt_settings_net.h"
#include "data_server.h"
#include "devsim.h"
#include "glnk_memory_transport.h"
#include "media_proxy.h"
#include "net_cu_events.h"
#include "net_cu_family_peers.h"
#include "net_cu_handles.h"
#include "net_cu_last_error.h"
#include "net_cu_search_exports.h"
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
    EXPECT_EQ(netcu::destroyed_while_running(), 0);
    netcu::threads().wait();
}

// ---- the exports, per family ---------------------------------------------------------------

enum class Family { Own, Onvif, Vyr, P2P };
// What calls back: an object behind a handle; the device itself (its state events, its
// alarms) or a request made of it (record, record V2 and picture searches, a snapshot, the
// format progress, the NVR channel and device lists); the LAN search. The two-way talk gives
// no callback: its rows are what the device's alarm callback does to it.
enum class Obj {
    Live,
    Playback,
    Download,
    PictureDownload,
    Upgrade,
    Talk,
    Device,
    Alarm,
    Records,
    RecordsV2,
    Pictures,
    Capture,
    Format,
    NvrChannels,
    NvrDevices,
    Search
};
// Which of its callbacks: a start that failed, data or progress (a result, a found entry), the
// end (the final call), a device's event, a snapshot of what a stream shows, the end of a
// local recording of it.
enum class Cb { OpenFailed, Data, End, Event, Snapshot, Recording };
// From the callback: the stop of what called (its stop export), the device's log-out, the
// library's release, a new start of the same kind (another stream, log-in, search, request).
enum class Act { Stop, Logout, Release, Restart };
// At the same time, from the caller's own thread (NetCuCallbackMeetsCaller): nothing, the stop
// of what called (for a device or a request: the device's log-out), the library's release, a
// new start of the same kind.
enum class Caller { None, Stop, Release, Restart };

struct Case {
    Family family;
    Obj obj;
    Cb cb;
    Act act;
    Caller caller = Caller::None;
};

std::string case_name(const testing::TestParamInfo<Case>& info) {
    static const char* const families[] = {"Own", "Onvif", "Vyr", "P2P"};
    static const char* const objs[] = {"Live",    "Playback",    "Download",   "PictureDownload",
                                       "Upgrade", "Talk",        "Device",     "Alarm",
                                       "Records", "RecordsV2",   "Pictures",   "Capture",
                                       "Format",  "NvrChannels", "NvrDevices", "Search"};
    static const char* const cbs[] = {"OpenFailed", "Data",     "End",
                                      "Event",      "Snapshot", "Recording"};
    static const char* const acts[] = {"Stop", "Logout", "Release", "Restart"};
    static const char* const callers[] = {"", "AndCallerStop", "AndCallerRelease",
                                          "AndCallerRestart"};
    const Case& c = info.param;
    return std::string(families[int(c.family)]) + objs[int(c.obj)] + "From" + cbs[int(c.cb)] +
           acts[int(c.act)] + callers[int(c.caller)];
}

// An object behind a handle of its own (a stream, a playback, a download, an upgrade).
bool has_handle(Obj o) { return o <= Obj::Talk; }

netcu::Kind kind_of(Obj o) {
    switch (o) {
        case Obj::Live:
            return netcu::Kind::Stream;
        case Obj::Playback:
            return netcu::Kind::Playback;
        case Obj::Download:
        case Obj::PictureDownload:
            return netcu::Kind::Download;
        case Obj::Upgrade:
            return netcu::Kind::Upgrade;
        case Obj::Talk:
            return netcu::Kind::Talk;
        default:
            break;
    }
    return netcu::Kind::Device;
}

// The start's result when it went well: the search's 0, every other export's 1.
int started_ok(Obj o) { return o == Obj::Search ? 0 : 1; }

class Rig;

// Does the case's action from the first callback of the case's kind, once, and reads its
// canary: the object the callback came from (the handle's object; the device, for the
// device's own callbacks and its requests'; the running search) must still live when the
// callback returns to the library, whatever the action freed.
struct Hook {
    // Codes of the callbacks that carry none of their own.
    enum : int {
        kRawFrame = -1000,  // a live stream's raw-data callback
        kAlarm,
        kEntry,   // a search's found entry or result
        kFailed,  // a record search's failed page
        kFinal,   // a search's final call
        kAnswer,  // the format progress's, an NVR list's answer
    };
    Hook(const Case& c, Rig* rig) : c(c), rig(rig) {}
    const Case c;
    Rig* const rig;
    NET_CU_HWND window = nullptr;
    NET_CU_HANDLE device = 0;
    NET_CU_HANDLE object = 0;  // written by the start export before its first callback
    NET_CU_HANDLE again = 0;   // the restart's object (or device)
    std::thread::id starter;   // the thread of the first start
    // Set once the start export returned: an action on another thread waits for it, so a
    // stop drops the table's reference, the last one the worker does not hold (the export
    // holds one of its own until it returns).
    std::atomic<bool> started{false};
    std::atomic<bool> opened{false};   // a stream or playback shows pictures (202, 304)
    std::atomic<bool> claimed{false};  // the first callback of the row's kind is this one
    std::atomic<bool> fired{false}, returned{false};
    std::atomic<int> after{0};  // callbacks of what was stopped, once the action returned
    std::atomic<int> counted_error{-1}, last_error{-1};  // of the two releases
    std::atomic<int> restart_result{-1};
    std::weak_ptr<const void> watched;     // the canary: what the callback came from
    std::weak_ptr<const void> its_device;  // and its device, which what called goes on using
    std::weak_ptr<const void> search;      // the search the row started, once it returned
    std::weak_ptr<const void> made;        // the object the row started, once it returned
    std::atomic<int> pause_ms{0};          // the callback's pause before its action
    std::atomic<bool> on_starter{false};   // it runs on the thread of the first start
    NET_CU_HANDLE caller_again = 0;        // the caller's own new start (or device)

    bool matches(int code, int value) const {
        switch (c.obj) {
            case Obj::Live:
                if (c.cb == Cb::Data) return code == kRawFrame;
                if (c.cb == Cb::OpenFailed) return code == NET_CU_STREAM_OPEN_FAILED;
                if (c.cb == Cb::Snapshot) return code == NET_CU_STREAM_SNAPSHOT;
                if (c.cb == Cb::Recording) return code == NET_CU_STREAM_RECORD_CLOSED;
                return code == NET_CU_STREAM_CLOSED || code == NET_CU_STREAM_ERROR;
            case Obj::Playback:
                if (c.cb == Cb::Data) return code == NET_CU_PLAYBACK_PLAYING;
                if (c.cb == Cb::Snapshot) return code == NET_CU_PLAYBACK_SNAPSHOT;
                if (c.cb == Cb::Recording) return code == NET_CU_PLAYBACK_RECORD_STOPPED;
                // The recording's end, or a start that failed (no URL, no session).
                return code == NET_CU_PLAYBACK_END &&
                       (c.cb == Cb::End
                            ? value == NET_CU_PLAY_ENDED
                            : value == NET_CU_PLAY_NO_URL || value == NET_CU_PLAY_NO_SESSION);
            case Obj::Download:
            case Obj::PictureDownload:
                if (c.cb == Cb::Data) return code == NET_CU_DOWNLOAD_PROGRESS;
                return code == NET_CU_DOWNLOAD_END &&
                       (c.cb == Cb::End ? value == 0 : value == NET_CU_DOWNLOAD_UNREACHABLE);
            case Obj::Upgrade:  // code: the kind, 0 progress or 1 failure
                if (c.cb == Cb::OpenFailed)
                    return code == 1 && value == NET_CU_UPGRADE_NO_CONNECTION;
                return code == 0 && (c.cb == Cb::End ? value == 100 : value < 100);
            case Obj::Device:
                return code == NET_CU_EVENT_LOGGED_IN;
            case Obj::Alarm:
            case Obj::Talk:
                return code == kAlarm;
            case Obj::Records:
            case Obj::RecordsV2:
            case Obj::Pictures:
            case Obj::Search:
                if (c.cb == Cb::OpenFailed) return code == kFailed;
                return code == (c.cb == Cb::End ? kFinal : kEntry);
            case Obj::Capture:
                return code == (c.cb == Cb::OpenFailed ? 212 : 211);
            case Obj::Format:
            case Obj::NvrChannels:
            case Obj::NvrDevices:
                return code == kAnswer;
        }
        return false;
    }
    std::weak_ptr<const void> watch() const {
        // The talk is not what calls back: its device's alarm is.
        if (has_handle(c.obj) && c.obj != Obj::Talk)
            return netcu::handles().find(object, kind_of(c.obj), true);
        if (c.obj == Obj::Search) return search;
        return netcu::handles().find(device, netcu::Kind::Device, true);
    }
    void on(int code, int value);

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
    static void on_alarm(void*, void* user) { static_cast<Hook*>(user)->on(kAlarm, 0); }
    // A talk's row: the alarm callback of a device whose user value is the row's Events.
    static void on_talk_alarm(void*, void*) { g_current->on(kAlarm, 0); }
    // The searches' final call carries no user value: the row's hook is the process's one.
    static Hook* g_current;
    static void on_record(void* entry, void* user, int value) {
        g_current->on(!user ? kFinal : !entry ? kFailed : kEntry, value);
    }
    static void on_search(void* result, void* user) {
        static_cast<Hook*>(user)->on(result ? kEntry : kFinal, 0);
    }
    static void on_capture(int code, void*, int size, void* user) {
        static_cast<Hook*>(user)->on(code, size);
    }
    static void on_format(void* answer, void* user) {
        static_cast<Hook*>(user)->on(kAnswer, answer ? 1 : 0);
    }
    static void on_nvr(void*, int one, void* user) { static_cast<Hook*>(user)->on(kAnswer, one); }
    static void on_devlist(void*, void* user) { static_cast<Hook*>(user)->on(kAnswer, 1); }
    bool raw_data() const { return c.obj == Obj::Live && c.cb == Cb::Data; }
};

Hook* Hook::g_current = nullptr;

// The stop of what the row made: its stop export, or for what has none (a device, a request
// of it) the device's log-out.
void stop_of(const Hook& h) {
    if (h.c.obj == Obj::Search)
        NET_CU_STOP_SEARCH();
    else
        netcu_peers::stop_handle(has_handle(h.c.obj) ? h.object : h.device);
}

_NET_CU_PREVIEW_INFO preview_info(Hook* h) {
    _NET_CU_PREVIEW_INFO p{};
    p.Window = h->window;
    p.StreamCallback = &Hook::on_stream;
    p.StreamUser = h;
    p.RawData = h->raw_data();
    p.RawCallback = &Hook::on_raw;
    p.RawUser = h;
    return p;
}

_NET_CU_RECORD_PLAY_INFO play_info(Hook* h, uint32_t channel, uint32_t begin) {
    _NET_CU_RECORD_PLAY_INFO p{};
    p.Channel = channel;
    p.BeginTime = begin;
    p.EndTime = begin + 3600;
    p.Window = h->window;
    p.Callback = &Hook::on_stream;
    p.User = h;
    return p;
}

// A family's peers and devices. Before(): peers that must exist before NET_CU_INIT; Login():
// the log-in record of a device for the case, one that comes online unless *online is
// cleared (a device never reached, for an open that fails); Start(): starts the case's
// object with the hook's callbacks, or makes its request (the search, the query), and gives
// the export's result (the handle of an object into *out). Start runs on the test's thread
// and again, for a restart, on the thread of the callback.
class Rig {
public:
    virtual ~Rig() = default;
    virtual void Before(const Case&) {}
    virtual _NET_CU_LOGIN_INFO Login(const Case& c, bool* online) = 0;
    virtual int Start(const Case& c, Hook* h, NET_CU_HANDLE* out) = 0;
    // Makes the device call the case's callback when nothing else does (pushes an alarm).
    virtual void Nudge(const Case&) {}
    virtual void After() {}

protected:
    // The starts the families share.
    static int Live(Hook* h, NET_CU_HANDLE* out);
    static int Playback(Hook* h, uint32_t channel, uint32_t begin, NET_CU_HANDLE* out);
    static int Upgrade(Hook* h, const std::string& file, NET_CU_HANDLE* out);
    int LogIn(const Case& c, Hook* h, NET_CU_HANDLE* out);
    int Records(Hook* h, uint32_t channel, uint32_t begin, uint32_t end);
    // A search record with the hook's callback, kept for the row (a nested search has its own).
    template <class Query>
    Query* NewQuery(Hook* h) {
        auto q = std::make_shared<Query>();
        memset(q.get(), 0, sizeof *q);
        q->User = h;
        q->Callback = &Hook::on_record;
        std::lock_guard<std::mutex> g(kept_lock_);
        kept_.push_back(q);
        return q.get();
    }

private:
    std::mutex kept_lock_;
    std::vector<std::shared_ptr<void>> kept_;  // kept_lock_
};

using netcu_peers::login_record;

// The log-in record of the case's device: its events (and alarms) go to the hook when the
// device is what calls back, else to `events`.
_NET_CU_LOGIN_INFO hooked_login(Rig& rig, const Case& c, Hook* h, Events* events, bool* online) {
    _NET_CU_LOGIN_INFO info = rig.Login(c, online);
    const bool hooked = c.obj == Obj::Device || c.obj == Obj::Alarm;
    info.User = hooked ? static_cast<void*>(h) : events;
    info.EventCallback = hooked ? &Hook::on_event : &Events::on_event;
    if (c.obj == Obj::Alarm) info.AlarmCallback = &Hook::on_alarm;
    if (c.obj == Obj::Talk) {
        // The talk's rows are the device's alarm callback's: its user value is the hook, its
        // events go to `events` (the callback tells them apart by its function).
        info.AlarmCallback = &Hook::on_talk_alarm;
    }
    return info;
}

int Rig::Live(Hook* h, NET_CU_HANDLE* out) {
    auto p = preview_info(h);
    return NET_CU_START_PREVIEW(h->device, &p, out);
}

int Rig::Playback(Hook* h, uint32_t channel, uint32_t begin, NET_CU_HANDLE* out) {
    auto p = play_info(h, channel, begin);
    return NET_CU_START_RECORD_PLAY(h->device, &p, out);
}

int Rig::Upgrade(Hook* h, const std::string& file, NET_CU_HANDLE* out) {
    _NET_CU_UPGRADE_INFO info{};
    snprintf(info.FilePath, sizeof info.FilePath, "%s", file.c_str());
    info.User = h;
    info.Callback = &Hook::on_download;
    return NET_CU_START_REMOTE_UPGRADE(h->device, &info, out);
}

int Rig::LogIn(const Case& c, Hook* h, NET_CU_HANDLE* out) {
    bool online = true;
    auto info = hooked_login(*this, c, h, nullptr, &online);
    return NET_CU_LOGIN(&info, out);
}

int Rig::Records(Hook* h, uint32_t channel, uint32_t begin, uint32_t end) {
    auto* q = NewQuery<_NET_CU_RECORD_QUERY>(h);
    q->Channel = channel;
    q->RecordType = 0xFFFFFFFF;  // every kind
    q->BeginTime = begin;
    q->EndTime = end;
    return NET_CU_QUERY_RECORD(h->device, q);
}

void Hook::on(int code, int value) {
    // Callbacks of what the action stopped. A talk's row is called by its device's alarms, which
    // the talk's stop leaves running (each alarm the test pushed may come after it).
    if (returned && c.obj != Obj::Talk) ++after;
    if (c.obj == Obj::Live ? code == NET_CU_STREAM_OPENED : code == NET_CU_PLAYBACK_PLAYING)
        opened = true;
    if (!matches(code, value) || claimed.exchange(true)) return;
    on_starter = std::this_thread::get_id() == starter;
    // A callback of the first start made inside it (a query, a start that fails at once) runs
    // before the start returns.
    if (std::this_thread::get_id() != starter) wait_until([&] { return started.load(); });
    watched = watch();
    its_device = netcu::handles().find(device, netcu::Kind::Device, true);
    // The canaries are taken: the racing caller may act from here on.
    fired = true;
    // A slow callback, for the caller's own action to meet this one.
    if (pause_ms) std::this_thread::sleep_for(milliseconds(pause_ms));
    switch (c.act) {
        case Act::Stop:
            stop_of(*this);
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
        case Act::Restart:
            restart_result = rig->Start(c, this, &again);
            break;
    }
    // The code that called out goes on with what called: a missing hold ends the row here,
    // before that code runs in a destroyed object.
    if (watched.expired())
        base::testing::fail_and_end("what called back was destroyed before its callback returned");
    if (c.obj != Obj::Search && its_device.expired())
        base::testing::fail_and_end("the device of what called back was destroyed under it");
    returned = true;
}

// The own protocol: the device, its media front with the live clip, its own playback and its
// data side behind it (a recording, a picture, a snapshot, the firmware's upload); a second
// device whose media port is closed (a download, upgrade or snapshot that cannot connect); a
// device that never comes online (no URL: the stream and the playback fail).
class OwnRig : public Rig {
public:
    static constexpr uint32_t kT0 = netcu_peers::OwnPeers::kT0;
    ~OwnRig() override { broken_.stop(); }
    void Before(const Case& c) override {
        ASSERT_TRUE(own_.Start());
        ASSERT_GT(broken_.start(), 0);
        broken_.set_media_port(closed_.port());
        // A picture of several blocks: a picture download and the snapshot of channel 1.
        auto jpeg = testclips::video_units(testclips::mjpeg(320, 240, 0.04));
        ASSERT_FALSE(jpeg.empty());
        picture_ = jpeg[0].data;
        own_.data.add_picture("pic", picture_);
        own_.data.add_snapshot(1, picture_);
        devsim::Device& dev_ = own_.dev;
        if (c.obj == Obj::Records && c.cb == Cb::OpenFailed) dev_.set_error(1006, -3);
        // The V2 and picture searches are answered with a page of two entries each.
        dev_.set_param(1017, 0, page<_NET_CU_RECORD_QUERY_V2>());
        dev_.set_param(1007, 0, page<_NET_CU_PIC_QUERY>());
        // The format progress of disk 1; a recorder of two encoder channels, each answered,
        // and a list of one found device.
        uint32_t progress[2] = {1, 40};
        dev_.set_param(1011, 0, bytes(progress, sizeof progress));
        std::vector<char> caps(116, 0);
        caps[33] = 2;
        if (c.obj == Obj::NvrChannels) dev_.set_param(1002, 0, caps);
        for (int32_t ch = 0; ch < 2; ++ch) {
            _NET_DEV_NVR_CHANNEL rec{};
            rec.No = ch;
            dev_.set_param(11, ch, bytes(&rec, sizeof rec));
        }
        std::vector<char> list(31748, 0);
        list[0] = 1;
        dev_.set_param(1015, 0, list);
    }
    _NET_CU_LOGIN_INFO Login(const Case& c, bool* online) override {
        const char* kPassword = netcu_peers::OwnPeers::kPassword;
        if (c.cb != Cb::OpenFailed || c.obj == Obj::Records) return own_.Login();
        if (c.obj != Obj::Live && c.obj != Obj::Playback)
            return login_record(NET_CU_PROTOCOL_OWN, broken_.port(), kPassword);
        *online = false;
        return login_record(NET_CU_PROTOCOL_OWN, 1, kPassword);  // nothing listens there
    }
    int Start(const Case& c, Hook* h, NET_CU_HANDLE* out) override {
        switch (c.obj) {
            case Obj::Live:
                return Live(h, out);
            case Obj::Playback:
                return Playback(h, 0, kT0 + 58, out);
            case Obj::Upgrade:
                return Upgrade(h, own_.firmware, out);
            case Obj::Download: {
                auto info = Saved<_NET_CU_DOWNLOAD_INFO>(h, "mp4", "rec", own_.RecordingSize());
                return NET_CU_START_DOWNLOAD_RECORD(h->device, &info, out);
            }
            case Obj::PictureDownload: {
                auto info =
                    Saved<_NET_CU_DOWNLOAD_PIC_INFO>(h, "jpg", "pic", uint32_t(picture_.size()));
                return NET_CU_START_DOWNLOAD_PICTURE(h->device, &info, out);
            }
            case Obj::Talk: {
                _NET_CU_TALK_INFO info{};
                return NET_CU_START_DUALTALK(h->device, &info, out);
            }
            case Obj::Device:
            case Obj::Alarm:
                return LogIn(c, h, out);
            case Obj::Records:
                return Records(h, 0, kT0, kT0 + 60);
            case Obj::RecordsV2: {
                auto* q = NewQuery<_NET_CU_RECORD_QUERY_V2>(h);
                q->EndTime = 0xFFFFFFFF;
                return NET_CU_QUERY_RECORD_V2(h->device, q);
            }
            case Obj::Pictures: {
                auto* q = NewQuery<_NET_CU_PIC_QUERY>(h);
                q->EndTime = 0xFFFFFFFF;
                return NET_CU_QUERY_CAPTURE(h->device, q);
            }
            case Obj::Capture: {
                _NET_CU_CAPTURE_INFO info{1, 0, h, &Hook::on_capture};
                return NET_CU_CAPTURE(h->device, &info);
            }
            case Obj::Format: {
                _NET_CU_FORMAT_DISK f{1, h, &Hook::on_format};
                return NET_CU_QUERY_FORMAT_PROGRESS(h->device, &f);
            }
            case Obj::NvrChannels: {
                _NET_CU_NVR_CHNL_QUERY q{h, &Hook::on_nvr};
                return NET_CU_GET_NVR_CHNL_LIST(h->device, &q);
            }
            case Obj::NvrDevices: {
                _NET_CU_NVR_DEVLIST_QUERY q{0, h, &Hook::on_devlist};
                return NET_CU_GET_NVR_SEARCH_DEV_LIST(h->device, &q);
            }
            case Obj::Search:
                break;
        }
        return -1;
    }
    void Nudge(const Case& c) override {
        if (c.obj == Obj::Alarm || c.obj == Obj::Talk) own_.PushAlarm();
    }
    // The folder of the row's files, with the firmware to send.
    void MakeDir() { own_.MakeDir("netcu_callback"); }

private:
    // A download of channel 1's `property` into a file of its own in the row's folder.
    template <class Info>
    Info Saved(Hook* h, const char* extension, const char* property, uint32_t size) {
        Info info{};
        snprintf(info.SavePath, sizeof info.SavePath, "%s/%u.%s", own_.dir.c_str(), ++files_,
                 extension);
        info.Channel = 1;
        snprintf(info.Entry.Property, sizeof info.Entry.Property, "%s", property);
        info.Entry.Size = size;
        info.User = h;
        info.Callback = &Hook::on_download;
        return info;
    }
    static std::vector<char> bytes(const void* p, size_t n) {
        const char* b = static_cast<const char*>(p);
        return std::vector<char>(b, b + n);
    }
    // A device's answer page of two entries: the search record's bytes from its session id on.
    template <class Query>
    static std::vector<char> page() {
        auto q = std::make_unique<Query>();
        memset(q.get(), 0, sizeof *q);
        q->SessionId = 9;
        q->Total = 2;
        q->PageCount = 2;
        for (int i = 0; i < 2; ++i)
            snprintf(q->Entries[i].Property, sizeof q->Entries[i].Property, "e%d", i);
        const char* from = reinterpret_cast<const char*>(&q->SessionId);
        const char* to = reinterpret_cast<const char*>(&q->Entries[2]);
        return std::vector<char>(from, to);
    }

    netcu_peers::OwnPeers own_;
    devsim::Device broken_;
    const base::testing::ClosedPort closed_;  // the broken device's media port
    std::vector<uint8_t> picture_;
    std::atomic<unsigned> files_{0};  // the downloads started
};

// ONVIF: the camera names the RTSP test server (a clip of a second, then silence: the media
// session's time-out ends the stream), or, for an open that fails, a URI without a usable port.
class OnvifRig : public Rig {
public:
    void Before(const Case&) override {
        sim_ = peers_.Camera();
        bad_ = peers_.Camera({"rtsp://127.0.0.1:-1/h264", "rtsp://127.0.0.1:-1/h264"});
        ASSERT_TRUE(sim_ && bad_);
    }
    _NET_CU_LOGIN_INFO Login(const Case& c, bool*) override {
        return netcu_peers::OnvifPeers::Login(c.cb == Cb::OpenFailed ? *bad_ : *sim_);
    }
    int Start(const Case& c, Hook* h, NET_CU_HANDLE* out) override {
        return c.obj == Obj::Device ? LogIn(c, h, out) : Live(h, out);
    }

private:
    netcu_peers::OnvifPeers peers_;
    OnvifSim* sim_ = nullptr;
    OnvifSim* bad_ = nullptr;
};

// Vyr: the XML family's device streams its clip once (a recorded span: it ends), the binary
// family serves no playback (its start fails), and a device never logged in opens no stream.
// The device also answers the record search, the format progress, a firmware upgrade and the
// multicast search (sent to its search ports on loopback).
class VyrRig : public Rig {
public:
    static constexpr uint32_t kDay = netcu_peers::VyrPeers::kDay;
    void Before(const Case&) override { ASSERT_TRUE(peers_.Start()); }
    const base::testing::ClosedPort closed_;  // where the device that never comes online is
    _NET_CU_LOGIN_INFO Login(const Case& c, bool* online) override {
        const bool binary = c.obj == Obj::Playback && c.cb == Cb::OpenFailed;
        *online = !(c.obj == Obj::Live && c.cb == Cb::OpenFailed);
        _NET_CU_LOGIN_INFO info = peers_.Login(binary);
        if (!*online) info.Port = closed_.port();
        return info;
    }
    int Start(const Case& c, Hook* h, NET_CU_HANDLE* out) override {
        switch (c.obj) {
            case Obj::Live:
                return Live(h, out);
            case Obj::Playback:
                return Playback(h, 1, kDay, out);
            case Obj::Upgrade:
                return Upgrade(h, peers_.firmware, out);
            case Obj::Device:
                return LogIn(c, h, out);
            case Obj::Records:
                return Records(h, 1, kDay, kDay + 86399);
            case Obj::Format: {
                _NET_CU_FORMAT_DISK f{0, h, &Hook::on_format};
                return NET_CU_QUERY_FORMAT_PROGRESS(h->device, &f);
            }
            case Obj::Search: {
                _NET_CU_SEARCH_INFO info{};
                info.Kind = NET_CU_SEARCH_KIND_VYR;
                info.User = h;
                info.Callback = &Hook::on_search;
                return NET_CU_SEARCH_DEV(&info);
            }
            default:
                break;
        }
        return -1;
    }

private:
    netcu_peers::VyrPeers peers_;
};

// Glink P2P: the simulated camera in process, over the in-process transport, with two
// recordings of the hour the record search asks for.
class P2PRig : public Rig {
public:
    static constexpr int64_t kDay = netcu_peers::P2PPeers::kDay;
    void Before(const Case&) override { ASSERT_TRUE(peers_.Start()); }
    _NET_CU_LOGIN_INFO Login(const Case&, bool*) override { return netcu_peers::P2PPeers::Login(); }
    int Start(const Case& c, Hook* h, NET_CU_HANDLE* out) override {
        if (c.obj == Obj::Device) return LogIn(c, h, out);
        if (c.obj != Obj::Records) return Live(h, out);
        // A span the camera refuses (its end before its begin) for a failed search.
        const int64_t begin = kDay + 10 * 3600 + (c.cb == Cb::OpenFailed ? 7200 : 0);
        return Records(h, 0, uint32_t(begin), uint32_t(kDay + 10 * 3600 + 1800));
    }

private:
    netcu_peers::P2PPeers peers_;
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
        netcu_peers::end_at_canary_lines();
        rig_ = rig_for(GetParam().family);
        NewHook();
        rig_->Before(GetParam());
        if (HasFatalFailure()) return;
        if (auto* own = dynamic_cast<OwnRig*>(rig_.get())) own->MakeDir();
    }
    void TearDown() override {
        StopAll();
        if (window_) window_->close();
        if (rig_) rig_->After();
        rig_.reset();
        Hook::g_current = nullptr;
        netcu::log_outlet().Install(nullptr);
    }
    void NewHook() {
        hook_ = std::make_unique<Hook>(GetParam(), rig_.get());
        Hook::g_current = hook_.get();
    }
    // Starts the library (twice for a release from the callback: its first release counts
    // down, its second is refused), logs the device in and starts the row's object, then
    // makes the object call back: returns once the callback has come (it may still run).
    void StartRow() {
        const Case& c = GetParam();
        Hook& hook = *hook_;
        for (int want = c.act == Act::Release ? 2 : 1; starts_ < want; ++starts_)
            ASSERT_EQ(NET_CU_INIT(), 1);
        const bool shows = (c.obj == Obj::Live && !hook.raw_data()) || c.obj == Obj::Playback;
        if (shows && !window_)
            window_ = window::create<window::RecordingWindow>(window::Size{320, 240});
        hook.window = shows ? window_->handle() : nullptr;
        hook.starter = std::this_thread::get_id();
        if (c.obj == Obj::Device || c.obj == Obj::Alarm) {
            // The device is what calls back: its log-in is the start.
            ASSERT_EQ(rig_->Start(c, &hook, &hook.device), 1);
            hook.object = hook.device;
        } else {
            if (c.obj != Obj::Search) {
                bool online = true;
                const size_t online_before = events_.count(NET_CU_EVENT_LOGGED_IN);
                _NET_CU_LOGIN_INFO info = hooked_login(*rig_, c, &hook, &events_, &online);
                ASSERT_EQ(NET_CU_LOGIN(&info, &hook.device), 1);
                if (online) {
                    ASSERT_TRUE(events_.wait(NET_CU_EVENT_LOGGED_IN, online_before + 1))
                        << "the device is not online";
                }
            }
            const int result = rig_->Start(c, &hook, &hook.object);
            if (result != started_ok(c.obj) && hook.fired &&
                (c.act == Act::Logout || c.caller != Caller::None)) {
                // A request whose device was logged out (or the library released) while its
                // callback ran inside it (the NVR channel list) ends at its next question:
                // refused as the lost connection it is.
                EXPECT_EQ(NET_CU_GET_LAST_ERROR(), NET_CU_ERR_NOT_CONNECTED);
            } else {
                ASSERT_EQ(result, started_ok(c.obj));
            }
        }
        // No reference to the object is kept here: only the callback's canary watches it.
        if (c.obj == Obj::Search) hook.search = netcu::search_running();
        if (has_handle(c.obj)) hook.made = netcu::handles().find(hook.object, kind_of(c.obj), true);
        hook.started = true;
        if (c.cb == Cb::Snapshot || c.cb == Cb::Recording) {
            // A snapshot of what the stream or the playback shows, or a local recording of it
            // stopped (its end is told inside the stop, on this thread), once it shows pictures.
            ASSERT_TRUE(wait_until([&] { return hook.opened.load(); }, milliseconds(20000)));
            const std::string file =
                dir() + (c.cb == Cb::Snapshot ? "/shot.jpg" : "/local" + next_file() + ".mp4");
            const bool live = c.obj == Obj::Live;
            if (c.cb == Cb::Snapshot) {
                if (live)
                    NET_CU_STREAM_CAPTURE(hook.object, file.c_str());
                else
                    NET_CU_RECORD_CAPTURE(hook.object, file.c_str());
            } else {
                ASSERT_EQ(StartLocalRecord(hook, file), 1);
                StopLocalRecord(hook);
            }
        }
        // The end of a search the caller's action brings (its stop, release or new search).
        if (c.obj == Obj::Search && c.cb == Cb::End && c.caller != Caller::None) return;
        ASSERT_TRUE(wait_until(
            [&] {
                rig_->Nudge(c);
                return hook.fired.load();
            },
            milliseconds(20000)))
            << "the callback did not come";
    }
    static int StartLocalRecord(const Hook& hook, const std::string& file) {
        return hook.c.obj == Obj::Live
                   ? NET_CU_START_LOCAL_RECORD(hook.object, file.c_str(), 0, 128)
                   : NET_CU_RECORD_START_LOCAL_RECORD(hook.object, file.c_str(), 0, 128);
    }
    static void StopLocalRecord(const Hook& hook) {
        if (hook.c.obj == Obj::Live)
            NET_CU_STOP_LOCAL_RECORD(hook.object);
        else
            NET_CU_RECORD_STOP_LOCAL_RECORD(hook.object);
    }
    static std::string dir() {
        return std::string(SUITE_BINARY_DIR) + "/netcu_callback." + std::to_string(getpid());
    }
    std::string next_file() { return std::to_string(++files_); }
    // What the caller does at its end: stops whatever the row made, logs its devices out and
    // balances its starts.
    void StopAll() {
        NET_CU_STOP_SEARCH();
        if (starts_ == 0 || !hook_) return;
        for (NET_CU_HANDLE h : {hook_->object, hook_->again, hook_->caller_again})
            if (h) netcu_peers::stop_handle(h);
        NET_CU_LOGOUT(hook_->device);
        for (; starts_ > 0; --starts_) NET_CU_RELEASE();
    }
    // Once the caller stopped everything and released: nothing outlives it, no worker's
    // object went before its body had returned, and every thread the library let go has
    // ended (the release waits for them).
    void ExpectNothingLeft() {
        const Hook& hook = *hook_;
        EXPECT_TRUE(hook.watched.expired()) << "what called back outlived the release";
        EXPECT_TRUE(hook.its_device.expired()) << "its device outlived the release";
        EXPECT_TRUE(hook.made.expired()) << "what the row started outlived the release";
        EXPECT_EQ(netcu::destroyed_while_running(), 0) << "a worker's object went under its body";
        EXPECT_EQ(vcx_closed_in_own_callback(), 0) << "a data session closed from its own callback";
        EXPECT_EQ(netcu::threads().held(), 0u)
            << "a thread the library let go outlived the release";
    }

    std::unique_ptr<Rig> rig_;
    std::unique_ptr<Hook> hook_;
    std::shared_ptr<window::RecordingWindow> window_;
    Events events_;               // of the device, when the case's object is not the device
    std::atomic<int> starts_{0};  // the caller's, and the racing caller's thread
    std::atomic<unsigned> files_{0};
};

TEST_P(NetCuFromCallback, CompletesAndWhatCalledLivesUntilItsCallbackReturns) {
    const Case& c = GetParam();
    Hook& hook = *hook_;
    StartRow();
    if (HasFatalFailure()) return;
    base::testing::returns_or_end([&] { return hook.returned.load(); },
                                  "the call from the callback");
    switch (c.act) {
        case Act::Stop:
            if (c.obj == Obj::Search) {
                EXPECT_TRUE(netcu::search_running().expired());
            } else {
                EXPECT_FALSE(netcu::handles().find(hook.object, kind_of(c.obj), true));
            }
            // No callback followed, once the release has waited for every thread.
            StopAll();
            EXPECT_EQ(hook.after, 0);
            break;
        case Act::Logout:
            EXPECT_FALSE(netcu::handles().find(hook.device, netcu::Kind::Device, true));
            break;
        case Act::Release:
            EXPECT_EQ(hook.counted_error, 0) << "a release that counts down completes";
            EXPECT_EQ(hook.last_error, NET_CU_ERR_IN_CALLBACK);
            if (hook.counted_error == 0) --starts_;
            // Still started: what called runs until the caller's own stop.
            if (has_handle(c.obj)) {
                EXPECT_TRUE(netcu::handles().find(hook.object, kind_of(c.obj), true));
            }
            if (c.obj != Obj::Search) {
                EXPECT_TRUE(netcu::handles().find(hook.device, netcu::Kind::Device, true));
            }
            break;
        case Act::Restart:
            EXPECT_EQ(hook.restart_result, started_ok(c.obj)) << "the new start";
            if (has_handle(c.obj) || c.obj == Obj::Device || c.obj == Obj::Alarm) {
                EXPECT_NE(hook.again, 0u);
            }
            break;
    }
    StopAll();
    ExpectNothingLeft();
}

// ---- the callback and the caller at once ------------------------------------------------

// Each row of the table below meets a second actor: while the callback pauses a random
// 0-300 ms before its action, the caller, on a thread of its own and a random 0-300 ms after
// the callback came, stops what called (for a device or a request: the log-out), releases the
// library or starts another of the same kind. Neither may wait for the other (a lock held
// across a join, a stop waiting for the thread whose callback waits for the stop): the pair
// runs under a deadline that fails the row and ends the process rather than hang. The rows'
// canaries are those of the table above; and once the caller has stopped and released, every
// thread the library let go has ended and the callback has returned.
class NetCuCallbackMeetsCaller : public NetCuFromCallback {
protected:
    // Runs the callback's action and the caller's at once, once.
    void Race(int pause_ms, int delay_ms) {
        const Case& c = GetParam();
        Hook& hook = *hook_;
        hook.pause_ms = pause_ms;
        std::atomic<bool> caller_done{false};
        base::testing::HoldWatchdog deadline(
            [&] {
                base::testing::fail_and_end(
                    "the callback's action and the caller's did not both end: one waits for the "
                    "other");
            },
            milliseconds(30000));
        // The end of a search comes from the caller's action: it acts once the search runs.
        const bool brings_the_end = c.obj == Obj::Search && c.cb == Cb::End;
        std::thread caller([&] {
            wait_until([&] { return (brings_the_end ? hook.started : hook.fired).load(); },
                       milliseconds(25000));
            if (has_handle(c.obj)) wait_until([&] { return hook.started.load(); });
            std::this_thread::sleep_for(milliseconds(delay_ms));
            CallerActs(hook);
            caller_done = true;
        });
        StartRow();
        const bool started = !HasFatalFailure();
        if (started) {
            wait_until([&] { return hook.returned && caller_done; }, milliseconds(25000));
        } else {
            hook.fired = true;  // the caller goes on
        }
        caller.join();
        EXPECT_TRUE(hook.returned) << "the callback's action did not return";
        // The library's threads were joined: a callback on one of them had returned.
        if (c.caller == Caller::Release && !hook.on_starter) {
            EXPECT_TRUE(returned_at_release_) << "the release returned before the callback";
        }
        if (c.act == Act::Release && hook.counted_error == 0 && c.caller != Caller::Release)
            --starts_;
        StopAll();
        deadline.answered();
    }
    // The caller's action, on its own thread.
    void CallerActs(Hook& hook) {
        const Case& c = GetParam();
        switch (c.caller) {
            case Caller::Stop:
                if (c.cb == Cb::Recording)
                    StopLocalRecord(hook);  // the recording whose end calls back, again
                else
                    stop_of(hook);
                break;
            case Caller::Release:
                for (int n = starts_; n > 0; --n) NET_CU_RELEASE();
                starts_ = 0;
                returned_at_release_ = hook.returned.load();
                break;
            case Caller::Restart:
                if (c.cb == Cb::Recording)
                    StartLocalRecord(hook, dir() + "/again" + next_file() + ".mp4");
                else
                    rig_->Start(c, &hook, &hook.caller_again);
                break;
            case Caller::None:
                break;
        }
    }
    std::atomic<bool> returned_at_release_{false};  // the callback had returned then
};

// The number of times each row runs (NETCU_RACE_RUNS overrides it for longer hunts).
int race_runs() {
    const char* env = getenv("NETCU_RACE_RUNS");
    return env && atoi(env) > 0 ? atoi(env) : 3;
}

TEST_P(NetCuCallbackMeetsCaller, NeitherWaitsForTheOtherAndTheReleaseWaitsForWhatWasLetGo) {
    std::mt19937 random(std::random_device{}());
    for (int run = 0; run < race_runs() && !HasFailure(); ++run) {
        const int pause = int(random() % 301), delay = int(random() % 301);
        SCOPED_TRACE("run " + std::to_string(run) + ": the callback pauses " +
                     std::to_string(pause) + " ms, the caller acts " + std::to_string(delay) +
                     " ms after it came");
        if (run > 0) NewHook();
        Race(pause, delay);
        ExpectNothingLeft();
    }
}

// Objects of a family and the callbacks of each that a table holds.
struct Served {
    Family family;
    Obj obj;
    std::vector<Cb> cbs;
};

// Each served callback times each action from it.
template <size_t N>
std::vector<Case> each_action(const Served (&served)[N]) {
    std::vector<Case> out;
    for (const Served& s : served)
        for (Cb cb : s.cbs)
            for (Act act : {Act::Stop, Act::Logout, Act::Release, Act::Restart}) {
                // A device's stop is its log-out; a request has no stop of its own (the search
                // records' is their count, NetCuDeviceOps.ACallbackEndsItsSearchAfterItsPage);
                // the LAN search has no device.
                if (act == Act::Stop && !has_handle(s.obj) && s.obj != Obj::Search) continue;
                if (act == Act::Logout && s.obj == Obj::Search) continue;
                out.push_back({s.family, s.obj, cb, act});
            }
    return out;
}

// Every family with each object it serves, and each callback that object gives.
std::vector<Case> cases() {
    const Served served[] = {
        // The snapshot and the recording's end come from the play control every family's
        // streams share.
        {Family::Own, Obj::Live, {Cb::OpenFailed, Cb::Data, Cb::End, Cb::Snapshot, Cb::Recording}},
        {Family::Own,
         Obj::Playback,
         {Cb::OpenFailed, Cb::Data, Cb::End, Cb::Snapshot, Cb::Recording}},
        {Family::Own, Obj::Download, {Cb::OpenFailed, Cb::Data, Cb::End}},
        {Family::Own, Obj::PictureDownload, {Cb::OpenFailed, Cb::Data, Cb::End}},
        {Family::Own, Obj::Upgrade, {Cb::OpenFailed, Cb::Data, Cb::End}},
        {Family::Own, Obj::Device, {Cb::Event}},
        {Family::Own, Obj::Alarm, {Cb::Event}},
        // The talk stopped from the device's alarm callback (the client's alarm worker).
        {Family::Own, Obj::Talk, {Cb::Event}},
        {Family::Own, Obj::Records, {Cb::OpenFailed, Cb::Data, Cb::End}},
        {Family::Own, Obj::RecordsV2, {Cb::Data, Cb::End}},
        {Family::Own, Obj::Pictures, {Cb::Data, Cb::End}},
        {Family::Own, Obj::Capture, {Cb::OpenFailed, Cb::Data}},
        {Family::Own, Obj::Format, {Cb::Data}},
        {Family::Own, Obj::NvrChannels, {Cb::Data}},
        {Family::Own, Obj::NvrDevices, {Cb::Data}},
        {Family::Onvif, Obj::Live, {Cb::OpenFailed, Cb::Data, Cb::End}},
        {Family::Onvif, Obj::Device, {Cb::Event}},
        // Vyr and P2P live streams report no end of their own.
        {Family::Vyr, Obj::Live, {Cb::OpenFailed, Cb::Data}},
        // A Vyr playback reports no end yet: the SDK ends the span with its close event,
        // which the device object only logs.
        {Family::Vyr, Obj::Playback, {Cb::OpenFailed, Cb::Data}},
        {Family::Vyr, Obj::Upgrade, {Cb::Data, Cb::End}},
        {Family::Vyr, Obj::Device, {Cb::Event}},
        {Family::Vyr, Obj::Records, {Cb::Data, Cb::End}},
        {Family::Vyr, Obj::Format, {Cb::Data}},
        // The multicast search: its results come on the SDK's threads, its final call on the
        // search thread.
        {Family::Vyr, Obj::Search, {Cb::Data, Cb::End}},
        // A P2P stream's open fails only without a P2P client.
        {Family::P2P, Obj::Live, {Cb::Data}},
        {Family::P2P, Obj::Device, {Cb::Event}},
        {Family::P2P, Obj::Records, {Cb::OpenFailed, Cb::Data, Cb::End}},
    };
    return each_action(served);
}

INSTANTIATE_TEST_SUITE_P(Cases, NetCuFromCallback, testing::ValuesIn(cases()), case_name);

// Every object that can be stopped both from its callback and from another thread, by the
// thread its callback runs on (one callback kind a thread: a stream's worker, the client's
// data and alarm workers and request loop, a snapshot's session, the ONVIF session thread, the
// Vyr SDK's threads, the Glink session thread, the caller's own thread inside a request or a
// recording's stop, the LAN search's thread), times the callback's action, times the caller's.
std::vector<Case> racing_cases() {
    const Served served[] = {
        {Family::Own, Obj::Live, {Cb::Data, Cb::Recording}},
        {Family::Own, Obj::Playback, {Cb::Data, Cb::Recording}},
        {Family::Own, Obj::Download, {Cb::Data}},
        {Family::Own, Obj::PictureDownload, {Cb::Data}},
        {Family::Own, Obj::Upgrade, {Cb::Data}},
        {Family::Own, Obj::Talk, {Cb::Event}},
        {Family::Own, Obj::Device, {Cb::Event}},
        {Family::Own, Obj::Alarm, {Cb::Event}},
        {Family::Own, Obj::Records, {Cb::Data}},
        // (The record V2 search runs the same paged request as these two.)
        {Family::Own, Obj::Pictures, {Cb::Data}},
        {Family::Own, Obj::Capture, {Cb::Data}},
        {Family::Own, Obj::Format, {Cb::Data}},
        {Family::Own, Obj::NvrChannels, {Cb::Data}},
        {Family::Own, Obj::NvrDevices, {Cb::Data}},
        {Family::Onvif, Obj::Live, {Cb::Data}},
        {Family::Onvif, Obj::Device, {Cb::Event}},
        {Family::Vyr, Obj::Live, {Cb::Data}},
        {Family::Vyr, Obj::Playback, {Cb::Data}},
        {Family::Vyr, Obj::Upgrade, {Cb::Data}},
        {Family::Vyr, Obj::Device, {Cb::Event}},
        {Family::Vyr, Obj::Records, {Cb::Data}},
        {Family::Vyr, Obj::Format, {Cb::Data}},
        // Its final call comes from the caller's stop, release or new search.
        {Family::Vyr, Obj::Search, {Cb::Data, Cb::End}},
        {Family::P2P, Obj::Live, {Cb::Data}},
        {Family::P2P, Obj::Device, {Cb::Event}},
        {Family::P2P, Obj::Records, {Cb::Data}},
    };
    std::vector<Case> out;
    for (Case c : each_action(served))
        for (Caller caller : {Caller::Stop, Caller::Release, Caller::Restart}) {
            c.caller = caller;
            out.push_back(c);
        }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Races, NetCuCallbackMeetsCaller, testing::ValuesIn(racing_cases()),
                         case_name);

// What a callback of the release does while the release waits for it. The Vyr device's live
// stream is stopped by the release, which waits for its raw-data callback; that callback,
// once the release is under way, starts the library again, logs in and starts a search. Each
// is refused at once (NET_CU_ERR_STOPPING) and nothing of them outlives the release. The
// release held its lock across the whole stop, and the start from the callback waited for it
// for good.
TEST(NetCuReleaseMeetsCallback, StartsFromACallbackTheReleaseWaitsForAreRefused) {
    VyrRig rig;
    const Case c{Family::Vyr, Obj::Live, Cb::Data, Act::Restart};
    rig.Before(c);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    struct Callback {
        VyrRig* rig;
        const Case* c;
        std::atomic<bool> in{false}, releasing{false}, done{false};
        int init = -1, init_error = 0, login = -1, login_error = 0, search = -1, search_error = 0;
        static void on_raw(_NET_DEV_MEDIA_FRAME*, void* user) {
            auto* self = static_cast<Callback*>(user);
            if (self->in.exchange(true)) return;
            wait_until([&] { return self->releasing.load(); });
            // The release cannot end before this returns: it is in its stop by now.
            std::this_thread::sleep_for(milliseconds(100));
            self->init = NET_CU_INIT();
            self->init_error = NET_CU_GET_LAST_ERROR();
            bool online = true;
            _NET_CU_LOGIN_INFO info = self->rig->Login(*self->c, &online);
            NET_CU_HANDLE device = 0;
            netcu::set_last_error(0);  // each refusal says its own reason
            self->login = NET_CU_LOGIN(&info, &device);
            self->login_error = NET_CU_GET_LAST_ERROR();
            _NET_CU_SEARCH_INFO search{};
            search.Kind = NET_CU_SEARCH_KIND_VYR;
            search.Callback = [](void*, void*) {};
            netcu::set_last_error(0);
            self->search = NET_CU_SEARCH_DEV(&search);
            self->search_error = NET_CU_GET_LAST_ERROR();
            self->done = true;
        }
    } cb{&rig, &c};
    ASSERT_EQ(NET_CU_INIT(), 1);
    bool online = true;
    _NET_CU_LOGIN_INFO info = rig.Login(c, &online);
    Events events;
    info.User = &events;
    info.EventCallback = &Events::on_event;
    NET_CU_HANDLE device = 0;
    ASSERT_EQ(NET_CU_LOGIN(&info, &device), 1);
    ASSERT_TRUE(events.wait(NET_CU_EVENT_LOGGED_IN));
    _NET_CU_PREVIEW_INFO p{};
    p.RawData = 1;
    p.RawCallback = &Callback::on_raw;
    p.RawUser = &cb;
    NET_CU_HANDLE stream = 0;
    ASSERT_EQ(NET_CU_START_PREVIEW(device, &p, &stream), 1);
    ASSERT_TRUE(wait_until([&] { return cb.in.load(); }, milliseconds(20000)));
    {
        base::testing::HoldWatchdog deadline(
            [] {
                base::testing::fail_and_end(
                    "the release and a start from the callback it waits for wait for each other");
            },
            milliseconds(20000));
        cb.releasing = true;
        NET_CU_RELEASE();
    }
    EXPECT_TRUE(cb.done);
    EXPECT_EQ(cb.init, 0);
    EXPECT_EQ(cb.init_error, NET_CU_ERR_STOPPING);
    EXPECT_EQ(cb.login, 0);
    EXPECT_EQ(cb.login_error, NET_CU_ERR_STOPPING);
    EXPECT_EQ(cb.search, NET_CU_ERR_STOPPING);
    EXPECT_EQ(cb.search_error, NET_CU_ERR_STOPPING);
    EXPECT_TRUE(netcu::search_running().expired()) << "a search started during the release";
    EXPECT_TRUE(netcu::handles().entries().empty()) << "an object started during the release";
    EXPECT_EQ(netcu::threads().held(), 0u);
    // The library starts again afterwards.
    ASSERT_EQ(NET_CU_INIT(), 1);
    NET_CU_RELEASE();
    rig.After();
}

// A search's result callback stops the search, so the search thread is let go (it waits for
// this callback), and stays in a while. The search's release returns only once that thread's
// search has ended, the callback first: the release ends the LAN search builds and the SDK's
// searches that search still uses.
TEST(NetCuReleaseMeetsCallback, TheSearchReleaseWaitsForTheSearchACallbackLetGo) {
    VyrRig rig;
    const Case c{Family::Vyr, Obj::Search, Cb::Data, Act::Stop};
    rig.Before(c);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    ASSERT_EQ(NET_CU_INIT(), 1);
    struct Callback {
        std::atomic<bool> let_go{false}, releasing{false}, released{false}, returned{false};
        static void on_search(void* result, void* user) {
            auto* self = static_cast<Callback*>(user);
            if (!result || self->let_go) return;
            NET_CU_STOP_SEARCH();
            self->let_go = true;
            wait_until([&] { return self->releasing.load(); });
            // A release that waits for this callback cannot return meanwhile.
            wait_until([&] { return self->released.load(); }, milliseconds(300));
            self->returned = true;
        }
    } cb;
    _NET_CU_SEARCH_INFO search{};
    search.Kind = NET_CU_SEARCH_KIND_VYR;
    search.User = &cb;
    search.Callback = &Callback::on_search;
    ASSERT_EQ(NET_CU_SEARCH_DEV(&search), 0);
    ASSERT_TRUE(wait_until([&] { return cb.let_go.load(); }, milliseconds(20000)));
    cb.releasing = true;
    netcu::search_release();
    const bool returned = cb.returned;
    cb.released = true;
    EXPECT_TRUE(returned) << "the release returned while the search it let go still ran";
    NET_CU_RELEASE();
    EXPECT_EQ(netcu::threads().held(), 0u);
    rig.After();
}

}  // namespace
