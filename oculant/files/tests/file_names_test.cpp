// The names of downloads and the time-range filters of the local lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/local_time.h"
#include "base/testing/run_dir.h"
#include "file_downloader.h"
#include "file_names.h"

namespace fs = std::filesystem;

using namespace files;

namespace {

// Local time is UTC in these tests (TZ=UTC from ctest).
time_t At(int y, int mo, int d, int h, int mi, int s) {
    // The year is given in full and the month counts from 1, unlike the fields of struct tm: month
    // 5 comes back as "05" in the digits checked below.
    return base::local_time(y, mo, d, h, mi, s);
}

TEST(FileNames, TargetsAndDeviceFolders) {
    // Fourteen digits with each field padded to its full width, so 8 o'clock is "08". With a fixed
    // width, comparing two such strings as text gives the order of their times.
    EXPECT_EQ(TimeDigits(At(2024, 5, 1, 8, 0, 0)), "20240501080000");
    EXPECT_EQ(TimeDigits(At(2024, 12, 31, 23, 59, 59)), "20241231235959");
    // The channel argument counts from 0 and the folder from 1, so channel 0 goes to CH1. A
    // download joins its two times with "-", while the local recordings in the tables below use
    // "~".
    EXPECT_EQ(RecordTargetPath("/d/rec/", "192.168.1.64", 0, At(2024, 5, 1, 8, 0, 0),
                               At(2024, 5, 1, 8, 30, 0)),
              "/d/rec/192.168.1.64/CH1/20240501080000-20240501083000.mp4");
    // A picture has one time, so its name has no second half; index 3 becomes CH4 by the same step
    // of one.
    EXPECT_EQ(PictureTargetPath("/d/pic/", "10.0.0.2", 3, At(2024, 5, 1, 0, 0, 0)),
              "/d/pic/10.0.0.2/CH4/20240501000000.jpg");
    // The first of address, host, p2p and name that is not empty names the folder, and the rows
    // empty them from the left to show that order. Each slash becomes "_" while dots stay, so
    // "../../etc" gives ".._.._etc", one folder name that cannot climb out of its parent. With all
    // four empty the result is "_", which keeps the path from losing a level.
    struct {
        const char *address, *host, *p2p, *name, *folder;
    } cases[] = {
        {"192.168.1.64", "cam.local", "P2P1", "Gate", "192.168.1.64"},
        {"", "cam.example", "P2P1", "Gate", "cam.example"},
        {"", "", "ABCD-123456", "Gate", "ABCD-123456"},
        {"", "", "", "Gate/../x", "Gate_.._x"},
        {"", "", "", "", "_"},
        {"", "../../etc", "", "", ".._.._etc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeviceFolderName(c.address, c.host, c.p2p, c.name), c.folder) << c.name;
}

// Downloads of equal times get names of their own: a name another download holds, or a file
// has, is not given again.
TEST(FileNames, EqualTimesGetDistinctNames) {
    const fs::path dir = base::testing::run_dir(fs::temp_directory_path(), "file_names");
    const std::string a = (dir / "20240501080000-20240501083000.mp4").string();
    // No file is made between these two calls, so the second can differ only because the first
    // name is still held. The initializers of one declaration run in order, which makes it certain
    // that the plain name goes to first.
    const std::string first = FreeDownloadPath(a), second = FreeDownloadPath(a);
    // This file takes "_3" on disk without asking for the name. The stream is a temporary, closed
    // at the end of the statement, so the file is there before the next call. That call must then
    // pass the plain name and "_2", both held, and "_3", which exists, and arrive at "_4".
    std::ofstream((dir / "20240501080000-20240501083000_3.mp4").string()) << "x";
    const std::string third = FreeDownloadPath(a);
    EXPECT_EQ(first, a);
    EXPECT_EQ(second, (dir / "20240501080000-20240501083000_2.mp4").string());
    EXPECT_EQ(third, (dir / "20240501080000-20240501083000_4.mp4").string());
    // Without an extension the number goes at the very end; with one it goes before the dot, as in
    // "..._2.mp4" above.
    EXPECT_EQ(FreeDownloadPath((dir / "noext").string()), (dir / "noext").string());
    EXPECT_EQ(FreeDownloadPath((dir / "noext").string()), (dir / "noext_2").string());
}

TEST(FileNames, RecordRangeFilter) {
    // The rows keep only the pointer from c_str(), so this string must outlive the table and stay
    // unchanged.
    const std::string rec = "20240501080000~20240501083000";
    // A recording that has a length must share time with the range: one ending at 08:30:00 is not
    // in a range that begins then. One of zero length has no time to share, so it counts when its
    // instant lies in the range, both ends included. After the end time a title may carry "_2",
    // "(1)" or "_2(1)"; after the begin time only "_" with digits is accepted.
    struct {
        const char* title;
        const char *begin, *end;
        bool listed;
    } cases[] = {
        {rec.c_str(), "20240501081000", "20240501082000", true},   // inside
        {rec.c_str(), "20240501070000", "20240501080001", true},   // overlaps one second
        {rec.c_str(), "20240501083000", "20240501090000", false},  // touches the end only
        {rec.c_str(), "20240501070000", "20240501080000", false},  // touches the begin only
        {"20240501080000-20240501083000", "20240501000000", "20240501235959", true},
        {"20240501080000-20240501083000_2", "20240501000000", "20240501235959", true},
        {"20240501080000-20240501083000(1)", "20240501000000", "20240501235959", true},
        {"20240501080000-20240501083000_", "20240501000000", "20240501235959", false},
        {"20240501080000-20240501083000_x", "20240501000000", "20240501235959", false},
        {"20240501080000-20240501083000()", "20240501000000", "20240501235959", false},
        {"20240501080000", "20240501000000", "20240501235959", false},  // still recording
        {"20240501080000_1", "20240501000000", "20240501235959", false},
        // Every name the program gives a local recording's end: a second recording begun in
        // the same second takes "_1" after its begin, an end that finds its name taken "_1"
        // after the end.
        {"20240501080000_1~20240501083000", "20240501000000", "20240501235959", true},
        {"20240501080000_12~20240501083000_1", "20240501000000", "20240501235959", true},
        {"20240501080000~20240501083000_1", "20240501000000", "20240501235959", true},
        {"20240501080000_1~20240501083000", "20240501083000", "20240501090000", false},
        {"20240501080000-20240501083000_2(1)", "20240501000000", "20240501235959", true},
        {"20240501080000_~20240501083000", "20240501000000", "20240501235959", false},
        {"20240501080000_x~20240501083000", "20240501000000", "20240501235959", false},
        {"20240501080000(1)~20240501083000", "20240501000000", "20240501235959", false},
        {"20240501080000_1~20240501083000_", "20240501000000", "20240501235959", false},
        // Begun and ended in one second (a clip stopped at once): listed where it lies.
        {"20240501080000~20240501080000", "20240501000000", "20240501235959", true},
        {"20240501080000_1~20240501080000", "20240501000000", "20240501235959", true},
        {"20240501080000~20240501080000", "20240501080000", "20240501090000", true},
        {"20240501080000~20240501080000", "20240501070000", "20240501080000", true},
        {"20240501080000~20240501080000", "20240501080001", "20240501090000", false},
        {"20240501080000~20240501080000", "20240501070000", "20240501075959", false},
        {"20240501083000-20240501080000", "20240501000000", "20240501235959", false},  // reversed
        {"2024050108000a-20240501083000", "20240501000000", "20240501235959", false},
        // Across midnight.
        {"20240501235000-20240502001000", "20240502000000", "20240502235959", true},
        {"20240501235000-20240502001000", "20240501000000", "20240501235959", true},
        {"20240501235000-20240502001000", "20240503000000", "20240503235959", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsRecordFileInRange(c.title, c.begin, c.end), c.listed)
            << c.title << " " << c.begin << ".." << c.end;
}

// The times a record's title names, and the titles of recordings that never got their end.
TEST(FileNames, TitleTimes) {
    // The two answers are separate: no title here is both a finished record and an unfinished one,
    // and several are neither, such as one that stops after "~".
    struct {
        const char* title;
        bool record;
        const char *begin, *end;
        bool unfinished;
    } cases[] = {
        {"20240501080000~20240501083000", true, "20240501080000", "20240501083000", false},
        {"20240501080000_1~20240501083000_2", true, "20240501080000", "20240501083000", false},
        {"20240501080000-20240501083000(3)", true, "20240501080000", "20240501083000", false},
        {"20240501080000", false, "", "", true},
        {"20240501080000_1", false, "", "", true},
        {"20240501080000_12", false, "", "", true},
        {"20240501080000(1)", false, "", "", false},  // no writer names a recording so
        {"20240501080000_", false, "", "", false},
        {"2024050108000", false, "", "", false},
        {".20240501080000.123-1.part", false, "", "", false},  // a writer's temporary
        {"20240501080000~", false, "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Fresh strings for each row, so a value left by an earlier title cannot pass for this
        // one's.
        std::string b, e;
        EXPECT_EQ(RecordTitleTimes(c.title, &b, &e), c.record);
        // The times are compared only for an accepted title; for a refused one the test fixes
        // nothing about what the strings hold.
        if (c.record) {
            EXPECT_EQ(b, c.begin);
            EXPECT_EQ(e, c.end);
        }
        std::string begin;
        EXPECT_EQ(UnfinishedRecordTitle(c.title, &begin), c.unfinished);
        if (c.unfinished) {
            // The begin comes back without its suffix: "20240501080000_12" gives "20240501080000",
            // its first 14 characters.
            EXPECT_EQ(begin, std::string(c.title).substr(0, 14));
        }
    }
}

// A picture is a single instant, so both ends of the range count, as for a recording of zero
// length. The title must be exactly 14 digits, optionally followed by "_" and digits: 13 or 15
// digits are refused, and so is a recording's pair of times.
TEST(FileNames, PictureRangeFilter) {
    struct {
        const char* title;
        const char *begin, *end;
        bool listed;
    } cases[] = {
        {"20240501080000", "20240501080000", "20240501090000", true},  // begins then
        {"20240501080000", "20240501070000", "20240501080000", true},  // ends then
        {"20240501080000", "20240501080001", "20240501090000", false},
        {"20240501080000", "20240501070000", "20240501075959", false},
        {"20240501080000_2", "20240501000000", "20240501235959", true},
        {"20240501080000_1", "20240501000000", "20240501235959", true},
        {"20240501080000_x", "20240501000000", "20240501235959", false},
        {"2024050108000", "20240501000000", "20240501235959", false},
        {"202405010800001", "20240501000000", "20240501235959", false},
        {"20240501080000-20240501083000", "20240501000000", "20240501235959", false},
        {"20240502000000", "20240501000000", "20240501235959", false},  // the next midnight
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsPictureFileInRange(c.title, c.begin, c.end), c.listed)
            << c.title << " " << c.begin << ".." << c.end;
}

}  // namespace
