// What a killed copy of the program left in the folders it writes, cleared by the next start
// once it holds its single instance (the lock with the user's data) and before anything writes.
//
// A local recording (a pane's, a playback clip) is named by its begin while it is written and
// takes its end when it is closed; a program killed meanwhile leaves the begin-only name, which
// the file manager does not list, on a file that plays up to its last picture (the recordings
// are fragmented MP4): each such file takes the end of its last picture. A writer killed before
// its file was whole leaves its hidden temporary (base::PendingFile): those of processes that
// are gone are removed, in every folder the program writes (settings, data, logs, records,
// pictures, downloads).
//
// A file some process still holds open for writing is left alone whatever its name says
// (base::file_writers): a records folder set in the local settings may be shared with a copy
// that runs over other user folders, whose lock this start cannot see.
#pragma once

#include <string>
#include <vector>

class CSystemConfig;

namespace files {

struct FinishedRecording {
    std::string from, to;  // to: "" when the file stayed as it was (see error)
    std::string error;     // why it stayed
};

// Walks each folder (depth first, links not followed) for "<begin>[_n].mp4" files and moves
// each to "<begin>[_n]~<end>.mp4" (never over another file: "_1", "_2" ... after the end),
// end = begin + the end of its last picture, in whole seconds up. A file the MP4 reader
// cannot read, one without a picture, and one a process still writes stay as they are. Every
// file found, in walk order.
std::vector<FinishedRecording> FinishLeftRecordings(const std::vector<std::string>& folders);

// The folders local recordings go to: the record folder and the same folder on every other
// record disk of the settings.
std::vector<std::string> LocalRecordFolders(const CSystemConfig& config);

struct LeftFolders {
    std::vector<std::string> records;  // where recordings are written (LocalRecordFolders)
    std::vector<std::string> others;   // every other folder the program writes
};

// The folders of the settings: the record folders, the picture and download folders.
LeftFolders SettingsFolders(const CSystemConfig& config);

struct LeftFiles {
    std::vector<FinishedRecording> recordings;
    std::vector<std::string> removed;  // temporaries of writers that are gone
    std::vector<std::string> kept;     // such temporaries a process still writes
};

// The one sweep of the start: the temporaries of gone writers (base::temporary_writer, and the
// settings' older form) in every folder, each walked once (a folder inside another is walked
// with it), then the recordings left in the record folders.
LeftFiles ClearLeftFiles(const LeftFolders& folders);

}  // namespace files
