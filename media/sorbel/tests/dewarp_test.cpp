// De-warped views against a CPU projection of the same virtual camera: the
// ray through every window pixel meets the analytic surface (sphere, cylinder,
// plane), the surface point maps to the fisheye picture, the picture is
// sampled and converted as the shader does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gl_context.h"
#include "shader_impl.h"

using sorbel::CShaderImpl;
using sorbel_testing::GlContext;

namespace {

constexpr double kPi = 3.14159265358979;

GlContext* gl() {
    static GlContext* context = new GlContext();
    return context;
}

struct Picture {
    int w = 0, h = 0;
    std::vector<uint8_t> y, u, v;
};

// Smooth ramps (luma across, red difference down, blue difference across the
// other way): every colour names its place in the picture.
Picture ramp_picture(int w, int h) {
    Picture p{w, h, {}, {}, {}};
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    p.y.resize(size_t(w) * h);
    p.u.resize(size_t(cw) * ch);
    p.v.resize(size_t(cw) * ch);
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) p.y[size_t(r) * w + x] = uint8_t(20 + 210 * x / (w - 1));
    for (int r = 0; r < ch; ++r)
        for (int x = 0; x < cw; ++x) {
            p.u[size_t(r) * cw + x] = uint8_t(190 - 120 * x / (cw - 1));
            p.v[size_t(r) * cw + x] = uint8_t(60 + 140 * r / (ch - 1));
        }
    return p;
}

// The shader's conversion of the picture at texture coordinate (s, t): luma
// bilinear, chroma nearest, BT.601 studio range.
void sample_rgb(const Picture& p, double s, double t, int out[3]) {
    const double fx = std::clamp(s * p.w - 0.5, 0.0, p.w - 1.0);
    const double fy = std::clamp(t * p.h - 0.5, 0.0, p.h - 1.0);
    const int x0 = int(fx), y0 = int(fy), x1 = std::min(x0 + 1, p.w - 1),
              y1 = std::min(y0 + 1, p.h - 1);
    const double ax = fx - x0, ay = fy - y0;
    auto Y = [&](int x, int y) { return double(p.y[size_t(y) * p.w + x]); };
    const double yv = (Y(x0, y0) * (1 - ax) + Y(x1, y0) * ax) * (1 - ay) +
                      (Y(x0, y1) * (1 - ax) + Y(x1, y1) * ax) * ay;
    const int cw = (p.w + 1) / 2, ch = (p.h + 1) / 2;
    const int cx = std::clamp(int(s * p.w / 2), 0, cw - 1);
    const int cy = std::clamp(int(t * p.h / 2), 0, ch - 1);
    const double u = p.u[size_t(cy) * cw + cx] - 128.0, v = p.v[size_t(cy) * cw + cx] - 128.0;
    const double yy = std::max(0.0, yv - 16) * 1.1643836;
    const double rgb[3] = {yy + 1.5960268 * v, yy - 0.3917623 * u - 0.8129676 * v,
                           yy + 2.0172321 * u};
    for (int i = 0; i < 3; ++i) out[i] = int(std::lround(std::clamp(rgb[i], 0.0, 255.0)));
}

struct Lens {
    double cx, cy, r;  // picture pixels (lens type 3: the record's own circle)
};

// Ray from the eye (0, 0, eye_z) through a pixel of a perspective viewport.
struct Ray {
    double o[3], d[3];
};
Ray perspective_ray(double ndc_x, double ndc_y, double aspect, double eye_z) {
    const double t = std::tan(kPi / 6);
    return {{0, 0, eye_z}, {ndc_x * aspect * t, ndc_y * t, -1}};
}

