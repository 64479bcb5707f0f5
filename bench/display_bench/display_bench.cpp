// display_bench: what drawing and snapshots cost, against a reference in the
// same process and the same run.
//
//   - fill + show of a 1080p YUV picture into a quarter-size (960x540) card
//     of each kind, and of a D1 picture into a 240x135 pane (one of 64 on a
//     1080p screen);
//   - the snapshot JPEG encoder against libjpeg-turbo at quality 80, 4:4:4,
//     on the same picture: turbo fed the same YCbCr samples (the same work as
//     ours: no colour conversion) and fed RGB (a caller holding RGB).
//     The sides run alternately; the closing lines give each ratio as
//     min / median / max over the rounds, with sizes and PSNR of both files
//     decoded by libjpeg.
//
//   display_bench [--rounds=N] [--encode-only=ours|turbo-ycc|turbo-rgb[:count]]
//       [google benchmark flags]
// --encode-only encodes the 1080p testsrc2 picture `count` times and exits:
// for instruction counts under `valgrind --tool=callgrind` (see bench/NOTES.md).
//
// Source pictures are made with ffmpeg (testsrc2, mandelbrot 1920x1080, and
// testsrc2 704x576) into $TMPDIR on the first run.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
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

struct Source {
    int w = 0, h = 0;
    std::vector<uint8_t> y, u, v;  // 4:2:0, pitch w
    std::vector<uint8_t> rgb;      // the same picture as RGB (JFIF matrix)
    std::vector<uint8_t> ycc;      // the same samples as interleaved 4:4:4 YCbCr
};

std::vector<uint8_t> read_all(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

uint8_t clamp8(double v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v + 0.5); }

bool load(const std::string& name, int w, int h, Source* s) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    std::string yuv = testclips::source_picture("display_bench_" + name + "_" + size + ".yuv",
                                                name + "=size=" + size);
    if (yuv.empty()) return false;
    auto d = read_all(yuv);
    const size_t n = size_t(w) * h;
    if (d.size() != n * 3 / 2) return false;
    s->w = w;
    s->h = h;
    s->y.assign(d.begin(), d.begin() + long(n));
    s->u.assign(d.begin() + long(n), d.begin() + long(n * 5 / 4));
    s->v.assign(d.begin() + long(n * 5 / 4), d.end());
    s->rgb.resize(n * 3);
    s->ycc.resize(n * 3);
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) {
            const size_t c = size_t(r / 2) * (w / 2) + x / 2;
            double yy = s->y[size_t(r) * w + x], uu = s->u[c] - 128.0, vv = s->v[c] - 128.0;
            uint8_t* p = &s->rgb[(size_t(r) * w + x) * 3];
            p[0] = clamp8(yy + 1.402 * vv);
            p[1] = clamp8(yy - 0.344136 * uu - 0.714136 * vv);
            p[2] = clamp8(yy + 1.772 * uu);
            uint8_t* q = &s->ycc[(size_t(r) * w + x) * 3];
            q[0] = s->y[size_t(r) * w + x];
            q[1] = s->u[c];
            q[2] = s->v[c];
        }
    return true;
}

Source& source(const std::string& name, int w = 1920, int h = 1080) {
    static std::map<std::string, Source> cache;
    const std::string key = name + std::to_string(w) + "x" + std::to_string(h);
    auto it = cache.find(key);
    if (it == cache.end()) {
        Source s;
        if (!load(name, w, h, &s)) {
            std::fprintf(stderr, "display_bench: cannot make the %s picture with ffmpeg\n",
                         name.c_str());
            std::exit(1);
        }
        it = cache.emplace(key, std::move(s)).first;
    }
    return it->second;
}

// ---- drawing ----

// args: kind, surface mode, source height (1080: 1920x1080; 576: 704x576), pane width, height,
// instruction sets (glimra::SimdLevel; capped at what the processor has)
void BM_FillShow(benchmark::State& state) {
    const long kind = state.range(0), mode = state.range(1);
    const int best = glimra::simd_level();
    const int level = glimra::set_simd_level(int(state.range(5)));
    Source& s = state.range(2) == 576 ? source("testsrc2", 704, 576) : source("testsrc2");
    const int pw = int(state.range(3)), ph = int(state.range(4));
    auto w = window::create<window::RecordingWindow>(window::Size{pw, ph}, 1);
    IVideoShow* card = CreateCard(nullptr, pw, ph, kind, mode, w->handle());
    if (!card) {
        state.SkipWithError("no card");
        return;
    }
    RECT src{0, 0, s.w, s.h};
    for (auto _ : state) {
        long r = FillCardYUV2(card, s.y.data(), s.u.data(), s.v.data(), s.w, nullptr, &src);
        r |= ShowCard(card);
        if (r != 0) state.SkipWithError("fill failed");
    }
    state.SetItemsProcessed(state.iterations());
    static const char* const kLevels[] = {"scalar", "SSE2", "SSSE3", "AVX2"};
    state.SetLabel(std::string(kind == 0 ? "kind 0 (YV12 surface), " : "kind 1 (software card), ") +
                   kLevels[level]);
    CloseCard(card);
    glimra::set_simd_level(best);
}
// The grid's panes (64, 16 D1 and 4 x 1080p on a 1920x1080 screen) on SSE2 and on the best
// the processor has, side by side.
BENCHMARK(BM_FillShow)
    ->Args({0, 3, 1080, 960, 540, 3})
    ->Args({1, 3, 1080, 960, 540, 3})
    ->Args({1, 3, 1080, 953, 499, 1})
    ->Args({1, 3, 1080, 953, 499, 3})
    ->Args({1, 3, 576, 473, 239, 1})
    ->Args({1, 3, 576, 473, 239, 3})
    ->Args({1, 3, 576, 233, 109, 1})
    ->Args({1, 3, 576, 233, 109, 3})
    ->Unit(benchmark::kMillisecond);

