/*
 * Tests where recordings and snapshots are stored: safe folder names, unique file names, the move
 * to another record disk when the current one fills up, the disk rows of the settings, and opening
 * a folder on the desktop. The functions reach free space, clock, saving, notices and the disk
 * list through a LocalPathEnv, which Disks fills with fakes that also log what was asked. Path
 * tests work in a real scratch folder, because folders, links and existing files matter there;
 * most disk tests use made-up mount points. CheckRecordDiskSpace changes the config it is given,
 * so tests look at LocalRecord afterwards as well as at the result.
 */
#include "local_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "base/local_time.h"
#include "language.h"
#include "shell_util.h"
#include "system_config.h"

namespace {

// A scratch folder removed at the end.
struct TempDir {
    std::string path;
    TempDir() {
        // mkdtemp writes the chosen name into this buffer, so it must be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/local_paths_XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
};

// Free space per disk, in bytes; unknown disks have none.
struct Disks {
    std::map<std::string, uint64_t> free;
    std::vector<std::string> listed;
    std::vector<std::string> notices;
    // Counts the saves; the fake save succeeds each time.
    int saves = 0;
    time_t now = 0;

    // The callbacks hold this object's address, so it must outlive the returned env. They read the
    // members at call time: a test may change free, listed or now after making the env.
    LocalPathEnv env() {
        LocalPathEnv e;
        e.space = [this](const std::string& path, uint64_t* f, uint64_t* t) {
            // The longest disk holding the path answers.
            std::vector<std::string> all;
            for (const auto& kv : free) all.push_back(kv.first);
            const std::string d = RecordDiskOf(path, all);
            if (d.empty()) return false;
            *f = free[d];
            *t = free[d] * 2;
            // The total is set to twice the free space, so a test can tell the two values apart.
            return true;
        };
        e.save = [this] { return ++saves > 0; };
        e.notice = [this](const std::string& t) { notices.push_back(t); };
        e.now = [this] { return now; };
        e.list_disks = [this](std::vector<std::string>& out) {
            out = listed;
            // An empty list reports failure, as GetRecordDiskList does.
            return !out.empty();
        };
        return e;
    }
};

using base::local_time;

// Dots are harmless inside a longer name, so "../../etc" loses only its slashes, while "." and
// ".." alone must be replaced whole. Trailing dots and spaces are cut, and an empty name still
// gives a usable component.
TEST(LocalPaths, SanitizeMakesOneSafeComponent) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"Gate", "Gate"},
        {"a/b", "a_b"},
        {"..", "_"},
        {".", "_"},
        {"../../etc", ".._.._etc"},
        {"x\ny\x7f", "x_y_"},
        {"back\\slash", "back_slash"},
        {"", "_"},
        {"name. ", "name"},
        {"门口", "门口"},
    };
    for (const auto& c : cases) EXPECT_EQ(SanitizePathComponent(c.in), c.out) << c.in;
    // The cap cuts whole characters only.
    std::string long_name;
    for (int i = 0; i < 40; ++i) long_name += "门";
    const std::string cut = SanitizePathComponent(long_name);
    EXPECT_LE(cut.size(), kMaxPathComponent);
    // Each "门" takes three bytes, so a length not divisible by 3 would mean a character was split.
    EXPECT_EQ(cut.size() % 3, 0u);
}

TEST(LocalPaths, RecordAndSnapshotNamesFollowTheForm) {
    TempDir tmp;
    CSystemConfig config;
    config.LocalRecord = tmp.path + "/Video Records/Local/";
    config.LocalPicture = tmp.path + "/Pictures/";
    Disks disks;
    // Built from local time, so the expected file name holds in whatever zone the test runs.
    disks.now = local_time(2016, 3, 5, 8, 9, 7);
    LocalPathEnv env = disks.env();
    // Channels count from 0 in the call and from 1 in the folder name: 0 gives CH1, 3 gives CH4.
    // The call also makes the folders.
    EXPECT_EQ(GetLocalRecordFilePath(config, env, "Gate", 0),
              tmp.path + "/Video Records/Local/Gate/CH1/20160305080907.mp4");
    EXPECT_TRUE(IsDirExist(tmp.path + "/Video Records/Local/Gate/CH1"));
    config.CaptureJPG = 0;
    EXPECT_EQ(GetCaptureFilePath(config, env, "Gate", 0),
              tmp.path + "/Pictures/Gate/CH1/20160305080907.bmp");
    config.CaptureJPG = 1;
    EXPECT_EQ(GetCaptureFilePath(config, env, "Gate", 3),
              tmp.path + "/Pictures/Gate/CH4/20160305080907.jpg");
}

