// smooth_bench: 64 player channels, each fed 25 frames a second on a stream
// thread of its own, decoded (an H.264 clip made by ffmpeg, vendor decoder)
// and drawn through the display library into a memory pane, once drawn
// directly on the stream thread and once through smooth play (the ring and
// the pacing thread). With --input=pictures the channels get decoded pictures
// instead, which leaves drawing alone (and makes the ring's copy weigh more). The two modes run
// alternately; each run gives the process's CPU time and its voluntary context switches (wake-ups),
// and the pacing thread's timed waits per channel and second. The closing line is the ratio smooth
// / direct of the CPU time per picture shown: min, median and max over the repetitions.
//
//   smooth_bench [--channels=64] [--seconds=10] [--reps=3] [--width=352] [--height=288]
//                [--pane=240x135] [--only=direct|smooth] [--input=frames|pictures]
#include <sys/resource.h>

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

#include "player_channel.h"
#include "testing/test_clips.h"
#include "vidrel_log.h"
#include "window/native_window.h"

using namespace vidrel;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
    int channels = 64, seconds = 10, reps = 3, width = 352, height = 288;
    int pane_w = 240, pane_h = 135;
    int only = -1;  // --only=direct or --only=smooth: one mode (for profiling)
    bool frames = true;
};

// A pane that takes every picture and keeps none.
class Pane : public NativeWindow {
public:
    Pane(int w, int h) : size_{w, h} {}
    void show_picture(std::shared_ptr<const window::Picture>) override { ++shown; }
    window::Size client_size() const override { return size_; }
    window::Rect screen_rect() const override { return {0, 0, size_.width, size_.height}; }
    std::atomic<long> shown{0};

protected:
    void wake() override {}
    void on_message(const window::Message&) override {}

private:
    window::Size size_;
};

// The steady clock, counting the pacing threads' timed waits.
class CountingClock : public PacingClock {
public:
    int64_t NowMs() override { return steady_pacing_clock()->NowMs(); }
    bool Wait(StopEvent& stop, int ms) override {
        ++waits;
        return steady_pacing_clock()->Wait(stop, ms);
    }
    std::atomic<long> waits{0};
};

// The display library, counting cards made and fills refused.
class CountingDisplay : public IDisplay {
public:
    Card CreateCard(const void* m, long w, long h, long k, long mode, HWND win) override {
        ++cards;
        return d_->CreateCard(m, w, h, k, mode, win);
    }
    long FillCardYUV2(Card c, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                      const int strides[3], RECT* dst, RECT* src) override {
        long r = d_->FillCardYUV2(c, y, u, v, strides, dst, src);
        if (r != 0) ++refused;
        return r;
    }
    long ShowCard(Card c) override {
        long r = d_->ShowCard(c);
        if (r != 0) ++refused;
        return r;
    }
    long CloseCard(Card c) override { return d_->CloseCard(c); }
    long SetCardSurfaceDC_CB(Card c, QIV_DrawFun f, void* u) override {
        return d_->SetCardSurfaceDC_CB(c, f, u);
    }
    long SetDigitalZoom(Card c, RECT* r) override { return d_->SetDigitalZoom(c, r); }
    long SetRateMode(Card c, unsigned long m) override { return d_->SetRateMode(c, m); }
    unsigned long GetRateMode(Card c) override { return d_->GetRateMode(c); }
    long CaptureVideo2(Card c, const char* p, int t, QIV_SnapshotFun f, void* u) override {
        return d_->CaptureVideo2(c, p, t, f, u);
    }
    int RefreshCard(Card c) override { return d_->RefreshCard(c); }
    std::atomic<long> cards{0}, refused{0};

private:
    IDisplay* d_ = library_display();
};

struct Usage {
    double cpu_s;
    long switches;
};

Usage usage() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return {s(ru.ru_utime) + s(ru.ru_stime), ru.ru_nvcsw};
}

struct Result {
    double cpu_s;
    long switches, waits, shown, fed, cards, refused, overflows;
};

// Ring overflows (each drops the pictures waiting in that ring), counted from
// the library's log lines.
std::atomic<long> g_overflows{0};

