// The base of the device objects behind the API's device handles: the log-in
// data, the online flag, the device's family entry and the list of operations.
// Operations a device family does not serve log "not built yet" and report
// failure.
//
// Locks: lock_ guards the log-in texts and the callbacks; the online flag is
// atomic. No callback of the caller runs with lock_ held.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "NET_CU_API.h"
#include "base/log_limit.h"
#include "net_cu_handles.h"

namespace netcu {
struct DeviceFamily;
}

struct DeviceLoginInfo {
    std::string address;
    uint32_t port = 0;
    std::string user;
    std::string password;
};

class CDeviceObj : public netcu::Object {
public:
    // protocol: the log-in type of the concrete class, whose family entry it takes.
    explicit CDeviceObj(uint32_t protocol);

    // The family's entry (net_cu_families.h): what the device serves.
    const netcu::DeviceFamily& FamilyEntry() const { return *family_; }
    // The handle the table gave this object (0 before it was listed).
    void SetHandle(NET_CU_HANDLE h) { handle_.store(h); }
    NET_CU_HANDLE Handle() const { return handle_.load(); }

    DeviceLoginInfo GetLoginInfo() const;
    bool IsOnline() const { return online_.load(); }

    virtual uint16_t GetRtspPort() { return 0; }
    virtual bool Login(const _NET_CU_LOGIN_INFO* info) = 0;
    virtual void Logout() = 0;
    void Close() override { Logout(); }
    virtual void GetDevCapabilities(void* out116) = 0;
    virtual bool QueryParam(_NET_CU_PARAM_QUERY* query) = 0;
    virtual bool SetParam(const _NET_CU_PARAM_SET* set) = 0;
    // The same with the record's given map (NET_CU_QUERY_PARAM_GIVEN, NET_CU_SET_PARAM_GIVEN):
    // a family whose records always come whole marks every byte given, and refuses to write
    // a record with a byte not given (it can only write whole records).
    virtual bool QueryParamGiven(_NET_CU_PARAM_QUERY* query, uint8_t* given);
    virtual bool SetParamGiven(const _NET_CU_PARAM_SET* set, const uint8_t* given);
    // The media URL, empty on failure.
    virtual std::string GetStreamUrl(uint32_t channel, uint8_t stream_type, int kind,
                                     const char* property, uint32_t begin, uint32_t end);
    virtual bool PtzControl(int channel, const _NET_DEV_PTZ_CTRL* ptz);
    // `for_caller`: the caller's own search (the export), whose entries the log lists; the
    // search a playback makes of its span lists none.
    virtual bool QueryRecord(_NET_CU_RECORD_QUERY* query, bool for_caller);
    virtual bool QueryRecordV2(_NET_CU_RECORD_QUERY_V2* query);
    virtual bool QueryCapture(_NET_CU_PIC_QUERY* query);
    virtual bool DeleteFile(const _NET_CU_RECORD_ENTRY* entry);
    virtual bool FormatDisk(const _NET_CU_FORMAT_DISK* format);
    virtual bool QueryFormatProgress(const _NET_CU_FORMAT_DISK* format);
    virtual bool DeviceControl(const _NET_CU_DEV_CONTROL* control);
    virtual bool GetNvrChnlList(const _NET_CU_NVR_CHNL_QUERY* query);
    virtual bool SetNvrChnl(const void* record568);
    virtual bool GetNvrSearchDevList(const _NET_CU_NVR_DEVLIST_QUERY* query);
    virtual bool DeviceStates(_NET_CU_DEV_STATE_QUERY* query);
    virtual bool Capture(const _NET_CU_CAPTURE_INFO* info);

protected:
    // Keeps the log-in record's address, port, user, password, user value and callbacks;
    // returns the four log-in texts.
    DeviceLoginInfo KeepLogin(const _NET_CU_LOGIN_INFO* info);
    // Reports a device state code to the caller's event callback (no lock held).
    void ReportEvent(int code);
    // Reports an alarm record to the caller's alarm callback (no lock held).
    void ReportAlarm(void* record);

    mutable std::mutex lock_;
    DeviceLoginInfo login_;               // lock_
    void* user_ = nullptr;                // lock_
    NET_CU_ALARM_CB alarm_cb_ = nullptr;  // lock_
    NET_CU_EVENT_CB event_cb_ = nullptr;  // lock_
    std::atomic<bool> online_{false};
    base::LogLimit peer_log_;  // lines the device can repeat at will (its pushes, answers)

private:
    const netcu::DeviceFamily* const family_;
    std::atomic<NET_CU_HANDLE> handle_{0};
};

// Aims a start record (live stream, playback, talk) at the device: its log-in address,
// user and password, and the port its media answer on.
template <class Info>
void AimAtDevice(CDeviceObj& device, Info& info) {
    DeviceLoginInfo login = device.GetLoginInfo();
    info.address = login.address;
    info.port = device.GetRtspPort();
    info.user = login.user;
    info.password = login.password;
}
