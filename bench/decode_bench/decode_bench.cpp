// Pictures per second and CPU per picture of one decoder channel (no
// display), against `ffmpeg -threads N -i clip -f null -` on the same clip,
// and how many 720p and D1 streams one core keeps at 25 fps.
//
//   decode_bench [--seconds=60] [google benchmark flags]
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "codec/av_video.h"
#include "marvid.h"
#include "testing/test_clips.h"

namespace {

double g_seconds = 60;

struct Result {
    double wall_s = 0, cpu_s = 0;
    size_t pictures = 0;
};
std::map<std::string, Result> g_results;

double cpu_now() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

double wall_now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

double children_cpu() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A camera-like stream: no B-frames, a key frame every 2 s.
std::string clip(int w, int h, double seconds) {
    char name[96], args[256];
    std::snprintf(name, sizeof name, "bench_%dx%d_%.0fs.h264", w, h, seconds);
    std::snprintf(args, sizeof args,
                  "-f lavfi -i testsrc2=size=%dx%d:rate=25 -t %.0f -pix_fmt yuv420p -c:v libx264 "
                  "-preset veryfast -bf 0 -g 50 -b:v %dk",
                  w, h, seconds,
                  w >= 1920   ? 4096
                  : w >= 1280 ? 2048
                              : 1024);
    return testclips::clip(name, args);
}

int count_picture(void*, ST_FF_PICTURE_INFO*, BYTE* [3], int[3], void* user) {
    ++*static_cast<size_t*>(user);
    return 0;
}

void channel_decode(benchmark::State& state, int w, int h, const char* key) {
    auto path = clip(w, h, g_seconds);
    auto units = testclips::video_units(path);
    if (units.empty()) {
        state.SkipWithError("no clip");
        return;
    }
    Result r;
    for (auto _ : state) {
        size_t pictures = 0;
        void* ch = FFOpenChannelEx(FF_OUTPUT_YUV, count_picture, &pictures);
        const double c0 = cpu_now(), w0 = wall_now();
        uint16_t n = 0;
        for (auto& u : units) {
            ST_FF_VIDEO_FRAME f{
                n,           FF_DECODER_H264, u.key ? 1u : 2u,         uint64_t(n) * 40000,
                uint32_t(w), uint32_t(h),     uint32_t(u.data.size()), u.data.data()};
            ++n;
            FFInputDataEx(ch, &f);
        }
        r.cpu_s = cpu_now() - c0;
        r.wall_s = wall_now() - w0;
        r.pictures = pictures;
        FFCloseChannel(ch);
    }
    state.counters["pictures_per_s"] = double(r.pictures) / r.wall_s;
    state.counters["cpu_ms_per_picture"] = r.cpu_s * 1000 / double(r.pictures);
    state.counters["streams_at_25fps_per_core"] = double(r.pictures) / r.cpu_s / 25;
    g_results[key] = r;
}

void ffmpeg_tool(benchmark::State& state, int w, int h, int threads, const char* key) {
    auto path = clip(w, h, g_seconds);
    Result r;
    for (auto _ : state) {
        std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -threads " +
                          std::to_string(threads) + " -i '" + path + "' -f null -";
        const double c0 = children_cpu(), w0 = wall_now();
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        r.wall_s = wall_now() - w0;
        r.cpu_s = children_cpu() - c0;
        r.pictures = size_t(g_seconds * 25);
    }
    state.counters["pictures_per_s"] = double(r.pictures) / r.wall_s;
    state.counters["cpu_ms_per_picture"] = r.cpu_s * 1000 / double(r.pictures);
    g_results[key] = r;
}

}  // namespace

BENCHMARK_CAPTURE(channel_decode, channel_1080p, 1920, 1080, "channel_1080p")
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(ffmpeg_tool, ffmpeg_threads_1_1080p, 1920, 1080, 1, "ffmpeg_1080p")
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(ffmpeg_tool, ffmpeg_channel_threads_1080p, 1920, 1080, codec::kDecodeThreads,
                  "ffmpeg_channel_threads_1080p")
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(channel_decode, channel_720p, 1280, 720, "channel_720p")
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(channel_decode, channel_D1, 704, 576, "channel_D1")
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--seconds=", 10) == 0) g_seconds = std::atof(argv[i] + 10);
    FFInit();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    auto have = [](const char* k) { return g_results.count(k) && g_results[k].pictures; };
    if (have("channel_1080p") && have("ffmpeg_1080p")) {
        const auto& c = g_results["channel_1080p"];
        const auto& f = g_results["ffmpeg_1080p"];
        std::printf(
            "\n1080p H.264, %.0f s: channel %.2f s wall / %.2f s CPU, ffmpeg -threads 1 %.2f s "
            "wall / %.2f s CPU: channel decode time is %.1f%% of ffmpeg's (target <= 110%%)\n",
            g_seconds, c.wall_s, c.cpu_s, f.wall_s, f.cpu_s, 100 * c.cpu_s / f.cpu_s);
    }
    for (const char* k : {"channel_720p", "channel_D1"})
        if (have(k))
            std::printf("%s: one core sustains %.1f streams at 25 fps\n", k,
                        double(g_results[k].pictures) / g_results[k].cpu_s / 25);
    return 0;
}
