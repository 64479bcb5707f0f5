// The renderer drawn headless (EGL, llvmpipe) and read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/log_sink.h"
#include "gl_context.h"
#include "shader_impl.h"
#include "sorbel_log.h"

using sorbel::CShaderImpl;
using sorbel_testing::GlContext;

namespace {

// Created on first use and shared by every test here. It is never deleted, so no GL teardown runs
// at process exit.
GlContext* gl() {
    static GlContext* context = new GlContext();
    return context;
}

// Planar 4:2:0 picture with tightly packed rows. Chroma sizes round up, so 17 x 9 luma has 9 x 5
// chroma planes and a 1 x 1 picture still has one sample in each.
struct Yuv {
    int w = 0, h = 0;
    std::vector<uint8_t> y, u, v;
};

// Luma ramps with a checker on top; chroma varies per chroma sample so that a
// wrong chroma row stride or plane size shows.
Yuv make_picture(int w, int h, int seed) {
    Yuv p;
    p.w = w;
    p.h = h;
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    p.y.resize(size_t(w) * h);
    p.u.resize(size_t(cw) * ch);
    p.v.resize(size_t(cw) * ch);
    // Luma stays between 16 and 238 (16 + 219 + 3 at most), so the cast never wraps. The seed
    // shifts the pattern, which makes a picture left over from an earlier frame visible as a
    // difference.
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x)
            p.y[size_t(r) * w + x] =
                uint8_t(16 + (x * 37 + r * 11 + seed * 7) % 220 + (((x / 3) + (r / 3)) % 2) * 3);
    // U stays within 40 to 219 and V within 31 to 200, again inside a byte. The row and column
    // factors differ, so swapped axes or planes change the colours.
    for (int r = 0; r < ch; ++r)
        for (int x = 0; x < cw; ++x) {
            p.u[size_t(r) * cw + x] = uint8_t(40 + (x * 29 + r * 53 + seed) % 180);
            p.v[size_t(r) * cw + x] = uint8_t(200 - (x * 41 + r * 17 + seed * 3) % 170);
        }
    return p;
}

// BT.601 studio range to RGB, rounded: the display library's conversion.
void reference_rgb(int yv, int uv, int vv, int out[3]) {
    // Luma spans 219 steps and chroma 224, hence the two scales. Y = 235 with both chroma values
    // at 128 gives 219 * 255 / 219 = 255 in every channel; luma below 16 counts as black.
    const double y = std::max(0, yv - 16) * 255.0 / 219.0;
    const double u = uv - 128, v = vv - 128;
    const double rgb[3] = {y + 1.402 * 255.0 / 224.0 * v,
                           y - 0.344136 * 255.0 / 224.0 * u - 0.714136 * 255.0 / 224.0 * v,
                           y + 1.772 * 255.0 / 224.0 * u};
    for (int i = 0; i < 3; ++i) out[i] = int(std::lround(std::clamp(rgb[i], 0.0, 255.0)));
}

// Largest difference of any channel between the drawing and the reference.
int worst_difference(const Yuv& p, const std::vector<uint8_t>& rgb) {
    const int cw = (p.w + 1) / 2;
    int worst = 0;
    for (int r = 0; r < p.h; ++r)
        for (int x = 0; x < p.w; ++x) {
            int ref[3];
            // Chroma is taken from the nearest sample, not interpolated: pixels (4, 2) to (5, 3)
            // all use chroma sample (2, 1).
            reference_rgb(p.y[size_t(r) * p.w + x], p.u[size_t(r / 2) * cw + x / 2],
                          p.v[size_t(r / 2) * cw + x / 2], ref);
            for (int i = 0; i < 3; ++i)
                worst = std::max(worst, std::abs(ref[i] - rgb[(size_t(r) * p.w + x) * 3 + i]));
        }
    return worst;
}

