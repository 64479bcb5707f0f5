// The local file scans of the file manager: record files and pictures of one
// device channel whose names fall into a time range, found in the local
// recording and snapshot folders (also on the other record disks) and among
// earlier downloads. Runs on the file manager's worker thread; the stop
// token is tested before every step and between folder entries.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace files {

struct LocalFile {
    std::string name;  // file name
    std::string path;  // full path
    uint64_t size = 0;
    time_t created = 0;  // birth time where the file system keeps it, else the change time
};

// The stages a scan passes, numbered as the dialog's messages.
enum ScanStage : int {
    kScanLocalRecords = 1624,
    kScanDownloadedRecords = 1625,
    kScanLocalPictures = 1626,
    kScanDownloadedPictures = 1627,
    kScanDone = 1628,
};

struct ScanRequest {
    bool records = true;
    std::string local_folder;     // LocalRecord or LocalPicture, ending with "/"
    std::string download_folder;  // DownloadRecord or DownloadPicture, ending with "/"
    // Records: the configured record disks (mount points, in configuration
    // order) holding earlier local record folders.
    std::vector<std::string> record_disks;
    std::string device_name;    // names the local recording and snapshot folders
    std::string device_folder;  // names the device's download folder (DeviceFolderName)
    int channel = 0;            // from 0
    std::string begin, end;     // TimeDigits of the range
};

struct ScanSink {
    std::function<void(ScanStage)> stage;
    std::function<void(const LocalFile&)> file;
};

// Walks `folder` depth first (entries in name order, links not followed, the stop tested
// before each entry) and calls `fn` with the name and the path of every regular file. A folder
// that is not absolute or is the system's root (base::open_walked_folder) is not walked; a
// disk's mount point is, as any folder.
void ForEachEntry(const std::string& folder, std::stop_token stop,
                  const std::function<void(const std::string& name, const std::string& path)>& fn);

// Walks `folder` as ForEachEntry does and calls `fn` with the title (the name without its last '.'
// and what follows) and the path of every regular file whose extension is exactly `ext`.
void ForEachFile(const std::string& folder, const std::string& ext, std::stop_token stop,
                 const std::function<void(const std::string& title, const std::string& path)>& fn);

// Walks `folder` depth first (entries in name order) and reports every file
// whose extension is exactly `ext` and whose title the filter accepts.
void ScanFolder(const std::string& folder, const std::string& ext, bool records,
                const std::string& begin, const std::string& end, std::stop_token stop,
                const std::function<void(const LocalFile&)>& sink);

// The folders a local record scan walks after the current record folder:
// the same folder on every other configured record disk.
std::vector<std::string> OtherDiskFolders(const std::string& local_folder,
                                          const std::vector<std::string>& record_disks);

// Where the local files of devices lie, for the devices a list no longer names.
struct DeviceFolderPlaces {
    std::string local_record, local_picture, download_picture;  // each ending with "/"
    std::vector<std::string> record_disks;                      // as ScanRequest's
};

// The most channels a device folder is given (a device of the list has fewer).
inline constexpr int kMaxFolderChannels = 256;

// A folder of a device's local files that no listed device names (a device removed from the
// list, or not logged in): its folder's name, and the channels its "CH<n>" folders number.
struct DeviceFolder {
    std::string name;
    int channels = 0;
};

// The device folders (links not followed) below the local record folder and the same folder
// on the other record disks, the local picture folder and the picture download folder that
// hold channel folders, except those named in `known` (the listed devices' folder names and
// download folders); in name order, each once, its channels the highest of its places.
std::vector<DeviceFolder> UnlistedDeviceFolders(const DeviceFolderPlaces& places,
                                                const std::vector<std::string>& known);

// The whole scan of the request: stages, then files; kScanDone only when it
// was not stopped.
void RunLocalScan(const ScanRequest& request, std::stop_token stop, const ScanSink& sink);

}  // namespace files