// Bowl: the unit hemisphere z <= 0 seen from inside; x is mirrored by the
// shader (vmode 10) and the model turns it by `pan` about z.
bool bowl_texcoord(const Ray& ray, double pan, const Lens& lens, const Picture& p, double* s,
                   double* t) {
    const double* o = ray.o;
    const double* d = ray.d;
    const double a = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    const double b = 2 * (o[0] * d[0] + o[1] * d[1] + o[2] * d[2]);
    const double c = o[0] * o[0] + o[1] * o[1] + o[2] * o[2] - 1;
    const double disc = b * b - 4 * a * c;
    if (disc < 0) return false;
    const double k = (-b + std::sqrt(disc)) / (2 * a);  // the far side: the bowl's inside
    const double w[3] = {o[0] + k * d[0], o[1] + k * d[1], o[2] + k * d[2]};
    if (w[2] > 0) return false;
    // Undo the pan, then the mirror.
    const double mx = -(std::cos(-pan) * w[0] - std::sin(-pan) * w[1]);
    const double my = std::sin(-pan) * w[0] + std::cos(-pan) * w[1];
    const double rho = std::sqrt(mx * mx + my * my);
    const double theta = std::atan2(rho, -w[2]), alpha = std::atan2(my, mx);
    const double tt = theta * 2 * lens.r / kPi;
    *s = std::cos(alpha) * tt / p.w + lens.cx / p.w;
    *t = std::sin(alpha) * tt / p.h + lens.cy / p.h;
    return true;
}

// Cylinder of radius 1 about y from y = 0 to pi / 2, seen from outside.
bool cylinder_texcoord(const Ray& ray, const Lens& lens, const Picture& p, double* s, double* t) {
    const double* o = ray.o;
    const double* d = ray.d;
    const double a = d[0] * d[0] + d[2] * d[2], b = 2 * (o[0] * d[0] + o[2] * d[2]),
                 c = o[0] * o[0] + o[2] * o[2] - 1;
    const double disc = b * b - 4 * a * c;
    if (disc < 0) return false;
    for (double k : {(-b - std::sqrt(disc)) / (2 * a), (-b + std::sqrt(disc)) / (2 * a)}) {
        const double w[3] = {o[0] + k * d[0], o[1] + k * d[1], o[2] + k * d[2]};
        if (w[1] < 0 || w[1] > kPi / 2) continue;
        const double rho = w[1] / (kPi / 2) * lens.r;
        const double alpha = std::atan2(w[2], w[0]);
        *s = rho * std::cos(alpha) / p.w + lens.cx / p.w;
        *t = rho * std::sin(alpha) / p.h + lens.cy / p.h;
        return true;
    }
    return false;
}

// Flat strip of the two-view mode: viewport x -> angle over half the circle,
// viewport y -> radius from the centre to the circle.
void strip_texcoord(double ndc_x, double ndc_y, double offset, const Lens& lens, const Picture& p,
                    double* s, double* t) {
    const double phi = kPi * (1 - (ndc_x + 1) / 2);
    const double rho = (ndc_y + 1) / 2 * lens.r;
    *s = rho * std::cos(phi + offset) / p.w + lens.cx / p.w;
    *t = rho * std::sin(phi + offset) / p.h + lens.cy / p.h;
}

struct View {
    const char* name;
    int mode;
    double pan;
};

