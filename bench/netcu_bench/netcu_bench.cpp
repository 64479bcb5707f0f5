// netcu_bench: live D1 streams of the simulated device through the device access
// API into memory windows, against the batch decode floor of the same streams.
//
//   netcu_bench [--streams=N] [--seconds=S] [--mode=M]   (64 streams, 30 s, mode 0 by default)
//
// The simulator side runs in a child process, so that this process's CPU is the
// API's alone: the GStreamer RTSP test server serves a pre-encoded D1 clip
// (704x576, 2 Mbit/s, 25 fps, S + 6 s long, no B-frames, a key frame every 2 s)
// and N simulated devices, each with its media front, name it. This process logs
// in to each device and starts one preview (main stream, channel 0) into a 240x135
// memory window (one pane of 64 on a 1080p screen). It gives:
//   - the cores used (user + system CPU over wall time) over S seconds, measured
//     from one second after every stream showed its first picture;
//   - pictures shown against the frames the server sent (every frame of the clip:
//     each stream plays the whole clip), counted once every stream has played out;
//   - the pace shown: pictures per second per stream over the S seconds, against the
//     clip's 25 (--mode sets the play mode: 1 paced by the time stamps, 2 smooth play);
//   - late starts: time from NET_CU_START_PREVIEW to the first picture.
// Then the batch floor: N x `ffmpeg -threads 1 -i clip -f null -` (child processes,
// their CPU from wait4, four at a time), scaled to the clip's length: floor cores =
// CPU seconds / clip seconds. The ratio is API cores / floor cores; a second ratio
// takes ffmpeg's start-up (the least CPU of a one-picture run) out of the floor.
#include <fcntl.h>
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
#include "net_cu_login.h"
#include "sim_child.h"
#include "testing/test_clips.h"
#include "window/testing/recording_window.h"

namespace {

constexpr int kPaneW = 240, kPaneH = 135;

struct Stream {
    OnlineWait online;
    NET_CU_HANDLE device = 0, preview = 0;
    std::shared_ptr<window::RecordingWindow> window;
    double started = 0, first_picture = -1;  // wall clock
    std::atomic<int> failures{0};            // open failed or stream error
    static void on_stream(void* user, int code, int) {
        if (code == NET_CU_STREAM_OPEN_FAILED || code == NET_CU_STREAM_ERROR)
            ++static_cast<Stream*>(user)->failures;
    }
};

size_t shown(const std::vector<std::unique_ptr<Stream>>& streams) {
    size_t n = 0;
    for (auto& s : streams) n += s->window->picture_count();
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    int streams = 64;
    double seconds = 30;
    int mode = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--streams=", 10) == 0)
            streams = std::max(1, std::atoi(argv[i] + 10));
        else if (std::strncmp(argv[i], "--seconds=", 10) == 0)
            seconds = std::max(2, std::atoi(argv[i] + 10));
        else if (std::strncmp(argv[i], "--mode=", 7) == 0)
            mode = std::atoi(argv[i] + 7);
        else {
            std::fprintf(stderr, "usage: netcu_bench [--streams=N] [--seconds=S] [--mode=M]\n");
            return 2;
        }
    }
    std::printf(
        "netcu_bench: %d D1 streams, %.0f s, play mode %d, %u cores; load average at start %s\n",
        streams, seconds, mode, std::thread::hardware_concurrency(), bench::load_average().c_str());
    const int clip_seconds = int(seconds) + 6;
    const std::string clip = testclips::clip(
        "netcu_bench_" + std::to_string(clip_seconds) + "s/h264.mkv",
        "-f lavfi -i testsrc2=size=704x576:rate=25 -t " + std::to_string(clip_seconds) +
            " -pix_fmt yuv420p -c:v libx264 -preset veryfast -bf 0 -g 50 -b:v 2048k "
            "-maxrate 2048k -bufsize 2048k");
    const size_t sent = bench::clip_packets(clip);
    if (clip.empty() || sent == 0) {
        std::fprintf(stderr, "netcu_bench: cannot make the clip\n");
        return 1;
    }

    // The simulator child is forked before this process starts any thread.
    auto sim = std::make_unique<bench::SimulatorChild>(clip.substr(0, clip.rfind('/')), streams);
    const std::vector<uint16_t> ports = sim->ports();

    std::vector<std::unique_ptr<Stream>> all;
    NET_CU_INIT();
    for (size_t at = 0; at < ports.size() && int(all.size()) < streams; ++at) {
        auto s = std::make_unique<Stream>();
        if (!login_online(ports[at], &s->online, &s->device)) {
            std::fprintf(stderr, "netcu_bench: log-in %zu failed\n", all.size());
            break;
        }
        s->window = window::create<window::RecordingWindow>(window::Size{kPaneW, kPaneH}, 1);
        all.push_back(std::move(s));
    }
    if (int(all.size()) != streams) {
        std::fprintf(stderr, "netcu_bench: the simulator gave %zu of %d devices\n", all.size(),
                     streams);
        return 1;
    }

