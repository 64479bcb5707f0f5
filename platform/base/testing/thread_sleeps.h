// Whether a thread of this process sleeps now (its state in /proc is S), for tests that wait
// until a thread has begun to wait (in a join, on a condition) before they let it go on.
#pragma once

#include <sys/types.h>

#include <fstream>
#include <iterator>
#include <string>

namespace base::testing {

// True while thread `tid` of this process sleeps (state S).
inline bool thread_sleeps(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S';
}

}  // namespace base::testing
