#include "left_records.h"

#include <cstdlib>
#include <ctime>

#include "base/local_time.h"
#include "file_names.h"
#include "left_record.h"
#include "local_paths.h"
#include "local_scan.h"
#include "system_config.h"

namespace files {
namespace {

// Seconds since 1970 of a title's 14 local-time digits; -1 when they name no time.
time_t DigitsTime(const std::string& d) {
    auto field = [&](size_t at, size_t n) { return std::atoi(d.substr(at, n).c_str()); };
    const int mo = field(4, 2), day = field(6, 2), h = field(8, 2), mi = field(10, 2),
              s = field(12, 2);
    if (mo < 1 || mo > 12 || day < 1 || day > 31 || h > 23 || mi > 59 || s > 60) return -1;
    return base::local_time(field(0, 4), mo, day, h, mi, s);
}

// The begin digits of a begin-only recording's file name, else "".
std::string LeftRecordingBegin(std::string_view name) {
    if (!name.ends_with(".mp4")) return {};
    std::string begin;
    return UnfinishedRecordTitle(std::string(name.substr(0, name.size() - 4)), &begin) ? begin : "";
}

bool LeftRecording(std::string_view name) { return !LeftRecordingBegin(name).empty(); }

// A name the program gives a file in a records, pictures or downloads folder: a recording, a
// download or a picture by its times. The settings may set such a folder to one of other files
// (the home folder), whose markers and temporaries are not the program's.
bool DeviceFileName(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string title(name.substr(0, dot));
    const std::string_view ext = name.substr(dot);
    if (ext == ".mp4")
        return RecordTitleTimes(title, nullptr, nullptr) || UnfinishedRecordTitle(title, nullptr);
    return (ext == ".jpg" || ext == ".bmp") && PictureTitle(title);
}

bool ChannelFolderName(std::string_view name) {
    if (name.size() < 3 || name.size() > 5 || !name.starts_with("CH")) return false;
    return name.substr(2).find_first_not_of("0123456789") == std::string_view::npos;
}

bool MapFolderName(std::string_view name) { return name == "MAP"; }
bool CrashFolderName(std::string_view name) { return name == "crash"; }

FinishedRecording Finish(const std::string& path) {
    const size_t slash = path.rfind('/');
    const time_t begin = DigitsTime(LeftRecordingBegin(path.substr(slash + 1)));
    if (begin < 0) return {path, {}, "its name holds no time"};
    return vexel::FinishLeftRecording(
        path, begin, [&](time_t end) { return MoveRecordFileToEndName(path, end); });
}

std::vector<base::SweptFolder> DeviceFolders(const std::vector<std::string>& folders,
                                             bool records) {
    std::vector<base::SweptFolder> out;
    for (const std::string& f : folders)
        out.push_back({f, DeviceChannelLevels(), records, DeviceFileName});
    return out;
}

}  // namespace

std::vector<base::NameForm> DeviceChannelLevels() { return {base::any_name, ChannelFolderName}; }

std::vector<FinishedRecording> FinishLeftRecordings(const std::vector<std::string>& folders) {
    base::SweepRules rules;
    rules.left = LeftRecording;
    rules.clear = false;
    std::vector<FinishedRecording> out;
    // Moved once the walk is done: a file never moves under the walk's feet.
    for (const base::FolderSweep& f : base::sweep_folders(DeviceFolders(folders, true), rules))
        for (const std::string& path : f.left) out.push_back(Finish(path));
    return out;
}

std::vector<std::string> LocalRecordFolders(const CSystemConfig& config) {
    std::vector<std::string> disks;
    for (const _drive_t& disk : config.RecordDisks) disks.push_back(disk.drive);
    std::vector<std::string> out{config.LocalRecord};
    for (const std::string& f : OtherDiskFolders(config.LocalRecord, disks)) out.push_back(f);
    return out;
}

LeftFolders SettingsFolders(const CSystemConfig& config) {
    return {LocalRecordFolders(config),
            {config.LocalPicture, config.DownloadRecord, config.DownloadPicture},
            {}};
}

std::vector<base::SweptFolder> ProgramFolders(const std::string& config, const std::string& data,
                                              const std::string& state) {
    return {{config, {}}, {data, {MapFolderName}}, {state, {CrashFolderName}}};
}

LeftFiles ClearLeftFiles(const LeftFolders& folders) {
    std::vector<base::SweptFolder> all = DeviceFolders(folders.records, true);
    for (base::SweptFolder& f : DeviceFolders(folders.devices, false)) all.push_back(std::move(f));
    all.insert(all.end(), folders.own.begin(), folders.own.end());
    base::SweepRules rules;
    rules.old_temporary = OldSettingsTemporaryWriter;
    rules.left = LeftRecording;
    LeftFiles out;
    out.folders = base::sweep_folders(all, rules);
    // Moved once the walk is done: a file never moves under the walk's feet.
    for (const base::FolderSweep& f : out.folders)
        for (const std::string& path : f.left) out.recordings.push_back(Finish(path));
    return out;
}

}  // namespace files
