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

    // False when the lock file could not be opened (or something else than a lock file of ours
    // stands at its name); lock() then serialises only this process's threads.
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

enum class LockState {
    acquired,  // this process holds it
    held,      // another holder has it
    refused,   // something else stands at the lock file's name: a link, a hard link, a FIFO, a
               // folder, another user's file (never followed, opened blocking or written)
};

// The single-instance test: the first holder of a name (in the runtime folder) or of a lock
// file gets acquired() true and keeps it until it is destroyed or the process ends (the lock
// goes with the process, a killed one included; its descriptor is never inherited). A lock file
// is only ever one this user made: a regular file of one link, opened without following a link
// or blocking; anything else at its name refuses the lock (state() refused), which the program
// tells in words (path() names it), as it tells a lock another copy holds.
class InstanceLock {
public:
    explicit InstanceLock(const std::string& name);
    explicit InstanceLock(const LockFile& file);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    bool acquired() const { return state_ == LockState::acquired; }
    LockState state() const { return state_; }
    // The lock file's path.
    const std::string& path() const { return path_; }

private:
    void take();
    std::string path_;
    int fd_ = -1;
    LockState state_ = LockState::held;
};

}  // namespace ipc
