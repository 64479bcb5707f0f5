/*
 * Checks crash reports by really crashing: a forked child installs the handler and dies, and the
 * parent reads its wait status, then the folder and file it left. The crash has to happen in a
 * child because the signal ends the process. Results that are not crashes travel back as exit
 * codes. The install tests use the same fork so that handlers and globals never change in the test
 * runner, and the name conversion is tested directly with fixed times.
 */
#include "crash/crash_report.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/testing/peer_process.h"

namespace {

// Returns "" when mkdtemp() fails. The template is a local array because mkdtemp() overwrites the
// X characters in place.
std::string make_temp_dir() {
    char tmpl[] = "/tmp/crash_test_XXXXXX";
    const char* d = mkdtemp(tmpl);
    return d ? d : "";
}

// Names starting with a dot are left out, which also drops "." and "..". The order is whatever
// readdir() gives; the tests expect a single file, so they do not sort.
std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') out.push_back(dir + "/" + e->d_name);
        closedir(d);
    }
    return out;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The null store is the crash under test: the undefined-behaviour checker must let it fault.
__attribute__((no_sanitize("undefined"))) void write_through_null() {
    // Both levels are volatile: the pointer must really be loaded, so the compiler cannot build on
    // its being null, and the store through it cannot be dropped.
    volatile int* volatile p = nullptr;
    *p = 1;
}

// The name becomes the suffix of the generated test name, so it may hold only letters, digits and
// underscores.
struct CrashCase {
    const char* name;
    int signal;
    void (*crash)();
};

class CrashReportTest : public ::testing::TestWithParam<CrashCase> {};

