// Helpers the benchmarks share: clocks, child processes timed with wait4, the
// load average and min / median / max over rounds.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

// The value of a "--name=value" argument, or the fallback.
inline std::string arg(int argc, char** argv, const char* name, const char* fallback) {
    const size_t n = std::strlen(name);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], name, n) == 0 && argv[i][n] == '=') return argv[i] + n + 1;
    return fallback;
}

inline double cpu_seconds(const rusage& r) {
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// User + system CPU of this process (children not included).
inline double process_cpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return cpu_seconds(u);
}

inline double wall_now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Starts argv as a child process, its standard output on /dev/null (the
// children's chatter would mix with the figures); its pid, or -1.
inline pid_t spawn_child(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 1);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Waits for a child of spawn_child; its CPU seconds, or -1 when it failed.
inline double wait_child(pid_t pid) {
    if (pid < 0) return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return cpu_seconds(usage);
}

inline double run_child(const std::vector<std::string>& args) {
    return wait_child(spawn_child(args));
}

// "a b c" of the load average, for the start and end lines of a run.
inline std::string load_average() {
    double load[3] = {};
    if (getloadavg(load, 3) != 3) return "unknown";
    char s[64];
    std::snprintf(s, sizeof s, "%.2f %.2f %.2f", load[0], load[1], load[2]);
    return s;
}

struct Spread {
    double min = 0, median = 0, max = 0;
};

inline Spread spread(std::vector<double> v) {
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

// The batch decode floor of `streams` copies of a clip: CPU seconds of
// `ffmpeg -threads 1 -i clip -f null -` once per stream (child processes,
// four at a time), and the least CPU of a one-picture run (ffmpeg's start-up:
// loading, probing, one picture). False when ffmpeg failed.
struct DecodeFloor {
    double cpu = 0;      // all runs together
    double startup = 0;  // of one process
};
inline bool decode_floor(const std::string& clip, int streams, DecodeFloor* out) {
    const std::vector<std::string> ffmpeg = {
        "ffmpeg", "-nostdin", "-loglevel", "error", "-threads", "1", "-i", clip, "-f", "null", "-"};
    out->cpu = 0;
    for (int i = 0; i < streams; i += 4) {
        std::vector<pid_t> batch;
        for (int k = i; k < std::min(streams, i + 4); ++k) batch.push_back(spawn_child(ffmpeg));
        bool ok = true;
        for (pid_t pid : batch) {
            const double t = wait_child(pid);
            ok = ok && t >= 0;
            out->cpu += t;
        }
        if (!ok) return false;
    }
    std::vector<std::string> one = ffmpeg;
    one.insert(one.end() - 3, {"-frames:v", "1"});
    out->startup = 1e9;
    for (int i = 0; i < 4; ++i) out->startup = std::min(out->startup, run_child(one));
    return out->startup >= 0;
}

}  // namespace bench
