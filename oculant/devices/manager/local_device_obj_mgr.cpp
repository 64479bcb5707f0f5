#include "local_device_obj_mgr.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string_view>
#include <utility>

#include "base/text_cut.h"
#include "dev_data_agent.h"
#include "device_bounds.h"
#include "device_time.h"
#include "local_paths.h"
#include "log/log_tool.h"
#include "request_runner.h"

std::atomic<HWND> g_hDevTreeWnd{nullptr};
std::atomic<HWND> g_hVideoMngWnd{nullptr};
std::atomic<HWND> g_hPlayBackMngWnd{nullptr};

std::mutex g_csAlarmList;
std::list<_alarm_info_t> g_AlarmInfoList;
uint64_t g_AlarmsDropped = 0;

std::list<_alarm_info_t> TakeQueuedAlarms() { return TakeQueuedAlarms(SIZE_MAX, nullptr); }

std::list<_alarm_info_t> TakeQueuedAlarms(size_t most, uint64_t* dropped) {
    std::list<_alarm_info_t> out;
    std::lock_guard<std::mutex> g(g_csAlarmList);
    if (most >= g_AlarmInfoList.size()) {
        out.swap(g_AlarmInfoList);
    } else {
        auto end = g_AlarmInfoList.begin();
        std::advance(end, most);
        out.splice(out.end(), g_AlarmInfoList, g_AlarmInfoList.begin(), end);
    }
    if (dropped) *dropped = g_AlarmsDropped;
    g_AlarmsDropped = 0;
    return out;
}

namespace {

constexpr int kParamTime = 3;
constexpr int kParamSetFive = 5;
constexpr int kDevTypeNvr = 1;
constexpr int kLoginNotStarted = 4;  // the first of the program's log-in failure codes
constexpr int kIconChannelIdle = 4;
constexpr int kRecordLimitKindMegabytes = 0;
constexpr int kRecordLimitMegabytes = 128;
constexpr size_t kLibraryPasswordMax = sizeof(_NET_CU_LOGIN_INFO::Password) - 1;
constexpr int64_t kRefusedRetryFirstMs = 60'000, kRefusedRetryMostMs = 3'600'000;

#define MGR_LOG(...) LogTool::WriteLog(0, 4, __func__, __LINE__, __VA_ARGS__)

// Ids travel as the callbacks' user values: a device id alone, or a device
// and a channel id packed into one word, never a record's address.
void* device_user(int32_t dev_id) { return reinterpret_cast<void*>(uintptr_t(uint32_t(dev_id))); }
int32_t device_of_user(void* user) { return int32_t(uint32_t(reinterpret_cast<uintptr_t>(user))); }
void* channel_user(int32_t dev_id, int32_t channel_id) {
    return reinterpret_cast<void*>((uintptr_t(uint32_t(dev_id)) << 32) |
                                   uintptr_t(uint32_t(channel_id)));
}
void ids_of_user(void* user, int32_t* dev_id, int32_t* channel_id) {
    uintptr_t v = reinterpret_cast<uintptr_t>(user);
    *dev_id = int32_t(uint32_t(v >> 32));
    *channel_id = int32_t(uint32_t(v));
}
static_assert(sizeof(uintptr_t) >= 8, "two ids share one user value");

template <size_t N>
void copy_field(char (&field)[N], std::string_view text) {
    base::copy_text(field, N, text.data(), text.size());
}

// A text that does not fit its field is not stored at all (an address cut
// short would name another host).
template <size_t N>
void copy_whole_or_empty(char (&field)[N], std::string_view text) {
    if (text.size() < N)
        copy_field(field, text);
    else
        memset(field, 0, N);
}

void fill_channel(_CHANNEL_INFO__* rec, const ChannelData& data) {
    rec->DevID = data.DevID;
    rec->ChannelID = data.ChannelID;
    copy_field(rec->ChName, data.ChName);
    rec->ChIndex = data.ChNo - 1;
    rec->StreamType = data.StreamType;
    rec->ProtocolType = data.ProtocolType;
}

void post(const std::atomic<HWND>& window, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    if (HWND h = window.load()) window::post(h, msg, wparam, lparam);
}

// The library says why a file could not be written (NET_CU_WRITE_FAILED) right before the
// report that ends it, on the same thread: kept here for that report.
thread_local int t_write_error = 0;
// A recording start under way on this thread: a start the library refuses for its file
// reports why and the closed file (210 with 0) before it returns; they are the start's
// answer, not messages.
struct RecordStart {
    void* user = nullptr;
    int error = 0;
};
thread_local RecordStart* t_record_start = nullptr;

}  // namespace

CLocalDeviceObjMgr::CLocalDeviceObjMgr() = default;

CLocalDeviceObjMgr::~CLocalDeviceObjMgr() {
    // A talk start under way ends first (its talk, no longer wanted, stopped by the
    // worker); a talk still running is stopped.
    {
        std::lock_guard<std::mutex> g(talk_lock_);
        talk_wanted_ = 0;
    }
    talk_worker_.stop();
    StopDualTalk();                           // on this thread now: the worker takes no more
    talk_stops_owed_.PayAll(talk_stop_call);  // the stops the worker dropped
    // PTZ commands not sent yet are dropped; one under way (waiting for a
    // silent device's answer) ends within its time-out. The workers run side
    // by side, so the joins take the longest wait, not their sum.
    {
        std::unordered_map<int32_t, std::unique_ptr<base::OrderedWorker>> workers;
        {
            std::lock_guard<std::mutex> g(ptz_lock_);
            workers.swap(ptz_workers_);
        }
    }
    StopAutoLogin();
    if (clock_thread_.joinable()) {
        clock_thread_.request_stop();
        clock_thread_.join();
    }
    ChannelList channels;
    DeviceList devices;
    {
        std::lock_guard<std::mutex> g(channels_lock_);
        channels.swap(channels_);
        channel_at_.clear();
    }
    std::lock_guard<std::mutex> g(devices_lock_);
    devices.swap(devices_);
    device_at_.clear();
}

void CLocalDeviceObjMgr::SetDevTreeDlg(CDevTreeObserver* tree) { tree_ = tree; }
void CLocalDeviceObjMgr::SetVideoMngDlg(CVideoMngObserver* grid) { grid_ = grid; }
void CLocalDeviceObjMgr::SetPlayBackMngDlg(CPlayBackMngObserver* playback) { playback_ = playback; }

void CLocalDeviceObjMgr::SetSettings(const DeviceMgrSettings& settings) {
    std::lock_guard<std::mutex> g(settings_lock_);
    settings_ = settings;
}

DeviceMgrSettings CLocalDeviceObjMgr::Settings() const {
    std::lock_guard<std::mutex> g(settings_lock_);
    return settings_;
}

