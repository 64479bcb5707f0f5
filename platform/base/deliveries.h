// The calls of one object into its caller's functions that are under way, for a close that must
// not return while one runs on another thread and must not wait for one on its own (a close
// made from inside the caller's function). Each thread keeps the objects it is delivering for
// (nested ones once each), so a close knows its own deliveries however the others interleave:
// a single "last thread that delivered" was overwritten by any delivery that began later, and a
// close that had just delivered an event itself then took every frame under way on a loop for
// its own and returned while the frame was still in the caller's function (or waited for ever
// for itself once another thread had delivered meanwhile).
//
// Not locked itself: `begin`, `end` and `others_done` are called under the owner's lock (the
// lock named beside the member), and the owner's waiter is woken under it after `end`.
#pragma once

#include <algorithm>
#include <vector>

namespace base {

class Deliveries {
public:
    Deliveries() = default;
    Deliveries(const Deliveries&) = delete;
    Deliveries& operator=(const Deliveries&) = delete;

    // Before the call out, under the owner's lock.
    void begin() {
        ++count_;
        mine().push_back(this);
    }
    // After the call out returned, under the owner's lock.
    void end() {
        --count_;
        auto& m = mine();
        m.erase(std::find(m.rbegin(), m.rend(), this).base() - 1);
    }
    // Under the owner's lock: no delivery runs but the calling thread's own.
    bool others_done() const { return count_ == std::count(mine().begin(), mine().end(), this); }

private:
    static std::vector<const Deliveries*>& mine() {
        thread_local std::vector<const Deliveries*> m;
        return m;
    }
    long count_ = 0;
};

}  // namespace base
