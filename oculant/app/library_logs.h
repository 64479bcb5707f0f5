// The libraries' own log lines in the program's log folder: the display
// library's "Glimra.log" (which would otherwise lie beside the program), and
// FFmpeg's lines, the player library's and the audio layer's (ALSA's own error
// lines among them, of every library's copy of the layer) in "debug.log" with the
// program's.
// The device access API and the Vyr SDK keep their own files in the same
// folder's "log" subfolder; the API routes the own-protocol client there.
#pragma once

#include <string>

namespace app {

// Once, at start, after the log folder is set; `folder` is that folder.
void InstallLibraryLogs(const std::string& folder);
// Gives the libraries their defaults back (before the log folder goes).
void RemoveLibraryLogs();

}  // namespace app
