/*
 * Reaches one camera over a Glink peer-to-peer channel and keeps what all such devices share: one
 * client and a table from gid to device handles. InitP2PClient must succeed before Client() hands
 * out the client that Login opens its channel on. Login returns once the channel is started, and
 * onAuthorized later brings the verdict. Requests copy the channel pointer under the lock and call
 * it unlocked. A record search joins two threads: QueryRecord opens search_, the search callbacks
 * fill it, and search_cv_ wakes the caller when it is complete or the device logs out.
 */
#include "P2PGlinkDeviceObj.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>

#include "base/local_time.h"
#include "base/log_sink.h"
#include "base/text_cut.h"
#include "glnk_log.h"
#include "bodies/pt_control_capabilities.h"
#include "glnk_luntro_transport.h"
#include "net_cu_families.h"
#include "net_cu_last_error.h"
#include "net_cu_log.h"
#include "net_cu_threads.h"

namespace {

// The camera's PTZ codes by the API's action number.
constexpr int kPtzCodes[] = {0, 15, 11, 12, 9, 10, 21, 22, 23, 24, 17, 16, 18, 6, 5, 7, 8, 13, 14};
constexpr int kPtzStop = 0;
// Goes out with each PTZ command, the stop included; nothing in the caller's record changes it.
constexpr int kPtzArgument = 4;
constexpr uint32_t kParamVersion = 1;

// Holds no state, so one object can serve all gids; it only passes the call on to the static
// StatusChanged.
class DeviceStatus : public DeviceStatusChangedListener {
public:
    void onChanged(const char* gid, int status) override {
        CP2PGlinkDeviceObj::StatusChanged(gid, status);
    }
};
// Static because the client is given its address and may call it as long as it runs.
DeviceStatus s_deviceStatus;

// The client: set by InitP2PClient, cleared by ReleaseP2PClient.
std::mutex s_client_lock;
GlnkClientMgr* s_pMgr = nullptr;  // s_client_lock
GlnkClient* s_pClient = nullptr;  // s_client_lock
// Set only after every start step succeeded, so Client() never hands out a half-started client.
bool s_started = false;           // s_client_lock

// The device objects of each gid, by handle: every object logged in with the gid counts.
std::mutex s_map_lock;
// Holds handles, not pointers: StatusChanged looks each one up again, so a device that has gone is
// passed over.
std::map<std::string, std::vector<NET_CU_HANDLE>> s_deviceMap;  // s_map_lock

// Takes six ints: year, month, day, hour, minute, second. The day is held to 31 whatever the
// month, and second 60 passes for a leap second.
bool valid_time(const int* v) {
    return v[0] >= 1970 && v[0] <= 9999 && v[1] >= 1 && v[1] <= 12 && v[2] >= 1 && v[2] <= 31 &&
           v[3] >= 0 && v[3] <= 23 && v[4] >= 0 && v[4] <= 59 && v[5] >= 0 && v[5] <= 60;
}

// A time that cannot be converted becomes 0; cast directly, -1 would read as 4294967295.
uint32_t local_seconds(const int* v) {
    const time_t s = base::local_time(v[0], v[1], v[2], v[3], v[4], v[5]);
    return s < 0 ? 0 : uint32_t(s);
}

}  // namespace

// No shared owner is left by now, so weak_from_this() in Logout gives null and its closure does
// not keep the object.
CP2PGlinkDeviceObj::~CP2PGlinkDeviceObj() {
    Logout();
    std::string gid;
    bool listed;
    {
        // Copied out first so that lock_ and s_map_lock are never held together; Login keeps them
        // apart in the same way.
        std::lock_guard<std::mutex> g(lock_);
        gid = gid_;
        listed = listed_;
    }
    if (!listed) return;
    std::lock_guard<std::mutex> g(s_map_lock);
    auto it = s_deviceMap.find(gid);
    if (it == s_deviceMap.end()) return;
    auto& users = it->second;
    auto at = std::find(users.begin(), users.end(), Handle());
    if (at != users.end()) users.erase(at);
    if (users.empty()) s_deviceMap.erase(it);
}

