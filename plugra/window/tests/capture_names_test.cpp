// File names of captures and recordings: the page's image name reaches a file name only as
// [A-Za-z0-9_-] (bounded), spaces leave the name, the ended record keeps its start and
// adds its stop, every record gets a path of its own and no file is moved over another.
#include "capture_names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/testing/planted.h"
#include "test_owner.h"

using namespace plugra;

TEST(CaptureNames, ImageNameKeepsOnlySafeCharacters) {
    struct Case {
        std::string in, want;
    } cases[] = {
        {"Cam 1", "Cam1"},
        {"../../etc/passwd", "etcpasswd"},
        {"a/b\\c:d*e", "abcde"},
        {"前门 Gate_2-B", "Gate_2-B"},
        {"", "T"},
        {"///", "T"},
        {std::string(100, 'x'), std::string(kNameMax, 'x')},
    };
    for (const Case& c : cases) EXPECT_EQ(SafeImageName(c.in), c.want) << c.in;
}

TEST(CaptureNames, PathsOfCapturesAndRecords) {
    LocalTime start{2019, 2, 20, 10, 20, 30};
    LocalTime stop{2019, 2, 20, 10, 25, 0};
    EXPECT_EQ(CapturePath("/data/My Store", "Cam 1", start),
              "/data/My Store/CaptureFiles/2019-02-20/Cam1T-102030.jpg");
    // The name loses its space; the folder keeps its own (its files lie in it).
    const std::string rec = RecordPath("/data/My Store", "Cam 1", start);
    EXPECT_EQ(rec, "/data/My Store/RecordFiles/2019-02-20/Cam1T-102030.avi");
    EXPECT_EQ(EndedRecordPath(rec, stop),
              "/data/My Store/RecordFiles/2019-02-20/Cam1T-102030-102500.avi");
    // Only the ending is replaced: "avi" elsewhere in the path stays.
    EXPECT_EQ(EndedRecordPath("/avi/RecordFiles/aviT-010203.avi", stop),
              "/avi/RecordFiles/aviT-010203-102500.avi");
    EXPECT_EQ(EndedRecordPath("/x/y.mp4", stop), "");
}

