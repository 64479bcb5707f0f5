// The exports: each one finds the object behind its handle in the handle
// table (refusing zero, stale and foreign handles) and calls one operation.
// Devices and their families' clients come from the family table.
#include "NET_CU_API.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "Device/DeviceObj.h"
#include "RTVideoStream/QivDrawIvs.h"
#include "net_cu_families.h"
#include "net_cu_handles.h"
#include "net_cu_last_error.h"
#include "net_cu_layout.h"
#include "net_cu_log.h"
#include "net_cu_search_exports.h"
#include "net_cu_threads.h"
#include "rtsp_auth.h"
#include "vcx_stream.h"

using netcu::handles;
using netcu::Kind;

namespace {

std::shared_ptr<CDeviceObj> device(NET_CU_HANDLE h) {
    return handles().find_as<CDeviceObj>(h, Kind::Device);
}

// One device operation on a live device handle and a given record: 1/0.
template <class Arg, class Op>
int forward(NET_CU_HANDLE h, Arg* arg, Op op) {
    auto dev = device(h);
    return dev && arg && (dev.get()->*op)(arg) ? 1 : 0;
}

// The exports that hand the device's answer to the caller (a buffer, a record or a callback)
// refuse a call that gives them nowhere to put it before the device is asked: an answer asked
// for and thrown away is no success. They leave the outcome as the thread's last error: 0,
// NET_CU_ERR_NOT_CONNECTED for a refused handle, NET_CU_ERR_BAD_RECORD when there is no room
// for the answer, or what the device object set.
template <class Op>
int answered(const char* what, NET_CU_HANDLE h, bool room, Op op) {
    netcu::set_last_error(0);
    auto dev = device(h);
    if (!dev) {
        netcu::set_last_error(NET_CU_ERR_NOT_CONNECTED);
        return 0;
    }
    if (!room) {
        NETCU_LOG(kError, "%s refused: its record, buffer or callback is missing", what);
        netcu::set_last_error(NET_CU_ERR_BAD_RECORD);
        return 0;
    }
    return op(*dev) ? 1 : 0;
}

// Between NET_CU_INIT and NET_CU_RELEASE: a log-in outside that span has no network layer.
std::atomic<bool> g_initialised{false};

// NET_CU_INIT and NET_CU_RELEASE are counted here and nowhere else: the first start runs
// every family's start, the release that balances it every stop; further starts and the
// releases that balance them only count, and a release without a start is refused. The
// count is also what the exit handler looks at. A release from a callback only counts down,
// without the lock, and never to 0: the stop would wait for the callback's own threads.
//
// g_start_lock is never held while the library starts or stops (the stop waits for the
// library's threads, on which a callback may call NET_CU_INIT): the phase says that one is
// under way, and a start or release that comes meanwhile waits for it, unless it comes from a
// callback, which the stop may be waiting for: that start is refused (NET_CU_ERR_STOPPING).
enum class Phase { Stopped, Starting, Started, Stopping };
std::mutex g_start_lock;
std::condition_variable g_phase_changed;  // g_start_lock
Phase g_phase = Phase::Stopped;           // g_start_lock
std::atomic<int> g_starts{0};  // changed under g_start_lock, but for a callback's count-down

// Returns once no start or stop is under way (g held); false at once, from a callback, while
// one is.
bool settled(std::unique_lock<std::mutex>& g) {
    while (g_phase == Phase::Starting || g_phase == Phase::Stopping) {
        if (netcu::in_callback()) return false;
        g_phase_changed.wait(g);
    }
    return true;
}

void enter_phase(std::unique_lock<std::mutex>& g, Phase phase) {
    if (!g.owns_lock()) g.lock();
    g_phase = phase;
    g_phase_changed.notify_all();
}

// The starts of what the library runs for the caller, counted while they run (netcu::Starting):
// the stop closes the door to them and waits for those under way before it closes what was
// left open, so nothing started meanwhile (from a callback the stop waits for) runs on after it.
void close_door() { netcu::start_door().close(); }
void open_door() { netcu::start_door().open(); }

// What the caller left open is closed before the families' clients stop under it: the
// objects that run over a device (streams, playbacks, downloads, talks, upgrades) first,
// then the devices.
void close_left_open() {
    auto left = handles().take_all();
    std::stable_partition(left.begin(), left.end(), [](const auto& entry) {
        return netcu::kind_of(entry.first) != Kind::Device;
    });
    if (!left.empty()) NETCU_LOG(kWarning, "closing %zu handles left open", left.size());
    for (auto& entry : left) entry.second->Close();
}

void stop_everything() {
    close_door();
    g_initialised = false;
    close_left_open();
    netcu::search_release();
    QIVDRAWIVS_Uninit();
    // What a stop under way (from a thread of the caller, or a callback of a family still
    // running) lets go is joined while the families still run, and again after their stop.
    netcu::threads().wait();
    // The media sessions closed above (own-protocol and ONVIF streams and playbacks) end with
    // their RTSP sessions and sockets, the TEARDOWN answers not waited for.
    vcx_stream_drain();
    netcu::stop_families();
    netcu::threads().wait();
    netcu::log_stop();
    open_door();
}

// A host may end its process without balancing its starts, with streams, playbacks,
// downloads or talks still open: they are closed and the threads the families started are
// stopped and joined before the process's static objects go, so the process ends cleanly
// whatever the caller did. Registered at the first start, after what the start made, so
// it runs before their destructors; of what the objects use and is made later, the handle
// table is never destroyed and the crypto library is started before it (NET_CU_INIT).
void stop_at_exit() {
    std::unique_lock<std::mutex> g(g_start_lock);
    if (!settled(g) || g_starts == 0) return;
    g_starts = 0;
    enter_phase(g, Phase::Stopping);
    g.unlock();
    stop_everything();
    enter_phase(g, Phase::Stopped);
}

}  // namespace

