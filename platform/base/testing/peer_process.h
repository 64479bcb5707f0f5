// Peer processes of a test (servers, simulators, the program under test, an X server): each
// dies with the test process, a crashed or killed one included, so that ctest never waits for
// the peers of a test that is gone (they hold its output pipes) and none keeps a port or a
// namespace busy for the next run.
//
// The child asks for SIGKILL when its parent goes (PR_SET_PDEATHSIG) before it runs the peer;
// the setting survives exec (not of a set-user-id program), and `ip netns exec` runs the
// program in the same process. The kernel sends it when the *thread* that started the child
// ends, so a peer is started on a thread that lives as long as the peer should: the test's
// own, never a short helper thread.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <string>
#include <vector>

extern char** environ;

namespace base::testing {

// In a child just forked from `parent`: dies with it. Only calls that are safe after fork.
// A change of the child's user or group clears the request: a child that changes them asks
// again afterwards.
inline void die_with_parent(pid_t parent) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(126);  // the parent went before the request took
}

struct PeerOutput {
    int out = -1;  // descriptor for the peer's standard output (-1: the test's own)
    int err = -1;  // for its standard error; -2: the same as its output
};

// Starts `argv` (a name without '/' is looked up in PATH) with `envp` (null: this process's
// environment); the child's pid, or -1.
inline pid_t start_peer(const std::vector<std::string>& argv, PeerOutput io = {},
                        const std::vector<std::string>* envp = nullptr) {
    if (argv.empty()) return -1;
    // Everything the child needs is made before the fork: it may only call what is safe there.
    std::vector<std::string> args = argv, env = envp ? *envp : std::vector<std::string>{};
    std::vector<char*> a, e;
    for (std::string& s : args) a.push_back(s.data());
    a.push_back(nullptr);
    for (std::string& s : env) e.push_back(s.data());
    e.push_back(nullptr);
    char** child_env = envp ? e.data() : environ;
    const bool path = argv[0].find('/') == std::string::npos;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) return pid < 0 ? -1 : pid;
    die_with_parent(parent);
    if (io.out >= 0) dup2(io.out, 1);
    if (io.err >= 0) dup2(io.err, 2);
    if (io.err == -2) dup2(1, 2);
    if (path)
        execvpe(a[0], a.data(), child_env);
    else
        execve(a[0], a.data(), child_env);
    _exit(127);
}

// Runs `argv` as a peer (start_peer) to its end, its standard output into *out when given
// (its standard error is the test's). The exit code, 128 + the signal that ended it, or -1
// when it could not be started.
inline int run_peer(const std::vector<std::string>& argv, std::string* out = nullptr,
                    const std::vector<std::string>* envp = nullptr) {
    int fds[2] = {-1, -1};
    if (out && pipe2(fds, O_CLOEXEC) != 0) return -1;
    const pid_t pid = start_peer(argv, {.out = fds[1]}, envp);
    if (out) {
        close(fds[1]);
        char buf[4096];
        for (ssize_t n; pid > 0 && (n = read(fds[0], buf, sizeof buf)) != 0;) {
            if (n > 0)
                out->append(buf, size_t(n));
            else if (errno != EINTR)
                break;
        }
        close(fds[0]);
    }
    if (pid < 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// What a command run through the shell as a peer (run_peer) printed on its standard output;
// what it printed before it failed when it did.
inline std::string shell_output(const std::string& command) {
    std::string out;
    run_peer({"/bin/sh", "-c", command}, &out);
    return out;
}

}  // namespace base::testing
