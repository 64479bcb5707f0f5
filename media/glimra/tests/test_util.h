// Helpers shared by the display library's tests: scratch folders, files,
// pictures made by ffmpeg, and picture comparison.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "testing/test_clips.h"

namespace glimra::test {

inline std::string scratch_dir() {
    char tmpl[] = "/tmp/glimra_test_XXXXXX";
    const char* d = mkdtemp(tmpl);
    return d ? d : "/tmp";
}

inline std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

inline bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

inline int run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

// A planar YUV 4:2:0 picture with chroma pitch = pitch / 2.
struct Yuv {
    int width = 0, height = 0, pitch = 0;
    std::vector<uint8_t> y, u, v;
    int cpitch() const { return pitch / 2; }
    uint8_t Y(int x, int r) const { return y[size_t(r) * pitch + x]; }
    uint8_t U(int x, int r) const { return u[size_t(r / 2) * cpitch() + x / 2]; }
    uint8_t V(int x, int r) const { return v[size_t(r / 2) * cpitch() + x / 2]; }
};

// An ffmpeg test source (e.g. "testsrc2", "mandelbrot") as YUV 4:2:0 with
// an even pitch of at least the width. `filter` may follow the source (e.g.
// "scale=..."); the picture is cropped to w x h, so odd sizes work too.
inline Yuv make_source(const std::string& source, int w, int h, const std::string& filter = "") {
    Yuv p;
    std::string name = "glimra/src_" + source + std::to_string(w) + "x" + std::to_string(h) +
                       std::to_string(std::hash<std::string>()(filter)) + ".yuv";
    std::string graph = source + "=size=" + std::to_string((w + 1) & ~1) + "x" +
                        std::to_string((h + 1) & ~1) + (filter.empty() ? "" : "," + filter) +
                        ",format=rgb24,crop=" + std::to_string(w) + ":" + std::to_string(h) +
                        ":0:0";
    std::string raw = testclips::source_picture(name, graph);
    if (raw.empty()) return p;
    auto data = read_file(raw);
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    if (data.size() != size_t(w) * h + 2 * size_t(cw) * ch) return p;
    p.width = w;
    p.height = h;
    p.pitch = (w + 1) & ~1;
    p.y.assign(size_t(p.pitch) * h, 0);
    p.u.assign(size_t(p.cpitch()) * ch, 128);
    p.v.assign(size_t(p.cpitch()) * ch, 128);
    for (int r = 0; r < h; ++r) std::copy_n(&data[size_t(r) * w], w, &p.y[size_t(r) * p.pitch]);
    const uint8_t* us = &data[size_t(w) * h];
    const uint8_t* vs = us + size_t(cw) * ch;
    for (int r = 0; r < ch; ++r) {
        std::copy_n(us + size_t(r) * cw, cw, &p.u[size_t(r) * p.cpitch()]);
        std::copy_n(vs + size_t(r) * cw, cw, &p.v[size_t(r) * p.cpitch()]);
    }
    return p;
}

// A binary PPM (P6, maxval 255) as width, height and RGB bytes.
struct Rgb {
    int width = 0, height = 0;
    std::vector<uint8_t> px;
};

inline Rgb read_ppm(const std::string& path) {
    Rgb out;
    auto d = read_file(path);
    int w = 0, h = 0, maxval = 0, consumed = 0;
    if (d.size() < 16 ||
        std::sscanf(reinterpret_cast<const char*>(d.data()), "P6 %d %d %d%n", &w, &h, &maxval,
                    &consumed) != 3 ||
        maxval != 255)
        return out;
    size_t off = size_t(consumed) + 1;
    if (d.size() < off + size_t(w) * h * 3) return out;
    out.width = w;
    out.height = h;
    out.px.assign(d.begin() + long(off), d.begin() + long(off + size_t(w) * h * 3));
    return out;
}

inline double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i)
        se += double(int(a[i]) - int(b[i])) * (int(a[i]) - int(b[i]));
    if (se == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 * double(a.size()) / se);
}

}  // namespace glimra::test
