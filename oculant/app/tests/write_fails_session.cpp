// The program's session of one row of the write-failure table (`Fails/WriteFails.*` in
// `oculant_app_ends_x11_tests`): the program's own start and end, its record and picture
// folders on a small file system of the session's own, one kind of file written by its
// action's real clicks while the writing fails one way, and then, the disk whole again, one
// click that writes again. A test peer, started by the row's test in a user and mount
// namespace of its own (unshare -Urm), in which it is root: it mounts the file systems itself.
// It ends with 0 when every step went as the row says; what it found is in its output.
//
// What each row holds: the action ends (the pane's record mark, the clip button, the
// download's row), the operator is told why in words (the notice pop-up, or the download's
// row) and once, the log says so, the file written so far is whole under its end name (a
// file of which nothing could be written leaves nothing, temporaries neither; one whose folder
// or disk went is told lost, never saved), and one click once the disk is back writes again.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <variant>

#include <gtest/gtest.h>

#include "base/testing/files_below.h"
#include "file_ends_session.h"
#include "local_paths.h"

namespace {

using namespace fileends;

// The session's file systems: the shelf (read-only, where the disk's mount point lies) and
// the record disk on it, with the folders the program's files go to.
class Disk {
public:
    explicit Disk(const Home& home)
        : home_(home),
          shelf_((home.root / kShelf).string()),
          disk_((home.root / kDisk).string()),
          filler_(disk_ + "/filler") {}
    const std::string& path() const { return disk_; }

