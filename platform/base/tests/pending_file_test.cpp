// The one way files are written whole (PendingFile) and named by their writer when it chooses
// the name (claim_name): the temporary, the ways a commit meets a taken name, every failure
// leaving nothing behind, and two writers choosing in the same second, in one process or two.
#include "base/pending_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "base/log_files.h"
#include "base/testing/case_name.h"
#include "base/testing/file_size_limit.h"
#include "base/testing/files_below.h"
#include "base/testing/next_temporaries.h"
#include "base/testing/run_dir.h"
#include "base/testing/sibling_process.h"

namespace fs = std::filesystem;
using base::FreeNames;
using base::NameClaim;
using base::OnTaken;
using base::PendingFile;

namespace {

std::string folder(const std::string& name) {
    const fs::path d = base::testing::run_dir(fs::temp_directory_path(), "pending_file") / name;
    fs::remove_all(d);
    fs::create_directories(d);
    return d.string();
}

std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

void put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> names(const std::string& dir) { return base::testing::files_below(dir); }

}  // namespace

TEST(PendingFile, TheTemporaryIsAHiddenSiblingOfItsOwnMadeExclusively) {
    const std::string dir = folder("temporary");
    PendingFile a(dir + "/20160305080907.mp4"), b(dir + "/20160305080907.mp4");
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_NE(a.temporary(), b.temporary()) << "two writers of one name share no temporary";
    const fs::path t(a.temporary());
    EXPECT_EQ(t.parent_path(), fs::path(dir));
    const std::string name = t.filename().string();
    EXPECT_EQ(name[0], '.');
    EXPECT_TRUE(name.ends_with(".part.mp4")) << name << ": the extension stays last";
    EXPECT_EQ(base::temporary_writer(name, "20160305080907.mp4"), getpid());
    EXPECT_NE(fcntl(a.fd(), F_GETFD) & FD_CLOEXEC, 0) << "a started program inherits nothing";
    EXPECT_FALSE(fs::exists(dir + "/20160305080907.mp4"));
}

TEST(PendingFile, ATemporaryNeverWritesThroughWhatStandsUnderItsName) {
    const std::string dir = folder("planted");
    const std::string victim = dir + "/victim";
    put(victim, "keep");
    // Every temporary name this process could choose next is a link to the victim.
    const std::string probe_path = dir + "/a.txt";
    for (const std::string& t : base::testing::next_temporaries(probe_path, 40))
        fs::create_symlink(victim, t);
    PendingFile f(probe_path);
    ASSERT_TRUE(f.ok()) << std::strerror(f.error());
    ASSERT_TRUE(f.write("new") && f.commit(OnTaken::refuse));
    EXPECT_EQ(read(victim), "keep");
    EXPECT_EQ(read(probe_path), "new");
}