// The child crashes for real; the parent finds one report in the folder and
// the child ended by the same signal as it would have without the handler.
TEST_P(CrashReportTest, ChildCrashLeavesOneReport) {
    const std::string base = make_temp_dir();
    ASSERT_FALSE(base.empty());
    // Neither the last folder nor its two parents exist yet, so install() has to create the whole
    // chain.
    const std::string folder = base + "/state/QivDvrClient/crash";
    const pid_t parent = getpid();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        base::testing::die_with_parent(parent);
        // Exit code 3 means the folder was refused and 4 that the crash function returned. Both
        // fail the WIFSIGNALED check in the parent, which prints the code. _exit() leaves without
        // running the exit handlers copied from the test runner.
        if (!crash::install(folder, "crash_test")) _exit(3);
        GetParam().crash();
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    // The handler must pass on the original signal; a normal exit or a different signal would hide
    // the cause from whoever waits for the process.
    EXPECT_EQ(WTERMSIG(status), GetParam().signal);

    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const auto files = files_in(folder);
    // Exactly one file also shows that raising the signal again did not start a second report.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(files[0].find("/crash-"), std::string::npos);
    // The pid in the name is the child's, as fork() returned it here.
    EXPECT_NE(files[0].find("-" + std::to_string(pid) + ".txt"), std::string::npos);
    ASSERT_EQ(stat(files[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string text = read_file(files[0]);
    EXPECT_NE(text.find("program: crash_test\n"), std::string::npos) << text;
    EXPECT_NE(text.find("signal: " + std::to_string(GetParam().signal) + "\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("pid: " + std::to_string(pid) + "\n"), std::string::npos) << text;
    // At least the handler's own frame and the crashing one.
    const size_t stack = text.find("stack:\n");
    ASSERT_NE(stack, std::string::npos);
    // The "stack:" line itself accounts for one newline, so 3 stands for that line plus two
    // frames.
    EXPECT_GE(std::count(text.begin() + long(stack), text.end(), '\n'), 3) << text;
    std::system(("rm -rf " + base).c_str());
}

// The three cases reach the handler by different routes: a real memory fault, abort(), and a
// signal the process sends to itself.
INSTANTIATE_TEST_SUITE_P(Signals, CrashReportTest,
                         ::testing::Values(CrashCase{"null_write", SIGSEGV, write_through_null},
                                           CrashCase{"abort", SIGABRT, [] { std::abort(); }},
                                           CrashCase{"fpe", SIGFPE, [] { raise(SIGFPE); }}),
                         [](const auto& info) { return std::string(info.param.name); });

// A report folder that is a link (someone else's folder in its place) is
// refused instead of followed.
TEST(CrashReportInstall, RefusesFolderThatIsALink) {
    const std::string base = make_temp_dir();
    ASSERT_FALSE(base.empty());
    const std::string target = base + "/elsewhere";
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    const std::string link = base + "/crash";
    // The link points to a private folder of the same user, so ownership and mode would pass if
    // the link were followed. Only its being a link can cause the refusal.
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        base::testing::die_with_parent(parent);
        // The exit code is inverted here: 0 means that install() refused.
        _exit(crash::install(link, "crash_test") ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::system(("rm -rf " + base).c_str());
}

// A folder left wider by someone is narrowed to the user alone.
TEST(CrashReportInstall, NarrowsAWideFolder) {
    const std::string base = make_temp_dir();
    const std::string folder = base + "/crash";
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    // The umask trims the mode given to mkdir() but not the one given to chmod(), so this makes
    // the folder truly 0777.
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        base::testing::die_with_parent(parent);
        // Here 0 means success: an existing wide folder is accepted, and the mode check below
        // shows it was narrowed.
        _exit(crash::install(folder, "crash_test") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::system(("rm -rf " + base).c_str());
}

}  // namespace

namespace {

// The date-named report: dashes in the date, an underscore, six digits of time, no colon.
TEST(CrashReportName, LocalDateNames) {
    // The cases cover the epoch itself, the last second of a leap day in a century year, a time
    // whose hour, minute and second all differ (3, 4, 5, so swapped fields would show), and one
    // second before 1970, where both day and time must round downwards.
    struct Case {
        long long seconds;
        const char* name;
    } cases[] = {
        {0, "1970-01-01_000000.dmp"},
        {951782400 + 86399, "2000-02-29_235959.dmp"},
        {1798761600 + 3 * 3600 + 4 * 60 + 5, "2027-01-01_030405.dmp"},
        {-1, "1969-12-31_235959.dmp"},
    };
    for (const Case& c : cases) {
        char name[24] = {};
        crash::local_date_name(c.seconds, name);
        EXPECT_STREQ(name, c.name) << c.seconds;
    }
}

// A crash of a program that asked for date names leaves one such file.
TEST(CrashReportName, ChildCrashLeavesDateNamedReport) {
    const std::string base = make_temp_dir();
    const std::string folder = base + "/crash";
    const pid_t parent = getpid();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        base::testing::die_with_parent(parent);
        if (!crash::install(folder, "crash_test", crash::NameStyle::LocalDate)) _exit(3);
        std::abort();
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    const auto files = files_in(folder);
    ASSERT_EQ(files.size(), 1u);
    // The added 1 skips the slash between folder and file name.
    const std::string name = files[0].substr(folder.size() + 1);
    // Ten characters of date, an underscore, six digits of time and four of extension make 21.
    ASSERT_EQ(name.size(), 21u) << name;
    EXPECT_EQ(name.find(':'), std::string::npos);
    for (size_t i : {4u, 7u}) EXPECT_EQ(name[i], '-') << name;
    EXPECT_EQ(name[10], '_') << name;
    EXPECT_EQ(name.substr(17), ".dmp");
    // The date and time come from the clock at the crash, so only the shape can be checked: these
    // are the positions that must hold digits.
    for (size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u, 11u, 12u, 13u, 14u, 15u, 16u})
        EXPECT_TRUE(name[i] >= '0' && name[i] <= '9') << name;
    struct stat st {};
    ASSERT_EQ(stat(files[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::system(("rm -rf " + base).c_str());
}

}  // namespace
