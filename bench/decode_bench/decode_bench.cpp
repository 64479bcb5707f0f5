// decode_bench: what decoding and drawing a camera stream costs, against
// libavcodec's own decoder in the same process, and the real-time cost of a
// 64-pane grid.
//
//   decode_bench [--seconds=S] [--rounds=N] [--panes=N] [--live-seconds=S] [--smooth]
// (--rounds=0: the live run only, without the floor; for profiling it)
//
// 1. Batch rounds, per clip (1080p at 4 Mbit/s, D1 704x576 at 2 Mbit/s; camera-like:
//    no B-frames, a key frame every 2 s; S seconds, 20 by default), sides alternating
//    in each round, all fed the same access units split before timing:
//      - channel: a marvid decoder channel (the player's decoder), no display;
//      - libavcodec: avcodec_send_packet/receive_frame, one thread, no display;
//      - channel + display: each picture drawn by the software card into a memory
//        window of a quarter of 1080p (960x540) for 1080p, of 1/64 (240x135) for D1;
//        the drawing is timed apart, inside the picture callback.
//    CPU time of the calling thread (the channel decodes on it). The closing lines give
//    channel / libavcodec and display / decode per round as min / median / max.
// 2. Live: N panes (64 by default) of the D1 clip through the player library (QIV_*),
//    each fed in real time at 25 fps by a thread of its own and drawn into a 240x135
//    memory window, for S seconds (30 by default); with --smooth each channel plays
//    through its pacing thread. Gives the process's cores, frames fed / drawn, how late
//    feeds started, streams per core, and the ratio to the batch decode floor (the
//    channel's batch CPU per D1 picture times 25 times N).
extern "C" {
#include <libavcodec/avcodec.h>
}
#include <sys/resource.h>
#include <time.h>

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

#include "bench_common.h"
#include "frame/media_frame.h"
#include "glimra.h"
#include "marvid.h"
#include "testing/test_clips.h"
#include "vidrel.h"
#include "window/testing/recording_window.h"

namespace {

double g_seconds = 20, g_live_seconds = 30;
int g_rounds = 5, g_panes = 64;
bool g_smooth = false;

double thread_cpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

using bench::process_cpu;
using bench::spread;
using bench::Spread;
using bench::wall_now;

struct ClipSpec {
    const char* name;
    int w, h, kbps;
    int pane_w, pane_h;  // the window it is drawn into
};

const ClipSpec kClips[] = {
    {"1080p", 1920, 1080, 4096, 960, 540},
    {"D1", 704, 576, 2048, 240, 135},
};

std::string make_clip(const ClipSpec& c, double seconds) {
    char name[96], args[256];
    std::snprintf(name, sizeof name, "bench_%dx%d_%dk_%.0fs.h264", c.w, c.h, c.kbps, seconds);
    std::snprintf(args, sizeof args,
                  "-f lavfi -i testsrc2=size=%dx%d:rate=25 -t %.0f -pix_fmt yuv420p -c:v libx264 "
                  "-preset veryfast -bf 0 -g 50 -b:v %dk -maxrate %dk -bufsize %dk",
                  c.w, c.h, seconds, c.kbps, c.kbps, c.kbps);
    return testclips::clip(name, args);
}

// ---- batch ----

struct Display {
    std::shared_ptr<window::RecordingWindow> window;
    IVideoShow* card = nullptr;
    double seconds = 0;  // drawing time, thread CPU
    Display(int w, int h) {
        window = window::create<window::RecordingWindow>(window::Size{w, h}, 1);
        card = CreateCard(nullptr, w, h, 1, 3, window->handle());
    }
    ~Display() {
        if (card) CloseCard(card);
    }
};

struct ChannelRun {
    size_t pictures = 0;
    Display* display = nullptr;
};

int on_picture(void*, ST_FF_PICTURE_INFO* info, BYTE* planes[3], int strides[3], void* user) {
    auto* run = static_cast<ChannelRun*>(user);
    ++run->pictures;
    if (run->display && run->display->card) {
        const double t0 = thread_cpu();
        RECT src{0, 0, info->width, info->height};
        FillCardYUV2(run->display->card, planes[0], planes[1], planes[2], strides[0], nullptr,
                     &src);
        ShowCard(run->display->card);
        run->display->seconds += thread_cpu() - t0;
    }
    return 0;
}

// Seconds of thread CPU for the whole clip; pictures counted in `run`.
double channel_pass(const std::vector<testclips::Unit>& units, int w, int h, ChannelRun* run) {
    void* ch = FFOpenChannelEx(FF_OUTPUT_YUV, on_picture, run);
    const double t0 = thread_cpu();
    uint16_t n = 0;
    for (const auto& u : units) {
        ST_FF_VIDEO_FRAME f{
            n,           FF_DECODER_H264, u.key ? 1u : 2u,         uint64_t(n) * 40000,
            uint32_t(w), uint32_t(h),     uint32_t(u.data.size()), u.data.data()};
        ++n;
        FFInputDataEx(ch, &f);
    }
    const double t = thread_cpu() - t0;
    FFCloseChannel(ch);
    return t;
}

double libavcodec_pass(const std::vector<testclips::Unit>& units, size_t* pictures) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->thread_count = 1;
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return 0;
    }
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    size_t n = 0;
    const double t0 = thread_cpu();
    int64_t pts = 0;
    for (const auto& u : units) {
        pkt->data = const_cast<uint8_t*>(u.data.data());
        pkt->size = int(u.data.size());
        pkt->pts = pts++;
        if (avcodec_send_packet(ctx, pkt) < 0) continue;
        while (avcodec_receive_frame(ctx, frame) == 0) ++n;
    }
    avcodec_send_packet(ctx, nullptr);
    while (avcodec_receive_frame(ctx, frame) == 0) ++n;
    const double t = thread_cpu() - t0;
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    *pictures = n;
    return t;
}

