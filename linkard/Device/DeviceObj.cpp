/*
 * Shared behaviour of the device objects: storing the log-in record, passing events and alarms to
 * the caller, and default answers for operations a concrete class does not override. KeepLogin
 * fills the state under lock_, and the getters and report methods later copy from it under the
 * same lock. The two given-map methods wrap the concrete class's QueryParam and SetParam, so a
 * family handling whole records need not override them.
 */
#include "DeviceObj.h"

#include <cstring>

#include "net_cu_families.h"
#include "net_cu_last_error.h"
#include "net_cu_log.h"
#include "net_cu_threads.h"

namespace {

bool not_built(const char* what) {
    NETCU_LOG(kError, "%s: not built yet for this device family", what);
    return false;
}

}  // namespace

CDeviceObj::CDeviceObj(uint32_t protocol) : family_(netcu::family_of(protocol)) {}

DeviceLoginInfo CDeviceObj::GetLoginInfo() const {
    std::lock_guard<std::mutex> g(lock_);
    return login_;
}

DeviceLoginInfo CDeviceObj::KeepLogin(const _NET_CU_LOGIN_INFO* info) {
    DeviceLoginInfo login;
    // The length is bounded by the field size, so a text filling its whole field without a
    // terminating zero is still read correctly.
    login.address.assign(info->Address, strnlen(info->Address, sizeof info->Address));
    login.port = info->Port;
    login.user.assign(info->UserName, strnlen(info->UserName, sizeof info->UserName));
    login.password.assign(info->Password, strnlen(info->Password, sizeof info->Password));
    // Texts, user value and callbacks change under one lock, so a concurrent report cannot pair a
    // new callback with an old user value.
    std::lock_guard<std::mutex> g(lock_);
    login_ = login;
    user_ = info->User;
    alarm_cb_ = info->AlarmCallback;
    event_cb_ = info->EventCallback;
    return login;
}

void CDeviceObj::ReportEvent(int code) {
    NET_CU_EVENT_CB cb;
    void* user;
    {
        // The lock ends with this block: lock_ is not recursive, so a callback that led back to
        // GetLoginInfo on this thread would otherwise deadlock.
        std::lock_guard<std::mutex> g(lock_);
        cb = event_cb_;
        user = user_;
    }
    netcu::call_out(cb, code, user);
}

void CDeviceObj::ReportAlarm(void* record) {
    NET_CU_ALARM_CB cb;
    void* user;
    {
        std::lock_guard<std::mutex> g(lock_);
        cb = alarm_cb_;
        user = user_;
    }
    netcu::call_out(cb, record, user);
}

std::string CDeviceObj::GetStreamUrl(uint32_t, uint8_t, int, const char*, uint32_t, uint32_t) {
    return {};
}

bool CDeviceObj::QueryParamGiven(_NET_CU_PARAM_QUERY* query, uint8_t* given) {
    // The map needs at least BufferSize bytes. It is filled before the query runs, so it says
    // nothing about success; only the return value does.
    memset(given, NET_CU_GIVEN, query->BufferSize);
    return QueryParam(query);
}

bool CDeviceObj::SetParamGiven(const _NET_CU_PARAM_SET* set, const uint8_t* given) {
    // A null map skips the check and writes the record as it is. With RecordSize 4 and only
    // given[2] marked NET_CU_NOT_GIVEN, the loop stops at i = 2 and SetParam is never called.
    for (uint32_t i = 0; given && i < set->RecordSize; ++i) {
        if (given[i] == NET_CU_NOT_GIVEN || given[i] == NET_CU_GIVEN_CUT) {
            NETCU_LOG(kError, "parameter %u not written: this family writes only whole records",
                      unsigned(set->ParamId));
            netcu::set_last_error(NET_CU_ERR_BAD_RECORD);
            return false;
        }
    }
    return SetParam(set);
}
bool CDeviceObj::PtzControl(int, const _NET_DEV_PTZ_CTRL*) { return not_built("PtzControl"); }
bool CDeviceObj::QueryRecord(_NET_CU_RECORD_QUERY*, bool) { return not_built("QueryRecord"); }
bool CDeviceObj::QueryRecordV2(_NET_CU_RECORD_QUERY_V2*) { return not_built("QueryRecordV2"); }
bool CDeviceObj::QueryCapture(_NET_CU_PIC_QUERY*) { return not_built("QueryCapture"); }
// Fails without a log line, unlike the defaults that go through not_built.
bool CDeviceObj::DeleteFile(const _NET_CU_RECORD_ENTRY*) { return false; }
bool CDeviceObj::FormatDisk(const _NET_CU_FORMAT_DISK*) { return not_built("FormatDisk"); }
bool CDeviceObj::QueryFormatProgress(const _NET_CU_FORMAT_DISK*) {
    return not_built("QueryFormatProgress");
}
bool CDeviceObj::DeviceControl(const _NET_CU_DEV_CONTROL*) { return not_built("DeviceControl"); }
bool CDeviceObj::GetNvrChnlList(const _NET_CU_NVR_CHNL_QUERY*) { return false; }
bool CDeviceObj::SetNvrChnl(const void*) { return false; }
bool CDeviceObj::GetNvrSearchDevList(const _NET_CU_NVR_DEVLIST_QUERY*) { return false; }
bool CDeviceObj::DeviceStates(_NET_CU_DEV_STATE_QUERY*) { return not_built("DeviceStates"); }
bool CDeviceObj::Capture(const _NET_CU_CAPTURE_INFO*) { return false; }
