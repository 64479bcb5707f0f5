// grid_bench: the operator program's live-view grid on an X server, every pane
// showing a live stream of a simulated device, against the batch decode floor
// of the same streams.
//
//   grid_bench [--panes=N] [--seconds=S] [--size=d1|1080p] [--rounds=R]   (64, 60 s, d1, 1)
//   grid_bench --stopped [--panes=N] [--seconds=S]
//
// With --stopped it measures what panes cost whose streams have ended: the
// program's cores over S s with the grid shown and no pane open (idle), then
// the panes open and play, the RTSP server behind the devices ends (every
// stream ends and none opens again, the panes try again with their growing
// delay), and the cores over S s once no pane plays any more.
//
// Run it through ./run, which gives it an X server of its own (Xvfb 1920x1080).
// The simulator side runs in a child process forked before any thread, so this
// process's CPU is the program's alone: the GStreamer RTSP test server serves a
// pre-encoded clip from its file (D1 720x576 2 Mbit/s, or 1920x1080 4 Mbit/s;
// 25 fps, no B-frames, a key frame every 2 s, S + 10 s long), and one simulated
// device per four panes, each with its media front, names it (four channels a
// device, as a small recorder would). This process is the program's live view:
// the device object manager logs in to every device, the grid (CVideoMngDlg,
// its 64 panes and tool bar, full screen) opens one channel per pane, and the
// streams draw into the panes' windows, which Qt paints on the X server.
// It gives:
//   - cores used (user + system CPU of this process over wall time) over S s,
//     from one second after every pane showed its first picture;
//   - per pane: frames the server sent (the clip's packets: each stream plays it
//     whole), pictures handed to the pane's window (decoded and scaled), and
//     pictures painted (a new picture in a paint); dropped = sent - painted;
//   - start to first picture per pane, and stalls: a new picture painted more
//     than 100 ms after the one before it, once every pane is playing;
//   - peak resident memory.
// Then the floor: N x `ffmpeg -threads 1 -i clip -f null -` (bench_common.h),
// over the clip's length; the ratio is grid cores / floor cores (and without
// ffmpeg's start-up). With R rounds the panes close after each round and the
// grid and its floor alternate R times; the summary gives min / median / max.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QScreen>
#include <QWidget>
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
#include "local_device_obj_mgr.h"
#include "sim_child.h"
#include "testing/test_clips.h"
#include "ui/widget_window.h"
#include "video_mng_dlg.h"

namespace {

constexpr int kChannelsPerDevice = 4;

// Opens a stream in every pane (four channels a device) and waits until each
// painted a picture; false when one did not within 30 s.
bool OpenEveryPane(CPreviewGrid& grid,
                   std::vector<std::unique_ptr<bench::PaintCounter>>& counters) {
    for (size_t i = 0; i < counters.size(); ++i) {
        const int pane = int(i), device = pane / kChannelsPerDevice + 1;
        counters[i]->started = bench::wall_now();
        grid.OpenVideo(pane, device, device * 100 + pane % kChannelsPerDevice + 1);
    }
    return bench::spin_until(
        [&] {
            for (auto& c : counters)
                if (c->painted == 0) return false;
            return true;
        },
        30);
}

// The --stopped run (see the top): idle cores, then the cores of the panes
// whose streams ended. 0 when every pane played and then stopped.
int MeasureStopped(liveview::CVideoMngDlg& view, bench::SimulatorChild& sim,
                   std::vector<std::unique_ptr<bench::PaintCounter>>& counters, int panes,
                   double seconds) {
    CPreviewGrid& grid = view.grid();
    bench::spin(1);
    double cpu0 = bench::process_cpu(), wall0 = bench::wall_now();
    bench::spin(seconds);
    const double idle = (bench::process_cpu() - cpu0) / (bench::wall_now() - wall0);
    const bool played = OpenEveryPane(grid, counters);
    sim.StopRtsp();
    auto none_plays = [&] {
        for (int i = 0; i < panes; ++i)
            if (grid.GetPane(i)->state == kVideoStarted) return false;
        return true;
    };
    const bool ended = bench::spin_until(none_plays, 60);
    bench::spin(1);
    cpu0 = bench::process_cpu();
    wall0 = bench::wall_now();
    bench::spin(seconds);
    const double cores = (bench::process_cpu() - cpu0) / (bench::wall_now() - wall0);
    int states[8] = {};
    for (int i = 0; i < panes; ++i) ++states[std::clamp(grid.GetPane(i)->state, 0, 7)];
    std::printf("  idle program (grid shown, no pane open): %.3f cores\n", idle);
    std::printf("  %d panes whose streams ended: %.3f cores (%.3f above idle)\n", panes, cores,
                cores - idle);
    std::printf("  pane states: %d stopped, %d failed, %d opening, %d offline, %d playing\n",
                states[kVideoStopped], states[kVideoFailed], states[kVideoOpening],
                states[kVideoOffline], states[kVideoStarted]);
    if (!played || !ended)
        std::printf("  NOTE: %s\n", !played ? "not every pane played" : "a pane still plays");
    return played && ended ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    int panes = 64;
    double seconds = 60;
    int rounds = 1;
    bool full_hd = false, stopped = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--panes=", 8) == 0)
            panes = std::clamp(std::atoi(argv[i] + 8), 1, 64);
        else if (std::strncmp(argv[i], "--seconds=", 10) == 0)
            seconds = std::max(2, std::atoi(argv[i] + 10));
        else if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::clamp(std::atoi(argv[i] + 9), 1, 20);
        else if (std::strcmp(argv[i], "--size=1080p") == 0)
            full_hd = true;
        else if (std::strcmp(argv[i], "--stopped") == 0)
            stopped = true;
        else if (std::strcmp(argv[i], "--size=d1") != 0) {
            std::fprintf(stderr,
                         "usage: grid_bench [--stopped] [--panes=N] [--seconds=S] "
                         "[--size=d1|1080p] [--rounds=R]\n");
            return 2;
        }
    }
    // The grid's layouts: the smallest that holds the panes.
    int layout = 64;
    for (int n : {1, 4, 6, 8, 9, 10, 13, 14, 16, 25, 36, 49, 64})
        if (n >= panes) {
            layout = n;
            break;
        }
    const char* size = full_hd ? "1920x1080" : "720x576";
    const double target = full_hd ? 1.15 : 1.10;
    std::printf(
        "grid_bench: %d panes (layout %d) of %s, %.0f s, %u cores; load average at start %s\n",
        panes, layout, size, seconds, std::thread::hardware_concurrency(),
        bench::load_average().c_str());
    const int clip_seconds = int(seconds) + 10;
    const std::string rate = full_hd ? "4096k" : "2048k";
    const std::string clip =
        testclips::clip(std::string("grid_bench_") + (full_hd ? "1080p_" : "d1_") +
                            std::to_string(clip_seconds) + "s/h264.mkv",
                        std::string("-f lavfi -i testsrc2=size=") + size + ":rate=25 -t " +
                            std::to_string(clip_seconds) +
                            " -pix_fmt yuv420p -c:v libx264 -preset veryfast -bf 0 -g 50 -b:v " +
                            rate + " -maxrate " + rate + " -bufsize " + rate);
    const size_t sent = bench::clip_packets(clip);
    if (clip.empty() || sent == 0) {
        std::fprintf(stderr, "grid_bench: cannot make the clip\n");
        return 1;
    }
    const int devices = (panes + kChannelsPerDevice - 1) / kChannelsPerDevice;

