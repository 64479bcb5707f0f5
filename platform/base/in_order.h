// Reports of one object to its caller that two threads decide, told one at a time and in the
// order they were decided. An object whose events come on two loops (a data-transfer session's
// messages on one, its silence on the other; an upgrade's progress on one, its feed's failure on
// the timer's) decides each report under its lock and tells it with the lock released; told by
// the thread that decided it, a report of one loop reached the caller while the other loop's
// callback was under way, and after a report the object had decided later (a download's
// progress after its end, an upgrade's progress after its failure). Here each thread queues its
// reports, and the thread that is telling the queue already tells them after its own: the
// callbacks never overlap, none waits for another thread, and whatever comes after the last
// report in the order of decisions (an end, a failure) is never told before it.
//
// Not locked itself: `tell` is called under the owner's lock, which it releases around each
// call out (the owner's lock is named beside the member).
#pragma once

#include <deque>
#include <mutex>
#include <utility>

namespace base {

template <class T>
class InOrder {
public:
    // Under the owner's lock (held by `g` on entry and on return): queues `items` and, unless
    // a thread is telling the queue already, tells it. `call(item)` runs under the lock and
    // gives what to run without it (the caller's function with what it needs); `stopped()`,
    // under the lock, ends the telling and drops what is left (a stop made from a callback).
    template <class Items, class Call, class Stopped>
    void tell(std::unique_lock<std::mutex>& g, const Items& items, Call&& call, Stopped&& stopped) {
        queue_.insert(queue_.end(), items.begin(), items.end());
        if (telling_) return;  // that thread tells these after its own
        telling_ = true;
        while (!queue_.empty() && !stopped()) {
            T item = std::move(queue_.front());
            queue_.pop_front();
            auto out = call(item);
            g.unlock();
            out();
            g.lock();
        }
        queue_.clear();
        telling_ = false;
    }

private:
    std::deque<T> queue_;   // the owner's lock: decided, not told yet
    bool telling_ = false;  // the owner's lock: a thread tells queue_
};

}  // namespace base
