/*
 * Derives the three per-user folder paths from the XDG bases and creates them as private folders.
 * An unknown base stays an empty path, which MakePrivateFolder refuses with a reason.
 */
#include "app_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/xdg_folder.h"

namespace app {
namespace {

std::string under(base::XdgFolder which) {
    const std::string folder = base::xdg_folder(which);
    return folder.empty() ? folder : folder + "/" + kAppFolderName;
}

}  // namespace

AppFolders ResolveAppFolders() {
    AppFolders f;
    f.config = under(base::XdgFolder::config);
    f.data = under(base::XdgFolder::data);
    f.state = under(base::XdgFolder::state);
    return f;
}

bool MakePrivateFolder(const std::string& path, std::string& error) {
    if (path.empty() || path[0] != '/') {
        error = "no absolute folder (is HOME set?)";
        return false;
    }
    // Results are ignored, since parents mostly exist already: "/home/u/x" tries "/home" and
    // "/home/u", and a real failure shows at the last mkdir.
    for (size_t i = 1; i < path.size(); ++i)
        if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0700);
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    // lstat does not follow links, so a link under this name fails the folder test below.
    if (lstat(path.c_str(), &st) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        error = path + ": not a folder of this user";
        return false;
    }
    // An existing folder may be too open, and the umask can narrow a new one.
    if ((st.st_mode & 0777) != 0700 && chmod(path.c_str(), 0700) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool MakeAppFolders(const AppFolders& folders, std::string& error) {
    return MakePrivateFolder(folders.config, error) && MakePrivateFolder(folders.data, error) &&
           MakePrivateFolder(folders.state, error);
}

}  // namespace app
