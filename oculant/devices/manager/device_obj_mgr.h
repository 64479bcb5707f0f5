// The device object manager of the operator program: the in-memory register
// of the configured devices and channels, and the one place that talks to the
// device access API (NET_CU_*) about a device as a whole.
//
// Threads. The GUI thread calls every operation. The auto-login worker logs
// devices in one by one, holding no list lock across a log-in (only the
// device's own LoginLock). The library's threads run the three
// callbacks (state, alarm, stream event); they carry ids, never record
// addresses, touch no list and take no manager lock: they post window messages
// or queue an alarm under g_csAlarmList.
//
// Record pointers. FindDevice, FindChannel and FindChannelOfDevice hand out
// pointers for the GUI thread only; such a pointer is valid until the record
// is removed, which only the GUI thread does. Anything that crosses a thread
// (messages, callback user values, alarm records) names a device or channel by
// its database id, looked up again where it is used.
//
// Observers (tree panel, preview grid, playback manager) are called on the
// GUI thread and never while a manager lock is held; they may call back into
// the manager.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "NET_CU_API.h"
#include "pt_control_capabilities.h"
#include "user_rights.h"
#include "window/native_window.h"

struct AreaData;
struct DeviceData;
struct ChannelData;

// Window messages the manager posts (wParam, lParam as noted).
enum : uint32_t {
    WM_DEVICE_ONLINE = 1175,         // DevID, 0
    WM_DEVICE_OFFLINE = 1176,        // DevID, 0
    WM_DEVICE_REOPEN = 1177,         // DevID, 0
    WM_STREAM_STARTED = 1178,        // DevID, ChannelID
    WM_STREAM_STOPPED = 1179,        // DevID, ChannelID
    WM_DEVICE_LOGIN_FAILED = 1180,   // DevID, state code 4 to 7
    WM_DEVICE_OPEN_FIRST = 1181,     // DevID, 0
    WM_STREAM_NO_MEDIA = 1182,       // DevID, ChannelID: the library opens it again, no picture
    WM_STREAM_ERROR = 1183,          // DevID, ChannelID
    WM_DEVICE_LOGIN_REFUSED = 1184,  // DevID, 104
    WM_SNAPSHOT_DONE = 1185,         // DevID, ChannelID and how it ended (FileEndParam)
    WM_RECORD_DONE = 1186,           // DevID, ChannelID and how it ended (FileEndParam)
    WM_DEVICE_TALK_STARTED = 1187,   // talk number, 0 started or the start's NET_CU_ERR_*
    WM_DEVICE_LOGIN_STATE = 1649,    // low 16 bits of the state code, DevID
};

// How a file of a stream ended, carried by 1185 and 1186 in lParam's upper half (the lower
// 32 bits stay the ChannelID).
struct FileEnd {
    bool written = false;  // 1186: a file was written; 1185: the picture was saved
    // The system's error number the library gave for it (NET_CU_WRITE_FAILED), 0 none.
    int error = 0;
};
inline intptr_t FileEndParam(int32_t channel_id, FileEnd end) {
    return intptr_t(uint64_t(uint32_t(channel_id)) | uint64_t(end.written) << 32 |
                    uint64_t(uint16_t(end.error)) << 33);
}
inline FileEnd FileEndOf(intptr_t lparam) {
    const uint64_t v = uint64_t(lparam);
    return {(v >> 32 & 1) != 0, int(uint16_t(v >> 33))};
}

// Where the manager's messages go; the program sets them when the windows
// exist (the tree panel when it initialises, the main frame for the others).
// A stale or null handle loses the message.
extern std::atomic<HWND> g_hDevTreeWnd;
extern std::atomic<HWND> g_hVideoMngWnd;
extern std::atomic<HWND> g_hPlayBackMngWnd;

// One alarm as the device pushed it (the 84-byte alarm body) and the DevID of
// its device (0 when unknown).
struct _alarm_info_t {
    int32_t Channel;
    int32_t AlarmType;  // 0 alarm, 1 device exception
    int32_t AlarmSubType;
    int32_t Action;  // 0 begins, else ends
    uint32_t Time;   // seconds since 1970
    uint8_t Data[64];
    int32_t DevID;
};
static_assert(sizeof(_alarm_info_t) == 88);
static_assert(offsetof(_alarm_info_t, DevID) == 84);