// Per pixel: the reference colour, or -1 for the cleared background.
std::vector<int> reference(const View& view, int W, int H, const Lens& lens, const Picture& p) {
    std::vector<int> out(size_t(W) * H * 3, -1);
    const double aspect = 1.0;  // the bowl and cylinder views draw into a square
    for (int row = 0; row < H; ++row)
        for (int x = 0; x < W; ++x) {
            const int gy = H - 1 - row;  // OpenGL rows run bottom up
            double s = 0, t = 0;
            bool hit = false;
            if (view.mode == sorbel::kModeBowl || view.mode == sorbel::kModeCylinder) {
                const int vx = (W - H) / 2;
                const double nx = 2 * (x + 0.5 - vx) / H - 1, ny = 2 * (gy + 0.5) / H - 1;
                if (nx < -1 || nx > 1) continue;
                if (view.mode == sorbel::kModeBowl)
                    hit = bowl_texcoord(perspective_ray(nx, ny, aspect, 2), view.pan, lens, p, &s,
                                        &t);
                else
                    hit = cylinder_texcoord(perspective_ray(nx, ny, aspect, 16), lens, p, &s, &t);
            } else if (view.mode == sorbel::kModeFourStrips) {
                // Quarter viewports (top left, top right, bottom left, bottom right), x not
                // mirrored; the strip's x = (ndc - 1.8) / 4 turns into the angle pi (x + 1).
                const bool right = x >= W / 2, top = gy >= H / 2;
                const int i = (top ? 0 : 2) + (right ? 1 : 0);
                const double add[4] = {kPi, 0, kPi / 2, 3 * kPi / 2};
                const double nx = 2 * (x - (right ? W / 2 : 0) + 0.5) / (W / 2) - 1;
                const double ny = 2 * (gy - (top ? H / 2 : 0) + 0.5) / (H / 2) - 1;
                const double phi = kPi * ((nx - 1.8) / 4 + 1);
                const double rho = (ny + 1) / 2 * lens.r, a = phi + add[i] - 0.25;
                s = rho * std::cos(a) / p.w + lens.cx / p.w;
                t = rho * std::sin(a) / p.h + lens.cy / p.h;
                hit = true;
            } else {  // two strips: top half offset pi, bottom half offset 0
                const bool top = gy >= H / 2;
                const double ny = 2 * (gy - (top ? H / 2 : 0) + 0.5) / (H / 2) - 1;
                strip_texcoord(2 * (x + 0.5) / W - 1, ny, top ? kPi : 0, lens, p, &s, &t);
                hit = true;
            }
            if (hit) sample_rgb(p, s, t, &out[(size_t(row) * W + x) * 3]);
        }
    return out;
}

TEST(Dewarp, ViewsMatchTheCpuProjection) {
    if (!gl()->ok()) GTEST_SKIP() << "no headless OpenGL: " << gl()->error();
    const Picture p = ramp_picture(240, 200);
    const Lens lens{118, 102, 90};
    const View views[] = {{"bowl", sorbel::kModeBowl, 0.0},
                          {"bowl panned", sorbel::kModeBowl, 1.0},
                          {"cylinder", sorbel::kModeCylinder, 0.0},
                          {"two strips", sorbel::kModeTwoStrips, 0.0},
                          {"four views", sorbel::kModeFourStrips, 0.0}};
    const int W = 200, H = 160;
    for (const auto& view : views) {
        CShaderImpl r;
        ASSERT_EQ(r.Init(), SORBEL_OK) << r.log();
        ASSERT_TRUE(gl()->Target(W, H));
        const sorbel::LensRecord rec{0, 0, 3, float(lens.cx), float(lens.cy), float(lens.r), 0};
        ASSERT_EQ(r.SetParam(2, &rec, sizeof rec, 0), 0);
        ASSERT_EQ(r.SetParam(1, &view.mode, 4, 0), 0);
        r.SetWindowSize(W, H);
        r.SetPictureSize(p.w, p.h);
        // The first draw builds the meshes for the mode (and resets the camera).
        r.Draw(p.y.data(), p.u.data(), p.v.data(), 0, 0, 0);
        r.SetRotateParam(0, 0, float(view.pan), 4);
        r.Draw(p.y.data(), p.u.data(), p.v.data(), 0, 0, 0);
        const auto rgb = gl()->ReadRgb();
        const auto ref = reference(view, W, H, lens, p);
        int picture = 0, close = 0, worst = 0;
        for (size_t i = 0; i < size_t(W) * H; ++i) {
            if (ref[i * 3] < 0) continue;
            ++picture;
            int d = 0;
            for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(ref[i * 3 + c] - rgb[i * 3 + c]));
            close += d <= 4;
            worst = std::max(worst, d);
        }
        EXPECT_GT(picture, W * H / (view.mode == sorbel::kModeCylinder ? 200 : 4)) << view.name;
        // Mesh facets and silhouette pixels may differ; the picture may not.
        EXPECT_GE(close, picture * 97 / 100) << view.name << ": worst " << worst;
        std::printf("%s: %d picture pixels, %d within 4 levels, worst %d\n", view.name, picture,
                    close, worst);
        r.ReleaseGl();
    }
}

