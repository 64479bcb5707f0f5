// What a killed program left, cleared by the next start: recordings under their begin-only
// names take the end of their last picture and the file manager lists them; writers'
// temporaries go. A file a process still writes is left alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/local_time.h"
#include "base/file_writers.h"
#include "base/name_claim.h"
#include "base/testing/case_name.h"
#include "base/testing/files_below.h"
#include "base/testing/own_mounts.h"
#include "base/testing/run_dir.h"
#include "file_names.h"
#include "left_records.h"
#include "local_scan.h"
#include "mp4/mp4_reader.h"
#include "system_config.h"
#include "testing/fed_play_ctrl.h"
#include "testing/test_clips.h"

using namespace files;
namespace fs = std::filesystem;

namespace {

struct Played {
    int frames = 0;
    int64_t last_ms = -1;  // the last picture's time
    int64_t end_ms = 0;    // where the last picture ends
};
Played Play(const std::string& path) {
    Played p;
    auto reader = mp4::Reader::open(path);
    if (!reader) return p;
    p.end_ms = reader->info().duration_ms;
    mp4::VideoFrame f;
    while (reader->next(&f) == 1) {
        ++p.frames;
        p.last_ms = f.time_ms;
    }
    return p;
}

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void Write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Local time is UTC in these tests (TZ=UTC from ctest).
time_t At(int h, int mi, int s) { return base::local_time(2024, 5, 1, h, mi, s); }

// The number of a process that is gone (a killed writer's, in what it left).
std::string GoneNumber() {
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    return std::to_string(gone);
}

// What a killed program leaves: the recording's file as it stood while it was written
// (fragmented, flushed a picture at a time), never closed; "" when it could not be made.
std::string LeftRecordingBytes(const fs::path& root) {
    const std::string clip = testclips::clip(
        "files/left_records.h264",
        "-f lavfi -i testsrc=size=320x240:rate=25 -t 3 -pix_fmt yuv420p -c:v libx264 "
        "-preset ultrafast -bf 0 -g 25");
    if (clip.empty()) return {};
    vexel_testing::FedPlayCtrl rec(clip, 320, 240);
    const std::string running = (root / "running.mp4").string();
    fs::create_directories(root);
    if (!rec.ok() || !rec.StartRecord(running) || !rec.FeedAll()) return {};
    const std::string left = Bytes(running);
    rec.StopRecord();
    fs::remove(running);
    return left;
}

TEST(LeftRecords, EachThatPlaysTakesTheEndOfItsLastPicture) {
    const fs::path root = base::testing::run_dir(fs::temp_directory_path(), "left_records");
    const std::string left = LeftRecordingBytes(root);
    ASSERT_FALSE(left.empty());
    // Cut inside a picture, as a kill in the middle of a write leaves it.
    const std::string cut = left.substr(0, left.size() * 2 / 3 + 7);

    CSystemConfig config;
    config.LocalRecord = (root / "home/rec/").string();
    config.RecordDisks = {{(root / "home").string(), 1}, {(root / "disk2").string(), 0}};
    struct Row {
        const char* what;
        std::string file;  // below the root
        std::string bytes;
        time_t begin;          // 0: the file stays as it is
        bool written = false;  // a process still has it open for writing
    } rows[] = {
        {"killed while recording", "home/rec/Gate/CH1/20240501080000.mp4", left, At(8, 0, 0)},
        {"the second recording of that second", "home/rec/Gate/CH1/20240501080000_1.mp4", left,
         At(8, 0, 0)},
        {"killed in the middle of a write", "home/rec/Gate/CH2/20240501090000.mp4", cut,
         At(9, 0, 0)},
        {"on the disk the record folder was before", "disk2/rec/Gate/CH1/20240501110000.mp4", left,
         At(11, 0, 0)},
        {"its end's name taken", "home/rec/Gate/CH3/20240501120000.mp4", left, At(12, 0, 0)},
        {"no video", "home/rec/Gate/CH4/20240501130000.mp4", "not a video", 0},
        {"named with its end", "home/rec/Gate/CH1/20240501070000~20240501070500.mp4", left, 0},
        {"a writer's temporary", "home/rec/Gate/CH1/.20240501140000.123-1.part.mp4", left, 0},
        // A copy over other user folders that shares the records folder records there.
        {"a recording under way", "disk2/rec/Gate/CH2/20240501150000.mp4", left, 0, true},
    };
    std::vector<int> writers;
    for (const Row& r : rows) {
        Write(root / r.file, r.bytes);
        if (r.written) writers.push_back(open((root / r.file).c_str(), O_WRONLY | O_APPEND));
    }
    const std::string taken =
        (root / "home/rec/Gate/CH3/20240501120000~20240501120003.mp4").string();
    Write(taken, "someone's file");

    const std::vector<FinishedRecording> done = FinishLeftRecordings(LocalRecordFolders(config));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string from = (root / r.file).string();
        const FinishedRecording* d = nullptr;
        for (const FinishedRecording& f : done)
            if (f.from == from) d = &f;
        if (!r.begin) {
            EXPECT_TRUE(fs::exists(from));
            if (d) {
                EXPECT_EQ(d->to, "") << d->to;
            }
            continue;
        }
        ASSERT_NE(d, nullptr) << "not found";
        ASSERT_NE(d->to, "") << d->error;
        EXPECT_FALSE(fs::exists(from));
        const Played p = Play(d->to);
        EXPECT_GT(p.frames, 10) << d->to;
        // Named with the end of its last picture, whole seconds up.
        std::string b, e;
        const std::string name = fs::path(d->to).filename().string();
        ASSERT_TRUE(RecordTitleTimes(name.substr(0, name.size() - 4), &b, &e)) << name;
        EXPECT_EQ(b, TimeDigits(r.begin));
        EXPECT_EQ(e, TimeDigits(r.begin + (p.end_ms + 999) / 1000)) << name;
        EXPECT_GE((r.begin + (p.end_ms + 999) / 1000 - r.begin) * 1000, p.last_ms);
        // Listed by the file manager's scan of the day.
        bool listed = false;
        ScanFolder(fs::path(d->to).parent_path().string() + "/", "mp4", true, "20240501000000",
                   "20240501235959", {}, [&](const LocalFile& f) { listed |= f.path == d->to; });
        EXPECT_TRUE(listed) << d->to;
    }
    // The whole clip and the cut one: 3 s, and what the cut left of it.
    EXPECT_EQ(Play((root / "home/rec/Gate/CH1/20240501080000~20240501080003.mp4").string()).frames,
              75);
    EXPECT_EQ(Bytes(taken), "someone's file");
    EXPECT_TRUE(fs::exists(root / "home/rec/Gate/CH3/20240501120000~20240501120003_1.mp4"));
    // A second start finds nothing more to do.
    for (const FinishedRecording& f : FinishLeftRecordings(LocalRecordFolders(config)))
        EXPECT_EQ(f.to, "") << f.from << " moved again";
    // Once its writer let it go, the recording under way is one a killed copy left.
    for (int fd : writers) close(fd);
    bool finished = false;
    for (const FinishedRecording& f : FinishLeftRecordings(LocalRecordFolders(config)))
        finished |=
            f.from == (root / "disk2/rec/Gate/CH2/20240501150000.mp4").string() && !f.to.empty();
    EXPECT_TRUE(finished);
    fs::remove_all(root);
}

