// Ending a library's worker threads, written once.
//
// A thread cannot join itself. When a thread is stopped from its own code (a callback
// that closes the object that called it) it is let go instead and ends by itself. Such a
// thread is not forgotten: the library's ThreadCount holds it, and the library's release
// calls wait(), which returns only when every thread it holds has ended, so nothing the
// library started runs on after its release.
//
// A thread held from itself, one started by run(), and one let go, is joined by the next
// stop(), run() or let_go() once its own code has returned (it marks that on its way out), so a
// long-running library does not pile up ended threads. One handed over by another thread with
// keep() is joined by wait().
//
// Two threads that end each other: a thread A that joins a thread B of its own (a session
// thread and its media thread) while a callback on B releases the library, whose wait()
// joins A. Neither may wait for the other: B is started with start() and A ends it with
// join(), which returns without waiting once B waits in wait() (B is held then, and ends
// after its callback returns).
//
// A thread inside a callback of the library's caller (InCallback, set by the library's one
// call-out for the call's length) waits for no other thread: the thread it would wait for may
// be in a callback of its own that stops the object this one runs for, and neither would
// return. There stop() and join() let the thread go (as for a thread stopped from itself), and
// finish() runs a close that waits for another thread on a thread of its own, held here.
// wait() also waits for the hand-overs under way (Handing: an export that takes an object out
// of its table and stops it), so whatever is let go before or while it waits is joined.
//
// Thread-safe; no lock is held while joining.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace base {

// The mark of a thread running a callback of the library's caller (nested ones count once
// each). Each shared library links its own copy of this layer, so the mark is the library's
// own: a close of another library made from such a thread is handed over by its caller.
class InCallback {
public:
    InCallback() { ++depth(); }
    ~InCallback() { --depth(); }
    InCallback(const InCallback&) = delete;
    InCallback& operator=(const InCallback&) = delete;
    static bool here() { return depth() > 0; }

private:
    static int& depth();
};

class ThreadCount {
public:
    ThreadCount();
    ThreadCount(const ThreadCount&) = delete;
    ThreadCount& operator=(const ThreadCount&) = delete;
    // Lets go of what is still held without waiting (the process is ending).
    ~ThreadCount();

    // Requests t's stop and joins it; called on t itself or inside a callback, t is held here
    // instead (let go).
    void stop(std::jthread& t);
    // Holds t until wait(), without a stop request: for a thread the caller cannot join
    // (t waits for the calling thread) and for one its owner left running.
    void keep(std::jthread&& t);
    // Runs body on a thread of its own, held until it has ended (work that must run
    // beside the caller, e.g. a close that waits for the callback calling it). False when
    // no thread could be started.
    bool run(std::function<void()> body);
    // Starts body on a thread whose end this count sees, for its owner to end with join().
    // Throws as std::jthread does when no thread can be started.
    std::jthread start(std::function<void(std::stop_token)> body);
    // Requests the stop of t (from start()) and joins it once its body has returned. When
    // t waits in wait() meanwhile, t is held instead and join returns at once: t's wait may
    // be waiting for the caller. Called on t itself, or on a thread start() did not make,
    // it is stop(); inside a callback, let_go().
    void join(std::jthread& t);
    // Requests the stop of t (from start()) and holds it until it has ended, without
    // waiting for it: for a thread that waits for the caller (t waits for a callback that
    // runs on the calling thread). Joined by a later stop(), run(), join(), let_go() or
    // wait() once its body has returned.
    void let_go(std::jthread& t);
    // Runs close here, or inside a callback (where it must not wait for another thread, as a
    // close that waits for a delivery under way does) on a thread of its own, held until it
    // has ended. Here too when no thread can be started.
    void finish(std::function<void()> close);
    // While one lives, its thread may hand a thread over (it takes an object out of its table
    // and stops it): wait() waits for it too.
    class Handing {
    public:
        explicit Handing(ThreadCount& count);
        ~Handing();
        Handing(const Handing&) = delete;
        Handing& operator=(const Handing&) = delete;

    private:
        ThreadCount& count_;
    };
    // Returns when every thread held has ended and no Handing of another thread lives, also
    // joining what is let go meanwhile. A held thread that calls it does not wait for itself.
    void wait();
    // Threads held and not joined yet.
    size_t held() const;
    // Threads inside wait() now (tests).
    size_t waiting() const;

private:
    struct State;  // the lock and the condition join() and wait() meet on
    // The end of a thread, raised on its way out (after its body and what the body held).
    struct Mark {
        std::atomic<bool> ended{false};
        std::shared_ptr<State> state;  // notified when raised; outlives the count if need be
        void raise();
    };
    struct Held {
        std::jthread thread;
        std::shared_ptr<Mark> ended;  // null: not marked (a thread handed over with keep)
    };
    std::shared_ptr<Mark> new_mark();
    // The calling thread raises `mark` at its end.
    static void mark_end_of_this_thread(const std::shared_ptr<Mark>& mark);
    void add(std::jthread&& t, std::shared_ptr<Mark> mark);
    // Joins the held threads that have marked their end.
    void reap();

    const std::shared_ptr<State> state_;
    std::vector<Held> held_;                                    // state_->lock
    std::map<std::thread::id, std::shared_ptr<Mark>> started_;  // state_->lock; start()'s
    std::vector<std::thread::id> waiting_;                      // state_->lock; in wait()
    std::vector<std::thread::id> handing_;  // state_->lock; a Handing's thread, once each
};

}  // namespace base