TEST(CaptureNames, NameOfARecordFileComesFromItsFileName) {
    struct Case {
        const char* path;
        const char* want;
    } cases[] = {
        {"/s/RecordFiles/2019-02-20/FrontT-102030-102500.avi", "Front"},
        {"/s/RecordFiles/2019-02-20/FrontT-102030.avi", "Front"},
        {"/Tmp/T-dir/RecordFiles/2019-02-20/CAT-1T-102030-102500_2.avi", "CAT-1"},
        {"/s/RecordFiles/2019-02-20/T-102030.avi", ""},
        // A second record of the second: "_2" after its begin, before or after its end.
        {"/s/RecordFiles/2019-02-20/FrontT-102030_2.avi", "Front"},
        {"/s/RecordFiles/2019-02-20/FrontT-102030_2-102500.avi", "Front"},
        {"/s/RecordFiles/2019-02-20/FrontT-102030_2-102500_3.avi", "Front"},
        {"/s/RecordFiles/2019-02-20/FrontT-102030_-102500.avi", ""},
        {"/s/RecordFiles/noname.avi", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(NameOfRecordFile(c.path), c.want) << c.path;
}

TEST(CaptureNames, EveryRecordGetsItsOwnPathAndNothingIsOverwritten) {
    const auto storage = std::filesystem::path(plugra_test::module_folder("names")) / "storage";
    const auto dir = storage / "a" / "b";
    const std::string first = (dir / "NT-010203.avi").string();
    ASSERT_EQ(CreateFolders(storage.string(), first), "");
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    EXPECT_EQ(UniquePath(first), first);
    std::ofstream(first) << "one";
    const std::string second = UniquePath(first);
    EXPECT_EQ(second, (dir / "NT-010203_2.avi").string());

    // Moving onto a taken name takes the next free one; the taken file keeps its bytes.
    const std::string final_name = (dir / "NT-010203-010305.avi").string();
    std::ofstream(final_name) << "older";
    std::ofstream(second) << "two";
    EXPECT_EQ(MoveToFinalName(second, final_name), (dir / "NT-010203-010305_2.avi").string());
    std::ifstream older(final_name);
    std::string bytes((std::istreambuf_iterator<char>(older)), {});
    EXPECT_EQ(bytes, "older");
    EXPECT_FALSE(std::filesystem::exists(second));
    // A file that is not there stays unmoved (empty result).
    EXPECT_EQ(MoveToFinalName((dir / "gone.avi").string(), (dir / "x.avi").string()), "");
}

// Every level the control makes below the storage folder (the origin's folder, its tree, the
// day's folder) is never taken where something else than a folder of the user's own stands: a
// link (followed, the files would go where it points), a file, a FIFO, another user's folder.
// The capture or recording is refused with what stands there named, and nothing reaches the
// link's target; the storage folder itself is the user's and may be a link.
TEST(CaptureNames, ALevelBelowTheStorageFolderThatIsNotTheControlsOwnIsRefused) {
    namespace fs = std::filesystem;
    const fs::path base = fs::path(plugra_test::module_folder("folder_links")) / "links";
    const LocalTime day{2019, 2, 20, 10, 20, 30};
    using base::testing::Planted;
    const struct {
        const char* level;  // below the origin's folder ("": the origin's folder)
        bool record;        // a recording's path, else a picture's
    } levels[] = {
        {"", true},
        {"", false},
        {"RecordFiles", true},
        {"CaptureFiles", false},
        {"RecordFiles/2019-02-20", true},
        {"CaptureFiles/2019-02-20", false},
    };
    const struct {
        Planted planted;
        const char* said;
    } kinds[] = {
        {Planted::link, "is a link, not a folder"},
        {Planted::file, "is a file, not a folder"},
        {Planted::fifo, "is a FIFO, not a folder"},
        {Planted::other_users_folder, "is another user's folder"},
    };
    const std::string origin = "https_3A_2F_2Fportal.example.com";
    for (const auto& level : levels) {
        for (const auto& kind : kinds) {
            SCOPED_TRACE(std::string(level.record ? "record, " : "picture, ") + "at \"" +
                         level.level + "\": " + kind.said);
            if (kind.planted == Planted::other_users_folder &&
                !base::testing::other_user_or_skip("another user's folder below the storage"))
                continue;
            fs::remove_all(base);
            const fs::path storage = base / "storage", elsewhere = base / "elsewhere";
            fs::create_directories(elsewhere);
            const fs::path planted = std::string(level.level).empty()
                                         ? storage / origin
                                         : storage / origin / level.level;
            fs::create_directories(planted.parent_path());
            ASSERT_TRUE(base::testing::plant(kind.planted, planted, elsewhere));
            const std::string files = (storage / origin).string();
            const std::string path =
                level.record ? RecordPath(files, "Cam", day) : CapturePath(files, "Cam", day);
            const std::string why = CreateFolders(storage.string(), path);
            EXPECT_NE(why.find(planted.string() + " " + kind.said), std::string::npos) << why;
            EXPECT_TRUE(fs::is_empty(elsewhere)) << "something was made where the link points";
        }
    }
    // The storage folder a link: the user's choice, followed.
    fs::remove_all(base);
    fs::create_directories(base / "elsewhere");
    fs::create_directory_symlink(base / "elsewhere", base / "storage");
    const std::string path = RecordPath((base / "storage" / origin).string(), "Cam", day);
    EXPECT_EQ(CreateFolders((base / "storage").string(), path), "");
    EXPECT_TRUE(fs::is_directory(fs::path(path).parent_path()));
    EXPECT_NE(CreateFolders((base / "storage").string(), "/elsewhere/RecordFiles/x.avi"), "")
        << "a path outside the storage folder";
    fs::remove_all(base);
}
