#include "own_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace base {

namespace {

int open_at(int dir, const std::string& name, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::openat(dir, name.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY,
                      mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

bool own_file(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid();
}

OwnFile open_own_file(int dir, const std::string& name) {
    OwnFile out;
    const int fd = open_at(dir, name, O_RDONLY);
    if (fd < 0) {
        const int e = errno;
        struct stat st {};
        // A link (ELOOP), or a file this user may not read, still stands there.
        out.stands = e != ENOENT && ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        out.error = e == ENOENT ? 0 : e;
        return out;
    }
    out.stands = true;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && own_file(st)) {
        out.fd = fd;
    } else {
        ::close(fd);
    }
    return out;
}

int make_own_file(int dir, const std::string& name, mode_t mode) {
    return open_at(dir, name, O_RDWR | O_CREAT | O_EXCL, mode);
}

int append_own_file(int dir, const std::string& name, mode_t mode, int access) {
    const int fd = open_at(dir, name, access | O_APPEND | O_CREAT, mode);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !own_file(st)) {
        ::close(fd);
        errno = EEXIST;
        return -1;
    }
    return fd;
}

bool still_named(int fd, int dir, const std::string& name) {
    struct stat own {};
    struct stat named {};
    return ::fstat(fd, &own) == 0 &&
           ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           own.st_dev == named.st_dev && own.st_ino == named.st_ino;
}

}  // namespace base
