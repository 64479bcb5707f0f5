// What stands under the names of the database's files is outside input: a FIFO, a link, a
// second name of another file or a folder under the file's name or one of its side files'
// ("-journal", "-wal", "-shm") is refused in words within a bound, before the start opens
// the database and whenever SQLite would open that name while the database is open, and the
// file it leads to keeps its bytes and its mode.
//
// Each row runs the agent in a child process: a row whose open blocks for good is killed at
// its bound and fails alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/testing/peer_process.h"
#include "base/testing/time_scale.h"
#include "dev_data_agent.h"
#include "dev_data_test_util.h"

namespace {

enum class Plant { Fifo0444, Fifo0644, Symlink, HardLink, Folder };
enum class When { AtStart, WhileOpen };

struct Row {
    const char* suffix;  // after "SysConfig.dat"
    Plant plant;
    When when;
};

struct Planted {
    const char* name;
    const char* words;  // what the refusal says stands there
    mode_t mode;        // its type and permissions, which it keeps
};

const Planted& planted(Plant p) {
    static const Planted k[] = {
        {"Fifo0444", "a FIFO", S_IFIFO | 0444},
        {"Fifo0644", "a FIFO", S_IFIFO | 0644},
        {"Symlink", "a symbolic link", S_IFLNK | 0777},
        {"HardLink", "a file of 2 names (a hard link)", S_IFREG | 0644},
        {"Folder", "a folder", S_IFDIR | 0700},
    };
    return k[int(p)];
}

std::vector<Row> rows() {
    std::vector<Row> out;
    const Plant plants[] = {Plant::Fifo0444, Plant::Fifo0644, Plant::Symlink, Plant::HardLink,
                            Plant::Folder};
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        for (Plant p : plants) out.push_back({suffix, p, When::AtStart});
    // The file itself is opened once; its side files are looked for again at each first read.
    for (const char* suffix : {"-journal", "-wal", "-shm"})
        for (Plant p : plants) out.push_back({suffix, p, When::WhileOpen});
    return out;
}

void PrintTo(const Row& row, std::ostream* out) {
    *out << "SysConfig.dat" << row.suffix << " " << planted(row.plant).name
         << (row.when == When::AtStart ? " at start" : " while open");
}

std::string row_name(const ::testing::TestParamInfo<Row>& info) {
    std::string suffix = info.param.suffix[0] ? info.param.suffix + 1 : "Database";
    suffix[0] = char(std::toupper(suffix[0]));
    return suffix + "_" + planted(info.param.plant).name +
           (info.param.when == When::AtStart ? "_AtStart" : "_WhileOpen");
}

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool plant(Plant p, const std::string& name, const std::string& outside) {
    if (p == Plant::Symlink) return symlink(outside.c_str(), name.c_str()) == 0;
    if (p == Plant::HardLink) return link(outside.c_str(), name.c_str()) == 0;
    const mode_t mode = planted(p).mode;  // a FIFO's or a folder's
    const int made = S_ISDIR(mode) ? mkdir(name.c_str(), 0700) : mkfifo(name.c_str(), 0600);
    return made == 0 && chmod(name.c_str(), mode & 07777) == 0;
}

// The shared-memory file is opened with a WAL: the user's own one (of bytes that hold no
// frame) is put beside it.
bool own_wal_for(const Row& row, const std::string& name) {
    if (std::string(row.suffix) != "-shm") return true;
    const std::string wal = name.substr(0, name.size() - 4) + "-wal";
    std::ofstream out(wal, std::ios::binary);
    out << std::string(32, '\0');
    return bool(out.flush());
}

struct Outcome {
    bool answered = false;
    DevDataError error;
};

// Runs the start (at start: the agent opens over what stands there; while open: the agent
// opens, the name is planted and a write follows) in a child, and gives its refusal.
Outcome run_in_child(const Row& row, const std::string& folder, const std::string& name,
                     const std::string& outside) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return {};
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) return {};
    if (pid == 0) {
        base::testing::die_with_parent(parent);
        CDevDataAgent agent;
        agent.SetDatabaseFolder(folder);
        bool ok = true;
        if (row.when == When::AtStart) {
            ok = agent.InitSQLiteDatabase();
        } else if (agent.InitSQLiteDatabase() && own_wal_for(row, name) &&
                   plant(row.plant, name, outside)) {
            AreaData area;
            area.AreaName = "after the plant";
            area.ParentAreaID = 1;
            ok = agent.AddArea(area);
        } else {
            _exit(3);
        }
        const DevDataError e = agent.LastError();
        const std::string out = std::to_string(ok ? 0 : e.code) + "\n" + e.file + "\n" + e.message;
        _exit(write(fds[1], out.data(), out.size()) == ssize_t(out.size()) ? 0 : 4);
    }
    close(fds[1]);
    std::string got;
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(base::testing::scaled_ms(5000));
    bool closed = false;
    while (!closed) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        pollfd p{fds[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, int(left.count())) != 1) break;
        char buf[4096];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0)
            closed = true;
        else
            got.append(buf, size_t(n));
    }
    close(fds[0]);
    if (!closed) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    Outcome o;
    o.answered = closed && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    const size_t a = got.find('\n'), b = got.find('\n', a + 1);
    if (o.answered && a != std::string::npos && b != std::string::npos) {
        o.error.code = std::stoi(got.substr(0, a));
        o.error.file = got.substr(a + 1, b - a - 1);
        o.error.message = got.substr(b + 1);
    }
    return o;
}