bool netcu::initialised() { return g_initialised; }

base::StartDoor& netcu::start_door() {
    static base::StartDoor* door = new base::StartDoor(true);  // used by threads at exit
    return *door;
}

netcu::Starting::Starting() : entry_(start_door()) {
    if (entry_) return;
    netcu::set_last_error(NET_CU_ERR_STOPPING);
    NETCU_LOG(kError, "start refused: the library is being released (NET_CU_RELEASE)");
}

base::ThreadCount& netcu::threads() {
    static base::ThreadCount* threads = new base::ThreadCount;  // used by threads at exit
    return *threads;
}

int NET_CU_INIT(void) {
    std::unique_lock<std::mutex> g(g_start_lock);
    if (!settled(g)) {
        // From a callback while the library stops: the stop waits for this thread.
        NETCU_LOG(kError, "NET_CU_INIT refused: the library is being released meanwhile");
        netcu::set_last_error(NET_CU_ERR_STOPPING);
        return 0;
    }
    if (g_starts > 0) {
        ++g_starts;
        return 1;
    }
    enter_phase(g, Phase::Starting);
    g.unlock();
    const bool started = netcu::start_families(netcu::log_start());
    if (started) {
        netcu::route_client_log();
        netcu::route_onvif_log();
        QIVDRAWIVS_Init();
        NETCU_LOG(kInfo, "============ QivDrawIvsVersion: %d============", QIVDRAWIVS_GetVersion());
        // What the objects use and what cleans itself up at exit is started before the exit
        // handler is registered, so its clean-up runs after the handler closed them.
        rtsp_auth_start();
        static std::once_flag registered;
        std::call_once(registered, [] { std::atexit(stop_at_exit); });
        g_initialised = true;
    }
    g.lock();
    if (started) g_starts = 1;
    enter_phase(g, started ? Phase::Started : Phase::Stopped);
    return started ? 1 : 0;
}

namespace {

const char* const kNotStarted = "NET_CU_RELEASE refused: the library is not started (NET_CU_INIT)";

// A release from a callback that would stop the library is refused: it cannot end the
// threads the callback runs on, nor what the code that called out still uses.
void release_from_callback() {
    for (int n = g_starts.load(); n > 0;) {
        if (n == 1) {
            NETCU_LOG(kError,
                      "NET_CU_RELEASE refused: called from a callback of the library, which it "
                      "would have to stop under itself");
            netcu::set_last_error(NET_CU_ERR_IN_CALLBACK);
            return;
        }
        if (g_starts.compare_exchange_weak(n, n - 1)) return;
    }
    NETCU_LOG(kError, "%s", kNotStarted);
}

}  // namespace