// The start's one sweep: the temporaries that writers killed while writing left, in every
// folder the program writes (a row a folder), go; a running writer's temporary, one a process
// still has open whatever its name says, and every other file stay; left recordings are
// named as above.
TEST(LeftFiles, TheStartsSweepClearsEveryFolderTheProgramWrites) {
    const fs::path root = base::testing::run_dir(fs::temp_directory_path(), "left_files");
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    const std::string g = std::to_string(gone), alive = std::to_string(getppid());
    // The folders as a user's settings may set them: the defaults inside the data folder,
    // others beside it.
    const fs::path config = root / "config", data = root / "data", state = root / "state";
    CSystemConfig c;
    c.LocalRecord = (data / "Video Records/Local/").string();
    c.LocalPicture = (data / "Capture Pictures/Local/").string();
    c.DownloadRecord = (root / "downloads/records/").string();
    c.DownloadPicture = (root / "downloads/pictures/").string();
    c.RecordDisks = {{root.string(), 1}, {(root / "disk2").string(), 1}};
    LeftFolders folders = SettingsFolders(c);
    folders.own = ProgramFolders(config.string(), data.string(), state.string());

    struct Row {
        const char* what;
        fs::path file;
        bool removed;
        bool written = false;  // held open for writing by this process
        bool running = false;  // a temporary of a writer that runs
    } rows[] = {
        {"settings", config / (".Systemcfg." + g + "-1.part.xml"), true},
        {"the sealed password", config / (".DeviceDefaultLoginPassword." + g + "-2.part.dat"),
         true},
        {"the layout", config / (".PreviewStrategy." + g + "-3.part.xml"), true},
        {"a settings save of the older form", config / ("Systemcfg.xml.tmp" + g), true},
        {"the key's older form", config / (".secret.key.tmp" + g), true},
        {"the map", data / "MAP" / (".map." + g + "-1.part.xml"), true},
        {"a log", state / (".debug." + g + "-1.part.log"), true},
        {"a recording's before its first picture",
         data / "Video Records/Local/Gate/CH1" / (".20240501080000." + g + "-1.part.mp4"), true},
        {"on the other record disk",
         root / "disk2/data/Video Records/Local/Gate/CH1" /
             (".20240501080000." + g + "-2.part.mp4"),
         true},
        {"a snapshot",
         data / "Capture Pictures/Local/Gate/CH1" / (".20240501080000." + g + "-1.part.jpg"), true},
        {"a record download",
         root / "downloads/records/127.0.0.1/CH1" /
             (".20240501080000-20240501090000." + g + "-4.part.mp4"),
         true},
        {"a picture download",
         root / "downloads/pictures/127.0.0.1/CH1" / (".20240501080000." + g + "-5.part.jpg"),
         true},
        {"a running writer's",
         root / "downloads/records/127.0.0.1/CH1" /
             (".20240501100000-20240501110000." + alive + "-1.part.mp4"),
         false, false, true},
        {"a running writer's older form", config / ("Systemcfg.xml.tmp" + alive), false, false,
         true},
        // Its number is gone from this process namespace, not its writer.
        {"one still written",
         root / "downloads/records/127.0.0.1/CH1" /
             (".20240501120000-20240501130000." + g + "-6.part.mp4"),
         false, true},
        {"one still written inside another folder of the list",
         data / "Video Records/Local/Gate/CH2" / (".20240501080000." + g + "-7.part.mp4"), false,
         true},
        {"a killed writer's claim of a snapshot's name",
         data / "Capture Pictures/Local/Gate/CH1/.20240501080000.jpg.claim", true},
        {"a killed writer's claim of a download's name",
         root / "downloads/records/127.0.0.1/CH1/.20240501080000-20240501090000.mp4.claim", true},
        {"a settings file", config / "Systemcfg.xml", false},
        {"a recording", data / "Video Records/Local/Gate/CH1/20240501070000~20240501070500.mp4",
         false},
        {"a user's file of another form", config / ("notes.tmp" + g), false},
        {"a backup", config / ("Systemcfg.xml.bak" + g), false},
    };
    std::vector<int> writers;
    for (const Row& r : rows) {
        Write(r.file, "partial");
        if (r.written) writers.push_back(open(r.file.c_str(), O_WRONLY | O_APPEND));
    }
    // A running writer's claim stays.
    const std::string claimed =
        (data / "Capture Pictures/Local/Gate/CH1/20240501090000.jpg").string();
    ASSERT_EQ(base::claim_name(claimed, {1}).keep(), claimed);
    const LeftFiles left = ClearLeftFiles(folders);
    EXPECT_TRUE(fs::exists(base::claim_marker(claimed))) << "a running writer's claim went";
    base::give_back(claimed);
    for (int fd : writers) close(fd);
    int removed = 0, kept = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(fs::exists(r.file), !r.removed);
        removed += r.removed;
        kept += r.written || r.running;
    }
    // Each folder is walked once and counted on its own line, the temporaries it kept too.
    int removed_told = 0, kept_told = 0;
    for (const base::FolderSweep& f : left.folders) {
        removed_told += f.markers + f.temporaries;
        kept_told += f.kept;
    }
    EXPECT_EQ(removed_told, removed);
    EXPECT_EQ(kept_told, kept);
    fs::remove_all(root);
}

