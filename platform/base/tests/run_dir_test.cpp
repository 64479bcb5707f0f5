// A test process's folder (run_dir) is its own: what a killed run of the same process number
// left there is gone at the first call, whatever it was; what the process itself wrote stays
// from one call to the next.
#include "base/testing/run_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

void Write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

size_t EntriesBelow(const fs::path& d) {
    size_t n = 0;
    for (auto it = fs::recursive_directory_iterator(d); it != fs::recursive_directory_iterator();
         ++it)
        ++n;
    return n;
}

// What a killed run left in its folder: planted under <parent>/<name>/<this process's number>
// before the first call. `outside` is a folder beside it that the leftover may point to.
struct Leftover {
    const char* name;
    void (*plant)(const fs::path& folder, const fs::path& outside);
};

const Leftover kLeftovers[] = {
    {"AFile", [](const fs::path& d, const fs::path&) { Write(d / "rec.mp4", "old"); }},
    {"AFolderTree",
     [](const fs::path& d, const fs::path&) {
         Write(d / "a" / "b" / "c.txt", "old");
         Write(d / "a" / "d.txt", "old");
     }},
    {"AReadOnlyFolder",
     [](const fs::path& d, const fs::path&) {
         Write(d / "locked" / "inside.txt", "old");
         chmod((d / "locked").c_str(), 0500);
     }},
    {"ALinkToAFolderOutside",
     [](const fs::path& d, const fs::path& outside) {
         fs::create_directories(d);
         fs::create_directory_symlink(outside, d / "link");
     }},
};

void PrintTo(const Leftover& row, std::ostream* out) { *out << row.name; }

class RunDirLeftover : public testing::TestWithParam<Leftover> {};

TEST_P(RunDirLeftover, IsGoneAtTheFirstCallAndTheProcessesOwnFilesStay) {
    char made[] = "/tmp/run_dir_test_XXXXXX";
    ASSERT_NE(mkdtemp(made), nullptr);
    const fs::path parent = made;
    const fs::path outside = parent / "outside";
    Write(outside / "keep.txt", "not the run's");
    const std::string name = std::string("leftover_") + GetParam().name;
    const fs::path folder = parent / name / std::to_string(getpid());
    GetParam().plant(folder, outside);
    ASSERT_GT(EntriesBelow(folder), 0u);

    const fs::path d = base::testing::run_dir(parent, name);
    EXPECT_EQ(d, folder);
    ASSERT_TRUE(fs::is_directory(d));
    EXPECT_EQ(EntriesBelow(d), 0u) << "what a killed run left is still there";
    EXPECT_TRUE(fs::exists(outside / "keep.txt")) << "a link's target outside went too";

    // The process's own files are not a leftover: the next call keeps them.
    Write(d / "mine.txt", "new");
    EXPECT_EQ(base::testing::run_dir(parent, name), d);
    EXPECT_TRUE(fs::exists(d / "mine.txt")) << "a second call emptied the process's own folder";

    std::error_code ec;
    fs::remove_all(parent, ec);
}

INSTANTIATE_TEST_SUITE_P(RunDir, RunDirLeftover, testing::ValuesIn(kLeftovers),
                         [](const testing::TestParamInfo<Leftover>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