TEST(LocalPaths, NamesWithinOneSecondAreUnique) {
    TempDir tmp;
    CSystemConfig config;
    config.LocalPicture = tmp.path + "/";
    config.CaptureJPG = 1;
    Disks disks;
    disks.now = local_time(2020, 1, 2, 3, 4, 5);
    LocalPathEnv env = disks.env();
    const std::string a = GetCaptureFilePath(config, env, "Cam", 0);
    // Nothing is written between the first two calls, so the first call alone must be enough to
    // keep its name from being given out again.
    const std::string b = GetCaptureFilePath(config, env, "Cam", 0);
    // A file made by someone else under the next name is skipped too.
    std::ofstream(tmp.path + "/Cam/CH1/20200102030405_2.jpg") << "x";
    // _1 was handed out above and _2 is on disk, which leaves _3.
    const std::string c = GetCaptureFilePath(config, env, "Cam", 0);
    EXPECT_EQ(a, tmp.path + "/Cam/CH1/20200102030405.jpg");
    EXPECT_EQ(b, tmp.path + "/Cam/CH1/20200102030405_1.jpg");
    EXPECT_EQ(c, tmp.path + "/Cam/CH1/20200102030405_3.jpg");
}

TEST(LocalPaths, HostileDeviceNamesStayUnderTheBaseFolder) {
    TempDir tmp;
    CSystemConfig config;
    config.LocalPicture = tmp.path + "/base/";
    Disks disks;
    disks.now = 1000;
    LocalPathEnv env = disks.env();
    // Covers climbing out, a bare parent, an absolute path and climbing from within a name. Each
    // must still give a path, and it must lie under the base.
    for (const char* name : {"../../escape", "..", "/etc", "a/../../b"}) {
        const std::string p = GetCaptureFilePath(config, env, name, 0);
        ASSERT_FALSE(p.empty()) << name;
        EXPECT_TRUE(IsPathUnder(tmp.path + "/base/", p)) << name << " -> " << p;
    }
    EXPECT_FALSE(IsDirExist(tmp.path + "/escape"));
    // A link planted in the tree that points outside is refused.
    mkdir((tmp.path + "/outside").c_str(), 0755);
    // Relies on the loop above having made the base folder; the link cannot be placed without it.
    ASSERT_EQ(symlink((tmp.path + "/outside").c_str(), (tmp.path + "/base/Linked").c_str()), 0);
    EXPECT_EQ(GetCaptureFilePath(config, env, "Linked", 0), "");
    EXPECT_FALSE(IsDirExist(tmp.path + "/outside/CH1"));
    // A relative base folder is refused rather than resolved against the
    // working folder.
    config.LocalPicture = "relative/";
    EXPECT_EQ(GetCaptureFilePath(config, env, "Cam", 0), "");
}

// "/mnt/abc" is not on "/mnt/ab", as a match must end at a whole component, so only "/" takes it;
// without "/" in the list there is no disk. A relative path belongs to none.
TEST(LocalPaths, RecordDiskOfTakesTheLongestWholeComponentPrefix) {
    const std::vector<std::string> disks{"/", "/mnt/a", "/mnt/ab"};
    EXPECT_EQ(RecordDiskOf("/mnt/ab/rec/", disks), "/mnt/ab");
    EXPECT_EQ(RecordDiskOf("/mnt/a/rec/", disks), "/mnt/a");
    EXPECT_EQ(RecordDiskOf("/mnt/abc/rec/", disks), "/");
    EXPECT_EQ(RecordDiskOf("/mnt/abc/", {"/mnt/a"}), "");
    EXPECT_EQ(RecordDiskOf("relative/", disks), "");
}