void CLocalDeviceObjMgr::SetUserRights(UserRights rights) { user_right_ = rights.mask; }

bool CLocalDeviceObjMgr::HasRight(ClientRight right, const char* what) const {
    if (UserRights{user_right_.load()}.Has(right)) return true;
    MGR_LOG("refused without the user's right: %s", what);
    return false;
}

// ---- records and lists ----------------------------------------------------

_SERVER_INFO__* CLocalDeviceObjMgr::FindDeviceLocked(int32_t dev_id) {
    auto at = device_at_.find(dev_id);
    return at == device_at_.end() ? nullptr : at->second->get();
}

std::shared_ptr<_SERVER_INFO__> CLocalDeviceObjMgr::ShareDevice(int32_t dev_id) {
    std::lock_guard<std::mutex> g(devices_lock_);
    auto at = device_at_.find(dev_id);
    return at == device_at_.end() ? nullptr : *at->second;
}

_CHANNEL_INFO__* CLocalDeviceObjMgr::FindChannelLocked(int32_t channel_id) {
    auto at = channel_at_.find(channel_id);
    return at == channel_at_.end() ? nullptr : at->second->get();
}

namespace {

// The index entry of `id` names the first record of that id left in the list, or none.
template <class Index, class List, class Id>
void reindex(Index& index, List& list, int32_t id, Id id_of) {
    index.erase(id);
    for (auto it = list.begin(); it != list.end(); ++it)
        if (id_of(**it) == id) {
            index.emplace(id, it);
            return;
        }
}

}  // namespace

void CLocalDeviceObjMgr::ReindexDevice(int32_t id) {
    reindex(device_at_, devices_, id, [](const _SERVER_INFO__& d) { return d.DevID; });
}

void CLocalDeviceObjMgr::ReindexChannel(int32_t id) {
    reindex(channel_at_, channels_, id, [](const _CHANNEL_INFO__& c) { return c.ChannelID; });
}

_SERVER_INFO__* CLocalDeviceObjMgr::FindDevice(int32_t dev_id) {
    std::lock_guard<std::mutex> g(devices_lock_);
    return FindDeviceLocked(dev_id);
}

_CHANNEL_INFO__* CLocalDeviceObjMgr::FindChannel(int32_t channel_id) {
    std::lock_guard<std::mutex> g(channels_lock_);
    return FindChannelLocked(channel_id);
}

_CHANNEL_INFO__* CLocalDeviceObjMgr::FindChannelOfDevice(int32_t dev_id, int32_t index) {
    std::lock_guard<std::mutex> g(channels_lock_);
    for (auto& c : channels_)
        if (c->DevID == dev_id && c->ChIndex == index) return c.get();
    return nullptr;
}

NET_CU_HANDLE CLocalDeviceObjMgr::LoginHandleOf(int32_t dev_id) {
    std::lock_guard<std::mutex> g(devices_lock_);
    _SERVER_INFO__* d = FindDeviceLocked(dev_id);
    return d ? d->LoginHandle.load() : 0;
}

NET_CU_HANDLE CLocalDeviceObjMgr::StreamHandleOf(int32_t channel_id) {
    std::lock_guard<std::mutex> g(channels_lock_);
    _CHANNEL_INFO__* c = FindChannelLocked(channel_id);
    return c ? c->StreamHandle : 0;
}

_SERVER_INFO__* CLocalDeviceObjMgr::AddDevice(const DeviceData& data) {
    auto rec = std::make_shared<_SERVER_INFO__>();
    rec->DevID = data.DevID;
    rec->AreaID = data.AreaID;
    copy_field(rec->ServerName, data.ServerName);
    copy_field(rec->LoginName, data.LoginName);
    copy_field(rec->LoginPsw, data.LoginPsw);
    rec->DevPort = data.DevPort;
    rec->AutoLogin = data.AutoLogin;
    rec->IsP2PDevice = data.IsP2PDevice;
    rec->ProtocolType = data.ProtocolType;
    if (rec->IsP2PDevice) {
        // The row read by id gives its one address column as DevIP.
        copy_whole_or_empty(rec->P2PID, data.HostName.empty() ? data.DevIP : data.HostName);
    } else {
        copy_whole_or_empty(rec->DevIP, data.DevIP);
        copy_whole_or_empty(rec->HostName, data.HostName);
    }
    std::lock_guard<std::mutex> g(devices_lock_);
    devices_.push_back(std::move(rec));
    device_at_.emplace(devices_.back()->DevID, std::prev(devices_.end()));
    return devices_.back().get();
}

_CHANNEL_INFO__* CLocalDeviceObjMgr::NewChannel(const ChannelData& data) {
    auto rec = std::make_unique<_CHANNEL_INFO__>();
    fill_channel(rec.get(), data);
    std::lock_guard<std::mutex> g(channels_lock_);
    channels_.push_back(std::move(rec));
    channel_at_.emplace(channels_.back()->ChannelID, std::prev(channels_.end()));
    return channels_.back().get();
}

_CHANNEL_INFO__* CLocalDeviceObjMgr::AddChannel(const ChannelData& data) {
    _CHANNEL_INFO__* rec = NewChannel(data);
    if (tree_) tree_->AddChannelItem(data);
    return rec;
}

void CLocalDeviceObjMgr::AddArea(const AreaData& area) {
    if (tree_) tree_->AddAreaItem(area);
}

void CLocalDeviceObjMgr::ModifyArea(const AreaData& area) {
    if (tree_) tree_->ModifyAreaItem(area);
}

bool CLocalDeviceObjMgr::DeleteAreas(const std::vector<int32_t>& area_ids) {
    if (!RemoveDevicesOfAreas(area_ids)) return false;
    if (tree_) tree_->DeleteAreaItem(area_ids);
    return true;
}

bool CLocalDeviceObjMgr::RemoveDevicesOfAreas(const std::vector<int32_t>& area_ids) {
    if (!HasRight(kRightDeviceManage, "remove the devices of areas")) return false;
    for (int32_t id : area_ids) RemoveDevicesOfArea(id);
    return true;
}

std::vector<int32_t> CLocalDeviceObjMgr::ChannelIdsOfDevice(int32_t dev_id) {
    std::vector<int32_t> ids;
    std::lock_guard<std::mutex> g(channels_lock_);
    for (auto& c : channels_)
        if (c->DevID == dev_id) ids.push_back(c->ChannelID);
    return ids;
}

void CLocalDeviceObjMgr::DetachDevice(int32_t dev_id, DeviceList* devices, ChannelList* channels) {
    std::lock_guard<std::mutex> gd(devices_lock_);
    std::lock_guard<std::mutex> gc(channels_lock_);
    for (auto it = channels_.begin(); it != channels_.end();) {
        auto next = std::next(it);
        if ((*it)->DevID == dev_id) {
            const int32_t id = (*it)->ChannelID;
            channels->splice(channels->end(), channels_, it);
            ReindexChannel(id);
        }
        it = next;
    }
    auto at = device_at_.find(dev_id);
    if (at == device_at_.end()) return;
    devices->splice(devices->end(), devices_, at->second);
    ReindexDevice(dev_id);
}

