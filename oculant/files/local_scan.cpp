/*
 * Finds recordings and pictures on the local disks by their names, and the device folders that a
 * given list leaves out. A request goes from RunLocalScan through ScanFolder, ForEachFile and
 * ForEachEntry down to WalkFolder, and each file that passes the filters comes back through the
 * callbacks on the calling thread, while the walk is still going on. UnlistedDeviceFolders takes
 * another way and reads just the device and channel levels with SubFolders. Both repeat the record
 * folder on the other disks through OtherDiskFolders. No state is kept between calls.
 */
#include "local_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "base/left_files.h"
#include "file_names.h"
#include "local_paths.h"

namespace files {
namespace {

// Fills size and time only, and leaves `out` untouched when statx fails, so the caller sets name
// and path itself.
bool FileStat(const std::string& path, LocalFile* out) {
    struct statx sx {};
    if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_SIZE | STATX_BTIME | STATX_CTIME,
              &sx) != 0)
        return false;
    out->size = sx.stx_size;
    // The mask tells whether the file system supplied a birth time; without this test a missing
    // one would read as 0, the start of 1970.
    out->created =
        (sx.stx_mask & STATX_BTIME) ? time_t(sx.stx_btime.tv_sec) : time_t(sx.stx_ctime.tv_sec);
    return true;
}

// Joins with exactly one '/' between the parts and one at the end: "/mnt/a" and "/rec" give
// "/mnt/a/rec/". An empty `rest` just closes `base` with a slash. An empty `base` returns `rest`
// as it is, with no slash added.
std::string JoinFolder(const std::string& base, const std::string& rest) {
    if (base.empty()) return rest;
    std::string out = base;
    if (out.back() != '/') out += '/';
    size_t skip = 0;
    while (skip < rest.size() && rest[skip] == '/') ++skip;
    out += rest.substr(skip);
    if (!out.empty() && out.back() != '/') out += '/';
    return out;
}

// `channel` counts from 0 and the folder names from 1, so channel 0 ends in "CH1/".
std::string ChannelFolder(const std::string& base, const std::string& device, int channel) {
    return JoinFolder(base, SanitizePathComponent(device) + "/CH" + std::to_string(channel + 1));
}

}  // namespace

