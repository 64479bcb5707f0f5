/*
 * Keeps one ONVIF device open from a background thread while parameter, stream-address and PTZ
 * calls run on the threads of their callers. Login starts Run, which opens a client record,
 * publishes it in nvc_ and then polls it; a record found dead is withdrawn and the opening starts
 * over. Requests go through WithDevice, which copies the shared pointer and then holds call_lock_
 * for the request, so a record withdrawn meanwhile lives until its last user is done. Logout stops
 * the thread first and clears nvc_ afterwards.
 */
#include "OnvifDeviceObj.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "OnvifParamMap.h"
#include "base/retry_pace.h"
#include "net_cu_last_error.h"
#include "net_cu_log.h"
#include "net_cu_threads.h"
#include "onvif/nvc_device.h"
#include "onvif/nvc_media.h"
#include "onvif/nvc_net.h"
#include "onvif/nvc_ptz.h"

namespace {

// One row ties an API action to the command that starts the movement and the one that ends it. The
// stop depends on the axis: the eight directions share the pan/tilt stop, the two zoom actions the
// zoom stop.
struct PtzMove {
    uint32_t action;
    int start, stop;
};
// Actions of the API's PTZ record and the ONVIF client's commands.
constexpr PtzMove kPtzMoves[] = {
    {2, NVC_PTZ_LEFT, NVC_PTZ_STOP_PANTILT},     {3, NVC_PTZ_RIGHT, NVC_PTZ_STOP_PANTILT},
    {4, NVC_PTZ_UP, NVC_PTZ_STOP_PANTILT},       {5, NVC_PTZ_DOWN, NVC_PTZ_STOP_PANTILT},
    {6, NVC_PTZ_LEFT_UP, NVC_PTZ_STOP_PANTILT},  {7, NVC_PTZ_LEFT_DOWN, NVC_PTZ_STOP_PANTILT},
    {8, NVC_PTZ_RIGHT_UP, NVC_PTZ_STOP_PANTILT}, {9, NVC_PTZ_RIGHT_DOWN, NVC_PTZ_STOP_PANTILT},
    {13, NVC_PTZ_ZOOM_IN, NVC_PTZ_STOP_ZOOM},    {14, NVC_PTZ_ZOOM_OUT, NVC_PTZ_STOP_ZOOM},
};
constexpr int kMaxSpeed = 10;  // velocity 1.0, the edge of the generic velocity space

}  // namespace

COnvifDeviceObj::~COnvifDeviceObj() {
    // Only the session thread itself can drop the last reference while it runs: then
    // the log-out detaches it.
    Logout();
}

bool COnvifDeviceObj::Login(const _NET_CU_LOGIN_INFO* info) {
    Logout();
    auto self = weak_from_this().lock();
    if (!self) return false;
    DeviceLoginInfo login = KeepLogin(info);
    // Copied out because info belongs to the caller and may be gone by the time the thread runs.
    uint32_t timeout = info->TimeoutS;
    // The thread starts under run_lock_ and takes it first, so a callback that logs out from
    // the thread finds session_ assigned. One started meanwhile is ended without the lock.
    std::jthread earlier;
    {
        std::lock_guard<std::mutex> g(run_lock_);
        // Moved out before the assignment: assigning over a running jthread stops and joins it on
        // the spot, here under run_lock_, which that thread needs in WaitStop to see the stop, and
        // both would hang.
        earlier = std::move(session_);
        session_ = netcu::threads().start(
            [self, login, timeout](std::stop_token stop) { self->Run(stop, login, timeout); });
    }
    netcu::threads().join(earlier);
    return true;
}