void CLocalDeviceObjMgr::RemoveRecords(const std::vector<int32_t>& dev_ids) {
    for (int32_t id : dev_ids) {
        Logout(id);  // closes the panes and playbacks that hold its channels
        DeviceList devices;
        ChannelList channels;
        DetachDevice(id, &devices, &channels);
        for (auto& d : devices) EndLogin(d, true);
    }
}

void CLocalDeviceObjMgr::DeviceRequest(std::function<void()> work) {
    if (config::RequestRunner* runner = runner_.load())
        runner->Run(std::move(work), {});
    else
        work();
}

void CLocalDeviceObjMgr::EndLogin(std::shared_ptr<_SERVER_INFO__> rec, bool removed) {
    // Out of the record at once: nothing on this thread starts on the handle again.
    const NET_CU_HANDLE h = rec->LoginHandle.exchange(0);
    rec->LoginStarted = 0;
    rec->Online = 0;
    logouts_owed_.Owe(h);
    DeviceRequest([this, rec = std::move(rec), h, removed] {
        // A log-in of the device under way (the lock's holder) ends first; what it
        // returned goes too.
        std::lock_guard<std::mutex> g(rec->LoginLock);
        if (removed) rec->Removed = true;
        if (h) logouts_owed_.Pay(h, logout_call);  // unless the program's end logged it out
        if (NET_CU_HANDLE late = rec->LoginHandle.exchange(0)) logout_call(late);
        rec->LoginStarted = 0;
    });
}

bool CLocalDeviceObjMgr::RemoveDevice(int32_t dev_id) {
    if (!HasRight(kRightDeviceManage, "remove a device")) return false;
    if (!FindDevice(dev_id)) return true;
    RemoveRecords({dev_id});
    if (tree_) tree_->DeleteDeviceItem(dev_id);
    return true;
}

bool CLocalDeviceObjMgr::RemoveDevicesOfArea(int32_t area_id) {
    if (!HasRight(kRightDeviceManage, "remove the devices of an area")) return false;
    std::vector<int32_t> ids;
    {
        std::lock_guard<std::mutex> g(devices_lock_);
        for (auto& d : devices_)
            if (d->AreaID == area_id) ids.push_back(d->DevID);
    }
    RemoveRecords(ids);
    return true;
}

bool CLocalDeviceObjMgr::RemoveAllDevices() {
    if (!HasRight(kRightDeviceManage, "remove every device")) return false;
    std::vector<int32_t> ids;
    {
        std::lock_guard<std::mutex> g(devices_lock_);
        for (auto& d : devices_) ids.push_back(d->DevID);
    }
    RemoveRecords(ids);
    if (tree_) tree_->RebuildTree();
    return true;
}

void CLocalDeviceObjMgr::RemoveChannelsOfDevice(int32_t dev_id) {
    ChannelList gone;
    std::lock_guard<std::mutex> g(channels_lock_);
    for (auto it = channels_.begin(); it != channels_.end();) {
        auto next = std::next(it);
        if ((*it)->DevID == dev_id) {
            const int32_t id = (*it)->ChannelID;
            gone.splice(gone.end(), channels_, it);
            ReindexChannel(id);
        }
        it = next;
    }
}

void CLocalDeviceObjMgr::RemoveChannel(int32_t channel_id) {
    if (!FindChannel(channel_id)) return;
    if (tree_) tree_->DeleteChannelItem(channel_id);
    CloseHolders({channel_id});
    ChannelList gone;
    std::lock_guard<std::mutex> g(channels_lock_);
    auto at = channel_at_.find(channel_id);
    if (at == channel_at_.end()) return;
    gone.splice(gone.end(), channels_, at->second);
    ReindexChannel(channel_id);
}

bool CLocalDeviceObjMgr::ModifyDevice(const DeviceData& data) {
    if (!HasRight(kRightDeviceManage, "change a device")) return false;
    bool relogin = false, refused = false;
    {
        std::lock_guard<std::mutex> g(devices_lock_);
        if (_SERVER_INFO__* rec = FindDeviceLocked(data.DevID)) {
            refused = rec->LoginRefusals != 0;
            rec->AreaID = data.AreaID;
            copy_field(rec->ServerName, data.ServerName);
            auto change = [&](auto& field, std::string_view text) {
                if (std::string_view(field) != text) {
                    copy_field(field, text);
                    relogin = true;
                }
            };
            change(rec->LoginName, data.LoginName);
            change(rec->LoginPsw, data.LoginPsw);
            if (rec->DevPort != data.DevPort) {
                rec->DevPort = data.DevPort;
                relogin = true;
            }
            rec->AutoLogin = data.AutoLogin;
            rec->IsP2PDevice = data.IsP2PDevice;
            const std::string& address = data.HostName.empty() ? data.DevIP : data.HostName;
            if (rec->IsP2PDevice) {
                if (std::string_view(rec->P2PID) != address) {
                    copy_whole_or_empty(rec->P2PID, address);
                    relogin = true;
                }
            } else if (!data.HostName.empty()) {
                if (std::string_view(rec->HostName) != data.HostName || rec->DevIP[0]) {
                    copy_whole_or_empty(rec->HostName, data.HostName);
                    memset(rec->DevIP, 0, sizeof rec->DevIP);
                    relogin = true;
                }
            } else if (std::string_view(rec->DevIP) != data.DevIP) {
                copy_whole_or_empty(rec->DevIP, data.DevIP);
                memset(rec->HostName, 0, sizeof rec->HostName);
                relogin = true;
            }
        }
    }
    if (tree_) tree_->ModifyDeviceItem(data);
    if (relogin && LoginHandleOf(data.DevID) != 0) {
        Logout(data.DevID);
        // Shown offline until the new log-in says otherwise: the tree and the
        // panes must not take a device that is logging in again for online.
        post(g_hDevTreeWnd, WM_DEVICE_LOGIN_STATE, NET_CU_EVENT_CONNECTION_LOST, data.DevID);
        LoginDevice(data.DevID);
    } else if (refused) {
        LoginDevice(data.DevID);  // the operator looked at it: tried at once
    }
    return true;
}

void CLocalDeviceObjMgr::ModifyChannel(const ChannelData& data) {
    // The record's stream handle is reset below: a running preview is closed
    // first, or its stream would run on with nobody holding its handle.
    if (!FindChannel(data.ChannelID)) return;
    CloseHolders({data.ChannelID});
    {
        std::lock_guard<std::mutex> g(channels_lock_);
        _CHANNEL_INFO__* rec = FindChannelLocked(data.ChannelID);
        if (!rec) return;
        fill_channel(rec, data);
        rec->StreamHandle = 0;
        rec->PaneIndex = -1;
        rec->PlaybackWndIndex = -1;
    }
    if (tree_) tree_->ModifyChannelItem(data);
}