// Starts each test with the record folder on "/c" and three listed disks. Text 1221 is the middle
// of the notice about a move, 1222 the whole notice when no disk has room.
struct SwitchFixture : ::testing::Test {
    CSystemConfig config;
    Disks disks;
    void SetUp() override {
        g_LanguageTable.assign(1300, "");
        g_LanguageTable[1221] = " is full; now ";
        g_LanguageTable[1222] = "no disk";
        config.LocalRecord = "/c/Video Records/Local/";
        disks.listed = {"/c", "/d", "/e"};
    }
    void TearDown() override { g_LanguageTable.clear(); }
    // Keeps the count equal to the list, because entries beyond RecordDiskCount are ignored.
    void table(std::initializer_list<_drive_t> entries) {
        config.RecordDisks = entries;
        config.RecordDiskCount = int(config.RecordDisks.size());
    }
};

// The limit itself still counts as room; one byte less causes the move. Both calls return 1, so
// the result does not tell whether the folder moved. A move swaps the disk part and keeps the rest
// of the folder, saves once and gives one notice.
TEST_F(SwitchFixture, ExactlyTwoGibibytesFreeIsEnough) {
    table({{"/c", 1}, {"/e", 1}});
    disks.free = {{"/c", kRecordDiskMinFree}, {"/e", kRecordDiskMinFree * 4}};
    LocalPathEnv env = disks.env();
    EXPECT_EQ(CheckRecordDiskSpace(config, env), 1);
    EXPECT_EQ(config.LocalRecord, "/c/Video Records/Local/");
    EXPECT_TRUE(disks.notices.empty());
    disks.free["/c"] = kRecordDiskMinFree - 1;
    EXPECT_EQ(CheckRecordDiskSpace(config, env), 1);
    EXPECT_EQ(config.LocalRecord, "/e/Video Records/Local/");
    EXPECT_EQ(disks.saves, 1);
    ASSERT_EQ(disks.notices.size(), 1u);
    EXPECT_EQ(disks.notices[0], "/c is full; now /e/Video Records/Local/");
}

// A record folder not made yet (the first recording makes it) on a disk with room: nothing
// to tell. Its space was asked of the folder itself, which the system cannot answer for a
// folder that is not there, and every first recording said that no disk had room.
TEST_F(SwitchFixture, AFolderNotMadeYetIsMeasuredOnItsDisk) {
    const std::string disk = std::filesystem::temp_directory_path().string();
    config.LocalRecord = disk + "/not made yet " + std::to_string(getpid()) + "/rec/";
    disks.listed = {disk};
    table({{disk, 1}});
    LocalPathEnv env = disks.env();
    // Replaces the fake with one that fails for paths that do not exist, so the check must ask
    // about the disk rather than the missing folder.
    env.space = [](const std::string& path, uint64_t* f, uint64_t* t) {
        if (!std::filesystem::exists(path)) return false;  // as statvfs answers
        *f = *t = kRecordDiskMinFree * 4;
        return true;
    };
    EXPECT_EQ(CheckRecordDiskSpace(config, env), 1);
    // The streamed notice is evaluated only when the check fails, and then the list has an entry.
    EXPECT_TRUE(disks.notices.empty()) << disks.notices[0];
}

TEST_F(SwitchFixture, MovesToTheFirstTickedDiskWithRoom) {
    table({{"/c", 1}, {"/d", 1}, {"/e", 1}});
    // "/d" is ticked and comes first but has only 10 bytes free, so it is passed over for "/e",
    // which has exactly the limit.
    disks.free = {{"/c", 0}, {"/d", 10}, {"/e", kRecordDiskMinFree}};
    LocalPathEnv env = disks.env();
    CheckRecordDiskSpace(config, env);
    EXPECT_EQ(config.LocalRecord, "/e/Video Records/Local/");
}

