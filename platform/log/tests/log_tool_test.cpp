/*
 * Checks the log from the formatting of a line to the bytes on disk. The tests that call
 * AppendLine work in a TempFolder with small limits of their own, while the WriteLog test appends
 * to the real log beside the test program. Both kinds take the same named mutex, so writers in
 * other processes can delay them. Two tests need a second process: one starts this program again,
 * filtered to LogToolChild, which skips itself in a normal run, and the other forks.
 */
#include "log/log_tool.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>

#include "base/testing/peer_process.h"
#include "ipc/copy_data.h"
#include "ipc/named_mutex.h"

namespace {

// A scratch directory for one test. The destructor unlinks the files first because rmdir removes
// only an empty directory; a subdirectory or a dot file would therefore keep the folder in place.
class TempFolder {
public:
    TempFolder() {
        std::string t = testing::TempDir() + "/logtest_XXXXXX";
        // mkdtemp writes the final name into t itself. The slash is part of the path because file
        // names are appended to it directly. On failure the path is empty, which the tests assert
        // against before they use it.
        path_ = mkdtemp(t.data()) ? t + "/" : "";
    }
    ~TempFolder() {
        for (auto& f : files()) unlink((path_ + f).c_str());
        rmdir(path_.c_str());
    }
    const std::string& path() const { return path_; }
    // Names come in readdir's order, which is not sorted, so callers compare a single name or go
    // through the whole list.
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        if (DIR* d = opendir(path_.c_str())) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.') out.push_back(e->d_name);
            closedir(d);
        }
        return out;
    }
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    std::string read(const std::string& name) const {
        std::ifstream f(path_ + name, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

private:
    std::string path_;
};

TEST(LogTool, LineHasTheFixedFormat) {
    std::string line =
        LogTool::detail::FormatLine(0, 4, "CQivDvrClientApp::InitPath", 42, "读取 done");
    std::regex re(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\]\[0\]\[4\]\[(\d+)\]\[(\d+)\])"
                  R"(\[42\|CQivDvrClientApp::InitPath\|读取 done\]\r\n$)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, re)) << line;
    EXPECT_EQ(std::stoul(m[1]), unsigned(getpid()));
    EXPECT_EQ(std::stoul(m[2]), unsigned(gettid()));

    // A message at the buffer size loses the line's end.
    std::string big(LogTool::kBufferSize, 'x');
    // The message alone is 10240 bytes, so with its prefix the line is cut to 10239 and ends
    // inside the message, without "]" and CR LF.
    std::string cut = LogTool::detail::FormatLine(0, 4, "f", 1, big.c_str());
    EXPECT_EQ(cut.size(), size_t(LogTool::kBufferSize - 1));
    EXPECT_EQ(cut.back(), 'x');

    // A cut through a Chinese character keeps only whole characters.
    std::string chinese;
    while (chinese.size() < size_t(LogTool::kBufferSize)) chinese += "通";
    // The character takes 3 bytes in UTF-8, so the loop stops at 3414 of them, 10242 bytes.
    // Dropping a split character costs at most 2 bytes, hence a size from 10237 to 10239.
    std::string cut_cn = LogTool::detail::FormatLine(0, 4, "f", 1, chinese.c_str());
    EXPECT_LE(cut_cn.size(), size_t(LogTool::kBufferSize - 1));
    EXPECT_GE(cut_cn.size(), size_t(LogTool::kBufferSize - 3));
    EXPECT_EQ(cut_cn.substr(cut_cn.size() - 3), "通");
}

TEST(LogTool, DefaultSettingsAndLevelFilter) {
    const auto& s = LogTool::Settings();
    EXPECT_EQ(s.file_size_limit, 10485760u);
    EXPECT_FALSE(s.trace_on);
    char exe[4096] = {};
    // readlink adds no terminator: the zeroed array and the byte held back from its size supply
    // it.
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    std::string folder(exe);
    folder.erase(folder.rfind('/') + 1);
    EXPECT_EQ(s.log_folder, folder);
    EXPECT_EQ(s.log_file_path, folder + "debug.log");

    // Module 2 gets a level of its own and the rest keep 8. The table expects level 4 to pass for
    // module 0 under global level 3, so an 8 does not act as a minimum there, while the 5 of
    // module 2 stops level 4. Modules 6 and 99 lie outside module_levels and must be judged by the
    // global level, without reading past the array.
    LogTool::LogSettings custom;
    custom.global_level = 3;
    custom.module_levels[2] = 5;
    struct Case {
        unsigned module;
        int level;
        bool defaults, custom;
    } cases[] = {
        {0, -1, false, false}, {0, 0, true, false}, {0, 4, true, true}, {2, 4, true, false},
        {2, 5, true, true},    {6, 2, true, false}, {6, 3, true, true}, {99, -5, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LogTool::detail::PassesFilter(s, c.module, c.level), c.defaults)
            << c.module << "/" << c.level;
        EXPECT_EQ(LogTool::detail::PassesFilter(custom, c.module, c.level), c.custom)
            << c.module << "/" << c.level;
    }
}

