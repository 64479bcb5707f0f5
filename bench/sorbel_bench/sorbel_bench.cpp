// sorbel_bench: frames per second of the shader library, through its exported
// interface, in a headless EGL context (Mesa llvmpipe when there is no GPU).
//
//   - Yuv1080p: upload of a 1920x1080 YUV 4:2:0 picture and its unwarped draw
//     into a 1920x1080 target (display mode 7);
//   - Fisheye2880To1080p/<mode>: a 2880x2880 fisheye picture uploaded and
//     de-warped into 1920x1080: mode 0 (bowl), 2 (two half panoramas),
//     3 (four views), 5 (cylinder).
// Every frame ends with glFinish, so the figure is the whole frame's cost.
// The counter "fps" is frames per second of wall time.
//
// v360.sh beside this file runs ffmpeg's v360 filter (fisheye to a 1080p
// projection) on the CPU for the comparison in bench/NOTES.md.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "gl_context.h"
#include "sorbel.h"

namespace {

struct Picture {
    int w, h;
    std::vector<uint8_t> y, u, v;
};

Picture make_picture(int w, int h) {
    Picture p{w, h, {}, {}, {}};
    p.y.resize(size_t(w) * h);
    p.u.resize(size_t((w + 1) / 2) * ((h + 1) / 2));
    p.v.resize(p.u.size());
    for (size_t i = 0; i < p.y.size(); ++i) p.y[i] = uint8_t(16 + (i * 7 + i / w * 3) % 219);
    for (size_t i = 0; i < p.u.size(); ++i) {
        p.u[i] = uint8_t(64 + i % 128);
        p.v[i] = uint8_t(192 - i % 128);
    }
    return p;
}

sorbel_testing::GlContext& context() {
    static sorbel_testing::GlContext gl;
    return gl;
}

void run(benchmark::State& state, const Picture& p, int mode) {
    auto& gl = context();
    if (!gl.ok() || !gl.Target(1920, 1080)) {
        state.SkipWithError("no headless OpenGL context");
        return;
    }
    CSorbel* r = CreateShaderObject();
    if (r->Init() != 0) {
        state.SkipWithError(ShaderObjectLog(r));
        DestroyShaderObject(r);
        return;
    }
    // Lens type 3 with the picture's inscribed circle.
    const struct {
        int32_t a, orientation, type;
        float cx, cy, r;
        int32_t b;
    } lens{0, 0, 3, p.w / 2.0f, p.h / 2.0f, p.h / 2.0f - 8, 0};
    r->SetParam(2, &lens, sizeof lens, 0);
    r->SetParam(1, &mode, 4, 0);
    r->SetWindowSize(1920, 1080);
    r->SetPictureSize(p.w, p.h);
    r->Draw(p.y.data(), p.u.data(), p.v.data(), 0, 0, 0);
    gl.Finish();
    for (auto _ : state) {
        r->Draw(p.y.data(), p.u.data(), p.v.data(), 0, 0, 0);
        gl.Finish();
    }
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(gl.renderer());
    DestroyShaderObject(r);
}

void Yuv1080p(benchmark::State& state) {
    static const Picture p = make_picture(1920, 1080);
    run(state, p, 7);
}

void Fisheye2880To1080p(benchmark::State& state) {
    static const Picture p = make_picture(2880, 2880);
    run(state, p, int(state.range(0)));
}

}  // namespace

BENCHMARK(Yuv1080p)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Fisheye2880To1080p)
    ->Arg(0)
    ->Arg(2)
    ->Arg(3)
    ->Arg(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
