// Whether a file is being written, as a sweep of left files asks before it touches one: a
// writer in this process or in another, a reader, a writer that has closed, and what is no
// regular file.
#include "base/file_writers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "base/testing/case_name.h"
#include "base/testing/fuse_folder.h"
#include "base/testing/other_user.h"
#include "base/testing/peer_process.h"
#include "base/testing/run_dir.h"

namespace fs = std::filesystem;
using base::FileWriters;

namespace {

std::string folder() {
    static const fs::path d = base::testing::run_dir(fs::temp_directory_path(), "file_writers");
    fs::create_directories(d);
    return d.string();
}

// A child that opens `path` with `flags` and keeps it open until it is killed; its end is
// waited for by the holder's destructor.
struct OtherProcess {
    pid_t pid = -1;
    int ready[2] = {-1, -1};
    OtherProcess(const std::string& path, int flags) {
        if (pipe(ready) != 0) return;
        const pid_t parent = getpid();
        pid = fork();
        if (pid == 0) {
            base::testing::die_with_parent(parent);
            const int fd = open(path.c_str(), flags);
            const char c = fd >= 0 ? 'y' : 'n';
            if (write(ready[1], &c, 1) != 1) _exit(1);
            pause();
            _exit(0);
        }
    }
    // Whether the child holds the file open.
    bool holds() {
        char c = 0;
        return pid > 0 && read(ready[0], &c, 1) == 1 && c == 'y';
    }
    ~OtherProcess() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        for (int fd : ready)
            if (fd >= 0) close(fd);
    }
};

}  // namespace

