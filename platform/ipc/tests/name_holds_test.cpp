// What a name in a folder the suite writes can hold, against every claim, lock and sweep that
// looks there: a regular file of ours (a marker, lock or temporary a killed writer left), a
// link and a hard link to a file outside the folder, a FIFO nobody may write and one anybody
// may, a folder, and another user's file. Each cell runs in a child of its own, so a call that
// blocks (an open of a FIFO waits for a writer for ever) is seen as blocked and ended; each
// asserts that nothing outside the folder changed (its files' bytes, modes and sizes), that
// the call came back within a bound, and that the name was taken for someone else's (the
// claim goes on to the next numbered name, the sweep leaves it) or, for a lock, that the
// refusal is told (LockState::refused, which the programs put in words).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "base/left_files.h"
#include "base/name_claim.h"
#include "base/pending_file.h"
#include "base/testing/case_name.h"
#include "base/testing/other_user.h"
#include "base/testing/peer_process.h"
#include "base/testing/run_dir.h"
#include "ipc/named_mutex.h"

namespace fs = std::filesystem;

namespace {

// What a name holds.
enum class Holds { ours, link_out, hard_link_out, fifo_0444, fifo_writable, folder, other_user };

struct Content {
    const char* what;
    Holds holds;
};

const Content kContents[] = {
    {"a regular file of ours", Holds::ours},
    {"a link to a file outside", Holds::link_out},
    {"a hard link to a file outside", Holds::hard_link_out},
    {"a FIFO nobody may write", Holds::fifo_0444},
    {"a FIFO anybody may write", Holds::fifo_writable},
    {"a folder", Holds::folder},
    {"a file of another user", Holds::other_user},
};

// Bytes, mode and size of every file below `dir`, so a change of any is seen.
std::string Snapshot(const fs::path& dir) {
    std::ostringstream out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        struct stat st {};
        if (lstat(e.path().c_str(), &st) != 0) continue;
        out << e.path().string() << ' ' << std::oct << st.st_mode << std::dec << ' ' << st.st_size
            << ' ' << st.st_uid << '\n';
        if (S_ISREG(st.st_mode)) {
            std::ifstream in(e.path(), std::ios::binary);
            out << in.rdbuf() << '\n';
        }
    }
    return out.str();
}

// What stands at one name: its kind and mode, size, owner and, for a regular file, its bytes.
std::string Describe(const fs::path& name) {
    struct stat st {};
    if (lstat(name.c_str(), &st) != 0) return "nothing";
    std::ostringstream out;
    out << std::oct << st.st_mode << std::dec << ' ' << st.st_size << ' ' << st.st_uid;
    if (S_ISREG(st.st_mode)) {
        std::ifstream in(name, std::ios::binary);
        out << ' ' << in.rdbuf();
    }
    return out.str();
}

// Puts `holds` at `name`; false (with a skip said) when it cannot be made here.
bool Plant(Holds holds, const fs::path& name, const fs::path& outside_file) {
    switch (holds) {
        case Holds::ours:
            std::ofstream(name) << "";
            return true;
        case Holds::link_out:
            fs::create_symlink(outside_file, name);
            return true;
        case Holds::hard_link_out:
            fs::create_hard_link(outside_file, name);
            return true;
        case Holds::fifo_0444:
            return mkfifo(name.c_str(), 0444) == 0 && chmod(name.c_str(), 0444) == 0;
        case Holds::fifo_writable:
            return mkfifo(name.c_str(), 0666) == 0 && chmod(name.c_str(), 0666) == 0;
        case Holds::folder:
            fs::create_directory(name);
            return true;
        case Holds::other_user:
            if (!base::testing::other_user_or_skip("a file of another user at a name"))
                return false;
            std::ofstream(name) << "another user's bytes";
            return chown(name.c_str(), base::testing::kOtherUser, base::testing::kOtherUser) == 0;
    }
    return false;
}

// What one call did, as the child tells it; "blocked" when it did not come back in time.
std::string RunBounded(const std::function<std::string()>& call) {
    int out[2];
    if (pipe(out) != 0) return "no pipe";
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        base::testing::die_with_parent(parent);
        close(out[0]);
        const std::string told = call();
        [[maybe_unused]] const ssize_t n = write(out[1], told.data(), told.size());
        _exit(0);
    }
    close(out[1]);
    std::string told;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool ended = false;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[512];
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) {
            ended = true;
            break;
        }
        told.append(buf, size_t(n));
    }
    close(out[0]);
    if (!ended) kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return ended ? told : "blocked";
}

// A process number that no process has (a child that ended): its temporaries are left ones.
pid_t GonePid() {
    const pid_t p = fork();
    if (p == 0) _exit(0);
    waitpid(p, nullptr, 0);
    return p;
}

// One call of the suite at a name: the name it looks at (below the folder), what it does and
// what it tells when it meets what the row planted (ours: the name is the suite's to take;
// theirs: anything else).
struct Call {
    const char* what;
    std::function<std::string(const fs::path& dir)> name;
    std::function<std::string(const fs::path& dir)> run;
    std::function<std::string(const fs::path&dir)> ours, theirs;
};

std::string Path(const fs::path& dir, const char* file) { return (dir / file).string(); }