// The start after a kill where a folder of the settings is a disk of its own (a recording
// disk, a USB disk for the downloads; here a tmpfs mounted in the test child's own mount
// namespace), a row a folder, beside the same folders on the disk of their parent: the
// begin-only recording takes its end name, the dead writer's markers and temporaries go, and the
// file manager's search of the day lists the recording and both downloads.
TEST(LeftFiles, TheStartAfterAKillWorksOnAFolderThatIsADiskOfItsOwn) {
    const fs::path root = base::testing::run_dir(fs::temp_directory_path(), "left_disk");
    const std::string left = LeftRecordingBytes(root / "clip");
    ASSERT_FALSE(left.empty());
    const std::string g = GoneNumber();
    struct Row {
        const char* what;
        const char* disk;  // the folder that is a disk of its own ("": none)
    } rows[] = {
        {"the records folder is a disk of its own", "rec"},
        {"the download folder is a disk of its own", "down"},
        {"the picture folder is a disk of its own", "pics"},
        {"no folder is a disk of its own", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path at = root / base::testing::case_name(row.what);
        for (const char* f : {"rec", "down", "pics", "downpics"}) fs::create_directories(at / f);
        CSystemConfig c;
        c.LocalRecord = (at / "rec/").string();
        c.LocalPicture = (at / "pics/").string();
        c.DownloadRecord = (at / "down/").string();
        c.DownloadPicture = (at / "downpics/").string();
        // What a killed copy left: its writers' temporaries and markers in every folder.
        const std::vector<fs::path> dead = {
            at / "rec/Gate/CH1" / (".20240501090000." + g + "-1.part.mp4"),
            at / "rec/Gate/CH1/.20240501090000.mp4.claim",
            at / "down/127.0.0.1/CH1" / (".20240501120000-20240501130000." + g + "-1.part.mp4"),
            at / "down/127.0.0.1/CH1/.20240501120000-20240501130000.mp4.claim",
            at / "pics/Gate/CH1" / (".20240501080000." + g + "-1.part.jpg"),
            at / "pics/Gate/CH1/.20240501080000.jpg.claim",
        };
        // A line for the recording's name, one for the dead writers' files that stayed, one
        // for the files the search listed.
        std::string why;
        const std::string told = base::testing::in_own_mounts(
            [&]() -> base::testing::Mounted {
                if (*row.disk &&
                    mount("tmpfs", (at / row.disk).c_str(), "tmpfs", 0, "size=8m") != 0)
                    return {{}, std::string("a tmpfs: ") + strerror(errno)};
                Write(at / "rec/Gate/CH1/20240501080000.mp4", left);
                Write(at / "down/127.0.0.1/CH1/20240501080000-20240501090000.mp4", left);
                Write(at / "down/127.0.0.1/CH1/20240501100000-20240501110000.mp4", left);
                for (const fs::path& f : dead) Write(f, "");
                const LeftFiles done = ClearLeftFiles(SettingsFolders(c));
                std::string out;
                for (const FinishedRecording& f : done.recordings)
                    out += fs::path(f.to.empty() ? f.from + " (" + f.error + ")" : f.to)
                               .filename()
                               .string() +
                           " ";
                out += "\n";
                for (const fs::path& f : dead)
                    if (fs::exists(f)) out += f.filename().string() + " ";
                out += "\n";
                ScanRequest r;
                r.local_folder = c.LocalRecord;
                r.download_folder = c.DownloadRecord;
                r.device_name = "Gate";
                r.begin = "20240501000000";
                r.end = "20240501235959";
                ScanSink sink;
                sink.file = [&](const LocalFile& f) { out += f.name + " "; };
                RunLocalScan(r, {}, sink);
                return {out + "\n", {}};
            },
            &why);
        if (!why.empty()) GTEST_SKIP() << "no disk of the test's own can be made here: " << why;
        std::istringstream lines(told);
        std::string named, stayed, listed;
        std::getline(lines, named);
        std::getline(lines, stayed);
        std::getline(lines, listed);
        EXPECT_EQ(named, "20240501080000~20240501080003.mp4 ");
        EXPECT_EQ(stayed, "") << "the dead writers' files that stayed";
        EXPECT_EQ(listed,
                  "20240501080000~20240501080003.mp4 20240501080000-20240501090000.mp4 "
                  "20240501100000-20240501110000.mp4 ");
    }
    fs::remove_all(root);
}

// A records, pictures or downloads folder set to the home folder: its first levels are the
// user's folders, not devices of the program; only a name of the program's forms in a
// channel's folder is taken (a marker, a temporary, a recording left with its begin only).
TEST(LeftFiles, AFolderSetToTheHomeFolderTakesOnlyTheProgramsFilesThere) {
    const fs::path root = base::testing::run_dir(fs::temp_directory_path(), "left_home");
    const std::string left = LeftRecordingBytes(root / "clip");
    ASSERT_FALSE(left.empty());
    const std::string g = GoneNumber();
    const fs::path home = root / "home";
    CSystemConfig c;
    c.LocalRecord = c.LocalPicture = (home / "").string();
    c.DownloadRecord = c.DownloadPicture = (home / "Downloads/").string();
    struct Row {
        const char* what;
        fs::path file;
        bool taken;  // removed, or (a recording) named with its end
    } rows[] = {
        {"a marker of a user's file", home / "Documents/.top.txt.claim", false},
        {"a temporary of a user's file", home / "Documents" / (".top." + g + "-1.part.txt"), false},
        {"a marker of a recording's name beside the user's files",
         home / "Documents/.20240501080000.mp4.claim", false},
        {"a recording's name beside the user's files", home / "Documents/20240501080000.mp4",
         false},
        {"a marker of a user's file in a channel-like folder", home / "Music/CH1/.song.ogg.claim",
         false},
        {"a temporary of a user's download", home / "Downloads" / (".film." + g + "-1.part.mp4"),
         false},
        {"a recording's marker in a channel's folder", home / "Gate/CH1/.20240501090000.mp4.claim",
         true},
        {"a recording's temporary there",
         home / "Gate/CH1" / (".20240501090000." + g + "-1.part.mp4"), true},
        {"a snapshot's marker there", home / "Gate/CH1/.20240501090000.jpg.claim", true},
        {"a download's temporary in a channel's folder",
         home / "Downloads/127.0.0.1/CH1" / (".20240501080000-20240501090000." + g + "-1.part.mp4"),
         true},
        {"a recording left with its begin there", home / "Gate/CH1/20240501100000.mp4", true},
    };
    for (const Row& r : rows) Write(r.file, r.file.extension() == ".mp4" ? left : "");
    const LeftFiles done = ClearLeftFiles(SettingsFolders(c));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(!fs::exists(r.file), r.taken);
        // A recording's bytes are long: only whether they stayed is told.
        const std::string kept = r.taken ? "" : r.file.extension() == ".mp4" ? left : "";
        EXPECT_TRUE(Bytes(r.file) == kept) << "its bytes changed";
    }
    EXPECT_TRUE(fs::exists(home / "Gate/CH1/20240501100000~20240501100003.mp4"));
    fs::remove_all(root);
}

