// Ending a library's worker threads, written once.
//
// A thread cannot join itself. When a thread is stopped from its own code (a callback
// that closes the object that called it) it is let go instead and ends by itself. Such a
// thread is not forgotten: the library's ThreadCount holds it, and the library's release
// calls wait(), which returns only when every thread it holds has ended, so nothing the
// library started runs on after its release.
//
// A thread held from itself, and one started by run(), is joined by the next stop() or
// run() once its own code has returned (it marks that on its way out), so a long-running
// library does not pile up ended threads. One handed over by another thread with keep()
// is joined by wait().
//
// Thread-safe; no lock is held while joining.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace base {

class ThreadCount {
public:
    ThreadCount() = default;
    ThreadCount(const ThreadCount&) = delete;
    ThreadCount& operator=(const ThreadCount&) = delete;
    // Lets go of what is still held without waiting (the process is ending).
    ~ThreadCount();

    // Requests t's stop and joins it; called on t itself, t is held here instead.
    void stop(std::jthread& t);
    // Holds t until wait(), without a stop request: for a thread the caller cannot join
    // (t waits for the calling thread) and for one its owner left running.
    void keep(std::jthread&& t);
    // Runs body on a thread of its own, held until it has ended (work that must run
    // beside the caller, e.g. a close that waits for the callback calling it). False when
    // no thread could be started.
    bool run(std::function<void()> body);
    // Returns when every thread held has ended. A held thread that calls it does not wait
    // for itself.
    void wait();
    // Threads held and not joined yet.
    size_t held() const;

private:
    struct Held {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> ended;  // set on its way out; null: not held from itself
    };
    void add(std::jthread&& t, bool mark_on_exit);
    // Joins the held threads that have marked their end.
    void reap();

    mutable std::mutex lock_;
    std::vector<Held> held_;  // lock_
};

}  // namespace base
