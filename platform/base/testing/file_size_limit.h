// A write cut short midway, as a full disk cuts it, for tests of files that must be saved
// whole: the call runs in a child process whose files may not grow past `bytes`
// (RLIMIT_FSIZE). The write that passes the limit fails with EFBIG (SIGXFSZ is ignored, so
// the writer sees the error instead of being killed); what it wrote before stays on disk.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "base/testing/peer_process.h"

namespace base::testing {

// 1 when the call returned true in the child, 0 when it returned false, -1 when the child
// could not run it or did not end normally.
template <class F>
int with_file_size_limit(rlim_t bytes, F&& call) {
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        die_with_parent(parent);
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, bytes};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
        _exit(call() ? 1 : 0);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) return -1;
    return WEXITSTATUS(status);
}

}  // namespace base::testing
