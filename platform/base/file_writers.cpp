#include "file_writers.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>

namespace base {

namespace {

int kernel_lease(int fd, int lease) { return ::fcntl(fd, F_SETLEASE, lease); }

std::atomic<LeaseCall> g_lease{nullptr};

int lease(int fd, int arg) {
    const LeaseCall call = g_lease.load();
    return call ? call(fd, arg) : kernel_lease(fd, arg);
}

// Whether the open file lies on a file system whose leases see only this machine's writers: one
// of a kind that may serve other machines' files (by statfs's kind, as the kernel names it).
bool lease_sees_this_machine_only(int fd) {
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0) return true;
    constexpr unsigned long kGfs2 = 0x01161970, kLustre = 0x0BD00BD0, kGpfs = 0x47504653,
                            kOrangeFs = 0x20030528;
    switch (static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFul) {
        case NFS_SUPER_MAGIC:
        case SMB_SUPER_MAGIC:
        case CIFS_SUPER_MAGIC:
        case SMB2_SUPER_MAGIC:
        case FUSE_SUPER_MAGIC:
        case CEPH_SUPER_MAGIC:
        case V9FS_MAGIC:
        case AFS_SUPER_MAGIC:
        case AFS_FS_MAGIC:
        case CODA_SUPER_MAGIC:
        case NCP_SUPER_MAGIC:
        case OCFS2_SUPER_MAGIC:
        case kGfs2:
        case kLustre:
        case kGpfs:
        case kOrangeFs:
            return true;
        default:
            return false;
    }
}

FileWriters writers_of(int fd, struct stat* st) {
    FileWriters out = FileWriters::unknown;
    if (::fstat(fd, st) == 0 && S_ISREG(st->st_mode)) {
        // A writer that opens the file in the moment the lease is held breaks it, and the
        // kernel tells the holder by a signal, SIGIO unless set: its default ends the process.
        // SIGURG's default is to ignore it.
        ::fcntl(fd, F_SETSIG, SIGURG);
        if (lease(fd, F_RDLCK) == 0) {
            lease(fd, F_UNLCK);
            // Granted: nobody of this machine writes it; of another, the lease cannot say.
            out = lease_sees_this_machine_only(fd) ? FileWriters::unknown : FileWriters::none;
        } else if (errno == EAGAIN || errno == EBUSY) {
            out = FileWriters::some;
        } else if (errno == EACCES || errno == EPERM) {
            out = FileWriters::not_ours;
        }
    }
    return out;
}

int open_at(int dir, const std::string& name) {
    // Never blocks on a pipe, never follows a link planted under the name.
    return ::openat(dir, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
}

FileWriters asked(int dir, const std::string& name, struct stat* st) {
    const int fd = open_at(dir, name);
    if (fd < 0)
        return errno == EACCES || errno == EPERM ? FileWriters::not_ours : FileWriters::unknown;
    const FileWriters out = writers_of(fd, st);
    ::close(fd);
    return out;
}

}  // namespace

void set_lease_call(LeaseCall call) { g_lease = call; }

FileWriters file_writers(const std::string& path) { return file_writers_at(AT_FDCWD, path); }

FileWriters file_writers_at(int dir, const std::string& name) {
    struct stat st {};
    return asked(dir, name, &st);
}

bool writers_gone(int dir, const std::string& name) {
    struct stat st {};
    const FileWriters writers = asked(dir, name, &st);
    if (writers == FileWriters::none) return true;
    if (writers != FileWriters::unknown || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    return std::time(nullptr) - st.st_mtim.tv_sec >= kQuietSeconds;
}

}  // namespace base