Result run(const Options& o, bool smooth, const std::vector<testclips::Unit>& units) {
    // A moving gradient, so that every picture differs.
    const int w = o.width, h = o.height;
    std::vector<uint8_t> y(size_t(w) * h), u(size_t(w / 2) * (h / 2), 100),
        v(size_t(w / 2) * (h / 2), 150);
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) y[size_t(r) * w + x] = uint8_t(16 + (x + r) % 220);
    std::vector<uint8_t> header(ST_STREAM_HEADER_LEN, 0);
    stream_header_set_size(header.data(), header.size(), w, h);

    CountingClock clock;
    CountingDisplay display;
    std::vector<std::shared_ptr<Pane>> panes;
    std::vector<std::unique_ptr<CPlayerChannel, void (*)(CPlayerChannel*)>> channels;
    for (int i = 0; i < o.channels; ++i) {
        panes.push_back(window::create<Pane>(o.pane_w, o.pane_h));
        channels.emplace_back(new CPlayerChannel, [](CPlayerChannel* c) {
            c->PC_Close();
            c->Release();
        });
        auto& ch = *channels.back();
        ch.SetClock(&clock);
        ch.SetDisplay(&display);
        if (ch.PC_CreatePlayer(panes.back()->handle(), header.data(), int(header.size()), 0, 0) !=
            0) {
            std::fprintf(stderr, "channel %d did not open\n", i);
            std::exit(1);
        }
        if (smooth) ch.PC_StartSmooth();
    }
    const int pictures = o.seconds * 25;
    std::atomic<long> fed{0};
    const Usage before = usage();
    const auto start = Clock::now() + std::chrono::milliseconds(50);
    std::vector<std::thread> streams;
    for (int i = 0; i < o.channels; ++i) {
        streams.emplace_back([&, i] {
            // Streams start spread over one picture interval, as cameras do.
            const auto first = start + std::chrono::microseconds(40000 * i / o.channels);
            for (int n = 0; n < pictures; ++n) {
                std::this_thread::sleep_until(first + std::chrono::milliseconds(40 * n));
                auto& ch = *channels[size_t(i)];
                if (o.frames) {
                    const auto& unit = units[size_t(n) % units.size()];
                    _NET_DEV_MEDIA_FRAME f{};
                    f.frame_no = uint16_t(n + 1);
                    f.codec = NET_DEV_MEDIA_CODEC_H264;
                    f.time_stamp = uint32_t(n + 1) * 40;
                    f.frame_type =
                        unit.key ? NET_DEV_MEDIA_FRAME_TYPE_I : NET_DEV_MEDIA_FRAME_TYPE_P;
                    f.frame_rate = 25;
                    f.width = uint16_t(w);
                    f.height = uint16_t(h);
                    f.length = uint32_t(unit.data.size());
                    f.data = const_cast<uint8_t*>(unit.data.data());
                    if (ch.PC_InputData(&f, int(f.length) + NET_DEV_MEDIA_FRAME_HEADER_LEN) == 0)
                        ++fed;
                    continue;
                }
                BYTE* planes[3] = {y.data(), u.data(), v.data()};
                int strides[3] = {w, w / 2, w / 2};
                ST_FF_PICTURE_INFO info{uint16_t(n + 1), 3, uint64_t(n + 1) * 40000, w, h};
                if (ch.OnPicture(nullptr, &info, planes, strides) == 0) ++fed;
            }
        });
    }
    for (auto& t : streams) t.join();
    // Smooth play runs a few pictures behind its streams: let the rings drain.
    auto shown_now = [&] {
        long n = 0;
        for (auto& p : panes) n += p->shown;
        return n;
    };
    for (int i = 0; i < 100 && shown_now() < fed; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (auto& ch : channels) ch->PC_StopSmooth();
    const Usage after = usage();
    const long shown = shown_now();
    channels.clear();
    return {after.cpu_s - before.cpu_s,
            after.switches - before.switches,
            clock.waits.load(),
            shown,
            fed.load(),
            display.cards.load(),
            display.refused.load(),
            g_overflows.exchange(0)};
}

int arg(const char* a, const char* name, int* out) {
    const size_t n = std::strlen(name);
    if (std::strncmp(a, name, n) != 0) return 0;
    *out = std::atoi(a + n);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (arg(a, "--channels=", &o.channels) || arg(a, "--seconds=", &o.seconds) ||
            arg(a, "--reps=", &o.reps) || arg(a, "--width=", &o.width) ||
            arg(a, "--height=", &o.height))
            continue;
        if (std::strcmp(a, "--only=direct") == 0 || std::strcmp(a, "--only=smooth") == 0) {
            o.only = a[7] == 's';
            continue;
        }
        if (std::strcmp(a, "--input=pictures") == 0 || std::strcmp(a, "--input=frames") == 0) {
            o.frames = a[8] == 'f';
            continue;
        }
        if (std::strncmp(a, "--pane=", 7) == 0 &&
            std::sscanf(a + 7, "%dx%d", &o.pane_w, &o.pane_h) == 2)
            continue;
        std::fprintf(stderr, "unknown argument %s\n", a);
        return 2;
    }
    set_log_sink([](const std::string&, const std::string& line) {
        if (line.find("overflow") != std::string::npos) ++g_overflows;
    });
    std::vector<testclips::Unit> units;
    if (o.frames) {
        units = testclips::video_units(testclips::h264(o.width, o.height, 10.0));
        if (units.empty()) {
            std::fprintf(stderr, "no clip\n");
            return 1;
        }
    }
    std::printf("%d channels, %dx%d %s at 25/s into %dx%d panes, %d s per run\n", o.channels,
                o.width, o.height, o.frames ? "H.264 frames" : "decoded pictures", o.pane_w,
                o.pane_h, o.seconds);
    std::printf("%-7s %8s %10s %12s %14s %9s %6s %6s %9s\n", "mode", "cpu s", "cores",
                "switches/s/ch", "pacing waits/s/ch", "shown", "cards", "refused", "overflows");
    std::vector<double> ratios;
    for (int r = 0; r < o.reps; ++r) {
        double cpu[2];
        for (int smooth = 0; smooth < 2; ++smooth) {
            // Alternate which mode goes first, so drift in the machine's load
            // does not favour one.
            const bool s = o.only >= 0 ? o.only == 1 : (smooth + r) % 2 == 1;
            Result res = run(o, s, units);
            const double per = double(o.channels) * o.seconds;
            std::printf("%-7s %8.2f %10.2f %12.1f %14.1f %6ld/%ld %6ld %6ld %9ld\n",
                        s ? "smooth" : "direct", res.cpu_s, res.cpu_s / o.seconds,
                        double(res.switches) / per, double(res.waits) / per, res.shown, res.fed,
                        res.cards, res.refused, res.overflows);
            cpu[s ? 1 : 0] = res.cpu_s / double(std::max(1L, res.shown));
        }
        if (o.only < 0) ratios.push_back(cpu[1] / cpu[0]);
    }
    if (ratios.empty()) return 0;
    std::sort(ratios.begin(), ratios.end());
    std::printf(
        "smooth / direct CPU per picture shown: %.3f - %.3f - %.3f (min - median - max "
        "of %d)\n",
        ratios.front(), ratios[ratios.size() / 2], ratios.back(), o.reps);
    return 0;
}