void COnvifDeviceObj::Logout() {
    std::jthread session;
    {
        std::lock_guard<std::mutex> g(run_lock_);
        // Does nothing when there is no session, so a repeated Logout does no harm. With one, it
        // also wakes a WaitStop in progress. Moving the thread out under the lock lets only one of
        // two simultaneous calls join it.
        session_.request_stop();
        session = std::move(session_);
    }
    // Let go when logged out from a callback (its own event's, or another's, whose thread this
    // one's event callback may be logging out meanwhile).
    netcu::threads().join(session);
    // Taken only after the join: the session thread takes lock_ itself, and one still busy opening
    // could otherwise publish its record after the reset.
    std::lock_guard<std::mutex> g(lock_);
    nvc_.reset();
    online_ = false;
}

// The predicate is constantly false, so a spurious wake-up does not end the wait; only a stop or
// the elapsed time does. With ms 0 it is a plain check for a stop, made after passing through
// run_lock_.
bool COnvifDeviceObj::WaitStop(const std::stop_token& stop, int ms) {
    std::unique_lock<std::mutex> g(run_lock_);
    run_cv_.wait_for(g, stop, std::chrono::milliseconds(ms), [] { return false; });
    return stop.stop_requested();
}

void COnvifDeviceObj::Run(std::stop_token stop, DeviceLoginInfo login, uint32_t timeout) {
    if (WaitStop(stop, 0)) return;
    const char* address = login.address.c_str();
    int missed = 0;
    base::RetryPace opens(kReopenMs, kReopenLongestMs);
    for (;;) {
        // This copy picks the branch of each turn: null means an attempt to open, otherwise a
        // poll. It also keeps the record alive through the poll if Logout clears nvc_ meanwhile.
        std::shared_ptr<nvc_device> open;
        {
            std::lock_guard<std::mutex> g(lock_);
            open = nvc_;
        }
        if (!open) {
            opens.start(base::steady_ms());
            // The deleter closes the record when its last holder lets go: at the end of this turn
            // after a failed attempt, or after the last request still using it once it was
            // published.
            std::shared_ptr<nvc_device> record(nvc_alloc_device(), nvc_close_device);
            // A failed allocation is given an error code of its own, so it takes the same path of
            // report, pause and retry as a device that did not answer.
            int err =
                record ? nvc_open_device(record.get(), address, int(login.port), login.user.c_str(),
                                         login.password.c_str(), int(timeout))
                       : NVC_ERR_SOAP;
            // The open may have blocked for a long time. A stop that came meanwhile ends the
            // thread here, before a record is published or an event reported.
            if (WaitStop(stop, 0)) return;
            if (err == 0) {
                {
                    // Published before the logged-in event, so a callback on that event can
                    // already make requests. The lock ends with this block, as no callback may run
                    // under it.
                    std::lock_guard<std::mutex> g(lock_);
                    nvc_ = record;
                }
                missed = 0;
                online_ = true;
                opens.succeeded();
                TellClearPassword(record.get());
                ReportEvent(NET_CU_EVENT_LOGGED_IN);
                continue;
            }
            online_ = false;
            NETCU_LOG(kWarning, " log in device :%s, failed, error: %d", address, err);
            if (record && record->auth_refused) {
                // Trying refused credentials again would only count against the account.
                ReportEvent(NET_CU_EVENT_LOGIN_REFUSED);
                return;
            }
            // Each failed attempt is told, at the pace of the attempts.
            ReportEvent(NET_CU_EVENT_CONNECTION_LOST);
            // Read after the attempt and its callback, so the time both took counts towards the
            // pause, which runs from the start of the attempt.
            int64_t now = base::steady_ms();
            opens.failed(now);
            if (WaitStop(stop, int(opens.wait_ms(now)))) return;
            continue;
        }
        if (WaitStop(stop, kKeepAliveMs)) return;
        // The clock value itself is not used; only whether the device answered matters.
        nvc_system_time now{};
        int err;
        {
            std::lock_guard<std::mutex> g(call_lock_);
            err = nvc_get_system_time(open.get(), &now);
        }
        if (WaitStop(stop, 0)) return;
        // A device that asks Basic only later (the caller's requests answer it too).
        TellClearPassword(open.get());
        if (err == 0) {
            missed = 0;
            continue;
        }
        // With kLossAfter at 2, the first miss gives 1 and polling goes on, the second gives 2 and
        // the device is lost. An answer in between sets the count back to 0.
        if (++missed < kLossAfter) continue;
        {
            std::lock_guard<std::mutex> g(lock_);
            // Compared first because a callback may have logged out and in again, letting this
            // thread go; a record opened by the newer session must stay.
            if (nvc_ == open) nvc_.reset();
        }
        online_ = false;
        NETCU_LOG(kWarning, "device off line: %s", address);
        ReportEvent(NET_CU_EVENT_CONNECTION_LOST);
    }
}