// The pointer is not counted: a caller must be done with it before ReleaseP2PClient runs.
GlnkClient* CP2PGlinkDeviceObj::Client() {
    std::lock_guard<std::mutex> g(s_client_lock);
    return s_started ? s_pClient : nullptr;
}

// The lock is held throughout, so two callers cannot both start the client. After a failed step
// s_pMgr and s_pClient stay set: a later call tries again with the same client, and
// ReleaseP2PClient still has something to release.
bool CP2PGlinkDeviceObj::InitP2PClient() {
    std::lock_guard<std::mutex> g(s_client_lock);
    // The client's sessions go over Luntro unless the host put another transport in place
    // (before the client is made: it keeps the transport it was made with).
    if (!glnk::default_transport()) glnk::set_default_transport(glnk::luntro_transport());
    // The Glink layer's lines join the library's log.
    glnk::set_log_sink(base::make_log_sink(
        [](const base::LogRecord& r) { NETCU_LOG(kInfo, "glink: %s", r.text); }));
    if (!s_pMgr) s_pMgr = GlnkClientMgr::GetInstance();
    if (!s_pClient) s_pClient = s_pMgr->GetClient();
    if (s_started) return true;
    P2PSettings settings;
    // Missing settings are logged but do not end the start; whether it fails is left to init
    // below.
    if (!LoadP2PSettings(&settings)) NETCU_LOG(kError, "no P2P settings file");
    if (!settings.servers.empty()) s_pClient->setNameserver(settings.servers.c_str());
    if (s_pClient->init(settings.vendor.c_str(), settings.code.c_str(), settings.key.c_str(), 1,
                        2) == -1) {
        NETCU_LOG(kError, "s_pClient->init failed: , %d, %d", 1, 2);
        return false;
    }
    // The listener is in place before start(), so the first status changes already have somewhere
    // to go.
    if (s_pClient->setStatusChangedListener(&s_deviceStatus) == -1) {
        NETCU_LOG(kError, "s_pClient->setOnDeviceStatusChangedListener failed");
        return false;
    }
    if (s_pClient->setStatusAutoUpdate(1) == -1) {
        NETCU_LOG(kError, "s_pClient->setStatusAutoUpdate(1) failed");
        return false;
    }
    if (s_pClient->start() == -1) {
        NETCU_LOG(kError, "s_pClient->start() failed");
        return false;
    }
    s_started = true;
    return true;
}

void CP2PGlinkDeviceObj::ReleaseP2PClient() {
    {
        std::lock_guard<std::mutex> g(s_client_lock);
        if (!s_pMgr) return;
        s_pMgr = nullptr;
        s_pClient = nullptr;
        s_started = false;
    }
    // Without the lock: the client's release joins its threads, whose callbacks may ask for it.
    GlnkClientMgr::ReleaseInstance();
    // Taken away last, so lines the layer writes while it shuts down still reach the log.
    glnk::set_log_sink(nullptr);
}

// The range is checked before the flag, so an unmapped action gives -1 even as a stop. Action 2
// gives 11 with flag 1 and 0 with flag 0; action 19 is past the table's 19 entries and gives -1.
int CP2PGlinkDeviceObj::PtzCode(uint32_t action, uint32_t flag) {
    if (action >= std::size(kPtzCodes)) return -1;
    return flag == 0 ? kPtzStop : kPtzCodes[action];
}

bool CP2PGlinkDeviceObj::ServesParam(uint32_t param_id) { return param_id == kParamVersion; }

int CP2PGlinkDeviceObj::GidUsers(const std::string& gid) {
    std::lock_guard<std::mutex> g(s_map_lock);
    auto it = s_deviceMap.find(gid);
    return it == s_deviceMap.end() ? 0 : int(it->second.size());
}

