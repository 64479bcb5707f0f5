// The control's live play over the P2P interface: the interface calls it makes (a table, so
// tests can stand in for the client), the platform and device log-in the play workers share,
// and the status records carried in the control's messages. Internal to the control.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include "lantra.h"
#include "plugra_ctrl.h"
#include "plugra_dispatch.h"
#include "p2p_calls.h"
#include "plugra_p2p.h"

namespace plugra {

// A status record as the started-play message (WM_USER+106) carries it in its lParam;
// packed 0 carries no record.
intptr_t pack_status(const StatusRecord& r);
bool unpack_status(intptr_t packed, StatusRecord* out);
// Hands `call` to the control behind `owner` on its GUI thread (any thread); false when the
// handle names no control.
bool on_control(HWND owner, std::function<void(CPlugraCtrl&)> call);
// Hands what a worker started (a play, an opened stream) to the control behind `owner` on its
// GUI thread (any thread): `keep` runs there and takes it (true) or gives it back (false, a
// main window replaced since). What is not taken is ended by `end`: given back, and also when
// the control is gone before `keep` could run (a page that left while its play started; the
// queued hand-over is dropped with the window). `end` then runs on the thread that lets go of
// the hand-over: the GUI thread, or the caller's when nothing could be queued.
void hand_over(HWND owner, std::function<bool(CPlugraCtrl&)> keep, std::function<void()> end);
// The best stream of an offer (offered[i]: stream i).
int best_quality(const uint8_t offered[3]);

// The live starts of a control (play members, the remote search), each from its member call
// to its one outcome event: a status of its window (0 or -1), its worker's failure, or the
// live start time running out (TimeOut). GUI thread; a start's worker keeps its phase.
class LiveStarts {
public:
    enum Phase { kPlatform = 0, kDevice = 1, kStarting = 2 };
    using Clock = std::chrono::steady_clock;
    struct Start {
        uint64_t id = 0;
        HWND window = nullptr;  // where its play shows; null for a search
        std::shared_ptr<std::atomic<int>> phase;
        std::optional<Clock::time_point> deadline;  // set once its start export is called
    };
    // A new start into `window`; a pending start into the same window is replaced (the page
    // started again there) and gets no outcome.
    Start Begin(HWND window);
    // The start's export is about to be called: its live start time runs from now.
    void Arm(uint64_t id, std::chrono::milliseconds limit);
    // True when the start was pending; it is not any more.
    bool End(uint64_t id);
    // The pending start into `window`, 0 for none.
    uint64_t Find(HWND window) const;
    // Whether a start still logs in: its worker reports a failed log-in itself.
    bool LoggingIn() const;
    std::optional<Clock::time_point> NextDeadline() const;
    // The armed starts whose time ran out, no longer pending; their windows' late statuses
    // are not outcomes (TimedOut) until a new start there.
    std::vector<Start> TakeExpired(Clock::time_point now);
    bool TimedOut(HWND window) const;
    size_t Pending() const { return starts_.size(); }
    void Clear();

private:
    std::vector<Start> starts_;
    std::vector<HWND> timed_out_;
    uint64_t next_ = 1;
};

// A play worker's copy of the control's create record: its device password is wiped when the
// copy goes or is replaced, whichever way the worker ends (a start that needs no log-in, or
// finds no client to log in to, never reaches live_login's wipe). Copied, never moved: a
// moved-from short text would keep its bytes.
struct WorkerCreate : p2p_create_param_t {
    WorkerCreate() = default;
    WorkerCreate(const p2p_create_param_t& c) : p2p_create_param_t(c) {}  // implicit: a copy
    WorkerCreate(const WorkerCreate&) = default;
    WorkerCreate& operator=(const WorkerCreate& other);
    ~WorkerCreate();
};

// The platform and device log-in before a P2P play (P2P type 2), for the control `owner`:
// waits for the platform log-in (at most wait_ms), uses the process's client when it was made
// for the create record's platform (p2p::use_client), then logs in to the device with the
// create record's device id, user and password, or joins the running log-in made with the
// same three (p2p::device_login). False when the play must not go on: `fail` got the status
// to report (platform_fail, at once when the client is another platform's; or -4 when the
// device refused or another identity's log-in runs), unless the worker was asked to stop.
// `phase` (when given) follows the log-in. The create record's password is wiped.
bool live_login(std::stop_token stop, int wait_ms, p2p_create_param_t& create, int channel,
                int platform_fail, const std::function<void(int)>& fail, HWND owner,
                std::atomic<int>* phase);

}  // namespace plugra