TEST(FileWriters, AFileOpenForWritingAnywhereIsTold) {
    const std::string dir = folder();
    struct Case {
        const char* what;
        std::function<std::string()> make;  // the path to ask about, its holder made
        FileWriters want;
    };
    std::vector<int> fds;
    std::vector<std::unique_ptr<OtherProcess>> others;
    auto file = [&](const std::string& name) {
        const std::string path = dir + "/" + name;
        std::ofstream(path) << "bytes";
        return path;
    };
    const Case cases[] = {
        {"nobody has it open", [&] { return file("closed"); }, FileWriters::none},
        {"this process writes it",
         [&] {
             const std::string p = file("own");
             fds.push_back(open(p.c_str(), O_WRONLY | O_CLOEXEC));
             return p;
         },
         FileWriters::some},
        {"another process writes it",
         [&] {
             const std::string p = file("other");
             others.push_back(std::make_unique<OtherProcess>(p, O_WRONLY | O_APPEND));
             return others.back()->holds() ? p : std::string();
         },
         FileWriters::some},
        {"another process only reads it",
         [&] {
             const std::string p = file("reader");
             others.push_back(std::make_unique<OtherProcess>(p, O_RDONLY));
             return others.back()->holds() ? p : std::string();
         },
         FileWriters::none},
        {"its writer closed it",
         [&] {
             const std::string p = file("was written");
             close(open(p.c_str(), O_WRONLY | O_CLOEXEC));
             return p;
         },
         FileWriters::none},
        {"a pipe",
         [&] {
             const std::string p = dir + "/pipe";
             mkfifo(p.c_str(), 0600);
             return p;
         },
         FileWriters::unknown},
        {"a folder",
         [&] {
             fs::create_directories(dir + "/folder");
             return dir + "/folder";
         },
         FileWriters::unknown},
        {"a link to a file being written",
         [&] {
             const std::string p = dir + "/link";
             fs::create_symlink(dir + "/own", p);
             return p;
         },
         FileWriters::unknown},
        {"no such file", [&] { return dir + "/missing"; }, FileWriters::unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = c.make();
        ASSERT_FALSE(path.empty()) << "the other process did not open it";
        EXPECT_EQ(base::file_writers(path), c.want);
    }
    for (int fd : fds) close(fd);
    // Once its writer is gone it is nobody's.
    others.clear();
    EXPECT_EQ(base::file_writers(dir + "/other"), FileWriters::none);
    EXPECT_EQ(base::file_writers(dir + "/own"), FileWriters::none);
}

// Another user's file is not this program's: asked as that user, it is told so.
TEST(FileWriters, AnotherUsersFileIsNotOurs) {
    if (!base::testing::other_user_or_skip("a lease asked by another user")) GTEST_SKIP();
    const std::string dir = folder() + "/shared";
    fs::create_directories(dir);
    chmod(dir.c_str(), 0755);
    chmod(folder().c_str(), 0755);
    const std::string path = dir + "/root's";
    std::ofstream(path) << "bytes";
    chmod(path.c_str(), 0644);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        base::testing::die_with_parent(parent);
        if (setuid(base::testing::kOtherUser) != 0) _exit(2);
        _exit(base::file_writers(path) == FileWriters::not_ours ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A writer that opens the file while the question is being asked breaks the lease; the asker
// is told by a signal and goes on (the default signal, SIGIO, would end it).
TEST(FileWriters, AWriterOpeningTheFileMeanwhileEndsNobody) {
    const std::string path = folder() + "/contended";
    std::ofstream(path) << "bytes";
    const pid_t parent = getpid();
    const pid_t asker = fork();
    if (asker == 0) {
        base::testing::die_with_parent(parent);
        for (int i = 0; i < 20000; ++i) base::file_writers(path);
        _exit(0);
    }
    ASSERT_GT(asker, 0);
    int status = -1;
    int opens = 0;
    while (waitpid(asker, &status, WNOHANG) == 0) {
        const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0) close(fd);
        ++opens;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the asker ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << " after "
        << opens << " opens meanwhile";
}

// Where a lease cannot be asked (a network share: NFS answers EINVAL), the kernel cannot tell
// who writes: a left file is taken as its writer's until it has not changed for the stated time,
// whatever the kernel says of local writers.
TEST(FileWriters, WhereTheKernelCannotTellAFileIsWrittenUntilItStaysStill) {
    const std::string dir = folder() + "/share";
    fs::create_directories(dir);
    base::set_lease_call([](int, int) {
        errno = EINVAL;
        return -1;
    });
    struct Case {
        const char* what;
        int age;  // seconds since its last change
        bool gone;
    } cases[] = {
        {"changed just now (a recording of another machine)", 0, false},
        {"changed a moment before the stated time", base::kQuietSeconds - 10, false},
        {"still for the stated time", base::kQuietSeconds + 1, true},
        {"still for an hour", 3600, true},
    };
    const int d = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(d, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = base::testing::case_name(c.what);
        std::ofstream(dir + "/" + name) << "bytes so far";
        const timespec t[2] = {{time(nullptr) - c.age, 0}, {time(nullptr) - c.age, 0}};
        ASSERT_EQ(utimensat(d, name.c_str(), t, 0), 0);
        EXPECT_EQ(base::file_writers_at(d, name), FileWriters::unknown);
        EXPECT_EQ(base::writers_gone(d, name), c.gone)
            << (c.gone ? "a still file stays for good"
                       : "a file the kernel cannot tell about "
                         "was taken as nobody's");
    }
    base::set_lease_call(nullptr);
    // The kernel's own answer again: nobody writes them.
    for (const Case& c : cases)
        EXPECT_TRUE(base::writers_gone(d, base::testing::case_name(c.what))) << c.what;
    close(d);
}

// A lease proves nothing of other machines on a file system that may serve their files: a FUSE
// file system grants it whoever writes elsewhere (a FUSE mount of the test's own), so a file
// changed within the stated time is taken as written there, and one still since as nobody's;
// a writer of this machine is still told. On a local disk the granted lease is enough at once
// (a start after a crash finishes its own files).
TEST(FileWriters, ALeaseOnAFileSystemOfOtherMachinesCountsOnlyAfterTheQuietTime) {
    const std::string local = folder() + "/local";
    const std::string mounted = folder() + "/fuse";
    fs::create_directories(local);
    fs::create_directories(mounted);
    struct Case {
        const char* what;
        bool fuse;
        int age;                    // seconds since its last change
        bool written_here = false;  // a process of this machine has it open for writing
        bool gone;
    } cases[] = {
        {"on FUSE, changed 10 s ago", true, 10, false, false},
        {"on FUSE, changed well within the stated time", true, base::kQuietSeconds - 30, false,
         false},
        {"on FUSE, still for 130 s", true, 130, false, true},
        {"on FUSE, still, written by a process of this machine", true, 130, true, false},
        {"on a local disk, changed 10 s ago", false, 10, false, true},
        {"on a local disk, still for 130 s", false, 130, false, true},
    };
    static_assert(base::kQuietSeconds > 10 && base::kQuietSeconds < 130);
    std::vector<base::testing::FuseFile> files;
    for (const Case& c : cases) {
        const std::string name = base::testing::case_name(c.what);
        if (c.fuse) {
            files.push_back({name, c.age});
            continue;
        }
        std::ofstream(local + "/" + name) << "bytes so far";
        const timespec t[2] = {{time(nullptr) - c.age, 0}, {time(nullptr) - c.age, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (local + "/" + name).c_str(), t, 0), 0);
    }
    // Each row's answer, a letter a row: 'g' gone, 'w' not (and 'u' for a file the lease could
    // not be asked of, which the rows need granted).
    auto ask = [&](const std::string& dir) {
        std::string told;
        const int d = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (const Case& c : cases) {
            if ((dir == mounted) != c.fuse) continue;
            const std::string name = base::testing::case_name(c.what);
            const int writer = c.written_here ? openat(d, name.c_str(), O_WRONLY | O_CLOEXEC) : -1;
            if (!c.written_here) {
                // The lease itself is granted there.
                const int fd = openat(d, name.c_str(), O_RDONLY | O_CLOEXEC);
                const bool granted = fd >= 0 && fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
                if (granted) fcntl(fd, F_SETLEASE, F_UNLCK);
                if (fd >= 0) close(fd);
                if (!granted) {
                    told += 'u';
                    continue;
                }
            }
            told += base::writers_gone(d, name) ? 'g' : 'w';
            if (writer >= 0) close(writer);
        }
        if (d >= 0) close(d);
        return told;
    };
    std::string why;
    const std::string on_fuse = base::testing::with_fuse_folder(
        mounted, files, [&] { return ask(mounted); }, &why);
    if (!why.empty()) GTEST_SKIP() << "no FUSE file system can be made here: " << why;
    const std::string on_disk = ask(local);
    size_t at_fuse = 0, at_disk = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string& told = c.fuse ? on_fuse : on_disk;
        const size_t at = c.fuse ? at_fuse++ : at_disk++;
        ASSERT_LT(at, told.size());
        ASSERT_NE(told[at], 'u') << "no lease granted: the row shows nothing";
        EXPECT_EQ(told[at] == 'g', c.gone)
            << (c.gone ? "a file nobody writes stays for good"
                       : "a lease that sees only this machine was taken as proof");
    }
}
