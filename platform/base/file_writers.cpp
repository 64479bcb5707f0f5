#include "file_writers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace base {

FileWriters file_writers(const std::string& path) {
    // Never blocks on a pipe, never follows a link planted under the name.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno == EACCES || errno == EPERM ? FileWriters::not_ours : FileWriters::unknown;
    struct stat st {};
    FileWriters out = FileWriters::unknown;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // A writer that opens the file in the moment the lease is held breaks it, and the
        // kernel tells the holder by a signal, SIGIO unless set: its default ends the process.
        // SIGURG's default is to ignore it.
        ::fcntl(fd, F_SETSIG, SIGURG);
        if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
            ::fcntl(fd, F_SETLEASE, F_UNLCK);
            out = FileWriters::none;
        } else if (errno == EAGAIN || errno == EBUSY) {
            out = FileWriters::some;
        } else if (errno == EACCES || errno == EPERM) {
            out = FileWriters::not_ours;
        }
    }
    ::close(fd);
    return out;
}

}  // namespace base
