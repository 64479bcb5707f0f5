// The control's live play over the P2P interface: the interface calls it makes (a table, so
// tests can stand in for the client), the platform and device log-in the play workers share,
// and the status records carried in the control's messages. Internal to the control.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <stop_token>

#include "lantra.h"
#include "plugra_ctrl.h"
#include "plugra_dispatch.h"

namespace plugra {

// The P2P interface as live play calls it; the library's exports unless a test set another.
struct LiveP2P {
    int (*SetP2PType)(int);
    int (*GetP2PType)();
    int (*SetDeviceParam)(p2p_handle_t*, p2p_create_param_t*);
    int (*LoginDev)(p2p_handle_t*, int);
    int (*LogOutDev)(p2p_handle_t*);
    int (*GetStreamType)(p2p_handle_t*, uint8_t*);
    int (*SetShowChannel)(p2p_handle_t*, uint8_t);
    p2p_handle_t* (*RealPlayStart)(p2p_play_param_t*, int*);
    int (*RealPlayStop)(p2p_handle_t*);
    int (*RefreshHandle)(p2p_handle_t*);
    p2p_handle_t* (*MixingRealPlayStart)(p2p_play_param_t*, int*);
    int (*MixingRealPlayStop)(p2p_handle_t*);
    int (*DeleteMapHwnd)(HWND);
};
PLUGRA_API const LiveP2P& live_p2p();
// Null restores the exports; `api` outlives every play started while it is set.
PLUGRA_API void set_live_p2p(const LiveP2P* api);

// Process-wide P2P state (plugra_ctrl.cpp): the client handle, the log-in flags, the status
// callback, and the platform log-in event (reset, then waited for; false on time-out or stop).
namespace p2p {
std::atomic<p2p_handle_t*>& context();
std::atomic<bool>& platform_logged_in();
std::atomic<bool>& device_logged_in();
p2p_status_cb status_callback();
void reset_platform_login();
bool wait_platform_login(std::stop_token stop, int ms);
}  // namespace p2p

// A status record as the started-play message (WM_USER+106) carries it in its lParam;
// packed 0 carries no record.
intptr_t pack_status(const StatusRecord& r);
bool unpack_status(intptr_t packed, StatusRecord* out);
// Hands `call` to the control behind `owner` on its GUI thread (any thread); false when the
// handle names no control.
bool on_control(HWND owner, std::function<void(CPlugraCtrl&)> call);
// Hands a status to the control behind `owner` as the client would report it, for `window`.
void post_status(HWND owner, int status, HWND window);
// The best stream of an offer (offered[i]: stream i).
int best_quality(const uint8_t offered[3]);

// The platform and device log-in before a P2P play (P2P type 2): waits for the platform
// log-in (at most wait_ms), hides the channel name when asked, then logs in to the device
// once per process. False when the play must not go on: `fail` got the status to report
// (platform_fail, or -4 when the device refused), unless the worker was asked to stop.
// The create record's password is wiped.
bool live_login(std::stop_token stop, int wait_ms, p2p_create_param_t& create, int channel,
                int platform_fail, const std::function<void(int)>& fail, bool hide_channel);

}  // namespace plugra
