// The process-wide P2P client of the control module and its log-ins. Every control of the
// process (the host serves one per page) shares the one client and the one device log-in;
// each is counted per control and lives while any control uses it:
//   - a control uses the client from StartNewp2p, or from the first P2P start or search that
//     finds it, until DeInitOCX (InitOCX) or its destruction; the last one to let go logs the
//     device out and releases the client, so that the next control makes a client afresh;
//   - a control uses the device log-in once one of its starts logged in (or joined the running
//     log-in) until ReleaseRec, DeInitOCX or its destruction; the last one logs out. A
//     control that never played over P2P (a direct-device page) changes nothing.
// The client holds one platform: a control joins it only when it gives the platform address
// and user the client was made for (compared in full, without an early exit; the copy kept for
// the comparison is wiped when the client goes). Another platform's control is refused at once
// and never rides on the client: its device log-in would go through that platform.
// The client holds one device log-in at a time. A start joins the running log-in only when it
// gives the same device id, user and password (compared in full, without an early exit; the
// copy kept for the comparison is wiped when the log-in ends); a start that gives anything
// else is refused while that log-in runs (the log-in failure), and never changes the client's
// device parameters under the other controls' plays.
// Controls are known by their window handles (ids): a status for a control that is gone is
// dropped, never delivered to freed memory.
//
// The client's own statuses (platform log-in and loss, device loss) are posted to every
// control that uses the client (the device loss to those whose plays rode on the log-in);
// a play's statuses go to the control that started the play. A client let go of may still
// report while its release runs: each client's context marks its generation, and a status of
// an earlier one is dropped (its platform log-in is not the next client's).
//
// Threads: any thread may use these; the sets are guarded by one mutex, released before any
// call into the P2P interface; the status callback signals the platform log-in event under
// it (that event's lock is taken inside it, never the other way round). Device log-ins run
// one at a time process-wide: a second start waits for the first log-in's outcome instead of
// replacing its session.
#pragma once

#include <atomic>
#include <functional>
#include <stop_token>

#include "lantra.h"

namespace plugra::p2p {

// The client handle and the log-in flags (the flags are set by the status callback).
std::atomic<p2p_handle_t*>& context();
std::atomic<bool>& platform_logged_in();
std::atomic<bool>& device_logged_in();
// The callback the control gives the client and its plays, and the context that marks the
// client's own statuses (posted to every control that uses the client): that of the client
// made next, which a client let go of no longer has.
p2p_status_cb status_callback();
void* client_context();
// The platform log-in event (reset, then waited for; false on time-out or stop).
void reset_platform_login();
bool wait_platform_login(std::stop_token stop, int ms);

// Why a control did not get the client.
enum class NoClient { none, other_platform };
// The client for `control`, which now counts as its user, when it was made for the platform
// that `given` names (its platform address and user). Null when there is no client, or when it
// is another platform's: `control` is then refused (and not a user); `why` says which.
p2p_handle_t* use_client(HWND control, const p2p_create_param_t& given, NoClient* why = nullptr);
// A client `control` made for the platform that `made_for` names: it becomes the process's
// client, with `control` as its user.
void set_client(p2p_handle_t* client, HWND control, const p2p_create_param_t& made_for);
bool uses_client(HWND control);
// Logs in to the device for `control` as `identity` (its device id, user and password) through
// `login` (0 on success), or joins the running log-in when that was made with the same
// identity. False when the log-in failed, the running log-in is another identity's, or `stop`
// ended the wait for another control's log-in.
bool device_login(std::stop_token stop, HWND control, const p2p_create_param_t& identity,
                  const std::function<int()>& login);
bool uses_device(HWND control);
// `control` lets go of the device log-in; the last user logs the device out.
void leave_device(HWND control);
// `control` lets go of the device and the client; the last user releases the client.
void leave_client(HWND control);
// The client reported the device's session lost: logged out once, unless a new log-in has
// begun since (GUI thread of a control that heard of it).
void finish_device_lost();

}  // namespace plugra::p2p
