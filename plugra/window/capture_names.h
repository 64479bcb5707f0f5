// Names of the files the main window writes under the storage folder:
//   capture          <folder>/CaptureFiles/YYYY-MM-DD/<name>T-HHMMSS.jpg
//   record (running) <folder>/RecordFiles/YYYY-MM-DD/<name>T-HHMMSS.avi
//   record (ended)   <folder>/RecordFiles/YYYY-MM-DD/<name>T-HHMMSS-HHMMSS.avi
// The name comes from the page: only [A-Za-z0-9_-] of it is kept, at most kNameMax
// characters, so it can never reach another folder or make a name the file system refuses
// (nor has it a space). The folder keeps its own spaces: its files lie in it. A path that exists
// already, or that another writer holds (a page that started recording in the same second, whose
// P2P recording makes its file later; a page of another host over the same storage folder), is
// never reused: a "_2", "_3", ... before the extension makes it the record's own, held from
// the moment it is chosen until its file exists (base::claim_name, whose claim every process
// sees: its folder must exist first).
#pragma once

#include <ctime>
#include <string>

namespace plugra {

inline constexpr size_t kNameMax = 32;

struct LocalTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
LocalTime NowLocal();
// The clock NowLocal reads (time() when null): tests fix the second. Set it while no name is
// being made.
void SetNameClock(time_t (*now)());

// The name as it may enter a file name ("T" when nothing is left of it).
std::string SafeImageName(const std::string& name);

std::string CapturePath(const std::string& folder, const std::string& name, const LocalTime& t);
std::string RecordPath(const std::string& folder, const std::string& name, const LocalTime& t);
// The ended record's name: the ".avi" ending replaced by "-HHMMSS.avi" of the stop time.
// Empty when the path does not end in ".avi".
std::string EndedRecordPath(const std::string& path, const LocalTime& stop);
// The name part of a record file (<name>T-HHMMSS[_N][-HHMMSS][_N].ext), from its file name only;
// empty when the file name is not of that form.
std::string NameOfRecordFile(const std::string& path);

// Whether `file` (a file name alone) is a record still being written, or one a killed writer
// left so (<name>T-HHMMSS[_N].avi, no end): its begin's time of day.
bool RunningRecordName(const std::string& file, int* hour, int* minute, int* second);

// `path`, or the first of path_2, path_3, ... (before the extension) that no file has and
// no writer holds; held until a file stands under it. "" when none is free or the folder
// does not exist.
std::string UniquePath(const std::string& path);
// Makes the folders of a file's path below the storage folder `storage` (the user's choice,
// which may be a link) and checks that a file can be written there: "" when it can, else why
// not, for the log. Every level below it (the origin's folder, its tree, CaptureFiles or
// RecordFiles, and the day's folder) is the control's own: each is made and opened from the
// level above without following a link (base::open_own_folders), and one that is a link, a
// file, a FIFO or another user's folder is refused, as a link at a file's name is, since the
// files would go where it points (another origin's folder, outside the storage folder). A disk
// that is read-only or full is refused too (base::file_refused). `file_path` must lie below
// `storage`.
std::string CreateFolders(const std::string& storage, const std::string& file_path);
// Moves a complete file to its final name, never over an existing file nor onto a name
// another writer holds (then the next free name of UniquePath is taken); the final path, or
// empty when the file stays where it was.
std::string MoveToFinalName(const std::string& from, const std::string& to);

}  // namespace plugra
