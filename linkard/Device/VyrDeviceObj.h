// The Vyr device (log-in type 2): one log-in of the device SDK (brisel). NET_CU_LOGIN
// returns once the SDK has started the log-in; the caller hears 101 when the device
// accepted it (the capability block is read first) and 3 when it refused it or the
// connection was lost (the SDK reconnects by itself and reports 101 again).
//
// The wire family is the log-in record's VyrFamily: 0 the XML family, 1 the binary one.
// Parameters (VyrParamMap), PTZ, record search, disk format, device control and the
// Wi-Fi state are SDK requests on the caller's thread, each waiting for the device's
// answer; they name the caller's channel where the API gives one.
//
// The SDK's event callback reaches the object through its device handle (the user
// value), never through an address: an event after NET_CU_LOGOUT finds nothing. The SDK
// delivers no event of a log-in after ZoltLogout has returned, so a new log-in never
// hears the old one. Events reach the caller through CDeviceObj::ReportEvent with no
// lock held.
//
// Locks: lock_ (the base's) guards the log-in data, the callbacks, the capability
// block and the format-progress pair; the SDK log-in id and the online flag are atomic.
// No SDK call and no callback runs with lock_ held.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>

#include "DeviceObj.h"

class CVyrDeviceObj : public CDeviceObj {
public:
    static constexpr uint32_t kProtocol = NET_CU_PROTOCOL_VYR;
    CVyrDeviceObj() : CDeviceObj(kProtocol) {}
    // What the family serves (the family table's answers): the actions with an SDK command
    // and the parameters with an SDK record.
    static bool ServesPtz(uint32_t action);
    static bool ServesParam(uint32_t param_id);
    ~CVyrDeviceObj() override;

    bool Login(const _NET_CU_LOGIN_INFO* info) override;
    void Logout() override;
    void GetDevCapabilities(void* out116) override;
    bool QueryParam(_NET_CU_PARAM_QUERY* query) override;
    bool SetParam(const _NET_CU_PARAM_SET* set) override;
    // An action without an SDK command is refused (false, logged) and nothing is sent.
    bool PtzControl(int channel, const _NET_DEV_PTZ_CTRL* ptz) override;
    bool QueryRecord(_NET_CU_RECORD_QUERY* query, bool for_caller) override;
    bool QueryRecordV2(_NET_CU_RECORD_QUERY_V2* query) override;
    bool QueryCapture(_NET_CU_PIC_QUERY* query) override;
    bool FormatDisk(const _NET_CU_FORMAT_DISK* format) override;
    // Reports at once the progress this device last announced for the disk asked
    // about (0 before any announcement, or when it was about another disk).
    bool QueryFormatProgress(const _NET_CU_FORMAT_DISK* format) override;
    bool DeviceControl(const _NET_CU_DEV_CONTROL* control) override;
    // Only state type 0 (network) is served; any other type fails.
    bool DeviceStates(_NET_CU_DEV_STATE_QUERY* query) override;

    // The SDK log-in id (0 when not logged in) and its wire family.
    int LoginId() const { return login_id_.load(); }
    int Family() const { return family_.load(); }
    // One parameter write, waiting for the device's answer: 0 or the SDK's error. The
    // binary family's devices take a write under the parameter's id plus kBinaryWriteBase
    // (a read under the id itself); the XML family names the direction in its message.
    int SdkSet(int channel, int id, const void* record, size_t size) const;
    static constexpr int kBinaryWriteBase = 0x4000;

    // The device's stream count from the capability block.
    int StreamCount() const;

    // The upgrade whose events this device hands on: `h`, or none. With `only_if`, the
    // change happens only while that upgrade is the one listed.
    void SetUpgrade(NET_CU_HANDLE h, NET_CU_HANDLE only_if = 0);

    // The SDK's event function (user value: the device handle).
    static int OnSdkEvent(int login, int type, int data_type, void* data, int len, void* user);

    // A live stream of this log-in hears when the SDK opens its stream again for want of
    // media: `on_fail` runs, with no lock held, once per ZOLT_EV_STREAM_FAIL of `sdk_stream`,
    // those told before the stream was watched (the SDK's receive thread may fail it before
    // ZoltStreamOpen has returned) included.
    void WatchStream(int sdk_stream, std::function<void()> on_fail);
    void UnwatchStream(int sdk_stream);

private:
    void HandleEvent(int login, int type, int data_type, const void* data, int len);
    void ReportUpgrade(int kind, int value);

    std::atomic<int> login_id_{0};
    std::atomic<int> family_{0};
    std::atomic<NET_CU_HANDLE> upgrade_{0};  // the running upgrade's handle
    std::array<uint8_t, 120> caps_{};        // lock_; the SDK's capability block
    uint32_t format_disk_ = 0;               // lock_; disk of the last format-progress announcement
    uint32_t format_progress_ = 0;           // lock_
    std::map<int, std::function<void()>> watched_;  // lock_; by SDK stream
    // lock_: failures of SDK streams not watched yet, oldest first (bounded).
    std::deque<int> early_fails_;
};
