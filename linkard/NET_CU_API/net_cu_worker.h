// What the live-stream and playback objects share: a worker thread whose waits
// watch its stop token, the holder of the play control, the local recording asked
// for before the play control exists, and the caller's drawing object.
//
// Worker: lock_ guards thread_, stop_ and woken_; Stop joins the thread (called on it, the
// thread is held by netcu::threads() until it ends). The body owns its object while it runs: a
// callback the body makes may stop the object and drop every other reference to it (a stream
// stopped from its own stream callback), and the object is destroyed, on the worker's thread,
// only once the body has returned (an object destroyed while its body runs is counted by
// destroyed_while_running(), the tests' canary). A worker with nothing to do sleeps in WaitWork
// until Wake (work came) or the stop, never polling. PlayHolder: lock_ guards the pointer;
// operations take a reference under it and call the play control without it, so a play control that
// the worker drops while an operation runs lives until that operation ends. LocalRecording: lock_
// guards the kept recording and the running flag; taken before the holder's lock, never over a play
// control call.
#pragma once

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
        if (running_) {
            ++destroyed_while_running();
            NETCU_LOG(kError, "an object was destroyed while its worker's body ran");
        }
        // The owner stops the worker first; one left running is asked to stop and held, not
        // joined, so the library's release does not wait for it forever.
        thread_.request_stop();
        threads().keep(std::move(thread_));
    }
    // Runs body for the object `owner` names (the one this worker belongs to): the thread
    // holds the object from before the body to after it, so nothing the body does, nor a
    // caller dropping its references meanwhile, destroys the object under it. An object
    // already gone runs nothing.
    void Start(std::weak_ptr<void> owner, std::function<void()> body) {
        // The body's first wait takes lock_, so it sees its own token.
        std::lock_guard<std::mutex> g(lock_);
        running_ = true;
        thread_ = std::jthread([this, owner = std::move(owner), body = std::move(body)]() mutable {
            std::shared_ptr<void> self = owner.lock();
            if (!self) return;  // gone before its body began (counted by ~Worker)
            body();
            running_ = false;
            body = nullptr;  // what the body holds goes before the object
            self.reset();    // the object's last reference may go here, on this thread
        });
        stop_ = thread_.get_stop_token();
    }
    void Stop() {
        std::jthread t;
        {
            std::lock_guard<std::mutex> g(lock_);
            thread_.request_stop();  // wakes WaitStop
            t = std::move(thread_);
        }
        threads().stop(t);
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

private:
    std::mutex lock_;
    std::condition_variable_any cv_;        // WaitWork's: Wake and the stop
    std::condition_variable_any timed_cv_;  // WaitStop's: the stop alone
    std::stop_token stop_;                  // lock_; the running thread's
    bool woken_ = false;                    // lock_; a Wake since the last WaitWork
    std::jthread thread_;                   // lock_
    std::atomic<bool> running_{false};      // from Start until the body has returned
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
        char copy[260] = {};
        strncpy(copy, path, sizeof copy - 1);
        return play.StartRecord(copy, first, second, 1, nullptr);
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
    bool Start(const char* path, int first, int second) {
        if (!path || !*path) return false;
        {
            std::lock_guard<std::mutex> g(lock_);
            if (!play_.Get()) {
                if (!running_) return false;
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
    void Stop() {
        {
            std::lock_guard<std::mutex> g(lock_);
            kept_.reset();
        }
        play_.StopRecord();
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
