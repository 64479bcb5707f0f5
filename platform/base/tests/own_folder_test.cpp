// The levels a program makes below a folder it is given: made or opened only as folders of
// this user, never through a link, never blocking on a FIFO; a file can be written there or
// the reason it cannot.
#include "base/own_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/testing/other_user.h"
#include "base/testing/planted.h"
#include "base/testing/read_only_folder.h"
#include "base/testing/run_dir.h"

namespace fs = std::filesystem;

using base::testing::Planted;

// A row per thing standing at each level (the first and the last of three): the levels are
// made, or refused with what stands there named, and nothing is made where a link points.
TEST(OwnFolder, EachLevelIsTheUsersOwnFolderOrRefused) {
    const fs::path root = base::testing::run_dir(fs::temp_directory_path(), "own_folder_levels");
    const struct {
        const char* what;
        Planted planted;
        const char* refusal;  // in the reason; nullptr: the levels are made
    } rows[] = {
        {"nothing there", Planted::nothing, nullptr},
        {"a folder of the user's", Planted::own_folder, nullptr},
        {"a link to a folder", Planted::link, "is a link, not a folder"},
        {"a file", Planted::file, "is a file, not a folder"},
        {"a FIFO", Planted::fifo, "is a FIFO, not a folder"},
        {"another user's folder", Planted::other_users_folder, "is another user's folder (uid"},
    };
    const std::string levels[] = {"site", "Records", "2019-02-20"};
    // A writer makes the levels; a reader (base::Missing::none) makes none, and is refused alike.
    for (const base::Missing missing : {base::Missing::make, base::Missing::none}) {
        const bool makes = missing == base::Missing::make;
        for (const auto& row : rows) {
            for (size_t at : {size_t(0), std::size(levels) - 1}) {
                SCOPED_TRACE(std::string(row.what) + " at level " + std::to_string(at) +
                             (makes ? ", made" : ", read"));
                if (row.planted == Planted::other_users_folder &&
                    !base::testing::other_user_or_skip("another user's folder as a level"))
                    continue;
                fs::remove_all(root / "given");
                fs::remove_all(root / "elsewhere");
                const fs::path given = root / "given", elsewhere = root / "elsewhere";
                fs::create_directories(elsewhere);
                fs::path level = given;
                for (size_t k = 0; k < at; ++k) level /= levels[k];
                fs::create_directories(level);
                ASSERT_TRUE(base::testing::plant(row.planted, level / levels[at], elsewhere));
                // The reader finds every level but the planted one there already.
                if (!makes && row.planted == Planted::own_folder)
                    fs::create_directories(given / levels[0] / levels[1] / levels[2]);
                std::string why = "unset";
                const int fd = base::open_own_folders(given.string(), "site/Records/2019-02-20",
                                                      0700, &why, missing);
                if (fd >= 0) close(fd);
                EXPECT_TRUE(fs::is_empty(elsewhere)) << "something was made where the link points";
                if (!row.refusal && (makes || row.planted == Planted::own_folder)) {
                    EXPECT_GE(fd, 0) << why;
                    EXPECT_TRUE(fs::is_directory(given / levels[0] / levels[1] / levels[2]));
                    continue;
                }
                EXPECT_EQ(fd, -1);
                if (!row.refusal) {
                    // Nothing there: nothing refused, and nothing made.
                    EXPECT_EQ(why, "");
                    EXPECT_FALSE(fs::exists(level / levels[at]));
                    continue;
                }
                EXPECT_NE(why.find((level / levels[at]).string() + " " + row.refusal),
                          std::string::npos)
                    << why;
            }
        }
    }
}

// The given folder is the user's choice: reached through a link, it is followed.
TEST(OwnFolder, TheGivenFolderMayBeALink) {
    const fs::path root = base::testing::run_dir(fs::temp_directory_path(), "own_folder_given");
    fs::create_directories(root / "real");
    fs::create_directory_symlink(root / "real", root / "chosen");
    std::string why;
    const int fd = base::open_own_folders((root / "chosen").string(), "site", 0700, &why);
    ASSERT_GE(fd, 0) << why;
    close(fd);
    EXPECT_TRUE(fs::is_directory(root / "real" / "site"));
    EXPECT_EQ(base::open_own_folders((root / "gone").string(), "site", 0700, &why), -1);
    EXPECT_NE(why.find("gone cannot be opened"), std::string::npos) << why;
}

// A file can be written in a folder of a writable disk, and nothing is left there; on a
// read-only one the reason says so.
TEST(OwnFolder, AFileThatCannotBeWrittenIsSaidBeforeTheWriterTries) {
    const fs::path root = base::testing::run_dir(fs::temp_directory_path(), "own_folder_write");
    const int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(base::file_refused(fd), "");
    EXPECT_TRUE(fs::is_empty(root)) << "the probe left a file";
    std::string refused;
    const std::string why = base::testing::with_read_only_folder(root.string(), [&] {
        const int ro = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        refused = base::file_refused(ro);
        close(ro);
    });
    close(fd);
    if (!why.empty()) GTEST_SKIP() << "no read-only folder here: " << why;
    EXPECT_NE(refused.find("Read-only file system"), std::string::npos) << refused;
}