// Batch CPU per D1 picture of the channel (median), for the live run's floor.
double g_d1_channel_ms = 0;

void batch(const ClipSpec& c) {
    auto units = testclips::video_units(make_clip(c, g_seconds));
    if (units.empty()) {
        std::printf("%s: no clip\n", c.name);
        return;
    }
    std::vector<double> channel_ms, av_ms, decode_ms, display_ms, ratio, share;
    for (int r = 0; r < g_rounds; ++r) {
        double t[3] = {};
        size_t pics[3] = {};
        double draw = 0;
        for (int k = 0; k < 3; ++k) {
            const int side = (k + r) % 3;  // a different side starts each round
            if (side == 0) {
                ChannelRun run;
                t[0] = channel_pass(units, c.w, c.h, &run);
                pics[0] = run.pictures;
            } else if (side == 1) {
                t[1] = libavcodec_pass(units, &pics[1]);
            } else {
                Display d(c.pane_w, c.pane_h);
                ChannelRun run;
                run.display = &d;
                t[2] = channel_pass(units, c.w, c.h, &run);
                pics[2] = run.pictures;
                draw = d.seconds;
            }
        }
        if (!pics[0] || !pics[1] || !pics[2]) {
            std::printf("%s: a side decoded no picture\n", c.name);
            return;
        }
        channel_ms.push_back(t[0] * 1000 / double(pics[0]));
        av_ms.push_back(t[1] * 1000 / double(pics[1]));
        decode_ms.push_back((t[2] - draw) * 1000 / double(pics[2]));
        display_ms.push_back(draw * 1000 / double(pics[2]));
        ratio.push_back(channel_ms.back() / av_ms.back());
        share.push_back(display_ms.back() / decode_ms.back());
    }
    auto line = [](const char* what, const std::vector<double>& v, const char* unit) {
        const Spread s = spread(v);
        std::printf("  %-34s %7.3f / %7.3f / %7.3f%s\n", what, s.min, s.median, s.max, unit);
    };
    std::printf("\n%s H.264 %d kbit/s, %.0f s (%zu units), %d rounds, min / median / max:\n",
                c.name, c.kbps, g_seconds, units.size(), g_rounds);
    line("channel, ms CPU per picture", channel_ms, "");
    line("libavcodec, ms CPU per picture", av_ms, "");
    line("channel / libavcodec", ratio, "   (target <= 1.10)");
    char what[96];
    std::snprintf(what, sizeof what, "display into %dx%d, ms per picture", c.pane_w, c.pane_h);
    line(what, display_ms, "");
    line("decode in that run, ms per picture", decode_ms, "");
    line("display / decode", share,
         c.pane_w == 960 ? "   (target <= 0.25)" : "   (target <= 0.10)");
    std::printf("  one core decodes %.1f such streams at 25 fps (batch, no display)\n",
                1000.0 / spread(channel_ms).median / 25);
    if (c.w == 704) g_d1_channel_ms = spread(channel_ms).median;
}

// ---- live grid ----

struct Pane {
    std::shared_ptr<window::RecordingWindow> window;
    void* channel = nullptr;
    size_t fed = 0;
    double worst_late_ms = 0;
    int late_feeds = 0;  // started more than one frame interval late
};