// The handles are copied and the lock dropped before any device is told: the event may lead the
// caller to destroy a device, whose destructor takes s_map_lock again.
void CP2PGlinkDeviceObj::StatusChanged(const char* gid, int status) {
    std::vector<NET_CU_HANDLE> users;
    {
        std::lock_guard<std::mutex> g(s_map_lock);
        auto it = s_deviceMap.find(gid ? gid : "");
        if (it != s_deviceMap.end()) users = it->second;
    }
    if (users.empty()) {
        NETCU_LOG(kError, "could not find device gid: %s", gid ? gid : "");
        return;
    }
    NETCU_LOG(kInfo, "onChanged gid: %s, status: %d", gid, status);
    // A positive status is only logged; the logged-in event comes from onAuthorized.
    if (status > 0) return;
    for (NET_CU_HANDLE h : users) {
        if (auto dev = netcu::device_as<CP2PGlinkDeviceObj>(h)) dev->Lost(status);
    }
}

// online_ falls before the event, so a caller who asks from the callback already sees the device
// offline. The channel is kept, so a later onAuthorized can bring the device back.
void CP2PGlinkDeviceObj::Lost(int) {
    online_ = false;
    ReportEvent(NET_CU_EVENT_CONNECTION_LOST);
}

// The returned reference keeps the channel object alive for a running request even if Logout takes
// channel_ away meanwhile.
std::shared_ptr<GlnkChannel> CP2PGlinkDeviceObj::Channel() {
    std::lock_guard<std::mutex> g(lock_);
    return channel_;
}

// True means the channel was started, not that the camera accepted the user.
bool CP2PGlinkDeviceObj::Login(const _NET_CU_LOGIN_INFO* info) {
    Logout();
    // The id may fill its whole field without a terminating zero, hence the bounded length.
    std::string gid(info->P2PId, strnlen(info->P2PId, sizeof info->P2PId));
    DeviceLoginInfo login = KeepLogin(info);
    bool list;
    {
        std::lock_guard<std::mutex> g(lock_);
        login_.address = gid;
        // Decided before gid_ is overwritten: a second log-in with the same gid must not list the
        // handle twice, since the destructor removes one entry only.
        list = !listed_ || gid_ != gid;
        gid_ = gid;
        timeout_s_ = info->TimeoutS;
    }
    GlnkClient* client = Client();
    if (client) client->addGID(gid.c_str());
    if (list) {
        std::lock_guard<std::mutex> g(s_map_lock);
        s_deviceMap[gid].push_back(Handle());
    }
    {
        std::lock_guard<std::mutex> g(lock_);
        listed_ = true;
    }
    auto channel = GlnkChannel::create(client, this);
    if (!channel) {
        NETCU_LOG(kError,
                  "no P2P client to reach %s (NET_CU_INIT not called or its P2P start "
                  "failed)",
                  gid.c_str());
        return false;
    }
    channel->setMetaData(gid.c_str(), login.user.c_str(), login.password.c_str(), 0, 0, 0);
    channel->start();
    // Published only once it has its log-in data and is started; until then requests find no
    // channel and return false.
    std::lock_guard<std::mutex> g(lock_);
    channel_ = channel;
    return true;
}

void CP2PGlinkDeviceObj::Logout() {
    std::shared_ptr<GlnkChannel> channel;
    {
        std::lock_guard<std::mutex> g(lock_);
        // The swap lets only one of two simultaneous log-outs get the channel, so it is stopped
        // and released once.
        channel.swap(channel_);
    }
    if (channel) {
        // The channel's callbacks reach this object by address: its stop waits for one under
        // way. From a callback (whose thread the channel's callback may be stopping) that wait
        // runs beside it, the object held until it ends.
        std::shared_ptr<CP2PGlinkDeviceObj> self = weak_from_this().lock();
        netcu::threads().finish([channel, self] {
            channel->stop();
            channel->release();
        });
    }
    online_ = false;
    {
        // Ends a search that is still waiting: QueryRecord wakes, finds no answer and reports -1
        // without sitting out its time-out.
        std::lock_guard<std::mutex> g(search_lock_);
        search_.active = false;
    }
    search_cv_.notify_all();
}

