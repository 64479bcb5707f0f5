#include "ipc/named_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "base/own_file.h"
#include "ipc/ipc_names.h"

namespace ipc {
namespace {

// The lock file at `path`: made afresh (O_EXCL), or the one that stands there when it is a
// regular file of one link of this user, opened read-only (flock needs no more) without
// following a link or blocking (base::open_own_file). Anything else there (a link, a hard link,
// a FIFO, a folder, another user's file) is no lock file of ours: *refused. -1 with *refused
// false when the folder gives none (missing, not ours to write).
int open_path(const std::string& path, bool* refused) {
    *refused = false;
    if (path.empty()) return -1;
    for (int tries = 0; tries < 4; ++tries) {
        const int made = base::make_own_file(AT_FDCWD, path, 0600);
        if (made >= 0 || errno != EEXIST) return made;
        const base::OwnFile found = base::open_own_file(AT_FDCWD, path);
        if (found.fd >= 0) return found.fd;
        if (found.stands) {
            *refused = true;
            return -1;
        }
    }
    return -1;
}

int open_lock_file(const std::string& name, bool* refused) {
    return open_path(object_path(name, ".lock"), refused);
}

int flock_retry(int fd, int op) {
    int r;
    do {
        r = ::flock(fd, op);
    } while (r != 0 && errno == EINTR);
    return r;
}

}  // namespace

NamedMutex::NamedMutex(const std::string& name) {
    bool refused = false;
    fd_ = open_lock_file(name, &refused);
}

NamedMutex::~NamedMutex() {
    if (fd_ >= 0) ::close(fd_);
}

void NamedMutex::lock() {
    local_.lock();
    if (fd_ >= 0) flock_retry(fd_, LOCK_EX);
}

bool NamedMutex::try_lock() {
    if (!local_.try_lock()) return false;
    if (fd_ >= 0 && flock_retry(fd_, LOCK_EX | LOCK_NB) != 0) {
        local_.unlock();
        return false;
    }
    return true;
}

void NamedMutex::unlock() {
    if (fd_ >= 0) flock_retry(fd_, LOCK_UN);
    local_.unlock();
}

InstanceLock::InstanceLock(const std::string& name) : path_(object_path(name, ".lock")) { take(); }

InstanceLock::InstanceLock(const LockFile& file) : path_(file.path) { take(); }

void InstanceLock::take() {
    bool refused = false;
    fd_ = open_path(path_, &refused);
    // Without a lock file the folder gives none (it is not there, or not ours to write): letting
    // the program run beats refusing it. What stands there and is no lock file of ours may be
    // another copy's doing: refused, and said so.
    if (refused)
        state_ = LockState::refused;
    else if (fd_ < 0 || flock_retry(fd_, LOCK_EX | LOCK_NB) == 0)
        state_ = LockState::acquired;
    else
        state_ = LockState::held;
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace ipc
