// How a program without an event loop of its own (a test peer that serves on its threads until
// it is asked to end) waits for SIGTERM or SIGINT: the signals are blocked from the start of
// main, so every thread started afterwards has them blocked too and they stay pending until
// the main thread takes them with sigwait. Its normal end then runs (servers stopped, output
// written, exit code 0), and no signal can come between a look at a flag and a pause (a handler
// that sets a flag and `while (!flag) pause();` misses a signal that lands in between).
#pragma once

#include <pthread.h>
#include <signal.h>

namespace base {

class TerminationWait {
public:
    // First thing in main, before any thread is started.
    TerminationWait() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGTERM);
        sigaddset(&set_, SIGINT);
        pthread_sigmask(SIG_BLOCK, &set_, nullptr);
    }
    // Returns the signal once one came (at once when one is pending).
    int wait() {
        int sig = 0;
        while (sigwait(&set_, &sig) != 0) {
        }
        return sig;
    }

private:
    sigset_t set_;
};

}  // namespace base