// The alarm queue: the alarm callback appends under g_csAlarmList, the main
// frame's alarm worker takes records from the head under it. Nothing else is
// done while it is held (records are made before and freed after). It holds
// at most kMaxQueuedAlarms records: a device that sends faster than the worker
// writes loses the excess, counted in g_AlarmsDropped for the worker to report,
// as are the alarms the library reports it dropped (NET_CU_EVENT_ALARM_DROPPED).
constexpr size_t kMaxQueuedAlarms = 10000;
extern std::mutex g_csAlarmList;
extern std::list<_alarm_info_t> g_AlarmInfoList;  // g_csAlarmList
extern uint64_t g_AlarmsDropped;                  // g_csAlarmList
// Takes every queued alarm out at once and forgets the count of dropped ones
// (the shut-down's way).
std::list<_alarm_info_t> TakeQueuedAlarms();
// Takes at most `most` alarms from the head, and (through `dropped`) the count
// of alarms the full queue turned away since the last take.
std::list<_alarm_info_t> TakeQueuedAlarms(size_t most, uint64_t* dropped);

// The run-time device record. Fields marked atomic are read by the auto-login
// worker and the GUI thread alike; the texts and numbers change only on the
// GUI thread under the device-list lock.
struct _SERVER_INFO__ {
    std::atomic<int32_t> LoginStarted{0};
    std::atomic<int32_t> Online{0};
    char DevIP[16] = {};
    char HostName[128] = {};
    char ServerName[128] = {};
    char LoginPsw[24] = {};
    char LoginName[24] = {};
    int32_t DevPort = 0;
    int32_t DevID = 0;
    int32_t AreaID = 0;
    int32_t ProtocolType = 0;
    std::mutex LoginLock;  // serialises NET_CU_LOGIN and NET_CU_LOGOUT of this device
    std::atomic<NET_CU_HANDLE> LoginHandle{0};
    // The library reported the log-in before the call that started it returned its handle
    // (the library's threads run on while the caller's waits): whichever of the GUI thread
    // and that call takes it back reports the log-in with the handle.
    std::atomic<bool> LoggedInEarly{false};
    bool Removed = false;  // LoginLock: the record left the list; no further log-in
    int32_t AutoLogin = 0;
    _NET_DEV_CAPABILITIES Capability{};  // device-list lock
    int32_t IsP2PDevice = 0;
    char P2PID[32] = {};
    int32_t OpenVideoAfterLogin = 0;
    // The device refused the log-in for its user name or password (104): the manager logged
    // it out (the library would try the same words again every few seconds, and cameras lock
    // an account after a few) and tries again at LoginRetryAt (the manager's clock, 0: none),
    // a growing pace. Refusals counts them since the last log-in, the operator's log-in or
    // log-out or edit of the device. GUI thread, device-list lock.
    int32_t LoginRefusals = 0;
    int64_t LoginRetryAt = 0;
};

// The run-time channel record (GUI thread, channel-list lock).
struct _CHANNEL_INFO__ {
    int32_t ChannelID = 0;
    int32_t DevID = 0;
    int32_t ChIndex = 0;  // from 0
    char ChName[128] = {};
    int32_t StreamType = 0;
    int32_t ProtocolType = 0;
    int32_t Previewing = 0;
    int32_t LocalRecording = 0;
    NET_CU_HANDLE StreamHandle = 0;
    int32_t PaneIndex = -1;
    int32_t AutoScan = 0;
    int32_t RandomScan = 0;
    int32_t PlayingBack = 0;
    int32_t PlaybackWndIndex = -1;
};

// A channel's live stream as a pane asks for it: the window to show it in,
// or the file path of a local recording.
struct PreviewTarget {
    int32_t DevID = 0;
    int32_t ChannelID = 0;
    HWND Window = nullptr;
    std::string Path;
    int32_t PaneIndex = -1;
};

struct PtzTarget {
    int32_t DevID = 0;
    int32_t ChannelID = 0;
    _NET_DEV_PTZ_CTRL Command{};
};

// Told whether a queued PTZ command went out (CDeviceObjMgr::PtzControl).
using PtzSent = std::function<void(bool sent)>;

// What a talk start's answer (WM_DEVICE_TALK_STARTED) meant: the talk asked for runs;
// it did not start (the library refused it, or NoMicrophone: the sound device does not
// open); or the answer is of a start stopped or replaced since (nothing to do).
enum class TalkStart { Running, Failed, NoMicrophone, Stale };

// What the manager takes from the settings file.
struct DeviceMgrSettings {
    int KeepAliveInterval = 5;
    int UseUDP = 0;
    int PreviewRealtimePreferred = 3;
    int UpdateDeviceTime = 1;
    int OpenVideoWhenAddDev = 1;
};

