// onvif_bench: N simulated ONVIF devices logged in at once through the device
// access API, each streaming live video into a memory window for S seconds.
//
//   onvif_bench [--devices=N] [--seconds=S]      (32 devices, 60 s by default)
//
// Every device is an `onvifsim` process of its own on loopback (WS-Security
// required); its stream URI names the GStreamer RTSP test server (Digest, the
// device's credentials), which serves a pre-encoded CIF clip (352x288, 25 fps,
// 512 kbit/s, S + 20 s long). This process logs in to every device with
// NET_CU_LOGIN type 1 (all at once: each open runs on its device's own session
// thread), starts one preview per device into a 176x144 memory window and
// measures S seconds:
//   - the cores this process used (user + system CPU over wall time), and the
//     simulators' and the RTSP server's CPU over their whole life (wait4);
//   - resident memory before the log-ins, after the streams started and at the
//     end, and the peak (VmHWM);
//   - pictures shown per stream in the window (min / median / max) and per stream
//     in the last 5 s;
//   - losses: stream codes 203/204/208 and device code 3; a stream with no
//     picture in the last 5 s counts as lost.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "NET_CU_API.h"
#include "bench_common.h"
#include "rtsp_play_client.h"
#include "testing/test_clips.h"
#include "window/testing/recording_window.h"

namespace {

constexpr int kPaneW = 176, kPaneH = 144;
constexpr const char* kPassword = "s3cret";  // the RTSP test server's

// An onvifsim process; its port read from its first line.
struct Sim {
    pid_t pid = -1;
    int port = 0;
};

Sim start_sim(const std::string& program, const std::string& uri) {
    Sim sim;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return sim;
    std::fflush(stdout);
    sim.pid = fork();
    if (sim.pid == 0) {
        dup2(fds[1], 1);
        execl(program.c_str(), program.c_str(), "--host", "127.0.0.1", "--port", "0", "--auth",
              "--password", kPassword, "--stream", uri.c_str(), "--stream", uri.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string line;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    close(fds[0]);
    // "onvifsim: device service http://127.0.0.1:<port>/onvif/device_service"
    size_t colon = line.rfind(':');
    if (colon != std::string::npos) sim.port = std::atoi(line.c_str() + colon + 1);
    return sim;
}

double stop_child(pid_t pid) {
    if (pid <= 0) return -1;
    kill(pid, SIGTERM);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return -1;
    return bench::cpu_seconds(usage);
}

long status_kib(const char* key) {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long value = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, key, std::strlen(key)) == 0)
            value = std::atol(line + std::strlen(key));
    std::fclose(f);
    return value;
}

struct Device {
    NET_CU_HANDLE handle = 0, preview = 0;
    std::shared_ptr<window::RecordingWindow> window;
    std::atomic<int> online{0}, lost{0}, refused{0};
    std::atomic<int> open_failed{0}, closed{0}, errors{0};
    double login_at = 0;
    std::atomic<double> online_at{0};
    size_t pictures_at_mark = 0;

    static void on_event(int code, void* user) {
        auto* d = static_cast<Device*>(user);
        if (code == NET_CU_EVENT_LOGGED_IN) {
            if (d->online++ == 0) d->online_at = bench::wall_now();
        }
        if (code == NET_CU_EVENT_CONNECTION_LOST) ++d->lost;
        if (code == NET_CU_EVENT_LOGIN_REFUSED) ++d->refused;
    }
    static void on_stream(void* user, int code, int) {
        auto* d = static_cast<Device*>(user);
        if (code == NET_CU_STREAM_OPEN_FAILED) ++d->open_failed;
        if (code == NET_CU_STREAM_CLOSED) ++d->closed;
        if (code == NET_CU_STREAM_ERROR) ++d->errors;
    }
};

std::string own_folder() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    std::string p(path, size_t(n));
    return p.substr(0, p.rfind('/'));
}

}  // namespace

