// Where the per-user objects of the ipc layer live: a private folder in the
// user's runtime folder, and one file name per object name.
#pragma once

#include <string>

namespace ipc {

// The private folder (mode 0700, owned by the user), created on first use;
// empty when it cannot be made safe.
std::string runtime_dir();

// A file path for the object name: unsafe bytes are escaped and names too long
// for a socket address are replaced by a hash of the name.
std::string object_path(const std::string& name, const std::string& suffix);

}  // namespace ipc