void CLocalDeviceObjMgr::CloseHolders(const std::vector<int32_t>& channel_ids) {
    if (grid_)
        for (int32_t id : channel_ids) grid_->CloseVideoOfChannel(id);
    if (playback_) {
        std::vector<int32_t> windows;
        {
            std::lock_guard<std::mutex> g(channels_lock_);
            for (int32_t id : channel_ids)
                if (_CHANNEL_INFO__* c = FindChannelLocked(id); c && c->PlaybackWndIndex != -1)
                    windows.push_back(c->PlaybackWndIndex);
        }
        for (int32_t w : windows) {
            playback_->StopPlayOfWnd(w);
            playback_->StopDownloadOfWnd(w);
        }
    }
    // Without a grid (or a grid that kept a pane) the stream is stopped here.
    for (int32_t id : channel_ids) {
        if (StreamHandleOf(id) == 0) continue;
        PreviewTarget t;
        {
            std::lock_guard<std::mutex> g(channels_lock_);
            if (_CHANNEL_INFO__* c = FindChannelLocked(id)) t.DevID = c->DevID;
        }
        t.ChannelID = id;
        StopPreview(t);
    }
}

void CLocalDeviceObjMgr::GetLoginDevices(std::vector<_SERVER_INFO__*>& out) {
    std::lock_guard<std::mutex> g(devices_lock_);
    for (auto& d : devices_)
        if (d->Online) out.push_back(d.get());
}

int CLocalDeviceObjMgr::GetStreamCountOfDevice(int32_t dev_id) {
    std::lock_guard<std::mutex> g(devices_lock_);
    _SERVER_INFO__* d = FindDeviceLocked(dev_id);
    return d ? d->Capability.StreamCount : 0;
}

int CLocalDeviceObjMgr::GetChannelStreamType(int32_t channel_id) {
    std::lock_guard<std::mutex> g(channels_lock_);
    _CHANNEL_INFO__* c = FindChannelLocked(channel_id);
    return c ? c->StreamType : 0;
}

void CLocalDeviceObjMgr::SetChannelStreamType(int32_t channel_id, int32_t type) {
    std::lock_guard<std::mutex> g(channels_lock_);
    if (_CHANNEL_INFO__* c = FindChannelLocked(channel_id)) c->StreamType = type;
}

// ---- log-in, log-out, auto-login ------------------------------------------

_NET_CU_LOGIN_INFO LoginInfoOf(const _SERVER_INFO__& rec) {
    _NET_CU_LOGIN_INFO info{};
    if (rec.IsP2PDevice) {
        // The library reaches a device by P2P id only through its P2P log-in,
        // whatever protocol entry the record was stored with.
        info.ProtocolType = NET_CU_PROTOCOL_GLINK_P2P;
        copy_field(info.P2PId, rec.P2PID);
    } else {
        info.ProtocolType = uint32_t(rec.ProtocolType);
        if (rec.DevIP[0])
            copy_field(info.Address, rec.DevIP);
        else
            copy_field(info.HostName, rec.HostName);
    }
    info.Port = uint16_t(rec.DevPort);
    copy_field(info.UserName, rec.LoginName);
    copy_field(info.Password, rec.LoginPsw);
    return info;
}

void CLocalDeviceObjMgr::LoginDevice(int32_t dev_id) {
    ClearRefusal(dev_id);  // asked for: a refusal now is told again
    // After any log-out of the device asked for before, on the same worker.
    DeviceRequest([this, dev_id] { LoginNow(dev_id); });
}

int64_t RefusedLoginRetryMs(int refusals) {
    int64_t ms = kRefusedRetryFirstMs;
    for (int i = 1; i < refusals && ms < kRefusedRetryMostMs; ++i) ms *= 2;
    return std::min(ms, kRefusedRetryMostMs);
}

int64_t CLocalDeviceObjMgr::SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void CLocalDeviceObjMgr::LoginRefused(int32_t dev_id) {
    std::shared_ptr<_SERVER_INFO__> rec;
    int refusals = 0;
    int64_t delay = 0;
    {
        std::lock_guard<std::mutex> g(devices_lock_);
        auto at = device_at_.find(dev_id);
        if (at == device_at_.end()) return;
        rec = *at->second;
        // A refusal of a log-in nobody wants any more (logged out meanwhile, or refused
        // already and logged out here) changes nothing.
        if (!rec->LoginStarted.load() && rec->LoginHandle.load() == 0) return;
        refusals = ++rec->LoginRefusals;
        delay = RefusedLoginRetryMs(refusals);
        rec->LoginRetryAt = clock_ms() + delay;
    }
    MGR_LOG("device %d: user name or password refused (%d in a row), tried again in %lld s", dev_id,
            refusals, static_cast<long long>(delay / 1000));
    // The alarm list and the log hear it once, not at every try.
    if (refusals == 1)
        post(g_hVideoMngWnd, WM_DEVICE_LOGIN_REFUSED, uintptr_t(dev_id),
             NET_CU_EVENT_LOGIN_REFUSED);
    if (tree_) tree_->ShowLoginRefused(dev_id, true);
    EndLogin(std::move(rec), false);
}

void CLocalDeviceObjMgr::ClearRefusal(int32_t dev_id) {
    bool was = false;
    {
        std::lock_guard<std::mutex> g(devices_lock_);
        if (_SERVER_INFO__* rec = FindDeviceLocked(dev_id)) {
            was = rec->LoginRefusals != 0 || rec->LoginRetryAt != 0;
            rec->LoginRefusals = 0;
            rec->LoginRetryAt = 0;
        }
    }
    if (was && tree_) tree_->ShowLoginRefused(dev_id, false);
}

void CLocalDeviceObjMgr::RetryRefusedLogins() {
    const int64_t now = clock_ms();
    std::vector<int32_t> due;
    {
        std::lock_guard<std::mutex> g(devices_lock_);
        for (auto& d : devices_)
            if (d->LoginRetryAt != 0 && d->LoginRetryAt <= now) {
                d->LoginRetryAt = 0;
                due.push_back(d->DevID);
            }
    }
    // The pace goes on: these are no new asks.
    for (int32_t id : due) DeviceRequest([this, id] { LoginNow(id); });
}

