#include "ipc/named_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "ipc/ipc_names.h"

namespace ipc {
namespace {

int open_path(const std::string& path) {
    if (path.empty()) return -1;
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

int open_lock_file(const std::string& name) { return open_path(object_path(name, ".lock")); }

int flock_retry(int fd, int op) {
    int r;
    do {
        r = ::flock(fd, op);
    } while (r != 0 && errno == EINTR);
    return r;
}

}  // namespace

NamedMutex::NamedMutex(const std::string& name) : fd_(open_lock_file(name)) {}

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

InstanceLock::InstanceLock(const std::string& name) : fd_(open_lock_file(name)) {
    // Without a lock file we cannot tell; letting the program run beats refusing it.
    acquired_ = fd_ < 0 || flock_retry(fd_, LOCK_EX | LOCK_NB) == 0;
}

InstanceLock::InstanceLock(const LockFile& file) : fd_(open_path(file.path)) {
    acquired_ = fd_ < 0 || flock_retry(fd_, LOCK_EX | LOCK_NB) == 0;
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace ipc
