// Tests of calls that must not hang: a release or stop made from a callback, which would
// wait for good for the thread it runs on (through another thread that joins it).
//
// Such a hang cannot be undone from the test: the hung threads are never joined, and the
// test's tear-down (or the process's end) would wait for them until the run's time-out. So
// the test fails at once, saying which step never returned, and the process ends there,
// with the peers it started (a peer left running would hold the test's output open).
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "base/testing/wait_until.h"

namespace base::testing {

inline void kill_children() {
    DIR* proc = opendir("/proc");
    if (!proc) return;
    while (dirent* e = readdir(proc)) {
        const pid_t pid = pid_t(atoi(e->d_name));
        if (pid <= 0) continue;
        std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        const size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (sscanf(text.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == getpid())
            kill(pid, SIGKILL);
    }
    closedir(proc);
}

// Fails the test and ends the process at once, with the peers it started: for a fault after
// which the code under test would go on in freed memory or wait for good.
[[noreturn]] inline void fail_and_end(const std::string& why) {
    ADD_FAILURE() << why << "; the process ends here";
    fflush(stdout);
    fflush(stderr);
    kill_children();
    _exit(1);
}

template <class F>
void returns_or_end(F&& returned, const std::string& what,
                    std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
    if (wait_until(returned, limit)) return;
    fail_and_end(what + " did not return within " + std::to_string(limit.count()) +
                 " ms: a thread waits for itself");
}

}  // namespace base::testing
