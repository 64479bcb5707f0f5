// The seam of the second run of the move tests (platform_base_noreplace_tests, linked with
// --wrap=renameat2): a file system that refuses renameat2's RENAME_NOREPLACE with EINVAL (as
// some network and older file systems do), so every no-replace move of the name claims, the
// pending files and the logs takes its fallback, a hard link and an unlink.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/name_claim.h"
#include "base/testing/run_dir.h"

namespace {
std::atomic<int> g_refused{0};
}  // namespace

extern "C" int __real_renameat2(int from_dir, const char* from, int to_dir, const char* to,
                                unsigned flags);

extern "C" int __wrap_renameat2(int from_dir, const char* from, int to_dir, const char* to,
                                unsigned flags) {
    if (flags & RENAME_NOREPLACE) {
        ++g_refused;
        errno = EINVAL;
        return -1;
    }
    return __real_renameat2(from_dir, from, to_dir, to, flags);
}

namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The seam holds: the rename is refused, and the move is made (or refused) by the fallback.
TEST(TheSeam, RefusesTheRenameSoEveryMoveTakesTheFallback) {
    const fs::path dir = base::testing::run_dir(fs::temp_directory_path(), "no_replace_refused");
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "a") << "first";
    std::ofstream(dir / "b") << "second";
    const int before = g_refused.load();
    errno = 0;
    EXPECT_FALSE(base::move_no_replace((dir / "a").string(), (dir / "b").string()));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(read(dir / "a"), "first");
    EXPECT_EQ(read(dir / "b"), "second");
    EXPECT_TRUE(base::move_no_replace((dir / "a").string(), (dir / "c").string()));
    EXPECT_FALSE(fs::exists(dir / "a"));
    EXPECT_EQ(read(dir / "c"), "first");
    EXPECT_EQ(g_refused.load(), before + 2) << "the moves did not meet the refusing rename";
    fs::remove_all(dir);
}

}  // namespace
