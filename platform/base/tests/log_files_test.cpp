#include "base/log_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "base/testing/case_name.h"

namespace {

class Folder {
public:
    Folder() {
        char tmpl[] = "/tmp/log_files_XXXXXX";
        if (mkdtemp(tmpl)) path = tmpl;
    }
    ~Folder() {
        for (const std::string& n : Names()) {
            const std::string p = path + "/" + n;
            if (rmdir(p.c_str()) != 0) unlink(p.c_str());
        }
        rmdir(path.c_str());
    }
    // A file of `bytes` bytes last written `age` seconds before the others' reference time.
    void Put(const std::string& name, size_t bytes, int age) const {
        const std::string p = path + "/" + name;
        std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
        timespec times[2] = {{1700000000 - age, 0}, {1700000000 - age, 0}};
        utimensat(AT_FDCWD, p.c_str(), times, 0);
    }
    std::set<std::string> Names() const {
        std::set<std::string> out;
        if (DIR* d = opendir(path.c_str())) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.') out.insert(e->d_name);
            closedir(d);
        }
        return out;
    }
    uint64_t Size(const std::string& name) const {
        struct stat st {};
        return stat((path + "/" + name).c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
    }
    std::string path;
};

struct BoundCase {
    const char* name;
    std::vector<std::pair<std::string, int>> older;  // name, age in seconds
    uint64_t live_size;
    base::LogFileBound bound;
    bool aside_taken;  // a file of the aside name exists already
    bool moved;
    std::set<std::string> after;  // every name in the folder afterwards
};

// The live file is "app.log" and moves to "app.log.9"; its older files are "app.log.<digits>".
// "app.log.bak", "other.log.1" and "app.log.1x" are not its files.
const BoundCase kBoundCases[] = {
    {"within its size nothing moves",
     {{"app.log.1", 30}},
     100,
     {100, 2},
     false,
     false,
     {"app.log", "app.log.1"}},
    {"one byte past its size it moves", {}, 101, {100, 2}, false, true, {"app.log.9"}},
    {"the oldest go so that kept older files stay",
     {{"app.log.1", 40}, {"app.log.2", 30}, {"app.log.3", 20}, {"app.log.4", 10}},
     101,
     {100, 2},
     false,
     true,
     {"app.log.4", "app.log.9"}},
    {"age decides, not the name",
     {{"app.log.1", 10}, {"app.log.2", 30}},
     101,
     {100, 2},
     false,
     true,
     {"app.log.1", "app.log.9"}},
    {"files of other names stay",
     {{"app.log.bak", 90}, {"other.log.1", 90}, {"app.log.1x", 90}, {"app.log.1", 50}},
     101,
     {100, 1},
     false,
     true,
     {"app.log.bak", "other.log.1", "app.log.1x", "app.log.9"}},
    {"a taken name keeps the live file for the next try",
     {{"app.log.1", 30}},
     101,
     {100, 3},
     true,
     false,
     {"app.log", "app.log.1", "app.log.9"}},
    {"no older files kept: the live file goes",
     {{"app.log.1", 30}},
     101,
     {100, 0},
     false,
     true,
     {}},
};

class LogFileBoundCases : public ::testing::TestWithParam<BoundCase> {};

TEST_P(LogFileBoundCases, MovesAndKeeps) {
    const BoundCase& c = GetParam();
    Folder f;
    ASSERT_FALSE(f.path.empty());
    for (const auto& [name, age] : c.older) f.Put(name, 10, age);
    if (c.aside_taken) f.Put("app.log.9", 10, 5);
    f.Put("app.log", size_t(c.live_size), 0);
    const base::LogFileNames older{f.path, "app.log.", ""};
    EXPECT_EQ(base::log_file_bound(f.path + "/app.log", c.live_size, f.path + "/app.log.9", older,
                                   c.bound),
              c.moved);
    EXPECT_EQ(f.Names(), c.after);
}

INSTANTIATE_TEST_SUITE_P(Cases, LogFileBoundCases, ::testing::ValuesIn(kBoundCases),
                         [](const auto& info) {
                             return base::testing::case_name(info.param.name);
                         });

// A stamp before a suffix (the Vyr SDK's "<name><time>.log"), a stamp alone (glog's
// "<base><date>-<time>.<pid>"), and no stamp (the display library's ".bak"); links and
// folders of a matching name are never a log's files.
TEST(LogFileNames, StampsBetweenPrefixAndSuffix) {
    Folder f;
    ASSERT_FALSE(f.path.empty());
    f.Put("sdk20240101120000.log", 1, 30);
    f.Put("sdk20240101120000-1.log", 1, 20);
    f.Put("sdk.log", 1, 10);
    f.Put("sdkx.log", 1, 10);
    f.Put("Info.log20240101-120000.4242", 1, 10);
    ASSERT_EQ(symlink("sdk.log", (f.path + "/sdk1.log").c_str()), 0);
    ASSERT_EQ(mkdir((f.path + "/sdk2.log").c_str(), 0700), 0);
    EXPECT_EQ(base::log_older_files({f.path, "sdk", ".log"}, f.path + "/sdk.log"),
              (std::vector<std::string>{f.path + "/sdk20240101120000.log",
                                        f.path + "/sdk20240101120000-1.log"}));
    EXPECT_EQ(base::log_older_files({f.path, "Info.log", ""}),
              (std::vector<std::string>{f.path + "/Info.log20240101-120000.4242"}));
    f.Put("Glimra.log.bak", 1, 10);
    EXPECT_EQ(base::log_older_files({f.path, "Glimra.log.bak", ""}),
              (std::vector<std::string>{f.path + "/Glimra.log.bak"}));
}

// Lines past the bound: the file moves aside each time it passes its size, the moves within
// one second get a count after the seconds, and no more than `kept` older files stay.
TEST(LogFile, RotatesAndKeepsItsCount) {
    Folder f;
    ASSERT_FALSE(f.path.empty());
    base::LogFile log(f.path + "/ptz.log", {100, 2});
    const std::string line(30, 'p');
    // Four lines pass the size: the 41st begins a new file after the tenth move.
    for (int i = 0; i < 41; ++i) ASSERT_TRUE(log.Append(line + "\n")) << i;
    const std::set<std::string> names = f.Names();
    EXPECT_EQ(names.size(), 3u) << ::testing::PrintToString(names);
    EXPECT_EQ(names.count("ptz.log"), 1u);
    for (const std::string& n : names) {
        EXPECT_LE(f.Size(n), 100u + line.size() + 1) << n;
        EXPECT_TRUE(n == "ptz.log" || n.rfind("ptz.log.", 0) == 0) << n;
    }
}

}  // namespace
