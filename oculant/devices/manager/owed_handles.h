// Library handles taken out of their records whose closing call (a log-out, a talk's stop) was
// handed to a worker and has not run yet: owed. The worker's job pays its handle; the end,
// after the worker was stopped and dropped the jobs it had not started, pays the rest. Each
// handle's call runs once, whoever comes first.
//
// Any thread. The lock is inside and guards only the list: no call runs under it.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "NET_CU_API.h"

class OwedHandles {
public:
    using Call = std::function<int(NET_CU_HANDLE)>;

    // From now on h's call is owed (0 is never owed).
    void Owe(NET_CU_HANDLE h);
    // Runs call(h) when h is still owed, and owes it no more; false when it was paid already.
    bool Pay(NET_CU_HANDLE h, const Call& call);
    // Runs call for every handle still owed, in the order they were owed.
    void PayAll(const Call& call);

private:
    std::mutex lock_;
    std::vector<NET_CU_HANDLE> owed_;  // lock_
};
