// What a killed writer left in the folders a program writes, swept at the program's start
// (the operator program's, the browser control host's): claim markers nobody holds
// (base::claim_name), temporaries of writers that are gone (base::PendingFile, and a form of
// the caller's own), and the files the caller's rule asks for (recordings named by their begin
// only), which finish_left_recording then names with their end.
//
// The walk stays inside what the program writes: each folder, and below it only the folders it
// makes itself, level by level by the form of their names (a device's folder, then "CH<n>"; a
// tree, then a day). A folder the settings name is the program's wherever it lies, a disk's
// mount point (a recording disk of its own) as any other; what is refused is what no setting
// means: a folder that is not absolute (an empty setting) and the system's root "/" (in any
// spelling), whose walk would be a walk of every disk. Everything below the given folder is
// opened by descriptor without following a link (O_NOFOLLOW), and only a regular file of one
// link of this user is removed or handed back (base::own_file): a link, a hard link to a file
// elsewhere, a FIFO or another user's file under such a name stays as it is. Where a folder's
// files have the program's forms (a records folder the user may have set to a folder of other
// files), a marker or temporary is taken only for a name of those forms at the level the
// program writes them (SweptFolder::files). A temporary goes only once its writer is known to be
// gone (base::temporary_left, then base::writers_gone: nobody writes it, or the kernel cannot
// tell and it has not changed for a while).
#pragma once

#include <sys/types.h>

#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace base {

using NameForm = bool (*)(std::string_view name);

// A folder the program writes and the forms of the folders it makes below it, outermost first
// (none: the folder alone).
struct SweptFolder {
    std::string path;
    std::vector<NameForm> levels;
    bool left = false;  // the files of SweepRules::left are looked for here
    // The names of the files the program writes there, which it writes only in the folders of
    // the last level (a device's channel): a claim marker, a temporary or a file of `left` is
    // taken only for such a name there (a folder the settings name may hold other files: the
    // home folder). Null: any name at any level (a folder of the program's own).
    NameForm files = nullptr;
};

// What the sweep did in one folder.
struct FolderSweep {
    std::string folder;
    std::string skipped;            // why it was not walked ("" when it was)
    int markers = 0;                // markers of claims nobody holds, removed
    int temporaries = 0;            // temporaries of writers that are gone, removed
    int kept = 0;                   // temporaries whose writers may still run, left alone
    std::vector<std::string> left;  // files the rule took, in walk order (names ascending)
};

struct SweepRules {
    // The writer of a temporary in a form of the caller's own (an older one); 0 for none.
    std::function<pid_t(std::string_view name)> old_temporary;
    // Files to hand back in FolderSweep::left (in the folders that ask for them).
    std::function<bool(std::string_view name)> left;
    // Markers and temporaries are removed (false: the files of `left` are only looked for).
    bool clear = true;
};

// Opens the folder a walk of a program's files starts from (read-only, a descriptor of a
// folder; the folder itself may be reached through a link, the user's choice): -1 with *why
// when it is not absolute, is the system's root "/", or cannot be opened.
int open_walked_folder(const std::string& folder, std::string* why);

// Any folder name (a device's folder).
bool any_name(std::string_view name);

// Sweeps each folder once (a folder given twice is walked once, with the most levels given).
std::vector<FolderSweep> sweep_folders(const std::vector<SweptFolder>& folders,
                                       const SweepRules& rules);

// The one log line of a folder's sweep (counts, never a line a file: a folder of many left files
// must not push a log's history away).
std::string sweep_line(const FolderSweep& sweep);

// The log lines of finished recordings, at most `most` of them and a count of the rest.
struct FinishedRecording;
std::vector<std::string> finished_lines(const std::vector<FinishedRecording>& done,
                                        size_t most = 20);

// What finishing a left recording came to.
struct FinishedRecording {
    std::string from, to;  // to: "" when the file stayed as it was (see error)
    std::string error;     // why it stayed
};

// Names a recording left with its begin only (a writer killed while it wrote) with its end:
// `move(end)` gives the name the file took (`path` itself when it stayed), end = begin + the
// end of its last picture (`duration_ms(path)`, in whole seconds up; 0 or less for none, -1 for
// a file the reader cannot read). A file whose writer may still run (a copy over other user
// folders that shares this one; a writer on another machine of a network share), another
// user's, and one without a picture stay as they are.
FinishedRecording finish_left_recording(
    const std::string& path, time_t begin,
    const std::function<int64_t(const std::string&)>& duration_ms,
    const std::function<std::string(time_t end)>& move);

}  // namespace base
