// The pace of every loop of the suite that tries again (a connect, a log-in, the re-open of
// a session): an attempt starts no sooner than a gap after the start of the attempt before,
// however fast that one failed. A peer that refuses at once is then asked no more often than
// one that never answers, and a loop whose attempt fails before it waits for anything cannot
// spin. A loop that also rests after an attempt that took long (waited out a time-out) marks
// the failure too: the gap then counts from the later of the two. The gap may grow with each
// attempt started since the last success (doubled up to `longest`); a success takes it back
// to the first gap, counted from the last start or failure still.
//
// Not thread-safe: the loop's own thread owns it. Times are milliseconds of one steady clock
// the owner chooses (its own tick, or steady_ms()).
#pragma once

#include <cstdint>

namespace base {

class RetryPace {
public:
    // `gap_ms` at least 1. Every loop names its longest gap: `longest_ms` at or below the gap
    // means the gap never grows (none of the suite's loops asks that).
    RetryPace(int64_t gap_ms, int64_t longest_ms);

    // Milliseconds from now_ms until the next attempt may start; 0 when it may start now
    // (also before the first attempt).
    int64_t wait_ms(int64_t now_ms) const;
    bool due(int64_t now_ms) const { return wait_ms(now_ms) == 0; }
    // An attempt starts at now_ms.
    void start(int64_t now_ms);
    // The attempt under way failed at now_ms: the next also waits the gap from here.
    void failed(int64_t now_ms);
    // The attempt under way succeeded: the next one, after a later loss, waits the first gap.
    void succeeded() { failures_ = 0; }
    // The gap the next attempt waits after the last start.
    int64_t gap_ms() const;

private:
    const int64_t gap_;
    const int64_t longest_;
    bool started_ = false;
    int64_t last_start_ = 0;  // or of the last failure, when later
    int failures_ = 0;        // attempts started since the last success, that one included
};

// The process's steady clock in milliseconds, for owners without a clock of their own.
int64_t steady_ms();

}  // namespace base
