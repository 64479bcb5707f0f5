/*
 * Counts lines per time window under a lock, and hands the number refused to the next caller let
 * through.
 */
#include "log_limit.h"

#include <chrono>

namespace base {

bool LogLimit::Allow(uint32_t* held) {
    int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
    std::lock_guard<std::mutex> g(lock_);
    if (window_start_ms_ < 0 || now - window_start_ms_ >= window_ms_) {
        window_start_ms_ = now;
        // held_ is kept across windows, as the next line allowed reports it.
        lines_ = 0;
    }
    if (lines_ >= burst_) {
        ++held_;
        return false;
    }
    ++lines_;
    *held = held_;
    held_ = 0;
    return true;
}

}  // namespace base
