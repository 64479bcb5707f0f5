#include "app_paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace app {
namespace {

std::string home_folder() {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
        const passwd* pw = getpwuid(getuid());
        home = pw ? pw->pw_dir : nullptr;
    }
    return home && home[0] == '/' ? std::string(home) : std::string();
}

std::string base_folder(const char* variable, const char* fallback) {
    if (const char* x = std::getenv(variable); x && x[0] == '/') return x;
    const std::string home = home_folder();
    return home.empty() ? std::string() : home + "/" + fallback;
}

std::string under(const std::string& base) {
    return base.empty() ? std::string() : base + "/" + kAppFolderName;
}

}  // namespace

AppFolders ResolveAppFolders() {
    AppFolders f;
    f.config = under(base_folder("XDG_CONFIG_HOME", ".config"));
    f.data = under(base_folder("XDG_DATA_HOME", ".local/share"));
    f.state = under(base_folder("XDG_STATE_HOME", ".local/state"));
    return f;
}

bool MakePrivateFolder(const std::string& path, std::string& error) {
    if (path.empty() || path[0] != '/') {
        error = "no absolute folder (is HOME set?)";
        return false;
    }
    for (size_t i = 1; i < path.size(); ++i)
        if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0700);
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        error = path + ": not a folder of this user";
        return false;
    }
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