namespace {

// The entries of the open folder `dir` (its path `folder`, ending with '/'), depth first, each
// opened by descriptor without following a link.
void WalkFolder(int dir, const std::string& folder, std::stop_token stop,
                const std::function<void(const std::string& name, const std::string& path)>& fn) {
    // From here the stream owns `dir` and closedir releases it; only when fdopendir fails must the
    // descriptor be closed by hand.
    DIR* d = fdopendir(dir);
    if (!d) {
        close(dir);
        return;
    }
    // The whole folder is read before the first callback, so a callback that renames files here
    // does not disturb the listing, and the sort below makes the order independent of readdir's.
    std::vector<std::pair<std::string, bool>> entries;  // name, is a folder
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        // Links are not followed: a walk stays inside the folders it was given.
        if (fstatat(dirfd(d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode))
            entries.emplace_back(name, true);
        else if (S_ISREG(st.st_mode))
            entries.emplace_back(name, false);
    }
    std::sort(entries.begin(), entries.end());
    for (const auto& [name, is_dir] : entries) {
        // Leaves the loop rather than the function, so that closedir still runs at every level of
        // the recursion.
        if (stop.stop_requested()) break;
        if (!is_dir) {
            fn(name, folder + name);
            continue;
        }
        // Opened relative to the parent's descriptor: if the folder was swapped for a link since
        // fstatat, O_NOFOLLOW makes the open fail and the entry is skipped. Each level keeps its
        // descriptor open while the deeper ones are walked.
        const int inner = openat(dirfd(d), name.c_str(),
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (inner >= 0) WalkFolder(inner, folder + name + "/", stop, fn);
    }
    closedir(d);
}

}  // namespace

void ForEachEntry(const std::string& folder, std::stop_token stop,
                  const std::function<void(const std::string& name, const std::string& path)>& fn) {
    if (stop.stop_requested()) return;
    // The folder the settings name is walked wherever it lies (a disk of its own too); what no
    // setting means is not (base::open_walked_folder: an empty one, "/").
    std::string why;
    const int dir = base::open_walked_folder(folder, &why);
    // WalkFolder takes over the descriptor and closes it. It builds paths by plain concatenation,
    // hence the slash added here.
    if (dir >= 0) WalkFolder(dir, JoinFolder(folder, ""), stop, fn);
}

void ForEachFile(const std::string& folder, const std::string& ext, std::stop_token stop,
                 const std::function<void(const std::string& title, const std::string& path)>& fn) {
    ForEachEntry(folder, stop, [&](const std::string& name, const std::string& path) {
        // The last dot counts: "a.b.mp4" has the title "a.b". The comparison is case-sensitive, so
        // "x.MP4" does not match "mp4".
        const size_t dot = name.rfind('.');
        if (dot == std::string::npos || name.compare(dot + 1, std::string::npos, ext) != 0) return;
        fn(name.substr(0, dot), path);
    });
}

void ScanFolder(const std::string& folder, const std::string& ext, bool records,
                const std::string& begin, const std::string& end, std::stop_token stop,
                const std::function<void(const LocalFile&)>& sink) {
    ForEachFile(folder, ext, stop, [&](const std::string& title, const std::string& path) {
        if (!(records ? IsRecordFileInRange(title, begin, end)
                      : IsPictureFileInRange(title, begin, end)))
            return;
        LocalFile f;
        f.name = path.substr(path.rfind('/') + 1);
        f.path = path;
        // A file that vanished after it was listed fails here and is left out silently.
        if (FileStat(path, &f)) sink(f);
    });
}

std::vector<std::string> OtherDiskFolders(const std::string& local_folder,
                                          const std::vector<std::string>& record_disks) {
    std::vector<std::string> out;
    // No record folder has no like folder on the other disks (it was taken for their roots, and
    // the start swept whole disks). A record folder that is a disk itself has the other disks:
    // their device and channel folders are scanned and swept as the record folder's are.
    if (local_folder.empty() || local_folder[0] != '/') return out;
    const std::string current = RecordDiskOf(local_folder, record_disks);
    // With "/mnt/a/rec/" on the disk "/mnt/a", `rest` is "/rec/" and the disk "/mnt/b" yields
    // "/mnt/b/rec/". This relies on `current` being the leading part of `local_folder`.
    const std::string rest = local_folder.substr(current.size());
    for (const std::string& disk : record_disks) {
        if (disk.empty() || disk == current) continue;
        out.push_back(JoinFolder(disk, rest));
    }
    return out;
}

namespace {

// The folders (not links) right below `folder`.
std::vector<std::string> SubFolders(const std::string& folder) {
    // A folder that cannot be opened gives an empty list, the same as one without subfolders. The
    // names come in readdir's order.
    std::vector<std::string> out;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return out;
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (lstat((JoinFolder(folder, "") + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            out.push_back(name);
    }
    closedir(dir);
    return out;
}

// The number of a channel folder "CH<n>" (1 to kMaxFolderChannels), else 0.
int ChannelNumber(const std::string& name) {
    // At most three digits pass, so `n` stays below 1000 and cannot overflow. "CH256" gives 256,
    // while "CH257" and "CH0" both give 0, which callers take as no channel folder.
    if (name.size() < 3 || name.size() > 5 || name.compare(0, 2, "CH") != 0) return 0;
    int n = 0;
    for (size_t i = 2; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return 0;
        n = n * 10 + (name[i] - '0');
    }
    return n <= kMaxFolderChannels ? n : 0;
}

}  // namespace

std::vector<DeviceFolder> UnlistedDeviceFolders(const DeviceFolderPlaces& places,
                                                const std::vector<std::string>& known) {
    std::vector<std::string> bases{places.local_record};
    for (const std::string& f : OtherDiskFolders(places.local_record, places.record_disks))
        bases.push_back(f);
    bases.push_back(places.local_picture);
    bases.push_back(places.download_picture);
    std::vector<DeviceFolder> out;
    for (const std::string& base : bases) {
        if (base.empty()) continue;
        for (const std::string& device : SubFolders(base)) {
            if (std::find(known.begin(), known.end(), device) != known.end()) continue;
            int channels = 0;
            for (const std::string& ch : SubFolders(JoinFolder(base, device)))
                channels = std::max(channels, ChannelNumber(ch));
            // Without a valid channel folder this is not taken for a device's folder, which keeps
            // unrelated folders out of the result.
            if (channels == 0) continue;
            // The same device may turn up under several bases: CH4 among the records and CH2 among
            // the pictures make one entry with 4 channels.
            auto at = std::find_if(out.begin(), out.end(),
                                   [&](const DeviceFolder& d) { return d.name == device; });
            if (at == out.end())
                out.push_back({device, channels});
            else
                at->channels = std::max(at->channels, channels);
        }
    }
    std::sort(out.begin(), out.end(),
              [](const DeviceFolder& a, const DeviceFolder& b) { return a.name < b.name; });
    return out;
}

void RunLocalScan(const ScanRequest& r, std::stop_token stop, const ScanSink& sink) {
    // Announces a stage unless a stop was requested; false tells the caller to give up.
    // `sink.stage` may be empty, but `sink.file` must be set, since ScanFolder calls it unchecked.
    auto step = [&](ScanStage s) {
        if (stop.stop_requested()) return false;
        if (sink.stage) sink.stage(s);
        return true;
    };
    auto scan = [&](const std::string& folder, const char* ext) {
        ScanFolder(folder, ext, r.records, r.begin, r.end, stop, sink.file);
    };
    if (r.records) {
        if (!step(kScanLocalRecords)) return;
        scan(ChannelFolder(r.local_folder, r.device_name, r.channel), "mp4");
        for (const std::string& f : OtherDiskFolders(r.local_folder, r.record_disks)) {
            if (stop.stop_requested()) return;
            scan(ChannelFolder(f, r.device_name, r.channel), "mp4");
        }
        if (!step(kScanDownloadedRecords)) return;
        // Downloads of every device and channel.
        scan(JoinFolder(r.download_folder, ""), "mp4");
    } else {
        if (!step(kScanLocalPictures)) return;
        const std::string local = ChannelFolder(r.local_folder, r.device_name, r.channel);
        // One walk per extension, so every bmp is reported before the first jpg.
        scan(local, "bmp");
        scan(local, "jpg");
        if (!step(kScanDownloadedPictures)) return;
        // Downloads live under the device's own download folder.
        const std::string down =
            JoinFolder(r.download_folder, r.device_folder + "/CH" + std::to_string(r.channel + 1));
        scan(down, "bmp");
        scan(down, "jpg");
    }
    // Goes through `step` as well, so a scan stopped during its last walk does not report itself
    // as done.
    step(kScanDone);
}

}  // namespace files
