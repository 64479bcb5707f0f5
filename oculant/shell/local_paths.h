// Where the program puts local recordings and snapshots, the switch of the
// record folder to another record disk when its disk runs short, and the
// record-disk list of the path settings page. Runs on the GUI thread.
//
// Device names come from devices and operators: every name that becomes a
// folder is made a single safe path component first, and every path built
// here is checked to stay under its base folder (also through symbolic links
// that already exist there).
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

class CSystemConfig;

// Longest folder component made from a device name, in bytes.
inline constexpr size_t kMaxPathComponent = 64;
// A record disk needs this much free space to take recordings.
inline constexpr uint64_t kRecordDiskMinFree = 2147483648ULL;

// One safe folder name from any text: no '/', '\\' or control characters
// (each becomes '_'), not "." or "..", at most kMaxPathComponent bytes cut at
// a character boundary; "_" for an empty text.
std::string SanitizePathComponent(const std::string& name);

// True when path lies inside base (both absolute), following the symbolic
// links of the part of path that exists.
bool IsPathUnder(const std::string& base, const std::string& path);

// What the path logic needs from the machine and the program; tests replace
// the members.
struct LocalPathEnv {
    // Free and total bytes of the file system holding a path.
    std::function<bool(const std::string&, uint64_t*, uint64_t*)> space;
    // Saves the settings after the record folder moved.
    std::function<bool()> save;
    // Shows a text notice (the notice pop-up, kind 0).
    std::function<void(const std::string&)> notice;
    // The local time of a new name.
    std::function<time_t()> now;
    // The settings' record-disk candidates (mount points).
    std::function<bool(std::vector<std::string>&)> list_disks;

    // The machine's facilities, the settings' save, no notice.
    static LocalPathEnv System(CSystemConfig& config);
};

// Path of a new local record file: <LocalRecord><device>/CH<n>/<yyyymmddhhmmss>.mp4,
// made unique ("_1", "_2" … before the extension) when that name exists or
// another writer of the process holds it: the name is held from now until its
// file exists (base::claim_name). Runs CheckRecordDiskSpace first and creates the
// folders. "" when the folders cannot be made or would leave the base folder.
std::string GetLocalRecordFilePath(CSystemConfig& config, LocalPathEnv& env,
                                   const std::string& device_name, int channel);
// Moves a closed record file <begin>[_n].mp4 to <begin>[_n]~<end>.mp4, the end a local time
// given as "~yyyymmddhhmmss" before the last '.' of the file name; never over another file
// (then "_1", "_2" … follow the end). The path that now names the file: the old one when it
// has no '.' or the move failed (no file: a recording stopped before its first picture, or
// one whose folder or disk went while it was written; no file of this user's own, of one link:
// EEXIST, as the writer's start refuses it); *error the move's errno (0: moved).
std::string MoveRecordFileToEndName(const std::string& path, time_t end, int* error = nullptr);
// Path of a new snapshot: <LocalPicture><device>/CH<n>/<time>.jpg (.bmp when
// CaptureJPG is 0), unique like the record names. "" as above.
std::string GetCaptureFilePath(const CSystemConfig& config, LocalPathEnv& env,
                               const std::string& device_name, int channel);

// The record disk (a mount point of the candidates or of the table) that
// holds folder: the longest one that is a whole-component prefix; "" for none.
std::string RecordDiskOf(const std::string& folder, const std::vector<std::string>& disks);

// 0 when the record folder lies on no known record disk, else 1. With less
// than kRecordDiskMinFree free on that disk the folder moves to the first
// ticked disk of the table with enough room (the settings are saved and the
// notice tells the move), or the notice says no disk has room.
int CheckRecordDiskSpace(CSystemConfig& config, LocalPathEnv& env);

// "%d GB" for a size of at least 1 GiB, else "%d M".
std::string FormatDiskSize(uint64_t bytes);

// One row of the record-disk list of the path page.
struct RecordDiskRow {
    std::string drive;
    uint64_t total = 0, free = 0;
    bool checked = false;
};
// The candidates with their sizes, ticked where the table's first count
// entries hold them with the selected flag.
std::vector<RecordDiskRow> BuildRecordDiskRows(const CSystemConfig& config, LocalPathEnv& env);
// Rebuilds the table from the ticked rows, in row order.
void StoreRecordDiskRows(CSystemConfig& config, const std::vector<RecordDiskRow>& rows);

// Opens a file or folder with the desktop's handler (xdg-open, given the path
// as one argument, never through a shell). The path must be absolute and
// exist. False when it does not or the handler cannot be started.
bool OpenWithDesktop(const std::string& path);
// Starts a program with an argument vector (searched on PATH when the first
// element has no "/"), never through a shell; false when it cannot start.
bool SpawnDetached(const std::vector<std::string>& argv);
// Replaces how OpenWithDesktop starts the handler (tests record the argument
// vector); an empty function restores the real start.
void SetDesktopOpener(std::function<bool(const std::vector<std::string>& argv)> opener);