// On a share where the kernel cannot tell who writes (NFS, SMB: no lease), another
// workstation's recording under way and its download's temporary look like a killed copy's:
// each is left alone until it has not been written for the stated time, then cleared as any.
TEST(LeftFiles, OnAShareThatCannotTellARecentFileIsLeftAlone) {
    const fs::path root = base::testing::run_dir(fs::temp_directory_path(), "left_share");
    const std::string left = LeftRecordingBytes(root / "clip");
    ASSERT_FALSE(left.empty());
    const std::string g = GoneNumber();
    CSystemConfig c;
    c.LocalRecord = (root / "rec/").string();
    c.LocalPicture = (root / "pics/").string();
    c.DownloadRecord = (root / "down/").string();
    c.DownloadPicture = (root / "downpics/").string();
    struct Row {
        const char* what;
        fs::path file;
        int age;  // seconds since its last write
        bool stays;
    } rows[] = {
        {"a recording another workstation writes", root / "rec/Gate/CH1/20240501080000.mp4", 5,
         true},
        {"its download's temporary",
         root / "down/127.0.0.1/CH1" / (".20240501080000." + g + "-1.part.mp4"), 5, true},
        {"a recording still since its writer went", root / "rec/Gate/CH2/20240501090000.mp4",
         base::kQuietSeconds + 60, false},
        {"a temporary still since its writer went",
         root / "down/127.0.0.1/CH1" / (".20240501090000." + g + "-2.part.mp4"),
         base::kQuietSeconds + 60, false},
    };
    for (const Row& r : rows) {
        Write(r.file, left);
        const timespec t[2] = {{time(nullptr) - r.age, 0}, {time(nullptr) - r.age, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, r.file.c_str(), t, 0), 0);
    }
    base::set_lease_call([](int, int) {
        errno = EINVAL;
        return -1;
    });
    const LeftFiles done = ClearLeftFiles(SettingsFolders(c));
    base::set_lease_call(nullptr);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(fs::exists(r.file), r.stays);
    }
    EXPECT_TRUE(fs::exists(root / "rec/Gate/CH2/20240501090000~20240501090003.mp4"));
    fs::remove_all(root);
}

}  // namespace