std::vector<Call> Calls(pid_t gone) {
    const std::string temporary = ".rec." + std::to_string(gone) + "-1.part.mp4";
    auto exists = [](const fs::path& p) {
        struct stat st {};
        return lstat(p.c_str(), &st) == 0 ? "stands" : "gone";
    };
    return {
        {"a claim of a name",
         [](const fs::path& d) { return base::claim_marker(Path(d, "a.jpg")); },
         [](const fs::path& d) { return base::claim_name(Path(d, "a.jpg")).path(); },
         [](const fs::path& d) { return Path(d, "a.jpg"); },
         [](const fs::path& d) { return Path(d, "a_2.jpg"); }},
        {"a hold of a chosen name",
         [](const fs::path& d) { return base::claim_marker(Path(d, "b.jpg")); },
         [](const fs::path& d) { return base::hold_name(Path(d, "b.jpg")).path(); },
         [](const fs::path& d) { return Path(d, "b.jpg"); },
         [](const fs::path& d) { return Path(d, "b.jpg"); }},
        {"a move onto one name",
         [](const fs::path& d) { return base::claim_marker(Path(d, "c.mp4")); },
         [](const fs::path& d) {
             std::ofstream(d / "c.from") << "moved";
             return std::string(base::move_to_name(Path(d, "c.from"), Path(d, "c.mp4")) ? "moved"
                                                                                        : "taken");
         },
         [](const fs::path&) { return "moved"; }, [](const fs::path&) { return "taken"; }},
        {"a move to a free name",
         [](const fs::path& d) { return base::claim_marker(Path(d, "e.mp4")); },
         [](const fs::path& d) {
             std::ofstream(d / "e.from") << "moved";
             return base::move_to_free_name(Path(d, "e.from"), Path(d, "e.mp4"));
         },
         [](const fs::path& d) { return Path(d, "e.mp4"); },
         [](const fs::path& d) { return Path(d, "e_2.mp4"); }},
        {"the sweep of a left marker", [](const fs::path& d) { return Path(d, ".f.jpg.claim"); },
         [exists](const fs::path& d) {
             base::SweepRules rules;
             base::sweep_folders({{d.string(), {}}}, rules);
             return std::string(exists(d / ".f.jpg.claim"));
         },
         [](const fs::path&) { return "gone"; }, [](const fs::path&) { return "stands"; }},
        {"the sweep of a left temporary",
         [temporary](const fs::path& d) { return Path(d, temporary.c_str()); },
         [exists, temporary](const fs::path& d) {
             base::SweepRules rules;
             base::sweep_folders({{d.string(), {}}}, rules);
             return std::string(exists(d / temporary));
         },
         [](const fs::path&) { return "gone"; }, [](const fs::path&) { return "stands"; }},
        {"a writer's sweep of its name's temporaries",
         [temporary](const fs::path& d) { return Path(d, temporary.c_str()); },
         [exists, temporary](const fs::path& d) {
             base::remove_stale_temporaries(Path(d, "rec.mp4"));
             return std::string(exists(d / temporary));
         },
         [](const fs::path&) { return "gone"; }, [](const fs::path&) { return "stands"; }},
        {"the sweep's look for left recordings",
         [](const fs::path& d) { return Path(d, "20240501080000.mp4"); },
         [](const fs::path& d) {
             base::SweepRules rules;
             rules.left = [](std::string_view n) { return n == "20240501080000.mp4"; };
             const auto swept = base::sweep_folders({{d.string(), {}, true}}, rules);
             return std::string(swept.size() == 1 && swept[0].left.size() == 1 ? "handed back"
                                                                               : "left alone");
         },
         [](const fs::path&) { return "handed back"; },
         [](const fs::path&) { return "left alone"; }},
        {"a program's lock file (.oculant.lock, plugra-host.lock)",
         [](const fs::path& d) { return Path(d, ".oculant.lock"); },
         [](const fs::path& d) {
             const ipc::InstanceLock lock(ipc::LockFile{Path(d, ".oculant.lock")});
             return std::string(lock.state() == ipc::LockState::acquired ? "acquired"
                                : lock.state() == ipc::LockState::held   ? "held"
                                                                         : "refused");
         },
         [](const fs::path&) { return "acquired"; }, [](const fs::path&) { return "refused"; }},
    };
}

class NameHolds : public ::testing::TestWithParam<int> {};

TEST_P(NameHolds, EveryClaimLockAndSweepTakesOnlyItsOwnAndNeverBlocks) {
    const Content& row = kContents[GetParam()];
    const fs::path root = base::testing::run_dir(fs::temp_directory_path(), "name_holds") /
                          base::testing::case_name(row.what);
    const fs::path outside = root / "outside";
    fs::create_directories(outside);
    const fs::path outside_file = outside / "target.txt";
    std::ofstream(outside_file) << "bytes outside the folder";
    chmod(outside_file.c_str(), 0644);
    const pid_t gone = GonePid();
    int n = 0;
    for (const Call& call : Calls(gone)) {
        SCOPED_TRACE(call.what);
        const fs::path dir = root / ("folder" + std::to_string(++n));
        fs::create_directories(dir);
        const fs::path name = call.name(dir);
        if (!Plant(row.holds, name, outside_file)) return;
        const std::string before = Snapshot(outside);
        const std::string planted = Describe(name);
        const std::string told = RunBounded([&] { return call.run(dir); });
        EXPECT_NE(told, "blocked") << "the call did not come back within 10 s";
        EXPECT_EQ(Snapshot(outside), before) << "a file outside the folder changed";
        if (row.holds == Holds::ours) {
            EXPECT_EQ(told, call.ours(dir));
        } else {
            EXPECT_EQ(told, call.theirs(dir)) << "what stood there was taken for the suite's";
            // Whatever stood at the name stands there as it was: kind, mode, owner and bytes.
            EXPECT_EQ(Describe(name), planted);
        }
    }
    fs::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(What, NameHolds, ::testing::Range(0, int(std::size(kContents))),
                         [](const auto& info) {
                             return base::testing::case_name(kContents[info.param].what);
                         });

}  // namespace
