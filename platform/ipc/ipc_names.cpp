/*
 * Turns a name into a file path inside a folder that only the current user can enter. The folder
 * is chosen and created once per process, and the name is then escaped or hashed into a single
 * path component. An empty string means no private folder was available, and callers of
 * runtime_dir and object_path must check for it.
 */
#include "ipc/ipc_names.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace ipc {
namespace {

bool private_dir(const std::string& dir, bool create) {
    // The result is ignored because the folder may already exist; the check below decides. lstat
    // does not follow links, so a symbolic link is refused.
    if (create) mkdir(dir.c_str(), 0700);
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0) return false;
    // A folder someone else owns or can write would let them swap our sockets.
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

std::string make_runtime_dir() {
    std::string base;
    if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x && private_dir(x, false)) {
        base = x;
    } else {
        base = "/tmp/qivdvr-" + std::to_string(getuid());
        if (!private_dir(base, true)) return {};
    }
    std::string dir = base + "/" + kRuntimeFolderName;
    return private_dir(dir, true) ? dir : std::string();
}

}  // namespace

std::string runtime_dir() {
    static std::once_flag once;
    static std::string dir;
    // A failure is kept as well: the empty result stays for the life of the process.
    std::call_once(once, [] { dir = make_runtime_dir(); });
    return dir;
}

std::string object_path(const std::string& name, const std::string& suffix) {
    const std::string dir = runtime_dir();
    return dir.empty() ? std::string() : object_path_in(dir, name, suffix);
}

std::string object_path_in(const std::string& dir, const std::string& name,
                           const std::string& suffix) {
    std::string esc;
    for (unsigned char c : name) {
        if (isalnum(c) || c == '-' || c == '_' || c == '.') {
            esc += char(c);
        } else {
            // The percent sign is escaped too, which keeps names apart: "a b" becomes "a%20b",
            // while a literal "a%20b" becomes "a%2520b".
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            esc += hex;
        }
    }
    // sun_path holds 108 bytes; keep room for the folder.
    if (esc.empty() || esc[0] == '.' || dir.size() + esc.size() + suffix.size() + 2 > 100) {
        // Hashes the original name into a fixed 17 characters. With a 30-byte folder and ".sock",
        // escaped names of up to 63 characters are kept, as 30 + 63 + 5 + 2 is exactly 100.
        uint64_t h = 1469598103934665603ull;  // FNV-1a
        for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
        char buf[24];
        std::snprintf(buf, sizeof buf, "h%016llx", static_cast<unsigned long long>(h));
        esc = buf;
    }
    return dir + "/" + esc + suffix;
}

}  // namespace ipc
