// Recordings the program left unfinished. A local recording (a pane's, a playback clip) is
// named by its begin while it is written and takes its end when it is closed; a program
// killed meanwhile leaves the begin-only name, which the file manager does not list, on a
// file that plays up to its last picture (the recordings are fragmented MP4). At the next
// start, before anything records again, each such file takes the end of its last picture.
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
// cannot read, or one without a picture, stays as it is. Every file found, in walk order.
// Only while no writer of this program's user runs (its single instance held, nothing
// recording yet): a recording being written has such a name too.
std::vector<FinishedRecording> FinishLeftRecordings(const std::vector<std::string>& folders);

// The folders local recordings go to: the record folder and the same folder on every other
// record disk of the settings.
std::vector<std::string> LocalRecordFolders(const CSystemConfig& config);

}  // namespace files
