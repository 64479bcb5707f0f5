/*
 * Sweeps the control's folders at a host's start and gives recordings left without an end time
 * their final names. ControlFolders lists the folders, with name tests that say which subfolders
 * belong to each level of the storage folder. plugra_clear_left_files runs the sweep, which
 * collects the unfinished recordings, and passes each to Finish afterwards.
 * plugra_files_before_origins is a separate query that only counts files and words a message.
 */
#include "plugra_left_files.h"

#include <ctime>
#include <memory>

#include "base/local_time.h"
#include "capture_names.h"
#include "left_record.h"
#include "local_storage.h"
#include "storage_folder.h"

namespace plugra {
namespace {

bool TreeName(std::string_view name) {
    return name == kRecordFiles || name == kRecordCoverPics || name == kCaptureFiles;
}

bool DayName(std::string_view name) {
    int y = 0, m = 0, d = 0;
    return ParseDay(name, &y, &m, &d);
}

// An origin's folder (OriginFolderName of an http or https origin), or a tree of files made
// before origins had folders; then a tree of an origin, or a day of such a tree.
bool OriginOrTree(std::string_view name) {
    // Passing the bare schemes yields the prefixes exactly as OriginFolderName writes them, so the
    // test follows that function if its naming changes.
    static const std::string http = OriginFolderName("http://"),
                             https = OriginFolderName("https://");
    return name.starts_with(http) || name.starts_with(https) || TreeName(name);
}
// The second level is a tree below an origin's folder, but already a day below one of the storage
// folder's own trees.
bool TreeOrDay(std::string_view name) { return TreeName(name) || DayName(name); }

bool RunningRecord(std::string_view name) {
    int h = 0, m = 0, s = 0;
    return RunningRecordName(std::string(name), &h, &m, &s);
}

// The date comes from the day folder and the begin time from the file name; both must parse,
// otherwise the file is left alone and the reason is reported.
base::FinishedRecording Finish(const std::string& path) {
    // <storage>/RecordFiles/YYYY-MM-DD/<file>
    const size_t slash = path.rfind('/');
    // Without any slash the second search is skipped, since npos - 1 would search the whole path.
    const size_t day_slash = slash == std::string::npos ? slash : path.rfind('/', slash - 1);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (day_slash == std::string::npos ||
        !ParseDay(std::string_view(path).substr(day_slash + 1, slash - day_slash - 1), &y, &mo,
                  &d) ||
        !RunningRecordName(path.substr(slash + 1), &h, &mi, &s))
        return {path, {}, "its name holds no time"};
    const time_t begin = base::local_time(y, mo, d, h, mi, s);
    if (begin < 0) return {path, {}, "its name holds no time"};
    return vexel::FinishLeftRecording(path, begin, [&](time_t end) {
        struct tm tm {};
        localtime_r(&end, &tm);
        // struct tm counts years from 1900 and months from 0, so May 2024 is held as 124 and 4.
        const std::string ended = EndedRecordPath(
            path, {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec});
        // When no final name can be formed or the move fails, the file's present path is reported.
        const std::string moved = ended.empty() ? std::string() : MoveToFinalName(path, ended);
        return moved.empty() ? path : moved;
    });
}

}  // namespace

std::vector<base::SweptFolder> ControlFolders(const std::string& settings_folder,
                                              const std::string& state_folder) {
    std::vector<base::SweptFolder> out{{settings_folder, {}}, {state_folder, {}}};
    const std::string storage = StorageFolder(settings_folder).Dir();
    // Each origin's trees lie in its folder (older files in the storage folder's own trees).
    if (!storage.empty()) out.push_back({storage, {OriginOrTree, TreeOrDay, DayName}, true});
    return out;
}

std::vector<std::string> plugra_clear_left_files(const std::string& settings_folder,
                                                 const std::string& state_folder) {
    base::SweepRules rules;
    // Marks files whose names hold only a begin time, so that the sweep hands them back in f.left.
    rules.left = RunningRecord;
    const std::vector<base::FolderSweep> swept =
        base::sweep_folders(ControlFolders(settings_folder, state_folder), rules);
    std::vector<std::string> lines;
    std::vector<base::FinishedRecording> done;
    for (const base::FolderSweep& f : swept) {
        lines.push_back(base::sweep_line(f));
        // Moved once the walk is done: a file never moves under the walk's feet.
        for (const std::string& path : f.left) done.push_back(Finish(path));
    }
    for (std::string& line : base::finished_lines(done)) lines.push_back(std::move(line));
    return lines;
}

std::string plugra_files_before_origins(const std::string& settings_folder) {
    const std::string storage = StorageFolder(settings_folder).Dir();
    if (storage.empty()) return {};
    // The storage folder is given as both arguments, so its own trees are counted. Either count
    // alone is enough for a line: 3 and 0 gives "3 recordings and 0 pictures".
    const size_t records = ListedFiles(storage, storage, true).files.size();
    const size_t pictures = ListedFiles(storage, storage, false).files.size();
    if (records == 0 && pictures == 0) return {};
    return std::to_string(records) + " recordings and " + std::to_string(pictures) +
           " pictures made before each site's pages had a folder of their own lie in " + storage +
           "/" + kRecordFiles + " and " + storage + "/" + kCaptureFiles +
           ": no page reaches them (a site's pages reach the files in the same trees of the "
           "site's own folder there, named after its origin)";
}

}  // namespace plugra
