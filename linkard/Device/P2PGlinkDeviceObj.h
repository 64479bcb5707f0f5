// The P2P device (log-in type 3): one Glink channel to the camera named by its P2P id
// (gid), through the process's one client (GlnkClientMgr). NET_CU_LOGIN returns at once;
// the outcome comes later on the client's thread through onAuthorized: 101 logged in
// (also after the channel opened again following a loss), 104 user or password refused,
// 105 the client's service settings refused. The client-wide status listener reports a lost
// camera (status 0 or less) as 3 to every device object logged in with that gid. All events
// go through the base's one dispatcher, ReportEvent, with no lock held.
//
// Requests (version, PTZ, record search) run on the caller's thread, each bounded; the
// record search waits for the camera's answer and its items and reports them through the
// query's callback, ending with its completion call, as the own-protocol devices do.
//
// Locks: lock_ (the base's) guards the log-in data, the callbacks, gid_ and channel_; the
// channel is taken out under it and called without it, so a callback that logs the device
// out never waits for a request. search_lock_ guards the search under way. The process-wide
// gid table has its own lock (never held over a callback). The object is the channel's
// listener: Logout releases the channel (no callback follows) before the object can go.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DeviceObj.h"
#include "P2PClient/GlnkClientMgr.h"

class CP2PGlinkDeviceObj : public CDeviceObj,
                           public DataSourceListener,
                           public std::enable_shared_from_this<CP2PGlinkDeviceObj> {
public:
    static constexpr uint32_t kProtocol = NET_CU_PROTOCOL_GLINK_P2P;
    CP2PGlinkDeviceObj() : CDeviceObj(kProtocol) {}
    ~CP2PGlinkDeviceObj() override;

    bool Login(const _NET_CU_LOGIN_INFO* info) override;
    void Logout() override;
    void GetDevCapabilities(void* out116) override;
    bool QueryParam(_NET_CU_PARAM_QUERY* query) override;
    bool SetParam(const _NET_CU_PARAM_SET* set) override;
    bool PtzControl(int channel, const _NET_DEV_PTZ_CTRL* ptz) override;
    bool QueryRecord(_NET_CU_RECORD_QUERY* query, bool for_caller) override;
    bool QueryRecordV2(_NET_CU_RECORD_QUERY_V2* query) override;
    bool QueryCapture(_NET_CU_PIC_QUERY* query) override;
    bool FormatDisk(const _NET_CU_FORMAT_DISK* format) override;
    bool QueryFormatProgress(const _NET_CU_FORMAT_DISK* format) override;
    bool DeviceControl(const _NET_CU_DEV_CONTROL* control) override;
    bool DeviceStates(_NET_CU_DEV_STATE_QUERY* query) override;

    // Starts the process's client with the settings file's values; false (logged) on failure.
    static bool InitP2PClient();
    static void ReleaseP2PClient();
    // The client the live streams open their channels on; null before InitP2PClient.
    static GlnkClient* Client();
    // The camera's PTZ code for an action and its flag (0 stops): -1 for an unmapped action.
    static int PtzCode(uint32_t action, uint32_t flag);
    // What the family serves (the family table's answers): the mapped actions and the
    // version parameter.
    static bool ServesPtz(uint32_t action) { return PtzCode(action, 1) >= 0; }
    static bool ServesParam(uint32_t param_id);
    // Users of a gid in the status table (0 when none).
    static int GidUsers(const std::string& gid);
    // A status change for a gid, as the client reports it.
    static void StatusChanged(const char* gid, int status);

    // Listener operations (the client's threads).
    void onConnecting() override;
    void onConnected(int mode, const char* ip, uint16_t port) override;
    void onModeChanged(int mode, const char* ip, uint16_t port) override;
    void onDisconnected(int error) override;
    void onReConnecting() override;
    void onAuthorized(int result) override;
    void onIOCtrl(uint16_t type, const void* data, uint16_t length) override;
    void onKeepliveResp(int value) override;
    void onTalkingResp(int, int, int, int, int) override;
    void onIOCtrlByManu(const void* data, uint16_t length) override;
    void onRemoteFileSearchResp(int result, int count) override;
    void onRemoteFileSearchItem(const int (&v)[17]) override;
    void onRemoteFileResp(int, int, int) override;
    void onRemoteFileEOF() override;
    void onRemoteFileCtrlResp(int, int) override;

    // How long a record search waits for its answer when the log-in gave no time-out.
    static constexpr int kSearchWaitS = 10;

private:
    std::shared_ptr<GlnkChannel> Channel();
    void Lost(int status);

    std::string gid_;                       // lock_
    std::shared_ptr<GlnkChannel> channel_;  // lock_; null while logged out
    uint32_t timeout_s_ = 0;                // lock_
    bool listed_ = false;                   // lock_; counted in the gid table

    struct Search {
        bool active = false;
        bool answered = false;
        int result = 0;
        int expected = 0;
        std::vector<std::vector<int>> items;
    };
    std::mutex search_lock_;
    std::condition_variable search_cv_;
    Search search_;  // search_lock_
};
