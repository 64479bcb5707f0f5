#include "left_records.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "base/file_writers.h"
#include "base/name_claim.h"
#include "base/local_time.h"
#include "base/pending_file.h"
#include "file_names.h"
#include "local_paths.h"
#include "local_scan.h"
#include "mp4/mp4_reader.h"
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

FinishedRecording Finish(const std::string& path, const std::string& begin_digits) {
    FinishedRecording out{path, {}, {}};
    const time_t begin = DigitsTime(begin_digits);
    if (begin < 0) {
        out.error = "its name holds no time";
        return out;
    }
    // A recording under way has a begin-only name too; its writer may be a copy over other
    // user folders that shares this records folder.
    const base::FileWriters writers = base::file_writers(path);
    if (writers == base::FileWriters::some) {
        out.error = "a process still writes it";
        return out;
    }
    if (writers == base::FileWriters::not_ours) {
        out.error = "it is another user's";
        return out;
    }
    const std::unique_ptr<mp4::Reader> reader = mp4::Reader::open(path);
    if (!reader) {
        out.error = "no video the reader can read";
        return out;
    }
    // The reader reads the whole file to find where its last picture ends.
    const int64_t ms = reader->info().duration_ms;
    if (ms <= 0) {
        out.error = "no picture";
        return out;
    }
    const std::string named = MoveRecordFileToEndName(path, begin + time_t((ms + 999) / 1000));
    if (named == path)
        out.error = "it could not be moved";
    else
        out.to = named;
    return out;
}

std::string WithoutSlash(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// The folders to walk: each once, none inside another (the outer one's walk takes it).
std::vector<std::string> OuterFolders(std::vector<std::string> folders) {
    for (std::string& f : folders) f = WithoutSlash(f);
    std::sort(folders.begin(), folders.end(),
              [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
    std::vector<std::string> out;
    for (const std::string& f : folders) {
        if (f.empty() || f[0] != '/') continue;
        const bool inside = std::any_of(out.begin(), out.end(), [&](const std::string& o) {
            return f == o || (f.rfind(o, 0) == 0 && (o == "/" || f[o.size()] == '/'));
        });
        if (!inside) out.push_back(f);
    }
    return out;
}

}  // namespace

std::vector<FinishedRecording> FinishLeftRecordings(const std::vector<std::string>& folders) {
    std::vector<FinishedRecording> out;
    std::vector<std::pair<std::string, std::string>> left;  // path, begin
    for (const std::string& folder : folders)
        ForEachFile(folder, "mp4", {}, [&](const std::string& title, const std::string& path) {
            std::string begin;
            if (UnfinishedRecordTitle(title, &begin)) left.emplace_back(path, begin);
        });
    // Moved once the walk is done: a file never moves under the walk's feet.
    for (const auto& [path, begin] : left) out.push_back(Finish(path, begin));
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
            {config.LocalPicture, config.DownloadRecord, config.DownloadPicture}};
}

LeftFiles ClearLeftFiles(const LeftFolders& folders) {
    LeftFiles out;
    std::vector<std::string> all = folders.records;
    all.insert(all.end(), folders.others.begin(), folders.others.end());
    for (const std::string& folder : OuterFolders(all))
        ForEachEntry(folder + "/", {}, [&](const std::string& name, const std::string& path) {
            // A killed writer's claim of a name it never wrote.
            if (base::is_claim_marker(name)) {
                if (base::remove_left_marker(path)) out.removed.push_back(path);
                return;
            }
            pid_t writer = base::temporary_writer(name);
            if (writer == 0) writer = OldSettingsTemporaryWriter(name);
            if (!base::temporary_left(writer)) return;
            // A writer the number does not show (one of another process namespace that shares
            // the folder) may still hold it.
            const base::FileWriters writers = base::file_writers(path);
            if (writers == base::FileWriters::some || writers == base::FileWriters::not_ours) {
                out.kept.push_back(path);
                return;
            }
            if (::unlink(path.c_str()) == 0) out.removed.push_back(path);
        });
    out.recordings = FinishLeftRecordings(folders.records);
    return out;
}

}  // namespace files
