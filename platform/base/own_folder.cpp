/*
 * Walks down a folder path one level at a time, holding a descriptor for each level while the next
 * is made and opened from it, so a parent renamed or replaced meanwhile cannot redirect the walk.
 * open_own_folders splits the path and hands each level to open_own_folder, which checks type and
 * owner. Failures in both go through refused, which fills the optional reason and returns -1.
 * file_refused separately tests whether a folder takes data.
 */
#include "own_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace base {
namespace {

constexpr int kLevelFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

const char* kind_of(mode_t mode) {
    if (S_ISLNK(mode)) return "a link";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISREG(mode)) return "a file";
    return "no folder";
}

// Replaces any earlier text in *why, so an empty text clears it.
int refused(std::string* why, std::string text) {
    if (why) *why = std::move(text);
    return -1;
}

}  // namespace

int open_own_folder(int dir, const std::string& name, mode_t mode, const std::string& shown,
                    std::string* why, Missing missing) {
    // EEXIST is accepted whatever stands there, since the open below judges it.
    if (missing == Missing::make && ::mkdirat(dir, name.c_str(), mode) != 0 && errno != EEXIST)
        return refused(why, shown + " cannot be made: " + std::strerror(errno));
    int fd;
    do {
        fd = ::openat(dir, name.c_str(), kLevelFlags);
    } while (fd < 0 && errno == EINTR);
    struct stat st {};
    if (fd < 0) {
        const int e = errno;
        // The open's errno does not tell what is in the way, so the name itself is examined
        // without following it.
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
            return refused(why, shown + " is " + kind_of(st.st_mode) + ", not a folder");
        if (e == ENOENT && missing == Missing::none) return refused(why, {});
        return refused(why, shown + " cannot be opened: " + std::strerror(e));
    }
    std::string not_ours;
    if (::fstat(fd, &st) != 0)
        not_ours = shown + " cannot be looked at: " + std::strerror(errno);
    else if (st.st_uid != ::geteuid())
        not_ours = shown + " is another user's folder (uid " + std::to_string(st.st_uid) + ")";
    // On success *why is left untouched.
    if (not_ours.empty()) return fd;
    ::close(fd);
    return refused(why, std::move(not_ours));
}

int open_own_folders(const std::string& folder, std::string_view levels, mode_t mode,
                     std::string* why, Missing missing) {
    // No O_NOFOLLOW here, unlike kLevelFlags, and the owner is not checked.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return refused(why, folder + " cannot be opened: " + std::strerror(errno));
    std::string shown = folder;
    while (!levels.empty()) {
        // Without a slash, find gives npos and min turns it into the size, so end + 1 cannot
        // overflow. For "a//b" the rounds yield "a", an empty name that is skipped, then "b".
        const size_t end = std::min(levels.find('/'), levels.size());
        const std::string level(levels.substr(0, end));
        levels.remove_prefix(std::min(end + 1, levels.size()));
        if (level.empty()) continue;
        shown += "/" + level;
        // The parent is closed whether or not this succeeded, so just one descriptor is held
        // between rounds.
        const int next = open_own_folder(fd, level, mode, shown, why, missing);
        ::close(fd);
        if (next < 0) return -1;
        fd = next;
    }
    return fd;
}

std::string file_refused(int dir) {
    const int fd = ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        // No such file on this file system: only the writer can tell.
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return {};
        return std::string("no file can be made there: ") + std::strerror(errno);
    }
    ssize_t n;
    do {
        // Making the file can succeed on a full disk, so a byte is written too.
        n = ::write(fd, "x", 1);
    } while (n < 0 && errno == EINTR);
    // Saved before close(), which may overwrite it.
    const int e = errno;
    ::close(fd);
    if (n == 1) return {};
    return std::string("nothing can be written there: ") + std::strerror(e);
}

}  // namespace base