struct Seen {
    bool stands = false;
    mode_t mode = 0;  // type and permissions, not followed
};

Seen seen(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return {};
    return {true, st.st_mode};
}

class DatabaseFiles : public ::testing::TestWithParam<Row> {};

TEST_P(DatabaseFiles, WhatIsNotTheUsersOwnFileIsRefusedInWordsAndLeftAsItIs) {
    const Row row = GetParam();
    LoadEnglishTexts();
    DevDataFolder dir;
    ASSERT_EQ(mkdir(dir.folder().c_str(), 0700), 0);
    // The file a link leads to: outside the data folder, readable by others, with bytes.
    const std::string outside = dir.root() + "/outside.dat";
    {
        std::ofstream out(outside, std::ios::binary);
        out << "the outside file's own bytes\n" << std::string(3000, 'o');
    }
    ASSERT_EQ(chmod(outside.c_str(), 0644), 0);
    const std::string before = file_bytes(outside);
    if (row.suffix[0]) {
        // A database of an earlier start, with its rows: SQLite looks for a hot journal or a
        // WAL of a file that holds pages.
        CDevDataAgent agent;
        agent.SetDatabaseFolder(dir.folder());
        ASSERT_TRUE(agent.InitSQLiteDatabase()) << agent.LastError().message;
    }
    const std::string real = std::filesystem::canonical(dir.folder()).string();
    const std::string name = real + "/" + CDevDataAgent::kDatabaseFileName + row.suffix;
    if (row.when == When::AtStart) {
        ASSERT_TRUE(plant(row.plant, name, outside)) << name;
    }

    const Outcome o = run_in_child(row, dir.folder(), name, outside);

    ASSERT_TRUE(o.answered) << "no answer within 5 s";
    EXPECT_EQ(o.error.code, kDevDataNotOwnFile) << o.error.message;
    EXPECT_EQ(o.error.file, name);
    EXPECT_NE(o.error.message.find(name + ": " + planted(row.plant).words + " stands there"),
              std::string::npos)
        << o.error.message;
    // The planted name stays as it was, and the file outside keeps its bytes and its mode.
    const Seen there = seen(name);
    EXPECT_TRUE(there.stands);
    EXPECT_EQ(there.mode, planted(row.plant).mode);
    EXPECT_EQ(seen(outside).mode, S_IFREG | 0644);
    EXPECT_TRUE(file_bytes(outside) == before) << "the outside file's bytes changed";
}

INSTANTIATE_TEST_SUITE_P(Table, DatabaseFiles, ::testing::ValuesIn(rows()), row_name);

}  // namespace
