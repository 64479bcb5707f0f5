// The device object manager (see device_obj_mgr.h for threads and ownership).
//
// Locks, all plain mutexes, each held only for a few list or field operations:
// devices_lock_, then channels_lock_, then a record's LoginLock, then
// settings_lock_. A log-in or log-out takes only the record's LoginLock
// across the library's call (the record is kept alive by a reference, not by
// the list lock), so the GUI thread never waits for the auto-login worker's
// log-ins to use the lists. No observer, window or library callback is called
// while any of them is held.
//
// Log-in and log-out. The library's log-out may wait for the device (an ONVIF
// log-out waits for a request under way and for a log-in in progress), so with a
// request worker given (SetRequestRunner) the calls of the library that wait run
// there, one after the other: a log-out takes the handle out of the record at
// once on the caller's thread (panes, playbacks and the talk of the device end
// there, as local work) and leaves NET_CU_LOGOUT to the worker; a log-in asked
// for after it follows it there. Handles taken out whose NET_CU_LOGOUT has not
// run yet are owed: LogoutAllDevices without a worker (the program's end, after
// the worker was stopped) logs them out too.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/ordered_worker.h"
#include "device_obj_mgr.h"
#include "device_time.h"
#include "owed_handles.h"

class CDevDataAgent;
namespace config {
class RequestRunner;
}

// How long after its n-th refusal in a row (from 1) a log-in refused for its user name or
// password is tried again: a minute, doubling up to an hour.
int64_t RefusedLoginRetryMs(int refusals);

// The log-in record of a device (no user value or callbacks): a P2P device by
// its P2P id through the library's P2P log-in, any other by address (or host
// name) with its own protocol.
_NET_CU_LOGIN_INFO LoginInfoOf(const _SERVER_INFO__& rec);

class CLocalDeviceObjMgr : public CDeviceObjMgr {
public:
    CLocalDeviceObjMgr();
    // Stops the auto-login worker and frees every record; logs nothing out
    // (the network library is released before).
    ~CLocalDeviceObjMgr() override;
    CLocalDeviceObjMgr(const CLocalDeviceObjMgr&) = delete;
    CLocalDeviceObjMgr& operator=(const CLocalDeviceObjMgr&) = delete;

    void SetDevTreeDlg(CDevTreeObserver* tree) override;
    void SetVideoMngDlg(CVideoMngObserver* grid) override;
    void SetPlayBackMngDlg(CPlayBackMngObserver* playback) override;
    void SetSettings(const DeviceMgrSettings& settings) override;
    void SetUserRights(UserRights rights) override;
    // Where the library's log-ins and log-outs run (GUI thread; null: on the
    // caller's thread). The runner outlives the manager's use of it: the
    // program clears it before it stops the runner.
    void SetRequestRunner(config::RequestRunner* runner) { runner_ = runner; }

    // The auto-login worker logs in every device marked for it, one after the
    // other, until done or stopped.
    void StartAutoLogin() override;
    void StopAutoLogin() override;
    // Logs the device in (GUI thread; the log-in runs on the request worker when there is
    // one): nothing when it holds a log-in handle. Asked for (by the operator, an add or an
    // edit), it starts a refused device's pace afresh.
    void LoginDevice(int32_t dev_id) override;
    void LogoutAllDevices() override;
    void LogoutDevice(int32_t dev_id) override;
    _SERVER_INFO__* AddDeviceAndLogin(const DeviceData& device) override;
    void HandleLoginState(int32_t dev_id, int code) override;
    void RetryRefusedLogins() override;

    _SERVER_INFO__* AddDevice(const DeviceData& device) override;
    _SERVER_INFO__* FindDevice(int32_t dev_id) override;
    _CHANNEL_INFO__* AddChannel(const ChannelData& channel) override;
    _CHANNEL_INFO__* NewChannel(const ChannelData& channel) override;
    _CHANNEL_INFO__* FindChannelOfDevice(int32_t dev_id, int32_t index) override;
    _CHANNEL_INFO__* FindChannel(int32_t channel_id) override;
    void AddArea(const AreaData& area) override;
    bool DeleteAreas(const std::vector<int32_t>& area_ids) override;
    void ModifyArea(const AreaData& area) override;
    bool RemoveDevicesOfAreas(const std::vector<int32_t>& area_ids) override;
    bool RemoveDevicesOfArea(int32_t area_id) override;
    bool RemoveDevice(int32_t dev_id) override;
    bool RemoveAllDevices() override;
    void RemoveChannelsOfDevice(int32_t dev_id) override;
    void RemoveChannel(int32_t channel_id) override;
    bool ModifyDevice(const DeviceData& device) override;
    void ModifyChannel(const ChannelData& channel) override;