// The whole-picture conversion, 1080p into a 32-bit picture (what the
// software card did for every picture before scaling).
void BM_Convert(benchmark::State& state) {
    Source& s = source("testsrc2");
    std::vector<uint8_t> out(size_t(s.w) * s.h * 4);
    for (auto _ : state) {
        glimra::yuv420_to_rgb32(s.y.data(), s.w, s.u.data(), s.v.data(), s.w / 2, out.data(), s.w,
                                s.h, s.w * 4);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Convert)->Unit(benchmark::kMillisecond);

// ---- JPEG ----

enum class Side { ours, turbo_ycc, turbo_rgb };
const char* const kSideName[] = {"ours", "libjpeg-turbo (YCbCr in)", "libjpeg-turbo (RGB in)"};

std::vector<uint8_t> encode(Side side, const Source& s) {
    std::vector<uint8_t> out;
    if (side == Side::ours) {
        glimra::jpeg_encode(s.y.data(), s.u.data(), s.v.data(), s.w, s.w, s.h, &out);
        return out;
    }
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buf, &size);
    c.image_width = JDIMENSION(s.w);
    c.image_height = JDIMENSION(s.h);
    c.input_components = 3;
    c.in_color_space = side == Side::turbo_ycc ? JCS_YCbCr : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 80, TRUE);
    c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 1;  // 4:4:4
    jpeg_start_compress(&c, TRUE);
    const std::vector<uint8_t>& in = side == Side::turbo_ycc ? s.ycc : s.rgb;
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(&in[size_t(c.next_scanline) * s.w * 3]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    out.assign(buf, buf + size);
    std::free(buf);
    return out;
}

std::vector<uint8_t> decode_rgb(const std::vector<uint8_t>& data) {
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
    std::vector<uint8_t> px(size_t(d.output_width) * d.output_height * 3);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = &px[size_t(d.output_scanline) * d.output_width * 3];
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return px;
}

double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i) se += double(int(a[i]) - int(b[i])) * (a[i] - b[i]);
    return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(a.size()) / se);
}

double thread_cpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Spread {
    double min = 0, median = 0, max = 0;
};

Spread spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return {};
    return {v.front(), v[v.size() / 2], v.back()};
}

// Rounds of: each side encodes the picture `per_round` times, in turn; one
// round's CPU time per side, per picture.
void compare_jpeg(const char* name, int rounds) {
    const Source& s = source(name);
    constexpr int per_round = 5;
    std::vector<double> ms[3];
    for (int r = 0; r < rounds; ++r)
        for (int k = 0; k < 3; ++k) {
            // Alternate which side starts, so none always runs on a warm cache.
            const Side side = Side((k + r) % 3);
            const double t0 = thread_cpu();
            for (int i = 0; i < per_round; ++i) benchmark::DoNotOptimize(encode(side, s).data());
            ms[int(side)].push_back((thread_cpu() - t0) * 1000 / per_round);
        }
    std::vector<uint8_t> truth = s.rgb;
    std::printf("\nJPEG 1920x1080 %s, quality 80, 4:4:4, %d rounds of %d pictures per side:\n",
                name, rounds, per_round);
    for (int k = 0; k < 3; ++k) {
        const Spread t = spread(ms[k]);
        const auto file = encode(Side(k), s);
        std::printf("  %-26s %6.2f / %6.2f / %6.2f ms CPU per picture, %7zu bytes, %.2f dB\n",
                    kSideName[k], t.min, t.median, t.max, file.size(),
                    psnr(decode_rgb(file), truth));
    }
    for (int ref : {1, 2}) {
        std::vector<double> ratio;
        for (int r = 0; r < rounds; ++r) ratio.push_back(ms[0][size_t(r)] / ms[ref][size_t(r)]);
        const Spread q = spread(ratio);
        std::printf("  ours / %-26s %.2f / %.2f / %.2f (min / median / max)%s\n", kSideName[ref],
                    q.min, q.median, q.max, ref == 1 ? "  target <= 1.5" : "");
    }
}

int encode_only(const char* arg) {
    std::string a = arg;
    int count = 1;
    if (auto colon = a.find(':'); colon != std::string::npos) {
        count = std::atoi(a.c_str() + colon + 1);
        a.resize(colon);
    }
    Side side = a == "ours" ? Side::ours : a == "turbo-ycc" ? Side::turbo_ycc : Side::turbo_rgb;
    if (a != "ours" && a != "turbo-ycc" && a != "turbo-rgb") return 2;
    const Source& s = source("testsrc2");
    size_t bytes = 0;
    for (int i = 0; i < count; ++i) bytes += encode(side, s).size();
    std::printf("%s: %d pictures, %zu bytes\n", kSideName[int(side)], count, bytes);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    glimra::display_log_set_path("/dev/null");
    int rounds = 11;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--encode-only=", 14) == 0) return encode_only(argv[i] + 14);
        if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
            rounds = std::max(1, std::atoi(argv[i] + 9));
            std::memmove(argv + i, argv + i + 1, sizeof(char*) * size_t(argc - i));
            --argc;
            --i;
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const char* name : {"testsrc2", "mandelbrot"}) compare_jpeg(name, rounds);
    return 0;
}
