/*
 * Opens files by name relative to a folder descriptor and judges what was opened, not what the
 * name said a moment earlier. The openers that may meet an existing file call fstat on the
 * descriptor and keep it only when own_file accepts it. make_own_file skips that check because
 * O_EXCL already fails on a name that is taken.
 */
#include "own_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace base {

namespace {

int open_at(int dir, const std::string& name, int flags, mode_t mode = 0) {
    int fd;
    do {
        // O_NONBLOCK keeps the open of a FIFO from waiting for its other end.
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
        // For a missing name, stands stays false and error 0; a link gives stands true and error
        // ELOOP.
        out.error = e == ENOENT ? 0 : e;
        return out;
    }
    out.stands = true;
    struct stat st {};
    // A foreign file that opened is reported as fd -1, stands true and error 0.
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
        // Set after close(), which may change errno itself.
        errno = EEXIST;
        return -1;
    }
    return fd;
}

bool still_named(int fd, int dir, const std::string& name) {
    struct stat own {};
    struct stat named {};
    // Inode numbers are unique only within one device, so both are compared.
    return ::fstat(fd, &own) == 0 &&
           ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           own.st_dev == named.st_dev && own.st_ino == named.st_ino;
}

// Call it only when own_file said no: the last answer is reached by elimination, without looking
// at the owner.
std::string not_own_kind(const struct stat& st) {
    if (S_ISLNK(st.st_mode)) return "a symbolic link";
    if (S_ISFIFO(st.st_mode)) return "a FIFO";
    if (S_ISDIR(st.st_mode)) return "a folder";
    if (!S_ISREG(st.st_mode)) return "a special file";
    if (st.st_nlink != 1)
        return "a file of " + std::to_string(st.st_nlink) + " names (a hard link)";
    return "another user's file";
}

int open_own_path(int dir, const char* name, int flags, mode_t mode, std::string* kind) {
    if (flags & O_TRUNC) {
        errno = EINVAL;  // it would cut another's file before the check
        return -1;
    }
    int fd;
    do {
        // Close-on-exec is not added here; the caller asks for it in flags.
        fd = ::openat(dir, name, flags | O_NOFOLLOW | O_NONBLOCK, mode);
    } while (fd < 0 && errno == EINTR);
    struct stat st {};
    if (fd < 0) {
        // A link (ELOOP), a folder opened for writing (EISDIR), a FIFO without a reader (ENXIO).
        const int e = errno;
        if (e != ENOENT && kind && ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            !own_file(st))
            *kind = not_own_kind(st);
        errno = e;
        return -1;
    }
    if (::fstat(fd, &st) != 0 || !own_file(st)) {
        const int e = errno;
        // st starts zeroed, so a mode of 0 means that fstat failed.
        if (kind) *kind = st.st_mode ? not_own_kind(st) : "a file that cannot be examined";
        ::close(fd);
        errno = st.st_mode ? EPERM : e;
        return -1;
    }
    const int status = ::fcntl(fd, F_GETFL);
    // Clears that one bit and keeps the other status flags, such as O_APPEND.
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

}  // namespace base
