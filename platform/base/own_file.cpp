#include "own_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace base {

bool own_file(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid();
}

OwnFile open_own_file(int dir, const std::string& name) {
    OwnFile out;
    int fd;
    do {
        fd = ::openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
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
    int fd;
    do {
        fd = ::openat(dir, name.c_str(),
                      O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY,
                      mode);
    } while (fd < 0 && errno == EINTR);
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