TEST(Dewarp, VirtualCameraStaysWithinItsLimits) {
    CShaderImpl r;
    struct Case {
        float x, y, z;
        int mask;
        float sx, sy, sz, ax, az;
    };
    const Case cases[] = {
        {10, 0.1f, 2, 7, sorbel::kMaxZoom, sorbel::kMinZoom, 2, sorbel::kMaxTilt, 2},
        {-3, 0.2f, 1, 1, sorbel::kMinZoom, 1, 1, -sorbel::kMaxTilt, 0},
        {0.3f, 0, -0.5f, 5, 0.5f, 1, 0.5f, 0.3f, float(2 * kPi - 0.5)},
        {0, 0, float(2 * kPi + 1), 4, 1, 1, sorbel::kMaxZoom, 0, 1},
    };
    for (const auto& c : cases) {
        r.SetScaleParam(1, 1, 1, 7);
        r.SetRotateParam(0, 0, 0, 7);
        r.SetScaleParam(c.x, c.y, c.z, c.mask);
        r.SetRotateParam(c.x, c.y, c.z, c.mask & 5);
        float sx, sy, sz, ax, ay, az;
        r.GetScaleParam(&sx, &sy, &sz);
        r.GetRotateParam(&ax, &ay, &az);
        EXPECT_FLOAT_EQ(sx, c.sx);
        EXPECT_FLOAT_EQ(sy, c.sy);
        EXPECT_FLOAT_EQ(sz, c.sz);
        EXPECT_NEAR(ax, c.ax, 1e-5);
        EXPECT_NEAR(az, c.az, 1e-4);
    }
    r.GetScaleParam(nullptr, nullptr, nullptr);  // null pointers are skipped
}

}  // namespace

namespace {

// Eight sectors of known colours around the fisheye circle, white rings every
// 24 pixels and white spokes between the sectors; black outside the circle.
const int kSectorRgb[8][3] = {{220, 40, 40},  {230, 150, 30}, {220, 220, 40}, {40, 180, 60},
                              {40, 200, 200}, {50, 70, 220},  {150, 60, 200}, {220, 90, 170}};

Picture grid_fisheye(int w, int h, const Lens& lens) {
    Picture p{w, h, {}, {}, {}};
    std::vector<double> rgb(size_t(w) * h * 3, 0.0);
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) {
            const double dx = x + 0.5 - lens.cx, dy = r + 0.5 - lens.cy;
            const double rho = std::hypot(dx, dy);
            if (rho > lens.r) continue;
            double a = std::atan2(dy, dx);
            if (a < 0) a += 2 * kPi;
            const int sector = int(a / (kPi / 4)) % 8;
            const double edge = std::fmin(a - sector * kPi / 4, (sector + 1) * kPi / 4 - a) * rho;
            const bool line = std::fmod(rho, 24.0) < 2.0 || edge < 1.5;
            for (int c = 0; c < 3; ++c)
                rgb[(size_t(r) * w + x) * 3 + c] = line ? 235 : kSectorRgb[sector][c];
        }
    // RGB to BT.601 studio-range YUV 4:2:0 (chroma averaged over 2 x 2).
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    p.y.resize(size_t(w) * h);
    p.u.assign(size_t(cw) * ch, 128);
    p.v.assign(size_t(cw) * ch, 128);
    auto at = [&](int x, int r, int c) {
        return rgb[(size_t(std::min(r, h - 1)) * w + std::min(x, w - 1)) * 3 + c];
    };
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x)
            p.y[size_t(r) * w + x] = uint8_t(std::lround(
                16 + (65.481 * at(x, r, 0) + 128.553 * at(x, r, 1) + 24.966 * at(x, r, 2)) / 255));
    for (int r = 0; r < ch; ++r)
        for (int x = 0; x < cw; ++x) {
            double m[3] = {0, 0, 0};
            for (int c = 0; c < 3; ++c)
                m[c] = (at(2 * x, 2 * r, c) + at(2 * x + 1, 2 * r, c) + at(2 * x, 2 * r + 1, c) +
                        at(2 * x + 1, 2 * r + 1, c)) /
                       4;
            p.u[size_t(r) * cw + x] =
                uint8_t(std::lround(128 + (-37.797 * m[0] - 74.203 * m[1] + 112.0 * m[2]) / 255));
            p.v[size_t(r) * cw + x] =
                uint8_t(std::lround(128 + (112.0 * m[0] - 93.786 * m[1] - 18.214 * m[2]) / 255));
        }
    return p;
}