TEST(LogTool, WriteLogAppendsToProgramFolderWithoutSecrets) {
    // The program's log outlives a run, so the process id and time tell this run's lines from
    // older ones.
    std::string marker = "marker-" + std::to_string(getpid()) + "-" + std::to_string(time(nullptr));
    LogTool::WriteLog(0, 4, "CLoginDlg::OnOK", 7, "%s login user=admin password=Secret99",
                      marker.c_str());
    LogTool::WriteLog(0, -1, "CLoginDlg::OnOK", 7, "%s dropped", marker.c_str());
    LogTool::WriteLog(0, 4, L"CPlayerChannel::Open", 9, L"%ls wide %d", L"宽", 5);
    // Read straight after the calls, so WriteLog must have handed its line to the file by the time
    // it returns.
    std::ifstream f(LogTool::Settings().log_file_path, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(f)), {});
    EXPECT_NE(all.find("[7|CLoginDlg::OnOK|" + marker + " login user=admin password=***]\r\n"),
              std::string::npos);
    EXPECT_EQ(all.find(marker + " dropped"), std::string::npos);
    EXPECT_EQ(all.find("Secret99"), std::string::npos);
    EXPECT_NE(all.find("|CPlayerChannel::Open|宽 wide 5]\r\n"), std::string::npos);
}

TEST(LogTool, MaskSecretsCoversCommonForms) {
    // The cases fix where a value ends: at a space, a comma, the closing quote (spaces inside
    // quotes belong to the value) or the next "<". Keys match in any case and at the end of a
    // longer name such as LoginPassword. A key without a separator, or with nothing after it,
    // leaves the text unchanged.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"password=abc user=x", "password=*** user=x"},
        {"Pwd: abc, next", "Pwd: ***, next"},
        {R"({"passwd":"a b c","x":1})", R"({"passwd":"***","x":1})"},
        {"<Password>p@ss</Password><User>u</User>", "<Password>***</Password><User>u</User>"},
        {"<LoginPassword>x</LoginPassword>", "<LoginPassword>***</LoginPassword>"},
        {"password changed", "password changed"},
        {"password=", "password="},
        {"no secret here", "no secret here"},
    };
    for (const auto& c : cases) EXPECT_EQ(LogTool::detail::MaskSecrets(c.in), c.out) << c.in;
}

TEST(LogTool, RotatesOnlyPastTheLimitAndRetriesWhenNameIsTaken) {
    TempFolder dir;
    ASSERT_FALSE(dir.path().empty());
    const char* folder = dir.path().c_str();
    // 40 bytes with CR LF, so two lines make exactly the limit of 80.
    std::string line = std::string(38, 'a') + "\r\n";
    // Exactly at the limit: stays.
    ASSERT_TRUE(LogTool::detail::AppendLine(folder, line, 80));
    ASSERT_TRUE(LogTool::detail::AppendLine(folder, line, 80));
    EXPECT_EQ(dir.files(), std::vector<std::string>{"debug.log"});
    EXPECT_EQ(dir.read("debug.log").size(), 80u);

    // Block the names of the next seconds: the move fails and the file grows.
    unsigned now = unsigned(time(nullptr));
    // Three names are taken because the clock may move to the next second before the append picks
    // one.
    for (unsigned t = now; t < now + 3; ++t)
        std::ofstream(dir.path() + "debug.log." + std::to_string(t)) << "x";
    ASSERT_TRUE(LogTool::detail::AppendLine(folder, "b\r\n", 80));
    // 80 + 3 bytes: a failed move does not make the append fail, and the line is kept.
    EXPECT_EQ(dir.read("debug.log").size(), 83u);
    for (unsigned t = now; t < now + 3; ++t)
        unlink((dir.path() + "debug.log." + std::to_string(t)).c_str());

    // The next append past the limit still lands in the file that is moved.
    ASSERT_TRUE(LogTool::detail::AppendLine(folder, "c\r\n", 80));
    auto files = dir.files();
    ASSERT_EQ(files.size(), 1u);
    ASSERT_TRUE(std::regex_match(files[0], std::regex(R"(debug\.log\.\d+)"))) << files[0];
    std::string moved = dir.read(files[0]);
    // 83 + 3 bytes: the line is written first and the size checked afterwards, so the line that
    // passes the limit goes with the moved file and no debug.log exists until the next append.
    EXPECT_EQ(moved.size(), 86u);
    EXPECT_TRUE(moved.ends_with("c\r\n"));
    ASSERT_TRUE(LogTool::detail::AppendLine(folder, "d\r\n", 80));
    EXPECT_EQ(dir.read("debug.log"), "d\r\n");
}