// Each test gets a fresh CShaderImpl, initialised on the shared context and released before the
// next test starts.
class Renderer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!gl()->ok()) GTEST_SKIP() << "no headless OpenGL: " << gl()->error();
        ASSERT_EQ(r.Init(), SORBEL_OK) << r.log();
    }
    // GoogleTest calls TearDown even when SetUp skipped, so the release repeats the context check.
    void TearDown() override {
        if (gl()->ok()) r.ReleaseGl();
    }
    // Target comes first because it binds the framebuffer that Draw renders into and ReadRgb
    // reads. The checks use EXPECT, since ASSERT cannot be used in a function that returns a
    // value.
    std::vector<uint8_t> DrawPicture(const Yuv& p, int ww, int wh) {
        EXPECT_TRUE(gl()->Target(ww, wh));
        r.SetWindowSize(ww, wh);
        r.SetPictureSize(p.w, p.h);
        r.Draw(p.y.data(), p.u.data(), p.v.data(), 0, 0, 0);
        return gl()->ReadRgb();
    }
    // A failed ASSERT leaves only this helper; the calling test goes on.
    void SetMode(int mode) { ASSERT_EQ(r.SetParam(1, &mode, 4, 0), 0); }
    CShaderImpl r;
};

TEST_F(Renderer, YuvPicturesMatchTheStudioRangeConversion) {
    SetMode(sorbel::kModePicture);
    // Even, odd and 1-pixel sizes; widths that are no multiple of 4 need packed rows.
    const int sizes[][2] = {{16, 16}, {17, 9}, {33, 21}, {5, 3}, {1, 1}, {64, 2}};
    int seed = 0;
    // The window has the picture's size, so every output pixel corresponds to one luma sample and
    // can be compared directly. Two levels are allowed for rounding.
    for (const auto& s : sizes) {
        const Yuv p = make_picture(s[0], s[1], ++seed);
        const auto rgb = DrawPicture(p, s[0], s[1]);
        EXPECT_LE(worst_difference(p, rgb), 2) << s[0] << "x" << s[1];
    }
}

TEST_F(Renderer, PictureSizeChangesBetweenFrames) {
    SetMode(sorbel::kModePicture);
    // One renderer, one window: the textures follow every new picture size.
    const int sizes[][2] = {{24, 16}, {31, 19}, {24, 16}, {8, 40}, {31, 19}};
    int seed = 10;
    // 24 x 16 and 31 x 19 come back after other sizes and with a new seed, so neither stale
    // storage nor stale contents would pass.
    for (const auto& s : sizes) {
        const Yuv p = make_picture(s[0], s[1], ++seed);
        EXPECT_LE(worst_difference(p, DrawPicture(p, s[0], s[1])), 2) << s[0] << "x" << s[1];
    }
}

TEST_F(Renderer, BowlInATallWindowDrawsNothingAndTheAspectIsNotZero) {
    // Integer division would turn 60 / 80 into 0, and dividing by that aspect would make the
    // projection infinite; the four checks pin down the fractional result and a finite, positive
    // horizontal scale.
    EXPECT_FLOAT_EQ(sorbel::window_aspect(60, 80), 0.75f);
    EXPECT_FLOAT_EQ(sorbel::window_aspect(80, 60), 80.0f / 60.0f);
    EXPECT_GT(sorbel::perspective60(sorbel::window_aspect(60, 80))[0], 0.0f);
    EXPECT_TRUE(std::isfinite(sorbel::perspective60(sorbel::window_aspect(60, 80))[0]));
    const Yuv p = make_picture(64, 48, 3);
    SetMode(sorbel::kModeBowl);
    auto rgb = DrawPicture(p, 60, 80);
    EXPECT_TRUE(std::all_of(rgb.begin(), rgb.end(), [](uint8_t c) { return c == 0; }));
    // A wide window shows the bowl in its centre square.
    rgb = DrawPicture(p, 80, 60);
    EXPECT_FALSE(std::all_of(rgb.begin(), rgb.end(), [](uint8_t c) { return c == 0; }));
}

struct Failure {
    const char* name;
    const char* vertex;    // nullptr: the library's own
    const char* fragment;  // nullptr: the library's own
    int result;
};