// A fixed answer that needs no log-in: two streams, all else zero. The caller's buffer must hold a
// whole _NET_DEV_CAPABILITIES.
void CP2PGlinkDeviceObj::GetDevCapabilities(void* out116) {
    _NET_DEV_CAPABILITIES caps{};
    caps.StreamCount = 2;
    memcpy(out116, &caps, sizeof caps);
}

bool CP2PGlinkDeviceObj::QueryParam(_NET_CU_PARAM_QUERY* query) {
    auto channel = Channel();
    if (!channel) return false;
    if (!ServesParam(query->ParamId)) {
        netcu::set_last_error(NET_CU_ERR_NOT_SERVED);
        NETCU_LOG(kWarning, "unsupported Param ID %u", unsigned(query->ParamId));
        return false;
    }
    if (!query->Buffer || query->BufferSize < sizeof(_NET_DEV_VERSION)) {
        netcu::set_last_error(NET_CU_ERR_BAD_RECORD);  // no room for the record: nothing asked
        return false;
    }
    GlnkDeviceInfo info{};
    if (channel->getDeviceInfo(&info) != 0) {
        NETCU_LOG(kWarning, "the P2P device did not answer the version query");
        return false;
    }
    // Filled as a copy of the caller's record, so fields not set below keep what was there; memcpy
    // also spares the buffer any alignment demand.
    _NET_DEV_VERSION v;
    memcpy(&v, query->Buffer, sizeof v);
    v.DevType = 2;
    base::copy_text(v.ProductName, sizeof v.ProductName, info.name);
    base::copy_text(v.SerialNo, sizeof v.SerialNo, info.productId);
    snprintf(v.SoftwareDate, sizeof v.SoftwareDate, "%04d-%02d-%02d", info.year, info.month,
             info.day);
    base::copy_text(v.CompanyName, sizeof v.CompanyName, info.comid);
    memcpy(query->Buffer, &v, sizeof v);
    NETCU_LOG(kInfo, "comid:%s, productId:%s, name:%s, softwareVersion: %s, manufactureDate: %s",
              info.comid, info.productId, info.name, info.softwareVersion, v.SoftwareDate);
    return true;
}

bool CP2PGlinkDeviceObj::SetParam(const _NET_CU_PARAM_SET*) {
    netcu::set_last_error(NET_CU_ERR_NOT_SERVED);
    return false;
}

// The channel number is ignored. True says the command was sent, not that the camera moved.
bool CP2PGlinkDeviceObj::PtzControl(int, const _NET_DEV_PTZ_CTRL* ptz) {
    auto channel = Channel();
    if (!channel) return false;
    int code = PtzCode(ptz->Action, ptz->Flag);
    if (code < 0) {
        NETCU_LOG(kWarning, "unsupported PTZ action: %u", unsigned(ptz->Action));
        return false;
    }
    return channel->sendPTZCmd(code, kPtzArgument) == 0;
}