// Each way of meeting a taken name, with the name free and taken.
TEST(PendingFile, ACommitMeetsATakenNameAsItsKindSays) {
    struct Case {
        const char* what;
        OnTaken taken;
        bool exists;
        bool ok;
        const char* lands;  // file name the new bytes are under
        const char* old;    // what the taken name holds afterwards
    } cases[] = {
        {"replace, free", OnTaken::replace, false, true, "a.jpg", "new"},
        {"replace, taken", OnTaken::replace, true, true, "a.jpg", "new"},
        {"refuse, free", OnTaken::refuse, false, true, "a.jpg", "new"},
        {"refuse, taken", OnTaken::refuse, true, false, "", "old"},
        {"number, free", OnTaken::number, false, true, "a.jpg", "new"},
        {"number, taken", OnTaken::number, true, true, "a_2.jpg", "old"},
        // The caller's own file, there before the writer began, is replaced; one another
        // writer put there since never is.
        {"replace_prior, free", OnTaken::replace_prior, false, true, "a.jpg", "new"},
        {"replace_prior, taken before", OnTaken::replace_prior, true, true, "a.jpg", "new"},
        {"replace_prior, taken since", OnTaken::replace_prior, true, false, "", "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = folder("taken");
        const std::string path = dir + "/a.jpg";
        const bool since = std::string_view(c.what).ends_with("since");
        if (c.exists && !since) put(path, "old");
        PendingFile f(path);
        if (since) put(path, "old");
        ASSERT_TRUE(f.write("new"));
        EXPECT_EQ(f.commit(c.taken), c.ok);
        EXPECT_TRUE(f.temporary().empty());
        if (c.ok) {
            EXPECT_EQ(f.path(), dir + "/" + c.lands);
            EXPECT_EQ(read(f.path()), "new");
        }
        EXPECT_EQ(read(path), c.old);
        std::vector<std::string> want;
        if (c.exists || c.ok) want.push_back("a.jpg");
        if (c.exists && c.ok && c.taken == OnTaken::number) want.push_back("a_2.jpg");
        EXPECT_EQ(names(dir), want) << "no temporary stays";
    }
}

// Every way a file can fail to be written leaves nothing: no temporary, nothing under the
// final name.
TEST(PendingFile, EveryFailureLeavesNoFile) {
    const std::string dir = folder("failures");
    const std::string path = dir + "/Systemcfg.xml";
    {
        PendingFile f(path);
        ASSERT_TRUE(f.write("never committed"));
    }
    EXPECT_TRUE(names(dir).empty()) << "the destructor removes the temporary";
    {
        PendingFile f(path);
        ASSERT_TRUE(f.write("discarded"));
        f.discard();
        EXPECT_FALSE(f.commit(OnTaken::replace));
    }
    EXPECT_TRUE(names(dir).empty());
    // A write cut short (a full disk): the commit fails and removes what was written.
    const int r = base::testing::with_file_size_limit(4096, [&] {
        PendingFile f(path);
        const bool wrote = f.write(std::string(8192, 'x'));
        return !wrote && f.error() == EFBIG && !f.commit(OnTaken::replace);
    });
    EXPECT_EQ(r, 1);
    EXPECT_TRUE(names(dir).empty());
    // A folder that is not there: nothing is made, and the commit says so.
    PendingFile none(dir + "/missing/x.xml");
    EXPECT_FALSE(none.ok());
    EXPECT_EQ(none.error(), ENOENT);
    EXPECT_FALSE(none.commit(OnTaken::replace));
    // write_file gives a reason naming the file.
    std::string why;
    EXPECT_FALSE(base::write_file(dir + "/missing/x.xml", "x", OnTaken::replace, 0666, &why));
    EXPECT_NE(why.find("missing/x.xml"), std::string::npos) << why;
    EXPECT_TRUE(names(dir).empty());
}

TEST(PendingFile, AWriterThatOpensTheTemporaryItselfMayCommitEarlyAndWriteOn) {
    const std::string dir = folder("early");
    const std::string path = dir + "/rec.mp4";
    PendingFile f(path);
    ASSERT_TRUE(f.ok());
    const int own = ::open(f.temporary().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(own, 0);
    ASSERT_EQ(::write(own, "head", 4), 4);
    ASSERT_TRUE(f.commit(OnTaken::replace));
    EXPECT_EQ(read(path), "head");
    ASSERT_EQ(::write(own, "+body", 5), 5);
    ::close(own);
    EXPECT_EQ(read(path), "head+body");
    EXPECT_EQ(names(dir), std::vector<std::string>{"rec.mp4"});
}

// A download hands its temporary to the record writer as the path: the writer's own temporary
// lands on it, and the download's commit moves that file.
TEST(PendingFile, ALibraryHandedTheTemporaryMayPutItsOwnFileThere) {
    const std::string dir = folder("handed");
    PendingFile outer(dir + "/20240501080000-20240501080003.mp4");
    ASSERT_TRUE(outer.ok());
    ASSERT_TRUE(base::write_file(outer.temporary(), "the record", OnTaken::replace));
    ASSERT_TRUE(outer.commit(OnTaken::number));
    EXPECT_EQ(read(dir + "/20240501080000-20240501080003.mp4"), "the record");
    EXPECT_EQ(names(dir), std::vector<std::string>{"20240501080000-20240501080003.mp4"});
}

TEST(PendingFile, APrivateFileHasExactlyItsModeAndAPublicOneTheUmasks) {
    const std::string dir = folder("modes");
    const mode_t old = umask(0);
    ASSERT_TRUE(base::write_file(dir + "/secret", "k", OnTaken::replace, 0600));
    ASSERT_TRUE(base::write_file(dir + "/picture", "p", OnTaken::replace));
    umask(022);
    ASSERT_TRUE(base::write_file(dir + "/shared", "s", OnTaken::replace));
    umask(old);
    struct stat st {};
    ASSERT_EQ(stat((dir + "/secret").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((dir + "/picture").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u);
    ASSERT_EQ(stat((dir + "/shared").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(PendingFile, TemporariesAreToldByTheirWriter) {
    const std::string long_stem(300, 'n');
    PendingFile cut(folder("long") + "/" + long_stem + ".mp4");
    ASSERT_TRUE(cut.ok()) << std::strerror(cut.error());
    const std::string cut_name = fs::path(cut.temporary()).filename().string();
    EXPECT_LE(cut_name.size(), 255u);
    EXPECT_TRUE(cut_name.ends_with(".part.mp4"));
    struct Case {
        std::string entry, final_name;
        pid_t writer;
    } cases[] = {
        {".Systemcfg.1234-1.part.xml", "Systemcfg.xml", 1234},
        {".Systemcfg.1234-17.part.xml", "/some/folder/Systemcfg.xml", 1234},
        {".noext.99-3.part", "noext", 99},
        {".a.tar.5-1.part.gz", "a.tar.gz", 5},
        {cut_name, long_stem + ".mp4", getpid()},
        {"Systemcfg.xml", "Systemcfg.xml", 0},
        {".Systemcfg.1234-1.part.xml", "Other.xml", 0},
        {".Systemcfg.1234-1.part.xml", "Systemcfg.xml.bak", 0},
        {".Systemcfg.12x4-1.part.xml", "Systemcfg.xml", 0},
        {".Systemcfg.1234.part.xml", "Systemcfg.xml", 0},
        {".System.1234-1.part.xml", "Systemcfg.xml", 0},  // a short stem is not a cut one
        {".Systemcfg.0-1.part.xml", "Systemcfg.xml", 0},
        {".Systemcfg.99999999999-1.part.xml", "Systemcfg.xml", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(base::temporary_writer(c.entry, c.final_name), c.writer) << c.entry;
    // A sweep of a folder asks without a final name: any stem, the same writers.
    const struct {
        std::string entry;
        pid_t writer;
    } any[] = {
        {".Systemcfg.1234-1.part.xml", 1234},
        {".noext.99-3.part", 99},
        {".a.tar.5-1.part.gz", 5},
        {"..secret.7-2.part.key", 7},  // a hidden final name's
        {".20160305080907_1~20160305081003.42-1.part.mp4", 42},
        {cut_name, getpid()},
        {"Systemcfg.xml", 0},
        {".Systemcfg.12x4-1.part.xml", 0},
        {".Systemcfg.1234.part.xml", 0},
        {".1234-1.part.xml", 0},  // no stem
        {".part", 0},
        {"x.5-1.part", 0},  // not hidden
    };
    for (const auto& c : any) EXPECT_EQ(base::temporary_writer(c.entry), c.writer) << c.entry;
}

TEST(NameClaim, NumberedFormsKeepTheExtensionLast) {
    struct Case {
        const char* path;
        int n;
        const char* want;
    } cases[] = {
        {"/r/Gate/CH1/20160305080907.mp4", 1, "/r/Gate/CH1/20160305080907_1.mp4"},
        {"/s/RecordFiles/2019-02-20/NT-010203.avi", 2, "/s/RecordFiles/2019-02-20/NT-010203_2.avi"},
        {"/d.x/noext", 2, "/d.x/noext_2"},
        {"/d/.hidden", 3, "/d/.hidden_3"},
        {"/d/a.tar.gz", 2, "/d/a.tar_2.gz"},
        {"plain.jpg", 4, "plain_4.jpg"},
    };
    for (const Case& c : cases) EXPECT_EQ(base::numbered_name(c.path, c.n), c.want) << c.path;
}

// Two writers choosing in the same second, before either makes its file, each get a name of
// their own, and the name comes back once its claim goes.
TEST(NameClaim, TwoWritersInTheSameSecondEachGetTheirOwnName) {
    const std::string dir = folder("claims");
    const std::string path = dir + "/20160305080907.mp4";
    {
        NameClaim first = base::claim_name(path, {1});
        NameClaim second = base::claim_name(path, {1});
        EXPECT_EQ(first.path(), path);
        EXPECT_EQ(second.path(), dir + "/20160305080907_1.mp4");
        EXPECT_TRUE(base::name_claimed(path));
        EXPECT_EQ(names(dir), (std::vector<std::string>{".20160305080907.mp4.claim",
                                                        ".20160305080907_1.mp4.claim"}))
            << "a claim makes no file under the name, only its marker";
    }
    EXPECT_FALSE(base::name_claimed(path));
    EXPECT_TRUE(names(dir).empty()) << "the markers go with their claims";
    EXPECT_EQ(base::claim_name(path).path(), path);
    // A file under the name (any kind: a folder too) takes it as well.
    put(path, "x");
    fs::create_directory(dir + "/20160305080907_2.mp4");
    EXPECT_EQ(base::claim_name(path).path(), dir + "/20160305080907_3.mp4");
}

TEST(NameClaim, AKeptNameIsHeldUntilItsFileExists) {
    const std::string dir = folder("kept");
    const std::string path = dir + "/NT-010203.avi";
    const std::string kept = base::claim_name(path).keep();
    EXPECT_EQ(kept, path);
    EXPECT_TRUE(base::name_claimed(path));
    EXPECT_EQ(base::claim_name(path).path(), dir + "/NT-010203_2.avi");
    put(path, "recording");
    EXPECT_FALSE(base::name_claimed(path)) << "the file holds the name now";
    std::filesystem::remove(path);
    EXPECT_EQ(base::claim_name(path).path(), path) << "the writer moved its file on";

    // A recording that ends within the second its name was chosen moves on before anyone
    // looked: its begin name is free again for the next.
    EXPECT_EQ(base::claim_name(path).keep(), path);
    put(path, "recording");
    ASSERT_EQ(base::move_to_free_name(path, dir + "/NT-010203-010203.avi"),
              dir + "/NT-010203-010203.avi");
    EXPECT_FALSE(base::name_claimed(path));
    EXPECT_EQ(base::claim_name(path).path(), path);

    // A recording stopped before its first picture: its end's move finds no file, and the
    // name (with its marker) is given back.
    EXPECT_EQ(base::claim_name(path).keep(), path);
    errno = 0;
    EXPECT_EQ(base::move_to_free_name(path, dir + "/NT-010203-010204.avi"), "");
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(base::name_claimed(path));
    EXPECT_FALSE(fs::exists(base::claim_marker(path))) << "the marker went with the name";
}

TEST(NameClaim, HoldsOfOneNameCountAndTheLastGivesItBack) {
    const std::string path = folder("holds") + "/q.mp4";
    EXPECT_EQ(base::claim_name(path).keep(), path);
    NameClaim a = base::hold_name(path);
    {
        NameClaim b = base::hold_name(path);
        EXPECT_TRUE(base::name_claimed(path));
    }
    EXPECT_TRUE(base::name_claimed(path));
    a.release();
    EXPECT_FALSE(base::name_claimed(path)) << "a queued name leaves with its entry";
}

TEST(NameClaim, ManyThreadsClaimingOneNameAtOnceGetDistinctNames) {
    const std::string path = folder("threads") + "/shot.jpg";
    constexpr int kThreads = 16;
    std::vector<NameClaim> got(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            ++ready;
            while (ready.load() < kThreads) std::this_thread::yield();
            got[size_t(i)] = base::claim_name(path);
        });
    for (auto& t : threads) t.join();
    std::set<std::string> distinct;
    for (const NameClaim& c : got) distinct.insert(c.path());
    EXPECT_EQ(distinct.size(), size_t(kThreads));
    EXPECT_EQ(distinct.count(""), 0u);
}

// The end of a recording takes its begin~end name: never over another file, never onto a
// name another writer of the process holds, the caller's own claim of the name no obstacle.
TEST(NameClaim, AMoveToAFreeNameNeverReplacesAndPassesOverClaimedNames) {
    const std::string dir = folder("moves");
    const std::string begin = dir + "/20160305080907.mp4";
    const std::string ended = dir + "/20160305080907~20160305081000.mp4";
    put(begin, "first");
    NameClaim own = base::claim_name(ended, {1});
    ASSERT_EQ(own.path(), ended);
    EXPECT_EQ(base::move_to_free_name(begin, ended, {1}), ended);
    EXPECT_EQ(read(ended), "first");

    put(begin, "second");
    NameClaim other = base::claim_name(base::numbered_name(ended, 1), {1});
    ASSERT_EQ(other.path(), dir + "/20160305080907~20160305081000_1.mp4");
    EXPECT_EQ(base::move_to_free_name(begin, ended, {1}),
              dir + "/20160305080907~20160305081000_2.mp4");
    EXPECT_EQ(read(ended), "first");
    EXPECT_FALSE(fs::exists(begin));

    errno = 0;
    EXPECT_EQ(base::move_to_free_name(begin, ended, {1}), "");
    EXPECT_EQ(errno, ENOENT);
    put(begin, "third");
    EXPECT_FALSE(base::move_no_replace(begin, ended));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(read(begin), "third");
}

// A claim is seen by every process through its marker, locked while the claim lives: a name
// whose marker another holder has locked is taken (a lock of another open file counts as
// another process's), a marker nobody holds (its writer was killed) is taken over, and a file
// that arrives under a kept name frees the name and its marker at once.
TEST(NameClaim, AClaimIsItsMarkerLockedWhileItLives) {
    const std::string dir = folder("markers");
    const std::string path = dir + "/CamT-080000.avi";
    const std::string marker = base::claim_marker(path);
    EXPECT_EQ(marker, dir + "/.CamT-080000.avi.claim");
    auto locked_elsewhere = [](const std::string& m) {
        const int fd = ::open(m.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(fd);
        return held;
    };
    {
        NameClaim claim = base::claim_name(path);
        ASSERT_EQ(claim.path(), path);
        EXPECT_TRUE(locked_elsewhere(marker)) << "the claim holds its marker's lock";
    }
    EXPECT_FALSE(fs::exists(marker)) << "the marker goes with the claim";

    // Another holder's lock: the name is taken, by claims and by moves.
    const int other = ::open(marker.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(base::claim_name(path).path(), dir + "/CamT-080000_2.avi");
    put(dir + "/done.avi", "ended");
    EXPECT_EQ(base::move_to_free_name(dir + "/done.avi", path), dir + "/CamT-080000_2.avi");
    put(dir + "/shot.jpg", "picture");
    EXPECT_FALSE(base::move_to_name(dir + "/shot.jpg", path));
    EXPECT_EQ(errno, EEXIST);
    PendingFile refused(path);
    ASSERT_TRUE(refused.write("x"));
    EXPECT_FALSE(refused.commit(OnTaken::refuse));
    EXPECT_FALSE(fs::exists(path));
    // Its holder gone (killed: the lock went, the marker stayed): the next claim takes it over.
    ::close(other);
    ASSERT_TRUE(fs::exists(marker));
    std::string kept = base::claim_name(path).keep();
    ASSERT_EQ(kept, path);
    EXPECT_TRUE(locked_elsewhere(marker));
    // The file arrives (a record writer's early commit): name and marker are free at once.
    PendingFile arrives(kept);
    ASSERT_TRUE(arrives.write("the recording"));
    ASSERT_TRUE(arrives.commit(OnTaken::replace_prior));
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_FALSE(base::name_claimed(path));

    // A folder that does not exist holds no marker: the claim fails and says why.
    errno = 0;
    EXPECT_FALSE(base::claim_name(dir + "/missing/x.jpg"));
    EXPECT_EQ(errno, ENOENT);
    // A marker beside a file that holds the name, left by a killed writer, goes once looked at.
    put(base::claim_marker(dir + "/shot.jpg"), "");
    EXPECT_EQ(base::claim_name(dir + "/shot.jpg").path(), dir + "/shot_2.jpg");
    EXPECT_FALSE(fs::exists(base::claim_marker(dir + "/shot.jpg")));
    // Names too long for a marker of their own keep theirs apart by a hash.
    const std::string stem = dir + "/" + std::string(240, 'n');
    const std::string a = base::claim_marker(stem + ".avi"),
                      b = base::claim_marker(stem + "_2.avi");
    EXPECT_NE(a, b);
    EXPECT_LE(fs::path(a).filename().string().size(), 255u);
    EXPECT_LE(fs::path(b).filename().string().size(), 255u);
    NameClaim first = base::claim_name(stem + ".avi"), second = base::claim_name(stem + ".avi");
    EXPECT_EQ(first.path(), stem + ".avi");
    EXPECT_EQ(second.path(), stem + "_2.avi");
}

// A process that ends normally takes along the markers of names whose files never came (a
// recording stopped before its first picture); a killed one leaves them to the next claim.
TEST(NameClaim, AProcessThatEndsTakesItsMarkersAlong) {
    if (const auto self = base::testing::sibling()) {
        const std::string name = self->folder + "/files/20240501080000.mp4";
        fs::create_directories(self->folder + "/files");
        ASSERT_EQ(base::claim_name(name).keep(), name);
        ASSERT_TRUE(fs::exists(base::claim_marker(name)));
        if (self->what == "killed") ::kill(::getpid(), SIGKILL);
        return;
    }
    const std::string at = folder("ends");
    const std::string name = at + "/files/20240501080000.mp4";
    EXPECT_EQ(base::testing::run_siblings(at, "ends", 1), std::vector<std::string>{""});
    EXPECT_TRUE(names(at + "/files").empty());
    EXPECT_EQ(base::testing::run_siblings(at, "killed", 1).at(0), "it was ended by signal 9");
    ASSERT_TRUE(fs::exists(base::claim_marker(name)));
    EXPECT_EQ(base::claim_name(name).path(), name) << "the marker of a process gone";
    EXPECT_TRUE(names(at + "/files").empty());
}

// A writer that failed before its file came gives its kept name back, marker and all; a sweep
// removes the marker a killed claimer left, and never a live claim's (this process's own
// included) nor a file that only looks like one.
TEST(NameClaim, AFailedWritersNameAndAKilledClaimersMarkerGo) {
    const std::string dir = folder("give_back");
    const std::string path = dir + "/20240501080000.jpg";
    ASSERT_EQ(base::claim_name(path, {1}).keep(), path);
    const std::string marker = base::claim_marker(path);
    ASSERT_TRUE(fs::exists(marker));
    EXPECT_FALSE(base::remove_left_marker(marker)) << "a live claim's marker";
    EXPECT_EQ(base::claim_name(path, {1}).path(), dir + "/20240501080000_1.jpg");
    base::give_back(path);
    EXPECT_FALSE(fs::exists(marker)) << "the failed writer's name is given back";
    EXPECT_EQ(base::claim_name(path, {1}).path(), path) << "and free again";

    // A killed claimer's marker: no lock on it.
    const std::string left = base::claim_marker(dir + "/20240501090000.mp4");
    put(left, "");
    EXPECT_TRUE(base::is_claim_marker(fs::path(left).filename().string()));
    EXPECT_TRUE(base::remove_left_marker(left));
    EXPECT_FALSE(fs::exists(left));
    // Names that are no markers.
    for (const char* name : {"20240501090000.mp4", ".claim", "x.claim", ".x.claimed"}) {
        SCOPED_TRACE(name);
        put(dir + "/" + name, "");
        EXPECT_FALSE(base::is_claim_marker(name));
        EXPECT_FALSE(base::remove_left_marker(dir + "/" + name));
        EXPECT_TRUE(fs::exists(dir + "/" + name));
    }
}

// Two processes of one user, in the same second, each writing a file of one kind: each keeps
// its file, whole, under a name of its own. The siblings meet after choosing their names, so
// both have chosen before either file exists. Rows: a name claimed and its file committed as
// the record and picture writers commit (replace_prior: the early commit of a recording, a
// picture); a finished file moved to a free name while the other process holds that name (the
// end of a recording, a download); a log moved aside by both to the name of one second.
TEST(NameClaim, TwoProcessesInTheSameSecondEachKeepTheirFile) {
    const std::string stamp = ".1714550400";  // one second for both
    if (const auto self = base::testing::sibling()) {
        const std::string dir = self->folder + "/files";
        fs::create_directories(dir);
        const std::string mine = "writer " + std::to_string(self->index);
        if (self->what == "claim") {
            const std::string name = base::claim_name(dir + "/20240501080000.mp4", {1}).keep();
            ASSERT_FALSE(name.empty());
            ASSERT_TRUE(base::testing::meet(*self, "claimed"));
            PendingFile f(name);
            ASSERT_TRUE(f.write(mine));
            ASSERT_TRUE(f.commit(OnTaken::replace_prior)) << name;
            base::testing::tell(*self, f.path());
        } else if (self->what == "move") {
            const std::string name = dir + "/20240501080000-20240501080003.mp4";
            if (self->index == 0) {
                // A download queued under the name: its file comes once complete.
                const std::string kept = base::claim_name(name).keep();
                ASSERT_EQ(kept, name);
                ASSERT_TRUE(base::testing::meet(*self, "claimed"));
                ASSERT_TRUE(base::testing::meet(*self, "moved"));
                PendingFile f(kept);
                ASSERT_TRUE(f.write(mine));
                ASSERT_TRUE(f.commit(OnTaken::replace_prior)) << kept;
                base::testing::tell(*self, f.path());
            } else {
                const std::string done = dir + "/.done";
                put(done, mine);
                ASSERT_TRUE(base::testing::meet(*self, "claimed"));
                const std::string moved = base::move_to_free_name(done, name);
                ASSERT_FALSE(moved.empty());
                base::testing::tell(*self, moved);
                ASSERT_TRUE(base::testing::meet(*self, "moved"));
            }
        } else if (self->what == "log aside") {
            // Each appends its lines to the one live file and names its move aside in the
            // same second, before either moved; then the first moves, and the second, whose
            // later lines make a new live file, moves too.
            const std::string live = dir + "/debug.log";
            auto append = [&](const std::string& kind, int n) {
                for (int i = 0; i < n; ++i) {
                    const int fd =
                        ::open(live.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
                    ASSERT_GE(fd, 0);
                    EXPECT_TRUE(base::write_all(fd, mine + kind + std::to_string(i) + "\n"));
                    ::close(fd);
                }
            };
            append(" line ", 20);
            const std::string aside = base::log_aside_name(live, stamp);
            ASSERT_TRUE(base::testing::meet(*self, "named"));
            const base::LogFileNames older = base::LogFileNames::Beside(live, ".");
            if (self->index == 0) {
                EXPECT_TRUE(base::log_file_bound(live, 100, aside, older, {1, 4}));
                ASSERT_TRUE(base::testing::meet(*self, "moved"));
            } else {
                ASSERT_TRUE(base::testing::meet(*self, "moved"));
                append(" late ", 5);
                base::log_file_bound(live, 100, aside, older, {1, 4});
            }
        }
        return;
    }
    const std::string siblings = folder("two_processes");
    for (const char* what : {"claim", "move", "log aside"}) {
        SCOPED_TRACE(what);
        const std::string at = siblings + "/" + base::testing::case_name(what);
        for (const std::string& end : base::testing::run_siblings(at, what))
            EXPECT_EQ(end, "") << "a sibling";
        const std::string dir = at + "/files";
        if (std::string(what) == "log aside") {
            // Every line of both, once, in the live file or the one moved aside.
            std::string all;
            for (const std::string& n : names(dir)) all += read(dir + "/" + n);
            std::vector<std::string> lines;
            for (int w = 0; w < 2; ++w)
                for (int i = 0; i < 20; ++i)
                    lines.push_back("writer " + std::to_string(w) + " line " + std::to_string(i));
            for (int i = 0; i < 5; ++i) lines.push_back("writer 1 late " + std::to_string(i));
            for (const std::string& line : lines)
                EXPECT_NE(all.find(line + "\n"), std::string::npos) << line << " was lost";
            EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), ptrdiff_t(lines.size()));
            EXPECT_EQ(names(dir), (std::vector<std::string>{"debug.log", "debug.log" + stamp}));
            continue;
        }
        const std::vector<std::string> files = base::testing::told_once_each(at);
        ASSERT_EQ(std::count(files.begin(), files.end(), ""), 0) << "a sibling wrote no file";
        EXPECT_NE(files[0], files[1]) << "both kept " << files[0];
        for (int w = 0; w < 2; ++w)
            EXPECT_EQ(read(files[size_t(w)]), "writer " + std::to_string(w)) << files[size_t(w)];
        EXPECT_EQ(names(dir).size(), 2u) << "a file besides the two (a marker, a temporary)";
    }
}

// What a process killed while writing left behind goes; a running process's write in progress
// and every other file stay.
TEST(PendingFile, StaleTemporariesOfGoneProcessesAreRemoved) {
    const std::string dir = folder("stale");
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    const std::string g = std::to_string(gone), me = std::to_string(getpid());
    const std::vector<std::string> left = {
        "Systemcfg.xml",
        ".Systemcfg.1-3.part.xml",          // init's: running
        ".Other.xml." + g + "-1.part.xml",  // another file's
        "Systemcfg.xml.tmp" + g,            // not of this writer's form
    };
    for (const std::string& n : left) put(dir + "/" + n, "x");
    put(dir + "/.Systemcfg." + g + "-4.part.xml", "gone");
    put(dir + "/.Systemcfg." + me + "-9.part.xml", "an earlier process of this number");
    base::remove_stale_temporaries(dir + "/Systemcfg.xml");
    std::vector<std::string> want = left;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names(dir), want);
}

// A writer is a process: a temporary whose number is now a thread of another process (kill()
// takes a thread's id too) was left by a process that is gone.
TEST(PendingFile, AThreadsNumberIsNoLiveWriter) {
    std::atomic<pid_t> tid{0};
    std::atomic<bool> end{false};
    std::thread t([&] {
        tid = pid_t(gettid());
        while (!end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    while (tid == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_NE(tid.load(), getpid());
    ASSERT_EQ(kill(tid, 0), 0) << "the thread's number answers kill()";
    EXPECT_TRUE(base::temporary_left(tid)) << "a thread's number taken for a running writer";
    EXPECT_FALSE(base::temporary_left(getppid())) << "a running process is a writer";
    const std::string dir = folder("thread");
    const std::string left = dir + "/.Systemcfg." + std::to_string(tid) + "-1.part.xml";
    put(left, "left");
    base::remove_stale_temporaries(dir + "/Systemcfg.xml");
    EXPECT_FALSE(fs::exists(left));
    end = true;
    t.join();
}

// A kept name holds its marker's descriptor only until its file comes: the file that arrives
// through this copy of the set frees it at once, one moved there through another copy (the
// picture writer's library: the marker removed once the file stood) at the set's next use, so
// no snapshot keeps the disk busy with a descriptor of a removed marker.
TEST(NameClaim, AFileThatArrivesFreesItsMarkersDescriptor) {
    const std::string dir = folder("arrives");
    auto markers_open = [] {
        int n = 0;
        for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            const std::string to = fs::read_symlink(e.path(), ec).string();
            n += to.find(".claim") != std::string::npos;
        }
        return n;
    };
    const int before = markers_open();
    // Through this copy: a writer's commit onto the kept name.
    const std::string first = base::claim_name(dir + "/first.jpg").keep();
    ASSERT_EQ(markers_open(), before + 1);
    PendingFile picture(first);
    ASSERT_TRUE(picture.write("picture"));
    ASSERT_TRUE(picture.commit(base::OnTaken::replace_prior));
    EXPECT_EQ(markers_open(), before) << "the committed snapshot keeps its marker open";
    EXPECT_FALSE(fs::exists(base::claim_marker(first)));
    // Through another copy: the file comes and the marker goes behind this copy's back.
    for (int i = 0; i < 3; ++i) {
        const std::string kept =
            base::claim_name(dir + "/other" + std::to_string(i) + ".jpg").keep();
        put(kept, "picture");
        ASSERT_EQ(unlink(base::claim_marker(kept).c_str()), 0);
    }
    base::name_claimed(dir + "/anything.jpg");
    EXPECT_EQ(markers_open(), before) << "descriptors of removed markers are kept";
}