    // Live: start every preview, wait for every first picture, measure S seconds.
    for (auto& s : all) {
        _NET_CU_PREVIEW_INFO p{};
        p.Window = s->window->handle();
        p.StreamCallback = &Stream::on_stream;
        p.StreamUser = s.get();
        s->started = bench::wall_now();
        if (NET_CU_START_PREVIEW(s->device, &p, &s->preview) != 1)
            std::fprintf(stderr, "netcu_bench: NET_CU_START_PREVIEW refused\n");
        else if (mode != 0)
            NET_CU_SET_PLAY_MODE(s->preview, mode);
    }
    const double first_start = all.front()->started;
    int waiting = streams;
    while (waiting > 0 && bench::wall_now() < first_start + 30) {
        waiting = 0;
        for (auto& s : all) {
            if (s->first_picture < 0 && s->window->picture_count() > 0)
                s->first_picture = bench::wall_now();
            waiting += s->first_picture < 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double cpu0 = bench::process_cpu(), wall0 = bench::wall_now();
    const size_t shown0 = shown(all);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double cpu = bench::process_cpu() - cpu0, wall = bench::wall_now() - wall0;
    const size_t shown_measured = shown(all) - shown0;
    const bool all_playing = wall0 + wall < first_start + clip_seconds;

    // Every stream plays the clip out: wait until no picture comes for 2 s.
    size_t last = shown(all);
    for (double quiet_since = bench::wall_now(); bench::wall_now() < quiet_since + 2;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const size_t now = shown(all);
        if (now != last) quiet_since = bench::wall_now();
        last = now;
    }
    size_t delivered = 0, short_streams = 0, late = 0;
    int failures = 0;
    double worst_start = 0;
    std::vector<double> starts;
    for (auto& s : all) {
        NET_CU_STOP_PREVIEW(s->preview);
        NET_CU_LOGOUT(s->device);
        const size_t n = s->window->picture_count();
        s->window->close();
        delivered += n;
        short_streams += n < sent;
        failures += s->failures;
        const double start = s->first_picture < 0 ? -1 : s->first_picture - s->started;
        if (start < 0 || start > 1) ++late;
        worst_start = start < 0 ? 1e9 : std::max(worst_start, start);
        if (start >= 0) starts.push_back(start * 1000);
    }
    NET_CU_RELEASE();
    sim.reset();

    const double cores = cpu / wall;
    const bench::Spread st = bench::spread(starts);
    std::printf("live: %d streams into %dx%d windows, %.1f s measured\n", streams, kPaneW, kPaneH,
                wall);
    std::printf("  %.2f cores (process CPU / wall), %.1f streams per core\n", cores,
                streams / cores);
    std::printf(
        "  frames sent %zu (%zu per stream), pictures shown %zu: %zd dropped; %zu streams short; "
        "%d stream errors\n",
        sent * size_t(streams), sent, delivered, ssize_t(sent * size_t(streams) - delivered),
        short_streams, failures);
    std::printf("  pace shown: %.1f pictures per second per stream (the clip's 25)\n",
                double(shown_measured) / wall / streams);
    std::printf(
        "  start to first picture, ms: %.0f / %.0f / %.0f (min / median / max); "
        "%zu streams later than 1 s\n",
        st.min, st.median, st.max, late);
    if (!all_playing)
        std::printf(
            "  NOT ALL PLAYING: a stream ended inside the measured window (the starts "
            "took longer than the clip's 5 s margin)\n");

    // The batch floor: the same clip decoded by ffmpeg, one thread, once per stream.
    // A process's start-up (loading, probing, one picture) is in each run; the
    // floor without it is the decoding alone.
    bench::DecodeFloor df;
    if (!bench::decode_floor(clip, streams, &df)) {
        std::fprintf(stderr, "netcu_bench: ffmpeg failed\n");
        return 1;
    }
    const double floor_cpu = df.cpu, startup = df.startup;
    const double floor = floor_cpu / clip_seconds;
    const double bare = std::max(0.0, floor_cpu - startup * streams) / clip_seconds;
    std::printf(
        "floor: %d x ffmpeg -threads 1 of the %d s clip: %.1f s CPU, %.2f cores at 25 fps; "
        "without ffmpeg's start-up (%.3f s each) %.2f cores\n",
        streams, clip_seconds, floor_cpu, floor, startup, bare);
    std::printf("API / floor: %.2f (target <= 1.15); API / floor without start-up: %.2f\n",
                cores / floor, cores / bare);
    std::printf("load average at end %s\n", bench::load_average().c_str());
    return 0;
}
