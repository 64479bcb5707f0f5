// Where the per-user objects of the ipc layer live: a private folder in the
// user's runtime folder, and one file name per object name.
#pragma once

#include <string>

namespace ipc {

// The private folder's name in the runtime folder ($XDG_RUNTIME_DIR, else /tmp/qivdvr-<uid>).
inline constexpr const char* kRuntimeFolderName = "qivdvr-ipc";

// The private folder (mode 0700, owned by the user), created on first use;
// empty when it cannot be made safe.
std::string runtime_dir();

// A file path for the object name: unsafe bytes are escaped and names too long
// for a socket address are replaced by a hash of the name.
std::string object_path(const std::string& name, const std::string& suffix);
// The same in the private folder `dir` (a program's runtime folder that a test made for it).
std::string object_path_in(const std::string& dir, const std::string& name,
                           const std::string& suffix);

}  // namespace ipc
