// The own-protocol device: one connection of the own-protocol client. At
// log-in it fetches the capability record and the RTSP port; the caller hears
// 101 once both arrived, 104 for a refused log-in, and 3 for a lost connection
// or a failed fetch. The client logs in again by itself after a loss, and the
// fetch runs again.
//
// Callbacks of the client reach the object through its handle (the client's
// user value), so an event that arrives after NET_CU_LOGOUT finds nothing.
// Per-request callbacks (format progress, NVR lists, snapshot) travel with
// their request.
#pragma once

#include <atomic>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DeviceObj.h"

struct vcx_conn;
struct vcx_conn_event;
struct vcx_req_cb;
struct vcx_snap_ctx;

class CQivDeviceObj : public CDeviceObj {
public:
    static constexpr uint32_t kProtocol = NET_CU_PROTOCOL_OWN;
    CQivDeviceObj() : CDeviceObj(kProtocol) {}
    // What the family serves (the family table's answers): every PTZ action and parameter
    // is passed on to the device, which decides.
    static bool ServesPtz(uint32_t) { return true; }
    static bool ServesParam(uint32_t) { return true; }
    ~CQivDeviceObj() override;

    bool Login(const _NET_CU_LOGIN_INFO* info) override;
    void Logout() override;
    uint16_t GetRtspPort() override;
    void GetDevCapabilities(void* out116) override;
    bool QueryParam(_NET_CU_PARAM_QUERY* query) override;
    bool SetParam(const _NET_CU_PARAM_SET* set) override;
    // The answer's given map as the message core read it; a write leaves out what the
    // map does not mark given.
    bool QueryParamGiven(_NET_CU_PARAM_QUERY* query, uint8_t* given) override;
    bool SetParamGiven(const _NET_CU_PARAM_SET* set, const uint8_t* given) override;
    std::string GetStreamUrl(uint32_t channel, uint8_t stream_type, int kind, const char* property,
                             uint32_t begin, uint32_t end) override;
    bool PtzControl(int channel, const _NET_DEV_PTZ_CTRL* ptz) override;
    bool QueryRecord(_NET_CU_RECORD_QUERY* query, bool for_caller) override;
    bool QueryRecordV2(_NET_CU_RECORD_QUERY_V2* query) override;
    bool QueryCapture(_NET_CU_PIC_QUERY* query) override;
    bool DeleteFile(const _NET_CU_RECORD_ENTRY* entry) override;
    bool FormatDisk(const _NET_CU_FORMAT_DISK* format) override;
    bool QueryFormatProgress(const _NET_CU_FORMAT_DISK* format) override;
    bool DeviceControl(const _NET_CU_DEV_CONTROL* control) override;
    bool GetNvrChnlList(const _NET_CU_NVR_CHNL_QUERY* query) override;
    bool SetNvrChnl(const void* record568) override;
    bool GetNvrSearchDevList(const _NET_CU_NVR_DEVLIST_QUERY* query) override;
    bool DeviceStates(_NET_CU_DEV_STATE_QUERY* query) override;
    // One picture of the channel over a snapshot session; its outcome reaches the
    // record's callback once: 211 with the picture, or 212.
    bool Capture(const _NET_CU_CAPTURE_INFO* info) override;

    // One request on the connection: kind 0 command, 1 GET, 2 SET. False
    // (nothing sent) when the connection is not logged in.
    bool Send(int kind, int channel, int id, const void* body, int size, const vcx_req_cb* cb,
              const uint8_t* given = nullptr);

private:
    static void OnStatus(void** user, vcx_conn_event* ev);
    static void OnCapabilities(vcx_req_cb* rec, vcx_conn_event* ev);
    static void OnServiceCfg(vcx_req_cb* rec, vcx_conn_event* ev);
    static int OnSnapshot(void** user, vcx_conn_event* ev);
    // Closes the snapshot session and drops its picture.
    void CloseSnapshot();
    void StartFetch();
    void FetchFailed(const char* what, int error);
    // A reference to the connection, or null; the caller unrefs it.
    vcx_conn* TakeConn() const;
    template <class Query, class Item, int Msg>
    bool PagedQuery(Query* query);

    // The loss of this log-in was told (3): a fetch that fails because the connection
    // dropped, and the drop itself, are one loss. Cleared by the next log-in.
    std::atomic<bool> lost_told_{false};
    vcx_conn* conn_ = nullptr;  // lock_
    uint8_t caps_[116] = {};    // lock_
    uint16_t rtsp_port_ = 0;    // lock_
    std::string host_name_;     // lock_; kept, never connected to
    uint32_t timeout_s_ = 5;    // lock_

    // Names the capture whose session sends an event: an event of an earlier
    // session (still closing) never reaches a later capture.
    struct SnapTag {
        uint64_t handle;
        uint64_t capture;
    };
    // Closes a snapshot session taken out of the object (beside the caller when it runs in a
    // snapshot callback, whose return the close waits for), then frees its tag. No lock is
    // held: a capture or a log-out from that callback meanwhile finds the object free.
    static void CloseSession(vcx_snap_ctx* s, SnapTag* tag);
    // The current capture's session, once opened (a capture owns its tag until then).
    vcx_snap_ctx* snap_ = nullptr;         // lock_
    SnapTag* snap_tag_ = nullptr;          // lock_; freed once its session is closed
    uint64_t captures_ = 0;                // lock_: captures begun
    uint64_t snap_capture_ = 0;            // lock_: the capture whose events reach the caller
    void* snap_user_ = nullptr;            // lock_
    NET_CU_CAPTURE_CB snap_cb_ = nullptr;  // lock_
    std::vector<uint8_t> picture_;         // lock_: the picture of the current snapshot
    bool snap_reported_ = true;            // lock_: its outcome has been delivered
};
