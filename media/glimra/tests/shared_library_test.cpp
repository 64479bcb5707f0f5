/*
 * Loads the built library at run time, looks up its exports by name and draws a white picture into
 * a window that the test program made. The monitor found for that window is passed to each card,
 * and the window's recorded pictures show whether the fill arrived.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "glimra.h"
#include "window/testing/recording_window.h"

namespace {

// The shared library as a player would load it: a window made by the
// program must be usable through the library's exports.
TEST(SharedLibrary, CardsDrawIntoTheProgramsWindows) {
    std::string path = std::string(SUITE_BINARY_DIR) + "/bin/libglimra.so";
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    // decltype uses the header's declaration for the type only, so the call goes to the loaded
    // library's function.
    auto create = reinterpret_cast<decltype(&CreateCard)>(dlsym(lib, "CreateCard"));
    auto fill = reinterpret_cast<decltype(&FillCardYUV2)>(dlsym(lib, "FillCardYUV2"));
    auto close = reinterpret_cast<decltype(&CloseCard)>(dlsym(lib, "CloseCard"));
    auto init = reinterpret_cast<decltype(&DisplayInit)>(dlsym(lib, "DisplayInit"));
    auto find = reinterpret_cast<decltype(&FindMonitorByWndEx)>(dlsym(lib, "FindMonitorByWndEx"));
    ASSERT_TRUE(create && fill && close && init && find);

    auto w = window::create<window::RecordingWindow>(window::Size{64, 48});
    ASSERT_EQ(init(), 0);
    ST_MONITOR_INFO* m = find(w->handle());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->index, 1);  // the window's monitor, after the primary driver
    for (long kind : {0L, 1L}) {
        IVideoShow* card = create(m, 64, 48, kind, 3, w->handle());
        ASSERT_NE(card, nullptr);
        // Luma 235 with neutral chroma 128 is white in video range, hence 0xFFFFFF below. Chroma
        // planes are half size each way: 32 x 24.
        std::vector<uint8_t> y(64 * 48, 235), u(32 * 24, 128), v(32 * 24, 128);
        RECT src{0, 0, 64, 48};
        size_t before = w->picture_count();
        EXPECT_EQ(fill(card, y.data(), u.data(), v.data(), 64, nullptr, &src), 0);
        EXPECT_EQ(w->picture_count(), before + 1);
        EXPECT_EQ(w->last_picture()->at(10, 10) & 0xFFFFFF, 0xFFFFFFu);
        // The card's code lives in the library, so it must be closed before dlclose.
        close(card);
    }
    dlclose(lib);
}

}  // namespace
