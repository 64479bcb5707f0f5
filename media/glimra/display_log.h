// The display library's log file "Glimra.log" beside the running program,
// moved to "Glimra.log.bak" once it grows past 10 MiB. Lines pass through the
// library's base::LogOutlet: a host's sink takes the place of the file.
#pragma once

#include <memory>
#include <mutex>
#include <string>

namespace base {
class LogSink;
}

namespace glimra {

void display_log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// While this thread holds one of the library's locks, its lines wait and go to the sink once it
// holds none (LibraryLock counts the holds): the host's sink never runs under a lock of the
// library.
void display_log_hold();
void display_log_let_go();

// A hold of one of the library's locks (a card's, the monitor table's, the device cache's).
// Nothing of the caller's runs under any of them: lines logged meanwhile wait (above), and a
// card lets go of its lock (unlock) before it calls the caller's overlay or snapshot function.
template <class Mutex>
class LibraryLock {
public:
    explicit LibraryLock(Mutex& mutex) : lock_(mutex) { display_log_hold(); }
    ~LibraryLock() {
        if (lock_.owns_lock()) unlock();
    }
    LibraryLock(const LibraryLock&) = delete;
    LibraryLock& operator=(const LibraryLock&) = delete;

    void unlock() {
        lock_.unlock();
        display_log_let_go();
    }
    void lock() {
        lock_.lock();
        display_log_hold();
    }

private:
    std::unique_lock<Mutex> lock_;
};

// The log's path; a host program points it into its log folder, tests
// elsewhere. An empty path restores the default.
__attribute__((visibility("default"))) void display_log_set_path(const std::string& path);
std::string display_log_path();

// Replaces the log file as the destination; nullptr restores it.
__attribute__((visibility("default"))) void display_log_set_sink(
    std::shared_ptr<base::LogSink> sink);

}  // namespace glimra