// False means only that there was no channel; a failed search returns true and is told through the
// callback. search_ holds a single search, so calls on one device must not overlap.
bool CP2PGlinkDeviceObj::QueryRecord(_NET_CU_RECORD_QUERY* query, bool) {
    auto channel = Channel();
    if (!channel) return false;
    time_t begin = time_t(query->BeginTime), end = time_t(query->EndTime);
    tm b{}, e{};
    localtime_r(&begin, &b);
    localtime_r(&end, &e);
    uint32_t wait_s;
    {
        std::lock_guard<std::mutex> g(lock_);
        wait_s = timeout_s_ ? timeout_s_ : kSearchWaitS;
    }
    {
        // Opened before the request goes out: the callbacks drop whatever arrives while active is
        // false, and a quick answer would be lost.
        std::lock_guard<std::mutex> g(search_lock_);
        search_ = Search{};
        search_.active = true;
    }
    bool answered = false;
    Search got;
    // The range goes out in whole hours: 10:45 to 12:10 is asked as hours 10 and 12, and the
    // entries are not trimmed afterwards.
    if (channel->searchRemoteFile(1, 0, 255, b.tm_year + 1900, b.tm_mon + 1, b.tm_mday, b.tm_hour,
                                  e.tm_year + 1900, e.tm_mon + 1, e.tm_mday, e.tm_hour) == 0) {
        std::unique_lock<std::mutex> g(search_lock_);
        // The wait ends on an answer, a log-out or the time-out; the test after it lets only the
        // answer count.
        answered = search_cv_.wait_for(g, std::chrono::seconds(wait_s), [&] {
            return search_.answered || !search_.active;
        }) && search_.answered;
        got = search_;
        search_.active = false;
    }
    query->SessionId = 0;
    query->Total = 0;
    query->PageCount = 0;
    if (!answered || got.result != 0) {
        NETCU_LOG(kWarning, "P2P record search failed: %s %d",
                  answered ? "the device answered" : "no answer", got.result);
        // The device's own non-zero result is passed on; no answer in time gives -1.
        netcu::call_out(query->Callback, nullptr, query->User,
                        answered && got.result ? got.result : -1);
        netcu::call_out(query->Callback, query->Entries, nullptr, 0);
        return true;  // reported through the callback, as the own-protocol search does
    }
    uint32_t n = 0;
    for (const auto& item : got.items) {
        // Items beyond the entry array are dropped, so Total is the number delivered, not the
        // number the camera found.
        if (n == NET_CU_PAGE_ENTRIES) break;
        // Item layout: 0 type, 2 size, 3 to 8 begin, 9 to 14 end, 15 the number kept as text in
        // Property. A negative size would turn huge when made unsigned.
        if (!valid_time(&item[3]) || !valid_time(&item[9]) || item[2] < 0) {
            NETCU_LOG_LIMITED(&peer_log_, kWarning,
                              "P2P record item %d with a bad time or size left out", item[15]);
            continue;
        }
        _NET_CU_RECORD_ENTRY& r = query->Entries[n++];
        r = _NET_CU_RECORD_ENTRY{};
        r.RecordType = uint32_t(item[0]);
        r.Size = uint32_t(item[2]);
        r.BeginTime = local_seconds(&item[3]);
        r.EndTime = local_seconds(&item[9]);
        snprintf(r.Property, sizeof r.Property, "%d", item[15]);
    }
    query->Total = n;
    query->PageCount = n;
    if (query->Callback) {
        for (uint32_t i = 0; i < n; ++i) {
            if (query->DetailType == 1) {
                // Short form: four bytes of begin time, one of type, three zero. Here the last
                // argument carries the count, while full entries carry 0.
                uint8_t short_form[8] = {};
                memcpy(short_form, &query->Entries[i].BeginTime, 4);
                short_form[4] = uint8_t(query->Entries[i].RecordType);
                netcu::call_out(query->Callback, short_form, query->User, int(n));
            } else {
                netcu::call_out(query->Callback, &query->Entries[i], query->User, 0);
            }
        }
        // The completion call is told from the entries by its null user pointer.
        netcu::call_out(query->Callback, query->Entries, nullptr, int(n));
    }
    return true;
}

// These requests fail at once and, unlike SetParam, leave the thread's last error untouched.
bool CP2PGlinkDeviceObj::QueryRecordV2(_NET_CU_RECORD_QUERY_V2*) { return false; }
bool CP2PGlinkDeviceObj::QueryCapture(_NET_CU_PIC_QUERY*) { return false; }
bool CP2PGlinkDeviceObj::FormatDisk(const _NET_CU_FORMAT_DISK*) { return false; }
bool CP2PGlinkDeviceObj::QueryFormatProgress(const _NET_CU_FORMAT_DISK*) { return false; }
bool CP2PGlinkDeviceObj::DeviceControl(const _NET_CU_DEV_CONTROL*) { return false; }
bool CP2PGlinkDeviceObj::DeviceStates(_NET_CU_DEV_STATE_QUERY*) { return false; }

