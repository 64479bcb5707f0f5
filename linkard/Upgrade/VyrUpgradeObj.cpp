/*
 * Runs a firmware upgrade as one ZoltUpg session on the device's log-in. Start names this handle
 * to the device object, opens the session and keeps its id; Stop withdraws the handle and has the
 * session closed through the thread helper, and Report passes the events on to the caller's
 * callback.
 */
#include "VyrUpgradeObj.h"

#include <cstring>
#include <string>

#include "Device/VyrDeviceObj.h"
#include "brisel.h"
#include "net_cu_log.h"
#include "net_cu_threads.h"

CVyrUpgradeObj::CVyrUpgradeObj(std::shared_ptr<CVyrDeviceObj> device)
    : device_(std::move(device)) {}

CVyrUpgradeObj::~CVyrUpgradeObj() { Stop(); }

bool CVyrUpgradeObj::Start(const _NET_CU_UPGRADE_INFO& info) {
    CVyrDeviceObj* dev = device_.get();
    std::string path(info.FilePath, strnlen(info.FilePath, sizeof info.FilePath));
    user_ = info.User;
    cb_ = info.Callback;
    // Listed before the open: the transfer's first events may come before it returns.
    dev->SetUpgrade(handle_);
    int id = 0;
    int r = ZoltUpgOpen(dev->LoginId(), path.c_str(), &id);
    if (r <= 0 || id <= 0) {
        NETCU_LOG(kError, "ZoltUpgOpen return null (%d)", r);
        dev->SetUpgrade(0, handle_);
        return false;
    }
    std::lock_guard<std::mutex> g(lock_);
    session_ = id;
    return true;
}

void CVyrUpgradeObj::Stop() {
    int id;
    {
        std::lock_guard<std::mutex> g(lock_);
        id = session_;
        // Taken and zeroed under one lock, so a second Stop, such as the destructor's after Close,
        // finds 0 and closes nothing.
        session_ = 0;
    }
    device_->SetUpgrade(0, handle_);
    if (id) netcu::threads().finish([id] { ZoltUpgClose(id); });
}

void CVyrUpgradeObj::Report(int kind, int value) {
    // Progress comes as often as the device reports it.
    static base::LogLimit progress_log;
    NETCU_LOG_LIMITED(&progress_log, kInfo, "upgrade %s %d", kind ? "failed" : "progress", value);
    netcu::call_out(cb_, kind, value, user_);
}