int NET_CU_RELEASE(void) {
    netcu::set_last_error(0);
    if (netcu::in_callback()) {
        release_from_callback();
        return 0;
    }
    std::unique_lock<std::mutex> g(g_start_lock);
    settled(g);  // not from a callback: waits for a start or stop under way
    if (g_starts == 0) {
        NETCU_LOG(kError, "%s", kNotStarted);
        return 0;
    }
    if (--g_starts > 0) return 0;
    enter_phase(g, Phase::Stopping);
    g.unlock();
    stop_everything();
    enter_phase(g, Phase::Stopped);
    return 0;
}

int NET_CU_GET_LAST_ERROR(void) {
    int e = netcu::t_last_error ? netcu::t_last_error : errno;
    return (uint32_t(e) & 0xE1010000u) ? e : 0;
}

int NET_CU_LOGIN(_NET_CU_LOGIN_INFO* info, NET_CU_HANDLE* out) {
    if (!info || !out) return 0;
    netcu::Starting starting;
    if (!starting) return 0;
    const netcu::DeviceFamily* family = netcu::family_of(info->ProtocolType);
    if (family && !family->device) {
        if (!family->quiet_refusal) netcu::refuse_unserved(*family, "log-in");
        return 0;
    }
    if (!g_initialised) {
        NETCU_LOG(kError, "log-in refused: NET_CU_INIT was not called");
        netcu::set_last_error(NET_CU_ERR_NOT_STARTED);
        return 0;
    }
    if (!family) {
        NETCU_LOG(kError, "unsupported protocol type: %u", unsigned(info->ProtocolType));
        return 0;
    }
    std::shared_ptr<CDeviceObj> dev = family->device();
    NET_CU_HANDLE h = handles().add(Kind::Device, dev);
    if (!h) {
        NETCU_LOG(kError, "no free device handle");
        return 0;
    }
    dev->SetHandle(h);
    *out = h;
    return dev->Login(info) ? 1 : 0;
}

int NET_CU_LOGOUT(NET_CU_HANDLE h) {
    netcu::close_listed(h, Kind::Device);
    return 0;
}

int NET_CU_GET_DEV_CAPABILITIES(NET_CU_HANDLE h, void* out116) {
    return answered("NET_CU_GET_DEV_CAPABILITIES", h, out116 != nullptr, [&](CDeviceObj& dev) {
        dev.GetDevCapabilities(out116);
        return true;
    });
}

// The parameter exports leave the outcome as the thread's last error: 0, the
// device's Err, or a NET_CU_ERR_* code (the device objects set the last two).
int NET_CU_QUERY_PARAM(NET_CU_HANDLE h, _NET_CU_PARAM_QUERY* q) {
    return answered("NET_CU_QUERY_PARAM", h, q && q->Buffer && q->BufferSize > 0,
                    [&](CDeviceObj& dev) { return dev.QueryParam(q); });
}

int NET_CU_SET_PARAM(NET_CU_HANDLE h, _NET_CU_PARAM_SET* s) {
    return answered("NET_CU_SET_PARAM", h, s && (s->Record || !s->RecordSize),
                    [&](CDeviceObj& dev) { return dev.SetParam(s); });
}

int NET_CU_QUERY_PARAM_GIVEN(NET_CU_HANDLE h, _NET_CU_PARAM_QUERY* q, uint8_t* given) {
    return answered("NET_CU_QUERY_PARAM_GIVEN", h, q && q->Buffer && q->BufferSize > 0 && given,
                    [&](CDeviceObj& dev) { return dev.QueryParamGiven(q, given); });
}

int NET_CU_SET_PARAM_GIVEN(NET_CU_HANDLE h, _NET_CU_PARAM_SET* s, const uint8_t* given) {
    return answered("NET_CU_SET_PARAM_GIVEN", h, s && (s->Record || !s->RecordSize),
                    [&](CDeviceObj& dev) { return dev.SetParamGiven(s, given); });
}

int NET_CU_FAMILY_SERVES(uint32_t protocol, uint32_t what, uint32_t id) {
    const netcu::DeviceFamily* family = netcu::family_of(protocol);
    if (!family) return 0;
    bool (*serves)(uint32_t) = what == NET_CU_SERVES_PTZ     ? family->serves_ptz
                               : what == NET_CU_SERVES_PARAM ? family->serves_param
                                                             : nullptr;
    return serves && serves(id) ? 1 : 0;
}