// How many of the sector colours appear (20 or more pixels within 24 levels).
int sectors_seen(const std::vector<uint8_t>& rgb) {
    int seen = 0;
    for (const auto& s : kSectorRgb) {
        int n = 0;
        for (size_t i = 0; i + 2 < rgb.size(); i += 3)
            n += std::abs(rgb[i] - s[0]) <= 24 && std::abs(rgb[i + 1] - s[1]) <= 24 &&
                 std::abs(rgb[i + 2] - s[2]) <= 24;
        seen += n >= 20;
    }
    return seen;
}

struct Shot {
    const char* file;
    int mode;
    int min_sectors;
};

// Writes the gallery (build/sorbel_gallery/*.png) for people to look at.
TEST(Dewarp, GalleryOfViews) {
    if (!gl()->ok()) GTEST_SKIP() << "no headless OpenGL: " << gl()->error();
    const Lens lens{160, 160, 150};
    const Picture p = grid_fisheye(320, 320, lens);
    const std::string dir = std::string(SUITE_BINARY_DIR) + "/sorbel_gallery";
    std::filesystem::create_directories(dir);
    const Shot shots[] = {{"picture.png", sorbel::kModePicture, 8},
                          {"bowl.png", sorbel::kModeBowl, 8},
                          {"cylinder.png", sorbel::kModeCylinder, 3},
                          {"panorama.png", sorbel::kModeTwoStrips, 8},
                          {"quad.png", sorbel::kModeFourStrips, 6}};
    const int W = 320, H = 240;
    for (const auto& shot : shots) {
        CShaderImpl r;
        ASSERT_EQ(r.Init(), SORBEL_OK) << r.log();
        ASSERT_TRUE(gl()->Target(W, H));
        const sorbel::LensRecord rec{0, 0, 3, float(lens.cx), float(lens.cy), float(lens.r), 0};
        ASSERT_EQ(r.SetParam(2, &rec, sizeof rec, 0), 0);
        ASSERT_EQ(r.SetParam(1, &shot.mode, 4, 0), 0);
        r.SetWindowSize(W, H);
        r.SetPictureSize(p.w, p.h);
        if (shot.mode == sorbel::kModeCylinder) {
            // Zoomed in so that the cylinder fills its square.
            r.Draw(p.y.data(), p.u.data(), p.v.data(), 0, 0, 0);
            r.SetScaleParam(sorbel::kMaxZoom, sorbel::kMaxZoom, sorbel::kMaxZoom, 7);
        }
        r.Draw(p.y.data(), p.u.data(), p.v.data(), 0, 0, 0);
        const auto rgb = gl()->ReadRgb();
        EXPECT_GE(sectors_seen(rgb), shot.min_sectors) << shot.file;
        EXPECT_TRUE(sorbel_testing::write_png(dir + "/" + shot.file, rgb, W, H)) << shot.file;
        r.ReleaseGl();
    }
}

}  // namespace
