// What the live-stream and playback objects share: a worker thread whose waits
// watch its stop token, the holder of the play control, the local recording asked
// for before the play control exists, and the caller's drawing object.
//
// Worker: lock_ guards thread_, stop_, woken_, running_, awaiting_, calling_ and closed_. The
// body owns its object while it runs: a callback the body makes may stop the object and drop
// every other reference to it (a stream stopped from its own stream callback), and the object
// is destroyed, on the worker's thread, only once the body has returned (an object destroyed
// while its body runs is counted by destroyed_while_running(), the tests' canary). A worker
// with nothing to do sleeps in WaitWork until Wake (work came) or the stop, never polling.
// Stop waits for the body to return, but never for the device: while the body is in a request
// to the device that only its time-out ends (AwaitDevice: a stream's address, an SDK open or
// close), Stop lets the thread go to netcu::threads(), where the body ends by itself after its
// request (the release waits for it). Stop also waits for a callback of the body under way on
// another thread (CallOut); once it has returned, no callback of the body comes any more.
// Called on the body's own thread (a stop from its own callback), or inside any other callback
// of the library (whose thread the body or a callback of it may be stopping), Stop waits for
// nothing: it closes the object to callbacks not yet begun and lets the thread go, and the body
// ends by itself at its next look at the stop (the release joins it).
// PlayHolder: lock_ guards the pointer; operations take a reference under it and call the
// play control without it, so a play control that the worker drops while an operation runs
// lives until that operation ends. LocalRecording: lock_ guards the kept recording and the
// running flag; taken before the holder's lock, never over a play control call.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "NET_CU_API.h"
#include "gdi/draw_video_dc.h"
#include "net_cu_log.h"
#include "net_cu_threads.h"
#include "vexel.h"

namespace netcu {

// Workers whose object was destroyed while their body still ran (each also logged as an
// error): none, as long as every body holds its object. The tests' canary: a missing hold
// shows here, not only as a crash in the freed object.
inline std::atomic<int>& destroyed_while_running() {
    static std::atomic<int> count{0};
    return count;
}

class Worker {
public:
    ~Worker() {
        if (RunningBody()) {
            ++destroyed_while_running();
            NETCU_LOG(kError, "an object was destroyed while its worker's body ran");
        }
        // The owner stops the worker first; one left running is asked to stop and let go,
        // not joined, so the library's release does not wait for it forever.
        threads().let_go(thread_);
    }
    // Runs body for the object `owner` names (the one this worker belongs to): the thread
    // holds the object from before the body to after it, so nothing the body does, nor a
    // caller dropping its references meanwhile, destroys the object under it. An object
    // already gone runs nothing. A worker is started once.
    void Start(std::weak_ptr<void> owner, std::function<void()> body) {
        // The body's first wait takes lock_, so it sees its own token.
        std::lock_guard<std::mutex> g(lock_);
        if (running_) NETCU_LOG(kError, "a worker was started again while its body ran");
        running_ = true;
        began_ = false;
        closed_ = false;  // its owner's Stop before the start closed nothing of this body
        thread_ = threads().start(
            [this, owner = std::move(owner), body = std::move(body)](std::stop_token) mutable {
                // Gone before its body began (stopped from a callback, which waits for no thread,
                // and released at once): nothing runs, nothing of it is touched.
                std::shared_ptr<void> self = owner.lock();
                if (!self) return;
                {
                    std::lock_guard<std::mutex> g(lock_);
                    began_ = true;
                }
                body();
                {
                    std::lock_guard<std::mutex> g(lock_);
                    running_ = false;
                }
                quiet_cv_.notify_all();
                body = nullptr;  // what the body holds goes before the object
                self.reset();    // the object's last reference may go here, on this thread
            });
        stop_ = thread_.get_stop_token();
    }
    // Returns once the body has returned or waits for the device, and no callback of it runs
    // on another thread (on the body's own thread, or inside a callback: at once).
    void Stop() {
        std::jthread t;
        bool waits_for_device;
        {
            std::unique_lock<std::mutex> g(lock_);
            thread_.request_stop();  // wakes WaitStop and WaitWork
            const std::thread::id me = std::this_thread::get_id();
            // Inside a callback this thread waits for no other: the body, or a callback of it
            // under way elsewhere, may be in a callback that stops what this one runs for.
            if (thread_.get_id() != me && !in_callback())
                quiet_cv_.wait(g, [&] {
                    return (!running_ || awaiting_) &&
                           std::all_of(calling_.begin(), calling_.end(),
                                       [&](std::thread::id c) { return c == me; });
                });
            closed_ = true;
            waits_for_device = running_;
            t = std::move(thread_);
        }
        if (waits_for_device)
            threads().let_go(t);  // inside a callback too: the body ends by itself
        else
            threads().join(t);  // its body has returned, or this is its thread
    }
    bool Stopping() {
        std::lock_guard<std::mutex> g(lock_);
        return stop_.stop_requested();
    }
    // Work came: wakes a WaitWork in progress, or makes the next one return at once.
    void Wake() {
        {
            std::lock_guard<std::mutex> g(lock_);
            woken_ = true;
        }
        cv_.notify_all();
    }
    // Waits up to ms for Wake or the stop; true when stopping.
    bool WaitWork(int ms) {
        std::unique_lock<std::mutex> g(lock_);
        std::stop_token stop = stop_;
        cv_.wait_for(g, stop, std::chrono::milliseconds(ms), [this] { return woken_; });
        woken_ = false;
        return stop.stop_requested();
    }
    // Waits up to ms (a Wake does not end it, nor wake the thread: it waits on a
    // condition of its own); true when stopping.
    bool WaitStop(int ms) {
        std::unique_lock<std::mutex> g(lock_);
        std::stop_token stop = stop_;
        timed_cv_.wait_for(g, stop, std::chrono::milliseconds(ms), [] { return false; });
        return stop.stop_requested();
    }
    // While one lives, the body waits for the device: a Stop meanwhile lets it go. The body
    // shows nothing in the caller's window then (no play control lives), and looks at
    // Stopping() once the request has returned.
    class AwaitingDevice {
    public:
        explicit AwaitingDevice(Worker& w) : worker_(w) {
            {
                std::lock_guard<std::mutex> g(worker_.lock_);
                worker_.awaiting_ = true;
            }
            worker_.quiet_cv_.notify_all();
        }
        ~AwaitingDevice() {
            std::lock_guard<std::mutex> g(worker_.lock_);
            worker_.awaiting_ = false;
        }
        AwaitingDevice(const AwaitingDevice&) = delete;
        AwaitingDevice& operator=(const AwaitingDevice&) = delete;

