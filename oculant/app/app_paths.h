// Where the operator program keeps its files: settings in the user's config
// folder, the local database and the auto log-in verifier in the data folder,
// logs and crash reports in the state folder. Each is
// "<XDG base>/QivDvrClient", created with mode 0700; nothing is written beside
// the executable.
#pragma once

#include <string>

namespace app {

inline constexpr const char* kAppFolderName = "QivDvrClient";
// Name of the single-instance lock of the session (in the runtime folder, ipc::object_path).
inline constexpr const char* kInstanceName = "{5AE66DEF-281D-4170-88A5-ECE32063CBEB}";
// The lock file in each of the user's folders (config, data, state), held for the program's
// life: a copy in a session that does not share the runtime folder sees it too.
inline constexpr const char* kDataLockName = ".oculant.lock";

struct AppFolders {
    std::string config;  // $XDG_CONFIG_HOME or ~/.config, + "/QivDvrClient"
    std::string data;    // $XDG_DATA_HOME or ~/.local/share, + "/QivDvrClient"
    std::string state;   // $XDG_STATE_HOME or ~/.local/state, + "/QivDvrClient"
    std::string crash() const { return state + "/crash"; }
};

// The folders from the environment (relative XDG values are ignored, as the
// base directory rules say). Empty texts when no home folder is known.
AppFolders ResolveAppFolders();

// Creates the folder and its missing parents; the folder itself ends with
// mode 0700 and must be a real folder owned by the user. False with a reason
// otherwise.
bool MakePrivateFolder(const std::string& path, std::string& error);

// All three folders; false with the reason of the first that fails.
bool MakeAppFolders(const AppFolders& folders, std::string& error);

}  // namespace app