void CLocalDeviceObjMgr::LoginNow(int32_t dev_id) {
    std::shared_ptr<_SERVER_INFO__> rec;
    _NET_CU_LOGIN_INFO info{};
    bool refused = false;
    {
        std::lock_guard<std::mutex> g(devices_lock_);
        auto at = device_at_.find(dev_id);
        if (at == device_at_.end()) return;
        rec = *at->second;
        // A cut password would only be refused by the device: say so at once.
        refused = strnlen(rec->LoginPsw, sizeof rec->LoginPsw) > kLibraryPasswordMax;
        info = LoginInfoOf(*rec);
    }
    if (refused) {
        MGR_LOG("device %d: password longer than %zu characters, not logged in", dev_id,
                kLibraryPasswordMax);
        rec->LoginStarted = 1;  // asked for and refused here, as a device refuses it
        post(g_hDevTreeWnd, WM_DEVICE_LOGIN_STATE, NET_CU_EVENT_LOGIN_REFUSED, dev_id);
        return;
    }
    info.User = device_user(dev_id);
    info.TimeoutS = uint32_t(2 * Settings().KeepAliveInterval);
    info.AlarmCallback = &CLocalDeviceObjMgr::AlarmCallback;
    info.EventCallback = &CLocalDeviceObjMgr::LoginStateCallback;
    NET_CU_HANDLE h = 0;
    {
        // Only this device's lock: the lists stay free while the library works.
        std::lock_guard<std::mutex> g(rec->LoginLock);
        if (rec->Removed || rec->LoginHandle != 0) return;  // gone, or logged in already
        rec->LoggedInEarly = false;
        rec->LoginStarted = 1;  // a refusal reported before the call returns is this one's
        login_call(&info, &h);
        rec->LoginHandle = h;
        rec->LoginStarted = h != 0;
    }
    // Reported while the call above had not returned the handle: reported again with it.
    if (h != 0 && rec->LoggedInEarly.exchange(false))
        post(g_hDevTreeWnd, WM_DEVICE_LOGIN_STATE, NET_CU_EVENT_LOGGED_IN, dev_id);
    if (h == 0) {
        // No device object (a protocol the library does not serve): a failed
        // log-in, not one that stays requested for ever.
        MGR_LOG("device %d: the library started no log-in (protocol %u)", dev_id,
                unsigned(info.ProtocolType));
        post(g_hDevTreeWnd, WM_DEVICE_LOGIN_STATE, kLoginNotStarted, dev_id);
    }
}

void CLocalDeviceObjMgr::Logout(int32_t dev_id) {
    ClearRefusal(dev_id);  // no more tries after a log-out
    std::shared_ptr<_SERVER_INFO__> rec = ShareDevice(dev_id);
    if (!rec) return;
    {
        // Nothing to end: no handle and no log-in under way (its thread holds the lock).
        std::unique_lock<std::mutex> g(rec->LoginLock, std::try_to_lock);
        if (g.owns_lock() && rec->LoginHandle == 0) return;
    }
    // Another device's talk goes on.
    StopDualTalkOfDevice(dev_id);
    CloseHolders(ChannelIdsOfDevice(dev_id));
    EndLogin(std::move(rec), false);
}

void CLocalDeviceObjMgr::LogoutDevice(int32_t dev_id) { Logout(dev_id); }

void CLocalDeviceObjMgr::LogoutAllDevices() {
    std::vector<int32_t> ids;
    {
        std::lock_guard<std::mutex> g(devices_lock_);
        for (auto& d : devices_) ids.push_back(d->DevID);
    }
    for (int32_t id : ids) Logout(id);
    if (runner_.load()) return;
    // Without a worker (the program's end, after it stopped): the log-outs it dropped too.
    logouts_owed_.PayAll(logout_call);
}

_SERVER_INFO__* CLocalDeviceObjMgr::AddDeviceAndLogin(const DeviceData& data) {
    _SERVER_INFO__* rec = AddDevice(data);
    rec->OpenVideoAfterLogin = 1;
    if (tree_) tree_->AddDeviceItem(data);
    LoginDevice(data.DevID);
    return rec;
}

void CLocalDeviceObjMgr::StartAutoLogin() {
    StopAutoLogin();
    autologin_ = std::jthread([this](std::stop_token stop) { AutoLoginAll(stop); });
}

void CLocalDeviceObjMgr::StopAutoLogin() {
    if (!autologin_.joinable()) return;
    autologin_.request_stop();
    autologin_.join();
}

void CLocalDeviceObjMgr::AutoLoginAll(std::stop_token stop) {
    std::vector<int32_t> ids;
    {
        std::lock_guard<std::mutex> g(devices_lock_);
        for (auto& d : devices_)
            if (d->AutoLogin) ids.push_back(d->DevID);
    }
    for (int32_t id : ids) {
        if (stop.stop_requested()) break;
        LoginNow(id);  // one removed meanwhile is not found
    }
}

// ---- the library's callbacks (its threads) --------------------------------

void CLocalDeviceObjMgr::LoginStateCallback(int code, void* user) {
    if (code == NET_CU_EVENT_ALARM_DROPPED) {
        // An alarm the library could not queue: counted with the ones this queue turned away.
        std::lock_guard<std::mutex> g(g_csAlarmList);
        ++g_AlarmsDropped;
        return;
    }
    post(g_hDevTreeWnd, WM_DEVICE_LOGIN_STATE, uintptr_t(code) & 0xFFFF, device_of_user(user));
}

void CLocalDeviceObjMgr::AlarmCallback(void* record, void* user) {
    if (!record) return;
    std::list<_alarm_info_t> one(1);
    memset(&one.front(), 0, sizeof(_alarm_info_t));
    memcpy(&one.front(), record, offsetof(_alarm_info_t, DevID));
    one.front().DevID = device_of_user(user);
    std::lock_guard<std::mutex> g(g_csAlarmList);
    if (g_AlarmInfoList.size() >= kMaxQueuedAlarms) {
        ++g_AlarmsDropped;  // freed after the lock, with `one`
        return;
    }
    g_AlarmInfoList.splice(g_AlarmInfoList.end(), one);
}

