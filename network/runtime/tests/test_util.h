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

}  // namespace testutil