// The connection callbacks only log: online_ and the caller's events follow onAuthorized and the
// status listener.
void CP2PGlinkDeviceObj::onConnecting() { NETCU_LOG(kInfo, "onConnecting"); }
void CP2PGlinkDeviceObj::onConnected(int mode, const char* ip, uint16_t port) {
    NETCU_LOG(kInfo, "onConnected mode: %d, ip: %s, port:%u", mode, ip ? ip : "", port);
}
void CP2PGlinkDeviceObj::onModeChanged(int mode, const char* ip, uint16_t port) {
    NETCU_LOG(kInfo, "onModeChanged mode: %d, ip: %s, port:%u", mode, ip ? ip : "", port);
}
void CP2PGlinkDeviceObj::onDisconnected(int error) {
    NETCU_LOG(kInfo, "onDisconnected: errcode: %d", error);
}
void CP2PGlinkDeviceObj::onReConnecting() { NETCU_LOG(kInfo, "onReConnecting"); }
void CP2PGlinkDeviceObj::onIOCtrl(uint16_t, const void*, uint16_t) { NETCU_LOG(kInfo, "onIOCtrl"); }
void CP2PGlinkDeviceObj::onKeepliveResp(int) {
    NETCU_LOG_LIMITED(&peer_log_, kInfo, "onKeepliveResp");
}
void CP2PGlinkDeviceObj::onTalkingResp(int, int, int, int, int) {
    NETCU_LOG(kInfo, "onTalkingResp");
}
void CP2PGlinkDeviceObj::onIOCtrlByManu(const void*, uint16_t) {
    NETCU_LOG(kInfo, "onIOCtrlByManu");
}
void CP2PGlinkDeviceObj::onRemoteFileResp(int, int, int) { NETCU_LOG(kInfo, "onRemoteFileResp"); }
void CP2PGlinkDeviceObj::onRemoteFileEOF() { NETCU_LOG(kInfo, "onRemoteFileEOF"); }
void CP2PGlinkDeviceObj::onRemoteFileCtrlResp(int, int) {
    NETCU_LOG(kInfo, "onRemoteFileCtrlResp");
}

void CP2PGlinkDeviceObj::onAuthorized(int result) {
    // The caller may log the device out from its event callback: hold the object meanwhile.
    auto self = weak_from_this().lock();
    NETCU_LOG(kInfo, "onAuthorized:%d", result);
    // Any other result maps to 0 and is only logged.
    int code = result == 1     ? NET_CU_EVENT_LOGGED_IN
               : result == 2   ? NET_CU_EVENT_LOGIN_REFUSED
               : result == -10 ? NET_CU_EVENT_P2P_AUTH_FAILED
                               : 0;
    if (result == 1) online_ = true;
    if (code) ReportEvent(code);
}

void CP2PGlinkDeviceObj::onRemoteFileSearchResp(int result, int count) {
    NETCU_LOG(kInfo, "onRemoteFileSearchResp result: %d, count: %d", result, count);
    {
        std::lock_guard<std::mutex> g(search_lock_);
        if (!search_.active) return;
        search_.result = result;
        search_.expected = count;
        // A count of 0 or less completes the search now, as no items will follow; with 3 it stays
        // open until the third item.
        search_.answered = count <= 0;
    }
    search_cv_.notify_all();
}

void CP2PGlinkDeviceObj::onRemoteFileSearchItem(const int (&v)[17]) {
    {
        std::lock_guard<std::mutex> g(search_lock_);
        // Late items, and any beyond the announced count, are ignored so that a finished result no
        // longer changes.
        if (!search_.active || search_.answered) return;
        search_.items.emplace_back(v, v + 17);
        search_.answered = int(search_.items.size()) >= search_.expected;
    }
    search_cv_.notify_all();
}