// The device tree panel as the manager sees it.
class CDevTreeObserver {
public:
    virtual ~CDevTreeObserver() = default;
    virtual void AddAreaItem(const AreaData& area) = 0;
    virtual void ModifyAreaItem(const AreaData& area) = 0;
    virtual void DeleteAreaItem(const std::vector<int32_t>& area_ids) = 0;
    // Adds the device item with its channels (which creates the channel records).
    virtual void AddDeviceItem(const DeviceData& device) = 0;
    virtual void ModifyDeviceItem(const DeviceData& device) = 0;
    virtual void DeleteDeviceItem(int32_t dev_id) = 0;
    virtual void AddChannelItem(const ChannelData& channel) = 0;
    virtual void ModifyChannelItem(const ChannelData& channel) = 0;
    virtual void DeleteChannelItem(int32_t channel_id) = 0;
    virtual void SetChannelIcon(int32_t channel_id, int picture) = 0;
    virtual void RebuildTree() = 0;
    // The device's log-in was refused for its user name or password (shown logged out,
    // saying so), or it no longer is (a log-in, the operator's log-out or edit).
    virtual void ShowLoginRefused(int32_t dev_id, bool refused) = 0;
};

// The preview grid: closes every pane that shows the channel (through StopPreview).
class CVideoMngObserver {
public:
    virtual ~CVideoMngObserver() = default;
    virtual void CloseVideoOfChannel(int32_t channel_id) = 0;
};

// The playback manager: stops one playback window and its download slot.
class CPlayBackMngObserver {
public:
    virtual ~CPlayBackMngObserver() = default;
    virtual void StopPlayOfWnd(int32_t wnd_index) = 0;
    virtual void StopDownloadOfWnd(int32_t wnd_index) = 0;
};

// The manager's operations. Results: 1/0 where the library's result is handed
// on; bool where the manager decides.
class CDeviceObjMgr {
public:
    virtual ~CDeviceObjMgr() = default;

    virtual void SetDevTreeDlg(CDevTreeObserver* tree) = 0;
    virtual void SetVideoMngDlg(CVideoMngObserver* grid) = 0;
    virtual void SetPlayBackMngDlg(CPlayBackMngObserver* playback) = 0;
    virtual void SetSettings(const DeviceMgrSettings& settings) = 0;
    // The logged-in user's right mask (bits of ClientRight); 0 until the program sets it.
    virtual void SetUserRights(UserRights rights) = 0;

    virtual void StartAutoLogin() = 0;
    virtual void StopAutoLogin() = 0;
    virtual void LoginDevice(int32_t dev_id) = 0;
    virtual void LogoutAllDevices() = 0;
    virtual void LogoutDevice(int32_t dev_id) = 0;
    virtual _SERVER_INFO__* AddDeviceAndLogin(const DeviceData& device) = 0;
    // The GUI thread's handling of a WM_DEVICE_LOGIN_STATE message.
    virtual void HandleLoginState(int32_t dev_id, int code) = 0;
    // GUI thread, from a timer: logs in again the devices whose refused log-in is due to be
    // tried again (the log-ins run on the request worker).
    virtual void RetryRefusedLogins() = 0;

    virtual _SERVER_INFO__* AddDevice(const DeviceData& device) = 0;
    virtual _SERVER_INFO__* FindDevice(int32_t dev_id) = 0;
    virtual _CHANNEL_INFO__* AddChannel(const ChannelData& channel) = 0;
    virtual _CHANNEL_INFO__* NewChannel(const ChannelData& channel) = 0;
    virtual _CHANNEL_INFO__* FindChannelOfDevice(int32_t dev_id, int32_t index) = 0;
    virtual _CHANNEL_INFO__* FindChannel(int32_t channel_id) = 0;
    virtual void AddArea(const AreaData& area) = 0;
    virtual bool DeleteAreas(const std::vector<int32_t>& area_ids) = 0;
    virtual void ModifyArea(const AreaData& area) = 0;
    virtual bool RemoveDevicesOfAreas(const std::vector<int32_t>& area_ids) = 0;
    virtual bool RemoveDevicesOfArea(int32_t area_id) = 0;
    virtual bool RemoveDevice(int32_t dev_id) = 0;
    virtual bool RemoveAllDevices() = 0;
    virtual void RemoveChannelsOfDevice(int32_t dev_id) = 0;
    virtual void RemoveChannel(int32_t channel_id) = 0;
    virtual bool ModifyDevice(const DeviceData& device) = 0;
    virtual void ModifyChannel(const ChannelData& channel) = 0;