    int StartPreview(const PreviewTarget& target) override;
    void StopPreview(const PreviewTarget& target) override;
    std::string GetBitrateText(int32_t channel_id) override;
    int StartLocalRecord(const PreviewTarget& target) override;
    void StopLocalRecord(const PreviewTarget& target) override;
    int CaptureStream(int32_t dev_id, int32_t channel_id, const std::string& path) override;
    int OpenSound(int32_t dev_id, int32_t channel_id) override;
    int CloseSound(int32_t dev_id, int32_t channel_id) override;
    int EnableDrawDC(int32_t dev_id, int32_t channel_id, int enable, HWND window) override;
    int SetDrawDCObj(int32_t dev_id, int32_t channel_id, CDrawVideoDCBase* draw) override;
    int SetRenderActualProportion(int32_t dev_id, int32_t channel_id, int flag) override;
    int PtzControl(const PtzTarget& target, PtzSent sent = nullptr) override;
    int StartDualTalk(int32_t dev_id) override;
    void StopDualTalk() override;
    void StopDualTalkOfDevice(int32_t dev_id) override;
    TalkStart HandleTalkStarted(uint32_t number, int result) override;
    bool SetDeviceParam(int32_t dev_id, uint32_t channel, uint32_t param_id, const void* record,
                        uint32_t size, const uint8_t* given = nullptr) override;
    void SetDevicePort(int32_t dev_id, int32_t port) override;

    void GetLoginDevices(std::vector<_SERVER_INFO__*>& out) override;
    int GetStreamCountOfDevice(int32_t dev_id) override;
    int GetChannelStreamType(int32_t channel_id) override;
    void SetChannelStreamType(int32_t channel_id, int32_t type) override;

    // Makes the records of every device and channel stored in the database,
    // areas depth first from the root, devices and channels by ascending id
    // (what the tree panel does while it builds the tree). False when the
    // root area cannot be read.
    bool LoadRecords(CDevDataAgent& db);

    int32_t TalkingDevice() const override { return talk_dev_id_; }

    // The library's log-in and log-out (NET_CU_LOGIN, NET_CU_LOGOUT); tests
    // put slow or counting ones in. Set before the first log-in.
    std::function<int(_NET_CU_LOGIN_INFO*, NET_CU_HANDLE*)> login_call = NET_CU_LOGIN;
    std::function<int(NET_CU_HANDLE)> logout_call = NET_CU_LOGOUT;
    // The library's parameter write used for the clock set after a log-in
    // (NET_CU_SET_PARAM; it waits for the device's answer). Set before the
    // first log-in.
    std::function<int(NET_CU_HANDLE, _NET_CU_PARAM_SET*)> clock_call = NET_CU_SET_PARAM;
    // Waits until every clock set asked for so far was sent and answered.
    void FlushClockSets();
    // The clock of the refused log-ins' pace, in milliseconds (steady); tests move their own.
    std::function<int64_t()> clock_ms = SteadyMs;
    static int64_t SteadyMs();
    // The library's PTZ command (NET_CU_PTZ_CONTROL), run on the device's PTZ
    // worker; tests put a slow or recording one in. Set before the first command.
    std::function<int(NET_CU_HANDLE, int, _NET_DEV_PTZ_CTRL*)> ptz_call = NET_CU_PTZ_CONTROL;
    // Whether every PTZ command queued so far has gone out (or failed).
    bool PtzIdle() const;
    // The library's talk start (NET_CU_START_DUALTALK, then the thread's last error of a
    // failure: 0 and the error, or 1 and the handle), run on the talk worker; tests put a
    // gated one in. Set before the first talk.
    struct TalkStarted {
        int result = 0;
        int error = 0;
        NET_CU_HANDLE handle = 0;
    };
    std::function<TalkStarted(NET_CU_HANDLE device)> talk_start_call = StartTalkOfLibrary;
    static TalkStarted StartTalkOfLibrary(NET_CU_HANDLE device);
    // The library's talk stop (NET_CU_STOP_DUALTALK), run on the talk worker; tests put a
    // gated one in. Set before the first talk.
    std::function<int(NET_CU_HANDLE talk)> talk_stop_call = NET_CU_STOP_DUALTALK;
    // Whether no talk start or stop waits or runs on the talk worker.
    bool TalkIdle() const { return talk_worker_.idle(); }

    // The library's callbacks (public for the tests that call them as the
    // library would).
    static void LoginStateCallback(int code, void* user);
    static void AlarmCallback(void* record, void* user);
    static void StreamEventCallback(void* user, int code, int argument);
    // The user values the manager gives the library: ids, never addresses.
    static void* DeviceUser(int32_t dev_id);
    static void* ChannelUser(int32_t dev_id, int32_t channel_id);

private:
    // Device records are shared: a log-in in progress keeps its record alive
    // after the GUI thread removed it from the list.
    using DeviceList = std::list<std::shared_ptr<_SERVER_INFO__>>;
    using ChannelList = std::list<std::unique_ptr<_CHANNEL_INFO__>>;

