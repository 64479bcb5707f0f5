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
//
// A program of the suite that a test starts (the operator program, the player, the browser
// control's host, the simulators) is asked to end as a user or the system asks (SIGTERM,
// `stop_peer`) and must then end cleanly: exit code 0 and no sanitizer report on its error
// output (`unclean_end`). Its error output passes through an `ErrorTap` (or a file the test
// reads), which passes it on and keeps what a judgement needs.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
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

// The first line of a program's error output that holds a sanitizer's report (the thread,
// address and leak sanitizers', undefined behaviour's "runtime error"), "" when none does.
inline std::string sanitizer_report(std::string_view errors) {
    for (const char* mark :
         {"ThreadSanitizer", "AddressSanitizer", "LeakSanitizer", "runtime error"}) {
        const size_t at = errors.find(mark);
        if (at == std::string_view::npos) continue;
        const size_t from = errors.rfind('\n', at), to = errors.find('\n', at);
        return std::string(
            errors.substr(from == std::string_view::npos ? 0 : from + 1,
                          to == std::string_view::npos ? std::string_view::npos : to - from - 1));
    }
    return {};
}

// What is wrong with how a program ended (its status as run_peer gives it, what it wrote on its
// error output): "" when it exited with `expected` and printed no sanitizer report.
inline std::string unclean_end(int status, std::string_view errors, int expected = 0) {
    std::string why;
    if (status != expected)
        why = status < 0     ? "it did not end in time"
              : status > 128 ? "it was ended by signal " + std::to_string(status - 128)
                             : "it exited with " + std::to_string(status);
    if (const std::string report = sanitizer_report(errors); !report.empty())
        why += (why.empty() ? "" : "; ") + std::string("a sanitizer reported: ") + report;
    return why;
}

// Asks a peer to end (SIGTERM) and waits for it; one that is still there after `limit` is
// killed. Its exit code, 128 + the signal that ended it, or -1 when it had to be killed.
inline int stop_peer(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    if (pid <= 0) return -1;
    kill(pid, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (r < 0 && errno != EINTR) return -1;
        if (std::chrono::steady_clock::now() >= until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return -1;
}

// A peer's error output (or its output and errors together): given to the peer as `fd()`, read
// on a thread of its own that passes every byte on to the test's error output as it comes, and
// keeps the text (its first 1 MiB) and the first sanitizer report line, however long the
// output. `text()` and `report()` wait for the output's end (every writer closed it) for at
// most the time given: a grandchild that kept the descriptor does not hold the test.
class ErrorTap {
public:
    ErrorTap() {
        if (pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
    }
    ErrorTap(const ErrorTap&) = delete;
    ErrorTap& operator=(const ErrorTap&) = delete;
    ~ErrorTap() {
        finish(std::chrono::seconds(5));
        if (reader_.joinable()) reader_.join();
        if (fds_[0] >= 0) close(fds_[0]);
        if (fds_[1] >= 0) close(fds_[1]);
    }

    // For PeerOutput: the write end the peer gets.
    int fd() const { return fds_[1]; }
    // Once the peer is started: the test's copy of the write end is closed and the reading
    // begins.
    void started() {
        if (fds_[1] >= 0) close(fds_[1]);
        fds_[1] = -1;
        if (fds_[0] >= 0 && !reader_.joinable()) reader_ = std::thread([this] { read_all(); });
    }
    // The text up to the end (or the time given), and its first report line.
    std::string text(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        finish(limit);
        std::lock_guard<std::mutex> g(m_);
        return text_;
    }
    std::string report(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        finish(limit);
        std::lock_guard<std::mutex> g(m_);
        return report_;
    }
    // Whether the output came to hold `what` within the time; false at once when it ended
    // without it (a peer that says when it is ready).
    bool wait_for(const std::string& what, std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            {
                std::lock_guard<std::mutex> g(m_);
                if (text_.find(what) != std::string::npos) return true;
                if (ended_ || !reader_.joinable()) return false;
            }
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

private:
    void finish(std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (reader_.joinable() && !ended_ && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        stop_ = true;
    }
    void read_all() {
        std::string line;
        char buf[4096];
        for (;;) {
            pollfd p{fds_[0], POLLIN, 0};
            const int r = poll(&p, 1, 100);
            if (r < 0 && errno != EINTR) break;
            if (r <= 0) {
                if (stop_) break;
                continue;
            }
            const ssize_t n = read(fds_[0], buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            [[maybe_unused]] const ssize_t shown = write(2, buf, size_t(n));
            std::lock_guard<std::mutex> g(m_);
            if (text_.size() < (1u << 20)) text_.append(buf, size_t(n));
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] != '\n') {
                    if (line.size() < 4096) line += buf[i];
                    continue;
                }
                if (report_.empty()) report_ = sanitizer_report(line);
                line.clear();
            }
        }
        std::lock_guard<std::mutex> g(m_);
        if (report_.empty()) report_ = sanitizer_report(line);
        ended_ = true;
    }

    int fds_[2] = {-1, -1};
    std::thread reader_;
    std::atomic<bool> stop_{false}, ended_{false};
    std::mutex m_;
    std::string text_, report_;  // m_
};

// Asks a peer whose error output goes through `errors` to end (stop_peer) and judges how it
// ended (unclean_end): "" when cleanly.
inline std::string stop_and_judge(pid_t pid, ErrorTap& errors,
                                  std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const int status = stop_peer(pid, limit);  // first: the output ends with the peer
    return unclean_end(status, errors.text());
}

// What a command run through the shell as a peer (run_peer) printed on its standard output;
// what it printed before it failed when it did.
inline std::string shell_output(const std::string& command) {
    std::string out;
    run_peer({"/bin/sh", "-c", command}, &out);
    return out;
}

}  // namespace base::testing