void live() {
    const ClipSpec& c = kClips[1];
    auto units = testclips::video_units(make_clip(c, g_seconds));
    if (units.empty()) return;
    if (QIV_Init() != 0) {
        std::printf("live: QIV_Init failed\n");
        return;
    }
    auto header = std::vector<uint8_t>(ST_STREAM_HEADER_LEN, 0);
    stream_header_set_size(header.data(), header.size(), c.w, c.h);
    std::vector<Pane> panes(static_cast<size_t>(g_panes));
    for (auto& p : panes) {
        p.window = window::create<window::RecordingWindow>(window::Size{c.pane_w, c.pane_h}, 1);
        p.channel = QIV_OpenStream(p.window->handle(), header.data(), int(header.size()), 0, 1);
        if (!p.channel) {
            std::printf("live: QIV_OpenStream failed\n");
            return;
        }
        if (g_smooth) QIV_StartSmooth(p.channel);
    }
    const auto frame_time = std::chrono::microseconds(40000);
    const auto start = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    const size_t frames = size_t(g_live_seconds * 25);
    const size_t warmup = 50;  // two seconds before measuring
    std::atomic<int> at_mark{0};
    double cpu0 = 0, wall0 = 0;
    std::vector<std::thread> feeders;
    for (int i = 0; i < g_panes; ++i)
        feeders.emplace_back([&, i] {
            Pane& p = panes[size_t(i)];
            // Panes spread over the frame interval, as cameras are.
            const auto first = start + frame_time * i / g_panes;
            for (size_t n = 0; n < frames; ++n) {
                const auto due = first + frame_time * n;
                std::this_thread::sleep_until(due);
                if (n == warmup && at_mark.fetch_add(1) + 1 == g_panes) {
                    cpu0 = process_cpu();
                    wall0 = wall_now();
                }
                const double late = std::chrono::duration<double, std::milli>(
                                        std::chrono::steady_clock::now() - due)
                                        .count();
                if (n >= warmup) {
                    p.worst_late_ms = std::max(p.worst_late_ms, late);
                    if (late > 40) ++p.late_feeds;
                }
                testclips::Unit& u = units[n % units.size()];
                _NET_DEV_MEDIA_FRAME f{};
                f.frame_no = uint16_t(n);
                f.codec = NET_DEV_MEDIA_CODEC_H264;
                f.time_stamp = uint32_t(n * 40);
                f.frame_type = u.key ? NET_DEV_MEDIA_FRAME_TYPE_I : NET_DEV_MEDIA_FRAME_TYPE_P;
                f.frame_rate = 25;
                f.width = uint16_t(c.w);
                f.height = uint16_t(c.h);
                f.length = uint32_t(u.data.size());
                f.data = u.data.data();
                if (QIV_InputData(p.channel, &f, int(f.length) + NET_DEV_MEDIA_FRAME_HEADER_LEN) ==
                    0)
                    ++p.fed;
            }
        });
    for (auto& t : feeders) t.join();
    const double cpu = process_cpu() - cpu0, wall = wall_now() - wall0;
    // Smooth play draws up to a few frames behind the feed.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    size_t fed = 0, drawn = 0, late = 0;
    double worst = 0;
    for (auto& p : panes) {
        fed += p.fed;
        // (An aspect refresh paints the window black once, and counts as a picture.)
        drawn += p.window->picture_count();
        late += size_t(p.late_feeds);
        worst = std::max(worst, p.worst_late_ms);
        QIV_CloseStream(p.channel);
    }
    QIV_Uninit();
    const double cores = cpu / wall;
    std::printf(
        "\nlive: %d panes of D1 %d kbit/s at 25 fps into %dx%d windows%s, %.0f s measured:\n",
        g_panes, c.kbps, c.pane_w, c.pane_h, g_smooth ? ", smooth play" : "", wall);
    std::printf(
        "  %.2f cores (process CPU / wall); %zu frames fed, %zu pictures shown "
        "(%zd fewer)\n",
        cores, fed, drawn, ssize_t(fed) - ssize_t(drawn));
    std::printf("  feeds started late by more than a frame: %zu; worst %.1f ms\n", late, worst);
    const double nominal = double(frames - warmup) / 25;
    if (wall > nominal * 1.05)
        std::printf(
            "  NOT REAL TIME: %.0f s of stream took %.0f s; the machine did not give the "
            "feeders their cores, so the figures below are not of a live grid\n",
            nominal, wall);
    std::printf("  %.1f D1 streams per core (live, decoded and drawn)\n", g_panes / cores);
    if (g_d1_channel_ms > 0) {
        const double floor = g_d1_channel_ms / 1000 * 25 * g_panes;
        std::printf("  batch decode floor %.2f cores; live / floor %.2f (target <= 1.15)\n", floor,
                    cores / floor);
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strncmp(a, "--seconds=", 10) == 0)
            g_seconds = std::atof(a + 10);
        else if (std::strncmp(a, "--rounds=", 9) == 0)
            g_rounds = std::max(0, std::atoi(a + 9));
        else if (std::strncmp(a, "--panes=", 8) == 0)
            g_panes = std::max(0, std::atoi(a + 8));
        else if (std::strncmp(a, "--live-seconds=", 15) == 0)
            g_live_seconds = std::atof(a + 15);
        else if (std::strcmp(a, "--smooth") == 0)
            g_smooth = true;
        else {
            std::fprintf(stderr,
                         "usage: decode_bench [--seconds=S] [--rounds=N] [--panes=N] "
                         "[--live-seconds=S] [--smooth]\n");
            return 2;
        }
    }
    FFInit();
    std::printf("decode_bench on %u cores; load average at start: ",
                std::thread::hardware_concurrency());
    double load[3] = {};
    if (getloadavg(load, 3) == 3) std::printf("%.2f %.2f %.2f\n", load[0], load[1], load[2]);
    if (g_rounds > 0)
        for (const auto& c : kClips) batch(c);
    if (g_panes > 0 && g_live_seconds > 2) live();
    if (getloadavg(load, 3) == 3)
        std::printf("\nload average at end: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    return 0;
}
