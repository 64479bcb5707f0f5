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

// The single-instance test: the first holder of a name gets acquired() true
// and keeps the name until it is destroyed or the process ends.
class InstanceLock {
public:
    explicit InstanceLock(const std::string& name);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    bool acquired() const { return acquired_; }

private:
    int fd_ = -1;
    bool acquired_ = false;
};

}  // namespace ipc
