// The firmware upgrade objects behind the API's upgrade handles: the object
// opens the file and answers the client's upgrade session's requests for its
// size and its blocks; the session sends them and reports the device's progress,
// which reaches the caller's NET_CU_UPGRADE_CB (kind 0 progress: 1 accepted, then
// the device's values up to 100; kind 1 a failure, one NET_CU_UPGRADE_* code per
// cause: the connection lost or a block not sent, no connection, the device
// silent, the file unreadable, the device's refusal or its reported failure).
//
// Locks: lock_ guards the session handle against Stop; the file descriptor is
// read with pread from the client's timer thread and closed by Stop only after
// the session is closed. The session's reports come on three threads (progress on the
// data loop, the silence on the control loop, a failure of the feed on the runtime's
// timer loop): report_lock_ orders them, and they go out one at a time in that order
// (base::InOrder), none after a failure nor after Stop. No callback of the caller runs
// with either lock held.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "NET_CU_API.h"
#include "base/in_order.h"
#include "net_cu_handles.h"

class CDeviceObj;
struct vcx_upg_handle;

class CUpgradeObj : public netcu::Object {
public:
    virtual ~CUpgradeObj() = default;
    // The handle the table gave this object: the session's events find it through it.
    void SetHandle(NET_CU_HANDLE h) { handle_ = h; }
    virtual bool Start(const _NET_CU_UPGRADE_INFO& info) = 0;
    virtual void Stop() = 0;
    void Close() override { Stop(); }

protected:
    NET_CU_HANDLE handle_ = 0;  // set before Start
};

class CQivUpgradeObj : public CUpgradeObj {
public:
    explicit CQivUpgradeObj(std::shared_ptr<CDeviceObj> device);
    ~CQivUpgradeObj() override;
    bool Start(const _NET_CU_UPGRADE_INFO& info) override;
    void Stop() override;

private:
    static int64_t GetFileSize(void** user);
    static int ReadFileBlock(void** user, uint64_t offset, uint8_t* buf, uint32_t* size);
    static int OnUpgradeProgress(void** user, int32_t value);
    // Tells the session's value (kind 1 when it is a failure) after those before it.
    void Tell(int32_t value);

    std::shared_ptr<CDeviceObj> device_;
    std::mutex lock_;
    vcx_upg_handle* session_ = nullptr;  // lock_; closed outside it
    // Set by Start, closed by Stop after the session; read by the session's feed tick.
    std::atomic<int> fd_{-1};
    void* user_ = nullptr;            // set by Start before the session exists
    NET_CU_UPGRADE_CB cb_ = nullptr;  // set by Start before the session exists

    std::mutex report_lock_;
    base::InOrder<int32_t> told_;  // report_lock_
    bool failed_ = false;          // report_lock_: a failure was decided; nothing follows it
    bool stopped_ = false;         // report_lock_: Stop began; nothing more is told
};