void CLocalDeviceObjMgr::StreamEventCallback(void* user, int code, int argument) {
    int32_t dev_id = 0, channel_id = 0;
    ids_of_user(user, &dev_id, &channel_id);
    uint32_t msg = 0;
    bool to_tree = true;
    intptr_t lparam = channel_id;
    const bool starting = t_record_start && t_record_start->user == user;
    switch (code) {
        case NET_CU_WRITE_FAILED:
            t_write_error = argument;
            if (starting) t_record_start->error = argument;
            return;
        case NET_CU_STREAM_OPENED:
            msg = WM_STREAM_STARTED;
            break;
        case NET_CU_STREAM_CLOSED:
            msg = WM_STREAM_STOPPED;
            break;
        // A stream that never opened is an error for the pane too: without
        // it the pane would wait for a picture for ever.
        case NET_CU_STREAM_OPEN_FAILED:
        case NET_CU_STREAM_ERROR:
            msg = WM_STREAM_ERROR;
            break;
        // The stream stays started while the library opens it again: only the pane says so.
        case NET_CU_STREAM_NO_MEDIA:
            msg = WM_STREAM_NO_MEDIA, to_tree = false;
            break;
        case NET_CU_STREAM_SNAPSHOT:
            msg = WM_SNAPSHOT_DONE, to_tree = false;
            lparam = FileEndParam(channel_id, {argument == 0, std::exchange(t_write_error, 0)});
            break;
        case NET_CU_STREAM_RECORD_CLOSED:
            if (starting && argument == 0 && t_record_start->error) {
                t_write_error = 0;
                return;  // the refused start's own file
            }
            msg = WM_RECORD_DONE, to_tree = false;
            lparam = FileEndParam(channel_id, {argument != 0, std::exchange(t_write_error, 0)});
            break;
        default:
            return;
    }
    if (to_tree) post(g_hDevTreeWnd, msg, uintptr_t(dev_id), lparam);
    post(g_hVideoMngWnd, msg, uintptr_t(dev_id), lparam);
}

void* CLocalDeviceObjMgr::DeviceUser(int32_t dev_id) { return device_user(dev_id); }
void* CLocalDeviceObjMgr::ChannelUser(int32_t dev_id, int32_t channel_id) {
    return channel_user(dev_id, channel_id);
}

// ---- device state on the GUI thread ---------------------------------------

void CLocalDeviceObjMgr::HandleLoginState(int32_t dev_id, int code) {
    NET_CU_HANDLE handle = 0;
    {
        std::lock_guard<std::mutex> g(devices_lock_);
        _SERVER_INFO__* rec = FindDeviceLocked(dev_id);
        if (!rec) return;  // removed while the message was queued
        handle = rec->LoginHandle;
        if (code == NET_CU_EVENT_LOGGED_IN && handle == 0) {
            // The log-in's call has not kept its handle yet: without it the device has no
            // capabilities or clock. The side that takes the flag back reports it with the
            // handle (here when the call kept it meanwhile, else that call, once it has).
            rec->LoggedInEarly = true;
            handle = rec->LoginHandle;
            if (handle == 0 || !rec->LoggedInEarly.exchange(false)) return;
        }
        if (code == NET_CU_EVENT_CONNECTION_LOST) rec->Online = 0;
        if (code == NET_CU_EVENT_LOGGED_IN) rec->Online = 1;
    }
    DeviceMgrSettings settings = Settings();
    auto to_three = [&](uint32_t msg) {
        post(g_hDevTreeWnd, msg, uintptr_t(dev_id), 0);
        post(g_hVideoMngWnd, msg, uintptr_t(dev_id), 0);
        post(g_hPlayBackMngWnd, msg, uintptr_t(dev_id), 0);
    };
    if (code == NET_CU_EVENT_CONNECTION_LOST) {
        StopDualTalkOfDevice(dev_id);
        to_three(WM_DEVICE_OFFLINE);
    } else if (code >= 4 && code <= 7) {
        post(g_hVideoMngWnd, WM_DEVICE_LOGIN_FAILED, uintptr_t(dev_id), code);
    } else if (code == NET_CU_EVENT_LOGIN_REFUSED) {
        LoginRefused(dev_id);
    } else if (code == NET_CU_EVENT_LOGGED_IN) {
        ClearRefusal(dev_id);
        to_three(WM_DEVICE_ONLINE);
        _NET_DEV_CAPABILITIES caps{};
        if (handle) NET_CU_GET_DEV_CAPABILITIES(handle, &caps);
        BoundCapabilities(&caps);
        bool open_first = false;
        {
            std::lock_guard<std::mutex> g(devices_lock_);
            _SERVER_INFO__* rec = FindDeviceLocked(dev_id);
            if (!rec) return;
            rec->Capability = caps;
            if (rec->OpenVideoAfterLogin && settings.OpenVideoWhenAddDev) {
                rec->OpenVideoAfterLogin = 0;
                open_first = true;
            }
        }
        if (caps.DevType != kDevTypeNvr && settings.UpdateDeviceTime && handle)
            SetDeviceTime(handle);
        post(g_hVideoMngWnd, open_first ? WM_DEVICE_OPEN_FIRST : WM_DEVICE_REOPEN,
             uintptr_t(dev_id), 0);
    }
}

void CLocalDeviceObjMgr::SetDeviceTime(NET_CU_HANDLE handle) {
    _NET_DEV_TIME_EX t;
    if (!BuildDeviceTimeRecord(time(nullptr), &t)) {
        MGR_LOG("local time unreadable: the device clock is left as it is");
        return;
    }
    {
        std::lock_guard<std::mutex> g(clock_lock_);
        clock_queue_.push_back({handle, t});
    }
    clock_cv_.notify_all();
    if (!clock_thread_.joinable())
        clock_thread_ = std::jthread([this](std::stop_token stop) { ClockLoop(stop); });
}

void CLocalDeviceObjMgr::ClockLoop(std::stop_token stop) {
    std::unique_lock<std::mutex> l(clock_lock_);
    while (clock_cv_.wait(l, stop, [this] { return !clock_queue_.empty(); })) {
        ClockSet one = clock_queue_.front();
        clock_queue_.pop_front();
        clock_busy_ = true;
        l.unlock();
        // A handle logged out meanwhile is refused by the library.
        _NET_CU_PARAM_SET set{0, kParamTime, &one.time, sizeof one.time, kParamSetFive};
        if (clock_call(one.handle, &set) != 1) MGR_LOG("the device's clock was not set");
        l.lock();
        clock_busy_ = false;
        clock_cv_.notify_all();
    }
}

void CLocalDeviceObjMgr::FlushClockSets() {
    std::unique_lock<std::mutex> l(clock_lock_);
    clock_cv_.wait(l, [this] { return clock_queue_.empty() && !clock_busy_; });
}

bool CLocalDeviceObjMgr::SetDeviceParam(int32_t dev_id, uint32_t channel, uint32_t param_id,
                                        const void* record, uint32_t size, const uint8_t* given) {
    if (!HasRight(kRightConfigure, "write a device parameter")) return false;
    NET_CU_HANDLE h = LoginHandleOf(dev_id);
    if (!h) return false;
    _NET_CU_PARAM_SET set{channel, param_id, const_cast<void*>(record), size, kParamSetFive};
    return NET_CU_SET_PARAM_GIVEN(h, &set, given) == 1;
}

void CLocalDeviceObjMgr::SetDevicePort(int32_t dev_id, int32_t port) {
    std::lock_guard<std::mutex> g(devices_lock_);
    if (_SERVER_INFO__* d = FindDeviceLocked(dev_id)) d->DevPort = port;
}

// ---- live streams ----------------------------------------------------------

