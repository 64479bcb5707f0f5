// File names of captures and recordings: the page's image name reaches a file name only as
// [A-Za-z0-9_-] (bounded), spaces leave record paths, the ended record keeps its start and
// adds its stop, every record gets a path of its own and no file is moved over another.
#include "capture_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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
    const std::string rec = RecordPath("/data/My Store", "Cam 1", start);
    EXPECT_EQ(rec, "/data/MyStore/RecordFiles/2019-02-20/Cam1T-102030.avi");
    EXPECT_EQ(EndedRecordPath(rec, stop),
              "/data/MyStore/RecordFiles/2019-02-20/Cam1T-102030-102500.avi");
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
    auto dir = std::filesystem::path(plugra_test::module_folder("names")) / "storage" / "a" / "b";
    const std::string first = (dir / "NT-010203.avi").string();
    ASSERT_TRUE(CreateFolders(first));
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

// The day's folder and its tree, which the control makes under the storage folder, are never
// followed where one is a link (or no folder): the capture or recording is refused and nothing
// reaches the link's target; the storage folder itself is the user's and may be a link.
TEST(CaptureNames, ALinkAsARecordOrPictureFolderIsRefused) {
    namespace fs = std::filesystem;
    const fs::path base = fs::path(plugra_test::module_folder("folder_links")) / "links";
    const LocalTime day{2019, 2, 20, 10, 20, 30};
    const struct {
        const char* what;
        bool record;          // a recording's path, else a picture's
        const char* planted;  // below the storage folder ("": the storage folder itself)
        bool link;            // a link to another folder, else a file
        bool made;            // the folders are made
    } rows[] = {
        {"the day's record folder a link", true, "RecordFiles/2019-02-20", true, false},
        {"the record tree a link", true, "RecordFiles", true, false},
        {"the day's picture folder a link", false, "CaptureFiles/2019-02-20", true, false},
        {"the picture tree a link", false, "CaptureFiles", true, false},
        {"a file as the day's record folder", true, "RecordFiles/2019-02-20", false, false},
        {"a file as the picture tree", false, "CaptureFiles", false, false},
        {"the storage folder a link", true, "", true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(base);
        const fs::path storage = base / "storage", elsewhere = base / "elsewhere";
        fs::create_directories(elsewhere);
        const fs::path planted = std::string(row.planted).empty() ? storage : storage / row.planted;
        fs::create_directories(planted.parent_path());
        if (row.link)
            fs::create_directory_symlink(elsewhere, planted);
        else
            std::ofstream(planted) << "x";
        const std::string path = row.record ? RecordPath(storage.string(), "Cam", day)
                                            : CapturePath(storage.string(), "Cam", day);
        EXPECT_EQ(CreateFolders(path), row.made);
        if (row.made) {
            EXPECT_TRUE(fs::is_directory(fs::path(path).parent_path()));
            continue;
        }
        EXPECT_TRUE(fs::is_empty(elsewhere)) << "something was made where the link points";
    }
    fs::remove_all(base);
}
