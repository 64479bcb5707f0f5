// Repeated diagnostics of one source (a connection, a stream): at most `burst` lines per
// window; the first line of a later window says how many were held back. Thread-safe.
#pragma once

#include <cstdint>
#include <mutex>

namespace base {

class LogLimit {
public:
    static constexpr uint32_t kBurst = 5;
    static constexpr int64_t kWindowMs = 10000;
    // The line written before the next one passes, when lines were held back (a printf
    // format of the count, unsigned).
    static constexpr const char* kHeldFormat = "%u similar lines held back";

    // Not explicit: a member left out of a brace initialiser of its owner takes the default.
    LogLimit() : LogLimit(kBurst, kWindowMs) {}
    explicit LogLimit(uint32_t burst, int64_t window_ms = kWindowMs)
        : burst_(burst), window_ms_(window_ms) {}
    LogLimit(const LogLimit&) = delete;
    LogLimit& operator=(const LogLimit&) = delete;
    // True when a line may be written now; *held receives the lines held back before it.
    bool Allow(uint32_t* held);

private:
    const uint32_t burst_;
    const int64_t window_ms_;
    std::mutex lock_;
    int64_t window_start_ms_ = -1;  // lock_
    uint32_t lines_ = 0;            // lock_; written in this window
    uint32_t held_ = 0;             // lock_; held back since the last line written
};

}  // namespace base
