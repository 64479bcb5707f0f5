// The prioritised event queue through which every session reports to its caller, and
// the one thread that delivers it.
//
// A ring of 1024 entries. When it is full, an event of priority below 2 is dropped (and
// logged); one of priority 2 or more takes the lowest-numbered entry that is free or
// holds an event of lower priority. Events are delivered in posting order, one at a time,
// on the delivery thread, never under the queue's mutex. A positive length makes the
// queue keep its own copy of the data.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "base/log_limit.h"
#include "brisel.h"

namespace brisel {

class CVxEventQueue {
public:
    static constexpr int kSize = 1024;

    void Start();
    // Stops and joins the thread (after the delivery under way; no other is begun), then drops
    // every queued event.
    void Stop();
    void AddEventCall(ZoltEventCallback cb, int handle, int type, int data_type, const void* data,
                      int len, void* user, int priority);
    // Drops the queued events of `handle` except those of type `keep`, then waits until
    // no event of the handle is queued or being delivered. Called from the delivery thread
    // itself it drops them all and does not wait.
    void Forget(int handle, int keep = -1);
    // Number of events waiting (tests).
    int Count();
    bool OnDeliveryThread() const { return std::this_thread::get_id() == thread_id_.load(); }

private:
    struct Entry {
        ZoltEventCallback cb = nullptr;
        int handle = 0;
        int type = 0;
        int data_type = 0;
        const void* data = nullptr;  // the caller's pointer when len <= 0
        std::vector<uint8_t> copy;   // the private copy when len > 0
        int len = 0;
        void* user = nullptr;
        bool busy = false;
        int priority = 0;
        uint64_t order = 0;  // posting order: delivery takes the oldest first
    };
    void Run(std::stop_token stop);

    std::mutex mutex_;
    base::LogLimit full_log_;  // a device that pushes faster than the host takes fills the ring
    std::condition_variable_any cv_;  // signalled on post, on stop, after a delivery
    std::vector<Entry> ring_;         // guarded by mutex_
    int write_ = kSize - 1;           // guarded by mutex_; the entry written last
    int count_ = 0;                   // guarded by mutex_
    uint64_t next_order_ = 0;         // guarded by mutex_
    int delivering_ = 0;              // guarded by mutex_; handle being delivered, 0 none
    std::stop_token stop_;            // guarded by mutex_; the delivery thread's
    std::jthread thread_;             // guarded by mutex_; started and stopped by Start/Stop
    // Written under mutex_ by Start and Stop, read without it by any thread (a close from a
    // frame function while the cleanup stops the queue).
    std::atomic<std::thread::id> thread_id_{};
};

}  // namespace brisel
