// demo_bench: one live pane of the demo camera in the operator program's
// live view, against the batch decode floor of the same stream, and what a
// pane costs whose stream is gone.
//
//   demo_bench [--seconds=S] [--rounds=R] [--split=N]   (10 s, 3 rounds, the grid's first
//                                                       layout of 4 panes)
//
// Run it through ./run, which gives it an X server of its own (Xvfb 1920x1080).
// The stream is the demo camera's: testsrc 640x360, 25 fps, x264 veryfast, a
// key frame every second, no B-frames (as scripts/run makes it), served by the
// GStreamer RTSP test server behind one simulated device, in a child process
// forked before any thread, so this process's CPU is the program's alone. This
// process is the program's live view (CVideoMngDlg on the whole screen, in its
// first layout of four panes, or the layout of N); one pane plays the demo
// camera's first channel.
//
// Rounds alternate: the program's cores over S s with the pane playing, then
// `ffmpeg -threads 1 -i clip -f null -` of the clip (its CPU per second of
// stream is the floor), R times; ratios are min / median / max over rounds.
// Before the rounds: the idle program (grid shown, no pane open). After: the
// RTSP server ends, the pane loses its stream and waits to reopen; its cores
// over S s against the idle program's.
#include <sys/resource.h>

#include <QScreen>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "NET_CU_API.h"
#include "bench_common.h"
#include "live_view_rig.h"
#include "sim_child.h"
#include "testing/test_clips.h"
#include "video_mng_dlg.h"

namespace {

double cores_over(double seconds) {
    const double cpu0 = bench::process_cpu(), wall0 = bench::wall_now();
    bench::spin(seconds);
    return (bench::process_cpu() - cpu0) / (bench::wall_now() - wall0);
}

}  // namespace