int NET_CU_PTZ_CONTROL(NET_CU_HANDLE h, int channel, _NET_DEV_PTZ_CTRL* ptz) {
    auto dev = device(h);
    return dev && ptz && dev->PtzControl(channel, ptz) ? 1 : 0;
}

// A search's record holds its last page: a caller may go without the callback.
int NET_CU_QUERY_RECORD(NET_CU_HANDLE h, _NET_CU_RECORD_QUERY* q) {
    return answered("NET_CU_QUERY_RECORD", h, q != nullptr,
                    [&](CDeviceObj& dev) { return dev.QueryRecord(q, true); });
}

int NET_CU_QUERY_RECORD_V2(NET_CU_HANDLE h, _NET_CU_RECORD_QUERY_V2* q) {
    return answered("NET_CU_QUERY_RECORD_V2", h, q != nullptr,
                    [&](CDeviceObj& dev) { return dev.QueryRecordV2(q); });
}

int NET_CU_QUERY_CAPTURE(NET_CU_HANDLE h, _NET_CU_PIC_QUERY* q) {
    return answered("NET_CU_QUERY_CAPTURE", h, q != nullptr,
                    [&](CDeviceObj& dev) { return dev.QueryCapture(q); });
}

// The picture reaches the caller only through the callback.
int NET_CU_CAPTURE(NET_CU_HANDLE h, _NET_CU_CAPTURE_INFO* info) {
    return answered("NET_CU_CAPTURE", h, info && info->Callback,
                    [&](CDeviceObj& dev) { return dev.Capture(info); });
}

int NET_CU_DELETE_FILE(NET_CU_HANDLE h, _NET_CU_RECORD_ENTRY* entry) {
    return forward(h, entry, &CDeviceObj::DeleteFile);
}

int NET_CU_FORMAT_DISK(NET_CU_HANDLE h, _NET_CU_FORMAT_DISK* f) {
    return forward(h, f, &CDeviceObj::FormatDisk);
}

int NET_CU_QUERY_FORMAT_PROGRESS(NET_CU_HANDLE h, _NET_CU_FORMAT_DISK* f) {
    return answered("NET_CU_QUERY_FORMAT_PROGRESS", h, f && f->Callback,
                    [&](CDeviceObj& dev) { return dev.QueryFormatProgress(f); });
}

int NET_CU_DEVICE_CONTROL(NET_CU_HANDLE h, _NET_CU_DEV_CONTROL* c) {
    return forward(h, c, &CDeviceObj::DeviceControl);
}

int NET_CU_GET_NVR_CHNL_LIST(NET_CU_HANDLE h, _NET_CU_NVR_CHNL_QUERY* q) {
    return answered("NET_CU_GET_NVR_CHNL_LIST", h, q && q->Callback,
                    [&](CDeviceObj& dev) { return dev.GetNvrChnlList(q); });
}

int NET_CU_SET_NVR_CHNL(NET_CU_HANDLE h, void* record568) {
    auto dev = device(h);
    return dev && record568 && dev->SetNvrChnl(record568) ? 1 : 0;
}

int NET_CU_GET_NVR_SEARCH_DEV_LIST(NET_CU_HANDLE h, _NET_CU_NVR_DEVLIST_QUERY* q) {
    return answered("NET_CU_GET_NVR_SEARCH_DEV_LIST", h, q && q->Callback,
                    [&](CDeviceObj& dev) { return dev.GetNvrSearchDevList(q); });
}

int NET_CU_DEVICE_STATES(NET_CU_HANDLE h, _NET_CU_DEV_STATE_QUERY* q) {
    return answered("NET_CU_DEVICE_STATES", h, q && q->Buffer && q->BufferSize > 0,
                    [&](CDeviceObj& dev) { return dev.DeviceStates(q); });
}

// Playback, download, talk and upgrade exports: net_cu_data_exports.cpp.

int NET_CU_QUERY_LOG(int, int) { return 1; }
int NET_CU_OPERATE_LOG(int, int) { return 1; }
int NET_CU_GET_DEV_SERVICE_PORT(int, int) { return 1; }
int NET_CU_ALARM_SUBSCRIBE(int, int) { return 0; }
int NET_CU_STOP_FORMAT_DISK(int) { return 0; }
