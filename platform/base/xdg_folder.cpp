/*
 * Resolves a base folder from its own variable, or else from a default suffix under the home
 * folder, which comes from HOME or the password database. Each source counts only if it is an
 * absolute path.
 */
#include "base/xdg_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace base {
namespace {

bool absolute(const char* path) { return path != nullptr && path[0] == '/'; }

// Trailing slashes dropped; the root stays "/".
std::string without_slash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

std::string home_folder() {
    if (const char* home = std::getenv("HOME"); absolute(home)) return home;
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    // A missing entry also returns 0, with found left null. The strings found points to lie in
    // buffer, so the path is copied into the result before returning.
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found &&
        absolute(found->pw_dir))
        return found->pw_dir;
    return {};
}

std::string xdg_folder(XdgFolder which) {
    struct Rule {
        const char* variable;
        const char* under_home;
    };
    static constexpr Rule kRules[] = {
        {"XDG_CONFIG_HOME", "/.config"},
        {"XDG_DATA_HOME", "/.local/share"},
        {"XDG_STATE_HOME", "/.local/state"},
    };
    // The enum value is the index, so the rows must keep the order of XdgFolder.
    const Rule& rule = kRules[int(which)];
    if (const char* set = std::getenv(rule.variable); absolute(set)) return without_slash(set);
    const std::string home = without_slash(home_folder());
    if (home.empty()) return home;
    return (home == "/" ? std::string() : home) + rule.under_home;
}

}  // namespace base
