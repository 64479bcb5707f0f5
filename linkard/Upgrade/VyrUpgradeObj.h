// Firmware upgrade of a Vyr device: an upgrade session of the device SDK on the
// device's log-in, which reads the file and sends it. Its outcome comes through the
// log-in's events, which the device object hands to the upgrade it is running (found
// by its handle): the caller's NET_CU_UPGRADE_CB hears kind 0 with 1 when the transfer
// starts, the device's progress values, and 100 when the whole file went; kind 1 with
// -1 when the transfer failed.
//
// Locks: lock_ guards the session id. No callback runs with it held.
#pragma once

#include <memory>
#include <mutex>

#include "UpgradeObj.h"

class CVyrDeviceObj;

class CVyrUpgradeObj : public CUpgradeObj {
public:
    explicit CVyrUpgradeObj(std::shared_ptr<CVyrDeviceObj> device);
    ~CVyrUpgradeObj() override;
    bool Start(const _NET_CU_UPGRADE_INFO& info) override;
    void Stop() override;

    // From the device's event thread: kind 0 progress, kind 1 failure.
    void Report(int kind, int value);

private:
    const std::shared_ptr<CVyrDeviceObj> device_;
    void* user_ = nullptr;            // set by Start before the session exists
    NET_CU_UPGRADE_CB cb_ = nullptr;  // set by Start before the session exists
    std::mutex lock_;
    int session_ = 0;  // lock_
};
