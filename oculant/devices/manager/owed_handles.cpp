/*
 * Whichever thread takes a handle's entry out of the list under the lock makes its closing call,
 * after the lock is released.
 */
#include "owed_handles.h"

#include <algorithm>

void OwedHandles::Owe(NET_CU_HANDLE h) {
    if (h == 0) return;
    std::lock_guard<std::mutex> g(lock_);
    owed_.push_back(h);
}

bool OwedHandles::Pay(NET_CU_HANDLE h, const Call& call) {
    {
        std::lock_guard<std::mutex> g(lock_);
        auto it = std::find(owed_.begin(), owed_.end(), h);
        if (it == owed_.end()) return false;
        owed_.erase(it);
    }
    call(h);
    return true;
}

void OwedHandles::PayAll(const Call& call) {
    std::vector<NET_CU_HANDLE> owed;
    {
        std::lock_guard<std::mutex> g(lock_);
        // The swap empties the list in one step, so a concurrent Pay finds nothing left to call.
        owed.swap(owed_);
    }
    for (NET_CU_HANDLE h : owed) call(h);
}