int CLocalDeviceObjMgr::StartPreview(const PreviewTarget& target) {
    NET_CU_HANDLE device = 0;
    bool p2p = false;
    {
        std::lock_guard<std::mutex> g(devices_lock_);
        if (_SERVER_INFO__* d = FindDeviceLocked(target.DevID)) {
            device = d->LoginHandle;
            p2p = d->IsP2PDevice != 0;
        }
    }
    DeviceMgrSettings settings = Settings();
    _NET_CU_PREVIEW_INFO req{};
    {
        std::lock_guard<std::mutex> g(channels_lock_);
        _CHANNEL_INFO__* ch = FindChannelLocked(target.ChannelID);
        if (!ch) return 0;
        if (ch->StreamHandle) return 1;  // running already: its handle is kept, not leaked
        if (device) {
            req.Channel = uint32_t(ch->ChIndex);
            req.StreamType = uint8_t(ch->StreamType);
            req.ChannelAgain = uint8_t(ch->ChIndex);
            req.Transport = p2p ? 0 : settings.UseUDP ? 1 : 0;
            req.Window = target.Window;
            req.StreamCallback = &CLocalDeviceObjMgr::StreamEventCallback;
            req.StreamUser = channel_user(ch->DevID, ch->ChannelID);
            ch->PaneIndex = target.PaneIndex;
            ch->Previewing = 1;
        }
    }
    // The library's calls outside the lock; the stream is nobody else's until its handle
    // is kept in the record.
    NET_CU_HANDLE st = 0;
    if (device) NET_CU_START_PREVIEW(device, &req, &st);
    if (st) NET_CU_SET_PLAY_MODE(st, settings.PreviewRealtimePreferred);
    bool started = false, running = false;
    {
        std::lock_guard<std::mutex> g(channels_lock_);
        _CHANNEL_INFO__* ch = FindChannelLocked(target.ChannelID);
        if (ch && ch->StreamHandle) {
            running = true;  // another start kept its stream meanwhile
        } else if (ch && st && ch->Previewing) {
            ch->StreamHandle = st;
            started = true;
        } else if (ch && device) {
            ch->PaneIndex = -1;
            ch->Previewing = 0;
        }
    }
    // Not kept (the channel went, was stopped or runs another stream): not left running.
    if (st && !started) NET_CU_STOP_PREVIEW(st);
    if (running) return 1;
    if (!started) {
        // The pane learns at once that no stream is coming.
        MGR_LOG("device %d channel %d: live stream not started", target.DevID, target.ChannelID);
        post(g_hDevTreeWnd, WM_STREAM_ERROR, uintptr_t(target.DevID), target.ChannelID);
        post(g_hVideoMngWnd, WM_STREAM_ERROR, uintptr_t(target.DevID), target.ChannelID);
    }
    return started ? 1 : 0;
}

void CLocalDeviceObjMgr::StopPreview(const PreviewTarget& target) {
    NET_CU_HANDLE st = 0;
    {
        std::lock_guard<std::mutex> g(channels_lock_);
        _CHANNEL_INFO__* ch = FindChannelLocked(target.ChannelID);
        if (!ch) return;
        st = ch->StreamHandle;
        ch->PaneIndex = -1;
        ch->Previewing = 0;
        ch->LocalRecording = 0;
        ch->AutoScan = 0;
        ch->RandomScan = 0;
        ch->StreamHandle = 0;
    }
    if (st) NET_CU_STOP_PREVIEW(st);
    if (tree_) tree_->SetChannelIcon(target.ChannelID, kIconChannelIdle);
}

std::string FormatBitrateText(int64_t bps) {
    char text[64] = {};
    if (bps <= 0) return {};
    if (bps < 1024)
        snprintf(text, sizeof text, "%" PRId64 " bps", bps);
    else
        snprintf(text, sizeof text, "%4.2f Kbps", double(bps) / 1024.0);
    return text;
}

std::string CLocalDeviceObjMgr::GetBitrateText(int32_t channel_id) {
    NET_CU_HANDLE st = StreamHandleOf(channel_id);
    return st ? FormatBitrateText(NET_CU_GET_PREVIEW_BITRATE(st)) : std::string();
}

// The library closes a recording's file in these calls (the one a start replaces, the stop's)
// and reports it (210) on the calling thread: called with the handle taken, outside the lock.
// A stream stopped meanwhile has a stale handle, which the library refuses.
int CLocalDeviceObjMgr::StartLocalRecord(const PreviewTarget& target) {
    NET_CU_HANDLE st = 0;
    int32_t dev_id = 0;
    {
        std::lock_guard<std::mutex> g(channels_lock_);
        _CHANNEL_INFO__* ch = FindChannelLocked(target.ChannelID);
        if (!ch || !ch->StreamHandle) return 0;
        st = ch->StreamHandle;
        dev_id = ch->DevID;
        ch->LocalRecording = 1;  // the closed file is reported by event 210
    }
    RecordStart start{channel_user(dev_id, target.ChannelID)};
    t_record_start = &start;
    const int started = NET_CU_START_LOCAL_RECORD(st, target.Path.c_str(),
                                                  kRecordLimitKindMegabytes, kRecordLimitMegabytes);
    t_record_start = nullptr;
    if (started) return 1;
    {
        std::lock_guard<std::mutex> g(channels_lock_);
        if (_CHANNEL_INFO__* ch = FindChannelLocked(target.ChannelID)) ch->LocalRecording = 0;
    }
    MGR_LOG("the recording %s did not start: %s", target.Path.c_str(),
            start.error ? strerror(start.error) : "refused by the library");
    return start.error ? -start.error : 0;
}

void CLocalDeviceObjMgr::StopLocalRecord(const PreviewTarget& target) {
    NET_CU_HANDLE st = 0;
    {
        std::lock_guard<std::mutex> g(channels_lock_);
        _CHANNEL_INFO__* ch = FindChannelLocked(target.ChannelID);
        if (!ch || !ch->StreamHandle) return;
        st = ch->StreamHandle;
        ch->LocalRecording = 0;
    }
    NET_CU_STOP_LOCAL_RECORD(st);
}

int CLocalDeviceObjMgr::CaptureStream(int32_t, int32_t channel_id, const std::string& path) {
    NET_CU_HANDLE st = StreamHandleOf(channel_id);
    return st ? NET_CU_STREAM_CAPTURE(st, path.c_str()) : 0;
}

int CLocalDeviceObjMgr::OpenSound(int32_t, int32_t channel_id) {
    StopDualTalk();
    NET_CU_HANDLE st = StreamHandleOf(channel_id);
    return st ? NET_CU_OPEN_SOUND(st) : 0;
}

int CLocalDeviceObjMgr::CloseSound(int32_t, int32_t channel_id) {
    NET_CU_HANDLE st = StreamHandleOf(channel_id);
    return st ? NET_CU_CLOSE_SOUND(st) : 0;
}

