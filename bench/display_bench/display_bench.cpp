// display_bench: fill plus show of 1080p YUV pictures into a 960x540 card of
// each kind, and the snapshot JPEG encoder against libjpeg-turbo at quality 80
// (in process, and the cjpeg tool, which includes its start and file I/O).
//
// The source picture is made with ffmpeg (testsrc2 and mandelbrot, 1920x1080)
// into $TMPDIR on the first run.
#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "display_log.h"
#include "glimra.h"
#include "jpeg_encoder.h"
#include "testing/test_clips.h"
#include "window/testing/recording_window.h"
#include "yuv_convert.h"

namespace {

constexpr int W = 1920, H = 1080;

struct Source {
    std::vector<uint8_t> y, u, v;  // 4:2:0, pitch W
    std::vector<uint8_t> rgb;      // the same picture as RGB (JFIF matrix), for libjpeg
    std::string ppm;
};

std::vector<uint8_t> read_all(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

bool load(const std::string& name, Source* s) {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = std::string(tmp ? tmp : "/tmp") + "/display_bench_" + name;
    s->ppm = base + ".ppm";
    std::string yuv =
        testclips::source_picture("display_bench_" + name + ".yuv", name + "=size=1920x1080");
    if (yuv.empty()) return false;
    auto d = read_all(yuv);
    if (d.size() != size_t(W) * H * 3 / 2) return false;
    s->y.assign(d.begin(), d.begin() + W * H);
    s->u.assign(d.begin() + W * H, d.begin() + W * H * 5 / 4);
    s->v.assign(d.begin() + W * H * 5 / 4, d.end());
    s->rgb.resize(size_t(W) * H * 3);
    for (int r = 0; r < H; ++r)
        for (int x = 0; x < W; ++x) {
            double yy = s->y[r * W + x], uu = s->u[(r / 2) * (W / 2) + x / 2] - 128.0,
                   vv = s->v[(r / 2) * (W / 2) + x / 2] - 128.0;
            auto c = [](double v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v + 0.5); };
            uint8_t* p = &s->rgb[(size_t(r) * W + x) * 3];
            p[0] = c(yy + 1.402 * vv);
            p[1] = c(yy - 0.344136 * uu - 0.714136 * vv);
            p[2] = c(yy + 1.772 * uu);
        }
    FILE* f = std::fopen(s->ppm.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", W, H);
    std::fwrite(s->rgb.data(), 1, s->rgb.size(), f);
    std::fclose(f);
    return true;
}

Source& source(const std::string& name) {
    static std::map<std::string, Source> cache;
    auto it = cache.find(name);
    if (it == cache.end()) {
        Source s;
        if (!load(name, &s)) {
            std::fprintf(stderr, "display_bench: cannot make the %s picture with ffmpeg\n",
                         name.c_str());
            std::exit(1);
        }
        it = cache.emplace(name, std::move(s)).first;
    }
    return it->second;
}

void BM_FillShow(benchmark::State& state) {
    const long kind = state.range(0), mode = state.range(1);
    Source& s = source("testsrc2");
    auto w = window::create<window::RecordingWindow>(window::Size{960, 540}, 1);
    IVideoShow* card = CreateCard(nullptr, 960, 540, kind, mode, w->handle());
    if (!card) {
        state.SkipWithError("no card");
        return;
    }
    RECT src{0, 0, W, H};
    for (auto _ : state) {
        long r = FillCardYUV2(card, s.y.data(), s.u.data(), s.v.data(), W, nullptr, &src);
        r |= ShowCard(card);
        if (r != 0) state.SkipWithError("fill failed");
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(kind == 0 ? "kind 0 (YV12 surface, scaler converts)"
                             : "kind 1 (software conversion, then scaling)");
    CloseCard(card);
}
BENCHMARK(BM_FillShow)->Args({0, 3})->Args({1, 3})->Unit(benchmark::kMillisecond);

// The software conversion alone, 1080p into a 32-bit picture.
void BM_Convert(benchmark::State& state) {
    Source& s = source("testsrc2");
    std::vector<uint8_t> out(size_t(W) * H * 4);
    for (auto _ : state) {
        glimra::yuv420_to_rgb32(s.y.data(), W, s.u.data(), s.v.data(), W / 2, out.data(), W, H,
                                W * 4);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Convert)->Unit(benchmark::kMillisecond);

void BM_JpegOurs(benchmark::State& state, const char* name) {
    Source& s = source(name);
    std::vector<uint8_t> out;
    for (auto _ : state) {
        glimra::jpeg_encode(s.y.data(), s.u.data(), s.v.data(), W, W, H, &out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = double(out.size());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_JpegOurs, testsrc2, "testsrc2")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_JpegOurs, mandelbrot, "mandelbrot")->Unit(benchmark::kMillisecond);

// libjpeg-turbo in process, RGB input, quality 80, 4:4:4 like ours (sampling 1)
// or its default 4:2:0 (sampling 2).
void BM_JpegTurbo(benchmark::State& state, const char* name) {
    Source& s = source(name);
    const int sampling = int(state.range(0));
    unsigned long size = 0;
    for (auto _ : state) {
        jpeg_compress_struct c;
        jpeg_error_mgr err;
        c.err = jpeg_std_error(&err);
        jpeg_create_compress(&c);
        unsigned char* buf = nullptr;
        size = 0;
        jpeg_mem_dest(&c, &buf, &size);
        c.image_width = W;
        c.image_height = H;
        c.input_components = 3;
        c.in_color_space = JCS_RGB;
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, 80, TRUE);
        c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = sampling;
        jpeg_start_compress(&c, TRUE);
        while (c.next_scanline < c.image_height) {
            JSAMPROW row = &s.rgb[size_t(c.next_scanline) * W * 3];
            jpeg_write_scanlines(&c, &row, 1);
        }
        jpeg_finish_compress(&c);
        jpeg_destroy_compress(&c);
        std::free(buf);
    }
    state.counters["bytes"] = double(size);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_JpegTurbo, testsrc2, "testsrc2")
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_JpegTurbo, mandelbrot, "mandelbrot")
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond);

// The cjpeg tool on the same picture: process start, PPM read and file write included.
void BM_Cjpeg(benchmark::State& state, const char* name) {
    Source& s = source(name);
    std::string out = s.ppm + ".cjpeg.jpg";
    std::string cmd = "cjpeg -quality 80 -sample 1x1 -outfile " + out + " " + s.ppm;
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("cjpeg failed");
    state.counters["bytes"] = double(read_all(out).size());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_Cjpeg, testsrc2, "testsrc2")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Cjpeg, mandelbrot, "mandelbrot")->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    glimra::display_log_set_path("/dev/null");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