// Does not use the fixture, whose SetUp demands a successful Init. The first two cases replace one
// stage and keep the library's other one, so the error belongs to the replaced stage. In the third
// both stages compile, but the fragment stage reads a varying the vertex stage never declares,
// which shows only at linking.
TEST(RendererInit, CompileAndLinkFailuresCarryTheDriverLog) {
    if (!gl()->ok()) GTEST_SKIP() << gl()->error();
    const Failure cases[] = {
        {"vertex syntax", "#version 120\nvoid main() { gl_Position = vec4(1.0) }\n", nullptr,
         SORBEL_ERR_COMPILE},
        {"fragment type", nullptr,
         "#version 120\nvoid main() { gl_FragColor = 1.0 + vec2(1.0); }\n", SORBEL_ERR_COMPILE},
        {"unwritten varying", "#version 120\nvoid main() { gl_Position = vec4(0.0); }\n",
         "#version 120\nvarying vec2 missing;\nvoid main() { gl_FragColor = vec4(missing, 0.0, "
         "1.0); }\n",
         SORBEL_ERR_LINK},
    };
    for (const auto& c : cases) {
        std::vector<std::string> lines;
        // Installed before Init so that the failure messages are captured.
        sorbel::sorbel_set_log_sink(
            base::make_log_sink([&](const base::LogRecord& rec) { lines.push_back(rec.text); }));
        CShaderImpl r;
        r.SetShaderSources(c.vertex ? c.vertex : CShaderImpl::DefaultVertexSource(),
                           c.fragment ? c.fragment : CShaderImpl::DefaultFragmentSource());
        EXPECT_EQ(r.Init(), c.result) << c.name;
        EXPECT_NE(r.log().find("error"), std::string::npos) << c.name << ": " << r.log();
        bool logged = false;
        // The whole log must sit inside one line. sorbel_log cuts lines at 2047 characters, so a
        // longer driver log would not be found. An empty log would match any line, but the check
        // for "error" above already rejects it.
        for (const auto& l : lines) logged |= l.find(r.log()) != std::string::npos;
        EXPECT_TRUE(logged) << c.name;
        // The sink holds a reference to lines, which ends with this iteration, so it is removed
        // before then.
        sorbel::sorbel_set_log_sink(nullptr);
        // Nothing is drawn from a failed program, and nothing breaks.
        const Yuv p = make_picture(8, 8, 1);
        r.SetWindowSize(8, 8);
        r.SetPictureSize(8, 8);
        EXPECT_EQ(r.Draw(p.y.data(), p.u.data(), p.v.data(), 0, 0, 0), 0);
        r.ReleaseGl();
    }
}

}  // namespace