void COnvifDeviceObj::TellClearPassword(const nvc_device* record) {
    if (clear_told_ || !nvc_basic_in_clear(record)) return;
    clear_told_ = true;
    NETCU_LOG(kWarning,
              "ONVIF device %s asks HTTP Basic over plain HTTP: its user name and password go "
              "with every request in clear (Base64)",
              GetLoginInfo().address.c_str());
    ReportEvent(NET_CU_EVENT_PASSWORD_IN_CLEAR);
}

template <class F>
bool COnvifDeviceObj::WithDevice(const char* what, F&& request) {
    // lock_ is held only for the copy, so a slow request does not block those who need the log-in
    // data or the record pointer. A false result means either no open record or a request that
    // returned false.
    std::shared_ptr<nvc_device> open;
    {
        std::lock_guard<std::mutex> g(lock_);
        open = nvc_;
    }
    if (!open) {
        NETCU_LOG(kError, "%s: ONVIF device %s is not open", what, GetLoginInfo().address.c_str());
        return false;
    }
    std::lock_guard<std::mutex> g(call_lock_);
    return request(open.get());
}

void COnvifDeviceObj::GetDevCapabilities(void*) {}

template <class F>
bool COnvifDeviceObj::Parameter(const char* what, uint32_t id, F&& operation) {
    using onvif_param::Result;
    // The lambda below returns true whatever the operation gave, so false from WithDevice can only
    // mean that the device is not open. The real outcome travels in r.
    Result r = Result::kNoAnswer;
    // The thread's last error says why a parameter failed, as for the other families.
    if (!WithDevice(what, [&](nvc_device* d) { return (r = operation(d)), true; })) {
        netcu::set_last_error(NET_CU_ERR_NOT_CONNECTED);
        return false;
    }
    // Success leaves the last error as it was. There is no default, so a new Result value needs
    // its own case or the call fails without setting an error.
    switch (r) {
        case Result::kOk:
            return true;
        case Result::kUnsupported:
            NETCU_LOG(kError, "unsupported parameter id: %u", unsigned(id));
            [[fallthrough]];
        case Result::kNotServed:
            netcu::set_last_error(NET_CU_ERR_NOT_SERVED);
            break;
        case Result::kBadRecord:
            NETCU_LOG(kError, "parameter id %u: record too short or a value ONVIF cannot take",
                      unsigned(id));
            netcu::set_last_error(NET_CU_ERR_BAD_RECORD);
            break;
        case Result::kNoAnswer:
            netcu::set_last_error(NET_CU_ERR_NO_ANSWER);
            break;
        case Result::kRefused:
            netcu::set_last_error(NET_CU_ERR_REFUSED);
            break;
        case Result::kBadAnswer:
            netcu::set_last_error(NET_CU_ERR_BAD_ANSWER);
            break;
    }
    return false;
}

bool COnvifDeviceObj::QueryParam(_NET_CU_PARAM_QUERY* query) {
    // A null buffer goes on with size 0, whatever size the caller stated.
    return Parameter("QueryParam", query->ParamId, [&](nvc_device* d) {
        return onvif_param::Query(d, query->ParamId, query->Buffer,
                                  query->Buffer ? query->BufferSize : 0);
    });
}