    ::testing::AssertionResult Mount() {
        fs::create_directories(shelf_);
        if (mount("shelf", shelf_.c_str(), "tmpfs", 0, "size=256k,mode=0755") != 0)
            return Failed("the shelf");
        fs::create_directories(disk_);
        if (mount("shelf", shelf_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return Failed("the shelf read-only");
        return MountDisk();
    }
    // The disk (again: empty), its folders made as the program's first files make them.
    ::testing::AssertionResult MountDisk() {
        const std::string options = "size=" + std::to_string(kDiskBytes) + ",mode=0755";
        if (mount("recdisk", disk_.c_str(), "tmpfs", 0, options.c_str()) != 0)
            return Failed("the disk");
        const std::string device = SanitizePathComponent(app::kDemoDeviceName) + "/CH1";
        for (const std::string& f :
             {home_.records + device, home_.pictures + device, home_.downloads + "127.0.0.1/CH1",
              home_.picture_downloads + "127.0.0.1/CH1"})
            fs::create_directories(f);
        return ::testing::AssertionSuccess();
    }
    // Unmounted (the disk went): its folders are gone and the shelf takes none.
    ::testing::AssertionResult Remove() {
        if (umount2(disk_.c_str(), MNT_DETACH) != 0) return Failed("the disk's removal");
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult ReadOnly(bool on) {
        if (mount("recdisk", disk_.c_str(), nullptr, MS_REMOUNT | (on ? MS_RDONLY : 0), nullptr))
            return Failed(on ? "the disk read-only" : "the disk writable");
        return ::testing::AssertionSuccess();
    }
    // Every free byte taken by a file of its own, but `leave` bytes (whole pages of the
    // tmpfs) given back.
    ::testing::AssertionResult Fill(off_t leave = 0) {
        const int fd = open(filler_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) return Failed("the filler");
        static const char block[4096] = {};
        int error = 0;
        for (size_t size : {sizeof block, size_t(512), size_t(1)})
            while (write(fd, block, size) == ssize_t(size)) {
            }
        error = errno;
        struct stat st {};
        if (leave > 0 && (fstat(fd, &st) != 0 || ftruncate(fd, st.st_size - leave) != 0))
            error = errno;
        close(fd);
        if (error != ENOSPC)
            return ::testing::AssertionFailure() << "the filler: " << strerror(error);
        // The disk has what the row says free, no more.
        struct statvfs v {};
        if (statvfs(disk_.c_str(), &v) != 0) return Failed("the disk's room");
        const uint64_t room = uint64_t(v.f_bavail) * v.f_frsize;
        if (room < uint64_t(leave) || room > uint64_t(leave) + 4096)
            return ::testing::AssertionFailure() << "the disk has " << room << " bytes free";
        return ::testing::AssertionSuccess();
    }
    void Empty() { unlink(filler_.c_str()); }

private:
    ::testing::AssertionResult Failed(const char* what) const {
        return ::testing::AssertionFailure() << what << ": " << strerror(errno);
    }
    const Home& home_;
    std::string shelf_, disk_, filler_;
};

// Free on a disk with no room for a frame: two pages of the tmpfs, one for the claim marker of
// the recording's name (it holds the writer's process id), one for its header (about 750
// bytes); the first key picture (8 KB and more) finds none. With one page the header did not
// fit either, and the row showed nothing of the header kept under the final name.
constexpr off_t kFewKiB = 2 * 4096;

// The writing fails as the row says, before the action or while it writes.
class Fault {
public:
    Fault(Disk& disk, const Home& home, Failure failure)
        : disk_(disk), home_(home), failure_(failure) {}
    ::testing::AssertionResult Before() {
        switch (failure_) {
            case Failure::FullAtStart:
                return disk_.Fill();
            case Failure::NoRoomForAFragment:
                return disk_.Fill(kFewKiB);
            case Failure::ReadOnly:
                return disk_.ReadOnly(true);
            case Failure::FolderGone:
                return disk_.Remove();
            default:
                return ::testing::AssertionSuccess();
        }
    }
    // While the file is written (`file`, under its begin-only name).
    ::testing::AssertionResult While(const std::string& file) {
        switch (failure_) {
            case Failure::FullWhileWriting:
                return disk_.Fill();
            case Failure::FolderRemoved: {
                // The channel's folder, with the file in it (the file's writer writes on).
                const fs::path folder = fs::path(file).parent_path();
                std::error_code ec;
                fs::remove_all(folder, ec);
                if (ec || fs::exists(folder))
                    return ::testing::AssertionFailure() << folder << " stays: " << ec.message();
                return ::testing::AssertionSuccess();
            }
            case Failure::DiskGoesMidway: {
                ::testing::AssertionResult gone = disk_.Remove();
                if (gone && fs::exists(file))
                    return ::testing::AssertionFailure() << "the disk's files stay: " << file;
                return gone;
            }
            default:
                return ::testing::AssertionFailure() << "no fault while writing";
        }
    }
    // The disk whole again.
    ::testing::AssertionResult After() {
        switch (failure_) {
            case Failure::FullAtStart:
            case Failure::FullWhileWriting:
            case Failure::NoRoomForAFragment:
                disk_.Empty();
                return ::testing::AssertionSuccess();
            case Failure::ReadOnly:
                return disk_.ReadOnly(false);
            case Failure::FolderGone:
            case Failure::DiskGoesMidway:
                return disk_.MountDisk();
            case Failure::LibraryRefuses:
                AppConfig().DownloadRecord = home_.downloads;
                return ::testing::AssertionSuccess();
            default:  // a removed folder is made again by the next file
                return ::testing::AssertionSuccess();
        }
    }

private:
    Disk& disk_;
    const Home& home_;
    Failure failure_;
};

// The reason the operator reads, as the English texts word it.
std::string Why(Failure f) {
    switch (f) {
        case Failure::FullAtStart:
        case Failure::FullWhileWriting:
        case Failure::NoRoomForAFragment:
            return "the disk is full";
        case Failure::ReadOnly:
            return "the disk is read-only";
        case Failure::FolderGone:
        case Failure::FolderRemoved:
        case Failure::DiskGoesMidway:
            return "its folder is gone or cannot be made";
        case Failure::StreamEnds:
            return "the video stream ended";
        case Failure::LibraryRefuses:
            return "the download could not start";
    }
    return "";
}
// A download's row says it in its own words where they differ.
std::string DownloadWhy(Failure f) {
    return f == Failure::StreamEnds ? "the connection was lost" : Why(f);
}

// The action wrote before its writing failed (else it never wrote), and what it wrote went
// with its folder (else it stays).
bool Wrote(Failure f) {
    return f == Failure::FullWhileWriting || f == Failure::StreamEnds ||
           f == Failure::FolderRemoved || f == Failure::DiskGoesMidway;
}
bool Lost(Failure f) { return f == Failure::FolderRemoved || f == Failure::DiskGoesMidway; }

class FailRun {
public:
    FailRun(const FailRow& row, const Home& home, int dev_id)
        : row_(row), home_(home), dev_id_(dev_id), disk_(home), fault_(disk_, home, row.failure) {}

    void Go() {
        ASSERT_TRUE(disk_.Mount());
        Program program(home_);
        // The disk is a record disk (of less than 2 GiB free: each recording's start says so).
        ASSERT_TRUE(program.Start([this] {
            AppConfig().ListRecordDisks = [disk = disk_.path()](std::vector<std::string>& out) {
                out = {disk};
                return true;
            };
        }));
        // A download folder so deep that a target's path is more than the library holds (as
        // the local settings would give it once the settings are read).
        if (row_.failure == Failure::LibraryRefuses)
            AppConfig().DownloadRecord = home_.downloads + std::string(200, 'd') + "/";
        program_ = &program;
        Session s(program.host(), home_, dev_id_);
        s_ = &s;
        ASSERT_TRUE(s.LivePlaying());
        // Each kind's action, in the order of Kind.
        static constexpr void (FailRun::*kActions[])() = {
            &FailRun::Recording,       &FailRun::Clip,
            &FailRun::Snapshot,        &FailRun::RecordDownload,
            &FailRun::PictureDownload, &FailRun::PlaybackSnapshot,
            &FailRun::PlaybackDownload};
        static_assert(std::size(kActions) == size_t(Kind::PlaybackDownload) + 1);
        (this->*kActions[size_t(row_.kind)])();
        ASSERT_TRUE(s.Exit());
        EXPECT_EQ(program.Shutdown(), 0);
    }

private:
    Session& s() { return *s_; }

    // Asks the test's camera (see file_ends.h) and waits for its answer.
    ::testing::AssertionResult Ask(const char* what) {
        std::ofstream(home_.Mark(what)) << "asked";
        if (!s().Until([&] { return fs::exists(home_.Mark(std::string(what) + "-done")); }, 60000))
            return ::testing::AssertionFailure() << "the camera did not answer " << what;
        fs::remove(home_.Mark(std::string(what) + "-done"));
        return ::testing::AssertionSuccess();
    }

    // Told in the notice, and in the log once.
    void Told(const std::string& said) {
        EXPECT_TRUE(s().Told(said));
        const std::string log = program_->Log();
        size_t n = 0;
        for (size_t at = log.find("notice: " + said); at != std::string::npos;
             at = log.find("notice: " + said, at + 1))
            ++n;
        EXPECT_EQ(n, 1u) << "told " << n << " times in the log";
        // The record disk's room was told at the start (the disk is small).
        if (row_.kind == Kind::Recording || row_.kind == Kind::Clip) {
            EXPECT_NE(log.find("notice: No record disk has enough free space."), std::string::npos);
        }
    }

    // The file the failed action left: named and whole when it wrote, else none at all (no
    // begin-only name, no temporary).
    void LeftBehind(const std::string& folder, const std::string& written, int width) {
        if (!Wrote(row_.failure) || Lost(row_.failure)) {
            EXPECT_EQ(base::testing::files_below(folder), std::vector<std::string>{})
                << "left by an action that wrote nothing that stayed";
            return;
        }
        ::testing::AssertionResult named = s().Named(written);
        ASSERT_TRUE(named);
        const std::string file = named.message();
        const Played p = Play(file);
        EXPECT_EQ(p.width, width) << file;
        EXPECT_GE(p.frames, 10) << file;
        EXPECT_GE(p.last_ms, 500) << file;
        // Whole: it decodes to its end without an error.
        std::string errors;
        if (FILE* f =
                popen(("ffmpeg -nostdin -v error -i '" + file + "' -f null - 2>&1").c_str(), "r")) {
            char buf[256];
            while (fgets(buf, sizeof buf, f)) errors += buf;
            pclose(f);
        }
        EXPECT_EQ(errors, "") << file;
        EXPECT_EQ(NamedFiles(folder, ".mp4"), std::vector<std::string>{file});
    }

    QAbstractButton* RecordButton() {
        return qobject_cast<QAbstractButton*>(s().PaneButton(liveview::CVideoPViewDlg::IDC_RECORD));
    }

    // One recording kind: its button, whether its control shows it records and shows it
    // does not, its pictures' width, what ends its stream, what brings the stream back.
    struct Recorder {
        std::function<bool()> click, on, off;
        int width;
        const char* end_stream;
        std::function<::testing::AssertionResult()> back;
    };
    void Records(std::string title, const Recorder& r) {  // the title as it was then
        std::string written;
        if (Wrote(row_.failure)) {
            ASSERT_TRUE(r.click() && s().Until(r.on)) << "it did not start";
            ASSERT_TRUE(s().Recorded(r.width, 1000, &written));
            if (row_.failure == Failure::StreamEnds) {
                ASSERT_TRUE(Ask(r.end_stream));
            } else {
                ASSERT_TRUE(fault_.While(written));
            }
            // What went with its folder or its disk is written on unseen: the operator stops it.
            if (Lost(row_.failure)) {
                ASSERT_TRUE(r.click());
            }
        } else {
            ASSERT_TRUE(fault_.Before());
            ASSERT_TRUE(r.click());
        }
        // Its control lets go.
        EXPECT_TRUE(s().Until(r.off, 120000)) << "it still records";
        const std::string why = Why(row_.failure);
        Told("Recording of " + title +
             (Lost(row_.failure)    ? " was lost: " + why + "."
              : Wrote(row_.failure) ? " stopped: " + why + ". What was recorded is kept."
                                    : " could not start: " + why + "."));
        LeftBehind(home_.records, written, r.width);
        // Whole again: one click records.
        ASSERT_TRUE(fault_.After());
        ASSERT_TRUE(r.back());
        const size_t before = NamedFiles(home_.records, ".mp4").size();
        ASSERT_TRUE(r.click());
        EXPECT_TRUE(s().Until(r.on));
        std::string again;
        ASSERT_TRUE(s().Recorded(r.width, 1000, &again))
            << ::testing::PrintToString(base::testing::files_below(home_.records));
        ASSERT_TRUE(r.click());
        EXPECT_TRUE(s().Named(again));
        EXPECT_EQ(NamedFiles(home_.records, ".mp4").size(), before + 1);
    }

    void Recording() {
        Records(s().pane().title,
                {[&] { return Session::Click(RecordButton()); },
                 [&] { return s().pane().recording && RecordButton()->isChecked(); },
                 [&] { return !s().pane().recording && !RecordButton()->isChecked(); }, kLiveWidth,
                 kAskSilent,
                 [&]() -> ::testing::AssertionResult {
                     if (row_.failure != Failure::StreamEnds) return ::testing::AssertionSuccess();
                     if (::testing::AssertionResult asked = Ask(kAskLoud); !asked) return asked;
                     if (!s().Until([&] { return s().pane().state == kVideoStarted; }, 120000))
                         return ::testing::AssertionFailure() << "the stream did not come back";
                     return ::testing::AssertionSuccess();
                 }});
    }

    void Clip() {
        ASSERT_TRUE(s().PlayBack());
        Records(s().pb().pane(0).title,
                {[&] { return bool(s().ClickClip()); }, [&] { return s().pb().Tools().clip_on; },
                 [&] { return !s().pb().Tools().clip_on; }, kRecordedWidth, kAskDropPlayback,
                 [&]() -> ::testing::AssertionResult {
                     // A playback that ended is played again first.
                     if (s().pb().pane(0).play == playback::PlayState::Playing)
                         return ::testing::AssertionSuccess();
                     return s().PlayPane();
                 }});
    }

    void Snapshot() {
        Snapshots(s().pane().title, s().PaneButton(liveview::CVideoPViewDlg::IDC_CAPTURE));
    }
    void PlaybackSnapshot() {
        ASSERT_TRUE(s().PlayBack());
        Snapshots(s().pb().pane(0).title, s().PlaybackButton(playback::kToolSnapshot));
    }
    // One snapshot kind: the title of its channel, its button.
    void Snapshots(const std::string& title, QWidget* capture) {
        ASSERT_TRUE(fault_.Before());
        ASSERT_TRUE(Session::Click(capture));
        Told("The snapshot of " + title + " could not be saved: " + Why(row_.failure) + ".");
        EXPECT_EQ(base::testing::files_below(home_.pictures), std::vector<std::string>{});
        ASSERT_TRUE(fault_.After());
        const size_t before = NamedFiles(home_.pictures, ".jpg").size();
        ASSERT_TRUE(Session::Click(capture));
        EXPECT_TRUE(s().Until([&] {
            return NamedFiles(home_.pictures, ".jpg").size() == before + 1;
        })) << "the snapshot button wrote no picture";
    }

    void RecordDownload() { Download(false); }
    void PictureDownload() { Download(true); }
    void Download(bool picture) {
        const int type = picture ? files::kDevicePictures : files::kDeviceRecords;
        const std::string folder = picture ? home_.picture_downloads : home_.downloads;
        const std::string failed = "Download failed: " + DownloadWhy(row_.failure);
        ASSERT_TRUE(s().InFileManager([&](QWidget* dialog) -> ::testing::AssertionResult {
            FileManagerView fm(dialog);
            ::testing::AssertionResult r = fm.Search(type);
            if (!r) return r;
            // The day's recording: the camera sends it slowly, so it is under way for long. One
            // whose folder goes is the short one, which ends within seconds.
            const bool whole = row_.failure == Failure::FolderRemoved;
            const int row = picture ? 0 : fm.RowWhere([&](const files::CFileListModel::Row& x) {
                const auto* e = std::get_if<_NET_CU_RECORD_ENTRY>(&x.item);
                return e && (whole ? e->EndTime - e->BeginTime == kShortSeconds
                                   : e->EndTime - e->BeginTime > 3600);
            });
            if (Wrote(row_.failure)) {
                if (!(r = fm.Download(row))) return r;
                if (!fm.Wait([&] { return fm.State(row).ends_with('%'); }, 60000))
                    return ::testing::AssertionFailure() << "not under way: " << fm.State(row);
                if (!(r = row_.failure == Failure::StreamEnds
                              ? Ask(kAskDropDownload)
                              : fault_.While(folder + "127.0.0.1/CH1/under way")))
                    return r;
                // The short download was still under way when its folder went.
                if (whole && !fm.State(row).ends_with('%'))
                    return ::testing::AssertionFailure() << "ended first: " << fm.State(row);
            } else {
                if (!(r = fault_.Before())) return r;
                if (!(r = fm.Download(row))) return r;
            }
            // The row says why, and the worker ended.
            if (!fm.Wait([&] { return fm.State(row) == failed; }, 120000))
                return ::testing::AssertionFailure() << "the row says: " << fm.State(row);
            if (!fm.Wait([&] {
                    return fm.Status() == files::DownloadCountText(0, 1, fm.Model().checked());
                }))
                return ::testing::AssertionFailure() << "the status says: " << fm.Status();
            const std::string log = program_->Log();
            if (log.find(failed) == std::string::npos)
                return ::testing::AssertionFailure() << "the log does not say " << failed;
            const std::vector<std::string> left = base::testing::files_below(folder);
            if (!left.empty()) return ::testing::AssertionFailure() << "left " << left[0];
            // Whole again: ticked and downloaded again, it gets under way (a picture, done).
            if (!(r = fault_.After())) return r;
            if (!(r = fm.Download(row))) return r;
            if (!fm.Wait(
                    [&] {
                        return fm.State(row).ends_with('%') ||
                               fm.State(row) == fm.Model().row(row).target;
                    },
                    60000))
                return ::testing::AssertionFailure() << "not again: " << fm.State(row);
            return ::testing::AssertionSuccess();
        }));
    }

    // The playback pane's download dialog: its first record (the day's, sent slowly) ticked
    // and started; the row says why it failed, the log too, nothing is left, and the start
    // button once the disk is whole gets it under way again.
    void PlaybackDownload() {
        ASSERT_TRUE(s().PlayBack());
        ASSERT_TRUE(Session::Click(s().PlaybackButton(playback::kToolDownload)));
        playback::CRecFileDownDlg& dlg = s().playback().download_dialog(0);
        CCheckListCtrl* list = dlg.list();
        ASSERT_TRUE(s().Until([&] { return dlg.widget()->isVisible() && list->rowCount() >= 1; }))
            << "the download dialog showed no record";
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.widget()));
        ASSERT_TRUE(
            xtest::click(list->viewport(), list->visualItemRect(list->item(0, 0)).center()) &&
            s().Until([&] { return list->GetCheck(0); }))
            << "the record could not be ticked";
        auto state = [&] { return list->item(0, playback::kDownColState)->text().toStdString(); };
        QWidget* start = dlg.item(playback::CRecFileDownDlg::IDC_RD_START);
        ASSERT_TRUE(fault_.Before());
        ASSERT_TRUE(Session::Click(start));
        if (Wrote(row_.failure)) {
            ASSERT_TRUE(s().Until([&] { return state().ends_with('%'); }, 60000))
                << "not under way: " << state();
            ASSERT_TRUE(row_.failure == Failure::StreamEnds ? Ask(kAskDropDownload)
                                                            : fault_.While(""));
        }
        const std::string failed = "Download failed: " + DownloadWhy(row_.failure);
        EXPECT_TRUE(s().Until([&] { return state() == failed; }, 120000))
            << "the row says: " << state();
        EXPECT_TRUE(s().Until([&] { return !dlg.model().active(); })) << "it still downloads";
        EXPECT_NE(program_->Log().find(failed), std::string::npos) << "the log does not say it";
        EXPECT_EQ(base::testing::files_below(home_.downloads), std::vector<std::string>{});
        // Whole again: the start button gets it under way.
        ASSERT_TRUE(fault_.After());
        ASSERT_TRUE(list->GetCheck(0));
        ASSERT_TRUE(Session::Click(start));
        EXPECT_TRUE(s().Until([&] { return state().ends_with('%'); }, 60000))
            << "not again: " << state();
    }

    const FailRow& row_;
    const Home& home_;
    int dev_id_;
    Disk disk_;
    Fault fault_;
    Program* program_ = nullptr;
    Session* s_ = nullptr;
};

// The row the test names (this program is started by the row's test).
TEST(WriteFailsSession, Run) {
    const char* row = std::getenv(kFailRowVariable);
    const char* dev = std::getenv(kDeviceVariable);
    const char* home = std::getenv("HOME");
    if (!row) GTEST_SKIP() << "started without a row of the write-failure table";
    ASSERT_TRUE(dev && home);
    const int index = std::atoi(row);
    ASSERT_TRUE(index >= 0 && index < int(std::size(kFailRows)));
    const Home h = Home::At(home, kDisk);
    FailRun(kFailRows[index], h, std::atoi(dev)).Go();
}

}  // namespace
