// The start's sweep of what killed writers left walks only the folders a program writes: each
// folder given and the folders the program makes below it (by the form of their names), never
// a file system's root, never through a link, and removes only its own regular files.
#include "base/left_files.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/testing/peer_process.h"
#include "base/testing/run_dir.h"

namespace fs = std::filesystem;

namespace {

pid_t GonePid() {
    const pid_t p = fork();
    if (p == 0) _exit(0);
    waitpid(p, nullptr, 0);
    return p;
}

bool ChannelName(std::string_view n) { return n.starts_with("CH"); }

fs::path Plant(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "left";
    return p;
}

// A row a place: a killed writer's temporary and marker there, and whether the sweep of
// `records` (levels: any device, then "CH<n>") may take them.
TEST(LeftFiles, TheSweepWalksOnlyTheFoldersTheProgramMakes) {
    const fs::path root = base::testing::run_dir(fs::temp_directory_path(), "left_files_walk");
    const fs::path records = root / "records", outside = root / "outside";
    fs::create_directories(outside);
    const std::string g = std::to_string(GonePid());
    fs::create_directories(records / "Gate");
    fs::create_symlink(outside, records / "Gate" / "CH9");
    fs::create_symlink(outside, records / "Linked");
    struct Row {
        const char* what;
        fs::path folder;
        bool swept;
    } rows[] = {
        {"the folder itself", records, true},
        {"a device's folder", records / "Gate", true},
        {"a channel's folder", records / "Gate" / "CH1", true},
        {"a folder below a channel's", records / "Gate" / "CH1" / "deeper", false},
        {"a device folder's folder not of the channel form", records / "Gate" / "other", false},
        {"a link to a folder outside, at a channel's place", records / "Gate" / "CH9", false},
        {"a link to a folder outside, at a device's place", records / "Linked" / "CH1", false},
    };
    int n = 0;
    for (const Row& r : rows) {
        Plant(r.folder / (".t" + std::to_string(++n) + "." + g + "-1.part.mp4"));
        Plant(r.folder / (".m" + std::to_string(n) + ".jpg.claim"));
    }
    base::SweepRules rules;
    const std::vector<base::FolderSweep> swept =
        base::sweep_folders({{records.string(), {base::any_name, ChannelName}}}, rules);
    ASSERT_EQ(swept.size(), 1u);
    EXPECT_EQ(swept[0].skipped, "");
    n = 0;
    int taken = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ++n;
        const bool stays =
            fs::exists(r.folder / (".t" + std::to_string(n) + "." + g + "-1.part.mp4"));
        EXPECT_EQ(stays, !r.swept);
        EXPECT_EQ(fs::exists(r.folder / (".m" + std::to_string(n) + ".jpg.claim")), !r.swept);
        taken += r.swept;
    }
    EXPECT_EQ(swept[0].temporaries, taken);
    EXPECT_EQ(swept[0].markers, taken);
    // Told, not walked: a folder that is not absolute.
    EXPECT_EQ(base::sweep_folders({{"relative/records", {}}}, rules)[0].skipped,
              "not an absolute folder");
}

// A folder that is a file system's root (a disk's mount point, "/") is not walked, as one
// given, nor below one given: a settings file without its folders once had the start sweep a
// whole disk. The root is a file system of the test's own, in a mount namespace.
TEST(LeftFiles, AFileSystemsRootIsNeverWalked) {
    const fs::path root = base::testing::run_dir(fs::temp_directory_path(), "left_files_root");
    const fs::path disk = root / "disk", above = root / "above";
    fs::create_directories(disk);
    fs::create_directories(above);
    const std::string g = std::to_string(GonePid());
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        base::testing::die_with_parent(parent);
        if (unshare(CLONE_NEWNS) != 0 ||
            mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") != 0)
            _exit(77);
        fs::create_directories(above / "CH1");
        if (mount("tmpfs", (above / "CH1").c_str(), "tmpfs", 0, "size=1m") != 0) _exit(77);
        const fs::path left[] = {Plant(disk / ("."
                                               "a." +
                                               g + "-1.part.mp4")),
                                 Plant(disk / "CH1" /
                                       ("."
                                        "b." +
                                        g + "-1.part.mp4")),
                                 Plant(above / "CH1" /
                                       ("."
                                        "c." +
                                        g + "-1.part.mp4"))};
        base::SweepRules rules;
        const auto swept = base::sweep_folders(
            {{disk.string(), {ChannelName}}, {above.string(), {ChannelName}}}, rules);
        int code = swept.size() == 2 && swept[0].skipped == "the root of a file system" &&
                           swept[1].skipped.empty()
                       ? 0
                       : 1;
        for (const fs::path& f : left)
            if (!fs::exists(f)) code = 2;
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace can be made here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not told as a root; 2: a file on a root went";
}

}  // namespace
