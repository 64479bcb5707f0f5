// The shared library as a program outside the suite uses it: only the
// factories, the log accessor and CSorbel are visible.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gl_context.h"
#include "sorbel.h"

namespace {

TEST(SharedLibrary, DrawsThroughTheExportedInterface) {
    // Kept until the process ends, as the other tests' context: torn down at exit, it unloads
    // the GL driver, whose own leftovers the leak checker then reports with no name to them.
    static sorbel_testing::GlContext& gl = *new sorbel_testing::GlContext();
    if (!gl.ok()) GTEST_SKIP() << "no headless OpenGL: " << gl.error();
    ASSERT_TRUE(gl.Target(9, 7));
    CSorbel* r = CreateShaderObject();
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->Init(), 0) << ShaderObjectLog(r);
    EXPECT_STREQ(ShaderObjectLog(r), "");
    const int picture_mode = 7;
    ASSERT_EQ(r->SetParam(1, &picture_mode, 4, 0), 0);
    r->SetWindowSize(9, 7);
    r->SetPictureSize(9, 7);
    // Studio white and black halves.
    std::vector<uint8_t> y(9 * 7), u(5 * 4, 128), v(5 * 4, 128);
    for (int i = 0; i < 9 * 7; ++i) y[size_t(i)] = i % 9 < 4 ? 235 : 16;
    EXPECT_EQ(r->Draw(y.data(), u.data(), v.data(), 0, 0, 0), 0);
    const auto rgb = gl.ReadRgb();
    for (int row = 0; row < 7; ++row)
        for (int x = 0; x < 9; x += 8) {
            const int want = x < 4 ? 255 : 0;
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(rgb[(size_t(row) * 9 + x) * 3 + c], want, 2) << x << "," << row;
        }
    EXPECT_EQ(DestroyShaderObject(r), 0);
    EXPECT_EQ(DestroyShaderObject(nullptr), 0);
}

TEST(SharedLibrary, InternalsAreHidden) {
    const std::string path = std::string(SUITE_BINARY_DIR) + "/bin/libsorbel.so";
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char* name : {"_Z18CreateShaderObjectv", "_Z19DestroyShaderObjectP7CSorbel",
                             "_Z15ShaderObjectLogP7CSorbel", "_ZN7CSorbelC2Ev",
                             "_ZN7CSorbelC2ERKS_", "_ZN7CSorbelaSERKS_", "_ZN7CSorbelD2Ev"})
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    EXPECT_EQ(dlsym(lib, "_ZN6sorbel11CShaderImpl4InitEv"), nullptr);
    dlclose(lib);
}

}  // namespace