int main(int argc, char** argv) {
    // Line by line, so that a profiler started on "first picture" finds the pane playing.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int seconds = 10, rounds = 3, split = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--seconds=", 10) == 0)
            seconds = std::max(2, std::atoi(argv[i] + 10));
        else if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::clamp(std::atoi(argv[i] + 9), 1, 20);
        else if (std::strncmp(argv[i], "--split=", 8) == 0)
            split = std::clamp(std::atoi(argv[i] + 8), 1, 64);
        else {
            std::fprintf(stderr, "usage: demo_bench [--seconds=S] [--rounds=R] [--split=N]\n");
            return 2;
        }
    }
    std::printf(
        "demo_bench: one pane of the demo camera, %d s x %d rounds; load average at start %s\n",
        seconds, rounds, bench::load_average().c_str());
    // Long enough for every round and its floor run, with a margin for the start.
    const int clip_seconds = rounds * (seconds + 4) + 20;
    const std::string clip = testclips::clip(
        "demo_bench_" + std::to_string(clip_seconds) + "s/h264.mkv",
        "-f lavfi -i testsrc=size=640x360:rate=25 -t " + std::to_string(clip_seconds) +
            " -preset veryfast -pix_fmt yuv420p -c:v libx264 -g 25 -bf 0");
    if (clip.empty()) {
        std::fprintf(stderr, "demo_bench: cannot make the clip\n");
        return 1;
    }
    auto sim = std::make_unique<bench::SimulatorChild>(clip.substr(0, clip.rfind('/')), 1);
    if (sim->ports().size() != 1) {
        std::fprintf(stderr, "demo_bench: the simulator did not start\n");
        return 1;
    }

    const auto app = bench::start_program("demo_bench");
    int result = 0;
    {
        CLocalDeviceObjMgr mgr;
        bench::StateWindow states(mgr);
        g_hDevTreeWnd = states.handle();
        bench::add_sim_device(mgr, 1, sim->ports()[0], 1);
        if (!bench::spin_until([&] { return states.online == 1; }, 60)) {
            std::fprintf(stderr, "demo_bench: the device did not come online\n");
            g_hDevTreeWnd = nullptr;
            mgr.LogoutAllDevices();
            NET_CU_RELEASE();
            return 1;
        }
        auto view = std::make_unique<liveview::CVideoMngDlg>(mgr, "", nullptr);
        view->widget()->setGeometry(app->primaryScreen()->geometry());
        view->widget()->show();
        CPreviewGrid& grid = view->grid();
        if (split) grid.ChangeSplit(split, 0);
        liveview::CVideoWnd& video = view->pane_window(grid.GetPane(0)->slot).video();
        bench::PaintCounter counter(video.widget(), std::dynamic_pointer_cast<ui::WidgetWindow>(
                                                        window::lookup(video.handle())));
        bench::spin(1);
        const double idle = cores_over(seconds);

        grid.OpenVideo(0, 1, 101);
        const double opened = bench::wall_now();
        if (!bench::spin_until([&] { return counter.painted > 0; }, 30)) {
            std::fprintf(stderr, "demo_bench: no picture within 30 s\n");
            result = 1;
        }
        std::printf("  first picture %.0f ms after the pane opened; pane %dx%d\n",
                    (counter.first - opened) * 1000, video.widget()->width(),
                    video.widget()->height());
        bench::spin(1);
        std::vector<double> pane, floor, bare, ratio, ratio_bare;
        size_t painted = 0;
        double wall = 0;
        for (int r = 0; r < rounds && result == 0; ++r) {
            const size_t painted0 = counter.painted;
            const double wall0 = bench::wall_now();
            const double cores = cores_over(seconds);
            painted += counter.painted - painted0;
            wall += bench::wall_now() - wall0;
            bench::DecodeFloor df;
            if (!bench::decode_floor(clip, 1, &df)) {
                std::fprintf(stderr, "demo_bench: ffmpeg failed\n");
                result = 1;
                break;
            }
            const double f = df.cpu / clip_seconds;
            const double b = std::max(0.0, df.cpu - df.startup) / clip_seconds;
            pane.push_back(cores);
            floor.push_back(f);
            bare.push_back(b);
            ratio.push_back(cores / f);
            ratio_bare.push_back(cores / b);
            std::printf(
                "  round %d: pane %.4f cores, floor %.4f cores (%.4f without ffmpeg's start-up of "
                "%.3f s), pane / floor %.2f (%.2f)\n",
                r + 1, cores, f, b, df.startup, cores / f, cores / b);
        }
        const bool playing = grid.GetPane(0)->state == kVideoStarted;

        // The stream goes: the pane loses it and waits to open it again.
        sim->StopRtsp();
        const bool lost =
            bench::spin_until([&] { return grid.GetPane(0)->state != kVideoStarted; }, 60);
        bench::spin(1);
        const double without = cores_over(seconds);

        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        view.reset();
        g_hDevTreeWnd = nullptr;
        mgr.LogoutAllDevices();

        auto line = [](const char* what, const std::vector<double>& v, const char* fmt) {
            const bench::Spread s = bench::spread(v);
            std::printf("%s", what);
            std::printf(fmt, s.min, s.median, s.max);
            std::printf("\n");
        };
        std::printf("idle program (grid shown, no pane open): %.4f cores\n", idle);
        line("one live pane, cores: ", pane, "%.4f / %.4f / %.4f");
        line("floor (ffmpeg -threads 1), cores: ", floor, "%.4f / %.4f / %.4f");
        line("floor without ffmpeg's start-up, cores: ", bare, "%.4f / %.4f / %.4f");
        line("pane / floor (target <= 1.5): ", ratio, "%.2f / %.2f / %.2f");
        line("pane / floor without start-up: ", ratio_bare, "%.2f / %.2f / %.2f");
        std::printf("pictures painted %zu in %.1f s (%.1f a second)%s\n", painted, wall,
                    wall > 0 ? double(painted) / wall : 0.0,
                    playing ? "" : "; THE PANE STOPPED PLAYING DURING THE ROUNDS");
        std::printf("pane without a stream: %.4f cores (%+.4f against idle)%s\n", without,
                    without - idle, lost ? "" : "; THE PANE STILL PLAYS");
        std::printf("peak resident memory %.1f MiB\n", double(usage.ru_maxrss) / 1024);
    }
    NET_CU_RELEASE();
    sim.reset();
    std::printf("load average at end %s\n", bench::load_average().c_str());
    return result;
}