namespace {

struct Typed {
    const char* name;
    int type;
    int size;
    int index_word;  // written at int 9 (view records) or int 3 (vectors); -1 none
    int result;
};

// Needs no OpenGL: the records are set and read on objects that were never initialised. Each table
// case has its own object, so an accepted record cannot influence the next case.
TEST(RendererParams, TypedRecordsCheckSizeAndIndex) {
    const Typed cases[] = {
        {"mode, short", 1, 3, -1, SORBEL_ERR_ARGUMENT},
        {"mode", 1, 4, -1, 0},
        {"word, wrong size", 0, 4, -1, SORBEL_ERR_ARGUMENT},
        {"lens, wrong size", 2, 24, -1, SORBEL_ERR_ARGUMENT},
        {"four views, index 4", 4, 40, 4, SORBEL_ERR_ARGUMENT},
        {"four views, index 3", 4, 40, 3, 0},
        {"two views, index 2", 3, 40, 2, SORBEL_ERR_ARGUMENT},
        {"two views, index -1", 3, 40, -1, SORBEL_ERR_ARGUMENT},
        {"vector, selector 3", 5, 20, 3, SORBEL_ERR_ARGUMENT},
        {"vector, selector 2", 5, 20, 2, 0},
        {"point, wrong size", 6, 4, -1, SORBEL_ERR_ARGUMENT},
        {"unknown type", 9, 1, -1, 0},
    };
    for (const auto& c : cases) {
        CShaderImpl r;
        int32_t record[10] = {1, 0, 0, 0, 7, 0, 0, 0, 0, 0};
        // For type 3, -1 is a real index under test, while elsewhere it means that nothing is
        // written. A vector is 20 bytes with its selector at int 3; a view record is 40 bytes with
        // its index in the last int, 9.
        if (c.index_word >= 0 || c.type == 3) record[c.type == 5 ? 3 : 9] = c.index_word;
        EXPECT_EQ(r.SetParam(c.type, record, c.size, 0), c.result) << c.name;
        // Null data is refused for types 0 to 6, whereas an unknown type is ignored and returns 0
        // even with null.
        EXPECT_EQ(r.SetParam(c.type, nullptr, c.size, 0), c.type > 6 ? 0 : SORBEL_ERR_ARGUMENT)
            << c.name;
    }
    CShaderImpl r;
    // A refused view record changes nothing.
    int32_t view[10] = {};
    std::memcpy(&view[6], "\x00\x00\x80\x3f", 4);  // azimuth 1.0
    view[9] = 1;
    ASSERT_EQ(r.SetParam(4, view, 40, 0), 0);
    int32_t bad[10] = {};
    bad[9] = 4;
    EXPECT_EQ(r.SetParam(4, bad, 40, 0), SORBEL_ERR_ARGUMENT);
    int32_t back[10] = {};
    // The index in the caller's buffer selects which view is read back, so it must be filled in
    // before the call.
    back[9] = 1;
    ASSERT_EQ(r.GetParam(4, back, 40, 0), 0);
    // Compares the first nine ints (36 bytes); the index word was set by the test itself and would
    // prove nothing.
    EXPECT_EQ(std::memcmp(back, view, 36), 0);
    // The lens record is never read back.
    int32_t lens[7] = {5, 5, 5, 5, 5, 5, 5};
    EXPECT_EQ(r.GetParam(2, lens, 28, 0), 0);
    EXPECT_EQ(lens[0], 5);
    // Lens type 4 switches to mode 6, type 1 to mode 0; the display mode reads back.
    for (const auto& [type, mode] : {std::pair{4, 6}, std::pair{1, 0}, std::pair{2, 6}}) {
        const sorbel::LensRecord rec{0, 0, type, 0, 0, 0, 0};
        ASSERT_EQ(r.SetParam(2, &rec, 28, 0), 0);
        // Starts at a value that is none of the expected modes, so a call that returns 0 without
        // writing is noticed.
        int32_t got = -1;
        ASSERT_EQ(r.GetParam(0, &got, 4, 0), 0);
        EXPECT_EQ(got, mode) << type;
    }
}

TEST_F(Renderer, ModeOneNearTheCentreShowsTheBowlAndMovesIn) {
    const Yuv p = make_picture(64, 48, 5);
    SetMode(sorbel::kModeBowlOrStrip);
    // Exactly the middle of the 80 x 60 window drawn below; the later point (2, 2) lies in its
    // corner.
    const int point[2] = {40, 30};
    ASSERT_EQ(r.SetParam(6, point, 8, 0), 0);
    // Each frame moves z by 0.5 until it reaches 2; the repeated last value checks that a fifth
    // frame goes no further.
    for (float z : {0.5f, 1.0f, 1.5f, 2.0f, 2.0f}) {
        DrawPicture(p, 80, 60);
        float x, y, got;
        r.GetTransformParam(&x, &y, &got);
        EXPECT_FLOAT_EQ(got, z);
        EXPECT_EQ(r.vmode(), 1.0f);
    }
    // Five bowl frames leave the panorama mesh a cylinder, so the strip found at the end must come
    // from the steps below.
    EXPECT_EQ(r.panorama().shape(), sorbel::MeshShape::Cylinder);
    // Far from the centre: the flat strip after a new mode choice.
    SetMode(sorbel::kModeBowlOrStrip);
    const int far_point[2] = {2, 2};
    ASSERT_EQ(r.SetParam(6, far_point, 8, 0), 0);
    const auto rgb = DrawPicture(p, 80, 60);
    EXPECT_EQ(r.panorama().shape(), sorbel::MeshShape::Strip);
    EXPECT_FALSE(std::all_of(rgb.begin(), rgb.end(), [](uint8_t c) { return c == 0; }));
}

}  // namespace
