// Helpers shared by the runtime's tests.
#pragma once

#include <dirent.h>

#include <chrono>
#include <thread>

namespace testutil {

// Polls cond until it holds or the limit passes; gives whether it held.
template <typename F>
bool wait_for(F cond, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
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
