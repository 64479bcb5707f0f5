// What a killed host left in the folders the control writes, cleared by the host's next start
// once it holds its settings folder's lock and before any page is served: the claim markers and
// temporaries of writers that are gone, in the settings folder, the state folder and the
// storage folder's trees (each origin's folder, its RecordFiles, RecordCoverPics, CaptureFiles
// and their day folders; the storage folder's own trees of files made before), and
// the records left with their begin only (<name>T-HHMMSS[_N].avi), which take their end
// (<name>T-HHMMSS[_N]-HHMMSS.avi, the begin plus the end of the last picture) as a page's stop
// gives it. The operator program's sweep and this one are base::sweep_folders and
// base::finish_left_recording: the walk stays inside those folders, never a disk root, never
// through a link, and a file whose writer may still run (another host over other settings that
// shares the storage folder) stays.
#pragma once

#include <string>
#include <vector>

#include "base/left_files.h"
#include "plugra_dispatch.h"

namespace plugra {

// The folders of the control: the settings folder, the state folder and the storage folder that
// the settings folder's storagefilepath.ini names (none when unset), with their levels.
std::vector<base::SweptFolder> ControlFolders(const std::string& settings_folder,
                                              const std::string& state_folder);

// Sweeps them and finishes the left records; the lines to log (one a folder, then the records).
PLUGRA_API std::vector<std::string> plugra_clear_left_files(const std::string& settings_folder,
                                                            const std::string& state_folder);

// The line for the host's start when the storage folder's own trees (no origin's) hold records
// or pictures: files made before each origin had a folder of its own, which no page reaches;
// how many, and where they lie. "" when there are none.
PLUGRA_API std::string plugra_files_before_origins(const std::string& settings_folder);

}  // namespace plugra
