// What a killed copy of the program left in the folders it writes, cleared by the next start
// once it holds its single instance (the lock with the user's data) and before anything writes.
//
// A local recording (a pane's, a playback clip) is named by its begin while it is written and
// takes its end when it is closed; a program killed meanwhile leaves the begin-only name, which
// the file manager does not list, on a file that plays up to its last picture (the recordings
// are fragmented MP4): each such file takes the end of its last picture. A writer killed before
// its file was whole leaves its hidden temporary (base::PendingFile), and a claimer its marker
// (base::claim_name): those of processes that are gone are removed, in every folder the program
// writes (settings, data, logs, records, pictures, downloads) and only there (base::sweep_folders:
// the folders it makes below them, wherever they are mounted, never "/", never through a link;
// in the records, pictures and downloads folders only the program's names in a channel's
// folder, as the settings may set one to a folder of other files).
//
// A file some process still holds open for writing is left alone whatever its name says
// (base::writers_gone): a records folder set in the local settings may be shared with a copy
// that runs over other user folders, whose lock this start cannot see, or lie on a share that
// cannot tell.
#pragma once

#include <string>
#include <vector>

#include "base/left_files.h"

class CSystemConfig;

namespace files {

using FinishedRecording = base::FinishedRecording;

// The folders below a records, pictures or downloads folder that the program makes: a device's
// folder, then its channel's ("CH<n>").
std::vector<base::NameForm> DeviceChannelLevels();

// Walks each records folder (its device and channel folders, links not followed) for
// "<begin>[_n].mp4" files and moves each to "<begin>[_n]~<end>.mp4" (never over another file:
// "_1", "_2" ... after the end), end = begin + the end of its last picture, in whole seconds
// up. A file the MP4 reader cannot read, one without a picture, and one whose writer may still
// run stay as they are. Every file found, in walk order.
std::vector<FinishedRecording> FinishLeftRecordings(const std::vector<std::string>& folders);

// The folders local recordings go to: the record folder and the same folder on every other
// record disk of the settings.
std::vector<std::string> LocalRecordFolders(const CSystemConfig& config);

struct LeftFolders {
    std::vector<std::string> records;    // where recordings are written (LocalRecordFolders)
    std::vector<std::string> devices;    // pictures and downloads, by device and channel too
    std::vector<base::SweptFolder> own;  // the program's settings, data and log folders
};

// The folders of the settings: the record folders, the picture and download folders.
LeftFolders SettingsFolders(const CSystemConfig& config);

// The program's own folders and the folders it makes in them: the settings folder, the data
// folder (its map folder "MAP") and the state folder (its crash reports "crash").
std::vector<base::SweptFolder> ProgramFolders(const std::string& config, const std::string& data,
                                              const std::string& state);

struct LeftFiles {
    std::vector<base::FolderSweep> folders;  // one per folder given, in walk order
    std::vector<FinishedRecording> recordings;
};

// The one sweep of the start: the markers and temporaries of gone writers (base::temporary_writer,
// and the settings' older form) in every folder, each walked once, then the recordings left in
// the record folders.
LeftFiles ClearLeftFiles(const LeftFolders& folders);

}  // namespace files