    private:
        Worker& worker_;
    };
    // Runs `request` (a call that may wait for the device) as AwaitingDevice; its result.
    template <class F>
    auto AwaitDevice(F&& request) {
        AwaitingDevice awaiting(*this);
        return request();
    }
    // Runs `call` (a callback of the caller) unless a Stop has returned; a Stop on another
    // thread waits until it has returned.
    template <class F>
    void CallOut(F&& call) {
        const std::thread::id me = std::this_thread::get_id();
        {
            std::lock_guard<std::mutex> g(lock_);
            if (closed_) return;
            calling_.push_back(me);
        }
        call();
        {
            std::lock_guard<std::mutex> g(lock_);
            calling_.erase(std::find(calling_.begin(), calling_.end(), me));
        }
        quiet_cv_.notify_all();
    }

private:
    bool RunningBody() {
        std::lock_guard<std::mutex> g(lock_);
        return began_ && running_;
    }

    std::mutex lock_;
    std::condition_variable_any cv_;        // WaitWork's: Wake and the stop
    std::condition_variable_any timed_cv_;  // WaitStop's: the stop alone
    std::condition_variable quiet_cv_;      // Stop's: the body's end, a request, a CallOut's end
    std::stop_token stop_;                  // lock_; the running thread's
    bool woken_ = false;                    // lock_; a Wake since the last WaitWork
    bool running_ = false;                  // lock_; from Start until the body has returned
    bool began_ = false;                    // lock_; the body began (its object was held)
    bool awaiting_ = false;                 // lock_; an AwaitingDevice lives
    std::vector<std::thread::id> calling_;  // lock_; threads in a CallOut, one entry a call
    bool closed_ = false;                   // lock_; a Stop has passed: no more callbacks
    std::jthread thread_;                   // lock_
};

class PlayHolder {
public:
    // A play control whose last reference closes and destroys it; none when it cannot be made.
    static std::shared_ptr<IQZCUPlayCtrl> Make(PlayCtrlEventCB cb, NET_CU_HANDLE owner) {
        IQZCUPlayCtrl* made = CreateCUPlayCtrl();
        if (!made) return nullptr;
        std::shared_ptr<IQZCUPlayCtrl> play(made, [](IQZCUPlayCtrl* p) {
            p->Close();
            DestroyCUPlayCtrl(p);
        });
        play->SetEventCallback(cb, reinterpret_cast<void*>(uintptr_t(owner)));
        return play;
    }
    std::shared_ptr<IQZCUPlayCtrl> Get() {
        std::lock_guard<std::mutex> g(lock_);
        return play_;
    }
    // The previous play control, closed by the caller's release unless an operation holds it.
    std::shared_ptr<IQZCUPlayCtrl> Set(std::shared_ptr<IQZCUPlayCtrl> play) {
        std::lock_guard<std::mutex> g(lock_);
        std::swap(play_, play);
        return play;
    }
    void SetSound(bool on) {
        if (auto p = Get()) p->SetAudioMuted(on ? 0 : 1);
    }
    bool IsSoundOpen() {
        auto p = Get();
        return p && p->IsAudioMuted() == 0;
    }
    void Snapshot(NET_CU_HWND window, const char* path) {
        if (auto p = Get(); p && path) p->Snapshot(window, path);
    }
    // The play control's result (0 started), or -1 without a play control.
    int StartRecord(const char* path, int first, int second) {
        auto p = Get();
        return p && path ? StartRecordOn(*p, path, first, second) : -1;
    }
    static int StartRecordOn(IQZCUPlayCtrl& play, const char* path, int first, int second) {
        // The play control takes a writable copy, whole: a longer path cut short would name
        // another file.
        std::vector<char> copy(path, path + strlen(path) + 1);
        return play.StartRecord(copy.data(), first, second, 1, nullptr);
    }
    void StopRecord() {
        if (auto p = Get()) p->StopRecord(nullptr);
    }
    bool IsRecording() {
        auto p = Get();
        return p && p->IsRecording(nullptr) != 0;
    }

private:
    std::mutex lock_;
    std::shared_ptr<IQZCUPlayCtrl> play_;  // lock_
};

// The caller's local recording of what a stream or playback shows. Asked for before the
// play control exists (a slow PLAY answer, a 4K start), it is kept and started by the
// worker right after it publishes the play control: the worker publishes before it looks,
// and both look under lock_, so exactly one of them starts it.
class LocalRecording {
public:
    explicit LocalRecording(PlayHolder& play) : play_(play) {}
    // The worker is about to start.
    void Running() {
        std::lock_guard<std::mutex> g(lock_);
        running_ = true;
    }
    // The worker's last step: true when a kept recording never got its play control (the
    // owner reports it closed without a file).
    bool Ended() {
        std::lock_guard<std::mutex> g(lock_);
        running_ = false;
        const bool dropped = kept_.has_value();
        kept_.reset();
        return dropped;
    }
    // True when the recording started, or will with the first picture; false without a
    // path, once the worker has ended, or when the play control cannot write the file.
    // *dropped: a recording kept before it was replaced (the owner reports it closed without
    // a file, as the play control reports every file it closes: each start gets its report).
    bool Start(const char* path, int first, int second, bool* dropped) {
        *dropped = false;
        if (!path || !*path) return false;
        {
            std::lock_guard<std::mutex> g(lock_);
            if (!play_.Get()) {
                if (!running_) return false;
                *dropped = kept_.has_value();
                kept_ = Kept{path, first, second};
                return true;
            }
        }
        return play_.StartRecord(path, first, second) == 0;
    }
    // The worker, right after publishing `play`. A start that fails is reported by the play
    // control as the recording closed.
    void Published(IQZCUPlayCtrl& play) {
        std::optional<Kept> kept;
        {
            std::lock_guard<std::mutex> g(lock_);
            kept.swap(kept_);
        }
        if (kept) PlayHolder::StartRecordOn(play, kept->path.c_str(), kept->first, kept->second);
    }
    // True when it dropped a recording kept for a play control that had not come: the owner
    // reports it closed without a file (a stop before the first picture got no report, and
    // the caller waited for one for good).
    bool Stop() {
        bool dropped;
        {
            std::lock_guard<std::mutex> g(lock_);
            dropped = kept_.has_value();
            kept_.reset();
        }
        play_.StopRecord();
        return dropped;
    }
    bool IsRecording() {
        {
            std::lock_guard<std::mutex> g(lock_);
            if (kept_) return true;
        }
        return play_.IsRecording();
    }

private:
    struct Kept {
        std::string path;
        int first = 0, second = 0;
    };
    PlayHolder& play_;
    std::mutex lock_;
    std::optional<Kept> kept_;  // lock_
    bool running_ = false;      // lock_; from the worker's start to its end
};

// The caller's drawing object (NET_CU_SET_DRAW_DC_OBJ), called once per picture.
using DrawHook = CDrawObjectSlot;

}  // namespace netcu
