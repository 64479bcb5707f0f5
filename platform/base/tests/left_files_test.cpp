// The start's sweep of what killed writers left walks only the folders a program writes: each
// folder given and the folders the program makes below it (by the form of their names), never
// the system's root, never through a link, and removes only its own regular files.
#include "base/left_files.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/testing/own_mounts.h"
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

// A folder the settings name is the program's wherever it is mounted: a disk of its own (the
// ordinary set-up of a recording workstation), or a channel's folder on one, is swept as any
// other folder; the system's root "/", in any spelling, is never walked (a setting that names it
// would walk every disk). The disks are file systems of the test's own (tmpfs in a mount
// namespace of its child).
TEST(LeftFiles, AFolderOnADiskOfItsOwnIsSweptAsAnyOtherTheSystemsRootNever) {
    const fs::path root = base::testing::run_dir(fs::temp_directory_path(), "left_files_root");
    for (const char* f : {"disk", "above/CH1", "plain/CH1"}) fs::create_directories(root / f);
    fs::create_directory_symlink("/", root / "to_root");
    const std::string g = std::to_string(GonePid());
    struct Row {
        const char* what;
        std::string folder;
        const char* mount;  // below the test's folder: a disk of its own mounted there
        const char* skipped;
    } rows[] = {
        {"a folder that is a disk's mount point", (root / "disk").string(), "disk", ""},
        {"a folder whose channel's folder is a disk's mount point", (root / "above").string(),
         "above/CH1", ""},
        {"a folder on the disk of its parent", (root / "plain").string(), nullptr, ""},
        {"the system's root", "/", nullptr, "the system's root"},
        {"the system's root by another spelling", "//.", nullptr, "the system's root"},
        {"a link to the system's root", (root / "to_root").string(), nullptr, "the system's root"},
    };
    // A line a row: why it was not swept, then how many of its left files stayed and how many
    // the sweep told removed.
    std::string why;
    const std::string told = base::testing::in_own_mounts(
        [&]() -> base::testing::Mounted {
            for (const Row& r : rows)
                if (r.mount && mount("tmpfs", (root / r.mount).c_str(), "tmpfs", 0, "size=1m") != 0)
                    return {{}, std::string("a tmpfs: ") + strerror(errno)};
            std::vector<base::SweptFolder> folders;
            std::vector<std::vector<fs::path>> left;
            for (const Row& r : rows) {
                folders.push_back({r.folder, {ChannelName}});
                left.emplace_back();
                if (*r.skipped) continue;
                for (const fs::path& f : {fs::path(r.folder), fs::path(r.folder) / "CH1"}) {
                    left.back().push_back(Plant(f / (".t." + g + "-1.part.mp4")));
                    left.back().push_back(Plant(f / ".m.jpg.claim"));
                }
            }
            const auto swept = base::sweep_folders(folders, base::SweepRules{});
            std::string out;
            for (size_t i = 0; i < std::size(rows); ++i) {
                int stayed = 0, removed = 0;
                for (const fs::path& f : left[i]) stayed += fs::exists(f);
                std::string skipped = "?";
                for (const base::FolderSweep& s : swept)
                    if (s.folder == fs::path(rows[i].folder).lexically_normal().string() ||
                        s.folder == rows[i].folder) {
                        skipped = s.skipped;
                        removed = s.temporaries + s.markers;
                    }
                out +=
                    skipped + "|" + std::to_string(stayed) + "|" + std::to_string(removed) + "\n";
            }
            return {out, {}};
        },
        &why);
    if (!why.empty()) GTEST_SKIP() << "no disk of the test's own can be made here: " << why;
    std::istringstream lines(told);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::string line;
        ASSERT_TRUE(std::getline(lines, line)) << told;
        const bool walked = !*r.skipped;
        EXPECT_EQ(line, std::string(r.skipped) + (walked ? "|0|4" : "|0|0"))
            << "skipped|left files that stayed|told removed";
    }
}

}  // namespace