// Three writers give 4500 lines of somewhat over 100 bytes, roughly 500000 in all. At a limit of
// 200000 that moves the file aside at least once, but fewer than the four times kept, so no line
// is deleted before the count. Check both bounds when changing this or the limit.
constexpr int kCrossLines = 1500;
const char* const kChildFolderVariable = "LOGTOOL_TEST_CHILD_FOLDER";

void write_test_lines(const std::string& folder, const char* who) {
    for (int i = 0; i < kCrossLines; ++i) {
        // The counter goes in as the line number and the writer as the function name; together
        // they identify a line when the files are read back.
        std::string line = LogTool::detail::FormatLine(0, 4, who, i, std::string(60, 'z').c_str());
        LogTool::detail::AppendLine(folder.c_str(), line, 200000);
    }
}

// The writing child of the cross-process test. It is started as a new program (not a fork of
// the test) so that it opens the log mutex itself instead of sharing the parent's open lock.
TEST(LogToolChild, WritesLinesWhenStartedByTheCrossProcessTest) {
    const char* folder = getenv(kChildFolderVariable);
    if (!folder) GTEST_SKIP() << "runs only as the child of ConcurrentWritersAcrossProcesses";
    write_test_lines(folder, "child");
}

// Another process and two threads each append while the file rotates: every line survives
// whole in one of the files, and while this process holds the mutex the files do not change.
TEST(LogTool, ConcurrentWritersAcrossProcessesLoseNoLine) {
    TempFolder dir;
    ASSERT_FALSE(dir.path().empty());
    // Taken before the child starts, so the child's first line waits for the first check.
    ipc::NamedMutex held(LogTool::kMutexName);
    held.lock();
    // The child inherits the variable. It is set and cleared before the thread below starts, since
    // changing the environment while another thread reads it is not safe.
    setenv(kChildFolderVariable, dir.path().c_str(), 1);
    const pid_t child =
        base::testing::start_peer({"/proc/self/exe", "--gtest_filter=LogToolChild.*"});
    unsetenv(kChildFolderVariable);
    // Must come before the thread is created: a failed ASSERT returns from the test, and
    // destroying a std::thread that was not joined terminates the process.
    ASSERT_GT(child, 0);
    std::thread t([&] { write_test_lines(dir.path(), "thread"); });

    // Names and sizes together show both an append and a move.
    auto snapshot = [&] {
        std::string all;
        for (auto& f : dir.files()) all += f + ":" + std::to_string(dir.read(f).size()) + ";";
        return all;
    };
    int holds = 0, status = 0;
    for (;;) {
        std::string before = snapshot();
        usleep(20 * 1000);
        EXPECT_EQ(snapshot(), before) << "a writer appended while the mutex was held";
        ++holds;
        held.unlock();
        usleep(5 * 1000);
        // The loop is left only after unlock(). Leaving with the mutex held would block the
        // thread's appends, and join() would never return.
        if (waitpid(child, &status, WNOHANG) == child) break;
        held.lock();
    }
    t.join();
    write_test_lines(dir.path(), "parent");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_GT(holds, 1);

    std::set<std::string> seen;
    // getline strips the LF, so the pattern still demands the CR.
    std::regex re(R"(\[[^\]]+\]\[0\]\[4\]\[\d+\]\[\d+\]\[(\d+)\|(\w+)\|z{60}\]\r)");
    size_t lines = 0;
    for (auto& f : dir.files()) {
        std::stringstream s(dir.read(f));
        std::string l;
        while (std::getline(s, l)) {
            ++lines;
            std::smatch m;
            ASSERT_TRUE(std::regex_match(l, m, re)) << f << ": " << l;
            seen.insert(m[2].str() + m[1].str());
        }
    }
    EXPECT_EQ(lines, size_t(3 * kCrossLines));
    // The line count alone could hide a lost line behind a doubled one; the set of writer and
    // number pairs rules that out.
    EXPECT_EQ(seen.size(), size_t(3 * kCrossLines));
    EXPECT_GT(dir.files().size(), 1u);  // it did rotate meanwhile
}