    bool HasRight(ClientRight right, const char* what) const;
    DeviceMgrSettings Settings() const;
    _SERVER_INFO__* FindDeviceLocked(int32_t dev_id);
    std::shared_ptr<_SERVER_INFO__> ShareDevice(int32_t dev_id);
    _CHANNEL_INFO__* FindChannelLocked(int32_t channel_id);
    NET_CU_HANDLE LoginHandleOf(int32_t dev_id);
    NET_CU_HANDLE StreamHandleOf(int32_t channel_id);
    void Logout(int32_t dev_id);
    // A refusal of the device's user name or password (104): told the first time, logged
    // out, tried again later.
    void LoginRefused(int32_t dev_id);
    // Forgets a refusal (the device logged in, or the operator acted on it).
    void ClearRefusal(int32_t dev_id);
    // The log-in itself, on the thread that calls it.
    void LoginNow(int32_t dev_id);
    // Takes the record's handle out now and logs it out on the request worker;
    // a log-in of the device under way by then is logged out after it ends.
    // removed: the record left the list, no further log-in of it starts.
    void EndLogin(std::shared_ptr<_SERVER_INFO__> rec, bool removed);
    // Runs a call of the library that may wait for a device: on the request
    // worker, else here.
    void DeviceRequest(std::function<void()> work);
    void AutoLoginAll(std::stop_token stop);
    // Asks the grid and the playback manager to let go of the channels, then
    // stops whatever preview is still left.
    void CloseHolders(const std::vector<int32_t>& channel_ids);
    std::vector<int32_t> ChannelIdsOfDevice(int32_t dev_id);
    // Logs each device out and frees its device and channel records.
    void RemoveRecords(const std::vector<int32_t>& dev_ids);
    // Takes the device and its channel records out of the lists; the caller frees them.
    void DetachDevice(int32_t dev_id, DeviceList* devices, ChannelList* channels);
    // Queues the clock set for the clock worker: a device that does not
    // answer holds neither the GUI thread nor the log-in path.
    void SetDeviceTime(NET_CU_HANDLE handle);
    void ClockLoop(std::stop_token stop);

    // devices_ and the records' texts and numbers (not their atomics or what
    // LoginLock guards); never held across a library call.
    mutable std::mutex devices_lock_;
    // channels_ and the channel records' fields; never held across a library call: a
    // stream call takes the handle under it and calls after (the library may close a file
    // and report on the calling thread meanwhile).
    mutable std::mutex channels_lock_;
    DeviceList devices_;    // devices_lock_
    ChannelList channels_;  // channels_lock_
    // Where the first record of each id stands in its list: a look-up by id is
    // one probe, so a start with thousands of devices is not quadratic.
    std::unordered_map<int32_t, DeviceList::iterator> device_at_;    // devices_lock_
    std::unordered_map<int32_t, ChannelList::iterator> channel_at_;  // channels_lock_
    // After a record of `id` left its list: the index names the next one of that id.
    void ReindexDevice(int32_t id);
    void ReindexChannel(int32_t id);

    mutable std::mutex settings_lock_;
    DeviceMgrSettings settings_;  // settings_lock_
    std::atomic<uint32_t> user_right_{0};

    std::atomic<config::RequestRunner*> runner_{nullptr};
    // Handles taken out of their records whose NET_CU_LOGOUT has not run yet.
    OwedHandles logouts_owed_;

    // GUI thread only.
    CDevTreeObserver* tree_ = nullptr;
    CVideoMngObserver* grid_ = nullptr;
    CPlayBackMngObserver* playback_ = nullptr;
    std::jthread autologin_;  // started and joined by the GUI thread

    // The two-way talk. The GUI thread's: the device asked for (0: none) and the number
    // of its start (each start a new one). talk_lock_ guards the running talk's handle
    // and the number of the start wanted (0: none): the worker's start keeps its handle
    // there only while its number is still wanted, else stops that talk itself; a stop
    // on the GUI thread takes the handle and clears the number, and leaves the library's
    // stop to the worker.
    int32_t talk_dev_id_ = 0;
    uint32_t talk_number_ = 0;
    std::mutex talk_lock_;
    NET_CU_HANDLE talk_handle_ = 0;  // talk_lock_
    uint32_t talk_wanted_ = 0;       // talk_lock_
    // Talks taken out whose stop is queued on the talk worker (the manager's end stops those
    // the worker dropped).
    OwedHandles talk_stops_owed_;

    // The clock worker: one thread, started at the first clock set, that
    // sends the queued clock records one after the other.
    struct ClockSet {
        NET_CU_HANDLE handle;
        _NET_DEV_TIME_EX time;
    };
    std::mutex clock_lock_;
    std::condition_variable_any clock_cv_;
    std::deque<ClockSet> clock_queue_;  // clock_lock_
    bool clock_busy_ = false;           // clock_lock_; a set is being sent
    std::jthread clock_thread_;         // started by the GUI thread, joined at the end

    // PTZ commands: one ordered worker per device (by DevID), made by the
    // device's first command and kept while the manager lives (a worker whose
    // command waits for a silent device is never joined on the GUI thread
    // before the end). Last members: the workers are joined first, while
    // everything they might touch still stands.
    mutable std::mutex ptz_lock_;
    std::unordered_map<int32_t, std::unique_ptr<base::OrderedWorker>> ptz_workers_;  // ptz_lock_
    // The talk worker: the starts, one after the other (joined first at the end).
    base::OrderedWorker talk_worker_;
};