int CLocalDeviceObjMgr::EnableDrawDC(int32_t, int32_t channel_id, int enable, HWND window) {
    NET_CU_HANDLE st = StreamHandleOf(channel_id);
    return st ? NET_CU_ENABLE_DRAW_DC(st, enable, window) : 0;
}

int CLocalDeviceObjMgr::SetDrawDCObj(int32_t, int32_t channel_id, CDrawVideoDCBase* draw) {
    NET_CU_HANDLE st = StreamHandleOf(channel_id);
    return st ? NET_CU_SET_DRAW_DC_OBJ(st, draw) : 0;
}

int CLocalDeviceObjMgr::SetRenderActualProportion(int32_t, int32_t channel_id, int flag) {
    NET_CU_HANDLE st = StreamHandleOf(channel_id);
    return st ? NET_CU_SET_RENDER_ACTUAL_PROPORTION(st, flag) : 0;
}

int CLocalDeviceObjMgr::PtzControl(const PtzTarget& target, PtzSent sent) {
    NET_CU_HANDLE device = LoginHandleOf(target.DevID);
    int channel = -1;
    {
        std::lock_guard<std::mutex> g(channels_lock_);
        if (_CHANNEL_INFO__* ch = FindChannelLocked(target.ChannelID)) channel = ch->ChIndex;
    }
    if (!device || channel < 0) return 0;
    // The handle is the one of this moment: a command still queued when the device
    // logs out is refused by the library as stale, at once.
    base::OrderedWorker* worker;
    {
        std::lock_guard<std::mutex> g(ptz_lock_);
        auto& slot = ptz_workers_[target.DevID];
        if (!slot) slot = std::make_unique<base::OrderedWorker>();
        worker = slot.get();
    }
    // The worker stays until the manager's end, which no caller overlaps.
    const bool queued = worker->post([call = ptz_call, device, channel, command = target.Command,
                                      sent = std::move(sent)](std::stop_token) mutable {
        const bool ok = call(device, channel, &command) == 1;
        if (sent) sent(ok);
    });
    return queued ? 1 : 0;
}

bool CLocalDeviceObjMgr::PtzIdle() const {
    std::lock_guard<std::mutex> g(ptz_lock_);
    for (const auto& [dev, worker] : ptz_workers_)
        if (!worker->idle()) return false;
    return true;
}

// ---- two-way talk ----------------------------------------------------------
// The GUI thread asks and stops; the talk worker starts (the start waits for the device's
// answer and opens the microphone).

CLocalDeviceObjMgr::TalkStarted CLocalDeviceObjMgr::StartTalkOfLibrary(NET_CU_HANDLE device) {
    _NET_CU_TALK_INFO info{};
    info.MainWindow = g_hDevTreeWnd.load();
    TalkStarted t;
    t.result = NET_CU_START_DUALTALK(device, &info, &t.handle);
    if (t.result != 1) t.error = NET_CU_GET_LAST_ERROR();
    return t;
}

int CLocalDeviceObjMgr::StartDualTalk(int32_t dev_id) {
    StopDualTalk();
    if (!FindDevice(dev_id)) return 0;
    NET_CU_HANDLE device = LoginHandleOf(dev_id);
    if (!device) return 0;
    if (++talk_number_ == 0) ++talk_number_;
    const uint32_t number = talk_number_;
    {
        std::lock_guard<std::mutex> g(talk_lock_);
        talk_wanted_ = number;
    }
    const bool queued = talk_worker_.post([this, number, device, dev_id](std::stop_token) {
        const TalkStarted t = talk_start_call(device);
        const bool started = t.result == 1 && t.handle != 0;
        bool kept = false;
        if (started) {
            std::lock_guard<std::mutex> g(talk_lock_);
            if (talk_wanted_ == number) {
                talk_handle_ = t.handle;
                kept = true;
            }
        }
        // Stopped (or replaced) while it started: it ends here, never runs unasked.
        if (t.handle != 0 && !kept) talk_stop_call(t.handle);
        if (!started)
            MGR_LOG("device %d: the talk did not start (error %#x)", dev_id, unsigned(t.error));
        post(g_hDevTreeWnd, WM_DEVICE_TALK_STARTED, number,
             started        ? 0
             : t.error != 0 ? t.error
                            : -1);
    });
    if (!queued) {
        std::lock_guard<std::mutex> g(talk_lock_);
        talk_wanted_ = 0;
        return 0;
    }
    talk_dev_id_ = dev_id;
    return 1;
}

TalkStart CLocalDeviceObjMgr::HandleTalkStarted(uint32_t number, int result) {
    if (talk_dev_id_ == 0 || number != talk_number_) return TalkStart::Stale;
    if (result == 0) return TalkStart::Running;
    {
        std::lock_guard<std::mutex> g(talk_lock_);
        if (talk_wanted_ == number) talk_wanted_ = 0;
    }
    talk_dev_id_ = 0;
    return result == NET_CU_ERR_NO_MICROPHONE ? TalkStart::NoMicrophone : TalkStart::Failed;
}

void CLocalDeviceObjMgr::StopDualTalk() {
    talk_dev_id_ = 0;
    NET_CU_HANDLE h;
    {
        std::lock_guard<std::mutex> g(talk_lock_);
        h = std::exchange(talk_handle_, 0);
        talk_wanted_ = 0;
    }
    if (!h) return;
    talk_stops_owed_.Owe(h);
    // The library's stop may wait for the device (a Vyr talk's session closing while the
    // device holds it): on the talk worker, after any start queued before it.
    // Unless the manager's end stopped it already.
    auto pay = [this, h] { talk_stops_owed_.Pay(h, talk_stop_call); };
    if (!talk_worker_.post([pay](std::stop_token) { pay(); })) pay();
}

void CLocalDeviceObjMgr::StopDualTalkOfDevice(int32_t dev_id) {
    if (talk_dev_id_ != 0 && talk_dev_id_ == dev_id) StopDualTalk();
}

// ---- record files ----------------------------------------------------------

std::string ChannelTitle(CDeviceObjMgr& mgr, int32_t channel_id) {
    const _CHANNEL_INFO__* c = mgr.FindChannel(channel_id);
    const _SERVER_INFO__* d = c ? mgr.FindDevice(c->DevID) : nullptr;
    return c && d ? std::string(d->ServerName) + "-" + c->ChName : std::string();
}

std::string RenameRecFileWithEndTime(const std::string& path, int* error) {
    // The end is the stop's second rounded up: the file's last picture came before the stop,
    // within its second, so a name with the second down would end before it. Never over
    // another file: a recording that ended in the same second keeps its own.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return MoveRecordFileToEndName(path, now.tv_sec + (now.tv_nsec > 0 ? 1 : 0), error);
}
