/*
 * Takes events from any thread into a fixed ring and hands them to the host's callbacks from one
 * thread. AddEventCall fills an entry and stamps it with a rising number; Run takes out the entry
 * with the lowest number and calls its callback with the mutex released. Forget clears a handle's
 * entries and waits on the same condition variable that Run signals after a delivery. An empty
 * ring means the queue is not running, so posts before Start or after Stop are ignored.
 */
#include "vx_event_queue.h"

#include "base/thread_count.h"

#include <cstring>

#include "vx_log.h"

namespace brisel {

void CVxEventQueue::Start() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (thread_.joinable()) return;
    ring_.assign(kSize, Entry());
    // The first post searches from (1023 + 1) % 1024, which is entry 0.
    write_ = kSize - 1;
    count_ = 0;
    thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
    stop_ = thread_.get_stop_token();
    thread_id_.store(thread_.get_id());
}

void CVxEventQueue::Stop() {
    std::jthread t;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!thread_.joinable()) return;
        // Moved out under the lock but joined without it, because Run must take the mutex again
        // before it can return. A second Stop finds no joinable thread and returns.
        t = std::move(thread_);
        t.request_stop();  // wakes the thread's wait, and Forget's with it
    }
    t.join();
    std::lock_guard<std::mutex> guard(mutex_);
    ring_.clear();
    count_ = 0;
    thread_id_.store(std::thread::id());
}

void CVxEventQueue::AddEventCall(ZoltEventCallback cb, int handle, int type, int data_type,
                                 const void* data, int len, void* user, int priority) {
    if (!cb) return;
    bool full = false;  // the ring held no room: said after the lock (the host's hook is a call)
    int full_write = 0, full_count = 0;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (ring_.empty()) return;
        int at = -1;
        // Starts at the entry after the last one written and wraps, so with write_ at 5 it tries 6
        // to 1023, then 0 to 5.
        for (int i = 1; i <= kSize; ++i) {
            int k = (write_ + i) % kSize;
            if (!ring_[size_t(k)].busy) {
                at = k;
                break;
            }
        }
        if (at < 0 && priority < 2) {
            full = true;
            full_write = write_;
            full_count = count_;
        } else {
            if (at < 0) {
                for (int k = 0; k < kSize; ++k)
                    if (ring_[size_t(k)].priority < priority) {
                        at = k;
                        break;
                    }
                if (at < 0) return;
                // The evicted event leaves the count here, so the increment below brings a full
                // ring back to 1024 and not to 1025.
                ring_[size_t(at)] = Entry();
                --count_;
            }
            Entry& e = ring_[size_t(at)];
            e.cb = cb;
            e.handle = handle;
            e.type = type;
            e.data_type = data_type;
            e.len = len;
            e.user = user;
            e.priority = priority;
            e.copy.clear();
            e.data = data;
            if (len > 0 && data) {
                const uint8_t* p = static_cast<const uint8_t*>(data);
                e.copy.assign(p, p + len);
                e.data = nullptr;
            }
            e.busy = true;
            e.order = next_order_++;
            write_ = at;
            ++count_;
        }
    }
    if (full) {
        vx_log_limited(&full_log_,
                       "!!!!!!!!! CVxConnect::AddEventCall:no mem:eType=%d lHandle=%d "
                       "s_iCurWriteEvent=%d s_iItemEventCount=%d ePriority:%d",
                       type, handle, full_write, full_count, priority);
        return;
    }
    cv_.notify_all();
}

void CVxEventQueue::Run(std::stop_token stop) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // A stop ends the deliveries at once: what is still queued is dropped (a stream of
        // events would otherwise keep the thread for ever).
        cv_.wait(lock, stop, [this] { return count_ > 0; });
        if (stop.stop_requested()) return;
        int pick = -1;
        // Age comes from the order number, not from the position: order 5 in entry 900 goes before
        // order 7 in entry 3.
        for (int k = 0; k < kSize; ++k)
            if (ring_[size_t(k)].busy &&
                (pick < 0 || ring_[size_t(k)].order < ring_[size_t(pick)].order))
                pick = k;
        // A count above zero with no busy entry would make the wait return at once for ever, so
        // the count is reset.
        if (pick < 0) {
            count_ = 0;
            continue;
        }
        Entry e = std::move(ring_[size_t(pick)]);
        ring_[size_t(pick)] = Entry();
        --count_;
        // Set before the mutex is released, so Forget finds the event either in the ring or here,
        // with no gap between.
        delivering_ = e.handle;
        lock.unlock();
        void* data = e.copy.empty() ? const_cast<void*>(e.data) : e.copy.data();
        {
            base::InCallback marked;  // a close from there waits for no other thread
            e.cb(e.handle, e.type, e.data_type, data, e.len, e.user);
        }
        lock.lock();
        delivering_ = 0;
        cv_.notify_all();
    }
}

void CVxEventQueue::Forget(int handle, int keep) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The delivery thread must not wait below: delivering_ is cleared only after the callback that
    // called Forget has returned.
    bool self = OnDeliveryThread();
    for (auto& e : ring_)
        if (e.busy && e.handle == handle && (self || e.type != keep)) {
            e = Entry();
            --count_;
        }
    if (self) return;
    cv_.wait(lock, [&] {
        // After a stop the kept events will not be delivered, so waiting for them would never end.
        if (stop_.stop_requested() || ring_.empty()) return true;
        if (delivering_ == handle) return false;
        for (auto& e : ring_)
            if (e.busy && e.handle == handle) return false;
        return true;
    });
}

int CVxEventQueue::Count() {
    std::lock_guard<std::mutex> guard(mutex_);
    return count_;
}

}  // namespace brisel