    virtual int StartPreview(const PreviewTarget& target) = 0;
    virtual void StopPreview(const PreviewTarget& target) = 0;
    virtual std::string GetBitrateText(int32_t channel_id) = 0;
    // 1 when the recording started (its file's end comes as 1186); 0 when the library refused
    // it; a negative number, the system's error number, when its file could not be made (no
    // 1186 comes for a refused start).
    virtual int StartLocalRecord(const PreviewTarget& target) = 0;
    virtual void StopLocalRecord(const PreviewTarget& target) = 0;
    virtual int CaptureStream(int32_t dev_id, int32_t channel_id, const std::string& path) = 0;
    virtual int OpenSound(int32_t dev_id, int32_t channel_id) = 0;
    virtual int CloseSound(int32_t dev_id, int32_t channel_id) = 0;
    virtual int EnableDrawDC(int32_t dev_id, int32_t channel_id, int enable, HWND window) = 0;
    virtual int SetDrawDCObj(int32_t dev_id, int32_t channel_id, CDrawVideoDCBase* draw) = 0;
    virtual int SetRenderActualProportion(int32_t dev_id, int32_t channel_id, int flag) = 0;
    // Queues the command for the device and returns at once: a device's commands go out
    // one at a time in the order given, on a thread of that device's (a family whose
    // library call waits for the device's answer holds up only that device's commands).
    // 1 when queued, 0 when nothing will be sent (no log-in, no channel). `sent`, when
    // given, hears on that thread whether the library sent it (false: the family refused
    // it, or the device did not take it).
    virtual int PtzControl(const PtzTarget& target, PtzSent sent = nullptr) = 0;
    // Two-way talk, one at a time. A start asks the device for its audio encoding and
    // opens the microphone, so it runs on the talk worker: StartDualTalk returns at once
    // (1 when the start was queued, 0 without a log-in) and the worker posts
    // WM_DEVICE_TALK_STARTED to the tree window, which hands it to HandleTalkStarted.
    // A stop (any of them) ends the talk asked for, started or not: a start that
    // finishes after it is stopped by the worker at once.
    virtual int StartDualTalk(int32_t dev_id) = 0;
    virtual void StopDualTalk() = 0;
    virtual void StopDualTalkOfDevice(int32_t dev_id) = 0;
    // The GUI thread's handling of WM_DEVICE_TALK_STARTED: a failed start of the talk
    // asked for ends it (TalkingDevice() is 0 again).
    virtual TalkStart HandleTalkStarted(uint32_t number, int result) = 0;
    // The device of the two-way talk asked for or running (0: none).
    virtual int32_t TalkingDevice() const = 0;
    // Writes one device parameter; refused (false) without kRightConfigure.
    // `given` (size bytes, NET_CU_QUERY_PARAM_GIVEN's map), when not null: the
    // fields it does not mark given are left out of the write.
    virtual bool SetDeviceParam(int32_t dev_id, uint32_t channel, uint32_t param_id,
                                const void* record, uint32_t size,
                                const uint8_t* given = nullptr) = 0;
    // The device took a new signalling port: the run-time record keeps it for
    // the next log-in (the current one stays as it is).
    virtual void SetDevicePort(int32_t dev_id, int32_t port) = 0;

    // Appends the online devices (GUI thread pointers, see above).
    virtual void GetLoginDevices(std::vector<_SERVER_INFO__*>& out) = 0;
    virtual int GetStreamCountOfDevice(int32_t dev_id) = 0;
    virtual int GetChannelStreamType(int32_t channel_id) = 0;
    virtual void SetChannelStreamType(int32_t channel_id, int32_t type) = 0;
};

// The bit-rate text of a stream: "" for 0, "%d bps" below 1024, else "%4.2f Kbps".
std::string FormatBitrateText(int64_t bits_per_second);

// Inserts "~YYYYMMDDhhmmss" (local time now, the second rounded up: never before a picture
// written until now) before the last '.' of the path and renames the file, never over another one
// (then "_1", "_2" … before the extension); the new path, or the old one when there is no dot or
// the rename fails (*error then says why; 0 when it moved).
std::string RenameRecFileWithEndTime(const std::string& path, int* error = nullptr);

// "device-channel", as the panes' titles name a channel; "" for one the manager does not have.
std::string ChannelTitle(CDeviceObjMgr& mgr, int32_t channel_id);
