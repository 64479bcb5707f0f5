// Named mutexes shared by the processes of one user: a lock file in the
// user's private runtime folder, locked with flock(). Within a process the
// object also serialises its own threads.
#pragma once

#include <mutex>
#include <string>

namespace ipc {

class NamedMutex {
public:
    explicit NamedMutex(const std::string& name);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // False when the lock file could not be opened; lock() then serialises
    // only this process's threads.
    bool valid() const { return fd_ >= 0; }

    void lock();
    bool try_lock();
    void unlock();

private:
    std::mutex local_;
    int fd_ = -1;
};

// A lock file the caller names: one that lives with the data it guards (a folder of the
// user's files), so every process that writes the data sees it whatever its environment
// (a session without the runtime folder, sudo, a cron job).
struct LockFile {
    std::string path;
};

// The single-instance test: the first holder of a name (in the runtime folder) or of a lock
// file gets acquired() true and keeps it until it is destroyed or the process ends (the lock
// goes with the process, a killed one included; its descriptor is never inherited).
class InstanceLock {
public:
    explicit InstanceLock(const std::string& name);
    explicit InstanceLock(const LockFile& file);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    bool acquired() const { return acquired_; }

private:
    int fd_ = -1;
    bool acquired_ = false;
};

}  // namespace ipc