int main(int argc, char** argv) {
    int devices = 32;
    double seconds = 60;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--devices=", 10) == 0)
            devices = std::max(1, std::atoi(argv[i] + 10));
        else if (std::strncmp(argv[i], "--seconds=", 10) == 0)
            seconds = std::max(5, std::atoi(argv[i] + 10));
        else {
            std::fprintf(stderr, "usage: onvif_bench [--devices=N] [--seconds=S]\n");
            return 2;
        }
    }
    std::printf("onvif_bench: %d ONVIF devices, %.0f s, %u cores; load average at start %s\n",
                devices, seconds, std::thread::hardware_concurrency(),
                bench::load_average().c_str());
    const int clip_seconds = int(seconds) + 20;
    const std::string clip = testclips::clip(
        "onvif_bench_" + std::to_string(clip_seconds) + "s/h264.mkv",
        "-f lavfi -i testsrc2=size=352x288:rate=25 -t " + std::to_string(clip_seconds) +
            " -pix_fmt yuv420p -c:v libx264 -preset veryfast -bf 0 -g 50 -b:v 512k "
            "-maxrate 512k -bufsize 512k");
    if (clip.empty()) {
        std::fprintf(stderr, "onvif_bench: cannot make the clip\n");
        return 1;
    }

    // The peers are forked before this process starts any thread.
    auto server = std::make_unique<rtsp_play::Server>(clip.substr(0, clip.rfind('/')), "digest");
    if (server->port <= 0) {
        std::fprintf(stderr, "onvif_bench: the RTSP test server did not start\n");
        return 1;
    }
    const std::string uri = "rtsp://127.0.0.1:" + std::to_string(server->port) + "/h264";
    const std::string program = own_folder() + "/onvifsim";
    std::vector<Sim> sims;
    for (int i = 0; i < devices; ++i) {
        sims.push_back(start_sim(program, uri));
        if (sims.back().port <= 0) {
            std::fprintf(stderr, "onvif_bench: onvifsim %d did not start (%s)\n", i,
                         program.c_str());
            for (Sim& s : sims) stop_child(s.pid);
            return 1;
        }
    }

    const long rss_before = status_kib("VmRSS:");
    NET_CU_INIT();
    std::vector<std::unique_ptr<Device>> all;
    const double login_start = bench::wall_now();
    for (const Sim& sim : sims) {
        auto d = std::make_unique<Device>();
        _NET_CU_LOGIN_INFO info{};
        info.ProtocolType = 1;
        std::strcpy(info.Address, "127.0.0.1");
        info.Port = uint16_t(sim.port);
        std::strcpy(info.UserName, "admin");
        std::strcpy(info.Password, kPassword);
        info.TimeoutS = 5;
        info.User = d.get();
        info.EventCallback = &Device::on_event;
        d->login_at = bench::wall_now();
        if (NET_CU_LOGIN(&info, &d->handle) != 1)
            std::fprintf(stderr, "onvif_bench: NET_CU_LOGIN refused\n");
        all.push_back(std::move(d));
    }
    const double login_returned = bench::wall_now() - login_start;
    int waiting = devices;
    while (waiting > 0 && bench::wall_now() < login_start + 30) {
        waiting = 0;
        for (auto& d : all) waiting += d->online.load() == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::vector<double> opens;
    for (auto& d : all)
        if (d->online_at > 0) opens.push_back((d->online_at - d->login_at) * 1000);

    for (auto& d : all) {
        d->window = window::create<window::RecordingWindow>(window::Size{kPaneW, kPaneH}, 1);
        _NET_CU_PREVIEW_INFO p{};
        p.Window = d->window->handle();
        p.StreamCallback = &Device::on_stream;
        p.StreamUser = d.get();
        if (NET_CU_START_PREVIEW(d->handle, &p, &d->preview) != 1)
            std::fprintf(stderr, "onvif_bench: NET_CU_START_PREVIEW refused\n");
    }
    const double first_start = bench::wall_now();
    int dark = devices;
    while (dark > 0 && bench::wall_now() < first_start + 30) {
        dark = 0;
        for (auto& d : all) dark += d->window->picture_count() == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double all_playing = bench::wall_now() - first_start;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long rss_streaming = status_kib("VmRSS:");

    std::vector<size_t> at_start;
    for (auto& d : all) at_start.push_back(d->window->picture_count());
    const double cpu0 = bench::process_cpu(), wall0 = bench::wall_now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds - 5));
    for (auto& d : all) d->pictures_at_mark = d->window->picture_count();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double cpu = bench::process_cpu() - cpu0, wall = bench::wall_now() - wall0;
    const long rss_end = status_kib("VmRSS:"), rss_peak = status_kib("VmHWM:");

    std::vector<double> shown, last5;
    int lost_streams = 0, offline = 0, lost = 0, refused = 0, failed = 0, closed = 0, errors = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        Device& d = *all[i];
        const size_t now = d.window->picture_count();
        shown.push_back(double(now - at_start[i]));
        last5.push_back(double(now - d.pictures_at_mark));
        lost_streams += now == d.pictures_at_mark || d.closed || d.errors || d.open_failed;
        offline += d.online == 0;
        lost += d.lost;
        refused += d.refused;
        failed += d.open_failed;
        closed += d.closed;
        errors += d.errors;
    }
    for (auto& d : all) {
        NET_CU_STOP_PREVIEW(d->preview);
        NET_CU_LOGOUT(d->handle);
        d->window->close();
    }
    NET_CU_RELEASE();
    double sims_cpu = 0;
    for (Sim& s : sims) sims_cpu += std::max(0.0, stop_child(s.pid));
    const pid_t server_pid = server->pid;
    server->pid = -1;
    const double server_cpu = stop_child(server_pid);

    const bench::Spread open = bench::spread(opens), all_shown = bench::spread(shown),
                        tail = bench::spread(last5);
    std::printf(
        "log-in: %d NET_CU_LOGIN calls returned in %.1f ms; open to 101 per device, ms: "
        "%.0f / %.0f / %.0f (min / median / max); %d never online\n",
        devices, login_returned * 1000, open.min, open.median, open.max, offline);
    std::printf("streams: every window showed a picture %.2f s after the first start\n",
                all_playing);
    std::printf("live: %d streams into %dx%d windows, %.1f s measured\n", devices, kPaneW, kPaneH,
                wall);
    std::printf("  this process: %.2f cores (CPU / wall), %.1f streams per core\n", cpu / wall,
                devices / (cpu / wall));
    std::printf("  simulators: %.1f CPU s in all; RTSP test server: %.1f CPU s (whole run)\n",
                sims_cpu, server_cpu);
    std::printf(
        "  memory (resident, MiB): %.1f before log-in, %.1f streaming, %.1f at the end, "
        "peak %.1f\n",
        rss_before / 1024.0, rss_streaming / 1024.0, rss_end / 1024.0, rss_peak / 1024.0);
    std::printf(
        "  pictures per stream: %.0f / %.0f / %.0f (min / median / max) in the window; "
        "last 5 s: %.0f / %.0f / %.0f\n",
        all_shown.min, all_shown.median, all_shown.max, tail.min, tail.median, tail.max);
    std::printf(
        "  losses: %d streams lost; codes 203: %d, 204: %d, 208: %d; device code 3: %d, "
        "104: %d\n",
        lost_streams, failed, closed, errors, lost, refused);
    std::printf("onvif_bench: load average at end %s\n", bench::load_average().c_str());
    return lost_streams || offline ? 1 : 0;
}
