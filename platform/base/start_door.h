// The last release of a library and the starts that meet it, written once.
//
// A start (a log-in, an open, a session, a link) that runs while the library's last release
// stops everything may finish after the release closed what was open: it then runs on after
// the release, its threads and sockets with it. Each start enters the library's door for its
// whole length; the release closes the door, which refuses every later start and returns once
// the starts under way have ended, so the release closes all they made. A start refused tells
// its caller the library is being released (or was never started).
//
// close() must not be called from inside a start (it would wait for itself), and a start must
// not wait for the release (a callback of the release's own threads that starts is refused at
// once, never kept). Thread-safe; close() holds no lock while it waits.
#pragma once

#include <condition_variable>
#include <mutex>

namespace base {

class StartDoor {
public:
    explicit StartDoor(bool open = false) : open_(open) {}
    StartDoor(const StartDoor&) = delete;
    StartDoor& operator=(const StartDoor&) = delete;

    // Starts are admitted from now on (the library's start, or the end of its release).
    void open();
    // Starts are refused from now on; returns once none admitted before is still under way.
    void close();
    bool is_open() const;

    // One start, admitted or refused, for its whole length.
    class Entry {
    public:
        explicit Entry(StartDoor& door);
        ~Entry();
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;
        explicit operator bool() const { return admitted_; }

    private:
        StartDoor& door_;
        bool admitted_ = false;
    };

private:
    mutable std::mutex lock_;
    std::condition_variable idle_;  // lock_; the last start under way ended
    bool open_;                     // lock_
    int entering_ = 0;              // lock_; starts admitted and not ended
};

}  // namespace base