    // The simulator child is forked before this process starts any thread.
    auto sim = std::make_unique<bench::SimulatorChild>(clip.substr(0, clip.rfind('/')), devices);
    const std::vector<uint16_t> ports = sim->ports();

    const auto app = bench::start_program("grid_bench");
    int result = 0;
    {
        CLocalDeviceObjMgr mgr;
        bench::StateWindow states(mgr);
        g_hDevTreeWnd = states.handle();
        int id = 0;
        for (uint16_t port : ports) bench::add_sim_device(mgr, ++id, port, kChannelsPerDevice);
        if (id != devices || !bench::spin_until([&] { return states.online == devices; }, 60)) {
            std::fprintf(stderr, "grid_bench: %d of %d devices online\n", states.online, devices);
            g_hDevTreeWnd = nullptr;
            mgr.LogoutAllDevices();
            NET_CU_RELEASE();
            return 1;
        }

        auto view = std::make_unique<liveview::CVideoMngDlg>(mgr, "", nullptr);
        const QRect screen = app->primaryScreen()->geometry();
        view->widget()->setGeometry(screen);
        view->widget()->show();
        bench::spin(0.5);
        CPreviewGrid& grid = view->grid();
        grid.ChangeSplit(layout, 0);
        std::vector<std::unique_ptr<bench::PaintCounter>> counters;
        for (int i = 0; i < panes; ++i) {
            liveview::CVideoWnd& video = view->pane_window(grid.GetPane(i)->slot).video();
            auto native =
                std::dynamic_pointer_cast<ui::WidgetWindow>(window::lookup(video.handle()));
            counters.push_back(std::make_unique<bench::PaintCounter>(video.widget(), native));
        }
        bench::spin(0.5);
        if (stopped) {
            result = MeasureStopped(*view, *sim, counters, panes, seconds);
            view.reset();
            g_hDevTreeWnd = nullptr;
            mgr.LogoutAllDevices();
            NET_CU_RELEASE();
            return result;
        }
        const QWidget* pane0 = view->pane_window(grid.GetPane(0)->slot).video().widget();
        std::vector<double> ratios, bare_ratios, painted_share;
        for (int round = 1; round <= rounds; ++round) {
            for (auto& c : counters) c->new_round();
            const bool all_started = OpenEveryPane(grid, counters);
            const double first_start = counters.front()->started;
            bench::spin(1);
            for (auto& c : counters) c->measuring = true;
            const double cpu0 = bench::process_cpu(), wall0 = bench::wall_now();
            bench::spin(seconds);
            const double cpu = bench::process_cpu() - cpu0, wall = bench::wall_now() - wall0;
            for (auto& c : counters) c->measuring = false;
            const bool all_playing = wall0 + wall < first_start + clip_seconds;

            // Every stream plays the clip out: wait until no picture comes for 2 s.
            auto presented_all = [&] {
                uint64_t n = 0;
                for (auto& c : counters) n += c->presented();
                return n;
            };
            uint64_t last = presented_all();
            for (double quiet_since = bench::wall_now(); bench::wall_now() < quiet_since + 2;) {
                bench::spin(0.25);
                const uint64_t now = presented_all();
                if (now != last) quiet_since = bench::wall_now();
                last = now;
            }
            size_t painted = 0, short_panes = 0;
            uint64_t presented = 0, skipped = 0;
            int stalls = 0, late = 0;
            double worst_gap = 0;
            std::vector<double> starts;
            for (auto& c : counters) {
                painted += c->painted_total();
                presented += c->presented();
                skipped += c->skipped();
                short_panes += c->painted_total() < sent;
                stalls += c->stalls;
                worst_gap = std::max(worst_gap, c->worst_gap);
                const double start = c->first < 0 ? -1 : c->first - c->started;
                if (start < 0 || start > 1) ++late;
                if (start >= 0) starts.push_back(start * 1000);
            }
            for (int i = 0; i < panes; ++i) grid.CloseVideo(i, false);
            bench::spin(1);
            rusage usage{};
            getrusage(RUSAGE_SELF, &usage);
            const QSize pane_size = pane0->size();

            const double cores = cpu / wall;
            const bench::Spread st = bench::spread(starts);
            const size_t total = sent * size_t(panes);
            std::printf("round %d of %d (load %s)\n", round, rounds, bench::load_average().c_str());
            std::printf("grid: %d panes of %dx%d on a %dx%d screen, %.1f s measured\n", panes,
                        pane_size.width(), pane_size.height(), screen.width(), screen.height(),
                        wall);
            std::printf("  %.2f cores (process CPU / wall), %.1f panes per core\n", cores,
                        panes / cores);
            std::printf(
                "  frames sent %zu (%zu per pane), decoded and handed to the panes %llu, painted "
                "%zu (painted / decoded %.4f): %zd dropped (%zd before the window, %zd between "
                "window and screen, of which %llu skipped by panes that did not keep up); %zu "
                "panes short\n",
                total, sent, static_cast<unsigned long long>(presented), painted,
                presented ? double(painted) / double(presented) : 0.0,
                ssize_t(total) - ssize_t(painted), ssize_t(total) - ssize_t(presented),
                ssize_t(presented) - ssize_t(painted), static_cast<unsigned long long>(skipped),
                short_panes);
            std::printf(
                "  start to first picture, ms: %.0f / %.0f / %.0f (min / median / max); %d panes "
                "later than 1 s%s\n",
                st.min, st.median, st.max, late, all_started ? "" : "; NOT EVERY PANE STARTED");
            std::printf("  stalls over 100 ms while all played: %d (longest gap %.0f ms)\n", stalls,
                        worst_gap * 1000);
            std::printf("  peak resident memory %.1f MiB\n", double(usage.ru_maxrss) / 1024);
            if (!all_playing)
                std::printf(
                    "  NOT ALL PLAYING: a stream ended inside the measured window (the starts "
                    "took longer than the clip's margin)\n");
            if (presented) painted_share.push_back(double(painted) / double(presented));

            bench::DecodeFloor df;
            if (!bench::decode_floor(clip, panes, &df)) {
                std::fprintf(stderr, "grid_bench: ffmpeg failed\n");
                result = 1;
                break;
            }
            const double floor = df.cpu / clip_seconds;
            const double bare = std::max(0.0, df.cpu - df.startup * panes) / clip_seconds;
            std::printf(
                "floor: %d x ffmpeg -threads 1 of the %d s clip: %.1f s CPU, %.2f cores at 25 "
                "fps; without ffmpeg's start-up (%.3f s each) %.2f cores\n",
                panes, clip_seconds, df.cpu, floor, df.startup, bare);
            std::printf(
                "grid / floor: %.2f (target <= %.2f); grid / floor without start-up: %.2f\n",
                cores / floor, target, cores / bare);
            ratios.push_back(cores / floor);
            if (bare > 0) bare_ratios.push_back(cores / bare);
        }
        if (!ratios.empty()) {
            const bench::Spread r = bench::spread(ratios), rb = bench::spread(bare_ratios),
                                ps = bench::spread(painted_share);
            std::printf(
                "summary of %zu rounds (min / median / max): grid / floor %.2f / %.2f / %.2f, "
                "without ffmpeg's start-up %.2f / %.2f / %.2f (target <= %.2f); painted / decoded "
                "%.4f / %.4f / %.4f\n",
                ratios.size(), r.min, r.median, r.max, rb.min, rb.median, rb.max, target, ps.min,
                ps.median, ps.max);
        }
        view.reset();  // stops every stream
        g_hDevTreeWnd = nullptr;
        mgr.LogoutAllDevices();
    }
    NET_CU_RELEASE();
    sim.reset();
    std::printf("load average at end %s\n", bench::load_average().c_str());
    return result;
}
