#include "base/start_door.h"

namespace base {

void StartDoor::open() {
    std::lock_guard<std::mutex> g(lock_);
    open_ = true;
}

void StartDoor::close() {
    std::unique_lock<std::mutex> g(lock_);
    open_ = false;
    idle_.wait(g, [this] { return entering_ == 0; });
}

bool StartDoor::is_open() const {
    std::lock_guard<std::mutex> g(lock_);
    return open_;
}

StartDoor::Entry::Entry(StartDoor& door) : door_(door) {
    std::lock_guard<std::mutex> g(door_.lock_);
    admitted_ = door_.open_;
    if (admitted_) ++door_.entering_;
}

StartDoor::Entry::~Entry() {
    if (!admitted_) return;
    std::lock_guard<std::mutex> g(door_.lock_);
    // Woken under the lock: the door may go with its library once close() returns.
    if (--door_.entering_ == 0) door_.idle_.notify_all();
}

}  // namespace base
