// A recording of the record writer that a killed writer left under its begin-only name, named
// with its end: base::finish_left_recording with the end of its last picture as the MP4 reader
// finds it (the recordings are fragmented MP4: a file cut by a kill plays up to its last whole
// picture). The operator program's and the browser control host's starts both use it.
#pragma once

#include <ctime>
#include <functional>
#include <string>

#include "base/left_files.h"

namespace vexel {

// `move(end)`: the caller's naming of the ended recording (the name the file took).
base::FinishedRecording FinishLeftRecording(const std::string& path, time_t begin,
                                            const std::function<std::string(time_t end)>& move);

}  // namespace vexel