// A writer killed inside its write leaves a line without its CR LF: the next line, even the
// first after a restart, starts on a line of its own.
TEST(LogTool, LineCutByAKillIsEndedBeforeTheNextLine) {
    // What is added depends on the last bytes of the file: nothing after CR LF, only an LF after a
    // lone CR, and a full CR LF otherwise, even after a lone LF.
    struct Case {
        const char* before;
        const char* after;
    } cases[] = {
        {"", "[x]\r\n"},
        {"[a]\r\n", "[a]\r\n[x]\r\n"},
        {"[a|cut in the mid", "[a|cut in the mid\r\n[x]\r\n"},
        {"[a]\r", "[a]\r\n[x]\r\n"},
        {"\r", "\r\n[x]\r\n"},
        {"a", "a\r\n[x]\r\n"},
        {"[a]\n", "[a]\n\r\n[x]\r\n"},
    };
    for (const auto& c : cases) {
        TempFolder dir;
        ASSERT_FALSE(dir.path().empty());
        // With an empty `before` no file is made, so that case also covers the append creating it.
        if (*c.before) std::ofstream(dir.path() + "debug.log", std::ios::binary) << c.before;
        ASSERT_TRUE(LogTool::detail::AppendLine(dir.path().c_str(), "[x]\r\n", 1 << 20));
        EXPECT_EQ(dir.read("debug.log"), c.after) << c.before;
    }
}

// A line logged while the process ends (from an exit handler or a static
// object's destructor) still waits for the other processes' writers.
std::string g_exit_folder;

TEST(LogTool, LinesLoggedAtExitStillTakeTheMutex) {
    TempFolder dir;
    ASSERT_FALSE(dir.path().empty());
    g_exit_folder = dir.path();
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    const pid_t parent = getpid();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        base::testing::die_with_parent(parent);
        // Registered before the append's own statics, so it runs after their destructors.
        std::atexit(
            [] { LogTool::detail::AppendLine(g_exit_folder.c_str(), "late\r\n", 1 << 20); });
        LogTool::detail::AppendLine(g_exit_folder.c_str(), "first\r\n", 1 << 20);
        char c = 0;
        if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) _exit(1);
        // std::exit runs the exit handlers, which _exit would skip. It does not destroy locals, so
        // the child's copy of `dir` leaves the folder to the parent.
        std::exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    {
        ipc::NamedMutex other(LogTool::kMutexName);
        // Locked before the byte is sent, so the child cannot reach its late append first. The
        // block ends before waitpid, because the child can finish only once the mutex is free.
        std::lock_guard hold(other);
        ASSERT_EQ(write(go[1], &c, 1), 1);
        // Time for the child to reach its exit handler; a slower child only
        // lets this check pass without having proved anything.
        usleep(300 * 1000);
        EXPECT_EQ(dir.read("debug.log"), "first\r\n");
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(dir.read("debug.log"), "first\r\nlate\r\n");
    for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
}

TEST(LogTool, TracerSendsFixedBlockToTraceWindow) {
    LogTool::CLogTracer tracer;
    EXPECT_EQ(tracer.Trace(0, 4, "f", 1, "nobody listens"), 0);

    // Guards `got`, which the receiver may fill from another thread.
    std::mutex m;
    std::vector<uint8_t> got;
    ipc::CopyDataReceiver window(LogTool::kTraceWindowTitle,
                                 [&](uintptr_t, std::vector<uint8_t> b) -> intptr_t {
                                     std::lock_guard g(m);
                                     got = std::move(b);
                                     // Comes back to the sender as the result of Trace, which
                                     // gives 0 when no window runs.
                                     return 3;
                                 });
    ASSERT_TRUE(window.listening());
    std::string longline(2000, 'q');
    EXPECT_EQ(tracer.Trace(0, 4, "f", 1, longline.c_str()), 3);
    std::lock_guard g(m);
    // Two 4-byte numbers and a text field of 1024 bytes: the 2000 characters are cut to 1023 and a
    // terminating zero.
    ASSERT_EQ(got.size(), 1032u);
    uint32_t marker, kind;
    std::memcpy(&marker, got.data(), 4);
    std::memcpy(&kind, got.data() + 4, 4);
    EXPECT_EQ(marker, 0x54524143u);
    EXPECT_EQ(kind, 1000u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(got.data() + 8)), std::string(1023, 'q'));
}

TEST(LogTool, LogFilePathAddsSeparatorWhenItFits) {
    char folder[260] = "/var/tmp/logs", path[260];
    LogTool::GetLogFilePath(folder, path);
    EXPECT_STREQ(folder, "/var/tmp/logs/");
    EXPECT_STREQ(path, "/var/tmp/logs/debug.log");
    // 24 bytes hold the longest form, 23 characters of date, time and milliseconds plus the zero.
    char time[24];
    LogTool::GetTimeString(false, time, false);
    EXPECT_TRUE(std::regex_match(time, std::regex(R"(\d\d:\d\d:\d\d)")));
    LogTool::GetTimeString(true, time, false);
    EXPECT_TRUE(std::regex_match(time, std::regex(R"(\d\d:\d\d:\d\d\.\d{3})")));
}

}  // namespace