// The unticked "/d" has plenty of room, yet the folder stays on the full "/c": one notice is
// given, and nothing is saved as nothing changed.
TEST_F(SwitchFixture, UntickedDisksAreNeverUsed) {
    table({{"/c", 1}, {"/d", 0}, {"/e", 1}});
    disks.free = {{"/c", 0}, {"/d", kRecordDiskMinFree * 8}, {"/e", 0}};
    LocalPathEnv env = disks.env();
    EXPECT_EQ(CheckRecordDiskSpace(config, env), 1);
    EXPECT_EQ(config.LocalRecord, "/c/Video Records/Local/");
    ASSERT_EQ(disks.notices.size(), 1u);
    EXPECT_EQ(disks.notices[0], "no disk");
    EXPECT_EQ(disks.saves, 0);
}

TEST_F(SwitchFixture, TheCurrentDiskIsNeverChosenAndUnknownFoldersStay) {
    table({{"/c", 1}});
    disks.free = {{"/c", 0}};
    LocalPathEnv env = disks.env();
    EXPECT_EQ(CheckRecordDiskSpace(config, env), 1);
    EXPECT_EQ(config.LocalRecord, "/c/Video Records/Local/");
    // A folder on none of the listed disks, or a relative one, gives 0 and is left alone.
    config.LocalRecord = "/elsewhere/rec/";
    disks.listed = {"/c"};
    EXPECT_EQ(CheckRecordDiskSpace(config, env), 0);
    config.LocalRecord = "rec/";
    EXPECT_EQ(CheckRecordDiskSpace(config, env), 0);
}

TEST(LocalPaths, DiskSizesAndRows) {
    // Sizes are rounded down and the unit changes at 1 GiB: one byte less shows as 1023 M. GB is
    // the largest unit, so 1536 stays as it is.
    EXPECT_EQ(FormatDiskSize((1ULL << 30) - 1), "1023 M");
    EXPECT_EQ(FormatDiskSize(1ULL << 30), "1 GB");
    EXPECT_EQ(FormatDiskSize(1536ULL << 30), "1536 GB");
    CSystemConfig config;
    config.RecordDisks = {{"/d", 1}, {"/e", 0}, {"/f", 1}};
    config.RecordDiskCount = 2;  // "/f" lies beyond the count
    Disks disks;
    disks.listed = {"/d", "/e", "/f"};
    disks.free = {{"/d", 5}, {"/e", 6}, {"/f", 7}};
    LocalPathEnv env = disks.env();
    // Rows follow the listed disks; the tick comes from the settings, and only from entries within
    // the count.
    auto rows = BuildRecordDiskRows(config, env);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[0].checked);
    EXPECT_FALSE(rows[1].checked);
    EXPECT_FALSE(rows[2].checked);
    EXPECT_EQ(rows[0].free, 5u);
    EXPECT_EQ(rows[0].total, 10u);
    rows[0].checked = false;
    rows[1].checked = rows[2].checked = true;
    // Only ticked rows are stored: "/d" drops out and "/e" and "/f" move up, with the count set to
    // match.
    StoreRecordDiskRows(config, rows);
    ASSERT_EQ(config.RecordDiskCount, 2);
    EXPECT_EQ(config.RecordDisks[0].drive, "/e");
    EXPECT_EQ(config.RecordDisks[1].drive, "/f");
    EXPECT_EQ(config.RecordDisks[1].enabled, 1);
}

TEST(LocalPaths, OpenGoesThroughAnArgumentVector) {
    TempDir tmp;
    // Spaces, a semicolon and $( ) would be split or run by a shell; here the path must arrive as
    // one argument, unchanged.
    const std::string odd = tmp.path + "/a b; rm -rf x $(y)";
    mkdir(odd.c_str(), 0755);
    std::vector<std::vector<std::string>> calls;
    SetDesktopOpener([&](const std::vector<std::string>& argv) {
        calls.push_back(argv);
        return true;
    });
    EXPECT_TRUE(OpenWithDesktop(odd));
    // A missing path and one that begins with a dash are refused before the opener is called,
    // hence the single recorded call below.
    EXPECT_FALSE(OpenWithDesktop(tmp.path + "/missing"));
    EXPECT_FALSE(OpenWithDesktop("-x"));
    // The opener refers to the local calls, so it must be replaced before the test returns.
    SetDesktopOpener(nullptr);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"xdg-open", odd}));
}

}  // namespace
