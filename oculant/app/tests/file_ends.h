// The rows of the file-ends test and what its two processes share: the ways an action ends,
// the home of a session (its folders, settings and record folders) and the files' reading.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mp4/mp4_reader.h"

namespace fileends {

namespace fs = std::filesystem;

enum class Way {
    Buttons,
    PaneClosed,
    DeviceLoggedOut,
    DeviceRemoved,
    LayoutChanged,
    Exit,
    UserLogOut,
    Kill,
    FileManager
};

struct Row {
    Way way;
    const char* name;
    bool snapshot, download;  // besides a pane recording and a playback clip
    // The file manager's record and picture downloads, whole under their final names.
    bool file_manager = false;
};
inline const Row kRows[] = {
    {Way::Buttons, "TheirOwnButtons", true, true},
    {Way::PaneClosed, "ThePaneClosed", false, false},
    {Way::DeviceLoggedOut, "TheDeviceLoggedOut", false, true},
    {Way::DeviceRemoved, "TheDeviceRemoved", false, true},
    {Way::LayoutChanged, "ALayoutChangeThenTheirButtons", false, false},
    {Way::Exit, "TheProgramsExit", true, true},
    {Way::UserLogOut, "TheUsersLogOut", true, true},
    {Way::Kill, "AKillThenTheNextStart", true, true},
    {Way::FileManager, "TheFileManagersDownloadsThenTheirButtons", false, false, true},
};

// The write-failure table: every kind of file an action writes, by every way its writing can
// fail. Each row is a session of the program whose folders lie on a small file system of its
// own (a tmpfs in a user and mount namespace the session is started in).
enum class Kind {
    Recording,
    Clip,
    Snapshot,
    RecordDownload,
    PictureDownload,
    PlaybackSnapshot,  // the playback tool bar's snapshot
    PlaybackDownload,  // the playback pane's download dialog
};
enum class Failure {
    FullAtStart,         // the disk is full when the action starts
    FullWhileWriting,    // it fills while the file is written
    ReadOnly,            // the disk is read-only: the library refuses the start for its file
    FolderGone,          // the disk went (unmounted) and its folder cannot be made again
    StreamEnds,          // the device's stream the file records (or downloads) ends
    NoRoomForAFragment,  // a few KiB free: room for a file's header, none for its first frame
    FolderRemoved,       // the channel's folder is removed while the file is written
    DiskGoesMidway,      // the disk goes (unmounted) while the file is written
    // The library cannot take the start: a download target longer than its record holds
    // (259 bytes: a deep download folder).
    LibraryRefuses,
};
struct FailRow {
    Kind kind;
    Failure failure;
    const char* name;
};
inline const FailRow kFailRows[] = {
    {Kind::Recording, Failure::FullAtStart, "RecordingOnAFullDisk"},
    {Kind::Recording, Failure::FullWhileWriting, "RecordingWhileTheDiskFills"},
    {Kind::Recording, Failure::ReadOnly, "RecordingOnAReadOnlyDisk"},
    {Kind::Recording, Failure::FolderGone, "RecordingOnADiskThatWent"},
    {Kind::Recording, Failure::StreamEnds, "RecordingWhoseStreamEnds"},
    {Kind::Clip, Failure::FullAtStart, "ClipOnAFullDisk"},
    {Kind::Clip, Failure::FullWhileWriting, "ClipWhileTheDiskFills"},
    {Kind::Clip, Failure::ReadOnly, "ClipOnAReadOnlyDisk"},
    {Kind::Clip, Failure::FolderGone, "ClipOnADiskThatWent"},
    {Kind::Clip, Failure::StreamEnds, "ClipWhosePlaybackEnds"},
    {Kind::Snapshot, Failure::FullAtStart, "SnapshotOnAFullDisk"},
    {Kind::Snapshot, Failure::ReadOnly, "SnapshotOnAReadOnlyDisk"},
    {Kind::Snapshot, Failure::FolderGone, "SnapshotOnADiskThatWent"},
    {Kind::RecordDownload, Failure::FullAtStart, "RecordDownloadOnAFullDisk"},
    {Kind::RecordDownload, Failure::FullWhileWriting, "RecordDownloadWhileTheDiskFills"},
    {Kind::RecordDownload, Failure::ReadOnly, "RecordDownloadOnAReadOnlyDisk"},
    {Kind::RecordDownload, Failure::FolderGone, "RecordDownloadOnADiskThatWent"},
    {Kind::PictureDownload, Failure::FullAtStart, "PictureDownloadOnAFullDisk"},
    {Kind::PictureDownload, Failure::ReadOnly, "PictureDownloadOnAReadOnlyDisk"},
    {Kind::PictureDownload, Failure::FolderGone, "PictureDownloadOnADiskThatWent"},
    {Kind::Recording, Failure::NoRoomForAFragment, "RecordingWithRoomForNoFrame"},
    {Kind::Clip, Failure::NoRoomForAFragment, "ClipWithRoomForNoFrame"},
    {Kind::Recording, Failure::FolderRemoved, "RecordingWhoseFolderIsRemoved"},
    {Kind::Clip, Failure::FolderRemoved, "ClipWhoseFolderIsRemoved"},
    {Kind::Recording, Failure::DiskGoesMidway, "RecordingWhoseDiskGoes"},
    {Kind::PlaybackSnapshot, Failure::FullAtStart, "PlaybackSnapshotOnAFullDisk"},
    {Kind::PlaybackSnapshot, Failure::ReadOnly, "PlaybackSnapshotOnAReadOnlyDisk"},
    {Kind::PlaybackDownload, Failure::FullWhileWriting, "PlaybackDownloadWhileTheDiskFills"},
    {Kind::PlaybackDownload, Failure::ReadOnly, "PlaybackDownloadOnAReadOnlyDisk"},
    {Kind::PlaybackDownload, Failure::StreamEnds, "PlaybackDownloadWhoseStreamEnds"},
    {Kind::RecordDownload, Failure::StreamEnds, "RecordDownloadWhoseStreamEnds"},
    {Kind::RecordDownload, Failure::FolderRemoved, "RecordDownloadWhoseFolderIsRemoved"},
    {Kind::RecordDownload, Failure::LibraryRefuses, "RecordDownloadTheLibraryRefuses"},
};
// The small file system: the record disk (a tmpfs of kDiskBytes) mounted on `disk`, inside
// `shelf` (a read-only tmpfs, as a removable disk's mount point lies in a folder the user
// cannot write), both below the session's home.
constexpr const char* kShelf = "shelf";
constexpr const char* kDisk = "shelf/disk";
constexpr uint64_t kDiskBytes = 8u << 20;  // a playback clip of key pictures takes 0.5 MB a second
// The camera's short recording (downloaded whole by the file manager's row) and picture:
// seconds after the day's start.
constexpr int kShortBegin = 60, kShortSeconds = 3, kPictureAt = 120;
// What a session asks of the test's camera (a file of this name in its marks, removed and
// answered with "<ask>-done"): its live stream silent or sending again, its playbacks dropped.
constexpr const char* kAskSilent = "camera-silent";
constexpr const char* kAskLoud = "camera-loud";
constexpr const char* kAskDropPlayback = "camera-drop-playback";
constexpr const char* kAskDropDownload = "camera-drop-download";

constexpr const char* kPassword = "Secret1";
// The camera's pictures: the live clip's and the recordings' (what tells a pane recording
// from a playback clip in the record folder).
constexpr int kLiveWidth = 320, kRecordedWidth = 176;
// Seconds of pictures each recording holds before its end.
constexpr int64_t kRecordedMs = 3000;

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The regular files below a folder whose names are not hidden (writers' temporaries are).
inline std::vector<std::string> NamedFiles(const fs::path& dir, const std::string& ext) {
    std::vector<std::string> out;
    std::error_code ec;
    if (!fs::exists(dir, ec)) return out;
    for (auto& e : fs::recursive_directory_iterator(dir, ec))
        if (e.is_regular_file() && e.path().filename().string()[0] != '.' &&
            e.path().extension() == ext)
            out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
}

struct Played {
    int frames = 0;
    int width = 0;
    int64_t last_ms = -1;  // the last frame's time from the file's start
};
inline Played Play(const std::string& path) {
    Played p;
    auto reader = mp4::Reader::open(path);
    if (!reader) return p;
    p.width = reader->info().width;
    mp4::VideoFrame f;
    while (reader->next(&f) == 1) {
        ++p.frames;
        p.last_ms = f.time_ms;
    }
    return p;
}

inline time_t DigitsTime(const std::string& d) {
    tm t{};
    t.tm_year = std::stoi(d.substr(0, 4)) - 1900;
    t.tm_mon = std::stoi(d.substr(4, 2)) - 1;
    t.tm_mday = std::stoi(d.substr(6, 2));
    t.tm_hour = std::stoi(d.substr(8, 2));
    t.tm_min = std::stoi(d.substr(10, 2));
    t.tm_sec = std::stoi(d.substr(12, 2));
    t.tm_isdst = -1;
    return mktime(&t);
}

inline time_t Midnight(time_t t) {
    tm d{};
    localtime_r(&t, &d);
    d.tm_hour = d.tm_min = d.tm_sec = 0;
    d.tm_isdst = -1;
    return mktime(&d);
}

// The home of one session: the user's folders, the settings (English, the record and picture
// folders inside it) and the camera's entry in the database.
struct Home {
    fs::path root;
    std::string config, data, state, run;
    std::string records, pictures, downloads, picture_downloads, marks;

    // The folders of the home at `root`; the record and picture folders below `media` in it.
    static Home At(const fs::path& root, const std::string& media = "") {
        Home h;
        h.root = root;
        h.config = (root / "config").string();
        h.data = (root / "data").string();
        h.state = (root / "state").string();
        h.run = (root / "run").string();
        const fs::path m = media.empty() ? root : root / media;
        h.records = (m / "Records/Local/").string();
        h.pictures = (m / "Pictures/Local/").string();
        h.downloads = (m / "Records/Download/").string();
        h.picture_downloads = (m / "Pictures/Download/").string();
        h.marks = (root / "marks").string();
        return h;
    }
    // A new home: its folders, and the installed settings in English with the record and
    // picture folders inside it (below `media`).
    static Home Make(const std::string& installed_settings, const std::string& media = "") {
        char tmpl[] = "/tmp/oculant_ends_XXXXXX";
        const char* made = mkdtemp(tmpl);
        if (!made) return {};
        Home h = At(made, media);
        for (const std::string& d : {h.config, h.data, h.state, h.run, h.marks}) {
            fs::create_directories(d);
            chmod(d.c_str(), 0700);
        }
        fs::create_directories(h.config + "/QivDvrClient");
        std::string cfg = installed_settings;
        auto set = [&](const std::string& tag, const std::string& value) {
            const std::string empty = "<" + tag + "></" + tag + ">";
            const size_t at = cfg.find(empty);
            if (at != std::string::npos)
                cfg.replace(at, empty.size(), "<" + tag + ">" + value + "</" + tag + ">");
        };
        set("LocalRecord", h.records);
        set("LocalPicture", h.pictures);
        set("DownloadRecord", h.downloads);
        set("DownloadPicture", h.picture_downloads);
        const std::string chinese = "<Language>0</Language>";
        const size_t at = cfg.find(chinese);
        if (at != std::string::npos) cfg.replace(at, chinese.size(), "<Language>1</Language>");
        std::ofstream(h.config + "/QivDvrClient/Systemcfg.xml") << cfg;
        return h;
    }
    std::vector<std::string> Environment(const std::string& display) const {
        return {
            "HOME=" + root.string(),
            "XDG_CONFIG_HOME=" + config,
            "XDG_DATA_HOME=" + data,
            "XDG_STATE_HOME=" + state,
            "XDG_RUNTIME_DIR=" + run,
            "DISPLAY=" + display,
            "QT_QPA_PLATFORM=xcb",
            "LANG=C.UTF-8",
            "SUITE_AUDIO_DEVICE=null",
            "LSAN_OPTIONS=suppressions=" + std::string(SUITE_SOURCE_DIR) + "/scripts/lsan.supp"};
    }
    std::string Mark(const std::string& name) const { return marks + "/" + name; }
};

// What the test tells its session besides its home: the row and the camera's device id
// (variables of its environment).
inline constexpr const char* kRowVariable = "ENDS_ROW";
inline constexpr const char* kFailRowVariable = "FAILS_ROW";
inline constexpr const char* kDeviceVariable = "ENDS_DEVICE";

}  // namespace fileends
