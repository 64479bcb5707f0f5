// rtsp_bench: CPU to receive and assemble a live 1080p H.264 stream over interleaved
// TCP, the product's receive path (the client session on its loop threads, with the
// H.264 framer in its data callback) against `ffmpeg -rtsp_transport tcp -i URL -c copy
// -f null -` on the same stream from the same server.
//
// Both sides run as processes of their own (this program re-started with --receive,
// and the ffmpeg tool). Each tells the bench its first frame on a pipe (ffmpeg through
// -progress); the bench samples each child's CPU time (its threads' on-CPU ns from
// /proc) every 20 ms, so that a side's start-up (loading, connecting, set-up, probing: up to
// its first frame) is counted apart from its steady state (the stream from 1 s after
// the first frame to 2 s before the clip's end, as CPU per second of wall time).
// Sides alternate over the rounds; the closing lines give each side's figures and the
// ratios as min / median / max.
//
//   rtsp_bench [--rounds=N]         RTSP_BENCH_SECONDS sets the clip's length (60 s)
//
// The stream plays in real time, so each run lasts as long as the clip. The clip is
// encoded on first run and kept beside the build's bin folder.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench_common.h"
#include "rtsp_play_client.h"
#include "rtsp_session.h"
#include "testing/test_clips.h"

namespace {

using namespace rtsp_play;

int seconds() {
    const char* s = getenv("RTSP_BENCH_SECONDS");
    return s && atoi(s) > 0 ? atoi(s) : 60;
}

std::string self_path() {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    return n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string();
}

// The folder holding the clip h264.mkv (made on first use); empty on failure.
std::string clip_dir() {
    const std::string path = testclips::clip(
        "rtsp_bench_" + std::to_string(seconds()) + "s/h264.mkv",
        "-f lavfi -i testsrc2=size=1920x1080:rate=25 -t " + std::to_string(seconds()) +
            " -pix_fmt yuv420p -c:v libx264 -preset ultrafast -g 50 -bf 0 -b:v 4M");
    return path.empty() ? path : path.substr(0, path.rfind('/'));
}

// Each child's pipe to the bench.
constexpr int kNotifyFd = 3;

// The receiving side, in the child: the client session with the framer in its data
// callback, until the clip's frames are in. Exit status 0, or 3 with frames missing.
struct SessionSink {
    int notify_fd = -1;  // told "first" at the first frame
    std::mutex m;
    std::condition_variable cv;
    frm_ctx* framer = _frm_init();
    size_t frames = 0, bytes = 0;  // guarded by m
    size_t expected = 0;
    ~SessionSink() { _frm_fin(framer); }
    static void on_data(void* user, const rtp_packet* pkt, const rtp_stream_info*, int) {
        if (!pkt) return;
        auto* k = static_cast<SessionSink*>(user);
        frm_t* frame = nullptr;
        if (h264_frm_fill(k->framer, pkt->data, pkt->length, &frame, false) == 1) {
            uint32_t total = 0;
            frame->frm_get(frame, &total);
            frame->frm_unref(frame);
            std::lock_guard<std::mutex> lock(k->m);
            if (k->frames == 0 && k->notify_fd >= 0 && write(k->notify_fd, "first\n", 6) < 0) {
                close(k->notify_fd);
                k->notify_fd = -1;
            }
            ++k->frames;
            k->bytes += total;
            // The waiting thread is woken once, when the clip is in.
            if (k->frames + 1 == k->expected) k->cv.notify_all();
        }
    }
};

int receive(const char* url) {
    const size_t expected = static_cast<size_t>(25 * seconds());
    // Looked at before the session opens descriptors of its own.
    const bool notify = fcntl(kNotifyFd, F_GETFD) >= 0;
    rtsp_session_mgr_init(1);
    SessionSink sink;
    sink.expected = expected;
    if (notify) sink.notify_fd = kNotifyFd;
    rtsp_session* s = rtsp_session_new();
    s->user = &sink;
    s->data_cb = SessionSink::on_data;
    if (rtsp_session_open(s, url, RTSP_TRANSPORT_TCP, nullptr, nullptr) != 0) {
        rtsp_session_destroy(s);
        return 2;
    }
    rtsp_session_play(s, 0, 0);
    size_t frames;
    {
        std::unique_lock<std::mutex> lock(sink.m);
        sink.cv.wait_for(lock, std::chrono::seconds(seconds() + 30),
                         [&] { return sink.frames + 1 >= expected; });
        frames = sink.frames;
    }
    rtsp_session_destroy(s);
    return frames + 1 >= expected ? 0 : 3;
}

using bench::spread;
using bench::Spread;

// CPU seconds of a child so far, the on-CPU time of its threads in ns from
// /proc/PID/task/*/schedstat (clock ticks would be too coarse for a stream that
// costs a few ms a second); -1 when unreadable. *ended when it has exited (a
// zombie, for wait4 to reap with its whole figures).
double proc_cpu(pid_t pid, bool* ended) {
    *ended = true;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE* f = std::fopen(path, "r");
    if (!f) return -1;
    char buf[1024];
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    const char* p = std::strrchr(buf, ')');
    if (!p || p[1] == '\0') return -1;
    *ended = p[2] == 'Z';
    std::snprintf(path, sizeof path, "/proc/%d/task", static_cast<int>(pid));
    DIR* dir = opendir(path);
    if (!dir) return -1;
    unsigned long long ns = 0;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const std::string stat = std::string(path) + "/" + e->d_name + "/schedstat";
        if (FILE* t = std::fopen(stat.c_str(), "r")) {
            unsigned long long v = 0;
            if (std::fscanf(t, "%llu", &v) == 1) ns += v;
            std::fclose(t);
        }
    }
    closedir(dir);
    return double(ns) / 1e9;
}