bool COnvifDeviceObj::SetParam(const _NET_CU_PARAM_SET* set) {
    return Parameter("SetParam", set->ParamId, [&](nvc_device* d) {
        return onvif_param::Set(d, set->ParamId, set->Record, set->Record ? set->RecordSize : 0);
    });
}

std::string COnvifDeviceObj::GetStreamUrl(uint32_t, uint8_t stream_type, int, const char*, uint32_t,
                                          uint32_t) {
    char url[256] = {};
    bool ok = WithDevice("GetStreamUrl", [&](nvc_device* d) {
        // The stream type is used directly as a profile index: with two profiles, 0 and 1 are
        // valid and 2 is refused.
        if (!d->profiles || stream_type >= d->profiles->count) {
            NETCU_LOG(kError, "GetStreamUrl: the device has no profile %u", unsigned(stream_type));
            return false;
        }
        return nvc_get_media_url(d, d->profiles->profiles[stream_type].profile_token, url) == 0;
    });
    // A failed request gives an empty string even if part of the buffer was written; strnlen keeps
    // the read within the 256 bytes.
    return ok ? std::string(url, strnlen(url, sizeof url)) : std::string();
}

int COnvifDeviceObj::PtzCommand(uint32_t action, uint32_t flag) {
    // Action 13 gives zoom-in with a non-zero flag and the zoom stop with 0; action 10 has no row
    // and gives -1. Callers test for a negative result, so no command in the table may be
    // negative.
    for (const PtzMove& m : kPtzMoves)
        if (m.action == action) return flag ? m.start : m.stop;
    return -1;
}

bool COnvifDeviceObj::ServesParam(uint32_t param_id) { return onvif_param::Served(param_id); }

bool COnvifDeviceObj::PtzControl(int, const _NET_DEV_PTZ_CTRL* ptz) {
    int command = PtzCommand(ptz->Action, ptz->Flag);
    if (command < 0) {
        NETCU_LOG(kError, "PTZ action %u has no ONVIF movement: refused", unsigned(ptz->Action));
        return false;
    }
    nvc_ptz_cmd cmd{};
    cmd.cmd = command;
    // Whole division, then the cap: 55 gives 5, 100 gives 10, 250 gives 25 and is cut to 10, and
    // under 10 gives 0. The cap comes before the narrowing, or 2600 would become 260 and wrap to
    // 4.
    cmd.speed = uint8_t(std::min<uint32_t>(ptz->Speed / 10, kMaxSpeed));
    return WithDevice("PtzControl", [&](nvc_device* d) {
        return d->profiles && d->profiles->count > 0 &&
               nvc_ptz_control(d, &cmd, d->profiles->profiles[0].profile_token) == 0;
    });
}

// Answers without looking at the connection, so the result is the same whether or not the device
// is open. It sets no last error, unlike Parameter.
bool COnvifDeviceObj::Unserved(const char* what) {
    NETCU_LOG(kError, "%s: not served by ONVIF devices", what);
    return false;
}
bool COnvifDeviceObj::QueryRecord(_NET_CU_RECORD_QUERY*, bool) { return Unserved("QueryRecord"); }
bool COnvifDeviceObj::QueryRecordV2(_NET_CU_RECORD_QUERY_V2*) { return Unserved("QueryRecordV2"); }
bool COnvifDeviceObj::QueryCapture(_NET_CU_PIC_QUERY*) { return Unserved("QueryCapture"); }
bool COnvifDeviceObj::FormatDisk(const _NET_CU_FORMAT_DISK*) { return Unserved("FormatDisk"); }
bool COnvifDeviceObj::QueryFormatProgress(const _NET_CU_FORMAT_DISK*) {
    return Unserved("QueryFormatProgress");
}
bool COnvifDeviceObj::DeviceControl(const _NET_CU_DEV_CONTROL*) {
    return Unserved("DeviceControl");
}
bool COnvifDeviceObj::DeviceStates(_NET_CU_DEV_STATE_QUERY*) { return Unserved("DeviceStates"); }
