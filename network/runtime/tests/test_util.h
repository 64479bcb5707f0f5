// Helpers shared by the runtime's tests.
#pragma once

#include <dirent.h>

#include <chrono>
#include <thread>

#include "base/testing/wait_until.h"

namespace testutil {

// Polls cond until it holds or the limit passes; gives whether it held.
template <typename F>
bool wait_for(F cond, std::chrono::milliseconds limit = base::testing::kWaitLimit) {
    return base::testing::wait_until(cond, limit);
}

// Threads of this process.
inline int task_count() {
    int n = 0;
    DIR* d = opendir("/proc/self/task");
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
    return n;
}

// The count once threads just joined have left the list: the kernel reaps a
// joined thread a moment after its joiner wakes.
inline int settled_task_count() {
    int n = task_count();
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const int m = task_count();
        if (m == n) return n;
        n = m;
    }
    return n;
}

}  // namespace testutil