struct Sample {
    double wall, cpu;
};

struct SideRun {
    bool ok = false;
    double total = 0;     // CPU seconds of the whole process (wait4)
    double startup = 0;   // CPU seconds up to the first frame
    double first_at = 0;  // wall seconds from the start to the first frame
    double steady = 0;    // cores (CPU seconds per second) in the steady window
};

// CPU at wall time t, interpolated between the samples around it.
double cpu_at(const std::vector<Sample>& v, double t) {
    for (size_t i = 1; i < v.size(); ++i) {
        if (v[i].wall < t) continue;
        const double span = v[i].wall - v[i - 1].wall;
        const double k = span > 0 ? (t - v[i - 1].wall) / span : 1;
        return v[i - 1].cpu + k * (v[i].cpu - v[i - 1].cpu);
    }
    return v.empty() ? 0 : v.back().cpu;
}

// Runs one side with a pipe on fd 3; `progress`: the pipe carries ffmpeg's
// -progress blocks ("frame=N"), else one line "first".
SideRun run_side(const std::vector<std::string>& args, bool progress) {
    SideRun r;
    int fds[2];
    if (pipe(fds) != 0) return r;
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::fflush(stdout);
    const double start = bench::wall_now();
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 1);
        if (fds[1] != kNotifyFd) {
            dup2(fds[1], kNotifyFd);
            close(fds[1]);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return r;
    }
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    std::vector<Sample> samples;
    std::string line;
    bool first = false, open_pipe = true;
    for (;;) {
        pollfd pfd{fds[0], POLLIN, 0};
        const int ready = poll(&pfd, open_pipe ? 1 : 0, 20);
        const double now = bench::wall_now() - start;
        bool ended = false;
        const double cpu = proc_cpu(pid, &ended);
        if (ended) break;
        if (cpu >= 0) samples.push_back({now, cpu});
        if (ready > 0 && open_pipe) {
            char buf[512];
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) open_pipe = false;
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] != '\n') {
                    line += buf[i];
                    continue;
                }
                const bool seen = progress
                                      ? line.rfind("frame=", 0) == 0 && atoi(line.c_str() + 6) > 0
                                      : line == "first";
                if (seen && !first && cpu >= 0) {
                    first = true;
                    r.first_at = now;
                    r.startup = cpu;
                }
                line.clear();
            }
        }
    }
    close(fds[0]);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        !first)
        return r;
    r.total = bench::cpu_seconds(usage);
    const double from = r.first_at + 1.0, to = r.first_at + seconds() - 2.0;
    if (to <= from) return r;
    r.steady = (cpu_at(samples, to) - cpu_at(samples, from)) / (to - from);
    r.ok = true;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--receive=", 10) == 0) return receive(argv[i] + 10);
        if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
            rounds = std::max(1, std::atoi(argv[i] + 9));
        } else {
            std::fprintf(stderr, "usage: rtsp_bench [--rounds=N]\n");
            return 2;
        }
    }
    const std::string dir = clip_dir();
    if (dir.empty()) {
        std::fprintf(stderr, "rtsp_bench: cannot make the clip\n");
        return 1;
    }
    Server server(dir, "none");
    if (server.port <= 0) {
        std::fprintf(stderr, "rtsp_bench: no RTSP server\n");
        return 1;
    }
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(server.port) + "/h264";
    const std::vector<std::string> ours = {self_path(), "--receive=" + url};
    const std::vector<std::string> ffmpeg = {
        "ffmpeg", "-nostdin", "-loglevel", "error",  "-rtsp_transport",
        "tcp",    "-i",       url,         "-c",     "copy",
        "-f",     "null",     "-progress", "pipe:3", "-stats_period",
        "0.5",    "-"};
    std::printf(
        "rtsp_bench: %d s 1080p H.264 (4 Mbit/s) over interleaved TCP, %d rounds; "
        "load average %s\n",
        seconds(), rounds, bench::load_average().c_str());
    std::vector<double> steady[2], startup[2], total[2], first_at[2], steady_ratio, total_ratio;
    const char* const names[2] = {"client session", "ffmpeg"};
    for (int r = 0; r < rounds; ++r) {
        SideRun run[2];
        for (int k = 0; k < 2; ++k) {
            const int side = (k + r) % 2;  // a different side starts each round
            run[side] = run_side(side == 0 ? ours : ffmpeg, side == 1);
        }
        for (int side = 0; side < 2; ++side) {
            if (!run[side].ok) {
                std::fprintf(stderr, "rtsp_bench: round %d: %s failed\n", r, names[side]);
                return 1;
            }
            steady[side].push_back(run[side].steady);
            startup[side].push_back(run[side].startup);
            total[side].push_back(run[side].total);
            first_at[side].push_back(run[side].first_at);
            std::printf(
                "  round %d %-14s: start-up %.3f s CPU (first frame at %.2f s), steady %.4f "
                "cores, whole run %.3f s CPU\n",
                r, names[side], run[side].startup, run[side].first_at, run[side].steady,
                run[side].total);
        }
        steady_ratio.push_back(run[0].steady / run[1].steady);
        total_ratio.push_back(run[0].total / run[1].total);
    }
    std::printf("min / median / max over %d rounds:\n", rounds);
    for (int side = 0; side < 2; ++side) {
        const Spread a = spread(startup[side]), b = spread(steady[side]), c = spread(total[side]),
                     d = spread(first_at[side]);
        std::printf(
            "  %-14s start-up %.3f / %.3f / %.3f s CPU (first frame at %.2f / %.2f / %.2f s); "
            "steady %.4f / %.4f / %.4f cores; whole run %.3f / %.3f / %.3f s CPU\n",
            names[side], a.min, a.median, a.max, d.min, d.median, d.max, b.min, b.median, b.max,
            c.min, c.median, c.max);
    }
    const Spread q = spread(steady_ratio), w = spread(total_ratio);
    std::printf("client session / ffmpeg, steady state: %.2f / %.2f / %.2f\n", q.min, q.median,
                q.max);
    std::printf("client session / ffmpeg, whole run (start-up included): %.2f / %.2f / %.2f\n",
                w.min, w.median, w.max);
    std::printf("load average at end %s\n", bench::load_average().c_str());
    return 0;
}
